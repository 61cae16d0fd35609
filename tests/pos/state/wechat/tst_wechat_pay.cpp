/*
 * Drives the WeChat payment flow and its API wrapper against a scripted local server, checking
 * what the flow shows and which requests reached the server. A test scripts replies per path,
 * builds a flow, starts a scan charge or a QR order, then moves a manual clock so that polls,
 * expiry and time limits run without real waiting. Requests still travel over a real event loop,
 * so after each clock step a test has to wait for the request or its answer before moving time
 * again. The thread through these tests is the order number: it ties every charge, query and close
 * to one payment.
 */
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "core/wechat/wechat_pay_api.h"
#include "pos/state/sale/pos_unmatched_payments.h"
#include "pos/state/wechat/pos_wechat_pay_flow.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

namespace {

// Parses a recorded request body as JSON, so it is only for requests that carry one.
Json bodyOf(const ReceivedRequest &r)
{
    return Json::parse(r.body.toStdString());
}

// The order number a request named. Tests read it from the traffic because the flow makes the
// number itself and it differs on each run.
QString sentNo(const ReceivedRequest &r)
{
    return QString::fromStdString(bodyOf(r)["out_trade_no"].get<std::string>());
}

// Scan charges are asked about at the query path and QR orders are polled at native-query. The
// close path serves both kinds, and a resync uses the query path even for a QR order.
const QByteArray kMicropay = "/pos/wechat/micropay";
const QByteArray kQuery = "/pos/wechat/query";
const QByteArray kNative = "/pos/wechat/native";
const QByteArray kNativeQuery = "/pos/wechat/native-query";
const QByteArray kClose = "/pos/wechat/native-close";
// Eighteen digits, long enough to get past the flow's own check; shortCodeSendsNothing covers a
// code that is not.
const QString kCode = QStringLiteral("120000000000000001");

} // namespace

// Qt Test runs each private slot as a test, with init and cleanup around every test and every data
// row, so no scripted reply or clock time carries over. A slot ending in _data supplies the rows
// for the test it is named after.
class TestWechatPay final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void outTradeNumbers();
    void fmtRemain_data();
    void fmtRemain();
    void micropayOutcome_data();
    void micropayOutcome();
    void unknownChargeIsAskedAboutNeverResent();
    void confirmingGivesUpByClosingThenAsking_data();
    void confirmingGivesUpByClosingThenAsking();
    void refusalAllowsANewScan();
    void shortCodeSendsNothing();
    void qrPollsOneAtATimeAndExpires();
    void qrPaidWhilePolling();
    void qrPaidJustBeforeCancel();
    void qrCancelClosesOnce();
    void resyncShowsTheServersAnswer();
    void unresolvedCancelIsRecorded();
    void unmatchedLogReadsNewestFirst();

private:
    // The caller owns the flow, but the flow works through raw pointers to _api and _clock. It
    // must therefore be destroyed before cleanup, which holds as long as it stays a local of the
    // test.
    std::unique_ptr<PosWechatPayFlow> _flow(double amount = 25.5);
    void _charge(PosWechatPayFlow &flow, const QString &code = kCode);

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<VornManualClock> _clock;
};

// The server has to exist before the client, which takes its base URL. The 2 ms retry delay keeps
// any client retry from slowing the run.
void TestWechatPay::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    _api->setRetryBaseDelay(2ms);
    _clock = std::make_unique<VornManualClock>();
}

// The client goes before the server it talks to.
void TestWechatPay::cleanup()
{
    _api.reset();
    _server.reset();
    _clock.reset();
    _dir.reset();
}

std::unique_ptr<PosWechatPayFlow> TestWechatPay::_flow(double amount)
{
    return std::make_unique<PosWechatPayFlow>(_api.get(), QStringLiteral("till-7x"), QStringLiteral("商品消费"), amount,
                                              _clock.get());
}

void TestWechatPay::_charge(PosWechatPayFlow &flow, const QString &code)
{
    await(flow.submitAuthCode(code));
}

