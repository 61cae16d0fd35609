#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One line of the sale in progress, held by value in the cart.
struct CartLine {
    qint64 productId = 0;
    QString name;
    std::optional<QString> sku;
    std::optional<QString> barcode;
    QString unitName = QStringLiteral("件");
    qint64 variantId = 0;
    std::optional<QString> variantLabel;
    QStringList serials;
    bool snRequired = false;
    qint64 comboId = 0;
    std::optional<QString> comboName;
    double price = 0;
    double quantity = 1;
    double discount = 0;
    std::optional<QString> imageUrl;
    std::optional<double> stock;

    // price × quantity − discount, never below 0.
    double net() const;
    // The product needs serials and fewer were entered than whole units (2.5 units need 3).
    bool snMissing() const;
    // A quantity as the till shows it: whole numbers without decimals, others with 2 ("2", "1.50").
    static QString quantityText(double quantity);
    // "c5#0" for a combo, "42#7" for product 42 in variant 7; a second line of the same product and
    // variant in another unit or at another unit price carries a tag: "42#7~1".
    QString mergeKey() const;
    // The key without the tag: what the product and variant alone make.
    QString baseKey() const;
    // Set by the cart when it keeps this line apart from one with the same base key; it never
    // changes afterwards, so the key stays put when the price is edited.
    QString keyTag;
};
