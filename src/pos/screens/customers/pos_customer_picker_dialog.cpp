/*
 * Searches customers by text in a dialog and yields the chosen one, or nothing when it is
 * cancelled or the sale goes on without a customer. Typing restarts a delay timer that ends in
 * load; _load numbers each request, waits for the answer and gives only the newest to showAnswer.
 * That fills the model or records the error, and _render derives the visible page from _loading,
 * _error and the row count. Clicks, activation and Enter all end in _choose, which stores the
 * customer and accepts. Enter pressed before the list fits the text is remembered in
 * _pickWhenAnswered and acted on once the answer is in.
 */
#include "pos/screens/customers/pos_customer_picker_dialog.h"

#include "core/util/clock.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_spinner.h"
#include "ui/components/vorn_status_badge.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QAbstractListModel>
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The values double as indexes into the _states stack, so the pages have to be inserted in this
// order.
enum Page { spinnerPage, errorPage, emptyPage, listPage };

constexpr int kRowHeight = 60;
constexpr int kAvatarRadius = 16;
const QString kMemberBadge = QStringLiteral("会员");

} // namespace

// The customers of the last successful load, one row each.
class _CustomerModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= _rows.size())
            return {};
        // The delegate reads rows() directly; these roles serve the view's keyboard search and
        // screen readers.
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return _rows[index.row()].name;
        // Gives the whole detail line, which paint cuts short when the row is too narrow.
        if (role == Qt::ToolTipRole)
            return PosCustomerPickerDialog::detailLine(_rows[index.row()]);
        return {};
    }
    // The reset also drops the selection, so showAnswer has to mark the current customer again
    // after each call.
    void setRows(QList<PosCustomer> rows)
    {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
    }
    // A reference into the model: the rows it shows are replaced by the next setRows, so copy what
    // has to outlive that.
    const QList<PosCustomer> &rows() const { return _rows; }

private:
    QList<PosCustomer> _rows;
};

