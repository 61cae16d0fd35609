/*
 * Checks how cart lines are built from product JSON along two routes: a row tapped on screen, with
 * or without a chosen variant, and the answer to a scanned code. JSON text is parsed into a
 * ProductRow, ProductVariant or VornScanHit, PosLineBuilder turns that into a CartLine, and the
 * fields are compared with the columns of a data table. The routes deliberately differ in places,
 * such as a variant price of 0 and where stock is read, so an expectation cannot be copied from
 * one table to the other. The last test feeds built lines into a cart to see them merge.
 */
#include "core/catalogue/vorn_barcode_api.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_line_builder.h"

#include <QTest>

#include <cmath>

// Qt Test stores table columns as QVariant, so the optional types used in addColumn and QFETCH
// have to be declared as metatypes.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Returns the optional type itself, as the type streamed into a row has to match the type of its
// column.
std::optional<QString> text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

Json parse(const char *text)
{
    return vjson::parse(QByteArray(text));
}

// Holds competing fields on purpose: retail 2.5 beside wholesale 2, instock 12 beside
// stock_quantity 30, product_code beside sku. The rows below expect the first of each pair, and
// the prices and stock given as text must be read as numbers.
const char *kCola = R"({"id":42,"name":"可乐","product_code":"P42","sku":"S42","barcode":"690001","unit":"瓶",
  "retail_price":"2.5","wholesale_price":2,"instock":"12","stock_quantity":30,"image_url":"/api/thumbs/42.svg",
  "sn_required":false})";
// Has no product_code and gives its picture under "image", not "image_url". The tapped rows using
// it therefore expect no image, and no code unless the variant brings one.
const char *kShirt = R"({"id":7,"name":"T恤","sku":"S7","barcode":"7000","retail_price":59,"stock_quantity":"8",
  "image":"/x.png","sn_required":true,"variants":[{"id":71,"color":"红","size":"M","variant_code":"T-R-M",
  "barcode":"7001","retail_price":69}]})";

} // namespace

class TestPosLineBuilder final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tapped_data();
    void tapped();
    void matched_data();
    void matched();
    void hitFromAnswer_data();
    void hitFromAnswer();
    void bothScanPathsChargeTheCase();
};

// Lines made from a tapped row, with or without a chosen variant.
void TestPosLineBuilder::tapped_data()
{
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<QByteArray>("variant");
    QTest::addColumn<QString>("unitArg");
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("sku");
    QTest::addColumn<std::optional<QString>>("barcode");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("price");
    QTest::addColumn<qint64>("variantId");
    QTest::addColumn<std::optional<QString>>("label");
    QTest::addColumn<std::optional<QString>>("image");
    QTest::addColumn<std::optional<double>>("stock");
    QTest::addColumn<bool>("sn");
    const std::optional<QString> none;
    QTest::newRow("plain row") << QByteArray(kCola) << QByteArray() << QString() << "可乐" << text("P42")
                               << text("690001") << "瓶" << 2.5 << qint64(0) << none << text("/api/thumbs/42.svg")
                               << std::optional<double>(12) << false;
    // A unit passed by the caller changes only the unit's name. The price stays 2.5, since a
    // tapped row brings no rate to multiply by.
    QTest::newRow("unit given") << QByteArray(kCola) << QByteArray() << QStringLiteral("箱") << "可乐" << text("P42")
                                << text("690001") << "箱" << 2.5 << qint64(0) << none << text("/api/thumbs/42.svg")
                                << std::optional<double>(12) << false;
    // A unit of blanks counts as not given. With none on the row either, the default "件" is used,
    // and the wholesale price stands in for the absent retail price.
    QTest::newRow("blank unit given, none on the row")
        << QByteArray(R"({"id":"3","wholesale_price":"4"})") << QByteArray() << QStringLiteral("  ") << "" << none
        << none << "件" << 4.0 << qint64(0) << none << none << std::optional<double>() << false;
    // A numeric name is turned into text, a price that is not a number becomes 0, and stock text
    // is read despite the blanks around it.
    QTest::newRow("textual and missing numbers")
        << QByteArray(R"({"id":"9","name":5,"retail_price":"abc","stock_quantity":" 3.5 "})") << QByteArray()
        << QString() << "5" << none << none << "件" << 0.0 << qint64(0) << none << none << std::optional<double>(3.5)
        << false;
    QTest::newRow("variant: its code, barcode and price, the product's stock")
        << QByteArray(kShirt) << QByteArray(R"({"id":71,"color":"红","size":"M","variant_code":"T-R-M",
           "barcode":"7001","retail_price":69})")
        << QString() << "T恤" << text("T-R-M") << text("7001") << "件" << 69.0 << qint64(71) << text("红 / M") << none
        << std::optional<double>(8) << true;
    // Missing variant fields fall back one by one: barcode and price come from the product. The
    // label leaves out the empty size but keeps the blanks around the colour.
    QTest::newRow("variant without code falls back to product_code only, never sku")
        << QByteArray(kShirt) << QByteArray(R"({"id":"72","color":" 蓝 ","size":""})") << QString() << "T恤" << none
        << text("7000") << "件" << 59.0 << qint64(72) << text(" 蓝 ") << none << std::optional<double>(8) << true;
    // A price of 0 on a tapped variant is taken as a real price and does not fall back to 59. The
    // scan route treats the same value differently.
    QTest::newRow("variant without colour or size has no label")
        << QByteArray(kShirt) << QByteArray(R"({"id":73,"retail_price":0})") << QString() << "T恤" << none
        << text("7000") << "件" << 0.0 << qint64(73) << none << none << std::optional<double>(8) << true;
}

