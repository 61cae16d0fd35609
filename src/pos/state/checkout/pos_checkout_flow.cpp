/*
 * Takes one checkout from chosen method and typed amounts to a posted or queued sale, without
 * drawing anything itself. confirm() runs the single or the mixed path; either one checks its
 * input, asks before a shortfall goes on account, collects WeChat money if a part needs it, and
 * hands over to _submit(). _busy marks the span from passing those checks to the outcome and
 * blocks the setters, so the amounts sent are the ones checked. An attempt ends in _refuse(),
 * which reopens the form with a message, or in _accept(), which closes it for good. goOffline()
 * can run while _submit() is still waiting, and _diverting decides which of the two settles the
 * flow.
 */
#include "pos/state/checkout/pos_checkout_flow.h"

#include "core/util/clock.h"
#include "core/util/money.h"
#include "pos/state/checkout/pos_checkout_payload.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_sale_session.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// What an amount field is filled with: plain digits the field reads back, never grouped.
QString fieldText(double value)
{
    // Rounds to the two places parseAmount() accepts, e.g. 1234.5 becomes "1234.50".
    return QString::number(value, 'f', 2);
}

} // namespace

PosCheckoutFlow::PosCheckoutFlow(PosSaleSession *sale, PosPayConfig *payConfig, VornClock *clock, Options options,
                                 QObject *parent)
    : QObject(parent)
    , _sale(sale)
    , _cart(sale ? sale->cart() : nullptr)
    , _payConfig(payConfig)
    , _clock(clock ? clock : &VornClock::system())
    , _options(std::move(options))
    , _slowTimer(_clock->createTimer(this))
{
    _slowTimer->setSingleShot(true);
    // The state is tested again when the timer fires, so the offline offer appears only while an
    // answer is still awaited and the session can really divert the sale.
    connect(_slowTimer, &VornClockTimer::timeout, this, [this] {
        if (_busy && !_accepted && _sale && _sale->canDivert()) {
            _slow = true;
            Q_EMIT changed();
        }
    });
    if (_options.initialMethod)
        _method = *_options.initialMethod;
    _due = _cart ? _cart->payable() : 0;
    _received = fieldText(_due);
    _cashPart = fieldText(_due);
    // Money already collected for this sale is used, never collected again.
    if (const std::optional<PosCollected> money = _sale ? _sale->collected() : std::nullopt) {
        // Replaces any number passed in through the options. When a number came through the
        // options alone, _collectedAmount stays empty and _applyLock() takes the whole due as
        // collected.
        _options.presetOutTradeNo = money->outTradeNo;
        _collectedAmount = money->amount;
    }
    // Runs after the collected money is loaded, because both calls test wechatLocked().
    // _applyLock() comes last and may set a method that the store's tiles do not offer.
    _ensureVisibleMethod();
    _applyLock();
    if (_cart)
        connect(_cart.data(), &PosCart::changed, this, &PosCheckoutFlow::_refreshDue);
    if (_payConfig)
        connect(_payConfig.data(), &PosPayConfig::changed, this, [this] {
            _ensureVisibleMethod();
            Q_EMIT changed();
        });
}

QList<PosPayMethod> PosCheckoutFlow::visibleMethods(const PosPayConfig *config)
{
    QList<PosPayMethod> methods;
    // Until the store's tiles are known, the built-in ones: never a checkout with nothing but credit.
    const QList<PosPayTile> tiles = config && !config->tiles().isEmpty() ? config->tiles() : PosPayTile::builtIn();
    {
        for (const PosPayTile &tile : tiles) {
            // A tile code that maps to no method is skipped, and two codes for the same method
            // give one entry, at the place of the first.
            const std::optional<PosPayMethod> m = payMethodForTile(tile.code);
            if (m && !methods.contains(*m))
                methods << *m;
        }
    }
    // Appended only if no tile gave them, so the list is never empty; a tile that maps to one of
    // them keeps its own place.
    for (PosPayMethod always : {PosPayMethod::memberBalance, PosPayMethod::credit})
        if (!methods.contains(always))
            methods << always;
    return methods;
}

