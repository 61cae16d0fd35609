// WeChat Pay against the real demo back office: the flows end to end, with its faults.
#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/checkout/pos_checkout_answer.h"
#include "pos/state/checkout/pos_checkout_flow.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"
#include "pos/state/wechat/pos_wechat_pay_flow.h"

#include "office_fixture.h"
#include "test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

CartLine product(qint64 id, double price, double qty)
{
    CartLine l;
    l.productId = id;
    l.name = QStringLiteral("商品%1").arg(id);
    l.price = price;
    l.quantity = qty;
    l.unitName = QStringLiteral("瓶");
    return l;
}

// Charges a pay code the way the dialog does; the out-trade number once paid.
QCoro::Task<std::optional<QString>> chargeCode(VornApiClient *api, VornClock *clock, QString code, QString description,
                                               double amount)
{
    auto flow = std::make_unique<PosWechatPayFlow>(api, QStringLiteral("T1"), description, amount, clock);
    auto charging = flow->submitAuthCode(code);
    co_await std::move(charging);
    co_return flow->paidOutTradeNo();
}

} // namespace

class TestWechatCheckout final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void payCodeAnswerLostIsChargedOnce();
    void userPayingIsPaidAfterADelay();
    void qrPaidByOpeningItsLink();
    void qrPaidJustBeforeCancel();
    void refusedSaleRetriedWithoutSecondCharge();
    void mixedCashAndWechat();
    void clearedCartRecordsThePayment_data();
    void clearedCartRecordsThePayment();
    void heldAndRecalledSaleKeepsItsPayment();
    void emptiedSaleMoneyIsListedThenAttachedOnce();
    void payCodeInFlightSurvivesACrash();
    void notFoundWhileConfirmingAllowsNoRescan();
    void qrPaidAsItIsClosedEndsPaid();
    void qrCloseWithoutAnAnswerStaysPending();
    void pendingIsSettledWhenTheServerAnswersAgain();
    void postedSaleWhoseBookingWasLostIsBookedAfterACrash();
    void saleRefusedFromTheQueuePutsItsMoneyOnTheList();

private:
    std::unique_ptr<PosCheckoutFlow> _checkout(PosCheckoutFlow::Options options = {});
    // The till's shared objects on this test's files, signed in.
    std::unique_ptr<AppScope> _till();
    // A pay-code or QR flow that records in the till's ledger, for its sale.
    std::unique_ptr<PosWechatPayFlow> _payFlow(double amount);
    void _fault(const QString &path, int status, int count = 1000);
    QByteArray _get(const QString &url);
    Json _query(const QString &outTradeNo);

    std::unique_ptr<OfficeFixture> _office;
    std::unique_ptr<AppScope> _scope;
    int _collected = 0;
};

void TestWechatCheckout::initTestCase()
{
    OfficeFixture::seededTemplate();
}

void TestWechatCheckout::init()
{
    _office = std::make_unique<OfficeFixture>();
    _scope = _till();
    QVERIFY(_scope->session()->isLoggedIn());
    await(_scope->payConfig()->load());
    QVERIFY(_scope->payConfig()->wechatCodePayReady());
    _collected = 0;
}

void TestWechatCheckout::cleanup()
{
    _scope.reset();
    _office.reset();
}

std::unique_ptr<AppScope> TestWechatCheckout::_till()
{
    // The same files every time: a till started again finds what the last one left.
    std::unique_ptr<AppScope> scope = _office->till(QStringLiteral("till"));
    OfficeFixture::signIn(scope.get());
    return scope;
}

std::unique_ptr<PosWechatPayFlow> TestWechatCheckout::_payFlow(double amount)
{
    auto flow = std::make_unique<PosWechatPayFlow>(_scope->api(), QStringLiteral("T1"), QStringLiteral("商品消费"),
                                                   amount, &_office->clock);
    flow->setLedger(_scope->paymentLedger(), _scope->saleSession()->ensureClientOrderNo());
    return flow;
}

