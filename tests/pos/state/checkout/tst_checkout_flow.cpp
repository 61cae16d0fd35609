/*
 * Tests the checkout flow without any window: from a filled cart through the choice of payment to
 * the request sent to the back office. The flow reads the sale session and the pay settings, asks
 * the cashier through a callback and gets WeChat payments through another; the tests supply both
 * with prepared answers. The session posts the sale or hands it to the offline queue, and the
 * payment ledger records what WeChat collected. The scripted server shows what was really sent,
 * and a manual clock decides when a request counts as slow.
 */
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "pos/state/checkout/pos_checkout_flow.h"
#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

namespace {

// The id also goes into the name, so lines of different products stay distinguishable; with the
// default quantity the price is the amount due.
CartLine product(qint64 id, double price, double qty = 1)
{
    CartLine l;
    l.productId = id;
    l.name = QStringLiteral("商品%1").arg(id);
    l.price = price;
    l.quantity = qty;
    return l;
}

Json bodyOf(const ReceivedRequest &r)
{
    return Json::parse(r.body.toStdString());
}

// Wraps a ready answer in a task, since the flow awaits its asker. The value is taken as a copy,
// so it lives in the coroutine and does not depend on the caller's variable.
QCoro::Task<bool> answerWith(bool yes)
{
    co_return yes;
}

// The same for the WeChat collector: a trade number means paid, nullopt means nothing was
// collected.
QCoro::Task<std::optional<QString>> collected(std::optional<QString> tradeNo)
{
    co_return tradeNo;
}

} // namespace

class TestCheckoutFlow final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void visibleMethods_data();
    void visibleMethods();
    void amounts_data();
    void amounts();
    void quickAmounts_data();
    void quickAmounts();
    void cash_data();
    void cash();
    void accountMethods_data();
    void accountMethods();
    void wechat_data();
    void wechat();
    void mixed();
    void collectedWechatLocksAndAsksBeforeCancel();
    void refusalKeepsTheFlowOpen();
    void oneSubmissionAtATime();
    void slowNetworkGoesOffline();
    void pointsAreSpentOnce();
    void longRemarkIsCut();

private:
    // The tests fill the cart and prepare any collected payment before calling this, so the flow
    // starts from the sale it is meant to settle.
    std::unique_ptr<PosCheckoutFlow> _flow(PosCheckoutFlow::Options options = {});
    void _loadTiles(const QByteArray &answer);

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<PosOfflineQueue> _queue;
    std::unique_ptr<PosCart> _cart;
    std::unique_ptr<PosPaymentLedger> _ledger;
    std::unique_ptr<PosSaleSession> _sale;
    std::unique_ptr<PosPayConfig> _config;
    std::unique_ptr<VornManualClock> _clock;
    // Each question put to the cashier, stored as title, a bar and the text, so one comparison
    // covers both parts.
    QStringList _questions;
    bool _answerYes = false;
};

// Builds the objects from the bottom up, because each constructor takes raw pointers to objects
// made before it. QtTest calls this before every data row, so no row sees the cart, queue or
// questions of another.
void TestCheckoutFlow::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    _api->setRetryBaseDelay(2ms);
    // The queue's database lies in a directory of its own per test, so sales parked by one test
    // are not found by the next.
    _queue = std::make_unique<PosOfflineQueue>(_api.get(), _dir->filePath(QStringLiteral("q.db")));
    _cart = std::make_unique<PosCart>();
    _ledger = std::make_unique<PosPaymentLedger>(_queue.get());
    _sale = std::make_unique<PosSaleSession>(_cart.get(), _queue.get(), _ledger.get(), _api.get());
    _config = std::make_unique<PosPayConfig>(_api.get());
    _clock = std::make_unique<VornManualClock>();
    _questions.clear();
    _answerYes = false;
}

// Takes down the users before what they use: the session goes before the ledger, cart and queue it
// points to, and the queue before the client. The directory goes last because the queue's database
// lies in it. The flows are locals of the tests and are already gone.
void TestCheckoutFlow::cleanup()
{
    _config.reset();
    _sale.reset();
    _ledger.reset();
    _cart.reset();
    _queue.reset();
    _api.reset();
    _server.reset();
    _clock.reset();
    _dir.reset();
}

