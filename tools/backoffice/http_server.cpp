#include "http_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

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
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

HttpResponse jsonResponse(int status, const QByteArray &json)
{
    return HttpResponse{status, json, "application/json; charset=utf-8", 0};
}

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
{
    _clock.start();
    connect(_server, &QTcpServer::newConnection, this, &HttpServer::_onConnection);
}

bool HttpServer::listen(const QString &host, quint16 port)
{
    return _server->listen(QHostAddress(host), port);
}

quint16 HttpServer::port() const
{
    return _server->serverPort();
}

void HttpServer::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    _routes << Route{method, pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), std::move(handler)};
}

void HttpServer::_onConnection()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpServer::_onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > 64 * 1024)
            socket->abort();
        return;
    }
    HttpRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0).toUpper();
    const QUrl target(QString::fromUtf8(first.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    if (length < 0 || length > kMaxBody) {
        _write(socket, request, jsonResponse(413, R"({"message":"请求过大"})"), _clock.elapsed());
        return;
    }
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    request.fromLoopback = socket->peerAddress().isLoopback();
    const qint64 started = _clock.elapsed();
    // Read nothing more from this connection: one request each.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    int wait = _latencyMs;
    for (qsizetype i = 0; i < _faults.size(); ++i) {
        FaultRule &rule = _faults[i];
        if (rule.path != request.path || rule.remaining <= 0)
            continue;
        --rule.remaining;
        wait += rule.waitMs;
        if (rule.drop) {
            std::fprintf(stderr, "%s %s dropped\n", request.method.constData(), qPrintable(request.path));
            socket->abort();
            return;
        }
        if (rule.status) {
            const HttpResponse forced = jsonResponse(rule.status, R"({"message":"注入的故障"})");
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(wait, this, [this, guard, request, forced, started] {
                if (guard)
                    _write(guard, request, forced, started);
            });
            return;
        }
        break;
    }
    if (wait <= 0) {
        _dispatch(socket, request, started);
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(wait, this, [this, guard, request, started] {
        if (guard)
            _dispatch(guard, request, started);
    });
}

HttpResponse HttpServer::_handle(HttpRequest &request)
{
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool pathKnown = false;
    for (const Route &route : std::as_const(_routes)) {
        if (route.parts.size() != parts.size())
            continue;
        QStringList args;
        bool match = true;
        for (qsizetype i = 0; i < parts.size() && match; ++i) {
            if (route.parts[i] == QLatin1String("{}"))
                args << parts[i];
            else
                match = route.parts[i] == parts[i];
        }
        if (!match)
            continue;
        pathKnown = true;
        if (route.method != request.method)
            continue;
        request.args = args;
        try {
            return route.handler(request);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "error in %s: %s\n", qPrintable(request.path), e.what());
            return jsonResponse(500, R"({"message":"服务器内部错误"})");
        }
    }
    return pathKnown ? jsonResponse(405, R"({"message":"方法不允许"})")
                     : jsonResponse(404, R"({"message":"接口不存在"})");
}

void HttpServer::_dispatch(QTcpSocket *socket, HttpRequest request, qint64 startedMs)
{
    const HttpResponse response = _handle(request);
    if (response.delayMs <= 0) {
        _write(socket, request, response, startedMs);
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(response.delayMs, this, [this, guard, request, response, startedMs] {
        if (guard)
            _write(guard, request, response, startedMs);
    });
}

void HttpServer::_write(QTcpSocket *socket, const HttpRequest &request, const HttpResponse &response, qint64 startedMs)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    socket->write(out + response.body);
    socket->disconnectFromHost();
    // Method, path, status and time only: never a token, a password or a body.
    std::fprintf(stderr, "%s %s %d %lldms\n", request.method.constData(), qPrintable(request.path), response.status,
                 qlonglong(_clock.elapsed() - startedMs));
}
