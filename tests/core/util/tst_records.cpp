/*
 * Feeds JSON text to the records' readers and compares what comes out with structs built by hand.
 * A table slot names the cases and pairs raw bytes with the expected record. The test slot beside
 * it parses the bytes through json(), calls fromJson() and checks the whole record plus the values
 * derived from it, such as shown stock, saving or net due. Held orders get an extra test for name
 * lookup and ages, and the payment method table is checked directly, both without a data table. No
 * state passes from one test to another, so a case can be added or changed on its own.
 */
#include "core/catalogue/catalog_records.h"
#include "core/checkout/pay_method_facts.h"
#include "core/customers/pos_customer.h"
#include "core/holds/held_order.h"
#include "core/returns/recent_order.h"
#include "core/shifts/shift_status.h"
#include "core/util/json.h"
#include "core/wechat/wechat_order.h"

#include <QSet>
#include <QTest>

// Test tables store their columns by meta-type, so the record types used as columns are declared
// here. The JSON itself travels as QByteArray, which Qt already knows, and is parsed inside the
// test.
Q_DECLARE_METATYPE(ProductRow)
Q_DECLARE_METATYPE(ComboRow)
Q_DECLARE_METATYPE(CategoryRow)
Q_DECLARE_METATYPE(PosCustomer)
Q_DECLARE_METATYPE(PosHeldOrder)
Q_DECLARE_METATYPE(RecentOrder)
Q_DECLARE_METATYPE(ShiftStatus)
Q_DECLARE_METATYPE(WechatPayResult)
Q_DECLARE_METATYPE(WechatPayCall)

namespace {

// Ends the run through qFatal when the text is not a JSON object. Since the readers turn missing
// keys into defaults, a typo in a test row could otherwise pass as an empty record.
Json json(const char *text)
{
    const Json j = vjson::parse(QByteArray(text));
    if (!j.is_object())
        qFatal("bad test JSON: %s", text);
    return j;
}

} // namespace

// Each record reads server rows leniently: numbers as numbers or numeric text, texts as texts or
// numbers, missing or null keys as the record's defaults. One table per record.
class TestRecords final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs slots by name: productRow_data() fills the table, then productRow() runs once
    // per row. Renaming one without the other leaves the test without its columns, and QFETCH then
    // fails.
    void productRow_data();
    void productRow();
    void comboAndCategory_data();
    void comboAndCategory();
    void customer_data();
    void customer();
    void heldOrder_data();
    void heldOrder();
    // Has no _data partner, so it runs once with its input written inline.
    void heldOrderNamesAndAge();
    void recentOrder_data();
    void recentOrder();
    void shiftStatus_data();
    void shiftStatus();
    void wechatOrder_data();
    void wechatOrder();
    void payMethodFacts();
};