QList<PosPayMethod> PosCheckoutFlow::visibleMethods() const
{
    return visibleMethods(_payConfig.data());
}

void PosCheckoutFlow::_ensureVisibleMethod()
{
    // With WeChat money collected the method must stay as it is, even if the store's tiles change
    // and no longer show it.
    if (wechatLocked())
        return;
    const QList<PosPayMethod> methods = visibleMethods();
    if (_mixed && methods.contains(PosPayMethod::mixed))
        return;
    if (!methods.isEmpty() && !methods.contains(_method)) {
        _mixed = false;
        _method = methods.first();
    }
}

// Runs once, from the constructor. Money collected later by this flow needs no call, since the
// method is by then already WeChat or mixed.
void PosCheckoutFlow::_applyLock()
{
    if (!wechatLocked())
        return;
    const double collected = _collectedAmount.value_or(_due);
    // With 100 due and 30 collected, the flow becomes mixed with "30.00" WeChat and "70.00" cash;
    // with 100 collected it is plain WeChat. The tolerance keeps a rounding difference from
    // opening a cash part.
    if (collected + kMoneyTolerance < _due) {
        // Part of the sale was paid by WeChat: the rest can only be cash.
        _mixed = true;
        _method = PosPayMethod::mixed;
        _wechatPart = fieldText(collected);
        _cashPart = fieldText(std::max(0.0, _due - collected));
    } else {
        _mixed = false;
        _method = PosPayMethod::wechat;
    }
}

void PosCheckoutFlow::_keepCollected(const QString &outTradeNo, double amount)
{
    // From here on wechatLocked() is true, so a later confirm() skips the collection and sends
    // this number. The session gets a copy because it is where the constructor of another flow for
    // the same sale looks.
    _options.presetOutTradeNo = outTradeNo;
    _collectedAmount = amount;
    if (_sale)
        _sale->keepCollected(outTradeNo, amount);
}

PosCheckoutFlow::Question PosCheckoutFlow::cancelAfterCollectionQuestion(double amount, const QString &outTradeNo)
{
    return {QStringLiteral("微信已收款"),
            QStringLiteral("本单已收微信 ¥") + moneyNumber(amount) + QStringLiteral("（单号 ") + outTradeNo +
                QStringLiteral("），还没有出单。\n\n取消后这笔款仍记在本单上，挂单、取回后也跟着本单，"
                               "再次结算时直接使用，不会重复收款；若清空购物车，这笔款会记入「待处理收款」。"),
            QStringLiteral("返回收款"), QStringLiteral("仍要取消")};
}

QCoro::Task<bool> PosCheckoutFlow::confirmCancel()
{
    // The flow may be destroyed while the question is open, so members may be read after the wait
    // only once self is found to be set.
    QPointer<PosCheckoutFlow> self(this);
    if (_busy)
        co_return false;
    const std::optional<PosCollected> money = _sale ? _sale->collected() : std::nullopt;
    if (_accepted || !money)
        co_return true;
    const PosCollected collected = *money;
    const Question question = cancelAfterCollectionQuestion(collected.amount, collected.outTradeNo);
    const bool yes = co_await _ask(question);
    // self is tested first, so _busy is not read on a destroyed flow. _busy is tested again
    // because a confirm() may have started while the question was open.
    co_return self &&yes && !_busy;
}

void PosCheckoutFlow::_refreshDue()
{
    // While the sale is out the cart is emptied under us; the amount collected stays on screen.
    if (!_cart || _busy || _accepted)
        return;
    // Only the due is replaced. The typed texts stay, and change(), mixedGap() and the quick
    // amounts follow because they are worked out from _due on each call.
    const double due = _cart->payable();
    if (due != _due) {
        _due = due;
        Q_EMIT changed();
    }
}

void PosCheckoutFlow::_setError(std::optional<QString> error)
{
    // Emits changed() even when the error is cleared; the setters rely on this as their one
    // notification.
    _error = std::move(error);
    Q_EMIT changed();
}

