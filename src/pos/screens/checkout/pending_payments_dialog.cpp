/*
 * Lists the payments kept in the sale session's ledger and lets the cashier attach an unmatched
 * one to the current sale or mark it handled with a note. _reload reads the whole ledger, showRows
 * sorts the rows and passes them to the model, and the delegate draws them through the model's
 * roles. showReadFailure runs after showRows and settles whether the list, the empty text or the
 * error state is visible. The ledger's changed signal leads back to _reload, so the actions leave
 * the model alone. Attaching accepts the dialog, while handling leaves it open.
 */
#include "pos/screens/checkout/pending_payments_dialog.h"

#include "core/util/money.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// With kPad / 2 = 5 px taken off above and below, paint has 54 px left and splits them into two
// text lines of 27 px.
constexpr int kRowHeight = 64;
constexpr int kPad = 10;

// The note a payment is marked handled with: required.
class _HandleNoteDialog final : public VornDialog {
public:
    explicit _HandleNoteDialog(QWidget *parent)
        : VornDialog(QStringLiteral("标记已处理"), parent)
    {
        setObjectName(QStringLiteral("handleNoteDialog"));
        setFixedWidth(380);
        _note = new QLineEdit(this);
        _note->setObjectName(QStringLiteral("handleNote"));
        _note->setMaxLength(100);
        _note->setPlaceholderText(QStringLiteral("如：已退款给顾客"));
        body()->addWidget(new VornField(QStringLiteral("处理说明（必填）"), _note, this));
        addAction(QStringLiteral("取消"), QStringLiteral("handleNoteCancel"), Action::text);
        QPushButton *ok = addAction(QStringLiteral("确认"), QStringLiteral("handleNoteConfirm"), Action::filled);
        // Disabled by hand, because textChanged does not fire for a field that starts out empty.
        ok->setEnabled(false);
        connect(_note, &QLineEdit::textChanged, ok,
                [ok](const QString &text) { ok->setEnabled(!text.trimmed().isEmpty()); });
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        // Found by the object name passed to addAction above, so the two strings have to stay the
        // same.
        connect(findChild<QPushButton *>(QStringLiteral("handleNoteCancel")), &QPushButton::clicked, this,
                &QDialog::reject);
        _note->setFocus();
    }
    // Trims like the confirm button's check does: a note of blanks counts as no answer, and outer
    // spaces do not reach the ledger.
    std::optional<QString> answer() const
    {
        const QString t = _note->text().trimmed();
        return t.isEmpty() ? std::nullopt : std::optional(t);
    }

private:
    QLineEdit *_note;
};

// The switch has no default, so a compiler that warns about enum switches points at a newly added
// state. The return after it covers a number cast to a value outside the enum.
QColor stateColor(PosPaymentState state, const VornSemanticColors &c)
{
    switch (state) {
    case PosPaymentState::unmatched: return c.danger;
    case PosPaymentState::pending: return c.warning;
    case PosPaymentState::paid: return c.info;
    case PosPaymentState::booked:
    case PosPaymentState::handled: return c.success;
    case PosPaymentState::failed: return c.textMuted;
    }
    return c.textMuted;
}

} // namespace

PendingPaymentsModel::PendingPaymentsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// The reset makes the view forget its current row, which is why _reload remembers the selected
// payment and selects it again afterwards.
void PendingPaymentsModel::setRows(const QList<PosCollectedPayment> &rows)
{
    beginResetModel();
    _rows = rows;
    endResetModel();
}

int PendingPaymentsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QString PendingPaymentsModel::detailOf(const PosCollectedPayment &p)
{
    // createdAt counts milliseconds since the epoch; the text shows it in the till's local time.
    const QString when = QDateTime::fromMSecsSinceEpoch(p.createdAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return p.note.isEmpty() ? when : when + QStringLiteral(" · ") + p.note;
}

QVariant PendingPaymentsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const PosCollectedPayment &p = _rows.at(index.row());
    switch (role) {
    // Wrapped in QString because + can yield a QStringBuilder expression, depending on the build,
    // and QVariant cannot hold one.
    case Qt::DisplayRole: return QString(QStringLiteral("微信 ") + p.outTradeNo);
    case amountRole: return moneyText(p.amount);
    // The state travels as an int and is cast back in the delegate's paint.
    case stateRole: return int(p.state);
    case detailRole: return detailOf(p);
    case outTradeNoRole: return p.outTradeNo;
    // State, number and amount in one string for screen readers, since the chip and the amount are
    // only painted.
    case Qt::AccessibleTextRole:
        return QString(PosCollectedPayment::stateLabel(p.state) + QLatin1Char(' ') + p.outTradeNo + QLatin1Char(' ') +
                       moneyNumber(p.amount));
    default: return {};
    }
}

