// The local catalogue copy against the demo back office in process and a real SQLite file.
#include "core/catalogue/catalogue_api.h"
#include "core/catalogue/vorn_barcode_api.h"
#include "core/catalogue/vorn_catalogue_copy.h"
#include "core/util/json_num.h"
#include "platform/local_database.h"
#include "pos/state/sale/pos_line_builder.h"
#include "pos/state/sale/pos_offline_queue.h"

#include "office_fixture.h"
#include "scripted_server.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

// Seed codes: a plain product, a variant, a case of twelve and a variant's case of six.
const QString kPlain = QStringLiteral("6901459040873");
const QString kVariant = QStringLiteral("6900000001004");
const QString kCase = QStringLiteral("6934853936022");
const QString kVariantCase = QStringLiteral("6900000001967");

// A catalogue of the till's shapes from a scripted server.
void scriptSmallCatalogue(ScriptedServer &server, const QByteArray &products,
                          const QByteArray &customers = R"({"data":[{"id":9,"name":"散客甲"}]})")
{
    server.on("GET", "/categories", ScriptedReply::json(200, R"({"data":[{"id":1,"name":"饮料"}]})"));
    server.on("GET", "/product-combos",
              ScriptedReply::json(200, R"({"data":{"items":[],"meta":{"current_page":1,"last_page":1}}})"));
    server.on("GET", "/products", ScriptedReply::json(200, products));
    server.on("GET", "/pos/customers", ScriptedReply::json(200, customers));
}

// The standing product list of a FollowedTill: one product with code 111, so a lookup of 555 can
// only succeed from another server's catalogue.
const QByteArray kOneProduct = R"({"data":[{"id":1,"name":"小目录","barcode":"111"}]})";

// A till that follows its session on a clock of the test's, against a scripted server with two
// stores; the server can go quiet (every connection dropped).
struct FollowedTill {
    // Scripts every route first and follows the session last, so the copy finds a complete server
    // once someone signs in. Following alone copies nothing; tests sign in and advance the clock
    // themselves.
    explicit FollowedTill(const QString &dir)
        : api(server.baseUrl())
        , prefs(dir + QStringLiteral("/followed.ini"))
        , session(&api, &prefs, &creds)
        , copy(dir + QStringLiteral("/followed-catalogue.db"))
    {
        api.setRetryBaseDelay(1ms);
        goQuiet(false);
        server.on("POST", "/login", ScriptedReply::json(200, R"({"token":"t1","user":{"id":3,"name":"李收银"},
            "stores":[{"id":1,"name":"一店"},{"id":2,"name":"二店"}]})"));
        server.on("GET", "/desktop/bootstrap", ScriptedReply::json(200, R"({"data":{}})"));
        // Reached for routes without a standing answer. When quiet is off it returns nothing and
        // so leaves the request to the server's own handling.
        server.setHandler([this](const ReceivedRequest &) -> std::optional<ScriptedReply> {
            return quiet ? std::optional(ScriptedReply::dropped()) : std::nullopt;
        });
        copy.follow(&api, &session, &clock);
    }

    bool signIn() { return await(session.login(QStringLiteral("cashier"), QStringLiteral("pw"))); }
    // Every route answers from the handler while quiet: its standing answers step aside.
    void goQuiet(bool on)
    {
        quiet = on;
        if (!on) {
            scriptSmallCatalogue(server, kOneProduct);
            server.on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":77}})"));
            return;
        }
        // A standing answer would win over the handler, so these are removed for the drop to take
        // effect. Login and bootstrap keep theirs even while quiet.
        for (const char *route : {"/categories", "/product-combos", "/products", "/pos/customers"})
            server.off("GET", route);
        server.off("POST", "/pos/checkout");
    }
    // A copy asks for the categories once, so their requests serve as the number of copies
    // started. That holds only while a test reads no categories itself.
    int copiesStarted() const { return server.countOf("GET", "/categories"); }

    // The order matters: members are built from the top down and api needs the server's address at
    // once. They are destroyed in reverse, so copy goes before the clock, session and client it
    // follows.
    ScriptedServer server;
    VornApiClient api;
    Preferences prefs;
    MemoryCredentialStore creds;
    VornSession session;
    VornManualClock clock;
    VornCatalogueCopy copy;
    bool quiet = false;
};

} // namespace

