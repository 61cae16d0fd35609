#include "core/api/base_url.h"
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace std::chrono_literals;
using testing::await;

Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// Refresh callback that asks for the new token through the same client it serves. It counts on
// entry, so a refresh that fails is counted too. A failed answer becomes nullopt, meaning that
// there is no new token. Both pointers are used across a suspension or before it, so their targets
// must outlive the coroutine.
QCoro::Task<std::optional<QString>> refreshThrough(VornApiClient *api, int *calls)
{
    ++*calls;
    ApiPostOptions options;
    // Marks this request as the refresh itself. The failed-refresh test depends on it: a 401 to
    // this request must come back as a plain failure, leaving the refresh count at 1.
    options.isTokenRefresh = true;
    const ApiResult r = co_await api->post(QStringLiteral("/refresh"), Json::object(), options);
    if (!r.ok())
        co_return std::nullopt;
    co_return vjson::textOf(vjson::at(r.data(), "token"));
}

// Sign-out callback that only counts. QCoro tasks start at once and nothing here suspends, so the
// count has already risen when the call returns.
QCoro::Task<> countCall(int *calls)
{
    ++*calls;
    co_return;
}

// Starts five requests before waiting for the first, which works because a QCoro task runs as soon
// as it is created. Awaiting inside the first loop would send them one after another, and they
// would no longer meet a 401 together. Results keep the order of the calls, not of the answers.
QCoro::Task<QList<ApiResult>> fiveGets(VornApiClient *api)
{
    std::vector<QCoro::Task<ApiResult>> tasks;
    for (int i = 0; i < 5; ++i)
        tasks.push_back(api->get(QStringLiteral("/orders")));
    QList<ApiResult> results;
    for (auto &t : tasks)
        results << co_await std::move(t);
    co_return results;
}

// Stores the answer of a request that nobody awaits. The task is taken by value and so lives in
// this coroutine's own frame, which lets the caller drop the returned Task. The target must
// outlive the request; while it is still empty, no answer has come.
QCoro::Task<> keepResult(QCoro::Task<ApiResult> task, std::optional<ApiResult> *out)
{
    out->emplace(co_await std::move(task));
}

} // namespace

class TestApiClient final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void urlHeadersAndBodies();
    void decode_data();
    void decode();
    void charset_data();
    void charset();
    void serverErrorRetriedWithBackOff();
    void retryRules_data();
    void retryRules();
    void answerAfterAnOutageIsSignalledOnce_data();
    void answerAfterAnOutageIsSignalledOnce();
    void timeLimitCoversWholeExchange();
    void brokenAnswersEndAsFailures();
    void deeplyNestedAnswers_data();
    void deeplyNestedAnswers();
    void destroyedWithRequestsInFlight();
    void concurrentUnauthorizedShareOneRefresh();
    void failedRefreshReturns401AndSignsOut();
    void secondUnauthorizedIsReturned();
    void extractList_data();
    void extractList();
    void extractPagination();
    void redirectsAreNotFollowed_data();
    void redirectsAreNotFollowed();
    void moneyLeavesOncePerAttempt_data();
    void moneyLeavesOncePerAttempt();
    void oversizedAnswers_data();
    void oversizedAnswers();
    void loneSurrogatesAreReplaced();
    void baseUrlProblems_data();
    void baseUrlProblems();

private:
    ScriptedServer *_server = nullptr;
    VornApiClient *_api = nullptr;
};

// The server has to exist first, because the client takes its base URL from it. The short base
// delay keeps retry tests quick: with a wait that doubles, three sends cost 10 + 20 = 30 ms of
// waiting.
void TestApiClient::init()
{
    _server = new ScriptedServer(this);
    _api = new VornApiClient(_server->baseUrl(), this);
    _api->setRetryBaseDelay(10ms);
}

// Deletes the client while its server still exists. After destroyedWithRequestsInFlight the client
// pointer is null, which delete ignores. Both objects have this test object as parent, so without
// the deletes they would pile up until the whole run ends.
void TestApiClient::cleanup()
{
    delete _api;
    delete _server;
}

