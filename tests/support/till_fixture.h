#pragma once

#include "scripted_server.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppScope;
class Gate;
class MemoryCredentialStore;
class PosApp;
class VornClock;

namespace testing {

// The till as the widget tests drive it: a scripted back office on a loopback port, the shell
// with its own temporary preferences and offline queue, shown in a window, optionally signed in.
class TillFixture {
public:
    struct Options {
        bool signedIn = false;
        QSize size = {1280, 800};
        // Runs before the shell is built: services the scope takes from the host.
        std::function<void(AppScope *scope, QWidget *window)> prepare = {};
        // The till's clock (scanner gaps, the focus keeper, waits); the system clock when null.
        VornClock *clock = nullptr;
        // Another back office (the demo one, say) instead of the scripted server.
        QString baseUrl = {};
    };

    TillFixture();
    explicit TillFixture(Options options);
    ~TillFixture();

    ScriptedServer &server() { return *_server; }
    AppScope *scope() const;
    PosApp *app() const { return _app; }
    Gate *gate() const;
    QWidget *window() const { return _window.get(); }
    MemoryCredentialStore *credentials() const { return _credentials; }

    // Scripts a successful login and signs in through the session; true once the home screen shows.
    bool signIn(const QString &userName = QStringLiteral("李收银"));
    // Signs in with an account the back office knows; true once the home screen shows.
    bool signInAs(const QString &account, const QString &password);

    // The widget of that name in the window or in any dialog the window opened.
    template <typename T = QWidget>
    T *find(const QString &objectName) const
    {
        if (T *w = _window->findChild<T *>(objectName))
            return w;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == objectName && qobject_cast<T *>(top))
                return qobject_cast<T *>(top);
            if (T *w = top->findChild<T *>(objectName))
                return w;
        }
        return nullptr;
    }

    // Clicks the named button (or any widget) with the mouse; false when it is missing or disabled.
    bool click(const QString &objectName) const;

    // Waits until a visible dialog of that type (and name, when given) is open.
    template <typename D = QDialog>
    D *waitForDialog(const QString &objectName = QString(), int timeoutMs = 5000) const
    {
        D *found = nullptr;
        const auto look = [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                for (D *d : top->findChildren<D *>()) {
                    if (d->isVisible() && (objectName.isEmpty() || d->objectName() == objectName))
                        found = d;
                }
                if (auto *d = qobject_cast<D *>(top);
                    d && d->isVisible() && (objectName.isEmpty() || d->objectName() == objectName))
                    found = d;
            }
            return found != nullptr;
        };
        // Nothing found in time gives nullptr, which the caller checks.
        (void)QTest::qWaitFor(look, timeoutMs);
        return found;
    }

    // The next confirmation or error box is answered with this button index (nothing: dismissed),
    // without being shown.
    static void answerNextConfirmation(std::optional<int> answer);

private:
    QTemporaryDir _dir;
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<QWidget> _window;
    PosApp *_app = nullptr;
    MemoryCredentialStore *_credentials = nullptr;
};

} // namespace testing