void TestWechatCheckout::_fault(const QString &path, int status, int count)
{
    FaultRule rule;
    rule.path = path;
    rule.status = status;
    rule.remaining = count;
    _office->office->http().addFault(rule);
}

std::unique_ptr<PosCheckoutFlow> TestWechatCheckout::_checkout(PosCheckoutFlow::Options options)
{
    auto flow = std::make_unique<PosCheckoutFlow>(_scope->saleSession(), _scope->payConfig(), &_office->clock,
                                                  std::move(options));
    flow->setWechatCollector([this](QString description, double amount) {
        ++_collected;
        return chargeCode(_scope->api(), &_office->clock, QStringLiteral("120000000000000001"), description, amount);
    });
    return flow;
}

QByteArray TestWechatCheckout::_get(const QString &url)
{
    QNetworkAccessManager phone;
    std::unique_ptr<QNetworkReply> reply(phone.get(QNetworkRequest(QUrl(url))));
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
    return reply->readAll();
}

Json TestWechatCheckout::_query(const QString &outTradeNo)
{
    const ApiResult r = await(
        _scope->api()->post(QStringLiteral("/pos/wechat/query"), Json{{"out_trade_no", outTradeNo.toStdString()}}));
    return r.ok() ? r.data() : Json();
}

void TestWechatCheckout::payCodeAnswerLostIsChargedOnce()
{
    FaultRule lost;
    lost.path = QStringLiteral("/api/pos/wechat/micropay");
    lost.dropAfter = true;
    // Qt's transport sends once more after a closed connection: both copies are handled, neither answered.
    lost.remaining = 3;
    _office->office->http().addFault(lost);
    // The sale's own answer is lost too: it is looked up, not sent again.
    FaultRule saleLost;
    saleLost.path = QStringLiteral("/api/pos/checkout");
    saleLost.dropAfter = true;
    _office->office->http().addFault(saleLost);

    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    cart->add(product(2, 10, 3));
    PosWechatPayFlow pay(_scope->api(), QStringLiteral("T1"), QStringLiteral("收银台扫码收款"), cart->payable(),
                         &_office->clock);
    QSignalSpy paid(&pay, &PosWechatPayFlow::paid);
    await(pay.submitAuthCode(QStringLiteral("120000000000000001")));
    QCOMPARE(pay.phase(), PosWechatPayFlow::Phase::confirming);
    _office->clock.advance(PosWechatPayFlow::kConfirmEvery);
    QTRY_COMPARE(paid.size(), 1);
    const QString order = *pay.paidOutTradeNo();
    QVERIFY(_query(order)["paid"] == true);

    sale->keepCollected(order, cart->payable());
    PosCheckoutFlow::Options options;
    options.initialMethod = PosPayMethod::wechat;
    options.presetOutTradeNo = order;
    const auto checkout = _checkout(options);
    QVERIFY(checkout->wechatLocked());
    QVERIFY(await(checkout->confirm()));
    QCOMPARE(_collected, 0);
    QVERIFY(sale->lastSaleId().has_value());
    QVERIFY(!sale->collected());
    QCOMPARE(_scope->offlineQueue()->pendingCount(), 0);
    // Nothing was left over as a payment without a sale.
    QCOMPARE(_scope->paymentLedger()->find(order)->state, PosPaymentState::booked);
    QCOMPARE(_scope->paymentLedger()->unmatchedCount(), 0);
}

