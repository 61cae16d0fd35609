#pragma once

#include "core/util/json.h"

// Lenient reading of the numbers of back-office list rows.
namespace num_parse {

// Absent, null, non-numeric text and other kinds give 0; a number gives itself; a text is trimmed
// and read as a floating number. A value that is not finite ("1e309") gives 0 as well.
double numOrZero(const Json &value);

} // namespace num_parse
