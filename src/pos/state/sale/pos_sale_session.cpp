#include "pos/state/sale/pos_sale_session.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "core/util/money.h"
#include "platform/log.h"
#include "pos/state/checkout/pos_checkout_answer.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"

#include <QDateTime>
#include <QUuid>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kMixedTimeout{60000};
constexpr std::chrono::milliseconds kCheckoutTimeout{30000};

} // namespace

PosSaleSession::PosSaleSession(PosCart *cart, PosOfflineQueue *queue, PosPaymentLedger *ledger, VornApiClient *api,
                               QObject *parent)
    : QObject(parent)
    , _cart(cart)
    , _queue(queue)
    , _ledger(ledger)
    , _api(api)
    , _holds(api)
    , _clock(&VornClock::system())
{
    _hadLines = !cart->isEmpty();
    connect(cart, &PosCart::changed, this, &PosSaleSession::changed);
    connect(cart, &PosCart::changed, this, &PosSaleSession::_onCartChanged);
    connect(this, &PosSaleSession::changed, this, &PosSaleSession::_noteOpenSaleChanged);
    if (ledger) {
        connect(ledger, &PosPaymentLedger::changed, this, &PosSaleSession::changed);
        // The charge may be the last thing the till does: the sale it is for is on the disk first.
        connect(ledger, &PosPaymentLedger::chargeRecorded, this, &PosSaleSession::_saveOpenSaleNow);
    }
    // Back after an outage: what waited for the server is settled now, not at the next periodic pass.
    // Signed out, every question would only be answered 401.
    if (api) {
        connect(
            api, &VornApiClient::reachedAgain, this,
            [this] {
                if (_api->token())
                    resolvePending();
            },
            Qt::QueuedConnection);
    }
}

PosSaleSession::~PosSaleSession() = default;

void PosSaleSession::setClock(VornClock *clock)
{
    _clock = clock ? clock : &VornClock::system();
}

QString PosSaleSession::ensureClientOrderNo()
{
    if (!_clientOrderNo) {
        _clientOrderNo = PosCheckoutPayload::newClientOrderNo(*_cart, *_clock);
        _noteOpenSaleChanged();
    }
    return *_clientOrderNo;
}

QList<PosCollectedPayment> PosSaleSession::collectedPayments() const
{
    if (!_ledger || !_clientOrderNo)
        return {};
    try {
        return _ledger->forSale(*_clientOrderNo);
    } catch (const std::exception &e) {
        qCWarning(lcVorn).noquote() << QStringLiteral("payment ledger unreadable: ") + QString::fromUtf8(e.what());
        return {};
    }
}

std::optional<PosCollected> PosSaleSession::collected() const
{
    const QList<PosCollectedPayment> payments = collectedPayments();
    if (payments.isEmpty())
        return std::nullopt;
    PosCollected c{payments.first().outTradeNo, 0};
    for (const PosCollectedPayment &p : payments)
        c.amount += p.amount;
    return c;
}

void PosSaleSession::keepCollected(const QString &outTradeNo, double amount)
{
    if (!_ledger)
        return;
    const QString sale = ensureClientOrderNo();
    const std::optional<PosCollectedPayment> known = _ledger->find(outTradeNo);
    if (!known) {
        _ledger->recordPending(outTradeNo, PosPaymentLedger::kWechat, amount, sale);
        _ledger->markPaid(outTradeNo);
    } else if (known->state == PosPaymentState::pending || known->state == PosPaymentState::failed) {
        _ledger->markPaid(outTradeNo);
    }
    Q_EMIT changed();
}

bool PosSaleSession::attachPayment(const QString &outTradeNo)
{
    if (!_ledger || collected() || _submitting)
        return false;
    if (!_ledger->attach(outTradeNo, ensureClientOrderNo()))
        return false;
    Q_EMIT changed();
    return true;
}

// ---- submission -------------------------------------------------------------------------------

Json PosSaleSession::buildPayload(PosPayMethod method, const PosSubmitOptions &options)
{
    PosCheckoutPayload::Sale sale;
    sale.clientOrderNo = ensureClientOrderNo();
    sale.heldKey = _heldKey;
    // The money collected for this sale goes with it, whatever the caller passed.
    const std::optional<PosCollected> money = collected();
    sale.wechatOutTradeNo = money ? std::optional(money->outTradeNo) : options.wechatOutTradeNo;
    return PosCheckoutPayload::build(*_cart, method, options, sale);
}