void TestWechatCheckout::userPayingIsPaidAfterADelay()
{
    PosWechatPayFlow pay(_scope->api(), QStringLiteral("T1"), QStringLiteral("商品消费"), 12, &_office->clock);
    QSignalSpy paid(&pay, &PosWechatPayFlow::paid);
    await(pay.submitAuthCode(QStringLiteral("139000000000000001")));
    QCOMPARE(pay.phase(), PosWechatPayFlow::Phase::confirming);
    _office->clock.advance(PosWechatPayFlow::kConfirmEvery);
    QTRY_VERIFY(!pay.querying());
    QCOMPARE(pay.phase(), PosWechatPayFlow::Phase::confirming); // still entering the password
    _office->clock.advance(PosWechatPayFlow::kConfirmEvery * 2);
    QTRY_COMPARE(paid.size(), 1);

    // One who gives up on the phone ends unpaid, and a new scan is allowed.
    PosWechatPayFlow gaveUp(_scope->api(), QStringLiteral("T1"), QStringLiteral("商品消费"), 12, &_office->clock);
    await(gaveUp.submitAuthCode(QStringLiteral("136000000000000001")));
    _office->clock.advance(PosWechatPayFlow::kConfirmEvery * 3);
    QTRY_COMPARE(gaveUp.phase(), PosWechatPayFlow::Phase::idle);
    QCOMPARE(gaveUp.message(), QStringLiteral("顾客取消了支付"));
}

void TestWechatCheckout::qrPaidByOpeningItsLink()
{
    PosWechatPayFlow pay(_scope->api(), QStringLiteral("T1"), QStringLiteral("商品消费"), 30, &_office->clock);
    QSignalSpy paid(&pay, &PosWechatPayFlow::paid);
    await(pay.startNative());
    QCOMPARE(pay.phase(), PosWechatPayFlow::Phase::showingQr);
    QVERIFY(pay.qrMarkup().value_or(QString()).startsWith(QStringLiteral("<svg")));
    QVERIFY(pay.codeUrl().has_value());
    _office->clock.advance(PosWechatPayFlow::kPollEvery);
    QTRY_VERIFY(!pay.querying());
    QVERIFY(paid.isEmpty());
    QVERIFY(_get(*pay.codeUrl()).contains("支付成功"));
    _office->clock.advance(PosWechatPayFlow::kPollEvery);
    QTRY_COMPARE(paid.size(), 1);
    QCOMPARE(paid.first().first().toString(), *pay.openOrder());
}

void TestWechatCheckout::qrPaidJustBeforeCancel()
{
    PosWechatPayFlow pay(_scope->api(), QStringLiteral("T1"), QStringLiteral("商品消费"), 30, &_office->clock);
    QSignalSpy paid(&pay, &PosWechatPayFlow::paid);
    await(pay.startNative());
    // The customer pays in the instant the cashier presses "取消".
    QVERIFY(_get(*pay.codeUrl()).contains("支付成功"));
    QVERIFY(!await(pay.cancel()));
    QCOMPARE(paid.size(), 1);
    QCOMPARE(pay.status(), QStringLiteral("顾客已付款"));
    QVERIFY(_query(paid.first().first().toString())["paid"] == true);
}

void TestWechatCheckout::refusedSaleRetriedWithoutSecondCharge()
{
    FaultRule refused;
    refused.path = QStringLiteral("/api/pos/checkout");
    refused.status = 422;
    _office->office->http().addFault(refused);
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    cart->add(product(2, 10, 2));
    PosCheckoutFlow::Options options;
    options.initialMethod = PosPayMethod::wechat;
    const auto checkout = _checkout(options);
    QVERIFY(!await(checkout->confirm()));
    QVERIFY(checkout->error().has_value());
    QCOMPARE(_collected, 1);
    QVERIFY(sale->collected().has_value());
    const QString order = sale->collected()->outTradeNo;
    QVERIFY(checkout->wechatLocked());
    QVERIFY(await(checkout->confirm()));
    QCOMPARE(_collected, 1);
    QVERIFY(sale->lastSaleId().has_value());
    QVERIFY(_query(order)["paid"] == true);

    // A checkout opened again on a cart holding collected money is locked to it.
    cart->add(product(2, 10, 1));
    sale->keepCollected(QStringLiteral("PDONE"), 10);
    const auto again = _checkout();
    QVERIFY(again->wechatLocked());
    QCOMPARE(again->method(), PosPayMethod::wechat);
    again->selectMethod(PosPayMethod::cash);
    QCOMPARE(again->method(), PosPayMethod::wechat);
}