std::unique_ptr<PosCheckoutFlow> TestCheckoutFlow::_flow(PosCheckoutFlow::Options options)
{
    auto flow = std::make_unique<PosCheckoutFlow>(_sale.get(), _config.get(), _clock.get(), std::move(options));
    // The lambda reads _answerYes when the question comes, not when the flow is made, so a test
    // can change the cashier's mind between two calls.
    flow->setAsker([this](PosCheckoutFlow::Question q) {
        _questions << q.title + QLatin1Char('|') + q.text;
        return answerWith(_answerYes);
    });
    return flow;
}

void TestCheckoutFlow::_loadTiles(const QByteArray &answer)
{
    // A queued reply serves one request and is used ahead of a standing one set with on(), so each
    // load gets just the answer given here.
    _server->enqueue("GET", "/pos/init", ScriptedReply::json(200, answer));
    await(_config->load());
}

void TestCheckoutFlow::visibleMethods_data()
{
    QTest::addColumn<QByteArray>("init");
    QTest::addColumn<QList<int>>("methods");
    using M = PosPayMethod;
    // An empty object means the server made no choice, and the built-in list appears in its own
    // order.
    QTest::newRow("built-in tiles") << QByteArray(R"({"pay_tiles":{}})")
                                    << QList<int>{int(M::cash),     int(M::wechat), int(M::alipay),
                                                  int(M::bankCard), int(M::mixed),  int(M::memberBalance),
                                                  int(M::credit)};
    // Neither of these tiles is shown as a method, so the two account methods are what is left.
    // With no cash on offer, the member balance is then preselected.
    QTest::newRow("only bank and check") << QByteArray(R"({"pay_tiles":{"bank":{},"check":{}}})")
                                         << QList<int>{int(M::memberBalance), int(M::credit)};
    // The repeated key is deliberate, and the reason why this is raw text. WeChat appears once at
    // its first place, the member tile keeps the server's position and is not added again at the
    // end, and credit is still appended.
    QTest::newRow("server order, member once")
        << QByteArray(R"({"pay_tiles":{"wechat":{},"member":{},"cash":{},"wechat":{}}})")
        << QList<int>{int(M::wechat), int(M::memberBalance), int(M::cash), int(M::credit)};
}

void TestCheckoutFlow::visibleMethods()
{
    QFETCH(QByteArray, init);
    QFETCH(QList<int>, methods);
    _loadTiles(init);
    _cart->add(product(1, 20));
    const auto flow = _flow();
    QList<int> got;
    for (PosPayMethod m : flow->visibleMethods())
        got << int(m);
    QCOMPARE(got, methods);
    // Cash is preselected when offered, else the first method offered.
    QCOMPARE(int(flow->method()), methods.contains(int(PosPayMethod::cash)) ? int(PosPayMethod::cash) : methods[0]);
}

// Accepted are plain amounts with up to two decimals, with blanks around them allowed. A refusal
// is nullopt, which the test turns into -1; no accepted row can be mistaken for it, since negative
// input is refused too.
void TestCheckoutFlow::amounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value"); // -1: refused
    QTest::newRow("plain") << QStringLiteral("12.3") << 12.3;
    QTest::newRow("spaces") << QStringLiteral(" 100 ") << 100.0;
    QTest::newRow("leading point") << QStringLiteral(".5") << 0.5;
    QTest::newRow("letters") << QStringLiteral("abc") << -1.0;
    QTest::newRow("negative") << QStringLiteral("-5") << -1.0;
    // Beyond the range of a double, which ends near 1.8e308; it must not come through as infinity.
    QTest::newRow("exponent overflow") << QStringLiteral("1e309") << -1.0;
    QTest::newRow("three places") << QStringLiteral("12.345") << -1.0;
    QTest::newRow("empty") << QString() << -1.0;
    // Well formed and easily held by a double, so it takes a limit on the amount itself to refuse
    // it.
    QTest::newRow("absurdly large") << QStringLiteral("999999999999") << -1.0;
}