namespace {

// Paints a row: the round avatar, the name with the member badge, the detail line, a divider.
class _CustomerDelegate final : public QStyledItemDelegate {
public:
    // The view is the parent because it does not own its delegate. Badge font and size are worked
    // out once here, as paint runs for each visible row; the width is the text plus 6 px on either
    // side.
    _CustomerDelegate(const _CustomerModel *model, QWidget *view)
        : QStyledItemDelegate(view)
        , _model(model)
        , _badgeFont(VornText::base(600, 1.0, 10).font)
        , _badgeSize(QFontMetrics(_badgeFont).horizontalAdvance(kMemberBadge) + 12, 18)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), kRowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const PosCustomer &c = _model->rows().at(index.row());
        const VornTheme *theme = VornTheme::installed();
        const QRect r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The selection marks the customer the dialog was opened with, not a click: the list is in
        // NoSelection mode and showAnswer sets the mark. It takes precedence over the hover
        // colour.
        if (option.state & QStyle::State_Selected)
            p->fillRect(r, withOpacity(theme->base.primary, 0.12));
        else if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, theme->base.surfaceContainerHigh);

        // Centred in the row: with top 0 and height 60, center().y() is 29, so the circle starts
        // at 29 - 16 + 1 = 14 and leaves 14 px above and below its 32 px.
        const QRect avatar(r.left() + 12, r.center().y() - kAvatarRadius + 1, 2 * kAvatarRadius, 2 * kAvatarRadius);
        const bool member = c.isMember();
        p->setPen(Qt::NoPen);
        p->setBrush(member ? withOpacity(theme->base.primary, 0.14) : theme->base.surfaceContainerHigh);
        p->drawEllipse(avatar);
        const QColor iconColour = member ? theme->base.primary : theme->semantic.textMuted;
        // 6 px off each side of the 32 px circle leave the 20 px the icon is requested at; the
        // device pixel ratio keeps it sharp on scaled screens.
        p->drawPixmap(avatar.adjusted(6, 6, -6, -6),
                      VornIcons::pixmap(member ? QStringLiteral("member") : QStringLiteral("person"), iconColour, 20,
                                        p->device()->devicePixelRatioF()));

        const int textLeft = avatar.right() + 12;
        const int textRight = r.right() - 12;
        const QFont nameFont = VornText::body().font;
        const QFontMetrics nameMetrics(nameFont);
        // The badge's width and its 8 px gap are set aside before the name is elided, so a long
        // name cannot push the badge out of the row.
        const int badgeRoom = member ? _badgeSize.width() + 8 : 0;
        const QString name =
            nameMetrics.elidedText(c.name, Qt::ElideRight, std::max(0, textRight - textLeft - badgeRoom));
        const QRect nameRect(textLeft, r.top() + 9, textRight - textLeft, nameMetrics.height());
        p->setFont(nameFont);
        p->setPen(theme->base.onSurface);
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        if (member) {
            // The badge follows the end of the drawn name, measured after eliding, instead of
            // sitting at the row's right edge.
            const QPoint at(textLeft + nameMetrics.horizontalAdvance(name) + 8,
                            nameRect.center().y() - _badgeSize.height() / 2 + 1);
            _paintBadge(p, QRect(at, _badgeSize));
        }

        const QString detail = PosCustomerPickerDialog::detailLine(c);
        if (!detail.isEmpty()) {
            const QFont detailFont = VornText::caption().font;
            const QFontMetrics detailMetrics(detailFont);
            p->setFont(detailFont);
            // Any debt turns the whole detail line to the danger colour, not just the part that
            // names the debt.
            p->setPen(c.debt > 0 ? theme->semantic.danger : theme->semantic.textMuted);
            p->drawText(QRect(textLeft, nameRect.bottom() + 4, textRight - textLeft, detailMetrics.height()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        detailMetrics.elidedText(detail, Qt::ElideRight, textRight - textLeft));
        }
        // The last row gets no divider. The half pixel puts the 1 px line on the centre of a pixel
        // row, so antialiasing does not smear it over two.
        if (index.row() + 1 < _model->rowCount()) {
            p->setPen(QPen(theme->semantic.border, 1));
            p->drawLine(QPointF(textLeft, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
        }
        p->restore();
    }

private:
    // The kit's "会员" badge (VornStatusBadge, active kind), drawn in place: rows are not widgets.
    void _paintBadge(QPainter *p, const QRect &box) const
    {
        const QColor c = statusKindColor(VornStatusKind::active);
        p->setPen(QPen(withOpacity(c, 0.28), 1));
        p->setBrush(withOpacity(c, 0.12));
        // Inset by half the pen's width, so the 1 px outline stays inside the box and sharp.
        p->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p->setPen(c);
        p->setFont(_badgeFont);
        p->drawText(box, Qt::AlignCenter, kMemberBadge);
    }

    const _CustomerModel *_model;
    // Has to be declared before _badgeSize, whose initialiser measures with it: members are
    // initialised in the order of declaration.
    QFont _badgeFont;
    QSize _badgeSize;
};

// Builds a page with the content in its vertical middle and an optional second widget below. The
// layout makes the page the parent of both, so widgets created without a parent are owned from
// here on.
QWidget *centred(QWidget *content, QWidget *extra = nullptr)
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->addStretch(1);
    // A text takes the whole width and centres itself, so a long message wraps instead of clipping.
    if (qobject_cast<QLabel *>(content))
        v->addWidget(content);
    else
        v->addWidget(content, 0, Qt::AlignHCenter);
    if (extra)
        v->addWidget(extra, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return page;
}

} // namespace

QCoro::Task<std::optional<PosCustomer>> PosCustomerPickerDialog::ask(QWidget *parent, CatalogueApi members,
                                                                     std::optional<qint64> currentCustomerId,
                                                                     VornClock *clock)
{
    co_return co_await askDialog(new PosCustomerPickerDialog(members, currentCustomerId, parent, clock));
}

