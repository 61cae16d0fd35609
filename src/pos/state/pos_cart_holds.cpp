// Held orders: parking the cart on the server, listing, recalling and dropping holds.
#include "pos/state/pos_cart.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/records/pos_customer.h"
#include "core/util/clock.h"
#include "core/util/json_num.h"
#include "pos/state/pos_unmatched_payments.h"

#include <QPointer>
#include <QUuid>

#include <memory>
#include <vector>

namespace {

// The same text as the default of CartLine::unitName. holdPayload() leaves the unit out when it
// matches, so the two must change together.
const QString kDefaultUnit = QStringLiteral("件");
const QString kHoldNetworkError = QStringLiteral("挂单失败：请检查网络后重试");

// Absent and empty text both become JSON null.
Json optionalText(const std::optional<QString> &value)
{
    return value && !value->isEmpty() ? Json(value->toStdString()) : Json();
}

// State shared by the look-ups of one batch. An id ends in found when its data arrived, in missing
// when the server answered not found, and in neither after any other failure, so a network error
// never passes for a deleted product.
struct ProductLookups {
    QList<qint64> ids;
    qsizetype next = 0;
    QHash<qint64, Json> found;
    QList<qint64> missing;
};

// One of a few look-ups running side by side, each taking the next id until none is left.
QCoro::Task<> lookUpProducts(QPointer<VornApiClient> api, std::shared_ptr<ProductLookups> state)
{
    // The client is checked on each round because it may be destroyed while a request is awaited;
    // the remaining ids are then left alone.
    while (api && state->next < state->ids.size()) {
        // The id is taken and the position advanced before the await, so no two look-ups running
        // side by side fetch the same product.
        const qint64 id = state->ids.at(state->next++);
        auto request = api->get(ApiPaths::product(id));
        const ApiResult result = co_await std::move(request);
        if (result.ok()) {
            if (const Json &data = vjson::at(result.data(), "data"); data.is_object())
                state->found.insert(id, data);
        } else if (result.error()->kind == ApiErrorKind::notFound) {
            state->missing << id;
        }
    }
}

// Looks every id up, a few at a time: a held order of many lines never floods the server.
QCoro::Task<std::shared_ptr<ProductLookups>> lookUpAll(QPointer<VornApiClient> api, QList<qint64> ids)
{
    auto state = std::make_shared<ProductLookups>();
    state->ids = ids;
    std::vector<QCoro::Task<>> running;
    // Ten ids start four look-ups, two ids start two. QCoro tasks begin running when called, so
    // awaiting them one after another below does not make them run one after another.
    for (int i = 0; i < PosCart::kProductLookupsAtOnce && i < ids.size(); ++i)
        running.push_back(lookUpProducts(api, state));
    for (QCoro::Task<> &t : running)
        co_await std::move(t);
    co_return std::shared_ptr<ProductLookups>(state);
}

} // namespace

// Describes the cart for the server, leaving out most fields that hold their default. The result
// must depend on the cart and notes alone: holdRemote() compares it with the pending request to
// recognise a repeat, and a time stamp or random value in it would defeat that.
Json PosCart::holdPayload(const std::optional<QString> &notes) const
{
    Json p = Json::object();
    if (_warehouseId)
        p["warehouse_id"] = *_warehouseId;
    Json items = Json::array();
    for (const CartLine &l : _lines) {
        Json item = Json::object();
        // A combo is sent with product id 0 and named by combo_id below, so restoreHold() does not
        // look it up as a product.
        item["product_id"] = l.comboId > 0 ? 0 : l.productId;
        item["name"] = l.name.toStdString();
        item["quantity"] = l.quantity;
        item["unit_price"] = l.price;
        if (l.unitName != kDefaultUnit)
            item["unit"] = l.unitName.toStdString();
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
        items.push_back(item);
    }
    p["cart_items"] = items;
    if (_orderDiscount > 0)
        p["discount"] = _orderDiscount;
    if (_roundOff > 0)
        p["round_off"] = _roundOff;
    if (notes && !notes->isEmpty())
        p["notes"] = notes->toStdString();
    if (_customerId)
        p["customer_id"] = *_customerId;
    return p;
}

