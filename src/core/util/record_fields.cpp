/*
 * Lenient readers for record values, built on one another: trimmedText on textOr, textOr on text,
 * which takes a value of any kind, unlike scalarText.
 */
#include "core/util/record_fields.h"

namespace record_fields {

const Json &first(const Json &object, std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys) {
        const Json &value = vjson::at(object, key);
        // Only null is passed over; false, 0 or an empty string ends the search.
        if (!value.is_null())
            return value;
    }
    // Static because the caller gets a reference that must outlive this call.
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

} // namespace record_fields
