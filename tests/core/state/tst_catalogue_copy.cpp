// The local catalogue copy against the demo back office in process and a real SQLite file.
#include "core/scan/vorn_barcode_api.h"
#include "core/state/vorn_catalogue_api.h"
#include "core/state/vorn_catalogue_copy.h"
#include "core/util/json_num.h"
#include "pos/state/pos_line_builder.h"

#include "office_fixture.h"
#include "scripted_server.h"

#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

// Seed codes: a plain product, a variant, a case of twelve and a variant's case of six.
const QString kPlain = QStringLiteral("6901459040873");
// The two variant codes belong to one product, 213, but to different variants: this one to 21300
// and the case to 21301.
const QString kVariant = QStringLiteral("6900000001004");
const QString kCase = QStringLiteral("6934853936022");
const QString kVariantCase = QStringLiteral("6900000001967");

// A catalogue of the till's shapes from a scripted server.
void scriptSmallCatalogue(ScriptedServer &server, const QByteArray &products)
{
    server.on("GET", "/categories", ScriptedReply::json(200, R"({"data":[{"id":1,"name":"饮料"}]})"));
    server.on("GET", "/product-combos",
              ScriptedReply::json(200, R"({"data":{"items":[],"meta":{"current_page":1,"last_page":1}}})"));
    // The body is served unchanged, so a test chooses the rows and also their envelope: a bare
    // list under data, or items with page meta.
    server.on("GET", "/products", ScriptedReply::json(200, products));
    server.on("GET", "/pos/customers", ScriptedReply::json(200, R"({"data":[{"id":9,"name":"散客甲"}]})"));
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function and each row of its data
// table, so no test sees a copy made by another. In most tests the till fills the copy from the
// running office, the office is destroyed, and the same reads are repeated through the till's API
// objects. An answer with offlineAsOf set came from the copy; one without it did not.
class TestCatalogueCopy final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void copiesAndAnswersWhenTheServerIsDown();
    void codesAnswerFromTheCopy_data();
    void codesAnswerFromTheCopy();
    void searchesByNameAndCode_data();
    void searchesByNameAndCode();
    void customersFromTheCopy();
    void serverAnswerWinsWhenUp();
    void interruptedCopyKeepsThePrevious();
    void wrongShapedRowsAreSkippedAndCounted();
    void fullDiskKeepsThePrevious();
    void sharedCodeAnswersTheFirstById();
    void belongsToOneAddressAndStore();
    void noteText();

private:
    void _copyAndStop();

    // Members are destroyed in reverse order, so the copy goes before the till and the till before
    // the office, as in cleanup().
    std::unique_ptr<OfficeFixture> _office;
    std::unique_ptr<AppScope> _till;
    std::unique_ptr<VornCatalogueCopy> _copy;
};

void TestCatalogueCopy::init()
{
    _office = std::make_unique<OfficeFixture>();
    _till = _office->till(QStringLiteral("till"));
    QVERIFY(OfficeFixture::signIn(_till.get()));
    // The file lies in the office's directory. fullDiskKeepsThePrevious() measures it under this
    // same name, so the two must change together.
    _copy = std::make_unique<VornCatalogueCopy>(_office->dir.filePath(QStringLiteral("pos_catalogue.db")));
}

void TestCatalogueCopy::cleanup()
{
    // The order runs from user to provider: the copy's file lies in the office's directory, and
    // the office made the till.
    _copy.reset();
    _till.reset();
    _office.reset();
}

// Fills the copy while the office is up, then takes the office away. The till object stays,
// because its address and store id are still needed to find the copy that belongs to it.
void TestCatalogueCopy::_copyAndStop()
{
    const CatalogueCopyReport report = await(_copy->copyFrom(_till->api()));
    QVERIFY2(report.ok, qPrintable(report.error));
    // The server goes away: every request now fails without an answer.
    _office->office.reset();
}

