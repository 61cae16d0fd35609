// Recent orders and returns.
#include "backoffice.h"
#include "backoffice_util.h"

#include "core/records/pay_method_facts.h"

#include <QDateTime>
#include <QHash>

using namespace bo;

namespace {

constexpr qint64 kReturnWindowMs = 3 * 3600 * 1000;

} // namespace

Json Backoffice::_recentOrder(const Json &sale, qint64 createdAtMs)
{
    double lineTotal = 0;
    for (const Json &item : vjson::at(sale, "items"))
        lineTotal += jsonDouble(vjson::at(item, "amount"));
    const double payable = jsonDouble(vjson::at(sale, "payable_amount"));
    Json items = Json::array();
    bool anyLeft = false;
    for (const Json &item : vjson::at(sale, "items")) {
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
    const bool expired = _now() - createdAtMs > kReturnWindowMs;
    return Json{{"id", sale["id"]},
                {"order_no", sale["order_no"]},
                {"total_amount", payable},
                {"pay_method_label", payMethodLabelForWire(vjson::textOf(sale["payment_method"])).toStdString()},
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

HttpResponse Backoffice::_return(const HttpRequest &request, const Caller &caller)
{
    const Json body = bodyOf(request);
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
            if (seen.value(0).toLongLong() != jsonInt(sale["id"]))
                return message(422, QStringLiteral("退货单号已用于其他订单"));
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
        Json *line = nullptr;
        for (Json &item : sale["items"])
            if (jsonInt(vjson::at(item, "id")) == itemId)
                line = &item;
        if (!line || !(qty > 0))
            return fieldErrors({{QStringLiteral("items"), QStringLiteral("退货商品无效")}});
        const double left = jsonDouble(vjson::at(*line, "quantity")) - jsonDouble(vjson::at(*line, "returned"));
        if (qty > left + 1e-9)
            return fieldErrors({{QStringLiteral("items"),
                                 QStringLiteral("%1 最多可退 %2").arg(vjson::textOf((*line)["name"])).arg(left)}});
        (*line)["returned"] = jsonDouble(vjson::at(*line, "returned")) + qty;
        refund += jsonDouble(vjson::at(*line, "price")) * factor * qty;
        returned.push_back(Json{{"sale_item_id", itemId}, {"return_quantity", qty}});
        if (line->contains("product_id"))
            run(_db,
                QStringLiteral("UPDATE stock SET quantity = quantity + ? WHERE product_id = ? AND variant_id = ? AND "
                               "warehouse_id = ?"),
                {qty, jsonInt(vjson::at(*line, "product_id")), jsonInt(vjson::at(*line, "variant_id")),
                 jsonInt(vjson::at(sale, "warehouse_id"))});
    }
    refund = r2(refund);
    run(_db, QStringLiteral("UPDATE sales SET data = ? WHERE id = ?"), {dumpText(sale), jsonInt(sale["id"])});
    run(_db, QStringLiteral("INSERT INTO returns (sale_id, data, created_at) VALUES (?, ?, ?)"),
        {jsonInt(sale["id"]), dumpText(Json{{"items", returned}, {"refund_amount", refund}}), _now()});
    const QByteArray answer = vjson::dump(Json{{"refund_amount", refund}, {"data", {{"refund_amount", refund}}}});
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
