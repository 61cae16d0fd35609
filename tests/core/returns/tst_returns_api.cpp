#include "core/api/vorn_api_client.h"
#include "core/returns/returns_api.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QTest>

using namespace std::chrono_literals;
using testing::await;

// The returns calls against a scripted server: what is asked, and how each answer reads.
class TestReturnsApi final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recentOrders_data();
    void recentOrders();
    void returnIsSentOnceAndRead_data();
    void returnIsSentOnceAndRead();
    void withoutAServerNothingIsSent();
};

void TestReturnsApi::recentOrders_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("numbers");
    QTest::addColumn<QString>("error");
    QTest::newRow("under data") << 200
                                << QByteArray(R"({"data":[{"id":2,"order_no":"XS2"},{"id":1,"order_no":"XS1"}]})")
                                << "XS2 XS1"
                                << "";
    QTest::newRow("under items") << 200 << QByteArray(R"({"items":[{"id":3,"order_no":"XS3"}]})") << "XS3"
                                 << "";
    QTest::newRow("entries that are not objects are skipped")
        << 200 << QByteArray(R"({"data":[7,"x",{"id":4},null]})") << "-"
        << "";
    QTest::newRow("refused") << 403 << QByteArray(R"({"message":"没有退货权限"})") << ""
                             << "没有退货权限";
}

void TestReturnsApi::recentOrders()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, numbers);
    QFETCH(QString, error);
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    server.on("GET", "/pos/recent-orders", ScriptedReply::json(status, body));
    ReturnsApi returns(&api);
    const ReturnsApi::RecentOrders listed = await(returns.recentOrders());
    QStringList got;
    for (const RecentOrder &order : listed.orders)
        got << order.orderNo;
    QCOMPARE(got.join(QLatin1Char(' ')), numbers);
    QCOMPARE(listed.error.value_or(QString()), error);
    const QList<ReceivedRequest> sent = server.requestsTo("GET", "/pos/recent-orders");
    QCOMPARE(sent.size(), qsizetype(1));
    QCOMPARE(sent.first().query, QByteArray("limit=30"));
}

void TestReturnsApi::returnIsSentOnceAndRead_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("booked");
    QTest::addColumn<double>("refund"); // -1: the answer names none
    QTest::addColumn<double>("cash");   // -1: no split given
    QTest::addColumn<double>("debtReduced");
    QTest::addColumn<bool>("outcomeUnknown");
    QTest::newRow("refund amount") << 200 << QByteArray(R"({"refund_amount":"18.5"})") << true << 18.5 << -1.0 << 0.0
                                   << false;
    QTest::newRow("null refund amount") << 200 << QByteArray(R"({"refund_amount":null})") << true << -1.0 << -1.0 << 0.0
                                        << false;
    QTest::newRow("split under data")
        << 200 << QByteArray(R"({"refund_amount":30,"data":{"refund_channels":{"cash":10},"debt_reduced":20}})") << true
        << 30.0 << 10.0 << 20.0 << false;
    QTest::newRow("split at the top") << 200 << QByteArray(R"({"refund_amount":30,"refund_channels":{"cash":"30"}})")
                                      << true << 30.0 << 30.0 << 0.0 << false;
    QTest::newRow("refused") << 422 << QByteArray(R"({"message":"超出可退数量"})") << false << -1.0 << -1.0 << 0.0
                             << false;
    // A failure after which the server may have refunded: still sent once, the flow decides.
    QTest::newRow("server down") << 503 << QByteArray(R"({})") << false << -1.0 << -1.0 << 0.0 << true;
}

void TestReturnsApi::returnIsSentOnceAndRead()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, booked);
    QFETCH(double, refund);
    QFETCH(double, cash);
    QFETCH(double, debtReduced);
    QFETCH(bool, outcomeUnknown);
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    api.setRetryBaseDelay(1ms);
    server.on("POST", "/pos/sales/7/return", ScriptedReply::json(status, body));
    ReturnsApi returns(&api);
    const ReturnRequest request{QStringLiteral("RT1"), {{71, 2}, {72, 0.75}}};
    const ReturnsApi::Returned returned = await(returns.returnSale(7, request));

    const QList<ReceivedRequest> sent = server.requestsTo("POST", "/pos/sales/7/return");
    QCOMPARE(sent.size(), qsizetype(1));
    QCOMPARE(vjson::parse(sent.first().body).dump(),
             Json::parse(R"({"return_no":"RT1","items":[{"sale_item_id":71,"return_quantity":2.0},
                 {"sale_item_id":72,"return_quantity":0.75}]})")
                 .dump());
    QCOMPARE(returned.booked.has_value(), booked);
    QCOMPARE(returned.error.has_value(), !booked);
    if (!booked) {
        QCOMPARE(returned.error->outcomeUnknown(), outcomeUnknown);
        return;
    }
    QCOMPARE(returned.booked->refundAmount.value_or(-1), refund);
    QCOMPARE(returned.booked->channels ? returned.booked->channels->value(QStringLiteral("cash")) : -1.0, cash);
    QCOMPARE(returned.booked->debtReduced, debtReduced);
}

void TestReturnsApi::withoutAServerNothingIsSent()
{
    ReturnsApi returns(nullptr);
    const ReturnsApi::RecentOrders listed = await(returns.recentOrders());
    QCOMPARE(listed.error, std::optional<QString>(QStringLiteral("网络连接失败，请检查网络后重试")));
    const ReturnsApi::Returned returned = await(returns.returnSale(7, {QStringLiteral("RT1"), {{71, 1}}}));
    QVERIFY(!returned.booked);
    QVERIFY(returned.error);
}

QTEST_GUILESS_MAIN(TestReturnsApi)
#include "tst_returns_api.moc"
