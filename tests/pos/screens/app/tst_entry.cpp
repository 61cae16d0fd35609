/*
 * Starts the program through runApp as it would start for real, but with injected services: a
 * temporary preference file, credentials in memory and a scripted server. The first tests cover
 * how the arguments choose between customer display and till. The others start the whole window
 * and follow the gate between splash, login and home as the session changes. The pacing test adds
 * a manual clock, so resends of offline sales happen exactly when the test moves time. Services
 * are moved into runApp, so anything they only point to has to outlive the window.
 */
#include "core/api/vorn_api_client.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "platform/pref_keys.h"
#include "pos/screens/app/entry.h"
#include "pos/screens/app/gate.h"
#include "pos/screens/app/pos_app.h"
#include "pos/screens/display/customer_display_app.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/screens/session/login_screen.h"
#include "pos/screens/session/restore_splash.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "ui/layout/vorn_page_stack.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using testing::await;

class TestEntry final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseWindowArgs_data();
    void parseWindowArgs();
    void decideRole_data();
    void decideRole();
    void customerDisplayRoleBuildsNoTill();
    void tillWithoutTokenShowsLogin();
    void tillWithStoredTokenShowsHomeAndFollowsSession();
    void gatePacesOfflineFlush();
    void restoreShowsBrandAndSpinner();
    void homeStackTakesPages();

private:
    AppServices _services(const QString &baseUrl, std::optional<QString> token);
    QTemporaryDir _dir;
};

// Anything that is not a JSON object, whether broken text, an array or a bare number, must come
// out as an empty object, so callers can look up keys without checking the type first.
void TestEntry::parseWindowArgs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QStringLiteral("{}");
    QTest::newRow("not json") << QStringLiteral("{role:") << QStringLiteral("{}");
    QTest::newRow("array") << QStringLiteral(R"(["customer_display"])") << QStringLiteral("{}");
    QTest::newRow("number") << QStringLiteral("3") << QStringLiteral("{}");
    QTest::newRow("object") << QStringLiteral(R"({"role":"customer_display","x":1})")
                            << QStringLiteral(R"({"role":"customer_display","x":1})");
}

void TestEntry::parseWindowArgs()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The leading :: picks the free function; without it the name would mean this test method.
    QCOMPARE(QString::fromUtf8(vjson::dump(::parseWindowArgs(text))), expected);
}

// The display role needs "multi_window" first and a JSON object with the right role as the third
// argument. Each refused row breaks one of these conditions; with two arguments, for example, the
// role text sits in second place and is not accepted.
void TestEntry::decideRole_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("customerDisplay");
    const QString role = QStringLiteral(R"({"role":"customer_display"})");
    QTest::newRow("customer display") << QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), role} << true;
    QTest::newRow("other role") << QStringList{QStringLiteral("multi_window"), QStringLiteral("1"),
                                               QStringLiteral(R"({"role":"till"})")}
                                << false;
    QTest::newRow("invalid json") << QStringList{QStringLiteral("multi_window"), QStringLiteral("1"),
                                                 QStringLiteral("{")}
                                  << false;
    QTest::newRow("json array") << QStringList{QStringLiteral("multi_window"), QStringLiteral("1"),
                                               QStringLiteral(R"([{"role":"customer_display"}])")}
                                << false;
    QTest::newRow("two arguments") << QStringList{QStringLiteral("multi_window"), role} << false;
    QTest::newRow("wrong first") << QStringList{QStringLiteral("window"), QStringLiteral("1"), role} << false;
    QTest::newRow("none") << QStringList{} << false;
}

void TestEntry::decideRole()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, customerDisplay);
    QCOMPARE(::decideRole(arguments) == AppRole::customerDisplay, customerDisplay);
}

// Builds the services for one start. With a token, the stored user is written as well, so the app
// finds a complete earlier login; without one, neither is there and the login screen is expected.
AppServices TestEntry::_services(const QString &baseUrl, std::optional<QString> token)
{
    // A new preference file for each call keeps one test's settings out of the next.
    static int n = 0;
    AppServices services;
    services.preferences = std::make_unique<Preferences>(_dir.filePath(QStringLiteral("p%1.ini").arg(++n)));
    // The app takes its server address from the preferences, so this is what directs its requests
    // to the scripted server.
    services.preferences->set(PrefKeys::apiBaseUrl, baseUrl);
    auto creds = std::make_unique<MemoryCredentialStore>();
    if (token) {
        await(creds->write(CredentialKeys::authToken, *token));
        services.preferences->set(PrefKeys::userJson, QStringLiteral(R"({"id":1,"name":"甲"})"));
    }
    services.credentials = std::move(creds);
    // Five times the 600 ms by which restoreShowsBrandAndSpinner delays its answer.
    services.restoreLimit = 3000ms;
    return services;
}

