#include "core/api/base_url.h"

#include <QUrl>

namespace BaseUrl {

std::optional<QString> problemWith(const QString &address)
{
    if (address.isEmpty())
        return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QStringLiteral("请填写以 http:// 或 https:// 开头的完整地址，例如 https://pos.example.com/api");
    // "user:password@host" would be kept in the preferences in the clear and sent along.
    if (!url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@')))
        return QStringLiteral("服务器地址不能包含用户名或密码（“@”及其前面的部分），请删去后再保存");
    return std::nullopt;
}

} // namespace BaseUrl
