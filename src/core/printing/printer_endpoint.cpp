/*
 * Stores the printer settings as JSON, reads them back, and routes print jobs to the configured
 * channel. toJson() and fromJson() share their key names, and the channel words come from
 * printerChannelName(), so a change to one side needs the other. A drawer pulse takes the same
 * route through send() as a receipt.
 */
#include "core/printing/printer_endpoint.h"

#include "core/printing/esc_pos_builder.h"
#include "core/printing/local_printer_channel.h"
#include "core/printing/thermal_printer.h"

#include <cmath>

namespace {

int intOf(const Json &map, const char *key, int fallback)
{
    const Json &v = vjson::at(map, key);
    if (v.is_null())
        return fallback;
    if (!v.is_number())
        throw JsonFormatError(std::string("\"") + key + "\" is not a number");
    // Fractions are cut toward zero, so 9100.9 reads as 9100. The range is tested on the double
    // because converting one that does not fit an int is undefined.
    const double d = std::trunc(v.get<double>());
    if (!std::isfinite(d) || std::fabs(d) > 2147483647.0)
        throw JsonFormatError(std::string("\"") + key + "\" is out of range");
    return static_cast<int>(d);
}

QString textOf(const Json &map, const char *key)
{
    const Json &v = vjson::at(map, key);
    // A null value gives an empty text, so the setting counts as not filled in.
    return v.is_null() ? QString() : vjson::textOf(v);
}

} // namespace

QString printerChannelName(PrinterChannel channel)
{
    switch (channel) {
    case PrinterChannel::network: return QStringLiteral("network");
    case PrinterChannel::device: return QStringLiteral("device");
    case PrinterChannel::cups: return QStringLiteral("cups");
    }
    return QStringLiteral("network");
}

const PrinterEndpoint &PrinterEndpoint::defaults()
{
    // Built on the first call and kept for the process, so the returned reference stays valid.
    static const PrinterEndpoint endpoint;
    return endpoint;
}

Json PrinterEndpoint::toJson() const
{
    Json j = Json::object();
    j["host"] = host.toStdString();
    j["port"] = port;
    j["cash_drawer_pin"] = kickPin;
    // Stored in columns, not millimetres: 58 mm paper is written as 32.
    j["paper_width"] = paperWidth;
    j["channel"] = printerChannelName(channel).toStdString();
    j["device_path"] = devicePath.toStdString();
    j["cups_queue"] = cupsQueue.toStdString();
    j["beep_on_scan"] = beepOnScan;
    return j;
}

PrinterEndpoint PrinterEndpoint::fromJson(const Json &map)
{
    PrinterEndpoint e;
    e.host = textOf(map, "host");
    e.port = intOf(map, "port", 9100);
    e.kickPin = intOf(map, "cash_drawer_pin", 0);
    e.paperWidth = intOf(map, "paper_width", PaperWidth::mm58().columns());
    // An unknown word or another kind of value leaves the channel on network without an error,
    // unlike the numeric keys, which throw.
    const Json &channel = vjson::at(map, "channel");
    if (channel == "device")
        e.channel = PrinterChannel::device;
    else if (channel == "cups")
        e.channel = PrinterChannel::cups;
    e.devicePath = textOf(map, "device_path");
    e.cupsQueue = textOf(map, "cups_queue");
    const Json &beep = vjson::at(map, "beep_on_scan");
    // Only true or false will do; 1 or "true" throws. A null value counts as on.
    if (!beep.is_null() && !beep.is_boolean())
        throw JsonFormatError("\"beep_on_scan\" is not a flag");
    e.beepOnScan = beep.is_null() ? true : beep.get<bool>();
    return e;
}

bool PrinterEndpoint::isValid() const
{
    // Tests only the field the chosen channel uses, and only for being blank; it does not look for
    // the printer or check the port.
    switch (channel) {
    case PrinterChannel::cups: return !cupsQueue.trimmed().isEmpty();
    case PrinterChannel::device: return !devicePath.trimmed().isEmpty();
    case PrinterChannel::network: return !host.trimmed().isEmpty();
    }
    return false;
}

QCoro::Task<PrintOutcome> PrinterEndpoint::send(QByteArray bytes) const
{
    // Copies: the endpoint may be replaced while the job is on its way.
    const PrinterChannel kind = channel;
    const QString queue = cupsQueue;
    const QString path = devicePath;
    // Made for every channel but used only by network. It stays in this coroutine, so it outlives
    // the send awaited on it.
    ThermalPrinter printer = createPrinter();
    switch (kind) {
    case PrinterChannel::cups: co_return co_await LocalPrinterChannel::printViaCups(queue, bytes);
    case PrinterChannel::device: co_return co_await LocalPrinterChannel::writeDevice(path, bytes);
    case PrinterChannel::network: co_return co_await printer.send(bytes);
    }
    co_return QStringLiteral("打印失败：未知的连接方式");
}

QCoro::Task<PrintOutcome> PrinterEndpoint::openCashDrawer(int pin) const
{
    // Uses the pin passed in, not kickPin; the builder takes 1 as pin 1 and any other number as
    // pin 0.
    co_return co_await send(buildCashDrawerKick(pin));
}

ThermalPrinter PrinterEndpoint::createPrinter() const
{
    return ThermalPrinter(host, port);
}
