/*
 * Follows a purchase order from the option lists to the booked purchase. loadOptions() fetches
 * warehouses and suppliers and preselects the first of each; products become lines through add(),
 * an exact scan or pick(); edits reach a line by its key; save() first takes the texts it is given
 * and then posts the order. Scripted answers cover refusals, lost connections and late replies.
 * The purchase number belongs to the flow and stays the same over its attempts, and the office
 * case uses that to show that repeated saves raise stock once.
 */
#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "pos/state/modules/pos_purchase_flow.h"

#include "office_fixture.h"
#include "scripted_server.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

// Goes through fromJson() like a search hit, so the tests also rely on its defaults for missing
// keys.
PurchaseProduct product(const char *json)
{
    return PurchaseProduct::fromJson(vjson::parse(QByteArray(json)));
}

// Makes the field texts that save() takes: one quantity and price pair for each line, in the order
// of the lines.
QList<PosPurchaseFlow::ShownLine> shown(std::initializer_list<std::pair<const char *, const char *>> fields)
{
    QList<PosPurchaseFlow::ShownLine> out;
    for (const auto &[quantity, price] : fields)
        out << PosPurchaseFlow::ShownLine{QString::fromUtf8(quantity), QString::fromUtf8(price)};
    return out;
}

const QByteArray kWarehouses = R"({"data":[{"id":1,"name":"科技园店仓"},{"id":2,"name":"福田店仓"}]})";
// Unlike the warehouses, this list sits under data.items and its id is a text, so each test that
// loads both covers both shapes.
const QByteArray kSuppliers = R"({"data":{"items":[{"id":"3","name":"鹏城日化"}]}})";

} // namespace

// Lets these types be used as test data columns. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(std::optional<qint64>)

// The purchase page's order without its widgets: against a scripted server, and against the demo
// back office for booking the order once however its answers are lost.
class TestPurchaseFlow final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void productRecord_data();
    void productRecord();
    void optionsLoad_data();
    void optionsLoad();
    void linesByProduct();
    void editsLandOnTheirOwnLine();
    void searchTakesAnExactScanOnlyOnEnter();
    void olderSearchIsDropped();
    void badInput_data();
    void badInput();
    void requestKeysAndNumberStay();
    void failureTexts_data();
    void failureTexts();
    void officeSavedOnceRaisesStock_data();
    void officeSavedOnceRaisesStock();

private:
    std::unique_ptr<PosPurchaseFlow> _loadedFlow();

    // Declared before the client so that it is destroyed after it.
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
};

void TestPurchaseFlow::initTestCase()
{
    OfficeFixture::seededTemplate();
}

void TestPurchaseFlow::init()
{
    // Scripted answers and recorded requests start empty for each row; the request counts below
    // depend on that.
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Keeps the retries after 5xx answers and dropped connections down to a few milliseconds.
    _api->setRetryBaseDelay(2ms);
}

void TestPurchaseFlow::cleanup()
{
    // The client goes first, while the server it talks to is still there.
    _api.reset();
    _server.reset();
}

// Gives a flow that is ready to save, with warehouse 1 and supplier 3 preselected. The caller owns
// it but it borrows _api, so it must not outlive the test function.
std::unique_ptr<PosPurchaseFlow> TestPurchaseFlow::_loadedFlow()
{
    _server->on("GET", "/warehouses", ScriptedReply::json(200, kWarehouses));
    _server->on("GET", "/suppliers", ScriptedReply::json(200, kSuppliers));
    auto flow = std::make_unique<PosPurchaseFlow>(_api.get());
    await(flow->loadOptions());
    return flow;
}

