/*
 * Lists the held orders fetched through the sale session and lets the cashier recall one into the
 * cart or delete it. What is drawn depends on _loading, _orders, _error and _processing: load(),
 * drop() and restore() change them and then call _render(), which rebuilds the content area from
 * nothing. These three coroutines hold a QPointer to the dialog and test it after each co_await,
 * because the dialog can be destroyed while they wait. A successful restore() sets _restored and
 * accepts the dialog, and ask() turns that into its result.
 */
#include "pos/screens/holds/holds_dialog.h"

#include "core/util/clock.h"
#include "core/util/money.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_skeleton.h"
#include "ui/components/vorn_spinner.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The button shows just an icon, so the tooltip text doubles as the accessible name for screen
// readers.
QToolButton *headerButton(const QString &name, const QString &icon, const QString &tip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIcon(VornIcons::icon(icon, VornTheme::installed()->base.onSurfaceVariant, 20));
    b->setAutoRaise(true);
    b->setFixedSize(34, 34);
    return b;
}

// Joins at most the first three names and then gives the count of all items, not of the ones left
// out: five items read "A、B、C 等 5 项", while exactly three get no suffix.
QString itemNames(const PosHeldOrder &order)
{
    if (order.items.isEmpty())
        return QStringLiteral("无明细");
    QStringList names;
    for (qsizetype i = 0; i < order.items.size() && i < 3; ++i)
        names << order.items.at(i).name;
    QString text = names.join(QStringLiteral("、"));
    if (order.items.size() > 3)
        text += QStringLiteral(" 等 ") + QString::number(order.items.size()) + QStringLiteral(" 项");
    return text;
}

} // namespace

// load() is started before the dialog is awaited. A QCoro task runs at once up to its first
// suspension and carries on when its Task is discarded, so the fetch is already under way while
// the dialog opens. Closing without a recall leaves _restored empty, which becomes false.
QCoro::Task<bool> HoldsDialog::ask(QWidget *parent, PosSaleSession *sale, VornClock *clock)
{
    auto *dialog = new HoldsDialog(sale, clock, parent);
    dialog->load();
    auto asking = askDialog(dialog);
    const std::optional<bool> restored = co_await std::move(asking);
    co_return restored.value_or(false);
}

HoldsDialog::HoldsDialog(PosSaleSession *sale, VornClock *clock, QWidget *parent)
    : VornDialog(QStringLiteral("挂单列表"), parent)
    , _sale(sale)
    , _clock(clock ? clock : &VornClock::system())
{
    setObjectName(QStringLiteral("holdsDialog"));
    // The size follows the parent's window less 40 pixels each way. A 1024x600 window leaves
    // 984x560: width 560, height between 420 and 560. A 360x300 window leaves 320x260, and the
    // floors give width 360 and a height of exactly 300. The three height formulas keep the
    // minimum from exceeding the maximum for any window size.
    const QSize room = parent && parent->window() ? parent->window()->size() - QSize(40, 40) : QSize(560, 620);
    setFixedWidth(std::min(560, std::max(360, room.width())));
    setMinimumHeight(std::min(420, std::max(300, room.height())));
    setMaximumHeight(std::max(300, std::min(620, room.height())));
    // The base dialog's title is hidden because the header row below draws its own, next to the
    // refresh and close buttons.
    titleLabel()->hide();
    const VornTheme *theme = VornTheme::installed();

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(VornIcons::pixmap(QStringLiteral("pause"), theme->brandText(), 20, devicePixelRatioF()));
    header->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("挂单列表"), this);
    title->setObjectName(QStringLiteral("holdsTitle"));
    QFont f = VornText::titleSmall().font;
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    header->addWidget(title, 1);
    _refresh = headerButton(QStringLiteral("holdsRefresh"), QStringLiteral("refresh"), QStringLiteral("刷新"), this);
    connect(_refresh, &QToolButton::clicked, this, [this] { load(); });
    header->addWidget(_refresh);
    QToolButton *close =
        headerButton(QStringLiteral("holdsClose"), QStringLiteral("close"), QStringLiteral("关闭"), this);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    body()->addLayout(header);

    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("holdsContent"));
    // Constructing the layout with _content as parent installs it there. It must stay a
    // QVBoxLayout, since _render() casts it back to one to add a stretch.
    new QVBoxLayout(_content);
    _content->layout()->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(_content, 1);

    _footer = VornLabels::muted(QString(), this);
    _footer->setObjectName(QStringLiteral("holdsCount"));
    _footer->setFont(VornText::caption().font);
    body()->addWidget(_footer);
    QPushButton *closeText = addAction(QStringLiteral("关闭"), QStringLiteral("holdsCloseText"), Action::text);
    connect(closeText, &QPushButton::clicked, this, &QDialog::reject);
    // Has to come last: _render() uses _refresh, _content and _footer without null checks.
    // _loading starts as true, so this first picture is the skeleton.
    _render();
}

