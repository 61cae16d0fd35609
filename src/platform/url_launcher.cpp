/*
 * Checks an address, then passes it to the test opener if one is set, otherwise to the desktop's
 * URL handler.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace {

UrlLauncher::Opener &testOpener()
{
    // Created on first use and shared by open() and the setter; an empty function means no test
    // opener is set.
    static UrlLauncher::Opener opener;
    return opener;
}

} // namespace

bool UrlLauncher::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

std::optional<QString> UrlLauncher::open(const QUrl &url)
{
    if (!isWebUrl(url))
        return QStringLiteral("链接无效");
    const bool opened = testOpener() ? testOpener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        return QStringLiteral("系统没有可用的浏览器");
    return std::nullopt;
}

void UrlLauncher::setOpenerForTesting(Opener opener)
{
    testOpener() = std::move(opener);
}