void TestWechatCheckout::mixedCashAndWechat()
{
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    cart->add(product(2, 10, 5));
    const double due = cart->payable();
    const auto checkout = _checkout();
    checkout->selectMixed();
    checkout->setCashPartText(QStringLiteral("20"));
    // More WeChat than is left after the cash would be change in WeChat money: refused.
    checkout->setWechatPartText(QString::number(due - 20 + 5, 'f', 2));
    QVERIFY(!await(checkout->confirm()));
    QCOMPARE(checkout->error().value_or(QString()), QStringLiteral("微信部分最多 ¥") +
                                                        QString::number(due - 20, 'f', 2) +
                                                        QStringLiteral("（应收减现金部分），多收只能收现金"));
    QCOMPARE(_collected, 0);
    checkout->setWechatPartText(QString::number(due - 20, 'f', 2));
    QVERIFY(await(checkout->confirm()));
    QCOMPARE(_collected, 1);
    QCOMPARE(checkout->paidAmount(), due);
    QVERIFY(sale->lastSaleId().has_value());
}

void TestWechatCheckout::clearedCartRecordsThePayment_data()
{
    QTest::addColumn<bool>("recallHold");
    QTest::newRow("cart cleared") << false;
    QTest::newRow("held order recalled over it") << true;
}

void TestWechatCheckout::clearedCartRecordsThePayment()
{
    QFETCH(bool, recallHold);
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    cart->add(product(2, 10, 1));
    sale->keepCollected(QStringLiteral("PLEFT1"), 10);
    if (recallHold)
        sale->restore(QStringLiteral("H1"), {product(3, 5, 2)}, 0, 0);
    else
        sale->clear();
    QVERIFY(!sale->collected());
    const std::optional<PosCollectedPayment> left = _scope->paymentLedger()->find(QStringLiteral("PLEFT1"));
    QVERIFY(left);
    QCOMPARE(left->state, PosPaymentState::unmatched);
    QCOMPARE(left->amount, 10.0);
    QCOMPARE(_scope->paymentLedger()->unmatchedCount(), 1);
}

void TestWechatCheckout::heldAndRecalledSaleKeepsItsPayment()
{
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    PosPaymentLedger *ledger = _scope->paymentLedger();
    cart->add(product(2, 10, 3));
    const auto pay = _payFlow(cart->payable());
    await(pay->submitAuthCode(QStringLiteral("120000000000000001")));
    QVERIFY(pay->paidOutTradeNo());
    const QString order = *pay->paidOutTradeNo();
    QCOMPARE(ledger->find(order)->state, PosPaymentState::paid);
    QVERIFY(_checkout()->wechatLocked()); // the checkout opened and was cancelled

    // F4: the payment goes with the held order, not to the next customer.
    QCOMPARE(await(sale->holdRemote(std::nullopt)), std::nullopt);
    QVERIFY(cart->isEmpty());
    QVERIFY(!sale->collected());
    QVERIFY(!_checkout()->wechatLocked());
    QCOMPARE(ledger->find(order)->state, PosPaymentState::paid);
    QVERIFY(ledger->find(order)->heldKey.has_value());
    QCOMPARE(ledger->unmatchedCount(), 0);

    // F7, F8: recalled with its payment, sold without charging again.
    const QList<PosHeldOrder> holds = await(sale->fetchHolds());
    QCOMPARE(holds.size(), qsizetype(1));
    QCOMPARE(await(sale->restoreHold(holds.first())), std::nullopt);
    QCOMPARE(sale->collected()->outTradeNo, order);
    const auto checkout = _checkout();
    QVERIFY(checkout->wechatLocked());
    QVERIFY(await(checkout->confirm()));
    QCOMPARE(_collected, 0);
    const ApiResult booked = await(_scope->api()->get(ApiPaths::sale(*sale->lastSaleId())));
    QCOMPARE(QString::fromStdString(booked.data()["data"]["wechat_out_trade_no"].get<std::string>()), order);
    QCOMPARE(ledger->find(order)->state, PosPaymentState::booked);
    QVERIFY(_query(order)["paid"] == true);
}