void TestPurchaseFlow::productRecord_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("unitCost");
    // A price sent as text is read as a number.
    QTest::newRow("cost price") << QByteArray(R"({"id":8,"cost_price":"12.5","retail_price":20,"unit":"瓶"})") << "瓶"
                                << 12.5;
    // A cost of 0 counts as no cost, so the line starts from the retail price, here also a text.
    QTest::newRow("no cost: the retail price")
        << QByteArray(R"({"id":8,"cost_price":0,"retail_price":"19.9"})") << "件" << 19.9;
    // With neither price readable the unit cost is 0 and the product is still accepted; an empty
    // unit becomes 件.
    QTest::newRow("unreadable prices") << QByteArray(R"({"id":8,"cost_price":"abc","retail_price":null,"unit":""})")
                                       << "件" << 0.0;
    // A unit of the wrong JSON type is treated like a missing one instead of failing the record.
    QTest::newRow("a unit that is no text") << QByteArray(R"({"id":8,"cost_price":1,"unit":5})") << "件" << 1.0;
}

void TestPurchaseFlow::productRecord()
{
    QFETCH(QByteArray, json);
    const PurchaseProduct p = PurchaseProduct::fromJson(vjson::parse(json));
    QCOMPARE(p.id, qint64(8));
    QTEST(p.unit, "unit");
    QTEST(p.unitCost(), "unitCost");
}

void TestPurchaseFlow::optionsLoad_data()
{
    QTest::addColumn<int>("warehouseStatus");
    QTest::addColumn<int>("supplierStatus");
    QTest::addColumn<std::optional<qint64>>("warehouse");
    QTest::addColumn<std::optional<qint64>>("supplier");
    QTest::addColumn<QString>("error");
    // An empty optional in these columns means that nothing may be chosen.
    QTest::newRow("both") << 200 << 200 << std::optional<qint64>(1) << std::optional<qint64>(3) << QString();
    // The lists succeed or fail on their own: the supplier is still preselected when the
    // warehouses fail, and the prefix of the message tells which list is missing.
    QTest::newRow("no warehouses") << 503 << 200 << std::optional<qint64>() << std::optional<qint64>(3)
                                   << "仓库加载失败：服务暂时不可用，请稍后重试";
    QTest::newRow("no suppliers") << 200 << 403 << std::optional<qint64>(1) << std::optional<qint64>()
                                  << "供应商加载失败：没有操作权限";
    // The warehouses' failure is the one told.
    QTest::newRow("neither") << 503 << 503 << std::optional<qint64>() << std::optional<qint64>()
                             << "仓库加载失败：服务暂时不可用，请稍后重试";
}

void TestPurchaseFlow::optionsLoad()
{
    QFETCH(int, warehouseStatus);
    QFETCH(int, supplierStatus);
    QFETCH(std::optional<qint64>, warehouse);
    QFETCH(std::optional<qint64>, supplier);
    _server->on("GET", "/warehouses", ScriptedReply::json(warehouseStatus, kWarehouses));
    _server->on("GET", "/suppliers", ScriptedReply::json(supplierStatus, kSuppliers));
    PosPurchaseFlow flow(_api.get());
    QSignalSpy loaded(&flow, &PosPurchaseFlow::optionsLoaded);
    // A new flow counts as loading before loadOptions() is even called.
    QVERIFY(flow.loading());
    await(flow.loadOptions());
    QVERIFY(!flow.loading());
    // One signal for both requests together, sent on failure as well.
    QCOMPARE(loaded.size(), 1);
    // The first of each list is chosen; the whole list at once.
    QCOMPARE(flow.warehouseId(), warehouse);
    QCOMPARE(flow.supplierId(), supplier);
    // A failed list stays empty even though the scripted 503 carries the full body.
    QCOMPARE(flow.warehouses().size(), warehouse ? 2 : 0);
    QTEST(flow.error().value_or(QString()), "error");
    // Only the first request to each path is looked at, because a failing one may be repeated.
    for (const char *path : {"/warehouses", "/suppliers"})
        QCOMPARE(_server->requestsTo("GET", path).first().query, QByteArray("per_page=200"));
    QCOMPARE(flow.optionsFailed(), flow.error().has_value());
    if (!flow.optionsFailed())
        return;

    // Read again once the back office answers: the line entered stays.
    flow.add(product(R"({"id":9,"name":"洗衣液","cost_price":12})"));
    // Replaces the failing answers, so the second load succeeds for both lists.
    _server->on("GET", "/warehouses", ScriptedReply::json(200, kWarehouses));
    _server->on("GET", "/suppliers", ScriptedReply::json(200, kSuppliers));
    // The call is not awaited yet: the checks that follow show that loading() is set and the old
    // error cleared as soon as the read begins, not when its answer comes.
    auto reading = flow.loadOptions();
    QVERIFY(flow.loading());
    QVERIFY(!flow.error());
    await(std::move(reading));
    QVERIFY(!flow.loading());
    QVERIFY(!flow.optionsFailed());
    QVERIFY(!flow.error());
    QCOMPARE(loaded.size(), 2);
    QCOMPARE(flow.warehouseId(), std::optional<qint64>(1));
    QCOMPARE(flow.supplierId(), std::optional<qint64>(3));
    // Reading the options again must not cost the user the lines already entered.
    QCOMPARE(flow.lines().size(), qsizetype(1));
}