// The upper half holds the state chip on the left, the amount on the right and the title between
// them; the lower half holds the detail line. Chip and amount are measured first, and the title
// gets what remains.
void PendingPaymentsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const VornSemanticColors &c = VornSemanticColors::of(option.widget);
    const VornTheme *theme = VornTheme::installed();
    const QColor ink = theme ? theme->base.onSurface : option.palette.color(QPalette::WindowText);
    const QRect r = option.rect.adjusted(kPad, kPad / 2, -kPad, -kPad / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, withOpacity(c.info, 0.10));
    painter->setPen(c.border);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());

    const auto state = PosPaymentState(index.data(PendingPaymentsModel::stateRole).toInt());
    const QString label = PosCollectedPayment::stateLabel(state);
    const QFont small = VornText::caption().font;
    const QFontMetrics sm(small);
    // The 12 px are 6 px of padding on each side of the label.
    const int chipW = sm.horizontalAdvance(label) + 12;
    const QRect chip(r.left(), r.top() + 4, chipW, sm.height() + 4);
    const QColor tone = stateColor(state, c);
    painter->setPen(Qt::NoPen);
    painter->setBrush(withOpacity(tone, 0.14));
    painter->drawRoundedRect(chip, 4, 4);
    painter->setPen(tone);
    painter->setFont(small);
    painter->drawText(chip, Qt::AlignCenter, label);

    const QFont amountFont = VornText::titleMedium().font;
    const QString amount = index.data(PendingPaymentsModel::amountRole).toString();
    const int amountW = QFontMetrics(amountFont).horizontalAdvance(amount);
    painter->setFont(amountFont);
    painter->setPen(ink);
    painter->drawText(QRect(r.right() - amountW, r.top(), amountW, r.height() / 2), Qt::AlignRight | Qt::AlignVCenter,
                      amount);

    const QFont body = VornText::body().font;
    const int left = chip.right() + 8;
    // With r.right() at 600, an amount 80 px wide and left at 90, the title gets 600 - 80 - 8 - 90
    // = 422 px. A row too narrow for that gives 0 instead of a negative width.
    const int width = qMax(0, r.right() - amountW - 8 - left);
    painter->setFont(body);
    // Elided in the middle, so both the start and the last characters of the trade number stay
    // readable.
    painter->drawText(QRect(left, r.top(), width, r.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(body).elidedText(index.data().toString(), Qt::ElideMiddle, width));
    painter->setFont(small);
    painter->setPen(c.textMuted);
    const QString detail = index.data(PendingPaymentsModel::detailRole).toString();
    painter->drawText(QRect(r.left(), r.top() + r.height() / 2, r.width(), r.height() / 2),
                      Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(detail, Qt::ElideRight, r.width()));
    painter->restore();
}

QSize PendingPaymentsDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // No width of its own: a list row spans the viewport, so it never scrolls sideways.
    return {0, kRowHeight};
}

QCoro::Task<bool> PendingPaymentsDialog::ask(QWidget *parent, PosSaleSession *sale)
{
    // Gone with its window when the till closes while the list is open.
    auto asking = askDialog(new PendingPaymentsDialog(sale, parent));
    const std::optional<bool> attached = co_await std::move(asking);
    // No answer means the list was closed without attaching, which counts as false.
    co_return attached.value_or(false);
}

