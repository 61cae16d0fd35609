#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_sale_session.h"
#include "pos/state/shifts/pos_shift_flow.h"

#include "office_fixture.h"
#include "scripted_server.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

// Takes bare JSON members without outer braces, since the closing braces for the shift, the data
// and the whole reply are added here. For example "total_cash":10 becomes
// {"data":{"has_open_shift":true,"shift":{"total_cash":10}}}.
QByteArray openShift(const char *fields)
{
    // The QByteArray wrapper is what makes + join text; two plain char pointers cannot be added.
    return QByteArray(R"({"data":{"has_open_shift":true,"shift":{)") + fields + "}}}";
}

const QByteArray kNoShift = R"({"data":{"has_open_shift":false,"shift":null}})";

Json bodyOf(const ReceivedRequest &r)
{
    return vjson::parse(r.body);
}

// Stands in for the queue dialog. The choice is taken by value, so it lives in the coroutine's own
// frame and not in the caller's.
QCoro::Task<PosShiftFlow::QueueChoice> choose(PosShiftFlow::QueueChoice choice)
{
    co_return choice;
}

QCoro::Task<bool> confirmWith(bool yes)
{
    co_return yes;
}

// One unit at 12. The sums in honestCountAfterAFloatMatches() count each sale at this price, so
// changing it here changes the figures expected there.
CartLine water()
{
    CartLine l;
    l.productId = 6;
    l.name = QStringLiteral("水");
    l.price = 12;
    l.quantity = 1;
    return l;
}

} // namespace

// addColumn and QFETCH carry these enums through Qt's meta-type system. The macro specialises a Qt
// template, so it has to stand outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(PosShiftFlow::QueueChoice)
Q_DECLARE_METATYPE(PosShiftFlow::CountMatch)

// The shift's hand-over without its dialog: against a scripted server, and against the demo back
// office for what the server books.
class TestShiftFlow final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void reconciliation_data();
    void reconciliation();
    void openWithoutShiftObjectIsNoShift();
    void loadFailureReplacesTheFormUntilAShiftIsKnown();
    void unreadableAmountsPostNothing_data();
    void unreadableAmountsPostNothing();
    void openSendsTheBalancesAndReloads();
    void failedOpenKeepsTheForm();
    void typedCountSurvivesAReload();
    void closeSendsTheCountAndStartsOver();
    void queuedSalesAreOfferedFirst_data();
    void queuedSalesAreOfferedFirst();
    void honestCountAfterAFloatMatches();

private:
    std::unique_ptr<PosShiftFlow> _flow(PosOfflineQueue *queue = nullptr);

    // Members are destroyed in reverse order, so the client goes before the server it talks to,
    // the same order as in cleanup().
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<PosCart> _cart;
    // The pending count given at each ask, so the list's size also tells how often the question
    // came up.
    QList<int> _queueAsks;
    // The shift passed to each confirmation; empty means the close stopped before asking.
    QList<ShiftRecord> _closeAsks;
    PosShiftFlow::QueueChoice _queueChoice = PosShiftFlow::QueueChoice::cancel;
    bool _confirm = true;
};

// Qt Test runs this once, ahead of the first init(), while init() and cleanup() surround each test
// and each data row.
void TestShiftFlow::initTestCase()
{
    OfficeFixture::seededTemplate();
}

// One test object serves all tests, so the recorded asks and the scripted answers must be put back
// here or they would leak from one row into the next.
void TestShiftFlow::init()
{
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Keeps the waits between retries short, as several tests script 5xx replies.
    _api->setRetryBaseDelay(2ms);
    _cart = std::make_unique<PosCart>();
    _queueAsks.clear();
    _closeAsks.clear();
    _queueChoice = PosShiftFlow::QueueChoice::cancel;
    _confirm = true;
}

// A flow holds plain pointers to the client and the cart. Each test keeps its flow as a local, so
// it is gone before these are reset.
void TestShiftFlow::cleanup()
{
    _cart.reset();
    _api.reset();
    _server.reset();
}

// The askers read _queueChoice and _confirm when they are called, not when the flow is built, so a
// test may change its answer between two closes on the same flow. They capture this, which
// outlives the flow.
std::unique_ptr<PosShiftFlow> TestShiftFlow::_flow(PosOfflineQueue *queue)
{
    auto flow = std::make_unique<PosShiftFlow>(_api.get(), _cart.get(), queue);
    flow->setQueueAsker([this](int pending) {
        _queueAsks << pending;
        return choose(_queueChoice);
    });
    flow->setCloseConfirmer([this](ShiftRecord shift) {
        _closeAsks << shift;
        return confirmWith(_confirm);
    });
    return flow;
}

