#include "pos/screens/server_address_dialog.h"

#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ServerAddressDialog::ServerAddressDialog(const QString &currentUrl, QWidget *parent)
    : QDialog(parent)
    , _field(new QLineEdit(currentUrl, this))
{
    setObjectName(QStringLiteral("serverAddressDialog"));
    setWindowTitle(QStringLiteral("服务器地址"));
    setMinimumWidth(440);
    const VornTheme *theme = VornTheme::installed();

    auto *title = new QLabel(QStringLiteral("服务器地址"), this);
    title->setObjectName(QStringLiteral("serverDialogTitle"));
    title->setFont(VornText::titleMedium().font);
    auto *explain = new QLabel(QStringLiteral("私有化部署或切换环境时修改。留空则使用默认地址。"), this);
    explain->setObjectName(QStringLiteral("serverDialogExplain"));
    QFont ef = VornText::body().font;
    ef.setPixelSize(13);
    explain->setFont(ef);
    explain->setWordWrap(true);

    _field->setObjectName(QStringLiteral("serverAddressField"));
    _field->setPlaceholderText(QStringLiteral("https://pos.example.com/api"));
    _field->addAction(VornIcons::icon(QStringLiteral("server"), theme->base.onSurfaceVariant, 20),
                      QLineEdit::LeadingPosition);
    _field->setClearButtonEnabled(true);

    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("serverDialogCancel"));
    cancel->setProperty("vornVariant", QStringLiteral("text"));
    auto *save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("serverDialogSave"));
    save->setProperty("vornVariant", QStringLiteral("filled"));
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(explain);
    column->addWidget(_field);
    column->addSpacing(8);
    column->addLayout(buttons);
}

QString ServerAddressDialog::address() const
{
    return _field->text().trimmed();
}