void TestCheckoutFlow::amounts()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    const std::optional<double> parsed = PosCheckoutFlow::parseAmount(text);
    QCOMPARE(parsed.value_or(-1), value);
}

// The chips are the exact amount, then the amount rounded up to the next multiple of 1, 10, 50 and
// 100. For 37.5 that gives 38, 40, 50 and 100; for 1234.5 it gives 1235, 1240, 1250 and 1300.
void TestCheckoutFlow::quickAmounts_data()
{
    QTest::addColumn<double>("due");
    QTest::addColumn<QStringList>("chips");
    QTest::newRow("37.5") << 37.5
                          << QStringList{QStringLiteral("¥37.50"), QStringLiteral("¥38"), QStringLiteral("¥40"),
                                         QStringLiteral("¥50"), QStringLiteral("¥100")};
    // Every rounding step gives 100 again, and equal amounts are offered once.
    QTest::newRow("100") << 100.0 << QStringList{QStringLiteral("¥100")};
    QTest::newRow("grouped like every amount")
        << 1234.5
        << QStringList{QStringLiteral("¥1,234.50"), QStringLiteral("¥1,235"), QStringLiteral("¥1,240"),
                       QStringLiteral("¥1,250"), QStringLiteral("¥1,300")};
}

void TestCheckoutFlow::quickAmounts()
{
    QFETCH(double, due);
    QFETCH(QStringList, chips);
    _cart->add(product(1, due));
    const auto flow = _flow();
    QStringList got;
    for (double a : flow->quickAmounts())
        got << PosCheckoutFlow::chipText(a);
    QCOMPARE(got, chips);
    // The received field starts with the exact sum in two decimals, such as 1234.50, without the
    // grouping comma that the chips have.
    QCOMPARE(flow->receivedText(), QString::number(due, 'f', 2));
}

// The rows cover the three ways a cash confirm can end: refused with an error, stopped by the
// cashier's no without an error, or sent. The amount sent is what was received, not what was due.
void TestCheckoutFlow::cash_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<bool>("customer");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<double>("sent"); // -1: nothing sent

    const QString bad = QStringLiteral("实收金额格式不对，请重新输入");
    QTest::newRow("with change") << QStringLiteral("50") << false << false << QString() << false << 50.0;
    QTest::newRow("letters") << QStringLiteral("abc") << false << false << bad << false << -1.0;
    // A customer is set and would agree to owe the rest, yet no question is asked: the format is
    // judged before any talk of credit.
    QTest::newRow("negative") << QStringLiteral("-5") << true << true << bad << false << -1.0;
    QTest::newRow("overflow") << QStringLiteral("1e309") << false << false << bad << false << -1.0;
    QTest::newRow("three places") << QStringLiteral("12.345") << false << false << bad << false << -1.0;
    // An empty field counts as 0 received, so the whole 20.00 is missing. A walk-in has no account
    // to owe it on, so the sale is refused without a question.
    QTest::newRow("empty, walk-in") << QString() << false << false
                                    << QStringLiteral("还差 ¥20.00，散客不支持挂账；请收齐全款，或先选择客户再挂账")
                                    << false << -1.0;
    QTest::newRow("empty, customer declines") << QString() << true << false << QString() << true << -1.0;
    // 5 of 20 is paid and the remaining 15 goes on the customer's account, but only after the
    // question was answered with yes.
    QTest::newRow("short, customer confirms") << QStringLiteral("5") << true << true << QString() << true << 5.0;
}

