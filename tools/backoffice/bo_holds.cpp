// Held orders.
#include "backoffice.h"
#include "backoffice_util.h"

#include <QDateTime>
#include <QRandomGenerator>

using namespace bo;

void Backoffice::_holdRoutes()
{
    const QStringList sell = {QStringLiteral("pos.sell")};
    _guard(
        "POST", QStringLiteral("/api/pos/hold"), sell,
        [this](const HttpRequest &r, const Caller &c) {
            const Json body = bodyOf(r);
            const Json &items = vjson::at(body, "cart_items");
            if (!items.is_array() || items.empty())
                return fieldErrors({{QStringLiteral("cart_items"), QStringLiteral("挂单没有商品")}});
            if (items.size() > size_t(kMaxSaleLines))
                return fieldErrors(
                    {{QStringLiteral("cart_items"), QStringLiteral("挂单最多 %1 行商品").arg(kMaxSaleLines)}});
            double total = 0;
            for (size_t i = 0; i < items.size(); ++i) {
                const QString at = QStringLiteral("cart_items.%1").arg(i);
                if (!items[i].is_object())
                    return fieldErrors({{at, QStringLiteral("格式不正确")}});
                text(items[i], "name", at + QStringLiteral(".name"), kMaxName);
                total += amount(items[i], "quantity", at + QStringLiteral(".quantity"), 0, kMaxQuantity) *
                             amount(items[i], "unit_price", at + QStringLiteral(".unit_price")) -
                         amount(items[i], "discount", at + QStringLiteral(".discount"));
            }
            total -= amount(body, "discount", QStringLiteral("discount")) +
                     amount(body, "round_off", QStringLiteral("round_off"));
            text(body, "notes", QStringLiteral("notes"), kMaxNotes);
            const std::optional<qint64> customer = bo::id(body, "customer_id", QStringLiteral("customer_id"));
            const qint64 now = _now();
            const QString key = QStringLiteral("H%1%2").arg(now).arg(QRandomGenerator::global()->bounded(100, 999));
            Json hold = body;
            hold["hold_key"] = key.toStdString();
            hold["total_amount"] = r2(std::max(0.0, total));
            hold["held_at"] = QDateTime::fromMSecsSinceEpoch(now).toString(Qt::ISODate).toStdString();
            if (customer) {
                const QList<Json> found =
                    jsonRows(_db, QStringLiteral("SELECT data FROM customers WHERE id = ?"), {*customer});
                hold["customer_name"] = found.isEmpty() ? Json("") : found.first()["name"];
            }
            run(_db, QStringLiteral("INSERT INTO holds VALUES (?, ?, ?, ?)"), {key, c.storeId, dumpText(hold), now});
            return jsonResponse(200, ok(hold));
        },
        true);
    _guard("GET", QStringLiteral("/api/pos/holds"), sell, [this](const HttpRequest &, const Caller &c) {
        Json all = Json::array();
        for (const Json &h :
             jsonRows(_db, QStringLiteral("SELECT data FROM holds WHERE store_id = ? ORDER BY created_at DESC"),
                      {c.storeId}))
            all.push_back(h);
        return jsonResponse(200, ok(all));
    });
    _guard("DELETE", QStringLiteral("/api/pos/holds/{}"), sell, [this](const HttpRequest &r, const Caller &c) {
        QSqlQuery q =
            run(_db, QStringLiteral("DELETE FROM holds WHERE hold_key = ? AND store_id = ?"), {r.args[0], c.storeId});
        if (q.numRowsAffected() == 0)
            return message(404, QStringLiteral("挂单不存在或已恢复"));
        return jsonResponse(200, ok(Json::object()));
    });
}
