/*
 * Builds the cart side of the sale screen and keeps its widgets in step with a PosCart. Clicks
 * change the cart or call back to the owner; the cart's changed signal then leads to _sync, which
 * rereads the cart and refreshes header, customer, list, totals and checkout button. The search
 * text lives in the panel and filters the list alone, not the totals. Edits that can take lines
 * out go through _removing, which may ask first. Dialog flows are coroutines that resume after an
 * answer, by which time the panel may be gone.
 */
#include "pos/screens/sale/cart_panel.h"

#include "core/util/clock.h"
#include "core/util/json_num.h"
#include "core/util/money.h"
#include "pos/screens/sale/cart_line_list.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_dialog.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_spinner.h"
#include "ui/components/vorn_status_badge.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Qt does not match style sheet rules again when a dynamic property changes, so a rule that
// depends on such a property takes effect only after the widget is unpolished and polished.
void repolish(QWidget *w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// The header, the customer row and the selection bar all take their buttons from here, so a change
// of size, density or focus policy reaches each of them. The parent owns the button.
QToolButton *iconButton(const QString &icon, const QColor &color, const QString &tip, const QString &name,
                        QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setProperty("vornVariant", QStringLiteral("icon"));
    b->setProperty("vornDensity", QStringLiteral("compact"));
    b->setIcon(VornIcons::icon(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    // Focus stays with the product search and the scanner; the keyboard has its shortcuts.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLabel *iconLabel(const QString &icon, const QColor &color, int size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // The pixmap is drawn once at the parent's pixel ratio, so that it is sharp on a scaled
    // display; without a parent the ratio falls back to 1.
    l->setPixmap(VornIcons::pixmap(icon, color, size, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(size, size);
    return l;
}

// The kit's empty state lays its description out at the width it guesses; in the narrow panel that
// guess clips the second line. A fixed width gives the label the height its lines need.
void fitDescription(QWidget *emptyState)
{
    constexpr int kWidth = 280;
    // A label that is not found under this object name is left alone without an error, so renaming
    // it in the kit would quietly bring the clipping back.
    if (auto *d = emptyState->findChild<QLabel *>(QStringLiteral("vornEmptyDescription"))) {
        d->setMinimumSize(kWidth, d->heightForWidth(kWidth));
        d->setMaximumWidth(kWidth);
    }
}

// Sets the whole style sheet of the label, so a second call replaces the colour instead of adding
// to it, and any other style set on the label is lost. QColor::name() gives #rrggbb, which drops
// an alpha value.
void colourText(QLabel *label, const QColor &color)
{
    label->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(color.name()));
}

// A row that answers a click anywhere on it.
class ClickRow final : public QFrame {
public:
    // Labels inside the row let mouse events through to it, while a tool button accepts its own,
    // so the clear button of the customer row does not also set off the row's click.
    explicit ClickRow(QWidget *parent)
        : QFrame(parent)
    {
    }
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must still lie inside the row: pressing, dragging off and letting go cancels
        // the click. An unset onClick is tested as well, because calling an empty std::function
        // throws.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};

// The new quantity of one line: whole numbers unless the line already holds a fraction (goods sold
// by weight).
class QuantityDialog final : public VornDialog {
public:
    QuantityDialog(const CartLine &line, QWidget *parent)
        : VornDialog(QString(), parent)
        , _decimals(line.quantity != std::floor(line.quantity))
        , _field(new QLineEdit(this))
    {
        setObjectName(QStringLiteral("quantityDialog"));
        setMinimumWidth(360);
        // The title shows at most two lines of the product name, the second elided when more is
        // left; the window title below keeps the full name.
        titleLabel()->setText(CartLineDelegate::twoLines(line.name, titleLabel()->font(), 312).join(QLatin1Char('\n')));
        setWindowTitle(line.name);
        _field->setObjectName(QStringLiteral("quantityField"));
        // The shortest form that reads back as the same double is shown, so 0.1 appears as 0.1 and
        // not with a tail of digits. A whole quantity goes through qint64 and shows no decimal
        // point.
        _field->setText(_decimals ? QString::number(line.quantity, 'g', QLocale::FloatingPointShortest)
                                  : QString::number(qint64(line.quantity)));
        // These are hints for an on-screen keyboard and do not stop other input, so _confirm still
        // has to check the text.
        _field->setInputMethodHints(_decimals ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
        _block = new VornField(QStringLiteral("数量（") + line.unitName + QStringLiteral("）"), _field, this);
        _block->setHelp(_decimals ? QStringLiteral("散装商品可输入小数") : QStringLiteral("按整件出库"));
        _block->errorLabel()->setObjectName(QStringLiteral("quantityError"));
        body()->addWidget(_block);
        QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("quantityCancel"), Action::text);
        QPushButton *ok = addAction(QStringLiteral("确定"), QStringLiteral("quantityOk"), Action::filled);
        ok->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        // The button leads to _confirm instead of accept, so that a bad entry keeps the dialog
        // open. As the default button it also answers Enter in the field.
        connect(ok, &QPushButton::clicked, this, [this] { _confirm(); });
        // textEdited fires for the user's typing only, so an error message stays until the entry
        // is really being corrected.
        connect(_field, &QLineEdit::textEdited, this, [this] { _block->setError(QString()); });
        _field->setFocus();
        _field->selectAll();
    }

    std::optional<double> answer() const { return _value; }

private:
    // Checks the entry in order and reports the first problem found. Only an entry that passes
    // every check sets _value and closes the dialog, so answer() is empty until then. In a
    // whole-number dialog 2.5 is refused, while 2.0 passes because it equals its floor.
    void _confirm()
    {
        const QString text = _field->text().trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        QString error;
        if (text.isEmpty())
            error = QStringLiteral("请输入数量");
        else if (!ok || !std::isfinite(value))
            error = QStringLiteral("请输入有效数字");
        else if (value <= 0)
            error = QStringLiteral("数量必须大于 0");
        else if (!_decimals && value != std::floor(value))
            error = QStringLiteral("该商品按整件出库，请填整数");
        if (!error.isEmpty()) {
            _block->setError(error);
            _field->setFocus();
            return;
        }
        _value = value;
        accept();
    }

    bool _decimals;
    QLineEdit *_field;
    VornField *_block = nullptr;
    std::optional<double> _value;
};

// The serial numbers of one line, one a line; a scanner sends each code followed by Enter.
class SerialsDialog final : public VornDialog {
public:
    SerialsDialog(const CartLine &line, QWidget *parent)
        : VornDialog(QStringLiteral("登记序列号（") + line.name + QStringLiteral("）"), parent)
        , _text(new QPlainTextEdit(this))
    {
        setObjectName(QStringLiteral("serialsDialog"));
        setFixedWidth(420);
        titleLabel()->setWordWrap(true);
        // The number of serials needed is rounded up, so a quantity of 2.3 asks for 3. The note is
        // information only: saving does not compare it with the number of serials entered.
        auto *note =
            VornLabels::muted(QStringLiteral("本行 ") + QString::number(line.quantity, 'f', 0) +
                                  QStringLiteral(" 件，需要 ") + QString::number(qint64(std::ceil(line.quantity))) +
                                  QStringLiteral(" 个序列号；每行一个，扫码枪可连续扫。"),
                              this);
        note->setObjectName(QStringLiteral("serialsNote"));
        _text->setObjectName(QStringLiteral("serialsField"));
        _text->setFont(VornText::mono(14).font);
        _text->setPlaceholderText(QStringLiteral("SN000001\nSN000002"));
        _text->setPlainText(line.serials.join(QLatin1Char('\n')));
        const int lineHeight = QFontMetrics(_text->font()).lineSpacing();
        // The field is between four and eight text lines high; a longer list scrolls inside it, so
        // the dialog does not grow with the quantity.
        _text->setMinimumHeight(lineHeight * 4 + 32);
        _text->setMaximumHeight(lineHeight * 8 + 32);
        body()->addWidget(note);
        body()->addWidget(_text);
        QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("serialsCancel"), Action::text);
        QPushButton *save = addAction(QStringLiteral("保存"), QStringLiteral("serialsSave"), Action::filled);
        // Enter belongs to the scanner: it starts the next serial, never saves.
        save->setAutoDefault(false);
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(save, &QPushButton::clicked, this, &QDialog::accept);
        _text->setFocus();
        _text->moveCursor(QTextCursor::End);
    }

    // An emptied field gives an empty list and not nullopt, so saving it reaches setSerials and
    // clears the line's serials.
    std::optional<QStringList> answer() const { return splitSerials(_text->toPlainText()); }

    static QStringList splitSerials(const QString &text)
    {
        // Any run of white space, commas or semicolons counts as one separator, so "A1, A2;A3"
        // followed by a line break gives A1, A2 and A3. Order is kept and duplicates are not
        // removed. The expression is static, so it is compiled once.
        static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
        QStringList out;
        for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                out << trimmed;
        }
        return out;
    }

private:
    QPlainTextEdit *_text;
};

// One quantity for every selected line.
class BatchQuantityDialog final : public VornDialog {
public:
    BatchQuantityDialog(int count, QWidget *parent)
        : VornDialog(QStringLiteral("批量设为数量（%1 行）").arg(count), parent)
        , _field(new QLineEdit(this))
    {
        setObjectName(QStringLiteral("batchQuantityDialog"));
        _field->setObjectName(QStringLiteral("batchQuantityField"));
        _field->setPlaceholderText(QStringLiteral("如 12"));
        _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        auto *block = new VornField(QStringLiteral("数量"), _field, this);
        block->setFixedWidth(260);
        body()->addWidget(block);
        QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("batchQuantityCancel"), Action::text);
        QPushButton *apply = addAction(QStringLiteral("应用"), QStringLiteral("batchQuantityApply"), Action::filled);
        apply->setDefault(true);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(apply, &QPushButton::clicked, this, &QDialog::accept);
        _field->setFocus();
    }

    // Accepted with text that reads as no number: nothing.
    std::optional<std::optional<double>> answer() const
    {
        return jsonDoubleOrNull(Json(_field->text().trimmed().toStdString()));
    }

private:
    QLineEdit *_field;
};

} // namespace

// The totals under the lines: every deduction that applies, the amount due, and the undo of the
// order-level adjustments.
class CartSummary final : public QWidget {
public:
    // Creates all the rows once, and sync later only changes their text and visibility. A row is
    // appended to the layout when the lambda makes it, so the order of the calls below is the
    // order on screen.
    explicit CartSummary(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("cartSummary"));
        const VornTheme *theme = VornTheme::installed();
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(16, 10, 16, 6);
        v->setSpacing(4);
        const auto row = [&](const QString &name) {
            Row r;
            r.box = new QWidget(this);
            auto *h = new QHBoxLayout(r.box);
            h->setContentsMargins(0, 0, 0, 0);
            r.label = new QLabel(r.box);
            r.label->setObjectName(name + QStringLiteral("Label"));
            r.label->setFont(VornText::bodySmall().font);
            colourText(r.label, theme->semantic.textMuted);
            r.amount = new QLabel(r.box);
            r.amount->setObjectName(name);
            r.amount->setFont(VornText::money(13, 500).font);
            h->addWidget(r.label);
            h->addStretch(1);
            h->addWidget(r.amount);
            v->addWidget(r.box);
            return r;
        };
        _subtotal = row(QStringLiteral("summarySubtotal"));
        _subtotal.label->setText(QStringLiteral("商品小计"));
        _lineDiscount = row(QStringLiteral("summaryLineDiscount"));
        _lineDiscount.label->setText(QStringLiteral("折扣优惠"));
        _member = row(QStringLiteral("summaryMember"));
        _order = row(QStringLiteral("summaryOrderDiscount"));
        _order.label->setText(QStringLiteral("整单优惠"));
        _roundOff = row(QStringLiteral("summaryRoundOff"));
        _roundOff.label->setText(QStringLiteral("抹零"));
        _coupon = row(QStringLiteral("summaryCoupon"));
        _points = row(QStringLiteral("summaryPoints"));
        for (Row *r : {&_lineDiscount, &_member, &_order, &_roundOff, &_coupon, &_points})
            colourText(r->amount, theme->semantic.danger);
        colourText(_subtotal.amount, theme->base.onSurface);

        auto *divider = new QFrame(this);
        divider->setProperty("vornRole", QStringLiteral("divider"));
        v->addSpacing(4);
        v->addWidget(divider);
        auto *due = new QHBoxLayout;
        due->setContentsMargins(0, 2, 0, 0);
        auto *dueLabel = new QLabel(QStringLiteral("应收金额"), this);
        dueLabel->setFont(VornText::titleSmall().font);
        _payable = new VornMoney(0, 22, 700, theme->brandText(), this);
        _payable->setObjectName(QStringLiteral("summaryPayable"));
        due->addWidget(dueLabel);
        due->addStretch(1);
        due->addWidget(_payable);
        v->addLayout(due);
        _undo = new QPushButton(QStringLiteral("取消整单优惠"), this);
        _undo->setObjectName(QStringLiteral("cartUndoOrderDiscount"));
        _undo->setProperty("vornVariant", QStringLiteral("text"));
        _undo->setProperty("vornDensity", QStringLiteral("small"));
        _undo->setIcon(VornIcons::icon(QStringLiteral("undo"), theme->brandText(), 16));
        _undo->setCursor(Qt::PointingHandCursor);
        v->addWidget(_undo, 0, Qt::AlignRight);
        // Clears the order discount and the round-off together, since the one button stands for
        // both. The panel hears of it through the cart's changed signal, so nothing is refreshed
        // here.
        connect(_undo, &QPushButton::clicked, this, [this] {
            // The cart is unknown until the first sync, so a click before that does nothing.
            if (!_cart)
                return;
            _cart->setOrderDiscount(0);
            _cart->setRoundOff(0);
        });
    }

    // Reads every figure anew from the cart and remembers the cart for the undo button. No amount
    // is added up here: the amount due is the cart's own payable(), not the subtotal less the rows
    // shown.
    void sync(PosCart *cart)
    {
        _cart = cart;
        // A deduction row is visible only for an amount above zero, which is why the minus sign
        // can be put in front without a check: 5 shows as the money text of 5 after a minus, and 0
        // hides the row.
        const auto deduction = [](Row &r, double amount, bool shown) {
            r.box->setVisible(shown && amount > 0);
            r.amount->setText(QStringLiteral("-") + moneyText(amount));
        };
        _subtotal.amount->setText(moneyText(cart->subtotal()));
        deduction(_lineDiscount, cart->lineDiscountTotal(), true);
        _member.label->setText(QStringLiteral("会员折扣（") + QString::number(cart->memberDiscountRate(), 'f', 0) +
                               QStringLiteral("%）"));
        deduction(_member, cart->memberDiscountAmount(), true);
        deduction(_order, cart->orderDiscount(), true);
        deduction(_roundOff, cart->roundOff(), true);
        _coupon.label->setText(QStringLiteral("优惠券（") + cart->couponCode() + QStringLiteral("）"));
        // The coupon row needs a coupon on the cart as well as an amount above zero.
        deduction(_coupon, cart->couponDiscount(), cart->couponId().has_value());
        _points.label->setText(QStringLiteral("积分抵扣（%1 分）").arg(cart->pointToUse()));
        deduction(_points, cart->pointDeductionAmount(), true);
        _payable->setValue(cart->payable());
        // One of the two adjustments is enough to offer the undo, because the button clears both.
        _undo->setVisible(cart->orderDiscount() > 0 || cart->roundOff() > 0);
    }

private:
    struct Row {
        QWidget *box = nullptr;
        QLabel *label = nullptr;
        QLabel *amount = nullptr;
    };
    PosCart *_cart = nullptr;
    Row _subtotal, _lineDiscount, _member, _order, _roundOff, _coupon, _points;
    VornMoney *_payable = nullptr;
    QPushButton *_undo = nullptr;
};