std::optional<QString> PosSaleSession::_precheck(PosPayMethod method, const PosSubmitOptions &options) const
{
    if (method != PosPayMethod::cash)
        return std::nullopt;
    if (!options.receivedAmount)
        return QStringLiteral("请先填写实收金额");
    return PosCreditRule::walkInShortfall(_cart->payable(), *options.receivedAmount, _cart->customerId().has_value());
}

void PosSaleSession::_settleAccepted(const Attempt &attempt, std::optional<qint64> saleId, bool posted)
{
    // A queued sale's money was booked in the commit that queued it.
    if (posted && _ledger) {
        try {
            _ledger->book(attempt.localNo);
        } catch (const std::exception &e) {
            qCWarning(lcVorn).noquote() << QStringLiteral("payment ledger booking failed: ") +
                                               QString::fromUtf8(e.what());
        }
    }
    _lastSaleId = saleId;
    _lastOffline.reset();
    if (!posted)
        _lastOffline =
            PosOfflineSale{attempt.localNo, attempt.payload, attempt.lines, attempt.customerName, _clock->now()};
    newSale();
}

void PosSaleSession::_finishSubmission(std::optional<QString> failure)
{
    _lastError = std::move(failure);
    _submitting = false;
    Q_EMIT changed();
}

bool PosSaleSession::canDivert() const
{
    return _current && _current->waiting && !_current->diverted;
}

QCoro::Task<bool> PosSaleSession::divertToQueue()
{
    if (!canDivert())
        co_return false;
    const std::shared_ptr<Attempt> attempt = _current;
    // From here on the answer of the request in flight changes nothing on the till.
    attempt->diverted = true;
    QPointer<PosSaleSession> self(this);
    try {
        co_await _queue->enqueueSale(attempt->localNo, attempt->payload, attempt->due);
    } catch (const std::exception &e) {
        // Not stored: the request in flight decides after all.
        if (self) {
            attempt->diverted = false;
            if (!attempt->waiting) {
                // It answered while the queue failed: its outcome was ignored, so the sale is in
                // neither place the till can vouch for. Ask the cashier to look it up.
                _finishSubmission(QStringLiteral("转为离线单失败：") + QString::fromUtf8(e.what()));
            }
        }
        co_return false;
    }
    if (!self)
        co_return true;
    if (_current == attempt)
        _current.reset();
    _settleAccepted(*attempt, std::nullopt, false);
    _finishSubmission(std::nullopt);
    co_return true;
}

