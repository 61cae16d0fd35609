#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <QCoroTask>

#include <functional>

class QTcpServer;
class QTcpSocket;
class VornClock;
class VornClockTimer;

struct HttpRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QStringList args; // the {} parts of the route, in order
    bool fromLoopback = false;
    QString peer; // the client's address

    QString queryValue(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    // Hold the answer back this long (a payment the customer still confirms, say).
    int delayMs = 0;
    // Work that waits for something outside (a printer, say): the answer is what it returns. The
    // server keeps serving others meanwhile and drops the answer when the caller has gone.
    std::function<QCoro::Task<HttpResponse>()> later;
};

// A refusal raised anywhere in a handler; the server answers it as it is.
struct HttpError {
    int status;
    QByteArray body;
};

// One misbehaviour for the next requests to a path.
struct FaultRule {
    QString path;
    int remaining = 1;
    int status = 0;         // answer this status instead
    int waitMs = 0;         // wait this long first
    bool drop = false;      // close without answering, before handling
    bool dropAfter = false; // handle, then close without answering: done, but the answer is lost
};

// What one client may hold of the server.
struct HttpLimits {
    int maxConnections = 512; // well below the usual 1,024 open files
    qint64 maxHeaderBytes = 16 * 1024;
    qint64 maxBodyBytes = 1024 * 1024;
    qint64 maxBufferedBytes = 32 * 1024 * 1024; // unfinished bodies of all connections together
    qint64 headerTimeoutMs = 5000;              // a new request's head must arrive within this
    qint64 bodyTimeoutMs = 15000;               // and its body within this after the head
    qint64 idleTimeoutMs = 15000;               // a kept-alive connection with nothing to do
};

// A small HTTP/1.1 server: keep-alive, routes with {} placeholders, an answer delay for every
// request, fault rules, time-outs and a connection cap, and one log line per request.
class HttpServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit HttpServer(VornClock *clock = nullptr, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QString &host, quint16 port);
    quint16 port() const;
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    void setLatency(int ms) { _latencyMs = ms; }
    void setLimits(const HttpLimits &limits) { _limits = limits; }
    const HttpLimits &limits() const { return _limits; }
    void addFault(const FaultRule &rule) { _faults << rule; }
    void clearFaults() { _faults.clear(); }
    void clearFaults(const QString &path);
    int connectionCount() const { return int(_conns.size()); }
    // Bytes held for requests not yet complete, all connections together.
    qint64 bufferedBytes() const;

Q_SIGNALS:
    // An answer was written: what its log line says (the client may not have read it yet).
    void answered(const QByteArray &method, const QString &path, int status);

private:
    enum class Phase { waiting, head, body, busy };
    struct Conn {
        quint64 id = 0;
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        Phase phase = Phase::waiting;
        qint64 deadline = 0;
        qint64 lastActivity = 0;
        qint64 bodyLength = 0;
        qsizetype headEnd = 0;
        bool keepAlive = true;
        bool closing = false; // answered with Connection: close; nothing more is read
        HttpRequest request;
    };
    struct Route {
        QByteArray method;
        QStringList parts;
        Handler handler;
    };

    void _onConnection();
    void _onReadable(quint64 id);
    void _process(Conn *conn);
    bool _parseHead(Conn *conn);
    void _start(Conn *conn);
    void _run(quint64 id, qint64 startedMs, bool dropAfter);
    void _finish(quint64 id, const HttpResponse &response, qint64 startedMs, bool dropAfter);
    void _write(Conn *conn, const HttpResponse &response, qint64 startedMs);
    void _refuse(Conn *conn, int status, const QByteArray &message);
    void _close(quint64 id);
    void _sweep();
    bool _evictOne();
    HttpResponse _handle(HttpRequest &request);

    VornClock *_clock;
    QTcpServer *_server;
    VornClockTimer *_sweeper;
    QList<Route> _routes;
    QList<FaultRule> _faults;
    QHash<quint64, Conn *> _conns;
    quint64 _nextId = 1;
    QElapsedTimer _elapsed;
    HttpLimits _limits;
    int _latencyMs = 0;
};

HttpResponse jsonResponse(int status, const QByteArray &json);
