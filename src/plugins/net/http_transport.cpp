/*
 * Speaks HTTP/1.1 directly over TCP or TLS sockets and keeps idle connections per origin for
 * reuse. send() turns the request into wire bytes, takes an idle socket or makes one, and suspends
 * while an Exchange writes the bytes and parses the answer as the socket's signals arrive. The
 * Exchange resumes send() from within the handler that ended it; send() then returns the socket to
 * the idle list or drops it, and may go a second round. Nothing is locked: sockets, exchanges and
 * idle lists belong to the transport's one thread.
 */
#include "plugins/net/http_transport.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <coroutine>
#include <memory>
#include <utility>

namespace vornnet {

namespace {

// An answer's status line and headers larger than this are no back office's.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// Bounds a chunk-size or trailer line whose line end has not come yet.
constexpr qsizetype kMaxChunkLine = 1024;

// What send() needs of a request, worked out once, so that a second round sends the very same
// bytes.
struct Target {
    bool tls = false;
    QString host;
    quint16 port = 0;
    QString origin;  // "https://host:443", the key of the idle connections
    QByteArray wire; // the request as it goes out
};

std::optional<Target> targetOf(const OutgoingRequest &request)
{
    const QUrl &url = request.url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    Target t;
    t.tls = scheme == QLatin1String("https");
    t.host = url.host();
    t.port = quint16(url.port(t.tls ? 443 : 80));
    t.origin = scheme + QStringLiteral("://") + t.host + QLatin1Char(':') + QString::number(t.port);

    // Indexed by the value of OutgoingRequest::Verb, so the order here must follow that enum.
    static const QByteArray kVerbs[] = {"GET", "POST", "PUT", "DELETE"};
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets, or its colons would run into the port: ::1 becomes [::1].
    if (host.contains(':'))
        host = '[' + host + ']';
    // Host names the port only when the URL does, while the origin has it filled in: an https URL
    // without a port and one with :443 share their idle connections.
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());

    QByteArray &w = t.wire;
    w.reserve(256 + request.body.size());
    w += kVerbs[int(request.verb)] + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : request.headers)
        w += name + ": " + value + "\r\n";
    // An empty POST or PUT still says "Content-Length: 0"; a body given with GET or DELETE is not
    // sent.
    if (request.verb == OutgoingRequest::Verb::post || request.verb == OutgoingRequest::Verb::put)
        w += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    w += "\r\n";
    if (request.verb == OutgoingRequest::Verb::post || request.verb == OutgoingRequest::Verb::put)
        w += request.body;
    return t;
}

// Picks the errors reported as Failure::connection, where another try may succeed; the rest, a
// failed TLS handshake among them, become Failure::other.
bool isConnectionError(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError: return true;
    default: return false;
    }
}

} // namespace

// One request and its answer on one connection.
class Exchange final : public QObject {
public:
    Exchange(QAbstractSocket *socket, bool fresh, const Target &target, qint64 maxBody, std::chrono::milliseconds limit,
             QObject *parent)
        : QObject(parent)
        , _socket(socket)
        , _fresh(fresh)
        , _target(target)
        , _maxBody(maxBody)
    {
        _timer.setSingleShot(true);
        // One limit for the whole exchange, connecting and handshake included; arriving data does
        // not restart it.
        _timer.setInterval(limit);
        connect(&_timer, &QTimer::timeout, this, [this] { _fail(HttpAnswer::Failure::timedOut, QString()); });
    }

    HttpAnswer answer;
    // The connection may carry the next request.
    bool reusable = false;
    // Some byte of an answer arrived.
    bool heard = false;

    void start()
    {
        connect(_socket, &QAbstractSocket::readyRead, this, &Exchange::_onReadable);
        connect(_socket, &QAbstractSocket::disconnected, this, &Exchange::_onDisconnected);
        connect(_socket, &QAbstractSocket::errorOccurred, this, &Exchange::_onError);
        _timer.start();
        // A reused socket is already connected, so the request goes out at once. A fresh one waits
        // for connected(), or with TLS for encrypted(), so that nothing is written before the
        // handshake is done.
        if (!_fresh) {
            _send();
            return;
        }
        if (_target.tls) {
            // The cast holds because send() makes a QSslSocket for each TLS target, and the scheme
            // in the origin keeps plain idle sockets apart from TLS ones.
            auto *tls = static_cast<QSslSocket *>(_socket);
            connect(tls, &QSslSocket::encrypted, this, &Exchange::_send);
            tls->connectToHostEncrypted(_target.host, _target.port);
        } else {
            connect(_socket, &QAbstractSocket::connected, this, &Exchange::_send);
            _socket->connectToHost(_target.host, _target.port);
        }
    }

