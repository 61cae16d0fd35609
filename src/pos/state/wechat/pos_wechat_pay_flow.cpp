/*
 * Drives one payment from request to outcome, with the ledger row written before the server is
 * asked for an order the flow has numbered. A pay-code charge without a clear answer moves through
 * confirming and closing and may stop at unresolved; a QR order is polled by a one-second tick
 * until it is paid or closed. The long steps are coroutines, so the flow may be destroyed or its
 * order replaced across a co_await: they hold a QPointer and the _serial they began with, and
 * check them before acting on an answer. Texts belonging to a phase are set before _setPhase(),
 * because that call emits changed().
 */
#include "pos/state/wechat/pos_wechat_pay_flow.h"

#include "core/util/clock.h"
#include "platform/pref_keys.h"
#include "pos/state/sale/pos_payment_ledger.h"

#include <QRandomGenerator>

#include <cmath>
#include <utility>

namespace {

const QString kScanPrompt = QStringLiteral("请用扫码枪扫顾客的付款码");
const QString kRescanStatus = QStringLiteral("可让顾客重新出示付款码后再扫一次");
constexpr std::chrono::milliseconds kSecond{1000};

// Closing an order the dialog left open, once nobody waits for it.
QCoro::Task<> closeLeftOpen(WechatPayApi api, QString order)
{
    // Both parameters are taken by value, so they live in the coroutine's own frame and the
    // request can outlast the flow that started it.
    auto closing = api.closeNative(order);
    co_await std::move(closing);
}

} // namespace

