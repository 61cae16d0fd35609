/*
 * Exercises the two dialogs that change prices on a sale: one for the order's discount, round-off,
 * coupon and points, one for a single cart line. Each test fills a real PosCart, opens a dialog on
 * it, works the fields and buttons, and reads the result back from the cart and the labels. Some
 * controls write to the cart at once, while typed amounts wait for the apply button, and the tests
 * pin down which is which. Coupon requests go through a real API client to a local scripted
 * server.
 */
#include "core/api/vorn_api_client.h"
#include "pos/screens/sale/adjust_dialog.h"
#include "pos/screens/sale/line_adjust_dialog.h"
#include "pos/state/sale/pos_cart.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_money.h"
#include "ui/tokens/vorn_theme.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The line has no variant, so the cart knows it by the key "<product>#0", for example "1#0".
CartLine line(qint64 productId, double price, double quantity)
{
    CartLine l;
    l.productId = productId;
    l.name = QStringLiteral("商品 %1").arg(productId);
    l.price = price;
    l.quantity = quantity;
    return l;
}

} // namespace

// The order and line adjustment dialogs over a real cart; the coupon is checked by a scripted server
// (how each answer of the server reads is the coupon API's test).
class TestAdjustDialogs final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rateChipFillsTheDiscount_data();
    void rateChipFillsTheDiscount();
    void typedAmountsAreClampedOnApply_data();
    void typedAmountsAreClampedOnApply();
    void autoRoundOffDropsTheJiao();
    void couponAnswer_data();
    void couponAnswer();
    void emptyCouponCodeAsksForOne();
    void pointsSwitchActsAtOnce();
    void lineDialogSetsPriceAndDiscount_data();
    void lineDialogSetsPriceAndDiscount();

private:
    AdjustDialog *_open();

    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<PosCart> _cart;
    std::unique_ptr<QWidget> _window;
};

void TestAdjustDialogs::initTestCase()
{
    // Done once, before the first widget is created, so the components find a theme when they are
    // built.
    VornTheme::install(VornTheme::light());
}

void TestAdjustDialogs::init()
{
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Keeps retries of the client in the range of milliseconds, so a failing request does not slow
    // the test down.
    _api->setRetryBaseDelay(2ms);
    _cart = std::make_unique<PosCart>();
    _window = std::make_unique<QWidget>();
    _window->resize(800, 800);
    _window->show();
    // The tests ask isVisible(), which is true only if all parents are shown too, so the window
    // has to be up first.
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
}

// Reverse order of creation. The dialogs are children of the window and were given plain pointers
// to the cart and the client, so the window has to go before either of them.
void TestAdjustDialogs::cleanup()
{
    _window.reset();
    _cart.reset();
    _api.reset();
    _server.reset();
}

// The window owns the dialog and deletes it in cleanup(). show() returns at once, where exec()
// would block the test before it could click anything.
AdjustDialog *TestAdjustDialogs::_open()
{
    auto *dialog = new AdjustDialog(_cart.get(), _api.get(), _window.get());
    dialog->show();
    return dialog;
}

void TestAdjustDialogs::rateChipFillsTheDiscount_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("chip");
    QTest::addColumn<QString>("filled");
    // A chip's number is the percentage still to be paid, so 88 takes off 12 %: 123.45 × 0.12 =
    // 14.814, shown as 14.81.
    QTest::newRow("8.8 折 of 123.45") << 123.45 << 88 << "14.81";
    QTest::newRow("9.5 折 of 100") << 100.0 << 95 << "5.00";
    // With nothing to discount the field ends up empty, not at "0.00".
    QTest::newRow("empty cart") << 0.0 << 88 << "";
}

void TestAdjustDialogs::rateChipFillsTheDiscount()
{
    QFETCH(double, price);
    QFETCH(int, chip);
    QFETCH(QString, filled);
    // A price of 0 stands for the empty cart, so no line is added.
    if (price > 0)
        _cart->add(line(1, price, 1));
    AdjustDialog *dialog = _open();
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("orderDiscountField"));
    // An earlier entry that the chip must replace. In the empty cart's row it also shows that the
    // field is really cleared and was not just empty all along.
    field->setText(QStringLiteral("3"));
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("rateChip%1").arg(chip));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(field->text(), filled);
    // Nothing reaches the cart before "应用".
    QCOMPARE(_cart->orderDiscount(), 0.0);
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("rateChip95"))->text(), QStringLiteral("9.5 折"));
    // A whole rate keeps its decimal, so 90 reads "9.0" and not "9".
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("rateChip90"))->text(), QStringLiteral("9.0 折"));
}

