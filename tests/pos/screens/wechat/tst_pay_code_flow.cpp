/*
 * Plays a cashier scanning a customer's WeChat payment code on the till's home screen, with a
 * scripted server as the back office. The guard rows check that a scan is turned away with a
 * toast, with no pay dialog and no charge. The other test follows the money: a scan opens the pay
 * dialog, the charge yields a trade number, the sale session holds it, and checkout sends it with
 * the sale. Each test calls _start first, which scripts the replies, signs in and loads the pay
 * settings; a scan before that would have no till to land on.
 */
#include "core/sale/pay_code_recognizer.h"
#include "pos/screens/checkout/checkout_dialog.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/screens/wechat/wechat_scan_pay_dialog.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/vorn_toast.h"

#include "scripted_server.h"
#include "test_support.h"
#include "till_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace testing;

namespace {

// Two bottles at 3.80 make 7.60, the amount the pay dialog is later expected to collect.
CartLine water()
{
    CartLine line;
    line.productId = 1;
    line.name = QStringLiteral("矿泉水");
    line.price = 3.8;
    line.quantity = 2;
    return line;
}

Json bodyOf(const ReceivedRequest &r)
{
    return Json::parse(r.body.toStdString());
}

} // namespace

class TestPayCodeFlow final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();

    void guards_data();
    void guards();
    void scannedPayCodeCollectsThenSells();

private:
    void _start(bool ready);
    PosHome *home() const { return _till->find<PosHome>(QStringLiteral("posHome")); }
    // Gives an empty string while no toast is up, so QTRY_COMPARE can poll it until the expected
    // message appears.
    QString toast() const
    {
        VornToast *t = VornToast::current(home());
        return t ? t->message() : QString();
    }

    std::unique_ptr<TillFixture> _till;
};

void TestPayCodeFlow::_start(bool ready)
{
    _till = std::make_unique<TillFixture>();
    // The replies are in place before sign-in, so requests made by signing in or by the home
    // screen already find an answer.
    ScriptedServer &server = _till->server();
    server.on("GET", "/products", ScriptedReply::json(200, R"({"data":{"items":[]}})"));
    server.on("GET", "/categories", ScriptedReply::json(200, R"({"data":[]})"));
    server.on("GET", "/product-combos", ScriptedReply::json(200, R"({"data":{"items":[]}})"));
    // A store without code payment is played by leaving the key out, not by sending false.
    server.on("GET", "/pos/init",
              ScriptedReply::json(200, ready ? R"({"data":{"wechat_code_pay_ready":true}})" : R"({"data":{}})"));
    QVERIFY(_till->signIn());
    QVERIFY(home());
    // The scan guard depends on this setting, so the load is awaited before any test scans.
    await(_till->scope()->payConfig()->load());
}

void TestPayCodeFlow::cleanup()
{
    // Dropping the fixture after each row gives the next one a new till and request counts that
    // start at zero.
    _till.reset();
}

void TestPayCodeFlow::guards_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("lines");
    QTest::addColumn<QString>("warning");
    // Each row breaks one condition and meets the other, so the expected warning can come from
    // just one guard.
    QTest::newRow("empty cart") << true << false << QStringLiteral("购物车为空，请先添加商品再扫码收款");
    QTest::newRow("store not set up") << false << true
                                      << QStringLiteral("本店未开通微信付款码收款，请到系统设置里配置商户号");
}

void TestPayCodeFlow::guards()
{
    QFETCH(bool, ready);
    QFETCH(bool, lines);
    QFETCH(QString, warning);
    _start(ready);
    if (lines)
        _till->scope()->cart()->add(water());
    home()->onPayCode(PayCodeRecognizer::recognize(QStringLiteral("130000000000000001")));
    QTRY_COMPARE(toast(), warning);
    // The toast has already shown by now, so a short wait is enough to notice a dialog that opened
    // beside it.
    QVERIFY(!_till->waitForDialog<QDialog>(QStringLiteral("wechatPayDialog"), 50));
    QCOMPARE(_till->server().countOf("POST", "/pos/wechat/micropay"), 0);
}