// The widgets must exist before the first _sync, which uses them without null checks, so _build
// comes first. _build in turn needs the callbacks and the clock, which the initialisers have set
// by then. The cart is not owned and is used throughout the panel's life.
CartPanel::CartPanel(PosCart *cart, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , _cart(cart)
    , _callbacks(std::move(callbacks))
    , _clock(&VornClock::system())
{
    setObjectName(QStringLiteral("cartPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setProperty("vornRole", QStringLiteral("cartPanel"));
    _build();
    connect(_cart, &PosCart::changed, this, &CartPanel::_sync);
    connect(_cart, &PosCart::lineAdded, this, &CartPanel::_follow);
    _sync();
}

CartPanel::~CartPanel() = default;

// Replaces the time source of the view and of the flash. Timers belong to the clock that made
// them, so the present flash timer is dropped and _follow creates the next one from the new clock.
void CartPanel::setClock(VornClock *clock)
{
    _clock = clock;
    _view->setClock(clock);
    delete _flashTimer;
}

// Brings the line just added into sight and lights it for kFlashFor. It looks the line up in the
// model and not in the cart, so it does nothing for a line that _syncList has not put there.
void CartPanel::_follow(const QString &mergeKey)
{
    // A search that hides the new line is dropped. Clearing the field emits textChanged, which
    // runs _setSearch and _syncList before clear() returns, so the row lookup below already sees
    // the full list. A search that matches the new line is kept.
    if (!_search.isEmpty()) {
        bool shown = false;
        for (const CartLine &l : visibleLines())
            shown = shown || l.mergeKey() == mergeKey;
        if (!shown)
            _searchField->clear();
    }
    const int row = _model->rowOf(mergeKey);
    if (row < 0)
        return;
    _view->scrollTo(_model->index(row));
    _view->setFlash(mergeKey);
    // One timer is created on first use and then reused. Starting it again while it runs begins
    // the time anew, so with two quick scans the first timeout cannot put out the second line's
    // light early.
    if (!_flashTimer) {
        _flashTimer = _clock->createTimer(this);
        _flashTimer->setSingleShot(true);
        connect(_flashTimer.data(), &VornClockTimer::timeout, this, [this] { _view->setFlash(QString()); });
    }
    _flashTimer->start(kFlashFor);
}

QListView *CartPanel::lineView() const
{
    return _view;
}

void CartPanel::_build()
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(_buildHeader());
    v->addWidget(_buildCustomerRow());
    v->addWidget(_buildSearchRow());
    v->addWidget(_buildSelectionBar());

    _model = new CartLinesModel(this);
    _view = new CartLineView(_model, this);
    _view->setObjectName(QStringLiteral("cartLineList"));
    _view->setClock(_clock);
    connect(_view, &CartLineView::partClicked, this, &CartPanel::_linePressed);
    // A long press on a tile has the same effect as its check box: it toggles the selection
    // directly on the cart, without passing through _linePressed.
    connect(_view, &CartLineView::longPressed, _cart, &PosCart::toggleSelected);

    _emptyState =
        new VornEmptyState(QStringLiteral("还没有商品"), QStringLiteral("扫描商品条码，或在左侧点选商品加入购物车"),
                           QStringLiteral("cart"), std::nullopt, {}, true, this);
    _emptyState->setObjectName(QStringLiteral("cartEmptyState"));
    fitDescription(_emptyState);
    // This page starts empty. Its message holds the search text and the line count, so _syncList
    // builds it when it is first needed.
    _filterEmptyHost = new QWidget(this);
    auto *filterLayout = new QVBoxLayout(_filterEmptyHost);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    _listStack = new QStackedWidget(this);
    // The stack holds three pages, the lines, the empty cart and the search without a match;
    // _syncList picks the one to show.
    _listStack->addWidget(_view);
    _listStack->addWidget(_emptyState);
    _listStack->addWidget(_filterEmptyHost);
    v->addWidget(_listStack, 1);

    _summaryDivider = new QFrame(this);
    _summaryDivider->setProperty("vornRole", QStringLiteral("divider"));
    v->addWidget(_summaryDivider);
    _summary = new CartSummary(this);
    v->addWidget(_summary);
    v->addWidget(_buildFooter());
}

QWidget *CartPanel::_buildHeader()
{
    const VornTheme *theme = VornTheme::installed();
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("cartHeader"));
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(16, 8, 8, 4);
    h->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("购物车"), header);
    title->setObjectName(QStringLiteral("cartTitle"));
    title->setFont(VornText::titleMedium().font);
    h->addWidget(title);
    h->addSpacing(6);
    // The badge starts with no text, which differs from "0", so the first _syncHeader already
    // replaces it with a counted one.
    _countBadge = new VornStatusBadge(QString(), VornStatusKind::active, header);
    _countBadge->setObjectName(QStringLiteral("cartCountBadge"));
    h->addWidget(_countBadge);
    h->addStretch(1);
    const QColor ink = theme->base.onSurfaceVariant;
    _selectAll = iconButton(QStringLiteral("checkBoxBlank"), ink, QStringLiteral("全选"),
                            QStringLiteral("cartSelectAll"), header);
    _adjustButton = iconButton(QStringLiteral("percent"), ink, QStringLiteral("整单折扣 / 抹零"),
                               QStringLiteral("cartAdjustButton"), header);
    _holdButton =
        iconButton(QStringLiteral("pause"), ink, QStringLiteral("挂单 (F4)"), QStringLiteral("cartHoldButton"), header);
    _voidButton = iconButton(QStringLiteral("delete"), ink, QStringLiteral("清空购物车"),
                             QStringLiteral("cartVoidButton"), header);
    for (QToolButton *b : {_selectAll, _adjustButton, _holdButton, _voidButton})
        h->addWidget(b);
    // A flow the screen has not built yet shows no button at all.
    _holdButton->setVisible(bool(_callbacks.onHold));
    _voidButton->setVisible(bool(_callbacks.onVoid));
    connect(_selectAll, &QToolButton::clicked, _cart, &PosCart::toggleSelectAll);
    connect(_adjustButton, &QToolButton::clicked, this, [this] {
        if (!_cart->isEmpty())
            Q_EMIT adjustOrderRequested();
    });
    connect(_holdButton, &QToolButton::clicked, this, [this] {
        if (_callbacks.onHold)
            _callbacks.onHold();
    });
    connect(_voidButton, &QToolButton::clicked, this, [this] {
        if (_callbacks.onVoid)
            _callbacks.onVoid();
    });
    return header;
}

