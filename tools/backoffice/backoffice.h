#pragma once

#include "core/util/json.h"
#include "http_server.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// The demo back office: every operation the till calls, on SQLite, seeded with a convenience store.
class Backoffice final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dataDir;
        QString seedFile;
        bool reset = false;
        int tokenTtlSeconds = 8 * 3600;
        int latencyMs = 0;
        // A QR-code order pays itself this many seconds after it was created (0: only by hand).
        int wechatAutoPaySeconds = 0;
    };

    explicit Backoffice(Options options, QObject *parent = nullptr);
    ~Backoffice() override;

    // Opens (creating and seeding when new or reset) the database. False with a message on failure.
    bool open(QString *error);
    bool listen(const QString &host, quint16 port);
    quint16 port() const { return _http.port(); }
    HttpServer &http() { return _http; }

private:
    struct Caller {
        qint64 userId = 0;
        qint64 storeId = 0;
        Json user;
    };

    void _routes();
    void _salesRoutes();
    void _seed(const Json &seed);
    std::optional<HttpResponse> _authorize(const HttpRequest &request, Caller *caller);
    HttpResponse _guarded(const HttpRequest &request,
                          const std::function<HttpResponse(const HttpRequest &, const Caller &)> &f);
    Json _meta(const QString &key);
    QString _issueToken(qint64 userId);
    Json _productRow(const Json &product, qint64 warehouseId);
    Json _saleRecord(qint64 id);
    qint64 _warehouseOfStore(qint64 storeId);

    HttpResponse _login(const HttpRequest &request);
    HttpResponse _checkout(const HttpRequest &request, const Caller &caller);
    HttpResponse _return(const HttpRequest &request, const Caller &caller);
    Json _recentOrder(const Json &sale, qint64 createdAtMs);
    QByteArray _receiptSignature(qint64 saleId, const QString &paper, qint64 expires);
    Json _wechatState(const QString &outTradeNo);

    Options _options;
    QSqlDatabase _db;
    HttpServer _http;
};
