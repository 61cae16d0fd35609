/*
 * Edits the reductions that apply to a whole sale and shows what is left to pay. Two kinds of
 * input live side by side: the coupon and the points switch change the cart at once, while the
 * order discount and the round-off stay in their fields until apply() stores them, except that
 * autoRoundOff() already goes through the cart. When the cart reports a change, _sync() redraws
 * the rows that mirror it but leaves the two amount fields alone. _refreshPreview() then joins the
 * cart's figures with the typed ones, and it also runs whenever either field's text changes.
 */
#include "pos/screens/sale/adjust_dialog.h"

#include "core/util/money.h"
#include "pos/state/sale/pos_cart.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_spinner.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

// An amount for a field: 2 decimals, or empty when there is nothing.
QString fieldAmount(double value)
{
    // Zero and negative amounts give an empty text, so the field appears unfilled instead of
    // showing 0.00; 8.5 becomes "8.50".
    return value > 0 ? QString::number(value, 'f', 2) : QString();
}

void colourText(QLabel *label, const QColor &color)
{
    label->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(color.name()));
}

// A label at the left and an amount at the right.
QWidget *amountRow(const QString &label, const QString &name, QLabel **labelOut, QLabel **amountOut, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *l = new QLabel(label, row);
    l->setObjectName(name + QStringLiteral("Label"));
    l->setFont(VornText::bodySmall().font);
    auto *a = new QLabel(row);
    a->setObjectName(name);
    a->setFont(VornText::money(14, 600).font);
    h->addWidget(l);
    h->addStretch(1);
    h->addWidget(a);
    // labelOut may be null when the caller does not need the label. amountOut is written without a
    // test, so a caller has to pass one.
    if (labelOut)
        *labelOut = l;
    *amountOut = a;
    return row;
}

} // namespace

// Builds a money field with the currency sign drawn as a label inside it, so the sign is never
// part of text() and typedAmount() can parse the text as it is. The label starts at 14 and is 20
// wide, which together make the 34 pixels of left padding; change one and the others have to
// follow.
QLineEdit *makeAmountEdit(const QString &objectName, int fontPx, QWidget *parent)
{
    const VornTheme *theme = VornTheme::installed();
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    // Limits the characters, not the form: "1.2.3" can be typed, and typedAmount() then reports no
    // amount.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edit));
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit->setStyleSheet(QStringLiteral("QLineEdit { font-size:%1px; font-weight:600; padding-left:34px; }"
                                       "QLineEdit:focus { padding-left:33px; }")
                            .arg(fontPx));
    auto *prefix = new QLabel(QStringLiteral("¥ "), edit);
    prefix->setObjectName(objectName + QStringLiteral("Prefix"));
    QFont font = VornText::money(fontPx, 500).font;
    prefix->setFont(font);
    colourText(prefix, theme->base.onSurfaceVariant);
    // Lets a click on the sign reach the field beneath it, so that it takes the focus and places
    // the cursor.
    prefix->setAttribute(Qt::WA_TransparentForMouseEvents);
    prefix->move(14, 0);
    prefix->setFixedWidth(20);
    // The prefix follows the field's height.
    prefix->setFixedHeight(edit->sizeHint().height());
    prefix->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    return edit;
}

