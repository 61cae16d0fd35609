#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QTcpServer;
class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QStringList args; // the {} parts of the route, in order
    bool fromLoopback = false;

    QString queryValue(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    // Hold the answer back this long (a payment the customer still confirms, say).
    int delayMs = 0;
};

// One misbehaviour for the next requests to a path.
struct FaultRule {
    QString path;
    int remaining = 1;
    int status = 0;    // answer this status instead
    int waitMs = 0;    // wait this long first
    bool drop = false; // close without answering
};

// A small HTTP/1.1 server: one request per connection, routes with {} placeholders, an answer
// delay for every request, fault rules, and one log line per request.
class HttpServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    static constexpr qint64 kMaxBody = 8 * 1024 * 1024;

    explicit HttpServer(QObject *parent = nullptr);

    bool listen(const QString &host, quint16 port);
    quint16 port() const;
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    void setLatency(int ms) { _latencyMs = ms; }
    void addFault(const FaultRule &rule) { _faults << rule; }
    void clearFaults() { _faults.clear(); }

private:
    struct Route {
        QByteArray method;
        QStringList parts;
        Handler handler;
    };
    void _onConnection();
    void _onReadable(QTcpSocket *socket);
    void _dispatch(QTcpSocket *socket, HttpRequest request, qint64 startedMs);
    void _write(QTcpSocket *socket, const HttpRequest &request, const HttpResponse &response, qint64 startedMs);
    HttpResponse _handle(HttpRequest &request);

    QTcpServer *_server;
    QList<Route> _routes;
    QList<FaultRule> _faults;
    QHash<QTcpSocket *, QByteArray> _buffers;
    QElapsedTimer _clock;
    int _latencyMs = 0;
};

HttpResponse jsonResponse(int status, const QByteArray &json);
