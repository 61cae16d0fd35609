/*
 * Runs a shift from opening to hand-over as coroutines that talk to the server through _api. The
 * form fields stay as typed text and become amounts only when a difference is computed or a
 * request is made. A successful open or close ends in load, whose answer reaches the form through
 * showStatus, so the displayed shift comes from the server's reply. Each co_await is followed by a
 * check of self, because the object may be destroyed while the coroutine is suspended.
 */
#include "pos/state/shifts/pos_shift_flow.h"

#include "core/util/money.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"

#include <cmath>

PosShiftFlow::PosShiftFlow(VornApiClient *api, PosCart *cart, PosOfflineQueue *queue, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _cart(cart)
    , _queue(queue)
{
}

std::optional<double> PosShiftFlow::fieldAmount(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0.0;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

void PosShiftFlow::_setText(QString &field, const QString &text)
{
    // Unchanged text emits nothing, so a field that is set again from a changed() handler does not
    // start a loop.
    if (field == text)
        return;
    field = text;
    Q_EMIT changed();
}

void PosShiftFlow::setStartCashText(const QString &text)
{
    _setText(_startCash, text);
}

void PosShiftFlow::setStartWechatText(const QString &text)
{
    _setText(_startWechat, text);
}

void PosShiftFlow::setStartAlipayText(const QString &text)
{
    _setText(_startAlipay, text);
}

void PosShiftFlow::setCountedCashText(const QString &text)
{
    _setText(_countedCash, text);
}

void PosShiftFlow::setCountedOnlineText(const QString &text)
{
    _setText(_countedOnline, text);
}

void PosShiftFlow::setNotes(const QString &text)
{
    _setText(_notes, text);
}

double PosShiftFlow::difference() const
{
    if (!isOpen())
        return 0;
    return _status.shift->difference(fieldAmount(_countedCash).value_or(0), fieldAmount(_countedOnline).value_or(0));
}

PosShiftFlow::CountMatch PosShiftFlow::countMatch() const
{
    const double diff = difference();
    // Differences of doubles seldom come out at exactly zero, so anything within the tolerance
    // counts as even before the sign is looked at.
    if (std::fabs(diff) < kMoneyTolerance)
        return CountMatch::even;
    return diff > 0 ? CountMatch::over : CountMatch::under;
}

void PosShiftFlow::showStatus(const ShiftStatus &status)
{
    _loading = false;
    _loadFailed = false;
    _status = status;
    if (status.isOpen()) {
        const ShiftRecord &s = *status.shift;
        // What the cashier typed is never overwritten by a reload; the figures prefilled are.
        if (!_countTyped || _countedCash.isEmpty())
            _countedCash = QString::number(s.expectedCash(), 'f', 2);
        // Each field is judged by itself: with cash typed as 480 and online left blank, a reload
        // keeps the 480 and fills online with the expected figure.
        if (!_countTyped || _countedOnline.isEmpty())
            _countedOnline = QString::number(s.expectedOnline(), 'f', 2);
    }
    Q_EMIT changed();
}

void PosShiftFlow::_setError(std::optional<QString> error)
{
    _error = std::move(error);
    Q_EMIT changed();
}

QCoro::Task<> PosShiftFlow::load()
{
    QPointer<PosShiftFlow> self(this);
    _loading = true;
    _error.reset();
    Q_EMIT changed();
    auto request = _api.status();
    const ShiftApi::Loaded loaded = co_await std::move(request);
    if (!self)
        co_return;
    // _status keeps what the last successful load brought, so a shift already known stays on show
    // with the error beside it.
    if (loaded.error) {
        _loading = false;
        _loadFailed = true;
        _setError(loaded.error);
        co_return;
    }
    showStatus(loaded.status);
}

QCoro::Task<> PosShiftFlow::openShift()
{
    QPointer<PosShiftFlow> self(this);
    const std::optional<double> cash = fieldAmount(_startCash);
    const std::optional<double> wechat = fieldAmount(_startWechat);
    const std::optional<double> alipay = fieldAmount(_startAlipay);
    // Checked before _busy is set, so refusing the input leaves no state to undo.
    if (!cash || !wechat || !alipay) {
        _setError(QStringLiteral("请填写正确的金额"));
        co_return;
    }
    _busy = true;
    _error.reset();
    Q_EMIT changed();
    ShiftApi::OpenRequest request;
    if (_cart && _cart->warehouseId())
        request.warehouseId = *_cart->warehouseId();
    request.startCash = *cash;
    request.startWechat = *wechat;
    request.startAlipay = *alipay;
    auto opening = _api.open(request);
    const std::optional<QString> failure = co_await std::move(opening);
    if (!self)
        co_return;
    _busy = false;
    if (failure) {
        // The form stays as typed, with the reason under it.
        _setError(failure);
        co_return;
    }
    Q_EMIT succeeded(QStringLiteral("已开班，可以开始收银"));
    // Not awaited: a QCoro task starts at once and carries on by itself, so openShift finishes
    // without waiting for the new status.
    load();
}

QCoro::Task<> PosShiftFlow::closeShift()
{
    QPointer<PosShiftFlow> self(this);
    if (!isOpen())
        co_return;
    // Parsed before any question is asked: the amounts sent are those in the fields when the close
    // began, even if the text is edited while a question is open.
    const std::optional<double> cash = fieldAmount(_countedCash);
    const std::optional<double> online = fieldAmount(_countedOnline);
    if (!cash || !online) {
        _setError(QStringLiteral("请填写正确的实盘金额"));
        co_return;
    }
    // Sales still waiting on this till are not in the server's figures yet.
    if (_queue && _queue->pendingCount() > 0) {
        if (!_queueAsker)
            co_return;
        auto asking = _queueAsker(_queue->pendingCount());
        const QueueChoice choice = co_await std::move(asking);
        if (!self || choice == QueueChoice::cancel)
            co_return;
        if (choice == QueueChoice::sendFirst) {
            _busy = true;
            Q_EMIT changed();
            auto sending = _queue->flush();
            co_await std::move(sending);
            if (!self)
                co_return;
            _busy = false;
            // The queue is counted again after the flush, and any sale still in it stops the
            // close. The pointer is tested anew because the queue may have gone during the wait.
            if (_queue && _queue->pendingCount() > 0) {
                _setError(QStringLiteral("还有 %1 笔离线单未上传，请检查网络后重试").arg(_queue->pendingCount()));
                co_return;
            }
            // The figures now include them: the cashier counts against those.
            Q_EMIT succeeded(QStringLiteral("离线单已全部上传"));
            load();
            co_return;
        }
    }
    // Reached with an empty queue or after closeAnyway, which leaves the waiting sales in the
    // queue.
    if (!_closeConfirmer)
        co_return;
    auto confirming = _closeConfirmer(*_status.shift);
    const bool yes = co_await std::move(confirming);
    if (!self || !yes)
        co_return;
    _busy = true;
    _error.reset();
    Q_EMIT changed();
    ShiftApi::CloseRequest request;
    request.cashBalance = *cash;
    request.onlineBalance = *online;
    request.notes = _notes.trimmed();
    auto closing = _api.close(request);
    const std::optional<QString> failure = co_await std::move(closing);
    if (!self)
        co_return;
    _busy = false;
    if (failure) {
        // The counted figures and notes are kept, so the cashier can try again without retyping.
        _setError(failure);
        co_return;
    }
    Q_EMIT succeeded(QStringLiteral("交班完成"));
    _notes.clear();
    _countedCash.clear();
    _countedOnline.clear();
    // Must be reset along with the texts: left set, it would make later reloads keep the next
    // shift's first prefilled figures as if they had been typed, while the expected amounts move
    // on.
    _countTyped = false;
    load();
}
