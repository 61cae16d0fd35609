/*
 * Reads a held order out of the server's JSON, dropping lines that could not be sold again and
 * working out the order discount when none is sent. Names that come back blank are filled in a
 * second step, from product records the caller has already fetched, and that step returns a
 * changed copy. The age functions parse the stored time text on each call and take the current
 * time from the caller, so they read no clock of their own.
 */
#include "core/holds/held_order.h"

#include "core/util/json_num.h"
#include "core/util/money.h"
#include "core/util/record_fields.h"

#include <algorithm>

using namespace record_fields;

namespace {

// Also stands for "no unit sent": withResolvedNames lets the product's unit replace a unit equal
// to this.
const QString kDefaultUnit = QStringLiteral("件");

// A 0 found under the first key is an answer and is kept; the fallback key is read only when the
// first gives no number.
double firstNumber(const Json &map, std::string_view key, std::string_view fallbackKey)
{
    if (const auto n = jsonDoubleOrNull(vjson::at(map, key)))
        return *n;
    return jsonDouble(vjson::at(map, fallbackKey));
}

QString unitOf(const Json &value)
{
    if (value.is_string() && !value.get<std::string>().empty())
        return vjson::qstr(value.get<std::string>());
    return kDefaultUnit;
}

HeldOrderItem itemFromJson(const Json &map)
{
    HeldOrderItem item;
    item.productId = jsonIntTruncated(vjson::at(map, "product_id"));
    item.quantity = firstNumber(map, "quantity", "qty");
    item.price = firstNumber(map, "unit_price", "price");
    item.discount = jsonDouble(vjson::at(map, "discount"));
    item.name = textOr(vjson::at(map, "name"), QString());
    item.sku = text(first(map, {"product_code", "sku"}));
    item.barcode = text(vjson::at(map, "barcode"));
    item.unit = unitOf(vjson::at(map, "unit"));
    item.variantId = jsonIntTruncated(vjson::at(map, "variant_id"));
    item.variantLabel = trimmedText(vjson::at(map, "variant_label"));
    item.comboId = jsonIntTruncated(vjson::at(map, "combo_id"));
    item.comboName = trimmedText(vjson::at(map, "combo_name"));
    // Blank serials are skipped and the rest trimmed; order and duplicates stay as sent. Anything
    // but an array leaves the list empty.
    if (const Json &serials = vjson::at(map, "serials"); serials.is_array()) {
        for (const Json &s : serials) {
            if (const auto t = scalarText(s); t && !t->trimmed().isEmpty())
                item.serials << t->trimmed();
        }
    }
    item.snRequired = isTrue(vjson::at(map, "sn_required"));
    return item;
}

QString unnamed(qint64 productId)
{
    return QStringLiteral("商品 #") + QString::number(productId);
}

} // namespace

PosHeldOrder PosHeldOrder::fromJson(const Json &map)
{
    PosHeldOrder order;
    double gross = 0;
    double lineDiscounts = 0;
    if (const Json &items = vjson::at(map, "cart_items"); items.is_array()) {
        for (const Json &entry : items) {
            if (!entry.is_object())
                continue;
            // The quantity test below is a negated comparison so that NaN is dropped along with
            // zero and negative quantities.
            const HeldOrderItem item = itemFromJson(entry);
            // A line names a product or a combo; anything else cannot be sold again.
            if ((item.productId <= 0 && item.comboId <= 0) || !(item.quantity > 0))
                continue;
            // Only kept lines are summed, so a skipped line has no part in the derived discount.
            gross += item.price * item.quantity;
            lineDiscounts += item.discount;
            order.items << item;
        }
    }
    order.totalAmount = jsonDouble(vjson::at(map, "total_amount"));
    // With 2 at 50, 5 off the line and a total of 90, this is 100 - 5 - 90 = 5; a round-off of 0.5
    // then leaves an order discount of 4.5. Without a total the whole gross would look like a
    // discount, hence the 0.
    const double derived = order.totalAmount > 0 ? gross - lineDiscounts - order.totalAmount : 0;
    order.roundOff = std::max(0.0, jsonDouble(vjson::at(map, "round_off")));
    double discount = jsonDouble(vjson::at(map, "discount"));
    if (!(discount > 0))
        discount = derived - order.roundOff;
    // A remainder within the tolerance, or below zero, counts as no discount.
    order.orderDiscount = discount > kMoneyTolerance ? roundToCents(discount) : 0;
    order.holdKey = textOr(vjson::at(map, "hold_key"), QString());
    order.customerId = jsonIntOrNull(vjson::at(map, "customer_id"));
    order.customerName = textOr(vjson::at(map, "customer_name"), QString());
    order.warehouseId = jsonIntOrNull(vjson::at(map, "warehouse_id"));
    order.notes = textOr(vjson::at(map, "notes"), QString());
    order.heldAt = textOr(vjson::at(map, "held_at"), QString());
    return order;
}

PosHeldOrder PosHeldOrder::withResolvedNames(const QHash<qint64, Json> &products) const
{
    PosHeldOrder resolved = *this;
    for (HeldOrderItem &item : resolved.items) {
        // A line that has a name is skipped whole, so its sku, barcode and unit stay as they were
        // held.
        if (!item.name.trimmed().isEmpty())
            continue;
        if (item.productId <= 0) { // a combo is not a product to look up
            item.name = item.comboName.value_or(QStringLiteral("套餐 #") + QString::number(item.comboId));
            continue;
        }
        // A product that was not found still gets a label with its id, such as "商品 #42".
        const auto found = products.constFind(item.productId);
        if (found == products.cend()) {
            item.name = unnamed(item.productId);
            continue;
        }
        const Json &product = *found;
        item.name = textOr(vjson::at(product, "name"), unnamed(item.productId));
        // The product's code replaces the line's, whereas the barcode is filled only where the
        // line has none.
        item.sku = text(first(product, {"product_code", "sku"}));
        if (!item.barcode || item.barcode->isEmpty())
            item.barcode = text(vjson::at(product, "barcode"));
        if (item.unit == kDefaultUnit)
            item.unit = unitOf(vjson::at(product, "unit"));
    }
    return resolved;
}

std::chrono::seconds PosHeldOrder::age(const QDateTime &now) const
{
    // Qt reads a time without a UTC offset as local time; secsTo then compares the two as
    // instants.
    QDateTime at = QDateTime::fromString(heldAt, Qt::ISODateWithMs);
    if (!at.isValid()) // "2024-03-05 09:07:02", as some servers write it
        at = QDateTime::fromString(QString(heldAt).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::chrono::seconds(0);
    // A server clock running ahead of the till would otherwise give a negative age.
    return std::chrono::seconds(std::max<qint64>(0, at.secsTo(now)));
}

QString PosHeldOrder::ageLabel(const QDateTime &now) const
{
    // The casts truncate: 59 min 59 s shows as 59 minutes and 119 minutes as 1 hour. An unreadable
    // time has age zero and so shows as "刚刚".
    const auto a = age(now);
    if (const auto hours = std::chrono::duration_cast<std::chrono::hours>(a).count(); hours >= 1)
        return QString::number(hours) + QStringLiteral(" 小时前");
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(a).count();
    if (minutes < 1)
        return QStringLiteral("刚刚");
    return QString::number(minutes) + QStringLiteral(" 分钟前");
}
