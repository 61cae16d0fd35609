/*
 * Exercises parked point-of-sale orders from parsing their JSON to holding a cart, listing it,
 * recalling it and selling it. The sale tests sign tills in to an office fixture, so a hold passes
 * through a backend and back before it is compared. The error, timing and dialog tests put a
 * session over scripted HTTP replies, which fixes each answer and lets requests be counted or
 * timed. In both groups the cart is the shared state: the session empties it on hold and refills
 * it on recall, and remembers the recalled hold's key until the sale or the next hold uses it.
 */
#include "core/api/api_paths.h"
#include "core/util/clock.h"
#include "pos/screens/holds/holds_dialog.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_theme.h"

#include "office_fixture.h"
#include "scripted_server.h"
#include "test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

// Builds the simplest product line. Variant, combo, serial and discount fields keep their
// defaults, so a caller sets only what its case needs.
CartLine plain(qint64 id, const QString &name, double price, double qty)
{
    CartLine l;
    l.productId = id;
    l.name = name;
    l.price = price;
    l.quantity = qty;
    return l;
}

// A cart with every kind of line a hold must keep: a variant, a combo, a product sold with serial
// numbers, a line discount, and a member.
void fillMixedCart(PosCart *cart)
{
    CartLine shirt = plain(193, QStringLiteral("优衣库 纯棉T恤"), 29.9, 2);
    shirt.variantId = 19301;
    shirt.variantLabel = QStringLiteral("黑色 / M");
    cart->add(shirt);
    // A combo line has a combo id and leaves the product id unset, so code that tells lines apart
    // by product id alone would lose it.
    CartLine combo;
    combo.comboId = 1;
    combo.comboName = QStringLiteral("早餐套餐");
    combo.name = QStringLiteral("早餐套餐");
    combo.unitName = QStringLiteral("份");
    combo.price = 9.9;
    combo.quantity = 1;
    cart->add(combo);
    CartLine power = plain(177, QStringLiteral("小米 充电宝 10000mAh"), 129.6, 2);
    power.unitName = QStringLiteral("个");
    power.snRequired = true;
    cart->add(power);
    // Serials and discounts are addressed by line key, not position, so the line has to be in the
    // cart first. Two serials match the quantity of 2.
    cart->setSerials(power.mergeKey(), {QStringLiteral("SN-A1"), QStringLiteral("SN-A2")});
    cart->setLineDiscount(QStringLiteral("177"), 9.6);
}

// A comparable snapshot of what a cart line must keep across a hold. Taking values rather than
// references lets the copy made before the hold outlive the cart being emptied. The product name
// is left out, so a changed name would not fail the comparison.
struct LineFacts {
    qint64 productId, variantId, comboId;
    // Being optional, these tell an unset value from an empty string: a line without a variant
    // must come back with no label, not with "".
    std::optional<QString> variantLabel, comboName;
    QStringList serials;
    bool snRequired;
    QString unit;
    double price, quantity, discount;
    // Compares every member, doubles included, for exact equality, so a price or discount that
    // drifts on its way through JSON fails. A member added here is compared automatically, but
    // facts() must fill it too.
    bool operator==(const LineFacts &) const = default;
};

// Keeps the cart's order, so comparing two results also catches reordered lines. The initialisers
// are positional and must follow the member order of LineFacts.
QList<LineFacts> facts(const QList<CartLine> &lines)
{
    QList<LineFacts> out;
    for (const CartLine &l : lines)
        out << LineFacts{l.productId,  l.variantId, l.comboId, l.variantLabel, l.comboName, l.serials,
                         l.snRequired, l.unitName,  l.price,   l.quantity,     l.discount};
    return out;
}

} // namespace

// Qt Test runs the private slots in declaration order. Each test builds its own server, session
// and cart, so nothing carries over between them but the installed theme and the message box
// script, which are static.
class TestHolds final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void heldOrderReading_data();
    void heldOrderReading();
    void holdRecallAndSellKeepsEveryLine();
    void secondTillCannotSellTheSameHold();
    void resentHoldIsStoredOnce();
    void reholdReplacesTheOldHold();
    void badNotesAndVanishedProductsPostNothing();
    void listErrorIsClearedBySuccess();
    void productLookupsAreBounded();
    void holdsDialogStates();
    void recallIntoNonEmptyCartAsksFirst();
    void closingTheListCallsTheRecallOff();
};

