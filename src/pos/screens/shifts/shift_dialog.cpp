/*
 * Draws the shift hand-over as a stack of four pages (loading, load failure, no open shift, open
 * shift) from the state of a PosShiftFlow. Field texts go into the flow through its setters, and
 * buttons call its load, openShift and closeShift. Its changed signal leads back to _render, which
 * writes the flow's state into the widgets. When the flow needs a decision, it calls one of two
 * callbacks that put a message box over the dialog. Both form pages must be built before the first
 * _render, because that method uses their widgets without null checks.
 */
#include "pos/screens/shifts/shift_dialog.h"

#include "core/util/money.h"
#include "pos/screens/sale/adjust_dialog.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_skeleton.h"
#include "ui/components/vorn_status_badge.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(VornText::titleSmall().font);
    return l;
}

// The box starts hidden and empty; _render fills it and shows it once the flow reports an error.
QLabel *errorBox(const QString &name, QWidget *parent)
{
    QLabel *box = VornLabels::make(QString(), VornLabels::Role::dangerNote, parent);
    box->setObjectName(name);
    box->setWordWrap(true);
    box->hide();
    return box;
}

// Inside a QDialog a push button is auto-default unless told otherwise, so Enter in an amount
// field could click it. Turning that off means a shift is not opened or closed by finishing a
// number with Enter.
QPushButton *bigButton(const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFixedHeight(46);
    b->setAutoDefault(false);
    return b;
}

// Writes only a differing text, because setText moves the cursor to the end and drops the
// selection. With "120" in the field and a 5 typed after the 1, the flow already holds "1520" when
// _render comes by, so the cursor stays behind the 5.
void setTextKeepingCursor(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// The parent is a QPointer taken by value, so it lives in the coroutine's frame and reads as null
// if the dialog has gone.
QCoro::Task<PosShiftFlow::QueueChoice> askQueued(QPointer<QWidget> parent, int pending)
{
    VornMessageBox::Spec spec;
    spec.title = QStringLiteral("还有离线单未上传");
    spec.text = QStringLiteral("还有 %1 笔离线单未上传，本班报表还不包含它们。建议先上传再交班。").arg(pending);
    spec.buttons = {QStringLiteral("取消"), QStringLiteral("仍然交班"), QStringLiteral("先上传")};
    spec.objectName = QStringLiteral("shiftQueuedBox");
    auto asking = VornMessageBox::ask(parent.data(), spec);
    const std::optional<int> answer = co_await std::move(asking);
    // The answer is an index into spec.buttons: 1 closes anyway, 2 uploads first. Index 0 and a
    // box left without an answer both end in cancel, so closing with sales still queued takes an
    // explicit click.
    if (answer == 1)
        co_return PosShiftFlow::QueueChoice::closeAnyway;
    if (answer == 2)
        co_return PosShiftFlow::QueueChoice::sendFirst;
    co_return PosShiftFlow::QueueChoice::cancel;
}

// The record comes by value, so the amount and count in the question stay those of the moment it
// was asked, whatever a reload does to the flow's own status.
QCoro::Task<bool> confirmClose(QPointer<QWidget> parent, ShiftRecord s)
{
    auto confirming = VornMessageBox::confirm(
        parent.data(), QStringLiteral("确认交班"),
        QStringLiteral("本班销售额 ") + moneyText(s.salesAmount) + QStringLiteral("（") +
            QString::number(s.salesCount) + QStringLiteral(" 单）。\n交班后该班次不可再修改，未结完的挂单请先处理。"),
        QStringLiteral("确认交班"));
    co_return co_await std::move(confirming);
}

} // namespace

QCoro::Task<> ShiftDialog::ask(QWidget *parent, VornApiClient *api, PosCart *cart, PosOfflineQueue *queue)
{
    auto *dialog = new ShiftDialog(api, cart, queue, parent);
    // The load is started but not awaited, so the dialog can appear while the status is still
    // being read. The result arrives through the flow's changed signal and replaces the loading
    // page.
    dialog->flow()->load();
    auto asking = askDialog(dialog);
    co_await std::move(asking);
}