void TestCheckoutFlow::cash()
{
    QFETCH(QString, received);
    QFETCH(bool, customer);
    QFETCH(bool, yes);
    QFETCH(QString, error);
    QFETCH(bool, asked);
    QFETCH(double, sent);
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":31}})"));
    _cart->add(product(1, 20));
    if (customer)
        _cart->applyCustomer(3, QStringLiteral("王芳"), 0, 0);
    _answerYes = yes;
    const auto flow = _flow();
    QSignalSpy accepted(flow.get(), &PosCheckoutFlow::saleAccepted);
    flow->setReceivedText(received);
    const bool done = await(flow->confirm());
    // The confirm returns true just for the rows that send something, which is what a value of 0
    // or more in the last column means.
    QCOMPARE(done, sent >= 0);
    QCOMPARE(flow->error().value_or(QString()), error);
    QCOMPARE(_questions.size(), asked ? 1 : 0);
    // Both asked rows name what was received and what is missing: 0.00 and 20.00 for the empty
    // field, 5.00 and 15.00 for the short one.
    if (asked)
        QCOMPARE(_questions[0],
                 QStringLiteral(
                     "确认挂账|实收 ¥%1，还差 ¥%2。\n\n差额将记入「王芳」的欠款账户，该客户下次消费或还款时结清。")
                     .arg(received.isEmpty() ? QStringLiteral("0.00") : QStringLiteral("5.00"),
                          received.isEmpty() ? QStringLiteral("20.00") : QStringLiteral("15.00")));
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), sent >= 0 ? 1 : 0);
    QCOMPARE(accepted.size(), sent >= 0 ? 1 : 0);
    if (sent >= 0) {
        QCOMPARE(bodyOf(_server->requests().last())["received_amount"].get<double>(), sent);
        // The paid amount is that of the sale, 20, whether 50 or 5 was handed over.
        QCOMPARE(flow->paidAmount(), 20.0);
        QVERIFY(_cart->isEmpty());
    } else {
        // Anything but an accepted sale leaves the cart as it was and the flow free for another
        // try.
        QCOMPARE(_cart->lines().size(), 1);
        QVERIFY(!flow->busy());
    }
}

// Both methods need a customer, and the member balance also needs a known and sufficient balance.
// On the wire neither has a name of its own: the balance travels as cash with an extra amount
// field, and credit as check.
void TestCheckoutFlow::accountMethods_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("customer");
    QTest::addColumn<double>("balance"); // -1: never read
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("wire");

    const int member = int(PosPayMethod::memberBalance);
    const int credit = int(PosPayMethod::credit);
    const QString pick = QStringLiteral("请先按 F2 选择客户");
    QTest::newRow("member balance, walk-in") << member << false << -1.0 << pick << QString();
    QTest::newRow("credit, walk-in") << credit << false << -1.0 << pick << QString();
    // An unread balance is a case apart from a balance of 0: the cashier is told to choose the
    // customer again, not that the money is short.
    QTest::newRow("member balance unknown")
        << member << true << -1.0 << QStringLiteral("未读到该客户的会员余额，请按 F2 重新选择客户") << QString();
    QTest::newRow("member balance too low")
        << member << true << 10.0 << QStringLiteral("会员余额不足（余额 ¥10.00），请改用其他收款方式") << QString();
    // A balance equal to the sum due is enough: 20 against 20.
    QTest::newRow("member balance enough") << member << true << 20.0 << QString() << QStringLiteral("cash");
    QTest::newRow("credit to a customer") << credit << true << -1.0 << QString() << QStringLiteral("check");
}

void TestCheckoutFlow::accountMethods()
{
    QFETCH(int, method);
    QFETCH(bool, customer);
    QFETCH(double, balance);
    QFETCH(QString, error);
    QFETCH(QString, wire);
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":4}})"));
    _cart->add(product(1, 20));
    if (customer)
        _cart->applyCustomer(3, QStringLiteral("王芳"), 0, 0);
    _cart->setCustomerBalance(99, 1000); // another customer's balance never counts
    // Left out for -1, so the cart knows a balance for customer 99 alone and must treat that of
    // customer 3 as unknown.
    if (balance >= 0)
        _cart->setCustomerBalance(3, balance);
    const auto flow = _flow();
    flow->selectMethod(PosPayMethod(method));
    await(flow->confirm());
    QCOMPARE(flow->error().value_or(QString()), error);
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), wire.isEmpty() ? 0 : 1);
    if (wire.isEmpty())
        return;
    const Json sent = bodyOf(_server->requests().last());
    QCOMPARE(QString::fromStdString(sent["payment_method"].get<std::string>()), wire);
    // Balance and credit hand no cash over the counter: the drawer stays shut.
    QVERIFY(flow->accepted());
    QVERIFY(!flow->tender().movesCash());
    // The extra field is what tells the back office that this "cash" came from the balance; a
    // credit sale must not carry it.
    if (PosPayMethod(method) == PosPayMethod::memberBalance)
        QCOMPARE(sent["member_balance_amount"].get<double>(), 20.0);
    else
        QVERIFY(!sent.contains("member_balance_amount"));
}