// Qt Test calls this once before the first test, so the theme is in place before a dialog is
// built. The check keeps an already installed theme from being replaced.
void TestHolds::initTestCase()
{
    if (!VornTheme::installed())
        VornTheme::install(VornTheme::light());
    OfficeFixture::seededTemplate();
}

// Supplies the rows for heldOrderReading, which Qt Test runs once per row. Values are streamed in
// the order the columns are added: JSON, item count, discount, rounding.
void TestHolds::heldOrderReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("items");
    QTest::addColumn<double>("orderDiscount");
    QTest::addColumn<double>("roundOff");
    // No discount is sent, so it is worked out from the rest: 4 x 25 = 100 for the lines, less the
    // total of 90, less 0.5 rounding, leaves 9.5.
    QTest::newRow("discount derived from the total") << QByteArray(R"({"hold_key":"K","total_amount":90,"round_off":0.5,
        "cart_items":[{"product_id":1,"quantity":4,"unit_price":25}]})")
                                                     << 1 << 9.5 << 0.5;
    // Only the first entry survives. Its "2" x "10" gives 20, equal to the total "20", so the
    // discount is 0. The bare string, the line with neither product nor combo, and the line with
    // quantity 0 are dropped without failing the whole order.
    QTest::newRow("textual numbers and unknown keys") << QByteArray(R"({"hold_key":"K","total_amount":"20","zzz":{},
        "cart_items":[{"product_id":"7","qty":"2","price":"10","mystery":[1]}, "junk",
        {"product_id":0,"quantity":1}, {"product_id":3,"quantity":0}]})")
                                                      << 1 << 0.0 << 0.0;
    // Product id 0 drops a line only when there is no combo id either. With no total in the JSON
    // the discount stays 0 rather than becoming the full 9.9.
    QTest::newRow("a combo line stays") << QByteArray(R"({"hold_key":"K","cart_items":[
        {"product_id":0,"combo_id":4,"combo_name":"早餐","quantity":1,"unit_price":9.9}]})")
                                        << 1 << 0.0 << 0.0;
}

void TestHolds::heldOrderReading()
{
    QFETCH(QByteArray, json);
    // QFETCH looks a column up by its name and type, so these variables must match the names and
    // types declared in the data function.
    const PosHeldOrder order = PosHeldOrder::fromJson(vjson::parse(json));
    QFETCH(int, items);
    QCOMPARE(int(order.items.size()), items);
    QFETCH(double, orderDiscount);
    QFETCH(double, roundOff);
    // QCOMPARE allows a tiny relative error between doubles, so the derived discount need not
    // match bit for bit.
    QCOMPARE(order.orderDiscount, orderDiscount);
    QCOMPARE(order.roundOff, roundOff);
}

