/*
 * Turns loosely typed JSON values into numbers. Every reader goes through jsonNum, which yields an
 * exact 64-bit integer where it can, a finite double otherwise, or nothing. The integer readers
 * differ only in how they make a double whole, and the fallback readers wrap the OrNull ones.
 */
#include "core/util/json_num.h"

#include <QString>

#include <cmath>
#include <limits>

namespace {

std::optional<JsonNumber> fromText(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Integers are tried first because a double loses digits above 2^53, which would alter long
    // ids. "12.6" fails here and becomes a double, later read as 13 rounded or 12 truncated.
    const qint64 i = text.toLongLong(&ok, 10);
    if (ok)
        return i;
    const double d = text.toDouble(&ok);
    if (ok && std::isfinite(d))
        return d;
    return std::nullopt;
}

// Held at the ends instead of overflowing on absurd server values.
qint64 saturated(double whole)
{
    // The bounds lie just inside the 64-bit range, about 9.22e18, so the cast below cannot
    // overflow. It also relies on jsonNum letting no NaN through.
    if (whole >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (whole <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(whole);
}

template <typename Whole>
std::optional<qint64> integerOf(const Json &value, Whole whole)
{
    const auto n = jsonNum(value);
    if (!n)
        return std::nullopt;
    if (const auto *i = std::get_if<qint64>(&*n))
        return *i;
    return saturated(whole(std::get<double>(*n)));
}

} // namespace

std::optional<JsonNumber> jsonNum(const Json &value)
{
    // nlohmann counts unsigned numbers as integers too: look at them first.
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        // Larger values would turn negative in a signed integer; as doubles they reach saturated
        // and end at the maximum.
        if (u <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(u);
        return static_cast<double>(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        return d;
    }
    if (value.is_string())
        return fromText(QString::fromStdString(value.get<std::string>()));
    return std::nullopt;
}

std::optional<qint64> jsonIntOrNull(const Json &value)
{
    return integerOf(value, [](double d) { return std::round(d); });
}

qint64 jsonInt(const Json &value, qint64 fallback)
{
    return jsonIntOrNull(value).value_or(fallback);
}

std::optional<qint64> jsonIntTruncatedOrNull(const Json &value)
{
    return integerOf(value, [](double d) { return std::trunc(d); });
}

qint64 jsonIntTruncated(const Json &value, qint64 fallback)
{
    return jsonIntTruncatedOrNull(value).value_or(fallback);
}

std::optional<double> jsonDoubleOrNull(const Json &value)
{
    const auto n = jsonNum(value);
    if (!n)
        return std::nullopt;
    return std::visit([](auto v) { return static_cast<double>(v); }, *n);
}

double jsonDouble(const Json &value, double fallback)
{
    return jsonDoubleOrNull(value).value_or(fallback);
}
