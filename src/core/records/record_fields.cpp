/*
 * Turns single JSON values into text or whole numbers, keeping absence apart from a real value.
 * The text readers build on one another, from text through textOr to trimmedText, while
 * truncatedInt goes through jsonNum.
 */
#include "core/records/record_fields.h"

#include "core/util/json_num.h"

#include <cmath>
#include <limits>

namespace record_fields {

const Json &first(const Json &object, std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys) {
        const Json &value = vjson::at(object, key);
        if (!value.is_null())
            return value;
    }
    // A static gives the returned reference something to point at after the call ends.
    static const Json null;
    return null;
}

std::optional<QString> text(const Json &value)
{
    if (value.is_null() || value.is_discarded())
        return std::nullopt;
    return vjson::textOf(value);
}

QString textOr(const Json &value, const QString &fallback)
{
    return text(value).value_or(fallback);
}

std::optional<QString> trimmedText(const Json &value)
{
    const QString t = textOr(value, QString()).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

std::optional<QString> scalarText(const Json &value)
{
    if (value.is_string() || value.is_number())
        return vjson::textOf(value);
    return std::nullopt;
}

qint64 truncatedInt(const Json &value, qint64 fallback)
{
    const auto n = jsonNum(value);
    if (!n)
        return fallback;
    if (const auto *i = std::get_if<qint64>(&*n))
        return *i;
    const double d = std::trunc(std::get<double>(*n));
    // The cut-offs lie just inside the qint64 range of about ±9.223e18, because casting a double
    // outside that range is undefined: 1e19 gives the maximum, while -3.7 has simply been cut to
    // -3.
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

} // namespace record_fields
