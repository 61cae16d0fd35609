/*
 * Carries one return of goods from typed quantities to a booked refund. The quantities, keyed by
 * sale item id, are read by typedQuantity() for the preview total, the printed lines, the checks
 * and the request alike. submit() validates, posts and interprets the answer; when the result is
 * unknown it remembers the items in _unsettled and calls reload() to refresh the order. Both
 * coroutines check a QPointer after waiting, because the flow may be gone by then.
 */
#include "pos/state/pos_return_flow.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/json_num.h"
#include "core/util/money.h"

#include <QPointer>
#include <QUuid>

#include <cmath>

namespace {

// Ten significant digits without trailing zeros: 2.0 reads "2" and 0.35 reads "0.35".
QString quantityText(double q)
{
    return QString::number(q, 'g', 10);
}

} // namespace

double PosRefund::cash(const RecentOrder &order) const
{
    // A reported split decides alone: without a "cash" entry the result is 0, even for an order
    // paid in cash. Only when there is no split does the whole amount follow the order's payment
    // method.
    if (channels)
        return channels->value(QStringLiteral("cash"));
    return order.paidInCash() ? amount : 0;
}

// The return number is made once per flow and sent with every submit(), which lets the server
// recognise a repeated request.
PosReturnFlow::PosReturnFlow(VornApiClient *api, RecentOrder order, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _order(std::move(order))
    , _returnNo(QStringLiteral("RT") + QUuid::createUuid().toString(QUuid::Id128))
{
}

// Blank text, "abc", "1,5", "nan" and "inf" all become 0, which the callers treat as a line left
// unfilled. Negative numbers pass through so that validate() can name them.
double PosReturnFlow::typedQuantity(const QString &text)
{
    bool ok = false;
    const double q = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(q) ? q : 0;
}

double PosReturnFlow::refundTotal(const QHash<qint64, QString> &quantities) const
{
    double total = 0;
    for (const RecentOrderItem &item : _order.returnableItems()) {
        const double q = typedQuantity(quantities.value(item.id));
        if (q > 0)
            total += item.unitPrice * _order.discountFactor * q;
    }
    // Rounded once, on the sum. Two lines worth 1.004 each give 2.01 here, while linesFor() shows
    // 1.00 for each, so the printed lines need not add up to the total.
    return roundToCents(total);
}

QList<PosReturnLine> PosReturnFlow::linesFor(const QHash<qint64, QString> &quantities) const
{
    QList<PosReturnLine> lines;
    for (const RecentOrderItem &item : _order.returnableItems()) {
        const double q = typedQuantity(quantities.value(item.id));
        if (q > 0) {
            const double unit = item.unitPrice * _order.discountFactor;
            // The line amount uses the unrounded unit price. At 9.98 with factor 0.85 the unit is
            // 8.483, shown as 8.48; three of them give 25.449, shown as 25.45 and not 25.44.
            lines << PosReturnLine{RecentOrder::itemTitle(item), q, roundToCents(unit), roundToCents(unit * q)};
        }
    }
    return lines;
}

// Returns the first problem found, in item order, or nothing when the quantities can be sent.
std::optional<QString> PosReturnFlow::validate(const QHash<qint64, QString> &quantities) const
{
    bool any = false;
    for (const RecentOrderItem &item : _order.returnableItems()) {
        const double q = typedQuantity(quantities.value(item.id));
        if (q < 0)
            return QStringLiteral("「") + item.name + QStringLiteral("」的退货数量不能为负数");
        if (q == 0)
            continue;
        // Whole units were sold whole: only goods sold by weight take a fraction.
        if (item.quantity == std::floor(item.quantity) && q != std::floor(q))
            return QStringLiteral("「") + item.name + QStringLiteral("」按件退货，数量须为整数");
        // The margin absorbs binary rounding: 0.3 is still accepted against a quantity held as
        // 0.29999999999999993.
        if (q > item.quantity + 1e-9)
            return QStringLiteral("「") + item.name + QStringLiteral("」最多可退 ") + quantityText(item.quantity);
        any = true;
    }
    if (!any)
        return QStringLiteral("请至少填写一个产品的退货数量");
    return std::nullopt;
}

QCoro::Task<PosReturnFlow::Outcome> PosReturnFlow::submit(QHash<qint64, QString> quantities)
{
    QPointer<PosReturnFlow> self(this);
    Json items = Json::array();
    for (const RecentOrderItem &item : _order.returnableItems()) {
        const double q = typedQuantity(quantities.value(item.id));
        if (q > 0)
            items.push_back(Json{{"sale_item_id", item.id}, {"return_quantity", q}});
    }
    // The same return sent again after a lost answer goes out unchanged: the server either did it
    // (and says so again) or does it now, once.
    const bool resend = _unsettled && *_unsettled == items;
    // A resend skips validation because reload() may already show the goods as returned. With 3
    // sold, 2 sent and the answer lost, the reloaded order may allow only 1, and sending the same
    // 2 again would be refused.
    if (!resend) {
        if (const std::optional<QString> problem = validate(quantities))
            co_return Outcome{std::nullopt, problem, {}};
    }
    // Total and lines are taken before the wait, so they describe the order as it was when the
    // request went out.
    const double expected = refundTotal(quantities);
    const QList<PosReturnLine> lines = linesFor(quantities);
    const Json body = {{"return_no", _returnNo.toStdString()}, {"items", items}};
    auto request = _api->post(ApiPaths::saleReturn(_order.id), body);
    const ApiResult result = co_await std::move(request);
    if (!self)
        co_return Outcome{};
    if (result.ok()) {
        _unsettled.reset();
        // The server's figure wins; the local total only stands in when none is given.
        const Json &amount = vjson::at(result.data(), "refund_amount");
        Outcome booked{amount.is_null() ? expected : jsonDouble(amount), std::nullopt, lines};
        const Json &data = vjson::at(result.data(), "data");
        const Json &split = data.is_object() ? data : result.data();
        // Without an object here channels stays unset, which is different from an empty split:
        // PosRefund::cash() then falls back to the payment method.
        if (const Json &channels = vjson::at(split, "refund_channels"); channels.is_object()) {
            booked.channels.emplace();
            for (const auto &[channel, value] : channels.items())
                booked.channels->insert(vjson::qstr(channel), jsonDouble(value));
        }
        booked.debtReduced = jsonDouble(vjson::at(split, "debt_reduced"));
        co_return booked;
    }
    const ApiException error = *result.error();
    // A definite refusal booked nothing, so the next submit() is validated as a new attempt.
    if (!error.outcomeUnknown()) {
        _unsettled.reset();
        co_return Outcome{std::nullopt, error.userMessage(), {}};
    }
    // Set before reload(), while the flow is known to exist. After that wait only locals are used,
    // so no second guard check is needed, and a failed reload does not change the message.
    _unsettled = items;
    auto reading = reload();
    co_await std::move(reading);
    co_return Outcome{std::nullopt,
                      error.userMessage() +
                          QStringLiteral("（退货结果未知，已重新读取可退数量；再次提交不会重复退款）"),
                      {}};
}

// Looks for the order by id among the 30 the server lists. If the request fails or the order is
// not in that list, the result is false and _order keeps its old content.
QCoro::Task<bool> PosReturnFlow::reload()
{
    QPointer<PosReturnFlow> self(this);
    auto request = _api->get(ApiPaths::recentOrders, {{QStringLiteral("limit"), QStringLiteral("30")}});
    const ApiResult result = co_await std::move(request);
    if (!self || !result.ok())
        co_return false;
    for (const Json &entry : VornApiClient::extractList(result.data())) {
        const RecentOrder fresh = RecentOrder::fromJson(entry);
        if (fresh.id == _order.id) {
            _order = fresh;
            Q_EMIT orderChanged();
            co_return true;
        }
    }
    co_return false;
}
