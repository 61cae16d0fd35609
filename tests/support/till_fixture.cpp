/*
 * Builds a whole till in a shown window, with its files in a temporary directory and, unless
 * another address is given, a scripted server as its back office. Construction runs from services
 * to scope to window to app, and signing in comes last because it goes through the app's scope and
 * gate. Setup problems such as a failed sign-in only log a warning, and the test goes on.
 */
#include "till_fixture.h"

#include "core/api/vorn_api_client.h"
#include "core/sale/scan_feedback.h"
#include "core/session/vorn_session.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/screens/app/gate.h"
#include "pos/screens/app/pos_app.h"
#include "pos/state/app/app_scope.h"
#include "test_support.h"
#include "ui/components/vorn_message_box.h"
#include "ui/tokens/vorn_theme.h"

#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace testing {

TillFixture::TillFixture()
    : TillFixture(Options{})
{
}

TillFixture::TillFixture(Options options)
    : _server(std::make_unique<ScriptedServer>())
{
    // The theme outlives a fixture, so one that is already installed is kept.
    if (!VornTheme::installed())
        VornTheme::install(VornTheme::light());
    // Drops answers an earlier test may have left unused.
    VornMessageBox::clearScript();
    auto credentials = std::make_unique<MemoryCredentialStore>();
    // Taken before the move below empties the unique_ptr; the scope receives the ownership.
    _credentials = credentials.get();
    auto api = std::make_unique<VornApiClient>(options.baseUrl.isEmpty() ? _server->baseUrl() : options.baseUrl);
    // Short, so tests that provoke retries do not wait long.
    api->setRetryBaseDelay(5ms);
    auto scope = std::make_unique<AppScope>(std::make_unique<Preferences>(_dir.filePath(QStringLiteral("prefs.ini"))),
                                            std::move(credentials), std::move(api));
    scope->setOfflineQueuePath(_dir.filePath(QStringLiteral("queue.db")));
    scope->setClock(options.clock);
    _window = std::make_unique<QWidget>();
    _window->setObjectName(QStringLiteral("tillWindow"));
    // Runs before the app exists, so the hook can change the scope and window the app will start
    // with. The scope is moved away right after.
    if (options.prepare)
        options.prepare(scope.get(), _window.get());
    // The window is the parent and deletes the app, so _app is a plain pointer that must not be
    // used once the window is reset.
    _app = new PosApp(std::move(scope), _window.get());
    auto *layout = new QVBoxLayout(_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_app);
    _window->resize(options.size);
    _window->show();
    if (!QTest::qWaitForWindowExposed(_window.get()))
        qWarning("till fixture: the window was not exposed");
    if (options.signedIn && !signIn())
        qWarning("till fixture: signing in failed");
}

TillFixture::~TillFixture()
{
    VornMessageBox::clearScript();
    // A bell still ringing would be left waiting on its process once the loop stops.
    if (!QTest::qWaitFor([] { return ScanFeedback::ringingNow() == 0; }, 3000))
        qWarning("a scan bell was still ringing when the till went");
    // Dialogs parented elsewhere go with their windows; the shell goes before the server.
    _window.reset();
    _server.reset();
}

AppScope *TillFixture::scope() const
{
    return _app->scope();
}

Gate *TillFixture::gate() const
{
    return _app->gate();
}

bool TillFixture::signIn(const QString &userName)
{
    const QByteArray user = QStringLiteral(R"({"id":3,"name":"%1"})").arg(userName).toUtf8();
    // Both routes are scripted before the login starts. They are standing answers, so a second
    // call with another name replaces the first user.
    _server->on("POST", "/login", ScriptedReply::json(200, R"({"token":"t1","user":)" + user + "}"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, R"({"data":{"user":)" + user + "}}"));
    const bool ok = await(scope()->session()->login(QStringLiteral("cashier"), QStringLiteral("pw")));
    // A failed login returns at once; after a good one the gate gets up to 5 seconds of running
    // events to show home.
    return ok && QTest::qWaitFor([this] { return gate()->showsHome(); }, 5000);
}

// Scripts no answers, so the server in use must already accept this account.
bool TillFixture::signInAs(const QString &account, const QString &password)
{
    const bool ok = await(scope()->session()->login(account, password));
    return ok && QTest::qWaitFor([this] { return gate()->showsHome(); }, 5000);
}

bool TillFixture::click(const QString &objectName) const
{
    QWidget *w = find(objectName);
    // Refuses a missing, disabled or hidden widget, so a test cannot pass by clicking what a user
    // could not. True means the click was sent, not that it had an effect.
    if (!w || !w->isEnabled() || !w->isVisible())
        return false;
    QTest::mouseClick(w, Qt::LeftButton);
    return true;
}

void TillFixture::answerNextConfirmation(std::optional<int> answer)
{
    VornMessageBox::answerNext(answer);
}

} // namespace testing