// The earlier tests start each copy by hand with copyFrom, mostly from the fixture's office. From
// copiesOnTheClock on, a FollowedTill lets the copy decide for itself when to start, and the tests
// check when it does and when it does not.
class TestCatalogueCopy final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test and every data row, so each one starts with a new office, a signed-in
    // till and an empty catalogue file.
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
    void wrongShapedMembersAreSkippedAndCounted();
    void copiesAGeneratedCatalogue();
    void killedMidCopyKeepsThePrevious();
    void copiesOnTheClock();
    void copiesAfterReconnect_data();
    void copiesAfterReconnect();
    void switchStartsANewCopy_data();
    void switchStartsANewCopy();
    void storeSwitchDuringACopyStartsAgain();
    void failureIsToldOnce();

private:
    void _copyAndStop();

    std::unique_ptr<OfficeFixture> _office;
    std::unique_ptr<AppScope> _till;
    std::unique_ptr<VornCatalogueCopy> _copy;
};

void TestCatalogueCopy::init()
{
    _office = std::make_unique<OfficeFixture>();
    _till = _office->till(QStringLiteral("till"));
    QVERIFY(OfficeFixture::signIn(_till.get()));
    _copy = std::make_unique<VornCatalogueCopy>(_office->dir.filePath(QStringLiteral("pos_catalogue.db")));
}

void TestCatalogueCopy::cleanup()
{
    // The catalogue file lies in the office's directory and the till talks to the office, so the
    // office goes last. Qt calls this after a failed test too.
    _copy.reset();
    _till.reset();
    _office.reset();
}

// Gives the offline tests their starting point: a finished copy and no server. Only the inner
// office is dropped; the fixture stays, and with it the directory that holds the copy's file. A
// failed check here returns from this helper alone, so the calling test still runs on, already
// marked as failed.
void TestCatalogueCopy::_copyAndStop()
{
    const CatalogueCopyReport report = await(_copy->copyFrom(_till->api()));
    QVERIFY2(report.ok, qPrintable(report.error));
    // The server goes away: every request now fails without an answer.
    _office->office.reset();
}

// Reads the first page twice, once from the server and once from the copy, and compares them row
// by row.
void TestCatalogueCopy::copiesAndAnswersWhenTheServerIsDown()
{
    const CatalogueCopyReport report = await(_copy->copyFrom(_till->api()));
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.products, 213);
    QCOMPARE(report.skipped, 0);
    QVERIFY(report.customers > 0);
    // Asked with an address and a store, copiedAt answers only if the copy was made from both.
    QVERIFY(_copy->copiedAt(_till->api()->baseUrl(), _till->api()->storeId()));
    CatalogueApi reads(_till->api(), _copy.get());
    const CatalogueAnswer<CatalogueProduct> served = await(reads.products({}));
    // An unset offlineAsOf marks an answer that came from the server. This page is kept as the
    // yardstick for the one read from the copy.
    QVERIFY(served.ok() && !served.offlineAsOf);
    _office->office.reset();

    // The same first page, stock figures of the store's warehouse included, from the copy.
    const CatalogueAnswer<CatalogueProduct> page = await(reads.products({}));
    QVERIFY(page.ok());
    QVERIFY(page.offlineAsOf);
    // An empty query gives one page of 60, not all 213 products. The loop below indexes the served
    // page by the same count.
    QCOMPARE(page.rows.size(), 60);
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
    // Without this check an empty result would pass the loop below unnoticed.
    QVERIFY(!filtered.rows.isEmpty());
    for (const CatalogueProduct &p : filtered.rows)
        QCOMPARE(jsonInt(vjson::at(p.source, "category_id")), categories.rows.first().id);
}

void TestCatalogueCopy::codesAnswerFromTheCopy_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<qint64>("productId");
    // 0 means no variant, on the hit as well as on the cart line.
    QTest::addColumn<qint64>("variantId");
    QTest::addColumn<QString>("unitName");
    QTest::addColumn<double>("price");

    QTest::newRow("plain") << kPlain << qint64(1) << qint64(0) << QStringLiteral("瓶") << 3.8;
    QTest::newRow("product code") << QStringLiteral("P00001") << qint64(1) << qint64(0) << QStringLiteral("瓶") << 3.8;
    QTest::newRow("variant") << kVariant << qint64(213) << qint64(21300) << QStringLiteral("双") << 9.9;
    // A case is charged as price × unit_rate.
    QTest::newRow("case of twelve") << kCase << qint64(1) << qint64(0) << QStringLiteral("箱") << 45.6;
    // The variant's own price is multiplied, 12.9 × 6 = 77.4, not the product's.
    QTest::newRow("a variant's case of six")
        << kVariantCase << qint64(213) << qint64(21301) << QStringLiteral("盒") << 12.9 * 6;
}

