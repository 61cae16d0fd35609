#pragma once

#include <QObject>

#include <memory>

class CredentialStore;
class PosCustomerDisplayServices;
class MethodChannel;
class WindowManager;
class ImageLoader;
class PosCart;
class PosCatalogue;
class VornCatalogueCopy;
class PosOfflineQueue;
class PosPaymentLedger;
class PosSaleSession;
class PosPayConfig;
class PosPrintConfig;
class Preferences;
class VornServerReachability;
class VornApiClient;
class VornClock;
class VornSession;

// The till's shared objects, provided to every screen by type. Created in one ordered place and
// destroyed in reverse order with the shell.
class AppScope final : public QObject {
    Q_OBJECT
public:
    AppScope(std::unique_ptr<Preferences> preferences, std::unique_ptr<CredentialStore> credentials,
             std::unique_ptr<VornApiClient> api, QObject *parent = nullptr);
    ~AppScope() override;
    // The till's scope over a new client of the built-in server address; the session then turns
    // to the address the preferences keep.
    static std::unique_ptr<AppScope> withBuiltInServer(std::unique_ptr<Preferences> preferences,
                                                       std::unique_ptr<CredentialStore> credentials);

    AppScope(const AppScope &) = delete;
    AppScope &operator=(const AppScope &) = delete;

    Preferences *preferences() const { return _preferences.get(); }
    CredentialStore *credentials() const { return _credentials.get(); }
    VornApiClient *api() const { return _api.get(); }
    VornSession *session() const { return _session.get(); }
    // Created on first request, each starting what it needs: the queue a flush, the cart the
    // warehouse list, the pay configuration its load.
    PosOfflineQueue *offlineQueue();
    bool hasOfflineQueue() const { return _offlineQueue != nullptr; }
    PosCart *cart();
    // The money the till collected itself, beside the queue in its database. Made with the queue's
    // database; the old text log of unmatched payments is imported into it once.
    PosPaymentLedger *paymentLedger();
    // The sale on the till, over the cart. Its first request also settles what the last run left:
    // the open sale it left waits to be offered back (its money with it); other collected money is
    // booked when the server has its sale and goes to the "待处理收款" list when it does not; pending
    // charges are asked about. From then on the open sale is kept on disk.
    PosSaleSession *saleSession();
    // Whether the server answers the till's requests, and since when it has not.
    VornServerReachability *serverReachability();
    PosCatalogue *catalogue();
    // The local copy of the catalogue beside the offline queue's database; opened on first read.
    VornCatalogueCopy *catalogueCopy();
    PosPayConfig *payConfig();
    PosPrintConfig *printConfig();
    // The shared picture loader, pointed at the current server.
    ImageLoader *imageLoader();
    // The customer display's link, screen listing and settings; made on first request from the
    // window manager and display channel set before.
    PosCustomerDisplayServices *customerDisplay();
    void setWindowManager(std::shared_ptr<WindowManager> windows) { _windowManager = std::move(windows); }
    void setDisplayChannel(std::shared_ptr<MethodChannel> channel) { _displayChannel = std::move(channel); }

    // The till's time for everything it times (scanner gaps, the focus keeper, waits, the open
    // sale's saving, the server watch): the system clock unless the host or a test sets another
    // before the screens and those objects are built.
    VornClock *clock() const;
    void setClock(VornClock *clock) { _clock = clock; }

    // Where the offline queue keeps its database; the application's data folder when empty.
    void setOfflineQueuePath(const QString &path) { _offlineQueuePath = path; }
    // Where the picture loader keeps its disk cache; the application's cache folder when empty.
    void setImageCachePath(const QString &path) { _imageCachePath = path; }

private:
    // A new sign-in or another store: what the cart and checkout were set up from is reloaded.
    void _onSessionChanged();

    // Declaration order is construction order; members are destroyed in reverse.
    std::unique_ptr<Preferences> _preferences;
    std::unique_ptr<CredentialStore> _credentials;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<VornSession> _session;
    VornClock *_clock = nullptr;
    QString _offlineQueuePath;
    QString _imageCachePath;
    std::unique_ptr<VornServerReachability> _reachability;
    std::unique_ptr<PosOfflineQueue> _offlineQueue;
    std::unique_ptr<PosCatalogue> _catalogue;
    std::unique_ptr<VornCatalogueCopy> _catalogueCopy;
    std::unique_ptr<PosCart> _cart;
    std::unique_ptr<PosPaymentLedger> _paymentLedger;
    std::unique_ptr<PosSaleSession> _saleSession;
    std::unique_ptr<PosPayConfig> _payConfig;
    std::unique_ptr<PosPrintConfig> _printConfig;
    std::unique_ptr<ImageLoader> _imageLoader;
    std::shared_ptr<WindowManager> _windowManager;
    std::shared_ptr<MethodChannel> _displayChannel;
    std::unique_ptr<PosCustomerDisplayServices> _customerDisplay;
    QString _signedInAs; // user and store the shared objects were last set up for
};
