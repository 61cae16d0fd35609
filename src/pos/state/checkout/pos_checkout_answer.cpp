#include "pos/state/checkout/pos_checkout_answer.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/json_num.h"

std::optional<qint64> PosCheckoutAnswer::saleIdOf(const Json &answer)
{
    const Json &data = vjson::at(answer, "data");
    if (!data.is_object())
        return std::nullopt;
    const Json &id = vjson::at(data, "id");
    // A number or numeric text, as every other id is read; a fraction is cut off.
    return jsonIntTruncatedOrNull(id.is_null() ? vjson::at(vjson::at(data, "sale"), "id") : id);
}

PosCheckoutAnswer PosCheckoutAnswer::read(const ApiResult &answer)
{
    const auto &error = answer.error();
    if (!error) {
        const std::optional<qint64> id = saleIdOf(answer.data());
        return id ? PosCheckoutAnswer{Outcome::booked, id} : PosCheckoutAnswer{Outcome::unknown, std::nullopt};
    }
    if (error->status == 409)
        return {Outcome::alreadyBooked, std::nullopt};
    if (error->kind == ApiErrorKind::network || error->kind == ApiErrorKind::timeout)
        return {Outcome::unknown, std::nullopt};
    // A 2xx the client could not read (nested too deep) arrived after the server handled the sale.
    if (error->status && *error->status >= 200 && *error->status <= 299)
        return {Outcome::unknown, std::nullopt};
    return {Outcome::refused, std::nullopt};
}

QCoro::Task<PosSaleLookUp> PosSaleLookUp::ask(VornApiClient *api, QString clientOrderNo)
{
    if (!api)
        co_return PosSaleLookUp{};
    const ApiResult found = co_await api->get(ApiPaths::checkoutByClientNo(clientOrderNo));
    if (!found.ok())
        co_return PosSaleLookUp{found.error()->status == 404, std::nullopt};
    const std::optional<qint64> id = PosCheckoutAnswer::saleIdOf(found.data());
    co_return PosSaleLookUp{id.has_value(), id};
}
