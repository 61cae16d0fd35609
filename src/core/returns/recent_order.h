#pragma once

#include "core/util/json.h"

#include <QList>
#include <QString>

#include <optional>

// One item of a recent sale, as the returns page offers it.
struct RecentOrderItem {
    // The sale item's id; items without one are not offered for return.
    qint64 id = 0;
    // "product_name", else "name", else "商品".
    QString name = QStringLiteral("商品");
    // What can still be returned.
    double quantity = 0;
    double unitPrice = 0;
    double subtotal = 0;
    // Colour and size of a variant ("黑色 / M"), empty for a plain product.
    QString spec;

    bool returnable() const { return id >= 1; }

    bool operator==(const RecentOrderItem &) const = default;
};

// A recent sale that the server lists for returns; the server decides what may be returned.
struct RecentOrder {
    qint64 id = 0;
    // Display texts carry the page's own placeholders when missing.
    QString orderNo = QStringLiteral("-");
    double totalAmount = 0;
    QString payMethodLabel = QStringLiteral("-");
    std::optional<QString> createdAt;
    QString customerName = QStringLiteral("散客");
    bool canReturn = false;
    bool returnExpired = false;
    std::optional<QString> refundDeadline;
    // Applied to unit prices for refunds.
    double discountFactor = 1.0;
    QList<RecentOrderItem> items;

    static RecentOrder fromJson(const Json &map);

    QList<RecentOrderItem> returnableItems() const;
    // Paid in cash: its refund is cash from the drawer.
    bool paidInCash() const;
    // The name with the variant's colour and size, as the cashier reads it.
    static QString itemTitle(const RecentOrderItem &item)
    {
        return item.spec.isEmpty() ? item.name : item.name + QStringLiteral(" · ") + item.spec;
    }

    bool operator==(const RecentOrder &) const = default;
};
