/*
 * Carries held orders to and from the server through a guarded pointer to the API client, and
 * builds the JSON body a hold is sent as. Listing parses the entries, gathers the product ids of
 * lines without a name, looks those up in a small pool of coroutines and rewrites the orders from
 * the results. The pool shares one reference-counted state that holds the queue of ids and the
 * answers. Without a client the calls return early or empty, with an error where their result has
 * room for one.
 */
#include "core/holds/holds_api.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"

#include <memory>
#include <vector>

namespace {

// A unit equal to this is left out of the body, and PosHeldOrder::fromJson fills in the same text
// for a line without one. The two must agree, or a unit could change between hold and recall.
const QString kDefaultUnit = QStringLiteral("件");

// An absent or empty text becomes JSON null, not an empty string.
Json optionalText(const std::optional<QString> &value)
{
    return value && !value->isEmpty() ? Json(value->toStdString()) : Json();
}

// The keys are ones that PosHeldOrder::fromJson reads back, so a field added here needs its
// counterpart there.
Json itemJson(const HeldOrderItem &l)
{
    Json item = Json::object();
    // A combo line is sent with product id 0 even if it carries one; the reader accepts it because
    // its combo id is above 0.
    item["product_id"] = l.comboId > 0 ? 0 : l.productId;
    item["name"] = l.name.toStdString();
    item["quantity"] = l.quantity;
    item["unit_price"] = l.price;
    if (l.unit != kDefaultUnit)
        item["unit"] = l.unit.toStdString();
    if (l.barcode && !l.barcode->isEmpty())
        item["barcode"] = l.barcode->toStdString();
    if (l.discount > 0)
        item["discount"] = l.discount;
    // What the cart needs to sell the line again as it was.
    if (l.sku && !l.sku->isEmpty())
        item["product_code"] = l.sku->toStdString();
    if (l.variantId > 0) {
        item["variant_id"] = l.variantId;
        item["variant_label"] = optionalText(l.variantLabel);
    }
    if (l.comboId > 0) {
        item["combo_id"] = l.comboId;
        item["combo_name"] = optionalText(l.comboName);
    }
    if (!l.serials.isEmpty()) {
        Json serials = Json::array();
        for (const QString &s : l.serials)
            serials.push_back(s.toStdString());
        item["serials"] = serials;
    }
    if (l.snRequired)
        item["sn_required"] = true;
    return item;
}

// The next index is read and advanced with no suspension in between, so coroutines on one thread
// never take the same position twice.
struct Lookups {
    QList<qint64> ids;
    qsizetype next = 0;
    HoldsApi::ProductLookup result;
};

// One of a few look-ups running side by side, each taking the next id until none is left.
QCoro::Task<> lookUpEach(QPointer<VornApiClient> api, std::shared_ptr<Lookups> state)
{
    // The client is checked again on each turn because it may be destroyed during the wait, which
    // turns the QPointer null and ends the loop.
    while (api && state->next < state->ids.size()) {
        const qint64 id = state->ids.at(state->next++);
        auto request = api->get(ApiPaths::product(id));
        const ApiResult result = co_await std::move(request);
        // Only a not-found answer marks an id as missing. After another failure, or a success
        // without an object, the id is in neither list, so a caller can tell "gone" from
        // "unknown".
        if (result.ok()) {
            if (const Json &data = vjson::at(result.data(), "data"); data.is_object())
                state->result.found.insert(id, data);
        } else if (result.error()->kind == ApiErrorKind::notFound) {
            state->result.missing << id;
        }
    }
}

} // namespace

Json HoldsApi::HoldRequest::toJson(bool withKey) const
{
    Json p = Json::object();
    if (warehouseId)
        p["warehouse_id"] = *warehouseId;
    Json lines = Json::array();
    for (const HeldOrderItem &item : items)
        lines.push_back(itemJson(item));
    p["cart_items"] = lines;
    // When the discount is left out, PosHeldOrder::fromJson derives one from the lines, the
    // round-off and the total it is given.
    if (orderDiscount > 0)
        p["discount"] = orderDiscount;
    if (roundOff > 0)
        p["round_off"] = roundOff;
    if (notes && !notes->isEmpty())
        p["notes"] = notes->toStdString();
    if (customerId)
        p["customer_id"] = *customerId;
    if (withKey) {
        p["hold_key"] = holdKey.toStdString();
        if (replaces)
            p["replaces"] = replaces->toStdString();
    }
    return p;
}

