/*
 * Edits the unit price and discount of one cart line, showing the resulting amount before anything
 * is written. The lookup by merge key hands a copy of the line to the dialog, and the caller waits
 * for the outcome. Preview and apply read the two fields through the same helpers, so the amount
 * shown and the values written come from one parsing. The cart is changed only on apply;
 * cancelling leaves it as it was.
 */
#include "pos/screens/sale/line_adjust_dialog.h"

#include "core/util/money.h"
#include "pos/screens/sale/adjust_dialog.h"
#include "pos/state/sale/pos_cart.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_money.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QCoro::Task<bool> LineAdjustDialog::ask(QWidget *parent, PosCart *cart, const QString &mergeKey)
{
    std::optional<CartLine> line;
    for (const CartLine &l : cart->lines()) {
        if (l.mergeKey() == mergeKey)
            line = l;
    }
    if (!line)
        co_return false;
    // answer() is constantly true, so an empty result is what marks a dialog left without
    // applying, and it becomes false.
    const std::optional<bool> applied = co_await askDialog(new LineAdjustDialog(cart, *line, parent));
    co_return applied.value_or(false);
}

LineAdjustDialog::LineAdjustDialog(PosCart *cart, const CartLine &line, QWidget *parent)
    : VornDialog(line.name, parent)
    , _cart(cart)
    , _line(line)
    , _priceField(makeAmountEdit(QStringLiteral("linePriceField"), 16, this))
    , _discountField(makeAmountEdit(QStringLiteral("lineDiscountField"), 16, this))
    , _preview(nullptr)
{
    setObjectName(QStringLiteral("lineAdjustDialog"));
    setFixedWidth(360);
    const VornTheme *theme = VornTheme::installed();
    QFont titleFont = VornText::body().font;
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel()->setFont(titleFont);
    titleLabel()->setWordWrap(true);
    titleLabel()->setMaximumHeight(QFontMetrics(titleFont).lineSpacing() * 2 + 2);

    const QString quantity = CartLine::quantityText(line.quantity);
    auto *subtitle = VornLabels::muted(QStringLiteral("数量 ") + quantity + QLatin1Char(' ') + line.unitName +
                                           QStringLiteral(" · 原价 ¥") + moneyNumber(line.price),
                                       this);
    subtitle->setObjectName(QStringLiteral("lineAdjustSubtitle"));
    body()->addWidget(subtitle);

    _priceField->setText(QString::number(line.price, 'f', 2));
    auto *price = new VornField(QStringLiteral("改单价"), _priceField, this);
    price->setHelp(QStringLiteral("仅影响本单这一行，不会改动商品档案"));
    body()->addWidget(price);
    // No discount is shown as an empty field, which _discount() reads back as 0.
    _discountField->setText(line.discount > 0 ? QString::number(line.discount, 'f', 2) : QString());
    auto *discount = new VornField(QStringLiteral("行折扣"), _discountField, this);
    discount->setHelp(QStringLiteral("减免金额，不能超过本行金额"));
    body()->addWidget(discount);

    auto *preview = new QFrame(this);
    preview->setProperty("vornRole", QStringLiteral("card"));
    auto *pv = new QHBoxLayout(preview);
    pv->setContentsMargins(14, 10, 14, 10);
    auto *label = new QLabel(QStringLiteral("本行金额"), preview);
    label->setFont(VornText::titleSmall().font);
    _preview = new VornMoney(0, 22, 700, theme->brandText(), preview);
    _preview->setObjectName(QStringLiteral("linePreviewAmount"));
    pv->addWidget(label);
    pv->addStretch(1);
    pv->addWidget(_preview);
    body()->addWidget(preview);
    body()->addStretch(1);

    QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("lineAdjustCancel"), Action::text);
    QPushButton *applyButton = addAction(QStringLiteral("应用"), QStringLiteral("lineAdjustApply"), Action::filled);
    applyButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(applyButton, &QPushButton::clicked, this, &LineAdjustDialog::apply);
    connect(_priceField, &QLineEdit::textChanged, this, &LineAdjustDialog::_refreshPreview);
    connect(_discountField, &QLineEdit::textChanged, this, &LineAdjustDialog::_refreshPreview);
    // The fields were filled before textChanged was connected, so the first preview has to be
    // computed by hand.
    _refreshPreview();
    _priceField->setFocus();
    _priceField->selectAll();
}

double LineAdjustDialog::_price() const
{
    // An emptied or unreadable price keeps the line's price.
    return typedAmount(_priceField).value_or(_line.price);
}

// Empty or unreadable text means no discount, whereas _price() falls back to the line's own price.
double LineAdjustDialog::_discount() const
{
    return typedAmount(_discountField).value_or(0);
}

void LineAdjustDialog::_refreshPreview()
{
    // Floored at zero: 3 pieces at 10.00 with 35.00 off come to -5.00 and show as 0.
    _preview->setValue(std::max(0.0, _price() * _line.quantity - _discount()));
}

void LineAdjustDialog::apply()
{
    const QString key = _line.mergeKey();
    const double price = _price();
    // An unchanged price is not written. The discount is written every time, since clearing the
    // field must remove an earlier one. The price goes first, so the cart has it before it
    // receives a discount that it caps at the line's amount.
    if (price != _line.price)
        _cart->setPrice(key, std::max(price, 0.0));
    _cart->setLineDiscount(key, std::max(_discount(), 0.0));
    accept();
}
