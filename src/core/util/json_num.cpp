/*
 * Reads JSON numbers and numeric text as either a qint64 or a double, and gives no value for other
 * kinds. The integer and double readers all go through jsonNum, so what counts as a number is
 * decided in one place. They then convert the variant, and the readers with a fallback use it
 * where no value came back.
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
    // Whole numbers are tried first so that "9007199254740993" keeps its last digit, which a
    // double would lose; "12.5" fails here and is read as a double.
    bool ok = false;
    const qint64 i = text.toLongLong(&ok, 10);
    if (ok)
        return i;
    const double d = text.toDouble(&ok);
    if (ok && std::isfinite(d))
        return d;
    return std::nullopt;
}

// 2.5 gives 3 and -2.5 gives -3. Both limits lie just inside the qint64 range, so the final cast
// cannot overflow. NaN would pass both tests, so jsonNum must reject it beforehand.
qint64 roundHalfAway(double d)
{
    const double r = std::round(d);
    // Saturate instead of overflowing on absurd server values.
    if (r >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (r <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(r);
}

} // namespace

std::optional<JsonNumber> jsonNum(const Json &value)
{
    // nlohmann counts unsigned numbers as integers too: look at them first.
    if (value.is_number_unsigned()) {
        // 9223372036854775808 is one above the qint64 maximum, so it becomes a double, which
        // jsonIntOrNull then caps at that maximum.
        const auto u = value.get<quint64>();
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
    const auto n = jsonNum(value);
    if (!n)
        return std::nullopt;
    if (const auto *i = std::get_if<qint64>(&*n))
        return *i;
    return roundHalfAway(std::get<double>(*n));
}

qint64 jsonInt(const Json &value, qint64 fallback)
{
    return jsonIntOrNull(value).value_or(fallback);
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
