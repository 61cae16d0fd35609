/*
 * Rounds amounts to cents and writes them as grouped text.
 */
#include "core/util/money.h"

#include <cmath>

double roundToCents(double yuan)
{
    return std::round(yuan * 100) / 100;
}

QString moneyNumber(double value, int decimals)
{
    const bool negative = value < 0;
    const QString fixed = QString::number(std::fabs(value), 'f', decimals);
    const qsizetype dot = fixed.indexOf(QLatin1Char('.'));
    const QString integer = dot < 0 ? fixed : fixed.left(dot);
    QString out;
    for (qsizetype i = 0; i < integer.size(); ++i) {
        const qsizetype fromEnd = integer.size() - i;
        // A comma goes where a multiple of three digits remains: 1234567 gets them at i = 1 and 4,
        // while i > 0 keeps 123456 from starting with one.
        if (i > 0 && fromEnd % 3 == 0)
            out += QLatin1Char(',');
        out += integer[i];
    }
    if (dot >= 0)
        out += fixed.mid(dot);
    return negative ? QLatin1Char('-') + out : out;
}

QString moneyText(double value)
{
    return QStringLiteral("¥") + moneyNumber(value);
}
