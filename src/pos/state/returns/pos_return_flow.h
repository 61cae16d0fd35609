#pragma once

#include "core/returns/recent_order.h"
#include "core/returns/returns_api.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class VornApiClient;

// One line of a return as the refund slip prints it.
struct PosReturnLine {
    // Name with the variant's colour and size.
    QString title;
    double quantity = 0;
    double unitPrice = 0;
    double amount = 0;
};

// A return the server booked: the amount refunded and what came back.
struct PosRefund {
    double amount = 0;
    QList<PosReturnLine> lines;
    // Where the refund went, when the server says: channel → amount, the member balance under
    // "member". Without it the order's own tender decides.
    std::optional<QHash<QString, double>> channels = std::nullopt;
    // What the return took off the customer's debt instead of paying out.
    double debtReduced = 0;

    // The part paid back in cash from the drawer.
    double cash(const RecentOrder &order) const;
    // The part put back on the member's balance.
    double toBalance() const { return channels ? channels->value(QStringLiteral("member")) : 0; }
};

// One sales return, from the quantities typed to the refund. The return number is made once and
// sent with every attempt, so the server refunds it once however often it is resent; after an
// attempt whose outcome is unknown the order's returnable quantities are read again first.
class PosReturnFlow final : public QObject {
    Q_OBJECT
public:
    PosReturnFlow(VornApiClient *api, RecentOrder order, QObject *parent = nullptr);

    const RecentOrder &order() const { return _order; }
    QString returnNo() const { return _returnNo; }
    // Whether the last attempt's outcome is unknown (the server may have booked it).
    bool unsettled() const { return _unsettled.has_value(); }

    // What a typed quantity counts for the expected refund: 0 when it does not read as a number.
    static double typedQuantity(const QString &text);
    // Σ unit price × discount factor × quantity, to the cent, over the quantities above 0.
    double refundTotal(const QHash<qint64, QString> &quantities) const;
    // Why these quantities cannot be sent, or nothing.
    std::optional<QString> validate(const QHash<qint64, QString> &quantities) const;

    struct Outcome {
        std::optional<double> refund;
        std::optional<QString> error;
        // What was returned, when the refund was booked.
        QList<PosReturnLine> lines;
        // Where the refund went and the debt it lowered, as the server answered (see PosRefund).
        std::optional<QHash<QString, double>> channels = std::nullopt;
        double debtReduced = 0;

        // The refund as booked; nothing when the return failed.
        std::optional<PosRefund> booked() const
        {
            return refund ? std::optional(PosRefund{*refund, lines, channels, debtReduced}) : std::nullopt;
        }
    };
    // The lines these quantities return, priced as the refund is.
    QList<PosReturnLine> linesFor(const QHash<qint64, QString> &quantities) const;
    // Sends the return; a refund on success, else the text to show.
    QCoro::Task<Outcome> submit(QHash<qint64, QString> quantities);
    // Reads the order again from the recent orders; false when it could not be read.
    QCoro::Task<bool> reload();

Q_SIGNALS:
    void orderChanged();

private:
    ReturnsApi _api;
    RecentOrder _order;
    QString _returnNo;
    // The items of an attempt whose answer never came: sent again unchanged, the server answers
    // what it did with them.
    std::optional<QList<ReturnRequest::Item>> _unsettled;
};