// Till id and time are the same in all 2000 rounds, so only the rest of the number can keep them
// apart, and that rest must still fit in the length limit.
void TestWechatPay::outTradeNumbers()
{
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString no = WechatPayApi::newOutTradeNo(QStringLiteral("a-very-long-till-id-42"), 1'800'000'000'000);
        QVERIFY(no.size() <= WechatPayApi::kMaxOutTradeNo);
        // P, then the till id in capitals without dashes and cut to eight characters
        // (a-very-long-till-id-42 gives AVERYLON), then the time value in full.
        QVERIFY2(no.startsWith(QStringLiteral("PAVERYLON1800000000000")), qPrintable(no));
        seen.insert(no);
    }
    QCOMPARE(seen.size(), 2000);
    // Two tills at the same instant differ by their ids.
    QVERIFY(!WechatPayApi::newOutTradeNo(QStringLiteral("A1"), 5).startsWith(QStringLiteral("PA25")));
    // Short ids are not padded: P, A1 and the time 5 give PA15.
    QCOMPARE(WechatPayApi::newOutTradeNo(QStringLiteral("A1"), 5).left(4), QStringLiteral("PA15"));
}

// 61 checks the zero padding of the seconds (1:01, not 1:1), and -3 checks that a deadline already
// passed is clamped to 0:00.
void TestWechatPay::fmtRemain_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("full") << 300 << QStringLiteral("5:00");
    QTest::newRow("under a minute") << 59 << QStringLiteral("0:59");
    QTest::newRow("odd") << 61 << QStringLiteral("1:01");
    QTest::newRow("never negative") << -3 << QStringLiteral("0:00");
}

void TestWechatPay::fmtRemain()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(PosWechatPayFlow::fmtRemain(seconds), text);
}

// A charge counts as failed only on a definite refusal: a reason without a pending state, a 422,
// or PAYERROR. Whatever leaves the outcome open is waiting, because the customer may have been
// charged. So paid:false with a message fails, while the same answer without one, or with
// USERPAYING, waits.
void TestWechatPay::micropayOutcome_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message");
    using S = WechatPayState;
    QTest::newRow("paid") << ScriptedReply::json(200, R"({"paid":true})") << int(S::paid) << QString();
    QTest::newRow("refused with a reason") << ScriptedReply::json(200, R"({"paid":false,"message":"顾客零钱余额不足"})")
                                           << int(S::failed) << QStringLiteral("顾客零钱余额不足");
    QTest::newRow("refused by status") << ScriptedReply::json(422, R"({"message":"付款码已过期"})") << int(S::failed)
                                       << QStringLiteral("付款码已过期");
    QTest::newRow("payment error") << ScriptedReply::json(200, R"({"trade_state":"PAYERROR"})") << int(S::failed)
                                   << QStringLiteral("收款未成功");
    QTest::newRow("user paying") << ScriptedReply::json(
                                        200, R"({"paid":false,"trade_state":"USERPAYING","message":"需要输入密码"})")
                                 << int(S::waiting) << QStringLiteral("需要输入密码");
    QTest::newRow("no reason, no payment")
        << ScriptedReply::json(200, R"({"paid":false})") << int(S::waiting) << QStringLiteral("收款未成功");
    QTest::newRow("unreadable") << ScriptedReply::json(200, "<html>oops") << int(S::waiting)
                                << QStringLiteral("收款未成功");
    // For a 502 the server's own text is not shown; a fixed message takes its place, unlike the
    // 422 row, whose message is passed through.
    QTest::newRow("server error") << ScriptedReply::json(502, R"({"message":"bad gateway"})") << int(S::waiting)
                                  << QStringLiteral("服务暂时不可用，请稍后重试");
    QTest::newRow("answer lost") << ScriptedReply::dropped() << int(S::waiting)
                                 << QStringLiteral("网络连接失败，请检查网络后重试");
}

