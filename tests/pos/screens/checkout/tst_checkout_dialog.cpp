/*
 * Drives the checkout dialog from outside, in a till fixture whose server gives scripted replies.
 * Each test fills the cart, starts CheckoutDialog::ask in a coroutine it does not wait on, finds
 * the dialog by object name and operates its widgets. The coroutine sets a finished flag once ask
 * returns, and only then does a test read what came of it. The checks compare the answer with the
 * requests the server received and with the cart and sale session left behind.
 */
#include "pos/screens/checkout/checkout_dialog.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/vorn_money.h"

#include "test_support.h"
#include "till_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using testing::await;

namespace {

// The name is built from the id, so product(1, ...) is "商品1", the item the scripted stock refusal
// names.
CartLine product(qint64 id, double price)
{
    CartLine l;
    l.productId = id;
    l.name = QStringLiteral("商品%1").arg(id);
    l.price = price;
    l.quantity = 1;
    return l;
}

} // namespace

class TestCheckoutDialog final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cashWithChange();
    void refusalStaysInTheDialog();
    void refusedSubmissionKeepsTheWholeSale();
};

void TestCheckoutDialog::cashWithChange()
{
    testing::TillFixture till({true});
    till.server().on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":12}})"));
    till.scope()->cart()->add(product(1, 37.5));
    std::optional<PosTender> result;
    bool finished = false;
    // The lambda captures nothing and takes pointers as arguments: arguments are kept in the
    // coroutine frame, while captures would go with the temporary lambda at the end of this
    // statement. The pointers lead to locals of the test, hence the wait for finished further
    // down.
    [](AppScope *scope, QWidget *parent, std::optional<PosTender> *out, bool *done) -> QCoro::Task<> {
        *out = co_await CheckoutDialog::ask(parent, PosHome::checkoutParts(scope));
        *done = true;
    }(till.scope(), till.window(), &result, &finished);
    auto *dialog = till.waitForDialog<CheckoutDialog>(QStringLiteral("checkoutDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<VornMoney *>(QStringLiteral("dueAmount"))->value(), 37.5);
    QStringList chips;
    for (QPushButton *chip : dialog->findChildren<QPushButton *>(QStringLiteral("quickAmount")))
        chips << chip->text();
    // For 37.50 due the dialog offers the exact sum, then 38 and 40 as rounded-up sums, then 50
    // and 100. The comparison fixes the order as well as the texts.
    QCOMPARE(chips, (QStringList{QStringLiteral("¥37.50"), QStringLiteral("¥38"), QStringLiteral("¥40"),
                                 QStringLiteral("¥50"), QStringLiteral("¥100")}));
    auto *received = dialog->findChild<QLineEdit *>(QStringLiteral("receivedField"));
    // keyClicks types into whatever text is already there, so the field is emptied first.
    received->clear();
    QTest::keyClicks(received, QStringLiteral("100"));
    QTRY_VERIFY(dialog->findChild<QWidget *>(QStringLiteral("changeRow"))->isVisible());
    // 100 received less 37.5 due.
    QCOMPARE(dialog->findChild<VornMoney *>(QStringLiteral("changeAmount"))->value(), 62.5);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    QTRY_VERIFY(finished);
    QVERIFY(result);
    // The cash handed over and the change: what opens the drawer and shows on the customer display.
    QCOMPARE(result->cash, 100.0);
    QCOMPARE(result->change, 62.5);
    QCOMPARE(till.server().countOf("POST", "/pos/checkout"), 1);
    // The id comes from the scripted reply, so the session has read the server's answer and not
    // just sent the sale.
    QCOMPARE(till.scope()->saleSession()->lastSaleId(), std::optional<qint64>(12));
}

void TestCheckoutDialog::refusalStaysInTheDialog()
{
    testing::TillFixture till({true});
    till.scope()->cart()->add(product(1, 20));
    // Starts as true so that the false checked at the end can only have been written by the
    // coroutine.
    bool result = true;
    bool finished = false;
    [](AppScope *scope, QWidget *parent, bool *out, bool *done) -> QCoro::Task<> {
        *out = (co_await CheckoutDialog::ask(parent, PosHome::checkoutParts(scope))).has_value();
        *done = true;
    }(till.scope(), till.window(), &result, &finished);
    auto *dialog = till.waitForDialog<CheckoutDialog>(QStringLiteral("checkoutDialog"));
    QVERIFY(dialog);
    // Credit needs a customer and this cart has none, so the confirm click below is turned down by
    // the till itself: no checkout request reaches the server.
    QVERIFY(till.click(QStringLiteral("payTile_credit")));
    QVERIFY(till.click(QStringLiteral("confirmButton")));
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("checkoutError"));
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("请先按 F2 选择客户"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(till.server().countOf("POST", "/pos/checkout"), 0);
    QVERIFY(till.click(QStringLiteral("cancelButton")));
    QTRY_VERIFY(finished);
    QVERIFY(!result);
    QCOMPARE(till.scope()->cart()->lines().size(), 1);
}

void TestCheckoutDialog::refusedSubmissionKeepsTheWholeSale()
{
    testing::TillFixture till({true});
    till.server().on("POST", "/pos/checkout", ScriptedReply::json(422, R"({"message":"库存不足：商品1"})"));
    PosCart *cart = till.scope()->cart();
    cart->add(product(1, 20));
    // With a customer set, the credit sale passes the check that stops it in the test above, and
    // the refusal comes from the server.
    cart->applyCustomer(9, QStringLiteral("孙丽"), 100, 10);
    cart->applyCoupon(QStringLiteral("SAVE5"), 4, 5);
    bool finished = false;
    [](AppScope *scope, QWidget *parent, bool *done) -> QCoro::Task<> {
        co_await CheckoutDialog::ask(parent, PosHome::checkoutParts(scope));
        *done = true;
    }(till.scope(), till.window(), &finished);
    auto *dialog = till.waitForDialog<CheckoutDialog>(QStringLiteral("checkoutDialog"));
    QVERIFY(dialog);
    QVERIFY(till.click(QStringLiteral("payTile_credit")));
    QVERIFY(till.click(QStringLiteral("confirmButton")));
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("checkoutError"));
    QTRY_VERIFY(error->isVisible());
    // Only contained, not equal: the dialog may put words of its own around the server's message.
    QVERIFY(error->text().contains(QStringLiteral("库存不足：商品1")));
    QVERIFY(till.click(QStringLiteral("cancelButton")));
    QTRY_VERIFY(finished);

    // The same sale goes on: its lines, customer, coupon and number.
    const Json sent = vjson::parse(till.server().requestsTo("POST", "/pos/checkout").first().body);
    PosSaleSession *sale = till.scope()->saleSession();
    QCOMPARE(cart->lines().size(), 1);
    QCOMPARE(cart->customerId(), std::optional<qint64>(9));
    QCOMPARE(cart->customerName(), std::optional<QString>(QStringLiteral("孙丽")));
    QCOMPARE(cart->couponCode(), QStringLiteral("SAVE5"));
    QCOMPARE(cart->couponId(), std::optional<qint64>(4));
    // The number is read back from the refused request. A session that had started a new sale
    // after the refusal would no longer hold the same one.
    QCOMPARE(sale->clientOrderNo(), std::optional<QString>(QString::fromStdString(sent["client_order_no"])));
}

// The Q_OBJECT class is declared in this source file, so the moc output has to be included here,
// after the class.
QTEST_MAIN(TestCheckoutDialog)
#include "tst_checkout_dialog.moc"
