#pragma once

#include "core/util/json.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// One line of a held order, with what the cart needs to sell it again: the variant, the combo and
// the serial numbers already entered. A combo line has no product id.
struct HeldOrderItem {
    qint64 productId = 0;
    qint64 variantId = 0;
    std::optional<QString> variantLabel;
    qint64 comboId = 0;
    std::optional<QString> comboName;
    QStringList serials;
    bool snRequired = false;
    QString name;
    std::optional<QString> sku;
    std::optional<QString> barcode;
    QString unit = QStringLiteral("件");
    double price = 0;
    double quantity = 0;
    double discount = 0;

    bool operator==(const HeldOrderItem &) const = default;
};

// A cart parked on the server, as the list of holds returns it.
struct PosHeldOrder {
    QString holdKey;
    QList<HeldOrderItem> items;
    // Order discount without the round-off; when the server sends none it is what the lines,
    // the round-off and the total leave unexplained.
    double orderDiscount = 0;
    double roundOff = 0;
    double totalAmount = 0;
    std::optional<qint64> customerId;
    QString customerName;
    std::optional<qint64> warehouseId;
    QString notes;
    QString heldAt;

    static PosHeldOrder fromJson(const Json &map);

    // A copy whose lines with a blank name are named from the products looked up by id.
    PosHeldOrder withResolvedNames(const QHash<qint64, Json> &products) const;

    // Time since it was held (zero when the time is unreadable or in the future).
    std::chrono::seconds age(const QDateTime &now) const;
    // "刚刚", "N 分钟前" or "N 小时前".
    QString ageLabel(const QDateTime &now) const;
    // Held for more than an hour.
    bool isStale(const QDateTime &now) const { return age(now) > std::chrono::hours(1); }

    bool operator==(const PosHeldOrder &) const = default;
};