// Calls the API wrapper directly, without a flow, so a row checks only how one reply is turned
// into a state and a message. A missing message compares as an empty string.
void TestWechatPay::micropayOutcome()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(int, state);
    QFETCH(QString, message);
    _server->on("POST", kMicropay, reply);
    WechatPayApi api(_api.get());
    const WechatPayResult r = await(api.micropay(kCode, QStringLiteral("商品消费"), 12.5, QStringLiteral("PX1")));
    QCOMPARE(int(r.state), state);
    QCOMPARE(r.message.value_or(QString()), message);
    QCOMPARE(r.outTradeNo, QStringLiteral("PX1"));
    // Never repeated by the client. Qt's transport sends a request again once when the connection
    // closes before any answer; that copy names the same order, which the server charges once.
    const auto charges = _server->requestsTo("POST", kMicropay);
    // With a dropped connection the transport may add its own copy, so the count is checked only
    // when an answer was sent.
    if (!reply.drop)
        QCOMPARE(charges.size(), 1);
    for (const ReceivedRequest &c : charges)
        QCOMPARE(sentNo(c), QStringLiteral("PX1"));
    const Json sent = bodyOf(_server->requests().first());
    QCOMPARE(sent["amount"].get<double>(), 12.5);
    QVERIFY(sent["auth_code"] == kCode.toStdString());
}

// The charge's answer is lost, so the flow must find out by asking about the same order. The two
// queued replies are used up first, then the standing SUCCESS answers.
void TestWechatPay::unknownChargeIsAskedAboutNeverResent()
{
    _server->on("POST", kMicropay, ScriptedReply::dropped());
    _server->enqueue("POST", kQuery, ScriptedReply::json(200, R"({"trade_state":"USERPAYING"})"));
    _server->enqueue("POST", kQuery, ScriptedReply::json(503, "{}"));
    _server->on("POST", kQuery, ScriptedReply::json(200, R"({"trade_state":"SUCCESS"})"));
    const auto flow = _flow();
    QSignalSpy paid(flow.get(), &PosWechatPayFlow::paid);
    _charge(*flow);
    QCOMPARE(flow->phase(), PosWechatPayFlow::Phase::confirming);
    QCOMPARE(flow->status(), QStringLiteral("正在确认支付结果…"));
    QVERIFY(flow->busy());
    QVERIFY(!flow->canCancel());
    const QString order = sentNo(_server->requestsTo("POST", kMicropay).first());
    // Round 0 gets USERPAYING, round 1 gets a 503 and round 2 gets SUCCESS, so the paid signal may
    // appear only in round 2. Neither a pending state nor a server error ends the confirming
    // phase.
    for (int i = 0; i < 3; ++i) {
        const int before = _server->countOf("POST", kQuery);
        _clock->advance(PosWechatPayFlow::kConfirmEvery);
        QTRY_COMPARE(_server->countOf("POST", kQuery), before + 1);
        // A tick that comes while a query is out sends nothing, so the answer must be in before
        // the clock moves again.
        QTRY_VERIFY(!flow->querying());
        QCOMPARE(paid.size(), i == 2 ? 1 : 0);
    }
    QCOMPARE(paid.first().first().toString(), order);
    QCOMPARE(flow->paidOutTradeNo(), std::optional(order));
    for (const ReceivedRequest &c : _server->requestsTo("POST", kMicropay))
        QCOMPARE(sentNo(c), order);
    for (const ReceivedRequest &q : _server->requestsTo("POST", kQuery))
        QCOMPARE(sentNo(q), order);
}

// An empty finalAnswer stands for a server that still cannot tell, which the test turns into a
// 503. The message column is a prefix, so the empty one in the paid row matches whatever the flow
// shows.
void TestWechatPay::confirmingGivesUpByClosingThenAsking_data()
{
    QTest::addColumn<QByteArray>("finalAnswer");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("message");
    using P = PosWechatPayFlow::Phase;
    QTest::newRow("closed unpaid: a new scan")
        << QByteArray(R"({"trade_state":"CLOSED","closed":true})") << int(P::idle)
        << QStringLiteral("未能确认支付结果，订单已关闭，请让顾客重新出示付款码");
    QTest::newRow("paid in the end") << QByteArray(R"({"paid":true})") << int(P::paid) << QString();
    QTest::newRow("still unknown") << QByteArray() << int(P::unresolved) << QStringLiteral("仍未确认这笔付款");
}

