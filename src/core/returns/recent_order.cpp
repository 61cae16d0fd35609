/*
 * Turns the server's JSON for recent sales into typed records and answers questions about them for
 * the returns page. Parsing is lenient: a missing text keeps the placeholder its field was
 * initialised with, and list entries that are not objects are skipped. The sale is read first,
 * then its items one by one.
 */
#include "core/returns/recent_order.h"

#include "core/checkout/pay_method_facts.h"
#include "core/util/json_num.h"
#include "core/util/record_fields.h"

using namespace record_fields;

namespace {

RecentOrderItem itemFromJson(const Json &map)
{
    RecentOrderItem item;
    item.id = jsonInt(vjson::at(map, "id"));
    // The first argument's keys are tried in order of preference; the default name stands in when
    // neither serves.
    item.name = textOr(first(map, {"product_name", "name"}), item.name);
    item.quantity = jsonDouble(vjson::at(map, "quantity"));
    item.unitPrice = jsonDouble(vjson::at(map, "unit_price"));
    item.subtotal = jsonDouble(vjson::at(map, "subtotal"));
    // A variant's colour and size, so the cashier can tell the black M from the white L.
    item.spec = text(first(map, {"spec", "variant_name"})).value_or(QString()).trimmed();
    // Only without a ready-made spec is one joined from colour and size. Blank parts are dropped
    // first, so a size alone gives "M" and not " / M".
    if (item.spec.isEmpty()) {
        QStringList parts;
        for (const char *key : {"color", "size"}) {
            const QString part = text(vjson::at(map, key)).value_or(QString()).trimmed();
            if (!part.isEmpty())
                parts << part;
        }
        item.spec = parts.join(QStringLiteral(" / "));
    }
    return item;
}

} // namespace

RecentOrder RecentOrder::fromJson(const Json &map)
{
    RecentOrder order;
    order.id = jsonInt(vjson::at(map, "id"));
    order.orderNo = textOr(vjson::at(map, "order_no"), order.orderNo);
    order.totalAmount = jsonDouble(vjson::at(map, "total_amount"));
    order.payMethodLabel = textOr(vjson::at(map, "pay_method_label"), order.payMethodLabel);
    order.createdAt = text(vjson::at(map, "created_at"));
    order.customerName = textOr(vjson::at(map, "customer_name"), order.customerName);
    order.canReturn = isTrue(vjson::at(map, "can_return"));
    order.returnExpired = isTrue(vjson::at(map, "return_expired"));
    order.refundDeadline = text(vjson::at(map, "refund_deadline"));
    // A missing factor counts as 1.0, which leaves unit prices as they are.
    order.discountFactor = jsonDouble(vjson::at(map, "discount_factor"), 1.0);
    if (const Json &items = vjson::at(map, "items"); items.is_array()) {
        for (const Json &entry : items) {
            if (entry.is_object())
                order.items << itemFromJson(entry);
        }
    }
    return order;
}

bool RecentOrder::paidInCash() const
{
    // Compares display texts, so the label sent by the server must match the till's own wording
    // for cash exactly.
    return payMethodLabel == payMethodFact(PosPayMethod::cash).text();
}

QList<RecentOrderItem> RecentOrder::returnableItems() const
{
    QList<RecentOrderItem> returnable;
    for (const RecentOrderItem &item : items) {
        // Items without a valid id are left out, because a return names each line by its sale item
        // id.
        if (item.returnable())
            returnable << item;
    }
    return returnable;
}
