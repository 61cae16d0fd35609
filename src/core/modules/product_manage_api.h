#pragma once

#include "core/api/api_result.h"
#include "core/catalogue/catalog_records.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class VornApiClient;

// A product as the product form saves it.
struct ProductDraft {
    qint64 storeId = 0;
    QString name;
    QString barcode;
    QString productCode;
    QString spec;
    QString unit = QStringLiteral("件");
    // A price is the number typed, or the server's own value of a price left as it was shown, so
    // that saving never changes a price nobody touched.
    Json costPrice;
    Json retailPrice;
    QString remark;
    bool enabled = true;
    // Sent only when the cashier chose a category.
    std::optional<qint64> categoryId;

    // Keys in their fixed order.
    Json toJson() const;
};

// The back office's product management calls: the categories to file a product under, and
// creating or editing a product.
class ProductManageApi final {
public:
    explicit ProductManageApi(VornApiClient *api);

    // Nothing when the list could not be read.
    QCoro::Task<std::optional<QList<CategoryRow>>> categories();
    // Edits the product of that id, or creates one without. Nothing once saved, else the failure
    // (with the fields the server refused).
    QCoro::Task<std::optional<ApiException>> save(std::optional<qint64> productId, ProductDraft draft);

private:
    QPointer<VornApiClient> _api;
};