HoldsApi::HoldsApi(VornApiClient *api)
    : _api(api)
{
}

QCoro::Task<std::optional<QString>> HoldsApi::hold(HoldRequest request)
{
    if (!_api)
        co_return kNetworkError;
    // Sent again after a lost answer under the same key: the server keeps one hold.
    auto call = _api->post(ApiPaths::hold, request.toJson(), ApiPostOptions{true, std::nullopt, false});
    const ApiResult result = co_await std::move(call);
    if (result.ok())
        co_return std::nullopt;
    // An empty message is replaced so that a failure comes with a text to show.
    const QString message = result.error()->userMessage();
    co_return message.isEmpty() ? kNetworkError : message;
}

QCoro::Task<HoldsApi::ProductLookup> HoldsApi::lookUpProducts(QList<qint64> ids)
{
    // A few at a time: a held order of many lines never floods the server.
    auto state = std::make_shared<Lookups>();
    state->ids = ids;
    std::vector<QCoro::Task<>> running;
    // QCoro tasks start when called, so the look-ups overlap, and the loop below only waits for
    // them to end. Ten ids start four coroutines that share the queue; two ids start two.
    for (int i = 0; i < kProductLookupsAtOnce && i < ids.size(); ++i)
        running.push_back(lookUpEach(_api, state));
    for (QCoro::Task<> &t : running)
        co_await std::move(t);
    co_return ProductLookup(state->result);
}

QCoro::Task<HoldsApi::Listed> HoldsApi::list()
{
    Listed out;
    if (!_api) {
        out.error = kNetworkError;
        co_return out;
    }
    auto request = _api->get(ApiPaths::holds);
    const ApiResult result = co_await std::move(request);
    if (!result.ok()) {
        out.error = result.error()->userMessage();
        co_return out;
    }
    const Json &data = vjson::at(result.data(), "data");
    // A successful answer without an array gives an empty list and no error.
    if (!data.is_array())
        co_return out;
    QList<qint64> unnamed;
    for (const Json &entry : data) {
        if (!entry.is_object())
            continue;
        PosHeldOrder order = PosHeldOrder::fromJson(entry);
        // Without its key a hold could not be addressed again, for instance by drop.
        if (order.holdKey.isEmpty())
            continue;
        for (const HeldOrderItem &item : order.items) {
            // Each product is asked for once, however many lines share it. Combo lines are left
            // out because they are named without a product.
            if (item.productId > 0 && item.name.trimmed().isEmpty() && !unnamed.contains(item.productId))
                unnamed << item.productId;
        }
        out.orders << order;
    }
    // A failed look-up does not fail the list: the lines concerned get a label made from their
    // product id.
    if (!unnamed.isEmpty()) {
        auto lookups = lookUpProducts(unnamed);
        const ProductLookup products = co_await std::move(lookups);
        for (PosHeldOrder &order : out.orders)
            order = order.withResolvedNames(products.found);
    }
    co_return out;
}

QCoro::Task<std::optional<PosCustomer>> HoldsApi::findCustomer(qint64 id, QString name)
{
    if (!_api || name.isEmpty())
        co_return std::nullopt;
    // The name only narrows the search and the id decides, so customers sharing a name are not
    // confused.
    auto request = _api->get(ApiPaths::posCustomers, {{QStringLiteral("search"), name}});
    const ApiResult result = co_await std::move(request);
    for (const Json &entry : VornApiClient::extractList(result.data())) {
        const PosCustomer c = PosCustomer::fromJson(entry);
        if (c.id == id)
            co_return c;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> HoldsApi::drop(QString holdKey)
{
    if (!_api)
        co_return kNetworkError;
    auto request = _api->del(ApiPaths::holdByKey(holdKey));
    const ApiResult result = co_await std::move(request);
    if (result.ok())
        co_return std::nullopt;
    co_return result.error()->userMessage();
}
