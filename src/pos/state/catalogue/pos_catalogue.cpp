/*
 * Fetches the current store's warehouses and hands them to the cart with a preferred one. The cart
 * is changed only in the last step, so a failed, outdated or malformed answer leaves it as it was.
 */
#include "pos/state/catalogue/pos_catalogue.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "platform/pref_keys.h"
#include "pos/state/sale/pos_cart.h"

#include <QPointer>

#include <algorithm>

PosCatalogue::PosCatalogue(VornApiClient *api, Preferences *preferences, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _preferences(preferences)
{
}

QCoro::Task<> PosCatalogue::loadWarehouses(PosCart *cart)
{
    // The catalogue and the cart can both be destroyed while the request runs.
    QPointer<PosCatalogue> self(this);
    QPointer<PosCart> target(cart);
    const ApiQuery query = {{QStringLiteral("per_page"), QStringLiteral("100")}};
    const std::optional<qint64> store = _api->storeId();
    const ApiResult answer = co_await _api->get(ApiPaths::warehouses, query);
    // The warehouses of a store the till has left since are not this store's.
    if (!self || !target || !answer.ok() || _api->storeId() != store)
        co_return;
    const Json &data = vjson::at(answer.data(), "data");
    // Accepts a plain array under "data" or an object with the array in "items".
    const Json &rows = data.is_object() ? vjson::at(data, "items") : data;
    if (!rows.is_array())
        co_return;
    QList<PosWarehouse> found;
    std::optional<qint64> storeDefault;
    for (const Json &row : rows) {
        if (!row.is_object())
            co_return;
        PosWarehouse w;
        try {
            w.id = vjson::intOr(row, "id", 0);
        } catch (const JsonFormatError &) {
            // One unreadable id discards the whole answer, while a missing id reads as 0 and only
            // that row is skipped.
            co_return;
        }
        const Json &name = vjson::at(row, "name");
        w.name = name.is_null() ? QString() : vjson::textOf(name);
        if (w.id > 0)
            found << w;
        if (w.id > 0 && !storeDefault && vjson::at(row, "is_default") == true)
            storeDefault = w.id;
    }
    // The till's own choice when this store has it, else the store's default, else the first.
    std::optional<qint64> preferred = _preferences ? _preferences->get(PrefKeys::warehouseId) : std::nullopt;
    const bool ofThisStore = preferred && std::any_of(found.cbegin(), found.cend(),
                                                      [&](const PosWarehouse &w) { return w.id == *preferred; });
    // With warehouses 3 and 5, 5 being the default, a saved choice of 9 becomes 5; without a
    // default it becomes empty.
    if (!ofThisStore)
        preferred = storeDefault;
    target->setWarehouses(found, preferred);
}