// The scripted shift should hold 500.004 − 120 = 380.004. Differences are expected in whole cents:
// 379 − 380.004 is −1.004 and must come out as −1.0.
void TestShiftFlow::reconciliation_data()
{
    QTest::addColumn<QString>("cash");
    QTest::addColumn<PosShiftFlow::CountMatch>("match");
    QTest::addColumn<double>("difference");
    QTest::newRow("as prefilled") << QString() << PosShiftFlow::CountMatch::even << 0.0;
    // 380.00 − 380.004 leaves −0.004. QCOMPARE's tolerance is relative, so an expected 0.0 accepts
    // nothing but exactly zero, and the remainder has to be rounded away.
    QTest::newRow("within a cent of 380.004") << "380.00" << PosShiftFlow::CountMatch::even << 0.0;
    QTest::newRow("short") << "379" << PosShiftFlow::CountMatch::under << -1.0;
    QTest::newRow("over") << "381.50" << PosShiftFlow::CountMatch::over << 1.5;
    // A space and not an empty string, because the test takes an empty cash column as "leave the
    // prefilled count alone".
    QTest::newRow("blank counts 0") << " " << PosShiftFlow::CountMatch::under << -380.0;
    QTest::newRow("unreadable counts 0") << "abc" << PosShiftFlow::CountMatch::under << -380.0;
}