// The flow is created in the initializer list because the page builders below connect their fields
// to it. It is a child of the dialog and is destroyed with it.
ShiftDialog::ShiftDialog(VornApiClient *api, PosCart *cart, PosOfflineQueue *queue, QWidget *parent)
    : VornDialog(QStringLiteral("交接班"), parent)
    , _flow(new PosShiftFlow(api, cart, queue, this))
{
    setObjectName(QStringLiteral("shiftDialog"));
    setFixedWidth(480);
    setMaximumHeight(640);
    // The header row built below has its own title, next to the refresh and close buttons, so the
    // inherited one is hidden.
    titleLabel()->hide();
    const VornTheme *theme = VornTheme::installed();

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(VornIcons::pixmap(QStringLiteral("swap"), theme->brandText(), 22, devicePixelRatioF()));
    header->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("交接班"), this);
    title->setFont(VornText::titleMedium().font);
    header->addWidget(title, 1);
    _refresh = new QToolButton(this);
    _refresh->setObjectName(QStringLiteral("shiftRefresh"));
    _refresh->setToolTip(QStringLiteral("刷新"));
    _refresh->setIcon(VornIcons::icon(QStringLiteral("refresh"), theme->base.onSurfaceVariant, 20));
    _refresh->setAutoRaise(true);
    connect(_refresh, &QToolButton::clicked, this, [this] { _flow->load(); });
    header->addWidget(_refresh);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("shiftClose"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setIcon(VornIcons::icon(QStringLiteral("close"), theme->base.onSurfaceVariant, 20));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    body()->addLayout(header);

    _pages = new QStackedWidget(this);
    _skeletonPage = new VornSkeleton(3, _pages);
    _skeletonPage->setObjectName(QStringLiteral("shiftSkeleton"));
    _failedPage = new QWidget(_pages);
    // The failure page gets only an empty layout here; _render puts a new message into it each
    // time a load failure is drawn.
    new QVBoxLayout(_failedPage);
    _noShiftPage = _buildNoShift();
    _openPage = _buildOpenShift();
    // The order of adding sets the indexes _render relies on: 0 loading, 1 load failure, 2 no
    // shift, 3 open shift. The last two are wrapped in scroll areas, so _noShiftPage and _openPage
    // are not stack pages themselves and cannot be passed to setCurrentWidget. Insert a page
    // elsewhere than at the end and those numbers must change too.
    for (QWidget *page : {_skeletonPage, _failedPage})
        _pages->addWidget(page);
    _pages->addWidget(new VornScrollArea(_noShiftPage, _pages));
    _pages->addWidget(new VornScrollArea(_openPage, _pages));
    body()->addWidget(_pages, 1);
    setMinimumHeight(420);

    // The flow stores both callbacks, so they hold a guarded pointer instead of this. Neither
    // lambda is a coroutine: each passes its values on to a function whose frame owns them, so
    // nothing depends on the captures once a question is waiting.
    QPointer<QWidget> context(this);
    _flow->setQueueAsker([context](int pending) { return askQueued(context, pending); });
    _flow->setCloseConfirmer([context](ShiftRecord shift) { return confirmClose(context, std::move(shift)); });
    connect(_flow, &PosShiftFlow::changed, this, &ShiftDialog::_render);
    connect(_flow, &PosShiftFlow::succeeded, this,
            [this](const QString &message) { VornToast::success(this, message); });
    // Draws the flow's starting state, so that button texts, the current page and the enabled
    // states are set before any signal arrives.
    _render();
}

// Connects an amount field to the flow setter given as store. textChanged fires for typing and for
// setText alike, so a value that _render fills in passes through the same setter as one the
// cashier types.
QLineEdit *ShiftDialog::_moneyField(const QString &name, const QString &label, QWidget *parent, QLayout *into,
                                    void (PosShiftFlow::*store)(const QString &))
{
    QLineEdit *edit = makeAmountEdit(name, 16, parent);
    edit->setPlaceholderText(QStringLiteral("0.00"));
    connect(edit, &QLineEdit::textChanged, _flow, store);
    into->addWidget(new VornField(label, edit, parent));
    return edit;
}

// Adds a caption with its value at the right edge and returns the value label for _render to fill.
// The pair sits in a widget of its own, named after the value ("shiftCash" is inside
// "shiftCashRow"), so hiding the value's parent removes the caption along with it.
QLabel *ShiftDialog::_kv(const QString &name, const QString &label, QWidget *parent, QLayout *into, bool bold)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name + QStringLiteral("Row"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    QLabel *l = VornLabels::muted(label, row);
    l->setFont(VornText::bodySmall().font);
    h->addWidget(l);
    h->addStretch(1);
    auto *value = new QLabel(row);
    value->setObjectName(name);
    value->setFont(VornText::money(bold ? 14 : 13, bold ? 700 : 500).font);
    h->addWidget(value);
    into->addWidget(row);
    return value;
}

