/*
 * Lets the user enter a purchase order: choose supplier and warehouse, find products by typing or
 * scanning, edit quantities and prices, and save. The flow holds the data, and this page turns
 * input into calls on it and redraws on its signals. A general change runs _render, which updates
 * the existing widgets, while a change to the set of lines runs _rebuildLines, which replaces the
 * rows. Both rely on _lineWidgets having the same order as the flow's lines. Typing searches after
 * a delay, Enter at once, and the flow's saved signal finishes the page.
 */
#include "pos/screens/modules/purchase_create_view.h"

#include "core/util/money.h"
#include "pos/screens/modules/module_row_paint.h"
#include "ui/components/vorn_debouncer.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_skeleton.h"
#include "ui/components/vorn_spinner.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

using module_paint::quantity;

namespace {

// A theme must be installed before this page is built or painted, as the pointer is dereferenced
// unchecked.
const VornTheme &theme()
{
    return *VornTheme::installed();
}

// A small centred input for a quantity or a price. A whole number starts without decimals and a
// fraction with two, so 3 shows as 3 and 12.5 as 12.50.
QLineEdit *numberField(double value, int width, const QString &objectName, QWidget *parent)
{
    auto *field = new QLineEdit(quantity(value), parent);
    field->setObjectName(objectName);
    field->setFixedWidth(width);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(module_paint::money(13, 500));
    // Only digits and dots can be typed, but an empty text or 1.2.3 still passes. _commitField
    // lets the flow decide on the text and handles a refusal.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), field));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

// A search hit: the name over its cost price.
class ResultDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const VornTheme &t = theme();
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, withOpacity(t.base.primary, 0.05));
        p->setPen(t.semantic.border);
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->restore();
        // The offsets suit the 48 pixel rows set in _render: the name takes 6 to 26, the cost
        // price 26 to 42, and 6 remain below.
        const QRect r = option.rect.adjusted(12, 0, -12, 0);
        module_paint::text(p, QRect(r.left(), r.top() + 6, r.width(), 20), index.data().toString(),
                           module_paint::rowFont(13), t.base.onSurface);
        module_paint::text(p, QRect(r.left(), r.top() + 26, r.width(), 16), index.data(Qt::UserRole).toString(),
                           module_paint::rowFont(11), t.semantic.textFaint);
    }
};

QComboBox *optionBox(const QString &objectName, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setMinimumWidth(220);
    return box;
}

// Refills a box and restores the chosen row. An empty box selects the first item added to it, so
// signals stay blocked; otherwise that first row would be sent to the flow as the user's choice.
// With nothing chosen, or an id that is not in the list, the index ends at -1.
void fillOptions(QComboBox *box, const QList<PurchaseOption> &rows, std::optional<qint64> chosen)
{
    const QSignalBlocker quiet(box);
    box->clear();
    for (const PurchaseOption &row : rows)
        box->addItem(row.name, row.id);
    box->setCurrentIndex(chosen ? box->findData(*chosen) : -1);
}

} // namespace