// Replaces the three values together and draws them without asking the session; _processing is
// left as it was.
void HoldsDialog::showState(bool loading, const QList<PosHeldOrder> &orders, const std::optional<QString> &error)
{
    _loading = loading;
    _orders = orders;
    _error = error;
    _render();
}

// Shows the skeleton, fetches, then draws the outcome. _orders keeps its old contents until the
// reply arrives, so the footer shows the previous count during a refresh.
QCoro::Task<> HoldsDialog::load()
{
    QPointer<HoldsDialog> self(this);
    _loading = true;
    _error.reset();
    _render();
    auto fetching = _sale->fetchHolds();
    const QList<PosHeldOrder> orders = co_await std::move(fetching);
    if (!self)
        co_return;
    _loading = false;
    _orders = orders;
    // An empty list is ambiguous, so the session's last error decides between "failed" and
    // "nothing held". When orders did arrive, any error is dropped.
    _error = orders.isEmpty() ? _sale->lastError() : std::nullopt;
    _render();
}

// Picks one of three pictures in a fixed order: loading, then empty or failed, then the list. With
// both orders and an error set, the list is drawn and the error is not.
void HoldsDialog::_render()
{
    _refresh->setEnabled(!_loading);
    _footer->setText(QStringLiteral("共 ") + QString::number(_orders.size()) + QStringLiteral(" 张挂单"));
    QLayout *layout = _content->layout();
    // takeAt() hands over the layout item, which is deleted here; that does not delete its widget.
    // The widget must wait for deleteLater(), because _render() can run inside a click of a button
    // it is removing: the retry button calls load(), and "取回" with an empty cart reaches _render()
    // before its handler returns. Stretches have no widget and just lose their item.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide(); // gone from the picture now, deleted once the loop is free
            w->deleteLater();
        }
        delete item;
    }
    if (_loading) {
        auto *skeleton = new VornSkeleton(3, _content);
        skeleton->setObjectName(QStringLiteral("holdsSkeleton"));
        layout->addWidget(skeleton);
        static_cast<QVBoxLayout *>(layout)->addStretch(1);
        return;
    }
    if (_orders.isEmpty()) {
        VornEmptyState *empty =
            _error ? new VornEmptyState(
                         QStringLiteral("挂单加载失败"), *_error, QStringLiteral("cloudOff"), QStringLiteral("重试"),
                         [this] { load(); }, false, _content)
                   : new VornEmptyState(
                         QStringLiteral("暂无挂单"), QStringLiteral("收银时按 F4 可以把当前商品暂存到这里"),
                         QStringLiteral("inbox"), QStringLiteral("重试"), [this] { load(); }, false, _content);
        empty->setObjectName(_error ? QStringLiteral("holdsError") : QStringLiteral("holdsEmpty"));
        // The reason is the point of the failed state: always with its description.
        empty->setUnbounded(true);
        _content->setMinimumHeight(empty->sizeHint().height());
        layout->addWidget(empty);
        return;
    }
    auto *list = new QWidget;
    auto *v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (qsizetype i = 0; i < _orders.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame(list);
            divider->setFixedHeight(1);
            divider->setStyleSheet(
                QStringLiteral("background:%1; margin-left:16px;").arg(VornSemanticColors::of().border.name()));
            v->addWidget(divider);
        }
        v->addWidget(_tile(_orders.at(i), list));
    }
    // Takes up the spare height, so a few orders stay together at the top instead of spreading
    // over the viewport.
    v->addStretch(1);
    auto *scroll = new VornScrollArea(list, _content);
    scroll->setObjectName(QStringLiteral("holdsList"));
    layout->addWidget(scroll);
}