// Follows a scan all the way to the till: the copy answers the code, and PosLineBuilder turns the
// hit into a cart line. Unit and price are checked on that line, since the multiplication by the
// unit rate shows only there.
void TestCatalogueCopy::codesAnswerFromTheCopy()
{
    QFETCH(QString, code);
    QFETCH(qint64, productId);
    QFETCH(qint64, variantId);
    QFETCH(QString, unitName);
    QFETCH(double, price);
    _copyAndStop();
    const VornScanResult result = await(VornBarcodeApi(_till->api(), _copy.get()).resolve(code));
    QVERIFY(!result.error);
    QVERIFY(result.offlineAsOf);
    QVERIFY(result.hit && result.hit->hasProduct());
    // The stock figures are as old as the copy, so the hit carries the copy's time as their date.
    QCOMPARE(result.hit->stockAsOf, result.offlineAsOf);
    QCOMPARE(result.hit->productRow().id, productId);
    QCOMPARE(result.hit->variantId.value_or(0), variantId);
    const CartLine line = PosLineBuilder::match(*result.hit, PosLineMatchOptions{});
    QCOMPARE(line.unitName, unitName);
    // QCOMPARE allows doubles a tiny relative difference, so 3.8 × 12 may differ from 45.6 in its
    // last bits.
    QCOMPARE(line.price, price);
    QCOMPARE(line.variantId, variantId);
}

void TestCatalogueCopy::searchesByNameAndCode_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("expect");

    QTest::newRow("name, indexed") << QStringLiteral("矿泉水") << QStringLiteral("农夫山泉 矿泉水 550ml");
    QTest::newRow("two characters") << QStringLiteral("可乐") << QStringLiteral("农夫山泉 可乐 330ml");
    // The seed spells it 550ml, so this row passes only if letter case is ignored.
    QTest::newRow("latin, any case") << QStringLiteral("550ML") << QStringLiteral("农夫山泉 矿泉水 550ml");
    // These are the last ten digits of the plain product's barcode, so the match may begin in the
    // middle of a code.
    QTest::newRow("part of a barcode") << QStringLiteral("1459040873") << QStringLiteral("农夫山泉 矿泉水 550ml");
}

void TestCatalogueCopy::searchesByNameAndCode()
{
    QFETCH(QString, search);
    QFETCH(QString, expect);
    _copyAndStop();
    CatalogueProductQuery query;
    query.search = search;
    const CatalogueAnswer<CatalogueProduct> found = await(CatalogueApi(_till->api(), _copy.get()).products(query));
    QVERIFY(found.offlineAsOf);
    QStringList names;
    for (const CatalogueProduct &p : found.rows)
        names << p.row.name;
    // The wanted product only has to be among the results; their order is left open. On failure
    // the names that were found are printed.
    QVERIFY2(names.contains(expect), qPrintable(names.join(QLatin1Char(','))));
}

void TestCatalogueCopy::customersFromTheCopy()
{
    _copyAndStop();
    CatalogueApi reads(_till->api(), _copy.get());
    const CatalogueAnswer<PosCustomer> first = await(reads.customers(QString()));
    QVERIFY(first.offlineAsOf);
    // A blank term lists customers from the start, 30 to a page, where products come 60 to a page.
    QCOMPARE(first.rows.size(), 30);
    // Three terms that have to reach the same member: part of the name, a run of digits and the
    // member code. The member must come first each time.
    for (const QString &term : {QStringLiteral("何超"), QStringLiteral("13253715"), QStringLiteral("M000001")}) {
        const CatalogueAnswer<PosCustomer> found = await(reads.customers(term));
        QVERIFY(!found.rows.isEmpty());
        QCOMPARE(found.rows.first().name, QStringLiteral("何超伟"));
        QCOMPARE(found.rows.first().points, 880);
        QVERIFY(found.rows.first().isMember());
    }
}

