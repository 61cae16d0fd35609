/*
 * Shows the checkout form over a PosCheckoutFlow, which holds the payment state. Typing and clicks
 * become calls on the flow; its changed signal leads to _render(), which copies the state back
 * onto the widgets. In the other direction the flow reaches the cashier through two callbacks set
 * in the constructor, one for questions and one for collecting WeChat money. The dialog ends with
 * accept() once the flow reports saleAccepted, or through reject(), which first lets the flow
 * decide whether it may close.
 */
#include "pos/screens/checkout/checkout_dialog.h"

#include "core/util/money.h"
#include "pos/screens/wechat/wechat_scan_pay_dialog.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_money.h"
#include "ui/tokens/vorn_colors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <tuple>

namespace {

// One factory for the whole process, empty until set. Returning a reference lets the setter
// replace it in place.
CheckoutDialog::WechatCollectorFactory &wechatFactory()
{
    static CheckoutDialog::WechatCollectorFactory factory;
    return factory;
}

// The selector names the object because a plain QFrame rule would also style the labels inside,
// QLabel being a QFrame itself.
QFrame *tinted(const QString &objectName, const QString &css, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { %2 }").arg(objectName, css));
    return frame;
}

QLabel *amountRow(const QString &label, const QString &value, QVBoxLayout *into, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->addWidget(VornLabels::muted(label, parent));
    row->addStretch(1);
    auto *v = new QLabel(value, parent);
    row->addWidget(v);
    into->addLayout(row);
    return v;
}

// The hint only steers on-screen keyboards and rejects no typed character, so the flow receives
// the text as entered.
QLineEdit *amountField(const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit->setMaxLength(16);
    return edit;
}

// The till's own WeChat Pay dialog, opened over the checkout.
QCoro::Task<std::optional<QString>> collectWechat(QPointer<QWidget> context, WechatPayParts parts, QString description,
                                                  double amount)
{
    // The pointer is null when the checkout was deleted before this ran; no dialog is opened then.
    if (!context)
        co_return std::nullopt;
    auto collecting = WechatScanPayDialog::ask(context, parts, std::move(description), amount);
    co_return co_await std::move(collecting);
}

// setText() moves the cursor to the end. When the flow hands back just what the cashier typed, the
// texts are equal and the cursor stays in the middle of the number being edited.
void setTextKeepingCursor(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// Takes effect for dialogs constructed afterwards; an open one keeps the collector it got. An
// empty factory brings back the till's own WeChat dialog.
void CheckoutDialog::setWechatCollectorFactory(WechatCollectorFactory factory)
{
    wechatFactory() = std::move(factory);
}

// The order of the buttons matters: cancel is index 0 and confirm index 1, which askQuestion()
// relies on.
VornMessageBox::Spec CheckoutDialog::questionSpec(const PosCheckoutFlow::Question &question)
{
    VornMessageBox::Spec spec;
    spec.title = question.title;
    spec.text = question.text;
    spec.buttons = {question.cancelText, question.confirmText};
    spec.objectName = QStringLiteral("checkoutQuestion");
    return spec;
}

QCoro::Task<bool> CheckoutDialog::askQuestion(QWidget *parent, PosCheckoutFlow::Question question)
{
    const VornMessageBox::Spec spec = questionSpec(question);
    const std::optional<int> answer = co_await VornMessageBox::ask(parent, spec);
    // Only the confirm button counts as yes. A box closed without an answer gives an empty
    // optional, which is unequal to 1 and so means no.
    co_return answer == 1;
}

QCoro::Task<std::optional<PosTender>> CheckoutDialog::ask(QWidget *parent, CheckoutParts parts, Options options)
{
    auto *dialog = new CheckoutDialog(parts, std::move(options), parent);
    co_return co_await askDialog(dialog);
}

// The order of the steps matters: the flow exists before _summary() reads the amount due, and
// every widget exists before the first _render(), which touches them all.
CheckoutDialog::CheckoutDialog(CheckoutParts parts, Options options, QWidget *parent, VornClock *clock)
    : VornDialog(QStringLiteral("收款"), parent)
    , _flow(new PosCheckoutFlow(parts.sale, parts.payConfig, clock, std::move(options), this))
{
    setObjectName(QStringLiteral("checkoutDialog"));
    setFixedWidth(460);
    // The callback holds a weak pointer, so a question asked after the dialog is gone gets a null
    // parent instead of a dangling one.
    QPointer<CheckoutDialog> guard(this);
    _flow->setAsker([guard](PosCheckoutFlow::Question q) -> QCoro::Task<bool> {
        return askQuestion(guard ? guard.data() : nullptr, std::move(q));
    });
    // A factory makes the collector for this particular dialog; without one, collectWechat() opens
    // the scan dialog over it.
    if (wechatFactory()) {
        _flow->setWechatCollector(wechatFactory()(this));
    } else {
        QPointer<QWidget> context(this);
        // Copied into the callback, because the constructor's parts argument is gone by the time
        // the flow collects.
        const WechatPayParts wechat{parts.api, parts.preferences, parts.sale};
        _flow->setWechatCollector([context, wechat](QString description, double amount) {
            return collectWechat(context, wechat, std::move(description), amount);
        });
    }

    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 8, 0);
    v->setSpacing(12);
    v->addWidget(_summary(parts.sale->cart()));

    v->addWidget(VornLabels::muted(QStringLiteral("支付方式"), content));
    auto *tileRow = new QWidget(content);
    // _buildTiles() finds the grid through this name, so the two must change together.
    tileRow->setObjectName(QStringLiteral("payTiles"));
    auto *tileGrid = new QGridLayout(tileRow);
    tileGrid->setContentsMargins(0, 0, 0, 0);
    tileGrid->setSpacing(8);
    v->addWidget(tileRow);

    // Mixed parts.
    const VornSemanticColors &c = VornSemanticColors::of(this);
    // The mixed and cash panels are both built up front; _render() decides which of them shows, so
    // switching methods keeps their widgets.
    _mixedPanel = tinted(
        QStringLiteral("mixedPanel"),
        QStringLiteral("background: %1; border-radius: 8px;").arg(withOpacity(c.info, 0.10).name(QColor::HexArgb)),
        content);
    auto *mv = new QVBoxLayout(_mixedPanel);
    auto *mixedHead = new QHBoxLayout;
    mixedHead->addWidget(new QLabel(QStringLiteral("分包收款"), _mixedPanel));
    mixedHead->addStretch(1);
    _mixedStatus = new QLabel(_mixedPanel);
    _mixedStatus->setObjectName(QStringLiteral("mixedStatus"));
    mixedHead->addWidget(_mixedStatus);
    mv->addLayout(mixedHead);
    _cashPart = amountField(QStringLiteral("cashPartField"), _mixedPanel);
    _wechatPart = amountField(QStringLiteral("wechatPartField"), _mixedPanel);
    // The third entry is the channel handed to fillMixedGap() and also the start of the button's
    // object name: "wechat" gives "wechatFillButton", the prefix _render() looks for when it locks
    // that part.
    const QList<std::tuple<QString, QLineEdit *, QString>> mixedParts = {
        {QStringLiteral("现金"), _cashPart, QStringLiteral("cash")},
        {QStringLiteral("微信"), _wechatPart, QStringLiteral("wechat")}};
    for (const auto &part : mixedParts) {
        const QString label = std::get<0>(part);
        QLineEdit *edit = std::get<1>(part);
        const QString channel = std::get<2>(part);
        auto *fill = new QPushButton(QStringLiteral("补差"), _mixedPanel);
        fill->setObjectName(channel + QStringLiteral("FillButton"));
        fill->setProperty("vornDensity", QStringLiteral("compact"));
        connect(fill, &QPushButton::clicked, this, [this, channel] { _flow->fillMixedGap(channel); });
        _fillButtons << fill;
        mv->addWidget(new VornField(label, edit, _mixedPanel, fill));
    }
    mv->addWidget(
        VornLabels::faint(QStringLiteral("微信部分点「确认收款」后会先弹出扫码窗，到账后才出单"), _mixedPanel));
    v->addWidget(_mixedPanel);

    // Cash received.
    _cashPanel = new QWidget(content);
    auto *cv = new QVBoxLayout(_cashPanel);
    cv->setContentsMargins(0, 0, 0, 0);
    _received = amountField(QStringLiteral("receivedField"), _cashPanel);
    _received->setPlaceholderText(QStringLiteral("¥ 0.00"));
    cv->addWidget(new VornField(QStringLiteral("实收金额"), _received, _cashPanel));
    // Starts empty; _buildChips() fills it from the flow's quick amounts.
    _chipRow = new QWidget(_cashPanel);
    _chipRow->setObjectName(QStringLiteral("quickAmounts"));
    auto *chipLayout = new QHBoxLayout(_chipRow);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(4);
    cv->addWidget(_chipRow);
    _changeRow = new QWidget(_cashPanel);
    _changeRow->setObjectName(QStringLiteral("changeRow"));
    auto *changeLayout = new QHBoxLayout(_changeRow);
    changeLayout->setContentsMargins(0, 0, 0, 0);
    auto *changeLabel = new QLabel(QStringLiteral("应找零"), _changeRow);
    changeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(c.success.name()));
    changeLayout->addWidget(changeLabel);
    changeLayout->addStretch(1);
    _change = new VornMoney(0, 22, 700, c.success, _changeRow);
    _change->setObjectName(QStringLiteral("changeAmount"));
    changeLayout->addWidget(_change);
    cv->addWidget(_changeRow);
    _shortfall = new QLabel(_cashPanel);
    _shortfall->setObjectName(QStringLiteral("shortfallText"));
    _shortfall->setProperty("vornRole", QStringLiteral("dangerText"));
    _shortfall->setWordWrap(true);
    cv->addWidget(_shortfall);
    v->addWidget(_cashPanel);

