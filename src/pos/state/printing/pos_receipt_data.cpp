/*
 * Turns two kinds of sale record into the same RetailReceiptData. fromSale copies the figures of a
 * back office record, with a second key for many fields; fromOfflineSale works out line amounts,
 * discounts, payable and change from a queued checkout payload and takes the names from the cart
 * lines. Both read JSON through the helpers here: null counts as zero, empty text or an empty
 * list, while a figure or list of the wrong type throws and ends the whole conversion. No sale
 * data is kept between calls.
 */
#include "pos/state/printing/pos_receipt_data.h"

#include "core/checkout/pay_method_facts.h"
#include "core/printing/esc_pos_builder.h"
#include "core/session/vorn_session.h"
#include "pos/state/sale/pos_cart.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMaxSubtotal = 1e15;

// The value under a, or under b when a is absent or null.
const Json &either(const Json &map, const char *a, const char *b = nullptr)
{
    // Only null moves on to b: an empty text or a 0 under a is taken as it stands.
    const Json &first = vjson::at(map, a);
    if (!first.is_null() || !b)
        return first;
    return vjson::at(map, b);
}

// A number sent as text, such as "12.50", throws rather than printing as 0. A value that is not
// finite becomes 0, so it cannot spread through the sums.
double figure(const Json &value)
{
    if (value.is_null())
        return 0;
    if (!value.is_number())
        throw JsonFormatError("sale record: a figure is not a number");
    const double v = value.get<double>();
    return std::isfinite(v) ? v : 0;
}

// In ESC/POS, control characters act as printer commands, so they are taken out before a text
// reaches a receipt.
QString text(const Json &value)
{
    return value.is_null() ? QString() : EscPosBuilder::withoutControls(vjson::textOf(value));
}

// Text made only of blanks counts as absent.
std::optional<QString> optionalText(const Json &value)
{
    const QString t = text(value).trimmed();
    return t.isEmpty() ? std::nullopt : std::optional(t);
}

const Json &listOf(const Json &map, const char *key)
{
    // Static because the function returns a reference, which has to outlive the call.
    static const Json empty = Json::array();
    const Json &v = vjson::at(map, key);
    if (v.is_null())
        return empty;
    if (!v.is_array())
        throw JsonFormatError(std::string("sale record: not a list: ") + key);
    return v;
}

// A tender of the payload by wire value or, for a bank card or member balance, by its tile code.
QString tenderLabel(const QString &channel)
{
    // A code that is both a tile code and a wire value is read as the wire value; the tile's label
    // is used only when the wire check fails.
    if (const std::optional<PosPayMethod> byTile = payMethodForTile(channel);
        byTile && !isPaymentMethodWireValue(channel))
        return payMethodFact(*byTile).text();
    return payMethodLabelForWire(channel);
}

// The tenders as the back office books them from a payload: the parts of a mixed payment, the
// member's stored balance, and else the one method (cash for what was handed over).
QList<RetailReceiptPayment> tendersOf(const Json &payload, double payable)
{
    QList<RetailReceiptPayment> out;
    const Json &parts = vjson::at(payload, "pay_amount");
    if (parts.is_object())
        for (const auto &[channel, value] : parts.items())
            out << RetailReceiptPayment{figure(value), tenderLabel(QString::fromStdString(channel))};
    const double fromBalance = figure(vjson::at(payload, "member_balance_amount"));
    if (fromBalance > 0)
        out << RetailReceiptPayment{PosCart::roundTo2(fromBalance), payMethodFact(PosPayMethod::memberBalance).text()};
    // The single method is added when there is no tender yet or the balance is the only one. With
    // payable 100, a balance of 30 and cash without a received amount, this adds 100 - 30 = 70;
    // with 120 received it adds 90, and the two tenders sum to 120.
    if (out.isEmpty() || (fromBalance > 0 && out.size() == 1)) {
        const QString method = text(vjson::at(payload, "payment_method"));
        const Json &received = vjson::at(payload, "received_amount");
        const double handed = method == QLatin1String("cash")
                                  ? PosCart::roundTo2((received.is_null() ? payable : figure(received)) - fromBalance)
                                  : payable;
        // A balance that covers a whole cash sale leaves 0 handed over and gets no second line. A
        // sale without any other tender still gets one, even at 0.
        if (handed > 0 || out.isEmpty())
            out << RetailReceiptPayment{handed, tenderLabel(method)};
    }
    return out;
}

} // namespace

