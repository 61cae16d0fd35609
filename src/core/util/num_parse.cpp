/*
 * Starts from 0 and overwrites it only for a number or text, so other kinds reach the final finite
 * check still as 0.
 */
#include "core/util/num_parse.h"

#include <QString>

#include <cmath>

namespace num_parse {

double numOrZero(const Json &value)
{
    double d = 0;
    if (value.is_number()) {
        d = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        d = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok)
            return 0;
    }
    return std::isfinite(d) ? d : 0;
}

} // namespace num_parse
