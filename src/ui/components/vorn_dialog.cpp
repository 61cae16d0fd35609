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
    if (kind == Action::filled)
        button->setProperty("vornVariant", QStringLiteral("filled"));
    else if (kind == Action::text)
        button->setProperty("vornVariant", QStringLiteral("text"));
    if (leading)
        _actions->insertWidget(_leading++, button);
    else
        _actions->addWidget(button);
    return button;
}