// All rows work on a cart of 3 × 20 = 60. The discount is limited first, to 60, and the round-off
// then to what the discount leaves.
void TestAdjustDialogs::typedAmountsAreClampedOnApply_data()
{
    QTest::addColumn<double>("heldRoundOff");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<QString>("roundOff");
    QTest::addColumn<double>("storedDiscount");
    QTest::addColumn<double>("storedRoundOff");
    QTest::newRow("discount above the base") << 0.0 << "100"
                                             << "" << 60.0 << 0.0;
    // 60 less 50 leaves 10, so a round-off of 20 is cut to 10.
    QTest::newRow("round-off above what is left") << 0.0 << "50"
                                                  << "20" << 50.0 << 10.0;
    // The round-off already in the cart must not shave the new discount.
    QTest::newRow("discount above the base, round-off held") << 0.5 << "100"
                                                             << "0" << 60.0 << 0.0;
    // "1.2.3" is no number and is stored as 0, without blocking the valid round-off beside it.
    QTest::newRow("unreadable counts as nothing") << 0.0 << "1.2.3"
                                                  << "0.30" << 0.0 << 0.3;
}

void TestAdjustDialogs::typedAmountsAreClampedOnApply()
{
    QFETCH(double, heldRoundOff);
    QFETCH(QString, discount);
    QFETCH(QString, roundOff);
    QFETCH(double, storedDiscount);
    QFETCH(double, storedRoundOff);
    _cart->add(line(1, 20, 3));
    // Set before the dialog opens, because the field is filled from the cart when the dialog is
    // built.
    _cart->setRoundOff(heldRoundOff);
    AdjustDialog *dialog = _open();
    auto *roundOffField = dialog->findChild<QLineEdit *>(QStringLiteral("roundOffField"));
    // A held amount is shown with two decimals, while zero leaves the field empty.
    QCOMPARE(roundOffField->text(), heldRoundOff > 0 ? QStringLiteral("0.50") : QString());
    dialog->findChild<QLineEdit *>(QStringLiteral("orderDiscountField"))->setText(discount);
    roundOffField->setText(roundOff);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("adjustApply")), Qt::LeftButton);
    QCOMPARE(_cart->orderDiscount(), storedDiscount);
    QCOMPARE(_cart->roundOff(), storedRoundOff);
    // Applying closes the dialog but does not delete it, so its result can still be read. It is
    // deleted by hand afterwards.
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    delete dialog;
}

void TestAdjustDialogs::autoRoundOffDropsTheJiao()
{
    _cart->add(line(1, 28.9, 2));
    AdjustDialog *dialog = _open();
    auto *preview = dialog->findChild<VornMoney *>(QStringLiteral("adjustPreviewAmount"));
    // 2 × 28.90 = 57.80. The jiao are the 0.80 that the button takes off, which leaves 57.00.
    QCOMPARE(preview->value(), 57.8);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("autoRoundOffButton")), Qt::LeftButton);
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("roundOffField"))->text(), QStringLiteral("0.80"));
    // The cart already has the value although apply was not pressed.
    QCOMPARE(_cart->roundOff(), 0.8);
    QCOMPARE(preview->value(), 57.0);

    // With an order discount typed first, the round-off is taken after it.
    dialog->findChild<QLineEdit *>(QStringLiteral("orderDiscountField"))->setText(QStringLiteral("7.5"));
    // Now 57.80 − 7.50 = 50.30, so the round-off is 0.30. The 0.80 from the first click is
    // replaced and not counted in: starting from 57.00 would have given 49.50 and a round-off of
    // 0.50.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("autoRoundOffButton")), Qt::LeftButton);
    // The button also carries the typed discount into the cart, since the round-off depends on it.
    QCOMPARE(_cart->orderDiscount(), 7.5);
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("roundOffField"))->text(), QStringLiteral("0.30"));
}

void TestAdjustDialogs::couponAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<double>("applied");
    QTest::addColumn<qint64>("couponId");
    QTest::addColumn<QString>("success");
    QTest::addColumn<QString>("error");
    // The reply has no message, so the dialog shows its own success text.
    QTest::newRow("discount_amount") << 200 << QByteArray(R"({"data":{"discount_amount":5,"coupon_id":9}})") << 5.0
                                     << qint64(9) << "优惠券已应用"
                                     << "";
    // The same facts in another shape: no "data" level, the id under "id", and the amount as a
    // string with three decimals, which is rounded from 3.456 to 3.46. The server's message is
    // shown as it is.
    QTest::newRow("discount and message at the top")
        << 200 << QByteArray(R"({"discount":"3.456","id":4,"message":"满 30 减 3.46"})") << 3.46 << qint64(4)
        << "满 30 减 3.46"
        << "";
    QTest::newRow("refused") << 422 << QByteArray(R"({"message":"优惠券已过期"})") << 0.0 << qint64(0) << ""
                             << "优惠券已过期";
}