QWidget *CartPanel::_buildCustomerRow()
{
    const VornTheme *theme = VornTheme::installed();
    auto *row = new ClickRow(this);
    _customerRow = row;
    row->setObjectName(QStringLiteral("cartCustomerRow"));
    // Without a customer callback the row keeps the plain cursor, has no click handler, and
    // _syncCustomer hides its chevron, so it does not look clickable.
    if (_callbacks.onPickCustomer) {
        row->setCursor(Qt::PointingHandCursor);
        row->onClick = [this] { _callbacks.onPickCustomer(); };
    }
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(16, 4, 8, 4);
    h->setSpacing(8);
    _customerIcon = new QLabel(row);
    _customerIcon->setFixedSize(20, 20);
    _customerText = new QLabel(row);
    _customerText->setObjectName(QStringLiteral("cartCustomerText"));
    _customerClear = iconButton(QStringLiteral("close"), theme->base.onSurfaceVariant, QStringLiteral("改回散客"),
                                QStringLiteral("cartCustomerClear"), row);
    _customerClear->setIconSize(QSize(16, 16));
    _customerChevron = iconLabel(QStringLiteral("chevronRight"), theme->semantic.textFaint, 20, row);
    _customerChevron->setObjectName(QStringLiteral("cartCustomerChevron"));
    h->addWidget(_customerIcon);
    h->addWidget(_customerText, 1);
    h->addWidget(_customerClear);
    h->addWidget(_customerChevron);
    row->setMinimumHeight(40);
    // Removes id and name together. _syncCustomer takes the member look from the id but the text
    // from the name, so clearing one alone would leave the row half changed.
    connect(_customerClear, &QToolButton::clicked, this, [this] { _cart->setCustomer(std::nullopt, std::nullopt); });
    return row;
}