    _remark = new QLineEdit(content);
    _remark->setObjectName(QStringLiteral("remarkField"));
    _remark->setMaxLength(200);
    v->addWidget(new VornField(QStringLiteral("备注（选填）"), _remark, content));

    _collectedNote = VornLabels::make(QString(), VornLabels::Role::infoNote, content);
    _collectedNote->setObjectName(QStringLiteral("wechatCollectedNote"));
    _collectedNote->setWordWrap(true);
    v->addWidget(_collectedNote);

    _error = VornLabels::make(QString(), VornLabels::Role::dangerNote, content);
    _error->setObjectName(QStringLiteral("checkoutError"));
    _error->setWordWrap(true);
    v->addWidget(_error);

    // Shown while the flow reports slow(). _render() does not tie this button to busy(), unlike
    // cancel and confirm, since the way out is wanted while the request is still pending.
    _slowRow = new QWidget(content);
    _slowRow->setObjectName(QStringLiteral("slowNetworkRow"));
    auto *slowLayout = new QHBoxLayout(_slowRow);
    slowLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *slowText =
        VornLabels::make(QStringLiteral("网络较慢，后台还没有应答。可先转为离线单，联网后自动补传，不会重复收款。"),
                         VornLabels::Role::infoNote, _slowRow);
    slowText->setWordWrap(true);
    slowLayout->addWidget(slowText, 1);
    _goOffline = new QPushButton(QStringLiteral("转为离线单"), _slowRow);
    _goOffline->setObjectName(QStringLiteral("goOfflineButton"));
    slowLayout->addWidget(_goOffline);
    v->addWidget(_slowRow);
    v->addStretch(1);

