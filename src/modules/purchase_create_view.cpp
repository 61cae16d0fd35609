/*
 * Shows a form for a new purchase order: supplier and warehouse, a product search that also takes
 * scanner input, editable lines, a total and saving to the server. The option lists load first
 * behind a skeleton; then search hits become lines, field edits flow back into those lines, and
 * saving reads the shown fields once more before it builds the request. The line list is the
 * source of truth: the row widgets are rebuilt from it whenever a line is added or removed, and
 * run parallel to it by index. Answers arrive asynchronously, so each coroutine checks that the
 * page still exists before it touches it. Changes to the loading, searching and saving flags must
 * be followed by _syncState to reach the screen.
 */
#include "modules/purchase_create_view.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/records/record_fields.h"
#include "core/util/num_parse.h"
#include "modules/module_row_paint.h"
#include "ui/components/vorn_debouncer.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_money.h"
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
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

using module_paint::quantity;

namespace {

// Dereferences the installed theme, so one must be installed before this page is built or painted.
const VornTheme &theme()
{
    return *VornTheme::installed();
}

// Rounds to cents, halves away from zero: 3 × 0.333 = 0.999 becomes 99.9, then 100, then 1.00.
double round2(double value)
{
    return std::round(value * 100) / 100;
}

// The text of a number field read as a number: nothing when it is not one (or not finite).
std::optional<double> readNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QLineEdit *numberField(double value, int width, const QString &objectName, QWidget *parent)
{
    auto *field = new QLineEdit(quantity(value), parent);
    field->setObjectName(objectName);
    field->setFixedWidth(width);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(module_paint::money(13, 500));
    // The pattern keeps out minus signs and letters but lets "1.2.3" and an empty text through;
    // readNumber turns those down. As every permitted text is acceptable to the validator,
    // editingFinished still fires for them and _commitField can put the old value back.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), field));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

// A search hit: the name over its cost price.
class ResultDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the whole row without the base class, so a selected row gets no highlight, only a
    // hovered one. The two texts end 6 + 20 + 16 = 42 pixels down, within the 48 that _showResults
    // sets as row height; change both together.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const VornTheme &t = theme();
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, withOpacity(t.base.primary, 0.05));
        p->setPen(t.semantic.border);
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->restore();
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

void fillOptions(QComboBox *box, const QList<Json> &rows, std::optional<qint64> chosen)
{
    // Adding the first item to an empty box makes it current. Without the blocker that would run
    // the index handlers and overwrite the chosen id with the first row's.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const Json &row : rows)
        box->addItem(record_fields::textOr(vjson::at(row, "name"), QString()),
                     record_fields::truncatedInt(vjson::at(row, "id")));
    // findData gives -1 for an id that is not among the rows, which leaves the box blank just as
    // no choice does.
    box->setCurrentIndex(chosen ? box->findData(*chosen) : -1);
}

} // namespace

// Each line is rounded by itself, so the total adds up the amounts on screen. Three lines of 1 ×
// 0.333 show 0.33 each and total 0.99, where the raw sum 0.999 would have rounded to 1.00.
double PurchaseCreateView::Line::subtotal() const
{
    return round2(quantity * price);
}