void TestShiftFlow::reconciliation()
{
    QFETCH(QString, cash);
    QFETCH(PosShiftFlow::CountMatch, match);
    QFETCH(double, difference);
    // No net figure from the server: cash less new debt is what the drawer should hold.
    _server->on("GET", "/attendance/shift-status",
                ScriptedReply::json(200, openShift(R"("total_cash":500.004,"total_debt_created":120,
                  "total_net_received":0,"live_sales_count":0,"total_sales_count":7,"live_sales_amount":500.004,
                  "warehouse":{"name":"科技园店仓"})")));
    auto flow = _flow();
    // A new flow counts as loading even before load() is called, so the first state is neither "no
    // shift" nor a failure.
    QVERIFY(flow->loading());
    await(flow->load());
    QVERIFY(!flow->loading());
    QVERIFY(flow->isOpen());
    QCOMPARE(flow->countedCashText(), QStringLiteral("380.00"));
    QCOMPARE(flow->countedOnlineText(), QStringLiteral("0.00"));
    // The reply has live_sales_count 0 next to total_sales_count 7: a live count that is present
    // wins even when it is zero.
    QCOMPARE(flow->status().shift->salesCount, qint64(0));
    QCOMPARE(flow->status().shift->warehouseName, QStringLiteral("科技园店仓"));
    if (!cash.isEmpty())
        flow->setCountedCashText(cash);
    QCOMPARE(flow->countMatch(), match);
    QCOMPARE(flow->difference(), difference);
}

// The flag alone does not make a shift. Without the shift object the flow behaves as if none were
// open, and does not treat the reply as a failed load.
void TestShiftFlow::openWithoutShiftObjectIsNoShift()
{
    _server->on("GET", "/attendance/shift-status", ScriptedReply::json(200, R"({"data":{"has_open_shift":true}})"));
    auto flow = _flow();
    await(flow->load());
    QVERIFY(!flow->isOpen());
    QVERIFY(!flow->showsLoadFailure());
    QVERIFY(flow->countedCashText().isEmpty());
    // Nothing to close.
    await(flow->closeShift());
    // The flow stops before the confirmation, so the cashier is not asked about a shift that does
    // not exist.
    QVERIFY(_closeAsks.isEmpty());
    QCOMPARE(_server->countOf("POST", "/attendance/shift/close"), 0);
}

// The failure view depends on whether a shift is known, not on the error alone: the same 503
// replaces the form the first time and only adds a reason the second time.
void TestShiftFlow::loadFailureReplacesTheFormUntilAShiftIsKnown()
{
    _server->on("GET", "/attendance/shift-status", ScriptedReply::json(503, "{}"));
    auto flow = _flow();
    await(flow->load());
    QVERIFY(!flow->loading());
    QVERIFY(flow->showsLoadFailure());
    // The reply body is empty, so this text does not come from the server.
    // failedOpenKeepsTheForm() covers a message that does.
    QCOMPARE(flow->error(), std::optional(QStringLiteral("服务暂时不可用，请稍后重试")));

    // "重试" with the server back.
    _server->on("GET", "/attendance/shift-status", ScriptedReply::json(200, openShift(R"("total_cash":10)")));
    await(flow->load());
    QVERIFY(!flow->showsLoadFailure());
    QVERIFY(!flow->error());
    QVERIFY(flow->isOpen());

    // A later failure leaves the known shift on screen, with the reason.
    _server->on("GET", "/attendance/shift-status", ScriptedReply::json(503, "{}"));
    await(flow->load());
    QVERIFY(!flow->showsLoadFailure());
    QVERIFY(flow->isOpen());
    QVERIFY(flow->error());
}

// The open column picks both the scripted status and the action: false tries to open a shift with
// the amount, true tries to close one with it.
void TestShiftFlow::unreadableAmountsPostNothing_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("message");
    QTest::newRow("opening balance") << false << "abc"
                                     << "请填写正确的金额";
    QTest::newRow("negative opening balance") << false << "-5"
                                              << "请填写正确的金额";
    // reconciliation() shows the same "abc" counted as 0 in the difference. Closing is stricter,
    // since posting 0 would record a count nobody made.
    QTest::newRow("counted cash") << true << "abc"
                                  << "请填写正确的实盘金额";
    // 1e999 is beyond the range of a double, which ends near 1.8e308, so it must be refused like
    // text that is no number.
    QTest::newRow("counted cash past any number") << true << "1e999"
                                                  << "请填写正确的实盘金额";
}

void TestShiftFlow::unreadableAmountsPostNothing()
{
    QFETCH(bool, open);
    QFETCH(QString, amount);
    _server->on("GET", "/attendance/shift-status",
                ScriptedReply::json(200, open ? openShift(R"("total_cash":10)") : kNoShift));
    auto flow = _flow();
    await(flow->load());
    if (open) {
        flow->setCountedCashText(amount);
        await(flow->closeShift());
    } else {
        // The other two balances stay empty, which counts as 0, so the refusal can only come from
        // this field.
        flow->setStartWechatText(amount);
        await(flow->openShift());
    }
    QTEST(flow->error().value_or(QString()), "message");
    QVERIFY(!flow->busy());
    // The amount is checked before the confirmation is asked for, so a bad count never reaches the
    // confirmer.
    QVERIFY(_closeAsks.isEmpty());
    QCOMPARE(_server->countOf("POST", "/attendance/shift/open"), 0);
    QCOMPARE(_server->countOf("POST", "/attendance/shift/close"), 0);
}

void TestShiftFlow::openSendsTheBalancesAndReloads()
{
    _server->on("GET", "/attendance/shift-status", ScriptedReply::json(200, kNoShift));
    _server->on("POST", "/attendance/shift/open", ScriptedReply::json(200, R"({"data":{}})"));
    _cart->setWarehouseId(3);
    auto flow = _flow();
    QSignalSpy told(flow.get(), &PosShiftFlow::succeeded);
    await(flow->load());
    // The spaces around the number must not make it unreadable; the request carries 200.0.
    flow->setStartCashText(QStringLiteral(" 200 "));
    flow->setStartAlipayText(QStringLiteral("12.5"));
    // Swapped in before the call, because the flow fetches the status again as soon as the open
    // succeeds.
    _server->on("GET", "/attendance/shift-status", ScriptedReply::json(200, openShift(R"("total_cash":0)")));
    await(flow->openShift());
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0][0].toString(), QStringLiteral("已开班，可以开始收银"));
    // Waits instead of checking at once, so the test does not depend on the reload being finished
    // when openShift() returns.
    QTRY_VERIFY(flow->isOpen());
    // The bodies are compared as dumped text, which is stricter than comparing values: a whole
    // number sent as 200 would differ from the expected 200.0.
    const QList<ReceivedRequest> sent = _server->requestsTo("POST", "/attendance/shift/open");
    QCOMPARE(sent.size(), 1);
    // Keys in this order; an empty field counts 0.
    QCOMPARE(bodyOf(sent[0]).dump(), Json::parse(R"({"warehouse_id":3,"start_cash":200.0,"start_wechat":0.0,
        "start_alipay":12.5})")
                                         .dump());
}

