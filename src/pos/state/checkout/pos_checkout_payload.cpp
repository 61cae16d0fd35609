/*
 * Turns a cart, a payment method and the details of a sale into the JSON checkout request, and
 * words the refusal when a walk-in customer pays too little. newClientOrderNo makes the order
 * number, and build writes the one it is handed in Sale. build takes amounts from the cart and its
 * totals and leaves each cart line to itemOf. Many keys are written only when their condition
 * holds, so an absent key is a normal part of the request.
 */
#include "pos/state/checkout/pos_checkout_payload.h"

#include "core/util/clock.h"
#include "core/util/money.h"
#include "pos/state/sale/pos_cart.h"

#include <QStringList>

#include <algorithm>

std::optional<QString> PosCreditRule::walkInShortfall(double due, double received, bool hasCustomer)
{
    // With 100 due and 80 received, a walk-in gets a text naming a shortfall of 20; a known
    // customer passes whatever was received.
    if (hasCustomer || received + kMoneyTolerance >= due)
        return std::nullopt;
    return QStringLiteral("还差 ¥") + moneyNumber(roundToCents(due - received)) +
           QStringLiteral("，散客不支持挂账；请收齐全款，或先选择客户再挂账");
}

QString PosCheckoutPayload::newClientOrderNo(const PosCart &cart, const VornClock &clock)
{
    // Kept across calls so that numbers rise even when the clock stands still or steps back: at
    // 1700000000000 ms a first call gives 1700000000000000, and a second in the same millisecond
    // gives 1700000000000001.
    static qint64 lastMicros = 0;
    const qint64 micros = std::max(clock.nowMs() * 1000, lastMicros + 1);
    lastMicros = micros;
    qint64 ids = 0;
    const QList<CartLine> lines = cart.lines();
    for (const CartLine &l : lines)
        ids += l.productId;
    // Two lines with product ids 7 and 12 end the number in 219: the count 2, then the sum 19.
    return QStringLiteral("POS%1%2%3").arg(micros).arg(lines.size()).arg(ids);
}

namespace {

Json itemOf(const CartLine &l)
{
    Json item = Json::object();
    if (l.comboId >= 1) {
        item["is_combo"] = true;
        item["combo_id"] = l.comboId;
        // A combo still carries product_id, as an explicit null; combo_id identifies it.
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
    return item;
}

} // namespace

Json PosCheckoutPayload::build(const PosCart &cart, PosPayMethod method, const PosSubmitOptions &options,
                               const Sale &sale)
{
    const CartTotals totals = cart.totals();
    Json p = Json::object();
    if (cart.warehouseId())
        p["warehouse_id"] = *cart.warehouseId();
    p["payment_method"] = PosPayMethods::paymentMethod(method).toStdString();
    if (!options.payAmount.isEmpty()) {
        Json parts = Json::object();
        for (const auto &[channel, amount] : options.payAmount) {
            // Amounts of zero or less are dropped; if none remain, pay_amount is still sent as an
            // empty object.
            if (amount > 0)
                parts[channel.toStdString()] = PosCart::roundTo2(amount);
        }
        p["pay_amount"] = parts;
    }
    Json items = Json::array();
    for (const CartLine &l : cart.lines())
        items.push_back(itemOf(l));
    p["items"] = items;
    // The round-off is part of discount, not an addition to it: an order discount of 5 with 0.30
    // rounded off sends discount 5.30 and round_off 0.30.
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
    if (totals.pointDeductionAmount > 0) {
        p["point_deduction"] = totals.pointToUse;
        p["point_deduction_amount"] = totals.pointDeductionAmount;
    }
    if (totals.memberDiscountAmount > 0)
        p["member_discount_amount"] = totals.memberDiscountAmount;
    // Depends on the rate, not the amount, so it is sent even when the member discount comes to
    // zero.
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
    if (sale.heldKey)
        p["held_key"] = sale.heldKey->toStdString();
    if (sale.wechatOutTradeNo)
        p["wechat_out_trade_no"] = sale.wechatOutTradeNo->toStdString();
    // Sent as "cash" on the wire; this says the money comes from the member's stored balance.
    if (method == PosPayMethod::memberBalance)
        p["member_balance_amount"] = PosCart::roundTo2(totals.payable);
    p["client_order_no"] = sale.clientOrderNo.toStdString();
    return p;
}
