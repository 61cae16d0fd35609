/*
 * Looks the plug-in up once, on the first call; a failed lookup is kept too and gives null images.
 */
#include "pos/screens/wechat/wechat_qr_image.h"

#include "platform/module_loader.h"

QImage WechatQrImage::render(const std::optional<QString> &markup, const std::optional<QString> &codeUrl, int side)
{
    static WechatQrModule *const module = vornLoadModule<WechatQrModule>(QStringLiteral("vorn_qr"));
    return module ? module->render(markup, codeUrl, side) : QImage();
}
