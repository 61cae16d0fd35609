/*
 * Asks the back office for the warehouses and, once every row has passed its checks, gives them to
 * the cart in one step with the preferred id from the preferences.
 */
#include "pos/state/pos_catalogue.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "platform/preferences.h"
#include "pos/state/pos_cart.h"

#include <QPointer>

PosCatalogue::PosCatalogue(VornApiClient *api, Preferences *preferences, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _preferences(preferences)
{
}

QCoro::Task<> PosCatalogue::loadWarehouses(PosCart *cart)
{
    QPointer<PosCatalogue> self(this);
    // The catalogue and the cart may both be destroyed while the request is awaited; the guarded
    // pointers are null then and the coroutine ends.
    QPointer<PosCart> target(cart);
    const ApiQuery query = {{QStringLiteral("per_page"), QStringLiteral("100")}};
    const ApiResult answer = co_await _api->get(ApiPaths::warehouses, query);
    if (!self || !target || !answer.ok())
        co_return;
    const Json &data = vjson::at(answer.data(), "data");
    const Json &rows = data.is_object() ? vjson::at(data, "items") : data;
    if (!rows.is_array())
        co_return;
    QList<PosWarehouse> found;
    for (const Json &row : rows) {
        if (!row.is_object())
            co_return;
        PosWarehouse w;
        try {
            w.id = vjson::intOr(row, "id", 0);
        } catch (const JsonFormatError &) {
            co_return;
        }
        const Json &name = vjson::at(row, "name");
        w.name = name.is_null() ? QString() : vjson::textOf(name);
        // A row whose id comes out as 0 or less is skipped, while a row that is not an object or
        // an id that throws drops the whole list.
        if (w.id > 0)
            found << w;
    }
    const std::optional<qint64> preferred = _preferences ? _preferences->integer(kWarehouseKey) : std::nullopt;
    target->setWarehouses(found, preferred);
}