PurchaseCreateView::PurchaseCreateView(VornApiClient *api, VornClock *clock, QWidget *parent)
    : VornStackedPage(parent)
    , _flow(new PosPurchaseFlow(api, this))
    , _debouncer(new VornDebouncer(VornDebouncer::kDefaultDelay, this, clock))
{
    setObjectName(QStringLiteral("purchaseCreateView"));
    const VornTheme &t = theme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("purchaseTopBar"));
    top->setAttribute(Qt::WA_StyledBackground);
    // The rule is tied to the object name, so the border and background apply to the bar and not
    // to the widgets inside it.
    top->setStyleSheet(QStringLiteral("#purchaseTopBar { background:%1; border-bottom:1px solid %2; }")
                           .arg(t.base.surface.name(), t.semantic.border.name()));
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(8, 8, 16, 8);
    topRow->addWidget(makeBackButton(top));
    auto *title = new QLabel(QStringLiteral("新建采购单"), top);
    title->setFont(VornText::titleMedium().font);
    topRow->addWidget(title);
    topRow->addStretch(1);
    _topSave = new QPushButton(QStringLiteral("保存"), top);
    _topSave->setObjectName(QStringLiteral("purchaseTopSave"));
    _topSave->setProperty("vornVariant", QStringLiteral("text"));
    connect(_topSave, &QPushButton::clicked, this, [this] { save(); });
    topRow->addWidget(_topSave);
    column->addWidget(top);

    // The order of pages matters: _render selects index 0, the skeleton, while the flow is
    // loading, and index 1, the form, afterwards.
    _body = new QStackedWidget(this);
    auto *skeletonHost = new QWidget(_body);
    auto *skeletonColumn = new QVBoxLayout(skeletonHost);
    skeletonColumn->setContentsMargins(16, 16, 16, 16);
    skeletonColumn->addWidget(new VornSkeleton(6, skeletonHost));
    skeletonColumn->addStretch(1);
    _body->addWidget(skeletonHost);

    auto *form = new QWidget(_body);
    auto *formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(16, 12, 16, 0);
    formColumn->setSpacing(10);
    _errorBox = VornLabels::make(QString(), VornLabels::Role::dangerNote, form);
    _errorBox->setObjectName(QStringLiteral("purchaseError"));
    _errorBox->setWordWrap(true);
    _errorBox->hide();
    // Lists that could not be read are read again on "重试"; what was entered stays.
    auto *errorRow = new QHBoxLayout;
    errorRow->setSpacing(8);
    errorRow->addWidget(_errorBox, 1);
    _optionsRetry = new QPushButton(QStringLiteral("重试"), form);
    _optionsRetry->setObjectName(QStringLiteral("purchaseOptionsRetry"));
    _optionsRetry->setProperty("vornDensity", QStringLiteral("compact"));
    _optionsRetry->setAutoDefault(false);
    _optionsRetry->hide();
    connect(_optionsRetry, &QPushButton::clicked, this, [this] { _flow->loadOptions(); });
    errorRow->addWidget(_optionsRetry);
    formColumn->addLayout(errorRow);

    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    _supplierBox = optionBox(QStringLiteral("purchaseSupplier"), form);
    _warehouseBox = optionBox(QStringLiteral("purchaseWarehouse"), form);
    pickers->addWidget(new VornField(QStringLiteral("供应商"), _supplierBox, form), 1);
    pickers->addWidget(new VornField(QStringLiteral("入库仓库"), _warehouseBox, form), 1);
    formColumn->addLayout(pickers);
    // An index of -1 means no selection and has no id behind it, so it is not passed on; its data
    // would read as 0.
    connect(_supplierBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            _flow->selectSupplier(_supplierBox->itemData(i).toLongLong());
    });
    connect(_warehouseBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            _flow->selectWarehouse(_warehouseBox->itemData(i).toLongLong());
    });

    auto *searchRow = new QHBoxLayout;
    _search = new QLineEdit(form);
    _search->setObjectName(QStringLiteral("purchaseSearch"));
    _search->setPlaceholderText(QStringLiteral("扫描条码或搜索商品"));
    _search->addAction(VornIcons::icon(QStringLiteral("search"), t.base.onSurfaceVariant, 20),
                       QLineEdit::LeadingPosition);
    searchRow->addWidget(_search, 1);
    _spinner = new VornSpinner(14, 2, t.base.primary, form);
    _spinner->setObjectName(QStringLiteral("purchaseSearching"));
    _spinner->hide();
    searchRow->addWidget(_spinner);
    formColumn->addLayout(searchRow);
    // The textEdited signal reports only typing by the user. Clearing the field in code therefore
    // starts no search.
    connect(_search, &QLineEdit::textEdited, this, &PurchaseCreateView::_onEdited);
    connect(_search, &QLineEdit::returnPressed, this, &PurchaseCreateView::_onEnter);

    _resultList = new QListWidget(form);
    _resultList->setObjectName(QStringLiteral("purchaseResults"));
    // Shows about four hits of 48 pixels; more are reached by scrolling.
    _resultList->setMaximumHeight(200);
    _resultList->setItemDelegate(new ResultDelegate(_resultList));
    _resultList->setMouseTracking(true);
    _resultList->hide();
    // A hit is picked by its position alone, so the list must keep the order of the flow's
    // results, as _render does when it fills it.
    connect(_resultList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { _flow->pick(_resultList->row(item)); });
    formColumn->addWidget(_resultList);

    // Index 0 is the empty state and index 1 the lines; _rebuildLines switches between them.
    _linesStack = new QStackedWidget(form);
    auto *empty = new VornEmptyState(QStringLiteral("还没有商品"), QStringLiteral("搜索或扫码把要进的货加进来"),
                                     QStringLiteral("playlistAdd"), std::nullopt, {}, true);
    empty->setObjectName(QStringLiteral("purchaseEmpty"));
    _linesStack->addWidget(empty);
    auto *linesHost = new QWidget;
    linesHost->setObjectName(QStringLiteral("purchaseLines"));
    _linesLayout = new QVBoxLayout(linesHost);
    _linesLayout->setContentsMargins(0, 0, 0, 0);
    _linesLayout->setSpacing(0);
    // The stretch stays the last item for good. It keeps a few rows at the top instead of
    // spreading them, and _rebuildLines counts on it being there.
    _linesLayout->addStretch(1);
    _linesStack->addWidget(new VornScrollArea(linesHost));
    formColumn->addWidget(_linesStack, 1);

    auto *footer = new QWidget(form);
    footer->setObjectName(QStringLiteral("purchaseFooter"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(QStringLiteral("#purchaseFooter { border-top:1px solid %1; }").arg(t.semantic.border.name()));
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 10, 0, 12);
    auto *sum = new QVBoxLayout;
    sum->setSpacing(2);
    sum->addWidget(VornLabels::muted(QStringLiteral("采购金额"), footer));
    _totalLabel = new QLabel(footer);
    _totalLabel->setObjectName(QStringLiteral("purchaseTotal"));
    _totalLabel->setFont(module_paint::money(18, 700));
    sum->addWidget(_totalLabel);
    footerRow->addLayout(sum);
    footerRow->addStretch(1);
    _save = new QPushButton(VornIcons::icon(QStringLiteral("check"), t.base.onPrimary, 18),
                            QStringLiteral("保存采购单"), footer);
    _save->setObjectName(QStringLiteral("purchaseSave"));
    _save->setProperty("vornVariant", QStringLiteral("filled"));
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
    footerRow->addWidget(_save);
    formColumn->addWidget(footer);
    _body->addWidget(form);
    column->addWidget(_body, 1);

    // The connections are in place before the first drawing and before the options are requested,
    // so no later signal from the flow is missed.
    connect(_flow, &PosPurchaseFlow::changed, this, &PurchaseCreateView::_render);
    connect(_flow, &PosPurchaseFlow::linesChanged, this, &PurchaseCreateView::_rebuildLines);
    connect(_flow, &PosPurchaseFlow::optionsLoaded, this, &PurchaseCreateView::_fillOptions);
    // Empties the field once its text has been used, ready for the next scan.
    connect(_flow, &PosPurchaseFlow::takenFromSearch, _search, &QLineEdit::clear);
    // The page ends with true as its result only when the flow reports the save, so a failed one
    // leaves the entries on screen.
    connect(_flow, &PosPurchaseFlow::saved, this, [this] { finish(true); });
    _rebuildLines();
    _render();
    // Queued, so the request starts from the event loop after the constructor has returned.
    QMetaObject::invokeMethod(
        this, [this] { _flow->loadOptions(); }, Qt::QueuedConnection);
}