void TestHolds::holdRecallAndSellKeepsEveryLine()
{
    OfficeFixture office;
    auto till = office.till(QStringLiteral("a"));
    QVERIFY(OfficeFixture::signIn(till.get()));
    PosCart *cart = till->cart();
    PosSaleSession *sale = till->saleSession();
    fillMixedCart(cart);
    cart->applyCustomer(5, QStringLiteral("林娜勇"), 120, 10);
    // Both are taken after the member is applied, since the payable amount depends on the member's
    // discount rate.
    const QList<LineFacts> before = facts(cart->lines());
    const double payable = cart->payable();

    // These calls return an error text, so nullopt means success. Holding also empties the cart.
    QCOMPARE(await(sale->holdRemote(QStringLiteral("3 号桌"))), std::nullopt);
    QVERIFY(cart->isEmpty());
    cart->setCustomer(std::nullopt, std::nullopt); // the next customer is a walk-in

    const QList<PosHeldOrder> holds = await(sale->fetchHolds());
    QCOMPARE(holds.size(), qsizetype(1));
    QCOMPARE(holds.first().notes, QStringLiteral("3 号桌"));
    QCOMPARE(await(sale->restoreHold(holds.first())), std::nullopt);
    QCOMPARE(facts(cart->lines()), before);
    // The customer was cleared after the hold, so id 5 and rate 10 can only have come back with
    // the recalled order.
    QCOMPARE(cart->customerId(), std::optional<qint64>(5));
    QCOMPARE(cart->memberDiscountRate(), 10.0);
    QCOMPARE(cart->payable(), payable);
    // The session keeps the recalled hold's key, which ties the coming sale to that hold.
    QCOMPARE(sale->heldKey(), std::optional<QString>(holds.first().holdKey));

    PosSubmitOptions options;
    // The lines come to 59.8 + 9.9 + 259.2 = 328.9 before discounts, so 1000 is enough cash.
    options.receivedAmount = 1000;
    QCOMPARE(await(sale->submit(PosPayMethod::cash, options)), std::nullopt);
    // Selling uses the hold up; recalling alone does not take it off the server.
    QVERIFY(await(sale->fetchHolds()).isEmpty());
    const ApiResult booked = await(till->api()->get(ApiPaths::sale(*sale->lastSaleId())));
    const Json &items = booked.data()["data"]["items"];
    QCOMPARE(items.size(), size_t(3));
    // The booked sale lists items in cart order, which is why the shirt, combo and power bank are
    // checked by index. The variant label is stored there as the spec.
    QVERIFY(items[0]["spec"] == "黑色 / M");
    QCOMPARE(items[1]["combo_id"].get<int>(), 1);
    QVERIFY(items[2]["serials"] == Json::array({"SN-A1", "SN-A2"}));
}

// Recalling does not reserve a hold: both tills load the same one, and the conflict is settled at
// payment, where the first to submit wins.
void TestHolds::secondTillCannotSellTheSameHold()
{
    OfficeFixture office;
    auto first = office.till(QStringLiteral("a"));
    auto second = office.till(QStringLiteral("b"));
    QVERIFY(OfficeFixture::signIn(first.get()));
    QVERIFY(OfficeFixture::signIn(second.get()));
    first->cart()->add(plain(49, QStringLiteral("康师傅 红烧牛肉面"), 11.2, 2));
    QCOMPARE(await(first->saleSession()->holdRemote(std::nullopt)), std::nullopt);
    const PosHeldOrder hold = await(first->saleSession()->fetchHolds()).first();
    QCOMPARE(await(first->saleSession()->restoreHold(hold)), std::nullopt);
    QCOMPARE(await(second->saleSession()->restoreHold(hold)), std::nullopt);

    PosSubmitOptions options;
    options.receivedAmount = 100;
    QCOMPARE(await(first->saleSession()->submit(PosPayMethod::cash, options)), std::nullopt);
    // The refusal comes back as a message for the cashier. It is a final answer, not a lost
    // connection, so the sale must not be queued for resending, and the second till keeps its
    // cart.
    const std::optional<QString> refused = await(second->saleSession()->submit(PosPayMethod::cash, options));
    QVERIFY(refused);
    QVERIFY2(refused->contains(QStringLiteral("已在其他收银台结算")), qPrintable(*refused));
    // Nothing of it was booked and nothing waits to be resent.
    QVERIFY(!second->cart()->isEmpty());
    QCOMPARE(second->offlineQueue()->pendingCount(), 0);
}

// Holding counts as a success even though the first answer is lost, and the list must still show
// one entry.
void TestHolds::resentHoldIsStoredOnce()
{
    OfficeFixture office;
    auto till = office.till(QStringLiteral("a"));
    QVERIFY(OfficeFixture::signIn(till.get()));
    // The server books the hold, then the connection drops before the answer: the retry carries
    // the same key and is answered with the stored hold.
    QVERIFY(await(till->api()->post(QStringLiteral("/__admin/faults"),
                                    Json{{"path", "/api/pos/hold"}, {"count", 1}, {"drop_after", true}}))
                .ok());
    till->cart()->add(plain(49, QStringLiteral("康师傅 红烧牛肉面"), 11.2, 2));
    QCOMPARE(await(till->saleSession()->holdRemote(std::nullopt)), std::nullopt);
    QCOMPARE(await(till->saleSession()->fetchHolds()).size(), qsizetype(1));
}

