#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class WindowManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the app logic holds of a window: its id and, in this process, the window object.
struct WindowController {
    QString windowId;
    QPointer<QObject> window;
};

// Answers a method call made on a window. Arguments and answer are JSON text; an empty text means
// "no argument" / "nothing to answer".
using WindowMethodHandler = std::function<QString(const QString &method, const QString &argumentsJson)>;

// The multi-window manager: creates and addresses the till's secondary windows. Each window's app
// logic holds its own view of it, so "current" means the window that logic runs in. Calls that
// cannot be served throw WindowManagerError; callers log and carry on without a second window.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    // The window this app logic runs in.
    virtual QCoro::Task<WindowController> currentController() = 0;
    // A new top-level window whose app logic starts with argumentsText as its window arguments.
    virtual QCoro::Task<WindowController> createWindow(QString argumentsText, bool hiddenAtLaunch) = 0;
    virtual QCoro::Task<> show(QString windowId) = 0;
    // Calls method on that window's handler through the event loop and gives its answer.
    virtual QCoro::Task<QString> invokeMethod(QString windowId, QString method, QString argumentsJson) = 0;
    // The one handler of this app logic's own window; a later call replaces it.
    virtual void setMethodHandler(WindowMethodHandler handler) = 0;
    // Every open window, the main window first.
    virtual QCoro::Task<QList<WindowController>> allWindows() = 0;
};

// Used where no multi-window support is installed: every call fails cleanly.
class UnavailableWindowManager final : public WindowManager {
public:
    QCoro::Task<WindowController> currentController() override;
    QCoro::Task<WindowController> createWindow(QString argumentsText, bool hiddenAtLaunch) override;
    QCoro::Task<> show(QString windowId) override;
    QCoro::Task<QString> invokeMethod(QString windowId, QString method, QString argumentsJson) override;
    void setMethodHandler(WindowMethodHandler) override {}
    QCoro::Task<QList<WindowController>> allWindows() override;
};