// Returns nothing for an empty or malformed text, which lets a caller tell that apart from a typed
// zero. The callers in this dialog treat both as zero.
std::optional<double> typedAmount(const QLineEdit *edit)
{
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Closing the dialog without an answer counts as false. False does not mean that the cart is as it
// was before: a coupon or a points choice made in the dialog has already reached it.
QCoro::Task<bool> AdjustDialog::ask(QWidget *parent, PosCart *cart, VornApiClient *api)
{
    const std::optional<bool> applied = co_await askDialog(new AdjustDialog(cart, api, parent));
    co_return applied.value_or(false);
}

AdjustDialog::AdjustDialog(PosCart *cart, VornApiClient *api, QWidget *parent)
    : VornDialog(QStringLiteral("整单调整"), parent)
    , _cart(cart)
    , _coupons(api)
{
    setObjectName(QStringLiteral("adjustDialog"));
    setFixedWidth(400);
    const VornTheme *theme = VornTheme::installed();
    const VornSemanticColors &sem = theme->semantic;

    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 8, 4);
    v->setSpacing(10);

    QLabel *subtotalLabel = nullptr;
    v->addWidget(
        amountRow(QStringLiteral("商品小计"), QStringLiteral("adjustSubtotal"), &subtotalLabel, &_subtotal, content));
    colourText(_subtotal, sem.textMuted);
    _lineDiscountRow =
        amountRow(QStringLiteral("行折扣合计"), QStringLiteral("adjustLineDiscount"), nullptr, &_lineDiscount, content);
    colourText(_lineDiscount, sem.danger);
    v->addWidget(_lineDiscountRow);

    // The coupon: checked by the server, applied to the cart at once.
    _couponCode = new QLineEdit(content);
    _couponCode->setObjectName(QStringLiteral("couponField"));
    _couponCode->addAction(VornIcons::icon(QStringLiteral("coupon"), theme->base.onSurfaceVariant, 20),
                           QLineEdit::LeadingPosition);
    _couponButton = new QPushButton(QStringLiteral("核销"), content);
    _couponButton->setObjectName(QStringLiteral("couponButton"));
    _couponButton->setProperty("vornVariant", QStringLiteral("filled"));
    _couponButton->setProperty("vornDensity", QStringLiteral("compact"));
    _couponButton->setFixedHeight(44);
    _couponButton->setAutoDefault(false);
    _couponSpinner = new VornSpinner(16, 2, QColor(), _couponButton);
    _couponSpinner->setObjectName(QStringLiteral("couponSpinner"));
    // The layout centres the spinner on the button itself; _setValidating() empties the button's
    // text while the spinner is shown, so the two do not overlap.
    auto *spinnerLayout = new QHBoxLayout(_couponButton);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(_couponSpinner, 0, Qt::AlignCenter);
    _couponSpinner->hide();
    _couponField = new VornField(QStringLiteral("优惠券码"), _couponCode, content, _couponButton);
    _couponField->errorLabel()->setObjectName(QStringLiteral("couponError"));
    v->addWidget(_couponField);
    _couponSuccess = new QLabel(content);
    _couponSuccess->setObjectName(QStringLiteral("couponSuccess"));
    _couponSuccess->setWordWrap(true);
    _couponSuccess->setFont(VornText::caption().font);
    colourText(_couponSuccess, sem.success);
    _couponSuccess->hide();
    v->addWidget(_couponSuccess);

    // The member's points.
    _pointsRow = new QFrame(content);
    _pointsRow->setObjectName(QStringLiteral("pointsRow"));
    auto *ph = new QHBoxLayout(_pointsRow);
    ph->setContentsMargins(10, 8, 10, 8);
    ph->setSpacing(10);
    auto *star = new QLabel(_pointsRow);
    star->setPixmap(VornIcons::pixmap(QStringLiteral("star"), sem.warning, 20, devicePixelRatioF()));
    ph->addWidget(star);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _pointsTitle = new QLabel(_pointsRow);
    _pointsTitle->setObjectName(QStringLiteral("pointsTitle"));
    _pointsTitle->setFont(VornText::label().font);
    _pointsNote = VornLabels::muted(QString(), _pointsRow);
    _pointsNote->setObjectName(QStringLiteral("pointsNote"));
    texts->addWidget(_pointsTitle);
    texts->addWidget(_pointsNote);
    ph->addLayout(texts, 1);
    _pointsSwitch = new VornSwitch(_pointsRow);
    _pointsSwitch->setObjectName(QStringLiteral("pointsSwitch"));
    ph->addWidget(_pointsSwitch);
    v->addWidget(_pointsRow);

    _memberRow = amountRow(QString(), QStringLiteral("adjustMember"), &_memberLabel, &_memberAmount, content);
    colourText(_memberAmount, sem.danger);
    v->addWidget(_memberRow);

    _couponRow = new QWidget(content);
    auto *cv = new QVBoxLayout(_couponRow);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(0);
    cv->addWidget(amountRow(QString(), QStringLiteral("adjustCoupon"), &_couponLabel, &_couponAmount, _couponRow));
    colourText(_couponAmount, sem.danger);
    auto *removeCoupon = new QPushButton(QStringLiteral("移除券"), _couponRow);
    removeCoupon->setObjectName(QStringLiteral("removeCouponButton"));
    removeCoupon->setProperty("vornVariant", QStringLiteral("text"));
    removeCoupon->setProperty("vornDensity", QStringLiteral("small"));
    removeCoupon->setIcon(VornIcons::icon(QStringLiteral("close"), theme->brandText(), 16));
    removeCoupon->setAutoDefault(false);
    cv->addWidget(removeCoupon, 0, Qt::AlignRight);
    v->addWidget(_couponRow);

    _discount = makeAmountEdit(QStringLiteral("orderDiscountField"), 18, content);
    auto *discountField = new VornField(QStringLiteral("整单优惠金额"), _discount, content);
    discountField->setHelp(QStringLiteral("例如满 100 减 10，直接填 10"));
    v->addWidget(discountField);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (double rate : kRates) {
        // The label gives the share still paid, in tenths: a rate of 0.95 becomes 95, then 9.5,
        // and reads "9.5 折". Rounding first removes floating-point noise from the product.
        const QString label = QString::number(std::round(rate * 100) / 10, 'f', 1) + QStringLiteral(" 折");
        auto *chip = new QPushButton(label, content);
        chip->setObjectName(QStringLiteral("rateChip%1").arg(qRound(rate * 100)));
        chip->setProperty("vornRole", QStringLiteral("chip"));
        chip->setAutoDefault(false);
        chips->addWidget(chip);
        connect(chip, &QPushButton::clicked, this, [this, rate] { applyRate(rate); });
    }
    chips->addStretch(1);
    v->addLayout(chips);

    _roundOff = makeAmountEdit(QStringLiteral("roundOffField"), 18, content);
    auto *autoRound = new QPushButton(QStringLiteral("一键抹零"), content);
    autoRound->setObjectName(QStringLiteral("autoRoundOffButton"));
    autoRound->setAutoDefault(false);
    v->addWidget(new VornField(QStringLiteral("抹零"), _roundOff, content, autoRound));

    auto *preview = new QFrame(content);
    preview->setObjectName(QStringLiteral("adjustPreview"));
    preview->setProperty("vornRole", QStringLiteral("card"));
    auto *pv = new QHBoxLayout(preview);
    pv->setContentsMargins(14, 10, 14, 10);
    auto *previewLabel = new QLabel(QStringLiteral("调整后应收"), preview);
    previewLabel->setFont(VornText::titleSmall().font);
    _preview = new VornMoney(0, 24, 700, theme->brandText(), preview);
    _preview->setObjectName(QStringLiteral("adjustPreviewAmount"));
    pv->addWidget(previewLabel);
    pv->addStretch(1);
    pv->addWidget(_preview);
    v->addWidget(preview);
    v->addStretch(1);

    auto *scroll = new VornScrollArea(content, this);
    scroll->setObjectName(QStringLiteral("adjustScroll"));
    body()->addWidget(scroll, 1);
    QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("adjustCancel"), Action::text);
    QPushButton *applyButton = addAction(QStringLiteral("应用"), QStringLiteral("adjustApply"), Action::filled);
    // Enter belongs to the coupon field; nothing else in the dialog answers it.
    cancel->setAutoDefault(false);
    applyButton->setAutoDefault(false);

    // The fields are filled from the cart only here, before their signals are connected, so the
    // preview is not worked out on half-filled input; the _sync() call at the end draws it once.
    // Later cart changes do not overwrite what is being typed.
    _discount->setText(fieldAmount(_cart->orderDiscount()));
    _roundOff->setText(fieldAmount(_cart->roundOff()));

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(applyButton, &QPushButton::clicked, this, &AdjustDialog::apply);
    connect(_couponButton, &QPushButton::clicked, this, [this] { applyCoupon(); });
    connect(_couponCode, &QLineEdit::returnPressed, this, [this] { applyCoupon(); });
    // Turns the code to upper case as it is typed. textEdited is not emitted by setText(), so the
    // correction does not call itself. setText() moves the cursor to the end, which would disturb
    // an edit in the middle of the code, so the position is put back.
    connect(_couponCode, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        const int at = _couponCode->cursorPosition();
        _couponCode->setText(upper);
        _couponCode->setCursorPosition(at);
    });
    // Clears the cart's coupon together with the typed code and the message, so no success note
    // stays behind for a coupon that is gone.
    connect(removeCoupon, &QPushButton::clicked, this, [this] {
        _cart->clearCoupon();
        _couponCode->clear();
        _setCouponMessage(QString(), false);
    });
    // Goes straight to the cart without waiting for apply(). The way back is _sync(), which blocks
    // the switch's signals while it sets the state.
    connect(_pointsSwitch, &VornSwitch::toggled, _cart, &PosCart::setUsePoints);
    connect(autoRound, &QPushButton::clicked, this, &AdjustDialog::autoRoundOff);
    connect(_discount, &QLineEdit::textChanged, this, &AdjustDialog::_refreshPreview);
    connect(_roundOff, &QLineEdit::textChanged, this, &AdjustDialog::_refreshPreview);
    connect(_cart, &PosCart::changed, this, &AdjustDialog::_sync);
    _sync();
    resize(400, 720);
}

