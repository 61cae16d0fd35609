/*
 * Turns a scanned or typed code into a product, first by asking the server and, when it is not
 * known how the request ended, from the local copy of the catalogue. Both sources are read through
 * VornScanHit::fromAnswer, so a hit looks the same either way. resolve puts either a hit or an
 * error in its result, and a hit may still say that nothing matched.
 */
#include "core/catalogue/vorn_barcode_api.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/catalogue/vorn_catalogue_copy.h"
#include "core/util/json_num.h"
#include "core/util/record_fields.h"

using namespace record_fields;

VornScanHit VornScanHit::fromAnswer(const Json &body)
{
    const Json &data = body.is_object() && body.contains("data") ? body["data"] : body;
    if (!data.is_object() || !isTrue(vjson::at(data, "matched")) || !vjson::at(data, "product").is_object())
        return noMatch();
    VornScanHit hit;
    hit.matched = true;
    hit.product = data["product"];
    hit.kind = text(vjson::at(data, "kind"));
    hit.unitName = text(vjson::at(data, "unit_name"));
    hit.unitRate = jsonDoubleOrNull(vjson::at(data, "unit_rate"));
    hit.boxInner = jsonIntOrNull(vjson::at(data, "box_inner"));
    hit.variantId = jsonIntOrNull(vjson::at(data, "variant_id"));
    if (const Json &variant = vjson::at(data, "variant"); variant.is_object()) {
        hit.variant = variant;
        // Some answers name the variant only inside its object.
        if (!hit.variantId)
            hit.variantId = jsonIntOrNull(vjson::at(variant, "id"));
    }
    return hit;
}

ProductRow VornScanHit::productRow() const
{
    return product ? ProductRow::fromJson(*product) : ProductRow{};
}

std::optional<ProductVariant> VornScanHit::variantRow() const
{
    if (!variant)
        return std::nullopt;
    return ProductVariant::fromJson(*variant);
}

QCoro::Task<VornScanResult> VornBarcodeApi::resolve(QString code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        VornScanResult empty;
        empty.error = kEmptyCode;
        co_return empty;
    }
    Json body = Json::object();
    body["barcode"] = vjson::key(trimmed);
    const ApiResult result = co_await _client->post(ApiPaths::productByCode, std::move(body));
    VornScanResult out;
    if (result.ok()) {
        // An answer without a match still sets hit, with matched false, so callers must test
        // hasProduct and not just hit.
        out.hit = VornScanHit::fromAnswer(result.data());
        co_return out;
    }
    // A definite refusal by the server goes straight to the error below. The copy is asked only if
    // it was made from the same server and store.
    if (_copy && result.error()->outcomeUnknown()) {
        if (const std::optional<QDateTime> asOf = _copy->copiedAt(_client->baseUrl(), _client->storeId())) {
            // An empty result means the copy could not be read; a code it does not know comes back
            // as a hit without a match.
            if (std::optional<VornScanHit> hit = _copy->byCode(trimmed)) {
                out.hit = std::move(*hit);
                out.hit->stockAsOf = asOf;
                out.offlineAsOf = asOf;
                co_return out;
            }
        }
    }
    out.error = result.error()->userMessage();
    co_return out;
}