// The page is created without a parent; the constructor then hands it to the scroll area that goes
// into the stack.
QWidget *ShiftDialog::_buildNoShift()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 6, 0);
    v->setSpacing(10);
    QLabel *note = VornLabels::make(QStringLiteral("当前没有进行中的班次。开班后本班销售会计入你的班次报表。"),
                                    VornLabels::Role::infoNote, page);
    note->setWordWrap(true);
    v->addWidget(note);
    v->addWidget(heading(QStringLiteral("开班备用金"), page));
    QLabel *hint = VornLabels::muted(QStringLiteral("指开班时抽屉里、收款码里的初始金额，用于交班时对账。"), page);
    hint->setWordWrap(true);
    hint->setFont(VornText::caption().font);
    v->addWidget(hint);
    _startCash = _moneyField(QStringLiteral("shiftStartCash"), QStringLiteral("现金备用金"), page, v,
                             &PosShiftFlow::setStartCashText);
    _startWechat = _moneyField(QStringLiteral("shiftStartWechat"), QStringLiteral("微信初始余额"), page, v,
                               &PosShiftFlow::setStartWechatText);
    _startAlipay = _moneyField(QStringLiteral("shiftStartAlipay"), QStringLiteral("支付宝初始余额"), page, v,
                               &PosShiftFlow::setStartAlipayText);
    _openError = errorBox(QStringLiteral("shiftOpenError"), page);
    v->addWidget(_openError);
    _openButton = bigButton(QStringLiteral("shiftOpenButton"), page);
    _openButton->setProperty("vornVariant", QStringLiteral("filled"));
    // No amounts are passed: the three fields have already stored their texts in the flow.
    connect(_openButton, &QPushButton::clicked, this, [this] { _flow->openShift(); });
    v->addWidget(_openButton);
    v->addStretch(1);
    return page;
}

