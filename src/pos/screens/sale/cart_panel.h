#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class PosCart;
class PosSaleSession;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class VornClock;
class VornClockTimer;
class VornStatusBadge;
struct CartLine;

class CartLinesModel;
class CartLineView;
class CartSummary;

// The sale cart on the selling screen: lines with their steppers and serials, selection and batch
// edits, a search inside the cart, the customer, the totals and the checkout button. It only calls
// the cart; the home screen supplies the flows that go further. A flow left empty is not built
// yet, and its button is hidden. The order's and a line's adjustments are the screen's to open.
class CartPanel final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onCheckout, onHold, onVoid, onPickCustomer;
    };

    // The parts of a line tile a pointer can hit.
    enum class LinePart { none, checkBox, remove, minus, quantity, plus, serials, stockWarning, body };

    // How long a press on a tile lasts before it toggles the line's selection instead of opening it.
    static constexpr int kLongPressMs = 500;
    // How long a line just added stays lit.
    static constexpr std::chrono::milliseconds kFlashFor{1200};

    CartPanel(PosCart *cart, Callbacks callbacks, QWidget *parent = nullptr);
    ~CartPanel() override;

    // The sale the cart belongs to: while it is being submitted the cart is locked, and emptying a
    // sale with money collected on it asks first.
    void setSaleSession(PosSaleSession *sale);

    // Long presses are timed on this clock (the system clock unless a test gives another).
    void setClock(VornClock *clock);

    PosCart *cart() const { return _cart; }
    QString searchText() const { return _search; }
    // The lines shown: all of them, or those whose name, barcode or code contains the search text.
    QList<CartLine> visibleLines() const;
    // Where a part of a line's tile is, in the list's viewport; empty when the line is not shown.
    QRect lineControlRect(const QString &mergeKey, LinePart part) const;
    QListView *lineView() const;

Q_SIGNALS:
    // The order's discount and round-off button was pressed with lines in the cart.
    void adjustOrderRequested();
    // A line was tapped: its price, discount and note.
    void adjustLineRequested(const QString &mergeKey);

private:
    void _build();
    QWidget *_buildHeader();
    QWidget *_buildCustomerRow();
    QWidget *_buildSearchRow();
    QWidget *_buildSelectionBar();
    QWidget *_buildFooter();
    void _sync();
    void _syncHeader();
    void _syncCustomer();
    void _syncList();
    void _syncFooter();
    void _setSearch(const QString &text);
    // The line just added: shown (the cart's search cleared when it hides it), scrolled to and lit.
    void _follow(const QString &mergeKey);

    void _linePressed(const QString &mergeKey, LinePart part);
    QCoro::Task<> _editQuantity(CartLine line);
    QCoro::Task<> _editSerials(CartLine line);
    QCoro::Task<> _batchSetQty();
    QCoro::Task<> _batchDelete();
    // Runs an edit that removes these lines, asking first when it would empty a sale with money on it.
    QCoro::Task<> _removing(QSet<QString> keys, std::function<void()> edit);
    bool _submitting() const;

    PosCart *_cart;
    QPointer<PosSaleSession> _sale;
    Callbacks _callbacks;
    VornClock *_clock;
    QPointer<VornClockTimer> _flashTimer;
    QString _search;

    VornStatusBadge *_countBadge = nullptr;
    QToolButton *_selectAll = nullptr;
    QToolButton *_adjustButton = nullptr;
    QToolButton *_holdButton = nullptr;
    QToolButton *_voidButton = nullptr;
    QWidget *_customerRow = nullptr;
    QLabel *_customerIcon = nullptr;
    QLabel *_customerText = nullptr;
    QLabel *_customerChevron = nullptr;
    QToolButton *_customerClear = nullptr;
    QWidget *_searchRow = nullptr;
    QLineEdit *_searchField = nullptr;
    QWidget *_selectionBar = nullptr;
    QLabel *_selectionText = nullptr;
    QStackedWidget *_listStack = nullptr;
    CartLinesModel *_model = nullptr;
    CartLineView *_view = nullptr;
    QWidget *_emptyState = nullptr;
    QWidget *_filterEmptyHost = nullptr;
    QWidget *_filterEmpty = nullptr;
    QString _filterEmptyFor;
    QWidget *_summaryDivider = nullptr;
    CartSummary *_summary = nullptr;
    QPushButton *_checkout = nullptr;
    QWidget *_checkoutSpinner = nullptr;
};
