/*
 * Lists recent sales as cards, finds one by its number and takes its return through to the refund.
 * The page's state is the loading flag, the error, the order list and the one expanded id; after a
 * change to these _render() throws the old widgets away and draws the body again. load() replaces
 * the list from the server, and findOrder() matches against the held list before it asks for a new
 * one. Both a card's button and a successful search lead to openReturnDialog(), which hands a
 * refund to refunded(), and that ends with another load(). The coroutines can outlive the page, so
 * they test a QPointer after a wait before they touch it.
 */
#include "pos/screens/returns/sales_return_page.h"

#include "core/sale/voice_announcer.h"
#include "core/util/money.h"
#include "pos/screens/returns/return_dialog.h"
#include "pos/state/sale/cart_line.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_spinner.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The background is the text colour at 12% opacity. It is written as HexArgb because the plain
// name() drops the alpha and would give a solid fill.
QLabel *tag(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("returnTag"));
    l->setFont(VornText::micro().font);
    l->setStyleSheet(QStringLiteral("color:%1; background:%2; border-radius:6px; padding:1px 6px;")
                         .arg(colour.name(), withOpacity(colour, 0.12).name(QColor::HexArgb)));
    return l;
}

// A card that expands on a click anywhere but its buttons.
class OrderCard final : public QFrame {
public:
    OrderCard(std::function<void()> onClick, QWidget *parent)
        : QFrame(parent)
        , _onClick(std::move(onClick))
    {
        // The class has no Q_OBJECT and so no signals of its own; a click leaves through the
        // callback.
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Labels ignore mouse events, so a click on them travels up to the card, while a
        // QPushButton takes its own click and the card does not see it. The callback redraws the
        // page, which hides this card and schedules its deletion, so nothing may be done with the
        // card's state after the call.
        if (event->button() == Qt::LeftButton && _onClick)
            _onClick();
    }

private:
    std::function<void()> _onClick;
};

} // namespace

SalesReturnPage::SalesReturnPage(VornApiClient *api, QWidget *parent)
    : VornStackedPage(parent)
    , _api(api)
    , _returns(api)
{
    setObjectName(QStringLiteral("salesReturnPage"));
    setAutoFillBackground(true);
    const VornTheme *theme = VornTheme::installed();
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("returnAppBar"));
    bar->setFixedHeight(56);
    bar->setStyleSheet(QStringLiteral("#returnAppBar{background:%1; border-bottom:1px solid %2;}")
                           .arg(theme->base.surface.name(), VornSemanticColors::of().border.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 12, 0);
    row->addWidget(makeBackButton(bar));
    auto *title = new QLabel(QStringLiteral("销售退货"), bar);
    title->setFont(VornText::titleMedium().font);
    row->addWidget(title, 1);
    _refresh = new QToolButton(bar);
    _refresh->setObjectName(QStringLiteral("returnRefresh"));
    _refresh->setToolTip(QStringLiteral("刷新"));
    _refresh->setAutoRaise(true);
    _refresh->setIcon(VornIcons::icon(QStringLiteral("refresh"), theme->base.onSurfaceVariant, 22));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(_refresh, &QToolButton::clicked, this, [this] { load(); });
    row->addWidget(_refresh);
    root->addWidget(bar);

    // The receipt carries the sale number: a scan or the typed number finds the sale.
    auto *searchRow = new QWidget(this);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 12, 16, 0);
    _search = new QLineEdit(searchRow);
    _search->setObjectName(QStringLiteral("returnSearch"));
    _search->setPlaceholderText(QStringLiteral("扫描小票或输入单号，回车查找"));
    _search->setClearButtonEnabled(true);
    _search->addAction(VornIcons::icon(QStringLiteral("search"), VornSemanticColors::of().textMuted, 18),
                       QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::returnPressed, this, [this] { findOrder(_search->text()); });
    searchLayout->addWidget(_search);
    root->addWidget(searchRow);

    auto *host = new QWidget;
    _body = new QVBoxLayout(host);
    _body->setContentsMargins(16, 16, 16, 16);
    _body->setSpacing(8);
    auto *scroll = new VornScrollArea(host, this);
    scroll->setObjectName(QStringLiteral("returnList"));
    root->addWidget(scroll, 1);
    _scroll = scroll;
    // Must come last, since _render() uses _refresh and _body. The loading flag starts as true and
    // the list as empty, so the page opens with the spinner; the constructor itself does not call
    // load().
    _render();
}