void TestWechatCheckout::emptiedSaleMoneyIsListedThenAttachedOnce()
{
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    PosPaymentLedger *ledger = _scope->paymentLedger();
    cart->add(product(2, 10, 1));
    cart->add(product(49, 11.2, 1));
    const double due = cart->payable();
    const auto pay = _payFlow(due);
    await(pay->submitAuthCode(QStringLiteral("120000000000000001")));
    const QString order = pay->paidOutTradeNo().value_or(QString());
    QVERIFY(!order.isEmpty());

    // Every line removed, one by one: only the last asks, and going on puts the money on the list.
    QStringList asked;
    const PosSaleSession::Asker yes = [&asked](QString title, QString) -> QCoro::Task<bool> {
        asked << title;
        co_return true;
    };
    QVERIFY(!cart->wouldEmpty({cart->lines().first().mergeKey()}));
    cart->remove(cart->lines().first().mergeKey());
    QVERIFY(cart->wouldEmpty({cart->lines().first().mergeKey()}));
    QVERIFY(await(sale->confirmEmptying(yes)));
    cart->remove(cart->lines().first().mergeKey());
    QCOMPARE(asked, QStringList{QStringLiteral("已收款的订单")});
    QCOMPARE(ledger->find(order)->state, PosPaymentState::unmatched);
    QCOMPARE(ledger->unmatchedCount(), 1);

    // The next customer's sale is not locked to it, and their own code is charged.
    cart->add(product(2, 10, 1));
    cart->add(product(49, 11.2, 1));
    QVERIFY(!_checkout()->wechatLocked());
    QVERIFY(!sale->collected());

    // Attached from the list instead: booked once, with this sale.
    QVERIFY(sale->attachPayment(order));
    QCOMPARE(ledger->unmatchedCount(), 0);
    const auto checkout = _checkout();
    QVERIFY(checkout->wechatLocked());
    QCOMPARE(checkout->collectedAmount(), std::optional<double>(due));
    QVERIFY(await(checkout->confirm()));
    QCOMPARE(_collected, 0);
    QCOMPARE(ledger->find(order)->state, PosPaymentState::booked);
    QVERIFY(!sale->attachPayment(order));
}

void TestWechatCheckout::payCodeInFlightSurvivesACrash()
{
    _scope->cart()->add(product(2, 10, 1));
    auto *pay = _payFlow(10).release();
    // Charged by the server, answered only after the till has gone.
    pay->submitAuthCode(QStringLiteral("138000000000000001"));
    QTRY_COMPARE(_scope->paymentLedger()->inState(PosPaymentState::pending).size(), qsizetype(1));
    const QString order = _scope->paymentLedger()->inState(PosPaymentState::pending).first().outTradeNo;
    QTRY_VERIFY(_query(order)["paid"] == true);

    // The till's objects dropped as a crash would leave them: nothing settled on the way out.
    delete pay;
    _scope.reset();

    _scope = _till();
    QCOMPARE(_scope->paymentLedger()->find(order)->state, PosPaymentState::pending);
    // The new run asks about it (never charges again): paid, for the sale the crash left open.
    PosSaleSession *sale = _scope->saleSession();
    QVERIFY(sale->leftover());
    QTRY_COMPARE(_scope->paymentLedger()->find(order)->state, PosPaymentState::paid);
    QCOMPARE(_scope->paymentLedger()->find(order)->clientOrderNo, sale->leftover()->clientOrderNo);
    // Given up, that sale's money goes to the list.
    sale->discardLeftover();
    QCOMPARE(_scope->paymentLedger()->find(order)->state, PosPaymentState::unmatched);
    QCOMPARE(_scope->paymentLedger()->unmatchedCount(), 1);
    QVERIFY(_query(order)["paid"] == true);
}

