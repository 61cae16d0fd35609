#include "pos/state/pos_sale_submitter.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "pos/state/pos_cart.h"
#include "pos/state/pos_checkout_answer.h"
#include "pos/state/pos_offline_queue.h"

#include <QPointer>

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
    if (options.wechatOutTradeNo)
        p["wechat_out_trade_no"] = options.wechatOutTradeNo->toStdString();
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

QCoro::Task<std::optional<QString>> PosSaleSubmitter::submit(PosPayMethod method, PosSubmitOptions options)
{
    if (_cart->isEmpty())
        co_return QStringLiteral("购物车为空");
    if (_cart->submitting())
        co_return std::nullopt;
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
    try {
        const Json payload = buildPayload(method, options);
        const QString localNo = *cart->_clientOrderNo;
        const double due = cart->payable();
        ApiPostOptions post;
        post.idempotent = true;
        post.timeout = method == PosPayMethod::mixed ? kMixedTimeout : kCheckoutTimeout;
        const ApiResult answer = co_await _api->post(ApiPaths::checkout, payload, post);
        if (!self || !cart)
            co_return std::nullopt;
        const PosCheckoutAnswer reading = PosCheckoutAnswer::read(answer);
        switch (reading.outcome) {
        case PosCheckoutAnswer::Outcome::booked:
            cart->_lastSaleId = reading.saleId;
            cart->clear();
            break;
        case PosCheckoutAnswer::Outcome::alreadyBooked: {
            // An earlier send of this very sale was booked and its answer lost: the sale is done.
            const LookUp found = co_await _lookUpSale(localNo);
            if (!self || !cart)
                co_return std::nullopt;
            cart->_lastSaleId = found.saleId;
            cart->clear();
            break;
        }
        case PosCheckoutAnswer::Outcome::unknown:
            co_await _queue->enqueueSale(localNo, payload, due);
            if (!self || !cart)
                co_return std::nullopt;
            cart->clear();
            cart->_lastSaleId.reset(); // a queued sale has no server id yet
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
                cart->_lastSaleId = found.saleId;
                cart->clear();
            } else if (!found.answered) {
                // Nobody can say whether it was booked: it waits in the queue under its key, whose
                // resend the server answers 409 if it was.
                co_await _queue->enqueueSale(localNo, payload, due);
                if (!self || !cart)
                    co_return std::nullopt;
                cart->clear();
                cart->_lastSaleId.reset();
            } else {
                failure = answer.error()->userMessage();
            }
            break;
        }
        }
    } catch (const std::exception &e) {
        if (!self || !cart)
            co_return std::nullopt;
        failure = QStringLiteral("提交失败：") + QString::fromUtf8(e.what());
    }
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