// Gives "-" for a missing time and the unchanged text for one that cannot be parsed, so that a
// card never loses what the server sent. A time with an offset is converted to local time, and one
// without is taken as local already.
QString SalesReturnPage::formatTime(const std::optional<QString> &value)
{
    if (!value)
        return QStringLiteral("-");
    QDateTime at = QDateTime::fromString(*value, Qt::ISODateWithMs);
    // Second try for a value that has a space instead of "T" between date and time.
    if (!at.isValid())
        at = QDateTime::fromString(QString(*value).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODateWithMs);
    if (!at.isValid())
        return *value;
    return at.toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

void SalesReturnPage::showState(bool loading, const QList<RecentOrder> &orders, const std::optional<QString> &error)
{
    _loading = loading;
    _orders = orders;
    _error = error;
    _render();
}

void SalesReturnPage::toggleExpanded(qint64 orderId)
{
    // At most one card is open. With 7 open, a call with 7 closes it, and a call with 9 closes 7
    // and opens 9.
    _expanded = _expanded == orderId ? std::nullopt : std::optional(orderId);
    _render();
}

// Marks the page as loading, reads the list and draws the result. The error is cleared first, so a
// retry replaces the error panel with the spinner, or with the cards still held from an earlier
// read.
QCoro::Task<> SalesReturnPage::load()
{
    QPointer<SalesReturnPage> self(this);
    _loading = true;
    _error.reset();
    _render();
    auto request = _returns.recentOrders();
    ReturnsApi::RecentOrders listed = co_await std::move(request);
    if (!self)
        co_return;
    // After a failure _render() draws the error panel in place of the cards, but the held orders
    // stay available to _match() and come back on screen when the next load() starts.
    _loading = false;
    // A failed read keeps the list that was shown.
    if (listed.error)
        _error = std::move(listed.error);
    else
        _orders = std::move(listed.orders);
    _render();
}

void SalesReturnPage::_render()
{
    // Keeps the button from starting a second read while one is running.
    _refresh->setEnabled(!_loading);
    // Deleting a layout item does not delete its widget, so the two are handled apart; a stretch
    // has no widget and only its item goes. The deletion has to be deferred because this often
    // runs inside a click of the very card or retry button being removed.
    while (QLayoutItem *item = _body->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide(); // gone from the picture now, deleted once the loop is free
            w->deleteLater();
        }
        delete item;
    }
    QWidget *host = _body->parentWidget();
    const VornSemanticColors &sem = VornSemanticColors::of();
    // Adds the stretch above the widget. Each branch that uses it adds the matching stretch below
    // once its last widget is in, and the two together centre the group vertically.
    const auto centred = [this, host](QWidget *w) {
        _body->addStretch(1);
        _body->addWidget(w, 0, Qt::AlignHCenter);
        (void)host;
    };
    // The order of these tests decides what is seen: the spinner only when there is nothing to
    // show yet, then an error, then the empty note, then the cards. A reload with orders in hand
    // therefore leaves the cards on screen.
    if (_loading && _orders.isEmpty()) {
        auto *spinner = new VornSpinner(32, 3, VornTheme::installed()->brandText(), host);
        spinner->setObjectName(QStringLiteral("returnLoading"));
        spinner->setFixedSize(32, 32);
        centred(spinner);
        _body->addStretch(1);
        return;
    }
    if (_error) {
        auto *icon = new QLabel(host);
        icon->setPixmap(VornIcons::pixmap(QStringLiteral("cloudOff"), sem.danger, 48, devicePixelRatioF()));
        centred(icon);
        auto *message = new QLabel(*_error, host);
        message->setObjectName(QStringLiteral("returnErrorText"));
        message->setStyleSheet(QStringLiteral("color:%1;").arg(sem.danger.name()));
        message->setWordWrap(true);
        _body->addWidget(message, 0, Qt::AlignHCenter);
        auto *retry = new QPushButton(QStringLiteral("重试"), host);
        retry->setObjectName(QStringLiteral("returnRetry"));
        retry->setIcon(VornIcons::icon(QStringLiteral("refresh"), VornTheme::installed()->brandText(), 18));
        connect(retry, &QPushButton::clicked, this, [this] { load(); });
        _body->addWidget(retry, 0, Qt::AlignHCenter);
        _body->addStretch(1);
        return;
    }
    if (_orders.isEmpty()) {
        auto *icon = new QLabel(host);
        icon->setPixmap(VornIcons::pixmap(QStringLiteral("receipt"), sem.textFaint, 48, devicePixelRatioF()));
        centred(icon);
        auto *title = new QLabel(QStringLiteral("暂无可退订单"), host);
        title->setObjectName(QStringLiteral("returnEmpty"));
        _body->addWidget(title, 0, Qt::AlignHCenter);
        QLabel *note = VornLabels::faint(QStringLiteral("仅显示支付后 3 小时内的订单"), host);
        note->setFont(VornText::caption().font);
        _body->addWidget(note, 0, Qt::AlignHCenter);
        _body->addStretch(1);
        return;
    }
    for (const RecentOrder &order : std::as_const(_orders))
        _body->addWidget(_card(order, host));
    _body->addStretch(1);
}

