#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QQueue>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

// One scripted answer.
struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"}};
    int delayMs = 0;
    // Close the connection without answering.
    bool drop = false;
    // Announce the whole body, send only this many bytes of it, then close.
    int truncateAt = -1;
    // Close the connection in order (no reset) without answering: a server gone after reading.
    bool closeUnanswered = false;
    // Keep the connection open after answering, for the client's next request.
    bool keepAlive = false;
    // Content-Length announced instead of the body's own (a huge answer that never comes).
    qint64 announcedLength = -1;

    static ScriptedReply json(int status, const QByteArray &body) { return ScriptedReply{status, body}; }
    static ScriptedReply dropped() { return ScriptedReply{200, {}, {}, 0, true}; }
    static ScriptedReply closed()
    {
        ScriptedReply r;
        r.closeUnanswered = true;
        return r;
    }
    // A redirect to location (an absolute address, another server's for instance).
    static ScriptedReply redirect(int status, const QByteArray &location)
    {
        ScriptedReply r{status, R"({"message":"moved"})"};
        r.headers.append({"Location", location});
        return r;
    }
};

struct ReceivedRequest {
    QByteArray method;
    QByteArray path;  // full path, without the query
    QByteArray route; // the path below "/api"
    QByteArray query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    qint64 atMs = 0; // since the server started
};

// A scripted HTTP/1.1 server on a loopback port for networked tests. Answers come from one-shot
// queues per route, then from the route's standing answer, then from a handler, else 404.
class ScriptedServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<std::optional<ScriptedReply>(const ReceivedRequest &)>;

    explicit ScriptedServer(QObject *parent = nullptr);
    ~ScriptedServer() override;

    quint16 port() const;
    QString baseUrl() const; // http://127.0.0.1:PORT/api

    void on(const QByteArray &method, const QByteArray &route, const ScriptedReply &reply);
    void enqueue(const QByteArray &method, const QByteArray &route, const ScriptedReply &reply);
    // Drops the route's standing answer and queued ones.
    void off(const QByteArray &method, const QByteArray &route);
    void setHandler(Handler handler) { _handler = std::move(handler); }

    const QList<ReceivedRequest> &requests() const { return _requests; }
    QList<ReceivedRequest> requestsTo(const QByteArray &method, const QByteArray &route) const;
    int countOf(const QByteArray &method, const QByteArray &route) const;
    void clearLog() { _requests.clear(); }
    // Connections accepted so far.
    int connections() const { return _connections; }

Q_SIGNALS:
    void received(const ReceivedRequest &request);
    // An answer (or a close in its place) has been handed to the connection.
    void answered(const ReceivedRequest &request);

private:
    void _onConnection();
    void _onReadable(QTcpSocket *socket);
    ScriptedReply _answerFor(const ReceivedRequest &request);
    void _send(QTcpSocket *socket, const ScriptedReply &reply);

    QTcpServer *_server;
    QElapsedTimer _clock;
    QHash<QByteArray, QQueue<ScriptedReply>> _queued;
    QHash<QByteArray, ScriptedReply> _standing;
    Handler _handler;
    QList<ReceivedRequest> _requests;
    QHash<QTcpSocket *, QByteArray> _buffers;
    int _connections = 0;
};
