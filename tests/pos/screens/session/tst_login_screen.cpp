#include "core/api/vorn_api_client.h"
#include "core/session/vorn_session.h"
#include "platform/credential_store.h"
#include "platform/pref_keys.h"
#include "pos/screens/app/gate.h"
#include "pos/screens/session/login_screen.h"
#include "pos/screens/session/server_address_dialog.h"
#include "pos/state/app/app_scope.h"
#include "ui/components/vorn_toast.h"
#include "ui/layout/vorn_page_stack.h"
#include "ui/tokens/vorn_theme.h"

#include "scripted_server.h"
#include "test_support.h"
#include "till_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

class TestLoginScreen final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void successSwitchesGateToHome();
    void failureShowsSessionMessage();
    void blankFieldsSendNothing_data();
    void blankFieldsSendNothing();
    void enterMovesOnAndIgnoresSecondSubmit();
    void accountHasFocusAndEnterOnButtonLogsIn();
    void clearedRememberKeepsLoginForThisRunOnly();
    void withoutKeychainRememberIsOffAndSaysSo();
    void serverButtonLooksDisabledWhileDisabled();
    void serverDialogStoresAddress_data();
    void serverDialogStoresAddress();
    void serverDialogRefusesAddressWithoutScheme_data();
    void serverDialogRefusesAddressWithoutScheme();
    void serverDialogCancelChangesNothing();
    void shortWindowScrollsTheForm();

private:
    LoginScreen *_screen() const { return _till->window()->findChild<LoginScreen *>(); }
    QLineEdit *_field(const char *name) const { return _till->find<QLineEdit>(QLatin1String(name)); }
    QPushButton *_button(const char *name) const { return _till->find<QPushButton>(QLatin1String(name)); }
    ServerAddressDialog *_openDialog();

    std::unique_ptr<testing::TillFixture> _till;
    ScriptedServer *_server = nullptr;
    AppScope *_scope = nullptr;
    QWidget *_window = nullptr;
    MemoryCredentialStore *_creds = nullptr;
};

void TestLoginScreen::init()
{
    _till = std::make_unique<testing::TillFixture>();
    _server = &_till->server();
    _scope = _till->scope();
    _window = _till->window();
    _creds = _till->credentials();
    QVERIFY(_screen());
}

void TestLoginScreen::cleanup()
{
    _till.reset();
}

void TestLoginScreen::successSwitchesGateToHome()
{
    _server->on("POST", "/login", ScriptedReply::json(200, R"({"token":"t1","user":{"id":3,"name":"李收银"}})"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, "{}"));
    _field("accountField")->setText(QStringLiteral("  cashier  "));
    _field("passwordField")->setText(QStringLiteral(" pw"));
    _button("loginButton")->click();
    QTRY_VERIFY(_till->gate()->showsHome());
    QTRY_VERIFY(!_screen());
    QTRY_VERIFY(_window->findChild<QWidget *>(QStringLiteral("posHome")));
    QVERIFY(_till->gate()->homeStack());
    QCOMPARE(_till->gate()->homeStack()->root()->objectName(), QStringLiteral("posHome"));
    const QByteArray body = _server->requestsTo("POST", "/login").first().body;
    QVERIFY(body.contains(R"("account":"cashier")"));
    QVERIFY(body.contains(R"("password":" pw")"));
    QCOMPARE(await(_creds->read(CredentialKeys::authToken)), std::optional<QString>(QStringLiteral("t1")));
}

