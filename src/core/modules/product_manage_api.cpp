/*
 * Reads the category list and saves products through the API client, using one body for both
 * creating and editing. Both calls return before any request when the client is gone.
 */
#include "core/modules/product_manage_api.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"

// Empty texts are sent as empty strings; only an unset category is left out.
Json ProductDraft::toJson() const
{
    Json b = Json::object();
    b["store_id"] = storeId;
    b["name"] = name.toStdString();
    b["barcode"] = barcode.toStdString();
    b["product_code"] = productCode.toStdString();
    b["spec"] = spec.toStdString();
    b["unit"] = unit.toStdString();
    b["cost_price"] = costPrice;
    b["retail_price"] = retailPrice;
    b["desc_cn"] = remark.toStdString();
    b["status"] = enabled;
    if (categoryId)
        b["category_id"] = *categoryId;
    return b;
}

ProductManageApi::ProductManageApi(VornApiClient *api)
    : _api(api)
{
}

QCoro::Task<std::optional<QList<CategoryRow>>> ProductManageApi::categories()
{
    if (!_api)
        co_return std::nullopt;
    auto request = _api->get(ApiPaths::categories);
    const ApiResult result = co_await std::move(request);
    if (!result.ok())
        co_return std::nullopt;
    // An empty list means the server has no categories to give, unlike the empty optional of a
    // failure.
    QList<CategoryRow> rows;
    for (const Json &row : VornApiClient::extractList(result.data()))
        rows << CategoryRow::fromJson(row);
    co_return rows;
}

QCoro::Task<std::optional<ApiException>> ProductManageApi::save(std::optional<qint64> productId, ProductDraft draft)
{
    // The failure is built by hand because an empty result would read as saved.
    if (!_api) {
        ApiException e;
        e.kind = ApiErrorKind::network;
        co_return e;
    }
    const Json body = draft.toJson();
    auto request = productId ? _api->put(ApiPaths::product(*productId), body) : _api->post(ApiPaths::products, body);
    const ApiResult result = co_await std::move(request);
    if (result.ok())
        co_return std::nullopt;
    co_return result.error();
}
