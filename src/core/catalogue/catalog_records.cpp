/*
 * Builds catalogue records from JSON objects and derives the figures the till shows from them,
 * such as stock and a combo's saving. Each fromJson reads its keys from one object, and a product
 * hands the entries of its variant list on to ProductVariant::fromJson. The optional figures let
 * the accessors tell a missing value from 0 and pick a fallback.
 */
#include "core/catalogue/catalog_records.h"

#include "core/util/json_num.h"
#include "core/util/record_fields.h"

#include <cmath>

using namespace record_fields;

ProductVariant ProductVariant::fromJson(const Json &map)
{
    ProductVariant v;
    v.id = jsonInt(vjson::at(map, "id"));
    const Json &status = vjson::at(map, "status");
    // The type is tested before get<bool>, which throws on any other type; a status of null or the
    // number 0 therefore leaves the variant on sale.
    v.onSale = !(status.is_boolean() && !status.get<bool>());
    v.color = trimmedText(vjson::at(map, "color"));
    v.size = trimmedText(vjson::at(map, "size"));
    v.barcode = trimmedText(vjson::at(map, "barcode"));
    v.variantCode = trimmedText(vjson::at(map, "variant_code"));
    v.retailPrice = jsonDoubleOrNull(vjson::at(map, "retail_price"));
    v.stock = jsonDoubleOrNull(first(map, {"stock", "instock"}));
    QStringList parts;
    // The trim only tests for blank, the text joins as it came: "Red" and "M" give "Red / M",
    // "Red" with a blank size gives "Red".
    for (const char *key : {"color", "size"}) {
        const QString part = textOr(vjson::at(map, key), QString());
        if (!part.trimmed().isEmpty())
            parts << part;
    }
    if (!parts.isEmpty())
        v.label = parts.join(QStringLiteral(" / "));
    return v;
}

ProductRow ProductRow::fromJson(const Json &map)
{
    ProductRow p;
    p.id = jsonInt(vjson::at(map, "id"));
    p.name = textOr(vjson::at(map, "name"), QString());
    p.code = text(first(map, {"product_code", "sku"}));
    p.productCode = text(vjson::at(map, "product_code"));
    p.barcode = text(vjson::at(map, "barcode"));
    p.unit = textOr(vjson::at(map, "unit"), p.unit);
    p.retailPrice = jsonDoubleOrNull(vjson::at(map, "retail_price"));
    p.wholesalePrice = jsonDoubleOrNull(vjson::at(map, "wholesale_price"));
    p.instock = jsonDoubleOrNull(vjson::at(map, "instock"));
    p.stockQuantity = jsonDoubleOrNull(vjson::at(map, "stock_quantity"));
    if (const Json &stock = vjson::at(map, "stock"); stock.is_array()) {
        // Entries that are not objects add nothing, and an empty list still sets the sum, to 0.
        double sum = 0;
        for (const Json &entry : stock) {
            if (entry.is_object())
                sum += jsonDouble(vjson::at(entry, "quantity"));
        }
        p.stockListSum = sum;
    }
    p.imageUrl = text(vjson::at(map, "image_url"));
    p.image = text(vjson::at(map, "image"));
    p.snRequired = isTrue(vjson::at(map, "sn_required"));
    if (const Json &variants = vjson::at(map, "variants"); variants.is_array() && !variants.empty()) {
        // Set from the list itself, not from the entries kept, so it can be true while variants is
        // empty.
        p.soldAsVariant = true;
        for (const Json &entry : variants) {
            if (entry.is_object())
                p.variants << ProductVariant::fromJson(entry);
        }
    }
    return p;
}

double ProductRow::shownStock() const
{
    if (instock)
        return *instock;
    // Rounding hides the binary noise of the summing: 0.1 + 0.2 shows as 0.3, not
    // 0.30000000000000004.
    if (stockListSum)
        return std::round(*stockListSum * 10000) / 10000;
    return 0;
}

QList<ProductVariant> ProductRow::variantsOnSale() const
{
    QList<ProductVariant> onSale;
    for (const ProductVariant &v : variants) {
        if (v.onSale)
            onSale << v;
    }
    return onSale;
}

ComboRow ComboRow::fromJson(const Json &map)
{
    ComboRow c;
    c.id = jsonInt(vjson::at(map, "id"));
    c.name = textOr(vjson::at(map, "name"), QString());
    c.comboPrice = jsonDouble(vjson::at(map, "combo_price"));
    c.memberTotal = jsonDoubleOrNull(first(map, {"original_price", "total_price"}));
    const Json &sellable = first(map, {"sellable", "available_qty"});
    // A sellable of 0 must stay apart from null: 0 stops the sale in canSell, null becomes 999 and
    // allows it.
    c.sellable = sellable.is_null() ? kUnknownSellable : jsonInt(sellable, 0);
    return c;
}

double ComboRow::saving() const
{
    const double members = memberTotal.value_or(0);
    // A missing total counts as 0 and so saves nothing; members of 120 against a price of 99 save
    // 21.
    return members > comboPrice ? members - comboPrice : 0;
}

CategoryRow CategoryRow::fromJson(const Json &map)
{
    return {jsonInt(vjson::at(map, "id")), textOr(vjson::at(map, "name"), QString())};
}
