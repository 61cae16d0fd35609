/*
 * Sends a coupon code to the server and turns the answer into a CouponCheck. A missing client and
 * a failed call also come back as refusals, so the caller has one shape to handle and a message to
 * show each time.
 */
#include "core/checkout/coupon_api.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/json_num.h"

CouponCheck CouponCheck::refused(const QString &reason)
{
    CouponCheck c;
    c.message = reason;
    return c;
}

CouponCheck CouponCheck::fromJson(const Json &root)
{
    const Json &inner = vjson::at(root, "data");
    const Json &answer = inner.is_object() ? inner : root;
    std::optional<double> value = jsonDoubleOrNull(vjson::at(answer, "discount"));
    // The second key is read only when the first gives no number: a discount of 0 beside a
    // discount_amount of 5 is still refused.
    if (!value)
        value = jsonDoubleOrNull(vjson::at(answer, "discount_amount"));
    if (value.value_or(0) <= 0)
        return refused(QStringLiteral("该优惠券没有可抵扣的金额"));
    CouponCheck c;
    c.accepted = true;
    c.discount = *value;
    const Json &couponId = vjson::at(answer, "coupon_id");
    c.couponId = vjson::present(couponId) ? jsonInt(couponId) : jsonInt(vjson::at(answer, "id"));
    const Json &message = vjson::at(answer, "message");
    c.message = message.is_string() && !message.get<std::string>().empty() ? vjson::qstr(message.get<std::string>())
                                                                           : QStringLiteral("优惠券已应用");
    return c;
}

CouponApi::CouponApi(VornApiClient *api)
    : _api(api)
{
}

QCoro::Task<CouponCheck> CouponApi::validate(QString code, double cartTotal)
{
    // The QPointer turns null when the client is destroyed, so this also covers a client that went
    // away after construction.
    if (!_api)
        co_return CouponCheck::refused(QStringLiteral("网络连接失败，请检查网络后重试"));
    Json body = Json::object();
    body["code"] = code.toStdString();
    body["cart_total"] = cartTotal;
    auto call = _api->post(ApiPaths::couponValidate, std::move(body));
    const ApiResult result = co_await std::move(call);
    if (!result.ok())
        co_return CouponCheck::refused(result.error()->userMessage());
    co_return CouponCheck::fromJson(result.data());
}
