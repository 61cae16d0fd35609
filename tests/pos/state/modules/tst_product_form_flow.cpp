/*
 * Puts the product form's flow through its checks, the request bodies it builds and the way
 * refusals come back. Most cases script an answer, set texts by field key, await save() or
 * loadCategories(), and only then read the flow's state and the requests the server recorded. The
 * last two cases sign a manager in to the demo back office, so its own rules decide what is stored
 * or refused. Functions ending in _data hold the inputs and expected texts for the test of the
 * same name.
 */
#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "pos/state/modules/pos_product_form_flow.h"

#include "office_fixture.h"
#include "scripted_server.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

// Parses JSON as an office answer would be parsed, so keys can be left out: the edit test's record
// has no barcode, spec or status, and the form sends "", "" and true for them.
ManagedProductRow row(const char *json)
{
    return ManagedProductRow::fromJson(vjson::parse(QByteArray(json)));
}

// Reads the seed file whose path is compiled in as VORN_SEED_FILE. officeFieldErrors() takes a
// barcode from it, so the test follows the seed when that changes.
Json seed()
{
    QFile f(QStringLiteral(VORN_SEED_FILE));
    f.open(QIODevice::ReadOnly);
    return vjson::parse(f.readAll());
}

} // namespace

// The product form without its widgets: the checks, what is sent, and the server's refusals under
// their fields; against a scripted server and against the demo back office.
class TestProductFormFlow final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each data row, not just around each test function.
    void init();
    void cleanup();

    void validation_data();
    void validation();
    void newProductDraft();
    void editKeepsWhatWasNotTouched_data();
    void editKeepsWhatWasNotTouched();
    void categories();
    void refusalsGoUnderTheirFields_data();
    void refusalsGoUnderTheirFields();
    void officeCreateEditKeepsRemark();
    void officeFieldErrors();

private:
    // Members are destroyed in reverse order, so the client goes before the server whose address
    // it was given.
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
};

void TestProductFormFlow::initTestCase()
{
    OfficeFixture::seededTemplate();
}

void TestProductFormFlow::init()
{
    // A new server for each row starts with no recorded requests, which is why the tests can
    // demand exactly zero or exactly one.
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Shortens the wait between retries to a 2 ms base, so cases with a 500 answer do not slow the
    // run.
    _api->setRetryBaseDelay(2ms);
}

void TestProductFormFlow::cleanup()
{
    // Same order as the members' own destruction: client first, while its server still exists.
    _api.reset();
    _server.reset();
}

// Each row breaks one field and leaves the other two valid, because validation() also demands that
// the other fields stay without a message.
void TestProductFormFlow::validation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("retail");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank name") << "  "
                                << "5"
                                << ""
                                << "name"
                                << "请输入商品名称";
    QTest::newRow("no retail price") << "水"
                                     << ""
                                     << ""
                                     << "retail_price"
                                     << "请输入零售价";
    // A retail price that is no number gets the same text as a missing one; the cost has a text of
    // its own, since it may be left empty.
    QTest::newRow("retail abc") << "水"
                                << "abc"
                                << ""
                                << "retail_price"
                                << "请输入零售价";
    QTest::newRow("retail negative") << "水"
                                     << "-5"
                                     << ""
                                     << "retail_price"
                                     << "不能为负";
    QTest::newRow("cost not a number") << "水"
                                       << "5"
                                       << "1..2"
                                       << "cost_price"
                                       << "请输入有效的进价";
    // The spaces around -1 matter: the row expects the message for negatives, so the number must
    // be read despite them.
    QTest::newRow("cost negative") << "水"
                                   << "5"
                                   << " -1 "
                                   << "cost_price"
                                   << "不能为负";
}

void TestProductFormFlow::validation()
{
    QFETCH(QString, name);
    QFETCH(QString, retail);
    QFETCH(QString, cost);
    QFETCH(QString, field);
    // No product means a new one. The flow borrows the client through a raw pointer; as a local it
    // is gone before cleanup() drops the client.
    PosProductFormFlow flow(std::nullopt, 1, _api.get());
    flow.setText(QStringLiteral("name"), name);
    flow.setText(QStringLiteral("retail_price"), retail);
    flow.setText(QStringLiteral("cost_price"), cost);
    await(flow.save());
    QTEST(flow.fieldError(field), "message");
    // Only the field at fault says so.
    for (const QString &other : PosProductFormFlow::kFields)
        if (other != field)
            QCOMPARE(flow.fieldError(other), QString());
    // A save stopped by the checks must end fully: not under way, not done, and with no request
    // sent.
    QVERIFY(!flow.saving());
    QVERIFY(!flow.saved());
    QCOMPARE(_server->requests().size(), 0);
    // Put right, the messages go.
    flow.setText(QStringLiteral("name"), QStringLiteral("水"));
    flow.setText(QStringLiteral("retail_price"), QStringLiteral("5"));
    // The cost may be empty, so clearing it also mends the two cost rows.
    flow.setText(QStringLiteral("cost_price"), QString());
    QVERIFY(flow.validate());
    QCOMPARE(flow.fieldError(field), QString());
}