// The purchase number is drawn once per page, so every save attempt from this page sends the same
// one. The widgets are all built before the first _rebuildLines and _syncState, which use them
// without null checks.
PurchaseCreateView::PurchaseCreateView(VornApiClient *api, QWidget *parent)
    : VornStackedPage(parent)
    , _api(api)
    , _clientNo(QStringLiteral("PO-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , _debouncer(new VornDebouncer(VornDebouncer::kDefaultDelay, this))
{
    setObjectName(QStringLiteral("purchaseCreateView"));
    const VornTheme &t = theme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("purchaseTopBar"));
    top->setAttribute(Qt::WA_StyledBackground);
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

    _body = new QStackedWidget(this);
    auto *skeletonHost = new QWidget(_body);
    auto *skeletonColumn = new QVBoxLayout(skeletonHost);
    skeletonColumn->setContentsMargins(16, 16, 16, 16);
    skeletonColumn->addWidget(new VornSkeleton(6, skeletonHost));
    skeletonColumn->addStretch(1);
    // Page 0 is the skeleton and page 1 the form; _syncState switches by these indexes, so the
    // order of the addWidget calls matters.
    _body->addWidget(skeletonHost);

    auto *form = new QWidget(_body);
    auto *formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(16, 12, 16, 0);
    formColumn->setSpacing(10);
    _errorBox = VornLabels::make(QString(), VornLabels::Role::dangerNote, form);
    _errorBox->setObjectName(QStringLiteral("purchaseError"));
    _errorBox->setWordWrap(true);
    _errorBox->hide();
    formColumn->addWidget(_errorBox);

    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    _supplierBox = optionBox(QStringLiteral("purchaseSupplier"), form);
    _warehouseBox = optionBox(QStringLiteral("purchaseWarehouse"), form);
    pickers->addWidget(new VornField(QStringLiteral("供应商"), _supplierBox, form), 1);
    pickers->addWidget(new VornField(QStringLiteral("入库仓库"), _warehouseBox, form), 1);
    formColumn->addLayout(pickers);
    connect(_supplierBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        // Index -1 means the box shows no choice; the id chosen before is then kept.
        if (i >= 0)
            _supplierId = _supplierBox->itemData(i).toLongLong();
    });
    connect(_warehouseBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            _warehouseId = _warehouseBox->itemData(i).toLongLong();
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
    // textEdited fires for typing only, not for clear(), so emptying the field after a product was
    // added starts no new search.
    connect(_search, &QLineEdit::textEdited, this, &PurchaseCreateView::_onEdited);
    connect(_search, &QLineEdit::returnPressed, this, &PurchaseCreateView::_onEnter);

    _resultList = new QListWidget(form);
    _resultList->setObjectName(QStringLiteral("purchaseResults"));
    _resultList->setMaximumHeight(200);
    _resultList->setItemDelegate(new ResultDelegate(_resultList));
    _resultList->setMouseTracking(true);
    _resultList->hide();
    connect(_resultList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = _resultList->row(item);
        // List rows and _results share their order, so the row number finds the product; the check
        // covers a list that no longer matches.
        if (row < 0 || row >= _results.size())
            return;
        const Json product = _results[row];
        add(product);
        _search->clear();
        _results.clear();
        _showResults();
    });
    formColumn->addWidget(_resultList);

    _linesStack = new QStackedWidget(form);
    auto *empty = new VornEmptyState(QStringLiteral("还没有商品"), QStringLiteral("搜索或扫码把要进的货加进来"),
                                     QStringLiteral("playlistAdd"), std::nullopt, {}, true);
    empty->setObjectName(QStringLiteral("purchaseEmpty"));
    // Page 0 is the empty state and page 1 the lines, as _rebuildLines expects.
    _linesStack->addWidget(empty);
    auto *linesHost = new QWidget;
    linesHost->setObjectName(QStringLiteral("purchaseLines"));
    _linesLayout = new QVBoxLayout(linesHost);
    _linesLayout->setContentsMargins(0, 0, 0, 0);
    _linesLayout->setSpacing(0);
    // This stretch must stay the last layout item: it keeps the rows at the top, and _rebuildLines
    // spares exactly one item for it.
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

    _rebuildLines();
    _syncState();
    // Loading starts from the event loop, once the constructor has returned. With this page as
    // context the call is dropped if the page is deleted first.
    QTimer::singleShot(0, this, [this] { loadOptions(); });
}

PurchaseCreateView::~PurchaseCreateView()
{
    // Stops a search that is still being held back; one already sent is covered by the QPointer
    // check in doSearch.
    _debouncer->cancel();
}

double PurchaseCreateView::total() const
{
    double sum = 0;
    for (const Line &line : _items)
        sum += line.subtotal();
    return round2(sum);
}