    auto *scroll = new VornScrollArea(content, this);
    body()->addWidget(scroll, 1);
    _cancel = addAction(QStringLiteral("取消"), QStringLiteral("cancelButton"), Action::text);
    _confirm = addAction(QStringLiteral("确认收款"), QStringLiteral("confirmButton"), Action::filled);
    _confirm->setMinimumSize(120, 44);
    _confirm->setDefault(true);

    // textEdited fires for the cashier's input but not for setText(), so the values _render()
    // writes back do not return to the flow as new input.
    connect(_received, &QLineEdit::textEdited, _flow, &PosCheckoutFlow::setReceivedText);
    connect(_cashPart, &QLineEdit::textEdited, _flow, &PosCheckoutFlow::setCashPartText);
    connect(_wechatPart, &QLineEdit::textEdited, _flow, &PosCheckoutFlow::setWechatPartText);
    connect(_remark, &QLineEdit::textEdited, _flow, &PosCheckoutFlow::setRemark);
    // reject() is virtual, so this click runs the override below, as Escape does in a QDialog.
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, [this] { _flow->confirm(); });
    connect(_goOffline, &QPushButton::clicked, this, [this] { _flow->goOffline(); });
    connect(_flow, &PosCheckoutFlow::changed, this, &CheckoutDialog::_render);
    connect(_flow, &PosCheckoutFlow::saleAccepted, this, [this] {
        setSubmitting(false);
        accept();
    });
    // Must come after the scroll area has taken the content: until then the tile row is not below
    // this dialog and findChild() would return null. The _render() that follows gives the widgets
    // their first state, as no changed signal has reached them yet.
    _buildTiles();
    _render();
    resize(460, 720);
    // An amount already in the field is selected, so the first digit typed replaces it.
    _received->selectAll();
    _received->setFocus();
}