// Holding a recalled order again stores it under a new key and retires the old one, so the list
// has one entry with both lines instead of two overlapping orders.
void TestHolds::reholdReplacesTheOldHold()
{
    OfficeFixture office;
    auto till = office.till(QStringLiteral("a"));
    QVERIFY(OfficeFixture::signIn(till.get()));
    PosCart *cart = till->cart();
    PosSaleSession *sale = till->saleSession();
    cart->add(plain(49, QStringLiteral("康师傅 红烧牛肉面"), 11.2, 2));
    QCOMPARE(await(sale->holdRemote(std::nullopt)), std::nullopt);
    const PosHeldOrder first = await(sale->fetchHolds()).first();
    QCOMPARE(await(sale->restoreHold(first)), std::nullopt);
    cart->add(plain(73, QStringLiteral("伊利 纯牛奶 250ml"), 5.9, 1));
    QCOMPARE(await(sale->holdRemote(std::nullopt)), std::nullopt);
    const QList<PosHeldOrder> holds = await(sale->fetchHolds());
    QCOMPARE(holds.size(), qsizetype(1));
    QVERIFY(holds.first().holdKey != first.holdKey);
    QCOMPARE(holds.first().items.size(), qsizetype(2));
}

void TestHolds::badNotesAndVanishedProductsPostNothing()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    PosCart cart;
    // The offline queue and other services are passed as null; these paths need only the cart and
    // the API client.
    PosSaleSession sale(&cart, nullptr, nullptr, &api);
    cart.add(plain(9, QStringLiteral("水"), 2, 1));
    // 51 characters is one over the limit of 50. The note is checked before anything is sent, so
    // no request goes out and the cart is not emptied.
    const std::optional<QString> tooLong = await(sale.holdRemote(QString(51, QLatin1Char('x'))));
    QCOMPARE(tooLong, std::optional<QString>(QStringLiteral("备注最多 50 个字")));
    QCOMPARE(server.countOf("POST", "/pos/hold"), 0);
    QVERIFY(!cart.isEmpty());

    // A held product deleted since: the cart is left alone and the cashier told which.
    server.on("GET", "/products/9", ScriptedReply::json(404, R"({"message":"商品不存在"})"));
    server.on("GET", "/products/8", ScriptedReply::json(200, R"({"data":{"id":8,"name":"面包"}})"));
    const PosHeldOrder order = PosHeldOrder::fromJson(vjson::parse(QByteArray(R"({"hold_key":"K1","cart_items":[
        {"product_id":8,"name":"面包","quantity":1,"unit_price":5},
        {"product_id":9,"name":"旧饮料","quantity":1,"unit_price":3}]})")));
    // One of the two products is still found, yet the recall fails as a whole: a partial order is
    // never put in the cart. The message uses the name saved in the hold, as the 404 reply carries
    // none.
    const std::optional<QString> error = await(sale.restoreHold(order));
    QVERIFY(error && error->contains(QStringLiteral("旧饮料")));
    QCOMPARE(cart.lines().first().name, QStringLiteral("水"));
    QVERIFY(!sale.heldKey());
}

void TestHolds::listErrorIsClearedBySuccess()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    api.setRetryBaseDelay(1ms);
    PosCart cart;
    PosSaleSession sale(&cart, nullptr, nullptr, &api);
    server.on("GET", "/pos/holds", ScriptedReply::json(403, R"({"message":"没有权限"})"));
    // A failed fetch and an empty list both return no holds, so lastError() is the only way to
    // tell them apart. It must be reset on success, or an old failure would be shown over a good
    // list.
    QVERIFY(await(sale.fetchHolds()).isEmpty());
    QVERIFY(sale.lastError());
    server.on("GET", "/pos/holds", ScriptedReply::json(200, R"({"data":[]})"));
    QVERIFY(await(sale.fetchHolds()).isEmpty());
    QCOMPARE(sale.lastError(), std::nullopt);
}