// The goods total after line discounts only: 120 with 20 of line discounts gives 100. Rate chips
// and the coupon check work from this figure, while the preview and the limits in apply() start
// from the cart's discountBase().
double AdjustDialog::_grossBeforeOrderDiscount() const
{
    return _cart->subtotal() - _cart->lineDiscountTotal();
}

// Brings every row that mirrors the cart up to date and ends with the preview. Texts are set even
// on rows that are hidden, so a row is already correct when it appears.
void AdjustDialog::_sync()
{
    const VornTheme *theme = VornTheme::installed();
    _subtotal->setText(moneyText(_cart->subtotal()));
    _lineDiscountRow->setVisible(_cart->lineDiscountTotal() > 0);
    _lineDiscount->setText(QStringLiteral("-¥") + moneyNumber(_cart->lineDiscountTotal()));

    // Points are offered only when the sale has a customer and that customer has some to use.
    const bool points = _cart->customerId().has_value() && _cart->customerPoints() > 0;
    _pointsRow->setVisible(points);
    _pointsTitle->setText(QStringLiteral("可用 %1 积分").arg(_cart->customerPoints()));
    const bool using_ = _cart->usePoints();
    _pointsNote->setText(using_ ? QStringLiteral("本单抵扣 %1 分 ≈ -¥").arg(_cart->pointToUse()) +
                                      moneyNumber(_cart->pointDeductionAmount())
                                : QStringLiteral("10 分抵 ¥1，按需勾选使用"));
    {
        // Without the blocker, setChecked() would emit toggled and send the value just read from
        // the cart back into it, from within the cart's own change signal.
        const QSignalBlocker block(_pointsSwitch);
        _pointsSwitch->setChecked(using_);
    }
    // The selector names the frame, so the highlight is not inherited by the labels and the switch
    // inside it.
    _pointsRow->setStyleSheet(QStringLiteral("QFrame#pointsRow { background:%1; border-radius:8px; }")
                                  .arg(using_ ? theme->base.primaryContainer.name() : QStringLiteral("transparent")));

    _memberRow->setVisible(_cart->memberDiscountAmount() > 0);
    _memberLabel->setText(QStringLiteral("会员折扣（") + QString::number(_cart->memberDiscountRate(), 'f', 0) +
                          QStringLiteral("%）"));
    _memberAmount->setText(QStringLiteral("-¥") + moneyNumber(_cart->memberDiscountAmount()));

    // Both are required: a coupon that takes nothing off gets no row, and the remove button inside
    // the row is hidden along with it.
    _couponRow->setVisible(_cart->couponId().has_value() && _cart->couponDiscount() > 0);
    _couponLabel->setText(QStringLiteral("优惠券（") + _cart->couponCode() + QStringLiteral("）"));
    _couponAmount->setText(QStringLiteral("-¥") + moneyNumber(_cart->couponDiscount()));
    _refreshPreview();
}

