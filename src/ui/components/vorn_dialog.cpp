/*
 * Lays out the shared dialog frame and holds it open while a request runs. addAction() fills the
 * button row and remembers the text buttons; setSubmitting() disables those and makes reject()
 * return early.
 */
#include "ui/components/vorn_dialog.h"

#include "ui/tokens/vorn_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

VornDialog::VornDialog(const QString &title, QWidget *parent)
    : QDialog(parent)
    , _title(new QLabel(title, this))
    , _body(new QVBoxLayout)
    , _actions(new QHBoxLayout)
{
    setWindowTitle(title);
    _title->setObjectName(QStringLiteral("vornDialogTitle"));
    _title->setFont(VornText::titleMedium().font);
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(12);
    _actions->setSpacing(8);
    // This stretch divides the leading buttons, inserted before it, from the others, appended
    // after it.
    _actions->addStretch(1);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 16);
    root->setSpacing(12);
    root->addWidget(_title);
    root->addLayout(_body, 1);
    root->addLayout(_actions);
}

QPushButton *VornDialog::addAction(const QString &text, const QString &objectName, Action kind, bool leading)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(objectName);
    switch (kind) {
    case Action::filled: button->setProperty("vornVariant", QStringLiteral("filled")); break;
    case Action::danger: button->setProperty("vornVariant", QStringLiteral("danger")); break;
    case Action::text:
        button->setProperty("vornVariant", QStringLiteral("text"));
        _dismissing << button;
        break;
    case Action::outlined: break;
    }
    // _leading is the stretch's index: two leading buttons take 0 and 1, in call order, and push
    // the stretch to 2.
    if (leading)
        _actions->insertWidget(_leading++, button);
    else
        _actions->addWidget(button);
    return button;
}

void VornDialog::setSubmitting(bool submitting)
{
    _submitting = submitting;
    for (QPushButton *b : std::as_const(_dismissing))
        b->setEnabled(!submitting);
}

void VornDialog::reject()
{
    // Esc and the window's close button both arrive here through QDialog. accept() is not held
    // back, so a finished request can still close the dialog.
    if (_submitting)
        return;
    QDialog::reject();
}

int VornDialog::toastInset() const
{
    const QRect row = _actions->geometry();
    // The row has no valid geometry before its first layout, hence the fixed 16. At height 400
    // with the row's top at 350 the inset is 58.
    return row.isValid() ? height() - row.top() + 8 : 16;
}