void TestApiClient::urlHeadersAndBodies()
{
    _api->setBaseUrl(_server->baseUrl() + QStringLiteral("/"));
    QCOMPARE(_api->baseUrl(), _server->baseUrl());
    VornApiClient twoSlashes(QStringLiteral("http://h/api//"));
    QCOMPARE(twoSlashes.baseUrl(), QStringLiteral("http://h/api/"));

    _server->on("GET", "/orders", ScriptedReply::json(200, R"({"ok":true})"));
    // The path has no leading slash here and must still reach the /orders route. A parameter with
    // an empty value is left out altogether, so q and page=2 give the query "page=2" rather than
    // "q=&page=2".
    ApiResult r = await(_api->get(QStringLiteral("orders"),
                                  {{QStringLiteral("q"), QString()}, {QStringLiteral("page"), QStringLiteral("2")}}));
    QVERIFY(r.ok());
    ReceivedRequest sent = _server->requests().last();
    QCOMPARE(sent.path, QByteArray("/api/orders"));
    QCOMPARE(sent.query, QByteArray("page=2"));
    QCOMPARE(sent.headers.value("accept"), QByteArray("application/json"));
    QCOMPARE(sent.headers.value("content-type"), QByteArray("application/json"));
    QVERIFY(!sent.headers.contains("authorization"));
    QVERIFY(!sent.headers.contains("x-store-id"));

    _api->setToken(QStringLiteral("tok"));
    _api->setStoreId(12);
    // Reserved characters inside a value must be escaped: "&" would otherwise start a new
    // parameter, and many servers read "+" as a space. So "a&b c+" travels as a%26b%20c%2B.
    await(_api->get(QStringLiteral("/orders"), {{QStringLiteral("q"), QStringLiteral("a&b c+")}}));
    sent = _server->requests().last();
    QCOMPARE(sent.query, QByteArray("q=a%26b%20c%2B"));
    QCOMPARE(sent.headers.value("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(sent.headers.value("x-store-id"), QByteArray("12"));

    // A null token takes the authorization header away again. The store id set above is untouched
    // and is still expected on the DELETE at the end. The POST has no body argument and must send
    // "{}", and its empty 201 answer must read as an empty object.
    _api->setToken(QString());
    _server->on("POST", "/things", ScriptedReply::json(201, {}));
    r = await(_api->post(QStringLiteral("/things")));
    QVERIFY(r.ok());
    QVERIFY(r.data().is_object() && r.data().empty());
    sent = _server->requests().last();
    QCOMPARE(sent.body, QByteArray("{}"));
    QVERIFY(!sent.headers.contains("authorization"));

    Json body = Json::object();
    body["zeta"] = 1;
    body["alpha"] = "中文";
    await(_api->post(QStringLiteral("/things"), body));
    QCOMPARE(_server->requests().last().body, QByteArray(R"({"zeta":1,"alpha":"中文"})"));

    _server->on("PUT", "/things/3", ScriptedReply::json(200, "{}"));
    _server->on("DELETE", "/things/3", ScriptedReply::json(204, {}));
    QVERIFY(await(_api->put(QStringLiteral("/things/3"), Json{{"a", 1}})).ok());
    QCOMPARE(_server->requests().last().body, QByteArray(R"({"a":1})"));
    QVERIFY(await(_api->del(QStringLiteral("/things/3"))).ok());
    QCOMPARE(_server->requests().last().headers.value("x-store-id"), QByteArray("12"));
}

// Table of status and body against the decoded result. "message" is the text kept for the program
// and "userMessage" the one meant for display; they differ where the kind has a fixed text of its
// own. For rows that succeed, decode() returns before it looks at the last three columns.
void TestApiClient::decode_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("userMessage");

    // Adds a failing row. The kind is passed as an int to match the column type, since QFETCH
    // needs exactly the type the column was declared with.
    const auto row = [](const char *name, int status, const char *body, ApiErrorKind kind, const char *message,
                        const char *user) {
        QTest::newRow(name) << status << QString::fromUtf8(body) << false << int(kind) << QString::fromUtf8(message)
                            << QString::fromUtf8(user);
    };
    QTest::newRow("200 empty") << 200 << QString() << true << 0 << QString() << QString();
    // A body that cannot be parsed does not turn a 200 into a failure; the caller gets an object
    // all the same.
    QTest::newRow("200 not json") << 200 << QStringLiteral("<html>") << true << 0 << QString() << QString();
    // A 403 without usable text has an empty message, not "HTTP 403" as the other statuses would
    // suggest, and the fixed permission text is displayed. With a text from the server, as in the
    // next row, that text is displayed instead.
    row("403 blank message", 403, R"({"message":"  "})", ApiErrorKind::forbidden, "", "没有操作权限");
    row("403 with message", 403, R"({"message":"无权访问该门店"})", ApiErrorKind::forbidden, "无权访问该门店",
        "无权访问该门店");
    row("401", 401, R"({"message":"Unauthenticated."})", ApiErrorKind::unauthorized, "Unauthenticated.",
        "登录已过期，请重新登录");
    row("404", 404, R"({"message":"M"})", ApiErrorKind::notFound, "M", "数据不存在或已被删除");
    row("419", 419, "", ApiErrorKind::validation, "HTTP 419", "HTTP 419");
    // The message is the first text of the first field, here "A" from "name". A bare string such
    // as "B" is accepted as well and becomes a list of one, which decode() checks for this row.
    row("422 first error", 422, R"({"errors":{"name":["A"],"price":"B"}})", ApiErrorKind::validation, "A", "A");
    row("429", 429, "", ApiErrorKind::rateLimited, "HTTP 429", "操作过于频繁，请稍后再试");
    row("500 html", 500, "<h1>boom</h1>", ApiErrorKind::server, "HTTP 500", "服务暂时不可用，请稍后重试");
    row("503", 503, R"({"message":"维护中"})", ApiErrorKind::server, "维护中", "服务暂时不可用，请稍后重试");
    // A null "message" is passed over and "error" is used. A message of another type, such as the
    // 5 in the 402 row, also does not count as text and leads to "HTTP 402".
    row("409 error key", 409, R"({"message":null,"error":"单号重复"})", ApiErrorKind::unknown, "单号重复", "单号重复");
    row("400 no body", 400, "", ApiErrorKind::unknown, "HTTP 400", "HTTP 400");
    row("402 message not text", 402, R"({"message":5})", ApiErrorKind::unknown, "HTTP 402", "HTTP 402");
    // Only a blank message is discarded; one with content keeps its surrounding spaces.
    row("405 message untrimmed", 405, R"({"message":" x "})", ApiErrorKind::unknown, " x ", " x ");
    row("422 array errors", 422, R"({"errors":{"qty":[3]}})", ApiErrorKind::validation, "3", "3");
    // An empty "errors" object counts as no field errors, so fieldErrors must stay unset rather
    // than hold an empty map.
    row("403 errors empty object", 403, R"({"errors":{}})", ApiErrorKind::forbidden, "", "没有操作权限");
}

void TestApiClient::decode()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(QString, userMessage);

    const ApiResult r = VornApiClient::decode(status, body);
    QCOMPARE(r.ok(), ok);
    if (ok) {
        QVERIFY(r.data().is_object());
        return;
    }
    QCOMPARE(int(r.error()->kind), kind);
    QCOMPARE(r.error()->status, std::optional<int>(status));
    QCOMPARE(r.error()->message, message);
    QCOMPARE(r.error()->userMessage(), userMessage);
    // Comparing with a QByteArray compares the characters of the tag; two plain char pointers
    // would be compared by address. Only these two rows carry field errors.
    QCOMPARE(r.error()->fieldErrors.has_value(), QTest::currentDataTag() == QByteArray("422 first error") ||
                                                     QTest::currentDataTag() == QByteArray("422 array errors"));
    if (QTest::currentDataTag() == QByteArray("404")) {
        QCOMPARE(r.error()->toString(), QStringLiteral("ApiException(notFound/404): M"));
        QCOMPARE(apiErrorKindName(r.error()->kind), QStringLiteral("ApiErrorKind.notFound"));
    }
    if (QTest::currentDataTag() == QByteArray("422 first error"))
        QCOMPARE(*r.error()->fieldErrors, (FieldErrors{{QStringLiteral("name"), {QStringLiteral("A")}},
                                                       {QStringLiteral("price"), {QStringLiteral("B")}}}));
}