void TestEntry::customerDisplayRoleBuildsNoTill()
{
    ScriptedServer server;
    QMainWindow window;
    // A token is supplied on purpose: a till started with it would contact the server, so the
    // empty request list below shows that the role alone prevented it.
    QWidget *root = await(
        runApp({QStringLiteral("multi_window"), QStringLiteral("2"), QStringLiteral(R"({"role":"customer_display"})")},
               &window, _services(server.baseUrl(), QStringLiteral("tok"))));
    QVERIFY(qobject_cast<CustomerDisplayApp *>(root));
    QCOMPARE(window.centralWidget(), root);
    QVERIFY(window.isVisible());
    QVERIFY(window.findChildren<PosApp *>().isEmpty());
    // No session was restored in this role.
    QVERIFY(server.requests().isEmpty());
}

void TestEntry::tillWithoutTokenShowsLogin()
{
    // Created before the start so that messages logged during runApp are captured too.
    testing::LogCapture log;
    ScriptedServer server;
    QMainWindow window;
    QWidget *root = await(runApp({}, &window, _services(server.baseUrl(), std::nullopt)));
    auto *shell = qobject_cast<PosApp *>(root);
    QVERIFY(shell);
    QCOMPARE(window.windowTitle(), QStringLiteral("翎岫 · 收银台"));
    QVERIFY(!shell->gate()->showsHome());
    QVERIFY(window.findChild<LoginScreen *>()->isVisible());
    QVERIFY(server.requests().isEmpty());
    QTRY_COMPARE(log.count(QStringLiteral("multi-window unavailable: ")), 1);
}

void TestEntry::tillWithStoredTokenShowsHomeAndFollowsSession()
{
    ScriptedServer server;
    server.on(
        "GET", "/desktop/bootstrap",
        ScriptedReply::json(200, R"({"data":{"user":{"id":3,"name":"李收银"},"stores":[{"id":1,"name":"一号店"}]}})"));
    QMainWindow window;
    auto *shell =
        qobject_cast<PosApp *>(await(runApp({}, &window, _services(server.baseUrl(), QStringLiteral("tok")))));
    QVERIFY(shell);
    QVERIFY(shell->gate()->showsHome());
    auto *home = window.findChild<PosHome *>(QStringLiteral("posHome"));
    QVERIFY(home && home->isVisible());
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("posHomeStoreName"))->text(), QStringLiteral("一号店"));
    // The very first request must already carry the stored token, or the server could not
    // recognise the login being restored.
    QCOMPARE(server.requests().first().headers.value("authorization"), QByteArray("Bearer tok"));

    await(shell->scope()->session()->signOut(true));
    // The gate changes as soon as sign-out completes, while the widgets are replaced through the
    // event loop; hence the waiting checks below.
    QVERIFY(!shell->gate()->showsHome());
    QTRY_VERIFY(window.findChild<LoginScreen *>());
    QTRY_VERIFY(!window.findChild<PosHome *>(QStringLiteral("posHome")));
}