// Checks both that every missing name is filled in and that the look-ups are spread out instead of
// being sent all at once.
void TestHolds::productLookupsAreBounded()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    PosCart cart;
    PosSaleSession sale(&cart, nullptr, nullptr, &api);
    Json items = Json::array();
    for (int id = 1; id <= 10; ++id) {
        // The blank name is what makes the list fetch look the product up.
        items.push_back(Json{{"product_id", id}, {"name", ""}, {"quantity", 1}, {"unit_price", 1}});
        ScriptedReply reply =
            ScriptedReply::json(200, QStringLiteral(R"({"data":{"name":"商品%1"}})").arg(id).toUtf8());
        // The delay holds each look-up open long enough for the limit to show in the arrival
        // times.
        reply.delayMs = 250;
        server.on("GET", "/products/" + QByteArray::number(id), reply);
    }
    server.on("GET", "/pos/holds",
              ScriptedReply::json(200, vjson::dump(Json{{"data", {{{"hold_key", "K"}, {"cart_items", items}}}}})));
    const QList<PosHeldOrder> holds = await(sale.fetchHolds());
    // fetchHolds() finishes only when the names are in, including those of look-ups that had to
    // wait for a turn.
    QCOMPARE(holds.first().items.at(9).name, QStringLiteral("商品10"));
    QList<ReceivedRequest> lookups;
    for (const ReceivedRequest &r : server.requests()) {
        if (r.route.startsWith("/products/"))
            lookups << r;
    }
    QCOMPARE(lookups.size(), qsizetype(10));
    // The fifth look-up can only start once one of the first four has been answered.
    QVERIFY2(lookups.at(HoldsApi::kProductLookupsAtOnce).atMs - lookups.first().atMs >= 240,
             qPrintable(QString::number(lookups.at(4).atMs - lookups.first().atMs)));
}

void TestHolds::holdsDialogStates()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    api.setRetryBaseDelay(1ms);
    PosCart cart;
    PosSaleSession sale(&cart, nullptr, nullptr, &api);
    // The clock is fixed at noon local time, so the ages below do not depend on when the test
    // runs.
    VornManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0)).toMSecsSinceEpoch());
    HoldsDialog dialog(&sale, &clock);
    dialog.show();

    server.on("GET", "/pos/holds", ScriptedReply::json(503, R"({"message":"维护中"})"));
    await(dialog.load());
    QVERIFY(dialog.findChild<VornEmptyState *>(QStringLiteral("holdsError")));

    Json five = Json::array();
    for (int i = 1; i <= 5; ++i)
        five.push_back(Json{{"product_id", i}, {"name", "品" + std::to_string(i)}, {"quantity", 1}, {"unit_price", 2}});
    // At noon A is 59 minutes old and B is 61, one on each side of the switch from minutes to
    // hours. The third has an empty key, so it could not be recalled or sold and is left out of
    // the list and its count.
    const Json holds = {
        {{"hold_key", "A"}, {"total_amount", 10}, {"cart_items", five}, {"held_at", "2026-12-16T11:01:00"}},
        {{"hold_key", "B"},
         {"total_amount", 2},
         {"notes", "张姐去取钱"},
         {"cart_items", {five[0]}},
         {"held_at", "2026-12-16T10:59:00"}},
        {{"hold_key", ""}, {"cart_items", {five[0]}}}};
    server.on("GET", "/pos/holds", ScriptedReply::json(200, vjson::dump(Json{{"data", holds}})));
    await(dialog.load());
    QCOMPARE(dialog.orders().size(), qsizetype(2));
    QWidget *a = dialog.findChild<QWidget *>(QStringLiteral("holdTile_A"));
    QWidget *b = dialog.findChild<QWidget *>(QStringLiteral("holdTile_B"));
    QVERIFY(a && b);
    QCOMPARE(a->findChild<QLabel *>(QStringLiteral("holdAge"))->text(), QStringLiteral("59 分钟前"));
    QCOMPARE(b->findChild<QLabel *>(QStringLiteral("holdAge"))->text(), QStringLiteral("1 小时前"));
    // Only the first three names are shown, followed by the total number of lines.
    QCOMPARE(a->findChild<QLabel *>(QStringLiteral("holdNames"))->text(), QStringLiteral("品1、品2、品3 等 5 项"));
    QCOMPARE(b->findChild<QLabel *>(QStringLiteral("holdNotesLine"))->text(), QStringLiteral("备注：张姐去取钱"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("holdsCount"))->text(), QStringLiteral("共 2 张挂单"));

    // An empty list after a failure elsewhere reads as empty, not failed.
    server.on("GET", "/pos/holds", ScriptedReply::json(200, R"({"data":[]})"));
    await(dialog.load());
    QVERIFY(dialog.findChild<VornEmptyState *>(QStringLiteral("holdsEmpty")));
}

