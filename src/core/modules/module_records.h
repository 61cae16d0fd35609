#pragma once

#include "core/util/json.h"
#include "core/util/money.h"

#include <QString>

#include <optional>

// The rows of the back-office lists: customers, stock, purchases and products. Numbers are read
// leniently (num_parse::numOrZero); texts are the value's text form with the stated default.

struct CustomerRow {
    QString name;
    QString phone;
    // Signed: above 0 the customer owes the shop, below 0 the shop owes the customer (a credit).
    double debt = 0;
    double points = 0;
    QString memberNo;
    // 0: no limit.
    double creditLimit = 0;

    static CustomerRow fromJson(const Json &map, int index = 0);

    bool owes() const { return debt > kMoneyTolerance; }
    bool hasCredit() const { return debt < -kMoneyTolerance; }
    bool overLimit() const { return creditLimit > 0 && debt > creditLimit; }
};

struct StockRow {
    QString name;
    QString sku;
    double quantity = 0;
    QString warehouseName;
    double salePrice = 0;
    // 0: no alert level.
    double alertQuantity = 0;

    static StockRow fromJson(const Json &map, int index = 0);

    bool isLow() const { return quantity > 0 && alertQuantity > 0 && quantity <= alertQuantity; }
    bool isOut() const { return quantity <= 0; }
};

struct PurchaseRow {
    QString orderNo;
    QString supplierName;
    double totalAmount = 0;
    double paidAmount = 0;
    double debtAmount = 0;
    QString status;
    QString createdAt;
    qint64 itemCount = 0;

    static PurchaseRow fromJson(const Json &map, int index = 0);

    bool isDraft() const { return status == QLatin1String("draft"); }
    bool isCompleted() const;
    QString statusText() const;
};

// A product as the product management list shows and edits it.
struct ManagedProductRow {
    qint64 id = 0;
    QString name;
    QString barcode;
    QString productCode;
    QString unit = QStringLiteral("件");
    double retailPrice = 0;
    double costPrice = 0;
    double stock = 0;
    QString spec;
    QString categoryName;
    std::optional<qint64> categoryId;
    bool enabled = true;
    // The remark as stored ("desc_cn"), so that editing the product keeps it.
    QString remark;
    // The prices exactly as the server sent them: an untouched price goes back unchanged.
    Json rawRetailPrice;
    Json rawCostPrice;

    static ManagedProductRow fromJson(const Json &map, int index = 0);
};
