#pragma once

#include "pos/state/modules/pos_purchase_flow.h"
#include "ui/layout/vorn_page_stack.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class VornApiClient;
class VornClock;
class VornDebouncer;
class VornSpinner;

// A purchase order entered at the till: supplier, receiving warehouse, products found by search or
// scan, quantities and unit costs. It renders a PosPurchaseFlow, which holds the order and its rules;
// closes with true once the order is saved.
class PurchaseCreateView final : public VornStackedPage {
    Q_OBJECT
public:
    // The search waits for a pause in the typing on the clock (the system clock when null).
    explicit PurchaseCreateView(VornApiClient *api, VornClock *clock = nullptr, QWidget *parent = nullptr);
    ~PurchaseCreateView() override;

    PosPurchaseFlow *flow() const { return _flow; }
    // Saves the order with the quantities and costs as the fields show them.
    QCoro::Task<> save();

private:
    void _onEdited(const QString &text);
    void _onEnter();
    void _fillOptions();
    void _rebuildLines();
    void _render();
    void _commitField(int key, QLineEdit *field, bool quantity);

    PosPurchaseFlow *_flow;
    QPushButton *_topSave;
    QStackedWidget *_body;
    QLabel *_errorBox;
    QPushButton *_optionsRetry;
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
    // The hits the list shows, so that it is filled again only when they change.
    QList<PurchaseProduct> _shownResults;
};
