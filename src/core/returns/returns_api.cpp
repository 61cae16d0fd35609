/*
 * Carries the returns page's two server calls: listing recent sales and booking a return. Each
 * checks that the API client still exists, awaits the request and converts the answer into a small
 * result struct. Failures are reported inside that struct, as text for the list and as the whole
 * exception for a booking.
 */
#include "core/returns/returns_api.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/json_num.h"

namespace {

// A vanished client is reported as a network error, so callers handle it like any other failed
// request.
ApiException unreachable()
{
    ApiException e;
    e.kind = ApiErrorKind::network;
    return e;
}

} // namespace

Json ReturnRequest::toJson() const
{
    Json lines = Json::array();
    for (const Item &item : items)
        lines.push_back(Json{{"sale_item_id", item.saleItemId}, {"return_quantity", item.quantity}});
    return {{"return_no", returnNo.toStdString()}, {"items", lines}};
}

ReturnBooked ReturnBooked::fromJson(const Json &answer)
{
    ReturnBooked booked;
    if (const Json &amount = vjson::at(answer, "refund_amount"); !amount.is_null())
        booked.refundAmount = jsonDouble(amount);
    const Json &data = vjson::at(answer, "data");
    // The split is read from "data" when that is an object, else from the top level; the refund
    // amount always comes from the top level.
    const Json &split = data.is_object() ? data : answer;
    if (const Json &channels = vjson::at(split, "refund_channels"); channels.is_object()) {
        // Set even for an empty object, so "no channels" stays distinct from "server did not say".
        booked.channels.emplace();
        for (const auto &[channel, value] : channels.items())
            booked.channels->insert(vjson::qstr(channel), jsonDouble(value));
    }
    booked.debtReduced = jsonDouble(vjson::at(split, "debt_reduced"));
    return booked;
}

ReturnsApi::ReturnsApi(VornApiClient *api)
    : _api(api)
{
}

QCoro::Task<ReturnsApi::RecentOrders> ReturnsApi::recentOrders()
{
    RecentOrders out;
    // The pointer is weak and turns null once the client is destroyed.
    if (!_api) {
        out.error = unreachable().userMessage();
        co_return out;
    }
    auto request = _api->get(ApiPaths::recentOrders, {{QStringLiteral("limit"), QString::number(kRecentLimit)}});
    const ApiResult result = co_await std::move(request);
    if (!result.ok()) {
        out.error = result.error()->userMessage();
        co_return out;
    }
    for (const Json &entry : VornApiClient::extractList(result.data())) {
        if (entry.is_object())
            out.orders << RecentOrder::fromJson(entry);
    }
    co_return out;
}

QCoro::Task<ReturnsApi::Returned> ReturnsApi::returnSale(qint64 orderId, ReturnRequest request)
{
    Returned out;
    if (!_api) {
        out.error = unreachable();
        co_return out;
    }
    auto call = _api->post(ApiPaths::saleReturn(orderId), request.toJson());
    const ApiResult result = co_await std::move(call);
    // Exactly one of booked and error is filled, whichever way the call ends.
    if (result.ok())
        out.booked = ReturnBooked::fromJson(result.data());
    else
        out.error = *result.error();
    co_return out;
}
