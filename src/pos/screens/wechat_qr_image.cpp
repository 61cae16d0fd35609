#include "pos/screens/wechat_qr_image.h"

#include "platform/log.h"
#include "platform/module_loader.h"

QImage WechatQrImage::render(const std::optional<QString> &markup, const std::optional<QString> &codeUrl, int side)
{
    static const WechatQrRender draw = [] {
        QString why;
        auto resolved =
            reinterpret_cast<WechatQrRender>(vornResolveModule(QStringLiteral("vorn_qr"), "vorn_qr_render", &why));
        if (!resolved)
            qCWarning(lcVorn).noquote() << "[WeChat] QR module unavailable:" << why;
        return resolved;
    }();
    return draw ? draw(markup, codeUrl, side) : QImage();
}
