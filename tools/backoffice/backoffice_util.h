#pragma once

// Helpers shared by the back office's route files.
#include "core/util/json.h"
#include "core/util/json_num.h"
#include "http_server.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <stdexcept>

namespace bo {

inline const QString kConnection = QStringLiteral("vorn_backoffice");

inline QByteArray ok(const Json &data)
{
    return vjson::dump(Json{{"data", data}});
}

inline HttpResponse message(int status, const QString &text)
{
    return jsonResponse(status, vjson::dump(Json{{"message", text.toStdString()}}));
}

inline HttpResponse fieldErrors(const QList<QPair<QString, QString>> &errors)
{
    Json e = Json::object();
    for (const auto &[field, text] : errors)
        e[field.toStdString()] = Json::array({text.toStdString()});
    return jsonResponse(422, vjson::dump(Json{{"message", errors.first().second.toStdString()}, {"errors", e}}));
}

inline QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
    return q;
}

inline QList<Json> jsonRows(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {})
{
    QList<Json> out;
    QSqlQuery q = run(db, sql, binds);
    while (q.next())
        out << vjson::parse(q.value(0).toString());
    return out;
}

inline QString dumpText(const Json &j)
{
    return QString::fromUtf8(vjson::dump(j));
}

inline QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

inline QByteArray passwordHash(const QString &password, const QByteArray &salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 20000, 32).toHex();
}

// A page of rows with the paging conventions the till reads.
inline Json paged(const QList<Json> &all, const HttpRequest &request, int defaultPerPage = 20)
{
    const int perPage = std::clamp(
        int(jsonInt(Json(request.queryValue(QStringLiteral("per_page")).toStdString()), defaultPerPage)), 1, 200);
    const int total = int(all.size());
    const int last = std::max(1, (total + perPage - 1) / perPage);
    const int page =
        std::clamp(int(jsonInt(Json(request.queryValue(QStringLiteral("page")).toStdString()), 1)), 1, last);
    Json items = Json::array();
    for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
        items.push_back(all[i]);
    return Json{{"items", items},
                {"meta", {{"current_page", page}, {"last_page", last}, {"total", total}, {"per_page", perPage}}}};
}

inline bool matches(const Json &row, const QString &search, std::initializer_list<const char *> keys)
{
    if (search.isEmpty())
        return true;
    for (const char *k : keys) {
        const Json &v = vjson::at(row, k);
        if (!v.is_null() && vjson::textOf(v).contains(search, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

inline double r2(double x)
{
    return std::round(x * 100) / 100;
}

} // namespace bo
