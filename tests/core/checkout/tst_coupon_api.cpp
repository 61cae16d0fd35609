/*
 * Runs CouponApi::validate against a scripted HTTP server and checks both the request body and the
 * CouponCheck made from each reply. Each data row gives a status and a JSON body plus the four
 * fields expected back, and one test function plays them all. A last case gives CouponApi no
 * client at all and expects a refusal with a network message.
 */
#include "core/api/vorn_api_client.h"
#include "core/checkout/coupon_api.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QTest>

using namespace std::chrono_literals;
using testing::await;

// The coupon check against a scripted server: what is asked, and how each answer reads.
class TestCouponApi final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answer_data();
    void answer();
    void withoutAServerNothingIsSent();
};

void TestCouponApi::answer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("discount");
    QTest::addColumn<qint64>("couponId");
    QTest::addColumn<QString>("message");
    QTest::newRow("discount_amount") << 200 << QByteArray(R"({"data":{"discount_amount":5,"coupon_id":9}})") << true
                                     << 5.0 << qint64(9) << "优惠券已应用";
    // The fields may sit at the top level instead of under "data", and the discount may be text.
    // It keeps its full precision: 3.456 stays 3.456 although the message says 3.46.
    QTest::newRow("discount and message at the top")
        << 200 << QByteArray(R"({"discount":"3.456","id":4,"message":"满 30 减 3.46"})") << true << 3.456 << qint64(4)
        << "满 30 减 3.46";
    // When both spellings are present, discount (2) beats discount_amount (7) and coupon_id ("12",
    // read as 12) beats id (3).
    QTest::newRow("discount wins over discount_amount")
        << 200 << QByteArray(R"({"data":{"discount":2,"discount_amount":7,"coupon_id":"12","id":3}})") << true << 2.0
        << qint64(12) << "优惠券已应用";
    // Text that is no number counts as missing, so "abc" gives way to "1.5". A fractional id is
    // rounded, not cut: 4.6 becomes 5.
    QTest::newRow("an unreadable discount falls back")
        << 200 << QByteArray(R"({"data":{"discount":"abc","discount_amount":"1.5","id":4.6}})") << true << 1.5
        << qint64(5) << "优惠券已应用";
    QTest::newRow("an empty message is no message")
        << 200 << QByteArray(R"({"data":{"discount":1,"message":""}})") << true << 1.0 << qint64(0) << "优惠券已应用";
    // Without an id the coupon still shows, so that it can be seen and removed.
    QTest::newRow("no id") << 200 << QByteArray(R"({"data":{"discount":2}})") << true << 2.0 << qint64(0)
                           << "优惠券已应用";
    // A 200 without a positive discount is still a refusal: the server's id 9 and its "ok" are
    // dropped for 0 and a fixed text.
    QTest::newRow("no discount") << 200 << QByteArray(R"({"data":{"coupon_id":9,"message":"ok"}})") << false << 0.0
                                 << qint64(0) << "该优惠券没有可抵扣的金额";
    QTest::newRow("zero discount") << 200 << QByteArray(R"({"data":{"discount":0,"coupon_id":9}})") << false << 0.0
                                   << qint64(0) << "该优惠券没有可抵扣的金额";
    QTest::newRow("negative discount") << 200 << QByteArray(R"({"data":{"discount":-3}})") << false << 0.0 << qint64(0)
                                       << "该优惠券没有可抵扣的金额";
    QTest::newRow("refused") << 422 << QByteArray(R"({"message":"优惠券已过期"})") << false << 0.0 << qint64(0)
                             << "优惠券已过期";
    QTest::newRow("server down") << 503 << QByteArray(R"({})") << false << 0.0 << qint64(0)
                                 << "服务暂时不可用，请稍后重试";
}

void TestCouponApi::answer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    api.setRetryBaseDelay(2ms);
    server.on("POST", "/pos/coupon/validate", ScriptedReply::json(status, body));
    CouponApi coupons(&api);
    const CouponCheck check = await(coupons.validate(QStringLiteral("VIP5"), 35.5));
    QTEST(check.accepted, "accepted");
    QTEST(check.discount, "discount");
    QTEST(check.couponId, "couponId");
    QTEST(check.message, "message");
    const QList<ReceivedRequest> sent = server.requestsTo("POST", "/pos/coupon/validate");
    // Only the first request is examined, so repeated sends after a failing status do not matter
    // here.
    QVERIFY(!sent.isEmpty());
    // Both sides are parsed and dumped again, so spacing in the sent text cannot fail the
    // comparison.
    QCOMPARE(vjson::parse(sent.first().body).dump(), Json::parse(R"({"code":"VIP5","cart_total":35.5})").dump());
}

void TestCouponApi::withoutAServerNothingIsSent()
{
    CouponApi coupons(nullptr);
    const CouponCheck check = await(coupons.validate(QStringLiteral("VIP5"), 10));
    QVERIFY(!check.accepted);
    QCOMPARE(check.message, QStringLiteral("网络连接失败，请检查网络后重试"));
}

QTEST_GUILESS_MAIN(TestCouponApi)
#include "tst_coupon_api.moc"