void TestPosLineBuilder::tapped()
{
    QFETCH(QByteArray, product);
    QFETCH(QByteArray, variant);
    QFETCH(QString, unitArg);
    const ProductRow row = ProductRow::fromJson(vjson::parse(product));
    // A null string means that no unit argument was given, while a blank one is still passed on.
    // Testing isEmpty here would hide the difference for an empty, non-null string.
    const std::optional<QString> unit = unitArg.isNull() ? std::nullopt : std::optional<QString>(unitArg);
    const CartLine line = variant.isEmpty()
                              ? PosLineBuilder::product(row, unit)
                              : PosLineBuilder::variant(row, ProductVariant::fromJson(vjson::parse(variant)), unit);
    QTEST(line.name, "name");
    QTEST(line.sku, "sku");
    QTEST(line.barcode, "barcode");
    QTEST(line.unitName, "unit");
    QTEST(line.price, "price");
    QTEST(line.variantId, "variantId");
    QTEST(line.variantLabel, "label");
    QTEST(line.imageUrl, "image");
    QTEST(line.stock, "stock");
    QTEST(line.snRequired, "sn");
    QCOMPARE(line.quantity, 1.0);
    QCOMPARE(line.discount, 0.0);
    QCOMPARE(line.comboId, 0);
    QVERIFY(line.serials.isEmpty());
}

// Lines made from a by-code answer.
void TestPosLineBuilder::matched_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("globalPath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("price");
    QTest::addColumn<qint64>("variantId");
    QTest::addColumn<std::optional<QString>>("sku");
    QTest::addColumn<std::optional<double>>("stock");
    QTest::addColumn<bool>("hasImage");
    // Puts the extra fields beside the product inside a matched "data" object, so each row spells
    // out only what makes it different.
    const auto answer = [](const char *extra, const char *product = kCola) -> QByteArray {
        return QByteArray(R"({"data":{"matched":true,"product":)") + product + "," + extra + "}}";
    };
    QTest::newRow("piece code") << answer(R"("kind":"barcode")") << false << "可乐"
                                << "瓶" << 2.5 << qint64(0) << text("P42") << std::optional<double>(12) << true;
    // The price is the piece price times the rate, 2.5 × 12 = 30, and the unit becomes the case.
    // Stock is not converted and stays 12.
    QTest::newRow("case of 12 on the search field")
        << answer(R"("unit_name":"箱","unit_rate":12)") << false << "可乐"
        << "箱" << 30.0 << qint64(0) << text("P42") << std::optional<double>(12) << true;
    QTest::newRow("case of 12 on the global scanner")
        << answer(R"("unit_name":"箱","unit_rate":"12")") << true << "可乐"
        << "箱" << 30.0 << qint64(0) << text("P42") << std::optional<double>(12) << false;
    QTest::newRow("unit rate 1 keeps the piece price")
        << answer(R"("unit_name":"","unit_rate":1)") << true << "可乐"
        << "瓶" << 2.5 << qint64(0) << text("P42") << std::optional<double>(12) << false;
    QTest::newRow("variant price 8.8 replaces the product price")
        << answer(R"("variant_id":71,"variant":{"id":71,"color":"红","size":"","retail_price":8.8,"variant_code":"V"})")
        << true << "可乐 · 红"
        << "瓶" << 8.8 << qint64(71) << text("V") << std::optional<double>(12) << false;
    // On the scan route a variant price of 0 counts as not set, so the product's 2.5 is charged.
    // Without colour and size nothing is appended to the name.
    QTest::newRow("variant price 0 keeps the product price")
        << answer(R"("variant":{"id":71,"color":"","size":"","retail_price":0})") << true << "可乐"
        << "瓶" << 2.5 << qint64(71) << text("P42") << std::optional<double>(12) << false;
    // The variant price is chosen first and then multiplied: 8.8 × 12 = 105.6. The name carries
    // the label, and the product's code fills in for the missing variant code.
    QTest::newRow("variant case is the variant price times the rate")
        << answer(R"("unit_name":"箱","unit_rate":12,"variant":{"id":71,"color":"红","size":"L","retail_price":8.8})")
        << false << "可乐 · 红 / L"
        << "箱" << 105.6 << qint64(71) << text("P42") << std::optional<double>(12) << true;
    QTest::newRow("variant id from the variant when the answer lacks it")
        << answer(R"("variant":{"id":"75","color":"蓝"})") << true << "可乐 · 蓝"
        << "瓶" << 2.5 << qint64(75) << text("P42") << std::optional<double>(12) << false;
    // The product has stock_quantity 9 but no instock. The scanner route reads instock alone and
    // reports 0, whereas the search route in the next row falls back to 9.
    QTest::newRow("global scanner reads missing instock as 0")
        << answer(R"("unit_rate":null)", R"({"id":5,"name":"笔","sku":"S5","retail_price":"3","stock_quantity":9})")
        << true << "笔"
        << "件" << 3.0 << qint64(0) << text("S5") << std::optional<double>(0) << false;
    QTest::newRow("search field carries stock_quantity")
        << answer(R"("unit_rate":"x")", R"({"id":5,"name":"笔","sku":"S5","retail_price":"3","stock_quantity":9})")
        << false << "笔"
        << "件" << 3.0 << qint64(0) << text("S5") << std::optional<double>(9) << false;
}

