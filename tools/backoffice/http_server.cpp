/*
 * Reads HTTP requests from TCP connections, matches them to registered routes and writes the
 * answers, all from the Qt event loop. A connection is a Conn held in _conns under a number and
 * moves through the phases waiting, head, body and busy. _onReadable gathers bytes, _process cuts
 * out one request, _start applies latency and fault rules, _run calls the handler, and _finish and
 * _write send the result. Steps that run later carry the number and look the Conn up again,
 * because it may have been closed and deleted meanwhile. A periodic sweep enforces the deadlines.
 */
#include "http_server.h"

#include "core/util/clock.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

// A status not listed still gets a phrase, so the status line keeps its three parts; clients go by
// the number.
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The message goes into the JSON as it is, without escaping, so it must hold no quotes,
// backslashes or control characters. The callers here pass fixed texts.
QByteArray messageBody(const QByteArray &utf8Message)
{
    return R"({"message":")" + utf8Message + R"("})";
}

// Deadlines are checked only this often, so a connection can outlive its own by about this long.
constexpr int kSweepMs = 200;
// Once this much lies unread, Qt stops taking data from the socket and TCP slows the sender. This
// bounds what a client can pile up while its request is busy.
constexpr qint64 kSocketReadBuffer = 64 * 1024;

} // namespace

HttpResponse jsonResponse(int status, const QByteArray &json)
{
    HttpResponse r;
    r.status = status;
    r.body = json;
    return r;
}

// Deadlines and the sweep follow the given clock, or the system one for null. Latency, answer
// delays and logged durations run on Qt's own timers instead.
HttpServer::HttpServer(VornClock *clock, QObject *parent)
    : QObject(parent)
    , _clock(clock ? clock : &VornClock::system())
    , _server(new QTcpServer(this))
    , _sweeper(_clock->createTimer(this))
{
    _elapsed.start();
    connect(_server, &QTcpServer::newConnection, this, &HttpServer::_onConnection);
    // Out of file handles: stop polling the listener for a moment instead of spinning on accept.
    connect(_server, &QTcpServer::acceptError, this, [this] {
        _server->pauseAccepting();
        _evictOne();
        QTimer::singleShot(100, this, [this] { _server->resumeAccepting(); });
    });
    connect(_sweeper, &VornClockTimer::timeout, this, &HttpServer::_sweep);
    _sweeper->start(std::chrono::milliseconds(kSweepMs));
}

HttpServer::~HttpServer()
{
    for (Conn *c : std::as_const(_conns)) {
        // Signals are cut first: abort() can emit disconnected, which would call _close and change
        // _conns in the middle of this loop.
        c->socket->disconnect(this);
        c->socket->abort();
        delete c->socket;
        delete c;
    }
    _conns.clear();
}

bool HttpServer::listen(const QString &host, quint16 port)
{
    return _server->listen(QHostAddress(host), port);
}

quint16 HttpServer::port() const
{
    return _server->serverPort();
}

// Empty parts are dropped here and in _handle, so a doubled or trailing slash makes no difference
// to matching. Routes are tried in the order they were added.
void HttpServer::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    _routes << Route{method, pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), std::move(handler)};
}

void HttpServer::clearFaults(const QString &path)
{
    _faults.removeIf([&path](const FaultRule &r) { return r.path == path; });
}

qint64 HttpServer::bufferedBytes() const
{
    // A body on its way counts with its announced length, so that many slow bodies together stay
    // within the bound however their bytes arrive.
    qint64 sum = 0;
    // With headEnd 200 and an announced body of 1000, a connection counts as 1204 even if only 300
    // bytes are here. The larger value is taken because the buffer may already hold further
    // requests.
    for (const Conn *c : _conns)
        sum += c->phase == Phase::body ? std::max<qint64>(c->buffer.size(), c->headEnd + 4 + c->bodyLength)
                                       : c->buffer.size();
    return sum;
}

bool HttpServer::_evictOne()
{
    // The connection that has waited longest without a request in hand goes first.
    Conn *victim = nullptr;
    for (Conn *c : std::as_const(_conns)) {
        // Connections in the body or busy phase are spared, so a request under way is not cut off
        // to make room.
        if (c->phase != Phase::waiting && c->phase != Phase::head)
            continue;
        if (!victim || c->lastActivity < victim->lastActivity)
            victim = c;
    }
    if (!victim)
        return false;
    _close(victim->id);
    return true;
}