QWidget *ShiftDialog::_buildOpenShift()
{
    const VornSemanticColors &sem = VornSemanticColors::of();
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 6, 0);
    v->setSpacing(10);
    auto *status = new QHBoxLayout;
    status->addWidget(new VornStatusBadge(QStringLiteral("值班中"), VornStatusKind::positive, page));
    _warehouse = VornLabels::muted(QString(), page);
    _warehouse->setObjectName(QStringLiteral("shiftWarehouse"));
    status->addWidget(_warehouse);
    status->addStretch(1);
    v->addLayout(status);

    auto *box = new QFrame(page);
    box->setObjectName(QStringLiteral("shiftSummary"));
    // The rule names the frame's object. Without a selector, the border and background would also
    // apply to the labels inside it.
    box->setStyleSheet(QStringLiteral("#shiftSummary{background:%1; border:1px solid %2; border-radius:10px;}")
                           .arg(VornTheme::installed()->base.surfaceContainerLow.name(), sem.border.name()));
    auto *bv = new QVBoxLayout(box);
    bv->setContentsMargins(14, 12, 14, 12);
    bv->setSpacing(6);
    QLabel *salesTitle = VornLabels::muted(QStringLiteral("本班销售额"), box);
    bv->addWidget(salesTitle);
    _salesAmount = new VornMoney(0, 20, 700, VornTheme::installed()->brandText(), box);
    _salesAmount->setObjectName(QStringLiteral("shiftSalesAmount"));
    bv->addWidget(_salesAmount);
    _salesCount = VornLabels::muted(QString(), box);
    _salesCount->setObjectName(QStringLiteral("shiftSalesCount"));
    bv->addWidget(_salesCount, 0, Qt::AlignRight);
    // The divider can do without a selector, since it has no child widgets to inherit the colour.
    // It is used twice, above the breakdown by payment type and above the net amount.
    auto divider = [box, bv] {
        auto *d = new QFrame(box);
        d->setFixedHeight(1);
        d->setStyleSheet(QStringLiteral("background:%1;").arg(VornSemanticColors::of().border.name()));
        bv->addWidget(d);
    };
    divider();
    _cash = _kv(QStringLiteral("shiftCash"), QStringLiteral("现金"), box, bv);
    _wechat = _kv(QStringLiteral("shiftWechat"), QStringLiteral("微信"), box, bv);
    _alipay = _kv(QStringLiteral("shiftAlipay"), QStringLiteral("支付宝"), box, bv);
    _bank = _kv(QStringLiteral("shiftBank"), QStringLiteral("银行卡"), box, bv);
    _debt = _kv(QStringLiteral("shiftDebt"), QStringLiteral("新增欠款"), box, bv);
    _debt->setStyleSheet(QStringLiteral("color:%1;").arg(sem.danger.name()));
    divider();
    _netDue = _kv(QStringLiteral("shiftNetDue"), QStringLiteral("应收净额"), box, bv, true);
    v->addWidget(box);

    v->addWidget(heading(QStringLiteral("交班盘点"), page));
    QLabel *hint = VornLabels::muted(QStringLiteral("已按系统金额预填，请按实际清点结果修改。"), page);
    hint->setFont(VornText::caption().font);
    v->addWidget(hint);
    _countedCash = _moneyField(QStringLiteral("shiftCountedCash"), QStringLiteral("实盘现金"), page, v,
                               &PosShiftFlow::setCountedCashText);
    _countedOnline = _moneyField(QStringLiteral("shiftCountedOnline"), QStringLiteral("实盘在线收款（微信+支付宝）"),
                                 page, v, &PosShiftFlow::setCountedOnlineText);
    // textEdited is not emitted by setText, so the prefilled amounts do not count as typed; only
    // the cashier's own input reaches countTyped. The value itself travels by textChanged,
    // connected in _moneyField.
    for (QLineEdit *e : {_countedCash, _countedOnline})
        connect(e, &QLineEdit::textEdited, _flow, &PosShiftFlow::countTyped);
    _notes = new QLineEdit(page);
    _notes->setObjectName(QStringLiteral("shiftNotes"));
    _notes->setMaxLength(200);
    // The note is stored like the amounts but is not connected to countTyped, as it says nothing
    // about the counted money.
    connect(_notes, &QLineEdit::textChanged, _flow, &PosShiftFlow::setNotes);
    v->addWidget(new VornField(QStringLiteral("备注（选填）"), _notes, page));

    _diffRow = new QFrame(page);
    _diffRow->setObjectName(QStringLiteral("shiftDiffRow"));
    auto *dh = new QHBoxLayout(_diffRow);
    dh->setContentsMargins(12, 8, 12, 8);
    _diffLabel = new QLabel(_diffRow);
    _diffLabel->setObjectName(QStringLiteral("shiftDiffLabel"));
    _diffLabel->setFont(VornText::label().font);
    dh->addWidget(_diffLabel);
    dh->addStretch(1);
    _diffAmount = new QLabel(_diffRow);
    _diffAmount->setObjectName(QStringLiteral("shiftDiffAmount"));
    _diffAmount->setFont(VornText::money(15, 700).font);
    dh->addWidget(_diffAmount);
    v->addWidget(_diffRow);

    _closeError = errorBox(QStringLiteral("shiftCloseError"), page);
    v->addWidget(_closeError);
    _closeButton = bigButton(QStringLiteral("shiftCloseButton"), page);
    _closeButton->setProperty("vornVariant", QStringLiteral("danger"));
    // Before the shift is closed, the flow can come back through the callbacks set in the
    // constructor, so a click here may first lead to a question.
    connect(_closeButton, &QPushButton::clicked, this, [this] { _flow->closeShift(); });
    v->addWidget(_closeButton);
    v->addStretch(1);
    return page;
}