// Sends the cart as a hold and empties it only once the server has accepted. After a failure the
// lines stay, and so does the pending key for the next attempt.
QCoro::Task<std::optional<QString>> PosCart::holdRemote(std::optional<QString> notes)
{
    // The cart can be destroyed while the request runs; this pointer then turns null and is tested
    // before any member is touched.
    QPointer<PosCart> self(this);
    if (_lines.isEmpty())
        co_return QStringLiteral("购物车为空");
    if (notes && notes->size() > kHoldNotesMax)
        co_return QStringLiteral("备注最多 %1 个字").arg(kHoldNotesMax);
    if (!_api)
        co_return kHoldNetworkError;
    const Json payload = holdPayload(notes);
    // A hold whose answer never came is sent again under its first key; the server keeps one.
    if (!_pendingHold || _pendingHold->second != payload)
        _pendingHold =
            std::pair<QString, Json>(QStringLiteral("H") + QUuid::createUuid().toString(QUuid::Id128), payload);
    // The keys go into a copy, so the request remembered in _pendingHold stays comparable with a
    // fresh holdPayload().
    Json body = payload;
    body["hold_key"] = _pendingHold->first.toStdString();
    // Parking a recalled order again takes the place of its old hold.
    if (_heldKey)
        body["replaces"] = _heldKey->toStdString();
    auto request = _api->post(ApiPaths::hold, body, ApiPostOptions{true, std::nullopt, false});
    const ApiResult result = co_await std::move(request);
    if (!self)
        co_return std::nullopt;
    if (result.ok()) {
        // The hold is settled, so the same goods parked later must get a new key, not count as a
        // repeat of this one.
        _pendingHold.reset();
        clear();
        co_return std::nullopt;
    }
    const QString message = result.error()->userMessage();
    // The network text stands in when the error has no message, since returning nothing would mean
    // success.
    _lastError = message.isEmpty() ? kHoldNetworkError : message;
    Q_EMIT changed();
    co_return _lastError;
}

// Gives only the products that were found; callers must expect ids to be absent from the result.
QCoro::Task<QHash<qint64, Json>> PosCart::_fetchProductsByIds(QList<qint64> ids)
{
    auto lookups = lookUpAll(QPointer<VornApiClient>(_api), ids);
    const std::shared_ptr<ProductLookups> state = co_await std::move(lookups);
    co_return QHash<qint64, Json>(state->found);
}

QCoro::Task<QList<PosHeldOrder>> PosCart::fetchHolds()
{
    QPointer<PosCart> self(this);
    if (!_api)
        co_return QList<PosHeldOrder>();
    auto request = _api->get(ApiPaths::holds);
    const ApiResult result = co_await std::move(request);
    if (!self)
        co_return QList<PosHeldOrder>();
    if (!result.ok()) {
        _lastError = result.error()->userMessage();
        Q_EMIT changed();
        co_return QList<PosHeldOrder>();
    }
    // An earlier failure (a refused checkout, say) must not make an empty list look failed.
    if (_lastError) {
        // Observers are told only when there was an error to clear.
        _lastError.reset();
        Q_EMIT changed();
    }
    QList<PosHeldOrder> orders;
    const Json &data = vjson::at(result.data(), "data");
    if (!data.is_array())
        co_return orders;
    QList<qint64> unnamed;
    for (const Json &entry : data) {
        if (!entry.is_object())
            continue;
        PosHeldOrder order = PosHeldOrder::fromJson(entry);
        // Recalling and dropping both work by hold key, so an entry without one could not be acted
        // on.
        if (order.holdKey.isEmpty())
            continue;
        for (const HeldOrderItem &item : order.items) {
            // Collects each product once, however many lines or orders lack its name, so that it
            // costs a single request.
            if (item.productId > 0 && item.name.trimmed().isEmpty() && !unnamed.contains(item.productId))
                unnamed << item.productId;
        }
        orders << order;
    }
    if (!unnamed.isEmpty()) {
        auto lookups = _fetchProductsByIds(unnamed);
        const QHash<qint64, Json> products = co_await std::move(lookups);
        if (!self)
            co_return QList<PosHeldOrder>();
        for (PosHeldOrder &order : orders)
            order = order.withResolvedNames(products);
    }
    co_return orders;
}

// Copies what the hold carries; stock, image and key tag keep their defaults. The tag is given in
// restore(), where the other lines are known.
CartLine PosCart::lineFromHeld(const HeldOrderItem &item)
{
    CartLine line;
    line.productId = item.productId;
    line.name = item.name;
    line.sku = item.sku;
    line.barcode = item.barcode;
    line.unitName = item.unit;
    line.variantId = item.variantId;
    line.variantLabel = item.variantLabel;
    line.comboId = item.comboId;
    line.comboName = item.comboName;
    line.serials = item.serials;
    line.snRequired = item.snRequired;
    line.price = item.price;
    line.quantity = item.quantity;
    line.discount = item.discount;
    return line;
}