void HttpServer::_onConnection()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        // At the cap a newcomer takes the place of an idle connection; if there is none, it is
        // dropped without an answer.
        if (_conns.size() >= _limits.maxConnections && !_evictOne()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *conn = new Conn;
        conn->id = _nextId++;
        conn->socket = socket;
        conn->lastActivity = _clock->steadyMs();
        // A client that connects and sends nothing is held to the head time-out too.
        conn->deadline = conn->lastActivity + _limits.headerTimeoutMs;
        socket->setReadBufferSize(kSocketReadBuffer);
        const quint64 id = conn->id;
        _conns.insert(id, conn);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { _onReadable(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { _close(id); });
        // Bytes that came in before readyRead was connected raise no signal for this server, so
        // they are fetched now. This may close the connection, so conn is not used after it.
        if (socket->bytesAvailable() > 0)
            _onReadable(id);
    }
}

void HttpServer::_close(quint64 id)
{
    // Taking the entry out first makes a second call for the same id do nothing. The socket is
    // deleted later because this can run inside one of its own signals, but the Conn goes at once,
    // so pointers to it are invalid after this call.
    Conn *conn = _conns.take(id);
    if (!conn)
        return;
    conn->socket->disconnect(this);
    conn->socket->abort();
    conn->socket->deleteLater();
    delete conn;
}

void HttpServer::_sweep()
{
    const qint64 now = _clock->steadyMs();
    // The ids are collected first because _close changes _conns. Busy connections have no
    // deadline, so a slow handler or delayed answer is not swept away.
    QList<quint64> late;
    for (const Conn *c : std::as_const(_conns))
        if (c->phase != Phase::busy && c->deadline <= now)
            late << c->id;
    for (quint64 id : late)
        _close(id);
}

void HttpServer::_onReadable(quint64 id)
{
    Conn *conn = _conns.value(id);
    if (!conn || conn->phase == Phase::busy)
        return; // read on when the answer is out
    // Reading comes before the closing check, so late bytes from a client that already has its
    // last answer are drained and thrown away.
    const QByteArray bytes = conn->socket->readAll();
    if (conn->closing)
        return;
    if (bytes.isEmpty())
        return;
    conn->lastActivity = _clock->steadyMs();
    // The deadline is set at the first byte of a request and later bytes do not extend it, so a
    // head sent in a trickle still runs out of time.
    if (conn->phase == Phase::waiting) {
        conn->phase = Phase::head;
        conn->deadline = conn->lastActivity + _limits.headerTimeoutMs;
    }
    conn->buffer += bytes;
    _process(conn);
}

void HttpServer::_refuse(Conn *conn, int status, const QByteArray &message)
{
    // The rest of the refused request may still be on its way and could be mistaken for a new one,
    // so the connection ends with this answer.
    conn->keepAlive = false;
    conn->phase = Phase::busy;
    // If no head was parsed, the log line shows a dash as the method.
    if (conn->request.method.isEmpty())
        conn->request.method = "-";
    _write(conn, jsonResponse(status, messageBody(message)), _elapsed.elapsed());
}

bool HttpServer::_parseHead(Conn *conn)
{
    HttpRequest request;
    const QList<QByteArray> lines = conn->buffer.left(conn->headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0).toUpper();
    const QByteArray version = first.value(2);
    const QUrl target(QString::fromUtf8(first.value(1)));
    // Kept encoded so that an encoded "/" inside a {} part does not split it; parts are decoded one by one.
    request.path = target.path(QUrl::FullyEncoded);
    request.query = QUrlQuery(target);
    // The request is stored before the checks so that the log line of a refusal shows its method
    // and path.
    conn->request = request;
    if (first.size() != 3 || !version.startsWith("HTTP/1.") || request.method.isEmpty() || !target.isValid()) {
        _refuse(conn, 400, "请求格式错误");
        return false;
    }
    int lengths = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a name before a colon are skipped, not refused. A repeated header keeps
        // its last value.
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        lengths += name == "content-length";
        request.headers.insert(name, value);
    }
    // Two lengths, or a length beside chunked coding, let a proxy and this server read different
    // requests out of the same bytes.
    if (lengths > 1 || request.headers.contains("transfer-encoding")) {
        conn->request = request;
        _refuse(conn, 400, "请求长度不明确");
        return false;
    }
    // A missing length means no body, while an empty one is refused. Only digits pass, so "+5" is
    // invalid, and the limit of 12 digits keeps the number well within 64 bits.
    const QByteArray lengthText = request.headers.value("content-length", "0");
    bool numeric = !lengthText.isEmpty();
    for (char ch : lengthText)
        numeric = numeric && ch >= '0' && ch <= '9';
    const qint64 length = numeric && lengthText.size() <= 12 ? lengthText.toLongLong() : -1;
    conn->request = request;
    if (length < 0) {
        _refuse(conn, 400, "请求长度无效");
        return false;
    }
    if (length > _limits.maxBodyBytes) {
        _refuse(conn, 413, "请求过大");
        return false;
    }
    // This connection is still in the head phase and counts with its buffer, which is swapped for
    // the full announced size. With 5000 in all, 300 of it from here, headEnd 200 and length 1000,
    // the sum is 5000 - 300 + 200 + 4 + 1000 = 5904.
    if (bufferedBytes() - conn->buffer.size() + conn->headEnd + 4 + length > _limits.maxBufferedBytes) {
        _refuse(conn, 503, "服务器繁忙，请稍后重试");
        return false;
    }
    const QByteArray connection = request.headers.value("connection").toLower();
    // HTTP/1.1 keeps the connection unless told to close; other versions must ask for it.
    conn->keepAlive = version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    conn->bodyLength = length;
    return true;
}