QWidget *HoldsDialog::_tile(const PosHeldOrder &order, QWidget *parent)
{
    const VornSemanticColors &sem = VornSemanticColors::of();
    // One reading of the clock serves both isStale() and ageLabel(), so colour and text cannot
    // disagree. The age is worked out as the tile is built and stands still until the next
    // _render().
    const QDateTime now = _clock->now();
    const bool stale = order.isStale(now);
    const QColor accent = stale ? sem.danger : sem.textFaint;

    auto *tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("holdTile_") + order.holdKey);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);

    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    auto *amount = new QLabel(moneyText(order.totalAmount), tile);
    amount->setObjectName(QStringLiteral("holdAmount"));
    amount->setFont(VornText::money(15, 700).font);
    first->addWidget(amount);
    auto *count = new QLabel(QString::number(order.items.size()) + QStringLiteral(" 项"), tile);
    count->setFont(VornText::caption().font);
    count->setStyleSheet(QStringLiteral("color:%1;").arg(sem.textMuted.name()));
    first->addWidget(count);
    first->addStretch(1);
    auto *clockIcon = new QLabel(tile);
    clockIcon->setPixmap(VornIcons::pixmap(stale ? QStringLiteral("alarm") : QStringLiteral("schedule"), accent, 14,
                                           devicePixelRatioF()));
    first->addWidget(clockIcon);
    auto *age = new QLabel(order.ageLabel(now), tile);
    age->setObjectName(QStringLiteral("holdAge"));
    QFont af = VornText::caption().font;
    if (stale)
        af.setWeight(QFont::DemiBold);
    age->setFont(af);
    age->setStyleSheet(QStringLiteral("color:%1;").arg(accent.name()));
    first->addWidget(age);
    texts->addLayout(first);

    auto *names = new QLabel(itemNames(order), tile);
    names->setObjectName(QStringLiteral("holdNames"));
    names->setWordWrap(true);
    // Room for two lines of text plus 2 pixels; names that wrap further are cut off, which keeps
    // tiles of long orders from growing.
    names->setMaximumHeight(QFontMetrics(VornText::bodySmall().font).lineSpacing() * 2 + 2);
    names->setFont(VornText::bodySmall().font);
    names->setStyleSheet(QStringLiteral("color:%1;").arg(sem.textMuted.name()));
    texts->addWidget(names);
    if (!order.notes.isEmpty()) {
        auto *notes = new QLabel(QStringLiteral("备注：") + order.notes, tile);
        notes->setObjectName(QStringLiteral("holdNotesLine"));
        notes->setFont(VornText::micro().font);
        notes->setStyleSheet(QStringLiteral("color:%1;").arg(sem.textFaint.name()));
        texts->addWidget(notes);
    }
    row->addLayout(texts, 1);

    // While this order is being recalled or dropped, the tile ends with a spinner in place of its
    // buttons, so the same order cannot be started twice.
    if (_processing == order.holdKey) {
        auto *spinner = new VornSpinner(20, 2, VornTheme::installed()->brandText(), tile);
        spinner->setObjectName(QStringLiteral("holdBusy"));
        spinner->setFixedSize(20, 20);
        row->addWidget(spinner);
        return tile;
    }
    auto *drop = new QToolButton(tile);
    drop->setObjectName(QStringLiteral("holdDrop"));
    drop->setToolTip(QStringLiteral("放弃挂单"));
    drop->setIcon(VornIcons::icon(QStringLiteral("delete"), sem.danger, 20));
    drop->setAutoRaise(true);
    drop->setFixedSize(34, 34);
    // The order is captured by value because _orders and this tile may be replaced while the work
    // runs. "this->" is needed: the local button named drop hides the method.
    connect(drop, &QToolButton::clicked, this, [this, order] { this->drop(order); });
    row->addWidget(drop);
    auto *restoreButton = new QPushButton(QStringLiteral("取回"), tile);
    restoreButton->setObjectName(QStringLiteral("holdRestore"));
    restoreButton->setProperty("vornVariant", QStringLiteral("filled"));
    restoreButton->setProperty("vornDensity", QStringLiteral("compact"));
    // Push buttons in a QDialog are auto-default, so without this the Enter key could trigger a
    // recall.
    restoreButton->setAutoDefault(false);
    connect(restoreButton, &QPushButton::clicked, this, [this, order] { restore(order); });
    row->addWidget(restoreButton);
    return tile;
}

