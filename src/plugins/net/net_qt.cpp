// The network module: Qt Network behind the till's own transport interfaces. Requests to the back
// office go over the till's own HTTP/1.1 connections (http_transport.cpp); pictures through Qt's
// network access manager, for its disk cache.
#include "core/util/async.h"
#include "platform/net.h"
#include "plugins/net/http_transport.h"

#include <QCoroAbstractSocket>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

namespace {

// Redirects a picture may follow; a loop ends here instead of after Qt's fifty.
constexpr int kMaxPictureRedirects = 3;

class QtPictureFetcher final : public PictureFetcher {
public:
    QtPictureFetcher(const QString &cacheDir, QObject *parent)
        : PictureFetcher(parent)
        , _network(new QNetworkAccessManager(this))
    {
        auto *disk = new QNetworkDiskCache(this);
        disk->setCacheDirectory(cacheDir);
        disk->setMaximumCacheSize(64LL * 1024 * 1024);
        _network->setCache(disk);
        _network->setAutoDeleteReplies(false);
    }

    void fetch(const QUrl &url, qint64 maxBytes, std::chrono::milliseconds transferLimit, Done done) override
    {
        _get(url, 0, maxBytes, transferLimit, std::move(done));
    }

private:
    // Redirects are followed here, one hop at a time: http or https only, never from https down
    // to http, a few at most.
    void _get(const QUrl &url, int hops, qint64 maxBytes, std::chrono::milliseconds transferLimit, Done done)
    {
        QNetworkRequest req(url);
        // The disk cache answers when the server's cache headers say its copy is still good; a
        // picture changed under the same address is fetched again.
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        req.setTransferTimeout(int(transferLimit.count()));
        QNetworkReply *reply = _network->get(req);
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
            if (received > maxBytes || total > maxBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this,
                [this, reply, url, hops, maxBytes, transferLimit, done = std::move(done)]() mutable {
                    reply->deleteLater();
                    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
                    if (status >= 300 && status <= 399 && target.isValid()) {
                        const QUrl next = url.resolved(target);
                        const QString scheme = next.scheme().toLower();
                        const bool web =
                            scheme == QLatin1String("https") ||
                            (scheme == QLatin1String("http") && url.scheme().toLower() != QLatin1String("https"));
                        if (!web || next.host().isEmpty())
                            done({}, QStringLiteral("图片地址转向了不支持的地址"));
                        else if (hops >= kMaxPictureRedirects)
                            done({}, QStringLiteral("图片地址转向次数过多"));
                        else
                            _get(next, hops + 1, maxBytes, transferLimit, std::move(done));
                        return;
                    }
                    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
                        done({}, reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                          : QStringLiteral("HTTP %1").arg(status));
                        return;
                    }
                    done(reply->readAll(), QString());
                });
    }

    QNetworkAccessManager *_network;
};

// Connects within the limit; a refusal answers at once instead of after the whole limit.
QCoro::Task<bool> connectWithin(QTcpSocket &socket, const QString &host, quint16 port, std::chrono::milliseconds limit)
{
    AsyncLatch settled;
    QObject::connect(&socket, &QTcpSocket::connected, &settled, &AsyncLatch::release);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &settled, &AsyncLatch::release);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &settled, &AsyncLatch::release);
    timer.start(limit);
    // Unbuffered: Qt leaves what the printer sends, its close included, for peerEnd to read.
    socket.connectToHost(host, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!settled.isReleased())
        co_await qCoro(&settled, &AsyncLatch::released);
    co_return socket.state() == QAbstractSocket::ConnectedState;
}

// Waits until everything written has left, the connection failed, or the printer took nothing
// for the whole limit (a printer that never reads would otherwise hold the job for ever).
QCoro::Task<> drain(QTcpSocket &socket, std::chrono::milliseconds stallLimit)
{
    while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState) {
        AsyncLatch progressed;
        QObject::connect(&socket, &QTcpSocket::bytesWritten, &progressed, &AsyncLatch::release);
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &progressed, &AsyncLatch::release);
        QObject::connect(&socket, &QTcpSocket::disconnected, &progressed, &AsyncLatch::release);
        QTimer stalled;
        stalled.setSingleShot(true);
        bool gaveUp = false;
        QObject::connect(&stalled, &QTimer::timeout, &progressed, [&gaveUp, &progressed] {
            gaveUp = true;
            progressed.release();
        });
        stalled.start(stallLimit);
        co_await qCoro(&progressed, &AsyncLatch::released);
        if (gaveUp)
            co_return;
    }
}

// A printer answers a job by reading it until the till closes, or by reading all of it and closing
// itself. One that closed before it took the job never read it, however readily its kernel accepted
// the bytes: its close comes as a reset (bytes left unread), or before all of the bytes were
// acknowledged (the reset they draw follows). Either arrives within a round trip, so that long is
// waited for before the job counts as sent.
constexpr std::chrono::milliseconds kPeerCloseGrace{150};

enum class PeerEnd { open, took, dropped };

