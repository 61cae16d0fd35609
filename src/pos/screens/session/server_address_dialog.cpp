/*
 * Offers one address field and hands its trimmed text back to whoever awaits ask(). Save checks
 * that text with BaseUrl: a problem is shown at the field and the dialog stays open, otherwise it
 * is accepted. The check and the answer both read address(), so the text that was checked is the
 * text the caller gets.
 */
#include "pos/screens/session/server_address_dialog.h"

#include "core/api/base_url.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

QCoro::Task<std::optional<QString>> ServerAddressDialog::ask(const QString &currentUrl, QWidget *parent)
{
    co_return co_await askDialog(new ServerAddressDialog(currentUrl, parent));
}

ServerAddressDialog::ServerAddressDialog(const QString &currentUrl, QWidget *parent)
    : VornDialog(QStringLiteral("服务器地址"), parent)
    , _field(new QLineEdit(currentUrl, this))
    , _block(nullptr)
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
    _block = new VornField(QString(), _field, this);
    // The block is built with an empty caption, so its label is hidden.
    _block->label()->hide();
    _block->errorLabel()->setObjectName(QStringLiteral("serverAddressError"));
    body()->addWidget(explain);
    body()->addWidget(_block);
    body()->addSpacing(8);

    QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("serverDialogCancel"), Action::text);
    QPushButton *save = addAction(QStringLiteral("保存"), QStringLiteral("serverDialogSave"), Action::filled);
    // As the default button, Save is also what Enter in the field presses.
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &ServerAddressDialog::_save);
    // textEdited comes from typing, so an old error goes with the first keystroke after it.
    connect(_field, &QLineEdit::textEdited, this, [this] { _block->setError(QString()); });
}

QString ServerAddressDialog::address() const
{
    // Spaces alone count as empty: "  " gives "", which stands for the default address.
    return _field->text().trimmed();
}

void ServerAddressDialog::_save()
{
    // A bare "host:port/api" would be saved and only fail later as a network error.
    if (const std::optional<QString> problem = BaseUrl::problemWith(address())) {
        // Returning before accept() keeps the typed text on screen for correction.
        _block->setError(*problem);
        _field->setFocus();
        return;
    }
    accept();
}
