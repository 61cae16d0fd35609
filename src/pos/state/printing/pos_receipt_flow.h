#pragma once

#include "core/printing/retail_receipt.h"
#include "core/util/json.h"
#include "pos/state/checkout/pos_tender.h"
#include "pos/state/printing/pos_receipt_data.h"
#include "pos/state/returns/pos_return_flow.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

class AppScope;

// What happens on the till after a sale was paid, and the reprint and drawer actions: the receipt
// read from the back office and printed, the drawer opened, the receipt dialog otherwise. It holds
// no widgets: outcomes are told through told(), which the screen shows as toasts, and the dialogs
// are opened by the screen through the openers it gives (without one, none opens).
class PosReceiptFlow final : public QObject {
    Q_OBJECT
public:
    enum class Tone { success, warning, error };
    Q_ENUM(Tone)

    explicit PosReceiptFlow(AppScope *scope, QObject *parent = nullptr);

    // After a sale was accepted: prints its receipt when the till prints by itself (a sale queued
    // offline from the sale session's record of it, unless the shop turned that off), otherwise
    // opens the receipt dialog for a posted sale. The drawer opens (its pulse in front of the
    // receipt) when the tender moved cash, or after every sale when the shop set that.
    // lastSaleId is absent for a sale queued offline.
    QCoro::Task<> afterPaid(double paidAmount, PosTender tender, std::optional<qint64> lastSaleId);
    // Reads the sale and prints its receipt, the drawer pulse in front when asked.
    QCoro::Task<> autoPrintReceipt(qint64 saleId, bool withDrawer);
    // F11: the last sale's receipt again, marked "重打", on the till's printer at its paper width;
    // the receipt dialog when the till has no printer; a warning when there is no sale.
    QCoro::Task<> reprintLast();
    // F10: opens the drawer, or asks for a printer first.
    QCoro::Task<> kickDrawer();
    // After a return was refunded: a refund with a cash part opens the drawer and prints a refund
    // slip; one that went back to a balance, a debt or a payment code does neither.
    QCoro::Task<> refunded(RecentOrder order, PosRefund refund);
    RefundSlipData toRefundSlip(const RecentOrder &order, const PosRefund &refund) const;

    RetailReceiptData toReceiptData(const Json &sale, qint64 saleId) const;
    RetailReceiptData toOfflineReceiptData(const PosOfflineSale &sale) const;

    // The screen's dialogs, opened when the flow says so: the receipt dialog of a sale and the
    // printer settings.
    using ReceiptDialogOpener = std::function<QCoro::Task<>(qint64 saleId)>;
    using SettingsOpener = std::function<QCoro::Task<>()>;
    void setReceiptDialogOpener(ReceiptDialogOpener opener) { _openReceipt = std::move(opener); }
    void setSettingsOpener(SettingsOpener opener) { _openSettings = std::move(opener); }
    // The first step after a sale: the customer display's paid screen with the amount and change.
    using PaidDisplay = std::function<void(double paidAmount, double change)>;
    void setPaidDisplay(PaidDisplay show) { _showPaid = std::move(show); }

Q_SIGNALS:
    // An outcome for the cashier: a printed reprint, an opened drawer, a receipt or drawer that failed.
    void told(PosReceiptFlow::Tone tone, const QString &message);

private:
    QCoro::Task<> _drawerAlone();
    // The sale record, or nothing (with the warning told) when it cannot be read.
    QCoro::Task<std::optional<QByteArray>> _receiptBytes(qint64 saleId, bool reprint);
    QCoro::Task<> _openReceiptDialog(qint64 saleId);
    QCoro::Task<> _printOffline(PosOfflineSale sale, bool withDrawer);

    AppScope *_scope;
    ReceiptDialogOpener _openReceipt;
    SettingsOpener _openSettings;
    PaidDisplay _showPaid;
};
