/*
 * Sends receipts, drawer pulses and test pages to one printer, one job at a time, and keeps the
 * printer settings in step with the preference store. Every print request ends in _deliver, which
 * waits for its turn, passes the bytes to _sendBounded and then wakes the next waiter through
 * _nextJob. An empty PrintOutcome means the job went out; a text is the failure to show. After a
 * co_await, a QPointer tells whether the object still exists before its members are used again.
 */
#include "pos/state/printing/pos_print_config.h"

#include "core/printing/esc_pos_builder.h"
#include "core/printing/retail_receipt.h"
#include "core/util/async.h"
#include "core/util/clock.h"
#include "platform/pref_keys.h"

#include <QPointer>

#include <memory>

namespace {

// Shared by a job and its time limit: whichever ends first fills the outcome and releases the
// latch. The outer optional says whether anything has settled, the inner one whether that was a
// failure, so a success is a filled outer optional holding an empty one.
struct JobRace {
    std::optional<PrintOutcome> outcome;
    AsyncLatch settled;
};

// Runs on after its waiter has given up; a hung printer's job ends with its own connection.
QCoro::Task<> runJob(PrinterEndpoint endpoint, QByteArray bytes, std::shared_ptr<JobRace> race)
{
    PrintOutcome outcome;
    try {
        outcome = co_await endpoint.send(bytes);
    } catch (const std::exception &e) {
        outcome = QStringLiteral("打印失败：") + QString::fromUtf8(e.what());
    }
    // After a timeout the outcome is already set, and a late result must not replace it.
    if (!race->outcome) {
        race->outcome = outcome;
        race->settled.release();
    }
}

} // namespace

PosPrintConfig::PosPrintConfig(Preferences *preferences, QObject *parent)
    : QObject(parent)
    , _preferences(preferences)
{
}

void PosPrintConfig::load()
{
    // The defaults go in first, so an entry that is absent, not an object or refused by fromJson
    // leaves a complete endpoint.
    _endpoint = PrinterEndpoint::defaults();
    const QString stored = _preferences->get(PrefKeys::printerEndpoint);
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
    _autoPrint = _preferences->get(PrefKeys::autoPrint);
    _autoDrawer = _preferences->get(PrefKeys::autoDrawer);
    _drawerEverySale = _preferences->get(PrefKeys::drawerEverySale);
    _offlineReceipt = _preferences->get(PrefKeys::offlineReceipt);
    Q_EMIT changed();
}

PosPrintConfig::~PosPrintConfig()
{
    // Waiting jobs resume once this is gone, and find it gone.
    for (const QPointer<AsyncLatch> &latch : std::as_const(_waiting))
        if (latch)
            QMetaObject::invokeMethod(latch.data(), &AsyncLatch::release, Qt::QueuedConnection);
}

QCoro::Task<PrintOutcome> PosPrintConfig::_sendBounded(PrinterEndpoint endpoint, QByteArray bytes)
{
    // The shared pointer keeps the race alive for a job that outlasts this frame.
    auto race = std::make_shared<JobRace>();
    runJob(endpoint, bytes, race);
    // A job that ended without suspending has released the latch already, and waiting for a signal
    // that has passed would not end.
    if (!race->settled.isReleased()) {
        VornClock &clock = _clock ? *_clock : VornClock::system();
        std::unique_ptr<VornClockTimer> limit(clock.createTimer(nullptr));
        limit->setSingleShot(true);
        QObject::connect(limit.get(), &VornClockTimer::timeout, &race->settled, [race] {
            if (!race->outcome) {
                race->outcome = kJobTimedOut;
                race->settled.release();
            }
        });
        limit->start(kJobLimit);
        co_await qCoro(&race->settled, &AsyncLatch::released);
    }
    co_return *race->outcome;
}

// Hands the printer to the oldest waiter that still exists, skipping latches that are gone.
// _printing stays true across the handover, so a job arriving before the waiter resumes queues up
// instead of starting beside it.
void PosPrintConfig::_nextJob()
{
    while (!_waiting.isEmpty()) {
        QPointer<AsyncLatch> next = _waiting.takeFirst();
        if (next) {
            _printing = true;
            next->release();
            return;
        }
    }
    _printing = false;
}