// The shownStock column does double duty: it is compared with shownStock(), and whether it is
// above zero decides what outOfStock() must return.
void TestRecords::productRow_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ProductRow>("expected");
    QTest::addColumn<double>("shownStock");
    QTest::addColumn<int>("variantsOnSale");

    QTest::newRow("empty") << QByteArray("{}") << ProductRow{} << 0.0 << 0;

    // With no product_code the sku becomes the code, and productCode keeps its default. Padding
    // around " 2.50 " is ignored, giving 2.5. The barcode arrives as the number 6901234567890, too
    // large for 32 bits, and must come out with its 13 digits intact rather than rounded or in
    // exponent form.
    ProductRow a;
    a.id = 42;
    a.name = QStringLiteral("农夫山泉 550ml");
    a.code = QStringLiteral("S-1");
    a.barcode = QStringLiteral("6901234567890");
    a.retailPrice = 2.5;
    a.instock = 12;
    a.image = QStringLiteral("a.png");
    a.snRequired = true;
    QTest::newRow("numeric text, sku, barcode as number")
        << QByteArray(R"({"id":"42","name":"农夫山泉 550ml","sku":"S-1","barcode":6901234567890,
                          "retail_price":" 2.50 ","instock":"12","image":"a.png","sn_required":true,"variants":[]})")
        << a << 12.0 << 0;

    // When both codes are sent, product_code wins: code is P-3, not S-3. The unreadable retail
    // price "n/a" counts as absent rather than as 0, which lets price() fall through to the
    // wholesale 30. A null unit reads as 件, and the text "true" does not switch snRequired on,
    // because flags must be real booleans.
    ProductRow b;
    b.id = 3;
    b.name = QStringLiteral("衬衫");
    b.code = QStringLiteral("P-3");
    b.productCode = QStringLiteral("P-3");
    b.unit = QStringLiteral("件");
    b.wholesalePrice = 30;
    b.stockQuantity = 3;
    // Summed from 0.00002 as text and 0.00002 as a number; the bare 7 and the quantity "x" add
    // nothing. The list outranks stock_quantity: that field reads 3, yet the shown stock is 0.
    b.stockListSum = 0.00004;
    b.imageUrl = QStringLiteral("https://img/3.png");
    b.image = QStringLiteral("b.png");
    b.soldAsVariant = true;
    // The colour is trimmed to 红 while the label keeps the spaces as sent. A size made of blanks
    // counts as absent, so the label has no " / " part. Status false takes the variant off sale.
    ProductVariant off;
    off.id = 7;
    off.onSale = false;
    off.color = QStringLiteral("红");
    off.label = QStringLiteral(" 红 ");
    // Colour and size are joined as "蓝 / L". The blank barcode stays unset, and status 1 leaves
    // the variant on sale, so one of the two variants is counted in variantsOnSale. The bare 5
    // between them in the JSON is dropped.
    ProductVariant on;
    on.id = 8;
    on.color = QStringLiteral("蓝");
    on.size = QStringLiteral("L");
    on.variantCode = QStringLiteral("V8");
    on.retailPrice = 19.9;
    on.label = QStringLiteral("蓝 / L");
    b.variants = {off, on};
    // The stock list sums to 0.00004, which rounds to nothing: out of stock.
    QTest::newRow("product code first, stock list, variants")
        << QByteArray(R"({"id":3.0,"name":"衬衫","product_code":"P-3","sku":"S-3","unit":null,"retail_price":"n/a",
                          "wholesale_price":30,"instock":"abc","stock_quantity":"3",
                          "stock":[{"quantity":"0.00002"},{"quantity":0.00002},7,{"quantity":"x"}],
                          "image_url":"https://img/3.png","image":"b.png","sn_required":"true",
                          "variants":[{"id":"7","color":" 红 ","size":"  ","status":false},5,
                                      {"id":8,"color":"蓝","size":"L","retail_price":"19.9","variant_code":"V8",
                                       "barcode":"  ","status":1}]})")
        << b << 0.0 << 1;

    // The other side of the rounding limit: 0.0001 survives and counts as stock, while the 0.00004
    // of the row before vanishes.
    ProductRow c;
    c.stockListSum = 0.0001;
    QTest::newRow("a ten-thousandth is in stock")
        << QByteArray(R"({"stock":[{"quantity":0.0001}]})") << c << 0.0001 << 0;
}

void TestRecords::productRow()
{
    QFETCH(QByteArray, input);
    QFETCH(ProductRow, expected);
    QFETCH(double, shownStock);
    QFETCH(int, variantsOnSale);
    const ProductRow row = ProductRow::fromJson(json(input.constData()));
    // Compared before the whole record because the QVERIFY below can say no more than that the two
    // differ; a mistake in the nested variants shows up here first.
    QCOMPARE(row.variants, expected.variants);
    QVERIFY(row == expected);
    QCOMPARE(row.shownStock(), shownStock);
    QCOMPARE(row.outOfStock(), shownStock <= 0);
    QCOMPARE(row.variantsOnSale().size(), variantsOnSale);
    // The price chain is retail, then wholesale, then 0. The three rows with data give 2.5 from
    // retail, 30 from wholesale and 0 from neither.
    QCOMPARE(row.price(), expected.retailPrice.value_or(expected.wholesalePrice.value_or(0)));
}