void TestPosLineBuilder::matched()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, globalPath);
    const VornScanHit hit = VornScanHit::fromAnswer(vjson::parse(answer));
    QVERIFY(hit.hasProduct());
    PosLineBuilder::MatchOptions options;
    // The two settings always move in opposite directions here, giving the scanner route (no
    // image, instock only) and the search route (image, stock with fallback).
    options.withImage = !globalPath;
    options.stockFromInstockOnly = globalPath;
    const CartLine line = PosLineBuilder::match(hit, options);
    QTEST(line.name, "name");
    QTEST(line.unitName, "unit");
    QFETCH(double, price);
    QVERIFY2(std::fabs(line.price - price) < 1e-9, qPrintable(QString::number(line.price, 'f', 10)));
    QTEST(line.variantId, "variantId");
    QTEST(line.sku, "sku");
    QTEST(line.stock, "stock");
    QTEST(line.imageUrl.has_value(), "hasImage");
    QCOMPARE(line.quantity, 1.0);
}

// A "data" key, once present, has to hold an object, and even null does not send the reader back
// to the outer body. "matched" must be a real boolean and "product" an object.
void TestPosLineBuilder::hitFromAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("matched");
    QTest::newRow("data object") << QByteArray(R"({"data":{"matched":true,"product":{"id":1}}})") << true;
    QTest::newRow("body itself") << QByteArray(R"({"matched":true,"product":{"id":1}})") << true;
    QTest::newRow("data is a list") << QByteArray(R"({"data":[{"matched":true,"product":{"id":1}}]})") << false;
    QTest::newRow("data is text") << QByteArray(R"({"data":"matched"})") << false;
    QTest::newRow("data null") << QByteArray(R"({"data":null,"matched":true,"product":{"id":1}})") << false;
    QTest::newRow("matched as text") << QByteArray(R"({"matched":"true","product":{"id":1}})") << false;
    QTest::newRow("product not an object") << QByteArray(R"({"matched":true,"product":[1]})") << false;
    QTest::newRow("not matched") << QByteArray(R"({"matched":false})") << false;
    QTest::newRow("number") << QByteArray("42") << false;
}

void TestPosLineBuilder::hitFromAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, matched);
    const VornScanHit hit = VornScanHit::fromAnswer(vjson::parse(body));
    QCOMPARE(hit.hasProduct(), matched);
    if (!matched) {
        // A rejected answer must leave every part empty, so that a caller looking at a single
        // field cannot pick up half a hit.
        QVERIFY(!hit.matched && !hit.product && !hit.variant && !hit.unitRate);
    }
}

// The bug this guards: a case scanned after a bottle became one more bottle at the bottle price.
void TestPosLineBuilder::bothScanPathsChargeTheCase()
{
    PosCart cart;
    const VornScanHit bottle = VornScanHit::fromAnswer(parse(R"({"matched":true,"product":{"id":42,"unit":"瓶",
        "retail_price":2.5}})"));
    const VornScanHit box = VornScanHit::fromAnswer(parse(R"({"matched":true,"unit_name":"箱","unit_rate":12,
        "box_inner":12,"product":{"id":42,"unit":"瓶","retail_price":2.5}})"));
    // One bottle, then the same case through both option sets. The cases share product and unit
    // and merge into a line of 2 at 30 each, so the subtotal is 2.5 + 60 = 62.5.
    cart.add(PosLineBuilder::match(bottle, {true, false}));
    cart.add(PosLineBuilder::match(box, {true, false}));
    cart.add(PosLineBuilder::match(box, {false, true}));
    QCOMPARE(cart.lines().size(), 2);
    QCOMPARE(cart.lines()[1].unitName, QStringLiteral("箱"));
    QCOMPARE(cart.lines()[1].quantity, 2.0);
    QCOMPARE(cart.subtotal(), 62.5);
    QCOMPARE(box.boxInner, std::optional<qint64>(12));
}

QTEST_GUILESS_MAIN(TestPosLineBuilder)
#include "tst_pos_line_builder.moc"