void TestEntry::gatePacesOfflineFlush()
{
    ScriptedServer server;
    const QString queuePath = _dir.filePath(QStringLiteral("gate_queue.db"));
    {
        // Leaves one unsent sale in the database, as an earlier run of the till would. The block
        // closes this queue before the app opens the same file.
        VornApiClient offline(server.baseUrl());
        PosOfflineQueue queue(&offline, queuePath);
        await(queue.enqueueSale(QStringLiteral("POS1"), Json{{"client_order_no", "POS1"}}, 12.5));
    }
    // Time stands still until advance() is called. The services keep only a pointer to the clock,
    // so it is declared before the window and destroyed after it.
    VornManualClock clock;
    AppServices services = _services(server.baseUrl(), std::nullopt);
    services.offlineQueuePath = queuePath;
    services.clock = &clock;
    QMainWindow window;
    auto *shell = qobject_cast<PosApp *>(await(runApp({}, &window, std::move(services))));
    QVERIFY(shell);

    // Signed out nothing is resent (each answer would be 401): not when the queue is opened, not at
    // the tick, not back in the foreground.
    PosOfflineQueue *queue = shell->scope()->offlineQueue();
    // Counts how often the schedule comes due, apart from whether anything is sent: a tick with an
    // empty queue still counts.
    QSignalSpy due(queue, &PosOfflineQueue::resendDue);
    // Awaiting the list makes sure the queue has opened its database and found the stored sale, so
    // the silence checked below is not just a slow start.
    QCOMPARE(await(queue->pendingList()).size(), 1);
    QVERIFY(!queue->signedIn());
    clock.advance(PosOfflineQueue::kResendPeriod);
    // Emitted by hand, because a test cannot reliably bring the application to the foreground.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(!queue->syncing());
    QCOMPARE(due.size(), 0);
    // Gives requests already under way time to arrive; a count of zero taken right away would
    // prove nothing.
    testing::settle();
    QCOMPARE(server.countOf("POST", "/pos/checkout"), 0);

    // Signing in resends at once, with the new token, while the clock stands still.
    server.on("POST", "/login", ScriptedReply::json(200, R"({"token":"t9","user":{"id":3,"name":"李收银"}})"));
    server.on("GET", "/desktop/bootstrap", ScriptedReply::json(200, "{}"));
    // A refusal keeps the sale in the queue, which the timing checks below need: pendingCount
    // stays at 1 and there is something to resend.
    server.on("POST", "/pos/checkout", ScriptedReply::json(400, R"({"message":"later"})"));
    QVERIFY(await(shell->scope()->session()->login(QStringLiteral("cashier"), QStringLiteral("pw"))));
    QVERIFY(queue->signedIn());
    QTRY_COMPARE(server.countOf("POST", "/pos/checkout"), 1);
    QCOMPARE(server.requestsTo("POST", "/pos/checkout").first().headers.value("authorization"),
             QByteArray("Bearer t9"));
    QTRY_VERIFY(!queue->syncing());
    QCOMPARE(queue->pendingCount(), 1);

    // The period: nothing before a minute has passed, the sale again once it has.
    clock.advance(PosOfflineQueue::kResendPeriod - 1ms);
    // One millisecond short of the period, nothing may happen yet.
    QVERIFY(!queue->syncing());
    QCOMPARE(due.size(), 0);
    // This millisecond completes the period: the signal count goes from 0 to 1 and the second
    // request follows.
    clock.advance(1ms);
    QCOMPARE(due.size(), 1);
    QVERIFY(queue->syncing());
    QTRY_COMPARE(server.countOf("POST", "/pos/checkout"), 2);
    QTRY_VERIFY(!queue->syncing());

    // Back in the foreground: resent at once; other state changes do nothing.
    server.on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":7}})"));
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QVERIFY(!queue->syncing());
    // Still the 1 from the tick: leaving the foreground must not trigger a resend.
    QCOMPARE(due.size(), 1);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // The count rises to 2 although the clock has not moved, so the resend comes from the state
    // change and not from the period.
    QCOMPARE(due.size(), 2);
    QTRY_COMPARE(server.countOf("POST", "/pos/checkout"), 3);
    QTRY_COMPARE(queue->pendingCount(), 0);

    // Nothing pending: the tick sends no sale, and still asks about a charge nobody knows the
    // outcome of.
    shell->scope()->paymentLedger()->recordPending(QStringLiteral("PR9"), PosPaymentLedger::kWechat, 8,
                                                   QStringLiteral("POSGONE"));
    server.on("POST", "/pos/wechat/query", ScriptedReply::json(200, R"({"trade_state":"NOTPAY"})"));
    testing::settle();
    // Recording an open charge does not ask about it; the question waits for the next tick.
    QCOMPARE(server.countOf("POST", "/pos/wechat/query"), 0);
    clock.advance(PosOfflineQueue::kResendPeriod);
    QCOMPARE(due.size(), 3);
    // The tick came due, the third time in all, but the queue has nothing to send and starts no
    // upload.
    QVERIFY(!queue->syncing());
    // At least one, because the ledger may ask again while the answer stays NOTPAY.
    QTRY_VERIFY(server.countOf("POST", "/pos/wechat/query") >= 1);
    QVERIFY(server.requestsTo("POST", "/pos/wechat/query").first().body.contains("PR9"));
    QCOMPARE(server.countOf("POST", "/pos/checkout"), 3);

    // Signed out again: the schedule stops.
    await(shell->scope()->session()->signOut(true));
    QVERIFY(!queue->signedIn());
    clock.advance(PosOfflineQueue::kResendPeriod);
    // A whole period has passed without a new signal, so the schedule itself has stopped and not
    // just the sending.
    QCOMPARE(due.size(), 3);
    testing::settle();
    QCOMPARE(server.countOf("POST", "/pos/checkout"), 3);
}

