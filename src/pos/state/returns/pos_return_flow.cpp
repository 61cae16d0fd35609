/*
 * Prices a return, checks its quantities, sends it and sorts the answer into booked, refused or
 * unknown. The typed texts are keyed by order item id and read through typedQuantity, so the
 * check, the expected refund, the slip lines and the request agree on what an entry means.
 * submit() drives the others. An unknown outcome is remembered in _unsettled and followed by
 * reload(), which may replace _order, so the next submit() must tell a repeat from a new attempt.
 */
#include "pos/state/returns/pos_return_flow.h"

#include "core/util/money.h"

#include <QPointer>
#include <QUuid>

#include <cmath>

namespace {

QString quantityText(double q)
{
    return QString::number(q, 'g', 10);
}

} // namespace

double PosRefund::cash(const RecentOrder &order) const
{
    // Once the server named channels, a missing "cash" entry means 0; the order's own tender is
    // not consulted.
    if (channels)
        return channels->value(QStringLiteral("cash"));
    return order.paidInCash() ? amount : 0;
}

PosReturnFlow::PosReturnFlow(VornApiClient *api, RecentOrder order, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _order(std::move(order))
    , _returnNo(QStringLiteral("RT") + QUuid::createUuid().toString(QUuid::Id128))
{
}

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
    // Only the sum is rounded. Two lines of 12.537 give 25.07 here, while their slip amounts are
    // 12.54 each.
    return roundToCents(total);
}

QList<PosReturnLine> PosReturnFlow::linesFor(const QHash<qint64, QString> &quantities) const
{
    QList<PosReturnLine> lines;
    for (const RecentOrderItem &item : _order.returnableItems()) {
        const double q = typedQuantity(quantities.value(item.id));
        if (q > 0) {
            const double unit = item.unitPrice * _order.discountFactor;
            // The amount comes from the unrounded unit price: 13.93 × 0.9 = 12.537, so 3 units
            // give 37.61, not 3 × 12.54 = 37.62.
            lines << PosReturnLine{RecentOrder::itemTitle(item), q, roundToCents(unit), roundToCents(unit * q)};
        }
    }
    return lines;
}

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
        // The margin absorbs binary noise, so 0.30000000000000004 still passes against 0.3.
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
    // The flow may be destroyed while the coroutine waits for the server; members may be touched
    // after the wait only if this is still set.
    QPointer<PosReturnFlow> self(this);
    ReturnRequest request{_returnNo, {}};
    for (const RecentOrderItem &item : _order.returnableItems()) {
        const double q = typedQuantity(quantities.value(item.id));
        if (q > 0)
            request.items << ReturnRequest::Item{item.id, q};
    }
    // The same return sent again after a lost answer goes out unchanged: the server either did it
    // (and says so again) or does it now, once.
    const bool resend = _unsettled && *_unsettled == request.items;
    // A repeat skips validation because the reload may already show the first attempt's effect:
    // with 2 of 3 units returned, 1 is left and the same 2 would be refused here.
    if (!resend) {
        if (const std::optional<QString> problem = validate(quantities))
            co_return Outcome{std::nullopt, problem, {}};
    }
    const double expected = refundTotal(quantities);
    const QList<PosReturnLine> lines = linesFor(quantities);
    // Copied because the request is moved into the call, and an unknown outcome needs the items
    // afterwards.
    const QList<ReturnRequest::Item> items = request.items;
    auto sending = _api.returnSale(_order.id, std::move(request));
    const ReturnsApi::Returned returned = co_await std::move(sending);
    if (!self)
        co_return Outcome{};
    if (returned.booked) {
        _unsettled.reset();
        const ReturnBooked &booked = *returned.booked;
        // The server's amount wins; the till's own figure stands in only when the answer carries
        // none.
        Outcome outcome{booked.refundAmount.value_or(expected), std::nullopt, lines};
        outcome.channels = booked.channels;
        outcome.debtReduced = booked.debtReduced;
        co_return outcome;
    }
    const ApiException error = returned.error.value_or(ApiException{});
    // A definite refusal ends the attempt, so the next submit() is validated afresh.
    if (!error.outcomeUnknown()) {
        _unsettled.reset();
        co_return Outcome{std::nullopt, error.userMessage(), {}};
    }
    // Set before the reload, so unsettled() already holds when orderChanged() is emitted.
    _unsettled = items;
    auto reading = reload();
    co_await std::move(reading);
    co_return Outcome{std::nullopt,
                      error.userMessage() +
                          QStringLiteral("（退货结果未知，已重新读取可退数量；再次提交不会重复退款）"),
                      {}};
}

QCoro::Task<bool> PosReturnFlow::reload()
{
    QPointer<PosReturnFlow> self(this);
    auto request = _api.recentOrders();
    const ReturnsApi::RecentOrders listed = co_await std::move(request);
    if (!self || listed.error)
        co_return false;
    for (const RecentOrder &fresh : listed.orders) {
        if (fresh.id == _order.id) {
            _order = fresh;
            Q_EMIT orderChanged();
            co_return true;
        }
    }
    // The order is no longer listed; the copy held so far stays.
    co_return false;
}
