#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Opens web addresses in the system browser. Only http and https are ever handed to the system:
// an address from a server could otherwise start any program registered for its scheme.
class UrlLauncher {
public:
    // Nothing when the browser was asked to open it, else the reason it was not.
    static std::optional<QString> open(const QUrl &url);
    static bool isWebUrl(const QUrl &url);

    // Test seam: while set, addresses go here instead of to the system (true: opened).
    using Opener = std::function<bool(const QUrl &)>;
    static void setOpenerForTesting(Opener opener);
};
