#pragma once

#include "core/util/json.h"

#include <optional>
#include <variant>

// Every lenient number read from the server goes through these readers, one policy for all:
// - what counts as a number: a JSON number, or a text that, once trimmed, reads as an integer or as a
//   decimal; a value that is not finite (NaN, infinity, "1e309") and every other kind of value
//   (blank text, true, null, arrays, objects) counts as missing;
// - missing gives the caller's fallback (0 unless told otherwise), or nothing for the OrNull readers;
// - an integer from a fraction is rounded with halves away from zero (2.5 → 3, -2.5 → -3), or cut
//   towards zero by the Truncated readers where a field is read that way (ids and counts of some
//   rows); beyond the 64-bit range it is held at the nearest end;
// - amounts come back as they were sent: rounding money to cents is the caller's business.
using JsonNumber = std::variant<qint64, double>;

std::optional<JsonNumber> jsonNum(const Json &value);
qint64 jsonInt(const Json &value, qint64 fallback = 0);
std::optional<qint64> jsonIntOrNull(const Json &value);
qint64 jsonIntTruncated(const Json &value, qint64 fallback = 0);
std::optional<qint64> jsonIntTruncatedOrNull(const Json &value);
double jsonDouble(const Json &value, double fallback = 0.0);
std::optional<double> jsonDoubleOrNull(const Json &value);