// One JSON object is read both as a combo and as a category, so the category reader must take id
// and name and ignore the combo keys around them.
void TestRecords::comboAndCategory_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ComboRow>("combo");
    QTest::addColumn<double>("saving");
    QTest::addColumn<CategoryRow>("category");

    QTest::newRow("empty: sellable unknown") << QByteArray("{}") << ComboRow{} << 0.0 << CategoryRow{};
    // The preferred key wins where both are present: original_price 15 over total_price 99, and
    // sellable 3 over available_qty 8. The saving is 15 - 12.5 = 2.5.
    QTest::newRow("text numbers, original price")
        << QByteArray(R"({"id":"5","name":"早餐套餐","combo_price":"12.5","original_price":"15","total_price":99,
                          "sellable":"3","available_qty":8})")
        << ComboRow{5, QStringLiteral("早餐套餐"), 12.5, 15.0, 3} << 2.5 << CategoryRow{5, QStringLiteral("早餐套餐")};
    // Both fallback keys are used here. The total price 9 is below the combo price 10, and the
    // saving stops at 0 instead of becoming -1.
    QTest::newRow("total price, available quantity")
        << QByteArray(R"({"id":6,"name":"饮料","combo_price":10,"total_price":9,"available_qty":0})")
        << ComboRow{6, QStringLiteral("饮料"), 10, 9.0, 0} << 0.0 << CategoryRow{6, QStringLiteral("饮料")};
    // Text that is no number makes the sellable count 0, unlike a missing key, which leaves it
    // unknown. The combo can then not be sold. A numeric name becomes the text "12", and the
    // absent combo price reads as 0.
    QTest::newRow("unreadable sellable is none")
        << QByteArray(R"({"id":7,"name":12,"sellable":"many"})") << ComboRow{7, QStringLiteral("12"), 0, {}, 0} << 0.0
        << CategoryRow{7, QStringLiteral("12")};
}

void TestRecords::comboAndCategory()
{
    QFETCH(QByteArray, input);
    QFETCH(ComboRow, combo);
    QFETCH(double, saving);
    QFETCH(CategoryRow, category);
    const Json j = json(input.constData());
    const ComboRow read = ComboRow::fromJson(j);
    QVERIFY(read == combo);
    QCOMPARE(read.saving(), saving);
    // Strictly greater than zero, so the rows with a count of 0 must refuse the sale.
    QCOMPARE(read.canSell(), combo.sellable > 0);
    QVERIFY(CategoryRow::fromJson(j) == category);
}

void TestRecords::customer_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<PosCustomer>("expected");
    QTest::addColumn<bool>("member");

    QTest::newRow("empty") << QByteArray("{}") << PosCustomer{} << false;
    // The points key beats available_points, giving 120 and not 5.
    QTest::newRow("member, numbers as text")
        << QByteArray(R"({"id":"9","name":"李四","phone":"13800000000","balance":"88.5","debt_amount":"12",
                          "member_no":"M001","points":"120","available_points":5,"discount_rate":"0.9",
                          "level_name":"金卡"})")
        << PosCustomer{9,
                       QStringLiteral("李四"),
                       QStringLiteral("13800000000"),
                       88.5,
                       12,
                       QStringLiteral("M001"),
                       120,
                       0.9,
                       QStringLiteral("金卡")}
        << true;
    // Without points and discount_rate, the values come from available_points (7) and
    // member_discount_rate (0.95). Unreadable amounts become 0, whether text such as "abc" or an
    // object. An empty member_no means no membership, even though the customer has points and a
    // discount rate.
    QTest::newRow("fallback keys, phone as number, odd kinds")
        << QByteArray(R"({"id":10,"name":"王五","phone":13900000000,"balance":"abc","member_no":"",
                          "available_points":7,"member_discount_rate":0.95,"level_name":null,"debt_amount":{"x":1}})")
        << PosCustomer{10, QStringLiteral("王五"), QStringLiteral("13900000000"), 0, 0, QString(), 7, 0.95, QString()}
        << false;
    // Numbers are accepted as text, but arrays and objects are not. Both fields stay at their
    // defaults, and the id is still read, so one odd value does not spoil the record.
    PosCustomer odd;
    odd.id = 11;
    QTest::newRow("phone of another kind is none")
        << QByteArray(R"({"id":11,"phone":["1"],"member_no":{"no":1}})") << odd << false;
}

void TestRecords::customer()
{
    QFETCH(QByteArray, input);
    QFETCH(PosCustomer, expected);
    QFETCH(bool, member);
    const PosCustomer c = PosCustomer::fromJson(json(input.constData()));
    // The two text fields are compared on their own first, so that a failure prints both values
    // instead of a bare "false" from the record comparison.
    QCOMPARE(c.phone, expected.phone);
    QCOMPARE(c.memberNo, expected.memberNo);
    QVERIFY(c == expected);
    QCOMPARE(c.isMember(), member);
}