// Each body is given as raw bytes together with the content type that tells how to read them. A
// charset that is named and known decides; without one, JSON is read as UTF-8 and plain text as
// Latin-1.
void TestApiClient::charset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QString chinese = QStringLiteral("收银台");
    QStringEncoder gbk("GBK");
    const QByteArray gbkBody = "{\"m\":\"" + QByteArray(gbk.encode(chinese)) + "\"}";
    QTest::newRow("gbk named") << QByteArray("application/json; charset=GBK") << gbkBody << chinese;
    QTest::newRow("quoted charset") << QByteArray("application/json; charset=\"gbk\"") << gbkBody << chinese;
    QTest::newRow("json without charset is utf-8")
        << QByteArray("application/json") << QByteArray("{\"m\":\"") + chinese.toUtf8() + "\"}" << chinese;
    // The byte e9 is "é" in Latin-1 but an incomplete sequence in UTF-8, so the row fails if the
    // text is read as UTF-8.
    QTest::newRow("text without charset is latin-1")
        << QByteArray("text/plain") << QByteArray("{\"m\":\"caf\xe9\"}") << QString::fromUtf8("café");
    QTest::newRow("unknown charset on json is utf-8") << QByteArray("application/json; charset=x-made-up")
                                                      << QByteArray("{\"m\":\"") + chinese.toUtf8() + "\"}" << chinese;
}

void TestApiClient::charset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);

    // The headers are assigned as a whole, so the content type of the row is the only one
    // scripted. Going through the server matters here, because the static decode() takes text that
    // is already decoded.
    ScriptedReply reply = ScriptedReply::json(200, body);
    reply.headers = {{"Content-Type", contentType}};
    _server->on("GET", "/text", reply);
    const ApiResult r = await(_api->get(QStringLiteral("/text")));
    QVERIFY(r.ok());
    QCOMPARE(vjson::textOf(vjson::at(r.data(), "m")), expected);
}

void TestApiClient::serverErrorRetriedWithBackOff()
{
    // The real back-off, on the client's clock: three sends, 600 ms then 1200 ms apart.
    VornManualClock clock;
    _api->setClock(&clock);
    _api->setRetryBaseDelay(VornApiClient::kRetryBaseDelay);
    _server->on("GET", "/flaky", ScriptedReply::json(500, R"({"message":"down"})"));
    std::optional<ApiResult> result;
    keepResult(_api->get(QStringLiteral("/flaky")), &result);
    int sent = 0;
    for (const auto pause : {VornApiClient::kRetryBaseDelay, 2 * VornApiClient::kRetryBaseDelay}) {
        ++sent;
        QTRY_COMPARE(_server->countOf("GET", "/flaky"), sent);
        // The answer read, the pause begins.
        QTRY_VERIFY(clock.nextDueMs());
        // Waiting for its pause, and for nothing sooner.
        QCOMPARE(clock.nextDueMs(), std::optional<qint64>(clock.nowMs() + pause.count()));
        clock.advance(pause - 1ms);
        testing::settle();
        QCOMPARE(_server->countOf("GET", "/flaky"), sent);
        clock.advance(1ms);
        QTRY_COMPARE(_server->countOf("GET", "/flaky"), sent + 1);
    }
    QTRY_VERIFY(result);
    QCOMPARE(result->error()->kind, ApiErrorKind::server);
    // No third pause: the client gave up.
    QCOMPARE(clock.nextDueMs(), std::nullopt);
    QCOMPARE(_server->countOf("GET", "/flaky"), 3);
}

// Three sends are the first one plus two retries. Server errors and broken connections are
// retried, while 422 and 429 are final. A POST is repeated only when the caller declares it
// idempotent, because a repeat could carry out the action twice. The "idempotent" column reaches
// the client only for POST; the other methods take no such option here.
void TestApiClient::retryRules_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("idempotent");
    QTest::addColumn<int>("status"); // 0: connection broken after part of the answer
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("kind");

    QTest::newRow("GET 500") << QByteArray("GET") << true << 500 << 3 << int(ApiErrorKind::server);
    QTest::newRow("GET dropped") << QByteArray("GET") << true << 0 << 3 << int(ApiErrorKind::network);
    QTest::newRow("GET 422 not retried") << QByteArray("GET") << true << 422 << 1 << int(ApiErrorKind::validation);
    QTest::newRow("GET 429 not retried") << QByteArray("GET") << true << 429 << 1 << int(ApiErrorKind::rateLimited);
    QTest::newRow("POST 500 once") << QByteArray("POST") << false << 500 << 1 << int(ApiErrorKind::server);
    QTest::newRow("POST dropped once") << QByteArray("POST") << false << 0 << 1 << int(ApiErrorKind::network);
    QTest::newRow("idempotent POST 503") << QByteArray("POST") << true << 503 << 3 << int(ApiErrorKind::server);
    QTest::newRow("PUT 502") << QByteArray("PUT") << true << 502 << 3 << int(ApiErrorKind::server);
    QTest::newRow("DELETE dropped") << QByteArray("DELETE") << true << 0 << 3 << int(ApiErrorKind::network);
}

