#include "core/api/vorn_api_client.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "platform/credential_store.h"
#include "platform/pref_keys.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

namespace {

const QByteArray kBootstrap = R"({"data":{
    "user":{"id":7,"name":"王小明","email":"w@x.cn","department":{"name":"前台"}},
    "enterprise":{"name":"翎岫便利"},
    "permissions":{"names":["pos.sell","pos.return"],"all":false},
    "industry_modules":{"plugins":["supermarket_life"]},
    "stores":[{"id":3,"name":"一号店","code":"S1"},{"id":4,"name":"二号店"}]}})";

} // namespace

class TestSession final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void loginAnswers_data();
    void loginAnswers();
    void loginFillsStoresAndStoreHeader();
    void loginWithBootstrapDerivesPlugins();
    void loginKeptForThisRunOnly();
    void restoreWithoutTokenAsksForLogin();
    void restoreOnline();
    void restoreOfflineFallsBackToCache_data();
    void restoreOfflineFallsBackToCache();
    void restoreRejectedLogsOut();
    void bootstrapSwitchesToFirstStoreWhenCurrentIsGone();
    void signOutKeepsAddressAndEnterprise();
    void switchStoreAndBaseUrl();
    void addressWithUserInfoIsRefused();

private:
    std::unique_ptr<VornSession> _newSession();
    QCoro::Task<bool> _loginAs();

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<Preferences> _prefs;
    std::unique_ptr<MemoryCredentialStore> _creds;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<VornSession> _session;
};

void TestSession::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _server = std::make_unique<ScriptedServer>();
    _prefs = std::make_unique<Preferences>(_dir->filePath(QStringLiteral("prefs.ini")));
    _creds = std::make_unique<MemoryCredentialStore>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    _api->setRetryBaseDelay(5ms);
    _session = _newSession();
}

void TestSession::cleanup()
{
    _session.reset();
    _api.reset();
    _creds.reset();
    _prefs.reset();
    _server.reset();
    _dir.reset();
}

std::unique_ptr<VornSession> TestSession::_newSession()
{
    return std::make_unique<VornSession>(_api.get(), _prefs.get(), _creds.get());
}

void TestSession::loginAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");

    QTest::newRow("token under data") << 200 << QByteArray(R"({"data":{"token":"t1","user":{"id":1,"name":"甲"}}})")
                                      << true << QString();
    QTest::newRow("access_token") << 200 << QByteArray(R"({"access_token":"t1","id":1,"username":"乙"})") << true
                                  << QString();
    QTest::newRow("no token") << 200 << QByteArray(R"({"user":{"id":1,"name":"甲"}})") << false
                              << QStringLiteral("登录返回数据异常，请联系管理员");
    QTest::newRow("empty token") << 200 << QByteArray(R"({"token":"","user":{"id":1}})") << false
                                 << QStringLiteral("登录返回数据异常，请联系管理员");
    QTest::newRow("wrong password") << 422 << QByteArray(R"({"message":"账号或密码错误"})") << false
                                    << QStringLiteral("账号或密码错误");
    QTest::newRow("server down") << 503 << QByteArray() << false << QStringLiteral("服务暂时不可用，请稍后重试");
    QTest::newRow("field of wrong type") << 200 << QByteArray(R"({"token":"t1","user":{"id":1,"email":5}})") << false
                                         << QStringLiteral("登录失败：\"email\" is not text");
}