// A held line with only the keys every hold carries (no variant, combo or serials).
static HeldOrderItem heldItem(qint64 productId, const QString &name, std::optional<QString> sku,
                              std::optional<QString> barcode, const QString &unit, double price, double quantity,
                              double discount)
{
    HeldOrderItem item;
    item.productId = productId;
    item.name = name;
    // For sku and barcode, std::nullopt stands for a key that was not sent. The comparison of
    // items therefore tells a missing code from an empty one.
    item.sku = std::move(sku);
    item.barcode = std::move(barcode);
    item.unit = unit;
    item.price = price;
    item.quantity = quantity;
    item.discount = discount;
    return item;
}

// These rows fix how a hold's order discount is found: taken from the discount key when sent,
// otherwise worked out from the kept lines, the total and the round-off.
void TestRecords::heldOrder_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<PosHeldOrder>("expected");

    QTest::newRow("empty") << QByteArray("{}") << PosHeldOrder{};

    PosHeldOrder a;
    a.holdKey = QStringLiteral("123");
    // The lines come to 3.5 x 2 = 7 and 10 x 1.5 = 15, the gross of 22 used below. The second line
    // has no name in the JSON and keeps an empty one; withResolvedNames() is what fills it later.
    a.items = {heldItem(1, QStringLiteral("可乐"), QStringLiteral("C-1"), QStringLiteral("690"), QStringLiteral("罐"),
                        3.5, 2, 1),
               heldItem(2, QString(), QStringLiteral("S-2"), std::nullopt, QStringLiteral("件"), 10, 1.5, 0)};
    a.totalAmount = 20;
    // Gross 22, line discounts 1, total 20: 1 unexplained, of which 0.3 is the round-off.
    a.roundOff = 0.3;
    // What remains after the round-off, 1 - 0.3. The row has no discount key, so this figure has
    // to be derived.
    a.orderDiscount = 0.7;
    a.customerId = 4;
    a.customerName = QStringLiteral("张姐");
    a.warehouseId = 2;
    a.notes = QStringLiteral("3 号桌");
    a.heldAt = QStringLiteral("2024-03-05T09:07:02");
    // Product id 1.9 is cut to 1, product_code beats sku, and qty and price stand in for quantity
    // and unit_price. An empty unit becomes 件. Three entries are dropped: the one with product id
    // 0, the one whose quantity is unreadable or zero, and the bare text. The dropped line at 9
    // must stay out of the gross as well, or the derived discount would be 9.7.
    QTest::newRow("derived discount, fallback keys, dropped lines")
        << QByteArray(R"({"hold_key":123,"total_amount":"20","round_off":"0.3","customer_id":"4",
                          "customer_name":"张姐","warehouse_id":2.0,"notes":"3 号桌","held_at":"2024-03-05T09:07:02",
                          "cart_items":[
                            {"product_id":1.9,"name":"可乐","quantity":"2","unit_price":"3.5","discount":1,
                             "product_code":"C-1","sku":"x","barcode":690,"unit":"罐"},
                            {"product_id":"2","qty":1.5,"price":10,"sku":"S-2","unit":""},
                            {"product_id":0,"name":"套餐","quantity":1,"unit_price":9},
                            {"product_id":5,"name":"零","quantity":"abc","qty":0},
                            "junk"]})")
        << a;

    // The discount sent by the server is rounded to cents, 2.346 to 2.35, and replaces the derived
    // one, which would be 10 - 9 = 1. A negative round-off is read as if it had not been sent.
    PosHeldOrder b;
    b.holdKey = QStringLiteral("H2");
    b.items = {heldItem(7, QStringLiteral("米"), std::nullopt, std::nullopt, QStringLiteral("件"), 10, 1, 0)};
    b.totalAmount = 9;
    b.orderDiscount = 2.35;
    QTest::newRow("discount given, negative round-off ignored")
        << QByteArray(R"({"hold_key":"H2","total_amount":9,"discount":"2.346","round_off":-1,
                          "cart_items":[{"product_id":7,"name":"米","quantity":1,"unit_price":10}]})")
        << b;

    // The gap here is 10 - 9.997 = 0.003, which rounds to 0.00, so orderDiscount keeps its
    // default.
    PosHeldOrder c;
    c.holdKey = QStringLiteral("H3");
    c.items = {heldItem(7, QStringLiteral("米"), std::nullopt, std::nullopt, QStringLiteral("件"), 10, 1, 0)};
    c.totalAmount = 9.997;
    QTest::newRow("a fraction of a cent is no discount") << QByteArray(R"({"hold_key":"H3","total_amount":9.997,
                          "cart_items":[{"product_id":7,"name":"米","quantity":1,"unit_price":10}]})")
                                                         << c;
}