void HttpServer::_process(Conn *conn)
{
    // Reached with bytes left over from a pipelined request: its head time-out starts now, not
    // when the bytes arrived.
    if (conn->phase == Phase::waiting && !conn->buffer.isEmpty()) {
        conn->phase = Phase::head;
        conn->deadline = _clock->steadyMs() + _limits.headerTimeoutMs;
    }
    if (conn->phase == Phase::head) {
        const qsizetype end = conn->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (conn->buffer.size() > _limits.maxHeaderBytes)
                _refuse(conn, 431, "请求头过大");
            return;
        }
        // A head that is too long but arrives complete gets past the check above, so it is
        // measured here as well.
        if (end > _limits.maxHeaderBytes) {
            _refuse(conn, 431, "请求头过大");
            return;
        }
        conn->headEnd = end;
        // On false the refusal has been written and the connection may already be gone, so conn
        // must not be touched.
        if (!_parseHead(conn))
            return;
        conn->phase = Phase::body;
        conn->deadline = _clock->steadyMs() + _limits.bodyTimeoutMs;
    }
    if (conn->phase == Phase::body) {
        const qint64 total = conn->headEnd + 4 + conn->bodyLength;
        if (conn->buffer.size() < total)
            return;
        conn->request.body = conn->buffer.mid(conn->headEnd + 4, conn->bodyLength);
        // Only this request is removed; what follows it stays in the buffer until the answer is
        // out.
        conn->buffer.remove(0, total);
        _start(conn);
    }
}

void HttpServer::_start(Conn *conn)
{
    // While busy, _onReadable leaves new bytes in the socket, so a connection has one request in
    // hand at a time and answers keep their order.
    conn->phase = Phase::busy;
    HttpRequest &request = conn->request;
    request.fromLoopback = conn->socket->peerAddress().isLoopback();
    request.peer = conn->socket->peerAddress().toString();
    const qint64 started = _elapsed.elapsed();
    const quint64 id = conn->id;

    int wait = _latencyMs;
    for (FaultRule &rule : _faults) {
        // The first rule for the path with uses left applies, and one request spends one use.
        // Spent rules stay in the list but are passed over.
        if (rule.path != request.path || rule.remaining <= 0)
            continue;
        --rule.remaining;
        // The waits add up: a latency of 100 ms and a rule of 300 ms give 400 ms.
        wait += rule.waitMs;
        // The rule is copied because _faults may be changed or cleared before the timer fires.
        const FaultRule fault = rule;
        const auto act = [this, id, fault, started] {
            Conn *c = _conns.value(id);
            if (!c)
                return;
            if (fault.drop) {
                std::fprintf(stderr, "%s %s dropped\n", c->request.method.constData(), qPrintable(c->request.path));
                _close(id);
            } else if (fault.status) {
                _write(c, jsonResponse(fault.status, messageBody("注入的故障")), started);
            } else {
                _run(id, started, fault.dropAfter);
            }
        };
        if (wait <= 0)
            act();
        else
            QTimer::singleShot(wait, this, act);
        return;
    }
    if (wait <= 0) {
        _run(id, started, false);
        return;
    }
    QTimer::singleShot(wait, this, [this, id, started] { _run(id, started, false); });
}

