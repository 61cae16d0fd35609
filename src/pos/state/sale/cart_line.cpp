/*
 * Derives a cart line's net amount, missing-serial check, merge keys and displayed quantity from
 * its own fields, changing none of them.
 */
#include "pos/state/sale/cart_line.h"

#include <cmath>

double CartLine::net() const
{
    const double value = price * quantity - discount;
    return value < 0 ? 0 : value;
}

bool CartLine::snMissing() const
{
    return snRequired && quantity > 0 && serials.size() < std::ceil(quantity);
}

QString CartLine::mergeKey() const
{
    if (!keyTag.isEmpty())
        return baseKey() + QLatin1Char('~') + keyTag;
    return baseKey();
}

QString CartLine::baseKey() const
{
    // A combo's key leaves out productId, so "c5#0" cannot collide with product 5's "5#0".
    if (comboId >= 1)
        return QStringLiteral("c%1#%2").arg(comboId).arg(variantId);
    return QStringLiteral("%1#%2").arg(productId).arg(variantId);
}

QString CartLine::quantityText(double quantity)
{
    return quantity == std::floor(quantity) ? QString::number(qint64(quantity)) : QString::number(quantity, 'f', 2);
}