QCoro::Task<std::optional<QString>> PosSaleSession::submit(PosPayMethod method, PosSubmitOptions options)
{
    if (_cart->isEmpty())
        co_return QStringLiteral("购物车为空");
    // Never "accepted" for a sale that was not sent: the caller would take it as paid.
    if (_submitting)
        co_return kBusyMessage;
    if (std::optional<QString> refused = _precheck(method, options))
        co_return refused;
    if (!_api || !_queue)
        co_return QStringLiteral("提交失败：未连接服务器");

    QPointer<PosSaleSession> self(this);
    _submitting = true;
    _lastError.reset();
    _lastNotice.reset();
    Q_EMIT changed();

    // What the caller sees when something fails in a way no answer explains.
    std::optional<QString> failure;
    auto attempt = std::make_shared<Attempt>();
    try {
        attempt->payload = buildPayload(method, options);
        attempt->localNo = *_clientOrderNo;
        attempt->due = _cart->payable();
        attempt->lines = _cart->lines();
        attempt->customerName = _cart->customerName();
        const Json payload = attempt->payload;
        const QString localNo = attempt->localNo;
        const double due = attempt->due;
        ApiPostOptions post;
        post.idempotent = true;
        post.timeout = method == PosPayMethod::mixed ? kMixedTimeout : kCheckoutTimeout;
        // Sent under this number from here on: a crash now must bring back this very sale.
        _saveOpenSaleNow();
        _current = attempt;
        const ApiResult answer = co_await _api->post(ApiPaths::checkout, payload, post);
        attempt->waiting = false;
        // Diverted to the queue meanwhile: the sale is settled there; the till may hold the next one.
        if (!self || attempt->diverted)
            co_return std::nullopt;
        const PosCheckoutAnswer reading = PosCheckoutAnswer::read(answer);
        switch (reading.outcome) {
        case PosCheckoutAnswer::Outcome::booked: _settleAccepted(*attempt, reading.saleId, true); break;
        case PosCheckoutAnswer::Outcome::alreadyBooked: {
            // An earlier send of this very sale was booked and its answer lost: the sale is done.
            const PosSaleLookUp found = co_await PosSaleLookUp::ask(_api, localNo);
            if (!self)
                co_return std::nullopt;
            _settleAccepted(*attempt, found.saleId, true);
            if (!found.saleId) {
                // Booked, but the server cannot show it: no receipt, and someone should look.
                _lastNotice = QStringLiteral("后台已有这笔订单（单号 ") + localNo +
                              QStringLiteral("），但暂时查不到它的明细，小票无法打印，请到后台核对");
            }
            break;
        }
        case PosCheckoutAnswer::Outcome::unknown:
            co_await _queue->enqueueSale(localNo, payload, due);
            if (!self)
                co_return std::nullopt;
            _settleAccepted(*attempt, std::nullopt, false); // a queued sale has no server id yet
            break;
        case PosCheckoutAnswer::Outcome::refused: {
            PosSaleLookUp found{true, std::nullopt};
            if (answer.error()->kind == ApiErrorKind::server) {
                // A failing server may still have booked the sale: ask before calling it failed.
                found = co_await PosSaleLookUp::ask(_api, localNo);
                if (!self)
                    co_return std::nullopt;
            }
            if (found.saleId) {
                _settleAccepted(*attempt, found.saleId, true);
            } else if (!found.answered) {
                // Nobody can say whether it was booked: it waits in the queue under its key, whose
                // resend the server answers 409 if it was.
                co_await _queue->enqueueSale(localNo, payload, due);
                if (!self)
                    co_return std::nullopt;
                _settleAccepted(*attempt, std::nullopt, false);
            } else {
                failure = answer.error()->userMessage();
            }
            break;
        }
        }
    } catch (const std::exception &e) {
        attempt->waiting = false;
        if (!self || attempt->diverted)
            co_return std::nullopt;
        failure = QStringLiteral("提交失败：") + QString::fromUtf8(e.what());
    }
    if (_current == attempt)
        _current.reset();
    _finishSubmission(failure);
    co_return failure;
}

// ---- ending a sale ----------------------------------------------------------------------------

void PosSaleSession::newSale()
{
    clear();
    // The next customer starts as walk-in, with no coupon and no points of the last one.
    _cart->setCustomer(std::nullopt, std::nullopt);
    _cart->clearCoupon();
    _cart->setUsePoints(false);
    Q_EMIT changed();
}

QCoro::Task<bool> PosSaleSession::confirmEmptying(Asker asker)
{
    QPointer<PosSaleSession> self(this);
    if (_submitting)
        co_return false;
    const std::optional<PosCollected> money = collected();
    if (!money)
        co_return true;
    if (!asker)
        co_return false;
    const QString text = QStringLiteral("本单已收微信 ¥") + moneyNumber(money->amount) + QStringLiteral("（单号 ") +
                         money->outTradeNo +
                         QStringLiteral("），还没有出单。\n\n继续清空后，这笔款会记入「待处理收款」，"
                                        "可在那里关联到新的订单，或在退款给顾客后标记为已处理。");
    const bool yes = co_await asker(QStringLiteral("已收款的订单"), text);
    if (!self || !yes || _submitting)
        co_return false;
    if (_ledger && _clientOrderNo)
        _ledger->unmatch(*_clientOrderNo, QStringLiteral("已收款，收银员清空了本单商品"));
    // The emptied cart is a new sale: it must not carry the old sale's number.
    _clientOrderNo.reset();
    _heldKey.reset();
    Q_EMIT changed();
    co_return true;
}

void PosSaleSession::clear(const QString &note)
{
    // Booked, parked and confirmed-away money is no longer the sale's; anything still on it is not
    // handed to the next sale.
    if (_ledger && _clientOrderNo) {
        try {
            _ledger->unmatch(*_clientOrderNo, note);
        } catch (const std::exception &e) {
            // Still paid under the old number: the next start-up puts it on the list.
            qCWarning(lcVorn).noquote() << QStringLiteral("payment ledger unmatch failed: ") +
                                               QString::fromUtf8(e.what());
        }
    }
    _clientOrderNo.reset();
    _heldKey.reset();
    _lastError.reset();
    _pendingHold.reset();
    _endingSale = true;
    _cart->clear();
    _endingSale = false;
    Q_EMIT changed();
}

