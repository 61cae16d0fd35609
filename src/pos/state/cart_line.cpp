/*
 * Works out a cart line's amount, missing serials and merge key, and makes changed copies that
 * leave the original line untouched.
 */
#include "pos/state/cart_line.h"

#include <cmath>

double CartLine::net() const
{
    // The discount is for the whole line: 12.5 × 2 − 30 is −5, which becomes 0.
    const double value = price * quantity - discount;
    return value < 0 ? 0 : value;
}

bool CartLine::snMissing() const
{
    // Quantity 1.5 needs two serials.
    return snRequired && quantity > 0 && serials.size() < std::ceil(quantity);
}

QString CartLine::mergeKey() const
{
    // The prefix keeps combo 5 ("c5#2") apart from product 5 ("5#2").
    if (comboId >= 1)
        return QStringLiteral("c%1#%2").arg(comboId).arg(variantId);
    return QStringLiteral("%1#%2").arg(productId).arg(variantId);
}

CartLine CartLine::withQuantity(double q) const
{
    CartLine c = *this;
    c.quantity = q;
    return c;
}

CartLine CartLine::withPrice(double p) const
{
    CartLine c = *this;
    c.price = p;
    return c;
}

CartLine CartLine::withDiscount(double d) const
{
    CartLine c = *this;
    c.discount = d;
    return c;
}

CartLine CartLine::withSerials(QStringList s) const
{
    CartLine c = *this;
    c.serials = std::move(s);
    return c;
}

CartLine CartLine::withName(QString n) const
{
    CartLine c = *this;
    c.name = std::move(n);
    return c;
}
