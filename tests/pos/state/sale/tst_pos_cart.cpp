/*
 * Checks the money arithmetic and line bookkeeping of a till cart by driving a real PosCart
 * through its public calls and reading back totals, keys and signals. Money runs through one
 * chain: line totals, line discounts, member percentage, coupon, order discount and round-off,
 * then points. Lines are addressed by a key made of product or combo id, variant id and, where
 * units differ, a tag, and the selection behind the batch calls uses the same keys. No cart is
 * shared between tests, but within a test each step relies on the quantities and selection left by
 * the steps before it.
 */
#include "pos/state/sale/pos_cart.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A variant of 0 stands for no variant, which is why the keys below end in "#0" for plain
// products. The unit name is left at its default, so tests about units must set it themselves.
CartLine product(qint64 id, double price, double qty = 1, qint64 variant = 0)
{
    CartLine l;
    l.productId = id;
    l.name = QStringLiteral("商品%1").arg(id);
    l.price = price;
    l.quantity = qty;
    l.variantId = variant;
    return l;
}

// The tolerance is absolute because many expected values are 0. QCOMPARE compares doubles relative
// to their size, so a tiny rounding residue next to 0 would fail there.
bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-9;
}

} // namespace

class TestPosCart final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void workedExample();
    void pricing_data();
    void pricing();
    void mergingAndKeys();
    void unitsAndPricesKeptApart();
    void selectionAndBatches();
    void clampsAndRounding();
    void customers();
    void serialsAndMissing();
    void clearKeepsCustomerAndCoupon();
};

// Follows one sale through the whole chain. Lines give 37.5 + 8 = 45.5, less 1.5 line discount is
// 44; 5% member discount takes 2.2 and the coupon 5, leaving a base of 36.8. The order discount of
// 2 leaves 34.8, rounding off takes 0.8, and 50 points are worth 5, so 29 is due.
void TestPosCart::workedExample()
{
    PosCart cart;
    CartLine a = product(1, 12.5, 3);
    a.discount = 1.5;
    cart.add(a);
    cart.add(product(2, 8, 1));
    cart.applyCustomer(9, QStringLiteral("王芳"), 50, 5);
    cart.applyCoupon(QStringLiteral("SAVE5"), 3, 5);
    cart.setOrderDiscount(2);
    cart.setUsePoints(true);
    // Must come after the discounts: the amount is worked out from the total at the time of the
    // call, here 34.8 before points, and stored as 0.8.
    cart.autoRoundOff();

    QVERIFY(near(cart.subtotal(), 45.5));
    QVERIFY(near(cart.lineDiscountTotal(), 1.5));
    QVERIFY(near(cart.memberDiscountAmount(), 2.2));
    QVERIFY(near(cart.discountBase(), 36.8));
    QVERIFY(near(cart.roundOff(), 0.8));
    QVERIFY(near(cart.pointDeductionAmount(), 5));
    QCOMPARE(cart.pointToUse(), 50);
    QVERIFY(near(cart.payable(), 29));
}

// Each row: a cart built by a short script, then the totals it must give.
void TestPosCart::pricing_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<double>("payable");
    QTest::addColumn<double>("points");
    QTest::addColumn<qint64>("pointToUse");
    // Ten points are worth 1.00, so 7 points take 0.70. The payable of 0.0 in this row is a
    // placeholder, since scenario 0 sets the expected 2.3 itself.
    QTest::newRow("7 points on 3.00") << 0 << 0.0 << 0.70 << qint64(7);
    QTest::newRow("points without customer") << 1 << 10.0 << 0.0 << qint64(0);
    QTest::newRow("oversized coupon floors at 0") << 2 << 0.0 << 0.0 << qint64(0);
    QTest::newRow("order discount kept after lines go") << 3 << 0.0 << 0.0 << qint64(0);
    // 1000 points could cover far more than 3.333, so the deduction stops at 3.33, whole cents.
    // That needs 33.3 points, which is rounded up to 34, and the leftover 0.003 does not show in
    // the payable amount.
    QTest::newRow("points cut to cents") << 4 << 0.0 << 3.33 << qint64(34);
    QTest::newRow("123.45 rounds off 0.45") << 5 << 123.0 << 0.0 << qint64(0);
}

