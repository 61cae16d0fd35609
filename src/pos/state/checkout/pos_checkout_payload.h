#pragma once

#include "core/util/json.h"
#include "pos/state/checkout/pos_pay_method.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class PosCart;
class VornClock;

struct PosSubmitOptions {
    std::optional<double> receivedAmount;
    QString notes;
    std::optional<QString> wechatOutTradeNo;
    // Channel key → amount, for mixed payments.
    QList<QPair<QString, double>> payAmount;
};

// Who may leave part of a sale unpaid: only a known customer, whose account takes the rest. The
// checkout and the submission ask the same question and give the same answer: short by more than
// kMoneyTolerance is short.
struct PosCreditRule {
    // The text to show when a walk-in customer pays less than is due; nothing otherwise.
    static std::optional<QString> walkInShortfall(double due, double received, bool hasCustomer);
};

// The checkout request of a sale, keys in the order the back office and the offline queue expect.
// A key is added in one place here, in its order.
struct PosCheckoutPayload {
    // The sale's identity and the money collected for it, beside the cart.
    struct Sale {
        QString clientOrderNo;
        std::optional<QString> heldKey;
        std::optional<QString> wechatOutTradeNo;
    };
    static Json build(const PosCart &cart, PosPayMethod method, const PosSubmitOptions &options, const Sale &sale);
    // "POS", the clock's time in microseconds, the number of lines and the sum of their product
    // ids. The time part never repeats within a run: two sales made in the same millisecond (or
    // on a clock a test holds still) still get two numbers.
    static QString newClientOrderNo(const PosCart &cart, const VornClock &clock);
};