// The charge ends in a 503 and the queries stay pending until the time limit. The flow then closes
// the order and asks again, and that last answer decides between a new scan, paid and unresolved.
void TestWechatPay::confirmingGivesUpByClosingThenAsking()
{
    QFETCH(QByteArray, finalAnswer);
    QFETCH(int, phase);
    QFETCH(QString, message);
    _server->on("POST", kMicropay, ScriptedReply::json(503, "{}"));
    // Slow answers: the ticks that come while one is out send nothing.
    ScriptedReply pending = ScriptedReply::json(200, R"({"trade_state":"USERPAYING"})");
    _server->on("POST", kQuery, pending);
    _server->on("POST", kClose, ScriptedReply::json(200, R"({"closed":true})"));
    const auto flow = _flow();
    _charge(*flow);
    QCOMPARE(flow->phase(), PosWechatPayFlow::Phase::confirming);
    // Time runs in steps; each query is answered before the next step.
    const int steps = int(PosWechatPayFlow::kConfirmFor / PosWechatPayFlow::kConfirmEvery) - 1;
    for (int i = 0; i < steps; ++i) {
        const int before = _server->countOf("POST", kQuery);
        _clock->advance(PosWechatPayFlow::kConfirmEvery);
        QTRY_COMPARE(_server->countOf("POST", kQuery), before + 1);
        QTRY_VERIFY(!flow->querying());
        QCOMPARE(flow->phase(), PosWechatPayFlow::Phase::confirming);
    }
    // Swapped before the last tick, so that queries from here on get the final answer.
    if (finalAnswer.isEmpty())
        _server->on("POST", kQuery, ScriptedReply::json(503, "{}"));
    else
        _server->on("POST", kQuery, ScriptedReply::json(200, finalAnswer));
    _clock->advance(PosWechatPayFlow::kConfirmEvery);
    QTRY_COMPARE(int(flow->phase()), phase);
    QTRY_VERIFY(!flow->busy());
    // One close and one charge in every row, including the one that turns out paid: giving up must
    // not charge again.
    QCOMPARE(_server->countOf("POST", kClose), 1);
    QCOMPARE(_server->countOf("POST", kMicropay), 1);
    QVERIFY2(flow->message().startsWith(message), qPrintable(flow->message()));
    // Only after the order is known unpaid may the code field take a new scan.
    QCOMPARE(flow->phase() == PosWechatPayFlow::Phase::idle, phase == int(PosWechatPayFlow::Phase::idle));
}

// A definite refusal ends the order at once: the code field is cleared, no query is sent, and the
// next scan starts a new order.
void TestWechatPay::refusalAllowsANewScan()
{
    _server->enqueue("POST", kMicropay, ScriptedReply::json(200, R"({"paid":false,"message":"顾客零钱余额不足"})"));
    _server->enqueue("POST", kMicropay, ScriptedReply::json(200, R"({"paid":true})"));
    const auto flow = _flow();
    QSignalSpy cleared(flow.get(), &PosWechatPayFlow::codeCleared);
    QSignalSpy paid(flow.get(), &PosWechatPayFlow::paid);
    _charge(*flow, QStringLiteral("134000000000000001"));
    QCOMPARE(flow->phase(), PosWechatPayFlow::Phase::idle);
    QCOMPARE(flow->message(), QStringLiteral("顾客零钱余额不足"));
    QCOMPARE(flow->status(), QStringLiteral("可让顾客重新出示付款码后再扫一次"));
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(_server->countOf("POST", kQuery), 0);
    _charge(*flow);
    QCOMPARE(paid.size(), 1);
    const auto charges = _server->requestsTo("POST", kMicropay);
    QCOMPARE(charges.size(), 2);
    // The second charge needs its own number; under the old one it would be tied to the refused
    // order.
    QVERIFY(sentNo(charges[0]) != sentNo(charges[1]));
    QCOMPARE(paid.first().first().toString(), sentNo(charges[1]));
}

