/*
 * Takes a paid sale on to its receipt and the cash drawer. With automatic printing the sale is
 * read from the server, turned into printer bytes and sent together with the drawer pulse;
 * otherwise the drawer is kicked by itself and the receipt dialog follows. The flow or its window
 * can disappear during any wait, so guarded pointers to both are checked before either is used
 * again. A PrintOutcome that holds text is a failure message, and an empty one means success.
 */
#include "pos/services/pos_receipt_flow.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/state/vorn_session.h"
#include "pos/app/app_scope.h"
#include "pos/screens/pos_print_settings_dialog.h"
#include "pos/screens/print_receipt_dialog.h"
#include "pos/state/pos_cart.h"
#include "pos/state/pos_print_config.h"
#include "pos/state/pos_receipt_data.h"
#include "pos/state/sale_session.h"
#include "ui/components/vorn_toast.h"

#include <QDateTime>

PosReceiptFlow::PosReceiptFlow(AppScope *scope, QWidget *context, QObject *parent)
    : QObject(parent)
    , _scope(scope)
    , _context(context)
    , _openReceipt([scope](QWidget *c, qint64 id) { return PrintReceiptDialog::show(c, scope->api(), id); })
    , _openSettings([](QWidget *c, PosPrintConfig *config) { return PosPrintSettingsDialog::showModal(config, c); })
{
}

RetailReceiptData PosReceiptFlow::toReceiptData(const Json &sale, qint64 saleId) const
{
    // The time handed over is the till's clock at the moment of building, not one read here from
    // the sale.
    return PosReceiptData::fromSale(sale, saleId, PosReceiptData::shopNameOf(_scope->session()),
                                    QDateTime::currentDateTime());
}

QCoro::Task<> PosReceiptFlow::afterPaid(double paidAmount, std::optional<qint64> lastSaleId)
{
    // The customer display shows the amount; receipts read the sale itself.
    if (_showPaid)
        _showPaid(paidAmount);
    QPointer<PosReceiptFlow> self(this);
    if (!_context)
        co_return;
    PosPrintConfig *config = _scope->printConfig();
    // An absent id and an id of 0 or less both count as not posted, so neither printing nor the
    // dialog is tried for them.
    const bool posted = lastSaleId && *lastSaleId > 0;
    if (posted && config->endpoint().isValid() && config->autoPrint()) {
        co_await autoPrintReceipt(*lastSaleId);
        // autoPrintReceipt sees to the drawer itself, even when the receipt cannot be built; going
        // on from here would kick it twice.
        co_return;
    }
    // The drawer opens after every paid sale when set, printed receipt or not: change is due and
    // a queued sale is paid as much as a posted one.
    if (config->autoDrawer()) {
        if (!config->isConfigured())
            VornToast::warning(_context, QStringLiteral("未配置小票打印机，钱箱无法自动弹出"));
        else
            co_await _drawerAlone();
        if (!self || !_context)
            co_return;
    }
    if (posted)
        co_await _openReceiptDialog(*lastSaleId);
}

QCoro::Task<> PosReceiptFlow::_drawerAlone()
{
    QPointer<PosReceiptFlow> self(this);
    const PrintOutcome outcome = co_await _scope->printConfig()->kickDrawer();
    if (self && _context && outcome)
        VornToast::error(_context, QStringLiteral("开钱箱失败：") + *outcome);
}

QCoro::Task<> PosReceiptFlow::_openReceiptDialog(qint64 saleId)
{
    if (!_context)
        co_return;
    // The opener is copied into this coroutine, so what it captured stays alive while the dialog
    // is open, even if the flow is destroyed or given another opener meanwhile.
    const SaleDialogOpener open = _openReceipt;
    co_await open(_context, saleId);
}

QCoro::Task<> PosReceiptFlow::autoPrintReceipt(qint64 saleId)
{
    QPointer<PosReceiptFlow> self(this);
    PosPrintConfig *config = _scope->printConfig();
    const QString path = ApiPaths::sale(saleId);
    const ApiResult answer = co_await _scope->api()->get(path);
    if (!self || !_context)
        co_return;
    // The sale may come wrapped in a "data" object or as the bare answer; both shapes are
    // accepted.
    const Json &data = vjson::at(answer.data(), "data");
    const Json sale = data.is_object() ? data : answer.data();
    // Stays empty when the read failed, the sale is empty or a field is malformed. Each case has
    // shown its warning by the time it is tested below.
    std::optional<QByteArray> bytes;
    if (answer.ok() && sale.is_object() && !sale.empty()) {
        try {
            bytes = buildRetailReceipt(toReceiptData(sale, saleId), config->endpoint());
        } catch (const JsonFormatError &) {
            VornToast::warning(_context, QStringLiteral("收款已完成，但小票数据有误，请到订单里补打"));
        }
    } else {
        VornToast::warning(_context, QStringLiteral("收款已完成，但读取小票数据失败，请到订单里补打"));
    }
    if (!bytes) {
        // No receipt, but the sale is paid: the drawer still opens for the change.
        if (config->autoDrawer())
            co_await _drawerAlone();
        co_return;
    }
    const PrintOutcome outcome = co_await config->printRetail(*bytes, config->autoDrawer());
    if (self && _context && outcome)
        VornToast::warning(_context, QStringLiteral("收款成功，小票打印失败：") + *outcome);
}

QCoro::Task<> PosReceiptFlow::reprintLast()
{
    const std::optional<qint64> id = _scope->saleSession()->lastSaleId();
    if (!id || *id <= 0) {
        if (_context)
            VornToast::warning(_context, QStringLiteral("还没有可补打的单据"));
        co_return;
    }
    co_await _openReceiptDialog(*id);
}

QCoro::Task<> PosReceiptFlow::kickDrawer()
{
    QPointer<PosReceiptFlow> self(this);
    PosPrintConfig *config = _scope->printConfig();
    if (!config->endpoint().isValid()) {
        if (!_context)
            co_return;
        VornToast::warning(_context, QStringLiteral("未配置小票打印机，钱箱无法弹出"));
        const SettingsOpener open = _openSettings;
        co_await open(_context, config);
        // The drawer is not kicked once the settings close; the cashier has to ask again.
        co_return;
    }
    const PrintOutcome outcome = co_await config->kickDrawer();
    if (!self || !_context)
        co_return;
    if (outcome)
        VornToast::error(_context, QStringLiteral("开钱箱失败：") + *outcome);
    else
        VornToast::success(_context, QStringLiteral("已开钱箱"));
}
