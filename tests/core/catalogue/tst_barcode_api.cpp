/*
 * Looks up barcodes through a real API client talking to a scripted HTTP server, and checks how
 * each kind of answer turns into an error, a hit with a product or a hit without one. A table
 * gives the server's status and body, and one test runs every row through the same lookup. A
 * second test covers a blank code and a dropped connection, which both end in an error and no hit.
 * Each run builds its own server and client, so no state passes from row to row.
 */
#include "core/api/vorn_api_client.h"
#include "core/catalogue/vorn_barcode_api.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QTest>

using namespace std::chrono_literals;
using testing::await;

class TestBarcodeApi final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolve_data();
    void resolve();
    void emptyCodeSendsNothing();
};

// Each row: the server's answer, then what resolve gives.
void TestBarcodeApi::resolve_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("error"); // null: no error
    QTest::addColumn<bool>("matched");

    QTest::newRow("match in data") << 200 << QByteArray(R"({"data":{"matched":true,"kind":"unit","unit_name":"箱",
        "unit_rate":"12","box_inner":12.4,"product":{"id":42,"name":"可乐"}}})")
                                   << false << QString() << true;
    QTest::newRow("match as the body") << 200 << QByteArray(R"({"matched":true,"product":{"id":42}})") << false
                                       << QString() << true;
    QTest::newRow("no match") << 200 << QByteArray(R"({"data":{"matched":false}})") << false << QString() << false;
    // The list holds a perfectly good match, yet the row expects none: a match is read from an
    // object, not from a list's first element.
    QTest::newRow("answer is a list") << 200 << QByteArray(R"([{"matched":true,"product":{"id":42}}])") << false
                                      << QString() << false;
    QTest::newRow("answer is text") << 200 << QByteArray(R"("matched")") << false << QString() << false;
    QTest::newRow("answer is not JSON") << 200 << QByteArray("<html>ok</html>") << false << QString() << false;
    // The server's own message is not passed on; the cashier gets the client's general text for
    // the status.
    QTest::newRow("server failure") << 500 << QByteArray(R"({"message":"数据库忙"})") << false
                                    << QStringLiteral("服务暂时不可用，请稍后重试") << false;
    QTest::newRow("not found is a failure too")
        << 404 << QByteArray(R"({"message":"未找到"})") << false << QStringLiteral("数据不存在或已被删除") << false;
}

void TestBarcodeApi::resolve()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(bool, matched);
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    // Keeps any retries of the failing rows down to milliseconds.
    api.setRetryBaseDelay(1ms);
    server.on("POST", "/products/by-code", ScriptedReply::json(status, body));
    const VornScanResult result = await(VornBarcodeApi(&api).resolve(QStringLiteral("  6901234567892 ")));
    // The table marks success with a null string, so isNull decides which side must be set. Error
    // and hit exclude each other, and a code the server does not know is still a hit, only without
    // a product.
    QCOMPARE(result.error.has_value(), !error.isNull());
    QCOMPARE(result.hit.has_value(), error.isNull());
    if (result.error)
        QCOMPARE(*result.error, error);
    if (result.hit)
        QCOMPARE(result.hit->hasProduct(), matched);
    // Asks for at least one request, not exactly one, because the client may retry a failure.
    const QList<ReceivedRequest> sent = server.requestsTo("POST", "/products/by-code");
    QVERIFY(!sent.isEmpty());
    // The spaces around the scanned code are gone before it is sent.
    QCOMPARE(sent.first().body, QByteArray(R"({"barcode":"6901234567892"})"));
    if (matched && QByteArray(QTest::currentDataTag()) == "match in data") {
        const VornScanHit &hit = *result.hit;
        QCOMPARE(hit.kind, std::optional<QString>(QStringLiteral("unit")));
        QCOMPARE(hit.unitName, std::optional<QString>(QStringLiteral("箱")));
        // The rate came as the text "12" and is read as a number; below, the box count 12.4 comes
        // out as the whole number 12.
        QCOMPARE(hit.unitRate, std::optional<double>(12));
        QCOMPARE(hit.boxInner, std::optional<qint64>(12));
        QCOMPARE(hit.productRow().name, QStringLiteral("可乐"));
        QVERIFY(!hit.variantId && !hit.variant);
    }
}

void TestBarcodeApi::emptyCodeSendsNothing()
{
    // No route is scripted yet: the blank code must be turned down before anything reaches the
    // network, which the request count of 0 confirms.
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    const VornScanResult result = await(VornBarcodeApi(&api).resolve(QStringLiteral("   ")));
    QCOMPARE(result.error, std::optional<QString>(QStringLiteral("条码为空")));
    QVERIFY(!result.hit);
    QCOMPARE(server.requests().size(), 0);

    // A dropped connection is the client's network message, never a no-match.
    server.on("POST", "/products/by-code", ScriptedReply::dropped());
    api.setRetryBaseDelay(1ms);
    const VornScanResult down = await(VornBarcodeApi(&api).resolve(QStringLiteral("123456")));
    QCOMPARE(down.error, std::optional<QString>(QStringLiteral("网络连接失败，请检查网络后重试")));
    QVERIFY(!down.hit);
}

QTEST_GUILESS_MAIN(TestBarcodeApi)
#include "tst_barcode_api.moc"