void TestShiftFlow::failedOpenKeepsTheForm()
{
    _server->on("GET", "/attendance/shift-status", ScriptedReply::json(200, kNoShift));
    _server->on("POST", "/attendance/shift/open", ScriptedReply::json(422, R"({"message":"已有未结束的班次"})"));
    auto flow = _flow();
    QSignalSpy told(flow.get(), &PosShiftFlow::succeeded);
    await(flow->load());
    flow->setStartCashText(QStringLiteral("150"));
    await(flow->openShift());
    QVERIFY(!flow->busy());
    QVERIFY(!flow->isOpen());
    QVERIFY(!flow->showsLoadFailure());
    // The server's own message is shown as it came, so the cashier learns why the opening was
    // refused.
    QCOMPARE(flow->error(), std::optional(QStringLiteral("已有未结束的班次")));
    QCOMPARE(flow->startCashText(), QStringLiteral("150"));
    QCOMPARE(told.size(), 0);
    // No warehouse on the till: none is sent.
    const Json body = bodyOf(_server->requestsTo("POST", "/attendance/shift/open").first());
    QVERIFY(!body.contains("warehouse_id"));
    QCOMPARE(body["start_cash"].get<double>(), 150.0);
    // Still the one request from load(): a refused open does not fetch the status again.
    QCOMPARE(_server->countOf("GET", "/attendance/shift-status"), 1);
}

// A reload may overwrite a prefilled count but not one the cashier typed. The flow cannot tell
// them apart from the text, so countTyped() has to be called after typing.
void TestShiftFlow::typedCountSurvivesAReload()
{
    _server->on("GET", "/attendance/shift-status",
                ScriptedReply::json(200, openShift(R"("total_cash":100,"total_wechat":20)")));
    auto flow = _flow();
    await(flow->load());
    QCOMPARE(flow->countedCashText(), QStringLiteral("100.00"));
    // Set without typing (as the screen's own prefill is): a reload refreshes both.
    flow->setCountedCashText(QStringLiteral("90"));
    _server->on("GET", "/attendance/shift-status",
                ScriptedReply::json(200, openShift(R"("total_cash":112,"total_wechat":32)")));
    await(flow->load());
    QCOMPARE(flow->countedCashText(), QStringLiteral("112.00"));
    QCOMPARE(flow->countedOnlineText(), QStringLiteral("32.00"));
    // Typed by the cashier: kept; a field the cashier emptied is prefilled again.
    flow->setCountedCashText(QStringLiteral("111"));
    flow->setCountedOnlineText(QString());
    // One call covers both fields, but only one with text in it is protected: cash stays at 111
    // although the server now says 124, while the emptied online field takes the new 44.00.
    flow->countTyped();
    _server->on("GET", "/attendance/shift-status",
                ScriptedReply::json(200, openShift(R"("total_cash":124,"total_wechat":44)")));
    await(flow->load());
    QCOMPARE(flow->countedCashText(), QStringLiteral("111"));
    QCOMPARE(flow->countedOnlineText(), QStringLiteral("44.00"));
}

// Three closes on one flow: declined by the cashier, refused by the server, then accepted. The
// typed count has to survive the first two and be cleared by the third.
void TestShiftFlow::closeSendsTheCountAndStartsOver()
{
    _server->on(
        "GET", "/attendance/shift-status",
        ScriptedReply::json(200, openShift(R"("total_cash":100,"live_sales_count":3,"live_sales_amount":100)")));
    _server->on("POST", "/attendance/shift/close", ScriptedReply::json(500, "{}"));
    auto flow = _flow();
    QSignalSpy told(flow.get(), &PosShiftFlow::succeeded);
    await(flow->load());
    flow->setCountedCashText(QStringLiteral("99.5"));
    flow->countTyped();
    // The outer spaces are trimmed before sending, as the expected body at the end shows.
    flow->setNotes(QStringLiteral("  少了五毛  "));

    // Declined: nothing sent.
    _confirm = false;
    await(flow->closeShift());
    QCOMPARE(_closeAsks.size(), 1);
    // The confirmer is given the loaded shift, so the 3 live sales can be shown in the question.
    QCOMPARE(_closeAsks[0].salesCount, qint64(3));
    QCOMPARE(_server->countOf("POST", "/attendance/shift/close"), 0);

    // Refused by the server: the count stays as typed, with the reason.
    _confirm = true;
    await(flow->closeShift());
    QVERIFY(!flow->busy());
    QCOMPARE(flow->error(), std::optional(QStringLiteral("服务暂时不可用，请稍后重试")));
    QCOMPARE(flow->countedCashText(), QStringLiteral("99.5"));
    QCOMPARE(told.size(), 0);

    _server->on("POST", "/attendance/shift/close", ScriptedReply::json(200, R"({"data":{}})"));
    // The status reply changes together with the close reply, or the reload after closing would
    // find the old shift still open.
    _server->on("GET", "/attendance/shift-status", ScriptedReply::json(200, kNoShift));
    await(flow->closeShift());
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0][0].toString(), QStringLiteral("交班完成"));
    QTRY_VERIFY(!flow->loading());
    QVERIFY(!flow->isOpen());
    QVERIFY(!flow->error());
    QVERIFY(flow->notes().isEmpty());
    // The typed mark does not protect the count here: after a successful close nothing of the old
    // shift may stay for the next one.
    QVERIFY(flow->countedCashText().isEmpty());
    QVERIFY(flow->countedOnlineText().isEmpty());
    // The refused attempt is in this list too, so the accepted one is read from the end and the
    // total is not checked.
    const QList<ReceivedRequest> sent = _server->requestsTo("POST", "/attendance/shift/close");
    QVERIFY(!sent.isEmpty());
    QCOMPARE(bodyOf(sent.last()).dump(),
             Json::parse(R"({"cash_balance":99.5,"online_balance":0.0,"notes":"少了五毛"})").dump());
}