// Having a copy must not keep the till from asking the server. Both the product list and the
// barcode lookup prefer the live answer and leave offlineAsOf unset.
void TestCatalogueCopy::serverAnswerWinsWhenUp()
{
    QVERIFY(await(_copy->copyFrom(_till->api())).ok);
    CatalogueApi reads(_till->api(), _copy.get());
    const CatalogueAnswer<CatalogueProduct> page = await(reads.products({}));
    QVERIFY(page.ok());
    QVERIFY(!page.offlineAsOf);
    const VornScanResult scan = await(VornBarcodeApi(_till->api(), _copy.get()).resolve(kPlain));
    QVERIFY(!scan.offlineAsOf);
    QVERIFY(scan.hit && scan.hit->hasProduct());
}

void TestCatalogueCopy::interruptedCopyKeepsThePrevious()
{
    QVERIFY(await(_copy->copyFrom(_till->api())).ok);
    // Called without arguments, copiedAt gives the time of whatever copy is in use. If it is
    // unchanged after the failure, the half-made copy was never put into use.
    const std::optional<QDateTime> before = _copy->copiedAt();
    // The connection drops on the product pages, after categories and combos were copied (Qt
    // resends once on a kept-alive connection, and the client retries: enough drops for all).
    _office->office->http().addFault(FaultRule{QStringLiteral("/api/products"), 20, 0, 0, true, false});
    const CatalogueCopyReport report = await(_copy->copyFrom(_till->api()));
    QVERIFY(!report.ok);
    QVERIFY(report.error.startsWith(QStringLiteral("目录复制中断")));
    QCOMPARE(_copy->copiedAt(), before);
    _office->office.reset();
    // Both reads after the outage come from the first copy: a case code, which needs the codes as
    // well as the products, and a full first page.
    const VornScanResult scan = await(VornBarcodeApi(_till->api(), _copy.get()).resolve(kCase));
    QVERIFY(scan.hit && scan.hit->hasProduct());
    QCOMPARE(await(CatalogueApi(_till->api(), _copy.get()).products({})).rows.size(), 60);
}

void TestCatalogueCopy::wrongShapedRowsAreSkippedAndCounted()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    api.setRetryBaseDelay(1ms);
    // Two good rows surround four bad ones: a text as id, a list as name, a text as variants and a
    // bare number. That gives 2 products and 4 skipped.
    scriptSmallCatalogue(server, R"({"data":{"items":[
        {"id":1,"name":"好","barcode":"111","retail_price":2},
        {"id":"abc","name":"编号不是数"},
        {"id":2,"name":["名字是列表"]},
        {"id":3,"name":"规格不是列表","variants":"S"},
        7,
        {"id":4,"name":"也好","barcode":"444"}],"meta":{"current_page":1,"last_page":1}}})");
    // Has to stand before the copy that logs the warning. Qt fails the test if the expected
    // message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("skipped 4 product rows")));
    const CatalogueCopyReport report = await(_copy->copyFrom(&api));
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.products, 2);
    QCOMPARE(report.skipped, 4);
    // Code 444 belongs to the last row, so the bad rows before it did not end the page early.
    QVERIFY(_copy->byCode(QStringLiteral("444"))->hasProduct());
}

// The small copy comes from a scripted server and the large one from the office, so the address
// stamped on the copy tells which of them is in use afterwards.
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
    // The scripted client never signed in and has no store, so its copy is stamped with none.
    QVERIFY(_copy->copiedAt(api.baseUrl(), std::nullopt));
    QCOMPARE(_copy->byCode(QStringLiteral("111"))->productRow().name, QStringLiteral("小目录"));
}

void TestCatalogueCopy::sharedCodeAnswersTheFirstById()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    // The product with the higher id is listed first. Taking the first to arrive would give 7; the
    // lowest id gives 3.
    scriptSmallCatalogue(server, R"({"data":[{"id":7,"name":"后来的","barcode":"555"},
        {"id":3,"name":"先有的","barcode":"555"}]})");
    QVERIFY(await(_copy->copyFrom(&api)).ok);
    // Expected only now, after the copy has finished: the clash is reported when the code is
    // looked up.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("555 is shared by products 3 and 7")));
    const std::optional<VornScanHit> hit = _copy->byCode(QStringLiteral("555"));
    QVERIFY(hit && hit->hasProduct());
    QCOMPARE(hit->productRow().id, 3);
}