void TestProductFormFlow::newProductDraft()
{
    // Answers any POST to this path with success, so the body is judged only by the comparison
    // below.
    _server->on("POST", "/products", ScriptedReply::json(200, R"({"data":{"id":77}})"));
    PosProductFormFlow flow(std::nullopt, 4, _api.get());
    QVERIFY(!flow.isEdit());
    // A new form starts with the default unit already in its field.
    QCOMPARE(flow.text(QStringLiteral("unit")), QStringLiteral("件"));
    QVERIFY(flow.enabled());
    flow.setText(QStringLiteral("name"), QStringLiteral("  冷泡茶 "));
    flow.setText(QStringLiteral("barcode"), QStringLiteral(" 6977000000017"));
    // Blanks the default unit on purpose: the body must carry 件 again rather than an empty text.
    flow.setText(QStringLiteral("unit"), QStringLiteral("  "));
    // Three decimals have to reach the server as typed, not rounded to 12.35 or 12.34.
    flow.setText(QStringLiteral("retail_price"), QStringLiteral("12.345"));
    flow.setText(QStringLiteral("desc_cn"), QStringLiteral(" 冷藏保存 \n"));
    flow.setEnabled(false);
    // A spy counts only signals sent after it is made, so it has to stand before save().
    QSignalSpy saved(&flow, &PosProductFormFlow::productSaved);
    await(flow.save());
    QCOMPARE(saved.size(), 1);
    QVERIFY(flow.saved());
    const QList<ReceivedRequest> sent = _server->requestsTo("POST", "/products");
    QCOMPARE(sent.size(), 1);
    // Keys in this order; blank texts trimmed, an empty unit the default one, an empty cost 0.
    QCOMPARE(vjson::parse(sent[0].body).dump(), Json::parse(R"({"store_id":4,"name":"冷泡茶","barcode":"6977000000017",
        "product_code":"","spec":"","unit":"件","cost_price":0.0,"retail_price":12.345,"desc_cn":"冷藏保存",
        "status":false})")
                                                    .dump());
}

void TestProductFormFlow::editKeepsWhatWasNotTouched_data()
{
    // An empty text or a category of 0 means the test leaves that field alone.
    QTest::addColumn<QString>("retail");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<qint64>("category");
    QTest::addColumn<QByteArray>("expected");
    // The start of the body is the same in both rows. Keys the record lacks go out as empty texts.
    const QByteArray head = R"({"store_id":1,"name":"水","barcode":"","product_code":"P1","spec":"","unit":"瓶",)";
    // Untouched values go back as the record had them: the cost as 2, not 2.0, and the remark with
    // its outer spaces. There is no category_id, although the product has category 2.
    QTest::newRow("untouched") << QString() << QString() << qint64(0)
                               << head + R"("cost_price":2,"retail_price":3.805,"desc_cn":" 常温 ","status":true})";
    // Edited values follow the rules for typed text: "4" becomes 4.0 and "冷藏 " loses its space.
    // The chosen category is now sent, as the last key, while the untouched cost is still the
    // stored 2.
    QTest::newRow("edited") << "4"
                            << "冷藏 " << qint64(5)
                            << head + R"("cost_price":2,"retail_price":4.0,"desc_cn":"冷藏","status":true,
                                          "category_id":5})";
}