void TestRecords::heldOrder()
{
    QFETCH(QByteArray, input);
    QFETCH(PosHeldOrder, expected);
    const PosHeldOrder order = PosHeldOrder::fromJson(json(input.constData()));
    // Must come before the loop: QCOMPARE leaves the function on a mismatch, which keeps
    // expected.items[i] within bounds. The loop then reports the index of the first line that
    // differs.
    QCOMPARE(order.items.size(), expected.items.size());
    for (qsizetype i = 0; i < order.items.size(); ++i)
        QVERIFY2(order.items[i] == expected.items[i], qPrintable(QString::number(i)));
    QCOMPARE(order.orderDiscount, expected.orderDiscount);
    QCOMPARE(order.roundOff, expected.roundOff);
    QVERIFY(order == expected);
}

// Checks the steps that follow reading: filling gaps in the lines from product rows, and telling
// how long ago the order was held. Times are passed in as arguments, so the results do not depend
// on the clock.
void TestRecords::heldOrderNamesAndAge()
{
    const PosHeldOrder order = PosHeldOrder::fromJson(json(R"({"hold_key":"H","held_at":"2024-03-05T09:07:02",
        "cart_items":[{"product_id":1,"name":" ","quantity":1,"barcode":"B1"},
                      {"product_id":2,"quantity":1,"unit":"箱"},
                      {"product_id":3,"quantity":1},
                      {"product_id":4,"name":"已命名","quantity":1}]})"));
    // Keyed by product id. Id 3 has no entry, which exercises the fallback name.
    QHash<qint64, Json> products;
    products.insert(1, json(R"({"name":"牛奶","product_code":"M-1","barcode":"P1","unit":"盒"})"));
    products.insert(2, json(R"({"sku":"S-2","barcode":"P2","unit":"瓶"})"));
    products.insert(4, json(R"({"name":"不该用"})"));
    // Gives back a separate order. Values sent with the line win over the product's, and the
    // product fills what is missing.
    const PosHeldOrder named = order.withResolvedNames(products);
    // A name of blanks counts as missing. The barcode B1 was on the line and beats the product's
    // P1, while the unit was absent, so 盒 comes from the product instead of the default 件.
    QCOMPARE(named.items[0].name, QStringLiteral("牛奶"));
    QCOMPARE(named.items[0].sku, std::optional<QString>(QStringLiteral("M-1")));
    QCOMPARE(named.items[0].barcode, std::optional<QString>(QStringLiteral("B1")));
    QCOMPARE(named.items[0].unit, QStringLiteral("盒"));
    // Product 2 was found but has no name, and product 3 was not found; both end in the same
    // made-up name with the product id.
    QCOMPARE(named.items[1].name, QStringLiteral("商品 #2"));
    QCOMPARE(named.items[1].barcode, std::optional<QString>(QStringLiteral("P2")));
    QCOMPARE(named.items[1].unit, QStringLiteral("箱"));
    QCOMPARE(named.items[2].name, QStringLiteral("商品 #3"));
    QCOMPARE(named.items[3].name, QStringLiteral("已命名"));
    QCOMPARE(named.holdKey, order.holdKey);

    const QDateTime held = QDateTime::fromString(QStringLiteral("2024-03-05T09:07:02"), Qt::ISODate);
    // Whole units, rounded down: 59 s is still "just now", 3599 s is 59 minutes and 7205 s is 2
    // hours.
    QCOMPARE(order.ageLabel(held.addSecs(59)), QStringLiteral("刚刚"));
    QCOMPARE(order.ageLabel(held.addSecs(60 * 59 + 59)), QStringLiteral("59 分钟前"));
    QCOMPARE(order.ageLabel(held.addSecs(3600 * 2 + 5)), QStringLiteral("2 小时前"));
    // The limit itself is not stale; an order turns stale once it is more than an hour old.
    QVERIFY(!order.isStale(held.addSecs(3600)));
    QVERIFY(order.isStale(held.addSecs(3601)));
    // A held time in the future, as when two clocks disagree, gives an age of 0 and never a
    // negative one.
    QCOMPARE(order.age(held.addSecs(-100)), std::chrono::seconds(0));
    PosHeldOrder spaced = order;
    // A space in place of the T is accepted. Text that is no time at all is labelled as just held,
    // so a bad timestamp does not break the list.
    spaced.heldAt = QStringLiteral("2024-03-05 09:07:02");
    QCOMPARE(spaced.age(held.addSecs(120)), std::chrono::seconds(120));
    spaced.heldAt = QStringLiteral("yesterday");
    QCOMPARE(spaced.ageLabel(held), QStringLiteral("刚刚"));
}