    void abortNow() { _fail(HttpAnswer::Failure::other, QStringLiteral("请求已取消")); }

    // co_await: resumes the sender inside the handler that ended the exchange, not one event-loop
    // turn later, so an exchange ended by abortAll() has answered before abortAll() returns.
    struct Ended {
        Exchange *exchange;
        // start() may already have ended the exchange; suspending then would wait for a resume
        // that has been and gone.
        bool await_ready() const noexcept { return exchange->_stage == Stage::ended; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { exchange->_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Ended ended() { return Ended{this}; }

private:
    // Moves forward only. Once ended, every handler returns early, so the first outcome stands.
    enum class Stage { head, body, ended };
    // How the end of the body is told; _readHead() chooses it.
    enum class Framing { none, length, chunked, untilClose };

    void _send()
    {
        if (_stage == Stage::ended)
            return;
        // One write per request: without this the kernel may hold it back waiting for an ACK.
        _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        _socket->write(_target.wire);
        _socket->flush();
    }

    void _onReadable()
    {
        if (_stage == Stage::ended)
            return;
        const QByteArray more = _socket->readAll();
        if (more.isEmpty())
            return;
        // From here on send() does not try a second time: the server has begun to answer.
        heard = true;
        _in += more;
        _advance();
    }

    void _onDisconnected()
    {
        if (_stage == Stage::ended)
            return;
        // The last bytes may still sit in the socket's buffer; with them the answer can be
        // complete, and the close is then no failure.
        _in += _socket->readAll();
        _advance();
        if (_stage == Stage::ended)
            return;
        if (_stage == Stage::body && _framing == Framing::untilClose) {
            answer.body = std::move(_in);
            _finish(false);
            return;
        }
        _fail(HttpAnswer::Failure::connection, QStringLiteral("连接在应答完整之前断开"));
    }

    void _onError(QAbstractSocket::SocketError error)
    {
        if (_stage == Stage::ended)
            return;
        // Qt reports the server's close as an error too. It is handled as a disconnect, so that a
        // body that ends with the connection counts as complete.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            _onDisconnected();
            return;
        }
        _fail(isConnectionError(error) ? HttpAnswer::Failure::connection : HttpAnswer::Failure::other,
              _socket->errorString());
    }

    // Takes as much out of _in as is complete and returns when more bytes are needed; stage,
    // framing and chunk state live in fields, so the next call goes on from there. The loop goes
    // round again only after a 1xx answer.
    void _advance()
    {
        for (;;) {
            if (_stage == Stage::ended)
                return;
            if (_stage == Stage::head) {
                const qsizetype end = _in.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (_in.size() > kMaxHeadBytes)
                        _fail(HttpAnswer::Failure::other, QStringLiteral("服务器应答头过大"));
                    return;
                }
                if (!_readHead(QByteArrayView(_in).first(end))) {
                    _fail(HttpAnswer::Failure::other, QStringLiteral("服务器应答无法识别"));
                    return;
                }
                _in.remove(0, end + 4);
                if (answer.status < 200)
                    continue; // 100 Continue and the like: the real answer follows
                _stage = Stage::body;
                // An announced length over the limit fails here, before the body is waited for.
                if (_maxBody > 0 && _framing == Framing::length && _length > _maxBody) {
                    _fail(HttpAnswer::Failure::tooLarge, QString());
                    return;
                }
            }
            switch (_framing) {
            case Framing::none: _finish(true); return;
            case Framing::length:
                if (_in.size() < _length)
                    return;
                // Bytes beyond the length stay in _in, which makes _finish() refuse to reuse the
                // connection.
                answer.body = _in.first(_length);
                _in.remove(0, _length);
                _finish(true);
                return;
            case Framing::untilClose:
                if (_maxBody > 0 && _in.size() > _maxBody)
                    _fail(HttpAnswer::Failure::tooLarge, QString());
                return; // ends with the connection
            case Framing::chunked:
                if (!_readChunks())
                    return;
                _finish(true);
                return;
            }
        }
    }

