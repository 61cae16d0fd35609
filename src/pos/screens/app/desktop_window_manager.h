#pragma once

#include "platform/window_manager.h"

#include <QHash>
#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QScreen;

// The multi-window layer of the desktop host: every window is a top-level QMainWindow of this
// process, each running its own app logic with its own object graph. Method calls between windows
// travel as JSON text through the event loop, so no window touches another's objects.
//
// Secondary windows never take the keyboard (the scanner and the cashier's typing stay with the
// till), close when their screen goes away, on "window_close", and when the main window closes.
class DesktopWindowManager final : public QObject {
    Q_OBJECT
public:
    static inline const QString kMainWindowId = QStringLiteral("0");

    // Starts the app logic of a new window: the window, its arguments ("multi_window", id, the
    // arguments text) and the manager as that window sees it.
    using Launcher =
        std::function<void(QMainWindow *window, QStringList arguments, std::shared_ptr<WindowManager> windows)>;

    explicit DesktopWindowManager(QObject *parent = nullptr);
    ~DesktopWindowManager() override;

    void setLauncher(Launcher launcher) { _launcher = std::move(launcher); }
    // The till's window; its manager view is what the till's app logic gets.
    std::shared_ptr<WindowManager> attachMain(QWidget *window);

    // The manager as the window with that id sees it.
    std::shared_ptr<WindowManager> viewFor(const QString &windowId);

    QWidget *window(const QString &windowId) const;
    QStringList windowIds() const;

    // Closes every secondary window whose screen this is.
    void onScreenRemoved(QScreen *screen);
    void closeSecondaryWindows();

    // Used by the views.
    WindowController controllerOf(const QString &windowId) const;
    QString create(const QString &argumentsText, bool hiddenAtLaunch);
    void show(const QString &windowId);
    QCoro::Task<QString> deliver(QString windowId, QString method, QString argumentsJson);
    void setHandler(const QString &windowId, WindowMethodHandler handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> window;
        WindowMethodHandler handler;
    };

    Launcher _launcher;
    QHash<QString, Entry> _entries;
    int _nextId = 1;
};