void TestApiClient::retryRules()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, idempotent);
    QFETCH(int, status);
    QFETCH(int, sends);
    QFETCH(int, kind);

    ScriptedReply broken = ScriptedReply::json(200, R"({"data":[1,2,3]})");
    // Only the first 4 bytes of the body are sent, so the exchange breaks off after a 200 status
    // has already arrived.
    broken.truncateAt = 4;
    _server->on(method, "/r", status ? ScriptedReply::json(status, "{}") : broken);
    const QString path = QStringLiteral("/r");
    // A placeholder that one of the branches below always replaces. It is a success, so a result
    // left unset would fail the first check.
    ApiResult r = ApiResult::success({});
    if (method == "GET")
        r = await(_api->get(path));
    else if (method == "POST")
        r = await(_api->post(path, std::nullopt, ApiPostOptions{idempotent, std::nullopt, false}));
    else if (method == "PUT")
        r = await(_api->put(path, Json::object()));
    else
        r = await(_api->del(path));
    QVERIFY(!r.ok());
    QCOMPARE(int(r.error()->kind), kind);
    QCOMPARE(_server->countOf(method, "/r"), sends);
}

void TestApiClient::answerAfterAnOutageIsSignalledOnce_data()
{
    QTest::addColumn<ScriptedReply>("down");
    QTest::addColumn<int>("backStatus"); // what the server answers once it is back
    QTest::newRow("connection dropped, back with data") << ScriptedReply::dropped() << 200;
    QTest::newRow("503, back with a refusal") << ScriptedReply::json(503, R"({"message":"维护中"})") << 404;
}

void TestApiClient::answerAfterAnOutageIsSignalledOnce()
{
    QFETCH(ScriptedReply, down);
    QFETCH(int, backStatus);
    QSignalSpy back(_api, &VornApiClient::reachedAgain);
    _server->on("GET", "/up", ScriptedReply::json(backStatus, "{}"));
    _server->on("GET", "/down", down);
    await(_api->get(QStringLiteral("/up")));
    QCOMPARE(back.size(), 0); // answered all along
    await(_api->get(QStringLiteral("/down")));
    QCOMPARE(back.size(), 0);
    await(_api->get(QStringLiteral("/up")));
    QCOMPARE(back.size(), 1);
    await(_api->get(QStringLiteral("/up")));
    QCOMPARE(back.size(), 1);
    // Back within one call: a blip its retry rode out is no outage.
    _server->enqueue("GET", "/flaky", down);
    _server->on("GET", "/flaky", ScriptedReply::json(200, "{}"));
    await(_api->get(QStringLiteral("/flaky")));
    QCOMPARE(back.size(), 1);
}

// With a limit of 150 ms and an answer after 2000 ms, every attempt times out. The GET still
// arrives three times, so the limit applies to each attempt and not to the whole series: roughly 3
// x 150 ms plus the retry waits. The POST is sent once, since the server may already have acted on
// it.
void TestApiClient::timeLimitCoversWholeExchange()
{
    _api->setDefaultTimeout(150ms);
    ScriptedReply slow = ScriptedReply::json(200, "{}");
    slow.delayMs = 2000;
    _server->on("GET", "/slow", slow);
    _server->on("POST", "/slow", slow);

    ApiResult r = await(_api->get(QStringLiteral("/slow")));
    QCOMPARE(r.error()->kind, ApiErrorKind::timeout);
    QCOMPARE(r.error()->message, QStringLiteral("请求超时"));
    QCOMPARE(r.error()->userMessage(), QStringLiteral("请求超时，请稍后重试"));
    QCOMPARE(_server->countOf("GET", "/slow"), 3);

    r = await(_api->post(QStringLiteral("/slow")));
    QCOMPARE(r.error()->kind, ApiErrorKind::timeout);
    QCOMPARE(_server->countOf("POST", "/slow"), 1);

    // The per-call limit replaces the default in both directions.
    _api->setDefaultTimeout(VornApiClient::kDefaultTimeout);
    r = await(_api->post(QStringLiteral("/slow"), std::nullopt, ApiPostOptions{false, 100ms, false}));
    QCOMPARE(r.error()->kind, ApiErrorKind::timeout);
    _api->setDefaultTimeout(100ms);
    // A 300 ms answer lies between the two limits: the default of 100 ms would fail and the 3000
    // ms of the call succeeds. The route is scripted again so that the shorter delay takes effect.
    slow.delayMs = 300;
    _server->on("POST", "/slow", slow);
    r = await(_api->post(QStringLiteral("/slow"), std::nullopt, ApiPostOptions{false, 3000ms, false}));
    QVERIFY(r.ok());
}