    // True once the last chunk and the trailers are in.
    bool _readChunks()
    {
        // Alternates between a size line (_chunkLeft is -1) and that many data bytes. For
        // "5\r\nhello\r\n0\r\n\r\n": the 5 goes into _chunkLeft, 7 bytes are waited for, "hello"
        // joins the body and _chunkLeft is -1 again; the 0 sets _trailers, and the empty line
        // returns true.
        for (;;) {
            if (_chunkLeft < 0) {
                const qsizetype eol = _in.indexOf("\r\n");
                if (eol < 0) {
                    if (_in.size() > kMaxChunkLine)
                        _fail(HttpAnswer::Failure::other, QStringLiteral("服务器应答无法识别"));
                    return false;
                }
                // After the zero chunk, trailer lines are dropped unread up to the empty one.
                if (_trailers) {
                    _in.remove(0, eol + 2);
                    if (eol == 0)
                        return true;
                    continue;
                }
                bool ok = false;
                // A chunk extension is ignored: "1a;x=y" is read as hexadecimal 1a, 26 bytes.
                QByteArrayView sizeText = QByteArrayView(_in).first(eol);
                if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0)
                    sizeText = sizeText.first(ext);
                const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
                _in.remove(0, eol + 2);
                if (!ok || size < 0) {
                    _fail(HttpAnswer::Failure::other, QStringLiteral("服务器应答无法识别"));
                    return false;
                }
                if (size == 0) {
                    _trailers = true;
                    continue;
                }
                // Judged by the announced size, before the chunk's data is waited for; a body of
                // exactly the limit passes.
                if (_maxBody > 0 && answer.body.size() + size > _maxBody) {
                    _fail(HttpAnswer::Failure::tooLarge, QString());
                    return false;
                }
                _chunkLeft = size;
            }
            // The 2 is the line end after the data; a chunk is taken only once it is there whole.
            if (_in.size() < _chunkLeft + 2)
                return false;
            answer.body += QByteArrayView(_in).first(_chunkLeft);
            _in.remove(0, _chunkLeft + 2);
            _chunkLeft = -1;
        }
    }

    bool _readHead(QByteArrayView head)
    {
        // Lines are split at "\n"; trimmed() takes off the "\r" left at their ends.
        qsizetype eol = head.indexOf('\n');
        const QByteArrayView statusLine = (eol < 0 ? head : head.first(eol)).trimmed();
        // "HTTP/1.1 200 OK"
        if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
            return false;
        bool ok = false;
        // In "HTTP/1.1 200" the minor version is at index 7 and the status at 9 to 11. Those 12
        // characters are enough: the reason phrase may be missing.
        const int status = statusLine.sliced(9, 3).toInt(&ok);
        if (!ok || status < 100 || status > 999)
            return false;
        answer.status = status;
        const bool http10 = statusLine[7] == '0';
        // HTTP/1.1 keeps the connection unless told "close", HTTP/1.0 closes it unless told
        // "keep-alive".
        bool keepAlive = !http10;
        bool chunked = false;
        std::optional<qint64> length;
        while (eol >= 0) {
            const qsizetype from = eol + 1;
            eol = head.indexOf('\n', from);
            const QByteArrayView line = (eol < 0 ? head.sliced(from) : head.sliced(from, eol - from)).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.first(colon).trimmed().toByteArray().toLower();
            const QByteArrayView value = line.sliced(colon + 1).trimmed();
            if (name == "content-length") {
                const qint64 n = value.toLongLong(&ok);
                // A repeated length is accepted when equal; 5 and then 7 would leave the end of
                // the body in doubt, so the answer is refused.
                if (!ok || n < 0 || (length && *length != n))
                    return false;
                length = n;
            } else if (name == "transfer-encoding") {
                chunked = value.toByteArray().toLower().contains("chunked");
            } else if (name == "connection") {
                const QByteArray v = value.toByteArray().toLower();
                if (v.contains("close"))
                    keepAlive = false;
                else if (v.contains("keep-alive"))
                    keepAlive = true;
            } else if (name == "content-type") {
                answer.contentType = QString::fromLatin1(value);
            }
        }
        _close = !keepAlive;
        // The order matters: 204 and 304 have no body whatever their headers say, and chunked wins
        // over a length. With neither, only the close marks the end.
        if (status < 200 || status == 204 || status == 304)
            _framing = Framing::none;
        else if (chunked)
            _framing = Framing::chunked;
        else if (length)
            _framing = Framing::length;
        else
            _framing = Framing::untilClose;
        _length = length.value_or(0);
        return true;
    }

    void _finish(bool connectionLives)
    {
        // Bytes left in _in would be taken for the start of the next answer, so such a connection
        // is not reused.
        reusable = connectionLives && !_close && _in.isEmpty() && _socket->state() == QAbstractSocket::ConnectedState;
        _end();
    }

    void _fail(HttpAnswer::Failure failure, const QString &why)
    {
        if (_stage == Stage::ended)
            return;
        // Drops what was already parsed: a 200 that times out in its body reports status 0 and no
        // body.
        answer = HttpAnswer{};
        answer.failure = failure;
        answer.errorString = why;
        reusable = false;
        _end();
    }