// Five digits are refused by the flow itself, so the server sees no request at all.
void TestWechatPay::shortCodeSendsNothing()
{
    const auto flow = _flow();
    _charge(*flow, QStringLiteral(" 12345 "));
    QCOMPARE(flow->message(), QStringLiteral("付款码不完整，请重新扫码"));
    QCOMPARE(_server->requests().size(), 0);
}

// The server's reply names its own order number, SRV1, and from then on the flow uses that for its
// queries and its close.
void TestWechatPay::qrPollsOneAtATimeAndExpires()
{
    _server->on(
        "POST", kNative,
        ScriptedReply::json(200, R"({"out_trade_no":"SRV1","qr_svg":"<svg xmlns='http://www.w3.org/2000/svg'/>"})"));
    ScriptedReply slow = ScriptedReply::json(200, R"({"trade_state":"NOTPAY"})");
    // This delay is real time while the clock below is manual, so ten seconds can pass on the
    // clock before the first answer is back.
    slow.delayMs = 1500;
    _server->on("POST", kNativeQuery, slow);
    _server->on("POST", kClose, ScriptedReply::json(200, R"({"closed":true})"));
    const auto flow = _flow();
    await(flow->startNative());
    QCOMPARE(flow->phase(), PosWechatPayFlow::Phase::showingQr);
    QCOMPARE(flow->openOrder(), std::optional(QStringLiteral("SRV1")));
    QCOMPARE(flow->remainingSeconds(), 300);
    QVERIFY(!flow->showModeSwitch());
    // Ten seconds pass while the first query is still out: one query, not five.
    _clock->advance(10s);
    QCOMPARE(flow->remainingSeconds(), 290);
    QTRY_COMPARE(_server->countOf("POST", kNativeQuery), 1);
    // The one query is still out; the ticks that came meanwhile sent none of their own.
    QVERIFY(flow->querying());
    // Counted again after settling, so that an extra query still on its way would show up.
    testing::settle();
    QCOMPARE(_server->countOf("POST", kNativeQuery), 1);
    // The whole lifetime passes without anyone waiting for it.
    _clock->advance(std::chrono::seconds(PosWechatPayFlow::kQrLifetimeSeconds));
    QTRY_COMPARE(flow->phase(), PosWechatPayFlow::Phase::idle);
    QCOMPARE(flow->message(), QStringLiteral("二维码已过期，请重新生成"));
    QCOMPARE(_server->countOf("POST", kClose), 1);
    QVERIFY(!flow->openOrder());
    QVERIFY(flow->showModeSwitch());
    // Expiry ends the order but keeps the QR mode, so a new code can be made from the same place.
    QCOMPARE(flow->mode(), WechatPayMode::merchantQr);
    // After the close the order was asked about once more, and it was the one closed.
    const auto queries = _server->requestsTo("POST", kNativeQuery);
    // The slow first poll and the question after the close; the skipped ticks added none.
    QCOMPARE(queries.size(), 2);
    QCOMPARE(sentNo(queries.last()), QStringLiteral("SRV1"));
    QVERIFY(queries.last().atMs >= _server->requestsTo("POST", kClose).first().atMs);
}