void TestPayCodeFlow::scannedPayCodeCollectsThenSells()
{
    _start(true);
    ScriptedServer &server = _till->server();
    server.on("POST", "/pos/wechat/micropay", ScriptedReply::json(200, R"({"paid":true})"));
    server.on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":9}})"));
    PosCart *cart = _till->scope()->cart();
    PosSaleSession *session = _till->scope()->saleSession();
    cart->add(water());
    home()->onPayCode(PayCodeRecognizer::recognize(QStringLiteral("130000000000000001")));
    auto *pay = _till->waitForDialog<WechatScanPayDialog>(QStringLiteral("wechatPayDialog"));
    QVERIFY(pay);
    // 3.8 × 2 = 7.6; QCOMPARE compares doubles with a tolerance, so the binary rounding of 3.8
    // does no harm.
    QCOMPARE(pay->flow()->amount(), 7.6);
    // A second code, and F8, wait for this one.
    home()->onPayCode(PayCodeRecognizer::recognize(QStringLiteral("130000000000000002")));
    QTRY_COMPARE(toast(), QStringLiteral("正在收款，请勿重复扫码"));
    home()->openCheckout();
    QVERIFY(!_till->waitForDialog<QDialog>(QStringLiteral("checkoutDialog"), 50));

    auto *field = pay->findChild<QLineEdit *>(QStringLiteral("wechatCodeField"));
    field->setFocus();
    // The code is keyed into the dialog's own field, and one charge request must be the result.
    // The count is checked again at the end, so checkout must not charge a second time.
    QTest::keyClicks(field, QStringLiteral("130000000000000001"));
    QTRY_COMPARE(server.countOf("POST", "/pos/wechat/micropay"), 1);
    const QString order = QString::fromStdString(
        bodyOf(server.requestsTo("POST", "/pos/wechat/micropay").first())["out_trade_no"].get<std::string>());
    // WeChat Pay accepts merchant order numbers of up to 32 characters.
    QVERIFY(order.size() <= 32);
    // Nothing is clicked here: the successful charge itself leads on to checkout.
    auto *checkout = _till->waitForDialog<CheckoutDialog>(QStringLiteral("checkoutDialog"));
    QVERIFY(checkout);
    QCOMPARE(toast(), QStringLiteral("微信付款码收款成功"));
    QVERIFY(checkout->flow()->wechatLocked());
    QCOMPARE(checkout->flow()->method(), PosPayMethod::wechat);
    QCOMPARE(session->collected()->outTradeNo, order);
    // With the money already taken by WeChat, the cashier must not be able to switch the sale to
    // cash.
    QVERIFY(!checkout->findChild<QPushButton *>(QStringLiteral("payTile_cash"))->isEnabled());
    QTest::mouseClick(checkout->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    QTRY_COMPARE(server.countOf("POST", "/pos/checkout"), 1);
    const Json sale = bodyOf(server.requestsTo("POST", "/pos/checkout").first());
    QVERIFY(sale["payment_method"] == "wechat");
    // The charge and the sale carry the same trade number, which ties the collected money to this
    // order.
    QCOMPARE(QString::fromStdString(sale["wechat_out_trade_no"].get<std::string>()), order);
    QTRY_VERIFY(cart->isEmpty());
    // The after-payment step ran for the posted sale: its receipt is offered.
    QVERIFY(_till->waitForDialog<QDialog>(QStringLiteral("printReceiptDialog")));
    // Posting the sale releases the payment from the session; kept any longer, it would be applied
    // to the next sale as well.
    QVERIFY(!session->collected());
    QCOMPARE(server.countOf("POST", "/pos/wechat/micropay"), 1);
}

QTEST_MAIN(TestPayCodeFlow)
#include "tst_pay_code_flow.moc"