void TestEntry::restoreShowsBrandAndSpinner()
{
    ScriptedServer server;
    ScriptedReply slow =
        ScriptedReply::json(200, R"({"data":{"user":{"id":3,"name":"李收银"},"stores":[{"id":1,"name":"一号店"}]}})");
    // Holds the restore open long enough for the splash to be inspected before the home screen
    // replaces it.
    slow.delayMs = 600;
    server.on("GET", "/desktop/bootstrap", slow);
    QMainWindow window;
    // The task is kept instead of awaited. A QCoro task runs at once up to its first suspension,
    // so the window is already set up when this line returns.
    QCoro::Task<QWidget *> start = runApp({}, &window, _services(server.baseUrl(), QStringLiteral("tok")));
    // While the stored login is checked, the window already shows the brand and the spinner.
    QVERIFY(window.isVisible());
    QTRY_COMPARE(server.countOf("GET", "/desktop/bootstrap"), 1);
    auto *splash = qobject_cast<RestoreSplash *>(window.centralWidget());
    QVERIFY(splash);
    QCOMPARE(splash->findChild<QLabel *>(QStringLiteral("restoreText"))->text(), QStringLiteral("正在恢复登录…"));
    QVERIFY(splash->findChild<QWidget *>(QStringLiteral("vornSpinner"))->isVisible());
    QVERIFY(splash->findChild<QLabel *>(QStringLiteral("brandMark")));

    // The task can only be moved, not copied. Awaiting it now lets the restore finish and yields
    // the final root widget.
    auto *shell = qobject_cast<PosApp *>(await(std::move(start)));
    QVERIFY(shell);
    // The shell has taken the place of the splash as central widget, so the splash pointer must
    // not be used from here on.
    QCOMPARE(window.centralWidget(), shell);
    QVERIFY(shell->gate()->showsHome());
}

void TestEntry::homeStackTakesPages()
{
    ScriptedServer server;
    server.on(
        "GET", "/desktop/bootstrap",
        ScriptedReply::json(200, R"({"data":{"user":{"id":3,"name":"李收银"},"stores":[{"id":1,"name":"一号店"}]}})"));
    QMainWindow window;
    auto *shell =
        qobject_cast<PosApp *>(await(runApp({}, &window, _services(server.baseUrl(), QStringLiteral("tok")))));
    VornPageStack *stack = shell->gate()->homeStack();
    QVERIFY(stack);
    QCOMPARE(stack->root(), window.findChild<PosHome *>(QStringLiteral("posHome")));
    auto *page = new VornStackedPage;
    // Finishes the page 20 ms later, once push() below is already waiting for it. With the page as
    // context object, the timer does nothing if the page has been destroyed.
    QTimer::singleShot(20, page, [page] { page->finish(QStringLiteral("P-1")); });
    // The value given to finish() travels back as the result of push(), and the stack then shows
    // its root again.
    QCOMPARE(await(stack->push(page)), QVariant(QStringLiteral("P-1")));
    QCOMPARE(stack->top(), stack->root());

    // Signing out replaces the whole stack with the login screen.
    await(shell->scope()->session()->signOut(true));
    // The gate gives up the stack at once, while the widget itself disappears only when the event
    // loop runs, so the next check waits.
    QVERIFY(!shell->gate()->homeStack());
    QTRY_VERIFY(!window.findChild<VornPageStack *>());
}

// Widgets need a QApplication, which this macro creates; a guiless main would not be enough.
QTEST_MAIN(TestEntry)
#include "tst_entry.moc"