// Fetches both option lists, preselects the first entry of each and opens the form. A failed list
// does not block the page: the other one is still filled in, and save() asks for the missing
// choice.
QCoro::Task<> PurchaseCreateView::loadOptions()
{
    QPointer<PurchaseCreateView> self(this);
    const ApiQuery all = {{QStringLiteral("per_page"), QStringLiteral("200")}};
    // Both requests are made before either is awaited, so the second does not have to wait for the
    // first one's answer.
    auto warehouses = _api->get(ApiPaths::warehouses, all);
    auto suppliers = _api->get(ApiPaths::suppliers, all);
    const ApiResult w = co_await std::move(warehouses);
    const ApiResult s = co_await std::move(suppliers);
    // The page may have been closed during the waits, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    _loading = false;
    if (w.ok())
        _warehouses = VornApiClient::extractList(w.data());
    if (s.ok())
        _suppliers = VornApiClient::extractList(s.data());
    // Defaults are set before the boxes are filled, because fillOptions blocks the signals that
    // would otherwise store the choice.
    if (!_warehouseId && !_warehouses.isEmpty())
        _warehouseId = record_fields::truncatedInt(vjson::at(_warehouses.first(), "id"));
    if (!_supplierId && !_suppliers.isEmpty())
        _supplierId = record_fields::truncatedInt(vjson::at(_suppliers.first(), "id"));
    fillOptions(_supplierBox, _suppliers, _supplierId);
    fillOptions(_warehouseBox, _warehouses, _warehouseId);
    // There is room for one message only; if both lists fail, the warehouse one is shown.
    if (!w.ok())
        _setError(QStringLiteral("仓库加载失败：") + w.error()->userMessage());
    else if (!s.ok())
        _setError(QStringLiteral("供应商加载失败：") + s.error()->userMessage());
    _syncState();
}

void PurchaseCreateView::_onEdited(const QString &text)
{
    QPointer<PurchaseCreateView> self(this);
    // The text is captured by value and the page through a QPointer, since the callback runs
    // later.
    _debouncer->run([self, text] {
        if (self)
            self->doSearch(text, false);
    });
}

// A scanner ends its code with Enter: the search it typed letter by letter is dropped, so one
// scan never adds twice.
void PurchaseCreateView::_onEnter()
{
    // This stops only a search that has not begun. One already sent is made stale by the new
    // number doSearch takes.
    _debouncer->cancel();
    doSearch(_search->text(), true);
}

// Searches products and either lists the hits or, for a scanned code, adds the product at once.
// Each run takes a new sequence number, and only the latest may change the page.
QCoro::Task<> PurchaseCreateView::doSearch(QString raw, bool fromEnter)
{
    QPointer<PurchaseCreateView> self(this);
    const QString text = raw.trimmed();
    // Raised before the check for empty text, so clearing the field also discards an answer still
    // on its way.
    const int seq = ++_searchSeq;
    if (text.isEmpty()) {
        _searching = false;
        _results.clear();
        _showResults();
        _syncState();
        co_return;
    }
    _searching = true;
    _syncState();
    auto request = _api->get(ApiPaths::products,
                             {{QStringLiteral("search"), text}, {QStringLiteral("per_page"), QStringLiteral("30")}});
    const ApiResult result = co_await std::move(request);
    // If search 4 for "12" answers after search 5 for "123" has begun, 4 is not 5 and the rows are
    // dropped. _searching is left alone, because search 5 is still running and the spinner belongs
    // to it.
    if (!self || seq != _searchSeq)
        co_return;
    // A failed request counts as no hits: the result list is emptied and hidden.
    const QList<Json> rows = result.ok() ? VornApiClient::extractList(result.data()) : QList<Json>();
    _searching = false;
    // All three conditions are needed to add without a click: Enter was pressed, there is one hit,
    // and its barcode is exactly the text. A single hit found by name is only listed.
    if (fromEnter && rows.size() == 1 && record_fields::textOr(vjson::at(rows.first(), "barcode"), QString()) == text) {
        add(rows.first());
        _search->clear();
        _results.clear();
    } else {
        _results = rows;
    }
    _showResults();
    _syncState();
}

