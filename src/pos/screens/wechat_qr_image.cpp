/*
 * Looks up the QR module's drawing function on the first call and forwards every request to it; a
 * failed lookup is kept too and gives null pictures.
 */
#include "pos/screens/wechat_qr_image.h"

#include "platform/module_loader.h"

QImage WechatQrImage::render(const std::optional<QString> &markup, const std::optional<QString> &codeUrl, int side)
{
    static const auto draw =
        reinterpret_cast<WechatQrRender>(vornResolveModule(QStringLiteral("vorn_qr"), "vorn_qr_render"));
    return draw ? draw(markup, codeUrl, side) : QImage();
}
