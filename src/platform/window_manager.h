#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <stdexcept>

class WindowManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the app logic holds of the window it runs in.
struct WindowController {
    QString windowId;
    QPointer<QObject> window;
};

// The multi-window manager: creates and addresses the till's secondary windows. Calls that cannot
// be served throw WindowManagerError; callers log and carry on without a second window.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual QCoro::Task<WindowController> currentController() = 0;
};

// Used where no multi-window support is installed: every call fails cleanly.
class UnavailableWindowManager final : public WindowManager {
public:
    QCoro::Task<WindowController> currentController() override;
};
