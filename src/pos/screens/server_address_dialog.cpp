/*
 * Builds a small form around one line edit, prefilled with the address the caller passes in. The
 * two buttons only close the dialog as accepted or rejected and nothing is stored here, so the
 * caller reads address() after an accept.
 */
#include "pos/screens/server_address_dialog.h"

#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

ServerAddressDialog::ServerAddressDialog(const QString &currentUrl, QWidget *parent)
    : VornDialog(QStringLiteral("服务器地址"), parent)
    , _field(new QLineEdit(currentUrl, this))
{
    setObjectName(QStringLiteral("serverAddressDialog"));
    setMinimumWidth(440);
    const VornTheme *theme = VornTheme::installed();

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
    body()->addWidget(explain);
    body()->addWidget(_field);
    body()->addSpacing(8);

    QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("serverDialogCancel"), Action::text);
    QPushButton *save = addAction(QStringLiteral("保存"), QStringLiteral("serverDialogSave"), Action::filled);
    // The default button of a dialog answers Enter, so typing an address and pressing Enter ends
    // in accept().
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
}

QString ServerAddressDialog::address() const
{
    // Surrounding blanks from a pasted address are dropped; a field holding only spaces gives an
    // empty string, the same as a cleared one.
    return _field->text().trimmed();
}
