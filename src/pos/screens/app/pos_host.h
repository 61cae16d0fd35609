#pragma once

#include "pos/screens/app/entry.h"

#include <QCoroTask>
#include <QMainWindow>
#include <QStringList>

#include <memory>

class DesktopWindowManager;
class MethodChannel;

// What the program quorvel_pos sets up around the app logic: the main window, the services the
// app uses (registered in a fixed order), the host's display channel, and the multi-window layer
// that starts the customer window's own app logic. Closing the main window closes the others.
class PosHost final {
public:
    static inline const QString kMainWindowName = QStringLiteral("quorvel_main_window");
    // The order in which the services are registered.
    static inline const QStringList kPluginOrder = {
        QStringLiteral("window_manager"), QStringLiteral("audio"),  QStringLiteral("connectivity"),
        QStringLiteral("preferences"),    QStringLiteral("sqlite"), QStringLiteral("url_launcher"),
    };

    // Services left empty are made from the platform.
    explicit PosHost(AppServices services = {});
    ~PosHost();

    PosHost(const PosHost &) = delete;
    PosHost &operator=(const PosHost &) = delete;

    QMainWindow *mainWindow() const { return _main.get(); }
    DesktopWindowManager *windows() const { return _windows.get(); }
    std::shared_ptr<MethodChannel> displayChannel() const { return _channel; }
    const QStringList &registeredPlugins() const { return _registered; }

    // Runs the till in the main window with the given app arguments.
    QCoro::Task<QWidget *> start(QStringList arguments);

private:
    void _registerGeneratedPlugins();

    std::unique_ptr<QMainWindow> _main;
    std::unique_ptr<DesktopWindowManager> _windows;
    std::shared_ptr<MethodChannel> _channel;
    AppServices _services;
    QStringList _registered;
};