void TestAdjustDialogs::couponAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(double, applied);
    QFETCH(qint64, couponId);
    QFETCH(QString, success);
    QFETCH(QString, error);
    _server->on("POST", "/pos/coupon/validate", ScriptedReply::json(status, answer));
    _cart->add(line(1, 40, 1));
    // A line discount makes the total differ from the plain price: 40 − 4.5 = 35.5, the cart_total
    // expected in the request.
    _cart->setLineDiscount(QStringLiteral("1#0"), 4.5);
    AdjustDialog *dialog = _open();
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("couponField"));
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral(" vip5"));
    // Letters turn into capitals while typing, but the leading blank stays in the field. It is
    // removed only from the code that is sent.
    QCOMPARE(field->text(), QStringLiteral(" VIP5"));
    QTest::keyClick(field, Qt::Key_Return);
    // The button is locked while the request is under way. This is checked right after the key,
    // before the event loop can deliver the answer.
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("couponButton"))->isEnabled());
    // The button being free again is the sign that the answer has been handled, so the cart and
    // the labels can be read from here on.
    QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("couponButton"))->isEnabled());

    const QList<ReceivedRequest> sent = _server->requestsTo("POST", "/pos/coupon/validate");
    QVERIFY(!sent.isEmpty());
    const Json body = vjson::parse(sent.first().body);
    QCOMPARE(QString::fromStdString(body["code"].get<std::string>()), QStringLiteral("VIP5"));
    QCOMPARE(body["cart_total"].get<double>(), 35.5);

    QCOMPARE(_cart->couponDiscount(), applied);
    // A refused coupon leaves no id. The 0 stands for that in the table.
    QCOMPARE(_cart->couponId().value_or(0), couponId);
    QCOMPARE(_cart->couponCode(), applied > 0 ? QStringLiteral("VIP5") : QString());
    auto *successLabel = dialog->findChild<QLabel *>(QStringLiteral("couponSuccess"));
    auto *errorLabel = dialog->findChild<QLabel *>(QStringLiteral("couponError"));
    // A hidden label counts as empty, so text left over in it does not matter, only what the
    // cashier can see.
    QCOMPARE(successLabel->isVisible() ? successLabel->text() : QString(), success);
    QCOMPARE(errorLabel->isVisible() ? errorLabel->text() : QString(), error);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("adjustCoupon"))->isVisible(), applied > 0);

    if (applied > 0) {
        // Removing the coupon has to undo all of it: the amount in the cart, the code in the field
        // and the success note.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("removeCouponButton")), Qt::LeftButton);
        QCOMPARE(_cart->couponDiscount(), 0.0);
        QVERIFY(field->text().isEmpty());
        QVERIFY(!successLabel->isVisible());
    }
}

void TestAdjustDialogs::emptyCouponCodeAsksForOne()
{
    _cart->add(line(1, 40, 1));
    AdjustDialog *dialog = _open();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("couponButton")), Qt::LeftButton);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("couponError"))->text(), QStringLiteral("请输入优惠券码"));
    // Gives a request that was sent after all the time to reach the server. Without it the count
    // below could be 0 just because it was read too early.
    testing::settle();
    QCOMPARE(_server->requests().size(), 0);
}

void TestAdjustDialogs::pointsSwitchActsAtOnce()
{
    _cart->add(line(1, 30, 1));
    AdjustDialog *dialog = _open();
    auto *row = dialog->findChild<QWidget *>(QStringLiteral("pointsRow"));
    QVERIFY(!row->isVisible());
    // The customer is set while the dialog is already open, so the row can appear only if the
    // dialog follows changes of the cart.
    _cart->applyCustomer(88, QStringLiteral("王女士"), 50, 0);
    QVERIFY(row->isVisible());
    auto *note = dialog->findChild<QLabel *>(QStringLiteral("pointsNote"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("pointsTitle"))->text(), QStringLiteral("可用 50 积分"));
    QCOMPARE(note->text(), QStringLiteral("10 分抵 ¥1，按需勾选使用"));
    QTest::mouseClick(dialog->findChild<VornSwitch *>(QStringLiteral("pointsSwitch")), Qt::LeftButton);
    QVERIFY(_cart->usePoints());
    // Ten points are worth ¥1, so 50 points take off ¥5.00, and the preview falls from 30 to 25.
    QCOMPARE(note->text(), QStringLiteral("本单抵扣 50 分 ≈ -¥5.00"));
    QCOMPARE(dialog->findChild<VornMoney *>(QStringLiteral("adjustPreviewAmount"))->value(), 25.0);
}

