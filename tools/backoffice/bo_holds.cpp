// Held orders.
#include "backoffice.h"
#include "backoffice_util.h"

#include <QDateTime>
#include <QRandomGenerator>

using namespace bo;

// Holds belong to a store: listing and deleting see just the caller's own. Parking an order checks
// the key, then the lines, and writes last, so a refused order leaves the table as it was.
void Backoffice::_holdRoutes()
{
    const QStringList sell = {QStringLiteral("pos.sell")};
    _guard(
        "POST", QStringLiteral("/api/pos/hold"), sell,
        [this](const HttpRequest &r, const Caller &c) {
            const Json body = bodyOf(r);
            // The till's own key: a resent hold is answered with the hold already stored.
            const QString clientKey = text(body, "hold_key", QStringLiteral("hold_key"), kMaxCode).trimmed();
            if (!clientKey.isEmpty()) {
                // Has to come before the check across stores below, which would find this same
                // hold and turn a harmless resend into a 409.
                const QList<Json> stored =
                    jsonRows(_db, QStringLiteral("SELECT data FROM holds WHERE hold_key = ? AND store_id = ?"),
                             {clientKey, c.storeId});
                if (!stored.isEmpty())
                    return jsonResponse(200, ok(stored.first()));
                // A resend arriving after the order was paid must not bring it back as an open
                // hold.
                QSqlQuery sold = run(_db, QStringLiteral("SELECT 1 FROM sold_holds WHERE hold_key = ?"), {clientKey});
                if (sold.next())
                    return message(422, QStringLiteral("该挂单已结算，不能再次挂单"));
                // Keys are one namespace across stores: another store's key is taken, not this store's.
                QSqlQuery taken = run(_db, QStringLiteral("SELECT 1 FROM holds WHERE hold_key = ?"), {clientKey});
                if (taken.next())
                    return message(409, QStringLiteral("挂单号已被占用"));
            }
            const QString replaces = text(body, "replaces", QStringLiteral("replaces"), kMaxCode).trimmed();
            const Json &items = vjson::at(body, "cart_items");
            if (!items.is_array() || items.empty())
                return fieldErrors({{QStringLiteral("cart_items"), QStringLiteral("挂单没有商品")}});
            if (items.size() > size_t(kMaxSaleLines))
                return fieldErrors(
                    {{QStringLiteral("cart_items"), QStringLiteral("挂单最多 %1 行商品").arg(kMaxSaleLines)}});
            // The total is worked out from the lines; one sent by the till is overwritten further
            // down.
            double total = 0;
            for (size_t i = 0; i < items.size(); ++i) {
                // Names the line in an error, counting from 0: the third line's name is
                // cart_items.2.name.
                const QString at = QStringLiteral("cart_items.%1").arg(i);
                if (!items[i].is_object())
                    return fieldErrors({{at, QStringLiteral("格式不正确")}});
                const Json &item = items[i];
                // The results of these calls are dropped: they are here for their checks, and the
                // hold keeps the body as it was sent.
                text(item, "name", at + QStringLiteral(".name"), kMaxName);
                bo::id(item, "product_id", at + QStringLiteral(".product_id"));
                bo::id(item, "variant_id", at + QStringLiteral(".variant_id"));
                bo::id(item, "combo_id", at + QStringLiteral(".combo_id"));
                text(item, "variant_label", at + QStringLiteral(".variant_label"), kMaxName);
                text(item, "combo_name", at + QStringLiteral(".combo_name"), kMaxName);
                flag(item, "sn_required", at + QStringLiteral(".sn_required"));
                if (const Json &serials = vjson::at(item, "serials"); !serials.is_null()) {
                    // Serials may be absent. Otherwise they must be an array within the limit; the
                    // loop stops at the first bad entry and does not run at all when the value is
                    // no array.
                    bool good = serials.is_array() && serials.size() <= size_t(kMaxSerials);
                    for (size_t s = 0; good && s < serials.size(); ++s)
                        good = serials[s].is_string() && vjson::textOf(serials[s]).size() <= kMaxCode;
                    if (!good)
                        return fieldErrors({{at + QStringLiteral(".serials"), QStringLiteral("序列号格式不正确")}});
                }
                // The discount is for the whole line, not for each piece: 2 at 30 with a discount
                // of 5 add 55.
                total += amount(item, "quantity", at + QStringLiteral(".quantity"), 0, kMaxQuantity) *
                             amount(item, "unit_price", at + QStringLiteral(".unit_price")) -
                         amount(item, "discount", at + QStringLiteral(".discount"));
            }
            // Taken off once for the whole order: 55 with a discount of 3 and a round-off of 0.5
            // leaves 51.5.
            total -= amount(body, "discount", QStringLiteral("discount")) +
                     amount(body, "round_off", QStringLiteral("round_off"));
            text(body, "notes", QStringLiteral("notes"), kMaxNotes);
            const std::optional<qint64> customer = bo::id(body, "customer_id", QStringLiteral("customer_id"));
            const qint64 now = _now();
            // Without a key from the till, one is made from the time in milliseconds and a random
            // number from 100 to 998, which helps to keep apart two holds made in the same
            // millisecond.
            const QString key =
                !clientKey.isEmpty()
                    ? clientKey
                    : QStringLiteral("H%1%2").arg(now).arg(QRandomGenerator::global()->bounded(100, 999));
            // A copy of the whole body, so fields not checked here come back when the order is
            // recalled. replaces is an instruction for this request and is not kept.
            Json hold = body;
            hold.erase("replaces");
            hold["hold_key"] = key.toStdString();
            // Discounts larger than the goods give 0, not a negative total.
            hold["total_amount"] = r2(std::max(0.0, total));
            hold["held_at"] = QDateTime::fromMSecsSinceEpoch(now).toString(Qt::ISODate).toStdString();
            // The name is looked up by id and overrides one sent by the till; it is empty when the
            // customer no longer exists.
            if (customer) {
                const QList<Json> found =
                    jsonRows(_db, QStringLiteral("SELECT data FROM customers WHERE id = ?"), {*customer});
                hold["customer_name"] = found.isEmpty() ? Json("") : found.first()["name"];
            }
            // The new hold is stored before the old one is removed. The delete below must leave
            // out a replaces equal to key, or it would remove the row just written.
            run(_db, QStringLiteral("INSERT INTO holds VALUES (?, ?, ?, ?)"), {key, c.storeId, dumpText(hold), now});
            // A recalled order parked again takes the place of its old hold.
            if (!replaces.isEmpty() && replaces != key)
                run(_db, QStringLiteral("DELETE FROM holds WHERE hold_key = ? AND store_id = ?"),
                    {replaces, c.storeId});
            return jsonResponse(200, ok(hold));
        },
        true);
    // Newest first, by the time each hold was stored.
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
        // The number of deleted rows shows whether the hold was still there. When two tills recall
        // the same one, the second gets the 404; so does a till of another store.
        if (q.numRowsAffected() == 0)
            return message(404, QStringLiteral("挂单不存在或已恢复"));
        return jsonResponse(200, ok(Json::object()));
    });
}