void TestRecords::recentOrder_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<RecentOrder>("expected");
    QTest::addColumn<int>("returnable");

    QTest::newRow("empty") << QByteArray("{}") << RecentOrder{} << 0;

    // return_expired is the text "true" here, not a boolean, so returnExpired stays at its
    // default.
    RecentOrder a;
    a.id = 31;
    a.orderNo = QStringLiteral("S20240305001");
    a.totalAmount = 45.5;
    a.payMethodLabel = QStringLiteral("现金");
    a.createdAt = QStringLiteral("2024-03-05T09:07:02+08:00");
    a.customerName = QStringLiteral("李四");
    a.canReturn = true;
    a.refundDeadline = QStringLiteral("2024-03-05 12:07");
    a.discountFactor = 0.9;
    // Item names come from product_name, then name, then the fixed word 商品. The null entry is
    // dropped. The second item has no id and reads as 0, which keeps it in the list but out of
    // returnableItems(): three items, two returnable.
    a.items = {{5, QStringLiteral("可乐"), 2, 3.5, 7, {}},
               {0, QStringLiteral("赠品"), 1, 0, 0, {}},
               {6, QStringLiteral("商品"), 1.5, 4, 6, {}}};
    QTest::newRow("numbers as text, item name fallbacks")
        << QByteArray(R"({"id":"31","order_no":"S20240305001","total_amount":"45.50","pay_method_label":"现金",
                          "created_at":"2024-03-05T09:07:02+08:00","customer_name":"李四","can_return":true,
                          "return_expired":"true","refund_deadline":"2024-03-05 12:07","discount_factor":"0.9",
                          "items":[{"id":5,"product_name":"可乐","name":"x","quantity":"2","unit_price":3.5,"subtotal":"7"},
                                   {"name":"赠品","quantity":1},
                                   {"id":"6","quantity":1.5,"unit_price":"4","subtotal":6},
                                   null]})")
        << a << 2;

    // A can_return of 1 is not a boolean and does not allow a return. The unreadable factor leaves
    // the default, and items that are not an array give an empty list.
    RecentOrder b;
    b.id = 32;
    b.canReturn = false;
    b.returnExpired = true;
    QTest::newRow("expired, unreadable factor")
        << QByteArray(R"({"id":32,"can_return":1,"return_expired":true,"discount_factor":"abc","items":"none"})") << b
        << 0;
}

void TestRecords::recentOrder()
{
    QFETCH(QByteArray, input);
    QFETCH(RecentOrder, expected);
    QFETCH(int, returnable);
    const RecentOrder order = RecentOrder::fromJson(json(input.constData()));
    QCOMPARE(order.items.size(), expected.items.size());
    for (qsizetype i = 0; i < order.items.size(); ++i)
        QVERIFY2(order.items[i] == expected.items[i], qPrintable(QString::number(i)));
    QVERIFY(order == expected);
    QCOMPARE(order.returnableItems().size(), returnable);
}