// A copy made for one store must not answer for another, whose stock may differ, nor for another
// server. Either mismatch makes copiedAt return nothing.
void TestCatalogueCopy::belongsToOneAddressAndStore()
{
    QVERIFY(await(_copy->copyFrom(_till->api())).ok);
    const std::optional<qint64> store = _till->api()->storeId();
    QVERIFY(store);
    QVERIFY(!_copy->copiedAt(_till->api()->baseUrl(), *store + 1));
    QVERIFY(!_copy->copiedAt(QStringLiteral("http://elsewhere/api"), store));
    // Another store's till gets no answer from this copy.
    _office->office.reset();
    // The copy itself stays as it was; only the till now asks on behalf of another store. With the
    // office gone, the copy would be the one possible source of an answer, so both reads must
    // fail.
    _till->api()->setStoreId(*store + 1);
    const CatalogueAnswer<CatalogueProduct> page = await(CatalogueApi(_till->api(), _copy.get()).products({}));
    QVERIFY(!page.ok());
    QVERIFY(!page.offlineAsOf);
    const VornScanResult scan = await(VornBarcodeApi(_till->api(), _copy.get()).resolve(kPlain));
    QVERIFY(scan.error);
}

void TestCatalogueCopy::noteText()
{
    // A one-digit hour and minute show the padding: 9:05 is written 09:05. The date does not
    // appear in either note.
    const QDateTime at(QDate(2026, 12, 18), QTime(9, 5));
    QCOMPARE(CatalogueApi::offlineNote(at), QStringLiteral("离线目录 · 更新于 09:05"));
    QCOMPARE(CatalogueApi::stockNote(at), QStringLiteral("库存为 09:05 时的数量"));
}

void TestCatalogueCopy::wrongShapedMembersAreSkippedAndCounted()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    // Of six rows, ids 9 and 11 are good. The other four are skipped: a text id, a list as name, a
    // bare number and the id 0, which does not count as a real id.
    scriptSmallCatalogue(server, kOneProduct, R"({"data":[{"id":9,"name":"好","phone":"13800000001"},
        {"id":"x","name":"编号不是数"},{"id":10,"name":["名字是列表"]},5,{"id":0,"name":"零号"},
        {"id":11,"name":"也好"}]})");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("skipped 4 member rows")));
    const CatalogueCopyReport report = await(_copy->copyFrom(&api));
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.customers, 2);
    // Skipped members have a count of their own, so bad member rows leave the product count at 0.
    QCOMPARE(report.skippedCustomers, 4);
    QCOMPARE(report.skipped, 0);
    QCOMPARE(_copy->customers(QStringLiteral("13800000001"), 5).size(), 1);
}

// Copies a catalogue that needs several requests for products and for members, to show that paging
// goes on to the last row.
void TestCatalogueCopy::copiesAGeneratedCatalogue()
{
    // The demo back office's --seed-size: products generated up to the size, members to half of it.
    Backoffice::Options options;
    // A directory of its own keeps this second back office's data apart from the fixture's.
    options.dataDir = _office->dir.filePath(QStringLiteral("chain"));
    options.seedFile = QStringLiteral(VORN_SEED_FILE);
    options.seedSize = 1150;
    options.loginFailureDelayMs = 1;
    Backoffice chain(options);
    QString error;
    QVERIFY2(chain.open(&error), qPrintable(error));
    // Port 0 lets the system choose a free one, which the next line reads back.
    QVERIFY(chain.listen(QStringLiteral("127.0.0.1"), 0));
    _till->api()->setBaseUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(chain.port()));
    // The till signed in to the fixture's office in init; this server needs a sign-in of its own.
    QVERIFY(OfficeFixture::signIn(_till.get()));
    // Six pages of products and six of members, the last of each short.
    const CatalogueCopyReport report = await(_copy->copyFrom(_till->api()));
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.products, 1150);
    QCOMPARE(report.customers, 575);
    // The last generated product and member, by code and by phone.
    const qint64 lastProduct = 213 + 1000 + (1150 - 213) - 1;
    // The generated ids follow on from 213 + 1000, and 1150 - 213 = 937 products are generated, so
    // the last id is 1213 + 937 - 1 = 2149. Its code is a 2 and the id padded to twelve digits:
    // 2000000002149.
    const std::optional<VornScanHit> hit =
        _copy->byCode(QStringLiteral("2%1").arg(lastProduct, 12, 10, QLatin1Char('0')));
    QVERIFY(hit && hit->hasProduct());
    QCOMPARE(hit->productRow().id, lastProduct);
    QVERIFY(!_copy->customers(QStringLiteral("会员"), 5).isEmpty());
}