// Adds a product as a new line, or raises the quantity of the line that already has it, so a
// product id appears only once in the order.
void PurchaseCreateView::add(const Json &product)
{
    const qint64 id = record_fields::truncatedInt(vjson::at(product, "id"));
    // Without a positive id the line could not refer to a product in the request, so the row is
    // ignored.
    if (id <= 0)
        return;
    for (Line &line : _items) {
        if (line.productId == id) {
            // Scanning a product whose line stands at 3 makes it 4; its price stays as the user
            // left it.
            line.quantity += 1;
            _rebuildLines();
            return;
        }
    }
    Line line;
    line.productId = id;
    line.name = record_fields::textOr(vjson::at(product, "name"), QString());
    const Json &unit = vjson::at(product, "unit");
    // A missing or empty unit leaves the default that Line brings along.
    if (unit.is_string() && !unit.get<std::string>().empty())
        line.unit = vjson::textOf(unit);
    const double cost = num_parse::numOrZero(vjson::at(product, "cost_price"));
    // A cost of 0 or less falls back to the retail price: cost 0 and retail 12.5 start the line at
    // 12.5, which the user can change.
    line.price = cost > 0 ? cost : num_parse::numOrZero(vjson::at(product, "retail_price"));
    // The counter only goes up, so the key of a removed line is not given to a later one and a
    // late signal cannot hit the wrong line.
    line.key = _nextKey++;
    _items << line;
    _rebuildLines();
}

// Rebuilds the list in the order of _results, which the click handler relies on. Call it after
// each change to _results.
void PurchaseCreateView::_showResults()
{
    _resultList->clear();
    for (const Json &row : std::as_const(_results)) {
        const QString name = record_fields::textOr(vjson::at(row, "name"), QString());
        const QString cost =
            QStringLiteral("进价 ¥") + VornMoney::formatNumber(num_parse::numOrZero(vjson::at(row, "cost_price")));
        auto *item = new QListWidgetItem(name, _resultList);
        item->setData(Qt::UserRole, cost);
        item->setSizeHint(QSize(0, 48));
    }
    _resultList->setVisible(!_results.isEmpty());
}

// Throws away all rows and builds them again, because object names and positions carry the line's
// index. Text typed but not yet committed is not carried over: the fields are filled from _items.
void PurchaseCreateView::_rebuildLines()
{
    // Stops at one item, the stretch at the end.
    while (_linesLayout->count() > 1) {
        QLayoutItem *item = _linesLayout->takeAt(0);
        // Out of the page at once (a test or the gallery finds the new rows by name), deleted later
        // since one of its fields may still be inside its signal.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over the layout item; deleting it leaves the widget alone, which
        // deleteLater takes care of.
        delete item;
    }
    // Refilled in the same loop as the rows, so entry i belongs to _items[i]; _commitShownFields
    // and _refreshTotals depend on that.
    _lineWidgets.clear();
    const VornTheme &t = theme();
    for (int i = 0; i < _items.size(); ++i) {
        const Line &line = _items[i];
        auto *row = new QWidget;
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
        auto *subtotal = VornLabels::faint(QStringLiteral("¥") + VornMoney::formatNumber(line.subtotal()), row);
        subtotal->setObjectName(QStringLiteral("purchaseSubtotal_%1").arg(i));
        texts->addWidget(subtotal);
        layout->addLayout(texts, 1);
        QLineEdit *qty = numberField(line.quantity, 64, QStringLiteral("purchaseQty_%1").arg(i), row);
        QLineEdit *price = numberField(line.price, 76, QStringLiteral("purchasePrice_%1").arg(i), row);
        // A value takes effect on Enter and when the field loses focus, so what is saved is what is shown.
        const int key = line.key;
        connect(qty, &QLineEdit::editingFinished, this, [this, key, qty] { _commitField(key, qty, true); });
        connect(price, &QLineEdit::editingFinished, this, [this, key, price] { _commitField(key, price, false); });
        layout->addWidget(qty);
        layout->addWidget(price);
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("purchaseRemove_%1").arg(i));
        remove->setProperty("vornVariant", QStringLiteral("icon"));
        remove->setIcon(VornIcons::icon(QStringLiteral("close"), t.base.onSurfaceVariant, 16));
        remove->setToolTip(QStringLiteral("移除"));
        // The rebuild takes away the row that holds this very button while its click is being
        // handled, which works only because rows are deleted later.
        connect(remove, &QToolButton::clicked, this, [this, key] {
            if (const int at = _indexOf(key); at >= 0) {
                _items.removeAt(at);
                _rebuildLines();
            }
        });
        layout->addWidget(remove);
        // Inserting at i puts the row ahead of the stretch.
        _linesLayout->insertWidget(i, row);
        _lineWidgets << LineWidgets{qty, price, subtotal};
    }
    _linesStack->setCurrentIndex(_items.isEmpty() ? 0 : 1);
    _refreshTotals();
}

