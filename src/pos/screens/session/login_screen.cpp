/*
 * Draws the login form and drives the session from it. The session owns the loading state: its
 * changed signal runs _syncLoading(), which locks the inputs and swaps the button text for a
 * spinner, so the handlers here don't switch widgets themselves. Login, server change and keychain
 * check are coroutines that may outlive the widget, so each holds a QPointer and tests it after
 * every wait before touching a member. The form sits on a canvas that starts directly in the root
 * layout and moves into a scroll area the first time the window is too short for it.
 */
#include "pos/screens/session/login_screen.h"

#include "core/session/vorn_session.h"
#include "pos/screens/session/server_address_dialog.h"
#include "ui/components/vorn_brand.h"
#include "ui/components/vorn_form.h"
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
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

// Members are initialised in the order the class declares them, and the spinner takes _loginButton
// as its parent, so the button has to stay declared before it.
LoginScreen::LoginScreen(VornSession *session, QWidget *parent)
    : QWidget(parent)
    , _session(session)
    , _canvas(new QWidget(this))
    , _root(new QVBoxLayout(this))
    , _account(new QLineEdit(this))
    , _password(new QLineEdit(this))
    , _accountField(nullptr)
    , _passwordField(nullptr)
    , _eye(nullptr)
    , _remember(new QCheckBox(QStringLiteral("记住登录"), this))
    , _serverButton(new QPushButton(QStringLiteral("服务器设置"), this))
    , _loginButton(new QPushButton(QStringLiteral("登 录"), this))
    , _spinner(new VornSpinner(18, 2, VornTheme::installed()->base.onPrimary, _loginButton))
{
    setObjectName(QStringLiteral("loginScreen"));
    // The screen fills its own background, so the window under it skips a fill of its own.
    setAttribute(Qt::WA_OpaquePaintEvent);

    _canvas->setObjectName(QStringLiteral("loginCanvas"));
    _canvas->setProperty("vornRole", QStringLiteral("transparent"));
    auto *centre = new QHBoxLayout(_canvas);
    centre->setContentsMargins(24, 24, 24, 24);
    centre->addStretch(1);
    // The factor of 1000 against 1 on each side gives the column nearly all the width until it
    // reaches its maximum of 420; the side stretches share the rest. In a window 1024 wide, 976
    // remain inside the margins, leaving about 278 on each side. The alignment is vertical only,
    // because a horizontal one would stop the column from filling its share.
    centre->addWidget(_buildForm(_canvas), 1000, Qt::AlignVCenter);
    centre->addStretch(1);
    _root->setContentsMargins(0, 0, 0, 0);
    // Never a minimum from the form, even as a window of its own: a short screen scrolls it.
    _root->setSizeConstraint(QLayout::SetNoConstraint);
    _root->addWidget(_canvas);

    connect(_session, &VornSession::changed, this, &LoginScreen::_syncLoading);
    // The signal reports later changes only, so this call draws the state the session is in
    // already.
    _syncLoading();
}

// Runs once, queued by the first paint. When a store is available nothing changes; otherwise the
// option is turned off for the life of this screen, as nothing sets _noKeychain back.
QCoro::Task<> LoginScreen::checkSecureStore()
{
    QPointer<LoginScreen> self(this);
    auto asking = _session->secureStoreAvailable();
    const bool available = co_await std::move(asking);
    if (!self || available)
        co_return;
    // Set before _syncLoading(), which reads it to keep the checkbox disabled.
    _noKeychain = true;
    // submit() hands this box's state to the session, so unchecking it makes the next login one
    // that isn't persisted.
    _remember->setChecked(false);
    _keychainNote->show();
    _syncLoading();
}