// ---- holds ------------------------------------------------------------------------------------

CartLine PosSaleSession::lineFromHeld(const HeldOrderItem &item)
{
    CartLine line;
    line.productId = item.productId;
    line.name = item.name;
    line.sku = item.sku;
    line.barcode = item.barcode;
    line.unitName = item.unit;
    line.variantId = item.variantId;
    line.variantLabel = item.variantLabel;
    line.comboId = item.comboId;
    line.comboName = item.comboName;
    line.serials = item.serials;
    line.snRequired = item.snRequired;
    line.price = item.price;
    line.quantity = item.quantity;
    line.discount = item.discount;
    return line;
}

HeldOrderItem PosSaleSession::heldFromLine(const CartLine &l)
{
    HeldOrderItem item;
    item.productId = l.productId;
    item.variantId = l.variantId;
    item.variantLabel = l.variantLabel;
    item.comboId = l.comboId;
    item.comboName = l.comboName;
    item.serials = l.serials;
    item.snRequired = l.snRequired;
    item.name = l.name;
    item.sku = l.sku;
    item.barcode = l.barcode;
    item.unit = l.unitName;
    item.price = l.price;
    item.quantity = l.quantity;
    item.discount = l.discount;
    return item;
}

HoldsApi::HoldRequest PosSaleSession::_holdRequest(const std::optional<QString> &notes) const
{
    HoldsApi::HoldRequest r;
    r.warehouseId = _cart->warehouseId();
    for (const CartLine &l : _cart->lines())
        r.items << heldFromLine(l);
    r.orderDiscount = _cart->orderDiscount();
    r.roundOff = _cart->roundOff();
    r.notes = notes;
    r.customerId = _cart->customerId();
    return r;
}

Json PosSaleSession::holdPayload(const std::optional<QString> &notes) const
{
    return _holdRequest(notes).toJson(false);
}

QCoro::Task<std::optional<QString>> PosSaleSession::holdRemote(std::optional<QString> notes)
{
    QPointer<PosSaleSession> self(this);
    if (_cart->isEmpty())
        co_return QStringLiteral("购物车为空");
    if (_submitting)
        co_return kBusyMessage;
    if (notes && notes->size() > kHoldNotesMax)
        co_return QStringLiteral("备注最多 %1 个字").arg(kHoldNotesMax);
    if (!_api)
        co_return HoldsApi::kNetworkError;
    HoldsApi::HoldRequest request = _holdRequest(notes);
    const Json payload = request.toJson(false);
    // A hold whose answer never came is sent again under its first key; the server keeps one.
    if (!_pendingHold || _pendingHold->second != payload)
        _pendingHold =
            std::pair<QString, Json>(QStringLiteral("H") + QUuid::createUuid().toString(QUuid::Id128), payload);
    request.holdKey = _pendingHold->first;
    // Parking a recalled order again takes the place of its old hold.
    request.replaces = _heldKey;
    const std::optional<QString> saleNo = _clientOrderNo;
    _saveOpenSaleNow();
    auto sending = _holds.hold(request);
    const std::optional<QString> error = co_await std::move(sending);
    if (!self)
        co_return std::nullopt;
    if (!error) {
        // The money collected for the sale goes with the held order.
        if (_ledger && saleNo) {
            try {
                _ledger->park(*saleNo, request.holdKey);
            } catch (const std::exception &e) {
                qCWarning(lcVorn).noquote()
                    << QStringLiteral("payment ledger park failed: ") + QString::fromUtf8(e.what());
            }
        }
        newSale();
        co_return std::nullopt;
    }
    _lastError = error;
    Q_EMIT changed();
    co_return _lastError;
}

QCoro::Task<QList<PosHeldOrder>> PosSaleSession::fetchHolds()
{
    QPointer<PosSaleSession> self(this);
    auto listing = _holds.list();
    const HoldsApi::Listed listed = co_await std::move(listing);
    if (!self)
        co_return QList<PosHeldOrder>();
    if (listed.error) {
        _lastError = listed.error;
        Q_EMIT changed();
        co_return QList<PosHeldOrder>();
    }
    // An earlier failure (a refused checkout, say) must not make an empty list look failed.
    if (_lastError) {
        _lastError.reset();
        Q_EMIT changed();
    }
    co_return listed.orders;
}