QWidget *CartPanel::_buildSearchRow()
{
    const VornTheme *theme = VornTheme::installed();
    _searchRow = new QWidget(this);
    _searchRow->setObjectName(QStringLiteral("cartSearchRow"));
    auto *h = new QHBoxLayout(_searchRow);
    h->setContentsMargins(12, 4, 12, 6);
    _searchField = new QLineEdit(_searchRow);
    _searchField->setObjectName(QStringLiteral("cartSearchField"));
    _searchField->setProperty("vornDensity", QStringLiteral("compact"));
    _searchField->setPlaceholderText(QStringLiteral("在购物车中查找商品"));
    _searchField->addAction(VornIcons::icon(QStringLiteral("search"), theme->base.onSurfaceVariant, 18),
                            QLineEdit::LeadingPosition);
    auto *clear = _searchField->addAction(VornIcons::icon(QStringLiteral("close"), theme->base.onSurfaceVariant, 18),
                                          QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("cartSearchClear"));
    clear->setToolTip(QStringLiteral("清除"));
    clear->setVisible(false);
    h->addWidget(_searchField);
    // textChanged also fires when code clears the field, as _follow does, and so the filter and
    // the clear icon cannot fall out of step with the text.
    connect(_searchField, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        _setSearch(text);
    });
    connect(clear, &QAction::triggered, _searchField, &QLineEdit::clear);
    return _searchRow;
}