// checkoutStatus is the server's answer to the queued sale. closes is the number of close requests
// expected, which is also the number of confirmations.
void TestShiftFlow::queuedSalesAreOfferedFirst_data()
{
    QTest::addColumn<PosShiftFlow::QueueChoice>("choice");
    QTest::addColumn<int>("checkoutStatus");
    QTest::addColumn<int>("closes");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("error");
    // Backing out is silent: neither a success message nor an error.
    QTest::newRow("cancel") << PosShiftFlow::QueueChoice::cancel << 200 << 0 << QString() << QString();
    QTest::newRow("close anyway") << PosShiftFlow::QueueChoice::closeAnyway << 200 << 1 << "交班完成" << QString();
    // Sending the queue does not go on to close. The sale may change what the drawer should hold,
    // so the cashier counts again and closes in a second step.
    QTest::newRow("sent first") << PosShiftFlow::QueueChoice::sendFirst << 200 << 0 << "离线单已全部上传" << QString();
    QTest::newRow("sending fails") << PosShiftFlow::QueueChoice::sendFirst << 503 << 0 << QString()
                                   << "还有 1 笔离线单未上传，请检查网络后重试";
}

void TestShiftFlow::queuedSalesAreOfferedFirst()
{
    QFETCH(PosShiftFlow::QueueChoice, choice);
    QFETCH(int, checkoutStatus);
    QFETCH(int, closes);
    QFETCH(QString, told);
    QFETCH(QString, error);
    // Declared ahead of the queue so that it is destroyed after it: the directory is removed only
    // once the queue using the file in it is gone.
    QTemporaryDir dir;
    PosOfflineQueue queue(_api.get(), dir.filePath(QStringLiteral("q.db")));
    await(queue.enqueueSale(QStringLiteral("L1"), Json{{"client_order_no", "L1"}}, 10));
    QCOMPARE(queue.pendingCount(), 1);
    _server->on("GET", "/attendance/shift-status", ScriptedReply::json(200, openShift(R"("total_cash":10)")));
    _server->on("POST", "/pos/checkout", ScriptedReply::json(checkoutStatus, R"({"data":{"id":1}})"));
    _server->on("POST", "/attendance/shift/close", ScriptedReply::json(200, R"({"data":{}})"));
    auto flow = _flow(&queue);
    QSignalSpy toldSpy(flow.get(), &PosShiftFlow::succeeded);
    await(flow->load());
    _queueChoice = choice;
    await(flow->closeShift());
    // Asked exactly once, with the one sale waiting, whatever the answer.
    QCOMPARE(_queueAsks, QList<int>{1});
    QTRY_VERIFY(!flow->loading());
    QVERIFY(!flow->busy());
    QCOMPARE(_server->countOf("POST", "/attendance/shift/close"), closes);
    // Only a close goes through the confirmation.
    QCOMPARE(_closeAsks.size(), closes);
    QCOMPARE(toldSpy.isEmpty() ? QString() : toldSpy.last()[0].toString(), told);
    QCOMPARE(flow->error().value_or(QString()), error);
    if (choice == PosShiftFlow::QueueChoice::sendFirst) {
        // A 503 keeps the sale in the queue, so it can be sent later.
        QCOMPARE(queue.pendingCount(), checkoutStatus == 200 ? 0 : 1);
        // Sent: the figures are asked for again, to count against them.
        QCOMPARE(_server->countOf("GET", "/attendance/shift-status"), checkoutStatus == 200 ? 2 : 1);
    }
}

