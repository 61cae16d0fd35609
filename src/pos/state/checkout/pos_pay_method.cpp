/*
 * Answers what a payment method is called, sent as and offered under, by looking it up in the
 * shared fact table, and holds the store's payment tiles. PosPayConfig fetches the tiles through
 * load, which hands the answer to _apply and then emits settled. settle lets a caller wait for
 * that signal with a time limit. Loads can overlap or outlive a change of store, so load counts
 * them and compares the store id before and after the request.
 */
#include "pos/state/checkout/pos_pay_method.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "core/util/json_num.h"

#include <QCoroSignal>

#include <QPointer>

namespace PosPayMethods {

QString label(PosPayMethod method)
{
    return payMethodFact(method).text();
}

QString paymentMethod(PosPayMethod method)
{
    return payMethodFact(method).wire();
}

QString tileCode(PosPayMethod method)
{
    return payMethodFact(method).tile();
}

QList<PosPayMethod> all()
{
    QList<PosPayMethod> methods;
    for (const PayMethodFact &fact : kPayMethodFacts)
        methods << fact.method;
    return methods;
}

} // namespace PosPayMethods

QList<PosPayTile> PosPayTile::builtIn()
{
    return {{QStringLiteral("cash"), QStringLiteral("现金"), QStringLiteral("收现找零"), 1},
            {QStringLiteral("wechat"), QStringLiteral("微信"), QStringLiteral("扫码 / 付款码"), 2},
            {QStringLiteral("alipay"), QStringLiteral("支付宝"), QStringLiteral("扫码转账"), 3},
            {QStringLiteral("bank"), QStringLiteral("银行转账"), QStringLiteral("对公 / 对私"), 4},
            {QStringLiteral("check"), QStringLiteral("支票"), QStringLiteral("登记票号"), 5},
            {QStringLiteral("card"), QStringLiteral("刷卡"), QStringLiteral("POS 刷卡机"), 4},
            {QStringLiteral("mixed"), QStringLiteral("组合支付"), QStringLiteral("多渠道拆分"), std::nullopt}};
}

// The tile list starts empty; load or reloadForStore fills it.
PosPayConfig::PosPayConfig(VornApiClient *api, QObject *parent)
    : QObject(parent)
    , _api(api)
{
}

QCoro::Task<> PosPayConfig::reloadForStore()
{
    // Reset and announced before the request starts, so listeners drop the previous store's tiles
    // at once instead of after the answer.
    _tiles = PosPayTile::builtIn();
    _wechatCodePayReady = false;
    _loaded = false;
    Q_EMIT changed();
    co_await load();
}

QCoro::Task<> PosPayConfig::settle(VornClock *clock, std::chrono::milliseconds limit)
{
    // With no load running, settled might not come, and the wait would last the whole limit.
    if (!loading())
        co_return;
    QObject holder;
    VornClockTimer *timer = clock->createTimer(&holder);
    timer->setSingleShot(true);
    // Whichever comes first ends the wait: the load's end or the limit.
    connect(this, &PosPayConfig::settled, timer, &VornClockTimer::timeout);
    timer->start(limit);
    co_await qCoro(timer, &VornClockTimer::timeout);
}

QCoro::Task<> PosPayConfig::load()
{
    QPointer<PosPayConfig> self(this);
    const std::optional<qint64> store = _api->storeId();
    ++_loading;
    const ApiResult answer = co_await _api->get(ApiPaths::posInit);
    if (!self)
        co_return;
    // Lowered before the store check, so that a discarded answer does not leave loading() true for
    // good.
    --_loading;
    // An answer for a store the till has left since is not this store's configuration.
    if (_api->storeId() != store)
        co_return;
    _apply(answer);
    Q_EMIT settled();
}

void PosPayConfig::_apply(const ApiResult &answer)
{
    const Json &data = vjson::at(answer.data(), "data");
    // The configuration may sit under "data" or be the answer itself.
    const Json &payload = data.is_object() ? data : answer.data();
    if (answer.ok() && payload.is_object()) {
        QList<PosPayTile> tiles;
        const Json &configured = vjson::at(payload, "pay_tiles");
        if (configured.is_object()) {
            for (const auto &[code, value] : configured.items()) {
                if (!value.is_object())
                    continue;
                PosPayTile tile;
                tile.code = vjson::qstr(code);
                const Json &label = vjson::at(value, "label");
                // A tile without a label shows its code; entries that are not objects were skipped
                // above.
                tile.label = label.is_null() ? tile.code : vjson::textOf(label);
                const Json &hint = vjson::at(value, "hint");
                tile.hint = hint.is_null() ? QString() : vjson::textOf(hint);
                if (value.contains("type"))
                    tile.type = jsonInt(value["type"]);
                tiles << tile;
            }
        }
        _tiles = tiles.isEmpty() ? PosPayTile::builtIn() : tiles;
        _wechatCodePayReady = vjson::at(payload, "wechat_code_pay_ready") == true;
        _loaded = true;
        Q_EMIT changed();
        return;
    }
    // After a failed answer, tiles loaded earlier for this store stay; the built-in ones apply
    // only if nothing was loaded yet.
    if (!_loaded)
        _tiles = PosPayTile::builtIn();
}