void PosCheckoutFlow::selectMethod(PosPayMethod method)
{
    if (_busy || wechatLocked())
        return;
    if (method == PosPayMethod::mixed) {
        selectMixed();
        return;
    }
    _mixed = false;
    _method = method;
    _setError(std::nullopt);
}

void PosCheckoutFlow::selectMixed()
{
    if (_busy || wechatLocked())
        return;
    _mixed = true;
    _method = PosPayMethod::mixed;
    // Mixed starts settled, with the whole due as cash. The cashier then lowers the cash and fills
    // the rest into WeChat.
    _cashPart = fieldText(_due);
    _wechatPart.clear();
    _setError(std::nullopt);
}

void PosCheckoutFlow::setReceivedText(const QString &text)
{
    if (_busy)
        return;
    _received = text;
    _setError(std::nullopt);
}

void PosCheckoutFlow::setRemark(const QString &text)
{
    if (_busy)
        return;
    _remark = text.left(kMaxRemark);
    Q_EMIT changed();
}

void PosCheckoutFlow::setCashPartText(const QString &text)
{
    if (_busy)
        return;
    _cashPart = text;
    _setError(std::nullopt);
}

void PosCheckoutFlow::setWechatPartText(const QString &text)
{
    // The lock covers only the WeChat part, which is already paid; the cash part can still be
    // typed.
    if (_busy || wechatLocked())
        return;
    _wechatPart = text;
    _setError(std::nullopt);
}

void PosCheckoutFlow::chooseQuickAmount(double amount)
{
    setReceivedText(fieldText(amount));
}

void PosCheckoutFlow::fillMixedGap(const QString &channel)
{
    if (_busy)
        return;
    // With 100 due, 30 cash and 20 WeChat, 50 is missing, so filling cash gives "80.00". A part
    // that cannot be parsed counts as 0 and is overwritten by the filled amount.
    const double shortfall = _due - mixedTotal();
    if (!(shortfall > 0))
        return;
    const bool cash = channel == QLatin1String("cash");
    if (!cash && wechatLocked())
        return;
    const double current = parseAmount(cash ? _cashPart : _wechatPart).value_or(0);
    (cash ? _cashPart : _wechatPart) = fieldText(current + shortfall);
    _setError(std::nullopt);
}

std::optional<double> PosCheckoutFlow::parseAmount(const QString &text)
{
    // Digits with an optional point and up to two places: no sign, exponent, or thousands marks,
    // so "-5", "1e309" and "12.345" are refused instead of read as something else.
    static const QRegularExpression plain(QStringLiteral("^(\\d+(\\.\\d{0,2})?|\\.\\d{1,2})$"));
    // Spaces around the number are allowed. Empty text does not match and gives nothing, so
    // callers that accept a blank field must test for that themselves.
    const QString t = text.trimmed();
    if (!plain.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value > kMaxAmount)
        return std::nullopt;
    return value;
}

double PosCheckoutFlow::receivedValue() const
{
    // Blank and unreadable text both give 0; receivedValid() tells them apart.
    return parseAmount(_received).value_or(0);
}

bool PosCheckoutFlow::receivedValid() const
{
    // A blank field is valid and means nothing was received, so a cash sale confirmed that way has
    // the whole due as its shortfall.
    return _received.trimmed().isEmpty() || parseAmount(_received).has_value();
}

double PosCheckoutFlow::mixedTotal() const
{
    return parseAmount(_cashPart).value_or(0) + parseAmount(_wechatPart).value_or(0);
}

double PosCheckoutFlow::mixedGap() const
{
    return mixedTotal() - _due;
}

QList<double> PosCheckoutFlow::quickAmounts() const
{
    QList<double> out;
    // For 73.50 due the values are 73.50, 74, 80, 100 and 100, which leaves four chips.
    for (double v :
         {_due, std::ceil(_due), std::ceil(_due / 10) * 10, std::ceil(_due / 50) * 50, std::ceil(_due / 100) * 100}) {
        if (!out.contains(v))
            out << v;
    }
    return out;
}

