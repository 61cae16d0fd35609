/*
 * Reads the back office's JSON into purchase options and products, and turns a purchase request
 * into the body that books it. A call returns early when the client is gone; otherwise it awaits
 * one request and unpacks the result. Failures travel differently: the option lists carry a
 * message, the product search gives an empty list, and booking hands back the whole ApiException.
 */
#include "core/modules/purchase_api.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/num_parse.h"
#include "core/util/record_fields.h"

using namespace record_fields;

namespace {

// The network kind lets callers treat a missing client like a lost connection, though no request
// was sent.
ApiException unreachable()
{
    ApiException e;
    e.kind = ApiErrorKind::network;
    return e;
}

} // namespace

PurchaseOption PurchaseOption::fromJson(const Json &map)
{
    PurchaseOption o;
    o.id = jsonIntTruncated(vjson::at(map, "id"));
    o.name = textOr(vjson::at(map, "name"), QString());
    return o;
}

PurchaseProduct PurchaseProduct::fromJson(const Json &map)
{
    PurchaseProduct p;
    p.id = jsonIntTruncated(vjson::at(map, "id"));
    p.name = textOr(vjson::at(map, "name"), QString());
    p.barcode = textOr(vjson::at(map, "barcode"), QString());
    const Json &unit = vjson::at(map, "unit");
    // Null, a number or an empty string leaves the struct's default unit in place.
    if (unit.is_string() && !unit.get<std::string>().empty())
        p.unit = vjson::textOf(unit);
    // A cost that reads as 0 makes unitCost() fall back: cost 0 with retail 12.5 gives 12.5.
    p.costPrice = num_parse::numOrZero(vjson::at(map, "cost_price"));
    p.retailPrice = num_parse::numOrZero(vjson::at(map, "retail_price"));
    return p;
}

Json PurchaseRequest::toJson() const
{
    Json lines = Json::array();
    for (const Item &line : items) {
        Json item = {{"product_id", line.productId},
                     {"quantity", line.quantity},
                     {"unit_price", line.unitPrice},
                     {"subtotal", line.subtotal}};
        if (line.unit != QStringLiteral("件"))
            item["unit_name"] = line.unit.toStdString();
        lines.push_back(item);
    }
    Json body = Json::object();
    // An unset id is sent as an explicit null, so the key is present either way.
    body["warehouse_id"] = warehouseId ? Json(*warehouseId) : Json();
    body["supplier_id"] = supplierId ? Json(*supplierId) : Json();
    // Sent as the caller set it, not summed from the lines; the caller keeps it in step with the
    // subtotals.
    body["total_amount"] = totalAmount;
    body["notes"] = "";
    body["items"] = lines;
    body["client_purchase_no"] = clientPurchaseNo.toStdString();
    return body;
}

PurchaseApi::PurchaseApi(VornApiClient *api)
    : _api(api)
{
}

QCoro::Task<PurchaseApi::Options> PurchaseApi::_options(QString path)
{
    Options out;
    // This check covers the moment before the request; nothing after the await reads _api again.
    if (!_api) {
        out.error = unreachable().userMessage();
        co_return out;
    }
    auto request = _api->get(path, {{QStringLiteral("per_page"), QString::number(kOptionsPage)}});
    const ApiResult result = co_await std::move(request);
    if (!result.ok()) {
        out.error = result.error()->userMessage();
        co_return out;
    }
    for (const Json &row : VornApiClient::extractList(result.data()))
        out.rows << PurchaseOption::fromJson(row);
    co_return out;
}

QCoro::Task<PurchaseApi::Options> PurchaseApi::warehouses()
{
    // Not a coroutine itself: it passes on the task of _options(), which holds its own copy of the
    // path.
    return _options(ApiPaths::warehouses);
}

QCoro::Task<PurchaseApi::Options> PurchaseApi::suppliers()
{
    return _options(ApiPaths::suppliers);
}

QCoro::Task<QList<PurchaseProduct>> PurchaseApi::searchProducts(QString text)
{
    QList<PurchaseProduct> found;
    if (!_api)
        co_return found;
    auto request = _api->get(ApiPaths::products, {{QStringLiteral("search"), text},
                                                  {QStringLiteral("per_page"), QString::number(kSearchPage)}});
    const ApiResult result = co_await std::move(request);
    // A failed search and one without matches look the same to the caller.
    if (result.ok()) {
        for (const Json &row : VornApiClient::extractList(result.data()))
            found << PurchaseProduct::fromJson(row);
    }
    co_return found;
}

QCoro::Task<std::optional<ApiException>> PurchaseApi::create(PurchaseRequest request)
{
    if (!_api)
        co_return unreachable();
    // The order carries its own number, so a retry after a lost answer books it once.
    ApiPostOptions options;
    // Resending is harmless only while the retry carries the same clientPurchaseNo, so a caller
    // must keep the number between attempts.
    options.idempotent = true;
    auto call = _api->post(ApiPaths::purchases, request.toJson(), options);
    const ApiResult result = co_await std::move(call);
    if (result.ok())
        co_return std::nullopt;
    co_return result.error();
}
