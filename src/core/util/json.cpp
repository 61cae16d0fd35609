/*
 * Bridges Qt types and nlohmann JSON for field reads, parsing and dumping. The typed readers go
 * through at(), which turns a missing key or a non-object into null, so they treat both as absent
 * and throw JsonFormatError for a present value that does not fit. Parsing reports failure through
 * a discarded value instead, which callers have to check for.
 */
#include "core/util/json.h"

#include <cmath>

namespace vjson {

const Json &at(const Json &object, std::string_view key)
{
    // Gives failed lookups something lasting to refer to. A successful lookup refers into object,
    // which must outlive the result.
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

std::string key(const QString &text)
{
    return text.toStdString();
}

QString qstr(const std::string &text)
{
    return QString::fromStdString(text);
}

QString textOf(const Json &value)
{
    if (value.is_string())
        return qstr(value.get<std::string>());
    // Null comes out as the text "null", so callers that want it treated as absent test for it
    // first.
    return qstr(value.dump());
}

std::optional<QString> optText(const Json &object, std::string_view key)
{
    const Json &v = at(object, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        throw JsonFormatError("\"" + std::string(key) + "\" is not text");
    return qstr(v.get<std::string>());
}

qint64 intOr(const Json &object, std::string_view key, qint64 fallback)
{
    const Json &v = at(object, key);
    if (v.is_null())
        return fallback;
    // Must come before the integer test, which also accepts unsigned values. Larger numbers are
    // capped: 18446744073709551615 gives 9223372036854775807.
    if (v.is_number_unsigned())
        return static_cast<qint64>(std::min<quint64>(v.get<quint64>(), INT64_MAX));
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        // Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3. The bound lies just under
        // 2^63, beyond which the cast would be undefined.
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            throw JsonFormatError("\"" + std::string(key) + "\" is out of range");
        return static_cast<qint64>(d);
    }
    throw JsonFormatError("\"" + std::string(key) + "\" is not a number");
}

bool nestsWithin(const QByteArray &utf8, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Scanning bytes is enough, since every byte of a multi-byte UTF-8 character is above the
    // ASCII range and cannot pass for a quote or bracket.
    for (const char c : utf8) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // Counts the level being opened: [[1]] passes with maxDepth 2 and fails with 1.
            // Whether bracket kinds match is left to the parser.
            if (++depth > maxDepth)
                return false;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

Json parse(const QByteArray &utf8)
{
    // The parser and the value's destructor recurse per level: a hostile answer nested deep enough
    // overflows the stack, so deeper input is refused before parsing.
    if (!nestsWithin(utf8, kMaxDepth))
        return Json(Json::value_t::discarded);
    // The last argument turns exceptions off, so malformed text also yields a discarded value.
    return Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
}

Json parse(const QString &text)
{
    return parse(text.toUtf8());
}

QByteArray dump(const Json &value)
{
    // Replace rather than throw on invalid UTF-8 that reached a string.
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace vjson