void TestProductFormFlow::editKeepsWhatWasNotTouched()
{
    QFETCH(QString, retail);
    QFETCH(QString, remark);
    QFETCH(qint64, category);
    QFETCH(QByteArray, expected);
    _server->on("PUT", "/products/12", ScriptedReply::json(200, R"({"data":{}})"));
    const ManagedProductRow product = row(R"({"id":12,"name":"水","product_code":"P1","unit":"瓶","cost_price":2,
        "retail_price":3.805,"category_id":2,"desc_cn":" 常温 "})");
    PosProductFormFlow flow(product, 1, _api.get());
    QVERIFY(flow.isEdit());
    // As shown: a price with every decimal it has, the remark as stored.
    QCOMPARE(flow.text(QStringLiteral("retail_price")), QStringLiteral("3.805"));
    // Prices are shown with at least two decimals, so 2 reads 2.00 while 3.805 keeps its third.
    // Sending the shown text back would change the stored value, which the untouched row rules
    // out.
    QCOMPARE(flow.text(QStringLiteral("cost_price")), QStringLiteral("2.00"));
    QCOMPARE(flow.text(QStringLiteral("desc_cn")), QStringLiteral(" 常温 "));
    // The product's own category is shown, yet it is sent only after chooseCategory().
    QCOMPARE(flow.shownCategory(), std::optional<qint64>(2));
    if (!retail.isEmpty())
        flow.setText(QStringLiteral("retail_price"), retail);
    if (!remark.isEmpty())
        flow.setText(QStringLiteral("desc_cn"), remark);
    if (category)
        flow.chooseCategory(category);
    await(flow.save());
    QVERIFY(flow.saved());
    const QList<ReceivedRequest> sent = _server->requestsTo("PUT", "/products/12");
    QCOMPARE(sent.size(), 1);
    // Parsing and dumping both sides removes differences in spacing only; key order and 2 against
    // 2.0 still count.
    QCOMPARE(vjson::parse(sent[0].body).dump(), Json::parse(expected.toStdString()).dump());
}

void TestProductFormFlow::categories()
{
    _server->on("GET", "/categories",
                ScriptedReply::json(200, R"({"data":[{"id":1,"name":"饮料"},{"id":"2","name":"日化"}]})"));
    PosProductFormFlow flow(std::nullopt, 1, _api.get());
    QSignalSpy loaded(&flow, &PosProductFormFlow::categoriesLoaded);
    await(flow.loadCategories());
    QCOMPARE(loaded.size(), 1);
    // The second id arrives as the text "2" and must come out as the number 2.
    QCOMPARE(flow.categories(), (QList<CategoryRow>{{1, QStringLiteral("饮料")}, {2, QStringLiteral("日化")}}));
    // Loading the list chooses nothing for a new product.
    QCOMPARE(flow.shownCategory(), std::nullopt);
    // A failed list leaves what there was.
    _server->on("GET", "/categories", ScriptedReply::json(500, "{}"));
    await(flow.loadCategories());
    // A failed load sends no categoriesLoaded, so the count stays at one.
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(flow.categories().size(), 2);
}

void TestProductFormFlow::refusalsGoUnderTheirFields_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("retail");
    QTest::addColumn<QString>("error");
    // Only the first text of a field's list is used; 第二条 appears nowhere. error() gives the
    // barcode's text, though retail_price stands first in the body, and passes over the general
    // message.
    QTest::newRow("two fields") << 422 << QByteArray(R"({"message":"数据有误","errors":{"retail_price":["请填写零售价"],
                                      "barcode":["条码已被其他商品使用","第二条"]}})")
                                << "条码已被其他商品使用"
                                << "请填写零售价"
                                << "条码已被其他商品使用";
    // With no field to stand under, the text must reach error(), or the user would not see why the
    // save was refused.
    QTest::newRow("a field the form does not have")
        << 422 << QByteArray(R"({"message":"数据有误","errors":{"store_id":["门店不存在"]}})") << ""
        << ""
        << "门店不存在";
    // With neither fields nor a message in the body, error() falls back to a fixed text.
    QTest::newRow("no fields") << 500 << QByteArray("{}") << ""
                               << ""
                               << "服务暂时不可用，请稍后重试";
}

void TestProductFormFlow::refusalsGoUnderTheirFields()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    _server->on("POST", "/products", ScriptedReply::json(status, body));
    PosProductFormFlow flow(std::nullopt, 1, _api.get());
    flow.setText(QStringLiteral("name"), QStringLiteral("水"));
    flow.setText(QStringLiteral("retail_price"), QStringLiteral("5"));
    await(flow.save());
    QVERIFY(!flow.saved());
    QVERIFY(!flow.saving());
    QTEST(flow.fieldError(QStringLiteral("barcode")), "barcode");
    QTEST(flow.fieldError(QStringLiteral("retail_price")), "retail");
    // The key the form does not know must not turn up as a field error either.
    QCOMPARE(flow.fieldError(QStringLiteral("store_id")), QString());
    QTEST(flow.error().value_or(QString()), "error");
    // The next try starts clean.
    QVERIFY(flow.validate());
    // Server refusals are dropped by validate() just like the form's own messages.
    QCOMPARE(flow.fieldError(QStringLiteral("barcode")), QString());
}

