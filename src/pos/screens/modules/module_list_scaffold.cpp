/*
 * Presents a paged list controller as a page with a search toolbar and a stack that shows one of
 * loading, rows, empty, no match or error. The controller's changed() signal drives both the
 * model, which mirrors the row count, and the scaffold, which picks the visible page. The delegate
 * paints records through the callbacks in the spec, so the model hands out row numbers and not
 * record data. Scrolling near the end asks the controller for the next page, whose arrival
 * triggers the same check again until the view is filled or the pages run out.
 */
#include "pos/screens/modules/module_list_scaffold.h"

#include "pos/screens/modules/module_list_controller.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_skeleton.h"
#include "ui/layout/vorn_page.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

const VornTheme &theme()
{
    return *VornTheme::installed();
}

// Paints the record rows through the module's painter, the dividers between them, and the
// progress ring of the "load more" row.
class RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(ModuleListModel *model, int rowHeight, ModuleListScaffold::RowPainter paint,
                ModuleListScaffold::RowToolTip toolTip, QObject *parent)
        : QStyledItemDelegate(parent)
        , _model(model)
        , _height(rowHeight)
        , _paint(std::move(paint))
        , _toolTip(std::move(toolTip))
    {
    }

    // A record row's painted area: the item less the list's side margins.
    static QRect recordRect(const QStyleOptionViewItem &option) { return option.rect.adjusted(16, 0, -16, 0); }

    // Painted rows have no widgets to carry a tooltip: the row's painter says where one is.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // The default handling covers other help events, lists without a tooltip callback and the
        // "load more" row, which has no record to ask about.
        if (event->type() != QEvent::ToolTip || !_toolTip || !index.isValid() || _model->isMoreRow(index.row()))
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // The event position and the item rectangle are both in viewport coordinates, so the
        // callback can compare them directly.
        const QString tip = _toolTip(recordRect(option), index.row(), event->pos());
        if (tip.isEmpty()) {
            // Clears a tip still showing from another spot, for example when the pointer moves off
            // an icon within the same row.
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        QToolTip::showText(event->globalPos(), tip, view->viewport());
        return true;
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The "load more" row has its own height, which is why the list must not be set to uniform
        // item sizes.
        return {option.rect.width(), _model->isMoreRow(index.row()) ? 44 : _height};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const VornTheme &t = theme();
        p->save();
        if (_model->isMoreRow(index.row())) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(t.base.primary, 2, Qt::SolidLine, Qt::RoundCap));
            const QRect ring(option.rect.center().x() - 10, option.rect.center().y() - 10, 20, 20);
            // Angles are in sixteenths of a degree: the arc starts at twelve o'clock and runs 270
            // degrees clockwise to nine. The 1 px inset keeps the 2 px pen inside the ring's
            // square.
            p->drawArc(ring.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
            p->restore();
            return;
        }
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, withOpacity(t.base.primary, 0.04));
        if (_paint)
            _paint(p, recordRect(option), index.row());
        // A divider needs a record below it: with three records and a "load more" row, rows 0 and
        // 1 get a line and row 2 does not.
        if (index.row() + 1 < _model->rowCount() && !_model->isMoreRow(index.row() + 1)) {
            p->setPen(t.semantic.border);
            p->drawLine(option.rect.left() + 16, option.rect.bottom(), option.rect.right(), option.rect.bottom());
        }
        p->restore();
    }

private:
    // Not owned; the scaffold is the parent of the model.
    ModuleListModel *_model;
    int _height;
    ModuleListScaffold::RowPainter _paint;
    ModuleListScaffold::RowToolTip _toolTip;
};

} // namespace

ModuleListModel::ModuleListModel(ModuleListBase *controller, QObject *parent)
    : QAbstractListModel(parent)
    , _controller(controller)
{
    // The reset handler has its own signal because a refresh can return as many rows as before,
    // and _sync(), which compares only counts, would see no difference. Appended rows are picked
    // up from changed().
    connect(controller, &ModuleListBase::rowsReset, this, &ModuleListModel::_reset);
    connect(controller, &ModuleListBase::changed, this, &ModuleListModel::_sync);
    _reset();
}

