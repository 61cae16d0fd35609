/*
 * Builds the login form and signs in through the session passed to the constructor. submit()
 * validates the fields, hands over the remember choice and awaits the login; the session's loading
 * state comes back through its changed signal to _syncLoading(), which locks the inputs and shows
 * the spinner. The server button opens an address dialog and passes an accepted address to the
 * session. A successful login is not acted on here: submit() just returns, and only a failure
 * produces a message.
 */
#include "pos/screens/login_screen.h"

#include "core/api/vorn_api_client.h"
#include "core/state/vorn_session.h"
#include "pos/screens/server_address_dialog.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_spinner.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// This QColor constructor ignores the alpha byte, so the colour is opaque whatever the leading FF
// says.
const QColor kBrand(0xFF0E7C6B);

QLabel *textLabel(const QString &text, const QString &objectName, QFont font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(objectName);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(color.name()));
    return l;
}

QLabel *logo(QWidget *parent)
{
    const qreal dpr = parent->devicePixelRatioF();
    // The pixmap is sized in device pixels, yet painted in logical ones once the ratio is set: at
    // a ratio of 1.5 it holds 84x84 pixels while the code below still draws in 56x56. This keeps
    // the logo sharp on scaled screens.
    QPixmap square(qRound(56 * dpr), qRound(56 * dpr));
    square.setDevicePixelRatio(dpr);
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawRoundedRect(QRectF(0, 0, 56, 56), 12, 12);
    // The 28-pixel icon is centred in the 56-pixel square: (56 - 28) / 2 = 14.
    p.drawPixmap(14, 14, VornIcons::pixmap(QStringLiteral("pos"), Qt::white, 28, dpr));
    p.end();
    auto *l = new QLabel(parent);
    l->setObjectName(QStringLiteral("loginLogo"));
    l->setPixmap(square);
    l->setFixedSize(56, 56);
    return l;
}

// A label above the field, the field, and the validator's message below it.
QWidget *fieldBlock(const QString &label, QLineEdit *field, QLabel *error, QWidget *parent)
{
    // Adding the field and the error label to this layout moves them from the screen to the block.
    // The error label starts hidden and takes no height until setError() shows it.
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *caption = new QLabel(label, block);
    caption->setProperty("vornRole", QStringLiteral("fieldLabel"));
    caption->setBuddy(field);
    column->addWidget(caption);
    column->addWidget(field);
    error->setProperty("vornRole", QStringLiteral("fieldError"));
    error->hide();
    column->addWidget(error);
    return block;
}

// An empty message means the field is fine: it hides the label and clears the error look, so the
// same call both sets and removes an error.
void setError(QLineEdit *field, QLabel *error, const QString &message)
{
    error->setText(message);
    error->setVisible(!message.isEmpty());
    field->setProperty("vornError", !message.isEmpty());
    // Qt does not re-evaluate style sheet rules when a dynamic property changes; unpolishing and
    // polishing makes a rule on vornError take effect.
    field->style()->unpolish(field);
    field->style()->polish(field);
}

} // namespace

// _spinner is given _loginButton as its parent, and members are initialised in the order they are
// declared, so the button must be declared before the spinner.
LoginScreen::LoginScreen(VornSession *session, QWidget *parent)
    : QWidget(parent)
    , _session(session)
    , _account(new QLineEdit(this))
    , _password(new QLineEdit(this))
    , _accountError(new QLabel(this))
    , _passwordError(new QLabel(this))
    , _eye(nullptr)
    , _remember(new QCheckBox(QStringLiteral("记住登录"), this))
    , _serverButton(new QPushButton(QStringLiteral("服务器设置"), this))
    , _loginButton(new QPushButton(QStringLiteral("登 录"), this))
    , _spinner(new VornSpinner(18, 2, Qt::white, _loginButton))
{
    setObjectName(QStringLiteral("loginScreen"));
    const VornTheme *theme = VornTheme::installed();
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#loginScreen { background:%1; }").arg(theme->base.surfaceContainerLow.name()));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 24, 24, 24);
    // The factors 1 : 1000 : 1 let the column take nearly all the width until it reaches its
    // maximum, after which the rest is split between the sides. A 1024-pixel window has 976 inside
    // the margins: 420 for the column and about 278 on each side.
    centre->addStretch(1);
    centre->addWidget(_buildForm(), 1000, Qt::AlignVCenter);
    centre->addStretch(1);
    scroll->setWidget(canvas);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(scroll);

    connect(_session, &VornSession::changed, this, &LoginScreen::_syncLoading);
    // The session may already be loading when the screen is built, and changed would not report
    // that again, so the state is read once here.
    _syncLoading();
}