// This reply carries no order number, so the one the flow sent stays in force. The lower-case
// success also has to count as paid.
void TestWechatPay::qrPaidWhilePolling()
{
    _server->on("POST", kNative, ScriptedReply::json(200, R"({"qr_data_url":"data:image/svg+xml;base64,PHN2Zy8+"})"));
    _server->enqueue("POST", kNativeQuery, ScriptedReply::json(200, R"({"trade_state":"NOTPAY"})"));
    _server->on("POST", kNativeQuery, ScriptedReply::json(200, R"({"trade_state":"success"})"));
    const auto flow = _flow();
    QSignalSpy paid(flow.get(), &PosWechatPayFlow::paid);
    await(flow->startNative());
    const QString order = sentNo(_server->requestsTo("POST", kNative).first());
    // Two seconds is one polling interval.
    _clock->advance(2s);
    QTRY_COMPARE(_server->countOf("POST", kNativeQuery), 1);
    // The NOTPAY answer must be back before the next tick, or that tick rightly sends nothing.
    QTRY_VERIFY(!flow->querying());
    QVERIFY(paid.isEmpty());
    _clock->advance(2s);
    QTRY_COMPARE(paid.size(), 1);
    QCOMPARE(paid.first().first().toString(), order);
    QCOMPARE(flow->status(), QStringLiteral("顾客已付款"));
    // Polling stopped with the payment.
    _clock->advance(20s);
    QVERIFY(!flow->querying());
    testing::settle();
    QCOMPARE(_server->countOf("POST", kNativeQuery), 2);
    QCOMPARE(_server->countOf("POST", kClose), 0);
}

