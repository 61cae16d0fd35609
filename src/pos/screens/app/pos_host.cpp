#include "pos/screens/app/pos_host.h"

#include "core/display/display_service.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/url_launcher.h"
#include "pos/screens/app/desktop_window_manager.h"
#include "pos/screens/display/display_channel.h"

#include <QGuiApplication>
#include <QScreen>

PosHost::PosHost(AppServices services)
    : _main(std::make_unique<QMainWindow>())
    , _windows(std::make_unique<DesktopWindowManager>())
    , _channel(std::make_shared<MethodChannel>(DisplayService::kChannelName))
    , _services(std::move(services))
{
    _main->setObjectName(kMainWindowName);
    // The size the window takes when the cashier un-maximises it the first time; it starts
    // maximised (or full screen) as the till remembers. Many tills have a 1366×768 panel: a window
    // taller than its screen would hide the totals bar.
    _main->resize(1280, 800);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        _main->resize(_main->size().boundedTo(screen->availableGeometry().size()));
    _registerGeneratedPlugins();
    // Only the till's window answers display questions; the customer window has no channel.
    DisplayChannel::registerOn(*_channel);
    _services.displayChannel = _channel;
}

PosHost::~PosHost()
{
    _windows->closeSecondaryWindows();
}

void PosHost::_registerGeneratedPlugins()
{
    for (const QString &name : kPluginOrder) {
        if (name == QLatin1String("window_manager")) {
            _windows->setLauncher([](QMainWindow *window, QStringList arguments, std::shared_ptr<WindowManager> view) {
                AppServices services;
                services.windowManager = std::move(view);
                runApp(std::move(arguments), window, std::move(services));
            });
            if (!_services.windowManager)
                _services.windowManager = _windows->attachMain(_main.get());
        } else if (name == QLatin1String("preferences")) {
            if (!_services.preferences)
                _services.preferences = std::make_unique<Preferences>();
        }
        // SQLite (the offline queue's file), audio and the network are modules loaded on first
        // use, each reporting there when it cannot be loaded; the URL launcher opens web addresses
        // only. None needs a set-up of its own.
        _registered << name;
    }
}

QCoro::Task<QWidget *> PosHost::start(QStringList arguments)
{
    auto running = runApp(std::move(arguments), _main.get(), std::move(_services));
    QWidget *root = co_await std::move(running);
    co_return root;
}