QWidget *LoginScreen::_buildForm()
{
    const VornTheme *theme = VornTheme::installed();
    const VornSemanticColors &sem = theme->semantic;
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("loginColumn"));
    // At most 420 wide; narrower windows get a narrower column, never a sideways scroll.
    column->setMaximumWidth(420);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    v->addWidget(logo(column), 0, Qt::AlignHCenter);
    v->addSpacing(16);
    QFont titleFont = VornText::titleLarge().font;
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::DemiBold);
    v->addWidget(textLabel(QStringLiteral("翎岫 · 收银台"), QStringLiteral("loginTitle"), titleFont,
                           theme->base.onSurface, column),
                 0, Qt::AlignHCenter);
    v->addSpacing(6);
    v->addWidget(textLabel(QStringLiteral("专业进销存 POS 终端"), QStringLiteral("loginSubtitle"),
                           VornText::bodySmall().font, sem.textMuted, column),
                 0, Qt::AlignHCenter);
    v->addSpacing(32);

    _account->setObjectName(QStringLiteral("accountField"));
    _account->addAction(VornIcons::icon(QStringLiteral("person"), theme->base.onSurfaceVariant, 20),
                        QLineEdit::LeadingPosition);
    _account->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _accountError->setObjectName(QStringLiteral("accountError"));
    v->addWidget(fieldBlock(QStringLiteral("账号 / 手机号"), _account, _accountError, column));
    v->addSpacing(16);

    _password->setObjectName(QStringLiteral("passwordField"));
    _password->setEchoMode(QLineEdit::Password);
    _password->addAction(VornIcons::icon(QStringLiteral("lock"), theme->base.onSurfaceVariant, 20),
                         QLineEdit::LeadingPosition);
    _password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _eye = _password->addAction(VornIcons::icon(QStringLiteral("eyeOff"), theme->base.onSurfaceVariant, 20),
                                QLineEdit::TrailingPosition);
    _eye->setObjectName(QStringLiteral("passwordEye"));
    _eye->setToolTip(QStringLiteral("显示密码"));
    connect(_eye, &QAction::triggered, this, &LoginScreen::_toggleObscured);
    _passwordError->setObjectName(QStringLiteral("passwordError"));
    v->addWidget(fieldBlock(QStringLiteral("密码"), _password, _passwordError, column));
    v->addSpacing(8);

    auto *options = new QHBoxLayout;
    _remember->setObjectName(QStringLiteral("rememberLogin"));
    _remember->setChecked(true);
    _serverButton->setObjectName(QStringLiteral("serverSettingsButton"));
    _serverButton->setProperty("vornVariant", QStringLiteral("text"));
    _serverButton->setStyleSheet(QStringLiteral("min-height: 32px; font-size: 13px; color:%1;").arg(kBrand.name()));
    _serverButton->setCursor(Qt::PointingHandCursor);
    options->addWidget(_remember);
    options->addStretch(1);
    options->addWidget(_serverButton);
    v->addLayout(options);
    v->addSpacing(16);

    _loginButton->setObjectName(QStringLiteral("loginButton"));
    _loginButton->setProperty("vornVariant", QStringLiteral("filled"));
    _loginButton->setFixedHeight(48);
    _loginButton->setCursor(Qt::PointingHandCursor);
    // The layout sits inside the button, so the spinner is centred where the caption is drawn;
    // _syncLoading() empties the caption while the spinner shows.
    auto *spinnerRow = new QHBoxLayout(_loginButton);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addWidget(_spinner, 0, Qt::AlignCenter);
    v->addWidget(_loginButton);
    v->addSpacing(28);

    QFont footerFont = VornText::micro().font;
    footerFont.setWeight(QFont::Normal);
    v->addWidget(textLabel(QStringLiteral("版本 1.0.0 · 多企业共用"), QStringLiteral("loginFooter"), footerFont,
                           sem.textFaint, column),
                 0, Qt::AlignHCenter);

    // setFocus has two overloads; qOverload<> picks the one without arguments. Enter in the
    // account field moves on to the password and does not submit.
    connect(_account, &QLineEdit::returnPressed, _password, qOverload<>(&QWidget::setFocus));
    connect(_password, &QLineEdit::returnPressed, this, [this] {
        if (!_session->loading())
            submit();
    });
    // The lambda discards the returned Task; the coroutine has started by then and finishes on its
    // own.
    connect(_loginButton, &QPushButton::clicked, this, [this] { submit(); });
    connect(_serverButton, &QPushButton::clicked, this, [this] { openServerSettings(); });
    return column;
}