void TestLoginScreen::failureShowsSessionMessage()
{
    ScriptedReply slow = ScriptedReply::json(422, R"({"message":"账号或密码错误"})");
    slow.delayMs = 300;
    _server->on("POST", "/login", slow);
    _field("accountField")->setText(QStringLiteral("cashier"));
    _field("passwordField")->setText(QStringLiteral("wrong"));
    _button("loginButton")->click();

    // While the login runs, the form is locked and the button shows the spinner.
    QTRY_VERIFY(!_button("loginButton")->isEnabled());
    QVERIFY(!_field("accountField")->isEnabled());
    QVERIFY(!_field("passwordField")->isEnabled());
    QVERIFY(!_button("serverSettingsButton")->isEnabled());
    QVERIFY(!_window->findChild<QCheckBox *>(QStringLiteral("rememberLogin"))->isEnabled());
    QVERIFY(_button("loginButton")->text().isEmpty());
    QVERIFY(_window->findChild<QWidget *>(QStringLiteral("vornSpinner"))->isVisible());

    QTRY_VERIFY(VornToast::current(_screen()));
    QCOMPARE(VornToast::current(_screen())->message(), QStringLiteral("账号或密码错误"));
    QCOMPARE(VornToast::current(_screen())->kind(), VornToast::Kind::error);
    QVERIFY(_button("loginButton")->isEnabled());
    QCOMPARE(_button("loginButton")->text(), QStringLiteral("登 录"));
    QVERIFY(!_till->gate()->showsHome());
}

void TestLoginScreen::blankFieldsSendNothing_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("accountError");
    QTest::addColumn<QString>("passwordError");
    QTest::newRow("both empty") << QString() << QString() << QStringLiteral("请输入账号")
                                << QStringLiteral("请输入密码");
    QTest::newRow("account of spaces") << QStringLiteral("   ") << QStringLiteral("pw") << QStringLiteral("请输入账号")
                                       << QString();
    QTest::newRow("no password") << QStringLiteral("cashier") << QString() << QString() << QStringLiteral("请输入密码");
}

void TestLoginScreen::blankFieldsSendNothing()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, accountError);
    QFETCH(QString, passwordError);

    auto *accountLabel = _window->findChild<QLabel *>(QStringLiteral("accountError"));
    auto *passwordLabel = _window->findChild<QLabel *>(QStringLiteral("passwordError"));
    // Nothing is validated before the first submit.
    QVERIFY(!accountLabel->isVisible() && !passwordLabel->isVisible());
    _field("accountField")->setText(account);
    _field("passwordField")->setText(password);
    _button("loginButton")->click();
    QCOMPARE(accountLabel->isVisible() ? accountLabel->text() : QString(), accountError);
    QCOMPARE(passwordLabel->isVisible() ? passwordLabel->text() : QString(), passwordError);
    testing::settle();
    QVERIFY(!_scope->session()->loading());
    QVERIFY(_server->requests().isEmpty());
}

void TestLoginScreen::enterMovesOnAndIgnoresSecondSubmit()
{
    ScriptedReply slow = ScriptedReply::json(200, R"({"token":"t1","user":{"id":3,"name":"李收银"}})");
    slow.delayMs = 300;
    _server->on("POST", "/login", slow);
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, "{}"));

    _window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_window));
    _field("accountField")->setFocus();
    QTest::keyClicks(_field("accountField"), QStringLiteral("cashier"));
    QTest::keyClick(_field("accountField"), Qt::Key_Return);
    QTRY_VERIFY(_field("passwordField")->hasFocus());
    QTest::keyClicks(_field("passwordField"), QStringLiteral("pw"));
    QTest::keyClick(_field("passwordField"), Qt::Key_Return);
    QTRY_VERIFY(_scope->session()->loading());
    // A second Enter while the login runs sends nothing more.
    Q_EMIT _field("passwordField")->returnPressed();
    QTRY_VERIFY(_till->gate()->showsHome());
    QCOMPARE(_server->countOf("POST", "/login"), 1);
}

void TestLoginScreen::clearedRememberKeepsLoginForThisRunOnly()
{
    _server->on("POST", "/login", ScriptedReply::json(200, R"({"token":"t1","user":{"id":3,"name":"李收银"}})"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, "{}"));
    auto *remember = _window->findChild<QCheckBox *>(QStringLiteral("rememberLogin"));
    QVERIFY(remember->isChecked());
    remember->click();
    QVERIFY(!_screen()->rememberLogin());
    _field("accountField")->setText(QStringLiteral("cashier"));
    _field("passwordField")->setText(QStringLiteral("pw"));
    _button("loginButton")->click();
    QTRY_VERIFY(_till->gate()->showsHome());
    QVERIFY(!await(_creds->read(CredentialKeys::authToken)).has_value());
}