void TestCatalogueCopy::killedMidCopyKeepsThePrevious()
{
    const QString path = _office->dir.filePath(QStringLiteral("pos_catalogue.db"));
    QVERIFY(await(_copy->copyFrom(_till->api())).ok);
    const std::optional<QDateTime> before = _copy->copiedAt();
    QVERIFY(before);
    // Closes the catalogue file before the block below opens it through a connection of its own.
    _copy.reset();
    {
        // What a till killed halfway through the next copy leaves: the spare set ("b" beside the
        // first copy's "a") half made and half filled, the copy in use untouched.
        const std::unique_ptr<LocalDatabase> db = LocalDatabase::openSqlite(path, QStringLiteral("killed"));
        db->run(QStringLiteral("CREATE TABLE b_products (id INTEGER PRIMARY KEY, category_id INTEGER, search TEXT, "
                               "json TEXT NOT NULL)"));
        db->run(QStringLiteral("CREATE TABLE b_codes (code TEXT NOT NULL, product_id INTEGER NOT NULL, variant_id "
                               "INTEGER NOT NULL, unit_name TEXT, unit_rate REAL, kind TEXT)"));
        // Product 999 and its code exist in the half-made set alone, so finding either later would
        // mean that rows of the killed copy got through.
        db->run(QStringLiteral("INSERT INTO b_products VALUES (999, 0, '半截', '{\"id\":999,\"name\":\"半截\"}')"));
        db->run(QStringLiteral("INSERT INTO b_codes VALUES ('999999', 999, 0, NULL, 1, 'barcode')"));
    }
    // The next start: the previous copy answers.
    _copy = std::make_unique<VornCatalogueCopy>(path);
    QCOMPARE(_copy->copiedAt(), before);
    QVERIFY(_copy->byCode(kCase)->hasProduct());
    // With a copy in use, an unknown code gives a hit without a product rather than no hit, so the
    // result can be dereferenced here.
    QVERIFY(!_copy->byCode(QStringLiteral("999999"))->hasProduct());
    QCOMPARE(_copy->products({}).size(), 60);
    // Its next copy fills the spare set afresh: nothing of the killed one is left in it.
    const CatalogueCopyReport report = await(_copy->copyFrom(_till->api()));
    // The leftover tables already exist and hold rows. The copy must succeed in spite of them, and
    // neither the code nor the name search may find the old product.
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.products, 213);
    QVERIFY(_copy->byCode(kCase)->hasProduct());
    QVERIFY(!_copy->byCode(QStringLiteral("999999"))->hasProduct());
    CatalogueProductQuery half;
    half.search = QStringLiteral("半截");
    QVERIFY(_copy->products(half).isEmpty());
}

// Time moves only when the test advances its clock, so each delay can be checked on both sides:
// just before it ends and just as it ends.
void TestCatalogueCopy::copiesOnTheClock()
{
    FollowedTill till(_office->dir.path());
    QSignalSpy copied(&till.copy, &VornCatalogueCopy::changed);
    // Nobody signed in: nothing is copied, however long.
    till.clock.advance(40min);
    QCOMPARE(till.copiesStarted(), 0);
    QVERIFY(till.signIn());
    // The home screen's own loads go first.
    till.clock.advance(2s);
    QCOMPARE(till.copiesStarted(), 0);
    // 2 s + 1 s reaches the three-second delay after sign-in, and the first copy starts.
    till.clock.advance(1s);
    QTRY_COMPARE(copied.size(), 1);
    QVERIFY(till.copy.copiedAt(till.api.baseUrl(), 1));
    // Every quarter-hour after that.
    till.clock.advance(14min);
    QCOMPARE(till.copiesStarted(), 1);
    till.clock.advance(1min);
    // The clock is the test's, but the requests still travel through the event loop, so the end of
    // a copy has to be waited for.
    QTRY_COMPARE(copied.size(), 2);
    till.clock.advance(15min);
    QTRY_COMPARE(copied.size(), 3);
    // One copy after sign-in and one for each of the two quarter-hours.
    QCOMPARE(till.copiesStarted(), 3);
    // Signed out: the clock goes on, the copies stop.
    await(till.session.signOut(true));
    // Three quarter-hours pass, long enough for three more copies if signing out had not stopped
    // them.
    till.clock.advance(45min);
    QCOMPARE(till.copiesStarted(), 3);
}