// Creates a product, reads it back by barcode, edits only its name and reads it again, so each
// value is compared as the office stored it.
void TestProductFormFlow::officeCreateEditKeepsRemark()
{
    OfficeFixture office;
    auto till = office.till(QStringLiteral("m"));
    QVERIFY(OfficeFixture::signIn(till.get(), QStringLiteral("manager")));
    // The client belongs to the till, so the till has to outlive both forms.
    VornApiClient *api = till->api();
    PosProductFormFlow form(std::nullopt, 1, api);
    await(form.loadCategories());
    // Guards the index 1 used below to choose the second category.
    QVERIFY(form.categories().size() > 1);
    form.setText(QStringLiteral("name"), QStringLiteral("测试 冷泡茶"));
    form.setText(QStringLiteral("barcode"), QStringLiteral("6977000000017"));
    form.setText(QStringLiteral("retail_price"), QStringLiteral("12.345"));
    form.setText(QStringLiteral("desc_cn"), QStringLiteral("冷藏保存"));
    form.chooseCategory(form.categories()[1].id);
    await(form.save());
    QVERIFY2(form.saved(), qPrintable(form.error().value_or(QString())));

    const ApiResult found =
        await(api->get(ApiPaths::products, {{QStringLiteral("search"), QStringLiteral("6977000000017")}}));
    const QList<Json> rows = VornApiClient::extractList(found.data());
    // Exactly one hit shows that the barcode was free before and that one save made one product.
    QCOMPARE(rows.size(), 1);
    const ManagedProductRow created = ManagedProductRow::fromJson(rows.first());
    QCOMPARE(created.remark, QStringLiteral("冷藏保存"));
    // QCOMPARE on doubles tolerates only a tiny relative error, so a price rounded to 12.35 would
    // fail.
    QCOMPARE(created.retailPrice, 12.345);
    QCOMPARE(created.categoryId, std::optional<qint64>(2));

    // Editing only the name keeps the remark, the 3-decimal price and the category.
    PosProductFormFlow edit(created, 1, api);
    QCOMPARE(edit.text(QStringLiteral("desc_cn")), QStringLiteral("冷藏保存"));
    QCOMPARE(edit.text(QStringLiteral("retail_price")), QStringLiteral("12.345"));
    edit.setText(QStringLiteral("name"), QStringLiteral("测试 冷泡茶 大瓶"));
    // The draft carries no category because none was chosen in this form; the last check shows
    // that the office then keeps the stored one.
    QVERIFY(!edit.draft().categoryId);
    await(edit.save());
    QVERIFY(edit.saved());
    const ApiResult after = await(api->get(ApiPaths::product(created.id)));
    const ManagedProductRow edited = ManagedProductRow::fromJson(after.data()["data"]);
    QCOMPARE(edited.name, QStringLiteral("测试 冷泡茶 大瓶"));
    QCOMPARE(edited.remark, QStringLiteral("冷藏保存"));
    QCOMPARE(edited.retailPrice, 12.345);
    QCOMPARE(edited.categoryId, std::optional<qint64>(2));
}

// Two faults in one save, so the office's single answer has to be spread over two fields.
void TestProductFormFlow::officeFieldErrors()
{
    OfficeFixture office;
    auto till = office.till(QStringLiteral("m"));
    QVERIFY(OfficeFixture::signIn(till.get(), QStringLiteral("manager")));
    // The barcode of the second seeded product, which the office already holds.
    const QString taken = vjson::textOf(seed()["products"][1]["barcode"]);
    PosProductFormFlow form(std::nullopt, 1, till->api());
    form.setText(QStringLiteral("name"), QStringLiteral("重复条码"));
    form.setText(QStringLiteral("barcode"), taken);
    // A readable, non-negative number passes the form's own checks, so this refusal comes from the
    // office.
    form.setText(QStringLiteral("retail_price"), QStringLiteral("99999999999"));
    await(form.save());
    QVERIFY(!form.saved());
    QCOMPARE(form.fieldError(QStringLiteral("barcode")), QStringLiteral("条码已被其他商品使用"));
    QCOMPARE(form.fieldError(QStringLiteral("retail_price")), QStringLiteral("请填写零售价"));
    QVERIFY(form.error().has_value());
    QVERIFY(!form.saving());
}

// Supplies a main() with an event loop but no GUI. The .moc include below is needed because the
// Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestProductFormFlow)
#include "tst_product_form_flow.moc"