void TestLoginScreen::withoutKeychainRememberIsOffAndSaysSo()
{
    auto *remember = _window->findChild<QCheckBox *>(QStringLiteral("rememberLogin"));
    auto *note = _window->findChild<QLabel *>(QStringLiteral("keychainNote"));
    QVERIFY(note);
    QVERIFY(!note->isVisible());
    _creds->setAvailable(false);
    await(_screen()->checkSecureStore());
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("此电脑没有可用的系统钥匙串，下次启动需要重新登录"));
    QVERIFY(!remember->isChecked());
    QVERIFY(!remember->isEnabled());

    _server->on("POST", "/login", ScriptedReply::json(200, R"({"token":"t1","user":{"id":3,"name":"李收银"}})"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, "{}"));
    _field("accountField")->setText(QStringLiteral("cashier"));
    _field("passwordField")->setText(QStringLiteral("pw"));
    _button("loginButton")->click();
    QTRY_VERIFY(_till->gate()->showsHome());
    // Nothing is written anywhere: the login lasts for this run.
    QVERIFY(!_scope->session()->persistLogin());
    QVERIFY(!await(_creds->read(CredentialKeys::authToken)).has_value());
}

namespace {

// Whether any pixel of the widget is drawn in (nearly) that colour.
bool drawsIn(QWidget *w, const QColor &color)
{
    const QImage image = w->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) + qAbs(c.blue() - color.blue()) < 30)
                return true;
        }
    }
    return false;
}

} // namespace

void TestLoginScreen::serverButtonLooksDisabledWhileDisabled()
{
    QPushButton *server = _button("serverSettingsButton");
    const QColor brand = VornTheme::installed()->brandText();
    QVERIFY(drawsIn(server, brand));
    server->setEnabled(false);
    QVERIFY(!drawsIn(server, brand));
}

ServerAddressDialog *TestLoginScreen::_openDialog()
{
    _button("serverSettingsButton")->click();
    return _till->waitForDialog<ServerAddressDialog>(QStringLiteral("serverAddressDialog"));
}

void TestLoginScreen::accountHasFocusAndEnterOnButtonLogsIn()
{
    _server->on("POST", "/login", ScriptedReply::json(200, R"({"token":"t1","user":{"id":3,"name":"李收银"}})"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, "{}"));
    _window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_window));
    QTRY_VERIFY(_field("accountField")->hasFocus());
    QTest::keyClicks(_field("accountField"), QStringLiteral("cashier"));
    _field("passwordField")->setText(QStringLiteral("pw"));
    _button("loginButton")->setFocus();
    QTRY_VERIFY(_button("loginButton")->hasFocus());
    QTest::keyClick(_button("loginButton"), Qt::Key_Return);
    QTRY_VERIFY(_till->gate()->showsHome());
    QCOMPARE(_server->countOf("POST", "/login"), 1);
}

void TestLoginScreen::serverDialogRefusesAddressWithoutScheme_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("says");
    const QString scheme = QStringLiteral("http://");
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:8787/api") << scheme;
    QTest::newRow("host name, no scheme") << QStringLiteral("localhost:8787/api") << scheme;
    QTest::newRow("other scheme") << QStringLiteral("ftp://pos.example.cn/api") << scheme;
    QTest::newRow("no host") << QStringLiteral("http:///api") << scheme;
    // Kept in the preferences, a password in the address would be kept in the clear.
    QTest::newRow("user and password") << QStringLiteral("https://boss:secret@pos.example.cn/api")
                                       << QStringLiteral("不能包含用户名或密码");
}

void TestLoginScreen::serverDialogRefusesAddressWithoutScheme()
{
    QFETCH(QString, typed);
    QFETCH(QString, says);
    ServerAddressDialog *dialog = _openDialog();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("serverAddressField"))->setText(typed);
    dialog->findChild<QPushButton *>(QStringLiteral("serverDialogSave"))->click();
    // The dialog stays open with the reason under the field; nothing is stored.
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("serverAddressError"));
    QVERIFY(dialog->isVisible());
    QVERIFY(error->isVisible());
    QVERIFY2(error->text().contains(says), qPrintable(error->text()));
    testing::settle();
    QVERIFY(dialog->isVisible());
    QCOMPARE(_scope->api()->baseUrl(), _server->baseUrl());
    QVERIFY(!_scope->preferences()->contains(PrefKeys::apiBaseUrl));
}