void TestApiClient::brokenAnswersEndAsFailures()
{
    // Headers promise more than arrives, then the connection closes.
    ScriptedReply cut = ScriptedReply::json(200, R"({"data":[1,2,3,4,5,6,7,8]})");
    cut.truncateAt = 5;
    _server->on("GET", "/cut", cut);
    ApiResult r = await(_api->get(QStringLiteral("/cut")));
    QCOMPARE(r.error()->kind, ApiErrorKind::network);
    QCOMPARE(_server->countOf("GET", "/cut"), 3);

    // Closed without a byte of answer.
    _server->on("GET", "/drop", ScriptedReply::dropped());
    r = await(_api->get(QStringLiteral("/drop")));
    QCOMPARE(r.error()->kind, ApiErrorKind::network);

    // Nothing listens any more.
    VornApiClient offline(QStringLiteral("http://127.0.0.1:1/api"));
    offline.setRetryBaseDelay(1ms);
    r = await(offline.get(QStringLiteral("/x")));
    QCOMPARE(r.error()->kind, ApiErrorKind::network);
    QCOMPARE(r.error()->userMessage(), QStringLiteral("网络连接失败，请检查网络后重试"));

    // An answer past the size limit is cut off, not buffered, and not fetched again.
    _server->on("GET", "/huge", ScriptedReply::json(200, QByteArray(VornApiClient::kMaxBodyBytes + 1024, ' ')));
    r = await(_api->get(QStringLiteral("/huge")));
    QCOMPARE(r.error()->kind, ApiErrorKind::network);
    QCOMPARE(_server->countOf("GET", "/huge"), 1);

    // Truncated JSON in a success is an empty answer; a bare array is wrapped under "data".
    _server->on("GET", "/half", ScriptedReply::json(200, R"({"data":[1,2)"));
    r = await(_api->get(QStringLiteral("/half")));
    QVERIFY(r.ok());
    QVERIFY(r.data().empty());
    _server->on("GET", "/array", ScriptedReply::json(200, R"([{"id":1}])"));
    r = await(_api->get(QStringLiteral("/array")));
    QVERIFY(r.data() == Json::parse(R"({"data":[{"id":1}]})"));
}

// Nesting of 100,000 levels could exhaust the stack of code that recurses once per level. Such an
// answer must end as an ordinary failure, whether it is built from arrays or objects. The limit
// itself is still accepted: kMaxDepth opening brackets pass.
void TestApiClient::deeplyNestedAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    const int deep = 100000;
    const QByteArray arrays = QByteArray(deep, '[') + QByteArray(deep, ']');
    QTest::newRow("arrays") << 200 << arrays << false << QStringLiteral("服务器应答无法解析");
    QByteArray objects;
    for (int i = 0; i < deep; ++i)
        objects += R"({"a":)";
    objects += '1';
    objects += QByteArray(deep, '}');
    QTest::newRow("objects") << 200 << objects << false << QStringLiteral("服务器应答无法解析");
    // For a refused request the status matters more than the unreadable body, so the result reads
    // "HTTP 422" and not the parse failure text.
    QTest::newRow("refusal") << 422 << arrays << false << QStringLiteral("HTTP 422");
    const QByteArray limit = QByteArray(vjson::kMaxDepth, '[') + QByteArray(vjson::kMaxDepth, ']');
    QTest::newRow("at the limit") << 200 << limit << true << QString();
    // Brackets inside a string are not nesting. A depth count that ignores quotes would wrongly
    // reject this body.
    const QByteArray inText = R"({"s":")" + QByteArray(deep, '[') + R"("})";
    QTest::newRow("brackets inside a text") << 200 << inText << true << QString();
}

void TestApiClient::deeplyNestedAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, message);

    _server->on("GET", "/deep", ScriptedReply::json(status, body));
    const ApiResult r = await(_api->get(QStringLiteral("/deep")));
    QCOMPARE(r.ok(), ok);
    // One request in each row: an answer that is nested too deeply is not asked for again, even
    // though its status was 200.
    QCOMPARE(_server->countOf("GET", "/deep"), 1);
    if (ok) {
        // A bare array arrives wrapped in an object, so "not empty" tells a body that was parsed
        // from one that was discarded.
        QVERIFY(r.data().is_object() && !r.data().empty());
        return;
    }
    QCOMPARE(r.error()->status, std::optional<int>(status));
    QCOMPARE(r.error()->userMessage(), message);
}

void TestApiClient::destroyedWithRequestsInFlight()
{
    ScriptedReply slow = ScriptedReply::json(200, "{}");
    slow.delayMs = 10000;
    _server->on("GET", "/slow", slow);
    _server->on("POST", "/slow", slow);
    std::optional<ApiResult> got;
    std::optional<ApiResult> posted;
    // The returned task is dropped on purpose; the coroutine goes on by itself and writes into the
    // local optional.
    keepResult(_api->get(QStringLiteral("/slow")), &got);
    ApiPostOptions idempotent;
    idempotent.idempotent = true;
    keepResult(_api->post(QStringLiteral("/slow"), Json::object(), idempotent), &posted);
    // Both requests must have reached the server before the client is deleted, otherwise the test
    // would not cover requests in flight.
    QTRY_COMPARE(_server->requests().size(), 2);

    // Every waiting caller gets its answer while the client goes, not never.
    delete _api;
    // Cleared so that cleanup() does not delete the client a second time. The checks follow
    // without running the event loop, so the answers must be delivered within the destructor. Both
    // requests were of the kind that is retried, and the count of 2 shows that neither was sent
    // again.
    _api = nullptr;
    QVERIFY(got.has_value());
    QVERIFY(posted.has_value());
    QCOMPARE(got->error()->kind, ApiErrorKind::network);
    QCOMPARE(posted->error()->kind, ApiErrorKind::network);
    QCOMPARE(_server->requests().size(), 2);
}

