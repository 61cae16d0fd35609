/*
 * Turns catalogue rows and scan hits into cart lines of quantity 1 with no discount. Each path
 * starts from the same base line and then sets price, image and stock, so a field added to the
 * base reaches them all. A chosen variant is laid over the finished product line, while a scan hit
 * is unpacked and priced by piece and package rate. Nothing is kept between calls.
 */
#include "pos/state/sale/pos_line_builder.h"

#include "core/catalogue/vorn_barcode_api.h"

#include <QStringList>

namespace {

QString unitFor(const ProductRow &row, const std::optional<QString> &unitName)
{
    // Trimming only decides whether the name is blank; a name that passes keeps its outer spaces.
    if (unitName && !unitName->trimmed().isEmpty())
        return *unitName;
    return row.unit.isEmpty() ? QStringLiteral("件") : row.unit;
}

CartLine common(const ProductRow &row, const std::optional<QString> &unitName)
{
    CartLine line;
    line.productId = row.id;
    line.name = row.name;
    line.sku = row.code;
    line.barcode = row.barcode;
    line.unitName = unitFor(row, unitName);
    line.quantity = 1;
    line.discount = 0;
    line.snRequired = row.snRequired;
    return line;
}

} // namespace

CartLine PosLineBuilder::product(const ProductRow &row, const std::optional<QString> &unitName)
{
    CartLine line = common(row, unitName);
    line.price = row.price();
    line.imageUrl = row.imageUrl;
    line.stock = row.lineStock();
    return line;
}

CartLine PosLineBuilder::variant(const ProductRow &row, const ProductVariant &variant,
                                 const std::optional<QString> &unitName)
{
    CartLine line = product(row, unitName);
    line.sku = variant.variantCode ? variant.variantCode : row.productCode;
    line.barcode = variant.barcode ? variant.barcode : row.barcode;
    // Only a missing price falls back to the product's: a variant priced 0 sells at 0 here, unlike
    // in match.
    line.price = variant.retailPrice.value_or(row.price());
    line.variantId = variant.id;
    line.variantLabel = variant.label;
    return line;
}

CartLine PosLineBuilder::match(const ProductRow &row, const std::optional<ProductVariant> &variant,
                               std::optional<qint64> variantId, const std::optional<QString> &unitName,
                               std::optional<double> unitRate, MatchOptions options)
{
    CartLine line = common(row, unitName);
    double piece = row.price();
    // With a product price of 3.5, a variant price of 0 and a rate of 12, piece stays 3.5 and the
    // line costs 42.
    if (variant && variant->retailPrice && *variant->retailPrice > 0)
        piece = *variant->retailPrice;
    // A packaging code sells the whole package: a case of 12 is 12 pieces, variant or not.
    line.price = unitRate && *unitRate > 1 ? piece * *unitRate : piece;
    if (variant) {
        QStringList parts;
        for (const std::optional<QString> &part : {variant->color, variant->size}) {
            if (part && !part->isEmpty())
                parts << *part;
        }
        if (!parts.isEmpty()) {
            line.variantLabel = parts.join(QStringLiteral(" / "));
            line.name = row.name + QStringLiteral(" · ") + *line.variantLabel;
        }
        if (variant->variantCode)
            line.sku = variant->variantCode;
    }
    // The explicit id wins over the variant record's own; 0 means no variant.
    line.variantId = variantId ? *variantId : (variant ? variant->id : 0);
    if (options.withImage)
        line.imageUrl = row.imageUrl;
    line.stock = options.stockFromInstockOnly ? std::optional<double>(row.instock.value_or(0)) : row.lineStock();
    return line;
}

CartLine PosLineBuilder::match(const VornScanHit &hit, MatchOptions options)
{
    return match(hit.productRow(), hit.variantRow(), hit.variantId, hit.unitName, hit.unitRate, options);
}

bool PosLineBuilder::needsVariantChoice(const VornScanHit &hit)
{
    // A variant id alone settles the choice, even without the variant's record. The product row is
    // read only once the hit is known to have one.
    return hit.hasProduct() && !hit.variant && !hit.variantId && hit.productRow().soldAsVariant;
}