// Ignored while the flow is busy, so the dialog stays open during a payment. Otherwise it returns
// with the dialog still open, and the closing happens later, in _askCancel().
void CheckoutDialog::reject()
{
    if (_flow->busy())
        return;
    _askCancel();
}

QCoro::Task<> CheckoutDialog::_askCancel()
{
    // The dialog can be deleted while the question is pending. The weak pointer lives in the
    // coroutine and is checked before any member is touched again.
    QPointer<CheckoutDialog> self(this);
    if (_cancelAsking)
        co_return;
    // Set before the wait, so a second Escape or click does not start a second question; cleared
    // afterwards so that a later cancel can ask again.
    _cancelAsking = true;
    auto asking = _flow->confirmCancel();
    const bool mayClose = co_await std::move(asking);
    if (!self)
        co_return;
    _cancelAsking = false;
    // Calls the base class directly, as this class's own reject() would ask once more.
    if (mayClose)
        VornDialog::reject();
}

// Built once from the cart as it stands at opening. Later renders update only the amount due, not
// the reduction rows.
QWidget *CheckoutDialog::_summary(const PosCart *cart)
{
    const VornSemanticColors &c = VornSemanticColors::of(this);
    QFrame *panel = tinted(
        QStringLiteral("dueSummary"),
        QStringLiteral("background: %1; border: 1px solid %2; border-radius: 12px;")
            .arg(withOpacity(c.info, 0.08).name(QColor::HexArgb), withOpacity(c.info, 0.20).name(QColor::HexArgb)),
        this);
    auto *v = new QVBoxLayout(panel);
    v->addWidget(VornLabels::muted(QStringLiteral("应收金额"), panel));
    _due = new VornMoney(_flow->due(), 40, 700, c.info, panel);
    _due->setObjectName(QStringLiteral("dueAmount"));
    v->addWidget(_due);
    // A coupon counts only when it has an id and takes something off; otherwise its row is left
    // out.
    const bool coupon = cart->couponId() && cart->couponDiscount() > 0;
    // The breakdown appears when at least one reduction is above zero. With an order discount of 5
    // and nothing else, it has the subtotal and one minus row; with no reductions, the panel shows
    // just the amount due.
    if (cart->lineDiscountTotal() > 0 || cart->memberDiscountAmount() > 0 || cart->orderDiscount() > 0 ||
        cart->roundOff() > 0 || coupon || cart->pointDeductionAmount() > 0) {
        auto *line = new QFrame(panel);
        line->setProperty("vornRole", QStringLiteral("divider"));
        v->addWidget(line);
        amountRow(QStringLiteral("商品小计"), moneyText(cart->subtotal()), v, panel);
        const auto minus = [&](const QString &label, double amount) {
            if (amount > 0)
                amountRow(label, QStringLiteral("-¥") + moneyNumber(amount), v, panel);
        };
        minus(QStringLiteral("行折扣"), cart->lineDiscountTotal());
        // Shown without decimals: a rate of 8 reads 8%, and 8.6 is rounded to 9%.
        minus(QStringLiteral("会员折扣（") + QString::number(cart->memberDiscountRate(), 'f', 0) +
                  QStringLiteral("%）"),
              cart->memberDiscountAmount());
        minus(QStringLiteral("整单优惠"), cart->orderDiscount());
        minus(QStringLiteral("抹零"), cart->roundOff());
        if (coupon)
            minus(QStringLiteral("优惠券（") + cart->couponCode() + QStringLiteral("）"), cart->couponDiscount());
        minus(QStringLiteral("积分抵扣（") + QString::number(cart->pointToUse()) + QStringLiteral(" 分）"),
              cart->pointDeductionAmount());
    }
    return panel;
}