void TestPurchaseFlow::linesByProduct()
{
    // 3 × 0.333 is 0.999, and the subtotal rounds it to 1.00.
    PosPurchaseFlow::Line a{1, QStringLiteral("a"), QStringLiteral("件"), 3, 0.333};
    PosPurchaseFlow::Line b{2, QStringLiteral("b"), QStringLiteral("件"), 1, 2.5};
    QCOMPARE(a.subtotal(), 1.0);
    QCOMPARE(b.subtotal(), 2.5);
    PosPurchaseFlow flow(_api.get());
    QSignalSpy redrawn(&flow, &PosPurchaseFlow::linesChanged);
    flow.add(product(R"({"id":1,"name":"a","cost_price":0.333})"));
    flow.add(product(R"({"id":2,"name":"b","cost_price":2.5})"));
    // Adding a product that already has a line only raises its quantity. This record has no name
    // or price, and the line still keeps "a" and 0.333.
    flow.add(product(R"({"id":1})"));
    flow.add(product(R"({"id":1})"));
    // No id: nothing to order.
    flow.add(product(R"({"name":"c","cost_price":1})"));
    // Four signals for five adds: the product without an id changes nothing and reports nothing.
    QCOMPARE(redrawn.size(), 4);
    QCOMPARE(flow.lines().size(), 2);
    // One from the first add and two from the repeats.
    QCOMPARE(flow.lines()[0].quantity, 3.0);
    QCOMPARE(flow.lines()[0].name, QStringLiteral("a"));
    // Per line to the cent: 1.00 + 2.50, not 3.499.
    QCOMPARE(flow.total(), 3.5);
}

void TestPurchaseFlow::editsLandOnTheirOwnLine()
{
    PosPurchaseFlow flow(_api.get());
    flow.add(product(R"({"id":1,"name":"a","cost_price":2})"));
    flow.add(product(R"({"id":2,"name":"b","cost_price":3})"));
    // Keys are noted before the removal, because positions shift afterwards: the second line moves
    // from index 1 to 0 but keeps its key.
    const int first = flow.lines()[0].key;
    const int second = flow.lines()[1].key;
    flow.remove(first);
    // The second line's field finishes after the first line went: it lands on the second line.
    QCOMPARE(flow.editQuantity(second, QStringLiteral("4")), PosPurchaseFlow::Edit::taken);
    // An edit for a removed line is answered, not applied to whichever line took its place.
    QCOMPARE(flow.editQuantity(first, QStringLiteral("9")), PosPurchaseFlow::Edit::lineGone);
    // A refused text leaves the price as it was.
    QCOMPARE(flow.editPrice(second, QStringLiteral("1..2")), PosPurchaseFlow::Edit::refused);
    QCOMPARE(flow.editPrice(second, QStringLiteral("2.5")), PosPurchaseFlow::Edit::taken);
    // Zero or less only asks for the removal: the line is still there with its quantity of 4, and
    // the caller has to call remove().
    QCOMPARE(flow.editQuantity(second, QStringLiteral("0")), PosPurchaseFlow::Edit::removesLine);
    QCOMPARE(flow.editQuantity(second, QStringLiteral("-1")), PosPurchaseFlow::Edit::removesLine);
    QCOMPARE(flow.lines().size(), 1);
    QCOMPARE(flow.line(second)->quantity, 4.0);
    QCOMPARE(flow.line(second)->price, 2.5);
    // 4 × 2.5, from the two edits that were taken.
    QCOMPARE(flow.total(), 10.0);
    QVERIFY(!flow.line(first));
}