void TestPosCart::pricing()
{
    QFETCH(int, scenario);
    QFETCH(double, payable);
    QFETCH(double, points);
    QFETCH(qint64, pointToUse);
    PosCart cart;
    switch (scenario) {
    case 0:
        cart.add(product(1, 3));
        cart.applyCustomer(1, QStringLiteral("甲"), 7, 0);
        cart.setUsePoints(true);
        payable = 2.3;
        break;
    case 1:
        cart.add(product(1, 10));
        cart.setUsePoints(true);
        break;
    case 2:
        cart.add(product(1, 10));
        cart.applyCoupon(QStringLiteral("BIG"), 1, 50);
        break;
    // The discount is limited when it is set, not when lines leave: 100 fits the 110 in the cart
    // and stays 100 after only 10 is left. The payable amount is then held at 0 instead of going
    // to -90.
    case 3:
        cart.add(product(1, 100));
        cart.add(product(2, 10));
        cart.setOrderDiscount(100);
        QVERIFY(near(cart.orderDiscount(), 100));
        cart.remove(QStringLiteral("1"));
        QVERIFY(near(cart.orderDiscount(), 100));
        break;
    case 4:
        cart.add(product(1, 3.333));
        cart.applyCustomer(1, QStringLiteral("甲"), 1000, 0);
        cart.setUsePoints(true);
        break;
    case 5:
        cart.add(product(1, 123.45));
        cart.autoRoundOff();
        QVERIFY(near(cart.roundOff(), 0.45));
        break;
    }
    QVERIFY2(near(cart.payable(), payable), qPrintable(QString::number(cart.payable(), 'f', 6)));
    QVERIFY2(near(cart.pointDeductionAmount(), points),
             qPrintable(QString::number(cart.pointDeductionAmount(), 'f', 6)));
    QCOMPARE(cart.pointToUse(), pointToUse);
}

// Identity of a line is product plus variant, or combo, and never the price alone. Callers may
// pass the full key or, for a line without variant, the bare product id.
void TestPosCart::mergingAndKeys()
{
    PosCart cart;
    QSignalSpy changed(&cart, &PosCart::changed);
    cart.add(product(42, 10));
    cart.add(product(42, 10)); // same unit and price: merges
    cart.add(product(42, 15, 1, 7));
    CartLine combo;
    combo.comboId = 5;
    combo.unitName = QStringLiteral("份");
    combo.price = 30;
    cart.add(combo);
    QCOMPARE(cart.lines().size(), 3);
    QCOMPARE(cart.lines()[0].mergeKey(), QStringLiteral("42#0"));
    QVERIFY(near(cart.lines()[0].quantity, 2));
    QVERIFY(near(cart.lines()[0].price, 10));
    QCOMPARE(cart.lines()[1].mergeKey(), QStringLiteral("42#7"));
    QCOMPARE(cart.lines()[2].mergeKey(), QStringLiteral("c5#0"));

    cart.increment(QStringLiteral("42"));
    QVERIFY(near(cart.lines()[0].quantity, 3));
    cart.increment(QStringLiteral("42#7"));
    QVERIFY(near(cart.lines()[1].quantity, 2));
    // A bare id never reaches a variant or combo line.
    PosCart variantOnly;
    variantOnly.add(product(42, 15, 1, 7));
    // The spy starts after the add, so it counts only the two calls that find no line. Neither may
    // emit, since a signal would report a change that did not happen.
    QSignalSpy none(&variantOnly, &PosCart::changed);
    variantOnly.increment(QStringLiteral("42"));
    variantOnly.remove(QStringLiteral("5"));
    QCOMPARE(none.size(), 0);
    QVERIFY(near(variantOnly.lines()[0].quantity, 1));

    // Decrementing takes off a whole unit, so a line at 0.5 would fall below zero and is removed
    // instead of being kept at a negative quantity.
    cart.setQuantity(QStringLiteral("c5#0"), 0.5);
    cart.decrement(QStringLiteral("c5#0"));
    QCOMPARE(cart.lines().size(), 2);
    QVERIFY(changed.size() >= 6);
}