void TestCheckoutFlow::wechat_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<int>("collector"); // 0 none, 1 pays T1, 2 collects nothing
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("tradeNo");

    // The collector would pay here, so the refusal shows that the store's setting is checked
    // before the customer is charged.
    QTest::newRow("store not set up") << false << 1 << QString()
                                      << QStringLiteral("本店未开通微信付款码收款，请改用其他收款方式或联系管理员配置")
                                      << QString();
    QTest::newRow("no pay dialog on this till")
        << true << 0 << QString() << QStringLiteral("本机暂不支持微信收款，请改用其他收款方式") << QString();
    QTest::newRow("not paid") << true << 2 << QString() << QStringLiteral("微信收款未完成，本单未生成") << QString();
    QTest::newRow("paid") << true << 1 << QString() << QString() << QStringLiteral("T1");
    // Neither the store's setting nor a collector is needed any more, because the money is already
    // in. The given number goes straight into the sale.
    QTest::newRow("collected before checkout")
        << false << 0 << QStringLiteral("P9") << QString() << QStringLiteral("P9");
}

void TestCheckoutFlow::wechat()
{
    QFETCH(bool, ready);
    QFETCH(int, collector);
    QFETCH(QString, preset);
    QFETCH(QString, error);
    QFETCH(QString, tradeNo);
    _loadTiles(ready ? R"({"pay_tiles":{},"wechat_code_pay_ready":true})" : R"({"pay_tiles":{}})");
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":4}})"));
    _cart->add(product(1, 20));
    PosCheckoutFlow::Options options;
    options.initialMethod = PosPayMethod::wechat;
    if (!preset.isEmpty())
        options.presetOutTradeNo = preset;
    const auto flow = _flow(options);
    QList<double> asked;
    // With 0 no collector is installed at all, which is how a till without a pay dialog looks to
    // the flow.
    if (collector)
        flow->setWechatCollector([collector, &asked](QString, double amount) {
            // Recording the amount shows both that the collector ran and how much it was told to
            // take.
            asked << amount;
            return collected(collector == 1 ? std::optional(QStringLiteral("T1")) : std::nullopt);
        });
    await(flow->confirm());
    QCOMPARE(flow->error().value_or(QString()), error);
    QVERIFY(!flow->busy());
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), tradeNo.isEmpty() ? 0 : 1);
    if (!tradeNo.isEmpty())
        QCOMPARE(QString::fromStdString(bodyOf(_server->requests().last())["wechat_out_trade_no"].get<std::string>()),
                 tradeNo);
    // The pay dialog is asked only when the store is set up and nothing was collected before.
    QCOMPARE(asked, (ready && preset.isEmpty() && collector ? QList<double>{20.0} : QList<double>{}));
}

