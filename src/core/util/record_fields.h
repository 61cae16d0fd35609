#pragma once

#include "core/util/json.h"

#include <QString>

#include <initializer_list>
#include <optional>
#include <string_view>

// Readers shared by the typed records. Server rows are read leniently: a missing or null key takes
// the record's default, texts may come as numbers. Numbers are read with json_num.
namespace record_fields {

// The value under the first of the keys that is present and not null; null when none is.
const Json &first(const Json &object, std::initializer_list<std::string_view> keys);

// The text form of the value (a number as its JSON text), or nothing when missing or null.
std::optional<QString> text(const Json &value);
QString textOr(const Json &value, const QString &fallback);

// Text trimmed; blank counts as nothing.
std::optional<QString> trimmedText(const Json &value);

// Only a string or a number counts as text here (a phone number may come as a number); any
// other kind of value is nothing.
std::optional<QString> scalarText(const Json &value);

// Only the JSON value true.
inline bool isTrue(const Json &value)
{
    return value.is_boolean() && value.get<bool>();
}

} // namespace record_fields