void TestHolds::recallIntoNonEmptyCartAsksFirst()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    PosCart cart;
    PosSaleSession sale(&cart, nullptr, nullptr, &api);
    cart.add(plain(9, QStringLiteral("水"), 2, 1));
    server.on("GET", "/products/1", ScriptedReply::json(200, R"({"data":{"id":1,"name":"面包"}})"));
    const PosHeldOrder order = PosHeldOrder::fromJson(vjson::parse(QByteArray(
        R"({"hold_key":"K1","warehouse_id":3,"cart_items":[{"product_id":1,"name":"面包","quantity":2,"unit_price":5}]})")));
    HoldsDialog dialog(&sale, nullptr);
    dialog.show();
    // The script is static and shared by the whole process, so it is cleared before use and again
    // at the end.
    VornMessageBox::clearScript();
    // Answers are button indexes and must be queued before the recall starts, because the question
    // is asked while it runs.
    VornMessageBox::answerNext(0); // "取消"
    await(dialog.restore(order));
    QCOMPARE(VornMessageBox::scriptedAsks().size(), qsizetype(1));
    QCOMPARE(VornMessageBox::scriptedAsks().first().title, QStringLiteral("购物车里还有商品"));
    QCOMPARE(cart.lines().first().name, QStringLiteral("水"));

    VornMessageBox::answerNext(1); // "替换并取回"
    await(dialog.restore(order));
    QCOMPARE(cart.lines().size(), qsizetype(1));
    QCOMPARE(cart.lines().first().name, QStringLiteral("面包"));
    // The hold's warehouse comes back with its lines, so the sale is made from the stock it was
    // held against.
    QCOMPARE(cart.warehouseId(), std::optional<qint64>(3));
    QCOMPARE(dialog.answer(), std::optional<bool>(true));
    VornMessageBox::clearScript();
}

void TestHolds::closingTheListCallsTheRecallOff()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    PosCart cart;
    PosSaleSession sale(&cart, nullptr, nullptr, &api);
    ScriptedReply slow = ScriptedReply::json(200, R"({"data":{"id":1,"name":"面包"}})");
    slow.delayMs = 200;
    server.on("GET", "/products/1", slow);
    const PosHeldOrder order = PosHeldOrder::fromJson(vjson::parse(
        QByteArray(R"({"hold_key":"K1","cart_items":[{"product_id":1,"name":"面包","quantity":2,"unit_price":5}]})")));
    // Created on the heap so that its lifetime can be ended explicitly, after the recall it
    // started.
    auto *dialog = new HoldsDialog(&sale, nullptr);
    dialog->show();
    auto restoring = dialog->restore(order);
    // Runs the event loop until the look-up has reached the server. The dialog is then closed
    // within the 200 ms before the answer, and not before the recall has begun.
    QTRY_COMPARE(server.countOf("GET", "/products/1"), 1);
    // Closed while the recall waits for its look-ups: the cart is left as it is.
    dialog->reject();
    // The recall must run to its end before the checks, as only then is it certain that a late
    // answer does not fill the cart. It also has to finish before the dialog is deleted.
    await(std::move(restoring));
    QVERIFY(cart.isEmpty());
    QVERIFY(!sale.heldKey());
    delete dialog;
}

// Provides main() with an application object and event loop. The moc file is included after it
// because the Q_OBJECT class is defined in this source file rather than a header.
QTEST_MAIN(TestHolds)
#include "tst_holds.moc"