void TestCatalogueCopy::copiesAndAnswersWhenTheServerIsDown()
{
    const CatalogueCopyReport report = await(_copy->copyFrom(_till->api()));
    QVERIFY2(report.ok, qPrintable(report.error));
    // The number depends on the fixture's seed data, so adding or removing a seed product changes
    // it.
    QCOMPARE(report.products, 213);
    QCOMPARE(report.skipped, 0);
    QVERIFY(report.customers > 0);
    QVERIFY(_copy->copiedAt(_till->api()->baseUrl(), _till->api()->storeId()));
    VornCatalogueApi reads(_till->api(), _copy.get());
    // This answer is kept as the reference for the offline page below, so it has to be read before
    // the office is destroyed.
    const CatalogueAnswer<CatalogueProduct> served = await(reads.products({}));
    QVERIFY(served.ok() && !served.offlineAsOf);
    _office->office.reset();

    // The same first page, stock figures of the store's warehouse included, from the copy.
    const CatalogueAnswer<CatalogueProduct> page = await(reads.products({}));
    QVERIFY(page.ok());
    QVERIFY(page.offlineAsOf);
    // The copy holds 213 products but answers the default query with one page of 60.
    QCOMPARE(page.rows.size(), 60);
    // Rows are compared by position, so the copy must also return them in the server's order.
    for (int i = 0; i < page.rows.size(); ++i)
        QCOMPARE(page.rows[i].row, served.rows[i].row);
    const CatalogueAnswer<CategoryRow> categories = await(reads.categories());
    QVERIFY(categories.offlineAsOf);
    QVERIFY(categories.rows.size() > 3);
    const CatalogueAnswer<ComboRow> combos = await(reads.combos());
    QVERIFY(combos.offlineAsOf);
    QVERIFY(!combos.rows.isEmpty());
    QCOMPARE(combos.rows.first().name, QStringLiteral("早餐套餐"));
    // Category filter from the copy.
    CatalogueProductQuery drinks;
    drinks.categoryId = categories.rows.first().id;
    const CatalogueAnswer<CatalogueProduct> filtered = await(reads.products(drinks));
    // Without this check an empty result would pass, since the loop below would compare nothing.
    QVERIFY(!filtered.rows.isEmpty());
    for (const CatalogueProduct &p : filtered.rows)
        QCOMPARE(jsonInt(vjson::at(p.source, "category_id")), categories.rows.first().id);
}

void TestCatalogueCopy::codesAnswerFromTheCopy_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<qint64>("productId");
    // Zero means no variant. The test turns a missing variantId of the hit into 0, and the cart
    // line must carry 0 too.
    QTest::addColumn<qint64>("variantId");
    QTest::addColumn<QString>("unitName");
    QTest::addColumn<double>("price");

    QTest::newRow("plain") << kPlain << qint64(1) << qint64(0) << QStringLiteral("瓶") << 3.8;
    // A product's own code must lead to the same product, unit and price as its barcode.
    QTest::newRow("product code") << QStringLiteral("P00001") << qint64(1) << qint64(0) << QStringLiteral("瓶") << 3.8;
    QTest::newRow("variant") << kVariant << qint64(213) << qint64(21300) << QStringLiteral("双") << 9.9;
    // A case is charged as price × unit_rate.
    QTest::newRow("case of twelve") << kCase << qint64(1) << qint64(0) << QStringLiteral("箱") << 45.6;
    // The case of twelve costs 3.8 × 12 = 45.6 and this one 12.9 × 6 = 77.4. The hit has to keep
    // both the case unit and variant 21301.
    QTest::newRow("a variant's case of six")
        << kVariantCase << qint64(213) << qint64(21301) << QStringLiteral("盒") << 12.9 * 6;
}

void TestCatalogueCopy::codesAnswerFromTheCopy()
{
    QFETCH(QString, code);
    QFETCH(qint64, productId);
    QFETCH(qint64, variantId);
    QFETCH(QString, unitName);
    QFETCH(double, price);
    _copyAndStop();
    const VornScanResult result = await(VornBarcodeApi(_till->api(), _copy.get()).resolve(code));
    // The unreachable server does not count as an error when the copy can answer; offlineAsOf
    // tells the two situations apart.
    QVERIFY(!result.error);
    QVERIFY(result.offlineAsOf);
    QVERIFY(result.hit && result.hit->hasProduct());
    QCOMPARE(result.hit->productRow().id, productId);
    QCOMPARE(result.hit->variantId.value_or(0), variantId);
    // The hit becomes a cart line here, so the test also covers whether a hit from the copy
    // carries all that the unit name and case price are built from.
    const CartLine line = PosLineBuilder::match(*result.hit, PosLineMatchOptions{});
    QCOMPARE(line.unitName, unitName);
    // QCOMPARE allows a tiny relative difference between doubles, so a computed 3.8 × 12 need not
    // equal 45.6 bit for bit.
    QCOMPARE(line.price, price);
    QCOMPARE(line.variantId, variantId);
}

