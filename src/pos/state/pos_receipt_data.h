#pragma once

#include "core/print/retail_receipt.h"
#include "core/util/json.h"

#include <QDateTime>
#include <QString>

class VornSession;

// A sale record of the back office read as a retail receipt.
namespace PosReceiptData {

// The current store's name, else the enterprise's, else "Quorvel".
QString shopNameOf(const VornSession *session);

// "created_at" as a time to print: one with a zone designator in local time, one without as it
// is written; now when absent or unreadable.
QDateTime saleTime(const Json &value, const QDateTime &now);

// Every text is cleaned of control characters. Throws JsonFormatError when a figure is there but
// is no JSON number, or "items" or "payments" is there but is no list: such a record is not printed.
RetailReceiptData fromSale(const Json &sale, qint64 saleId, const QString &shopName, const QDateTime &now);

} // namespace PosReceiptData
