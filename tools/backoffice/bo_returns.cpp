// Recent orders and returns.
#include "backoffice.h"
#include "backoffice_util.h"

#include "core/checkout/pay_method_facts.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

using namespace bo;

namespace {

// Lists recent sales with what can still be returned and books returns against them. _recentOrder
// works out remaining quantities, the deadline and the discount factor, and _return uses the same
// figures, so the till and the booking agree. _return marks the returned quantities in its copy of
// the sale and restocks the goods, then _settleReturn divides the value between debt, member
// balance and payout and updates the same copy, which is saved afterwards. Later returns depend on
// these running figures. The window is 10,800,000 ms, or three hours.
constexpr qint64 kReturnWindowMs = 3 * 3600 * 1000;

// How the sale was paid, from its tenders: a sale paid from a member's balance is booked with the
// wire value "cash" and must not read as cash. Several tenders read as a mixed payment.
QString payLabel(const Json &sale)
{
    // Holds distinct names, so two tenders of the same name still read as that one method and not
    // as mixed.
    QStringList names;
    for (const Json &p : vjson::at(sale, "payments")) {
        const QString name = vjson::textOf(vjson::at(p, "method_name"));
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    if (names.size() == 1)
        return names.first();
    // Sales whose tenders carry no method_name fall back to the payment method stored on the sale.
    return payMethodLabelForWire(names.isEmpty() ? vjson::textOf(vjson::at(sale, "payment_method"))
                                                 : QStringLiteral("mixed"));
}

} // namespace

Json Backoffice::_recentOrder(const Json &sale, qint64 createdAtMs)
{
    // The line amounts are summed first because the discount factor below compares them with what
    // was paid.
    double lineTotal = 0;
    for (const Json &item : vjson::at(sale, "items"))
        lineTotal += jsonDouble(vjson::at(item, "amount"));
    const double payable = jsonDouble(vjson::at(sale, "payable_amount"));
    Json items = Json::array();
    bool anyLeft = false;
    for (const Json &item : vjson::at(sale, "items")) {
        // With 5 bought and 2 returned, the order shows quantity 3. The subtotal next to it stays
        // the amount of the full line.
        const double left = jsonDouble(vjson::at(item, "quantity")) - jsonDouble(vjson::at(item, "returned"));
        anyLeft = anyLeft || left > 0;
        items.push_back(Json{{"id", item["id"]},
                             {"product_name", item["name"]},
                             {"spec", vjson::at(item, "spec")},
                             {"quantity", left},
                             {"unit", vjson::at(item, "unit")},
                             {"unit_price", item["price"]},
                             {"subtotal", item["amount"]}});
    }
    // Strictly greater, so a return at exactly three hours is still accepted.
    const bool expired = _now() - createdAtMs > kReturnWindowMs;
    // Lines worth 100 sold for 90 give a discount factor of 0.9, which _return applies to each
    // price. Scaling by 10000 around r2 keeps four more decimals than r2 alone would, so the error
    // stays small on large lines. A sale whose lines add up to nothing uses 1.
    return Json{{"id", sale["id"]},
                {"order_no", sale["order_no"]},
                {"total_amount", payable},
                {"pay_method_label", payLabel(sale).toStdString()},
                {"created_at", QDateTime::fromMSecsSinceEpoch(createdAtMs).toString(Qt::ISODate).toStdString()},
                {"customer_name", sale["customer_name"]},
                {"can_return", !expired && anyLeft},
                {"return_expired", expired},
                {"refund_deadline", QDateTime::fromMSecsSinceEpoch(createdAtMs + kReturnWindowMs)
                                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                        .toStdString()},
                {"discount_factor", lineTotal > 0 ? r2(payable / lineTotal * 10000) / 10000 : 1.0},
                {"items", items}};
}

// What a return of goods worth `value` gives back: first it lowers what the sale left owing, then
// it goes back to the member balance the sale drew on, and only the rest is paid out, split over
// the sale's own tenders. The points the sale earned go back in proportion. Updates the sale's
// running figures and the customer; answers the split, the returning cashier's shift, the money
// paid out per channel ("channels", what the shift counts) and everything refunded per channel
// with the balance under "member" ("refund_channels", what the till is told).
Json Backoffice::_settleReturn(Json &sale, double value, const Caller &caller)
{
    const double payable = jsonDouble(vjson::at(sale, "payable_amount"));
    // What earlier returns already took off is subtracted, so several partial returns cannot lower
    // the same debt twice. The balance below works alike.
    const double debtLeft =
        std::max(0.0, jsonDouble(vjson::at(sale, "debt_amount")) - jsonDouble(vjson::at(sale, "debt_returned")));
    // For a return worth 100 with 30 still owed and 50 left from the balance, the debt falls by
    // 30, the balance gets 50 and 20 is paid out.
    const double debtCut = r2(std::min(value, debtLeft));
    const double balanceLeft =
        std::max(0.0, jsonDouble(vjson::at(sale, "balance_amount")) - jsonDouble(vjson::at(sale, "balance_returned")));
    const double toBalance = r2(std::min(value - debtCut, balanceLeft));
    const double paidOut = r2(value - debtCut - toBalance);
    const qint64 earned = jsonInt(vjson::at(sale, "points_earned"));
    const qint64 pointsLeft = earned - jsonInt(vjson::at(sale, "points_returned"));
    // A sale of 120 that earned 100 points loses 25 for a return worth 30. The cap keeps rounding
    // over several returns from taking more than was earned. When nothing was payable, all
    // remaining points go at once.
    const qint64 pointsBack =
        payable > 0 ? std::min(pointsLeft, qint64(std::llround(double(earned) * value / payable))) : pointsLeft;
    // Changes the caller's sale object in memory; _return must write it to the table after this
    // call.
    sale["debt_returned"] = r2(jsonDouble(vjson::at(sale, "debt_returned")) + debtCut);
    sale["balance_returned"] = r2(jsonDouble(vjson::at(sale, "balance_returned")) + toBalance);
    sale["points_returned"] = jsonInt(vjson::at(sale, "points_returned")) + pointsBack;

    // Sales without a customer skip this block, yet their running figures above have still moved.
    if (const qint64 customerId = jsonInt(vjson::at(sale, "customer_id")); customerId > 0) {
        const QList<Json> found =
            jsonRows(_db, QStringLiteral("SELECT data FROM customers WHERE id = ?"), {customerId});
        if (!found.isEmpty()) {
            Json customer = found.first();
            // Held at zero, since the customer may have paid off part of the debt after the sale.
            // Points are held at zero for the same reason: they may have been spent.
            customer["debt"] = std::max(0.0, r2(jsonDouble(vjson::at(customer, "debt")) - debtCut));
            customer["balance"] = r2(jsonDouble(vjson::at(customer, "balance")) + toBalance);
            customer["points"] = std::max<qint64>(0, jsonInt(vjson::at(customer, "points")) - pointsBack);
            run(_db, QStringLiteral("UPDATE customers SET data = ? WHERE id = ?"), {dumpText(customer), customerId});
        }
    }

    // The money paid out leaves through the channels the sale was paid by, in their proportions.
    QHash<QString, double> tendered;
    // Change is taken off the cash tenders, because cash handed over is not cash kept: 100 given
    // with 15 change counts as 85. The remainder carries over to a further cash tender if the
    // first is too small.
    double change = jsonDouble(vjson::at(sale, "change_amount"));
    double total = 0;
    for (const Json &p : vjson::at(sale, "payments")) {
        const QString method = vjson::textOf(vjson::at(p, "method"));
        // These two take no share of the payout. Money drawn from the member balance has been
        // handled by toBalance.
        if (method == QLatin1String("check") || method == QLatin1String("member"))
            continue;
        double amount = jsonDouble(vjson::at(p, "amount"));
        if (method == QLatin1String("cash")) {
            const double back = std::min(change, amount);
            amount -= back;
            change -= back;
        }
        tendered[method] += amount;
        total += amount;
    }
    Json channels = Json::object();
    // Each channel gets its share of the payout: with 60 in cash and 40 by another method, paying
    // out 50 gives 30 and 20.
    for (auto it = tendered.cbegin(); it != tendered.cend(); ++it)
        if (total > 0 && it.value() > 0)
            channels[it.key().toStdString()] = r2(paidOut * it.value() / total);
    // When no tender counts towards the split but money is still due, it is paid in cash.
    if (total <= 0 && paidOut > 0)
        channels["cash"] = paidOut;

    // A copy, so that the balance part is told to the till but stays out of channels, which the
    // shift counts.
    Json refunded = channels;
    if (toBalance > 0)
        refunded["member"] = toBalance;

    // The newest open shift of the person taking the return, who need not be the one who made the
    // sale. Without an open shift the id is null.
    QSqlQuery shift = run(
        _db, QStringLiteral("SELECT id FROM shifts WHERE user_id = ? AND closed_at IS NULL ORDER BY id DESC LIMIT 1"),
        {caller.userId});
    // The refund amount includes what went back to the balance, so it can exceed the money paid
    // out. In the example of 100 above it is 70.
    return Json{{"refund_amount", r2(value - debtCut)},
                {"debt_reduced", debtCut},
                {"balance_refunded", toBalance},
                {"points_reversed", pointsBack},
                {"refund_channels", refunded},
                {"channels", channels},
                {"shift_id", shift.next() ? Json(shift.value(0).toLongLong()) : Json()}};
}

HttpResponse Backoffice::_return(const HttpRequest &request, const Caller &caller)
{
    const Json body = bodyOf(request);
    // The store is part of the condition, so a sale of another store is answered as not found.
    QSqlQuery q = run(_db, QStringLiteral("SELECT data, created_at FROM sales WHERE id = ? AND store_id = ?"),
                      {request.args[0].toLongLong(), caller.storeId});
    if (!q.next())
        return message(404, QStringLiteral("订单不存在"));
    Json sale = vjson::parse(q.value(0).toString());
    // The till's number for this return: a resent return is answered as the first time, never
    // refunded again.
    const QString returnNo = text(body, "return_no", QStringLiteral("return_no"), kMaxCode).trimmed();
    if (!returnNo.isEmpty()) {
        QSqlQuery seen =
            run(_db, QStringLiteral("SELECT sale_id, answer FROM return_keys WHERE return_no = ?"), {returnNo});
        if (seen.next()) {
            // A return number belongs to one sale; used for another it is refused and not answered
            // with that other sale's result.
            if (seen.value(0).toLongLong() != jsonInt(sale["id"]))
                return message(422, QStringLiteral("退货单号已用于其他订单"));
            // Sends the stored bytes as they were. This stands before the deadline check, so a
            // resend after the window has closed still gets its first answer.
            return jsonResponse(200, seen.value(1).toString().toUtf8());
        }
    }
    const Json order = _recentOrder(sale, q.value(1).toLongLong());
    if (order["return_expired"] == true)
        return message(422, QStringLiteral("已超过退货时限（支付后 3 小时内可退）"));
    const Json &wanted = vjson::at(body, "items");
    if (!wanted.is_array() || wanted.empty() || wanted.size() > size_t(kMaxSaleLines))
        return fieldErrors({{QStringLiteral("items"), QStringLiteral("请至少填写一个产品的退货数量")}});
    const double factor = order["discount_factor"].get<double>();
    double refund = 0;
    Json returned = Json::array();
    for (size_t i = 0; i < wanted.size(); ++i) {
        const Json &w = wanted[i];
        const QString at = QStringLiteral("items.%1").arg(i);
        if (!w.is_object())
            return fieldErrors({{at, QStringLiteral("格式不正确")}});
        const qint64 itemId = bo::id(w, "sale_item_id", at + QStringLiteral(".sale_item_id")).value_or(0);
        const double qty = amount(w, "return_quantity", at + QStringLiteral(".return_quantity"), 0, kMaxQuantity);
        // Points into the sale itself, so marking the returned quantity through it changes the
        // record that is saved later.
        Json *line = nullptr;
        for (Json &item : sale["items"])
            if (jsonInt(vjson::at(item, "id")) == itemId)
                line = &item;
        if (!line || !(qty > 0))
            return fieldErrors({{QStringLiteral("items"), QStringLiteral("退货商品无效")}});
        // Read again for each entry, after earlier entries have raised returned. With 3 left, two
        // entries of 2 for the same item fail on the second, as just 1 remains.
        const double left = jsonDouble(vjson::at(*line, "quantity")) - jsonDouble(vjson::at(*line, "returned"));
        // The small slack absorbs floating point error: 0.3 less 0.1 comes out just under 0.2, and
        // a return of 0.2 must still pass.
        if (qty > left + 1e-9)
            return fieldErrors({{QStringLiteral("items"),
                                 QStringLiteral("%1 最多可退 %2").arg(vjson::textOf((*line)["name"])).arg(left)}});
        (*line)["returned"] = jsonDouble(vjson::at(*line, "returned")) + qty;
        // The customer gets back the discounted price: 2 pieces at 10 with factor 0.9 add 18.
        // Rounding waits until all entries are summed.
        refund += jsonDouble(vjson::at(*line, "price")) * factor * qty;
        returned.push_back(Json{{"sale_item_id", itemId}, {"return_quantity", qty}});
        // A case line comes back with every unit in the case.
        const double rate = vjson::at(*line, "unit_rate").is_null() ? 1 : jsonDouble((*line)["unit_rate"], 1);
        // Lines without a product id are refunded but move no stock.
        if (line->contains("product_id"))
            run(_db,
                QStringLiteral("UPDATE stock SET quantity = quantity + ? WHERE product_id = ? AND variant_id = ? AND "
                               "warehouse_id = ?"),
                {qty * rate, jsonInt(vjson::at(*line, "product_id")), jsonInt(vjson::at(*line, "variant_id")),
                 jsonInt(vjson::at(sale, "warehouse_id"))});
    }
    // Has to run before the update below, which saves both the returned quantities and the figures
    // changed here.
    const Json settled = _settleReturn(sale, r2(refund), caller);
    run(_db, QStringLiteral("UPDATE sales SET data = ? WHERE id = ?"), {dumpText(sale), jsonInt(sale["id"])});
    // The stored return keeps shift_id and channels for the shift count; the reply further down
    // leaves both out.
    Json record = settled;
    record["items"] = returned;
    run(_db, QStringLiteral("INSERT INTO returns (sale_id, data, created_at) VALUES (?, ?, ?)"),
        {jsonInt(sale["id"]), dumpText(record), _now()});
    const double paidBack = settled["refund_amount"].get<double>();
    Json data = settled;
    data.erase("shift_id");
    data.erase("channels");
    const QByteArray answer = vjson::dump(Json{{"refund_amount", paidBack}, {"data", data}});
    // Saved last and together with the finished answer, so a return refused above leaves its
    // number free for another try.
    if (!returnNo.isEmpty())
        run(_db, QStringLiteral("INSERT INTO return_keys VALUES (?, ?, ?)"),
            {returnNo, jsonInt(sale["id"]), QString::fromUtf8(answer)});
    return jsonResponse(200, answer);
}

void Backoffice::_returnRoutes()
{
    _guard("GET", QStringLiteral("/api/pos/recent-orders"), {QStringLiteral("pos.sell"), QStringLiteral("pos.return")},
           [this](const HttpRequest &r, const Caller &c) {
               const int limit =
                   std::clamp(int(jsonInt(Json(r.queryValue(QStringLiteral("limit")).toStdString()), 30)), 1, 100);
               Json orders = Json::array();
               QSqlQuery q =
                   run(_db,
                       QStringLiteral("SELECT data, created_at FROM sales WHERE store_id = ? ORDER BY id DESC LIMIT ?"),
                       {c.storeId, limit});
               while (q.next())
                   orders.push_back(_recentOrder(vjson::parse(q.value(0).toString()), q.value(1).toLongLong()));
               return jsonResponse(200, ok(orders));
           });
    _guard(
        "POST", QStringLiteral("/api/pos/sales/{}/return"), {QStringLiteral("pos.return")},
        [this](const HttpRequest &r, const Caller &c) { return _return(r, c); }, true);
}