PosWechatPayFlow::PosWechatPayFlow(VornApiClient *api, QString tillId, QString description, double amount,
                                   VornClock *clock, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _tillId(std::move(tillId))
    , _description(std::move(description))
    , _amount(amount)
    , _clock(clock ? clock : &VornClock::system())
    , _qrTimer(_clock->createTimer(this))
    , _confirmTimer(_clock->createTimer(this))
    , _status(kScanPrompt)
{
    // The timers run from the start of a QR display or of confirming until _forgetOrder(),
    // _finishPaid() or the step that ends the wait stops them.
    connect(_qrTimer, &VornClockTimer::timeout, this, &PosWechatPayFlow::_qrTick);
    connect(_confirmTimer, &VornClockTimer::timeout, this, &PosWechatPayFlow::_confirmTick);
}

PosWechatPayFlow::~PosWechatPayFlow()
{
    // Only an unpaid QR order is closed here. A pay-code charge has _qrOpen false and is just
    // released to the ledger below.
    if (_qrOpen && _order && !_paidNo)
        closeLeftOpen(_api, *_order);
    // Whatever is still open stays pending in the ledger, for its resolution to settle.
    if (_ledger && _order)
        _ledger->endCharge(*_order);
}

void PosWechatPayFlow::setLedger(PosPaymentLedger *ledger, std::optional<QString> saleNo)
{
    _ledger = ledger;
    _saleNo = std::move(saleNo);
}

// beginCharge() comes only after the row has been written, so a failed write leaves no running
// charge that somebody would have to end.
bool PosWechatPayFlow::_recordPending(const QString &order)
{
    if (!_ledger)
        return true;
    try {
        _ledger->recordPending(order, PosPaymentLedger::kWechat, _amount, _saleNo);
    } catch (const std::exception &e) {
        _message = QStringLiteral("无法记录这笔收款，未向顾客扣款：") + QString::fromUtf8(e.what());
        return false;
    }
    _ledger->beginCharge(order);
    return true;
}

void PosWechatPayFlow::_recordFailed(const QString &order, const QString &note)
{
    if (!_ledger)
        return;
    // Ended before the row is touched, so the charge stops counting as running even when
    // markFailed() throws.
    _ledger->endCharge(order);
    try {
        _ledger->markFailed(order, note);
    } catch (const std::exception &) {
        // Left pending: the ledger's resolution asks the server and finds it unpaid.
    }
}

void PosWechatPayFlow::_leavePending(const QString &order)
{
    if (_ledger)
        _ledger->endCharge(order);
}

// Returns the kept id if there is a non-empty one, otherwise draws eight random characters and
// stores them. With null preferences nothing is stored, so each call gives a new id.
QString PosWechatPayFlow::tillIdFrom(Preferences *preferences)
{
    if (preferences) {
        if (const QString kept = preferences->get(PrefKeys::wechatTillId); !kept.isEmpty())
            return kept;
    }
    static const char digits[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    QString id;
    for (int i = 0; i < 8; ++i)
        id += QLatin1Char(digits[QRandomGenerator::global()->bounded(int(sizeof(digits) - 1))]);
    if (preferences)
        preferences->set(PrefKeys::wechatTillId, id);
    return id;
}

QString PosWechatPayFlow::fmtRemain(int seconds)
{
    // Negative input counts as zero and gives "0:00". For 65 seconds, 65 / 60 is 1 and 65 % 60 is
    // 5, padded to two digits: "1:05".
    seconds = std::max(0, seconds);
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool PosWechatPayFlow::busy() const
{
    // A request that must not be overtaken is running. showingQr and unresolved are left out on
    // purpose of the callers: resync() and cancel() have to work in both, and a running resync()
    // blocks them through _resyncing instead.
    return _resyncing || _phase == Phase::charging || _phase == Phase::confirming || _phase == Phase::creatingQr ||
           _phase == Phase::closing;
}

bool PosWechatPayFlow::showModeSwitch() const
{
    // An open order that came with neither markup nor a code URL shows nothing to scan, so the
    // switch stays available.
    const bool qrShown = _qrOpen && (_qrMarkup || _codeUrl);
    return !busy() && !qrShown && _phase != Phase::unresolved && _phase != Phase::paid;
}

QString PosWechatPayFlow::_newOrderNo() const
{
    return WechatPayApi::newOutTradeNo(_tillId, _clock->nowMs());
}

void PosWechatPayFlow::_setPhase(Phase phase)
{
    _phase = phase;
    // Emitted even when the phase stays the same, since callers also rely on it to announce new
    // status and message texts.
    Q_EMIT changed();
}

void PosWechatPayFlow::_finishPaid(const QString &outTradeNo)
{
    // A poll, a re-query and a closing step can each learn of the same payment. The first one sets
    // _paidNo and the rest return here, so paid() is emitted once.
    if (_paidNo)
        return;
    _qrTimer->stop();
    _confirmTimer->stop();
    _resyncing = false;
    // _order and _qrOpen keep their values after a payment; _paidNo is what stops the destructor
    // from closing the paid order and tells waiting coroutines to give up.
    _paidNo = outTradeNo;
    if (_ledger) {
        _ledger->endCharge(outTradeNo);
        try {
            _ledger->markPaid(outTradeNo);
        } catch (const std::exception &) {
            // Still pending on the disk: the resolution finds it paid and ties it to its sale.
        }
    }
    _message.clear();
    _status = QStringLiteral("顾客已付款");
    _setPhase(Phase::paid);
    Q_EMIT paid(outTradeNo);
}

void PosWechatPayFlow::_forgetOrder()
{
    // Every answer still on its way carries the old number and is dropped when it arrives. Phase,
    // status and message are left to the caller, which has to set them afterwards.
    ++_serial;
    _order.reset();
    _qrOpen = false;
    _qrMarkup.reset();
    _codeUrl.reset();
    _qrTimer->stop();
    _confirmTimer->stop();
}

void PosWechatPayFlow::setMode(WechatPayMode mode)
{
    // A paid flow is finished, and an unresolved charge must be settled first: switching would
    // allow a second charge while the first may have gone through.
    if (busy() || mode == _mode || _phase == Phase::paid || _phase == Phase::unresolved)
        return;
    _mode = mode;
    if (mode == WechatPayMode::merchantQr) {
        startNative();
        return;
    }
    // The flow is passed as a parameter, not captured: parameters are copied into the coroutine
    // frame, while captures would die with the temporary lambda at the first suspension.
    [](QPointer<PosWechatPayFlow> self) -> QCoro::Task<> {
        auto closing = self->_closeAndReset(QString());
        const bool paidMeanwhile = co_await std::move(closing);
        if (!self || paidMeanwhile)
            co_return;
        self->_message.clear();
        self->_status = kScanPrompt;
        Q_EMIT self->changed();
    }(QPointer<PosWechatPayFlow>(this));
}

QCoro::Task<> PosWechatPayFlow::submitAuthCode(QString code)
{
    QPointer<PosWechatPayFlow> self(this);
    code = code.trimmed();
    // A second scan during a charge ends here, because charging counts as busy. Unresolved and
    // paid are not idle either, so neither lets a new code in.
    if (busy() || _mode != WechatPayMode::customerScan || _phase != Phase::idle)
        co_return;
    // Nothing to charge: an Enter on the emptied field (the scanner's own, after a code it
    // submitted) leaves whatever the cashier is being told.
    if (code.isEmpty())
        co_return;
    if (code.size() < kMinCodeLength) {
        _message = QStringLiteral("付款码不完整，请重新扫码");
        Q_EMIT changed();
        co_return;
    }
    // The number is made and kept before the charge: whatever happens to the answer, the order
    // can be asked about by it.
    const QString order = _newOrderNo();
    _message.clear();
    if (!_recordPending(order)) {
        Q_EMIT changed();
        co_return;
    }
    // The order is set and the serial raised before the request goes out, so openOrder() already
    // names the charge and the answer can be matched to it.
    _order = order;
    const int serial = ++_serial;
    _status = QStringLiteral("正在等待顾客确认支付…");
    _setPhase(Phase::charging);
    auto charging = _api.micropay(code, _description, _amount, order);
    const WechatPayResult r = co_await std::move(charging);
    // The flow may be gone by now, so self is tested before any member is read.
    if (!self || serial != _serial || _paidNo)
        co_return;
    switch (r.state) {
    // The server's own number is used when it sends one; an empty one falls back to the number
    // made above.
    case WechatPayState::paid: _finishPaid(r.outTradeNo.isEmpty() ? order : r.outTradeNo); break;
    case WechatPayState::failed:
        _recordFailed(order, r.message.value_or(QString()));
        _forgetOrder();
        _message = r.message.value_or(QStringLiteral("收款失败，请重试"));
        _status = kRescanStatus;
        _setPhase(Phase::idle);
        Q_EMIT codeCleared();
        break;
    // Neither state proves that no money moved, so the order is asked about instead of being
    // reported as failed.
    case WechatPayState::waiting:
    case WechatPayState::closed: _startConfirming(order); break;
    }
}

void PosWechatPayFlow::_startConfirming(const QString &order)
{
    _order = order;
    _message.clear();
    _status = QStringLiteral("正在确认支付结果…");
    // The 90-second limit counts from here, not from the scan. Clearing _queryInFlight lets the
    // first tick, 2.5 seconds later, send its query.
    _confirmSinceMs = _clock->steadyMs();
    _queryInFlight = false;
    _confirmTimer->start(kConfirmEvery);
    _setPhase(Phase::confirming);
}

void PosWechatPayFlow::_confirmTick()
{
    // This test comes before the deadline, so a query still out at 90 seconds delays giving up
    // until the first tick after its answer: a late "paid" is heard before the order is closed.
    if (_phase != Phase::confirming || !_order || _queryInFlight)
        return;
    if (_clock->steadyMs() - _confirmSinceMs >= kConfirmFor.count()) {
        _confirmTimer->stop();
        _giveUpConfirming(*_order, _serial);
        return;
    }
    _confirmQuery(*_order, _serial);
}

// The order is taken by value because the caller passes *_order, which _forgetOrder() may reset
// while the query is out.
QCoro::Task<> PosWechatPayFlow::_confirmQuery(QString order, int serial)
{
    QPointer<PosWechatPayFlow> self(this);
    _queryInFlight = true;
    // Not known to the server yet is no answer: it may record the charge late.
    auto asking = _api.query(order, WechatQueryMode::whileOpen, true);
    const WechatPayResult r = co_await std::move(asking);
    if (!self)
        co_return;
    _queryInFlight = false;
    // Once giving up has moved the phase to closing, the answer is dropped here and
    // _giveUpConfirming() decides alone.
    if (serial != _serial || _phase != Phase::confirming)
        co_return;
    if (r.state == WechatPayState::paid) {
        _finishPaid(order);
    } else if (r.state == WechatPayState::failed) {
        // The charge ended unpaid (refused, revoked, closed): a new scan may be made.
        _recordFailed(order, r.message.value_or(QString()));
        _forgetOrder();
        _message = r.message.value_or(QStringLiteral("顾客未完成支付，请重新扫码"));
        _status = kRescanStatus;
        _setPhase(Phase::idle);
        Q_EMIT codeCleared();
    }
    // Still open or not known yet: the next tick asks again.
}

// Closes first and asks second, so that the answer can be final. Three ends are possible: paid,
// failed with a new scan allowed, or unresolved.
QCoro::Task<> PosWechatPayFlow::_giveUpConfirming(QString order, int serial)
{
    QPointer<PosWechatPayFlow> self(this);
    _status = QStringLiteral("正在关闭未确认的订单…");
    _setPhase(Phase::closing);
    auto closing = _api.closeNative(order);
    const WechatCloseOutcome closed = co_await std::move(closing);
    if (!self || serial != _serial)
        co_return;
    if (closed == WechatCloseOutcome::alreadyPaid) {
        _finishPaid(order);
        co_return;
    }
    // Only once it is closed does "unknown to the server" mean it was never charged.
    auto asking = _api.query(order, closed == WechatCloseOutcome::closed ? WechatQueryMode::afterClose
                                                                         : WechatQueryMode::whileOpen);
    const WechatPayResult r = co_await std::move(asking);
    if (!self || serial != _serial || _paidNo)
        co_return;
    if (r.state == WechatPayState::paid) {
        _finishPaid(order);
        co_return;
    }
    // Anything else, such as still waiting, proves nothing and falls through to unresolved.
    if (r.state == WechatPayState::failed || r.state == WechatPayState::closed) {
        _recordFailed(order, QStringLiteral("未能确认支付结果，订单已关闭"));
        _forgetOrder();
        _message = QStringLiteral("未能确认支付结果，订单已关闭，请让顾客重新出示付款码");
        _status = kRescanStatus;
        _setPhase(Phase::idle);
        Q_EMIT codeCleared();
        co_return;
    }
    // _order is kept and the ledger's charge is not ended, because resync() and cancel() both need
    // the order to settle it.
    _message = QStringLiteral("仍未确认这笔付款（单号 ") + order +
               QStringLiteral("），请稍后点「重新查单」；确认前不要让顾客再付一次");
    _status = QStringLiteral("支付结果未确认");
    _setPhase(Phase::unresolved);
}

QCoro::Task<> PosWechatPayFlow::startNative()
{
    QPointer<PosWechatPayFlow> self(this);
    if (busy() || _phase == Phase::paid || _phase == Phase::unresolved)
        co_return;
    _mode = WechatPayMode::merchantQr;
    // Raises the serial, so the value read on the next line belongs to this request alone and a
    // newer request makes this one stale.
    _forgetOrder();
    const int serial = _serial;
    const QString order = _newOrderNo();
    _message.clear();
    if (!_recordPending(order)) {
        _status.clear();
        Q_EMIT changed();
        co_return;
    }
    _status = QStringLiteral("正在生成收款二维码…");
    _setPhase(Phase::creatingQr);
    // _order stays empty until the answer arrives, so no tick or poll can act on an order that is
    // not yet shown.
    auto creating = _api.native(_description, _amount, order);
    const WechatPayResult r = co_await std::move(creating);
    if (!self || serial != _serial || _paidNo)
        co_return;
    if (r.state == WechatPayState::failed) {
        // It may exist on the server all the same; nobody can scan it, so it is closed.
        closeLeftOpen(_api, order);
        _recordFailed(order, r.message.value_or(QString()));
        _message = r.message.value_or(QStringLiteral("生成二维码失败"));
        _status.clear();
        _setPhase(Phase::idle);
        co_return;
    }
    _order = r.outTradeNo.isEmpty() ? order : r.outTradeNo;
    // Say the flow asked for A and the server answered with B: A's row is marked failed and B gets
    // a pending row, so one row stands for the money that may come.
    if (*_order != order && _ledger) {
        // The server named the order itself: the ledger follows the order the customer can pay.
        _recordFailed(order, QStringLiteral("后台另行编号：") + *_order);
        // Without a row for it the order must not be payable, so it is closed and not shown. The
        // message set by _recordPending() stays for the cashier.
        if (!_recordPending(*_order)) {
            closeLeftOpen(_api, *_order);
            _forgetOrder();
            _status.clear();
            _setPhase(Phase::idle);
            co_return;
        }
    }
    _qrOpen = true;
    _qrMarkup = r.qrSvg;
    _codeUrl = r.codeUrl;
    _status = QStringLiteral("请顾客用微信扫码支付");
    _remaining = kQrLifetimeSeconds;
    _expiresAtMs = _clock->steadyMs() + kQrLifetimeSeconds * 1000LL;
    // Counting from now puts the first poll at least two seconds after the code appears.
    _lastPollMs = _clock->steadyMs();
    _queryInFlight = false;
    _qrTimer->start(kSecond);
    _setPhase(Phase::showingQr);
}

void PosWechatPayFlow::_qrTick()
{
    if (_phase != Phase::showingQr || !_qrOpen || !_order)
        return;
    const qint64 now = _clock->steadyMs();
    // Rounds up to whole seconds, so zero appears only when the time is really over: 1400 ms left
    // gives 2399 / 1000 = 2, 1 ms gives 1, and 0 ms gives 0.
    _remaining = int(std::max<qint64>(0, (_expiresAtMs - now + 999) / 1000));
    if (_remaining <= 0) {
        _expire();
        return;
    }
    Q_EMIT changed();
    // One query at a time: a slow answer is waited for, not piled on.
    if (!_queryInFlight && now - _lastPollMs >= kPollEvery.count()) {
        // The tick comes each second but the query only once two seconds have passed since the
        // last was sent, so roughly every other tick polls.
        _lastPollMs = now;
        _poll(*_order, _serial);
    }
}

// May still be waiting while _closeAndReset() runs. The serial does not change until the order is
// forgotten, so a payment reported in between is still accepted.
QCoro::Task<> PosWechatPayFlow::_poll(QString order, int serial)
{
    QPointer<PosWechatPayFlow> self(this);
    _queryInFlight = true;
    auto asking = _api.queryNative(order, true);
    const WechatPayResult r = co_await std::move(asking);
    if (!self)
        co_return;
    _queryInFlight = false;
    if (serial != _serial || _paidNo)
        co_return;
    if (r.state == WechatPayState::paid) {
        // Also while the order is being closed: the payment came first.
        _finishPaid(order);
    } else if (r.state == WechatPayState::closed && _phase == Phase::showingQr) {
        // Taken only while the code is showing, so a close already under way is not started twice.
        // Nothing awaits the task; it runs on by itself and checks its own QPointer.
        _closeAndReset(r.message.value_or(QStringLiteral("订单已关闭")));
    }
}

QCoro::Task<> PosWechatPayFlow::_expire()
{
    // No member is touched after the wait, so no guard is needed here.
    auto closing = _closeAndReset(QStringLiteral("二维码已过期，请重新生成"));
    co_await std::move(closing);
}

// Asks the server to close the QR order, then queries it, and forgets it only with the result
// recorded. With no open QR order it just clears the state and returns false.
QCoro::Task<bool> PosWechatPayFlow::_closeAndReset(QString message)
{
    QPointer<PosWechatPayFlow> self(this);
    _qrTimer->stop();
    if (_qrOpen && _order) {
        const QString order = *_order;
        const int serial = _serial;
        _status = QStringLiteral("正在关闭二维码订单…");
        _setPhase(Phase::closing);
        auto closing = _api.closeNative(order);
        const WechatCloseOutcome closed = co_await std::move(closing);
        if (!self)
            co_return false;
        // A poll finished the flow during the wait; reporting true keeps callers from overwriting
        // the paid state.
        if (_paidNo)
            co_return true;
        // Refused because the customer paid in the instant before: the money is there.
        if (serial == _serial && closed == WechatCloseOutcome::alreadyPaid) {
            _finishPaid(order);
            co_return true;
        }
        // Asked even when the close succeeded, since only the query can show a payment that
        // slipped in before it.
        auto asking = _api.queryNative(order);
        const WechatPayResult r = co_await std::move(asking);
        if (!self)
            co_return false;
        if (_paidNo)
            co_return true;
        if (serial == _serial && r.state == WechatPayState::paid) {
            _finishPaid(order);
            co_return true;
        }
        // A failed close counts as unclear even if the query says unpaid, because the order may
        // still be open and the customer could pay it a moment later.
        if (serial == _serial && (!r.reached || closed == WechatCloseOutcome::failed)) {
            // Nobody can say whether the customer paid: the ledger keeps asking, the cashier is told.
            _leavePending(order);
            _forgetOrder();
            // Read by cancel(), which then keeps the dialog open long enough for this message to
            // be seen.
            _leftPending = true;
            _message = QStringLiteral("未能确认二维码订单（单号 ") + order +
                       QStringLiteral("）是否已付款，已记入待处理收款，联网后自动核对；确认前不要让顾客再付一次");
            _status.clear();
            _setPhase(Phase::idle);
            co_return false;
        }
        if (serial == _serial)
            _recordFailed(order, message.isEmpty() ? QStringLiteral("二维码订单已关闭") : message);
    }
    _forgetOrder();
    _message = message;
    _status.clear();
    _setPhase(Phase::idle);
    co_return false;
}

// Works on a displayed QR order or an unresolved charge. The QR timer goes on meanwhile, so the
// order can expire or be found paid before this answer comes.
QCoro::Task<> PosWechatPayFlow::resync()
{
    QPointer<PosWechatPayFlow> self(this);
    if (!canResync() || !_order)
        co_return;
    const QString order = *_order;
    const int serial = _serial;
    const bool unresolved = _phase == Phase::unresolved;
    _resyncing = true;
    _message.clear();
    Q_EMIT changed();
    // An unresolved charge was closed when confirming gave up: unknown to the server means unpaid.
    auto asking = _api.query(order, unresolved ? WechatQueryMode::afterClose : WechatQueryMode::whileOpen);
    const WechatPayResult r = co_await std::move(asking);
    if (!self)
        co_return;
    _resyncing = false;
    if (serial != _serial || _paidNo) {
        // The answer is stale, but _resyncing has just changed what busy() returns, so listeners
        // still have to be told.
        Q_EMIT changed();
        co_return;
    }
    if (r.state == WechatPayState::paid) {
        _finishPaid(order);
        co_return;
    }
    // Only an unresolved charge is given up on a failed answer. A QR order stays on display and
    // just gets a message, as its customer can still pay.
    if (unresolved && r.state == WechatPayState::failed) {
        _recordFailed(order, r.message.value_or(QString()));
        _forgetOrder();
        _message = r.message.value_or(QStringLiteral("这笔付款未成功，可让顾客重新出示付款码"));
        _status = kRescanStatus;
        _setPhase(Phase::idle);
        Q_EMIT codeCleared();
        co_return;
    }
    _message = unresolved ? QStringLiteral("仍未确认这笔付款（单号 ") + order + QStringLiteral("），请稍后再查")
                          : r.message.value_or(QStringLiteral("微信侧仍未收到这笔款项"));
    Q_EMIT changed();
}

// Refused while busy or paid. An unresolved charge is handed to the ledger and announced through
// abandoned(); anything else goes through _closeAndReset().
QCoro::Task<bool> PosWechatPayFlow::cancel()
{
    QPointer<PosWechatPayFlow> self(this);
    if (!canCancel())
        co_return false;
    if (_phase == Phase::unresolved && _order) {
        // The money may have moved: what is left open is recorded, not forgotten.
        const QString order = *_order;
        _leavePending(order);
        _forgetOrder();
        _setPhase(Phase::idle);
        Q_EMIT abandoned(order, _amount);
        co_return true;
    }
    // When the outcome stays unclear, _leftPending turns true and this call returns false,
    // resetting the flag. The next call finds no open order and returns true.
    auto closing = _closeAndReset(QString());
    const bool paidMeanwhile = co_await std::move(closing);
    if (!self)
        co_return false;
    // Left pending: the dialog stays to say so; the next "取消" closes it.
    co_return !paidMeanwhile && !std::exchange(_leftPending, false);
}
