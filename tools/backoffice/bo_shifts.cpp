// Shifts.
#include "backoffice.h"
#include "backoffice_util.h"

#include <QDateTime>

using namespace bo;

void Backoffice::_shiftRoutes()
{
    const QStringList shift = {QStringLiteral("pos.shift")};
    _guard("GET", QStringLiteral("/api/attendance/shift-status"), shift, [this](const HttpRequest &, const Caller &c) {
        QSqlQuery q =
            run(_db,
                QStringLiteral(
                    "SELECT id, opened_at, data FROM shifts WHERE user_id = ? AND closed_at IS NULL ORDER BY id DESC"),
                {c.userId});
        if (!q.next())
            return jsonResponse(200, ok(Json{{"open", false}}));
        Json answer = vjson::parse(q.value(2).toString());
        answer["id"] = q.value(0).toLongLong();
        answer["open"] = true;
        return jsonResponse(200, ok(answer));
    });
    _guard(
        "POST", QStringLiteral("/api/attendance/shift/open"), shift,
        [this](const HttpRequest &r, const Caller &c) {
            const Json body = bodyOf(r);
            const double openingCash = amount(body, "opening_cash", QStringLiteral("opening_cash"));
            QSqlQuery open =
                run(_db, QStringLiteral("SELECT id FROM shifts WHERE user_id = ? AND closed_at IS NULL"), {c.userId});
            if (open.next())
                return message(422, QStringLiteral("已有未结束的班次"));
            const qint64 now = _now();
            const Json data = {
                {"opening_cash", openingCash},
                {"opened_at",
                 QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}};
            QSqlQuery q =
                run(_db, QStringLiteral("INSERT INTO shifts (user_id, store_id, opened_at, data) VALUES (?, ?, ?, ?)"),
                    {c.userId, c.storeId, now, dumpText(data)});
            Json answer = data;
            answer["id"] = q.lastInsertId().toLongLong();
            return jsonResponse(200, ok(answer));
        },
        true);
    _guard(
        "POST", QStringLiteral("/api/attendance/shift/close"), shift,
        [this](const HttpRequest &r, const Caller &c) {
            const Json body = bodyOf(r);
            const double closingCash = amount(body, "closing_cash", QStringLiteral("closing_cash"));
            QSqlQuery open = run(
                _db, QStringLiteral("SELECT id, data FROM shifts WHERE user_id = ? AND closed_at IS NULL"), {c.userId});
            if (!open.next())
                return message(422, QStringLiteral("没有进行中的班次"));
            const qint64 id = open.value(0).toLongLong();
            Json data = vjson::parse(open.value(1).toString());
            Json totals = Json::object();
            int count = 0;
            for (const Json &sale : jsonRows(_db, QStringLiteral("SELECT data FROM sales WHERE shift_id = ?"), {id})) {
                ++count;
                for (const Json &p : vjson::at(sale, "payments")) {
                    const std::string m = vjson::textOf(vjson::at(p, "method")).toStdString();
                    totals[m] = r2(jsonDouble(vjson::at(totals, m)) + jsonDouble(vjson::at(p, "amount")));
                }
            }
            data["totals"] = totals;
            data["sale_count"] = count;
            data["closing_cash"] = closingCash;
            run(_db, QStringLiteral("UPDATE shifts SET closed_at = ?, data = ? WHERE id = ?"),
                {_now(), dumpText(data), id});
            data["id"] = id;
            return jsonResponse(200, ok(data));
        },
        true);
}