PurchaseCreateView::~PurchaseCreateView()
{
    // A delayed search must not start any more once the page is going away.
    _debouncer->cancel();
}

// Runs after each load of the options, also after a retry, and selects again what the flow already
// holds.
void PurchaseCreateView::_fillOptions()
{
    fillOptions(_supplierBox, _flow->suppliers(), _flow->supplierId());
    fillOptions(_warehouseBox, _flow->warehouses(), _flow->warehouseId());
}

void PurchaseCreateView::_onEdited(const QString &text)
{
    QPointer<PurchaseCreateView> self(this);
    // The text is captured as it was at this keystroke. The call comes later, when the page may be
    // gone, hence the guarded pointer. The false marks a search from typing, where Enter passes
    // true.
    _debouncer->run([self, text] {
        if (self)
            self->_flow->search(text, false);
    });
}

// A scanner ends its code with Enter: the search it typed letter by letter is dropped, so one
// scan never adds twice.
void PurchaseCreateView::_onEnter()
{
    _debouncer->cancel();
    // Takes the field's full text at this moment, including letters whose delayed search had not
    // run yet.
    _flow->search(_search->text(), true);
}

// Replaces all rows instead of patching single ones. The widget list is emptied first, so a
// _render set off by a field's last commit finds no outgoing row to update.
void PurchaseCreateView::_rebuildLines()
{
    // Rows going away commit what their fields show first (a focused field finishes its edit as it
    // is hidden); the new rows are drawn from the lines after that.
    _lineWidgets.clear();
    // One item, the stretch, has to remain. Taking index 0 each time removes the rows from the top
    // down.
    while (_linesLayout->count() > 1) {
        QLayoutItem *item = _linesLayout->takeAt(0);
        // Out of the page at once (a test or the gallery finds the new rows by name), deleted later
        // since one of its fields may still be inside its signal.
        if (QWidget *w = item->widget()) {
            // Hiding comes before the row leaves its parent, because this is the moment a focused
            // field commits its text.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller. Deleting it does not delete the widget,
        // which is dealt with above.
        delete item;
    }
    const VornTheme &t = theme();
    const QList<PosPurchaseFlow::Line> &lines = _flow->lines();
    for (int i = 0; i < lines.size(); ++i) {
        const PosPurchaseFlow::Line &line = lines[i];
        auto *row = new QWidget;
        // Names carry the position, so they are given out anew on each rebuild: after the first of
        // three lines is removed, the former purchaseLine_1 is purchaseLine_0.
        row->setObjectName(QStringLiteral("purchaseLine_%1").arg(i));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(
            QStringLiteral("#purchaseLine_%1 { border-bottom:1px solid %2; }").arg(i).arg(t.semantic.border.name()));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 8, 4, 8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(line.name, row);
        name->setFont(module_paint::rowFont(13));
        texts->addWidget(name);
        auto *subtotal = VornLabels::faint(moneyText(line.subtotal()), row);
        subtotal->setObjectName(QStringLiteral("purchaseSubtotal_%1").arg(i));
        texts->addWidget(subtotal);
        layout->addLayout(texts, 1);
        QLineEdit *qty = numberField(line.quantity, 64, QStringLiteral("purchaseQty_%1").arg(i), row);
        QLineEdit *price = numberField(line.price, 76, QStringLiteral("purchasePrice_%1").arg(i), row);
        // A value takes effect on Enter and when the field loses focus, so what is saved is what is shown.
        const int key = line.key;
        // The handlers hold the line's key and not its position, since a field can finish editing
        // after other lines have moved or gone.
        connect(qty, &QLineEdit::editingFinished, this, [this, key, qty] { _commitField(key, qty, true); });
        connect(price, &QLineEdit::editingFinished, this, [this, key, price] { _commitField(key, price, false); });
        layout->addWidget(qty);
        layout->addWidget(price);
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("purchaseRemove_%1").arg(i));
        remove->setProperty("vornVariant", QStringLiteral("icon"));
        remove->setIcon(VornIcons::icon(QStringLiteral("close"), t.base.onSurfaceVariant, 16));
        remove->setToolTip(QStringLiteral("移除"));
        connect(remove, &QToolButton::clicked, this, [this, key] { _flow->remove(key); });
        layout->addWidget(remove);
        // Inserting at i puts the row ahead of the stretch and in the order of the flow's lines.
        _linesLayout->insertWidget(i, row);
        // Appended once per line, so entry i belongs to line i. _render writes subtotals by that
        // index, and save collects the texts in the same order.
        _lineWidgets << LineWidgets{qty, price, subtotal};
    }
    _linesStack->setCurrentIndex(lines.isEmpty() ? 0 : 1);
    // Brings the total and the buttons up to date, which the loop above does not touch.
    _render();
}