QCoro::Task<PrintOutcome> PosPrintConfig::_deliver(QByteArray bytes)
{
    QPointer<PosPrintConfig> self(this);
    if (_printing) {
        // Wait for the turn: two jobs on one printer at once would interleave or be refused.
        auto turn = std::make_unique<AsyncLatch>();
        _waiting << QPointer<AsyncLatch>(turn.get());
        co_await qCoro(turn.get(), &AsyncLatch::released);
        if (!self)
            co_return QStringLiteral("打印已取消");
    }
    _printing = true;
    // Read after the wait, so a queued job goes to the printer saved by the time its turn comes,
    // and copied, so a save during the send does not touch it.
    const PrinterEndpoint endpoint = _endpoint;
    PrintOutcome outcome = co_await _sendBounded(endpoint, bytes);
    if (self) {
        _lastMessage = outcome;
        _nextJob();
        Q_EMIT changed();
    }
    co_return outcome;
}

// With an invalid endpoint no job starts, so nothing is kept for a retry and the last message
// stays as it was.
QCoro::Task<PrintOutcome> PosPrintConfig::printRetail(QByteArray bytes, bool withDrawer)
{
    if (!_endpoint.isValid())
        co_return QStringLiteral("未配置小票打印机，请到设置里填写 IP");
    QPointer<PosPrintConfig> self(this);
    const QByteArray job = withDrawer ? buildCashDrawerKick(_endpoint.kickPin) + bytes : bytes;
    const PrintOutcome outcome = co_await _deliver(job);
    if (self && outcome) {
        // Kept for "重试"; the drawer was for that moment's change and is not opened again.
        _unprinted << bytes;
        // With 20 receipts kept, another failure makes 21 and the oldest is dropped.
        while (_unprinted.size() > kMaxUnprinted)
            _unprinted.removeFirst();
        Q_EMIT changed();
    }
    co_return outcome;
}

// Uses _deliver rather than printRetail, so a receipt that fails again keeps its place instead of
// being added a second time. A call made while another retry runs sends nothing and returns an
// empty outcome.
QCoro::Task<PrintOutcome> PosPrintConfig::retryUnprinted()
{
    QPointer<PosPrintConfig> self(this);
    if (_retrying)
        co_return std::nullopt;
    if (_unprinted.isEmpty()) {
        // Nothing waits: a test page tells whether the printer is back.
        co_return co_await testConnection();
    }
    _retrying = true;
    Q_EMIT changed();
    PrintOutcome outcome;
    while (self && !_unprinted.isEmpty()) {
        // Copied for the comparison below: failures during the send can push the list past its
        // limit and drop this very receipt, and the new first one has not been printed and must
        // stay.
        const QByteArray next = _unprinted.first();
        outcome = co_await _deliver(next);
        if (!self || outcome)
            break;
        // Receipts failed meanwhile were added at the end; the one printed is still the first.
        if (!_unprinted.isEmpty() && _unprinted.first() == next)
            _unprinted.removeFirst();
    }
    if (self) {
        _retrying = false;
        Q_EMIT changed();
    }
    co_return outcome;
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

// Runs as an ordinary job, so its outcome replaces the last message, and a page that gets through
// ends the offline state.
QCoro::Task<PrintOutcome> PosPrintConfig::testConnection()
{
    if (!_endpoint.isValid())
        co_return QStringLiteral("请先填写打印机 IP");
    co_return co_await _deliver(testPage(_endpoint));
}

void PosPrintConfig::saveEndpoint(const PrinterEndpoint &endpoint)
{
    _endpoint = endpoint;
    _preferences->set(PrefKeys::printerEndpoint, QString::fromUtf8(vjson::dump(endpoint.toJson())));
    Q_EMIT changed();
}

void PosPrintConfig::setAutoPrint(bool on)
{
    _autoPrint = on;
    _preferences->set(PrefKeys::autoPrint, on);
    Q_EMIT changed();
}

void PosPrintConfig::setDrawerEverySale(bool on)
{
    _drawerEverySale = on;
    _preferences->set(PrefKeys::drawerEverySale, on);
    Q_EMIT changed();
}

void PosPrintConfig::setOfflineReceipt(bool on)
{
    _offlineReceipt = on;
    _preferences->set(PrefKeys::offlineReceipt, on);
    Q_EMIT changed();
}

void PosPrintConfig::setAutoDrawer(bool on)
{
    _autoDrawer = on;
    _preferences->set(PrefKeys::autoDrawer, on);
    Q_EMIT changed();
}