void CheckoutDialog::_buildTiles()
{
    auto *grid = static_cast<QGridLayout *>(findChild<QWidget *>(QStringLiteral("payTiles"))->layout());
    for (auto &[m, b] : _tiles)
        delete b;
    _tiles.clear();
    const QList<PosPayMethod> methods = _flow->visibleMethods();
    for (int i = 0; i < methods.size(); ++i) {
        const PosPayMethod m = methods[i];
        // The mixed tile takes its text from here, not from PosPayMethods::label().
        const QString text = m == PosPayMethod::mixed ? QStringLiteral("混合支付") : PosPayMethods::label(m);
        auto *tile = new QPushButton(text, grid->parentWidget());
        tile->setObjectName(QStringLiteral("payTile_") + PosPayMethods::tileCode(m));
        tile->setProperty("vornDensity", QStringLiteral("compact"));
        connect(tile, &QPushButton::clicked, this, [this, m] { _flow->selectMethod(m); });
        // Four tiles to a row: the sixth, with i = 5, lands in row 1, column 1, counted from zero.
        grid->addWidget(tile, i / 4, i % 4);
        _tiles << qMakePair(m, tile);
    }
}

// Runs on every render but replaces the chips only when the amounts differ, so ordinary typing
// leaves them in place. With an empty list at the start there is nothing to build.
void CheckoutDialog::_buildChips()
{
    const QList<double> amounts = _flow->quickAmounts();
    if (amounts == _chipAmounts)
        return;
    _chipAmounts = amounts;
    qDeleteAll(_chips);
    _chips.clear();
    for (double amount : amounts) {
        auto *chip = new QPushButton(PosCheckoutFlow::chipText(amount), _chipRow);
        chip->setObjectName(QStringLiteral("quickAmount"));
        chip->setProperty("vornRole", QStringLiteral("chip"));
        connect(chip, &QPushButton::clicked, this, [this, amount] { _flow->chooseQuickAmount(amount); });
        static_cast<QHBoxLayout *>(_chipRow->layout())->addWidget(chip);
        _chips << chip;
    }
}