// The netDue column matters for rows that contain a shift; in the others it is a placeholder.
void TestRecords::shiftStatus_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ShiftStatus>("expected");
    QTest::addColumn<bool>("open");
    QTest::addColumn<double>("netDue");

    QTest::newRow("empty") << QByteArray("{}") << ShiftStatus{} << false << 0.0;
    // An array is not a shift record, so shift stays empty. isOpen() needs the flag and a shift
    // together.
    QTest::newRow("open flag without a shift is not open")
        << QByteArray(R"({"has_open_shift":true,"shift":[]})") << ShiftStatus{true, {}} << false << 0.0;

    // Without a net figure from the server, net due is worked out as takings less new debt: 100 +
    // 50 + 20 - 30 = 140. The live count 12.9 is cut to 12 and beats the total of 99, as the live
    // amount 170 beats 999.
    ShiftRecord live{100, 50, 20, 0, 30, 0, 12, 170, QStringLiteral("科技园店")};
    QTest::newRow("live figures as numbers, text totals")
        << QByteArray(R"({"has_open_shift":true,"shift":{"total_cash":"100","total_wechat":50,"total_alipay":"20",
                          "total_debt_created":"30","live_sales_count":12.9,"total_sales_count":99,
                          "live_sales_amount":170,"total_sales_amount":999,"warehouse":{"name":"科技园店"}}})")
        << ShiftStatus{true, live} << true << 140.0;

    // Live figures count only as real numbers. Sent as text they are passed over for the totals,
    // where text is fine: "7.9" becomes 7. The server's net of 80 is used as it stands, although
    // cash and bank add up to 15. The text flag "true" leaves the shift closed even though its
    // record is read.
    ShiftRecord booked{10, 0, 0, 5, 0, 80, 7, 88.8, QString()};
    QTest::newRow("live figures as text fall back to totals, server net")
        << QByteArray(R"({"has_open_shift":"true","shift":{"total_cash":10,"total_bank":"5","total_net_received":"80",
                          "live_sales_count":"12","total_sales_count":"7.9","live_sales_amount":"170",
                          "total_sales_amount":"88.8","warehouse":"科技园店"}})")
        << ShiftStatus{false, booked} << false << 80.0;
}

void TestRecords::shiftStatus()
{
    QFETCH(QByteArray, input);
    QFETCH(ShiftStatus, expected);
    QFETCH(bool, open);
    QFETCH(double, netDue);
    const ShiftStatus status = ShiftStatus::fromJson(json(input.constData()));
    // Both sides must agree on having a shift before the block below reads through expected.shift.
    QCOMPARE(status.shift.has_value(), expected.shift.has_value());
    if (status.shift) {
        QCOMPARE(status.shift->salesCount, expected.shift->salesCount);
        QCOMPARE(status.shift->salesAmount, expected.shift->salesAmount);
        QCOMPARE(status.shift->netDue(), netDue);
        // Differences are rounded to cents: 0.004 over the amount due is no difference, and 1.256
        // in the second argument comes out as 1.26.
        QCOMPARE(status.shift->difference(netDue + 0.004, 0), 0.0);
        QCOMPARE(status.shift->difference(netDue, 1.256), 1.26);
    }
    QVERIFY(status == expected);
    QCOMPARE(status.isOpen(), open);
}

// The same kind of reply means different things depending on the call. An unpaid answer to
// micropay is a failure, while for native, queryNative and resync the payment may still come and
// the state is waiting.
void TestRecords::wechatOrder_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<WechatPayCall>("call");
    QTest::addColumn<WechatPayResult>("expected");

    // The order number wechatOrder() passes to fromJson(); the two literals must stay equal. It is
    // the result's number whenever the reply has no out_trade_no or an empty one.
    const QString sent = QStringLiteral("POSAPP1700000000000");
    const QString theirs = QStringLiteral("POSAPP1");
    using S = WechatPayState;
    using C = WechatPayCall;
    QTest::newRow("micropay paid") << QByteArray(R"({"paid":true,"out_trade_no":"POSAPP1"})") << C::micropay
                                   << WechatPayResult{S::paid, theirs, {}, {}, {}};
    QTest::newRow("micropay trade state in lower case")
        << QByteArray(R"({"trade_state":"success"})") << C::micropay << WechatPayResult{S::paid, sent, {}, {}, {}};
    // With no message in the reply a fixed text is supplied; the next row shows that the server's
    // own message is kept.
    QTest::newRow("micropay refused") << QByteArray(R"({"paid":false,"trade_state":"PAYERROR"})") << C::micropay
                                      << WechatPayResult{S::failed, sent, QStringLiteral("收款未成功"), {}, {}};
    QTest::newRow("micropay refused with message")
        << QByteArray(R"({"status":"FAIL","message":"余额不足","out_trade_no":""})") << C::micropay
        << WechatPayResult{S::failed, sent, QStringLiteral("余额不足"), {}, {}};
    // The data URL ends up in the same field as an SVG. When both are sent, as in the next row,
    // the SVG wins.
    QTest::newRow("native with data url")
        << QByteArray(R"({"out_trade_no":"POSAPP1","qr_data_url":"data:x"})") << C::native
        << WechatPayResult{S::waiting, theirs, {}, QStringLiteral("data:x"), {}};
    QTest::newRow("native prefers svg") << QByteArray(R"({"qr_svg":"<svg/>","qr_data_url":"data:x","message":"ok"})")
                                        << C::native
                                        << WechatPayResult{
                                               S::waiting, sent, QStringLiteral("ok"), QStringLiteral("<svg/>"), {}};
    // Paid outranks closed: a reply with both flags must not make the till treat received money as
    // a cancelled order.
    QTest::newRow("query paid by status") << QByteArray(R"({"status":true,"closed":true})") << C::queryNative
                                          << WechatPayResult{S::paid, sent, {}, {}, {}};
    QTest::newRow("query closed") << QByteArray(R"({"closed":true})") << C::queryNative
                                  << WechatPayResult{S::closed, sent, QStringLiteral("订单已关闭"), {}, {}};
    // The text "true" does not close an order, so polling can go on. The last row applies the same
    // rule to paid, where text must not count as money received.
    QTest::newRow("query closed as text is waiting")
        << QByteArray(R"({"closed":"true","message":"等待"})") << C::queryNative
        << WechatPayResult{S::waiting, sent, QStringLiteral("等待"), {}, {}};
    QTest::newRow("resync paid") << QByteArray(R"({"status":"SUCCESS"})") << C::resync
                                 << WechatPayResult{S::paid, sent, {}, {}, {}};
    QTest::newRow("resync waiting") << QByteArray(R"({"paid":"true"})") << C::resync
                                    << WechatPayResult{S::waiting, sent, {}, {}, {}};
}