void TestPurchaseFlow::searchTakesAnExactScanOnlyOnEnter()
{
    // The same single product answers whatever is searched for, so whether it is taken depends on
    // the flow alone.
    _server->on(
        "GET", "/products",
        ScriptedReply::json(
            200,
            R"({"data":[{"id":8,"name":"洗衣液","barcode":"6900000000809","cost_price":0,"retail_price":"19.9","unit":"瓶"}]})"));
    PosPurchaseFlow flow(_api.get());
    QSignalSpy taken(&flow, &PosPurchaseFlow::takenFromSearch);
    // Typed: the hit is offered, not taken.
    await(flow.search(QStringLiteral("6900000000809"), false));
    QCOMPARE(flow.results().size(), 1);
    QVERIFY(flow.lines().isEmpty());
    // Searches ask for at most 30 hits, unlike the option lists with their 200.
    QCOMPARE(QUrlQuery(QString::fromUtf8(_server->requests().last().query)).queryItemValue(QStringLiteral("per_page")),
             QStringLiteral("30"));
    // Scanned (Enter), twice: one line of two.
    for (int round = 1; round <= 2; ++round) {
        // The spaces around the code must be dropped before it is compared with the barcode.
        await(flow.search(QStringLiteral(" 6900000000809 "), true));
        QCOMPARE(flow.lines().size(), 1);
        // The second scan finds the line of the first and raises it to 2.
        QCOMPARE(flow.lines()[0].quantity, double(round));
        QVERIFY(flow.results().isEmpty());
    }
    QCOMPARE(taken.size(), 2);
    // The record's cost is 0, so the line takes the retail price.
    QCOMPARE(flow.lines()[0].price, 19.9);
    QCOMPARE(flow.lines()[0].unit, QStringLiteral("瓶"));
    // Enter on a name is a search: the hit is offered, then picked.
    await(flow.search(QStringLiteral("洗衣"), true));
    // Even a single hit is not taken when the text is not its barcode.
    QCOMPARE(flow.results().size(), 1);
    QCOMPARE(flow.lines()[0].quantity, 2.0);
    // Takes the hit by its position in results(). It then acts like a scan: the quantity goes from
    // 2 to 3, the hits are cleared and the signal is sent.
    flow.pick(0);
    QCOMPARE(flow.lines()[0].quantity, 3.0);
    QVERIFY(flow.results().isEmpty());
    QCOMPARE(taken.size(), 3);
    // An empty search clears the hits without asking.
    await(flow.search(QStringLiteral("洗衣"), false));
    // Counted while hits are showing, so the blank search below has something to clear and any
    // request it made would show.
    const int asked = _server->countOf("GET", "/products");
    await(flow.search(QStringLiteral("  "), false));
    QVERIFY(flow.results().isEmpty());
    QCOMPARE(_server->countOf("GET", "/products"), asked);
}

void TestPurchaseFlow::olderSearchIsDropped()
{
    // Sends the searched text back as the product's name, so a result tells which search it came
    // from.
    _server->setHandler([](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        const QString text = QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(QStringLiteral("search"));
        ScriptedReply reply = ScriptedReply::json(200, QByteArray(R"({"data":[{"id":1,"name":")") + text.toUtf8() +
                                                           QByteArray(R"("}]})"));
        // The first search is the slow one.
        reply.delayMs = text == QStringLiteral("慢") ? 200 : 0;
        return reply;
    });
    PosPurchaseFlow flow(_api.get());
    // Started but not awaited, so both searches are under way at once. The quick answer comes
    // first and the slow one about 200 ms later, when it must no longer replace the results.
    auto slow = flow.search(QStringLiteral("慢"), false);
    await(flow.search(QStringLiteral("快"), false));
    await(std::move(slow));
    QCOMPARE(flow.results().size(), 1);
    QCOMPARE(flow.results()[0].name, QStringLiteral("快"));
    // The dropped search must not leave the flow marked as searching.
    QVERIFY(!flow.searching());
}

