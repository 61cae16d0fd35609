#pragma once

#include "core/catalogue/catalog_records.h"
#include "core/catalogue/vorn_barcode_api.h"
#include "core/sale/pay_code_recognizer.h"
#include "core/sale/scan_feedback.h"
#include "pos/state/sale/pos_line_builder.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class PosCart;
class VornServerReachability;

// What became of one scanned code.
struct ScanOutcome {
    enum class Kind {
        added,          // in the cart (warning set when the product is out of stock)
        cancelled,      // the cashier closed the variant picker
        notFound,       // no product for the code, or the look-up failed (warning says which)
        duplicate,      // the same code again within the repeat window
        payCode,        // a customer's pay code: never looked up, for the pay-code flow
        payCodeOffline, // a pay code while the server cannot be reached: no charge can be made
    };

    Kind kind = Kind::notFound;
    // The line to show the cashier, when there is one.
    std::optional<QString> warning;
    PayCodeInfo payCode;
    // Set when the code was answered from the local copy of the catalogue: the copy's time.
    std::optional<QDateTime> offlineAsOf;
};

// The one way a scanned code enters the sale, whichever field or key handler caught it: a pay code
// goes to the pay-code flow (and is refused while the server is unreachable); a product code is
// looked up (the local copy answering when the server cannot), a repeat of the last code within
// the repeat window is refused, a product sold as variants asks the cashier which one, the line
// goes into the cart, and the bell says how it went.
class PosScanIntake final : public QObject {
    Q_OBJECT
public:
    // Asks the cashier to choose a variant of the product (its stock as of stockAsOf when the local
    // copy answered); nothing when the choice was cancelled.
    using VariantChooser = std::function<QCoro::Task<std::optional<ProductVariant>>(
        ProductRow product, std::optional<QDateTime> stockAsOf)>;

    static inline const QString kRepeat = QStringLiteral("该商品刚刚已扫入，请勿重复扫码");

    // Codes are looked up through barcodes (the local copy answering when the server cannot); server
    // says whether the server can be reached.
    PosScanIntake(PosCart *cart, VornBarcodeApi barcodes, VornServerReachability *server, QObject *parent = nullptr);

    QCoro::Task<ScanOutcome> take(QString code, PosLineMatchOptions options, VariantChooser choose);

    static QString notFound(const QString &code);
    // The goods are in the cashier's hand, so the line is added all the same; the cashier is told.
    static QString outOfStock(const QString &name);

Q_SIGNALS:
    // The bell rang for a scan.
    void sounded(ScanTone tone);

private:
    void _sound(ScanTone tone);

    QPointer<PosCart> _cart;
    VornBarcodeApi _barcodes;
    QPointer<VornServerReachability> _server;
};