void PosSaleSession::restore(std::optional<QString> heldKey, const QList<CartLine> &lines, double orderDiscount,
                             double roundOff)
{
    // Money collected for the sale on screen is not the recalled order's: it goes to the list.
    if (collected() && _ledger && _clientOrderNo)
        _ledger->unmatch(*_clientOrderNo, QStringLiteral("已收款，恢复挂单时尚未出单"));
    _clientOrderNo.reset();
    _lastError.reset();
    _pendingHold.reset();
    _heldKey = std::move(heldKey);
    _cart->replaceLines(lines, orderDiscount, roundOff);
    // The held order's money is this sale's again.
    if (_heldKey && _ledger) {
        try {
            if (!_ledger->forHold(*_heldKey).isEmpty())
                _ledger->recall(*_heldKey, ensureClientOrderNo());
        } catch (const std::exception &e) {
            qCWarning(lcVorn).noquote() << QStringLiteral("payment ledger recall failed: ") +
                                               QString::fromUtf8(e.what());
        }
    }
    Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> PosSaleSession::restoreHold(PosHeldOrder order, bool withCustomer,
                                                                std::function<bool()> stillWanted)
{
    QPointer<PosSaleSession> self(this);
    if (order.items.isEmpty())
        co_return QStringLiteral("该挂单没有商品明细，可能已被结算或删除");
    if (_submitting)
        co_return kBusyMessage;
    // Products deleted since the hold cannot be sold: say which, and leave the cart alone.
    QList<qint64> ids;
    for (const HeldOrderItem &item : order.items) {
        if (item.productId > 0 && !ids.contains(item.productId))
            ids << item.productId;
    }
    if (_api && !ids.isEmpty()) {
        auto lookups = _holds.lookUpProducts(ids);
        const HoldsApi::ProductLookup found = co_await std::move(lookups);
        if (!self)
            co_return std::nullopt;
        if (!found.missing.isEmpty()) {
            QStringList names;
            for (const HeldOrderItem &item : order.items) {
                if (found.missing.contains(item.productId) && names.size() < 3)
                    names << item.name;
            }
            co_return QStringLiteral("挂单中的商品已不存在：") + names.join(QStringLiteral("、")) +
                QStringLiteral("，无法取回");
        }
    }
    std::optional<PosCustomer> customer;
    if (withCustomer && order.customerId) {
        auto finding = _holds.findCustomer(*order.customerId, order.customerName);
        customer = co_await std::move(finding);
        if (!self)
            co_return std::nullopt;
    }
    if (_submitting)
        co_return kBusyMessage;
    if (stillWanted && !stillWanted())
        co_return QStringLiteral("已取消取回挂单");
    if (withCustomer && order.customerId) {
        if (customer) {
            _cart->applyCustomer(customer->id, customer->name, customer->points, customer->discountRate);
            _cart->setCustomerBalance(customer->id, customer->balance);
        } else {
            _cart->setCustomer(order.customerId,
                               order.customerName.isEmpty() ? std::nullopt : std::optional(order.customerName));
        }
    }
    QList<CartLine> lines;
    for (const HeldOrderItem &item : order.items)
        lines << lineFromHeld(item);
    restore(order.holdKey, lines, order.orderDiscount, order.roundOff);
    if (order.warehouseId && *order.warehouseId > 0)
        _cart->setWarehouseId(*order.warehouseId);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PosSaleSession::dropHold(PosHeldOrder order)
{
    // A hold with money on it is dropped only once that money has another home.
    if (_ledger && !_ledger->forHold(order.holdKey).isEmpty())
        co_return QStringLiteral("该挂单已收款，请先取回并出单");
    auto dropping = _holds.drop(order.holdKey);
    co_return co_await std::move(dropping);
}

QCoro::Task<> PosSaleSession::resolvePending()
{
    if (!_ledger)
        co_return;
    QPointer<PosSaleSession> self(this);
    QPointer<PosPaymentLedger> ledger(_ledger);
    if (_leftover && _leftover->clientOrderNo && _api) {
        // The last run may have posted its sale and gone down before booking it: a sale the server
        // already has is done, and is neither offered back nor its money listed as unmatched.
        const QString number = *_leftover->clientOrderNo;
        auto asking = PosSaleLookUp::ask(_api, number);
        const PosSaleLookUp found = co_await std::move(asking);
        if (!self || !ledger)
            co_return;
        if (found.saleId && _leftover && _leftover->clientOrderNo == number) {
            try {
                ledger->book(number);
            } catch (const std::exception &e) {
                qCWarning(lcVorn).noquote()
                    << QStringLiteral("payment ledger booking failed: ") + QString::fromUtf8(e.what());
            }
            _leftover.reset();
            _saveOpenSaleNow();
            Q_EMIT changed();
        }
    }
    auto adopting = ledger->adoptOrphans(_api, openSaleNo());
    co_await std::move(adopting);
    if (!self || !ledger)
        co_return;
    auto resolving = ledger->resolvePending(WechatPayApi(_api), openSaleNo());
    co_await std::move(resolving);
}

// ---- the open sale on disk --------------------------------------------------------------------

void PosSaleSession::keepOpenSaleOnDisk(VornClock *clock)
{
    if (_store || !_queue)
        return;
    _store = new PosOpenSaleStore(
        _queue, [this] { return _openSale(); }, clock, this);
    _leftover = _store->load();
}

std::optional<PosOpenSale> PosSaleSession::_openSale() const
{
    if (_cart->isEmpty())
        return std::nullopt;
    PosOpenSale sale = PosOpenSale::of(*_cart, _clientOrderNo, _heldKey);
    sale.storeId = _api ? _api->storeId() : std::nullopt;
    return sale;
}

void PosSaleSession::_noteOpenSaleChanged()
{
    if (!_store || _leftover)
        return;
    // An ended sale is forgotten at once: a crash right after it must not offer it back.
    if (_cart->isEmpty())
        _store->saveNow();
    else
        _store->markChanged();
}

void PosSaleSession::_saveOpenSaleNow()
{
    if (_store && !_leftover)
        _store->saveNow();
}

void PosSaleSession::_onCartChanged()
{
    const bool emptied = _hadLines && _cart->isEmpty();
    _hadLines = !_cart->isEmpty();
    if (!emptied || _endingSale || _submitting)
        return;
    // Removed line by line (or all at once): the number and the hold were that sale's, and the
    // next customer's sale must not be booked under them (the back office would drop that hold).
    newSale();
}

std::optional<QString> PosSaleSession::openSaleNo() const
{
    if (_clientOrderNo)
        return _clientOrderNo;
    return _leftover ? _leftover->clientOrderNo : std::nullopt;
}

bool PosSaleSession::restoreLeftover()
{
    if (!_leftover || _submitting)
        return false;
    const PosOpenSale sale = *_leftover;
    // Money on a sale typed in meanwhile is not the left sale's.
    if (collected() && _ledger && _clientOrderNo)
        _ledger->unmatch(*_clientOrderNo, QStringLiteral("已收款，恢复上次的购物车时尚未出单"));
    _clientOrderNo = sale.clientOrderNo;
    _heldKey = sale.heldKey;
    _lastError.reset();
    _pendingHold.reset();
    sale.applyTo(*_cart);
    if (_heldKey && _ledger) {
        try {
            // Parked with the hold and not yet called back to the sale: it is this sale's money.
            if (!_ledger->forHold(*_heldKey).isEmpty())
                _ledger->recall(*_heldKey, ensureClientOrderNo());
        } catch (const std::exception &e) {
            qCWarning(lcVorn).noquote() << QStringLiteral("payment ledger recall failed: ") +
                                               QString::fromUtf8(e.what());
        }
    }
    _leftover.reset();
    _saveOpenSaleNow();
    Q_EMIT changed();
    return true;
}

void PosSaleSession::discardLeftover()
{
    if (!_leftover)
        return;
    const std::optional<QString> number = _leftover->clientOrderNo;
    _leftover.reset();
    if (_ledger && number) {
        try {
            _ledger->unmatch(*number, QStringLiteral("已收款，收银员放弃了上次未完成的购物车"));
        } catch (const std::exception &e) {
            qCWarning(lcVorn).noquote() << QStringLiteral("payment ledger unmatch failed: ") +
                                               QString::fromUtf8(e.what());
        }
    }
    _saveOpenSaleNow();
    Q_EMIT changed();
}