QString PosCheckoutFlow::chipText(double amount)
{
    const bool whole = std::floor(amount) == amount;
    return QStringLiteral("¥") + moneyNumber(amount, whole ? 0 : 2);
}

QString PosCheckoutFlow::_customerLabel() const
{
    const std::optional<QString> name = _cart ? _cart->customerName() : std::nullopt;
    return name && !name->isEmpty() ? *name : QStringLiteral("客户");
}

std::optional<double> PosCheckoutFlow::change() const
{
    if (_received.trimmed().isEmpty() || !receivedValid())
        return std::nullopt;
    const double c = receivedValue() - _due;
    return c >= 0 ? std::optional(c) : std::nullopt;
}

std::optional<QString> PosCheckoutFlow::shortfallText() const
{
    if (!receivedValid())
        return std::nullopt;
    const double gap = receivedValue() - _due;
    // Differences within the tolerance count as paid. A blank field is read as 0, so the line then
    // shows the whole due as missing.
    if (gap >= -kMoneyTolerance)
        return std::nullopt;
    if (!_cart || !_cart->customerId())
        return PosCreditRule::walkInShortfall(_due, receivedValue(), false);
    const QString shortfall = QStringLiteral("还差 ¥") + moneyNumber(-gap);
    return shortfall + QStringLiteral("，将记入 ") + _customerLabel() + QStringLiteral(" 欠款");
}

bool PosCheckoutFlow::mixedSettled() const
{
    return std::abs(mixedGap()) < kMoneyTolerance;
}

QString PosCheckoutFlow::mixedStatus() const
{
    const double gap = mixedGap();
    if (mixedSettled())
        return QStringLiteral("已收齐");
    return gap > 0 ? QStringLiteral("多收 ¥") + moneyNumber(gap) : QStringLiteral("还差 ¥") + moneyNumber(-gap);
}

PosCheckoutFlow::Question PosCheckoutFlow::cashCreditQuestion(double received, double shortfall,
                                                              const QString &customer)
{
    return {QStringLiteral("确认挂账"),
            QStringLiteral("实收 ¥") + moneyNumber(received) + QStringLiteral("，还差 ¥") + moneyNumber(shortfall) +
                QStringLiteral("。\n\n差额将记入「") + customer +
                QStringLiteral("」的欠款账户，该客户下次消费或还款时结清。"),
            QStringLiteral("返回收款"), QStringLiteral("确认挂账")};
}

// Ends an attempt but keeps the typed amounts and any collected WeChat money, so the cashier can
// correct the input and confirm again.
void PosCheckoutFlow::_refuse(const QString &message)
{
    _busy = false;
    _slow = false;
    _slowTimer->stop();
    _setError(message);
}

void PosCheckoutFlow::_accept()
{
    // Both _submit() and goOffline() can get here for the same sale; this test keeps
    // saleAccepted() to one emission.
    if (_accepted)
        return;
    _accepted = true;
    _busy = false;
    _slow = false;
    _slowTimer->stop();
    // The flags are set before either signal, so a slot that reads the flow already sees it
    // accepted and no longer busy.
    Q_EMIT changed();
    Q_EMIT saleAccepted();
}

QCoro::Task<bool> PosCheckoutFlow::_ask(Question question)
{
    // Without an asker the answer is no: no shortfall goes on account unasked, and a checkout with
    // collected money does not report that it may close.
    if (!_asker)
        co_return false;
    // The local copy lives in this coroutine's frame, so the callable and its captures outlast the
    // wait even if setAsker() replaces the member or the flow is destroyed.
    const Asker asker = _asker;
    co_return co_await asker(std::move(question));
}

QCoro::Task<bool> PosCheckoutFlow::confirm()
{
    if (_busy || _accepted || !_cart)
        co_return false;
    if (_mixed)
        co_return co_await _confirmMixed();
    co_return co_await _confirmSingle();
}

