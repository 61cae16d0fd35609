#pragma once

#include "core/catalogue/catalog_records.h"
#include "core/catalogue/catalogue_api.h"
#include "core/catalogue/vorn_barcode_api.h"
#include "core/sale/pay_code_recognizer.h"
#include "pos/state/sale/pos_line_builder.h"
#include "pos/state/sale/pos_scan_intake.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>

#include <optional>

class ImageLoader;
class PosCart;
class QAbstractItemView;
class QAction;
class QKeyEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QTableView;
class VornClock;
class VornClockTimer;
class VornDebouncer;
class VornScannerBuffer;
class VornServerReachability;

// What the product panel works with, handed in by the screen that holds it.
struct ProductPanelParts {
    // Where tapped, scanned and matched products go.
    PosCart *cart = nullptr;
    // The product, category and combo lists, and the look-up of a typed or scanned code: each
    // answered from the local copy of the catalogue while the server cannot answer.
    CatalogueApi catalogue = CatalogueApi(nullptr);
    VornBarcodeApi barcodes = VornBarcodeApi(nullptr);
    // Whether the server can be reached: a pay code is refused while it cannot.
    VornServerReachability *server = nullptr;
    // The cards' pictures.
    ImageLoader *images = nullptr;
    // Time for the scanner's gaps and the focus keeper; the system clock when null.
    VornClock *clock = nullptr;
};

// The left half of the selling screen: a search field that also takes the scanner's bursts, the
// category chips, and the products (cards or table) or combos the cashier taps into the cart.
class ProductPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFocusReturn{800};
    static constexpr int kPageSize = 60;

    // Asks the cashier which variant of a product sold only as variants: the screen that holds the
    // panel opens its picker. Without one, such a product is not added.
    using VariantChooser = PosScanIntake::VariantChooser;

    ProductPanel(ProductPanelParts parts, VariantChooser chooseVariant, QWidget *parent = nullptr);
    ~ProductPanel() override;

    // Loads the product list for the field's text and the chosen category; an older load that
    // answers after a newer one started changes nothing. Returns when the load has finished.
    QCoro::Task<> refresh();
    // Everything the store decides: categories, combos and products (after a store switch).
    void reloadAll();
    // Adds a by-code match, asking for the variant when the code names only the product. False
    // when nothing was added (the picker was cancelled or the panel went away).
    QCoro::Task<bool> addMatched(VornScanHit hit, PosLineMatchOptions options);
    // A scanned code, from the search field or the home screen's scanner: through the one intake,
    // with its warning, offline note or pay-code hand-over shown here.
    QCoro::Task<> takeScan(QString code, PosLineMatchOptions options);
    PosScanIntake *scanIntake() const { return _intake; }
    QLineEdit *searchField() const { return _search; }
    // The grid, table or combo grid on show, when it lists something.
    QAbstractItemView *resultsView() const;

    // Time for the scanner's gaps and the focus keeper; tests pass a manual clock.
    void setClock(VornClock *clock);

    // What the panel holds, for the home screen and tests.
    const QList<ProductRow> &products() const { return _rows; }
    const QList<ComboRow> &combos() const { return _combos; }
    const QList<CategoryRow> &categories() const { return _categories; }
    std::optional<qint64> categoryId() const { return _categoryId; }
    bool comboMode() const { return _comboMode; }
    bool tableMode() const { return _tableMode; }
    bool loading() const { return _loading; }
    std::optional<QString> errorMessage() const { return _error; }
    // Set while the list or the last look-up came from the local copy: the copy's time.
    std::optional<QDateTime> offlineAsOf() const { return _offlineAsOf; }
    void setTableMode(bool table);
    void selectCategory(std::optional<qint64> id);
    void showCombos();

    // The views' models, shared with their painters in the source file.
    class _Model;
    class _ComboModel;

Q_SIGNALS:
    // A customer's pay code was typed or scanned into the search field; it was never looked up.
    void payCodeScanned(PayCodeInfo info);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _setOffline(std::optional<QDateTime> asOf);
    QCoro::Task<> _loadCategories();
    QCoro::Task<> _loadCombos();
    void _onEdited(const QString &text);
    void _onSubmitted();
    QCoro::Task<> _submit(QString text);
    QCoro::Task<> _addToCart(ProductRow row);
    QCoro::Task<std::optional<ProductVariant>> _chooseVariant(ProductRow product, std::optional<QDateTime> stockAsOf);
    void _onProductTapped(int row, bool fromTable);
    void _addCombo(const ComboRow &combo);
    // Adds the listed row as a tap would, then readies the field for the next product.
    void _pickRow(int row);
    bool _resultsKey(QAbstractItemView *view, QKeyEvent *event);
    void _clearField();
    void _updateClear();
    void _showBody();
    void _rebuildChips();
    void _layoutViews();
    void _onFocusChanged(QWidget *old, QWidget *now);
    void _keepFocus();
    // Typing in another text field of the screen holds the focus keeper off.
    void _watchTyping(QWidget *now);

    PosCart *_cart;
    CatalogueApi _catalogue;
    VornBarcodeApi _barcodes;
    VariantChooser _chooser;
    VornClock *_clock;
    QLineEdit *_search;
    QAction *_clear;
    QWidget *_chipStrip;
    QHBoxLayout *_chipRow;
    QWidget *_toggleCards;
    QWidget *_toggleTable;
    QWidget *_offlineRow;
    QLabel *_offlineNote;
    QLabel *_offlineStock;
    QStackedWidget *_body;
    QWidget *_skeletonPage;
    QWidget *_messagePage;
    QListView *_grid;
    QTableView *_table;
    QListView *_comboGrid;
    _Model *_model;
    _ComboModel *_comboModel;
    VornDebouncer *_debouncer;
    VornScannerBuffer *_buffer = nullptr;
    VornClockTimer *_focusTimer = nullptr;
    PosScanIntake *_intake;
    QPointer<QWidget> _typingIn;

    QList<ProductRow> _rows;
    QList<CategoryRow> _categories;
    QList<ComboRow> _combos;
    std::optional<qint64> _categoryId;
    bool _loading = true;
    std::optional<QString> _error;
    int _requestSeq = 0;
    // The text of the latest load asked for, and the one on screen.
    QString _requestedQuery;
    std::optional<QString> _shownQuery;
    bool _tableMode = false;
    bool _comboMode = false;
    std::optional<QDateTime> _offlineAsOf;
};
