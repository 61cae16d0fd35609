#include "pos/screens/app/entry.h"

#include "core/catalogue/vorn_catalogue_copy.h"
#include "core/session/vorn_session.h"
#include "platform/credential_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/window_manager.h"
#include "pos/screens/app/pos_app.h"
#include "pos/screens/app/pos_window_state.h"
#include "pos/screens/display/customer_display_app.h"
#include "pos/screens/display/display_channel.h"
#include "pos/screens/session/restore_splash.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/display/customer_display_bus.h"
#include "pos/state/display/pos_customer_display_services.h"
#include "ui/tokens/vorn_theme.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QTranslator>

namespace {

const QString kKeychainService = QStringLiteral("quorvel_pos");

QCoro::Task<> attachMainWindow(std::shared_ptr<WindowManager> windowManager, QPointer<CustomerDisplayBus> bus)
{
    try {
        if (!windowManager)
            throw WindowManagerError("no multi-window manager is installed");
        auto asking = windowManager->currentController();
        const WindowController controller = co_await std::move(asking);
        if (bus) {
            auto attaching = bus->attachMainWindow(controller);
            co_await std::move(attaching);
        }
    } catch (const std::exception &e) {
        qCDebug(lcVorn).noquote() << QStringLiteral("multi-window unavailable: ") + QString::fromUtf8(e.what());
    }
}

QWidget *showCustomerDisplay(QMainWindow *window, std::shared_ptr<WindowManager> windows)
{
    // The host finds the customer window by this name, and by nothing else.
    window->setObjectName(DisplayChannel::kCustomerWindowName);
    window->setWindowTitle(QStringLiteral("顾客显示屏"));
    const bool managed = windows != nullptr;
    auto *display = new CustomerDisplayApp(std::move(windows));
    window->setCentralWidget(display);
    // A window of the multi-window manager is shown when the till says so; started on its own,
    // the display shows at once.
    if (!managed)
        window->show();
    return display;
}

} // namespace

Json parseWindowArgs(const QString &text)
{
    if (text.isEmpty())
        return Json::object();
    Json parsed = vjson::parse(text);
    return parsed.is_object() ? parsed : Json::object();
}

AppRole decideRole(const QStringList &arguments)
{
    if (arguments.size() > 2 && arguments.at(0) == QLatin1String("multi_window") &&
        vjson::at(parseWindowArgs(arguments.at(2)), "role") == "customer_display")
        return AppRole::customerDisplay;
    return AppRole::till;
}

void installAppLocale()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

QCoro::Task<QWidget *> runApp(QStringList arguments, QMainWindow *window, AppServices services)
{
    installAppLocale();
    if (decideRole(arguments) == AppRole::customerDisplay)
        co_return showCustomerDisplay(window, services.windowManager);

    VornTheme::install(VornTheme::light());
    QPointer<QMainWindow> host(window);
    auto preferences = services.preferences ? std::move(services.preferences) : std::make_unique<Preferences>();
    // One keychain entry per preference store, so a demo profile never touches a real login.
    std::unique_ptr<CredentialStore> credentials =
        services.credentials
            ? std::move(services.credentials)
            : std::make_unique<KeychainCredentialStore>(kKeychainService + QLatin1Char(':') + preferences->location());
    auto scope = AppScope::withBuiltInServer(std::move(preferences), std::move(credentials));
    if (services.restoreLimit)
        scope->session()->setRestoreLimit(*services.restoreLimit);
    scope->setOfflineQueuePath(services.offlineQueuePath);
    scope->setClock(services.clock);
    // The catalogue is copied after each sign-in and every 15 minutes, for selling through an outage.
    scope->catalogueCopy()->follow(scope->api(), scope->session());
    scope->setWindowManager(services.windowManager);
    scope->setDisplayChannel(services.displayChannel);

    // The till's window starts as it was left: maximised the first time, or full screen when set.
    if (!PosWindowState::of(window))
        (new PosWindowState(scope->preferences(), window))->apply();

    QCoro::Task<> restoring = scope->session()->restore();
    // Without a stored login the restore is over at once and the login screen is the first thing
    // shown; otherwise the window shows the brand and a spinner during the restore, which can take
    // its full limit.
    if (!restoring.isReady()) {
        window->setCentralWidget(new RestoreSplash);
        window->setWindowTitle(PosApp::kWindowTitle);
        window->show();
    }
    try {
        co_await std::move(restoring);
    } catch (const std::exception &e) {
        // The restore falls back to the cache itself; whatever still escapes never stops the start.
        qCWarning(lcVorn).noquote() << QStringLiteral("restore failed: ") + QString::fromUtf8(e.what());
    }
    if (!host)
        co_return nullptr;

    // Built as the window's child: a finished shell moved under the window would be styled again.
    auto *shell = new PosApp(std::move(scope), host);
    host->setCentralWidget(shell); // replaces (and deletes) the splash
    shell->show();
    host->setWindowTitle(PosApp::kWindowTitle);
    host->show();
    attachMainWindow(services.windowManager, shell->scope()->customerDisplay()->bus());
    co_return shell;
}