// The customer pays just before the cashier cancels, so the server refuses the close with a 400.
// The flow then asks about the order, learns it was paid, and cancel returns false, so that the
// sale is finished instead of dropped.
void TestWechatPay::qrPaidJustBeforeCancel()
{
    _server->on("POST", kNative, ScriptedReply::json(200, R"({"code_url":"weixin://wxpay/bizpayurl?pr=abc"})"));
    _server->on("POST", kNativeQuery, ScriptedReply::json(200, R"({"paid":true})"));
    _server->on("POST", kClose, ScriptedReply::json(400, R"({"message":"订单已支付，不能关闭"})"));
    const auto flow = _flow();
    QSignalSpy paid(flow.get(), &PosWechatPayFlow::paid);
    await(flow->startNative());
    QVERIFY(!flow->showModeSwitch()); // the code drawn from its address counts as shown
    const bool mayClose = await(flow->cancel());
    QVERIFY(!mayClose);
    QCOMPARE(paid.size(), 1);
    QCOMPARE(flow->phase(), PosWechatPayFlow::Phase::paid);
    QCOMPARE(flow->status(), QStringLiteral("顾客已付款"));
    QCOMPARE(_server->countOf("POST", kClose), 1);
}

// Cancelling an unpaid code sends one close, then one query to confirm it. Only then does cancel
// return true.
void TestWechatPay::qrCancelClosesOnce()
{
    _server->on("POST", kNative, ScriptedReply::json(200, R"({"qr_svg":"<svg/>"})"));
    _server->on("POST", kNativeQuery, ScriptedReply::json(200, R"({"trade_state":"CLOSED","closed":true})"));
    _server->on("POST", kClose, ScriptedReply::json(200, R"({"closed":true})"));
    const auto flow = _flow();
    await(flow->startNative());
    const QString order = *flow->openOrder();
    QVERIFY(await(flow->cancel()));
    QCOMPARE(_server->countOf("POST", kClose), 1);
    QCOMPARE(sentNo(_server->requestsTo("POST", kClose).first()), order);
    QVERIFY(!flow->paidOutTradeNo());
    // Gone with the dialog: nothing more is sent.
    _clock->advance(10s);
    QVERIFY(!flow->querying());
    testing::settle();
    // The clock did not move before the cancel, so this one query came from the cancel and not
    // from polling.
    QCOMPARE(_server->countOf("POST", kNativeQuery), 1);
}

// No native-query reply is scripted, because the clock never moves and no poll falls due; each
// question comes from resync. The first answer leaves the code on screen with a message, and the
// second completes the payment.
void TestWechatPay::resyncShowsTheServersAnswer()
{
    _server->on("POST", kNative, ScriptedReply::json(200, R"({"qr_svg":"<svg/>"})"));
    _server->enqueue("POST", kQuery, ScriptedReply::json(200, R"({"trade_state":"NOTPAY"})"));
    // The state arrives under status instead of trade_state here, and must be understood just the
    // same.
    _server->enqueue("POST", kQuery, ScriptedReply::json(200, R"({"status":"SUCCESS"})"));
    const auto flow = _flow();
    QSignalSpy paid(flow.get(), &PosWechatPayFlow::paid);
    await(flow->startNative());
    QVERIFY(flow->canResync());
    await(flow->resync());
    QCOMPARE(flow->message(), QStringLiteral("微信侧仍未收到这笔款项"));
    QCOMPARE(flow->phase(), PosWechatPayFlow::Phase::showingQr);
    await(flow->resync());
    QCOMPARE(paid.size(), 1);
}

// Charge, queries and close all fail to give an answer, so nobody knows whether the customer paid.
// The cashier may still leave, but the flow must then emit abandoned with the order number and
// amount, which is what this test watches.
void TestWechatPay::unresolvedCancelIsRecorded()
{
    _server->on("POST", kMicropay, ScriptedReply::dropped());
    _server->on("POST", kQuery, ScriptedReply::json(503, "{}"));
    _server->on("POST", kClose, ScriptedReply::json(503, "{}"));
    const auto flow = _flow(42);
    QSignalSpy abandoned(flow.get(), &PosWechatPayFlow::abandoned);
    _charge(*flow);
    // Ticks that come while a query is out send nothing; the one after the time limit gives up.
    _clock->advance(PosWechatPayFlow::kConfirmFor + 5s);
    QTRY_VERIFY(!flow->querying());
    _clock->advance(PosWechatPayFlow::kConfirmEvery);
    QTRY_COMPARE(flow->phase(), PosWechatPayFlow::Phase::unresolved);
    QVERIFY(flow->canCancel());
    QVERIFY(flow->canResync());
    // Switching mode stays blocked while the order is unresolved, since that would start a second
    // payment beside one that may have gone through.
    QVERIFY(!flow->showModeSwitch());
    QVERIFY(await(flow->cancel()));
    QCOMPARE(abandoned.size(), 1);
    QCOMPARE(abandoned.first().at(0).toString(), sentNo(_server->requestsTo("POST", kMicropay).first()));
    QCOMPARE(abandoned.first().at(1).toDouble(), 42.0);
    // The transport may have repeated the dropped charge; each copy must name the order that was
    // reported.
    for (const ReceivedRequest &c : _server->requestsTo("POST", kMicropay))
        QCOMPARE(sentNo(c), abandoned.first().at(0).toString());
}

// The log sits beside the given database file, in the same folder. The test never creates sub, so
// the code under test has to make that folder for the first record to succeed.
void TestWechatPay::unmatchedLogReadsNewestFirst()
{
    const QString path = PosUnmatchedPayments::pathBeside(_dir->filePath(QStringLiteral("sub/q.db")));
    QCOMPARE(path, _dir->filePath(QStringLiteral("sub/wechat_unmatched.log")));
    QVERIFY(PosUnmatchedPayments::record(path, {QStringLiteral("P1"), 10, 1000, QStringLiteral("a")}));
    QVERIFY(PosUnmatchedPayments::record(path, {QStringLiteral("P2"), 20.5, 2000, QStringLiteral("b")}));
    const QList<PosUnmatchedPayment> read = PosUnmatchedPayments::read(path);
    QCOMPARE(read.size(), 2);
    // Compares the whole record, so amount, time value and text must all survive being written and
    // read back. P2 was written last and comes first.
    QCOMPARE(read[0], (PosUnmatchedPayment{QStringLiteral("P2"), 20.5, 2000, QStringLiteral("b")}));
    QCOMPARE(read[1].outTradeNo, QStringLiteral("P1"));
    // The second argument limits how many records are returned.
    QCOMPARE(PosUnmatchedPayments::read(path, 1).size(), 1);
}

// Supplies the main function with the application object that the network calls and timed waits
// need. The moc include after it is required because a Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestWechatPay)
#include "tst_wechat_pay.moc"