// Gives -1 for a line that is gone; callers must check before they use the index.
int PurchaseCreateView::_indexOf(int key) const
{
    for (int k = 0; k < _items.size(); ++k) {
        if (_items[k].key == key)
            return k;
    }
    return -1;
}

// Takes over one edited field. Text that is no number is replaced by the stored value, a quantity
// of 0 removes the line, and anything else is stored. It may run twice for one edit, on Enter and
// again on losing focus, and the second run does no harm.
void PurchaseCreateView::_commitField(int key, QLineEdit *field, bool isQuantity)
{
    // A field of a line already removed commits nowhere.
    const int i = _indexOf(key);
    if (i < 0 || !field)
        return;
    Line &line = _items[i];
    const std::optional<double> value = readNumber(field->text());
    if (!value) {
        // Text that is no number keeps the old value.
        field->setText(quantity(isQuantity ? line.quantity : line.price));
        return;
    }
    // Applies to quantities only: a price of 0 is stored like any other.
    if (isQuantity && *value <= 0) {
        // The field that finished editing is still inside its signal: the line goes right after.
        QTimer::singleShot(0, this, [this, key] {
            // Looked up again because the list may have changed since the timer was set, or an
            // earlier timer for the same key may already have removed the line.
            if (const int at = _indexOf(key); at >= 0) {
                _items.removeAt(at);
                _rebuildLines();
            }
        });
        return;
    }
    (isQuantity ? line.quantity : line.price) = *value;
    // Only the amounts are refreshed; a rebuild here would replace the field the user may be
    // moving to.
    _refreshTotals();
}

// Reads every shown field into the lines before saving, for a field that still has focus and has
// not committed. It is stricter than _commitField: an empty or zero quantity is an error here, not
// a restore or a removal.
bool PurchaseCreateView::_commitShownFields()
{
    QList<Line> read = _items;
    for (int i = 0; i < read.size() && i < _lineWidgets.size(); ++i) {
        const LineWidgets &w = _lineWidgets[i];
        // Where a row has no field, the stored value stands in.
        const auto qty = w.quantity ? readNumber(w.quantity->text()) : std::optional<double>(read[i].quantity);
        const auto price = w.price ? readNumber(w.price->text()) : std::optional<double>(read[i].price);
        if (!qty || *qty <= 0) {
            _setError(QStringLiteral("第 %1 行「%2」的数量必须大于 0").arg(i + 1).arg(read[i].name));
            return false;
        }
        if (!price) {
            _setError(QStringLiteral("第 %1 行「%2」的进价不是有效金额").arg(i + 1).arg(read[i].name));
            return false;
        }
        read[i].quantity = *qty;
        read[i].price = *price;
    }
    _items = read;
    _refreshTotals();
    return true;
}

// Updates the amounts in place and leaves rows and input fields untouched, so focus and cursor
// survive.
void PurchaseCreateView::_refreshTotals()
{
    for (int i = 0; i < _items.size() && i < _lineWidgets.size(); ++i) {
        if (_lineWidgets[i].subtotal)
            _lineWidgets[i].subtotal->setText(QStringLiteral("¥") + VornMoney::formatNumber(_items[i].subtotal()));
    }
    _totalLabel->setText(QStringLiteral("¥") + VornMoney::formatNumber(total()));
}