int ModuleListModel::rowCount(const QModelIndex &parent) const
{
    // Counts what the view has been told about, not what the controller holds now; the two differ
    // until _reset() or _sync() has announced the change. A valid parent has no children, as the
    // list is flat.
    return parent.isValid() ? 0 : _shownItems + (_shownMore ? 1 : 0);
}

QVariant ModuleListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == kMoreRole)
        return isMoreRow(index.row());
    // The row number is the only record data offered; no display text is returned, since the
    // delegate looks the record up itself.
    if (role == Qt::UserRole)
        return index.row();
    return {};
}

bool ModuleListModel::canFetchMore(const QModelIndex &parent) const
{
    // A standing error blocks fetching, so a failed next page is not requested over and over by
    // the view; a refresh clears the error.
    return !parent.isValid() && _controller->hasMore() && !_controller->loading() && !_controller->loadingMore() &&
           !_controller->error();
}

void ModuleListModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        _controller->loadMore();
}

void ModuleListModel::_reset()
{
    beginResetModel();
    _shownItems = _controller->count();
    // The extra row is left out during a refresh, when the number of further pages is not yet
    // known.
    _shownMore = _controller->hasMore() && !_controller->loading();
    endResetModel();
}

// Between two resets the rows only grow at the end; the "load more" row comes and goes after them.
void ModuleListModel::_sync()
{
    const int items = _controller->count();
    // Shrinking cannot be announced as growth at the end, so the whole model is rebuilt.
    if (items < _shownItems) {
        _reset();
        return;
    }
    if (items > _shownItems) {
        // New records go in before the "load more" row: with 20 shown and 40 now held, rows 20 to
        // 39 are inserted and the extra row moves from 20 to 40. The counter must change between
        // the begin and end calls, so that rowCount() agrees with what the view was told.
        beginInsertRows(QModelIndex(), _shownItems, items - 1);
        _shownItems = items;
        endInsertRows();
    }
    // Checked after the records are inserted, because the extra row's position is _shownItems and
    // must already be the new end.
    const bool more = _controller->hasMore() && !_controller->loading();
    if (more && !_shownMore) {
        beginInsertRows(QModelIndex(), _shownItems, _shownItems);
        _shownMore = true;
        endInsertRows();
    } else if (!more && _shownMore) {
        beginRemoveRows(QModelIndex(), _shownItems, _shownItems);
        _shownMore = false;
        endRemoveRows();
    }
}