    // The last thing any handler does: whoever waits goes on at once.
    void _end()
    {
        _stage = Stage::ended;
        _timer.stop();
        // The socket outlives the exchange: later signals, from its abort or its next request,
        // must not reach this one.
        QObject::disconnect(_socket, nullptr, this, nullptr);
        // The handle is cleared before resuming, so it cannot be resumed twice.
        if (std::coroutine_handle<> waiter = std::exchange(_waiter, {}))
            waiter.resume();
    }

    QAbstractSocket *_socket;
    bool _fresh;
    Target _target;
    qint64 _maxBody;
    QTimer _timer;
    // Received bytes not yet parsed.
    QByteArray _in;
    Stage _stage = Stage::head;
    Framing _framing = Framing::none;
    qint64 _length = 0;
    bool _close = false;
    qint64 _chunkLeft = -1;
    bool _trailers = false;
    std::coroutine_handle<> _waiter;
};

ConnectionTransport::ConnectionTransport(QObject *parent)
    : HttpTransport(parent)
{
}

ConnectionTransport::~ConnectionTransport() = default;

QCoro::Task<HttpAnswer> ConnectionTransport::send(OutgoingRequest request)
{
    const std::optional<Target> target = targetOf(request);
    if (!target) {
        HttpAnswer refused;
        refused.failure = HttpAnswer::Failure::other;
        refused.errorString = QStringLiteral("不支持的服务器地址：") + request.url.toString();
        co_return refused;
    }
    bool mayTryFresh = !request.sendOnce;
    for (;;) {
        QAbstractSocket *socket = _takeIdle(target->origin);
        const bool reused = socket != nullptr;
        if (!socket) {
            socket = target->tls ? new QSslSocket(this) : new QTcpSocket(this);
        }
        // send() resumes inside one of the exchange's own handlers, so a plain delete would
        // destroy an object whose method is still running.
        std::unique_ptr<Exchange, void (*)(Exchange *)> exchange(
            new Exchange(socket, !reused, *target, request.maxBodyBytes, request.timeout, this),
            [](Exchange *e) { e->deleteLater(); });
        _inFlight.insert(exchange.get());
        exchange->start();
        // The exchange is the transport's child: it ends (abortAll at the latest) before the transport goes.
        co_await exchange->ended();
        _inFlight.remove(exchange.get());
        // A kept-alive connection the server had closed meanwhile: nothing was answered, so
        // nothing was done, unless the request reached the server just before it closed; only a
        // request that moves no money goes again, on a fresh connection.
        const bool tryFresh =
            reused && !exchange->heard && exchange->answer.failure == HttpAnswer::Failure::connection && mayTryFresh;
        _putBack(socket, target->origin, exchange->reusable);
        if (!tryFresh)
            co_return std::move(exchange->answer);
        // Two rounds at most: a second failure is returned as it is.
        mayTryFresh = false;
    }
}

void ConnectionTransport::abortAll()
{
    // Works on a copy, because each abortNow() resumes a send() that takes its exchange out of
    // _inFlight. Requests started meanwhile are not in the copy and go on.
    const QList<Exchange *> inFlight = _inFlight.values();
    QList<QPointer<Exchange>> guarded;
    for (Exchange *e : inFlight)
        guarded << e;
    for (const QPointer<Exchange> &e : std::as_const(guarded)) {
        if (e)
            e->abortNow();
    }
}

QAbstractSocket *ConnectionTransport::_takeIdle(const QString &origin)
{
    QList<QAbstractSocket *> &idle = _idle[origin];
    // The connection put back last is tried first; dead ones met on the way are dropped.
    while (!idle.isEmpty()) {
        QAbstractSocket *socket = idle.takeLast();
        // Removes the watch set by _putBack(); otherwise the first bytes of the next answer would
        // make _forget() drop the socket in use.
        QObject::disconnect(socket, nullptr, this, nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        socket->abort();
        socket->deleteLater();
    }
    return nullptr;
}

void ConnectionTransport::_putBack(QAbstractSocket *socket, const QString &origin, bool reusable)
{
    QList<QAbstractSocket *> &idle = _idle[origin];
    if (!reusable || idle.size() >= kIdlePerOrigin) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    idle << socket;
    // Closed by the server while idle, or talking out of turn: dropped.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { _forget(socket); });
    connect(socket, &QAbstractSocket::readyRead, this, [this, socket] { _forget(socket); });
}

void ConnectionTransport::_forget(QAbstractSocket *socket)
{
    // The origin is not known here, so each list is searched.
    for (QList<QAbstractSocket *> &idle : _idle)
        idle.removeOne(socket);
    // Comes before abort(), whose disconnected() would otherwise lead back into this method.
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

} // namespace vornnet