QWidget *CartPanel::_buildSelectionBar()
{
    const VornTheme *theme = VornTheme::installed();
    _selectionBar = new QFrame(this);
    _selectionBar->setObjectName(QStringLiteral("cartSelectionBar"));
    _selectionBar->setStyleSheet(QStringLiteral("QFrame#cartSelectionBar { background:%1; border-radius:8px; }")
                                     .arg(theme->base.primaryContainer.name()));
    auto *h = new QHBoxLayout(_selectionBar);
    h->setContentsMargins(12, 2, 4, 2);
    h->setSpacing(0);
    _selectionText = new QLabel(_selectionBar);
    _selectionText->setObjectName(QStringLiteral("cartSelectionText"));
    _selectionText->setFont(VornText::label().font);
    colourText(_selectionText, theme->base.onPrimaryContainer);
    h->addWidget(_selectionText);
    h->addStretch(1);
    const QColor ink = theme->base.onPrimaryContainer;
    QToolButton *minus = iconButton(QStringLiteral("remove"), ink, QStringLiteral("数量 -1"),
                                    QStringLiteral("cartBatchMinus"), _selectionBar);
    QToolButton *plus = iconButton(QStringLiteral("add"), ink, QStringLiteral("数量 +1"),
                                   QStringLiteral("cartBatchPlus"), _selectionBar);
    QToolButton *set = iconButton(QStringLiteral("numbers"), ink, QStringLiteral("批量设为数量"),
                                  QStringLiteral("cartBatchSetQty"), _selectionBar);
    QToolButton *del = iconButton(QStringLiteral("delete"), theme->semantic.danger, QStringLiteral("删除选中行"),
                                  QStringLiteral("cartBatchDelete"), _selectionBar);
    QToolButton *none = iconButton(QStringLiteral("deselect"), ink, QStringLiteral("取消选择"),
                                   QStringLiteral("cartClearSelection"), _selectionBar);
    for (QToolButton *b : {minus, plus, set, del, none})
        h->addWidget(b);
    // Lines that one step down would bring to zero or below count as removed. With selected
    // quantities 1 and 3 only the first key is collected; with 2 and 3 the set is empty and
    // _removing asks nothing.
    connect(minus, &QToolButton::clicked, this, [this] {
        QSet<QString> emptied;
        for (const CartLine &l : _cart->lines()) {
            if (_cart->isSelected(l.mergeKey()) && l.quantity - 1 <= 0)
                emptied.insert(l.mergeKey());
        }
        // The cart is held by a QPointer because the edit may run only after a question has been
        // answered, and the cart could have been destroyed meanwhile.
        _removing(emptied, [cart = QPointer<PosCart>(_cart)] {
            if (cart)
                cart->batchAdjustQuantity(-1);
        });
    });
    // Raising quantities cannot empty the cart, so this goes straight to the cart and not through
    // _removing.
    connect(plus, &QToolButton::clicked, this, [this] { _cart->batchAdjustQuantity(1); });
    connect(set, &QToolButton::clicked, this, [this] { _batchSetQty(); });
    connect(del, &QToolButton::clicked, this, [this] { _batchDelete(); });
    connect(none, &QToolButton::clicked, _cart, &PosCart::clearSelection);
    // The tinted box sits inset from the panel's edges.
    auto *wrap = new QWidget(this);
    wrap->setObjectName(QStringLiteral("cartSelectionWrap"));
    auto *wl = new QVBoxLayout(wrap);
    wl->setContentsMargins(12, 0, 12, 6);
    wl->addWidget(_selectionBar);
    return wrap;
}

