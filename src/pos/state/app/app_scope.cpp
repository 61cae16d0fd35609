/*
 * Builds the till's shared objects on demand and ties their lifetimes together. Preferences,
 * credentials, API client and session exist from the start; the others are made by their accessor
 * on first call, kept, and given plain pointers to what they build on, so asking for the sale
 * session also brings up the queue, ledger, cart and catalogue. Session changes arrive in
 * _onSessionChanged, which reloads what depends on the user and store. The clock, paths, window
 * manager and display channel are read when an object is made, so they have to be set before its
 * first request.
 */
#include "pos/state/app/app_scope.h"

#include "core/api/vorn_api_client.h"
#include "core/catalogue/vorn_catalogue_copy.h"
#include "core/session/vorn_server_reachability.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "platform/credential_store.h"
#include "platform/image_loader.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "platform/window_manager.h"

#include "pos/state/catalogue/pos_catalogue.h"
#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/display/customer_display_bus.h"
#include "pos/state/display/pos_customer_display_services.h"
#include "pos/state/printing/pos_print_config.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"
#include "pos/state/sale/pos_unmatched_payments.h"

#include <QDir>
#include <QFileInfo>

AppScope::AppScope(std::unique_ptr<Preferences> preferences, std::unique_ptr<CredentialStore> credentials,
                   std::unique_ptr<VornApiClient> api, QObject *parent)
    : QObject(parent)
    , _preferences(std::move(preferences))
    , _credentials(std::move(credentials))
    , _api(std::move(api))
    , _session(std::make_unique<VornSession>(_api.get(), _preferences.get(), _credentials.get()))
{
    // Connected only after the session is built, so anything it emits while being constructed does
    // not arrive here.
    connect(_session.get(), &VornSession::changed, this, &AppScope::_onSessionChanged);
}

void AppScope::_onSessionChanged()
{
    const auto &user = _session->user();
    const auto &store = _session->currentStore();
    // User 7 in store 3 gives "7/3". Signed out, or signed in with no store chosen yet, gives an
    // empty key.
    const QString now =
        _session->isLoggedIn() && user && store ? QStringLiteral("%1/%2").arg(user->id).arg(store->id) : QString();
    // Loaded at sign-in, not on first use: the first pay code after logging in finds it there.
    const bool fresh = _session->isLoggedIn() && !_payConfig;
    // Making the configuration also loads it, so a fresh one skips the reload at the end. If it
    // was loaded before a store was chosen, the later change to "7/3" finds it no longer fresh and
    // reloads it.
    if (fresh)
        payConfig();
    if (now == _signedInAs)
        return;
    // The empty key is stored too: after signing out, the same user returning to the same store
    // counts as a change and reloads everything.
    _signedInAs = now;
    if (now.isEmpty())
        return;
    // A cart that does not exist yet is left alone, since cart() loads the warehouses when it
    // makes one.
    if (_cart)
        catalogue()->loadWarehouses(_cart.get());
    if (_payConfig && !fresh)
        _payConfig->reloadForStore();
}

VornClock *AppScope::clock() const
{
    return _clock ? _clock : &VornClock::system();
}

std::unique_ptr<AppScope> AppScope::withBuiltInServer(std::unique_ptr<Preferences> preferences,
                                                     std::unique_ptr<CredentialStore> credentials)
{
    return std::make_unique<AppScope>(std::move(preferences), std::move(credentials),
                                      std::make_unique<VornApiClient>(VornApiClient::builtInBaseUrl()));
}

AppScope::~AppScope()
{
    // Users go before what they use: the sale session before its ledger, cart and queue, the queue
    // before the session its seller source points to, and the API client and preferences near the
    // end. A new shared object needs its place in this list as well as among the members.
    _customerDisplay.reset();
    _imageLoader.reset();
    _printConfig.reset();
    _payConfig.reset();
    _saleSession.reset();
    _paymentLedger.reset();
    _cart.reset();
    _catalogue.reset();
    _catalogueCopy.reset();
    _offlineQueue.reset(); // closes its database
    _reachability.reset();
    _session.reset();
    _api.reset();
    _credentials.reset();
    _preferences.reset();
}

PosPrintConfig *AppScope::printConfig()
{
    if (!_printConfig) {
        _printConfig = std::make_unique<PosPrintConfig>(_preferences.get());
        _printConfig->load();
    }
    return _printConfig.get();
}