// Opens with 500 in cash and 30 in WeChat, sells one water in each of four ways, returns the
// first, and expects the prefilled count to match without any correction.
void TestShiftFlow::honestCountAfterAFloatMatches()
{
    OfficeFixture office;
    auto till = office.till(QStringLiteral("a"));
    QVERIFY(OfficeFixture::signIn(till.get()));
    PosShiftFlow flow(till->api(), till->cart(), till->offlineQueue());
    await(flow.load());
    QVERIFY(!flow.isOpen());
    flow.setStartCashText(QStringLiteral("500"));
    flow.setStartWechatText(QStringLiteral("30"));
    await(flow.openShift());
    QTRY_VERIFY(flow.isOpen());

    PosCart *cart = till->cart();
    PosSaleSession *sale = till->saleSession();
    // Adds one water and submits it; std::nullopt back means no error. The amount received is
    // given for cash only.
    const auto sell = [cart, sale](PosPayMethod method, std::optional<double> received) {
        cart->add(water());
        PosSubmitOptions options;
        options.receivedAmount = received;
        return await(sale->submit(method, options));
    };
    // Cash with change, WeChat, cash short on 何超伟's account, and credit to him.
    QCOMPARE(sell(PosPayMethod::cash, 20), std::nullopt);
    // Read now, because lastSaleId() moves on with the next sale and the return below needs this
    // one.
    const qint64 cashSale = *sale->lastSaleId();
    QCOMPARE(sell(PosPayMethod::wechat, std::nullopt), std::nullopt);
    cart->applyCustomer(1, QStringLiteral("何超伟"), 0, 0);
    // 5 of the 12 is paid in cash, so 7 goes on the customer's account.
    QCOMPARE(sell(PosPayMethod::cash, 5), std::nullopt);
    // Each sale starts as walk-in: the customer is chosen again.
    cart->applyCustomer(1, QStringLiteral("何超伟"), 0, 0);
    QCOMPARE(sell(PosPayMethod::credit, std::nullopt), std::nullopt);
    // The cash sale comes back: 12 leaves the drawer.
    const Json record = await(till->api()->get(QStringLiteral("/sales/%1").arg(cashSale))).data()["data"];
    // A return names the line of the sale and not the product, which is why the sale's record is
    // fetched first for its item id.
    QVERIFY(await(till->api()->post(
                      ApiPaths::saleReturn(cashSale),
                      Json{{"items", {{{"sale_item_id", record["items"][0]["id"]}, {"return_quantity", 1}}}}}))
                .ok());

    await(flow.load());
    // What the drawer holds: 500 + 12 + 5 − 12; the codes: 30 + 12.
    QCOMPARE(flow.status().shift->netDue(), 547.0);
    // The 20 handed over counts as 12, since 8 went back as change. The 7 and the 12 put on
    // account are in neither field, so 505 + 42 gives exactly the 547 due.
    QCOMPARE(flow.countedCashText(), QStringLiteral("505.00"));
    QCOMPARE(flow.countedOnlineText(), QStringLiteral("42.00"));
    QCOMPARE(flow.countMatch(), PosShiftFlow::CountMatch::even);
    // Counted by hand, the same.
    flow.setCountedCashText(QStringLiteral("505"));
    flow.setCountedOnlineText(QStringLiteral("42"));
    QCOMPARE(flow.countMatch(), PosShiftFlow::CountMatch::even);
    QCOMPARE(flow.difference(), 0.0);

    // This flow was not built by _flow(), so it needs its own confirmer before it closes.
    flow.setCloseConfirmer([](ShiftRecord) { return confirmWith(true); });
    await(flow.closeShift());
    QTRY_VERIFY(!flow.loading());
    QVERIFY(!flow.isOpen());
    // Asks the office directly, so the close is proved in its books and not just in the flow's own
    // state.
    QVERIFY(await(till->api()->get(ApiPaths::shiftStatus)).data()["data"]["has_open_shift"] == false);
}

// The tests need an event loop for the network but no window, so a core application is enough. The
// moc output is included below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestShiftFlow)
#include "tst_shift_flow.moc"
