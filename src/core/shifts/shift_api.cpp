/*
 * Sends the shift calls through VornApiClient and turns each outcome into a typed status or a text
 * to show. Each call checks _api first: it is a QPointer, so it turns null once the client is
 * destroyed, and the call then answers with a network failure's text.
 */
#include "core/shifts/shift_api.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"

namespace {

// The exception is built only for its wording and is not thrown, so a lost client reads like a
// failed connection.
QString unreachable()
{
    ApiException e;
    e.kind = ApiErrorKind::network;
    return e.userMessage();
}

std::optional<QString> failureText(const ApiResult &result)
{
    if (result.ok())
        return std::nullopt;
    return result.error()->userMessage();
}

} // namespace

Json ShiftApi::OpenRequest::toJson() const
{
    Json body = Json::object();
    if (warehouseId)
        body["warehouse_id"] = *warehouseId;
    body["start_cash"] = startCash;
    body["start_wechat"] = startWechat;
    body["start_alipay"] = startAlipay;
    return body;
}

Json ShiftApi::CloseRequest::toJson() const
{
    return {{"cash_balance", cashBalance}, {"online_balance", onlineBalance}, {"notes", notes.toStdString()}};
}

ShiftApi::ShiftApi(VornApiClient *api)
    : _api(api)
{
}

QCoro::Task<ShiftApi::Loaded> ShiftApi::status()
{
    Loaded out;
    if (!_api) {
        out.error = unreachable();
        co_return out;
    }
    auto request = _api->get(ApiPaths::shiftStatus);
    const ApiResult result = co_await std::move(request);
    // On failure out.status keeps its defaults and isOpen() is false, so error must be checked to
    // tell "unknown" from "no shift".
    if (!result.ok())
        out.error = result.error()->userMessage();
    else
        out.status = ShiftStatus::fromJson(vjson::at(result.data(), "data"));
    co_return out;
}

QCoro::Task<std::optional<QString>> ShiftApi::open(OpenRequest request)
{
    if (!_api)
        co_return unreachable();
    auto call = _api->post(ApiPaths::shiftOpen, request.toJson());
    co_return failureText(co_await std::move(call));
}

QCoro::Task<std::optional<QString>> ShiftApi::close(CloseRequest request)
{
    if (!_api)
        co_return unreachable();
    auto call = _api->post(ApiPaths::shiftClose, request.toJson());
    co_return failureText(co_await std::move(call));
}