void TestSession::loginAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QString, error);

    _server->on("POST", "/login", ScriptedReply::json(status, answer));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, "{}"));
    int notifications = 0;
    connect(_session.get(), &VornSession::changed, this, [&notifications] { ++notifications; });

    QCOMPARE(await(_session->login(QStringLiteral("13800000000"), QStringLiteral(" pw "))), ok);
    QVERIFY(!_session->loading());
    QCOMPARE(_session->isLoggedIn(), ok);
    QCOMPARE(_session->errorMessage().value_or(QString()), error);
    QVERIFY(notifications >= 2);
    QCOMPARE(_server->requestsTo("POST", "/login").first().body,
             QByteArray(R"({"email":"13800000000","account":"13800000000","password":" pw ","device_name":"boss"})"));

    const auto stored = await(_creds->read(CredentialKeys::authToken));
    QCOMPARE(stored.has_value(), ok);
    QCOMPARE(_prefs->contains(PrefKeys::userJson), ok);
    if (!ok)
        QVERIFY(!_api->token().has_value());
}

void TestSession::loginFillsStoresAndStoreHeader()
{
    _server->on("POST", "/login",
                ScriptedReply::json(200, R"({"token":"t1","user":{"id":9,"name":"丙","department_name":"收银"},
                   "stores":[{"id":3,"name":"一号店"},{"id":5,"name":"五号店"}],"current_store":{"id":5,"name":"五号店"},
                   "permissions":{"pos.sell":true,"pos.refund":false},"enabled_plugins":{"serials":true}})"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, "{}"));
    QVERIFY(await(_session->login(QStringLiteral("bing"), QStringLiteral("pw"))));

    QCOMPARE(_session->user()->name, QStringLiteral("丙"));
    QCOMPARE(_session->user()->departmentName, std::optional<QString>(QStringLiteral("收银")));
    QCOMPARE(_session->stores().size(), 2);
    QCOMPARE(_session->currentStore()->id, 5);
    QCOMPARE(_session->permissions(), QSet<QString>{QStringLiteral("pos.sell")});
    QCOMPARE(_session->enabledPlugins(), QSet<QString>{QStringLiteral("serials")});
    QCOMPARE(_server->requestsTo("GET", "/desktop/bootstrap").first().headers.value("x-store-id"), QByteArray("5"));
    QCOMPARE(_server->requestsTo("GET", "/desktop/bootstrap").first().headers.value("authorization"),
             QByteArray("Bearer t1"));
    QCOMPARE(_prefs->get(PrefKeys::currentStoreId), std::optional<qint64>(5));
    QCOMPARE(_prefs->get(PrefKeys::storeName), QStringLiteral("五号店"));
}

void TestSession::loginWithBootstrapDerivesPlugins()
{
    _server->on("POST", "/login", ScriptedReply::json(200, R"({"token":"t1","user":{"id":7,"name":"王小明"}})"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, kBootstrap));
    QVERIFY(await(_session->login(QStringLiteral("w"), QStringLiteral("pw"))));

    QCOMPARE(_session->enabledPlugins(),
             (QSet<QString>{QStringLiteral("supermarket_life"), QStringLiteral("lot_expiry")}));
    QCOMPARE(_session->permissions(), (QSet<QString>{QStringLiteral("pos.sell"), QStringLiteral("pos.return")}));
    QCOMPARE(_session->currentStore()->name, QStringLiteral("一号店"));
    QCOMPARE(_prefs->get(PrefKeys::enabledPlugins),
             QStringList({QStringLiteral("lot_expiry"), QStringLiteral("supermarket_life")}));
}

void TestSession::loginKeptForThisRunOnly()
{
    await(_creds->write(CredentialKeys::authToken, QStringLiteral("earlier")));
    _server->on("POST", "/login", ScriptedReply::json(200, R"({"token":"t1","user":{"id":1,"name":"甲"}})"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, "{}"));
    _session->setPersistLogin(false);
    QVERIFY(await(_session->login(QStringLiteral("a"), QStringLiteral("b"))));
    QVERIFY(_session->isLoggedIn());
    QVERIFY(!await(_creds->read(CredentialKeys::authToken)).has_value());
}

