// The server watch: down on the first failure nobody can read, back on the first answer, asking on
// its own while down.
#include "core/api/vorn_api_client.h"
#include "core/session/vorn_server_reachability.h"
#include "core/util/clock.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using testing::await;

class TestServerReachability final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyAnUnknownOutcomeIsAnOutage_data();
    void onlyAnUnknownOutcomeIsAnOutage();
    void outageLastsUntilTheFirstAnswer();
};

void TestServerReachability::onlyAnUnknownOutcomeIsAnOutage_data()
{
    QTest::addColumn<int>("status"); // 0: the connection is dropped unanswered
    QTest::addColumn<bool>("down");
    QTest::newRow("no answer") << 0 << true;
    QTest::newRow("503") << 503 << true;
    QTest::newRow("500") << 500 << true;
    QTest::newRow("200") << 200 << false;
    QTest::newRow("404 is an answer") << 404 << false;
    QTest::newRow("422 is an answer") << 422 << false;
}

void TestServerReachability::onlyAnUnknownOutcomeIsAnOutage()
{
    QFETCH(int, status);
    QFETCH(bool, down);
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    api.setRetryBaseDelay(1ms);
    VornManualClock clock;
    VornServerReachability watch(&api, &clock);
    QSignalSpy changed(&watch, &VornServerReachability::changed);
    server.on("GET", "/products",
              status ? ScriptedReply::json(status, R"({"message":"x"})") : ScriptedReply::dropped());
    await(api.get(QStringLiteral("/products")));
    QCOMPARE(watch.isDown(), down);
    QCOMPARE(changed.size(), down ? 1 : 0);
    if (down)
        QCOMPARE(watch.downSinceMs(), std::optional<qint64>(clock.nowMs()));
}

void TestServerReachability::outageLastsUntilTheFirstAnswer()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    api.setRetryBaseDelay(1ms);
    VornManualClock clock;
    VornServerReachability watch(&api, &clock);
    server.on("GET", "/products", ScriptedReply::json(503, R"({"message":"维护中"})"));
    server.on("GET", "/desktop/bootstrap", ScriptedReply::json(503, R"({"message":"维护中"})"));
    await(api.get(QStringLiteral("/products")));
    QVERIFY(watch.isDown());
    const qint64 since = *watch.downSinceMs();
    QSignalSpy changed(&watch, &VornServerReachability::changed);

    // Minutes on the clock; the watch asks the server itself and finds it still down.
    for (int i = 0; i < 5; ++i) {
        const int asked = server.countOf("GET", "/desktop/bootstrap");
        clock.advance(VornServerReachability::kProbeEvery);
        QTRY_COMPARE(server.countOf("GET", "/desktop/bootstrap"), asked + 1);
    }
    QCOMPARE(watch.minutesDown(), 2);
    QCOMPARE(changed.size(), 2);
    QTRY_VERIFY(watch.isDown());
    QCOMPARE(watch.downSinceMs(), std::optional<qint64>(since));

    // The first answer ends the outage.
    server.on("GET", "/desktop/bootstrap", ScriptedReply::json(200, R"({"data":{}})"));
    clock.advance(VornServerReachability::kProbeEvery);
    QTRY_VERIFY(!watch.isDown());
    QCOMPARE(watch.minutesDown(), 0);
    // The third minute came with that probe, then the server.
    QCOMPARE(changed.size(), 4);
}

QTEST_MAIN(TestServerReachability)
#include "tst_server_reachability.moc"