// Walks one flow through the split between cash and WeChat. No pay settings are loaded, so WeChat
// counts as not set up, which decides the last refusal below.
void TestCheckoutFlow::mixed()
{
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":4}})"));
    _cart->add(product(1, 100));
    const auto flow = _flow();
    flow->selectMixed();
    QVERIFY(flow->mixed());
    // The split starts with the whole sum in cash and the WeChat part blank, so it is settled from
    // the beginning.
    QCOMPARE(flow->cashPartText(), QStringLiteral("100.00"));
    QCOMPARE(flow->wechatPartText(), QString());
    QCOMPARE(flow->mixedStatus(), QStringLiteral("已收齐"));

    flow->setCashPartText(QStringLiteral("30"));
    flow->setWechatPartText(QStringLiteral("50"));
    QCOMPARE(flow->mixedStatus(), QStringLiteral("还差 ¥20.00"));
    // Filling sets the part to what the other one leaves open, 100 - 30 = 70, and does not add to
    // the 50 already there. A second call therefore changes nothing.
    flow->fillMixedGap(QStringLiteral("wechat"));
    QCOMPARE(flow->wechatPartText(), QStringLiteral("70.00"));
    flow->fillMixedGap(QStringLiteral("wechat"));
    QCOMPARE(flow->wechatPartText(), QStringLiteral("70.00"));
    // One cent too much, 30 + 70.01 = 100.01, already counts as not settled.
    flow->setWechatPartText(QStringLiteral("70.01"));
    QCOMPARE(flow->mixedStatus(), QStringLiteral("多收 ¥0.01"));
    QVERIFY(!flow->mixedSettled());

    // Sets both parts, confirms and expects the given message. The flow is the same throughout, so
    // each case also shows that the one before left it usable.
    const auto refuse = [&](const QString &cash, const QString &wechat, const QString &message) {
        flow->setCashPartText(cash);
        flow->setWechatPartText(wechat);
        QVERIFY(!await(flow->confirm()));
        QCOMPARE(flow->error().value_or(QString()), message);
    };
    refuse(QStringLiteral("60"), QString(),
           QStringLiteral("还差 ¥40.00，散客不支持挂账；请收齐全款，或先选择客户再挂账"));
    // The two parts do not add up to 100 either, but the negative part is reported ahead of the
    // gap.
    refuse(QStringLiteral("-5"), QStringLiteral("50"), QStringLiteral("收款金额不能为负数"));
    refuse(QString(), QString(), QStringLiteral("请至少填写一个收款渠道的金额"));
    // The second character is the letter o, so this must be reported as a wrong format and not
    // read as 6.
    refuse(QStringLiteral("6o"), QStringLiteral("50"), QStringLiteral("收款金额格式不对，请重新输入"));
    // The parts add up to 100, so the sum is fine and what stops the sale is the WeChat part,
    // which this store cannot collect.
    refuse(QStringLiteral("60"), QStringLiteral("40"), QStringLiteral("本店未开通微信付款码收款，无法收取微信部分"));
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), 0);

    flow->setCashPartText(QStringLiteral("100"));
    flow->setWechatPartText(QString());
    QVERIFY(await(flow->confirm()));
    const Json sent = bodyOf(_server->requests().last());
    // Comparing the dumped text also catches extra keys: a blank part has to be left out, not sent
    // as 0.
    QCOMPARE(QString::fromUtf8(vjson::dump(sent["pay_amount"])), QStringLiteral(R"({"cash":100.0})"));
    QVERIFY(sent["payment_method"] == "mixed");
    QCOMPARE(sent["received_amount"].get<double>(), 100.0);
}

void TestCheckoutFlow::collectedWechatLocksAndAsksBeforeCancel()
{
    _cart->add(product(1, 100));
    // Part of the sale was collected by WeChat: the rest can only be cash.
    _sale->keepCollected(QStringLiteral("PW1"), 60);
    const auto flow = _flow();
    QVERIFY(flow->wechatLocked());
    QVERIFY(flow->mixed());
    QCOMPARE(flow->wechatPartText(), QStringLiteral("60.00"));
    QCOMPARE(flow->cashPartText(), QStringLiteral("40.00"));
    // Both calls must have no effect. A different WeChat part or a change to pure cash would no
    // longer match the money already collected.
    flow->setWechatPartText(QStringLiteral("100"));
    flow->selectMethod(PosPayMethod::cash);
    QVERIFY(flow->mixed());
    QCOMPARE(flow->wechatPartText(), QStringLiteral("60.00"));

    _answerYes = false;
    // A no keeps the checkout open. The question names the amount and the trade number, so the
    // cashier knows what money is at stake.
    QVERIFY(!await(flow->confirmCancel()));
    QCOMPARE(_questions.size(), 1);
    QVERIFY(_questions.first().startsWith(QStringLiteral("微信已收款|本单已收微信 ¥60.00（单号 PW1）")));
    _answerYes = true;
    QVERIFY(await(flow->confirmCancel()));
    // Cancelling keeps the payment on the sale for the next try.
    QCOMPARE(_sale->collected()->outTradeNo, QStringLiteral("PW1"));

    // The reply is set up just now, as nothing up to this point may have posted a sale.
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":4}})"));
    QVERIFY(await(flow->confirm()));
    const Json sent = bodyOf(_server->requests().last());
    QVERIFY(sent["wechat_out_trade_no"] == "PW1");
    QCOMPARE(QString::fromUtf8(vjson::dump(sent["pay_amount"])), QStringLiteral(R"({"cash":40.0,"wechat":60.0})"));
    // The session lets go of the payment once the sale has it, while the ledger keeps the entry
    // and marks it as booked.
    QVERIFY(!_sale->collected());
    QCOMPARE(_ledger->find(QStringLiteral("PW1"))->state, PosPaymentState::booked);
}