// Five requests with the old token each get a 401, wait for one common refresh and are sent again
// with the new token: 5 + 5 = 10 GETs and a single POST. The refresh itself must still carry the
// old token, and nobody is signed out.
void TestApiClient::concurrentUnauthorizedShareOneRefresh()
{
    _api->setToken(QStringLiteral("old"));
    int refreshes = 0;
    int signOuts = 0;
    _api->setOnRefreshToken([this, &refreshes] { return refreshThrough(_api, &refreshes); });
    _api->setOnUnauthorized([&signOuts] { return countCall(&signOuts); });
    ScriptedReply slowRefresh = ScriptedReply::json(200, R"({"token":"new"})");
    // Keeps the refresh running long enough for all five 401 answers to arrive meanwhile and join
    // it.
    slowRefresh.delayMs = 100;
    _server->on("POST", "/refresh", slowRefresh);
    _server->setHandler([](const ReceivedRequest &req) -> std::optional<ScriptedReply> {
        // Returning nullopt leaves the request to the scripted routes, which is how /refresh gets
        // its slow answer.
        if (req.route != "/orders")
            return std::nullopt;
        if (req.headers.value("authorization") == "Bearer new")
            return ScriptedReply::json(200, R"({"ok":1})");
        return ScriptedReply::json(401, R"({"message":"expired"})");
    });

    const QList<ApiResult> results = await(fiveGets(_api));
    // The message argument may be evaluated even when the check passes, so error() is read only
    // for a failed result.
    for (const ApiResult &r : results)
        QVERIFY2(r.ok(), qPrintable(r.ok() ? QString() : r.error()->toString()));
    QCOMPARE(refreshes, 1);
    QCOMPARE(_server->countOf("POST", "/refresh"), 1);
    QCOMPARE(_server->requestsTo("POST", "/refresh").first().headers.value("authorization"), QByteArray("Bearer old"));
    QCOMPARE(_server->countOf("GET", "/orders"), 10);
    QCOMPARE(signOuts, 0);
    QCOMPARE(_api->token(), std::optional<QString>(QStringLiteral("new")));
}

void TestApiClient::failedRefreshReturns401AndSignsOut()
{
    _api->setToken(QStringLiteral("old"));
    int refreshes = 0;
    int signOuts = 0;
    _api->setOnRefreshToken([this, &refreshes] { return refreshThrough(_api, &refreshes); });
    _api->setOnUnauthorized([&signOuts] { return countCall(&signOuts); });
    // The refresh itself answers 401: an ordinary failure, never refreshed again.
    _server->on("POST", "/refresh", ScriptedReply::json(401, R"({"message":"expired"})"));
    _server->on("GET", "/orders", ScriptedReply::json(401, R"({"message":"expired"})"));

    const QList<ApiResult> results = await(fiveGets(_api));
    for (const ApiResult &r : results) {
        QCOMPARE(r.error()->kind, ApiErrorKind::unauthorized);
        QCOMPARE(r.error()->status, std::optional<int>(401));
    }
    // Without a new token nothing is repeated: one refresh and the five original GETs. The
    // sign-out callback runs once for each failed caller, hence 5, and it may run after the
    // results are in, so that count is waited for.
    QCOMPARE(refreshes, 1);
    QCOMPARE(_server->countOf("POST", "/refresh"), 1);
    QCOMPARE(_server->countOf("GET", "/orders"), 5);
    QTRY_COMPARE(signOuts, 5);
}

// The refresh succeeds but the repeated request gets a 401 again. That second 401 is returned as
// it is, after two GETs and one refresh, which keeps a server that rejects every token from
// causing an endless loop. No sign-out follows, because a token was obtained.
void TestApiClient::secondUnauthorizedIsReturned()
{
    _api->setToken(QStringLiteral("old"));
    int refreshes = 0;
    int signOuts = 0;
    _api->setOnRefreshToken([this, &refreshes] { return refreshThrough(_api, &refreshes); });
    _api->setOnUnauthorized([&signOuts] { return countCall(&signOuts); });
    _server->on("POST", "/refresh", ScriptedReply::json(200, R"({"token":"new"})"));
    _server->on("GET", "/orders", ScriptedReply::json(401, "{}"));

    const ApiResult r = await(_api->get(QStringLiteral("/orders")));
    QCOMPARE(r.error()->kind, ApiErrorKind::unauthorized);
    QCOMPARE(_server->countOf("GET", "/orders"), 2);
    QCOMPARE(refreshes, 1);
    QCOMPARE(signOuts, 0);

    // A refresher that throws counts as no token.
    _api->setOnRefreshToken([]() -> QCoro::Task<std::optional<QString>> {
        // Suspends first, so that the exception comes out of the awaited task and not out of the
        // call that created it.
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("keychain gone");
    });
    const ApiResult again = await(_api->get(QStringLiteral("/orders")));
    QCOMPARE(again.error()->kind, ApiErrorKind::unauthorized);
    QTRY_COMPARE(signOuts, 1);
}

// A list is looked for under "data", either directly or one level deeper under "data", "items" or
// "list", and in the answer itself when "data" is absent. A "data" key that is present decides
// even when it is null, so the "items" beside it are ignored. Entries that are not objects are
// skipped: 1, 2, 3 become 1 and 3.
void TestApiClient::extractList_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QList<int>>("ids");

    QTest::newRow("data array") << R"({"data":[{"id":1},2,{"id":3}]})" << QList<int>{1, 3};
    QTest::newRow("paged data") << R"({"data":{"data":[{"id":4}],"meta":{}}})" << QList<int>{4};
    QTest::newRow("items") << R"({"data":{"items":[{"id":5}]}})" << QList<int>{5};
    QTest::newRow("list") << R"({"data":{"list":[{"id":6}]}})" << QList<int>{6};
    QTest::newRow("map itself") << R"({"items":[{"id":7}]})" << QList<int>{7};
    QTest::newRow("data null") << R"({"data":null,"items":[{"id":8}]})" << QList<int>{};
    QTest::newRow("data text") << R"({"data":"x"})" << QList<int>{};
    QTest::newRow("inner not array") << R"({"data":{"data":{"id":1}}})" << QList<int>{};
}