void TestAdjustDialogs::lineDialogSetsPriceAndDiscount_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<double>("storedPrice");
    QTest::addColumn<double>("storedDiscount");
    QTest::addColumn<double>("preview");
    // The discount is for the whole line, not per piece: 3 × 10 − 1.5 = 28.5.
    QTest::newRow("new price and discount") << "10"
                                            << "1.5" << 10.0 << 1.5 << 28.5;
    // An empty price is not zero. The line keeps 12.50, so the preview is 37.5 − 1.5 = 36.
    QTest::newRow("emptied price keeps the price") << ""
                                                   << "1.5" << 12.5 << 1.5 << 36.0;
    // Cut to the line's total of 3 × 12.5 = 37.5, which brings the line to 0 and not below.
    QTest::newRow("discount above the line") << "12.50"
                                             << "100" << 12.5 << 37.5 << 0.0;
    QTest::newRow("discount cleared") << "12.50"
                                      << "" << 12.5 << 0.0 << 37.5;
}

void TestAdjustDialogs::lineDialogSetsPriceAndDiscount()
{
    QFETCH(QString, price);
    QFETCH(QString, discount);
    QFETCH(double, storedPrice);
    QFETCH(double, storedDiscount);
    QFETCH(double, preview);
    // A variant line, next to the same product without variant, is reached by its own key.
    _cart->add(line(42, 12.5, 3));
    CartLine variant = line(42, 12.5, 3);
    variant.variantId = 7;
    _cart->add(variant);
    // Only the variant line gets a discount, so the 2.00 found in the dialog shows that it opened
    // the right one of two otherwise equal lines.
    _cart->setLineDiscount(QStringLiteral("42#7"), 2);

    bool done = false;
    bool applied = false;
    // ask() finishes only when the dialog closes, so it runs in a coroutine beside the test. The
    // lambda takes parameters instead of captures: parameters are copied into the coroutine's
    // frame, while captures would vanish with the temporary lambda at the first suspension. The
    // two flags are locals of the test, written through pointers.
    [](QWidget *parent, PosCart *cart, bool *d, bool *a) -> QCoro::Task<> {
        *a = co_await LineAdjustDialog::ask(parent, cart, QStringLiteral("42#7"));
        *d = true;
    }(_window.get(), _cart.get(), &done, &applied);
    LineAdjustDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = _window->findChild<LineAdjustDialog *>()) && dialog->isVisible());
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lineAdjustSubtitle"))->text(),
             QStringLiteral("数量 3 件 · 原价 ¥12.50"));
    auto *priceField = dialog->findChild<QLineEdit *>(QStringLiteral("linePriceField"));
    auto *discountField = dialog->findChild<QLineEdit *>(QStringLiteral("lineDiscountField"));
    QCOMPARE(priceField->text(), QStringLiteral("12.50"));
    QCOMPARE(discountField->text(), QStringLiteral("2.00"));
    priceField->setText(price);
    discountField->setText(discount);
    // The preview follows the typing and already applies the limits, before anything is written to
    // the cart.
    QCOMPARE(dialog->findChild<VornMoney *>(QStringLiteral("linePreviewAmount"))->value(), preview);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("lineAdjustApply")), Qt::LeftButton);
    // The coroutine may resume only after the click has returned, so the result is read once it
    // reports done.
    QTRY_VERIFY(done);
    QVERIFY(applied);
    // The variant was added second, so it is at index 1. The line at index 0 shares the product id
    // and must keep its price and have no discount.
    const CartLine after = _cart->lines().at(1);
    QCOMPARE(after.price, storedPrice);
    QCOMPARE(after.discount, storedDiscount);
    QCOMPARE(_cart->lines().at(0).price, 12.5);
    QCOMPARE(_cart->lines().at(0).discount, 0.0);
}

QTEST_MAIN(TestAdjustDialogs)
#include "tst_adjust_dialogs.moc"
