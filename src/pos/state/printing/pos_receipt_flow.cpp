/*
 * Decides what follows a payment, a refund or a cashier's request: a slip, a drawer pulse, both in
 * one job, or the receipt dialog. Sale data comes from the API or the sale session, PosReceiptData
 * and the slip builders turn it into bytes, and PosPrintConfig queues these for the printer.
 * Messages for the cashier leave through the told signal. After a co_await, a QPointer tells
 * whether the flow still exists before it emits or uses its members again.
 */
#include "pos/state/printing/pos_receipt_flow.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/printing/pos_print_config.h"
#include "pos/state/printing/pos_receipt_data.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_sale_session.h"

#include <QDateTime>
#include <QPointer>

PosReceiptFlow::PosReceiptFlow(AppScope *scope, QObject *parent)
    : QObject(parent)
    , _scope(scope)
{
}

RetailReceiptData PosReceiptFlow::toReceiptData(const Json &sale, qint64 saleId) const
{
    return PosReceiptData::fromSale(sale, saleId, PosReceiptData::shopNameOf(_scope->session()),
                                    _scope->clock()->now());
}

// A sale counts as posted only with an id above 0. The two printing branches return early because
// the drawer pulse travels with the receipt, and going on would open the drawer a second time. The
// dialog comes last, so that the change does not wait for it.
QCoro::Task<> PosReceiptFlow::afterPaid(double paidAmount, PosTender tender, std::optional<qint64> lastSaleId)
{
    // The customer display shows the amount and the change; receipts read the sale itself.
    if (_showPaid)
        _showPaid(paidAmount, tender.change);
    QPointer<PosReceiptFlow> self(this);
    PosPrintConfig *config = _scope->printConfig();
    const bool drawer = config->opensDrawerFor(tender);
    const bool posted = lastSaleId && *lastSaleId > 0;
    if (posted && config->endpoint().isValid() && config->autoPrint()) {
        co_await autoPrintReceipt(*lastSaleId, drawer);
        co_return;
    }
    // Looked up only when this sale was not posted, so an earlier offline sale is not printed in
    // place of a posted one.
    const std::optional<PosOfflineSale> offline = posted ? std::nullopt : _scope->saleSession()->lastOffline();
    if (offline && config->endpoint().isValid() && config->autoPrint() && config->offlineReceipt()) {
        co_await _printOffline(*offline, drawer);
        co_return;
    }
    // A queued sale is paid as much as a posted one: the change is due now, receipt or not.
    if (drawer) {
        if (!config->isConfigured())
            Q_EMIT told(Tone::warning, QStringLiteral("未配置小票打印机，钱箱无法自动弹出"));
        else
            co_await _drawerAlone();
        if (!self)
            co_return;
    }
    if (posted)
        co_await _openReceiptDialog(*lastSaleId);
}

// Opens the drawer without a receipt. Success stays silent, since here the drawer is only a side
// effect of the sale.
QCoro::Task<> PosReceiptFlow::_drawerAlone()
{
    QPointer<PosReceiptFlow> self(this);
    const PrintOutcome outcome = co_await _scope->printConfig()->kickDrawer();
    if (self && outcome)
        Q_EMIT told(Tone::error, QStringLiteral("开钱箱失败：") + *outcome);
}

QCoro::Task<> PosReceiptFlow::_openReceiptDialog(qint64 saleId)
{
    if (!_openReceipt)
        co_return;
    // Held by this frame: the flow may go while the dialog is open.
    const ReceiptDialogOpener open = _openReceipt;
    co_await open(saleId);
}

// Returns nothing after telling the cashier why, so callers add no message of their own. It also
// returns nothing when the flow is gone, so callers check for that first.
QCoro::Task<std::optional<QByteArray>> PosReceiptFlow::_receiptBytes(qint64 saleId, bool reprint)
{
    QPointer<PosReceiptFlow> self(this);
    PosPrintConfig *config = _scope->printConfig();
    const ApiResult answer = co_await _scope->api()->get(ApiPaths::sale(saleId));
    if (!self)
        co_return std::nullopt;
    const Json &data = vjson::at(answer.data(), "data");
    // The sale may sit under "data" or be the whole body. An empty object is refused below, as it
    // would otherwise print as a receipt of zeros.
    const Json sale = data.is_object() ? data : answer.data();
    // A reprint takes no payment, so its messages leave out the words saying that the payment went
    // through.
    const QString done = reprint ? QString() : QStringLiteral("收款已完成，但");
    if (!answer.ok() || !sale.is_object() || sale.empty()) {
        Q_EMIT told(Tone::warning, done + QStringLiteral("读取小票数据失败，请到订单里补打"));
        co_return std::nullopt;
    }
    try {
        RetailReceiptData receipt = toReceiptData(sale, saleId);
        receipt.reprint = reprint;
        co_return buildRetailReceipt(receipt, config->endpoint());
    } catch (const JsonFormatError &) {
        Q_EMIT told(Tone::warning, done + QStringLiteral("小票数据有误，请到订单里补打"));
    }
    co_return std::nullopt;
}

QCoro::Task<> PosReceiptFlow::autoPrintReceipt(qint64 saleId, bool withDrawer)
{
    QPointer<PosReceiptFlow> self(this);
    PosPrintConfig *config = _scope->printConfig();
    const std::optional<QByteArray> bytes = co_await _receiptBytes(saleId, false);
    if (!self)
        co_return;
    if (!bytes) {
        // No receipt, but the sale is paid: the drawer still opens for the change.
        if (withDrawer)
            co_await _drawerAlone();
        co_return;
    }
    // If this fails, the config keeps the receipt for a retry without the drawer pulse.
    const PrintOutcome outcome = co_await config->printRetail(*bytes, withDrawer);
    if (self && outcome)
        Q_EMIT told(Tone::warning, QStringLiteral("收款成功，小票打印失败：") + *outcome);
}