void TestApiClient::extractList()
{
    QFETCH(QString, answer);
    QFETCH(QList<int>, ids);
    QList<int> got;
    for (const Json &item : VornApiClient::extractList(Json::parse(answer.toStdString())))
        got << int(item["id"].get<int>());
    QCOMPARE(got, ids);
}

// Absent or null numbers fall back to page 1 of 1 with a total of 0, and so does a "meta" that is
// not an object. Fractions are cut, 3.9 to 3. A number given as text is not converted but raises
// JsonFormatError.
void TestApiClient::extractPagination()
{
    const auto page = [](const char *text) { return VornApiClient::extractPagination(Json::parse(text)); };
    QCOMPARE(page(R"({"data":{"meta":{"current_page":2,"last_page":5,"total":93}}})"), (Pagination{2, 5, 93}));
    QCOMPARE(page("{}"), (Pagination{1, 1, 0}));
    QCOMPARE(page(R"({"current_page":3,"last_page":3.9,"total":null})"), (Pagination{3, 3, 0}));
    QCOMPARE(page(R"({"meta":"none"})"), (Pagination{1, 1, 0}));
    QVERIFY_THROWS_EXCEPTION(JsonFormatError, page(R"({"meta":{"total":"93"}})"));
}

void TestApiClient::redirectsAreNotFollowed_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("movesMoney");

    QTest::newRow("checkout 307") << QByteArray("POST") << QStringLiteral("/pos/checkout") << 307 << true;
    QTest::newRow("micropay 302") << QByteArray("POST") << QStringLiteral("/pos/wechat/micropay") << 302 << true;
    QTest::newRow("return 308") << QByteArray("POST") << QStringLiteral("/pos/sales/12/return") << 308 << true;
    QTest::newRow("shift open 301") << QByteArray("POST") << QStringLiteral("/attendance/shift/open") << 301 << true;
    QTest::newRow("login 307") << QByteArray("POST") << QStringLiteral("/login") << 307 << false;
    QTest::newRow("product list 302") << QByteArray("GET") << QStringLiteral("/products") << 302 << false;
}

void TestApiClient::redirectsAreNotFollowed()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, movesMoney);

    // Another server, on another port, that would gladly take anything.
    ScriptedServer elsewhere;
    elsewhere.setHandler([](const ReceivedRequest &) { return ScriptedReply::json(200, R"({"data":{"id":1}})"); });
    _server->on(method, path.toUtf8(), ScriptedReply::redirect(status, elsewhere.baseUrl().toUtf8() + path.toUtf8()));
    _api->setToken(QStringLiteral("secret-token"));

    // Idempotent, so a failure worth another try would be sent again: a 3xx is not one.
    const ApiResult r =
        method == "GET"
            ? await(_api->get(path))
            : await(_api->post(path, Json{{"client_order_no", "POS1"}}, ApiPostOptions{true, std::nullopt, false}));
    QVERIFY(!r.ok());
    QCOMPARE(_server->countOf(method, path.toUtf8()), 1);
    QVERIFY(elsewhere.requests().isEmpty());
    QCOMPARE(r.error()->status, std::optional<int>(status));
    QVERIFY(r.error()->userMessage().contains(QStringLiteral("HTTP %1").arg(status)));
    if (movesMoney) {
        // Unknown, like an answer lost on the way: resolved under the request's key, never failed.
        QCOMPARE(r.error()->kind, ApiErrorKind::network);
        QVERIFY(r.error()->outcomeUnknown());
        QVERIFY(r.error()->userMessage().contains(QStringLiteral("结果待核实")));
    } else {
        QCOMPARE(r.error()->kind, ApiErrorKind::unknown);
        QVERIFY(r.error()->userMessage().contains(QStringLiteral("请检查服务器地址")));
    }
}

void TestApiClient::moneyLeavesOncePerAttempt_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("keptAlive");
    QTest::addColumn<bool>("idempotent");
    QTest::addColumn<int>("sends");

    QTest::newRow("micropay, fresh connection") << QStringLiteral("/pos/wechat/micropay") << false << false << 1;
    QTest::newRow("micropay, kept-alive connection") << QStringLiteral("/pos/wechat/micropay") << true << false << 1;
    QTest::newRow("return, kept-alive connection") << QStringLiteral("/pos/sales/5/return") << true << false << 1;
    QTest::newRow("QR order, kept-alive connection") << QStringLiteral("/pos/wechat/native") << true << false << 1;
    // Sent under its key, the client tries three times: three sends, not three times more.
    QTest::newRow("checkout, tried three times") << QStringLiteral("/pos/checkout") << true << true << 3;
}

