#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string_view>

// Server data and request bodies keep their key order: pay tiles arrive in the server's order and
// payload keys go out in a fixed order.
using Json = nlohmann::ordered_json;

// A present value of the wrong JSON type where the code needs a definite type.
class JsonFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace vjson {

// The value under key, or a null value when the object lacks it (or is no object).
const Json &at(const Json &object, std::string_view key);

inline bool present(const Json &value)
{
    return !value.is_null();
}

std::string key(const QString &text);
QString qstr(const std::string &text);

// The text form of any JSON value: a string as it is, other values as their JSON text.
QString textOf(const Json &value);

// Text or absent; a present value of another type is a format error.
std::optional<QString> optText(const Json &object, std::string_view key);

// A JSON number truncated to an integer, or fallback when absent; other types are format errors.
qint64 intOr(const Json &object, std::string_view key, qint64 fallback);

// Deepest nesting of arrays and objects that parse accepts; no real answer or request comes close.
inline constexpr int kMaxDepth = 256;

// Whether the text's arrays and objects nest at most maxDepth deep (strings are skipped).
bool nestsWithin(const QByteArray &utf8, int maxDepth);

// Parses without throwing; anything that is not JSON, or nests deeper than kMaxDepth, gives a
// discarded value.
Json parse(const QByteArray &utf8);
Json parse(const QString &text);

QByteArray dump(const Json &value);

} // namespace vjson