// A second unit of the same product and variant gets its own line with "~1" appended to the key.
// Price plays no part in this: the unit decides whether an added line merges.
void TestPosCart::unitsAndPricesKeptApart()
{
    PosCart cart;
    cart.add(product(42, 2.5));
    CartLine box = product(42, 30);
    box.unitName = QStringLiteral("箱");
    cart.add(box); // a case after a bottle is a line of its own at the case price
    cart.add(box);
    cart.add(product(42, 2.5));
    QCOMPARE(cart.lines().size(), 2);
    QCOMPARE(cart.lines()[0].mergeKey(), QStringLiteral("42#0"));
    QVERIFY(near(cart.lines()[0].quantity, 2));
    QCOMPARE(cart.lines()[1].mergeKey(), QStringLiteral("42#0~1"));
    QCOMPARE(cart.lines()[1].unitName, QStringLiteral("箱"));
    QVERIFY(near(cart.lines()[1].quantity, 2));
    // Two bottles at 2.5 and two cases at 30 make 5 + 60 = 65. Had the case merged into the bottle
    // line, its price would have been lost.
    QVERIFY(near(cart.subtotal(), 65));

    // The same product at another price is still the same product: one line, at the first
    // line's price, also after a price set by hand.
    cart.add(product(42, 3.0));
    QCOMPARE(cart.lines().size(), 2);
    QVERIFY(near(cart.lines()[0].quantity, 3));
    QVERIFY(near(cart.lines()[0].price, 2.5));
    cart.setPrice(QStringLiteral("42#0"), 2);
    cart.add(product(42, 2.5));
    QCOMPARE(cart.lines().size(), 2);
    QCOMPARE(cart.lines()[0].mergeKey(), QStringLiteral("42#0"));
    QVERIFY(near(cart.lines()[0].price, 2));
    QVERIFY(near(cart.lines()[0].quantity, 4));
    cart.increment(QStringLiteral("42")); // a bare id names the line without a tag
    QVERIFY(near(cart.lines()[0].quantity, 5));
    cart.increment(QStringLiteral("42#0~1"));
    QVERIFY(near(cart.lines()[1].quantity, 3));

    // Same price in another unit, and a variant case, are kept apart.
    cart.add(product(42, 15, 1, 7));
    CartLine variantBox = product(42, 15, 1, 7);
    variantBox.unitName = QStringLiteral("盒");
    cart.add(variantBox);
    QCOMPARE(cart.lines()[2].mergeKey(), QStringLiteral("42#7"));
    QCOMPARE(cart.lines()[3].mergeKey(), QStringLiteral("42#7~1"));

    // Removing a line leaves the others' keys alone.
    cart.remove(QStringLiteral("42#0~1"));
    QCOMPARE(cart.lines()[1].mergeKey(), QStringLiteral("42#7"));
    QCOMPARE(cart.lines()[2].mergeKey(), QStringLiteral("42#7~1"));
    // The tag freed by the removal is used again, and the line goes to the end of the list, so a
    // key is unique among present lines but says nothing about position.
    cart.add(box);
    QCOMPARE(cart.lines().last().mergeKey(), QStringLiteral("42#0~1"));
    cart.toggleSelected(QStringLiteral("42#7~1"));
    QVERIFY(cart.isSelected(QStringLiteral("42#7~1")));
    QCOMPARE(cart.batchDelete(), 1);
    QCOMPARE(cart.lines().size(), 3);
}

// Selection takes bare ids and full keys alike: "1" and "1#0" name the same line. Batch calls
// touch selected lines only, and a line that leaves the cart leaves the selection with it.
void TestPosCart::selectionAndBatches()
{
    PosCart cart;
    cart.add(product(1, 10, 1));
    cart.add(product(2, 10, 3));
    cart.add(product(3, 10, 1));
    cart.toggleSelected(QStringLiteral("1"));
    cart.toggleSelected(QStringLiteral("2#0"));
    cart.toggleSelected(QStringLiteral("99")); // no such line: not selected
    QCOMPARE(cart.selectedCount(), 2);
    QVERIFY(cart.isSelected(QStringLiteral("1#0")) && cart.isSelected(QStringLiteral("2")));

    cart.batchAdjustQuantity(-1);
    QCOMPARE(cart.lines().size(), 2);
    QVERIFY(near(cart.lines()[0].quantity, 2));
    QCOMPARE(cart.selectedCount(), 1);

    // Quantities are kept to four decimals, so 0.33333 becomes 0.3333. Setting 0 is ignored here
    // and does not remove the line, unlike an adjustment that reaches 0.
    cart.batchSetQuantity(0.33333);
    QVERIFY(near(cart.lines()[0].quantity, 0.3333));
    cart.batchSetQuantity(0);
    QVERIFY(near(cart.lines()[0].quantity, 0.3333));

    // With one of two lines selected, the toggle completes the selection and returns true. It
    // clears only when everything is selected already, and then returns false.
    QVERIFY(cart.toggleSelectAll());
    QCOMPARE(cart.selectedCount(), 2);
    QVERIFY(!cart.toggleSelectAll());
    QCOMPARE(cart.selectedCount(), 0);
    QCOMPARE(cart.batchDelete(), 0);

    cart.toggleSelected(QStringLiteral("3"));
    cart.decrement(QStringLiteral("3")); // removing a line unselects it
    QCOMPARE(cart.selectedCount(), 0);
    cart.toggleSelectAll();
    QCOMPARE(cart.batchDelete(), 1);
    QVERIFY(cart.isEmpty());
}