// Lays out the widgets the constructor made and creates the rest, including _eye, both VornField
// wrappers and _keychainNote. It has to run before the first _syncLoading() and before
// checkSecureStore(), which uses the note.
QWidget *LoginScreen::_buildForm(QWidget *parent)
{
    const VornTheme *theme = VornTheme::installed();
    auto *column = new QWidget(parent);
    column->setObjectName(QStringLiteral("loginColumn"));
    column->setProperty("vornRole", QStringLiteral("transparent"));
    // At most 420 wide; narrower windows get a narrower column, never a sideways scroll.
    column->setMaximumWidth(420);
    // Vertically the column never grows past its size hint, so spare height stays outside the
    // form.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    QLabel *mark = VornBrand::mark(column);
    mark->setObjectName(QStringLiteral("loginLogo"));
    v->addWidget(mark, 0, Qt::AlignHCenter);
    v->addSpacing(16);
    QLabel *title = VornBrand::title(column);
    title->setObjectName(QStringLiteral("loginTitle"));
    v->addWidget(title, 0, Qt::AlignHCenter);
    v->addSpacing(6);
    QLabel *subtitle = VornLabels::muted(QStringLiteral("专业进销存 POS 终端"), column);
    subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    subtitle->setFont(VornText::bodySmall().font);
    v->addWidget(subtitle, 0, Qt::AlignHCenter);
    v->addSpacing(32);

    const QColor iconColor = theme->base.onSurfaceVariant;
    _account->setObjectName(QStringLiteral("accountField"));
    _account->addAction(VornIcons::icon(QStringLiteral("person"), iconColor, 20), QLineEdit::LeadingPosition);
    _account->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _accountField = new VornField(QStringLiteral("账号 / 手机号"), _account, column);
    _accountField->errorLabel()->setObjectName(QStringLiteral("accountError"));
    v->addWidget(_accountField);
    v->addSpacing(16);

    _password->setObjectName(QStringLiteral("passwordField"));
    _password->setEchoMode(QLineEdit::Password);
    _password->addAction(VornIcons::icon(QStringLiteral("lock"), iconColor, 20), QLineEdit::LeadingPosition);
    _password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _eye = _password->addAction(VornIcons::icon(QStringLiteral("eyeOff"), iconColor, 20), QLineEdit::TrailingPosition);
    _eye->setObjectName(QStringLiteral("passwordEye"));
    _eye->setToolTip(QStringLiteral("显示密码"));
    connect(_eye, &QAction::triggered, this, &LoginScreen::_toggleObscured);
    _passwordField = new VornField(QStringLiteral("密码"), _password, column);
    _passwordField->errorLabel()->setObjectName(QStringLiteral("passwordError"));
    v->addWidget(_passwordField);
    v->addSpacing(8);

    auto *options = new QHBoxLayout;
    _remember->setObjectName(QStringLiteral("rememberLogin"));
    _remember->setChecked(true);
    _serverButton->setObjectName(QStringLiteral("serverSettingsButton"));
    _serverButton->setProperty("vornVariant", QStringLiteral("text"));
    _serverButton->setProperty("vornDensity", QStringLiteral("small"));
    _serverButton->setCursor(Qt::PointingHandCursor);
    options->addWidget(_remember);
    options->addStretch(1);
    options->addWidget(_serverButton);
    v->addLayout(options);
    _keychainNote = VornLabels::muted(QStringLiteral("此电脑没有可用的系统钥匙串，下次启动需要重新登录"), column);
    _keychainNote->setObjectName(QStringLiteral("keychainNote"));
    _keychainNote->setFont(VornText::caption().font);
    _keychainNote->setWordWrap(true);
    _keychainNote->hide();
    v->addWidget(_keychainNote);
    v->addSpacing(16);

    _loginButton->setObjectName(QStringLiteral("loginButton"));
    _loginButton->setProperty("vornVariant", QStringLiteral("filled"));
    _loginButton->setFixedHeight(48);
    _loginButton->setCursor(Qt::PointingHandCursor);
    // Enter on the focused button logs in, as a click does.
    _loginButton->setAutoDefault(true);
    // A layout on the button itself keeps the spinner centred whatever the button's width;
    // _syncLoading() blanks the text so the two don't overlap.
    auto *spinnerRow = new QHBoxLayout(_loginButton);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addWidget(_spinner, 0, Qt::AlignCenter);
    v->addWidget(_loginButton);
    v->addSpacing(28);

    QLabel *footer = VornLabels::faint(QStringLiteral("版本 1.0.0 · 多企业共用"), column);
    footer->setObjectName(QStringLiteral("loginFooter"));
    QFont footerFont = VornText::micro().font;
    footerFont.setWeight(QFont::Normal);
    footer->setFont(footerFont);
    v->addWidget(footer, 0, Qt::AlignHCenter);

    connect(_account, &QLineEdit::returnPressed, _password, qOverload<>(&QWidget::setFocus));
    connect(_password, &QLineEdit::returnPressed, this, [this] {
        if (!_session->loading())
            submit();
    });
    // The returned task is dropped here and in the handler below: a QCoro coroutine starts at once
    // and carries on without anyone awaiting it.
    connect(_loginButton, &QPushButton::clicked, this, [this] { submit(); });
    connect(_serverButton, &QPushButton::clicked, this, [this] { openServerSettings(); });
    return column;
}

// Focus is left alone when the password field already has it, or when a running login has the
// account field disabled.
void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The cashier starts typing the account at once.
    if (_account->isEnabled() && !_password->hasFocus())
        _account->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::paintEvent(QPaintEvent *event)
{
    // With WA_OpaquePaintEvent set Qt erases nothing beforehand, so the whole exposed rectangle
    // must be filled here or stale pixels would remain.
    QPainter(this).fillRect(event->rect(), VornTheme::installed()->base.surfaceContainerLow);
    // Asking for the keychain loads its module (libsecret, GLib and more): after the first frame,
    // not before it.
    if (!_secureStoreAsked) {
        // Set before the call is queued, so repaints that come before it runs don't queue a second
        // one.
        _secureStoreAsked = true;
        QMetaObject::invokeMethod(
            this, [this] { checkSecureStore(); }, Qt::QueuedConnection);
    }
}

void LoginScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _scrollWhenShort();
}

// Replaces the minimum QWidget would take from the layout, which would otherwise pass the form's
// height on to whatever contains this screen.
QSize LoginScreen::minimumSizeHint() const
{
    return {0, 0};
}

// A one-way step: once the scroll area exists it stays, even when the window grows again. With a
// form needing 600, a height of 600 leaves the canvas in place and 599 wraps it.
void LoginScreen::_scrollWhenShort()
{
    if (_scroll || height() >= _canvas->minimumSizeHint().height())
        return;
    // Remembered before the move, because a widget loses the focus when it is taken to another
    // parent; a cashier typing during a resize keeps their field.
    QWidget *focused = focusWidget();
    _root->removeWidget(_canvas);
    _scroll = new VornScrollArea(_canvas, this);
    _scroll->setObjectName(QStringLiteral("loginScroll"));
    _root->addWidget(_scroll);
    // Qt hides a widget whose parent changes, so the form has to be shown again.
    _canvas->show();
    _scroll->show();
    if (focused)
        focused->setFocus(Qt::OtherFocusReason);
}

bool LoginScreen::rememberLogin() const
{
    return _remember->isChecked();
}

void LoginScreen::_toggleObscured()
{
    const VornTheme *theme = VornTheme::installed();
    _obscured = !_obscured;
    _password->setEchoMode(_obscured ? QLineEdit::Password : QLineEdit::Normal);
    // The icon shows the present state, while the tooltip names what a click will do.
    _eye->setIcon(VornIcons::icon(_obscured ? QStringLiteral("eyeOff") : QStringLiteral("eye"),
                                  theme->base.onSurfaceVariant, 20));
    _eye->setToolTip(_obscured ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
}

void LoginScreen::_syncLoading()
{
    const bool loading = _session->loading();
    for (QWidget *w : std::initializer_list<QWidget *>{_account, _password, _remember, _serverButton, _loginButton})
        w->setEnabled(!loading);
    // Overrides the loop above for this one box: without a keychain it stays disabled after
    // loading ends too.
    _remember->setEnabled(!loading && !_noKeychain);
    _loginButton->setText(loading ? QString() : QStringLiteral("登 录"));
    // Busy, not unavailable: the button keeps its fill so that the white spinner shows. A button
    // not yet polished takes the property with its first polish.
    const bool wasBusy = _loginButton->property("vornBusy").toBool();
    _loginButton->setProperty("vornBusy", loading);
    // Style sheet rules that select on a property aren't evaluated again when it changes, hence
    // the repolish. An unset property reads as false, so a first call while idle skips it.
    if (wasBusy != loading && _loginButton->testAttribute(Qt::WA_WState_Polished)) {
        _loginButton->style()->unpolish(_loginButton);
        _loginButton->style()->polish(_loginButton);
    }
    _spinner->setVisible(loading);
}

// Both fields are checked before returning, so two empty fields show both errors at once. An
// account of only blanks fails, but a password of blanks passes, since spaces can be part of it.
bool LoginScreen::_validate()
{
    const bool accountOk = !_account->text().trimmed().isEmpty();
    const bool passwordOk = !_password->text().isEmpty();
    _accountField->setError(accountOk ? QString() : QStringLiteral("请输入账号"));
    _passwordField->setError(passwordOk ? QString() : QStringLiteral("请输入密码"));
    return accountOk && passwordOk;
}

QCoro::Task<> LoginScreen::submit()
{
    QPointer<LoginScreen> self(this);
    // The loading test comes first, so a repeated submit neither starts a second login nor touches
    // the field errors.
    if (_session->loading() || !_validate())
        co_return;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // Cleared: the login lasts for this run only and the next start asks again.
    _session->setPersistLogin(_remember->isChecked());
    // Both texts are copied into the coroutine before the wait, so they don't depend on the fields
    // while the login runs.
    const QString account = _account->text().trimmed();
    const QString password = _password->text();
    const bool ok = co_await _session->login(account, password);
    // Success needs nothing from this screen, which may be gone by now; only a failure is shown,
    // with a general text when the session gives none.
    if (!self || ok)
        co_return;
    VornToast::error(this, _session->errorMessage().value_or(QStringLiteral("登录失败")));
}

// Ends in one of three ways: silently when the dialog gives no address, with the session's own
// text when it refuses the address, or with a success toast when updateBaseUrl() answers nothing.
QCoro::Task<> LoginScreen::openServerSettings()
{
    QPointer<LoginScreen> self(this);
    const std::optional<QString> address = co_await ServerAddressDialog::ask(_session->baseUrl(), this);
    if (!self || !address)
        co_return;
    const std::optional<QString> refused = co_await _session->updateBaseUrl(*address);
    if (!self)
        co_return;
    if (refused) {
        VornToast::error(this, *refused);
        co_return;
    }
    VornToast::success(this, QStringLiteral("服务器地址已更新"));
}
