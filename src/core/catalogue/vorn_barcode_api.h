#pragma once

#include "core/catalogue/catalog_records.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

class VornApiClient;
class VornCatalogueCopy;

// What the server says a scanned code is.
struct VornScanHit {
    bool matched = false;
    std::optional<Json> product;
    std::optional<QString> kind;
    // Unit of the scanned package when the code belongs to a packaging unit ("箱").
    std::optional<QString> unitName;
    // Base units per scanned package.
    std::optional<double> unitRate;
    std::optional<qint64> boxInner;
    std::optional<qint64> variantId;
    std::optional<Json> variant;
    // Set when the local copy answered: its stock figures are as of then.
    std::optional<QDateTime> stockAsOf;

    static VornScanHit noMatch() { return {}; }
    // Reads the look-up's answer: its "data", or the body itself without one. Anything that is not
    // an object with "matched" true and an object "product" is no match.
    static VornScanHit fromAnswer(const Json &body);

    bool hasProduct() const { return matched && product.has_value(); }
    ProductRow productRow() const;
    std::optional<ProductVariant> variantRow() const;
};

// Exactly one of the two is set.
struct VornScanResult {
    std::optional<QString> error;
    std::optional<VornScanHit> hit;
    // Set when the server could not answer and the local copy did: the copy's time.
    std::optional<QDateTime> offlineAsOf;
};

// Resolves a scanned or typed code to a product through "/products/by-code". Never send a pay code
// here: it is a credential. When the server's outcome is unknown, the local copy of the catalogue
// answers at once (the look-up is sent once, never retried).
class VornBarcodeApi final {
public:
    static inline const QString kEmptyCode = QStringLiteral("条码为空");

    explicit VornBarcodeApi(VornApiClient *client, VornCatalogueCopy *copy = nullptr)
        : _client(client)
        , _copy(copy)
    {
    }

    QCoro::Task<VornScanResult> resolve(QString code);

private:
    VornApiClient *_client;
    VornCatalogueCopy *_copy;
};
