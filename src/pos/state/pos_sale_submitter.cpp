#include "pos/state/pos_sale_submitter.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "pos/state/pos_cart.h"
#include "pos/state/pos_checkout_answer.h"
#include "pos/state/pos_offline_queue.h"

#include <QPointer>

#include <algorithm>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kMixedTimeout{60000};
constexpr std::chrono::milliseconds kCheckoutTimeout{30000};

} // namespace

PosSaleSubmitter::PosSaleSubmitter(PosCart *cart, PosOfflineQueue *queue, VornApiClient *api, QObject *parent)
    : QObject(parent)
    , _cart(cart)
    , _queue(queue)
    , _api(api)
{
}

Json PosSaleSubmitter::buildPayload(PosPayMethod method, const PosSubmitOptions &options)
{
    PosCart &cart = *_cart;
    const QList<CartLine> lines = cart.lines();
    if (!cart._clientOrderNo) {
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
        qint64 ids = 0;
        for (const CartLine &l : lines)
            ids += l.productId;
        cart._clientOrderNo = QStringLiteral("POS%1%2%3").arg(qint64(micros.count())).arg(lines.size()).arg(ids);
    }

    Json p = Json::object();
    if (cart.warehouseId())
        p["warehouse_id"] = *cart.warehouseId();
    p["payment_method"] = PosPayMethods::paymentMethod(method).toStdString();
    if (!options.payAmount.isEmpty()) {
        Json parts = Json::object();
        for (const auto &[channel, amount] : options.payAmount) {
            if (amount > 0)
                parts[channel.toStdString()] = PosCart::roundTo2(amount);
        }
        p["pay_amount"] = parts;
    }
    Json items = Json::array();
    for (const CartLine &l : lines) {
        Json item = Json::object();
        if (l.comboId >= 1) {
            item["is_combo"] = true;
            item["combo_id"] = l.comboId;
            item["product_id"] = nullptr;
        } else {
            item["product_id"] = l.productId;
        }
        item["quantity"] = l.quantity;
        item["unit_price"] = l.price;
        if (l.variantId > 0)
            item["variant_id"] = l.variantId;
        if (l.unitName != QStringLiteral("件"))
            item["unit_name"] = l.unitName.toStdString();
        if (!l.serials.isEmpty()) {
            Json serials = Json::array();
            for (const QString &s : l.serials)
                serials.push_back(s.toStdString());
            item["serials"] = serials;
        }
        if (l.discount > 0)
            item["discount"] = l.discount;
        items.push_back(item);
    }
    p["items"] = items;
    const double discount = PosCart::roundTo2(cart.orderDiscount() + cart.roundOff());
    if (discount > 0)
        p["discount"] = discount;
    if (cart.roundOff() > 0)
        p["round_off"] = cart.roundOff();
    if (cart.couponId() && cart.couponDiscount() > 0) {
        p["coupon_id"] = *cart.couponId();
        p["coupon_code"] = cart.couponCode().toStdString();
        p["coupon_discount"] = cart.couponDiscount();
    }
    const double points = cart.pointDeductionAmount();
    if (points > 0) {
        p["point_deduction"] = cart.pointToUse();
        p["point_deduction_amount"] = points;
    }
    const double member = cart.memberDiscountAmount();
    if (member > 0)
        p["member_discount_amount"] = member;
    if (cart.memberDiscountRate() > 0)
        p["sale_type"] = "retail";
    QStringList notes;
    if (!options.notes.trimmed().isEmpty())
        notes << options.notes.trimmed();
    if (cart.roundOff() > 0)
        notes << QStringLiteral("抹零 ¥") + QString::number(cart.roundOff(), 'f', 2);
    if (!notes.isEmpty())
        p["notes"] = notes.join(QStringLiteral("；")).toStdString();
    if (options.receivedAmount && *options.receivedAmount > 0)
        p["received_amount"] = *options.receivedAmount;
    if (cart.customerId())
        p["customer_id"] = *cart.customerId();
    if (cart.heldKey())
        p["held_key"] = cart.heldKey()->toStdString();
    // WeChat money collected for this cart goes with its sale whatever the caller passed.
    const std::optional<QString> wechatNo = options.wechatOutTradeNo ? options.wechatOutTradeNo
                                            : cart._collectedWechat  ? std::optional(cart._collectedWechat->outTradeNo)
                                                                     : std::nullopt;
    if (wechatNo)
        p["wechat_out_trade_no"] = wechatNo->toStdString();
    // Sent as "cash" on the wire; this says the money comes from the member's stored balance.
    if (method == PosPayMethod::memberBalance)
        p["member_balance_amount"] = PosCart::roundTo2(cart.payable());
    p["client_order_no"] = cart._clientOrderNo->toStdString();
    return p;
}

std::optional<QString> PosSaleSubmitter::_precheck(PosPayMethod method, const PosSubmitOptions &options) const
{
    if (method != PosPayMethod::cash)
        return std::nullopt;
    if (!options.receivedAmount)
        return QStringLiteral("请先填写实收金额");
    const double due = _cart->payable();
    if (!_cart->customerId() && *options.receivedAmount + 0.001 < due)
        return QStringLiteral("还差 ¥") + QString::number(PosCart::roundTo2(due - *options.receivedAmount), 'f', 2) +
               QStringLiteral("，散客不支持挂账；请收齐全款，或先选择客户再挂账");
    return std::nullopt;
}

void PosSaleSubmitter::_settleAccepted(const Attempt &attempt, std::optional<qint64> saleId)
{
    // Points spent by this sale are gone: the next sale must not spend them again.
    if (attempt.pointsUsed > 0)
        _cart->_customerPoints = std::max<qint64>(0, _cart->_customerPoints - attempt.pointsUsed);
    _cart->_lastSaleId = saleId;
    // The WeChat money collected for it belongs to this sale now.
    _cart->_collectedWechat.reset();
    _cart->clear();
}