void TestCatalogueCopy::copiesAfterReconnect_data()
{
    QTest::addColumn<bool>("byQueue");
    QTest::newRow("a catalogue read answered again") << false;
    QTest::newRow("a queued sale resent") << true;
}

// Checks that a return of the server is noticed through whichever request is answered first, be it
// a catalogue read or a resent sale.
void TestCatalogueCopy::copiesAfterReconnect()
{
    QFETCH(bool, byQueue);
    FollowedTill till(_office->dir.path());
    // The queue sends through the same client that the copy follows, which is how the copy can
    // learn of a resent sale.
    PosOfflineQueue queue(&till.api, _office->dir.filePath(QStringLiteral("followed-queue.db")));
    QSignalSpy copied(&till.copy, &VornCatalogueCopy::changed);
    QVERIFY(till.signIn());
    // Gets the copy due after sign-in out of the way, so a second one can only come from the
    // reconnect.
    till.clock.advance(3s);
    QTRY_COMPARE(copied.size(), 1);
    CatalogueApi reads(&till.api, &till.copy);

    // The server goes quiet: reads answer from the copy, a sale waits in the queue.
    till.goQuiet(true);
    QVERIFY(await(reads.products({})).offlineAsOf);
    await(queue.enqueueSale(QStringLiteral("POS1"), Json{{"client_order_no", "POS1"}}, 5));
    // This attempt meets the outage, so the sale stays in the queue, and the outage by itself
    // starts no copy.
    await(queue.flush());
    QCOMPARE(queue.pendingCount(), 1);
    QCOMPARE(till.copiesStarted(), 1);

    // Back: the first answer after the outage starts a copy, without waiting for the quarter-hour.
    till.goQuiet(false);
    if (byQueue) {
        // The sale goes through on this try and leaves the queue. The test makes no catalogue read
        // before the new copy is seen.
        await(queue.flush());
        QCOMPARE(queue.pendingCount(), 0);
    } else {
        QVERIFY(!await(reads.products({})).offlineAsOf);
    }
    // The clock has not moved since the first copy, so no timer can have started this one.
    QTRY_COMPARE(copied.size(), 2);
    // Answers while all is well start nothing more.
    QTRY_VERIFY(!till.copy.copying());
    // The second copy has finished by now, so a copy running after this read could only have been
    // started by it.
    QVERIFY(!await(reads.products({})).offlineAsOf);
    QVERIFY(!till.copy.copying());
    QCOMPARE(till.copiesStarted(), 2);
}

void TestCatalogueCopy::switchStartsANewCopy_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("another store") << false;
    QTest::newRow("another server address") << true;
}

// After a switch the old copy is of no use to the till, so a new one must follow soon and take its
// place.
void TestCatalogueCopy::switchStartsANewCopy()
{
    QFETCH(bool, server);
    FollowedTill till(_office->dir.path());
    ScriptedServer other;
    // Only this server knows code 555, which tells at the end whose catalogue was copied.
    scriptSmallCatalogue(other, R"({"data":[{"id":5,"name":"别处的","barcode":"555"}]})");
    QSignalSpy copied(&till.copy, &VornCatalogueCopy::changed);
    QVERIFY(till.signIn());
    till.clock.advance(3s);
    QTRY_COMPARE(copied.size(), 1);
    // Kept now, because the client's address changes in one of the two rows.
    const QString firstUrl = till.api.baseUrl();
    if (server) {
        // An empty result means that the address was accepted without an error.
        QCOMPARE(await(till.session.updateBaseUrl(other.baseUrl())), std::nullopt);
    } else {
        const QList<VornStore> stores = till.session.stores();
        QCOMPARE(stores.size(), 2);
        await(till.session.switchStore(stores.at(1)));
    }
    // A switch is followed after the same three seconds as a sign-in, not at the next
    // quarter-hour.
    till.clock.advance(3s);
    QTRY_COMPARE(copied.size(), 2);
    const std::optional<qint64> store = till.api.storeId();
    // A new address keeps store 1; a store switch moves to store 2.
    QCOMPARE(store, std::optional<qint64>(server ? 1 : 2));
    QVERIFY(till.copy.copiedAt(till.api.baseUrl(), store));
    // The new copy replaces the first instead of being kept beside it, so the old address and
    // store get no answer any more.
    QVERIFY(!till.copy.copiedAt(firstUrl, 1));
    QCOMPARE(till.copy.byCode(QStringLiteral("555")).has_value() &&
                 till.copy.byCode(QStringLiteral("555"))->hasProduct(),
             server);
}