// The session may be null, and an empty name is passed over like a missing one.
QString PosReceiptData::shopNameOf(const VornSession *session)
{
    if (session) {
        if (session->currentStore() && !session->currentStore()->name.isEmpty())
            return session->currentStore()->name;
        if (session->enterpriseName() && !session->enterpriseName()->isEmpty())
            return *session->enterpriseName();
    }
    return QStringLiteral("Quorvel");
}

QDateTime PosReceiptData::saleTime(const Json &value, const QDateTime &now)
{
    if (!value.is_string())
        return now;
    QString t = vjson::textOf(value).trimmed();
    // The space between date and time becomes the T of the ISO format parsed below.
    const qsizetype space = t.indexOf(QLatin1Char(' '));
    if (space >= 0)
        t[space] = QLatin1Char('T');
    // For example, 10:00 marked as UTC prints as 18:00 on a till eight hours ahead, while 10:00
    // without a zone prints as 10:00.
    const QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return now;
    // A time with a zone is an instant: the cashier reads it on the shop's clock.
    return parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toLocalTime();
}

RetailReceiptData PosReceiptData::fromSale(const Json &sale, qint64 saleId, const QString &shopName,
                                           const QDateTime &now)
{
    RetailReceiptData d;
    d.shopName = EscPosBuilder::withoutControls(shopName);
    const Json &no = either(sale, "order_no", "sale_no");
    // With neither number in the record, sale 41 prints as "S41".
    d.orderNo = no.is_null() ? QStringLiteral("S%1").arg(saleId) : text(no);
    d.time = saleTime(vjson::at(sale, "created_at"), now);
    const Json &cashier = vjson::at(sale, "created_by_name").is_null() ? either(sale, "cashier_name", "operator")
                                                                       : vjson::at(sale, "created_by_name");
    d.cashier = text(cashier);
    for (const Json &item : listOf(sale, "items")) {
        if (!item.is_object())
            continue;
        RetailReceiptItem i;
        i.name = text(either(item, "product_name", "name"));
        i.spec = text(either(item, "spec", "variant_name"));
        i.qty = figure(either(item, "quantity", "qty"));
        i.price = figure(either(item, "unit_price", "price"));
        i.amount = figure(either(item, "total_amount", "amount"));
        i.unit = text(vjson::at(item, "unit"));
        d.items << i;
    }
    d.subtotal = std::clamp(figure(either(sale, "subtotal", "goods_amount")), 0.0, kMaxSubtotal);
    d.discount = figure(either(sale, "discount_amount", "discount"));
    d.roundOff = figure(vjson::at(sale, "round_off"));
    d.payable = figure(either(sale, "total_amount", "total"));
    const double paid = figure(either(sale, "paid_amount", "paid"));
    // Paid 50 against 42.50 gives 7.50 change; paying less than the total gives 0, not a negative
    // change.
    d.change = std::max(0.0, paid - d.payable);
    for (const Json &p : listOf(sale, "payments")) {
        if (!p.is_object())
            continue;
        const Json &label = either(p, "method_name", "method");
        d.payments << RetailReceiptPayment{figure(vjson::at(p, "amount")),
                                           label.is_null() ? QStringLiteral("支付") : text(label)};
    }
    // A record with a paid total but no usable payment entry still shows one tender for the whole
    // sum.
    if (d.payments.isEmpty() && paid > 0)
        d.payments << RetailReceiptPayment{paid, QStringLiteral("实收")};
    d.customer = optionalText(vjson::at(sale, "customer_name"));
    d.member = d.customer;
    d.remark = optionalText(vjson::at(sale, "remark"));
    return d;
}