bool PosSaleSubmitter::canDivert() const
{
    return _current && _current->waiting && !_current->diverted;
}

QCoro::Task<bool> PosSaleSubmitter::divertToQueue()
{
    if (!canDivert())
        co_return false;
    const std::shared_ptr<Attempt> attempt = _current;
    // From here on the answer of the request in flight changes nothing on the till.
    attempt->diverted = true;
    QPointer<PosSaleSubmitter> self(this);
    QPointer<PosCart> cart(_cart);
    try {
        co_await _queue->enqueueSale(attempt->localNo, attempt->payload, attempt->due);
    } catch (const std::exception &e) {
        // Not stored: the request in flight decides after all.
        if (self && cart) {
            attempt->diverted = false;
            if (!attempt->waiting) {
                // It answered while the queue failed: its outcome was ignored, so the sale is in
                // neither place the till can vouch for. Ask the cashier to look it up.
                cart->_lastError = QStringLiteral("转为离线单失败：") + QString::fromUtf8(e.what());
                cart->_submitting = false;
                Q_EMIT cart->changed();
            }
        }
        co_return false;
    }
    if (!self || !cart)
        co_return true;
    if (_current == attempt)
        _current.reset();
    _settleAccepted(*attempt, std::nullopt);
    cart->_submitting = false;
    Q_EMIT cart->changed();
    co_return true;
}

QCoro::Task<std::optional<QString>> PosSaleSubmitter::submit(PosPayMethod method, PosSubmitOptions options)
{
    if (_cart->isEmpty())
        co_return QStringLiteral("购物车为空");
    // Never "accepted" for a sale that was not sent: the caller would take it as paid.
    if (_cart->submitting())
        co_return kBusyMessage;
    if (std::optional<QString> refused = _precheck(method, options))
        co_return refused;
    if (!_api || !_queue)
        co_return QStringLiteral("提交失败：未连接服务器");

    QPointer<PosSaleSubmitter> self(this);
    QPointer<PosCart> cart(_cart);
    cart->_submitting = true;
    cart->_lastError.reset();
    Q_EMIT cart->changed();

    // What the caller sees when something fails in a way no answer explains.
    std::optional<QString> failure;
    auto attempt = std::make_shared<Attempt>();
    try {
        attempt->payload = buildPayload(method, options);
        attempt->localNo = *cart->_clientOrderNo;
        attempt->due = cart->payable();
        attempt->pointsUsed = cart->pointDeductionAmount() > 0 ? cart->pointToUse() : 0;
        const Json payload = attempt->payload;
        const QString localNo = attempt->localNo;
        const double due = attempt->due;
        ApiPostOptions post;
        post.idempotent = true;
        post.timeout = method == PosPayMethod::mixed ? kMixedTimeout : kCheckoutTimeout;
        _current = attempt;
        const ApiResult answer = co_await _api->post(ApiPaths::checkout, payload, post);
        attempt->waiting = false;
        // Diverted to the queue meanwhile: the sale is settled there; the cart may hold the next one.
        if (!self || !cart || attempt->diverted)
            co_return std::nullopt;
        const PosCheckoutAnswer reading = PosCheckoutAnswer::read(answer);
        switch (reading.outcome) {
        case PosCheckoutAnswer::Outcome::booked: _settleAccepted(*attempt, reading.saleId); break;
        case PosCheckoutAnswer::Outcome::alreadyBooked: {
            // An earlier send of this very sale was booked and its answer lost: the sale is done.
            const LookUp found = co_await _lookUpSale(localNo);
            if (!self || !cart)
                co_return std::nullopt;
            _settleAccepted(*attempt, found.saleId);
            break;
        }
        case PosCheckoutAnswer::Outcome::unknown:
            co_await _queue->enqueueSale(localNo, payload, due);
            if (!self || !cart)
                co_return std::nullopt;
            _settleAccepted(*attempt, std::nullopt); // a queued sale has no server id yet
            break;
        case PosCheckoutAnswer::Outcome::refused: {
            LookUp found{true, std::nullopt};
            if (answer.error()->kind == ApiErrorKind::server) {
                // A failing server may still have booked the sale: ask before calling it failed.
                found = co_await _lookUpSale(localNo);
                if (!self || !cart)
                    co_return std::nullopt;
            }
            if (found.saleId) {
                _settleAccepted(*attempt, found.saleId);
            } else if (!found.answered) {
                // Nobody can say whether it was booked: it waits in the queue under its key, whose
                // resend the server answers 409 if it was.
                co_await _queue->enqueueSale(localNo, payload, due);
                if (!self || !cart)
                    co_return std::nullopt;
                _settleAccepted(*attempt, std::nullopt);
            } else {
                failure = answer.error()->userMessage();
            }
            break;
        }
        }
    } catch (const std::exception &e) {
        attempt->waiting = false;
        if (!self || !cart || attempt->diverted)
            co_return std::nullopt;
        failure = QStringLiteral("提交失败：") + QString::fromUtf8(e.what());
    }
    if (_current == attempt)
        _current.reset();
    cart->_lastError = failure;
    cart->_submitting = false;
    Q_EMIT cart->changed();
    co_return failure;
}

QCoro::Task<PosSaleSubmitter::LookUp> PosSaleSubmitter::_lookUpSale(QString clientOrderNo)
{
    const ApiResult found = co_await _api->get(ApiPaths::checkoutByClientNo(clientOrderNo));
    if (!found.ok())
        co_return LookUp{found.error()->status == 404, std::nullopt};
    const std::optional<qint64> id = PosCheckoutAnswer::saleIdOf(found.data());
    co_return LookUp{id.has_value(), id};
}
