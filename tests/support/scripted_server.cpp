/*
 * Answers HTTP requests from a script, driven wholly by socket signals, so the thread's event loop
 * must run for anything to happen. Bytes gather in a buffer per socket until one whole request is
 * there; it is then parsed, logged and announced, an answer is chosen, and that answer is written
 * at once or after a delay. Scripted answers and lookups meet through one "METHOD /route" key.
 */
#include "scripted_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Only the method is upper-cased: "get" and "/login" give "GET /login", while the route must match
// in case.
QByteArray key(const QByteArray &method, const QByteArray &route)
{
    return method.toUpper() + ' ' + route;
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

ScriptedServer::ScriptedServer(QObject *parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
{
    _clock.start();
    connect(_server, &QTcpServer::newConnection, this, &ScriptedServer::_onConnection);
    // Port 0 lets the system pick a free port, which port() reads back.
    _server->listen(QHostAddress::LocalHost, 0);
}

ScriptedServer::~ScriptedServer() = default;

quint16 ScriptedServer::port() const
{
    return _server->serverPort();
}

QString ScriptedServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api").arg(port());
}

void ScriptedServer::on(const QByteArray &method, const QByteArray &route, const ScriptedReply &reply)
{
    _standing.insert(key(method, route), reply);
}

void ScriptedServer::enqueue(const QByteArray &method, const QByteArray &route, const ScriptedReply &reply)
{
    _queued[key(method, route)].enqueue(reply);
}

void ScriptedServer::off(const QByteArray &method, const QByteArray &route)
{
    _standing.remove(key(method, route));
    _queued.remove(key(method, route));
}

QList<ReceivedRequest> ScriptedServer::requestsTo(const QByteArray &method, const QByteArray &route) const
{
    QList<ReceivedRequest> out;
    for (const ReceivedRequest &r : _requests) {
        if (r.method == method.toUpper() && r.route == route)
            out << r;
    }
    return out;
}

int ScriptedServer::countOf(const QByteArray &method, const QByteArray &route) const
{
    return static_cast<int>(requestsTo(method, route).size());
}

void ScriptedServer::_onConnection()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        ++_connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The buffers are keyed by pointer, so the entry must go before the socket's address
            // can be used again.
            _buffers.remove(socket);
            // Deletion is put off because the socket is still emitting this signal.
            socket->deleteLater();
        });
    }
}

void ScriptedServer::_onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    // TCP may deliver a request in pieces; until the blank line arrives the bytes stay buffered
    // for the next readyRead.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    ReceivedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    // Cutting 4 characters keeps the slash: "/api/login" becomes "/login". Other paths stay whole.
    request.route = request.path.startsWith("/api/") ? request.path.mid(4) : request.path;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing length counts as 0. With the blank line found at 100 and a length of 20, the
    // request is complete at 124 bytes.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    request.atMs = _clock.elapsed();
    _requests << request;
    // Emitted before the answer is chosen, so a directly connected slot can still script the reply
    // to this very request.
    Q_EMIT received(request);

    const ScriptedReply reply = _answerFor(request);
    if (reply.delayMs <= 0) {
        _send(socket, reply);
        Q_EMIT answered(request);
        return;
    }
    // The client may hang up during the delay and the socket be deleted; then nothing is sent and
    // answered() is not emitted. The reply itself was fixed before the wait.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(reply.delayMs, this, [this, guard, reply, request] {
        if (!guard)
            return;
        _send(guard, reply);
        guard->flush();
        Q_EMIT answered(request);
    });
}

ScriptedReply ScriptedServer::_answerFor(const ReceivedRequest &request)
{
    const QByteArray k = key(request.method, request.route);
    // A queued answer is used up, and an emptied queue falls through: with a 503 enqueued and a
    // 200 standing, the first call gets 503 and later ones 200.
    if (auto it = _queued.find(k); it != _queued.end() && !it->isEmpty())
        return it->dequeue();
    if (auto it = _standing.constFind(k); it != _standing.cend())
        return *it;
    if (_handler) {
        if (auto reply = _handler(request))
            return *reply;
    }
    return ScriptedReply::json(404, R"({"message":"no such route"})");
}

void ScriptedServer::_send(QTcpSocket *socket, const ScriptedReply &reply)
{
    if (reply.drop) {
        socket->abort();
        return;
    }
    if (reply.closeUnanswered) {
        socket->disconnectFromHost();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    const qint64 length = reply.announcedLength >= 0 ? reply.announcedLength : reply.body.size();
    out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += reply.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // Checked before truncateAt, which therefore has no effect on a kept-alive reply.
    if (reply.keepAlive) {
        socket->write(out + reply.body);
        return;
    }
    // A body of 10 bytes with truncateAt 4 still announces 10, so the client sees the connection
    // end 6 bytes short. 0 sends the headers alone.
    if (reply.truncateAt >= 0) {
        socket->write(out + reply.body.left(reply.truncateAt));
        socket->disconnectFromHost();
        return;
    }
    socket->write(out + reply.body);
    // disconnectFromHost() closes only after the pending bytes are written, unlike the abort()
    // used for a drop.
    socket->disconnectFromHost();
}