// The bad texts go into the second line, so the messages must count lines from 1 and name the
// right product.
void TestPurchaseFlow::badInput_data()
{
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("price");
    QTest::addColumn<bool>("suppliers");
    QTest::addColumn<QString>("message");
    QTest::newRow("quantity 0") << "0"
                                << "2" << true << "第 2 行「洗衣液」的数量必须大于 0";
    // A blank quantity is treated like 0, with the same message.
    QTest::newRow("quantity blank") << ""
                                    << "2" << true << "第 2 行「洗衣液」的数量必须大于 0";
    QTest::newRow("cost not a number") << "1"
                                       << "1..2" << true << "第 2 行「洗衣液」的进价不是有效金额";
    // 1e309 is beyond the largest double, about 1.8e308, so it has no finite value and must be
    // refused like unreadable text.
    QTest::newRow("cost overflows") << "1"
                                    << "1e309" << true << "第 2 行「洗衣液」的进价不是有效金额";
    // The fields are fine here; the order itself is refused, because the failed list left no
    // supplier chosen.
    QTest::newRow("no supplier loaded") << "1"
                                        << "2" << false << "请选择供应商";
}

void TestPurchaseFlow::badInput()
{
    QFETCH(QString, qty);
    QFETCH(QString, price);
    QFETCH(bool, suppliers);
    _server->on("GET", "/warehouses", ScriptedReply::json(200, kWarehouses));
    _server->on("GET", "/suppliers", suppliers ? ScriptedReply::json(200, kSuppliers) : ScriptedReply::json(500, "{}"));
    PosPurchaseFlow flow(_api.get());
    await(flow.loadOptions());
    flow.add(product(R"({"id":7,"name":"牙膏","cost_price":4})"));
    flow.add(product(R"({"id":8,"name":"洗衣液","cost_price":5})"));
    // The first line's texts are valid but differ from its stored 1 and 4.0, which shows whether
    // they were taken.
    QList<PosPurchaseFlow::ShownLine> fields = shown({{"3", "4.5"}});
    fields << PosPurchaseFlow::ShownLine{qty, price};
    await(flow.save(fields));
    QTEST(flow.error().value_or(QString()), "message");
    QVERIFY(!flow.saving());
    QCOMPARE(_server->countOf("POST", "/purchases"), 0);
    // Nothing of the fields is taken while one of them cannot be read; fields that read are taken
    // before the order is checked.
    const bool fieldsRead = !suppliers;
    QCOMPARE(flow.lines().size(), 2);
    // With a bad second line the first stays at 1 × 4.0. In the supplier row both lines can be
    // read, so it becomes 3 × 4.5 although the save is refused.
    QCOMPARE(flow.lines()[0].quantity, fieldsRead ? 3.0 : 1.0);
    QCOMPARE(flow.lines()[0].price, fieldsRead ? 4.5 : 4.0);
}

