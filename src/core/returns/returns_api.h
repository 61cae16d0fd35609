#pragma once

#include "core/api/api_result.h"
#include "core/returns/recent_order.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class VornApiClient;

// A return as it is sent: the sale items and how many of each come back, under a number of the
// till's making that the server refunds once however often it is sent.
struct ReturnRequest {
    struct Item {
        qint64 saleItemId = 0;
        double quantity = 0;

        bool operator==(const Item &) const = default;
    };

    QString returnNo;
    QList<Item> items;

    Json toJson() const;
};

// What the server booked for a return.
struct ReturnBooked {
    // "refund_amount"; absent when the answer names none.
    std::optional<double> refundAmount;
    // Where the refund went (channel → amount, the member balance under "member"), when the
    // server says.
    std::optional<QHash<QString, double>> channels;
    // What the return took off the customer's debt instead of paying out.
    double debtReduced = 0;

    // The answer as a whole; the split may sit under its "data".
    static ReturnBooked fromJson(const Json &answer);
};

// The back office's sales-return calls, typed: the recent sales it still allows to be returned,
// and booking a return with its refund. The server decides what may be returned and refunds.
class ReturnsApi final {
public:
    // How many recent sales the returns page lists.
    static constexpr int kRecentLimit = 30;

    struct RecentOrders {
        // In the server's order.
        QList<RecentOrder> orders;
        // The failure's text when the list could not be read.
        std::optional<QString> error;
    };

    struct Returned {
        // Set when the server booked the return.
        std::optional<ReturnBooked> booked;
        // Set otherwise; its outcomeUnknown() tells whether the server may have booked it anyway.
        std::optional<ApiException> error;
    };

    explicit ReturnsApi(VornApiClient *api);

    QCoro::Task<RecentOrders> recentOrders();
    // Never retried by the client on its own: a return moves money.
    QCoro::Task<Returned> returnSale(qint64 orderId, ReturnRequest request);

private:
    QPointer<VornApiClient> _api;
};