void TestRecords::wechatOrder()
{
    QFETCH(QByteArray, input);
    QFETCH(WechatPayCall, call);
    QFETCH(WechatPayResult, expected);
    const WechatPayResult r =
        WechatPayResult::fromJson(json(input.constData()), call, QStringLiteral("POSAPP1700000000000"));
    QCOMPARE(int(r.state), int(expected.state));
    QCOMPARE(r.outTradeNo, expected.outTradeNo);
    QCOMPARE(r.message, expected.message);
    QCOMPARE(r.qrSvg, expected.qrSvg);
}

void TestRecords::payMethodFacts()
{
    // Every method once, in the order the till offers them, each with its own tile.
    QSet<QString> tiles;
    // A method's enum value must equal its index in the table. Adding or moving a method in one
    // place and not the other fails here, as does a tile that does not lead back to its own
    // method.
    for (std::size_t i = 0; i < kPayMethodFacts.size(); ++i) {
        const PayMethodFact &fact = kPayMethodFacts[i];
        QCOMPARE(int(fact.method), int(i));
        QCOMPARE(int(payMethodFact(fact.method).method), int(fact.method));
        QCOMPARE(payMethodForTile(fact.tile()), std::optional<PosPayMethod>(fact.method));
        QVERIFY(isPaymentMethodWireValue(fact.wire()));
        tiles.insert(fact.tile());
    }
    // A set drops duplicates, so equal sizes prove that no two methods share a tile.
    QCOMPARE(tiles.size(), qsizetype(kPayMethodFacts.size()));
    QCOMPARE(int(kPayMethodFacts.back().method), int(PosPayMethod::mixed));
    // Wire values need not match the method's name: member balance is sent as "cash" and credit as
    // "check". Going back from a wire value could therefore pick the wrong method, which is why
    // lookup goes by tile.
    QCOMPARE(payMethodFact(PosPayMethod::memberBalance).wire(), QStringLiteral("cash"));
    QCOMPARE(payMethodFact(PosPayMethod::credit).wire(), QStringLiteral("check"));
    QCOMPARE(payMethodFact(PosPayMethod::bankCard).tile(), QStringLiteral("card"));
    QCOMPARE(payMethodFact(PosPayMethod::memberBalance).text(), QStringLiteral("会员余额"));
    // Wire values and other near names are not tiles. The bank card's tile is "card", so "bank"
    // finds nothing.
    QCOMPARE(payMethodForTile(QStringLiteral("bank")), std::nullopt);
    QCOMPARE(payMethodForTile(QStringLiteral("check")), std::nullopt);
    QVERIFY(!isPaymentMethodWireValue(QStringLiteral("member")));
    QVERIFY(!isPaymentMethodWireValue(QStringLiteral("credit")));
}

// Runs without a GUI application, since reading records needs no window system.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