void TestCatalogueCopy::searchesByNameAndCode_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("expect");

    QTest::newRow("name, indexed") << QStringLiteral("矿泉水") << QStringLiteral("农夫山泉 矿泉水 550ml");
    // A two-character term must be found as well, so the search cannot rest only on an index that
    // needs three characters or more.
    QTest::newRow("two characters") << QStringLiteral("可乐") << QStringLiteral("农夫山泉 可乐 330ml");
    // The name holds "550ml" in small letters, so Latin letters have to match regardless of case.
    QTest::newRow("latin, any case") << QStringLiteral("550ML") << QStringLiteral("农夫山泉 矿泉水 550ml");
    // These are the last ten digits of kPlain, so a match inside the code must count, not just one
    // at its start.
    QTest::newRow("part of a barcode") << QStringLiteral("1459040873") << QStringLiteral("农夫山泉 矿泉水 550ml");
}

void TestCatalogueCopy::searchesByNameAndCode()
{
    QFETCH(QString, search);
    QFETCH(QString, expect);
    _copyAndStop();
    CatalogueProductQuery query;
    query.search = search;
    const CatalogueAnswer<CatalogueProduct> found = await(VornCatalogueApi(_till->api(), _copy.get()).products(query));
    QVERIFY(found.offlineAsOf);
    QStringList names;
    for (const CatalogueProduct &p : found.rows)
        names << p.row.name;
    // Other products may match the same term, so only the presence of the expected name is
    // checked, not its place or the number of rows. On failure the names found are printed.
    QVERIFY2(names.contains(expect), qPrintable(names.join(QLatin1Char(','))));
}

void TestCatalogueCopy::customersFromTheCopy()
{
    _copyAndStop();
    VornCatalogueApi reads(_till->api(), _copy.get());
    const CatalogueAnswer<PosCustomer> first = await(reads.customers(QString()));
    QVERIFY(first.offlineAsOf);
    // An empty term lists customers without a filter, and the copy limits that list to 30 rows.
    QCOMPARE(first.rows.size(), 30);
    // The start of a name, a run of digits and a code beginning with M must each put the same
    // customer first.
    for (const QString &term : {QStringLiteral("何超"), QStringLiteral("13253715"), QStringLiteral("M000001")}) {
        const CatalogueAnswer<PosCustomer> found = await(reads.customers(term));
        QVERIFY(!found.rows.isEmpty());
        QCOMPARE(found.rows.first().name, QStringLiteral("何超伟"));
        // Points and membership show that the copy keeps the customer's details and not just the
        // searchable text.
        QCOMPARE(found.rows.first().points, 880);
        QVERIFY(found.rows.first().isMember());
    }
}

void TestCatalogueCopy::serverAnswerWinsWhenUp()
{
    QVERIFY(await(_copy->copyFrom(_till->api())).ok);
    VornCatalogueApi reads(_till->api(), _copy.get());
    const CatalogueAnswer<CatalogueProduct> page = await(reads.products({}));
    QVERIFY(page.ok());
    // A usable copy exists at this point, yet offlineAsOf must stay empty: the copy is a fallback
    // and must not replace a live answer.
    QVERIFY(!page.offlineAsOf);
    const VornScanResult scan = await(VornBarcodeApi(_till->api(), _copy.get()).resolve(kPlain));
    QVERIFY(!scan.offlineAsOf);
    QVERIFY(scan.hit && scan.hit->hasProduct());
}

void TestCatalogueCopy::interruptedCopyKeepsThePrevious()
{
    QVERIFY(await(_copy->copyFrom(_till->api())).ok);
    // Kept to show that a failed run does not move the time of the copy, which would make old data
    // look fresh.
    const std::optional<QDateTime> before = _copy->copiedAt();
    // The connection drops on the product pages, after categories and combos were copied (Qt
    // resends once on a kept-alive connection, and the client retries: enough drops for all).
    _office->office->http().addFault(FaultRule{QStringLiteral("/api/products"), 20, 0, 0, true, false});
    const CatalogueCopyReport report = await(_copy->copyFrom(_till->api()));
    QVERIFY(!report.ok);
    // Only the start of the message is fixed, so the detail after it may vary.
    QVERIFY(report.error.startsWith(QStringLiteral("目录复制中断")));
    QCOMPARE(_copy->copiedAt(), before);
    // With the office gone, the reads below can succeed only from the earlier copy.
    _office->office.reset();
    // A case code is used because it needs the unit data to have survived as well as the product
    // itself.
    const VornScanResult scan = await(VornBarcodeApi(_till->api(), _copy.get()).resolve(kCase));
    QVERIFY(scan.hit && scan.hit->hasProduct());
    QCOMPARE(await(VornCatalogueApi(_till->api(), _copy.get()).products({})).rows.size(), 60);
}