ModuleListScaffold::ModuleListScaffold(ModuleListBase *controller, Spec spec, QWidget *parent)
    : QWidget(parent)
    , _controller(controller)
    , _spec(std::move(spec))
    , _model(new ModuleListModel(controller, this))
{
    setObjectName(QStringLiteral("moduleListScaffold"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Creates _search, _clear and _refresh, which _sync() uses without a check, so the toolbar has
    // to be built before the first sync.
    column->addWidget(_buildToolbar());
    auto *divider = new QFrame(body);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(theme().semantic.border.name()));
    column->addWidget(divider);

    _content = new QStackedWidget(body);
    // The object names given to the stack's pages are the keys by which _showState() finds them;
    // renaming one here means changing its table too.
    _content->setObjectName(QStringLiteral("moduleContent"));
    auto *skeletonHost = new QWidget(_content);
    skeletonHost->setObjectName(QStringLiteral("moduleSkeleton"));
    auto *skeletonColumn = new QVBoxLayout(skeletonHost);
    skeletonColumn->setContentsMargins(16, 16, 16, 16);
    skeletonColumn->addWidget(new VornSkeleton(kSkeletonRows, skeletonHost));
    skeletonColumn->addStretch(1);
    _content->addWidget(skeletonHost);

    _list = new QListView(_content);
    _list->setObjectName(QStringLiteral("moduleList"));
    _list->setModel(_model);
    // The delegate receives copies of the callbacks, so changing _spec afterwards does not affect
    // painting.
    _list->setItemDelegate(new RowDelegate(_model, _spec.rowHeight, _spec.paintRow, _spec.rowToolTip, _list));
    _list->setUniformItemSizes(false);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->viewport()->setAutoFillBackground(false);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        // The "load more" row is not a record, and its number would lie past the controller's last
        // item.
        if (index.isValid() && !_model->isMoreRow(index.row()))
            Q_EMIT rowActivated(index.row());
    });
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ModuleListScaffold::_maybeLoadMore);
    // The range is watched as well as the value: when rows are added or the view is resized the
    // value may stay put, yet the end can come within reach.
    connect(_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ModuleListScaffold::_maybeLoadMore);
    _content->addWidget(_list);

    auto *empty = new VornEmptyState(_spec.emptyTitle, _spec.emptyDescription, _spec.emptyIcon);
    empty->setObjectName(QStringLiteral("moduleEmpty"));
    _content->addWidget(empty);
    auto *noMatch =
        new VornEmptyState(QStringLiteral("没有匹配的记录"), QStringLiteral("换个关键字试试，或清除筛选条件"),
                           QStringLiteral("searchOff"), QStringLiteral("清除筛选"), [this] { _clearSearch(); });
    noMatch->setObjectName(QStringLiteral("moduleNoMatch"));
    _content->addWidget(noMatch);
    // Stays empty until a failure; _sync() fills it with a panel carrying the message.
    _errorHost = new QWidget(_content);
    _errorHost->setObjectName(QStringLiteral("moduleErrorHost"));
    new QVBoxLayout(_errorHost);
    _errorHost->layout()->setContentsMargins(0, 0, 0, 0);
    _content->addWidget(_errorHost);
    column->addWidget(_content, 1);

    auto *page = new VornPage(_spec.title, _spec.subtitle, _spec.actions, _spec.breadcrumbs, body, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    connect(controller, &ModuleListBase::changed, this, &ModuleListScaffold::_sync);
    // Sets the initial page and button states, as no signal has arrived yet.
    _sync();
    // The first page loads once the page is on screen.
    QMetaObject::invokeMethod(
        controller, [controller] { controller->refresh(); }, Qt::QueuedConnection);
}