QCoro::Task<bool> PosCheckoutFlow::_confirmSingle()
{
    QPointer<PosCheckoutFlow> self(this);
    // Fixed here because _busy is not yet set while the credit question is open, so selectMethod()
    // could still change the member.
    const PosPayMethod method = _method;
    const bool onAccount = method == PosPayMethod::memberBalance || method == PosPayMethod::credit;
    if (onAccount && !_cart->customerId()) {
        _setError(QStringLiteral("请先按 F2 选择客户"));
        co_return false;
    }
    if (method == PosPayMethod::memberBalance) {
        const std::optional<double> balance = _cart->customerBalance();
        if (!balance) {
            _setError(QStringLiteral("未读到该客户的会员余额，请按 F2 重新选择客户"));
            co_return false;
        }
        // The balance must cover the whole due; unlike cash, a shortfall here is refused and not
        // put on account.
        if (*balance + kMoneyTolerance < _due) {
            _setError(QStringLiteral("会员余额不足（余额 ¥") + moneyNumber(*balance) +
                      QStringLiteral("），请改用其他收款方式"));
            co_return false;
        }
    }
    std::optional<double> received;
    if (method == PosPayMethod::cash) {
        if (!receivedValid()) {
            _setError(QStringLiteral("实收金额格式不对，请重新输入"));
            co_return false;
        }
        received = receivedValue();
        const double shortfall = _due - *received;
        // Checked before the question, so the cashier is not asked to confirm a credit that the
        // rule refuses.
        if (const std::optional<QString> refused =
                PosCreditRule::walkInShortfall(_due, *received, _cart->customerId().has_value())) {
            _setError(*refused);
            co_return false;
        }
        if (shortfall > kMoneyTolerance) {
            const Question question = cashCreditQuestion(*received, shortfall, _customerLabel());
            const bool yes = co_await _ask(question);
            // Another confirm() may have got further while the question was open; without this
            // second test the sale could be submitted twice.
            if (!self || !yes || _busy || _accepted)
                co_return false;
        }
    }
    // The due can fall after the money was taken, for example when goods are removed: 80 collected
    // against 60 due is refused.
    if (method == PosPayMethod::wechat && _collectedAmount && *_collectedAmount > _due + kMoneyTolerance) {
        _setError(QStringLiteral("已收微信 ¥") + moneyNumber(*_collectedAmount) + QStringLiteral("，多于应收 ¥") +
                  moneyNumber(_due) + QStringLiteral("，请恢复本单商品后再出单"));
        co_return false;
    }
    // Set before the collection starts, so _refreshDue() and the setters leave the amounts alone
    // and the sum collected is the sum submitted.
    _busy = true;
    _setError(std::nullopt);
    std::optional<QString> outTradeNo = _options.presetOutTradeNo;
    if (method == PosPayMethod::wechat && !outTradeNo) {
        const QString description = QStringLiteral("商品消费");
        const QString notReady = QStringLiteral("本店未开通微信付款码收款，请改用其他收款方式或联系管理员配置");
        outTradeNo = co_await _collectWechat(description, _due, notReady);
        if (!self)
            co_return false;
        if (!outTradeNo) {
            // _collectWechat() may already have refused with its own reason, which clears _busy
            // and sets _error. This general message is for a collection that simply brought no
            // number.
            if (_busy && !_error)
                _refuse(QStringLiteral("微信收款未完成，本单未生成"));
            co_return false;
        }
        // Kept before the submission, so if that fails the next try reuses the payment and does
        // not collect again.
        _keepCollected(*outTradeNo, _due);
    }
    const QList<QPair<QString, double>> noParts;
    co_return co_await _submit(method, received, outTradeNo, noParts);
}