// Offers the field's text to the flow and acts on its verdict. An accepted value needs nothing
// more here, and a line that no longer exists is ignored.
void PurchaseCreateView::_commitField(int key, QLineEdit *field, bool isQuantity)
{
    switch (isQuantity ? _flow->editQuantity(key, field->text()) : _flow->editPrice(key, field->text())) {
    // The stored value is formatted as at creation, so a refused entry over a quantity of 2.5
    // turns back into 2.50. If the line has gone meanwhile, the field is left alone.
    case PosPurchaseFlow::Edit::refused:
        // Text that is no number keeps the old value.
        if (const std::optional<PosPurchaseFlow::Line> line = _flow->line(key))
            field->setText(quantity(isQuantity ? line->quantity : line->price));
        break;
    case PosPurchaseFlow::Edit::removesLine:
        // The field that finished editing is still inside its signal: the line goes right after.
        QMetaObject::invokeMethod(
            this, [this, key] { _flow->remove(key); }, Qt::QueuedConnection);
        break;
    case PosPurchaseFlow::Edit::taken:
    case PosPurchaseFlow::Edit::lineGone: break;
    }
}

// Hands the flow the texts as they stand in the fields, so an entry that has not been committed
// yet is part of the save. Both save buttons end up here.
QCoro::Task<> PurchaseCreateView::save()
{
    QList<PosPurchaseFlow::ShownLine> shown;
    for (const LineWidgets &w : std::as_const(_lineWidgets)) {
        PosPurchaseFlow::ShownLine line;
        // A missing field leaves that text at its default, but the entry is still added, so
        // positions keep matching the lines.
        if (w.quantity)
            line.quantity = w.quantity->text();
        if (w.price)
            line.price = w.price->text();
        shown << line;
    }
    // The list lives in the coroutine's frame and stays valid during the wait. The result is not
    // read here; the page learns it through the flow's signals.
    co_await _flow->save(shown);
}