QWidget *ModuleListScaffold::_buildToolbar()
{
    const VornTheme &t = theme();
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("moduleToolbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    _search = new QLineEdit(bar);
    _search->setObjectName(QStringLiteral("moduleSearch"));
    _search->setPlaceholderText(_spec.searchHint);
    _search->setFixedWidth(300);
    _search->setMinimumHeight(38);
    _search->addAction(VornIcons::icon(QStringLiteral("search"), t.base.onSurfaceVariant, 20),
                       QLineEdit::LeadingPosition);
    _clear = _search->addAction(VornIcons::icon(QStringLiteral("close"), t.base.onSurfaceVariant, 18),
                                QLineEdit::TrailingPosition);
    _clear->setObjectName(QStringLiteral("moduleSearchClear"));
    _clear->setToolTip(QStringLiteral("清除"));
    _clear->setVisible(false);
    connect(_clear, &QAction::triggered, this, &ModuleListScaffold::_clearSearch);
    // textEdited fires for the user's typing only, so clearing the box from code does not schedule
    // a delayed search.
    connect(_search, &QLineEdit::textEdited, this, [this](const QString &text) { _controller->search(text); });
    // Return skips the pause and cancels the scheduled search, so typing followed by Return sends
    // one request, not two.
    connect(_search, &QLineEdit::returnPressed, this, [this] { _controller->searchNow(_search->text()); });
    row->addWidget(_search);
    // The summary takes the stretch when there is one; otherwise an empty stretch keeps the
    // refresh button at the right edge.
    if (_spec.summary) {
        _spec.summary->setParent(bar);
        row->addWidget(_spec.summary, 1);
    } else {
        row->addStretch(1);
    }
    _refresh = new QToolButton(bar);
    _refresh->setObjectName(QStringLiteral("moduleRefresh"));
    _refresh->setProperty("vornVariant", QStringLiteral("icon"));
    _refresh->setToolTip(QStringLiteral("刷新"));
    _refresh->setIcon(VornIcons::icon(QStringLiteral("refresh"), t.base.onSurfaceVariant, 22));
    connect(_refresh, &QToolButton::clicked, this, [this] { _controller->refresh(); });
    row->addWidget(_refresh);
    return bar;
}

QString ModuleListScaffold::shownState() const
{
    return _state;
}

void ModuleListScaffold::_showState(const QString &state)
{
    _state = state;
    const QHash<QString, QString> pages = {{QStringLiteral("loading"), QStringLiteral("moduleSkeleton")},
                                           {QStringLiteral("rows"), QStringLiteral("moduleList")},
                                           {QStringLiteral("empty"), QStringLiteral("moduleEmpty")},
                                           {QStringLiteral("noMatch"), QStringLiteral("moduleNoMatch")},
                                           {QStringLiteral("error"), QStringLiteral("moduleErrorHost")}};
    for (int i = 0; i < _content->count(); ++i) {
        if (_content->widget(i)->objectName() == pages.value(state))
            _content->setCurrentIndex(i);
    }
}

void ModuleListScaffold::_sync()
{
    _refresh->setEnabled(!_controller->loading());
    // Both tests are needed: a box holding only spaces is trimmed to no filter but still has text
    // to clear.
    _clear->setVisible(_controller->hasFilter() || !_search->text().isEmpty());
    // The order sets the priority: loading hides everything, and an error hides rows already
    // loaded. After a failed next page the error panel therefore replaces the list, and its retry
    // starts again from the first page.
    if (_controller->loading()) {
        _showState(QStringLiteral("loading"));
    } else if (const auto &error = _controller->error()) {
        // The panel is rebuilt only when the error page is newly entered or the message differs,
        // so repeated signals for one failure leave the button in place.
        if (_state != QLatin1String("error") || _shownError != *error) {
            // Only direct children are listed, because deleting a panel also deletes the widgets
            // inside it; a recursive list would delete those twice.
            qDeleteAll(_errorHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
            auto *state = new VornEmptyState(QStringLiteral("加载失败"), *error, QStringLiteral("cloudOff"),
                                             QStringLiteral("重试"), [this] { _controller->refresh(); });
            state->setObjectName(QStringLiteral("moduleError"));
            _errorHost->layout()->addWidget(state);
            _shownError = *error;
        }
        _showState(QStringLiteral("error"));
    } else if (_controller->count() > 0) {
        _showState(QStringLiteral("rows"));
    } else {
        _showState(_controller->hasFilter() ? QStringLiteral("noMatch") : QStringLiteral("empty"));
    }
    // Queued so that the list can take in the new rows before its scroll range is read, and so
    // that loadMore() is not entered from within the controller's own signal.
    if (_state == QLatin1String("rows"))
        QMetaObject::invokeMethod(this, &ModuleListScaffold::_maybeLoadMore, Qt::QueuedConnection);
}

void ModuleListScaffold::_clearSearch()
{
    // The box is emptied before the refresh, since the refresh emits changed() at once and _sync()
    // would otherwise still see text and keep the clear button visible.
    _search->clear();
    _controller->clearFilters();
}

// Near the end of the rows (or when they do not fill the view) the next page loads.
void ModuleListScaffold::_maybeLoadMore()
{
    // A list that is not on screen, such as one on a hidden page, does not go on fetching pages.
    if (_state != QLatin1String("rows") || !_list->isVisible())
        return;
    const QScrollBar *bar = _list->verticalScrollBar();
    // When the rows do not fill the view, maximum and value are both 0, so the distance is 0 and
    // counts as near the end. Repeated calls while scrolling are harmless: the controller ignores
    // them while a request is running or when no page is left.
    if (bar->maximum() - bar->value() < kLoadMoreDistance)
        _controller->loadMore();
}
