#pragma once

#include "core/util/json.h"
#include "ui/layout/vorn_page_stack.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class VornApiClient;
class VornDebouncer;
class VornSpinner;

// A purchase order entered at the till: supplier, receiving warehouse, products found by search or
// scan, quantities and unit costs. Closes with true once the order is saved.
class PurchaseCreateView final : public VornStackedPage {
    Q_OBJECT
public:
    struct Line {
        qint64 productId = 0;
        QString name;
        QString unit = QStringLiteral("件");
        double quantity = 1;
        double price = 0;
        // Which line this is, whatever its place: fields commit to their own line even while the
        // rows are being rebuilt after another line was removed.
        int key = 0;
        // Quantity × price rounded to cents.
        double subtotal() const;
    };

    explicit PurchaseCreateView(VornApiClient *api, QWidget *parent = nullptr);
    ~PurchaseCreateView() override;

    const QList<Line> &items() const { return _items; }
    double total() const;
    bool loading() const { return _loading; }
    bool searching() const { return _searching; }
    bool saving() const { return _saving; }
    std::optional<QString> errorText() const { return _error; }
    const QList<Json> &results() const { return _results; }
    // The key the back office deduplicates this order by; the same for every attempt of this page.
    const QString &clientPurchaseNo() const { return _clientNo; }
    // What "保存采购单" sends, keys in their fixed order.
    Json payload() const;

    QCoro::Task<> loadOptions();
    // Searches at once; only the Enter path adds an exact barcode match by itself.
    QCoro::Task<> doSearch(QString text, bool fromEnter);
    void add(const Json &product);
    QCoro::Task<> save();

private:
    void _onEdited(const QString &text);
    void _onEnter();
    void _rebuildLines();
    void _refreshTotals();
    void _showResults();
    void _setError(std::optional<QString> error);
    void _syncState();
    // Reads the quantity and cost fields as shown into the lines; false with a message when one
    // of them cannot be read.
    bool _commitShownFields();
    void _commitField(int key, QLineEdit *field, bool quantity);
    int _indexOf(int key) const;

    VornApiClient *_api;
    QString _clientNo;
    QList<Json> _warehouses;
    QList<Json> _suppliers;
    std::optional<qint64> _warehouseId;
    std::optional<qint64> _supplierId;
    QList<Json> _results;
    QList<Line> _items;
    bool _loading = true;
    bool _searching = false;
    bool _saving = false;
    std::optional<QString> _error;
    int _searchSeq = 0;

    QPushButton *_topSave;
    QStackedWidget *_body;
    QLabel *_errorBox;
    QComboBox *_supplierBox;
    QComboBox *_warehouseBox;
    QLineEdit *_search;
    VornSpinner *_spinner;
    QListWidget *_resultList;
    QStackedWidget *_linesStack;
    QVBoxLayout *_linesLayout;
    QLabel *_totalLabel;
    QPushButton *_save;
    VornDebouncer *_debouncer;
    struct LineWidgets {
        QPointer<QLineEdit> quantity;
        QPointer<QLineEdit> price;
        QPointer<QLabel> subtotal;
    };
    QList<LineWidgets> _lineWidgets;
    int _nextKey = 1;
};
