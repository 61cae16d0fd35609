#pragma once

#include "core/util/json_num.h"

// The number reader of the back-office list rows: the lenient reading of json_num, 0 when missing.
namespace num_parse {

inline double numOrZero(const Json &value)
{
    return jsonDouble(value, 0.0);
}

} // namespace num_parse
