#pragma once

#include "core/modules/purchase_api.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class VornApiClient;

// A purchase order being entered, without widgets: the warehouses and suppliers to choose from,
// the product search, the lines with their quantities and unit costs, the total, and saving under
// one purchase number for every attempt of this page. The purchase page only renders it.
class PosPurchaseFlow final : public QObject {
    Q_OBJECT
public:
    struct Line {
        qint64 productId = 0;
        QString name;
        QString unit = QStringLiteral("件");
        double quantity = 1;
        double price = 0;
        // Which line this is, whatever its place: a field commits to its own line even while the
        // rows are being drawn anew after another line was removed.
        int key = 0;
        // Quantity × price rounded to cents.
        double subtotal() const;
    };

    // A line's fields as the page shows them, in the order of the lines; nothing where the page
    // has no field (the line's own value counts).
    struct ShownLine {
        std::optional<QString> quantity;
        std::optional<QString> price;
    };

    // What a value typed into a line's field did.
    enum class Edit {
        taken,
        // Not a number: the line keeps its value, which the field shows again.
        refused,
        // A quantity of 0 or less: the line is to go (the caller removes it once its field is done).
        removesLine,
        // The line is gone already: the value lands nowhere.
        lineGone
    };

    explicit PosPurchaseFlow(VornApiClient *api, QObject *parent = nullptr);

    // The text of a number field read as a number: nothing when it is not one (or not finite).
    static std::optional<double> readNumber(const QString &text);

    const QList<Line> &lines() const { return _lines; }
    std::optional<Line> line(int key) const;
    double total() const;
    bool loading() const { return _loading; }
    bool searching() const { return _searching; }
    bool saving() const { return _saving; }
    std::optional<QString> error() const { return _error; }
    // A list of the options could not be read: the page offers to read them again.
    bool optionsFailed() const { return _optionsFailed; }
    const QList<PurchaseOption> &warehouses() const { return _warehouses; }
    const QList<PurchaseOption> &suppliers() const { return _suppliers; }
    std::optional<qint64> warehouseId() const { return _warehouseId; }
    std::optional<qint64> supplierId() const { return _supplierId; }
    const QList<PurchaseProduct> &results() const { return _results; }
    // The key the back office deduplicates this order by; the same for every attempt of this page.
    const QString &clientPurchaseNo() const { return _clientNo; }
    // What saving sends for the lines as they stand.
    PurchaseRequest request() const;

    void selectWarehouse(qint64 id) { _warehouseId = id; }
    void selectSupplier(qint64 id) { _supplierId = id; }

    // Reads the warehouses and suppliers; again after a failed read, keeping the lines entered and
    // the choices made.
    QCoro::Task<> loadOptions();
    // Searches at once; only the Enter path adds an exact barcode match by itself.
    QCoro::Task<> search(QString text, bool fromEnter);
    // A product already on the order gets one more; a new one comes in at 1 at its unit cost.
    void add(const PurchaseProduct &product);
    // Takes a search hit as a line; the hits are cleared.
    void pick(int row);
    void remove(int key);
    Edit editQuantity(int key, const QString &text);
    Edit editPrice(int key, const QString &text);
    // Reads the fields as shown into the lines, checks the order and books it. A failure whose
    // outcome is unknown says so: saving again sends the same number, which books nothing twice.
    QCoro::Task<> save(QList<ShownLine> shown);

Q_SIGNALS:
    void changed();
    // Lines came or went: the rows are drawn anew.
    void linesChanged();
    void optionsLoaded();
    // A product was taken from the search: the search field empties.
    void takenFromSearch();
    void saved();

private:
    Edit _edit(int key, const QString &text, bool quantity);
    bool _readShown(const QList<ShownLine> &shown);
    int _indexOf(int key) const;
    void _setError(std::optional<QString> error);

    PurchaseApi _api;
    QString _clientNo;
    QList<PurchaseOption> _warehouses;
    QList<PurchaseOption> _suppliers;
    std::optional<qint64> _warehouseId;
    std::optional<qint64> _supplierId;
    QList<PurchaseProduct> _results;
    QList<Line> _lines;
    bool _loading = true;
    bool _optionsFailed = false;
    bool _searching = false;
    bool _saving = false;
    std::optional<QString> _error;
    int _searchSeq = 0;
    int _nextKey = 1;
};