void TestCheckoutFlow::refusalKeepsTheFlowOpen()
{
    // Queued replies are used in order: the first attempt is refused, the second accepted.
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(422, R"({"message":"库存不足：农夫山泉"})"));
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":8}})"));
    _cart->add(product(1, 20));
    const auto flow = _flow();
    QSignalSpy accepted(flow.get(), &PosCheckoutFlow::saleAccepted);
    QVERIFY(!await(flow->confirm()));
    // The server's own message reaches the cashier unchanged.
    QCOMPARE(flow->error(), std::optional<QString>(QStringLiteral("库存不足：农夫山泉")));
    QVERIFY(!flow->busy());
    QCOMPARE(_cart->lines().size(), 1);
    flow->setReceivedText(QStringLiteral("20")); // editing clears the message
    QVERIFY(!flow->error());
    QVERIFY(await(flow->confirm()));
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(_sale->lastSaleId(), std::optional<qint64>(8));
    const auto sent = _server->requestsTo("POST", "/pos/checkout");
    QCOMPARE(sent.size(), 2);
    // Both attempts carry the same order number, so the back office can recognise the second as
    // the same sale and not book it twice.
    QVERIFY(bodyOf(sent[0])["client_order_no"] == bodyOf(sent[1])["client_order_no"]);
    // Accepted once: a further confirm sends nothing.
    QVERIFY(!await(flow->confirm()));
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), 2);
}

void TestCheckoutFlow::oneSubmissionAtATime()
{
    ScriptedReply slow = ScriptedReply::json(200, R"({"data":{"id":1}})");
    // Keeps the first request under way for 300 ms, long enough for the other attempts to run into
    // it.
    slow.delayMs = 300;
    _server->on("POST", "/pos/checkout", slow);
    _cart->add(product(1, 20));
    const auto flow = _flow();
    // The task starts running at the call and not at the await, so the flow is busy by the next
    // line.
    auto first = flow->confirm();
    QVERIFY(flow->busy());
    // The button pressed again, and F8 reaching the cart directly: neither sends, neither is "paid".
    QVERIFY(!await(flow->confirm()));
    // Goes past the flow straight to the session, which has a guard of its own and answers with
    // its busy message.
    QCOMPARE(await(_sale->submit(PosPayMethod::cash, PosSubmitOptions{20.0, {}, {}, {}})),
             std::optional(PosSaleSession::kBusyMessage));
    QVERIFY(await(std::move(first)));
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), 1);
}