PosOfflineQueue *AppScope::offlineQueue()
{
    if (!_offlineQueue) {
        _offlineQueue = std::make_unique<PosOfflineQueue>(_api.get(), _offlineQueuePath);
        // The clock and seller source are in place before the first flush, so that pass already
        // runs with both.
        _offlineQueue->setClock(clock());
        VornSession *session = _session.get();
        // The user is looked up at each call rather than stored, so a change of cashier is seen
        // without rebuilding the queue.
        _offlineQueue->setSellerSource([session]() -> std::optional<qint64> {
            return session->user() ? std::optional(session->user()->id) : std::nullopt;
        });
        // Signed out, the pass would only collect 401s; the gate tells the queue when someone signs in.
        if (_session->isLoggedIn())
            _offlineQueue->flush();
    }
    return _offlineQueue.get();
}

PosCart *AppScope::cart()
{
    if (!_cart) {
        _cart = std::make_unique<PosCart>();
        // The load is not awaited: the cart is returned at once, and its warehouses may arrive
        // later.
        catalogue()->loadWarehouses(_cart.get());
    }
    return _cart.get();
}

PosPaymentLedger *AppScope::paymentLedger()
{
    if (!_paymentLedger) {
        PosOfflineQueue *queue = offlineQueue();
        _paymentLedger = std::make_unique<PosPaymentLedger>(queue);
        try {
            // If the import throws, the refresh is skipped too. The ledger object is kept and
            // returned all the same, so later calls do not repeat either step.
            _paymentLedger->importLegacyLog(PosUnmatchedPayments::pathBeside(queue->databasePath()));
            _paymentLedger->refresh();
        } catch (const std::exception &e) {
            qCWarning(lcVorn).noquote() << QStringLiteral("payment ledger unavailable: ") + QString::fromUtf8(e.what());
        }
    }
    return _paymentLedger.get();
}

PosSaleSession *AppScope::saleSession()
{
    if (!_saleSession) {
        // Requested first, so the import of the old log has been attempted before the sale session
        // is built on the ledger.
        PosPaymentLedger *ledger = paymentLedger();
        _saleSession = std::make_unique<PosSaleSession>(cart(), offlineQueue(), ledger, _api.get());
        _saleSession->setClock(clock());
        _saleSession->keepOpenSaleOnDisk(clock());
        // Charges whose outcome nobody knows yet are asked about whenever the queue's schedule says
        // the till may be back online.
        connect(offlineQueue(), &PosOfflineQueue::resendDue, _saleSession.get(),
                [session = _saleSession.get()] { session->resolvePending(); });
        // Money left paid by the last run is booked if the server has its sale, else it goes to the
        // list, unless it is the open sale's the last run left; pending charges are asked about.
        _saleSession->resolvePending();
    }
    return _saleSession.get();
}

VornServerReachability *AppScope::serverReachability()
{
    if (!_reachability)
        _reachability = std::make_unique<VornServerReachability>(_api.get(), clock());
    return _reachability.get();
}

PosCatalogue *AppScope::catalogue()
{
    if (!_catalogue)
        _catalogue = std::make_unique<PosCatalogue>(_api.get(), _preferences.get());
    return _catalogue.get();
}

VornCatalogueCopy *AppScope::catalogueCopy()
{
    if (!_catalogueCopy) {
        // Beside the queue: "queue.db" gives "queue-catalogue.db"; the default folder gives its own name.
        QString path;
        if (!_offlineQueuePath.isEmpty()) {
            // Only the last extension is dropped: "till.2.db" gives "till.2-catalogue.db" in the
            // same folder.
            const QFileInfo queue(_offlineQueuePath);
            path = queue.dir().filePath(queue.completeBaseName() + QStringLiteral("-catalogue.db"));
        }
        _catalogueCopy = std::make_unique<VornCatalogueCopy>(path);
    }
    return _catalogueCopy.get();
}

PosPayConfig *AppScope::payConfig()
{
    if (!_payConfig) {
        _payConfig = std::make_unique<PosPayConfig>(_api.get());
        _payConfig->load();
    }
    return _payConfig.get();
}

ImageLoader *AppScope::imageLoader()
{
    if (!_imageLoader)
        _imageLoader = std::make_unique<ImageLoader>(_imageCachePath);
    // Set on every request, not just the first, because the server address can change while the
    // loader lives on.
    _imageLoader->setServerBaseUrl(_api->baseUrl());
    return _imageLoader.get();
}

PosCustomerDisplayServices *AppScope::customerDisplay()
{
    if (!_customerDisplay)
        _customerDisplay =
            std::make_unique<PosCustomerDisplayServices>(_preferences.get(), _windowManager, _displayChannel);
    return _customerDisplay.get();
}