// Replaces the lines and adjustments in place, without asking the server. The two setters emit
// changed() along the way, so observers may redraw before the held key is set; the last signal
// shows the finished state.
void PosCart::restore(std::optional<QString> heldKey, const QList<CartLine> &lines, double orderDiscount,
                      double roundOff)
{
    // Money collected for the cart on screen is not the recalled order's: it is kept for a manager.
    if (_collectedWechat) {
        PosUnmatchedPayments::record(unmatchedLogPath(),
                                     {_collectedWechat->outTradeNo, _collectedWechat->amount,
                                      VornClock::system().nowMs(), QStringLiteral("已收款，恢复挂单时尚未出单")});
        _collectedWechat.reset();
    }
    _lines.clear();
    _index.clear();
    _selected.clear();
    // The same merge rules as adding by hand: one line per product, variant, unit and unit price.
    for (const CartLine &line : lines) {
        CartLine incoming = line;
        incoming.keyTag.clear();
        bool merged = false;
        for (CartLine &l : _lines) {
            if (l.baseKey() == incoming.baseKey() && _sameSale(l, incoming)) {
                l.quantity += incoming.quantity;
                // Unlike add(), merging here also joins discounts and serials: two held lines with
                // discounts 2 and 3 become one with 5, and a serial found in both is kept once.
                l.discount += incoming.discount;
                for (const QString &s : std::as_const(incoming.serials)) {
                    if (!l.serials.contains(s))
                        l.serials << s;
                }
                l.snRequired = l.snRequired || incoming.snRequired;
                merged = true;
                break;
            }
        }
        if (merged)
            continue;
        for (int n = 1; _index.contains(incoming.mergeKey()); ++n)
            incoming.keyTag = QString::number(n);
        _lines << incoming;
        _index.insert(incoming.mergeKey(), int(_lines.size() - 1));
    }
    // Both are zeroed first so that the old cart's amounts do not narrow the caps. The discount is
    // then set before the round-off, which gets what is left: on goods of 50, a held discount of
    // 45 and round-off of 10 become 45 and 5.
    _orderDiscount = 0;
    _roundOff = 0;
    setOrderDiscount(orderDiscount);
    setRoundOff(roundOff);
    _heldKey = std::move(heldKey);
    _clientOrderNo.reset();
    _lastError.reset();
    // A pending key was made for the cart just replaced.
    _pendingHold.reset();
    Q_EMIT changed();
}

// Checks the products, then sets the customer, then fills the lines. The refusals come before the
// first change, so a refused recall leaves the cart as it was.
QCoro::Task<std::optional<QString>> PosCart::restoreHold(PosHeldOrder order, bool withCustomer)
{
    QPointer<PosCart> self(this);
    if (order.items.isEmpty())
        co_return QStringLiteral("该挂单没有商品明细，可能已被结算或删除");
    // Products deleted since the hold cannot be sold: say which, and leave the cart alone.
    QList<qint64> ids;
    for (const HeldOrderItem &item : order.items) {
        if (item.productId > 0 && !ids.contains(item.productId))
            ids << item.productId;
    }
    if (_api && !ids.isEmpty()) {
        auto lookups = lookUpAll(QPointer<VornApiClient>(_api), ids);
        const std::shared_ptr<ProductLookups> state = co_await std::move(lookups);
        if (!self)
            co_return std::nullopt;
        // Only products reported as not found block the recall; look-ups that failed otherwise let
        // it go on. The message names at most three.
        if (!state->missing.isEmpty()) {
            QStringList names;
            for (const HeldOrderItem &item : order.items) {
                if (state->missing.contains(item.productId) && names.size() < 3)
                    names << item.name;
            }
            co_return QStringLiteral("挂单中的商品已不存在：") + names.join(QStringLiteral("、")) +
                QStringLiteral("，无法取回");
        }
    }
    // Set before restore(), whose cap on the order discount counts the member discount and so
    // needs the rate in place.
    if (withCustomer && order.customerId) {
        std::optional<PosCustomer> found;
        if (_api && !order.customerName.isEmpty()) {
            auto request = _api->get(ApiPaths::posCustomers, {{QStringLiteral("search"), order.customerName}});
            const ApiResult result = co_await std::move(request);
            if (!self)
                co_return std::nullopt;
            for (const Json &entry : VornApiClient::extractList(result.data())) {
                const PosCustomer c = PosCustomer::fromJson(entry);
                // The search is by name and may return several people, so the id decides.
                if (c.id == *order.customerId)
                    found = c;
            }
        }
        if (found) {
            applyCustomer(found->id, found->name, found->points, found->discountRate);
            setCustomerBalance(found->id, found->balance);
        } else {
            // Without member data the id and name are still attached, but a change of customer
            // starts with no points and no rate.
            setCustomer(order.customerId,
                        order.customerName.isEmpty() ? std::nullopt : std::optional(order.customerName));
        }
    }
    QList<CartLine> lines;
    for (const HeldOrderItem &item : order.items)
        lines << lineFromHeld(item);
    restore(order.holdKey, lines, order.orderDiscount, order.roundOff);
    // Applied after the lines are in place, with its own signal, as restore() does not handle the
    // warehouse.
    if (order.warehouseId && *order.warehouseId > 0) {
        _warehouseId = order.warehouseId;
        Q_EMIT changed();
    }
    co_return std::nullopt;
}

// Deletes the hold on the server and leaves the cart's own state alone. After the await it uses no
// member, so it needs no guard against the cart being destroyed.
QCoro::Task<std::optional<QString>> PosCart::dropHold(PosHeldOrder order)
{
    if (!_api)
        co_return kHoldNetworkError;
    auto request = _api->del(ApiPaths::holdByKey(order.holdKey));
    const ApiResult result = co_await std::move(request);
    if (result.ok())
        co_return std::nullopt;
    co_return result.error()->userMessage();
}