void HttpServer::_run(quint64 id, qint64 startedMs, bool dropAfter)
{
    // If the client left during the wait, the handler is not run at all.
    Conn *conn = _conns.value(id);
    if (!conn)
        return;
    HttpResponse response = _handle(conn->request);
    if (!response.later) {
        _finish(id, response, startedMs, dropAfter);
        return;
    }
    QCoro::connect(response.later(), this,
                   [this, id, startedMs, dropAfter](const HttpResponse &r) { _finish(id, r, startedMs, dropAfter); });
}

void HttpServer::_finish(quint64 id, const HttpResponse &response, qint64 startedMs, bool dropAfter)
{
    Conn *conn = _conns.value(id);
    // Unlike in _run, the handler has already done its work here; only the answer is lost.
    if (!conn) {
        std::fprintf(stderr, "answer %d dropped: the client had gone\n", response.status);
        return;
    }
    if (dropAfter) {
        std::fprintf(stderr, "%s %s %d, answer dropped\n", conn->request.method.constData(),
                     qPrintable(conn->request.path), response.status);
        _close(id);
        return;
    }
    if (response.delayMs <= 0) {
        _write(conn, response, startedMs);
        return;
    }
    // The response is captured by value, since the reference does not outlive this call.
    QTimer::singleShot(response.delayMs, this, [this, id, response, startedMs] {
        if (Conn *c = _conns.value(id))
            _write(c, response, startedMs);
    });
}

HttpResponse HttpServer::_handle(HttpRequest &request)
{
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool pathKnown = false;
    // The first match wins: if "/a/{}" is added before "/a/b" for the same method, it also takes
    // "/a/b". Fixed parts are compared with the path still encoded.
    for (const Route &route : std::as_const(_routes)) {
        if (route.parts.size() != parts.size())
            continue;
        QStringList args;
        bool match = true;
        for (qsizetype i = 0; i < parts.size() && match; ++i) {
            if (route.parts[i] == QLatin1String("{}"))
                args << QUrl::fromPercentEncoding(parts[i].toUtf8());
            else
                match = route.parts[i] == parts[i];
        }
        if (!match)
            continue;
        // Remembering that the path matched under another method tells a 405 from a 404.
        pathKnown = true;
        if (route.method != request.method)
            continue;
        request.args = args;
        try {
            return route.handler(request);
        } catch (const HttpError &e) {
            return jsonResponse(e.status, e.body);
        } catch (const std::exception &e) {
            // The exception's text goes to the log only; the client gets a general message.
            std::fprintf(stderr, "error in %s: %s\n", qPrintable(request.path), e.what());
            return jsonResponse(500, messageBody("服务器内部错误"));
        }
    }
    return pathKnown ? jsonResponse(405, messageBody("方法不允许")) : jsonResponse(404, messageBody("接口不存在"));
}

void HttpServer::_write(Conn *conn, const HttpResponse &response, qint64 startedMs)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += conn->keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    conn->socket->write(out + response.body);
    // Method, path, status and time only: never a token, a password or a body.
    std::fprintf(stderr, "%s %s %d %lldms\n", conn->request.method.constData(), qPrintable(conn->request.path),
                 response.status, qlonglong(_elapsed.elapsed() - startedMs));
    Q_EMIT answered(conn->request.method, conn->request.path, response.status);
    if (!conn->keepAlive) {
        // Closed once the answer is out; the sweep ends it if the client never reads.
        conn->buffer.clear();
        conn->closing = true;
        // Waiting, not busy, so that the sweep and _evictOne can still take this connection.
        conn->phase = Phase::waiting;
        conn->deadline = _clock->steadyMs() + _limits.idleTimeoutMs;
        conn->socket->disconnectFromHost(); // may end the connection at once: conn is not used after
        return;
    }
    conn->request = HttpRequest();
    conn->phase = Phase::waiting;
    conn->lastActivity = _clock->steadyMs();
    conn->deadline = conn->lastActivity + _limits.idleTimeoutMs;
    // A request sent behind this one (pipelined) is taken up from the event loop, not from here, so
    // a long pipeline neither nests calls nor keeps other connections waiting.
    const quint64 id = conn->id;
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            Conn *c = _conns.value(id);
            if (!c || c->phase == Phase::busy)
                return;
            if (!c->buffer.isEmpty())
                _process(c);
            // _process may have closed the connection and deleted c, so _conns is asked before c
            // is touched. Bytes left in the socket while busy have had their signal already and
            // must be fetched here.
            if (_conns.contains(id) && c->phase != Phase::busy && c->socket->bytesAvailable() > 0)
                _onReadable(id);
        },
        Qt::QueuedConnection);
}
