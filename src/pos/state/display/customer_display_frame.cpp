/*
 * Builds the frame the customer window shows, either from the cart or from a finished payment, and
 * derives its status and headline amount from the fields set.
 */
#include "pos/state/display/customer_display_frame.h"

CustomerDisplayFrame CustomerDisplayFrame::ofCart(const PosCart &cart, const QString &shopName, const Idle &idle)
{
    CustomerDisplayFrame frame;
    frame.shopName = shopName;
    frame.idle = idle;
    frame.totals = cart.totals();
    const QList<CartLine> lines = cart.lines();
    frame.lines.reserve(lines.size());
    for (const CartLine &line : lines)
        frame.lines << Line{line.name, line.quantity, PosCart::roundTo2(line.net())};
    return frame;
}

CustomerDisplayFrame CustomerDisplayFrame::ofPaid(double amount, double change)
{
    CustomerDisplayFrame frame;
    frame.paid = Paid{amount, change};
    return frame;
}

CustomerDisplayFrame::Status CustomerDisplayFrame::status() const
{
    // Checked first: a paid frame has no lines and would otherwise count as idle.
    if (paid)
        return Status::paid;
    return lines.isEmpty() ? Status::idle : Status::shopping;
}

double CustomerDisplayFrame::total() const
{
    // A paid frame's totals are left at their defaults, so the amount has to come from paid.
    return paid ? paid->amount : totals.payable;
}
