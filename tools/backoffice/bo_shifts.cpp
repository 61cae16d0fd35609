// Shifts.
#include "backoffice.h"
#include "backoffice_util.h"

#include <QDateTime>

using namespace bo;

// What the open shift has booked so far, from its sales and returns: per channel, the debt
// customers took on, refunds, the count and amount of the sales, and the net due at hand-over.
Json Backoffice::_shiftTotals(qint64 shiftId)
{
    // The sums stay unrounded until r2 is applied in the returned object, so rounding does not
    // build up from sale to sale.
    double cash = 0, wechat = 0, alipay = 0, bank = 0, debt = 0, amountSold = 0;
    int count = 0;
    for (const Json &sale : jsonRows(_db, QStringLiteral("SELECT data FROM sales WHERE shift_id = ?"), {shiftId})) {
        ++count;
        const double payable = jsonDouble(vjson::at(sale, "payable_amount"));
        amountSold += payable;
        // Change handed back leaves the drawer again.
        double change = jsonDouble(vjson::at(sale, "change_amount"));
        double paid = 0;
        for (const Json &p : vjson::at(sale, "payments")) {
            const QString method = vjson::textOf(vjson::at(p, "method"));
            double value = jsonDouble(vjson::at(p, "amount"));
            if (method == QLatin1String("cash")) {
                // Change comes off cash payments only, and never more than the payment at hand;
                // what is left carries over to the next cash payment. With cash payments of 10 and
                // 90 and change of 20, the first adds 0 and leaves 10 of change, the second adds
                // 80.
                const double back = std::min(change, value);
                value -= back;
                change -= back;
                cash += value;
            } else if (method == QLatin1String("wechat")) {
                wechat += value;
            } else if (method == QLatin1String("alipay")) {
                alipay += value;
            } else if (method == QLatin1String("bank") || method == QLatin1String("card")) {
                bank += value;
            } else if (method == QLatin1String("check")) {
                // A check also counts into paid below, so the shortfall test does not book it a
                // second time. A sale of 100 with a check of 60 and cash of 30 gives a debt of 60
                // + 10 = 70.
                debt += value; // sold on credit
            }
            // The value is already less its change here. A method not listed above still counts as
            // paid, though it shows in no channel total.
            paid += value;
        }
        // The margin of 0.001 keeps floating-point noise from being booked as debt. A sale without
        // payments becomes debt in full.
        if (payable > paid + 0.001)
            debt += payable - paid;
    }
    // Money paid back by returns taken in this shift, per channel.
    double refundCash = 0, refundWechat = 0, refundAlipay = 0, refundOther = 0;
    // Sales carry their shift in a column, but returns hold it inside the JSON text, so the two
    // queries filter differently.
    for (const Json &r : jsonRows(_db,
                                  QStringLiteral("SELECT data FROM returns WHERE json_extract(data, "
                                                 "'$.shift_id') = ?"),
                                  {shiftId})) {
        // The channels are an object of name and amount. A name not matched here goes to
        // refundOther, which is part of total_refund but does not lower the net.
        for (const auto &[channel, value] : vjson::at(r, "channels").items()) {
            const double amount = jsonDouble(value);
            if (channel == "cash")
                refundCash += amount;
            else if (channel == "wechat")
                refundWechat += amount;
            else if (channel == "alipay")
                refundAlipay += amount;
            else
                refundOther += amount;
        }
    }
    // What the drawer and the payment codes should hold at hand-over: the opening balances, plus
    // what came in by cash, WeChat and Alipay (sales less the debt they left), less refunds.
    QSqlQuery opened = run(_db, QStringLiteral("SELECT data FROM shifts WHERE id = ?"), {shiftId});
    // If the shift has no row, the opening balances are looked up in an empty object.
    const Json start = opened.next() ? vjson::parse(opened.value(0).toString()) : Json::object();
    const double startCash = jsonDouble(vjson::at(start, "start_cash"));
    const double startOnline =
        jsonDouble(vjson::at(start, "start_wechat")) + jsonDouble(vjson::at(start, "start_alipay"));
    // Bank money, debt and other refunds stay out, as they touch neither the drawer nor the two
    // payment codes. Opening cash of 200, cash sales of 80, WeChat sales of 50 and a cash refund
    // of 30 give 300.
    const double net = startCash + startOnline + cash + wechat + alipay - refundCash - refundWechat - refundAlipay;
    return Json{{"total_cash", r2(cash)},
                {"total_wechat", r2(wechat)},
                {"total_alipay", r2(alipay)},
                {"total_bank", r2(bank)},
                {"total_debt_created", r2(debt)},
                {"total_refund", r2(refundCash + refundWechat + refundAlipay + refundOther)},
                {"total_refund_cash", r2(refundCash)},
                {"total_refund_wechat", r2(refundWechat)},
                {"total_refund_alipay", r2(refundAlipay)},
                {"total_net_received", r2(net)},
                {"live_sales_count", count},
                {"live_sales_amount", r2(amountSold)}};
}