QCoro::Task<bool> PosCheckoutFlow::_confirmMixed()
{
    QPointer<PosCheckoutFlow> self(this);
    const bool cashTyped = !_cashPart.trimmed().isEmpty();
    const bool wechatTyped = !_wechatPart.trimmed().isEmpty();
    const std::optional<double> cashParsed = parseAmount(_cashPart);
    const std::optional<double> wechatParsed = parseAmount(_wechatPart);
    const auto negative = [](const QString &t) { return t.trimmed().startsWith(QLatin1Char('-')); };
    // parseAmount() refuses a minus sign as well, so this test has to come first for the cashier
    // to get the more precise message.
    if (negative(_cashPart) || negative(_wechatPart)) {
        _setError(QStringLiteral("收款金额不能为负数"));
        co_return false;
    }
    if ((cashTyped && !cashParsed) || (wechatTyped && !wechatParsed)) {
        _setError(QStringLiteral("收款金额格式不对，请重新输入"));
        co_return false;
    }
    const double cash = cashParsed.value_or(0);
    const double wechat = wechatParsed.value_or(0);
    const double total = cash + wechat;
    if (!(total > 0)) {
        _setError(QStringLiteral("请至少填写一个收款渠道的金额"));
        co_return false;
    }
    // WeChat money can never be handed back as change: a surplus can only be cash.
    const double wechatCap = std::max(0.0, _due - cash);
    // With 100 due and 60 cash, WeChat may be at most 40; with 120 cash it may be 0. A locked part
    // is exempt, because that money has already been taken and cannot be lowered here.
    if (!wechatLocked() && wechat > wechatCap + kMoneyTolerance) {
        _setError(QStringLiteral("微信部分最多 ¥") + moneyNumber(wechatCap) +
                  QStringLiteral("（应收减现金部分），多收只能收现金"));
        co_return false;
    }
    if (const std::optional<QString> refused =
            PosCreditRule::walkInShortfall(_due, total, _cart->customerId().has_value())) {
        _setError(*refused);
        co_return false;
    }
    // With 100 due and 90 in total, 10 would go on the customer's account, so the cashier must
    // agree first.
    if (total + kMoneyTolerance < _due) {
        const Question question{QStringLiteral("混合支付不足"),
                                QStringLiteral("应收 ¥") + moneyNumber(_due) + QStringLiteral("，已收 ¥") +
                                    moneyNumber(total) + QStringLiteral("，还差 ¥") + moneyNumber(_due - total) +
                                    QStringLiteral("。\n\n差额将记入「") + _customerLabel() +
                                    QStringLiteral("」的欠款，是否继续？"),
                                QStringLiteral("返回修改"), QStringLiteral("确认挂账")};
        const bool yes = co_await _ask(question);
        if (!self || !yes || _busy || _accepted)
            co_return false;
    }
    _busy = true;
    _setError(std::nullopt);
    std::optional<QString> outTradeNo = _options.presetOutTradeNo;
    // A zero or blank WeChat part needs no collection, and neither does one whose payment number
    // is already held.
    if (wechat > 0 && !outTradeNo) {
        const QString description = QStringLiteral("混合支付-微信部分");
        const QString notReady = QStringLiteral("本店未开通微信付款码收款，无法收取微信部分");
        std::optional<QString> collected = co_await _collectWechat(description, wechat, notReady);
        if (!self)
            co_return false;
        if (!collected) {
            if (_busy && !_error)
                _refuse(QStringLiteral("微信部分未收款成功，本单未生成"));
            co_return false;
        }
        outTradeNo = collected;
        _keepCollected(*collected, wechat);
    }
    QList<QPair<QString, double>> parts;
    // Channels with no amount are left out of the parts, so no zero payment is sent.
    if (cash > 0)
        parts << qMakePair(QStringLiteral("cash"), cash);
    if (wechat > 0)
        parts << qMakePair(QStringLiteral("wechat"), wechat);
    co_return co_await _submit(PosPayMethod::mixed, total, outTradeNo, parts);
}

