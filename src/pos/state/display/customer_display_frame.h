#pragma once

#include "platform/pref_keys.h"
#include "pos/state/sale/pos_cart.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the customer window is to show, as the till knows it: the cart's lines and totals while
// shopping (or the idle screen when it is empty), or the paid screen after a sale. Only the display
// bus turns it into the message the customer window reads.
struct CustomerDisplayFrame {
    enum class Status { idle, shopping, paid };

    struct Line {
        QString name;
        double quantity = 0;
        // What the customer pays for the line: after its own discount.
        double amount = 0;
        bool operator==(const Line &) const = default;
    };
    // The idle screen's shop settings, sent with every full frame.
    struct Idle {
        QStringList adImages;
        QString welcome;
        int adInterval = int(PrefKeys::adInterval.fallback);
        bool operator==(const Idle &) const = default;
    };
    // The sale just paid: its amount and the change handed back (0 when none).
    struct Paid {
        double amount = 0;
        double change = 0;
        bool operator==(const Paid &) const = default;
    };

    QString shopName;
    QList<Line> lines;
    CartTotals totals;
    Idle idle;
    // Set on the paid screen, which carries nothing else.
    std::optional<Paid> paid;

    static CustomerDisplayFrame ofCart(const PosCart &cart, const QString &shopName, const Idle &idle);
    static CustomerDisplayFrame ofPaid(double amount, double change = 0);

    Status status() const;
    // The amount in large type: payable while shopping, the amount paid on the paid screen.
    double total() const;

    bool operator==(const CustomerDisplayFrame &) const = default;
};