// Follows one sale that is answered too late: it is marked slow, moved to the offline queue,
// overtaken by its own late answer and finally resent. Throughout it must count as accepted once
// and be booked once.
void TestCheckoutFlow::slowNetworkGoesOffline()
{
    // The back office takes the sale but answers only much later.
    ScriptedReply late = ScriptedReply::json(200, R"({"data":{"id":9}})");
    // Real time, unlike the flow's clock: advancing the manual clock below does not bring the
    // answer any nearer.
    late.delayMs = 800;
    _server->enqueue("POST", "/pos/checkout", late);
    _cart->add(product(1, 20));
    const auto flow = _flow();
    QSignalSpy accepted(flow.get(), &PosCheckoutFlow::saleAccepted);
    QVERIFY(!await(flow->goOffline())); // nothing on its way yet
    auto confirming = flow->confirm();
    // Going offline needs a request that is on its way, so the test waits until the server has
    // seen it.
    QTRY_COMPARE(_server->countOf("POST", "/pos/checkout"), 1);
    // Checks the limit from both sides: one millisecond before kSlowAfter the flow is not slow, at
    // exactly kSlowAfter it is.
    _clock->advance(PosCheckoutFlow::kSlowAfter - 1ms);
    QVERIFY(!flow->slow());
    _clock->advance(1ms);
    QVERIFY(flow->slow());

    QVERIFY(await(flow->goOffline()));
    QCOMPARE(accepted.size(), 1);
    QVERIFY(flow->accepted());
    QVERIFY(_cart->isEmpty());
    QVERIFY(!_sale->submitting());
    // The id comes from the back office, so a sale that went offline has none yet.
    QVERIFY(!_sale->lastSaleId());
    const auto rows = await(_queue->pendingList());
    QCOMPARE(rows.size(), 1);
    // The parked sale keeps the order number of the request already sent; a new one would let the
    // same sale be booked twice.
    QVERIFY(rows[0].payload["client_order_no"] == bodyOf(_server->requests().last())["client_order_no"]);

    // The next sale starts; the late answer of the first changes nothing of it.
    _cart->add(product(2, 5));
    // The first confirm still ends with true, because its sale was accepted through the queue, but
    // it must not clear the new cart, set a sale id or report acceptance again.
    QVERIFY(await(std::move(confirming)));
    QCOMPARE(_cart->lines().size(), 1);
    QVERIFY(!_sale->lastSaleId());
    QCOMPARE(accepted.size(), 1);

    // The queue's resend meets the booked sale: delivered, once.
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(409, R"({"message":"订单已提交，请勿重复提交"})"));
    // The conflict reply means the back office already has this order, so the row leaves the queue
    // and is not counted as failed.
    await(_queue->flush());
    QCOMPARE(_queue->pendingCount(), 0);
    QCOMPARE(_queue->failedCount(), 0);
}

void TestCheckoutFlow::pointsAreSpentOnce()
{
    // Refused: the same sale goes on with customer, coupon and points as they were.
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(422, R"({"message":"库存不足"})"));
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":4}})"));
    _cart->applyCustomer(3, QStringLiteral("王芳"), 150, 0);
    _cart->applyCoupon(QStringLiteral("SAVE5"), 8, 5);
    _cart->setUsePoints(true);
    _cart->add(product(1, 20));
    // Without points in play the checks below would hold for any cart and prove nothing.
    QVERIFY(_cart->pointToUse() > 0);
    const auto flow = _flow();
    QVERIFY(!await(flow->confirm()));
    QCOMPARE(_cart->customerId(), std::optional<qint64>(3));
    QVERIFY(_cart->usePoints());
    QCOMPARE(_cart->couponId(), std::optional<qint64>(8));
    // Accepted: the next customer starts as walk-in, with no coupon and no points of this one.
    QVERIFY(await(flow->confirm()));
    QVERIFY(!_cart->customerId());
    QVERIFY(!_cart->usePoints());
    QCOMPARE(_cart->customerPoints(), 0);
    QVERIFY(!_cart->couponId());
    QCOMPARE(_cart->couponDiscount(), 0.0);
    _cart->add(product(1, 12));
    // A new line makes a sum that points could be used on, so the 0 shows they are really gone and
    // not just hidden by an empty cart.
    QCOMPARE(_cart->pointToUse(), 0);
}

void TestCheckoutFlow::longRemarkIsCut()
{
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":4}})"));
    _cart->add(product(1, 20));
    const auto flow = _flow();
    // The sale must still go through: a remark over the limit is cut to its first kMaxRemark
    // characters and causes no error.
    flow->setRemark(QString(10000, QLatin1Char('x')));
    QVERIFY(await(flow->confirm()));
    const Json sent = bodyOf(_server->requests().last());
    QCOMPARE(QString::fromStdString(sent["notes"].get<std::string>()),
             QString(PosCheckoutFlow::kMaxRemark, QLatin1Char('x')));
}

// Runs on a plain QCoreApplication, as nothing here needs a window; timers, network and signals
// work without one.
QTEST_GUILESS_MAIN(TestCheckoutFlow)
#include "tst_checkout_flow.moc"