// Sets each widget from the flow's present state and not from what changed, so it can run at any
// time and repeatedly with the same result.
void CheckoutDialog::_render()
{
    const PosCheckoutFlow &f = *_flow;
    const bool busy = f.busy();
    const VornSemanticColors &c = VornSemanticColors::of(this);
    setSubmitting(busy);
    _due->setValue(f.due());
    if (_tiles.size() != f.visibleMethods().size())
        _buildTiles();
    for (auto &[m, tile] : _tiles) {
        // Mixed is a mode beside method(), which may still name a single method; without the
        // !mixed() test two tiles could be lit at once.
        const bool on = m == PosPayMethod::mixed ? f.mixed() : (!f.mixed() && f.method() == m);
        // An unset property reads as an empty string, so a new, unselected tile needs no work.
        // Style rules that depend on a property are evaluated again only after unpolish and
        // polish, which is worth doing just for the tiles that change.
        if (tile->property("vornVariant").toString() != (on ? QStringLiteral("filled") : QString())) {
            tile->setProperty("vornVariant", on ? QStringLiteral("filled") : QString());
            tile->style()->unpolish(tile);
            tile->style()->polish(tile);
        }
        // Collected WeChat money fixes the method: only its own tile stays.
        tile->setEnabled(!busy && (!f.wechatLocked() || on));
    }
    _collectedNote->setVisible(f.wechatLocked());
    // Without a recorded amount the note falls back on the whole sum due.
    if (f.wechatLocked())
        _collectedNote->setText(QStringLiteral("已收微信 ¥") + moneyNumber(f.collectedAmount().value_or(f.due())) +
                                QStringLiteral("，确认后直接出单，不会再次收款"));
    _mixedPanel->setVisible(f.mixed());
    _mixedStatus->setText(f.mixedStatus());
    _mixedStatus->setStyleSheet(QStringLiteral("color: %1;").arg((f.mixedSettled() ? c.success : c.danger).name()));
    setTextKeepingCursor(_cashPart, f.cashPartText());
    setTextKeepingCursor(_wechatPart, f.wechatPartText());
    _cashPart->setEnabled(!busy);
    // Once WeChat money is in, its part is fixed, while the cash part can still be edited.
    _wechatPart->setEnabled(!busy && !f.wechatLocked());
    for (QPushButton *b : std::as_const(_fillButtons))
        b->setEnabled(!busy && !(f.wechatLocked() && b->objectName().startsWith(QLatin1String("wechat"))));

    // method() can be cash in mixed mode too, where the cash part has its own field, so both
    // conditions are needed.
    _cashPanel->setVisible(!f.mixed() && f.method() == PosPayMethod::cash);
    setTextKeepingCursor(_received, f.receivedText());
    _received->setEnabled(!busy);
    _buildChips();
    for (QPushButton *chip : std::as_const(_chips))
        chip->setEnabled(!busy);
    // An empty value means there is no change to speak of and hides the row; a change of exactly 0
    // has a value and is shown.
    const std::optional<double> change = f.change();
    _changeRow->setVisible(change.has_value());
    _change->setValue(change.value_or(0));
    const std::optional<QString> shortfall = f.shortfallText();
    _shortfall->setVisible(shortfall.has_value());
    _shortfall->setText(shortfall.value_or(QString()));

    setTextKeepingCursor(_remark, f.remark());
    _remark->setEnabled(!busy);
    _error->setVisible(f.error().has_value());
    _error->setText(f.error().value_or(QString()));
    _slowRow->setVisible(f.slow());
    _cancel->setEnabled(!busy);
    _confirm->setEnabled(!busy);
    // The style can react to this property only through the unpolish and polish at the end, so
    // those must stay after it.
    _confirm->setProperty("vornBusy", busy);
    _confirm->setText(busy ? QStringLiteral("处理中…") : QStringLiteral("确认收款"));
    _confirm->setIcon(busy ? QIcon() : VornIcons::icon(QStringLiteral("check"), c.surfaceRaised, 18));
    _confirm->style()->unpolish(_confirm);
    _confirm->style()->polish(_confirm);
}