// Without members the dialog does not load anything by itself, and its rows come from direct calls
// to showAnswer. A null clock means the system clock; another one puts the search delay under the
// caller's control.
PosCustomerPickerDialog::PosCustomerPickerDialog(std::optional<CatalogueApi> members,
                                                 std::optional<qint64> currentCustomerId, QWidget *parent,
                                                 VornClock *clock)
    : VornDialog(QStringLiteral("选择会员 / 客户"), parent)
    , _members(members)
    , _currentId(currentCustomerId)
    , _offlineNote(new QLabel(this))
    , _debounce((clock ? clock : &VornClock::system())->createTimer(this))
    , _search(new QLineEdit(this))
    , _states(new QStackedWidget(this))
    , _errorText(VornLabels::muted(QString(), this))
    , _list(new QListView(this))
    , _model(new _CustomerModel(this))
{
    setObjectName(QStringLiteral("customerPickerDialog"));
    const VornTheme *theme = VornTheme::installed();

    _search->setObjectName(QStringLiteral("customerSearchField"));
    _search->setPlaceholderText(QStringLiteral("姓名或手机号"));
    _search->addAction(VornIcons::icon(QStringLiteral("search"), theme->base.onSurfaceVariant, 20),
                       QLineEdit::LeadingPosition);
    QAction *walkInInField = _search->addAction(
        VornIcons::icon(QStringLiteral("personOff"), theme->base.onSurfaceVariant, 20), QLineEdit::TrailingPosition);
    walkInInField->setObjectName(QStringLiteral("customerWalkInFieldAction"));
    walkInInField->setToolTip(QStringLiteral("散客结算"));

    auto *spinner = new VornSpinner(28, 3, theme->base.primary);
    spinner->setObjectName(QStringLiteral("customerSpinner"));
    _errorText->setObjectName(QStringLiteral("customerErrorText"));
    _errorText->setAlignment(Qt::AlignCenter);
    auto *retry = new QPushButton(QStringLiteral("重试"));
    retry->setObjectName(QStringLiteral("customerRetryButton"));
    QLabel *empty = VornLabels::muted(QStringLiteral("没有匹配的客户"));
    empty->setObjectName(QStringLiteral("customerEmptyText"));
    empty->setAlignment(Qt::AlignCenter);
    _list->setObjectName(QStringLiteral("customerList"));
    _list->setModel(_model);
    _list->setItemDelegate(new _CustomerDelegate(_model, _list));
    // Keeps clicks from moving the highlight, while selecting through the selection model in
    // showAnswer still works.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setUniformItemSizes(true);
    _list->setMouseTracking(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _states->setObjectName(QStringLiteral("customerStates"));
    // Inserted in ascending order of Page: an index past the end is simply appended, so another
    // order would put pages under the wrong number.
    _states->insertWidget(spinnerPage, centred(spinner));
    _states->insertWidget(errorPage, centred(_errorText, retry));
    _states->insertWidget(emptyPage, centred(empty));
    _states->insertWidget(listPage, _list);

    auto *content = new QWidget(this);
    // A fixed size keeps the dialog from jumping when the pages change or the offline note
    // appears.
    content->setFixedSize(440, 420);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(_search);
    _offlineNote->setObjectName(QStringLiteral("customerOfflineNote"));
    _offlineNote->setStyleSheet(QStringLiteral("color: %1;").arg(theme->semantic.info.name()));
    _offlineNote->hide();
    column->addWidget(_offlineNote);
    column->addWidget(_states, 1);
    body()->addWidget(content);

    QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("customerCancelButton"), Action::text);
    QPushButton *walkIn = addAction(QStringLiteral("散客结算"), QStringLiteral("customerWalkInButton"), Action::text);
    walkIn->setIcon(VornIcons::icon(QStringLiteral("personOff"), theme->brandText(), 18));

    _debounce->setSingleShot(true);
    connect(_debounce, &VornClockTimer::timeout, this, &PosCustomerPickerDialog::load);
    connect(_search, &QLineEdit::textChanged, this, [this] {
        // An Enter pressed earlier was meant for the previous text, so further typing cancels it
        // and no customer is picked for a half-typed search.
        _pickWhenAnswered = false;
        // Starting a running timer restarts it, so the search goes out kSearchDelay after the last
        // change and not once per key.
        _debounce->start(kSearchDelay);
    });
    _search->installEventFilter(this);
    connect(retry, &QPushButton::clicked, this, &PosCustomerPickerDialog::load);
    // Cancel and both walk-in controls reject alike and leave _chosen empty.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(walkIn, &QPushButton::clicked, this, &QDialog::reject);
    connect(walkInInField, &QAction::triggered, this, &QDialog::reject);
    // One press can emit both clicked and activated, depending on the platform's style; _choose
    // ignores the second.
    connect(_list, &QListView::clicked, this, &PosCustomerPickerDialog::_choose);
    connect(_list, &QListView::activated, this, &PosCustomerPickerDialog::_choose);
    _search->setFocus();
    _render();
}

PosCustomerPickerDialog::~PosCustomerPickerDialog() = default;

void PosCustomerPickerDialog::showEvent(QShowEvent *event)
{
    VornDialog::showEvent(event);
    _search->setFocus();
    // A dialog that is hidden and shown again gets the focus back but does not start another first
    // load.
    if (_shownOnce)
        return;
    _shownOnce = true;
    // Once the first frame is up, so the dialog never waits for the server to appear.
    QMetaObject::invokeMethod(this, &PosCustomerPickerDialog::load, Qt::QueuedConnection);
}

void PosCustomerPickerDialog::load()
{
    // Retry and Enter come here directly as well; without the stop, a delay still running would
    // send the same search a second time.
    _debounce->stop();
    if (_members)
        _load();
}