PendingPaymentsDialog::PendingPaymentsDialog(PosSaleSession *sale, QWidget *parent)
    : VornDialog(QStringLiteral("待处理收款"), parent)
    , _sale(sale)
    , _model(new PendingPaymentsModel(this))
    , _view(new QListView(this))
    , _empty(new QLabel(QStringLiteral("没有待处理的收款"), this))
    , _failedHost(new QWidget(this))
{
    setObjectName(QStringLiteral("pendingPaymentsDialog"));
    setMinimumSize(560, 460);
    // Room for a day's few rows without scrolling.
    resize(620, 660);
    auto *hint = VornLabels::muted(
        QStringLiteral("已收款但没有出单的钱：关联到当前订单后结算时直接使用；退款或另行入账后请标记已处理。"), this);
    hint->setWordWrap(true);
    body()->addWidget(hint);
    _view->setObjectName(QStringLiteral("pendingPaymentsList"));
    // Has to come before the currentChanged connection below, because setModel gives the view a
    // new selection model.
    _view->setModel(_model);
    // The view does not take ownership of a delegate, so the view is passed as its parent to have
    // it deleted along.
    _view->setItemDelegate(new PendingPaymentsDelegate(_view));
    // Holds because sizeHint returns the same height for every row; rows of differing height would
    // be laid out wrongly.
    _view->setUniformItemSizes(true);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
    body()->addWidget(_view, 1);
    _empty->setObjectName(QStringLiteral("pendingPaymentsEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    body()->addWidget(_empty);
    _failedHost->setObjectName(QStringLiteral("pendingPaymentsFailed"));
    _failedHost->setLayout(new QVBoxLayout);
    _failedHost->layout()->setContentsMargins(0, 0, 0, 0);
    _failedHost->hide();
    body()->addWidget(_failedHost, 1);

    _attach = addAction(QStringLiteral("关联到当前订单"), QStringLiteral("pendingPaymentsAttach"), Action::filled);
    _handle = addAction(QStringLiteral("标记已处理"), QStringLiteral("pendingPaymentsHandle"), Action::outlined);
    QPushButton *close = addAction(QStringLiteral("关闭"), QStringLiteral("pendingPaymentsClose"), Action::text, true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_attach, &QPushButton::clicked, this, &PendingPaymentsDialog::attachSelected);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    connect(_handle, &QPushButton::clicked, this, [this] { handleSelected(); });
    connect(_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &PendingPaymentsDialog::_syncActions);
    // Both the sale and its ledger may be null; the dialog then opens with an empty list.
    if (PosPaymentLedger *ledger = sale ? sale->ledger() : nullptr)
        connect(ledger, &PosPaymentLedger::changed, this, &PendingPaymentsDialog::_reload);
    // Comes last because it ends in _syncActions, which needs both action buttons to exist.
    _reload();
}

void PendingPaymentsDialog::_reload()
{
    // Remembered by trade number and not by row, since new or re-sorted rows can move the payment
    // to another index.
    const std::optional<QString> keep = _selected() ? std::optional(_selected()->outTradeNo) : std::nullopt;
    QList<PosCollectedPayment> rows;
    std::optional<QString> failure;
    if (PosPaymentLedger *ledger = _sale ? _sale->ledger() : nullptr) {
        // A failed read leaves rows empty and sets the reason, so it is shown as an error and not
        // as "no payments".
        try {
            rows = ledger->all();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    // This order matters: showRows judges visibility by the failure state of the previous read,
    // and showReadFailure then corrects it with the result of this one.
    showRows(rows);
    showReadFailure(failure);
    // Runs after showRows, which may have selected row 0, so the payment picked earlier wins. If
    // it is no longer listed, the choice made by showRows stands.
    if (keep) {
        for (int i = 0; i < _model->rowCount(); ++i) {
            if (_model->row(i).outTradeNo == *keep)
                select(i);
        }
    }
    _syncActions();
}

void PendingPaymentsDialog::showRows(QList<PosCollectedPayment> rows)
{
    // What needs a person comes first; the rest is the record of what happened.
    std::stable_sort(rows.begin(), rows.end(), [](const PosCollectedPayment &a, const PosCollectedPayment &b) {
        // True sorts before false, and the stable sort keeps the given order inside both groups:
        // paid, unmatched A, booked, unmatched B becomes unmatched A, unmatched B, paid, booked.
        return (a.state == PosPaymentState::unmatched) > (b.state == PosPaymentState::unmatched);
    });
    _model->setRows(rows);
    // isHidden tells whether the widget itself was hidden, even before the dialog is on screen;
    // isVisible would still be false for everything then.
    _view->setVisible(!rows.isEmpty() && _failedHost->isHidden());
    _empty->setVisible(rows.isEmpty() && _failedHost->isHidden());
    // After the sort, the first row alone tells whether there is an unmatched payment at all.
    if (!rows.isEmpty() && rows.first().state == PosPaymentState::unmatched)
        select(0);
    // Called outright because a model reset clears the current row without emitting
    // currentChanged, which would leave the buttons in their old state.
    _syncActions();
}

void PendingPaymentsDialog::showReadFailure(const std::optional<QString> &reason)
{
    // Its own "重试" may be what called: deleted once the click is over.
    for (QWidget *shown : _failedHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Hidden right away, since deleteLater keeps the widget until control is back in the event
        // loop and it would show beside the new error.
        shown->hide();
        shown->deleteLater();
    }
    if (reason) {
        auto *state = new VornEmptyState(
            QStringLiteral("收款记录无法读取"), *reason, QStringLiteral("error"), QStringLiteral("重试"),
            [this] { _reload(); }, false, _failedHost);
        state->setObjectName(QStringLiteral("pendingPaymentsError"));
        // The reason is the point of the failed state: always with its description.
        state->setUnbounded(true);
        _failedHost->layout()->addWidget(state);
    }
    // Nothing read is not nothing there: the failure takes the list's place until a read succeeds.
    _failedHost->setVisible(reason.has_value());
    _view->setVisible(!reason && _model->rowCount() > 0);
    _empty->setVisible(!reason && _model->rowCount() == 0);
}

// Making a row current also runs _syncActions through currentChanged. A row out of range gives an
// invalid index, and then no row is current.
void PendingPaymentsDialog::select(int row)
{
    _view->setCurrentIndex(_model->index(row));
}

// Returns a copy, so callers can go on using it after a ledger change has replaced the model's
// rows.
std::optional<PosCollectedPayment> PendingPaymentsDialog::_selected() const
{
    const QModelIndex i = _view->currentIndex();
    if (!i.isValid() || i.row() >= _model->rowCount())
        return std::nullopt;
    return _model->row(i.row());
}

void PendingPaymentsDialog::_syncActions()
{
    const std::optional<PosCollectedPayment> p = _selected();
    const bool open = p && p->state == PosPaymentState::unmatched;
    _attach->setEnabled(open);
    _handle->setEnabled(open);
}

void PendingPaymentsDialog::attachSelected()
{
    const std::optional<PosCollectedPayment> p = _selected();
    if (!p || !_sale)
        return;
    // The cart is checked before the ledger is touched, so a payment is not tied to a sale without
    // goods.
    if (_sale->cart()->isEmpty()) {
        VornToast::warning(this, QStringLiteral("请先把这笔款对应的商品加入购物车，再关联"));
        return;
    }
    if (_sale->collected()) {
        VornToast::warning(this, QStringLiteral("当前订单已有微信收款，不能再关联"));
        return;
    }
    // The button was enabled from the rows as last loaded, so this call has the final word; on
    // false the dialog stays open.
    if (!_sale->attachPayment(p->outTradeNo)) {
        VornToast::error(this, QStringLiteral("这笔款已不在待处理状态"));
        return;
    }
    // Shown on the parent where there is one, because this dialog closes in the next step and
    // would take the toast with it.
    VornToast::success(parentWidget() ? parentWidget() : this,
                       QStringLiteral("已关联到当前订单，结算时直接使用这笔 ") + moneyText(p->amount));
    accept();
}

// Does not update the list itself; the new state arrives through the ledger's changed signal and
// _reload. A thrown error is shown with its reason and returned as false, like a refusal.
bool PendingPaymentsDialog::handleSelectedWith(const QString &note)
{
    const std::optional<PosCollectedPayment> p = _selected();
    if (!p || !_sale || !_sale->ledger())
        return false;
    try {
        if (!_sale->ledger()->handle(p->outTradeNo, note))
            return false;
    } catch (const std::exception &e) {
        VornToast::error(this, QStringLiteral("保存失败：") + QString::fromUtf8(e.what()));
        return false;
    }
    VornToast::success(this, QStringLiteral("已标记为已处理"));
    return true;
}

QCoro::Task<> PendingPaymentsDialog::handleSelected()
{
    // The dialog can be destroyed while the note is being asked for. The pointer then turns null
    // and is tested before any member is used again.
    QPointer<PendingPaymentsDialog> self(this);
    if (!_selected())
        co_return;
    auto asking = askDialog(new _HandleNoteDialog(this));
    const std::optional<QString> note = co_await std::move(asking);
    if (!self || !note)
        co_return;
    handleSelectedWith(*note);
}