// A copy that began for one store must not go on with rows of another. The test changes the store
// in mid-copy and reads the store header of each request to see where the copying began again.
void TestCatalogueCopy::storeSwitchDuringACopyStartsAgain()
{
    FollowedTill till(_office->dir.path());
    QSignalSpy copied(&till.copy, &VornCatalogueCopy::changed);
    QVERIFY(till.signIn());
    // The cashier switches store while the first product page is on its way.
    till.server.off("GET", "/products");
    bool switched = false;
    till.server.setHandler([&](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        if (r.route != "/products")
            return std::nullopt;
        if (!switched) {
            switched = true;
            // Started but not awaited: the server is in the middle of this very request, and its
            // answer is still to be sent. The flag keeps the second copy's request from switching
            // again.
            till.session.switchStore(till.session.stores().at(1));
        }
        return ScriptedReply::json(200, kOneProduct);
    });
    till.clock.advance(3s);
    // Only the second copy is announced; the one cut short ends without a signal.
    QTRY_COMPARE(copied.size(), 1);
    QVERIFY(switched);
    // Stamped with the store it was copied from, all of it: the new one.
    QVERIFY(till.copy.copiedAt(till.api.baseUrl(), 2));
    QVERIFY(!till.copy.copiedAt(till.api.baseUrl(), 1));
    const QList<ReceivedRequest> pages = till.server.requestsTo("GET", "/products");
    // One page was asked for as store 1 before the switch and one as store 2 after it.
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages.first().headers.value("x-store-id"), QByteArray("1"));
    QCOMPARE(pages.last().headers.value("x-store-id"), QByteArray("2"));
    // The first copy stopped at the products and never got as far as the customers, so they were
    // asked for once, as the new store.
    QCOMPARE(till.server.requestsTo("GET", "/pos/customers").size(), 1);
    QCOMPARE(till.server.requestsTo("GET", "/pos/customers").first().headers.value("x-store-id"), QByteArray("2"));
}

// Takes one follower through four failing copies: a full disk twice, an outage and a refusal by
// the server. Only the first full disk and the refusal may be told.
void TestCatalogueCopy::failureIsToldOnce()
{
    FollowedTill till(_office->dir.path());
    QSignalSpy told(&till.copy, &VornCatalogueCopy::copyFailed);
    QSignalSpy copied(&till.copy, &VornCatalogueCopy::changed);
    QVERIFY(till.signIn());
    // Too little room even for the small scripted catalogue, so the very first copy fails.
    till.copy.setMaxBytesForTest(32 * 1024);
    till.clock.advance(3s);
    QTRY_COMPARE(told.size(), 1);
    QCOMPARE(told.first().first().toString(), QStringLiteral("磁盘空间不足，离线目录未更新，继续使用上一次的目录"));
    // The same failure at the next quarter-hour is not told again.
    QTRY_VERIFY(!till.copy.copying());
    till.clock.advance(15min);
    // Proves that a new attempt did start; otherwise the unchanged count below could just mean
    // that nothing was tried.
    QVERIFY(till.copy.copying());
    QTRY_VERIFY(!till.copy.copying());
    QCOMPARE(told.size(), 1);
    // Nor is an outage: the cashier sees the server is gone elsewhere.
    till.copy.setMaxBytesForTest(64 * 1024 * 1024);
    till.goQuiet(true);
    till.clock.advance(15min);
    QVERIFY(till.copy.copying());
    QTRY_VERIFY(!till.copy.copying());
    QCOMPARE(told.size(), 1);
    // No copy has succeeded so far, so nothing was announced as changed.
    QCOMPARE(copied.size(), 0);
    // A different reason is told again.
    till.goQuiet(false);
    // Has to follow goQuiet(false), which scripts the product route itself and would overwrite
    // this answer. A 403 is an answer from the server, so it does not count as an outage.
    till.server.on("GET", "/products", ScriptedReply::json(403, R"({"message":"没有查看商品的权限"})"));
    till.clock.advance(15min);
    QTRY_COMPARE(told.size(), 2);
    // The server's own message is part of what the cashier is told.
    QVERIFY(told.last().first().toString().contains(QStringLiteral("没有查看商品的权限")));
}

QTEST_GUILESS_MAIN(TestCatalogueCopy)
#include "tst_catalogue_copy.moc"