// Builds the request from _items alone, so the fields must have been committed first, as save()
// does.
Json PurchaseCreateView::payload() const
{
    Json items = Json::array();
    for (const Line &line : _items) {
        Json item = {{"product_id", line.productId},
                     {"quantity", line.quantity},
                     {"unit_price", line.price},
                     {"subtotal", line.subtotal()}};
        // The unit name is sent only when it differs from 件.
        if (line.unit != QStringLiteral("件"))
            item["unit_name"] = line.unit.toStdString();
        items.push_back(item);
    }
    Json body = Json::object();
    // An unset id becomes JSON null; save() stops before that can be sent.
    body["warehouse_id"] = _warehouseId ? Json(*_warehouseId) : Json();
    body["supplier_id"] = _supplierId ? Json(*_supplierId) : Json();
    // Equals the sum of the rounded subtotals sent with the items, so the two agree.
    body["total_amount"] = total();
    body["notes"] = "";
    body["items"] = items;
    body["client_purchase_no"] = _clientNo.toStdString();
    return body;
}

// Checks the form, posts the order and closes the page on success. After a failure the page stays
// open with its lines, so the user can correct them or save again.
QCoro::Task<> PurchaseCreateView::save()
{
    // Ends a second call while a save is running or the options are still loading, whichever way
    // it was triggered.
    if (_saving || _loading)
        co_return;
    QPointer<PurchaseCreateView> self(this);
    // Comes before the other checks so that they and the request see the values on screen. It has
    // already set its own message when it fails.
    if (!_commitShownFields())
        co_return;
    if (!_supplierId) {
        _setError(QStringLiteral("请选择供应商"));
        co_return;
    }
    if (!_warehouseId) {
        _setError(QStringLiteral("请选择入库仓库"));
        co_return;
    }
    if (_items.isEmpty()) {
        _setError(QStringLiteral("请至少添加一个商品"));
        co_return;
    }
    _saving = true;
    // Removes the message of an earlier attempt before the new one starts.
    _setError(std::nullopt);
    _syncState();
    // The order carries its own number, so a retry after a lost answer books it once.
    ApiPostOptions options;
    options.idempotent = true;
    auto request = _api->post(ApiPaths::purchases, payload(), options);
    const ApiResult result = co_await std::move(request);
    if (!self)
        co_return;
    // Cleared on both outcomes; after a failure, _syncState below enables the buttons again.
    _saving = false;
    if (result.ok()) {
        finish(true);
        co_return;
    }
    const ApiException &error = *result.error();
    // No answer, or a 5xx: the order may be booked. Saving again sends the same purchase number,
    // which the server answers with what it booked, so the cashier is sent there, not told it failed.
    const bool unknown = error.outcomeUnknown();
    // The order of the cases matters: an unknown outcome without field errors asks the user to
    // save again, then the first field error is shown if there is one, and otherwise the general
    // message. The emptiness checks guard the two first() calls.
    if (unknown && !error.fieldErrors)
        _setError(QStringLiteral("未能确认采购单是否已保存，请再次点击保存（同一单号不会重复入库）"));
    else if (error.fieldErrors && !error.fieldErrors->isEmpty() && !error.fieldErrors->first().isEmpty())
        _setError(error.fieldErrors->first().first());
    else
        _setError(error.userMessage());
    _syncState();
}

// nullopt hides the box; any text shows it and replaces the message before it.
void PurchaseCreateView::_setError(std::optional<QString> error)
{
    _error = std::move(error);
    _errorBox->setText(_error.value_or(QString()));
    _errorBox->setVisible(_error.has_value());
}

// Derives page, spinner and buttons from the three flags at once, so calling it again is harmless.
// Both save buttons change together, since either one starts the same save.
void PurchaseCreateView::_syncState()
{
    _body->setCurrentIndex(_loading ? 0 : 1);
    _spinner->setVisible(_searching);
    const bool canSave = !_loading && !_saving;
    _save->setEnabled(canSave);
    _topSave->setEnabled(canSave);
    _save->setText(_saving ? QStringLiteral("保存中…") : QStringLiteral("保存采购单"));
    _topSave->setText(_saving ? QStringLiteral("保存中…") : QStringLiteral("保存"));
}
