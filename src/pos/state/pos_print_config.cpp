/*
 * Holds the receipt printer's endpoint and two switches in memory, mirrors them to Preferences,
 * and sends finished byte jobs to the printer. load() fills the state from storage; each setter
 * updates memory, stores the value and then emits changed(). The print calls refuse with a text
 * when the endpoint is not valid; otherwise they build one job and hand it to _deliver, which
 * records the outcome.
 */
#include "pos/state/pos_print_config.h"

#include "core/print/esc_pos_builder.h"
#include "core/print/retail_receipt.h"
#include "platform/preferences.h"

#include <QPointer>

PosPrintConfig::PosPrintConfig(Preferences *preferences, QObject *parent)
    : QObject(parent)
    , _preferences(preferences)
{
}

void PosPrintConfig::load()
{
    // Resetting first means that an absent, non-object or unreadable entry leaves the defaults,
    // not the endpoint of an earlier load().
    _endpoint = PrinterEndpoint::defaults();
    const QString stored = _preferences->text(kEndpointKey).value_or(QString());
    if (!stored.isEmpty()) {
        const Json decoded = vjson::parse(stored);
        if (decoded.is_object()) {
            try {
                _endpoint = PrinterEndpoint::fromJson(decoded);
            } catch (const JsonFormatError &) {
                // A damaged entry falls back to the default until the next save.
            }
        }
    }
    _autoPrint = _preferences->flag(kAutoPrintKey).value_or(true);
    _autoDrawer = _preferences->flag(kAutoDrawerKey).value_or(true);
    Q_EMIT changed();
}

QCoro::Task<PrintOutcome> PosPrintConfig::_deliver(QByteArray bytes)
{
    // This object may be destroyed while the send is suspended, so members are touched afterwards
    // only if the guard still holds. The caller gets the outcome either way.
    QPointer<PosPrintConfig> self(this);
    // Sending from a copy keeps this job on one endpoint even if saveEndpoint() runs before it
    // finishes.
    const PrinterEndpoint endpoint = _endpoint;
    PrintOutcome outcome = co_await endpoint.send(bytes);
    if (self) {
        _lastMessage = outcome;
        Q_EMIT changed();
    }
    co_return outcome;
}

QCoro::Task<PrintOutcome> PosPrintConfig::printRetail(QByteArray bytes, bool withDrawer)
{
    if (!_endpoint.isValid())
        co_return QStringLiteral("未配置小票打印机，请到设置里填写 IP");
    // The drawer pulse goes in front of the receipt in the same job, so one send carries both.
    const QByteArray job = withDrawer ? buildCashDrawerKick(_endpoint.kickPin) + bytes : bytes;
    co_return co_await _deliver(job);
}

QCoro::Task<PrintOutcome> PosPrintConfig::kickDrawer()
{
    if (!_endpoint.isValid())
        co_return QStringLiteral("请先配置打印机（钱箱接在打印机上）");
    co_return co_await _deliver(buildCashDrawerKick(_endpoint.kickPin));
}

QByteArray PosPrintConfig::testPage(const PrinterEndpoint &endpoint)
{
    return EscPosBuilder(endpoint.paper().columns())
        .init()
        .align(PrintAlign::center)
        .line(QStringLiteral("打印测试"))
        .line(QStringLiteral("连接正常"))
        .line(QString())
        .line(QString())
        .line(QString())
        .build();
}

QCoro::Task<PrintOutcome> PosPrintConfig::testConnection()
{
    if (!_endpoint.isValid())
        co_return QStringLiteral("请先填写打印机 IP");
    co_return co_await _deliver(testPage(_endpoint));
}

void PosPrintConfig::saveEndpoint(const PrinterEndpoint &endpoint)
{
    // No validity check here: an unusable endpoint is stored as well, and the print calls then
    // refuse it.
    _endpoint = endpoint;
    _preferences->setText(kEndpointKey, QString::fromUtf8(vjson::dump(endpoint.toJson())));
    Q_EMIT changed();
}

void PosPrintConfig::setAutoPrint(bool on)
{
    _autoPrint = on;
    _preferences->setFlag(kAutoPrintKey, on);
    Q_EMIT changed();
}

void PosPrintConfig::setAutoDrawer(bool on)
{
    _autoDrawer = on;
    _preferences->setFlag(kAutoDrawerKey, on);
    Q_EMIT changed();
}