void TestWechatCheckout::notFoundWhileConfirmingAllowsNoRescan()
{
    FaultRule lost;
    lost.path = QStringLiteral("/api/pos/wechat/micropay");
    lost.dropAfter = true;
    lost.remaining = 3;
    _office->office->http().addFault(lost);
    // The server records the charge late: until then it does not know the order.
    _fault(QStringLiteral("/api/pos/wechat/query"), 404);
    const auto pay = _payFlow(12);
    await(pay->submitAuthCode(QStringLiteral("120000000000000001")));
    QCOMPARE(pay->phase(), PosWechatPayFlow::Phase::confirming);
    const QString order = *pay->openOrder();
    for (int i = 0; i < 3; ++i) {
        _office->clock.advance(PosWechatPayFlow::kConfirmEvery);
        QTRY_VERIFY(!pay->querying());
    }
    // Not known yet is not unpaid: no new scan is taken.
    QCOMPARE(pay->phase(), PosWechatPayFlow::Phase::confirming);
    await(pay->submitAuthCode(QStringLiteral("120000000000000002")));
    QCOMPARE(pay->openOrder(), std::optional<QString>(order));
    QCOMPARE(_scope->paymentLedger()->find(order)->state, PosPaymentState::pending);
    _office->office->http().clearFaults();
    _office->clock.advance(PosWechatPayFlow::kConfirmEvery);
    QTRY_COMPARE(pay->paidOutTradeNo(), std::optional<QString>(order));
    QCOMPARE(_scope->paymentLedger()->find(order)->state, PosPaymentState::paid);
    QCOMPARE(_scope->paymentLedger()->inState(PosPaymentState::pending).size(), qsizetype(0));
}

void TestWechatCheckout::qrPaidAsItIsClosedEndsPaid()
{
    const auto pay = _payFlow(30);
    QSignalSpy paid(pay.get(), &PosWechatPayFlow::paid);
    await(pay->startNative());
    const QString order = *pay->openOrder();
    QVERIFY(_get(*pay->codeUrl()).contains("支付成功"));
    // Only the close's refusal can tell: no query is answered.
    _fault(QStringLiteral("/api/pos/wechat/native-query"), 503);
    QVERIFY(!await(pay->cancel()));
    QCOMPARE(paid.size(), 1);
    QCOMPARE(_scope->paymentLedger()->find(order)->state, PosPaymentState::paid);
}

void TestWechatCheckout::qrCloseWithoutAnAnswerStaysPending()
{
    const auto pay = _payFlow(30);
    await(pay->startNative());
    const QString order = *pay->openOrder();
    _fault(QStringLiteral("/api/pos/wechat/native-query"), 503);
    // The dialog stays to say what became of the order, and closes on the next "取消".
    QVERIFY(!await(pay->cancel()));
    QVERIFY(pay->message().contains(order));
    QVERIFY(pay->message().contains(QStringLiteral("待处理收款")));
    QCOMPARE(_scope->paymentLedger()->find(order)->state, PosPaymentState::pending);
    QVERIFY(await(pay->cancel()));
    // Settled by the ledger once the server answers again: closed, never paid.
    _office->office->http().clearFaults();
    await(_scope->saleSession()->resolvePending());
    QCOMPARE(_scope->paymentLedger()->find(order)->state, PosPaymentState::failed);
}

void TestWechatCheckout::pendingIsSettledWhenTheServerAnswersAgain()
{
    PosSaleSession *sale = _scope->saleSession();
    PosPaymentLedger *ledger = _scope->paymentLedger();
    const auto pay = _payFlow(30);
    await(pay->startNative());
    const QString order = *pay->openOrder();
    _fault(QStringLiteral("/api/pos/wechat/native-query"), 503);
    _fault(QStringLiteral("/api/pos/wechat/query"), 503);
    QVERIFY(!await(pay->cancel()));
    QVERIFY(await(pay->cancel()));
    // The pass the till makes while the server is still down settles nothing.
    await(sale->resolvePending());
    QCOMPARE(ledger->find(order)->state, PosPaymentState::pending);

    // Back: the first answer to anything the till asks settles it, long before the next pass.
    _office->office->http().clearFaults();
    QVERIFY(await(_scope->api()->get(ApiPaths::checkoutByClientNo(QStringLiteral("POSNONE")))).error());
    QTRY_COMPARE(ledger->find(order)->state, PosPaymentState::failed);
    QVERIFY(_query(order)["paid"] == false);
}