QCoro::Task<std::optional<QString>> PosCheckoutFlow::_collectWechat(QString description, double amount,
                                                                    QString notReady)
{
    // No money is taken without a WeChat payment that really arrived: without the store's set-up or
    // a pay dialog on this till, the WeChat part is refused.
    if (!_payConfig || !_payConfig->wechatCodePayReady()) {
        // Refusing here sets the error and clears _busy; the caller sees both and leaves this
        // message in place.
        _refuse(notReady);
        co_return std::nullopt;
    }
    if (!_wechat) {
        _refuse(QStringLiteral("本机暂不支持微信收款，请改用其他收款方式"));
        co_return std::nullopt;
    }
    // Copied for the same reason as the asker: the callable has to outlive the wait for the
    // payment.
    const WechatCollector collect = _wechat;
    co_return co_await collect(std::move(description), amount);
}

QCoro::Task<bool> PosCheckoutFlow::_submit(PosPayMethod method, std::optional<double> received,
                                           std::optional<QString> outTradeNo, QList<QPair<QString, double>> parts)
{
    QPointer<PosCheckoutFlow> self(this);
    QPointer<PosSaleSession> sale(_sale);
    if (!sale) {
        _refuse(QStringLiteral("提交失败：购物车已关闭"));
        co_return false;
    }
    PosSubmitOptions options;
    options.receivedAmount = received;
    options.notes = _remark.trimmed();
    options.wechatOutTradeNo = outTradeNo;
    options.payAmount = parts;
    // Recorded before the request goes out, so paidAmount() and tender() describe the sale as it
    // was handed over.
    _paidAmount = _due;
    _tender = {};
    if (method == PosPayMethod::cash) {
        _tender.cash = received.value_or(_due);
        // For 73.50 due and 100 received the change is 26.50; a short payment gives 0, not a
        // negative amount.
        _tender.change = std::max(0.0, PosCart::roundTo2(_tender.cash - _due));
    } else if (method == PosPayMethod::mixed) {
        for (const auto &[channel, amount] : std::as_const(parts))
            if (channel == QLatin1String("cash"))
                _tender.cash += amount;
        // Change comes out of the total, not the cash alone: 100 due with 30 WeChat already
        // collected and 80 cash gives 10 back.
        if (_tender.cash > 0)
            _tender.change = std::max(0.0, PosCart::roundTo2(received.value_or(0) - _due));
    }
    _slow = false;
    // Started only now, so time spent in the questions or the WeChat collection does not count as
    // a slow server.
    _slowTimer->start(kSlowAfter);
    const std::optional<QString> refused = co_await sale->submit(method, options);
    if (!self || _accepted)
        co_return _accepted;
    if (_diverting) {
        // The offline queue decides; goOffline settles the flow.
        co_return false;
    }
    if (refused) {
        _refuse(*refused);
        co_return false;
    }
    _accept();
    co_return true;
}

QCoro::Task<bool> PosCheckoutFlow::goOffline()
{
    // Needs a submission in progress. _diverting also stops a second call from queueing the sale
    // again while the first is still waiting.
    if (!_busy || _accepted || _diverting || !_sale || !_sale->canDivert())
        co_return false;
    QPointer<PosCheckoutFlow> self(this);
    QPointer<PosSaleSession> sale(_sale);
    // Set before the wait, so that if the submission returns meanwhile, _submit() leaves the
    // outcome to this method.
    _diverting = true;
    Q_EMIT changed();
    const bool queued = co_await sale->divertToQueue();
    if (!self)
        co_return queued;
    // Cleared before the result is handled, so a request still in flight can settle the flow
    // through _submit() again.
    _diverting = false;
    if (queued) {
        _accept();
        co_return true;
    }
    // _busy stays set here, which keeps the form closed while the first request may still book the
    // sale.
    if (sale && sale->submitting()) {
        // The request in flight still decides; the cashier keeps waiting for it.
        _setError(QStringLiteral("转为离线单失败，仍在等待后台应答"));
    } else {
        // The submission has ended by now, and _submit() may have returned without releasing the
        // form, so _refuse() does it here.
        _refuse(sale && sale->lastError() ? *sale->lastError() : QStringLiteral("转为离线单失败，请到订单里核对"));
    }
    co_return false;
}
