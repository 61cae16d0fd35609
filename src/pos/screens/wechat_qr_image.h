#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The picture of a WeChat QR order: from the server's SVG markup, from a data: address (SVG or a
// bitmap), or drawn on the till from the address inside the code. Sizes are checked before
// anything is parsed: an answer is never trusted to be small.
class WechatQrImage final {
public:
    static constexpr qsizetype kMaxMarkupChars = 512 * 1024;
    static constexpr int kMaxBitmapSide = 2048;
    static constexpr qsizetype kMaxCodeUrl = 1024;

    // A square picture of side px; null when nothing usable was given.
    static QImage render(const std::optional<QString> &markup, const std::optional<QString> &codeUrl, int side);

    static QImage fromSvg(const QByteArray &svg, int side);
    static QImage fromDataUrl(const QString &url, int side);
    static QImage fromText(const QString &text, int side);
};
