#pragma once

#include "core/api/api_result.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class VornApiClient;

// A warehouse or a supplier a purchase can name.
struct PurchaseOption {
    qint64 id = 0;
    QString name;

    static PurchaseOption fromJson(const Json &map);
    bool operator==(const PurchaseOption &) const = default;
};

// A product as the purchase page finds and adds it. Prices read as the list rows' numbers are.
struct PurchaseProduct {
    qint64 id = 0;
    QString name;
    QString barcode;
    QString unit = QStringLiteral("件");
    double costPrice = 0;
    double retailPrice = 0;

    static PurchaseProduct fromJson(const Json &map);
    // What a new line pays per unit: the cost price, or the retail price while no cost is known.
    double unitCost() const { return costPrice > 0 ? costPrice : retailPrice; }
    bool operator==(const PurchaseProduct &) const = default;
};

// A purchase order as it is booked, under the key of the till's making that the back office
// deduplicates it by.
struct PurchaseRequest {
    struct Item {
        qint64 productId = 0;
        double quantity = 0;
        double unitPrice = 0;
        double subtotal = 0;
        QString unit = QStringLiteral("件");
    };

    std::optional<qint64> warehouseId;
    std::optional<qint64> supplierId;
    double totalAmount = 0;
    QList<Item> items;
    QString clientPurchaseNo;

    // Keys in their fixed order; a unit other than the default one goes with its line.
    Json toJson() const;
};

// The back office's calls of purchase creation: the warehouses and suppliers to choose from, the
// product search, and booking the order.
class PurchaseApi final {
public:
    // Every warehouse and supplier of a shop fits in one page of this many.
    static constexpr int kOptionsPage = 200;
    static constexpr int kSearchPage = 30;

    struct Options {
        QList<PurchaseOption> rows;
        // The failure's text when the list could not be read.
        std::optional<QString> error;
    };

    explicit PurchaseApi(VornApiClient *api);

    QCoro::Task<Options> warehouses();
    QCoro::Task<Options> suppliers();
    // The products the text finds; none when the search fails.
    QCoro::Task<QList<PurchaseProduct>> searchProducts(QString text);
    // Nothing once the order is booked, else the failure. The request may be sent again after a
    // lost answer: under the same key the server books it once.
    QCoro::Task<std::optional<ApiException>> create(PurchaseRequest request);

private:
    QCoro::Task<Options> _options(QString path);

    QPointer<VornApiClient> _api;
};