// Copies the flow's state into the widgets without creating or removing line rows, so a field
// being edited keeps its focus and its text. Quantity and price inputs are not written here.
void PurchaseCreateView::_render()
{
    const PosPurchaseFlow &f = *_flow;
    _errorBox->setText(f.error().value_or(QString()));
    _errorBox->setVisible(f.error().has_value());
    _optionsRetry->setVisible(f.optionsFailed());
    _body->setCurrentIndex(f.loading() ? 0 : 1);
    _spinner->setVisible(f.searching());
    // Both buttons are off while the options load and while a save runs, so a second click cannot
    // start another save.
    const bool canSave = !f.loading() && !f.saving();
    _save->setEnabled(canSave);
    _topSave->setEnabled(canSave);
    _save->setText(f.saving() ? QStringLiteral("保存中…") : QStringLiteral("保存采购单"));
    _topSave->setText(f.saving() ? QStringLiteral("保存中…") : QStringLiteral("保存"));

    // The hit list is rebuilt only when the results differ from those shown. Other changes, such
    // as an edited price, leave its scroll position alone.
    if (f.results() != _shownResults) {
        _shownResults = f.results();
        _resultList->clear();
        for (const PurchaseProduct &row : std::as_const(_shownResults)) {
            auto *item = new QListWidgetItem(row.name, _resultList);
            // Holds the finished text, not the number: the delegate draws this role as it is.
            item->setData(Qt::UserRole, QString(QStringLiteral("进价 ") + moneyText(row.costPrice)));
            item->setSizeHint(QSize(0, 48));
        }
        _resultList->setVisible(!_shownResults.isEmpty());
    }

    const QList<PosPurchaseFlow::Line> &lines = f.lines();
    // Bounded by both lists because their lengths can differ for a moment, for instance while
    // _rebuildLines has emptied the widget list. Two lines and no widgets means no step is taken.
    for (int i = 0; i < lines.size() && i < _lineWidgets.size(); ++i) {
        if (_lineWidgets[i].subtotal)
            _lineWidgets[i].subtotal->setText(moneyText(lines[i].subtotal()));
    }
    // The total comes from the flow and is not added up from the labels, so it is right even when
    // no row was updated above.
    _totalLabel->setText(moneyText(f.total()));
}
