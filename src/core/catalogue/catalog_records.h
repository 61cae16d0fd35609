#pragma once

#include "core/util/json.h"

#include <QList>
#include <QString>

#include <optional>

// One variant of a product: a colour and size with its own code, barcode and price. Texts are
// trimmed and a blank one counts as missing.
struct ProductVariant {
    qint64 id = 0;
    // Only an explicit "status": false takes a variant off sale.
    bool onSale = true;
    std::optional<QString> color;
    std::optional<QString> size;
    std::optional<QString> barcode;
    std::optional<QString> variantCode;
    std::optional<double> retailPrice;
    // Stock of this variant in the sale's warehouse, when the server sends it.
    std::optional<double> stock;
    // Colour and size as sent, those not blank, joined by " / ": the cart line's label.
    std::optional<QString> label;

    static ProductVariant fromJson(const Json &map);
    bool operator==(const ProductVariant &) const = default;
};

// A product row of the catalogue list and of a barcode look-up.
struct ProductRow {
    qint64 id = 0;
    QString name;
    // "product_code", else "sku".
    std::optional<QString> code;
    // "product_code" alone: a variant's line falls back to it, never to "sku".
    std::optional<QString> productCode;
    std::optional<QString> barcode;
    QString unit = QStringLiteral("件");
    std::optional<double> retailPrice;
    std::optional<double> wholesalePrice;
    std::optional<double> instock;
    std::optional<double> stockQuantity;
    // Sum of the "stock" list's quantities; nothing when "stock" is no list.
    std::optional<double> stockListSum;
    std::optional<QString> imageUrl;
    std::optional<QString> image;
    bool snRequired = false;
    // "variants" is a non-empty list: the product is sold only as one of them.
    bool soldAsVariant = false;
    // The object entries of "variants", on sale or not.
    QList<ProductVariant> variants;

    static ProductRow fromJson(const Json &map);

    // Retail, else wholesale, else 0.
    double price() const { return retailPrice.value_or(wholesalePrice.value_or(0)); }
    // The stock a cart line carries: "instock", else "stock_quantity".
    std::optional<double> lineStock() const { return instock ? instock : stockQuantity; }
    // The stock shown: "instock", else the stock list's sum rounded to 4 places, else 0.
    double shownStock() const;
    bool outOfStock() const { return shownStock() <= 0; }
    // The picture of the card: "image_url", else "image".
    std::optional<QString> thumbnail() const { return imageUrl ? imageUrl : image; }
    QList<ProductVariant> variantsOnSale() const;

    bool operator==(const ProductRow &) const = default;
};

// A combo sold as one line at its own price.
struct ComboRow {
    static constexpr qint64 kUnknownSellable = 999;

    qint64 id = 0;
    QString name;
    double comboPrice = 0;
    // The members bought one by one: "original_price", else "total_price".
    std::optional<double> memberTotal;
    // How many can be sold: "sellable", else "available_qty", else unknown (999).
    qint64 sellable = kUnknownSellable;

    static ComboRow fromJson(const Json &map);

    bool canSell() const { return sellable > 0; }
    // What the combo saves against its members, 0 when it saves nothing.
    double saving() const;

    bool operator==(const ComboRow &) const = default;
};

struct CategoryRow {
    qint64 id = 0;
    QString name;

    static CategoryRow fromJson(const Json &map);
    bool operator==(const CategoryRow &) const = default;
};