// The cashier is the user signed in when the receipt is built; with nobody signed in the name is
// empty.
RetailReceiptData PosReceiptFlow::toOfflineReceiptData(const PosOfflineSale &sale) const
{
    const std::optional<VornUser> &user = _scope->session()->user();
    return PosReceiptData::fromOfflineSale(sale, PosReceiptData::shopNameOf(_scope->session()),
                                           user ? user->name : QString());
}

// Takes the sale by value, so the coroutine frame owns it however long the job waits.
QCoro::Task<> PosReceiptFlow::_printOffline(PosOfflineSale sale, bool withDrawer)
{
    QPointer<PosReceiptFlow> self(this);
    PosPrintConfig *config = _scope->printConfig();
    // Stays empty when building throws. C++ allows no co_await inside a catch block, so the drawer
    // is opened after it, on finding no bytes.
    QByteArray bytes;
    try {
        bytes = buildRetailReceipt(toOfflineReceiptData(sale), config->endpoint());
    } catch (const JsonFormatError &) {
        // The till's own payload always reads; should it not, the change is still due.
        Q_EMIT told(Tone::warning, QStringLiteral("收款已完成，但离线单小票数据有误"));
    }
    if (bytes.isEmpty()) {
        if (withDrawer)
            co_await _drawerAlone();
        co_return;
    }
    const PrintOutcome outcome = co_await config->printRetail(bytes, withDrawer);
    if (self && outcome)
        Q_EMIT told(Tone::warning, QStringLiteral("收款成功，小票打印失败：") + *outcome);
}

// Prints the session's last sale again from freshly fetched data. Without a configured printer,
// the receipt dialog for that sale opens instead.
QCoro::Task<> PosReceiptFlow::reprintLast()
{
    QPointer<PosReceiptFlow> self(this);
    const std::optional<qint64> id = _scope->saleSession()->lastSaleId();
    if (!id || *id <= 0) {
        Q_EMIT told(Tone::warning, QStringLiteral("还没有可补打的单据"));
        co_return;
    }
    PosPrintConfig *config = _scope->printConfig();
    if (!config->isConfigured()) {
        co_await _openReceiptDialog(*id);
        co_return;
    }
    const std::optional<QByteArray> bytes = co_await _receiptBytes(*id, true);
    if (!self || !bytes)
        co_return;
    // A reprint leaves the drawer shut, as no change is due.
    const PrintOutcome outcome = co_await config->printRetail(*bytes, false);
    if (!self)
        co_return;
    if (outcome)
        Q_EMIT told(Tone::warning, QStringLiteral("补打失败：") + *outcome);
    else
        Q_EMIT told(Tone::success, QStringLiteral("已补打上一单小票"));
}

// The slip carries the time at which it is built, not that of the order, and the signed-in user
// rather than whoever made the sale.
RefundSlipData PosReceiptFlow::toRefundSlip(const RecentOrder &order, const PosRefund &refund) const
{
    RefundSlipData slip;
    slip.shopName = PosReceiptData::shopNameOf(_scope->session());
    slip.orderNo = order.orderNo;
    slip.time = _scope->clock()->now();
    const std::optional<VornUser> &user = _scope->session()->user();
    slip.cashier = user ? user->name : QString();
    for (const PosReturnLine &line : refund.lines)
        slip.lines << RefundSlipLine{line.title, line.quantity, line.unitPrice, line.amount};
    slip.amount = refund.amount;
    return slip;
}

// The slip prints even when automatic receipts are off. It goes through printRetail, so a failed
// one waits for a retry among the receipts.
QCoro::Task<> PosReceiptFlow::refunded(RecentOrder order, PosRefund refund)
{
    QPointer<PosReceiptFlow> self(this);
    // Only cash leaves the drawer: a balance, a debt or a payment code takes its refund itself.
    if (!(refund.cash(order) > 0))
        co_return;
    PosPrintConfig *config = _scope->printConfig();
    if (!config->isConfigured()) {
        Q_EMIT told(Tone::warning, QStringLiteral("未配置小票打印机，钱箱无法自动弹出，请手动退款"));
        co_return;
    }
    // Cash is known to move at this point, so either setting is enough. With both off, the slip
    // prints and the drawer stays shut.
    const bool drawer = config->autoDrawer() || config->drawerEverySale();
    const QByteArray bytes = buildRefundSlip(toRefundSlip(order, refund), config->endpoint().paper().columns());
    const PrintOutcome outcome = co_await config->printRetail(bytes, drawer);
    if (self && outcome)
        Q_EMIT told(Tone::warning, QStringLiteral("退款成功，退款单打印失败：") + *outcome);
}

// The cashier asked for this, so success is told as well as failure. Without a valid endpoint the
// settings open instead, and no pulse follows when they close.
QCoro::Task<> PosReceiptFlow::kickDrawer()
{
    QPointer<PosReceiptFlow> self(this);
    PosPrintConfig *config = _scope->printConfig();
    if (!config->endpoint().isValid()) {
        Q_EMIT told(Tone::warning, QStringLiteral("未配置小票打印机，钱箱无法弹出"));
        if (!_openSettings)
            co_return;
        // Copied into this frame, because the flow may go while the settings are open.
        const SettingsOpener open = _openSettings;
        co_await open();
        co_return;
    }
    const PrintOutcome outcome = co_await config->kickDrawer();
    if (!self)
        co_return;
    if (outcome)
        Q_EMIT told(Tone::error, QStringLiteral("开钱箱失败：") + *outcome);
    else
        Q_EMIT told(Tone::success, QStringLiteral("已开钱箱"));
}