void TestSession::restoreWithoutTokenAsksForLogin()
{
    _prefs->set(PrefKeys::apiBaseUrl, _server->baseUrl() + QStringLiteral("/"));
    _api->setBaseUrl(QStringLiteral("http://elsewhere.invalid/api"));
    await(_session->restore());
    QVERIFY(!_session->isLoggedIn());
    QCOMPARE(_api->baseUrl(), _server->baseUrl());
    QVERIFY(_server->requests().isEmpty());

    // A token left behind without the profile of its login (signed out, profile gone) is not used.
    await(_creds->write(CredentialKeys::authToken, QStringLiteral("orphan")));
    await(_session->restore());
    QVERIFY(!_session->isLoggedIn());
    QVERIFY(!_api->token().has_value());
    QVERIFY(_server->requests().isEmpty());
}

void TestSession::restoreOnline()
{
    await(_creds->write(CredentialKeys::authToken, QStringLiteral("stored")));
    _prefs->set(PrefKeys::userJson, QStringLiteral(R"({"id":7,"name":"王小明"})"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, kBootstrap));
    await(_session->restore());
    QVERIFY(_session->isLoggedIn());
    QCOMPARE(_session->user()->name, QStringLiteral("王小明"));
    QCOMPARE(_session->user()->departmentName, std::optional<QString>(QStringLiteral("前台")));
    QCOMPARE(_session->enterpriseName(), std::optional<QString>(QStringLiteral("翎岫便利")));
    QCOMPARE(_server->countOf("GET", "/desktop/bootstrap"), 2);
    QCOMPARE(_server->requests().first().headers.value("authorization"), QByteArray("Bearer stored"));
}

void TestSession::restoreOfflineFallsBackToCache_data()
{
    QTest::addColumn<bool>("storeNameCached");
    QTest::addColumn<bool>("slowInsteadOfDown");
    QTest::addColumn<QString>("storeName");
    QTest::newRow("server down, store name cached") << true << false << QStringLiteral("一号店");
    QTest::newRow("server down, no store name") << false << false << QStringLiteral("当前门店");
    QTest::newRow("server past the overall limit") << true << true << QStringLiteral("一号店");
}

void TestSession::restoreOfflineFallsBackToCache()
{
    QFETCH(bool, storeNameCached);
    QFETCH(bool, slowInsteadOfDown);
    QFETCH(QString, storeName);

    await(_creds->write(CredentialKeys::authToken, QStringLiteral("stored")));
    _prefs->set(PrefKeys::userJson, QStringLiteral(R"({"id":7,"name":"王小明","email":null})"));
    _prefs->set(PrefKeys::enterpriseName, QStringLiteral("翎岫便利"));
    _prefs->set(PrefKeys::currentStoreId, 3);
    if (storeNameCached)
        _prefs->set(PrefKeys::storeName, QStringLiteral("一号店"));
    _prefs->set(PrefKeys::permissions, {QStringLiteral("*")});

    VornManualClock clock;
    if (slowInsteadOfDown) {
        ScriptedReply slow = ScriptedReply::json(200, kBootstrap);
        slow.delayMs = 3000;
        _server->on("GET", "/desktop/bootstrap", slow);
        _session->setClock(&clock);
        QCoro::Task<> restoring = _session->restore();
        QTRY_COMPARE(_server->countOf("GET", "/desktop/bootstrap"), 1);
        // The limit, not the answer, ends the wait.
        clock.advance(VornSession::kRestoreLimit - 1ms);
        testing::settle();
        QVERIFY(!restoring.isReady());
        clock.advance(1ms);
        QTRY_VERIFY(restoring.isReady());
        await(std::move(restoring));
    } else {
        _api->setBaseUrl(QStringLiteral("http://127.0.0.1:1/api"));
        await(_session->restore());
    }

    QVERIFY(_session->isLoggedIn());
    QCOMPARE(_api->token(), std::optional<QString>(QStringLiteral("stored")));
    QCOMPARE(_session->user()->name, QStringLiteral("王小明"));
    QCOMPARE(_session->enterpriseName(), std::optional<QString>(QStringLiteral("翎岫便利")));
    QCOMPARE(_session->stores().size(), 1);
    QCOMPARE(_session->currentStore()->name, storeName);
    QCOMPARE(_session->permissions(), QSet<QString>{QStringLiteral("*")});
    QCOMPARE(_api->storeId(), std::optional<qint64>(3));
}

