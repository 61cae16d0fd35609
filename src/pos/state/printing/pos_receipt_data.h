#pragma once

#include "core/printing/retail_receipt.h"
#include "core/util/json.h"
#include "pos/state/sale/cart_line.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class VornSession;

// A sale the till queued offline, as it knew it then: the checkout payload as queued and, for the
// names the payload does not carry, the cart's lines (in the payload's order) and customer.
struct PosOfflineSale {
    QString clientOrderNo;
    Json payload;
    QList<CartLine> lines;
    std::optional<QString> customerName;
    QDateTime soldAt;
};

// A sale record of the back office, or a sale queued offline, read as a retail receipt.
namespace PosReceiptData {

// The current store's name, else the enterprise's, else "Quorvel".
QString shopNameOf(const VornSession *session);

// "created_at" as a time to print: one with a zone designator in local time, one without as it
// is written; now when absent or unreadable.
QDateTime saleTime(const Json &value, const QDateTime &now);

// Every text is cleaned of control characters. Throws JsonFormatError when a figure is there but
// is no JSON number, or "items" or "payments" is there but is no list: such a record is not printed.
RetailReceiptData fromSale(const Json &sale, qint64 saleId, const QString &shopName, const QDateTime &now);

// The receipt of a queued sale, marked offline and numbered by its client order number, with the
// figures the back office books from the same payload. Throws JsonFormatError as fromSale does.
RetailReceiptData fromOfflineSale(const PosOfflineSale &sale, const QString &shopName, const QString &cashier);

} // namespace PosReceiptData