// The order is taken by value so that it lives in the coroutine's frame; a reference into _orders
// or the button's lambda could dangle after the first co_await. Nothing is marked as busy until
// the cashier has confirmed.
QCoro::Task<> HoldsDialog::drop(PosHeldOrder order)
{
    QPointer<HoldsDialog> self(this);
    auto asking = VornMessageBox::confirm(this, QStringLiteral("放弃挂单"),
                                          QStringLiteral("即将删除该挂单，明细为 ") +
                                              QString::number(order.items.size()) + QStringLiteral(" 项、金额 ¥") +
                                              moneyNumber(order.totalAmount) + QStringLiteral("。\n删除后无法恢复。"),
                                          QStringLiteral("确定删除"), true);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    _processing = order.holdKey;
    _render();
    auto dropping = _sale->dropHold(order);
    const std::optional<QString> error = co_await std::move(dropping);
    if (!self)
        co_return;
    // Cleared before the outcome is looked at, so the buttons come back when the deletion failed.
    _processing.reset();
    _render();
    if (!error) {
        VornToast::success(this, QStringLiteral("挂单已删除"));
        // The list is fetched again rather than edited in place, so it also picks up other changes
        // to the held orders.
        load();
    } else {
        VornToast::error(this, *error);
    }
}

// Up to two questions come before the recall: whether to replace a cart that has goods in it, then
// which customer to keep. Declining the first or closing the second ends the call with the cart
// untouched.
QCoro::Task<> HoldsDialog::restore(PosHeldOrder order)
{
    QPointer<HoldsDialog> self(this);
    if (!_sale->cart()->isEmpty()) {
        auto asking = VornMessageBox::confirm(this, QStringLiteral("购物车里还有商品"),
                                              QStringLiteral("取回挂单会替换当前购物车里的 ") +
                                                  QString::number(_sale->cart()->lines().size()) +
                                                  QStringLiteral(" 项商品。\n如果需要保留，请先挂单或结算。"),
                                              QStringLiteral("替换并取回"));
        const bool yes = co_await std::move(asking);
        if (!self || !yes)
            co_return;
    }
    // The held customer comes back with the order, unless the cashier keeps another one.
    bool withCustomer = true;
    // Asks only when both sides have a customer and the ids differ. Held 12 against cart 7 asks;
    // held 12 against no customer, or against 12, goes straight on with withCustomer true.
    if (order.customerId && _sale->cart()->customerId() && *_sale->cart()->customerId() != *order.customerId) {
        VornMessageBox::Spec spec;
        spec.title = QStringLiteral("挂单的客户");
        spec.text = QStringLiteral("挂单的客户是「") + order.customerName + QStringLiteral("」，当前购物车的客户是「") +
                    _sale->cart()->customerName().value_or(QString()) + QStringLiteral("」。\n要换成挂单的客户吗？");
        spec.buttons = {QStringLiteral("保留当前客户"), QStringLiteral("换成挂单客户")};
        spec.objectName = QStringLiteral("holdCustomerBox");
        auto asking = VornMessageBox::ask(this, spec);
        const std::optional<int> answer = co_await std::move(asking);
        if (!self || !answer)
            co_return;
        // The answer is an index into spec.buttons: 0 keeps the current customer, 1 takes the held
        // one. Reordering the buttons would reverse the meaning.
        withCustomer = *answer == 1;
    }
    _processing = order.holdKey;
    _render();
    // Closing the list while the recall waits for its look-ups calls the recall off.
    auto restoring = _sale->restoreHold(order, withCustomer, [self] { return self && self->isVisible(); });
    const std::optional<QString> error = co_await std::move(restoring);
    if (!self)
        co_return;
    // On failure the dialog stays open with its buttons back, so the recall can be tried again or
    // another order chosen.
    _processing.reset();
    _render();
    if (error) {
        VornToast::error(this, *error);
        co_return;
    }
    // The toast goes on the parent because this dialog closes two statements later; the dialog
    // itself serves only when it has no parent.
    VornToast::success(parentWidget() ? parentWidget() : this,
                       QStringLiteral("已取回挂单（") + QString::number(order.items.size()) + QStringLiteral(" 项）"));
    // Set before accept(), so that answer() already holds it when the dialog finishes.
    _restored = true;
    accept();
}