QWidget *SalesReturnPage::_card(const RecentOrder &order, QWidget *parent)
{
    const VornSemanticColors &sem = VornSemanticColors::of();
    const qint64 id = order.id;
    auto *card = new OrderCard([this, id] { toggleExpanded(id); }, parent);
    // The id in the name serves two readers: the style sheet below, whose selector keeps the
    // border and background off the card's children, and findOrder(), which looks the card up by
    // it.
    card->setObjectName(QStringLiteral("returnOrder_%1").arg(id));
    card->setStyleSheet(QStringLiteral("#returnOrder_%1{background:%2; border:1px solid %3; border-radius:12px;}")
                            .arg(id)
                            .arg(VornTheme::installed()->base.surface.name(), sem.border.name()));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(12, 10, 12, 10);
    auto *head = new QHBoxLayout;
    const bool expanded = _expanded == id;
    auto *chevron = new QLabel(card);
    chevron->setPixmap(VornIcons::pixmap(expanded ? QStringLiteral("expandMore") : QStringLiteral("chevronRight"),
                                         sem.textMuted, 20, devicePixelRatioF()));
    head->addWidget(chevron);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    auto *number = new QLabel(order.orderNo, card);
    number->setFont(VornText::label().font);
    titleRow->addWidget(number);
    // Expiry is tested first, so a sale past its deadline gets that reason instead of the general
    // tag for one that cannot be returned.
    if (order.returnExpired)
        titleRow->addWidget(tag(QStringLiteral("已超退货时限"), sem.danger, card));
    else if (order.canReturn)
        titleRow->addWidget(tag(QStringLiteral("可退货"), sem.success, card));
    else
        titleRow->addWidget(tag(QStringLiteral("不可退"), sem.textFaint, card));
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    QLabel *line = VornLabels::faint(order.customerName + QStringLiteral(" · ") + order.payMethodLabel +
                                         QStringLiteral(" · ") + formatTime(order.createdAt),
                                     card);
    line->setFont(VornText::caption().font);
    texts->addWidget(line);
    head->addLayout(texts, 1);
    head->addWidget(new VornMoney(order.totalAmount, 18, 700, std::nullopt, card));
    if (order.canReturn) {
        auto *button = new QPushButton(QStringLiteral("退货"), card);
        button->setObjectName(QStringLiteral("returnButton_%1").arg(id));
        button->setProperty("vornVariant", QStringLiteral("tonal"));
        // The order is captured by value, because a later load() replaces _orders while this
        // button may still be there.
        connect(button, &QPushButton::clicked, this, [this, order] { openReturnDialog(order); });
        head->addWidget(button);
    }
    v->addLayout(head);
    // A collapsed card ends with its head row; the deadline and the item lines are built only for
    // the expanded one.
    if (!expanded)
        return card;
    auto *divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(sem.border.name()));
    v->addWidget(divider);
    if (order.refundDeadline)
        v->addWidget(VornLabels::muted(QStringLiteral("退货截止：") + *order.refundDeadline, card));
    if (order.items.isEmpty())
        v->addWidget(VornLabels::faint(QStringLiteral("无明细"), card));
    for (const RecentOrderItem &item : order.items) {
        auto *r = new QHBoxLayout;
        r->addWidget(new QLabel(RecentOrder::itemTitle(item), card), 1);
        r->addWidget(VornLabels::faint(QStringLiteral("×") + CartLine::quantityText(item.quantity), card));
        auto *sub = new QLabel(moneyText(item.subtotal), card);
        sub->setFixedWidth(90);
        sub->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        r->addWidget(sub);
        v->addLayout(r);
    }
    return card;
}

// Takes the order by value: during the wait the list may be replaced and the card whose button
// started this deleted, and a reference would then dangle. A refund goes to refunded(), an unknown
// outcome reloads the list, and a plain cancel changes nothing.
QCoro::Task<> SalesReturnPage::openReturnDialog(RecentOrder order)
{
    QPointer<SalesReturnPage> self(this);
    // Lives in the coroutine's frame, so the address given to ask() stays valid across the
    // co_await.
    bool outcomeUnknown = false;
    auto asking = ReturnDialog::ask(this, _api, order, &outcomeUnknown);
    const std::optional<PosRefund> refund = co_await std::move(asking);
    if (self && refund)
        refunded(order, *refund);
    else if (self && outcomeUnknown)
        load(); // the return may have been booked: the list shows what the server now allows
}