// A shift counts as open while its closed_at is NULL. The handlers look it up by the caller's user
// id, so no shift id is taken from the request.
void Backoffice::_shiftRoutes()
{
    const QStringList shift = {QStringLiteral("pos.shift")};
    _guard("GET", QStringLiteral("/api/attendance/shift-status"), shift, [this](const HttpRequest &, const Caller &c) {
        QSqlQuery q =
            run(_db,
                QStringLiteral(
                    "SELECT id, opened_at, data FROM shifts WHERE user_id = ? AND closed_at IS NULL ORDER BY id DESC"),
                {c.userId});
        // Having no open shift is a normal state here and gets a 200, while the close route
        // refuses it with 422.
        if (!q.next())
            return jsonResponse(200, ok(Json{{"has_open_shift", false}, {"shift", nullptr}}));
        Json record = vjson::parse(q.value(2).toString());
        record["id"] = q.value(0).toLongLong();
        // Totals are worked out anew on each status request and only merged into the answer; the
        // stored row stays as it was. A total replaces a stored field of the same name.
        const Json totals = _shiftTotals(q.value(0).toLongLong());
        for (const auto &[key, value] : totals.items())
            record[key] = value;
        return jsonResponse(200, ok(Json{{"has_open_shift", true}, {"shift", record}}));
    });
    _guard(
        "POST", QStringLiteral("/api/attendance/shift/open"), shift,
        [this](const HttpRequest &r, const Caller &c) {
            const Json body = bodyOf(r);
            const double startCash = amount(body, "start_cash", QStringLiteral("start_cash"));
            const double startWechat = amount(body, "start_wechat", QStringLiteral("start_wechat"));
            const double startAlipay = amount(body, "start_alipay", QStringLiteral("start_alipay"));
            // The store's own warehouse is the default and one named in the body replaces it.
            // Either way it must pass the check below.
            qint64 warehouseId = _warehouseOfStore(c.storeId);
            if (const auto wanted = bo::id(body, "warehouse_id", QStringLiteral("warehouse_id")))
                warehouseId = *wanted;
            // This stays null unless both the id and the caller's store match, so a warehouse of
            // another store is refused just like an unknown one.
            Json warehouse;
            for (const Json &w : _meta(QStringLiteral("warehouses")))
                if (jsonInt(w["id"]) == warehouseId && jsonInt(w["store_id"]) == c.storeId)
                    warehouse = Json{{"id", warehouseId}, {"name", w["name"]}};
            if (warehouse.is_null())
                return fieldErrors({{QStringLiteral("warehouse_id"), QStringLiteral("仓库不存在或不属于当前门店")}});
            // This must come before the insert: the close route takes the first open row it finds
            // and relies on a user having just one.
            QSqlQuery open =
                run(_db, QStringLiteral("SELECT id FROM shifts WHERE user_id = ? AND closed_at IS NULL"), {c.userId});
            if (open.next())
                return message(422, QStringLiteral("已有未结束的班次"));
            // One clock reading serves both the column, in milliseconds, and the readable local
            // time in the JSON, so the two agree.
            const qint64 now = _now();
            const Json data = {
                {"start_cash", startCash},
                {"start_wechat", startWechat},
                {"start_alipay", startAlipay},
                {"warehouse", warehouse},
                {"opened_at",
                 QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}};
            QSqlQuery q =
                run(_db, QStringLiteral("INSERT INTO shifts (user_id, store_id, opened_at, data) VALUES (?, ?, ?, ?)"),
                    {c.userId, c.storeId, now, dumpText(data)});
            // The id is known only after the insert, so it goes into the answer and not into the
            // stored JSON.
            Json answer = data;
            answer["id"] = q.lastInsertId().toLongLong();
            return jsonResponse(200, ok(answer));
        },
        true);
    _guard(
        "POST", QStringLiteral("/api/attendance/shift/close"), shift,
        [this](const HttpRequest &r, const Caller &c) {
            const Json body = bodyOf(r);
            const double cashBalance = amount(body, "cash_balance", QStringLiteral("cash_balance"));
            const double onlineBalance = amount(body, "online_balance", QStringLiteral("online_balance"));
            const QString notes = text(body, "notes", QStringLiteral("notes"), kMaxNotes);
            QSqlQuery open = run(
                _db, QStringLiteral("SELECT id, data FROM shifts WHERE user_id = ? AND closed_at IS NULL"), {c.userId});
            if (!open.next())
                return message(422, QStringLiteral("没有进行中的班次"));
            const qint64 id = open.value(0).toLongLong();
            Json data = vjson::parse(open.value(1).toString());
            // The totals are computed a last time and stored with the shift, which fixes the
            // figures as they stood at closing.
            const Json totals = _shiftTotals(id);
            for (const auto &[key, value] : totals.items())
                data[key] = value;
            const double due = totals["total_net_received"].get<double>();
            data["cash_balance"] = cashBalance;
            data["online_balance"] = onlineBalance;
            // A positive difference is a surplus, a negative one a shortage. With 300 due, 245
            // counted in cash and 50 online, it is -5.
            data["difference"] = r2(cashBalance + onlineBalance - due);
            data["notes"] = notes.toStdString();
            // The closing time and the final data go into one UPDATE, so a shift is not marked
            // closed without its figures.
            run(_db, QStringLiteral("UPDATE shifts SET closed_at = ?, data = ? WHERE id = ?"),
                {_now(), dumpText(data), id});
            data["id"] = id;
            return jsonResponse(200, ok(data));
        },
        true);
}