QWidget *CartPanel::_buildFooter()
{
    const VornTheme *theme = VornTheme::installed();
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("cartFooter"));
    // The checkout button stays in sight under any toast.
    footer->setProperty(VornToast::kKeepClearProperty, true);
    auto *h = new QHBoxLayout(footer);
    h->setContentsMargins(12, 6, 12, 12);
    _checkout = new QPushButton(footer);
    _checkout->setObjectName(QStringLiteral("cartCheckout"));
    _checkout->setProperty("vornVariant", QStringLiteral("filled"));
    // The fixed height keeps the button from shrinking when _syncFooter takes away its text and
    // icon while a sale is being sent.
    _checkout->setFixedHeight(50);
    _checkout->setIconSize(QSize(22, 22));
    _checkout->setCursor(Qt::PointingHandCursor);
    _checkout->setFocusPolicy(Qt::NoFocus);
    // While a sale is being sent the button shows a spinner and its own text in place of the label.
    _checkoutSpinner = new QWidget(_checkout);
    _checkoutSpinner->setObjectName(QStringLiteral("cartCheckoutBusy"));
    auto *busy = new QHBoxLayout(_checkoutSpinner);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(8);
    busy->addStretch(1);
    busy->addWidget(new VornSpinner(16, 2, QColor(), _checkoutSpinner));
    auto *busyText = new QLabel(QStringLiteral("提交中…"), _checkoutSpinner);
    busyText->setFont(VornText::button().font);
    colourText(busyText, theme->base.onPrimary);
    busy->addWidget(busyText);
    busy->addStretch(1);
    auto *inner = new QHBoxLayout(_checkout);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(_checkoutSpinner);
    h->addWidget(_checkout);
    // With no checkout callback the whole footer stays hidden, and not just the button.
    footer->setVisible(bool(_callbacks.onCheckout));
    connect(_checkout, &QPushButton::clicked, this, [this] {
        if (_callbacks.onCheckout)
            _callbacks.onCheckout();
    });
    return footer;
}

// The cart's lines in their order, reduced to those whose name, barcode or SKU contains the search
// text. Case and surrounding blanks are ignored, so " TEA " finds "Green tea", and a search of
// blanks alone shows everything.
QList<CartLine> CartPanel::visibleLines() const
{
    const QList<CartLine> all = _cart->lines();
    const QString needle = _search.trimmed().toLower();
    if (needle.isEmpty())
        return all;
    QList<CartLine> out;
    for (const CartLine &l : all) {
        // A missing barcode or SKU is read as an empty string, which cannot contain the needle
        // because an empty needle has already returned above.
        if (l.name.toLower().contains(needle) || l.barcode.value_or(QString()).toLower().contains(needle) ||
            l.sku.value_or(QString()).toLower().contains(needle))
            out << l;
    }
    return out;
}

QRect CartPanel::lineControlRect(const QString &mergeKey, LinePart part) const
{
    return _view->partRect(mergeKey, part);
}

// Only the list is refreshed, since header, totals and footer describe the whole cart and do not
// depend on the search.
void CartPanel::_setSearch(const QString &text)
{
    if (text == _search)
        return;
    _search = text;
    _syncList();
}

// Runs on each change of the cart and must stay free of cart edits, which would signal a change
// again and come back here. Each part reads the cart itself, so the parts share no intermediate
// result.
void CartPanel::_sync()
{
    _syncHeader();
    _syncCustomer();
    _syncList();
    _summary->sync(_cart);
    _syncFooter();
}

