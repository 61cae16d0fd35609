#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

// The picture of a WeChat QR order: from the server's SVG markup, from a data: address (SVG or a
// bitmap), or drawn on the till from the address inside the code. Sizes are checked before
// anything is parsed: an answer is never trusted to be small. The SVG renderer and the QR encoder
// live in a module of their own, loaded with the first QR order.
class WechatQrImage final {
public:
    static constexpr qsizetype kMaxMarkupChars = 512 * 1024;
    static constexpr int kMaxBitmapSide = 2048;
    static constexpr qsizetype kMaxCodeUrl = 1024;

    // A square picture of side px; null when nothing usable was given (or the module is missing).
    static QImage render(const std::optional<QString> &markup, const std::optional<QString> &codeUrl, int side);
};

// What the QR module exports. Its plug-in id carries the version of this interface: raise it with
// any change to it, so that a module built before is refused.
class WechatQrModule {
public:
    virtual ~WechatQrModule() = default;
    // As WechatQrImage::render.
    virtual QImage render(const std::optional<QString> &markup, const std::optional<QString> &codeUrl, int side) = 0;
};
#define WechatQrModule_iid "com.quorvel.pos.WechatQr/1"
Q_DECLARE_INTERFACE(WechatQrModule, WechatQrModule_iid)
