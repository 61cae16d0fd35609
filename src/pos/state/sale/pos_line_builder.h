#pragma once

#include "core/catalogue/catalog_records.h"
#include "pos/state/sale/cart_line.h"

#include <optional>

struct VornScanHit;

// The small differences between the search field's scan path and the global scanner's.
struct PosLineMatchOptions {
    // Carry the product's "image_url" (the search field does; the global scanner does not).
    bool withImage = false;
    // Without "instock", read stock as 0 (global scanner) instead of "stock_quantity" or absent.
    bool stockFromInstockOnly = false;
};

// Makes the cart line for every way a product enters the sale: a tapped product row, a product
// with the variant the cashier chose, and a code the server matched (typed into the search field
// or caught by the global scanner). Both scan paths price packaging codes the same way.
class PosLineBuilder final {
public:
    using MatchOptions = PosLineMatchOptions;

    // A product without variants, or sold in the unit given (when not blank).
    static CartLine product(const ProductRow &row, const std::optional<QString> &unitName = std::nullopt);
    // A product sold as the chosen variant.
    static CartLine variant(const ProductRow &row, const ProductVariant &variant,
                            const std::optional<QString> &unitName = std::nullopt);
    // A code the server matched: the product, the variant it names if any, the package's unit and
    // its base units per package. The price is the piece price (the variant's when it has one
    // above 0, else the product's) times the unit rate when that is above 1.
    static CartLine match(const ProductRow &row, const std::optional<ProductVariant> &variant,
                          std::optional<qint64> variantId, const std::optional<QString> &unitName,
                          std::optional<double> unitRate, MatchOptions options = {});
    static CartLine match(const VornScanHit &hit, MatchOptions options = {});

    // A matched code for a product sold as variants, without the variant: the cashier must choose.
    static bool needsVariantChoice(const VornScanHit &hit);
};