void TestLoginScreen::serverDialogStoresAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("stored");
    QTest::newRow("trimmed, final slash dropped")
        << QStringLiteral("  https://pos.example.cn/api/  ") << QStringLiteral("https://pos.example.cn/api")
        << QStringLiteral("https://pos.example.cn/api");
    QTest::newRow("emptied: the default") << QStringLiteral("   ") << VornApiClient::builtInBaseUrl() << QString();
}

void TestLoginScreen::serverDialogStoresAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, used);
    QFETCH(QString, stored);

    ServerAddressDialog *dialog = _openDialog();
    QVERIFY(dialog);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("serverAddressField"));
    QCOMPARE(field->text(), _server->baseUrl());
    field->setText(typed);
    dialog->findChild<QPushButton *>(QStringLiteral("serverDialogSave"))->click();

    QTRY_VERIFY(VornToast::current(_screen()));
    QCOMPARE(VornToast::current(_screen())->message(), QStringLiteral("服务器地址已更新"));
    QCOMPARE(VornToast::current(_screen())->kind(), VornToast::Kind::success);
    QCOMPARE(_scope->api()->baseUrl(), used);
    QCOMPARE(_scope->preferences()->get(PrefKeys::apiBaseUrl), stored);

    // After a restart the same address is used.
    VornApiClient nextRun(VornApiClient::builtInBaseUrl());
    MemoryCredentialStore creds;
    VornSession next(&nextRun, _scope->preferences(), &creds);
    await(next.restore());
    QCOMPARE(nextRun.baseUrl(), used);
}

void TestLoginScreen::serverDialogCancelChangesNothing()
{
    ServerAddressDialog *dialog = _openDialog();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("serverAddressField"))->setText(QStringLiteral("http://x/api"));
    QPointer<ServerAddressDialog> gone(dialog);
    dialog->findChild<QPushButton *>(QStringLiteral("serverDialogCancel"))->click();
    // Once the dialog is gone, the screen has heard its answer.
    QTRY_VERIFY(!gone);
    testing::settle();
    QCOMPARE(_scope->api()->baseUrl(), _server->baseUrl());
    QVERIFY(!_scope->preferences()->contains(PrefKeys::apiBaseUrl));
    QCOMPARE(VornToast::current(_screen()), nullptr);
}

void TestLoginScreen::shortWindowScrollsTheForm()
{
    // A window taller than the form shows it whole, with nothing to scroll.
    QVERIFY(!_window->findChild<QScrollArea *>(QStringLiteral("loginScroll")));
    QLineEdit *password = _field("passwordField");
    password->setFocus();
    QCOMPARE(_window->focusWidget(), password);

    // Shorter than the form: the form scrolls instead of growing the window, keeps the cashier's
    // place in it, and every part of it can be brought into view.
    _window->resize(900, 320);
    QTRY_VERIFY(_window->findChild<QScrollArea *>(QStringLiteral("loginScroll")));
    auto *scroll = _window->findChild<QScrollArea *>(QStringLiteral("loginScroll"));
    QVERIFY(scroll->isVisible());
    QCOMPARE(_window->height(), 320);
    QCOMPARE(_window->focusWidget(), password);
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QPushButton *login = _button("loginButton");
    scroll->ensureWidgetVisible(login);
    const QRect shown(login->mapTo(scroll->viewport(), QPoint(0, 0)), login->size());
    QVERIFY2(
        scroll->viewport()->rect().contains(shown),
        qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    QVERIFY(login->isVisible());

    // Tall again: the form stays in its scroll area, now with nothing to scroll.
    _window->resize(1280, 800);
    QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
    QVERIFY(login->isVisible());
}

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