RetailReceiptData PosReceiptData::fromOfflineSale(const PosOfflineSale &sale, const QString &shopName,
                                                  const QString &cashier)
{
    const Json &p = sale.payload;
    RetailReceiptData d;
    d.offline = true;
    d.shopName = EscPosBuilder::withoutControls(shopName);
    const Json &no = vjson::at(p, "client_order_no");
    d.orderNo = no.is_null() ? EscPosBuilder::withoutControls(sale.clientOrderNo) : text(no);
    d.time = sale.soldAt;
    d.cashier = EscPosBuilder::withoutControls(cashier);
    double goods = 0;
    double lineDiscounts = 0;
    const Json &items = listOf(p, "items");
    for (size_t k = 0; k < items.size(); ++k) {
        const Json &item = items[k];
        if (!item.is_object())
            continue;
        // Lines pair with items by index, and k advances over a skipped entry too, so the pairing
        // holds. value() gives a default line when there are fewer lines than items.
        const CartLine line = sale.lines.value(qsizetype(k));
        RetailReceiptItem i;
        // A combo prints under its own name. Otherwise "Tea · Large" with the label "Large" loses
        // 5 + 3 characters, the 3 being the separator, and "Tea" remains.
        QString name = line.comboId > 0 && line.comboName ? *line.comboName : line.name;
        // A scanned variant's line name carries its label for the cart; the receipt prints the
        // label once, in the item's variant text beside the product's name.
        if (line.variantLabel && name.endsWith(QStringLiteral(" · ") + *line.variantLabel))
            name.chop(line.variantLabel->size() + 3);
        i.name = EscPosBuilder::withoutControls(name);
        i.spec = EscPosBuilder::withoutControls(line.variantLabel.value_or(QString()));
        i.qty = figure(vjson::at(item, "quantity"));
        i.price = figure(vjson::at(item, "unit_price"));
        // Rounded before it is summed, so that the goods total is built from the same rounded
        // figures as the line amounts.
        const double gross = PosCart::roundTo2(i.qty * i.price);
        const double discount = figure(vjson::at(item, "discount"));
        i.amount = PosCart::roundTo2(std::max(0.0, gross - discount));
        const Json &unit = vjson::at(item, "unit_name");
        i.unit = unit.is_null() ? EscPosBuilder::withoutControls(line.unitName) : text(unit);
        d.items << i;
        goods += gross;
        lineDiscounts += discount;
    }
    const double member = figure(vjson::at(p, "member_discount_amount"));
    const double coupon = figure(vjson::at(p, "coupon_discount"));
    const double points = figure(vjson::at(p, "point_deduction_amount"));
    // Take goods of 100 with 5 off one line, a coupon of 10 and a "discount" of 3.40 that includes
    // 0.40 round-off. The receipt shows 5 + 3 + 10 = 18 as discount and 0.40 as round-off, and
    // payable is 100 - 5 - 3.40 - 10 = 81.60.
    const double discount = figure(vjson::at(p, "discount"));
    d.roundOff = figure(vjson::at(p, "round_off"));
    d.subtotal = std::clamp(PosCart::roundTo2(goods), 0.0, kMaxSubtotal);
    // "discount" holds the round-off too, which has a line of its own.
    d.discount = PosCart::roundTo2(lineDiscounts + std::max(0.0, discount - d.roundOff) + coupon + points + member);
    d.payable = std::max(0.0, PosCart::roundTo2(goods - lineDiscounts - member - discount - coupon - points));
    // Needs payable to be set already, since tendersOf falls back on it when the payload has no
    // received amount.
    d.payments = tendersOf(p, d.payable);
    double paid = 0;
    for (const RetailReceiptPayment &t : std::as_const(d.payments))
        paid += t.amount;
    // With 81.60 payable and 100 received in cash, the change is 18.40.
    d.change = std::max(0.0, PosCart::roundTo2(paid - d.payable));
    // The name prints only when the payload itself refers to a customer. It passes through Json to
    // get the same cleaning and trimming as the other optional texts.
    if (!vjson::at(p, "customer_id").is_null() && sale.customerName) {
        d.customer = optionalText(Json(sale.customerName->toStdString()));
        d.member = d.customer;
    }
    d.remark = optionalText(vjson::at(p, "notes"));
    return d;
}