void CartPanel::_syncHeader()
{
    const VornTheme *theme = VornTheme::installed();
    const int count = int(_cart->lines().size());
    const bool has = count > 0;
    if (_countBadge->badgeText() != QString::number(count)) {
        // The badge's text is fixed at birth: a new count is a new badge in the same place.
        auto *layout = static_cast<QHBoxLayout *>(_countBadge->parentWidget()->layout());
        auto *badge = new VornStatusBadge(QString::number(count), VornStatusKind::active, _countBadge->parentWidget());
        badge->setObjectName(QStringLiteral("cartCountBadge"));
        // The layout hands back the old badge's item, which is ours to delete.
        delete layout->replaceWidget(_countBadge, badge);
        delete _countBadge;
        _countBadge = badge;
    }
    _countBadge->setVisible(has);
    // The test for lines matters: in an empty cart the selected count and the line count are both
    // 0 and would otherwise read as everything selected.
    const bool all = has && _cart->selectedCount() == count;
    _selectAll->setVisible(has);
    _selectAll->setToolTip(all ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    _selectAll->setIcon(all ? VornIcons::icon(QStringLiteral("checkBox"), theme->base.primary, 20)
                            : VornIcons::icon(QStringLiteral("checkBoxBlank"), theme->base.onSurfaceVariant, 20));
    _adjustButton->setEnabled(has);
    _holdButton->setEnabled(has);
    _voidButton->setEnabled(has);
    _searchRow->setVisible(has);
    // Hides the wrapper and not just the tinted bar, so that the wrapper's margins leave no gap
    // when nothing is selected.
    _selectionBar->parentWidget()->setVisible(_cart->hasSelection());
    _selectionText->setText(QStringLiteral("已选 %1 行").arg(_cart->selectedCount()));
}

void CartPanel::_syncCustomer()
{
    const VornTheme *theme = VornTheme::installed();
    const bool member = _cart->customerId().has_value();
    _customerText->setText(_cart->customerName().value_or(QStringLiteral("散客（点此选择会员）")));
    QFont font = VornText::body().font;
    font.setPixelSize(14);
    font.setWeight(member ? QFont::DemiBold : QFont::Normal);
    _customerText->setFont(font);
    colourText(_customerText, member ? theme->base.onSurface : theme->semantic.textMuted);
    _customerIcon->setPixmap(
        member ? VornIcons::pixmap(QStringLiteral("memberCard"), theme->brandText(), 20, devicePixelRatioF())
               : VornIcons::pixmap(QStringLiteral("person"), theme->semantic.textMuted, 20, devicePixelRatioF()));
    _customerClear->setVisible(member);
    // The chevron invites picking a customer, so it needs both a walk-in sale and a callback to
    // call. With a member set, the clear button takes its place.
    _customerChevron->setVisible(!member && _callbacks.onPickCustomer);
}

// Passes the filtered lines to the model first and then chooses the page. An empty cart is tested
// before an empty search result, so a leftover search text does not show the no-match page when
// there is nothing to search.
void CartPanel::_syncList()
{
    const QList<CartLine> shown = visibleLines();
    _model->update(shown, _cart);
    if (_cart->isEmpty()) {
        _listStack->setCurrentWidget(_emptyState);
    } else if (shown.isEmpty()) {
        // The message is rebuilt only when the search text or the line count it quotes has
        // changed. The count is kept as a property on the widget, so a quantity change during a
        // fruitless search leaves the page as it is.
        if (!_filterEmpty || _filterEmptyFor != _search ||
            _filterEmpty->property("lineCount").toInt() != _cart->lines().size()) {
            delete _filterEmpty;
            _filterEmpty = new VornEmptyState(
                QStringLiteral("没有匹配的商品"),
                QStringLiteral("购物车里有 %1 行，但没有一行包含「%2」").arg(_cart->lines().size()).arg(_search),
                QStringLiteral("filterOff"), std::nullopt, {}, true, _filterEmptyHost);
            _filterEmpty->setObjectName(QStringLiteral("cartFilterEmpty"));
            fitDescription(_filterEmpty);
            _filterEmpty->setProperty("lineCount", int(_cart->lines().size()));
            _filterEmptyHost->layout()->addWidget(_filterEmpty);
            _filterEmptyFor = _search;
        }
        _listStack->setCurrentWidget(_filterEmptyHost);
    } else {
        _listStack->setCurrentWidget(_view);
    }
    _summaryDivider->setVisible(!_cart->isEmpty());
    _summary->setVisible(!_cart->isEmpty());
}

// Runs for changes of the cart and of the sale session. The button is enabled only with lines in
// the cart and no sale being sent.
void CartPanel::_syncFooter()
{
    const VornTheme *theme = VornTheme::installed();
    const bool submitting = _submitting();
    _checkout->setEnabled(!_cart->isEmpty() && !submitting);
    _checkout->setText(submitting ? QString() : QStringLiteral("结 算 (F8)"));
    _checkout->setIcon(submitting ? QIcon() : VornIcons::icon(QStringLiteral("payments"), theme->base.onPrimary, 22));
    _checkoutSpinner->setVisible(submitting);
    // Polishing again costs a restyle, so it is done only when the busy state really flips and not
    // on each cart change.
    if (_checkout->property("vornBusy").toBool() != submitting) {
        _checkout->setProperty("vornBusy", submitting);
        repolish(_checkout);
    }
}

// Turns a click on a part of a tile into an edit, a dialog or a signal. Steps that can remove the
// line go through _removing; the others reach the cart at once or after their dialog.
void CartPanel::_linePressed(const QString &mergeKey, LinePart part)
{
    // A copy, not a reference: the model's list may be replaced while a dialog is open. A key the
    // model no longer holds ends the call.
    std::optional<CartLine> line;
    for (const CartLine &l : _model->lines()) {
        if (l.mergeKey() == mergeKey)
            line = l;
    }
    if (!line)
        return;
    switch (part) {
    case LinePart::checkBox: _cart->toggleSelected(mergeKey); break;
    case LinePart::remove:
        _removing({mergeKey}, [cart = QPointer<PosCart>(_cart), mergeKey] {
            if (cart)
                cart->remove(mergeKey);
        });
        break;
    case LinePart::minus:
        // A step from 1 to 0, or from 0.5 to below zero, names the line as removed. From 2 to 1
        // the set is empty, so the edit runs without a question about emptying the cart.
        _removing(line->quantity - 1 <= 0 ? QSet<QString>{mergeKey} : QSet<QString>(),
                  [cart = QPointer<PosCart>(_cart), mergeKey] {
                      if (cart)
                          cart->decrement(mergeKey);
                  });
        break;
    case LinePart::plus: _cart->increment(mergeKey); break;
    case LinePart::quantity: _editQuantity(*line); break;
    case LinePart::serials: _editSerials(*line); break;
    case LinePart::stockWarning:
    case LinePart::body: Q_EMIT adjustLineRequested(mergeKey); break;
    case LinePart::none: break;
    }
}

// Takes the line by value, since the coroutine outlives the call that started it. The result is
// applied by merge key, so it goes to the line the cart holds under that key when the dialog
// closes.
QCoro::Task<> CartPanel::_editQuantity(CartLine line)
{
    QPointer<CartPanel> self(this);
    const std::optional<double> quantity = co_await askDialog(new QuantityDialog(line, this));
    // self is tested first: if the panel was destroyed while the dialog was open, touching _cart
    // through this would be invalid. No answer leaves the quantity as it was.
    if (!self || !quantity || *quantity <= 0)
        co_return;
    _cart->setQuantity(line.mergeKey(), *quantity);
}

QCoro::Task<> CartPanel::_editSerials(CartLine line)
{
    QPointer<CartPanel> self(this);
    const std::optional<QStringList> serials = co_await askDialog(new SerialsDialog(line, this));
    if (!self || !serials)
        co_return;
    _cart->setSerials(line.mergeKey(), *serials);
}

// Sets one quantity on all selected lines. It ends without a change when nothing is selected, the
// dialog gives no answer, the text is no number, or the number is not above zero.
QCoro::Task<> CartPanel::_batchSetQty()
{
    QPointer<CartPanel> self(this);
    const int count = _cart->selectedCount();
    if (count == 0)
        co_return;
    const std::optional<std::optional<double>> answer = co_await askDialog(new BatchQuantityDialog(count, this));
    if (!self || !answer || !*answer || **answer <= 0)
        co_return;
    _cart->batchSetQuantity(**answer);
}

// Can ask twice: first whether to delete the selected lines, then, through _removing, whether the
// cart may be emptied. Refusing either leaves the cart as it is.
QCoro::Task<> CartPanel::_batchDelete()
{
    QPointer<CartPanel> self(this);
    const int count = _cart->selectedCount();
    if (count == 0)
        co_return;
    QCoro::Task<bool> asked = VornMessageBox::confirm(this, QStringLiteral("删除选中行"),
                                                      QStringLiteral("将从购物车移除 %1 行商品，确定吗？").arg(count),
                                                      QStringLiteral("确定删除"), true);
    const bool yes = co_await std::move(asked);
    if (!self || !yes)
        co_return;
    // The keys are gathered after the answer and not before the question, so they match the
    // selection as it stands when the deletion goes ahead.
    QSet<QString> selected;
    for (const CartLine &l : _cart->lines()) {
        if (_cart->isSelected(l.mergeKey()))
            selected.insert(l.mergeKey());
    }
    // The edit checks self again because _removing may wait for another answer before running it.
    // The toast quotes the number batchDelete returns, not the count shown in the question, and
    // stays away at 0.
    auto removing = _removing(selected, [self] {
        if (!self)
            return;
        const int removed = self->_cart->batchDelete();
        if (removed > 0)
            VornToast::success(self, QStringLiteral("已移除 %1 行").arg(removed));
    });
    co_await std::move(removing);
}

namespace {

// The parent is a guarded pointer because the sale session decides when to call this, and the
// panel may be gone by then. In that case the answer is no, so nothing is emptied without consent.
QCoro::Task<bool> askEmptying(QPointer<QWidget> parent, QString title, QString text)
{
    if (!parent)
        co_return false;
    auto asking = VornMessageBox::confirm(parent, title, text, QStringLiteral("仍要清空"), true);
    co_return co_await std::move(asking);
}

} // namespace

// Null is accepted: the panel then never counts as submitting, and _removing asks no question. The
// footer is refreshed at once because the new session may already be sending a sale.
void CartPanel::setSaleSession(PosSaleSession *sale)
{
    _sale = sale;
    if (sale)
        connect(sale, &PosSaleSession::changed, this, &CartPanel::_syncFooter);
    _syncFooter();
}

bool CartPanel::_submitting() const
{
    return _sale && _sale->submitting();
}

// The common gate for edits that take lines out. keys are the lines the edit would remove, and
// edit does the work. It is dropped while a sale is being sent, after a refusal, or when the panel
// is gone. Both parameters are taken by value, because the coroutine can outlive the caller's
// temporaries.
QCoro::Task<> CartPanel::_removing(QSet<QString> keys, std::function<void()> edit)
{
    QPointer<CartPanel> self(this);
    if (_submitting())
        co_return;
    // The question comes up only with a session, at least one key and a cart that says it would be
    // emptied. In all other cases nothing is awaited, and as a QCoro task starts at once, the edit
    // is done before the call returns.
    if (_sale && !keys.isEmpty() && _cart->wouldEmpty(keys)) {
        QPointer<QWidget> parent(this);
        auto asking = _sale->confirmEmptying(
            [parent](QString title, QString text) { return askEmptying(parent, std::move(title), std::move(text)); });
        const bool go = co_await std::move(asking);
        if (!self || !go)
            co_return;
    }
    edit();
}