// Shows the amount due as if the typed values were already applied. With a discount base of 100, a
// discount of 10, a round-off of 0.50 and points worth 2, the preview reads 87.50. An unreadable
// field counts as zero, and reductions larger than the base stop at zero.
void AdjustDialog::_refreshPreview()
{
    const double left = _cart->discountBase() - typedAmount(_discount).value_or(0) -
                        typedAmount(_roundOff).value_or(0) - _cart->pointDeductionAmount();
    _preview->setValue(std::max(0.0, left));
}

// Turns a rate into an amount off and puts it in the discount field: 100 at a rate of 0.9 fills in
// 10.00. Only the field changes, which refreshes the preview; the cart gets the value later from
// apply(). The amount is fixed at the moment of the click and does not follow later changes in the
// cart.
void AdjustDialog::applyRate(double rate)
{
    const double amount = PosCart::roundTo2(_grossBeforeOrderDiscount() * (1 - rate));
    _discount->setText(fieldAmount(amount));
}

void AdjustDialog::autoRoundOff()
{
    // The cart's autoRoundOff() takes no argument and can work only from what the cart holds, so
    // the typed discount is stored first. Without this the round-off would be worked out for the
    // old discount. The result is then read back into its field.
    _cart->setOrderDiscount(typedAmount(_discount).value_or(0));
    _cart->autoRoundOff();
    _roundOff->setText(fieldAmount(_cart->roundOff()));
}