bool LoginScreen::rememberLogin() const
{
    return _remember->isChecked();
}

// The icon shows the present state and the tooltip the action a click would take: while hidden, a
// crossed eye with "显示密码".
void LoginScreen::_toggleObscured()
{
    const VornTheme *theme = VornTheme::installed();
    _obscured = !_obscured;
    _password->setEchoMode(_obscured ? QLineEdit::Password : QLineEdit::Normal);
    _eye->setIcon(VornIcons::icon(_obscured ? QStringLiteral("eyeOff") : QStringLiteral("eye"),
                                  theme->base.onSurfaceVariant, 20));
    _eye->setToolTip(_obscured ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
}

// Derives everything from loading() and keeps no state of its own, so it may run on any change of
// the session, however often.
void LoginScreen::_syncLoading()
{
    const bool loading = _session->loading();
    for (QWidget *w : std::initializer_list<QWidget *>{_account, _password, _remember, _serverButton, _loginButton})
        w->setEnabled(!loading);
    _loginButton->setText(loading ? QString() : QStringLiteral("登 录"));
    _spinner->setVisible(loading);
}

// The account is trimmed and the password is not: three spaces fail as an account but pass as a
// password. Both checks run before either message is set, so two empty fields are reported
// together.
bool LoginScreen::_validate()
{
    const bool accountOk = !_account->text().trimmed().isEmpty();
    const bool passwordOk = !_password->text().isEmpty();
    setError(_account, _accountError, accountOk ? QString() : QStringLiteral("请输入账号"));
    setError(_password, _passwordError, passwordOk ? QString() : QStringLiteral("请输入密码"));
    return accountOk && passwordOk;
}

QCoro::Task<> LoginScreen::submit()
{
    QPointer<LoginScreen> self(this);
    // loading() is tested first, so a second submit during a login neither starts another one nor
    // changes the error messages.
    if (_session->loading() || !_validate())
        co_return;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // Cleared: the login lasts for this run only and the next start asks again.
    _session->setPersistLogin(_remember->isChecked());
    // Trimmed as in _validate(), while the password goes out exactly as typed. Both are copied
    // before the wait, so the login does not depend on the fields afterwards.
    const QString account = _account->text().trimmed();
    const QString password = _password->text();
    const bool ok = co_await _session->login(account, password);
    // self is tested before anything of the screen is touched, since the screen may be gone once
    // the login returns.
    if (!self || ok)
        co_return;
    VornToast::error(this, _session->errorMessage().value_or(QStringLiteral("登录失败")));
}

// The dialog is a child of this screen and can disappear with it during the wait, hence a guard
// for each. The current base URL is its starting value.
QCoro::Task<> LoginScreen::openServerSettings()
{
    QPointer<LoginScreen> self(this);
    QPointer<ServerAddressDialog> dialog = new ServerAddressDialog(_session->api()->baseUrl(), this);
    const int result = co_await awaitDialog(dialog);
    if (!self || !dialog)
        co_return;
    const QString address = dialog->address();
    // Comes after the address has been copied and before the result is checked, so a cancelled
    // dialog is freed as well.
    dialog->deleteLater();
    if (result != QDialog::Accepted)
        co_return;
    co_await _session->updateBaseUrl(address);
    // The update is awaited too, so the screen has to be checked a second time before the toast
    // uses it.
    if (!self)
        co_return;
    VornToast::success(this, QStringLiteral("服务器地址已更新"));
}