void TestPurchaseFlow::requestKeysAndNumberStay()
{
    auto flow = _loadedFlow();
    // Makes the first save fail after it was sent, so that a later save repeats the order.
    _server->on("POST", "/purchases", ScriptedReply::json(500, "{}"));
    // Exists only to show that two flows get different numbers.
    PosPurchaseFlow other(_api.get());
    QVERIFY(flow->clientPurchaseNo().startsWith(QStringLiteral("PO-")));
    QVERIFY(flow->clientPurchaseNo() != other.clientPurchaseNo());
    flow->add(product(R"({"id":8,"name":"洗衣液","cost_price":"12.5","unit":"件"})"));
    flow->add(product(R"({"id":9,"name":"牙膏","cost_price":4,"unit":"支"})"));
    // Overrides the preselected warehouse 1, so the body proves that the choice is used.
    flow->selectWarehouse(2);
    // What the fields show is what is saved.
    await(flow->save(shown({{"3", "12.5"}, {"1", "4.25"}})));
    // The failed save has still taken the field texts into the lines.
    QCOMPARE(flow->lines()[0].quantity, 3.0);
    // 3 × 12.5 + 1 × 4.25 = 37.5 + 4.25.
    QCOMPARE(flow->total(), 41.75);
    _server->on("POST", "/purchases", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    QSignalSpy saved(flow.get(), &PosPurchaseFlow::saved);
    // With no field texts given, the lines are sent as they stand.
    await(flow->save({}));
    QCOMPARE(saved.size(), 1);
    const QList<ReceivedRequest> posted = _server->requestsTo("POST", "/purchases");
    // At least one failed attempt and the one that succeeded; the number of retries is left open.
    QVERIFY(posted.size() >= 2);
    // The first item has no unit_name, since its unit is the default 件; 支 is sent. The subtotals
    // add up to total_amount.
    const Json expected = Json::parse(R"({"warehouse_id":2,"supplier_id":3,"total_amount":41.75,"notes":"","items":[
        {"product_id":8,"quantity":3.0,"unit_price":12.5,"subtotal":37.5},
        {"product_id":9,"quantity":1.0,"unit_price":4.25,"subtotal":4.25,"unit_name":"支"}],
        "client_purchase_no":""})");
    for (const ReceivedRequest &r : posted) {
        Json body = vjson::parse(r.body);
        // Every attempt of the page under the one number.
        QCOMPARE(vjson::textOf(body["client_purchase_no"]), flow->clientPurchaseNo());
        // The number differs from run to run, so it is checked by itself and then blanked to match
        // the expected body.
        body["client_purchase_no"] = "";
        QCOMPARE(body.dump(), expected.dump());
    }
}

void TestPurchaseFlow::failureTexts_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("error");
    // For failures that leave open whether the order was booked. The text asks for another save,
    // which the unchanged number keeps from being booked twice.
    const QString unsure = QStringLiteral("未能确认采购单是否已保存，请再次点击保存（同一单号不会重复入库）");
    QTest::newRow("dropped") << ScriptedReply::dropped() << unsure;
    QTest::newRow("5xx") << ScriptedReply::json(502, "{}") << unsure;
    // The server has clearly refused, so its field text is shown, not the general message and not
    // the unsure text.
    QTest::newRow("a field refused")
        << ScriptedReply::json(
               422,
               R"({"message":"数据有误","errors":{"items.0.quantity":["数量超出上限"],"supplier_id":["供应商已停用"]}})")
        << "数量超出上限";
    // Without field errors the server's own message is passed on.
    QTest::newRow("refused without fields")
        << ScriptedReply::json(409, R"({"message":"单号已用于其他采购单"})") << "单号已用于其他采购单";
}

void TestPurchaseFlow::failureTexts()
{
    QFETCH(ScriptedReply, reply);
    auto flow = _loadedFlow();
    _server->on("POST", "/purchases", reply);
    flow->add(product(R"({"id":8,"name":"洗衣液","cost_price":5})"));
    QSignalSpy saved(flow.get(), &PosPurchaseFlow::saved);
    // The line's own quantity of 1 and price of 5 are valid, so the order passes the checks and
    // the scripted reply is what fails it.
    await(flow->save({}));
    QTEST(flow->error().value_or(QString()), "error");
    QVERIFY(!flow->saving());
    QCOMPARE(saved.size(), 0);
}

void TestPurchaseFlow::officeSavedOnceRaisesStock_data()
{
    QTest::addColumn<bool>("everyAnswerLost");
    // The client's own retry gets through, so a single save() is enough.
    QTest::newRow("one answer lost, the retry answers") << false;
    // A count of 1000 outlasts the retries, so the first save() ends without any answer.
    QTest::newRow("every answer lost, saved again") << true;
}