void TestApiClient::moneyLeavesOncePerAttempt()
{
    QFETCH(QString, path);
    QFETCH(bool, keptAlive);
    QFETCH(bool, idempotent);
    QFETCH(int, sends);

    if (keptAlive) {
        ScriptedReply open = ScriptedReply::json(200, R"({"data":{}})");
        open.keepAlive = true;
        _server->on("GET", "/pos/init", open);
        QVERIFY(await(_api->get(QStringLiteral("/pos/init"))).ok());
    }
    // The server reads the whole request, then closes the connection without a word.
    _server->on("POST", path.toUtf8(), ScriptedReply::closed());
    const ApiResult r =
        await(_api->post(path, Json{{"out_trade_no", "WX1"}}, ApiPostOptions{idempotent, std::nullopt, false}));
    QVERIFY(!r.ok());
    QCOMPARE(r.error()->kind, ApiErrorKind::network);
    QVERIFY(r.error()->outcomeUnknown());
    QCOMPARE(_server->countOf("POST", path.toUtf8()), sends);
    if (keptAlive)
        QCOMPARE(_server->requests().first().method, QByteArray("GET"));
    // The first send went out on the connection the list had left open.
    if (keptAlive && sends == 1)
        QCOMPARE(_server->connections(), 1);
}

void TestApiClient::oversizedAnswers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("perPage");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<QString>("says");

    QByteArray many = "{\"data\":[";
    for (int i = 0; i < 30000; ++i)
        many += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) +
                R"(,"name":"南极人 纯棉袜","barcode":"6900000001004","price":"12.50","stock":3})";
    many += "]}";
    const qint64 whole = VornApiClient::kMaxBodyBytes + 1;
    QTest::newRow("any answer past the cap") << QByteArray("GET") << QStringLiteral("/sales/1") << QString()
                                             << QByteArray("{}") << whole << QStringLiteral("服务器的应答数据过大");
    QTest::newRow("30,000 items for 60 asked")
        << QByteArray("GET") << QStringLiteral("/products") << QStringLiteral("60") << many << qint64(-1)
        << QStringLiteral("服务器返回的数据远多于所请求的 60 条");
    QTest::newRow("checkout answered past the cap")
        << QByteArray("POST") << QStringLiteral("/pos/checkout") << QString() << QByteArray("{}") << whole
        << QStringLiteral("服务器的应答数据过大");
}

void TestApiClient::oversizedAnswers()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, perPage);
    QFETCH(QByteArray, body);
    QFETCH(qint64, announced);
    QFETCH(QString, says);

    ScriptedReply answer = ScriptedReply::json(200, body);
    answer.announcedLength = announced;
    _server->on(method, path.toUtf8(), answer);
    const ApiResult r =
        method == "GET" ? await(_api->get(path, {{QStringLiteral("per_page"), perPage}})) : await(_api->post(path));
    QVERIFY(!r.ok());
    QVERIFY2(r.error()->userMessage().startsWith(says), qPrintable(r.error()->userMessage()));
    // Not fetched again, and for a request that moves money the outcome stays open.
    QCOMPARE(_server->countOf(method, path.toUtf8()), 1);
    QVERIFY(r.error()->outcomeUnknown());

    // What was asked for, in full, is read.
    if (!perPage.isEmpty()) {
        QByteArray sixty = "[";
        for (int i = 0; i < 60; ++i)
            sixty += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + R"(,"name":")" +
                     QByteArray(2000, 'x') + "\"}";
        sixty += "]";
        _server->on("GET", path.toUtf8(), ScriptedReply::json(200, sixty));
        const ApiResult fits = await(_api->get(path, {{QStringLiteral("per_page"), perPage}}));
        QVERIFY(fits.ok());
        QCOMPARE(VornApiClient::extractList(fits.data()).size(), 60);
    }
}

void TestApiClient::loneSurrogatesAreReplaced()
{
    _server->on("GET", "/products",
                ScriptedReply::json(200, R"({"data":[{"name":"A\ud800B"},{"name":"\udc00"},{"name":"好\ud83d\ude00"},)"
                                         R"({"name":"\\ud800"},{"name":"\ud800\u4e2d"}]})"));
    const ApiResult r = await(_api->get(QStringLiteral("/products")));
    QVERIFY(r.ok());
    const QList<Json> items = VornApiClient::extractList(r.data());
    QCOMPARE(items.size(), 5);
    const QChar bad(0xFFFD);
    QCOMPARE(vjson::textOf(items[0]["name"]), QStringLiteral("A") + bad + QStringLiteral("B"));
    QCOMPARE(vjson::textOf(items[1]["name"]), QString(bad));
    QCOMPARE(vjson::textOf(items[2]["name"]), QStringLiteral("好😀"));
    // An escaped backslash followed by "ud800" is plain text, left as it is.
    QCOMPARE(vjson::textOf(items[3]["name"]), QStringLiteral("\\ud800"));
    QCOMPARE(vjson::textOf(items[4]["name"]), bad + QStringLiteral("中"));
}

void TestApiClient::baseUrlProblems_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("says"); // empty: taken

    QTest::newRow("plain") << QStringLiteral("https://pos.example.cn/api") << QString();
    QTest::newRow("port") << QStringLiteral("http://127.0.0.1:8787/api") << QString();
    QTest::newRow("empty: the default") << QString() << QString();
    QTest::newRow("user and password") << QStringLiteral("https://boss:secret@pos.example.cn/api")
                                       << QStringLiteral("用户名或密码");
    QTest::newRow("user only") << QStringLiteral("http://boss@127.0.0.1:8787/api") << QStringLiteral("用户名或密码");
    QTest::newRow("empty user info") << QStringLiteral("http://@127.0.0.1:8787/api") << QStringLiteral("用户名或密码");
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:8787/api") << QStringLiteral("http://");
}

void TestApiClient::baseUrlProblems()
{
    QFETCH(QString, address);
    QFETCH(QString, says);
    const std::optional<QString> problem = BaseUrl::problemWith(address);
    QCOMPARE(problem.has_value(), !says.isEmpty());
    if (problem)
        QVERIFY2(problem->contains(says), qPrintable(*problem));
}

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