// Out-of-range input is either limited or ignored. A line discount is held between 0 and the
// line's gross, here 2 × 10 = 20, while a negative price leaves the old one in place.
void TestPosCart::clampsAndRounding()
{
    PosCart cart;
    cart.add(product(1, 10, 2));
    cart.setLineDiscount(QStringLiteral("1"), 50);
    QVERIFY(near(cart.lines()[0].discount, 20));
    cart.setLineDiscount(QStringLiteral("1"), -3);
    QVERIFY(near(cart.lines()[0].discount, 0));
    cart.setPrice(QStringLiteral("1"), -1);
    QVERIFY(near(cart.lines()[0].price, 10));

    PosCart sixty;
    sixty.add(product(1, 60));
    sixty.setRoundOff(0.5);
    sixty.setOrderDiscount(100);
    // The ceiling takes the round-off already set into account: 60 - 0.5 = 59.5. The round-off
    // therefore has to be set first for this limit to apply.
    QVERIFY(near(sixty.orderDiscount(), 59.5));
    sixty.setOrderDiscount(0);
    sixty.setRoundOff(0.456);
    QVERIFY(near(sixty.roundOff(), 0.46));
    sixty.setRoundOff(-2);
    QVERIFY(near(sixty.roundOff(), 0));
    QCOMPARE(PosCart::roundTo2(1.005), 1.0); // stored as 1.00499…, so it rounds down
    QCOMPARE(PosCart::roundTo2(-1.005), -1.0);
    QCOMPARE(PosCart::roundTo2(0.125), 0.13);
}

void TestPosCart::customers()
{
    PosCart cart;
    cart.add(product(1, 10));
    cart.applyCustomer(1, QStringLiteral("甲"), 100, 150);
    QVERIFY(near(cart.memberDiscountRate(), 100));
    cart.setUsePoints(true);
    QVERIFY(cart.usePoints());
    // The rate of 150 was held at 100, and negative points count as 0. Applying this second
    // customer also switches point use off, so the first customer's choice does not carry over.
    cart.applyCustomer(2, QStringLiteral("乙"), -20, 5);
    QCOMPARE(cart.customerPoints(), 0);
    QVERIFY(!cart.usePoints());

    QSignalSpy changed(&cart, &PosCart::changed);
    cart.setCustomer(std::nullopt, std::nullopt);
    QVERIFY(!cart.customerId());
    QVERIFY(near(cart.memberDiscountRate(), 0));
    // Clearing a customer that is already cleared changes nothing and emits nothing, so the spy
    // stays at one signal.
    cart.setCustomer(std::nullopt, std::nullopt);
    QCOMPARE(changed.size(), 1);
}

void TestPosCart::serialsAndMissing()
{
    PosCart cart;
    CartLine phone = product(7, 1999, 2.5);
    phone.snRequired = true;
    cart.add(phone);
    // Serials are trimmed, blanks dropped and repeats removed, so four entries give two. The
    // number required is the quantity rounded up, which makes a 2.5 unit line need three.
    cart.setSerials(QStringLiteral("7"),
                    {QStringLiteral(" SN001 "), QStringLiteral("SN001"), QString(), QStringLiteral("SN002")});
    QCOMPARE(cart.lines()[0].serials, (QStringList{QStringLiteral("SN001"), QStringLiteral("SN002")}));
    QCOMPARE(cart.linesMissingSerials().size(), 1); // 2.5 units need 3
    cart.setSerials(QStringLiteral("7"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    QVERIFY(cart.linesMissingSerials().isEmpty());
}

void TestPosCart::clearKeepsCustomerAndCoupon()
{
    PosCart cart;
    cart.add(product(1, 50));
    cart.applyCustomer(1, QStringLiteral("甲"), 10, 5);
    cart.applyCoupon(QStringLiteral("C"), 4, 5);
    cart.setOrderDiscount(3);
    cart.setRoundOff(0.5);
    cart.toggleSelectAll();
    // Lines, selection, order discount and round-off go, while customer and coupon stay. Code that
    // wants a cart with no coupon has to call clearCoupon as well.
    cart.clear();
    QVERIFY(cart.isEmpty());
    QCOMPARE(cart.selectedCount(), 0);
    QVERIFY(near(cart.orderDiscount(), 0) && near(cart.roundOff(), 0));
    QCOMPARE(cart.customerId(), std::optional<qint64>(1));
    QCOMPARE(cart.couponId(), std::optional<qint64>(4));
    cart.clearCoupon();
    QVERIFY(!cart.couponId());
}

// Runs the tests with a QCoreApplication, so no display is needed. The generated moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPosCart)
#include "tst_pos_cart.moc"
