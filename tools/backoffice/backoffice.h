#pragma once

#include "core/util/json.h"
#include "http_server.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class VornClock;
class PrinterEndpoint;
struct RetailReceiptData;

// The demo back office: every operation the till calls, on SQLite, seeded with a convenience store.
class Backoffice final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dataDir;
        QString seedFile;
        bool reset = false;
        int tokenTtlSeconds = 8 * 3600;
        // An expired token is still exchanged for a new one this long after it expired.
        int refreshWindowSeconds = 7 * 24 * 3600;
        int latencyMs = 0;
        // A QR-code order pays itself this many seconds after it was created (0: only by hand).
        int wechatAutoPaySeconds = 0;
        // The address clients reach this server at, for links handed out (receipts, QR codes);
        // empty: the listening address.
        QString publicUrl;
        // Repeated wrong passwords for one account from one client: the answer waits this long,
        // doubling per further failure (at most 4 s); after kLoginLockout failures that account is
        // refused to that client a while.
        int loginFailureDelayMs = 250;
        // Failure counts kept at most, in all and per client address. A count is only ever dropped
        // when its window has passed; a client past its share, or anyone once the table is full,
        // is refused names not yet counted until counts expire.
        int loginFailureKeys = 10000;
        int loginFailureKeysPerAddress = 100;
        HttpLimits limits;
        VornClock *clock = nullptr; // the system clock when null
        // A chain's catalogue: products generated up to this many (and half as many members).
        int seedSize = 0;
    };
    static constexpr int kLoginLockout = 10;
    static constexpr qint64 kLoginWindowMs = 15 * 60 * 1000;

    explicit Backoffice(Options options, QObject *parent = nullptr);
    ~Backoffice() override;

    // Opens (creating and seeding when new or reset) the database. False with a message on failure;
    // a failed first seeding leaves no database behind.
    bool open(QString *error);
    bool listen(const QString &host, quint16 port);
    quint16 port() const { return _http.port(); }
    HttpServer &http() { return _http; }

    struct Caller {
        qint64 userId = 0;
        qint64 storeId = 0;
        Json user;
    };
    using Guarded = std::function<HttpResponse(const HttpRequest &, const Caller &)>;

private:
    // Each area registers its own routes.
    void _authRoutes();
    void _catalogueRoutes();
    void _salesRoutes();
    void _holdRoutes();
    void _returnRoutes();
    void _shiftRoutes();
    void _wechatRoutes();
    void _printRoutes();
    void _adminRoutes();
    void _moduleRoutes();

    // A route open to everyone.
    void _open(const QByteArray &method, const QString &path, HttpServer::Handler handler);
    // A route for a signed-in caller holding one of the permissions (any caller when none given);
    // a transactional one commits on a 2xx answer and rolls back on any other answer or an error.
    void _guard(const QByteArray &method, const QString &path, const QStringList &permissions, Guarded handler,
                bool transactional = false);
    HttpResponse _transaction(const std::function<HttpResponse()> &work);
    Caller _authorize(const HttpRequest &request);

    void _seed(QSqlDatabase &db, const Json &seed);
    void _seedGenerated(QSqlDatabase &db, const Json &seed);
    Json _meta(const QString &key);
    QString _issueToken(qint64 userId);
    Json _productRow(const Json &product, qint64 warehouseId);
    Json _saleRecord(qint64 id);
    Json _saleOfStore(qint64 id, const Caller &caller);
    qint64 _warehouseOfStore(qint64 storeId);
    QString _publicUrl() const;
    qint64 _now() const;

    struct Seller {
        qint64 userId = 0;
        qint64 atMs = 0;
        QVariant shiftId; // null when no shift of the seller covers the sale time
        Json name;
    };
    Seller _seller(const Json &body, const Caller &caller);

    HttpResponse _login(const HttpRequest &request);
    HttpResponse _checkout(const HttpRequest &request, const Caller &caller);
    HttpResponse _return(const HttpRequest &request, const Caller &caller);
    Json _settleReturn(Json &sale, double value, const Caller &caller);
    HttpResponse _productForm(const HttpRequest &request, qint64 id);
    HttpResponse _purchase(const HttpRequest &request, const Caller &caller);
    Json _customerRow(const Json &customer);
    Json _purchaseRow(const Json &purchase, const QList<Json> &suppliers);
    Json _recentOrder(const Json &sale, qint64 createdAtMs);
    Json _shiftTotals(qint64 shiftId);
    QByteArray _receiptSignature(qint64 saleId, const QString &paper, qint64 expires);
    Json _wechatState(const QString &outTradeNo);
    static QCoro::Task<HttpResponse> _pushReceipt(RetailReceiptData data, QList<PrinterEndpoint> endpoints,
                                                  QStringList names);

    struct Failures {
        int count = 0;
        qint64 firstMs = 0;
    };
    // Whether a new failure count may be kept for this address, after dropping expired ones.
    bool _loginFailureRoom(const QString &peer, qint64 now);
    void _forgetLoginFailures(const QString &peer, const QString &who);
    void _expireLoginFailures(qint64 now);

    Options _options;
    VornClock *_clock;
    QSqlDatabase _db;
    HttpServer _http;
    QString _listenUrl;
    // Client address → account → failures.
    QHash<QString, QHash<QString, Failures>> _loginFailures;
    int _loginFailureCount = 0;
    // No count expires before this; a sweep before it would find nothing.
    qint64 _loginFailuresExpireAtMs = 0;
};
