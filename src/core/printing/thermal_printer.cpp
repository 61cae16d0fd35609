/*
 * Hands a finished byte job to the network backend for one receipt printer and returns the error
 * text, or nothing on success.
 */
#include "core/printing/thermal_printer.h"

#include "platform/net.h"

ThermalPrinter::ThermalPrinter(QString host, int port, std::chrono::milliseconds connectTimeout)
    : _host(std::move(host))
    , _port(port)
    , _connectTimeout(connectTimeout)
{
}

QCoro::Task<std::optional<QString>> ThermalPrinter::send(QByteArray bytes) const
{
    // Copied first: the printer object may be gone before the job ends.
    const QString host = _host;
    const int port = _port;
    const auto limit = _connectTimeout;
    QString why;
    // Without a backend nothing is sent, and the reason filled in here ends up in the message.
    VornNetBackend *net = VornNet::backend(&why);
    if (!net)
        co_return QStringLiteral("打印失败：网络模块无法加载：") + why;
    auto job = net->sendRaw(host, quint16(port), std::move(bytes), limit, kStallLimit);
    co_return co_await std::move(job);
}