// Splits the refund amount into the part put on the balance and the rest, which counts as paid
// out; the debt is reported beside them and is not subtracted. An amount of 100 with 30 to the
// balance and a debt reduction of 20 reads as 70 paid out, 30 to the balance and 20 off the debt.
// Parts within the money tolerance are left out.
QString SalesReturnPage::refundedText(const PosRefund &refund)
{
    const double toBalance = refund.toBalance();
    const double paidOut = refund.amount - toBalance;
    QStringList parts;
    // The second condition keeps the sentence from ending without any part: when nothing reaches
    // the tolerance, a refund of zero is named. That path can also meet a tiny negative rest,
    // hence the max() with zero.
    if (paidOut > kMoneyTolerance || (toBalance <= kMoneyTolerance && refund.debtReduced <= kMoneyTolerance))
        parts << QStringLiteral("已退款 ") + moneyText(std::max(0.0, paidOut));
    if (toBalance > kMoneyTolerance)
        parts << QStringLiteral("已退回会员余额 ") + moneyText(toBalance);
    if (refund.debtReduced > kMoneyTolerance)
        parts << QStringLiteral("已冲减欠款 ") + moneyText(refund.debtReduced);
    return QStringLiteral("退货完成，") + parts.join(QStringLiteral("，"));
}

void SalesReturnPage::refunded(const RecentOrder &order, const PosRefund &refund)
{
    // Spoken on its own: the confirmation and the reload never wait for the audio. Only cash is
    // spoken, the amount the cashier hands back; a balance or a debt needs nothing from the drawer.
    if (const double cash = refund.cash(order); cash > 0)
        VoiceAnnouncer::instance().announceRefund(cash);
    VornToast::success(this, refundedText(refund));
    // The handler is optional, and calling an empty std::function would throw.
    if (_onRefund)
        _onRefund(order, refund);
    load();
}

void SalesReturnPage::showEvent(QShowEvent *event)
{
    VornStackedPage::showEvent(event);
    // A scanner types into the focused field: the number field is where a receipt's scan belongs.
    // Once the push is over, so that nothing the page stack does afterwards takes it back.
    QMetaObject::invokeMethod(
        this,
        [search = QPointer<QLineEdit>(_search)] {
            // The page may have been hidden again before the queued call runs.
            if (search && search->isVisible())
                search->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

// Looks for the whole number first and for an ending only if that fails, so an exact number wins
// even when another sale ends the same way. With S0012 and S0112 in the list, "012" finds the
// first, while "12" fits both and gives nothing. The number must not be empty, since every order
// number ends with an empty text; findOrder() sees to that. The result is a copy and survives a
// reload of the list.
std::optional<RecentOrder> SalesReturnPage::_match(const QString &number) const
{
    for (const RecentOrder &order : _orders) {
        if (order.orderNo.compare(number, Qt::CaseInsensitive) == 0)
            return order;
    }
    // The end of a number is enough when only one sale ends that way.
    std::optional<RecentOrder> only;
    for (const RecentOrder &order : _orders) {
        if (order.orderNo.endsWith(number, Qt::CaseInsensitive)) {
            if (only)
                return std::nullopt;
            only = order;
        }
    }
    return only;
}

QCoro::Task<> SalesReturnPage::findOrder(QString number)
{
    QPointer<SalesReturnPage> self(this);
    number = number.trimmed();
    if (number.isEmpty())
        co_return;
    std::optional<RecentOrder> found = _match(number);
    // One fresh read for a sale made after the list was loaded. It is skipped while another read
    // is running.
    if (!found && !_loading) {
        co_await load();
        if (!self)
            co_return;
        found = _match(number);
    }
    if (!found) {
        VornToast::warning(this, QStringLiteral("没有找到单号 ") + number +
                                     QStringLiteral(" 的订单（仅支付后 3 小时内的订单可退）"));
        // The text stays visible but selected, so that the next scan or typed number replaces it.
        _search->selectAll();
        co_return;
    }
    _search->clear();
    // Set directly and not through toggleExpanded(), which would close the card if this sale was
    // already open.
    _expanded = found->id;
    _render();
    if (QWidget *card = findChild<QWidget *>(QStringLiteral("returnOrder_%1").arg(found->id)))
        QMetaObject::invokeMethod(
            this,
            [scroll = QPointer<QScrollArea>(_scroll), card = QPointer<QWidget>(card)] {
                if (scroll && card)
                    scroll->ensureWidgetVisible(card);
            },
            Qt::QueuedConnection);
    // The copy held in found is passed on, so the list may change while the dialog is open.
    if (found->canReturn)
        co_await openReturnDialog(*found);
}
