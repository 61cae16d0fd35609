#pragma once

#include "core/util/json.h"

#include <optional>
#include <variant>

// Lenient readers for server numbers that arrive as JSON numbers or as numeric text.
using JsonNumber = std::variant<qint64, double>;

std::optional<JsonNumber> jsonNum(const Json &value);
qint64 jsonInt(const Json &value, qint64 fallback = 0);
std::optional<qint64> jsonIntOrNull(const Json &value);
double jsonDouble(const Json &value, double fallback = 0.0);
std::optional<double> jsonDoubleOrNull(const Json &value);
