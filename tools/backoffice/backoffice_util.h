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

// What one request may carry; beyond these a request is refused with 422.
inline constexpr int kMaxSaleLines = 1000;
inline constexpr double kMaxMoney = 10'000'000;
inline constexpr double kMaxQuantity = 100'000;
inline constexpr int kMaxNotes = 500;
inline constexpr int kMaxName = 100;
inline constexpr int kMaxCode = 64;
inline constexpr int kMaxSearch = 64;
inline constexpr int kMaxSerials = 1000;

using FieldErrors = QList<QPair<QString, QString>>;

inline QByteArray ok(const Json &data)
{
    return vjson::dump(Json{{"data", data}});
}

inline HttpResponse message(int status, const QString &text)
{
    return jsonResponse(status, vjson::dump(Json{{"message", text.toStdString()}}));
}

inline QByteArray fieldErrorBody(const FieldErrors &errors)
{
    Json e = Json::object();
    for (const auto &[field, text] : errors)
        e[field.toStdString()] = Json::array({text.toStdString()});
    return vjson::dump(Json{{"message", errors.first().second.toStdString()}, {"errors", e}});
}

inline HttpResponse fieldErrors(const FieldErrors &errors)
{
    return jsonResponse(422, fieldErrorBody(errors));
}

// Refusals raised from anywhere in a handler; the server answers them with their status.
[[noreturn]] inline void fail(int status, const QString &text)
{
    throw HttpError{status, vjson::dump(Json{{"message", text.toStdString()}})};
}

[[noreturn]] inline void failFields(const FieldErrors &errors)
{
    throw HttpError{422, fieldErrorBody(errors)};
}

[[noreturn]] inline void failField(const QString &field, const QString &text)
{
    failFields({{field, text}});
}

// The request body as a JSON object; anything else (not JSON, nested too deep, not an object) is
// refused. An empty body counts as an empty object.
inline Json bodyOf(const HttpRequest &request)
{
    if (request.body.trimmed().isEmpty())
        return Json::object();
    Json body = vjson::parse(request.body);
    if (body.is_discarded() || !body.is_object())
        fail(400, QStringLiteral("请求内容不是有效的 JSON 对象"));
    return body;
}

// Typed readers: absent or null gives nothing (or the fallback); a value of the wrong type is a 422
// on the field, never converted into something else.
inline std::optional<double> number(const Json &object, const char *key, const QString &field)
{
    const Json &v = vjson::at(object, key);
    if (v.is_null())
        return std::nullopt;
    std::optional<double> out;
    if (v.is_number()) {
        out = v.get<double>();
    } else if (v.is_string()) {
        const QString text = vjson::textOf(v).trimmed();
        bool good = false;
        const double d = text.toDouble(&good);
        if (good)
            out = d;
    }
    if (!out || !std::isfinite(*out))
        failField(field, QStringLiteral("格式不正确"));
    return out;
}

// A finite amount between 0 and max.
inline double amount(const Json &object, const char *key, const QString &field, double fallback = 0,
                     double max = kMaxMoney)
{
    const std::optional<double> v = number(object, key, field);
    if (!v)
        return fallback;
    if (*v < 0 || *v > max)
        failField(field, QStringLiteral("金额无效"));
    return *v;
}

// A record id: a whole, non-negative number (or its digits as text).
inline std::optional<qint64> id(const Json &object, const char *key, const QString &field)
{
    const Json &v = vjson::at(object, key);
    if (v.is_null())
        return std::nullopt;
    if (v.is_number_integer() && v.get<qint64>() >= 0)
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d >= 0 && d < 9e15 && std::floor(d) == d)
            return qint64(d);
    }
    if (v.is_string()) {
        bool good = false;
        const qint64 n = vjson::textOf(v).trimmed().toLongLong(&good);
        if (good && n >= 0)
            return n;
    }
    failField(field, QStringLiteral("格式不正确"));
}

// Text of at most maxLength characters; absent gives an empty text.
inline QString text(const Json &object, const char *key, const QString &field, int maxLength)
{
    const Json &v = vjson::at(object, key);
    if (v.is_null())
        return {};
    if (!v.is_string())
        failField(field, QStringLiteral("格式不正确"));
    const QString t = vjson::textOf(v);
    if (t.size() > maxLength)
        failField(field, QStringLiteral("内容过长（最多 %1 个字符）").arg(maxLength));
    return t;
}

inline bool flag(const Json &object, const char *key, const QString &field)
{
    const Json &v = vjson::at(object, key);
    if (v.is_null())
        return false;
    if (!v.is_boolean())
        failField(field, QStringLiteral("格式不正确"));
    return v.get<bool>();
}

// The search term of a list request, trimmed; a very long one is refused.
inline QString searchTerm(const HttpRequest &request, const QString &key = QStringLiteral("search"))
{
    const QString term = request.queryValue(key).trimmed();
    if (term.size() > kMaxSearch)
        failField(key, QStringLiteral("搜索内容过长（最多 %1 个字符）").arg(kMaxSearch));
    return term;
}

// A LIKE pattern that finds the term as plain text: % and _ match only themselves (ESCAPE '\').
inline QString likeContains(const QString &term)
{
    QString escaped = term;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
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

// How many base units one unit of this name holds ("箱" of 12): the rate of the product's (or its
// variant's) case code of that name; any other unit name is the base unit itself.
inline double unitRate(QSqlDatabase &db, qint64 productId, qint64 variantId, const QString &unitName)
{
    if (unitName.isEmpty())
        return 1;
    QSqlQuery q = run(db,
                      QStringLiteral("SELECT unit_rate FROM codes WHERE product_id = ? AND unit_name = ? AND "
                                     "(variant_id = ? OR variant_id = 0) ORDER BY variant_id DESC LIMIT 1"),
                      {productId, unitName, variantId});
    const double rate = q.next() ? q.value(0).toDouble() : 1;
    return rate > 0 ? rate : 1;
}

} // namespace bo