// Bytes written that the printer's end has not acknowledged yet; 0 where the system cannot tell.
int unacknowledged(qintptr fd)
{
    int pending = 0;
#if defined(SO_NWRITE)
    socklen_t size = sizeof pending;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_NWRITE, &pending, &size) != 0)
        pending = 0;
#elif defined(TIOCOUTQ)
    if (::ioctl(int(fd), TIOCOUTQ, &pending) != 0)
        pending = 0;
#endif
    return pending;
}

// Looks at the connection without reading from it (the socket is unbuffered, so Qt has not read
// either): an orderly close with every byte acknowledged took the job, a reset or an early close
// dropped it. Anything the printer sent (a status byte) is read and let go.
PeerEnd peerEnd(QTcpSocket &socket)
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return PeerEnd::dropped;
    const qintptr fd = socket.socketDescriptor();
    char byte = 0;
    const auto peeked = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0) {
        // Only what is there: reading on would take the close with it, and that close says whether
        // the job was taken.
        socket.read(std::max<qint64>(1, socket.bytesAvailable()));
        return PeerEnd::open;
    }
    if (peeked < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? PeerEnd::open : PeerEnd::dropped;
    return unacknowledged(fd) == 0 ? PeerEnd::took : PeerEnd::dropped;
}

// What the printer did within the grace after every byte left the till: open (it keeps the line
// until the till closes), took the job and closed, or dropped it.
QCoro::Task<PeerEnd> awaitPeerEnd(QTcpSocket &socket, std::chrono::milliseconds grace)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(grace);
    for (;;) {
        const PeerEnd seen = peerEnd(socket);
        if (seen != PeerEnd::open || !timer.isActive())
            co_return seen;
        AsyncLatch settled;
        QObject::connect(&socket, &QTcpSocket::readyRead, &settled, &AsyncLatch::release);
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &settled, &AsyncLatch::release);
        QObject::connect(&socket, &QTcpSocket::disconnected, &settled, &AsyncLatch::release);
        QObject::connect(&timer, &QTimer::timeout, &settled, &AsyncLatch::release);
        co_await qCoro(&settled, &AsyncLatch::released);
    }
}

class QtNetBackend final : public VornNetBackend {
public:
    HttpTransport *createTransport(QObject *parent) override { return new vornnet::ConnectionTransport(parent); }

    PictureFetcher *createPictureFetcher(const QString &cacheDir, QObject *parent) override
    {
        return new QtPictureFetcher(cacheDir, parent);
    }

    QCoro::Task<std::optional<QString>> sendRaw(QString host, quint16 port, QByteArray bytes,
                                                std::chrono::milliseconds connectLimit,
                                                std::chrono::milliseconds stallLimit) override
    {
        const QString where = host + QLatin1Char(':') + QString::number(port);
        const auto socketFailure = [&where](const QString &reason) -> QString {
            return QStringLiteral("连接打印机失败：") + reason +
                   QStringLiteral("\n请检查打印机电源、网线和 IP（当前 ") + where + QStringLiteral("）");
        };

        QTcpSocket socket;
        const bool connected = co_await connectWithin(socket, host, port, connectLimit);
        if (!connected) {
            const QString reason =
                socket.error() == QAbstractSocket::UnknownSocketError || socket.errorString().isEmpty()
                    ? QStringLiteral("连接超时")
                    : socket.errorString();
            socket.abort();
            co_return socketFailure(reason);
        }
        if (socket.write(bytes) != bytes.size()) {
            const QString reason = socket.errorString();
            socket.abort();
            co_return QStringLiteral("打印失败：") + reason;
        }
        co_await drain(socket, stallLimit);
        const bool stalled = socket.bytesToWrite() > 0;
        PeerEnd end = PeerEnd::dropped;
        if (!stalled) {
            auto ending = awaitPeerEnd(socket, kPeerCloseGrace);
            end = co_await std::move(ending);
        }
        if (end == PeerEnd::took) {
            socket.abort();
            co_return std::nullopt;
        }
        if (end == PeerEnd::dropped) {
            const auto error = socket.error();
            const QString reason = error == QAbstractSocket::UnknownSocketError
                                       ? QStringLiteral("打印机在接收前断开了连接")
                                       : socket.errorString();
            socket.abort();
            if (stalled &&
                (error == QAbstractSocket::SocketTimeoutError || error == QAbstractSocket::UnknownSocketError))
                co_return QStringLiteral("打印机响应超时（") + where + QStringLiteral("），请检查网络");
            co_return socketFailure(reason);
        }
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            co_await qCoro(socket).waitForDisconnected(std::chrono::milliseconds(2000));
        socket.abort();
        co_return std::nullopt;
    }
};

} // namespace

class QtNetModule final : public QObject, public VornNetModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VornNetModule_iid)
    Q_INTERFACES(VornNetModule)

public:
    VornNetBackend *backend() override
    {
        static QtNetBackend backend;
        return &backend;
    }
};

#include "net_qt.moc"