QCoro::Task<> PosCustomerPickerDialog::_load()
{
    QPointer<PosCustomerPickerDialog> self(this);
    // Each load takes the next number. If load 2 starts while load 1 is waiting, the answer to 1
    // finds _loadSeq at 2 and is dropped, even when it arrives last.
    const int seq = ++_loadSeq;
    _loading = true;
    _error.reset();
    // Shows the spinner only if there are no rows yet; otherwise the previous list stays up while
    // the new search runs.
    _render();
    // Copied before the wait, because the field may have changed by the time the answer is in;
    // _shownFor has to name the text that was really asked for.
    const QString text = _search->text();
    auto reading = _members->customers(text, kLimit);
    const CatalogueAnswer<PosCustomer> answer = co_await std::move(reading);
    // Gone, or overtaken by a newer search whose answer alone may fill the list.
    if (!self || seq != _loadSeq)
        co_return;
    showAnswer(answer);
    _shownFor = text;
    // Comes after showAnswer, so that the pick sees the new rows and the new error state.
    if (_pickWhenAnswered) {
        _pickWhenAnswered = false;
        _pickSingle();
    }
}

bool PosCustomerPickerDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken here, so it presses no button of the dialog.
            _enterPressed();
            return true;
        }
    }
    return VornDialog::eventFilter(watched, event);
}

void PosCustomerPickerDialog::_enterPressed()
{
    // Picks at once only if the list belongs to the text in the field: no load running, no delay
    // pending, and the last answer was for this very text.
    if (!_loading && !_debounce->isActive() && _shownFor == _search->text()) {
        _pickSingle();
        return;
    }
    // The list for this text is still to come: asked for now, picked from when it is in.
    _pickWhenAnswered = true;
    // With a load running and no delay pending, that load already asks for the current text, so
    // its answer is simply awaited. A pending delay means the text has changed since, and waiting
    // it out would only cost time.
    if (_debounce->isActive() || !_loading)
        load();
}

void PosCustomerPickerDialog::_pickSingle()
{
    // Enter chooses only when there is a single match; with none or several the cashier has to
    // point at one. The error test matters because a failed load leaves the earlier rows in the
    // model.
    if (!_error && _model->rowCount() == 1)
        _choose(_model->index(0));
}

void PosCustomerPickerDialog::showAnswer(const CatalogueAnswer<PosCustomer> &answer)
{
    _loading = false;
    if (answer.ok()) {
        // Set anew on each successful answer, so the offline note disappears again once an answer
        // comes without a time.
        _offlineAsOf = answer.offlineAsOf;
        _offlineNote->setVisible(_offlineAsOf.has_value());
        if (_offlineAsOf)
            _offlineNote->setText(CatalogueApi::offlineNote(*_offlineAsOf));
        _model->setRows(answer.rows);
        // Marks the customer the dialog was opened with and scrolls to it if this answer contains
        // it; otherwise no row is marked.
        for (int row = 0; row < _model->rowCount(); ++row) {
            if (_currentId && _model->rows().at(row).id == *_currentId) {
                const QModelIndex index = _model->index(row);
                _list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
                _list->scrollTo(index);
            }
        }
    } else {
        // The model keeps the rows of the last good load; the error page covers them until the
        // next load resets _error.
        _error = answer.error;
    }
    _render();
}

QList<PosCustomer> PosCustomerPickerDialog::customers() const
{
    return _model->rows();
}

// The order of the tests decides. With 3 rows from before, a failed search shows the error page;
// retrying clears _error while _loading is set, so those 3 rows show again instead of the spinner.
void PosCustomerPickerDialog::_render()
{
    const bool empty = _model->rowCount() == 0;
    Page page = listPage;
    if (_loading && empty)
        page = spinnerPage;
    else if (_error)
        page = errorPage;
    else if (empty)
        page = emptyPage;
    _errorText->setText(_error.value_or(QString()));
    _states->setCurrentIndex(page);
}

void PosCustomerPickerDialog::_choose(const QModelIndex &index)
{
    // The first choice stands: a second signal from the same press neither replaces the customer
    // nor accepts twice.
    if (!index.isValid() || _chosen)
        return;
    _chosen = _model->rows().at(index.row());
    accept();
}

// Joins only the parts that have something to say: phone 555-0101, 120 points, level "金卡" and no
// debt or balance give "555-0101 · 120 积分 · 金卡". With nothing to show the result is empty, and
// paint then leaves the line out.
QString PosCustomerPickerDialog::detailLine(const PosCustomer &c)
{
    QStringList parts;
    if (c.phone && !c.phone->isEmpty())
        parts << *c.phone;
    if (c.points > 0)
        parts << QString::number(c.points) + QStringLiteral(" 积分");
    if (!c.levelName.isEmpty())
        parts << c.levelName;
    if (c.debt > 0)
        parts << QStringLiteral("欠 ¥") + VornMoney::formatNumber(c.debt, 2);
    if (c.balance > 0)
        parts << QStringLiteral("余额 ¥") + VornMoney::formatNumber(c.balance, 2);
    return parts.join(QStringLiteral(" · "));
}