void TestSession::restoreRejectedLogsOut()
{
    await(_creds->write(CredentialKeys::authToken, QStringLiteral("stale")));
    _prefs->set(PrefKeys::apiBaseUrl, _server->baseUrl());
    _prefs->set(PrefKeys::userJson, QStringLiteral(R"({"id":7,"name":"王小明"})"));
    _prefs->set(PrefKeys::enterpriseName, QStringLiteral("翎岫便利"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(401, R"({"message":"Unauthenticated."})"));
    _server->on("POST", "/refresh", ScriptedReply::json(401, R"({"message":"Unauthenticated."})"));

    await(_session->restore());
    QVERIFY(!_session->isLoggedIn());
    QVERIFY(!_api->token().has_value());
    QCOMPARE(_server->countOf("POST", "/refresh"), 1);
    QVERIFY(!await(_creds->read(CredentialKeys::authToken)).has_value());
    QVERIFY(!_prefs->contains(PrefKeys::userJson));
    QCOMPARE(_prefs->get(PrefKeys::apiBaseUrl), _server->baseUrl());
    QCOMPARE(_prefs->get(PrefKeys::enterpriseName), std::optional<QString>(QStringLiteral("翎岫便利")));
}

void TestSession::bootstrapSwitchesToFirstStoreWhenCurrentIsGone()
{
    _server->on("POST", "/login", ScriptedReply::json(200, R"({"token":"t","user":{"id":1,"name":"甲"},
        "current_store":{"id":4,"name":"二号店"}})"));
    _server->enqueue("GET", "/desktop/bootstrap", ScriptedReply::json(200, "{}"));
    QVERIFY(await(_session->login(QStringLiteral("a"), QStringLiteral("b"))));
    QCOMPARE(_session->currentStore()->id, 4);

    // The current store is still offered: it stays.
    _server->enqueue("GET", "/desktop/bootstrap", ScriptedReply::json(200, kBootstrap));
    await(_session->loadBootstrap());
    QCOMPARE(_session->currentStore()->id, 4);

    // It is gone: the first store of the list takes its place.
    _server->enqueue(
        "GET", "/desktop/bootstrap",
        ScriptedReply::json(200, R"({"data":{"stores":[{"id":8,"name":"八号店"},{"id":9,"name":"九"}]}})"));
    await(_session->loadBootstrap());
    QCOMPARE(_session->currentStore()->id, 8);
    QCOMPARE(_api->storeId(), std::optional<qint64>(8));
    QCOMPARE(_prefs->get(PrefKeys::currentStoreId), std::optional<qint64>(8));

    // A failed bootstrap changes nothing.
    _server->enqueue("GET", "/desktop/bootstrap", ScriptedReply::json(404, "{}"));
    await(_session->loadBootstrap());
    QCOMPARE(_session->currentStore()->id, 8);
}

void TestSession::signOutKeepsAddressAndEnterprise()
{
    _server->on("POST", "/login", ScriptedReply::json(200, R"({"token":"t","user":{"id":1,"name":"甲"},
        "enterprise_name":"翎岫便利"})"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, kBootstrap));
    _server->on("POST", "/logout", ScriptedReply::json(500, "{}"));
    await(_session->updateBaseUrl(_server->baseUrl()));
    QVERIFY(await(_session->login(QStringLiteral("a"), QStringLiteral("b"))));

    await(_session->signOut());
    QCOMPARE(_server->countOf("POST", "/logout"), 1);
    QVERIFY(!_session->isLoggedIn());
    QVERIFY(_session->stores().isEmpty());
    QVERIFY(!_api->storeId().has_value());
    QVERIFY(!_prefs->contains(PrefKeys::userJson));
    QVERIFY(!_prefs->contains(PrefKeys::permissions));
    QVERIFY(!_prefs->contains(PrefKeys::enabledPlugins));
    QVERIFY(!_prefs->contains(PrefKeys::currentStoreId));
    QVERIFY(!_prefs->contains(PrefKeys::storeName));
    QVERIFY(!await(_creds->read(CredentialKeys::authToken)).has_value());
    QCOMPARE(_prefs->get(PrefKeys::apiBaseUrl), _server->baseUrl());
    QCOMPARE(_prefs->get(PrefKeys::enterpriseName), std::optional<QString>(QStringLiteral("翎岫便利")));

    QVERIFY(await(_session->login(QStringLiteral("a"), QStringLiteral("b"))));
    await(_session->signOut(true));
    QCOMPARE(_server->countOf("POST", "/logout"), 1);
}

void TestSession::switchStoreAndBaseUrl()
{
    _server->on("POST", "/login", ScriptedReply::json(200, R"({"token":"t","user":{"id":1,"name":"甲"}})"));
    _server->on("GET", "/desktop/bootstrap", ScriptedReply::json(200, kBootstrap));
    QVERIFY(await(_session->login(QStringLiteral("a"), QStringLiteral("b"))));
    await(_session->switchStore(VornStore{4, QStringLiteral("二号店"), std::nullopt, std::nullopt}));
    QCOMPARE(_prefs->get(PrefKeys::currentStoreId), std::optional<qint64>(4));
    await(_session->loadBootstrap());
    QCOMPARE(_server->requests().last().headers.value("x-store-id"), QByteArray("4"));

    await(_session->updateBaseUrl(QStringLiteral("https://pos.example.cn/api/")));
    QCOMPARE(_api->baseUrl(), QStringLiteral("https://pos.example.cn/api"));
    QCOMPARE(_session->baseUrl(), _api->baseUrl());
    QCOMPARE(_prefs->get(PrefKeys::apiBaseUrl), QStringLiteral("https://pos.example.cn/api"));
    await(_session->updateBaseUrl(QString()));
    QCOMPARE(_api->baseUrl(), VornApiClient::builtInBaseUrl());
    // Stored as empty, not removed: a set-up tool must not put its own address back.
    QVERIFY(_prefs->contains(PrefKeys::apiBaseUrl));
    QCOMPARE(_prefs->get(PrefKeys::apiBaseUrl), QString());

    // The next start keeps the default.
    _api->setBaseUrl(QStringLiteral("http://other/api"));
    auto next = _newSession();
    await(next->restore());
    QCOMPARE(_api->baseUrl(), QStringLiteral("http://other/api"));
}

void TestSession::addressWithUserInfoIsRefused()
{
    const QString withSecret = QStringLiteral("http://boss:secret@127.0.0.1:%1/api").arg(_server->port());
    const std::optional<QString> refused = await(_session->updateBaseUrl(withSecret));
    QVERIFY(refused && refused->contains(QStringLiteral("用户名或密码")));
    QCOMPARE(_api->baseUrl(), _server->baseUrl());
    QVERIFY(!_prefs->contains(PrefKeys::apiBaseUrl));
    QCOMPARE(await(_session->updateBaseUrl(_server->baseUrl())), std::optional<QString>());

    // An address stored with its secret by an earlier version: used without it, and stored again without it.
    _prefs->set(PrefKeys::apiBaseUrl, withSecret);
    _api->setBaseUrl(VornApiClient::builtInBaseUrl());
    auto next = _newSession();
    await(next->restore());
    QCOMPARE(_api->baseUrl(), _server->baseUrl());
    QCOMPARE(_prefs->get(PrefKeys::apiBaseUrl), _server->baseUrl());
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