// Limits the typed pair to what the sale can bear, stores it and closes the dialog as accepted.
// The discount is served first and the round-off gets only what remains: with a base of 50, a
// typed discount of 60 is stored as 50 and a round-off of 5 as 0.
void AdjustDialog::apply()
{
    // std::clamp needs an upper bound that is not below the lower one. The max() ensures that
    // here, and a discount of at most base ensures it for the round-off.
    const double base = std::max(0.0, _cart->discountBase());
    const double discount = std::clamp(typedAmount(_discount).value_or(0), 0.0, base);
    const double roundOff = std::clamp(typedAmount(_roundOff).value_or(0), 0.0, base - discount);
    // The cart caps the order discount by the round-off it holds: the old round-off goes first so
    // that the typed pair is stored as typed.
    _cart->setRoundOff(0);
    _cart->setOrderDiscount(discount);
    _cart->setRoundOff(roundOff);
    accept();
}

// Fills one of two places and clears the other, so a success note and an error are never shown
// together. An empty message clears both.
void AdjustDialog::_setCouponMessage(const QString &message, bool success)
{
    _couponSuccess->setText(success ? message : QString());
    _couponSuccess->setVisible(success && !message.isEmpty());
    _couponField->setError(success ? QString() : message);
}

void AdjustDialog::_setValidating(bool validating)
{
    _validating = validating;
    _couponCode->setEnabled(!validating);
    _couponButton->setEnabled(!validating);
    _couponButton->setText(validating ? QString() : QStringLiteral("核销"));
    _couponButton->setProperty("vornBusy", validating);
    // Qt does not look at a style sheet's property selectors again when a dynamic property
    // changes, so the button is unpolished and polished to pick up vornBusy.
    _couponButton->style()->unpolish(_couponButton);
    _couponButton->style()->polish(_couponButton);
    _couponSpinner->setVisible(validating);
}

// Checks the typed code with the server and, if it is accepted, puts the coupon into the cart
// without waiting for apply(). The server's message is shown either way, as a success note or as
// the field's error.
QCoro::Task<> AdjustDialog::applyCoupon()
{
    // Both Enter and the button lead here, and this test keeps one check running at a time.
    if (_validating)
        co_return;
    const QString code = _couponCode->text().trimmed();
    if (code.isEmpty()) {
        _setCouponMessage(QStringLiteral("请输入优惠券码"), false);
        co_return;
    }
    // The dialog may be closed and deleted while the check is out; the result is then dropped and
    // the cart is not changed.
    QPointer<AdjustDialog> self(this);
    _setValidating(true);
    _setCouponMessage(QString(), false);
    // The amount sent leaves out the order discount, the round-off and the points, so the check
    // does not depend on what is typed in the other fields.
    auto checking = _coupons.validate(code, _grossBeforeOrderDiscount());
    const CouponCheck check = co_await std::move(checking);
    if (!self)
        co_return;
    // Unlocks the field and the button for both results, so a rejected code can be corrected and
    // sent again.
    _setValidating(false);
    if (check.accepted)
        _cart->applyCoupon(code, check.couponId, check.discount);
    _setCouponMessage(check.message, check.accepted);
}
