#pragma once

#include "core/util/json.h"

#include <QString>

#include <optional>

// What the server has booked for the open shift. Amounts missing or unreadable count 0.
struct ShiftRecord {
    double totalCash = 0;
    double totalWechat = 0;
    double totalAlipay = 0;
    double totalBank = 0;
    double totalDebtCreated = 0;
    double totalNetReceived = 0;
    // The live figures when the server sends them as numbers, else the booked totals.
    qint64 salesCount = 0;
    double salesAmount = 0;
    QString warehouseName;
    // What the payment codes held at opening and what returns paid back through them.
    double startWechat = 0;
    double startAlipay = 0;
    double refundWechat = 0;
    double refundAlipay = 0;

    static ShiftRecord fromJson(const Json &map);

    // Due at hand-over: the server's net when it gives one, else sales less new debt.
    double netDue() const { return totalNetReceived > 0 ? totalNetReceived : salesAmount - totalDebtCreated; }
    // What the counted fields start from. Online: the codes' opening balances and takings less
    // their refunds. Cash: the rest of the server's net due (so an honest count matches it), or
    // without a net, the cash taken less new debt.
    double expectedOnline() const
    {
        return startWechat + startAlipay + totalWechat + totalAlipay - refundWechat - refundAlipay;
    }
    double expectedCash() const
    {
        return totalNetReceived > 0 ? totalNetReceived - expectedOnline() : totalCash - totalDebtCreated;
    }
    // Counted less due, to the cent.
    double difference(double countedCash, double countedOnline) const;

    bool operator==(const ShiftRecord &) const = default;
};

// The answer to "is a shift open", read from the answer's "data".
struct ShiftStatus {
    bool hasOpenShift = false;
    std::optional<ShiftRecord> shift;

    static ShiftStatus fromJson(const Json &data);

    // Open only when the server says so and sends the shift.
    bool isOpen() const { return hasOpenShift && shift.has_value(); }

    bool operator==(const ShiftStatus &) const = default;
};