void TestCatalogueCopy::wrongShapedRowsAreSkippedAndCounted()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    api.setRetryBaseDelay(1ms);
    // Of the six entries, ids 1 and 4 are usable. The text id, the list as a name, the text as
    // variants and the bare 7 are skipped, which gives 2 products and 4 skipped. A good row comes
    // last to show that copying goes on after bad ones.
    scriptSmallCatalogue(server, R"({"data":{"items":[
        {"id":1,"name":"好","barcode":"111","retail_price":2},
        {"id":"abc","name":"编号不是数"},
        {"id":2,"name":["名字是列表"]},
        {"id":3,"name":"规格不是列表","variants":"S"},
        7,
        {"id":4,"name":"也好","barcode":"444"}],"meta":{"current_page":1,"last_page":1}}})");
    // The expectation must be set before the copy runs, and the test fails if the warning never
    // appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("skipped 4 product rows")));
    const CatalogueCopyReport report = await(_copy->copyFrom(&api));
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.products, 2);
    QCOMPARE(report.skipped, 4);
    QVERIFY(_copy->byCode(QStringLiteral("444"))->hasProduct());
}

void TestCatalogueCopy::fullDiskKeepsThePrevious()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    scriptSmallCatalogue(server, R"({"data":[{"id":1,"name":"小目录","barcode":"111"}]})");
    QVERIFY(await(_copy->copyFrom(&api)).ok);
    // Room for little more than the small copy: the chain's catalogue does not fit.
    _copy->setMaxBytesForTest(QFileInfo(_office->dir.filePath(QStringLiteral("pos_catalogue.db"))).size() + 64 * 1024);
    const CatalogueCopyReport report = await(_copy->copyFrom(_till->api()));
    QVERIFY(!report.ok);
    QCOMPARE(report.error, QStringLiteral("磁盘空间不足，离线目录未更新，继续使用上一次的目录"));
    // The scripted client never got a store id, so its copy is looked up with none. The copy must
    // still belong to that server and not to the office whose copy failed.
    QVERIFY(_copy->copiedAt(api.baseUrl(), std::nullopt));
    QCOMPARE(_copy->byCode(QStringLiteral("111"))->productRow().name, QStringLiteral("小目录"));
}

void TestCatalogueCopy::sharedCodeAnswersTheFirstById()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    // The server sends id 7 before id 3, so an answer by order of arrival would give 7 and the
    // test would notice.
    scriptSmallCatalogue(server, R"({"data":[{"id":7,"name":"后来的","barcode":"555"},
        {"id":3,"name":"先有的","barcode":"555"}]})");
    QVERIFY(await(_copy->copyFrom(&api)).ok);
    // The warning is expected from the lookup, not from the copy, so it is announced between the
    // two.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("555 is shared by products 3 and 7")));
    const std::optional<VornScanHit> hit = _copy->byCode(QStringLiteral("555"));
    QVERIFY(hit && hit->hasProduct());
    QCOMPARE(hit->productRow().id, 3);
}

void TestCatalogueCopy::belongsToOneAddressAndStore()
{
    QVERIFY(await(_copy->copyFrom(_till->api())).ok);
    const std::optional<qint64> store = _till->api()->storeId();
    QVERIFY(store);
    // Address and store are changed one at a time, so each is shown to be enough to refuse the
    // copy.
    QVERIFY(!_copy->copiedAt(_till->api()->baseUrl(), *store + 1));
    QVERIFY(!_copy->copiedAt(QStringLiteral("http://elsewhere/api"), store));
    // Another store's till gets no answer from this copy.
    _office->office.reset();
    _till->api()->setStoreId(*store + 1);
    const CatalogueAnswer<CatalogueProduct> page = await(VornCatalogueApi(_till->api(), _copy.get()).products({}));
    // With no server and a copy of another store, the read must fail openly instead of showing
    // that store's prices and stock.
    QVERIFY(!page.ok());
    QVERIFY(!page.offlineAsOf);
    const VornScanResult scan = await(VornBarcodeApi(_till->api(), _copy.get()).resolve(kPlain));
    QVERIFY(scan.error);
}

void TestCatalogueCopy::noteText()
{
    // The single-digit hour shows that the time is padded to 09:05. The date does not appear in
    // either note.
    const QDateTime at(QDate(2026, 12, 18), QTime(9, 5));
    QCOMPARE(VornCatalogueApi::offlineNote(at), QStringLiteral("离线目录 · 更新于 09:05"));
    QCOMPARE(VornCatalogueApi::stockNote(at), QStringLiteral("库存为 09:05 时的数量"));
}

QTEST_GUILESS_MAIN(TestCatalogueCopy)
#include "tst_catalogue_copy.moc"
