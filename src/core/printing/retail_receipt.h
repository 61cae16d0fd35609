#pragma once

#include "core/printing/esc_pos_builder.h"
#include "core/printing/paper_width.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class PrinterEndpoint;

struct RetailReceiptItem {
    QString name;
    double qty = 0;
    double price = 0;
    double amount = 0;
    QString unit;
    QString spec;
};

struct RetailReceiptPayment {
    double amount = 0;
    QString label;
};

struct RetailReceiptData {
    QString shopName;
    QString orderNo;
    QDateTime time;
    QString cashier;
    QList<RetailReceiptItem> items;
    double subtotal = 0;
    double discount = 0;
    double roundOff = 0;
    double payable = 0;
    double change = 0;
    QList<RetailReceiptPayment> payments;
    std::optional<QString> member;
    std::optional<QString> customer;
    std::optional<QString> remark;
    QString footer = QStringLiteral("谢谢惠顾，欢迎再次光临");
    // A receipt printed again later: marked "重打" under the title so it is not taken for a new sale.
    bool reprint = false;
    // A sale queued offline: the server has not numbered it yet, so the mark and the till's own
    // order number stand where the sale number goes.
    bool offline = false;
    static inline const QString kOfflineMark = QStringLiteral("离线单 · 待上传");

    bool hasMember() const { return member && !member->isEmpty(); }
};

// A refund paid out at the counter: the sale it returns, what came back, the amount and who paid it.
struct RefundSlipLine {
    QString title;
    double qty = 0;
    double price = 0;
    double amount = 0;
};

struct RefundSlipData {
    QString shopName;
    // The number of the sale returned.
    QString orderNo;
    QDateTime time;
    QString cashier;
    QList<RefundSlipLine> lines;
    double amount = 0;
    QString method = QStringLiteral("现金");
};

// The ESC/POS bytes of a refund slip.
QByteArray buildRefundSlip(const RefundSlipData &data, int columns);

// The ESC/POS bytes of a retail receipt, as wide as the endpoint's paper.
QByteArray buildRetailReceipt(const RetailReceiptData &data, const PrinterEndpoint &endpoint);
QByteArray buildRetailReceipt(const RetailReceiptData &data, PaperWidth paper);
QByteArray buildRetailReceipt(const RetailReceiptData &data, int columns);

// Column rules of the layout, visible for tests.
namespace retail_receipt {
int displayWidth(const QString &text);
QString truncateToWidth(const QString &text, int width);
QStringList wrap(const QString &text, int width);
QString pad(const QString &left, const QString &middle, const QString &right, int width, bool leftAlignTwo = false);
QString fmtTime(const QDateTime &time);
QString money(double value);
QString quantity(double value);
} // namespace retail_receipt
