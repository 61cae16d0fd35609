/*
 * Sends one job of raw bytes to a network printer over its own TCP connection, and returns nothing
 * on success or a message to show. The job connects, queues the bytes, drains them and closes, in
 * that order. The connect and drain waits end through a latch that socket signals or a timer
 * release, so the event loop keeps running meanwhile.
 */
#include "core/print/thermal_printer.h"

#include "core/util/async.h"

#include <QCoroAbstractSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Connects within the limit; a refusal answers at once instead of after the whole limit.
QCoro::Task<bool> connectWithin(QTcpSocket &socket, const QString &host, quint16 port, std::chrono::milliseconds limit)
{
    // Success, error and timeout release the same latch; the socket's state afterwards tells which
    // of them it was.
    AsyncLatch settled;
    QObject::connect(&socket, &QTcpSocket::connected, &settled, &AsyncLatch::release);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &settled, &AsyncLatch::release);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &settled, &AsyncLatch::release);
    timer.start(limit);
    socket.connectToHost(host, port);
    // A signal may already have fired inside connectToHost(), and waiting for it afterwards would
    // not end.
    if (!settled.isReleased())
        co_await qCoro(&settled, &AsyncLatch::released);
    co_return socket.state() == QAbstractSocket::ConnectedState;
}

// Waits until everything written has left, the connection failed, or the printer took nothing
// for the whole limit (a printer that never reads would otherwise hold the job for ever).
QCoro::Task<> drain(QTcpSocket &socket, std::chrono::milliseconds stallLimit)
{
    // The timer is new on each pass, so the limit bounds silence, not the whole job: with a 5 s
    // limit, a printer taking some bytes every 4 s is never cut off.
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
        // Returns no verdict; the caller sees the stall from the bytes still waiting in the
        // socket.
        if (gaveUp)
            co_return;
    }
}

} // namespace

ThermalPrinter::ThermalPrinter(QString host, int port, std::chrono::milliseconds connectTimeout)
    : _host(std::move(host))
    , _port(port)
    , _connectTimeout(connectTimeout)
{
}

QCoro::Task<std::optional<QString>> ThermalPrinter::send(QByteArray bytes) const
{
    // Copied before the first wait, so these values do not depend on the object living through the
    // job.
    const QString host = _host;
    const int port = _port;
    const auto limit = _connectTimeout;
    const QString where = host + QLatin1Char(':') + QString::number(port);
    const auto socketFailure = [&where](const QString &reason) -> QString {
        return QStringLiteral("连接打印机失败：") + reason + QStringLiteral("\n请检查打印机电源、网线和 IP（当前 ") +
               where + QStringLiteral("）");
    };

    QTcpSocket socket;
    const bool connected = co_await connectWithin(socket, host, quint16(port), limit);
    if (!connected) {
        // A timeout sets no socket error, so the error still has its initial UnknownSocketError
        // and the timeout text is used.
        const QString reason = socket.error() == QAbstractSocket::UnknownSocketError || socket.errorString().isEmpty()
                                   ? QStringLiteral("连接超时")
                                   : socket.errorString();
        socket.abort();
        co_return socketFailure(reason);
    }
    // write() only queues the bytes in Qt's buffer; sending them is left to drain().
    if (socket.write(bytes) != bytes.size()) {
        const QString reason = socket.errorString();
        socket.abort();
        co_return QStringLiteral("打印失败：") + reason;
    }
    co_await drain(socket, kStallLimit);
    // A connection closed by the printer counts as a failure even when nothing is left to send.
    if (socket.bytesToWrite() > 0 || socket.error() == QAbstractSocket::RemoteHostClosedError ||
        socket.error() == QAbstractSocket::NetworkError) {
        // Read before abort(), because closing a device resets its error string.
        const auto error = socket.error();
        const QString reason = socket.errorString();
        socket.abort();
        // A stall has no socket error either: if 3000 of 4000 bytes remain and the printer is
        // silent, the timeout text is returned.
        if (error == QAbstractSocket::SocketTimeoutError || error == QAbstractSocket::UnknownSocketError)
            co_return QStringLiteral("打印机响应超时（") + where + QStringLiteral("），请检查网络");
        co_return socketFailure(reason);
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        co_await qCoro(socket).waitForDisconnected(std::chrono::milliseconds(2000));
    // Ends a close that outlasted the two seconds; the bytes have left by then, so the job still
    // counts as sent.
    socket.abort();
    co_return std::nullopt;
}