void TestWechatCheckout::postedSaleWhoseBookingWasLostIsBookedAfterACrash()
{
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    cart->add(product(2, 10, 1));
    const auto pay = _payFlow(cart->payable());
    await(pay->submitAuthCode(QStringLiteral("120000000000000001")));
    const QString order = *pay->paidOutTradeNo();
    const QString saleNo = *sale->clientOrderNo();
    // The sale reached the server; the till went down before it booked the money.
    ApiPostOptions post;
    post.idempotent = true;
    QVERIFY(await(_scope->api()->post(ApiPaths::checkout, sale->buildPayload(PosPayMethod::wechat, {}), post)).ok());
    // Money the till collected for a sale it never sent, before going down.
    PosWechatPayFlow lost(_scope->api(), QStringLiteral("T1"), QStringLiteral("商品消费"), 5, &_office->clock);
    lost.setLedger(_scope->paymentLedger(), QStringLiteral("POSNEVERSENT1"));
    await(lost.submitAuthCode(QStringLiteral("120000000000000002")));
    const QString lostOrder = *lost.paidOutTradeNo();

    _scope.reset(); // the whole graph dropped: nothing settled, closed or asked on the way out
    _scope = _till();
    PosPaymentLedger *ledger = _scope->paymentLedger();
    QCOMPARE(ledger->find(order)->state, PosPaymentState::paid);
    QCOMPARE(ledger->find(lostOrder)->state, PosPaymentState::paid);
    // The new run asks the server about each collected sale before calling its money unmatched.
    _scope->saleSession();
    QTRY_COMPARE(ledger->find(order)->state, PosPaymentState::booked);
    QTRY_COMPARE(ledger->find(lostOrder)->state, PosPaymentState::unmatched);
    QCOMPARE(ledger->unmatchedCount(), 1);
    const ApiResult found = await(_scope->api()->get(ApiPaths::checkoutByClientNo(saleNo)));
    const std::optional<qint64> saleId = PosCheckoutAnswer::saleIdOf(found.data());
    QVERIFY(saleId);
    const ApiResult booked = await(_scope->api()->get(ApiPaths::sale(*saleId)));
    QCOMPARE(QString::fromStdString(booked.data()["data"]["wechat_out_trade_no"].get<std::string>()), order);
}

void TestWechatCheckout::saleRefusedFromTheQueuePutsItsMoneyOnTheList()
{
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    PosPaymentLedger *ledger = _scope->paymentLedger();
    cart->add(product(2, 10, 1));
    const auto pay = _payFlow(cart->payable());
    await(pay->submitAuthCode(QStringLiteral("120000000000000001")));
    const QString order = *pay->paidOutTradeNo();
    // The sale's request never reaches the server: it is queued, its money booked with it.
    FaultRule unreachable;
    unreachable.path = QStringLiteral("/api/pos/checkout");
    unreachable.drop = true;
    unreachable.remaining = 1000;
    _office->office->http().addFault(unreachable);
    QCOMPARE(await(sale->submit(PosPayMethod::wechat, {})), std::nullopt);
    QCOMPARE(_scope->offlineQueue()->pendingCount(), 1);
    QCOMPARE(ledger->find(order)->state, PosPaymentState::booked);

    // Resent later and refused for good: the money has no sale any more, and a person must act.
    _office->office->http().clearFaults();
    _fault(QStringLiteral("/api/pos/checkout"), 422);
    await(_scope->offlineQueue()->flush());
    QCOMPARE(_scope->offlineQueue()->failedCount(), 1);
    const PosCollectedPayment listed = *ledger->find(order);
    QCOMPARE(listed.state, PosPaymentState::unmatched);
    QVERIFY(listed.note.startsWith(QStringLiteral("已收款，离线单未能出单：")));
    QCOMPARE(ledger->unmatchedCount(), 1);
}

QTEST_MAIN(TestWechatCheckout)
#include "tst_wechat_checkout.moc"
