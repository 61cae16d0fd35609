/*
 * Lets the cashier enter how much of each item of a past sale comes back and sends that as one
 * return. ask() opens the dialog and waits for it to close; the flow object holds the order, works
 * out the refund and makes the request, while the dialog keeps only the typed texts, keyed by sale
 * item id. An edit recomputes the expected refund from those texts, and an order change in the
 * flow rebuilds the rows around them. submit() locks the dialog while the request runs and closes
 * it only when a refund came back; otherwise the error is shown and the dialog stays open for
 * another try.
 */
#include "pos/screens/returns/return_dialog.h"

#include "core/util/money.h"
#include "pos/state/returns/pos_return_flow.h"
#include "pos/state/sale/cart_line.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_money.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

QCoro::Task<std::optional<PosRefund>> ReturnDialog::ask(QWidget *parent, VornApiClient *api, RecentOrder order,
                                                        bool *outcomeUnknown)
{
    // A QPointer, because the parent may destroy the dialog during the wait; in that case
    // outcomeUnknown is set to false. The caller's bool must stay alive until this coroutine ends.
    QPointer<ReturnDialog> dialog(new ReturnDialog(api, std::move(order), parent));
    auto asking = askDialog(dialog.data());
    const std::optional<PosRefund> refund = co_await std::move(asking);
    // Still there: askDialog only schedules its deletion.
    if (outcomeUnknown)
        *outcomeUnknown = !refund && dialog && dialog->flow()->unsettled();
    co_return refund;
}

ReturnDialog::ReturnDialog(VornApiClient *api, RecentOrder order, QWidget *parent)
    : VornDialog(QStringLiteral("退货 · ") + order.orderNo, parent)
    , _flow(new PosReturnFlow(api, std::move(order), this))
{
    setObjectName(QStringLiteral("returnDialog"));
    setFixedWidth(560);
    const VornSemanticColors &sem = VornSemanticColors::of();
    QLabel *note = VornLabels::muted(QStringLiteral("填写退货数量，未退的产品保持 0"), this);
    body()->addWidget(note);

    auto *rowsHost = new QWidget;
    _rows = new QVBoxLayout(rowsHost);
    _rows->setContentsMargins(0, 0, 6, 0);
    _rows->setSpacing(10);
    auto *scroll = new VornScrollArea(rowsHost, this);
    scroll->setMinimumHeight(120);
    body()->addWidget(scroll, 1);
    // Runs before _total is created, which is why _refreshTotal() tests that pointer; the call at
    // the end of the constructor fills in the first total.
    _buildRows();
    connect(_flow, &PosReturnFlow::orderChanged, this, &ReturnDialog::_buildRows);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(sem.border.name()));
    body()->addWidget(divider);
    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(new QLabel(QStringLiteral("预计退款"), this));
    totalRow->addStretch(1);
    _total = new VornMoney(0, 22, 700, sem.danger, this);
    _total->setObjectName(QStringLiteral("returnRefundTotal"));
    totalRow->addWidget(_total);
    body()->addLayout(totalRow);
    _error = VornLabels::make(QString(), VornLabels::Role::dangerNote, this);
    _error->setObjectName(QStringLiteral("returnError"));
    _error->setWordWrap(true);
    _error->hide();
    body()->addWidget(_error);

    QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("returnCancel"), Action::text);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _confirm = addAction(QStringLiteral("确认退货退款"), QStringLiteral("returnConfirm"), Action::filled);
    // Takes the button out of QDialog's auto-default choice, so that Enter in a quantity field
    // does not pick it and send the return.
    _confirm->setAutoDefault(false);
    connect(_confirm, &QPushButton::clicked, this, [this] { submit(); });
    // Gives the button its first text and icon by the same path that restores them after a
    // request, so _confirm must exist by now.
    _setBusy(false);
    _refreshTotal();
}

void ReturnDialog::_buildRows()
{
    // Read while _fields still points at the old rows. A rebuild thus carries over what was typed
    // for an item that is still returnable, and an item without an earlier field starts at "0".
    const QHash<qint64, QString> typed = _quantities();
    while (QLayoutItem *item = _rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide(); // gone from the picture now, deleted once the loop is free
            w->deleteLater();
        }
        delete item;
    }
    _fields.clear();
    const RecentOrder &order = _flow->order();
    for (const RecentOrderItem &item : order.returnableItems()) {
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(RecentOrder::itemTitle(item), row);
        name->setFont(VornText::body().font);
        texts->addWidget(name);
        // The price shown is the unit price after the order's discount: 20 with a factor of 0.9
        // shows as 18.
        QLabel *price = VornLabels::muted(moneyText(item.unitPrice * order.discountFactor) +
                                              QStringLiteral(" × 可退 ") + CartLine::quantityText(item.quantity),
                                          row);
        price->setObjectName(QStringLiteral("returnable_%1").arg(item.id));
        price->setFont(VornText::caption().font);
        texts->addWidget(price);
        h->addLayout(texts, 1);
        auto *field = new QLineEdit(typed.value(item.id, QStringLiteral("0")), row);
        field->setObjectName(QStringLiteral("returnQty_%1").arg(item.id));
        field->setPlaceholderText(QStringLiteral("退货数"));
        field->setToolTip(QStringLiteral("退货数"));
        field->setAlignment(Qt::AlignRight);
        field->setFixedWidth(90);
        // Only the characters are limited, not the form: "1.5" passes, but so do an empty text and
        // "1..2". The flow receives the raw text and decides what it means.
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), field));
        connect(field, &QLineEdit::textChanged, this, &ReturnDialog::_refreshTotal);
        h->addWidget(field);
        _fields.insert(item.id, field);
        _rows->addWidget(row);
    }
    _rows->addStretch(1);
    _refreshTotal();
}

QHash<qint64, QString> ReturnDialog::_quantities() const
{
    QHash<qint64, QString> out;
    for (auto it = _fields.cbegin(); it != _fields.cend(); ++it)
        out.insert(it.key(), it.value()->text());
    return out;
}

void ReturnDialog::_refreshTotal()
{
    if (_total)
        _total->setValue(_flow->refundTotal(_quantities()));
}

void ReturnDialog::showError(const QString &error)
{
    // An empty text hides the label, which is how submit() clears the error of the previous try.
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
}

void ReturnDialog::_setBusy(bool busy)
{
    // This flag is the one submit() tests to turn away a second call while a request is running.
    setSubmitting(busy);
    for (QLineEdit *f : std::as_const(_fields))
        f->setEnabled(!busy);
    _confirm->setEnabled(!busy);
    _confirm->setText(busy ? QStringLiteral("处理中…") : QStringLiteral("确认退货退款"));
    _confirm->setIcon(busy ? QIcon()
                           : VornIcons::icon(QStringLiteral("undo"), VornTheme::installed()->base.onPrimary, 18));
}

QCoro::Task<> ReturnDialog::submit()
{
    // The dialog can be destroyed while the request is out, so no member may be touched after the
    // co_await until this pointer has been tested.
    QPointer<ReturnDialog> self(this);
    if (submitting())
        co_return;
    showError(QString());
    _setBusy(true);
    auto sending = _flow->submit(_quantities());
    const PosReturnFlow::Outcome outcome = co_await std::move(sending);
    if (!self)
        co_return;
    _setBusy(false);
    if (outcome.refund) {
        // Stored before accept(), so that answer() already holds the refund when the dialog
        // closes.
        _refund = outcome.booked();
        accept();
        co_return;
    }
    showError(outcome.error.value_or(QString()));
}