// Brings the widgets in line with the flow, on each changed signal and once from the constructor.
// The page, fields, errors and buttons are set in every state; the booked figures come last
// because they need an open shift.
void ShiftDialog::_render()
{
    const PosShiftFlow &f = *_flow;
    const bool busy = f.busy();
    const bool loading = f.loading();
    // Refresh is off during a load and during opening or closing, so this button cannot start a
    // load on top of either.
    _refresh->setEnabled(!loading && !busy);
    const bool open = f.isOpen();
    // Loading is tested first, so a retry after a failure goes back to the loading page even if
    // the old error is still set.
    if (loading) {
        _pages->setCurrentIndex(0);
    } else if (f.showsLoadFailure()) {
        // Empties the page before a new message goes in, or repeated failures would pile up.
        // takeAt hands over the layout item, which is deleted here, but not its widget. That is
        // hidden at once and deleted later, because its retry button may still be handling the
        // click that led here.
        QLayout *l = _failedPage->layout();
        while (QLayoutItem *item = l->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        auto *empty = new VornEmptyState(
            QStringLiteral("班次状态加载失败"), f.error().value_or(QString()), QStringLiteral("cloudOff"),
            QStringLiteral("重试"), [this] { _flow->load(); }, true, _failedPage);
        empty->setObjectName(QStringLiteral("shiftLoadFailed"));
        l->addWidget(empty);
        _pages->setCurrentIndex(1);
    } else {
        _pages->setCurrentIndex(open ? 3 : 2);
    }
    // These calls also carry values the flow set by itself, such as the prefilled counts, into the
    // fields.
    setTextKeepingCursor(_startCash, f.startCashText());
    setTextKeepingCursor(_startWechat, f.startWechatText());
    setTextKeepingCursor(_startAlipay, f.startAlipayText());
    setTextKeepingCursor(_countedCash, f.countedCashText());
    setTextKeepingCursor(_countedOnline, f.countedOnlineText());
    setTextKeepingCursor(_notes, f.notes());
    // Amounts are locked while a request runs, so the fields keep showing what was submitted.
    for (QLineEdit *e : {_startCash, _startWechat, _startAlipay, _countedCash, _countedOnline})
        e->setEnabled(!busy);
    _notes->setEnabled(!busy);
    // The flow has one error but each form page has its own box. The box of the current page shows
    // it and the other is hidden, so an old message does not reappear when the shift opens or
    // closes.
    QLabel *errorBoxNow = open ? _closeError : _openError;
    (open ? _openError : _closeError)->hide();
    errorBoxNow->setText(f.error().value_or(QString()));
    errorBoxNow->setVisible(f.error().has_value() && !loading);
    const QColor onPrimary = VornTheme::installed()->base.onPrimary;
    // busy() does not tell opening from closing, so both buttons take their busy text; only one of
    // them is on the visible page.
    _openButton->setText(busy ? QStringLiteral("开班中…") : QStringLiteral("开 班"));
    _openButton->setIcon(busy ? QIcon() : VornIcons::icon(QStringLiteral("play"), onPrimary, 20));
    _openButton->setEnabled(!busy);
    _closeButton->setText(busy ? QStringLiteral("交班中…") : QStringLiteral("交 班"));
    _closeButton->setIcon(busy ? QIcon() : VornIcons::icon(QStringLiteral("stop"), onPrimary, 20));
    _closeButton->setEnabled(!busy);
    // Everything below dereferences the shift, so this return must stay ahead of it.
    if (!open)
        return;
    const ShiftRecord &s = *f.status().shift;
    _warehouse->setText(s.warehouseName);
    _warehouse->setVisible(!s.warehouseName.isEmpty());
    _salesAmount->setValue(s.salesAmount);
    _salesCount->setText(QString::number(s.salesCount) + QStringLiteral(" 单"));
    _cash->setText(moneyText(s.totalCash));
    _wechat->setText(moneyText(s.totalWechat));
    _alipay->setText(moneyText(s.totalAlipay));
    _bank->setText(moneyText(s.totalBank));
    // parentWidget() is the row made by _kv. Bank and debt rows show only for amounts above zero,
    // while cash, WeChat and Alipay stay even at 0.
    _bank->parentWidget()->setVisible(s.totalBank > 0);
    _debt->setText(moneyText(s.totalDebtCreated));
    _debt->parentWidget()->setVisible(s.totalDebtCreated > 0);
    _netDue->setText(moneyText(s.netDue()));
    _refreshDifference();
}

// Shows how the counted money compares with the booked money. The label tells the direction and
// the amount is shown without a sign: a difference of -3.50 judged under reads "缺款" with 3.50, and
// +3.50 judged over reads "多款" with 3.50.
void ShiftDialog::_refreshDifference()
{
    const VornSemanticColors &sem = VornSemanticColors::of();
    // These starting values are the result for an even count, which shows zero instead of the
    // flow's difference.
    QColor fg = sem.success, bg = sem.successBg;
    QString label = QStringLiteral("金额一致");
    double shown = 0;
    switch (_flow->countMatch()) {
    case PosShiftFlow::CountMatch::even: break;
    case PosShiftFlow::CountMatch::over:
        label = QStringLiteral("多款");
        fg = sem.warning;
        bg = sem.warningBg;
        shown = _flow->difference();
        break;
    case PosShiftFlow::CountMatch::under:
        label = QStringLiteral("缺款");
        fg = sem.danger;
        bg = sem.dangerBg;
        shown = -_flow->difference();
        break;
    }
    _diffLabel->setText(label);
    _diffAmount->setText(moneyText(shown));
    // One sheet sets the background on the row and the text colour on the labels inside it,
    // replacing the sheet of the previous result as a whole.
    _diffRow->setStyleSheet(
        QStringLiteral("#shiftDiffRow{background:%1; border-radius:8px;} #shiftDiffRow QLabel{color:%2;}")
            .arg(bg.name(), fg.name()));
}
