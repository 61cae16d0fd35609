#pragma once

#include "core/print/retail_receipt.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class AppScope;
class PosPrintConfig;
class QWidget;
class VornSession;

// What happens on the till after a sale was paid, and the reprint and drawer actions: the receipt
// read from the back office and printed, the drawer opened, the receipt dialog otherwise. Problems
// are reported as toasts in the context widget's window; once the context is gone nothing is shown.
class PosReceiptFlow final : public QObject {
    Q_OBJECT
public:
    PosReceiptFlow(AppScope *scope, QWidget *context, QObject *parent = nullptr);

    // After a sale was accepted: prints its receipt (with the drawer pulse) when it was posted and
    // the till prints by itself; otherwise opens the drawer on its own when that is set, and opens
    // the receipt dialog for a posted sale. lastSaleId is absent for a sale queued offline.
    QCoro::Task<> afterPaid(double paidAmount, std::optional<qint64> lastSaleId);
    // Reads the sale and prints its receipt, the drawer pulse in front when automatic.
    QCoro::Task<> autoPrintReceipt(qint64 saleId);
    // F11: the receipt dialog for the last sale, or a warning when there is none.
    QCoro::Task<> reprintLast();
    // F10: opens the drawer, or asks for a printer first.
    QCoro::Task<> kickDrawer();

    RetailReceiptData toReceiptData(const Json &sale, qint64 saleId) const;

    // Seams for tests: the receipt dialog and the printer settings, opened in the context.
    using SaleDialogOpener = std::function<QCoro::Task<>(QWidget *context, qint64 saleId)>;
    using SettingsOpener = std::function<QCoro::Task<>(QWidget *context, PosPrintConfig *config)>;
    void setReceiptDialogOpener(SaleDialogOpener opener) { _openReceipt = std::move(opener); }
    void setSettingsOpener(SettingsOpener opener) { _openSettings = std::move(opener); }
    // The first step after a sale: the customer display's paid screen with the amount.
    void setPaidDisplay(std::function<void(double paidAmount)> show) { _showPaid = std::move(show); }

private:
    QCoro::Task<> _drawerAlone();
    QCoro::Task<> _openReceiptDialog(qint64 saleId);

    AppScope *_scope;
    QPointer<QWidget> _context;
    SaleDialogOpener _openReceipt;
    SettingsOpener _openSettings;
    std::function<void(double)> _showPaid;
};
