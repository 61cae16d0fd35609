/*
 * Builds the small form shown before a cart is parked: a tinted summary of the cart and a one-line
 * note under it. The cart is read once, in the constructor, so the summary does not follow later
 * changes to it. ask() creates the dialog and awaits it, and answer() supplies the note. Nothing
 * here parks the order; the caller gets the note back and acts on it.
 */
#include "pos/screens/holds/hold_dialog.h"

#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_money.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QCoro::Task<std::optional<QString>> HoldDialog::ask(QWidget *parent, PosCart *cart)
{
    auto asking = askDialog(new HoldDialog(cart, parent));
    co_return co_await std::move(asking);
}

HoldDialog::HoldDialog(PosCart *cart, QWidget *parent)
    : VornDialog(QStringLiteral("挂单暂存"), parent)
{
    setObjectName(QStringLiteral("holdDialog"));
    setFixedWidth(380);
    const VornTheme *theme = VornTheme::installed();
    const QColor ink = theme->brandText();

    auto *summary = new QFrame(this);
    summary->setObjectName(QStringLiteral("holdSummary"));
    summary->setStyleSheet(
        QStringLiteral("#holdSummary{background:%1; border-radius:8px;} #holdSummary QLabel{color:%2;}")
            .arg(theme->base.primaryContainer.name(), ink.name()));
    auto *row = new QHBoxLayout(summary);
    row->setContentsMargins(14, 12, 14, 12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The first number counts cart lines, the second is the total quantity rounded to no decimals:
    // 2 lines holding 2.4 in total read "2 种 / 2 件".
    auto *count = new QLabel(QString::number(cart->lines().size()) + QStringLiteral(" 种 / ") +
                                 QString::number(cart->totalQuantity(), 'f', 0) + QStringLiteral(" 件"),
                             summary);
    count->setObjectName(QStringLiteral("holdSummaryCount"));
    count->setFont(VornText::bodySmall().font);
    auto *customer = new QLabel(cart->customerName().value_or(QStringLiteral("散客")), summary);
    customer->setObjectName(QStringLiteral("holdSummaryCustomer"));
    customer->setFont(VornText::label().font);
    texts->addWidget(count);
    texts->addWidget(customer);
    row->addLayout(texts, 1);
    auto *amount = new VornMoney(cart->payable(), 20, 700, ink, summary);
    amount->setObjectName(QStringLiteral("holdSummaryAmount"));
    row->addWidget(amount);
    body()->addWidget(summary);

    _notes = new QLineEdit(this);
    _notes->setObjectName(QStringLiteral("holdNotes"));
    _notes->setPlaceholderText(QStringLiteral("如：3 号桌 / 张姐去取钱"));
    // The field itself stops input at the session's limit, and trimming in answer() can only
    // shorten the text, so a longer note never leaves here.
    _notes->setMaxLength(PosSaleSession::kHoldNotesMax);
    body()->addWidget(new VornField(QStringLiteral("备注（建议填写）"), _notes, this));

    addAction(QStringLiteral("取消"), QStringLiteral("holdCancel"), Action::text);
    QPushButton *confirm = addAction(QStringLiteral("确认挂单"), QStringLiteral("holdConfirm"), Action::filled);
    confirm->setIcon(VornIcons::icon(QStringLiteral("pause"), theme->base.onPrimary, 18));
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    // The button is found by the name given to addAction above. The two strings must stay equal,
    // or findChild returns null and cancel is left unconnected.
    connect(findChild<QPushButton *>(QStringLiteral("holdCancel")), &QPushButton::clicked, this, &QDialog::reject);
    connect(_notes, &QLineEdit::returnPressed, this, &QDialog::accept);
    _notes->setFocus();
}

// Gives a value even for an empty note, so an empty string means "confirmed without a note", not
// "cancelled".
std::optional<QString> HoldDialog::answer() const
{
    return _notes->text().trimmed();
}
