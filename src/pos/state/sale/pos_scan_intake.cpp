#include "pos/state/sale/pos_scan_intake.h"

#include "core/catalogue/catalog_records.h"
#include "core/catalogue/catalogue_api.h"
#include "core/catalogue/vorn_barcode_api.h"
#include "core/session/vorn_server_reachability.h"
#include "pos/state/sale/pos_cart.h"

namespace {

// The stock the scanned goods leave from: the variant's own when the server gave one.
bool soldOut(const ProductRow &row, const std::optional<ProductVariant> &variant)
{
    if (variant && variant->stock)
        return *variant->stock <= 0;
    return row.outOfStock();
}

} // namespace

PosScanIntake::PosScanIntake(PosCart *cart, VornBarcodeApi barcodes, VornServerReachability *server, QObject *parent)
    : QObject(parent)
    , _cart(cart)
    , _barcodes(barcodes)
    , _server(server)
{
}

QString PosScanIntake::notFound(const QString &code)
{
    return QStringLiteral("未找到条码 ") + code + QStringLiteral(" 对应的商品");
}

QString PosScanIntake::outOfStock(const QString &name)
{
    return QStringLiteral("「") + name + QStringLiteral("」库存不足，已加入购物车，请先入库或改从其他仓库出货");
}

void PosScanIntake::_sound(ScanTone tone)
{
    Q_EMIT sounded(tone);
    // Rings on its own; the next scan does not wait for the bell.
    ScanFeedback::play(tone);
}

QCoro::Task<ScanOutcome> PosScanIntake::take(QString code, PosLineMatchOptions options, VariantChooser choose)
{
    QPointer<PosScanIntake> self(this);
    ScanOutcome out;
    code = code.trimmed();
    out.payCode = PayCodeRecognizer::recognize(code);
    if (out.payCode.isPayCode()) {
        // A pay code is the customer's money: never looked up, and never charged while the server
        // cannot be reached.
        if (_server && _server->isDown()) {
            out.kind = ScanOutcome::Kind::payCodeOffline;
            out.warning = CatalogueApi::kPayCodeOffline;
        } else {
            out.kind = ScanOutcome::Kind::payCode;
        }
        co_return out;
    }
    // A copy of this frame's own: the look-up reads its members after it resumes.
    VornBarcodeApi barcodes = _barcodes;
    auto lookup = barcodes.resolve(code);
    const VornScanResult result = co_await std::move(lookup);
    if (!self || !_cart)
        co_return out;
    out.offlineAsOf = result.offlineAsOf;
    if (!result.hit || !result.hit->hasProduct()) {
        _sound(ScanTone::fail);
        out.kind = ScanOutcome::Kind::notFound;
        out.warning = result.error.value_or(notFound(code));
        co_return out;
    }
    // Judged when the answer is in: of two scans of one code in flight together, the first answer
    // processed adds and the other is the repeat.
    ScanFeedback &feedback = ScanFeedback::instance();
    if (feedback.isDuplicate(code)) {
        _sound(ScanTone::duplicate);
        out.kind = ScanOutcome::Kind::duplicate;
        out.warning = kRepeat;
        co_return out;
    }
    const VornScanHit &hit = *result.hit;
    const ProductRow row = hit.productRow();
    std::optional<ProductVariant> variant = hit.variantRow();
    CartLine line;
    if (PosLineBuilder::needsVariantChoice(hit)) {
        std::optional<ProductVariant> chosen;
        if (choose) {
            auto choosing = choose(row, hit.stockAsOf);
            chosen = co_await std::move(choosing);
        }
        if (!self || !_cart || !chosen) {
            out.kind = ScanOutcome::Kind::cancelled;
            co_return out;
        }
        variant = std::move(chosen);
        line = PosLineBuilder::match(row, variant, variant->id, hit.unitName, hit.unitRate, options);
    } else {
        line = PosLineBuilder::match(hit, options);
    }
    _cart->add(line);
    out.kind = ScanOutcome::Kind::added;
    if (soldOut(row, variant))
        out.warning = outOfStock(line.name);
    _sound(ScanTone::ok);
    feedback.remember(code);
    co_return out;
}