void TestPurchaseFlow::officeSavedOnceRaisesStock()
{
    QFETCH(bool, everyAnswerLost);
    OfficeFixture office;
    auto till = office.till(QStringLiteral("m"));
    QVERIFY(OfficeFixture::signIn(till.get(), QStringLiteral("manager")));
    VornApiClient *api = till->api();
    // Stock of the product in warehouse 1, or 0 if it has no row there. The comparison below needs
    // the flow to book into warehouse 1, which it preselects as the first in the list.
    const auto stockOf = [api](qint64 product) {
        const ApiResult p = await(api->get(ApiPaths::product(product)));
        for (const Json &row : p.data()["data"]["stock"])
            if (row["warehouse_id"].get<qint64>() == 1)
                return row["quantity"].get<double>();
        return 0.0;
    };
    const Json seeded = await(api->get(ApiPaths::product(5))).data()["data"];
    const double before = stockOf(5);
    // Takes the total from the paging data, because the list itself may hold only one page of the
    // purchases.
    const int purchasesBefore =
        int(VornApiClient::extractPagination(await(api->get(ApiPaths::purchases)).data()).total);

    PosPurchaseFlow flow(api);
    QSignalSpy saved(&flow, &PosPurchaseFlow::saved);
    await(flow.loadOptions());
    QVERIFY(!flow.error());
    QVERIFY(flow.warehouseId() && flow.supplierId());
    // The barcode with Enter takes product 5 straight into a line, as a scan would.
    await(flow.search(vjson::textOf(seeded["barcode"]), true));
    QCOMPARE(flow.lines().size(), 1);
    QCOMPARE(flow.editQuantity(flow.lines()[0].key, QStringLiteral("24")), PosPurchaseFlow::Edit::taken);
    // Answers are lost: every retry carries the same purchase number and books nothing more.
    QVERIFY(
        await(api->post(QStringLiteral("/__admin/faults"),
                        Json{{"path", "/api/purchases"}, {"count", everyAnswerLost ? 1000 : 1}, {"drop_after", true}}))
            .ok());
    await(flow.save({}));
    if (everyAnswerLost) {
        // Booked, but the page cannot know: it says so rather than reporting a failure.
        QCOMPARE(saved.size(), 0);
        QVERIFY(flow.error() && flow.error()->contains(QStringLiteral("未能确认")));
        // Ends the fault before saving again, otherwise that answer would be lost too.
        QVERIFY(await(api->del(QStringLiteral("/__admin/faults?path=/api/purchases"))).ok());
        await(flow.save({}));
    }
    QCOMPARE(saved.size(), 1);
    // Booking twice would give 48 more instead of 24, and the purchase count would rise by two.
    QCOMPARE(stockOf(5), before + 24);
    QCOMPARE(int(VornApiClient::extractPagination(await(api->get(ApiPaths::purchases)).data()).total),
             purchasesBefore + 1);

    // The same number again answers the booked order; other contents under it are refused.
    Json again = flow.request().toJson();
    // The flow still holds its lines and number after the save, so the body built from it is the
    // booked order again.
    ApiPostOptions idempotent;
    idempotent.idempotent = true;
    QVERIFY(await(api->post(ApiPaths::purchases, again, idempotent)).ok());
    again["items"][0]["quantity"] = 25;
    // Subtotal and total are changed along with the quantity, so the order still adds up and the
    // 409 can only come from the reused number.
    again["items"][0]["subtotal"] = flow.lines()[0].price * 25;
    again["total_amount"] = again["items"][0]["subtotal"];
    QCOMPARE(await(api->post(ApiPaths::purchases, again)).error()->status, std::optional<int>(409));
    // Neither the repeated order nor the refused one has moved the stock.
    QCOMPARE(stockOf(5), before + 24);
}

// No widgets are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestPurchaseFlow)
#include "tst_purchase_flow.moc"
