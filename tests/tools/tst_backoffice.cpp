/*
 * Runs a Backoffice on a loopback port and checks, through the till's own client classes, what it
 * books, refuses and lists. initTestCase seeds one template database; init copies it into a new
 * folder for the coming test and builds clock, client and session around it, and cleanup takes
 * them down again. A typical test signs in, posts sales or returns through _api, _checkout or a
 * PosSaleSession, then reads stock, customer, sale or shift figures back to prove the effect.
 * Tests that need a complete till build their own OfficeFixture instead. Rules that depend on time
 * are reached by advancing the manual clock, not by waiting.
 */
#include "backoffice.h"
#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "core/util/json_num.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/state/catalogue/pos_catalogue.h"
#include "pos/state/checkout/pos_checkout_flow.h"
#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"

#include "office_fixture.h"
#include "test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

namespace {

// The path is a macro that the build has to define. The same file is handed to the back office as
// Options::seedFile, which is why tests may take expected figures from this parsed copy and
// compare them with what the server answers.
Json seed()
{
    QFile f(QStringLiteral(VORN_SEED_FILE));
    f.open(QIODevice::ReadOnly);
    return vjson::parse(f.readAll());
}

// A cash sale of three units of product 2 at 10 for customer 3 (2 % member rate, 880 points).
Json memberSale(const char *clientNo)
{
    // The figures are chosen so that nothing is left over: 3 × 10 = 30 equals the received amount,
    // so there is neither change nor debt. The refusal tests lean on that 30, for instance a line
    // discount of 31 is just too much. clientNo is what the server tells sales apart by, so two
    // sales in one test need two numbers.
    return Json{{"warehouse_id", 1},
                {"payment_method", "cash"},
                {"items", {{{"product_id", 2}, {"quantity", 3}, {"unit_price", 10}}}},
                {"received_amount", 30},
                {"customer_id", 3},
                {"client_order_no", clientNo}};
}

} // namespace

class TestBackoffice final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void authAndStores();
    void catalogue();
    void scanAnswers_data();
    void scanAnswers();
    void tillCustomerList();
    void demoShelf();
    void checkoutBooksOnceAndValidates();
    void tillSellsOnlineAndOffline();
    void shiftsAndLists();
    void faultRoutes();
    void expiredTokenIsRenewedWithinWindow();
    void tillPayloadsAreAccepted();
    void hostileFiguresAreRefused_data();
    void hostileFiguresAreRefused();
    void hugeFiguresLeaveListsReadable();
    void checkoutLookupByClientNo();
    void droppedAnswerBooksOnce();
    void droppedRequestBooksNothing();
    void refusedPurchaseLeavesStock();
    void failedFirstSeedLeavesNothing();
    void permissionsPerRoute();
    void receiptLinkUsesPublicAddress();
    void repeatedWrongPasswordsAreSlowed();
    void lockOutlivesAFloodOfNames_data();
    void lockOutlivesAFloodOfNames();
    void searchTreatsWildcardsAsText();
    void deepJsonIsRefused_data();
    void deepJsonIsRefused();
    void holds();
    void holdKeysAndReplacement();
    void recentOrdersAndReturns();
    void couponsAndForms();
    void receiptsAndPrinters();
    void wechatPay();
    void memberBalanceIsTakenOnce();
    void creditRaisesDebtAndReturnsLowerIt();
    void creditBeyondTheLimitIsRefused();
    void tillShowsTheCreditLimit();
    void casesMoveEveryUnit();
    void warehousesOfTheCallersStore();
    void tillSellsFromItsStoresWarehouse();
    void storesKeepTheirKeysAndOrders();
    void wechatTradeIsKeptOnTheSale();
    void queuedSaleIsBookedUnderItsSeller();
    void tillQueuesUnderTheCashierWhoSold_data();
    void tillQueuesUnderTheCashierWhoSold();
    void shiftNetCountsFloatAndRefunds();
    void queuedSaleGoesOutUnderItsStore();
    void payTilesFallBackOnAStoreSwitch_data();
    void payTilesFallBackOnAStoreSwitch();

private:
    // The helpers from here on are kept out of the slots section on purpose of how Qt Test works:
    // a private slot without arguments would be run as a test of its own.
    Json _customer(const char *memberNo);
    Json _checkout(const Json &sale);
    QCoro::Task<bool> _login(QString account = QStringLiteral("cashier"));
    void _start(Backoffice::Options options, bool fromTemplate = true);
    Backoffice::Options _options(const QString &folder = QStringLiteral("office"));
    double _stock(qint64 productId, qint64 warehouseId = 1);
    std::pair<int, QByteArray> _raw(const QByteArray &method, const QString &path, const QByteArray &body,
                                    const QList<QPair<QByteArray, QByteArray>> &headers = {});

    // Filled once and shared by the whole run, so tests read it and never write to it. One that
    // needs a changed seed works on a copy, as failedFirstSeedLeavesNothing does.
    Json _seed;
    QTemporaryDir _template; // one seeded database, copied for each test
    // Holds the databases, the queue file and the preferences of one test. Everything that keeps a
    // file open in it has to be gone before it is reset, which is why cleanup leaves it to the
    // last.
    std::unique_ptr<QTemporaryDir> _dir;
    // Lent to the back office as a raw pointer through Options::clock, so it must outlive _office.
    // Both the order of these members and the order in cleanup keep to that.
    std::unique_ptr<VornManualClock> _clock;
    std::unique_ptr<Backoffice> _office;
    // Survives a restart of the office within a test: _start only points it at the new port. The
    // session on top of it therefore stays valid too.
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<Preferences> _prefs;
    std::unique_ptr<MemoryCredentialStore> _creds;
    // Built on raw pointers to _api, _prefs and _creds, so it is declared after them and reset
    // before them.
    std::unique_ptr<VornSession> _session;
};

// Seeding happens once here because open on an empty folder loads the whole seed file; the tests
// then start from a file copy. The local instance never listens on a port. It is destroyed on
// return, before init runs for the first time, so no copy is taken while this instance still has
// the database open.
void TestBackoffice::initTestCase()
{
    _seed = seed();
    QVERIFY(_seed.is_object());
    Backoffice::Options options;
    options.dataDir = _template.path();
    options.seedFile = QStringLiteral(VORN_SEED_FILE);
    Backoffice seeded(options);
    QString error;
    QVERIFY2(seeded.open(&error), qPrintable(error));
}

// folder is a subdirectory of the test's own _dir. Under the default name a restart meets the
// database init has already put there, while another name, such as office2, gets its own fresh
// copy of the template. Tests change single fields of the result and hand it to _start.
Backoffice::Options TestBackoffice::_options(const QString &folder)
{
    Backoffice::Options options;
    options.dataDir = _dir->filePath(folder);
    options.seedFile = QStringLiteral(VORN_SEED_FILE);
    options.clock = _clock.get();
    options.loginFailureDelayMs = 1;
    return options;
}

// Replaces the running office, or starts the first one. With fromTemplate false nothing is copied,
// so open has to build the database from options.seedFile. Tests that call this again after init
// must sign in afterwards, or again, as they need.
void TestBackoffice::_start(Backoffice::Options options, bool fromTemplate)
{
    // The old instance goes first because the new one may use the same folder, as in
    // lockOutlivesAFloodOfNames; otherwise two of them would have one database file open.
    _office.reset();
    const QString db = QDir(options.dataDir).filePath(QStringLiteral("backoffice.db"));
    // A database that is already there is kept, so a restart on the same folder carries on with
    // its data. QFile::copy does not overwrite, so without the exists check the copy would fail on
    // such a restart.
    if (fromTemplate && !QFile::exists(db)) {
        QDir().mkpath(options.dataDir);
        QVERIFY(QFile::copy(_template.filePath(QStringLiteral("backoffice.db")), db));
    }
    _office = std::make_unique<Backoffice>(options);
    QString error;
    QVERIFY2(_office->open(&error), qPrintable(error));
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The chosen number
    // is known only after listen has succeeded, hence the base URL is set last.
    QVERIFY(_office->listen(QStringLiteral("127.0.0.1"), 0));
    _api->setBaseUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(_office->port()));
}

void TestBackoffice::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    // Starts at the real time, so that ages measured against the seed and against dates from the
    // system clock begin in step. From here it is moved on by the tests with advance.
    _clock = std::make_unique<VornManualClock>(QDateTime::currentMSecsSinceEpoch());
    // The address has no port and is only a placeholder: _start sets the real one. The client must
    // exist before _start is called, because _start writes to it.
    _api = std::make_unique<VornApiClient>(QStringLiteral("http://127.0.0.1/api"));
    // Keeps the pauses between attempts short, since several tests make requests fail on purpose
    // and wait for the client's retries.
    _api->setRetryBaseDelay(5ms);
    // _start reads _clock through _options and writes to _api, so both are made above. The session
    // comes after, once there is an office it can talk to.
    _start(_options());
    _prefs = std::make_unique<Preferences>(_dir->filePath(QStringLiteral("p.ini")));
    _creds = std::make_unique<MemoryCredentialStore>();
    _session = std::make_unique<VornSession>(_api.get(), _prefs.get(), _creds.get());
}

// A customer as the till's picker lists it.
Json TestBackoffice::_customer(const char *memberNo)
{
    // Takes the first hit, so the caller passes a full member number that the seed contains and
    // must be signed in. The result is a snapshot: to see the effect of a sale or a return, call
    // this again.
    const ApiResult found =
        await(_api->get(QStringLiteral("/pos/customers"), {{QStringLiteral("search"), QString::fromLatin1(memberNo)}}));
    return found.data()["data"][0];
}

// The answer's body of a checkout, refused or not.
Json TestBackoffice::_checkout(const Json &sale)
{
    // _raw sends the token but knows nothing of the store the client is set to, so the store
    // header is added here. Without it storesKeepTheirKeysAndOrders could not speak for store 2
    // through this helper.
    QList<QPair<QByteArray, QByteArray>> headers;
    if (_api->storeId())
        headers << qMakePair(QByteArray("X-Store-Id"), QByteArray::number(*_api->storeId()));
    // Goes past VornApiClient because tests want to look into the body of a refusal as well, for
    // example its message or whether it has a data part, and not only at the mapped error.
    const auto [status, body] = _raw("POST", QStringLiteral("/pos/checkout"), vjson::dump(sale), headers);
    Json answer = vjson::parse(body);
    // The HTTP status is written into the body under "status", replacing a field of that name if
    // there is one. A caller can then check both from one value: booked["status"] is 200 and
    // booked["data"]["id"] is the sale.
    answer["status"] = status;
    return answer;
}

// Reads one warehouse's quantity out of the product's stock rows. A warehouse without a row gives
// 0, the same as an empty shelf, so the tests compare a figure from before with one from after
// instead of relying on a single reading.
double TestBackoffice::_stock(qint64 productId, qint64 warehouseId)
{
    const ApiResult product = await(_api->get(ApiPaths::product(productId)));
    for (const Json &row : product.data()["data"]["stock"])
        if (row["warehouse_id"].get<qint64>() == warehouseId)
            return row["quantity"].get<double>();
    return 0;
}

// A request with a body of any bytes, with the session's token; the status and the body.
std::pair<int, QByteArray> TestBackoffice::_raw(const QByteArray &method, const QString &path, const QByteArray &body,
                                                const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // A manager of its own means no retries, no timeouts and no error mapping from the client:
    // exactly one logical request goes out with the bytes given. That is what the malformed bodies
    // and the foreign Host headers need.
    QNetworkAccessManager plain;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api%2").arg(_office->port()).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // Before sign-in the client has no token and the request goes out without one, which the login
    // rows of deepJsonIsRefused rely on.
    if (_api->token())
        request.setRawHeader("Authorization", "Bearer " + _api->token()->toLatin1());
    // Set last, so that a header passed by the caller, Host for instance, wins over what was
    // prepared above.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // The reply is declared after the manager and so is destroyed before it. The other way round
    // the manager would delete its child reply first and the unique_ptr would delete it a second
    // time.
    std::unique_ptr<QNetworkReply> reply(plain.sendCustomRequest(request, method, body));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    // If the reply has already finished, the signal will not come again and wait would use up its
    // full ten seconds. When no answer arrives at all, the status attribute is unset and toInt
    // gives 0, which matches none of the expected codes.
    if (!reply->isFinished())
        done.wait(10000);
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

void TestBackoffice::cleanup()
{
    // Users go before what they use: the session before credentials, preferences and client, the
    // office before its clock, and the folder last. Qt Test calls this after a failed test too, so
    // the next init starts from nothing in either case.
    _session.reset();
    _creds.reset();
    _prefs.reset();
    _api.reset();
    _office.reset();
    _clock.reset();
    _dir.reset();
}

// The account is taken by value because this is a coroutine: the copy lives in its frame and stays
// valid while the login is suspended. The seed's demo accounts used here share one password.
QCoro::Task<bool> TestBackoffice::_login(QString account)
{
    co_return co_await _session->login(account, QStringLiteral("demo1234"));
}

// Walks through the sign-in rules in order: no token, a wrong password, sign-in by e-mail, a store
// that is not the user's, and a token after sign-out. Later steps reuse the session, so the order
// matters.
void TestBackoffice::authAndStores()
{
    QCOMPARE(await(_api->get(QStringLiteral("/products"))).error()->kind, ApiErrorKind::unauthorized);
    QVERIFY(!await(_session->login(QStringLiteral("cashier"), QStringLiteral("wrong"))));
    QCOMPARE(_session->errorMessage(), std::optional<QString>(QStringLiteral("账号或密码错误")));
    QVERIFY(await(_login(QStringLiteral("cashier@quorvel.demo"))));
    QCOMPARE(_session->user()->name, QStringLiteral("王小明"));
    QCOMPARE(_session->stores().size(), 1);
    QCOMPARE(_session->enterpriseName(), std::optional<QString>(QStringLiteral("翎岫便利")));
    QVERIFY(_session->enabledPlugins().contains(QStringLiteral("lot_expiry")));

    // A store the cashier may not use.
    _api->setStoreId(2);
    QCOMPARE(await(_api->get(QStringLiteral("/products"))).error()->kind, ApiErrorKind::forbidden);
    // Back to the cashier's own store, so that the calls that follow are not refused for the store
    // but judged on their own.
    _api->setStoreId(1);

    // The manager works in both stores; sign-out ends the token on the server too.
    await(_session->signOut());
    QVERIFY(await(_login(QStringLiteral("manager"))));
    QCOMPARE(_session->stores().size(), 2);
    QVERIFY(_session->permissions().contains(QStringLiteral("*")));
    // Copied before signing out, because the session's sign-out clears the client's token. Putting
    // the old one back afterwards is what turns this into a check of the server: if only the till
    // had forgotten the token, the request would still be answered.
    const QString token = *_api->token();
    await(_session->signOut());
    _api->setToken(token);
    QCOMPARE(await(_api->get(QStringLiteral("/categories"))).error()->kind, ApiErrorKind::unauthorized);
}

void TestBackoffice::catalogue()
{
    QVERIFY(await(_login()));
    const Json &products = _seed["products"];
    QVERIFY(products.size() >= 200);

    // A page of 60 is asked for so that all hits fit on the first page. Only then can the total be
    // compared with the number of rows received.
    ApiResult page =
        await(_api->get(QStringLiteral("/products"), {{QStringLiteral("search"), QStringLiteral("农夫山泉")},
                                                      {QStringLiteral("per_page"), QStringLiteral("60")}}));
    const QList<Json> rows = VornApiClient::extractList(page.data());
    QVERIFY(!rows.isEmpty());
    for (const Json &row : rows)
        QVERIFY(vjson::textOf(row["name"]).contains(QStringLiteral("农夫山泉")));
    QCOMPARE(VornApiClient::extractPagination(page.data()).total, qint64(rows.size()));

    // With 5 rows to a page, a second page exists only if the category holds at least 6 products,
    // which the seed has to provide.
    page = await(_api->get(QStringLiteral("/products"), {{QStringLiteral("category_id"), QStringLiteral("10")},
                                                         {QStringLiteral("per_page"), QStringLiteral("5")},
                                                         {QStringLiteral("page"), QStringLiteral("2")}}));
    const Pagination paging = VornApiClient::extractPagination(page.data());
    QCOMPARE(paging.currentPage, 2);
    QVERIFY(paging.lastPage >= 2);

    // Product, variant and packaging barcodes.
    const Json *withVariants = nullptr;
    // Both pointers lead into _seed, which no test changes, so they stay valid to the end of the
    // function.
    const Json *withCase = nullptr;
    // Looks up examples in the seed instead of naming ids, so a reordered seed still works. The
    // first product with variants and the first with packages are kept; the check after the loop
    // guards the dereferences below.
    for (const Json &p : products) {
        if (!withVariants && !p["variants"].empty())
            withVariants = &p;
        if (!withCase && !p["packages"].empty())
            withCase = &p;
    }
    QVERIFY(withVariants && withCase);
    ApiResult byCode =
        await(_api->post(QStringLiteral("/products/by-code"), Json{{"barcode", (*withVariants)["barcode"]}}));
    QVERIFY(byCode.data()["data"]["matched"] == true);
    // Asks for the second variant, not the first, so an answer that simply took the first variant
    // would not pass. The product found above therefore needs at least two.
    byCode = await(
        _api->post(QStringLiteral("/products/by-code"), Json{{"barcode", (*withVariants)["variants"][1]["barcode"]}}));
    QVERIFY(byCode.data()["data"]["variant"]["id"] == (*withVariants)["variants"][1]["id"]);
    byCode = await(
        _api->post(QStringLiteral("/products/by-code"), Json{{"barcode", (*withCase)["packages"][0]["barcode"]}}));
    // The seed's first product with a package is expected to come in cases of 12 named 箱;
    // scanAnswers_data makes the same assumption.
    QCOMPARE(byCode.data()["data"]["unit_rate"].get<int>(), 12);
    QVERIFY(byCode.data()["data"]["unit_name"] == "箱");
    byCode = await(_api->post(QStringLiteral("/products/by-code"), Json{{"barcode", "0000000000000"}}));
    QVERIFY(byCode.data()["data"]["matched"] == false);

    // Every seeded barcode is a valid EAN-13.
    for (const Json &p : products) {
        const std::string code = p["barcode"].get<std::string>();
        int sum = 0;
        // The first twelve digits are weighted 1 and 3 in turn and the last one fills the sum up
        // to a multiple of ten. For 6900000000915 the sum is 6 + 27 + 9 + 3 = 45, so the check
        // digit is 5. The outer remainder turns the 10 that a sum such as 50 would give into 0.
        for (int i = 0; i < 12; ++i)
            sum += (code[i] - '0') * (i % 2 ? 3 : 1);
        QCOMPARE(code.size(), size_t(13));
        QCOMPARE((10 - sum % 10) % 10, code[12] - '0');
    }

    const ApiResult combos =
        await(_api->get(QStringLiteral("/product-combos"), {{QStringLiteral("status"), QStringLiteral("active")}}));
    QVERIFY(combos.data()["data"]["items"].size() >= 3);
    QVERIFY(combos.data()["data"]["items"][0].contains("sellable"));
    QCOMPARE(VornApiClient::extractList(await(_api->get(QStringLiteral("/categories"))).data()).size(), 10);
    const ApiResult init = await(_api->get(QStringLiteral("/pos/init")));
    QVERIFY(init.data()["data"]["pay_tiles"].begin().key() == "cash");
}

void TestBackoffice::scanAnswers_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("kind");
    // In this column 0, and in unitName an empty string, mean that the key has to be absent from
    // the answer. A key that is present with an empty value would fail as well.
    QTest::addColumn<qint64>("variantId"); // 0: none
    QTest::addColumn<int>("unitRate");
    QTest::addColumn<QString>("unitName"); // empty: none
    QString productCase;
    // Taken from the seed at run time. That works because initTestCase has filled _seed before Qt
    // Test calls any _data slot.
    for (const Json &p : _seed["products"]) {
        if (!p["packages"].empty() && productCase.isEmpty())
            productCase = vjson::textOf(p["packages"][0]["barcode"]);
    }
    QTest::newRow("product barcode") << QStringLiteral("6900000000915") << QStringLiteral("barcode") << qint64(0) << 1
                                     << QString();
    QTest::newRow("product code") << QStringLiteral("P00001") << QStringLiteral("barcode") << qint64(0) << 1
                                  << QString();
    QTest::newRow("variant barcode") << QStringLiteral("6900000001004") << QStringLiteral("variant") << qint64(21300)
                                     << 1 << QString();
    QTest::newRow("case of a product") << productCase << QStringLiteral("package") << qint64(0) << 12
                                       << QStringLiteral("箱");
    // A case can belong to a variant instead of the product. Here the answer has to name both the
    // variant and the rate of 6, since stock must later be taken from that variant, as
    // casesMoveEveryUnit shows.
    QTest::newRow("case of a variant") << QStringLiteral("6900000001967") << QStringLiteral("package") << qint64(21301)
                                       << 6 << QStringLiteral("盒");
}

void TestBackoffice::scanAnswers()
{
    QFETCH(QString, code);
    QFETCH(QString, kind);
    QFETCH(qint64, variantId);
    QFETCH(int, unitRate);
    QFETCH(QString, unitName);
    QVERIFY(await(_login()));
    const ApiResult found = await(_api->post(ApiPaths::productByCode, Json{{"barcode", code.toStdString()}}));
    const Json &hit = found.data()["data"];
    QVERIFY(hit["matched"] == true);
    QCOMPARE(vjson::textOf(hit["kind"]), kind);
    QCOMPARE(hit["unit_rate"].get<int>(), unitRate);
    // Compares presence with expectation in both directions: the key must be there when a unit is
    // expected and must be missing when none is. The same is done for variant_id below.
    QCOMPARE(hit.contains("unit_name"), !unitName.isEmpty());
    if (!unitName.isEmpty())
        QCOMPARE(vjson::textOf(hit["unit_name"]), unitName);
    QCOMPARE(hit.contains("variant_id"), variantId != 0);
    if (variantId != 0) {
        QCOMPARE(hit["variant_id"].get<qint64>(), variantId);
        QCOMPARE(hit["variant"]["id"].get<qint64>(), variantId);
        // The codes of a variant's case stay on the server.
        QVERIFY(!hit["variant"].contains("packages"));
    }
}

void TestBackoffice::tillCustomerList()
{
    QVERIFY(await(_login()));
    // Asking for 30 and getting exactly 30, then 5 and getting 5, shows that the limit is obeyed
    // while the seed holds more customers than that.
    ApiResult list = await(_api->get(ApiPaths::posCustomers, {{QStringLiteral("limit"), QStringLiteral("30")}}));
    QVERIFY(list.data()["data"].is_array());
    QCOMPARE(list.data()["data"].size(), size_t(30));
    for (const char *key :
         {"id", "name", "phone", "member_no", "points", "discount_rate", "level_name", "balance", "debt_amount"})
        QVERIFY2(list.data()["data"][0].contains(key), key);
    QCOMPARE(await(_api->get(ApiPaths::posCustomers, {{QStringLiteral("limit"), QStringLiteral("5")}}))
                 .data()["data"]
                 .size(),
             size_t(5));

    // The demo's own customers: one owes, one holds a balance, one has a member rate.
    const auto only = [this](const QString &search) {
        // A search that finds none or several customers gives a null value, so the checks below
        // cannot pass on the wrong person's figures.
        const ApiResult r = await(_api->get(ApiPaths::posCustomers, {{QStringLiteral("search"), search}}));
        return r.data()["data"].size() == 1 ? r.data()["data"][0] : Json();
    };
    const Json owing = only(QStringLiteral("13900000041"));
    QCOMPARE(owing["debt_amount"].get<double>(), 86.5);
    QVERIFY(owing["member_no"] == "");
    const Json saver = only(QStringLiteral("13900000042"));
    QCOMPARE(saver["balance"].get<double>(), 300.0);
    const Json member = only(QStringLiteral("M000043"));
    QCOMPARE(member["discount_rate"].get<double>(), 8.0);
    QVERIFY(member["level_name"] == "金卡会员");
}

void TestBackoffice::demoShelf()
{
    QVERIFY(await(_login()));
    // Gives just the product part of a scan answer. The four barcodes used here are fixed parts of
    // the demo seed: one with serial numbers, one sold out, one with 3 left and one whose picture
    // is missing.
    const auto byCode = [this](const char *code) {
        return await(_api->post(ApiPaths::productByCode, Json{{"barcode", code}})).data()["data"]["product"];
    };
    QVERIFY(byCode("6900000000915")["sn_required"] == true);
    QCOMPARE(byCode("6900000000922")["instock"].get<double>(), 0.0);
    QCOMPARE(byCode("6900000000939")["instock"].get<double>(), 3.0);
    const Json broken = byCode("6900000000946");
    // _raw puts /api in front of the path itself, so the first four characters of the picture's
    // address are cut off. Left in, the request would go to /api/api and the 404 would say nothing
    // about the picture. The thumbnail fetched next answers 200, which shows that the route as
    // such works.
    QCOMPARE(_raw("GET", vjson::textOf(broken["image_url"]).mid(4), {}).first, 404);
    QCOMPARE(_raw("GET", QStringLiteral("/thumbs/1.svg"), {}).first, 200);

    // A page of the product grid holds up to 60 cards.
    const ApiResult page = await(_api->get(ApiPaths::products, {{QStringLiteral("per_page"), QStringLiteral("60")}}));
    QCOMPARE(VornApiClient::extractList(page.data()).size(), 60);
}

// One sale under one client_order_no is booked once, and a refused one does not use up its number.
// The second half relies on that: POS-T2 is refused first and then accepted with a customer added.
void TestBackoffice::checkoutBooksOnceAndValidates()
{
    QVERIFY(await(_login()));
    const Json sale = {{"payment_method", "cash"},
                       {"items", {{{"product_id", 2}, {"quantity", 3}, {"unit_price", 5}}}},
                       {"received_amount", 20},
                       {"client_order_no", "POS-T1"}};
    const ApiResult first = await(_api->post(QStringLiteral("/pos/checkout"), sale));
    QVERIFY(first.ok());
    const qint64 id = first.data()["data"]["id"].get<qint64>();
    const ApiResult again = await(_api->post(QStringLiteral("/pos/checkout"), sale));
    // The body is identical to the first, so it is the repeated client_order_no that gives 409.
    // The till has to read this code as "already booked", not as a failure to sell.
    QCOMPARE(again.error()->status, std::optional<int>(409));
    const ApiResult record = await(_api->get(QStringLiteral("/sales/%1").arg(id)));
    // Three units at 5 make 15; of the 20 received, 5 go back.
    QCOMPARE(record.data()["data"]["change_amount"].get<double>(), 5.0);
    QCOMPARE(record.data()["data"]["items"].size(), size_t(1));

    // Three things are wrong at once and all three must be named in one answer, so checking may
    // not stop at the first bad field.
    const ApiResult invalid = await(
        _api->post(QStringLiteral("/pos/checkout"), Json{{"payment_method", "bitcoin"}, {"items", Json::array()}}));
    QCOMPARE(invalid.error()->kind, ApiErrorKind::validation);
    QVERIFY(invalid.error()->fieldErrors->contains(QStringLiteral("payment_method")));
    QVERIFY(invalid.error()->fieldErrors->contains(QStringLiteral("items")));
    QVERIFY(invalid.error()->fieldErrors->contains(QStringLiteral("client_order_no")));

    // Short cash for a walk-in is refused; for a customer the rest becomes debt.
    Json shortCash = sale;
    // A new number is needed here: under POS-T1 the answer would be 409 and the short payment
    // would never be looked at.
    shortCash["client_order_no"] = "POS-T2";
    shortCash["received_amount"] = 10;
    QCOMPARE(await(_api->post(QStringLiteral("/pos/checkout"), shortCash)).error()->kind, ApiErrorKind::validation);
    shortCash["customer_id"] = 1;
    QVERIFY(await(_api->post(QStringLiteral("/pos/checkout"), shortCash)).ok());
    const ApiResult customers =
        await(_api->get(QStringLiteral("/pos/customers"), {{QStringLiteral("search"), QStringLiteral("M000001")}}));
    // The seed's first customer is the one found under M000001 with id 1. The sale costs 15 and 10
    // were received, so the debt has to grow by 5.
    const double debtBefore = _seed["customers"][0]["debt"].get<double>();
    QCOMPARE(customers.data()["data"][0]["debt_amount"].get<double>(), debtBefore + 5.0);
}

// Puts together the till's selling parts by hand: the cart, the offline queue with its own file,
// the payment ledger on that queue, and the sale session over all three. One sale goes straight
// through; the next meets a broken connection and takes the way through the queue.
void TestBackoffice::tillSellsOnlineAndOffline()
{
    QVERIFY(await(_login()));
    PosOfflineQueue queue(_api.get(), _dir->filePath(QStringLiteral("queue.db")));
    PosCart cart;
    PosPaymentLedger ledger(&queue);
    PosSaleSession sale(&cart, &queue, &ledger, _api.get());
    // Fills in the cart's warehouse from the server, which the check below confirms before
    // anything is sold.
    await(PosCatalogue(_api.get()).loadWarehouses(&cart));
    QCOMPARE(cart.warehouseId(), std::optional<qint64>(1));
    CartLine line;
    line.productId = 3;
    line.price = 6;
    line.quantity = 2;
    cart.add(line);
    PosSubmitOptions cash;
    cash.receivedAmount = 20;
    // submit gives back an error text or nothing, so nullopt means the sale went well. This holds
    // for a queued sale too, and pendingCount and lastSaleId are what tell the two cases apart.
    QCOMPARE(await(sale.submit(PosPayMethod::cash, cash)), std::nullopt);
    QVERIFY(sale.lastSaleId().has_value());
    const qint64 firstId = *sale.lastSaleId();

    // The connection drops for every send of the next sale (the network stack may resend a dropped
    // request once by itself): it is queued, then delivered once.
    const Json fault = {{"path", "/api/pos/checkout"}, {"count", 8}, {"drop", true}};
    QVERIFY(await(_api->post(QStringLiteral("/__admin/faults"), fault)).ok());
    cart.add(line);
    QCOMPARE(await(sale.submit(PosPayMethod::cash, cash)), std::nullopt);
    QCOMPARE(queue.pendingCount(), 1);
    QVERIFY(!sale.lastSaleId()); // a queued sale has no id yet
    // The rule has to go before the flush, or what is left of its 8 drops would hit the delivery
    // as well.
    QVERIFY(await(_api->del(QStringLiteral("/__admin/faults"))).ok());
    await(queue.flush());
    QCOMPARE(queue.pendingCount(), 0);
    QCOMPARE(queue.failedCount(), 0);
    // Sale ids run on without gaps here, so exactly one further sale means that firstId + 1 exists
    // and firstId + 2 does not. A double delivery would show up as that second id.
    const ApiResult again = await(_api->get(QStringLiteral("/sales/%1").arg(firstId + 1)));
    QVERIFY(again.ok());
    QVERIFY(!await(_api->get(QStringLiteral("/sales/%1").arg(firstId + 2))).ok());
}

void TestBackoffice::shiftsAndLists()
{
    QVERIFY(await(_login()));
    const Json none = await(_api->get(QStringLiteral("/attendance/shift-status"))).data()["data"];
    QVERIFY(none["has_open_shift"] == false);
    QVERIFY(none["shift"].is_null());
    QVERIFY(await(_api->post(QStringLiteral("/attendance/shift/open"), Json{{"start_cash", 200}})).ok());
    // Only one shift can be open for a cashier at a time; the second attempt is refused as a
    // validation error and leaves the open shift untouched.
    QCOMPARE(await(_api->post(QStringLiteral("/attendance/shift/open"), Json::object())).error()->kind,
             ApiErrorKind::validation);
    // Cash with change, WeChat, and cash short on a customer's account (the rest is owed).
    const Json sales[] = {
        {{"payment_method", "cash"},
         {"received_amount", 20},
         {"items", {{{"product_id", 5}, {"quantity", 1}, {"unit_price", 10}}}},
         {"client_order_no", "S0"}},
        {{"payment_method", "wechat"},
         {"items", {{{"product_id", 5}, {"quantity", 1}, {"unit_price", 10}}}},
         {"client_order_no", "S1"}},
        {{"payment_method", "cash"},
         {"received_amount", 4},
         {"customer_id", 1},
         {"items", {{{"product_id", 5}, {"quantity", 1}, {"unit_price", 10}}}},
         {"client_order_no", "S2"}},
    };
    // Posted one after the other while the shift is open, so all three count towards it. Their
    // numbers S0 to S2 differ because repeated ones would be refused.
    for (const Json &sale : sales)
        QVERIFY(await(_api->post(QStringLiteral("/pos/checkout"), sale)).ok());
    const Json status = await(_api->get(QStringLiteral("/attendance/shift-status"))).data()["data"];
    QVERIFY(status["has_open_shift"] == true);
    const Json &shift = status["shift"];
    // Cash counts what stays in the drawer: 10 of the 20 received, plus the 4 paid short, make 14.
    // The missing 6 are debt and the WeChat sale brings 10, so 14 + 10 + 6 is the 30 sold.
    QCOMPARE(shift["total_cash"].get<double>(), 14.0);
    QCOMPARE(shift["total_wechat"].get<double>(), 10.0);
    QCOMPARE(shift["total_debt_created"].get<double>(), 6.0);
    QCOMPARE(shift["live_sales_count"].get<int>(), 3);
    QCOMPARE(shift["live_sales_amount"].get<double>(), 30.0);
    QVERIFY(!vjson::textOf(shift["warehouse"]["name"]).isEmpty());
    // The drawer holds the float of 200 as well.
    QCOMPARE(shift["total_net_received"].get<double>(), 224.0);
    const ApiResult closed = await(_api->post(QStringLiteral("/attendance/shift/close"),
                                              Json{{"cash_balance", 214}, {"online_balance", 9}, {"notes", "少一元"}}));
    QVERIFY(closed.ok());
    // Counted were 214 + 9 = 223 against the 224 expected, hence one short. A shortage is
    // negative.
    QCOMPARE(closed.data()["data"]["difference"].get<double>(), -1.0);
    QVERIFY(await(_api->get(QStringLiteral("/attendance/shift-status"))).data()["data"]["has_open_shift"] == false);

    for (const QString &path : {QStringLiteral("/customers"), QStringLiteral("/stock"), QStringLiteral("/purchases"),
                                QStringLiteral("/suppliers")}) {
        const ApiResult list = await(_api->get(path, {{QStringLiteral("per_page"), QStringLiteral("5")}}));
        QVERIFY2(list.ok(), qPrintable(path));
        QVERIFY(!VornApiClient::extractList(list.data()).isEmpty());
        QVERIFY(VornApiClient::extractPagination(list.data()).total > 0);
    }
    const ApiResult found =
        await(_api->get(QStringLiteral("/customers"), {{QStringLiteral("search"), QStringLiteral("M000002")}}));
    QCOMPARE(VornApiClient::extractPagination(found.data()).total, 1);
}

// Proves that planted faults act on the route they name and wear off after their count, and that
// the client's own retries carry a call over one failure of either sort.
void TestBackoffice::faultRoutes()
{
    QVERIFY(await(_login()));
    QVERIFY(await(_api->post(QStringLiteral("/__admin/faults"),
                             Json{{"path", "/api/categories"}, {"count", 1}, {"status", 503}}))
                .ok());
    QVERIFY(await(_api->post(QStringLiteral("/__admin/faults"),
                             Json{{"path", "/api/warehouses"}, {"count", 1}, {"wait_ms", 400}}))
                .ok());
    // Set only after signing in and planting the rules, so that those calls keep the normal limit.
    // The delayed answer takes 400 ms and so overruns the 150 ms; with its count of 1 used up, the
    // next attempt is answered at once.
    _api->setDefaultTimeout(150ms);
    // 503 once, then the retry gets through.
    QVERIFY(await(_api->get(QStringLiteral("/categories"))).ok());
    // The slow answer runs past the limit once; the retry answers.
    QVERIFY(await(_api->get(QStringLiteral("/warehouses"))).ok());
    QVERIFY(await(_api->del(QStringLiteral("/__admin/faults"))).ok());
}

void TestBackoffice::expiredTokenIsRenewedWithinWindow()
{
    // A folder of its own, because the shorter token life needs a restart and the office from init
    // is left behind. A token lives 60 seconds here and may be exchanged for 600 more.
    Backoffice::Options options = _options(QStringLiteral("office2"));
    options.tokenTtlSeconds = 60;
    options.refreshWindowSeconds = 600;
    _start(options);
    QVERIFY(await(_login()));
    const QString first = *_api->token();
    // Expired, but within the window: the till's refresh gets a new token and the call goes through.
    _clock->advance(61s);
    QVERIFY(await(_api->get(QStringLiteral("/categories"))).ok());
    QVERIFY(_session->isLoggedIn());
    // The call above succeeded without a new sign-in, so the client must have fetched a new token
    // by itself. The changed value proves that it was an exchange and not an old token still being
    // accepted.
    QVERIFY(*_api->token() != first);
    // The old token was exchanged once and is of no further use.
    _api->setToken(first);
    QCOMPARE(
        await(_api->post(ApiPaths::refresh, Json::object(), ApiPostOptions{false, std::nullopt, true})).error()->status,
        std::optional<int>(401));
    await(_session->signOut());

    // Past the window the refresh is refused and the till signs out.
    QVERIFY(await(_login()));
    // 662 seconds in all, which is past 60 + 600 and so past the end of the window.
    _clock->advance(61s + 601s);
    await(_api->get(QStringLiteral("/categories")));
    // The session may learn of the refusal a little after the call itself has returned, so the
    // check is repeated for a while instead of made once.
    QTRY_VERIFY(!_session->isLoggedIn());
}

void TestBackoffice::holds()
{
    QVERIFY(await(_login()));
    const Json hold = {
        {"warehouse_id", 1}, {"cart_items", {{{"product_id", 4}, {"name", "x"}, {"quantity", 2}, {"unit_price", 10}}}},
        {"discount", 1},     {"round_off", 0.5},
        {"notes", "等朋友"}, {"customer_id", 2}};
    const ApiResult held =
        await(_api->post(QStringLiteral("/pos/hold"), hold, ApiPostOptions{true, std::nullopt, false}));
    QVERIFY(held.ok());
    const QString key = vjson::textOf(held.data()["data"]["hold_key"]);
    const ApiResult list = await(_api->get(QStringLiteral("/pos/holds")));
    QCOMPARE(list.data()["data"].size(), size_t(1));
    // 2 × 10 = 20, less the discount of 1 and the rounding of 0.5.
    QCOMPARE(list.data()["data"][0]["total_amount"].get<double>(), 18.5);
    QVERIFY(list.data()["data"][0]["customer_name"] == _seed["customers"][1]["name"]);
    // Checking out the recalled order removes the hold.
    const Json sale = {{"payment_method", "wechat"},
                       {"items", {{{"product_id", 4}, {"quantity", 2}, {"unit_price", 10}}}},
                       {"held_key", key.toStdString()},
                       {"client_order_no", "H1"}};
    QVERIFY(await(_api->post(QStringLiteral("/pos/checkout"), sale)).ok());
    QVERIFY(await(_api->get(QStringLiteral("/pos/holds"))).data()["data"].empty());
    QCOMPARE(await(_api->del(QStringLiteral("/pos/holds/") + key)).error()->kind, ApiErrorKind::notFound);
    // A second till that recalled the same hold cannot sell it again.
    Json second = sale;
    // With its own order number the second sale is not a repeat of the first. What is left to
    // refuse it for is the hold, which the first checkout used up.
    second["client_order_no"] = "H2";
    const ApiResult twice = await(_api->post(QStringLiteral("/pos/checkout"), second));
    QCOMPARE(twice.error()->kind, ApiErrorKind::validation);
    QVERIFY(twice.error()->message.contains(QStringLiteral("已在其他收银台结算")));
}

void TestBackoffice::holdKeysAndReplacement()
{
    // The cart lines are chosen to carry fields the server does not need for the total: a variant
    // label, serial numbers and a combo without a product. A recalled order must get them back as
    // they were sent, or the cashier would have to enter them again.
    QVERIFY(await(_login()));
    const Json line = {{"product_id", 1001}, {"variant_id", 2},   {"variant_label", "黑色 / M"}, {"name", "袜"},
                       {"quantity", 1},      {"unit_price", 9.9}, {"serials", {"A1"}},           {"sn_required", true}};
    const Json combo = {
        {"product_id", 0}, {"combo_id", 1}, {"combo_name", "早餐"}, {"quantity", 1}, {"unit_price", 12}};
    Json hold = {{"hold_key", "T1-a"}, {"cart_items", {line, combo}}, {"customer_id", 3}};
    QVERIFY(await(_api->post(QStringLiteral("/pos/hold"), hold)).ok());
    // The same key sent again is the same hold, not a second one.
    QVERIFY(await(_api->post(QStringLiteral("/pos/hold"), hold)).ok());
    Json list = await(_api->get(QStringLiteral("/pos/holds"))).data()["data"];
    QCOMPARE(list.size(), size_t(1));
    QVERIFY(list[0]["cart_items"][0]["variant_label"] == "黑色 / M");
    QVERIFY(list[0]["cart_items"][0]["serials"][0] == "A1");
    QCOMPARE(list[0]["cart_items"][1]["combo_id"].get<int>(), 1);
    // Held again after a recall, it replaces the old hold.
    hold["hold_key"] = "T1-b";
    // replaces is an instruction to the server and not part of the order: T1-a goes away together
    // with the storing of T1-b, and the word itself must not come back in the list.
    hold["replaces"] = "T1-a";
    QVERIFY(await(_api->post(QStringLiteral("/pos/hold"), hold)).ok());
    list = await(_api->get(QStringLiteral("/pos/holds"))).data()["data"];
    QCOMPARE(list.size(), size_t(1));
    QVERIFY(list[0]["hold_key"] == "T1-b");
    QVERIFY(!list[0].contains("replaces"));
}

void TestBackoffice::recentOrdersAndReturns()
{
    QVERIFY(await(_login()));
    const Json sale = {{"payment_method", "cash"},
                       {"items", {{{"product_id", 6}, {"quantity", 3}, {"unit_price", 10}}}},
                       {"discount", 3},
                       {"received_amount", 30},
                       {"client_order_no", "R1"}};
    const qint64 id = await(_api->post(QStringLiteral("/pos/checkout"), sale)).data()["data"]["id"].get<qint64>();
    const ApiResult recent =
        await(_api->get(QStringLiteral("/pos/recent-orders"), {{QStringLiteral("limit"), QStringLiteral("30")}}));
    const Json &orders = recent.data()["data"];
    QVERIFY(orders.size() >= 5);
    QCOMPARE(orders[0]["id"].get<qint64>(), id);
    QVERIFY(orders[0]["can_return"] == true);
    // 3 × 10 = 30 less a discount of 3 leaves 27, and 27 / 30 = 0.9. Refunds are scaled by this
    // factor so that a customer gets back what was really paid.
    QCOMPARE(orders[0]["discount_factor"].get<double>(), 0.9);
    bool someExpired = false;
    for (const Json &o : orders)
        someExpired = someExpired || (o["return_expired"] == true && o["can_return"] == false);
    QVERIFY(someExpired); // the seed's older sales are past the window

    const qint64 item = orders[0]["items"][0]["id"].get<qint64>();
    const QString path = QStringLiteral("/pos/sales/%1/return").arg(id);
    // Four of three sold: refused as a whole, so the two returned next still find all three
    // available.
    ApiResult refused = await(_api->post(path, Json{{"items", {{{"sale_item_id", item}, {"return_quantity", 4}}}}}));
    QCOMPARE(refused.error()->kind, ApiErrorKind::validation);
    const ApiResult done = await(_api->post(path, Json{{"items", {{{"sale_item_id", item}, {"return_quantity", 2}}}}}));
    // Two units at 10 with the factor 0.9. Adding the 4.5 for half a unit below, 22.5 of the 27
    // paid have gone back.
    QCOMPARE(done.data()["refund_amount"].get<double>(), 18.0);
    // A return resent under its number is answered again and refunded once.
    const Json numbered = {{"return_no", "RT-1"}, {"items", {{{"sale_item_id", item}, {"return_quantity", 0.5}}}}};
    QCOMPARE(await(_api->post(path, numbered)).data()["refund_amount"].get<double>(), 4.5);
    QCOMPARE(await(_api->post(path, numbered)).data()["refund_amount"].get<double>(), 4.5);
    // 3 − 2 − 0.5 leaves 0.5, although RT-1 was sent twice by now. The quantity in this list is
    // what can still be returned, not what was sold.
    QCOMPARE(
        await(_api->get(QStringLiteral("/pos/recent-orders"))).data()["data"][0]["items"][0]["quantity"].get<double>(),
        0.5);
    QVERIFY(await(_api->post(path, Json{{"return_no", "RT-1"}, {"items", numbered["items"]}})).ok());
    // Asks for 2 with 0.5 left. The limit is what remains after earlier returns, not the quantity
    // first sold.
    refused = await(_api->post(path, Json{{"items", {{{"sale_item_id", item}, {"return_quantity", 2}}}}}));
    QCOMPARE(refused.error()->kind, ApiErrorKind::validation);
    // orders still is the list fetched before the returns. That does no harm here, as only the old
    // sales in it are looked at, and the check above made sure there is at least one. One is
    // enough, hence the break.
    for (const Json &o : orders) {
        if (o["return_expired"] == true) {
            const ApiResult late =
                await(_api->post(QStringLiteral("/pos/sales/%1/return").arg(o["id"].get<qint64>()),
                                 Json{{"items", {{{"sale_item_id", o["items"][0]["id"]}, {"return_quantity", 1}}}}}));
            QVERIFY(late.error()->message.contains(QStringLiteral("退货时限")));
            break;
        }
    }
}

void TestBackoffice::couponsAndForms()
{
    QVERIFY(await(_login()));
    // Lower case and stray blanks are typed on purpose: the server has to trim the code and
    // compare it without regard to case. With a total of 120 it is worth 10; the same code for a
    // total of 50 is refused.
    ApiResult coupon =
        await(_api->post(QStringLiteral("/pos/coupon/validate"), Json{{"code", " save10 "}, {"cart_total", 120}}));
    QCOMPARE(coupon.data()["data"]["discount"].get<double>(), 10.0);
    coupon = await(_api->post(QStringLiteral("/pos/coupon/validate"), Json{{"code", "SAVE10"}, {"cart_total", 50}}));
    QCOMPARE(coupon.error()->kind, ApiErrorKind::validation);
    QCOMPARE(await(_api->post(QStringLiteral("/pos/coupon/validate"), Json{{"code", "EXPIRED"}, {"cart_total", 50}}))
                 .error()
                 ->message,
             QStringLiteral("优惠券已过期"));
    const ApiResult unknown =
        await(_api->post(QStringLiteral("/pos/coupon/validate"), Json{{"code", "NOSUCH"}, {"cart_total", 50}}));
    QCOMPARE(unknown.error()->status, std::optional<int>(422));
    QCOMPARE(unknown.error()->message, QStringLiteral("优惠券不存在"));
    // Coupon 1 is worth 5. tillPayloadsAreAccepted and the hostile figures use the same coupon by
    // its id, so a change to it in the seed reaches those tests as well.
    coupon = await(_api->post(QStringLiteral("/pos/coupon/validate"), Json{{"code", "NEW5"}, {"cart_total", 20}}));
    QVERIFY(coupon.data()["data"]["coupon_id"] == 1);
    QVERIFY(vjson::textOf(coupon.data()["data"]["message"]).contains(QStringLiteral("新客立减5元")));

    // Products and purchases are the manager's.
    await(_session->signOut());
    QVERIFY(await(_login(QStringLiteral("manager"))));
    // The name is empty and the barcode already belongs to the seed's first product. Both faults
    // have to be reported together so that a form can mark both fields.
    ApiResult created =
        await(_api->post(QStringLiteral("/products"),
                         Json{{"name", ""}, {"barcode", _seed["products"][0]["barcode"]}, {"retail_price", 1}}));
    QVERIFY(created.error()->fieldErrors->contains(QStringLiteral("name")));
    QVERIFY(created.error()->fieldErrors->contains(QStringLiteral("barcode")));
    // The price is sent as text here and as a number in the update below; the server takes both.
    created = await(
        _api->post(QStringLiteral("/products"),
                   Json{{"name", "手工酸奶"}, {"barcode", "6900000000017"}, {"retail_price", "8.5"}, {"unit", "杯"}}));
    QVERIFY(created.ok());
    const qint64 id = created.data()["data"]["id"].get<qint64>();
    // The barcode is left out of the update, and the scan that follows still finds the product by
    // it. Fields that are not sent must therefore keep their values.
    QVERIFY(await(_api->put(QStringLiteral("/products/%1").arg(id),
                            Json{{"name", "手工酸奶（原味）"}, {"retail_price", 9}}))
                .ok());
    const ApiResult found = await(_api->post(QStringLiteral("/products/by-code"), Json{{"barcode", "6900000000017"}}));
    QVERIFY(found.data()["data"]["product"]["name"] == "手工酸奶（原味）");

    const ApiResult purchase = await(
        _api->post(QStringLiteral("/purchases"),
                   Json{{"supplier_id", 1},
                        {"warehouse_id", 1},
                        {"items", {{{"product_id", id}, {"quantity", 24}, {"unit_price", 4}, {"subtotal", 96}}}}}));
    QCOMPARE(purchase.data()["data"]["total_amount"].get<double>(), 96.0);
    // The new product started with nothing in stock, so the 24 bought in are the whole stock. The
    // total of 96 is 24 × 4.
    QCOMPARE(await(_api->get(QStringLiteral("/products/%1").arg(id))).data()["data"]["instock"].get<double>(), 24.0);
    QCOMPARE(await(_api->post(QStringLiteral("/purchases"), Json{{"items", Json::array()}})).error()->kind,
             ApiErrorKind::validation);
}

void TestBackoffice::receiptsAndPrinters()
{
    QVERIFY(await(_login()));
    const ApiResult printers = await(_api->get(QStringLiteral("/system/printers")));
    QVERIFY(printers.data()["data"]["items"].size() >= 3);
    QVERIFY(printers.data()["data"]["items"][0]["type"] == "network");

    const ApiResult url =
        await(_api->get(QStringLiteral("/pos/receipt/url/1"), {{QStringLiteral("paper"), QStringLiteral("58mm")}}));
    const QUrl link(vjson::textOf(url.data()["data"]["url"]));
    QVERIFY(link.isValid());
    QNetworkAccessManager plain;
    // Takes a complete address and sends no token, because the receipt link is meant to open on a
    // customer's phone without a sign-in.
    const auto fetch = [&plain](const QUrl &u) {
        std::unique_ptr<QNetworkReply> reply(plain.get(QNetworkRequest(u)));
        QSignalSpy done(reply.get(), &QNetworkReply::finished);
        done.wait(5000);
        return std::pair{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                         QString::fromUtf8(reply->readAll())};
    };
    const auto [status, page] = fetch(link);
    QCOMPARE(status, 200);
    QVERIFY(page.contains(QStringLiteral("翎岫便利")));
    // Only the expiry is moved into the future; the rest of the query stays as the server issued
    // it. The link must then be refused, or its time limit could be lifted by anyone who edits the
    // address.
    QUrl tampered = link;
    QUrlQuery q(tampered);
    q.removeQueryItem(QStringLiteral("expires"));
    q.addQueryItem(QStringLiteral("expires"), QStringLiteral("9999999999"));
    tampered.setQuery(q);
    QCOMPARE(fetch(tampered).first, 403);
}

void TestBackoffice::wechatPay()
{
    QVERIFY(await(_login()));
    ApiResult pay =
        await(_api->post(QStringLiteral("/pos/wechat/micropay"),
                         Json{{"auth_code", "134567890123456789"}, {"amount", 9.9}, {"out_trade_no", "T1"}}));
    // A declined payment is still a successful request: the till must look at paid and not at the
    // HTTP status alone.
    QVERIFY(pay.data()["paid"] == false);
    QVERIFY(pay.data()["message"] == "顾客零钱余额不足");
    pay = await(_api->post(QStringLiteral("/pos/wechat/micropay"), Json{{"auth_code", "12345"}, {"amount", 9.9}}));
    QVERIFY(pay.data()["paid"] == false);
    pay = await(_api->post(QStringLiteral("/pos/wechat/micropay"),
                           Json{{"auth_code", "120000000000000001"}, {"amount", 9.9}, {"out_trade_no", "T2"}}));
    QVERIFY(pay.data()["paid"] == true);
    QVERIFY(pay.data()["out_trade_no"] == "T2");

    const ApiResult native =
        await(_api->post(QStringLiteral("/pos/wechat/native"), Json{{"amount", 12.5}, {"out_trade_no", "N1"}}));
    QVERIFY(vjson::textOf(native.data()["qr_svg"]).startsWith(QStringLiteral("<svg")));
    QVERIFY(
        await(_api->post(QStringLiteral("/pos/wechat/native-query"), Json{{"out_trade_no", "N1"}})).data()["paid"] ==
        false);
    // Opening the address from the QR code plays the customer's phone. The request carries no
    // token, and it is this visit that turns order N1 from unpaid to paid between the two queries.
    QNetworkAccessManager phone;
    std::unique_ptr<QNetworkReply> scan(phone.get(QNetworkRequest(QUrl(vjson::textOf(native.data()["code_url"])))));
    QSignalSpy scanned(scan.get(), &QNetworkReply::finished);
    QVERIFY(scanned.wait(5000));
    const ApiResult query = await(_api->post(QStringLiteral("/pos/wechat/native-query"), Json{{"out_trade_no", "N1"}}));
    QVERIFY(query.data()["paid"] == true);
    QVERIFY(query.data()["trade_state"] == "SUCCESS");
    // Paid just before the close: the close is refused and the order stays paid.
    const ApiResult closePaid =
        await(_api->post(QStringLiteral("/pos/wechat/native-close"), Json{{"out_trade_no", "N1"}}));
    // error() is empty when the call succeeded. value_or puts in a blank error, so the comparison
    // fails cleanly instead of reading an empty optional.
    QCOMPARE(closePaid.error().value_or(ApiException{}).status, std::optional(400));
    QVERIFY(await(_api->post(QStringLiteral("/pos/wechat/query"), Json{{"out_trade_no", "N1"}})).data()["paid"] ==
            true);
    // The same order charged again answers its state; a charged order whose answer failed is paid.
    pay = await(_api->post(QStringLiteral("/pos/wechat/micropay"),
                           Json{{"auth_code", "134567890123456789"}, {"amount", 9.9}, {"out_trade_no", "T2"}}));
    QVERIFY(pay.data()["paid"] == true);
    pay = await(_api->post(QStringLiteral("/pos/wechat/micropay"),
                           Json{{"auth_code", "137000000000000001"}, {"amount", 9.9}, {"out_trade_no", "T3"}}));
    // An error in answer to a charge does not mean the money was not taken. The till has to ask
    // for the order's state afterwards, which here says paid.
    QCOMPARE(pay.error().value_or(ApiException{}).status, std::optional(500));
    QVERIFY(await(_api->post(QStringLiteral("/pos/wechat/query"), Json{{"out_trade_no", "T3"}})).data()["paid"] ==
            true);
    // "User paying" is no answer yet.
    pay = await(_api->post(QStringLiteral("/pos/wechat/micropay"),
                           Json{{"auth_code", "139000000000000001"}, {"amount", 9.9}, {"out_trade_no", "T4"}}));
    QVERIFY(pay.data()["trade_state"] == "USERPAYING");

    // N2 is never scanned, so in contrast to N1 it can be closed, and the query reports it as
    // closed.
    QVERIFY(await(_api->post(QStringLiteral("/pos/wechat/native"), Json{{"amount", 3}, {"out_trade_no", "N2"}})).ok());
    QVERIFY(await(_api->post(QStringLiteral("/pos/wechat/native-close"), Json{{"out_trade_no", "N2"}})).ok());
    QVERIFY(await(_api->post(QStringLiteral("/pos/wechat/query"), Json{{"out_trade_no", "N2"}})).data()["closed"] ==
            true);
}

void TestBackoffice::tillPayloadsAreAccepted()
{
    // What the till's own cart sends, with every reduction it knows, is booked as it is.
    QVERIFY(await(_login()));
    PosOfflineQueue queue(_api.get(), _dir->filePath(QStringLiteral("queue.db")));
    PosCart cart;
    PosPaymentLedger ledger(&queue);
    PosSaleSession sale(&cart, &queue, &ledger, _api.get());
    await(PosCatalogue(_api.get()).loadWarehouses(&cart));
    CartLine water;
    water.productId = 2;
    water.price = 12.5;
    water.quantity = 4;
    cart.add(water);
    CartLine snack;
    snack.productId = 25;
    snack.price = 9.9;
    snack.quantity = 3;
    snack.unitName = QStringLiteral("袋");
    cart.add(snack);
    CartLine combo;
    combo.comboId = 1;
    combo.price = 9.9;
    cart.add(combo);
    // Done once the lines are in the cart, because the discount is addressed by a line's merge
    // key. The first line is the water.
    cart.setLineDiscount(cart.lines().first().mergeKey(), 1.5);
    cart.applyCustomer(3, QStringLiteral("吴艳"), 880, 2);
    cart.applyCoupon(QStringLiteral("NEW5"), 1, 5);
    cart.setUsePoints(true);
    cart.setOrderDiscount(3);
    cart.autoRoundOff();
    // Read after the last reduction and the rounding. Both halves of the payment and the final
    // comparison with the booked amount use this value, so a change to the cart after this point
    // would break all three.
    const double payable = cart.payable();
    // Makes sure the points really took part. Without a deduction the test would still pass, but
    // would no longer cover that reduction.
    QVERIFY(cart.pointDeductionAmount() > 0);
    PosSubmitOptions mixed;
    mixed.receivedAmount = payable;
    // Halving and adding up again gives exactly the same double, so the two parts match payable
    // without a rounding difference.
    mixed.payAmount = {{QStringLiteral("cash"), payable / 2}, {QStringLiteral("wechat"), payable / 2}};
    mixed.notes = QStringLiteral("老顾客");
    QCOMPARE(await(sale.submit(PosPayMethod::mixed, mixed)), std::nullopt);
    QVERIFY(sale.lastSaleId().has_value());
    const ApiResult booked = await(_api->get(ApiPaths::sale(*sale.lastSaleId())));
    QCOMPARE(booked.data()["data"]["payable_amount"].get<double>(), payable);
    QCOMPARE(queue.pendingCount(), 0);
}

void TestBackoffice::hostileFiguresAreRefused_data()
{
    // Each patch is laid over memberSale, that is three units at 10 for a customer with 880 points
    // and a rate of 2 %. A patch with items replaces the whole list, so it has to repeat the
    // fields it does not mean to spoil. field is where the error must be reported, with lines
    // counted from 0.
    QTest::addColumn<QByteArray>("patch"); // merged into the sale
    QTest::addColumn<QString>("field");
    QTest::newRow("negative line discount")
        << QByteArray(R"({"items":[{"product_id":2,"quantity":3,"unit_price":10,"discount":-1000}]})")
        << "items.0.discount";
    // The line is worth 3 × 10 = 30, so 31 is the nearest whole amount above it and would make the
    // line negative.
    QTest::newRow("line discount above the line")
        << QByteArray(R"({"items":[{"product_id":2,"quantity":3,"unit_price":10,"discount":31}]})")
        << "items.0.discount";
    // 1e308 is close to the largest double. Multiplied by 10 it becomes infinity, for which JSON
    // has no number, so such a figure has to be stopped before it is used in a sum or stored.
    QTest::newRow("huge order discount") << QByteArray(R"({"discount":1e308})") << "discount";
    QTest::newRow("discount above the goods") << QByteArray(R"({"discount":40})") << "discount";
    // A reduction must have its reason in the same sale. Here the amount is sent without a coupon,
    // and the error belongs to the missing coupon_id, not to the amount.
    QTest::newRow("coupon discount without coupon") << QByteArray(R"({"coupon_discount":5})") << "coupon_id";
    // Coupon 1 takes off 5, so the 9 claimed cannot be right. The server works out the value
    // itself and does not take the till's word for it.
    QTest::newRow("coupon worth less") << QByteArray(R"({"coupon_id":1,"coupon_discount":9})") << "coupon_discount";
    QTest::newRow("coupon below its minimum") << QByteArray(R"({"coupon_id":2,"coupon_discount":10})") << "coupon_id";
    QTest::newRow("negative points") << QByteArray(R"({"point_deduction":-1000000})") << "point_deduction";
    // The customer has 880 points. At this size the amount fits the points, 900 for 9000, so that
    // the lack of points is the reason for the refusal.
    QTest::newRow("points the customer lacks")
        << QByteArray(R"({"point_deduction":9000,"point_deduction_amount":900})") << "point_deduction";
    // The reverse case: ten points are there, but at the rate of the row above they are worth 1
    // and not 5.
    QTest::newRow("points worth less") << QByteArray(R"({"point_deduction":10,"point_deduction_amount":5})")
                                       << "point_deduction_amount";
    // 2 % of 30 is 0.60, far below the 5 claimed.
    QTest::newRow("member discount above the rate")
        << QByteArray(R"({"member_discount_amount":5})") << "member_discount_amount";
    QTest::newRow("negative pay amount") << QByteArray(R"({"pay_amount":{"cash":-100}})") << "pay_amount";
    QTest::newRow("huge pay amount") << QByteArray(R"({"pay_amount":{"cash":1e308}})") << "pay_amount";
    QTest::newRow("negative received") << QByteArray(R"({"received_amount":-5})") << "received_amount";
    QTest::newRow("huge quantity") << QByteArray(R"({"items":[{"product_id":2,"quantity":1e308,"unit_price":10}]})")
                                   << "items.0.quantity";
    QTest::newRow("huge price") << QByteArray(R"({"items":[{"product_id":2,"quantity":1,"unit_price":1e308}]})")
                                << "items.0.unit_price";
    // Warehouse 2 exists but belongs to the other store, while 99 in the next row does not exist
    // at all. Both are reported on the same field.
    QTest::newRow("other store's warehouse") << QByteArray(R"({"warehouse_id":2})") << "warehouse_id";
    QTest::newRow("unknown warehouse") << QByteArray(R"({"warehouse_id":99})") << "warehouse_id";
    QTest::newRow("customer as object") << QByteArray(R"({"customer_id":{}})") << "customer_id";
    QTest::newRow("product id as text") << QByteArray(R"({"items":[{"product_id":"x","quantity":1,"unit_price":10}]})")
                                        << "items.0.product_id";
    QTest::newRow("quantity as text") << QByteArray(R"({"items":[{"product_id":2,"quantity":"abc","unit_price":10}]})")
                                      << "items.0.quantity";
    QTest::newRow("unknown variant")
        << QByteArray(R"({"items":[{"product_id":2,"variant_id":777,"quantity":1,"unit_price":10}]})")
        << "items.0.variant_id";
    QTest::newRow("long notes") << QByteArray(R"({"notes":")" + QByteArray(600, 'x') + R"("})") << "notes";
    // Builds 1001 equal lines by hand. The comma goes before each line except the first, and the
    // list and object are closed where the row is added.
    QByteArray many = R"({"items":[)";
    for (int i = 0; i < 1001; ++i)
        many += QByteArray(i ? "," : "") + R"({"product_id":2,"quantity":1,"unit_price":10})";
    QTest::newRow("too many lines") << many + "]}"
                                    << "items";
}

void TestBackoffice::hostileFiguresAreRefused()
{
    QFETCH(QByteArray, patch);
    QFETCH(QString, field);
    QVERIFY(await(_login()));
    // Stock and customer are noted before the attempt, so the test can show that a refusal leaves
    // no trace, not merely that it gives the right code.
    const double stockBefore = _stock(2);
    const Json customerBefore =
        await(_api->get(QStringLiteral("/pos/customers"), {{QStringLiteral("search"), QStringLiteral("M000003")}}))
            .data()["data"][0];
    Json sale = memberSale("HOSTILE1");
    // update replaces top-level keys and does not merge deeper. Fields a patch does not name keep
    // their honest values, so the spoiled one is the reason for the refusal.
    sale.update(vjson::parse(patch));
    const ApiResult refused = await(_api->post(ApiPaths::checkout, sale));
    QVERIFY(!refused.ok());
    QCOMPARE(refused.error()->status, std::optional<int>(422));
    QVERIFY2(refused.error()->fieldErrors && refused.error()->fieldErrors->contains(field),
             qPrintable(refused.error()->message));
    // Nothing was booked, no stock moved, the customer is as before.
    QCOMPARE(await(_api->get(ApiPaths::checkoutByClientNo(QStringLiteral("HOSTILE1")))).error()->status,
             std::optional<int>(404));
    QCOMPARE(_stock(2), stockBefore);
    const Json customerAfter =
        await(_api->get(QStringLiteral("/pos/customers"), {{QStringLiteral("search"), QStringLiteral("M000003")}}))
            .data()["data"][0];
    // Compares the whole customer record, so points, balance and debt are covered in one go.
    QVERIFY(customerAfter == customerBefore);
    // The same sale with honest figures goes through.
    QVERIFY(await(_api->post(ApiPaths::checkout, memberSale("HOSTILE1"))).ok());
}

void TestBackoffice::hugeFiguresLeaveListsReadable()
{
    QVERIFY(await(_login()));
    QVERIFY(await(_api->post(QStringLiteral("/attendance/shift/open"), Json{{"opening_cash", 100}})).ok());
    Json sale = memberSale("BIG1");
    sale["items"][0]["quantity"] = 1e308;
    QCOMPARE(await(_api->post(ApiPaths::checkout, sale)).error()->status, std::optional<int>(422));
    // The largest quantity tried that is still accepted: 99999 × 10 = 999990, paid in full. After
    // it the list of recent orders and the closing of the shift have to be readable still.
    sale["items"][0]["quantity"] = 99999;
    sale["received_amount"] = 999990;
    QVERIFY(await(_api->post(ApiPaths::checkout, sale)).ok());
    QVERIFY(await(_api->get(ApiPaths::recentOrders)).ok());
    QVERIFY(await(_api->post(QStringLiteral("/attendance/shift/close"), Json{{"closing_cash", 1}})).ok());
}

void TestBackoffice::checkoutLookupByClientNo()
{
    QVERIFY(await(_login()));
    // The number contains a slash, a percent sign, an underscore, a blank and a Chinese character.
    // The path must be encoded so that it arrives in one piece, and the look-up has to compare it
    // literally.
    const QString number = QStringLiteral("POS/17%_ 号");
    Json sale = memberSale("x");
    sale["client_order_no"] = number.toStdString();
    const ApiResult booked = await(_api->post(ApiPaths::checkout, sale));
    QVERIFY(booked.ok());
    const ApiResult found = await(_api->get(ApiPaths::checkoutByClientNo(number)));
    QVERIFY(found.ok());
    // The look-up gives the same data as the checkout did, so a till that lost the first answer
    // can go on from this one without a special case.
    QVERIFY(found.data()["data"] == booked.data()["data"]);
    QVERIFY(found.data()["data"].contains("order_no"));
    const ApiResult missing = await(_api->get(ApiPaths::checkoutByClientNo(QStringLiteral("POS404"))));
    QCOMPARE(missing.error()->kind, ApiErrorKind::notFound);
    QVERIFY(!missing.error()->message.isEmpty());
    // Another store does not see it.
    await(_session->signOut());
    QVERIFY(await(_login(QStringLiteral("manager"))));
    _api->setStoreId(2);
    QCOMPARE(await(_api->get(ApiPaths::checkoutByClientNo(number))).error()->status, std::optional<int>(404));
}

void TestBackoffice::droppedAnswerBooksOnce()
{
    QVERIFY(await(_login()));
    const double stockBefore = _stock(2);
    // drop_after lets the server do its work and then cuts the connection, while drop, used in the
    // next test, cuts it before anything is booked. To the till both look alike, and only the
    // look-up tells them apart.
    QVERIFY(await(_api->post(QStringLiteral("/__admin/faults"),
                             Json{{"path", "/api/pos/checkout"}, {"count", 1}, {"drop_after", true}}))
                .ok());
    const Json sale = memberSale("LOST1");
    // The network stack may resend a request whose connection broke once by itself; that resend
    // already meets the booked sale.
    const ApiResult lost = await(_api->post(ApiPaths::checkout, sale));
    QVERIFY(lost.error()->kind == ApiErrorKind::network || lost.error()->status == 409);
    // Done, though the answer never came: the look-up finds it, and a resend is not booked again.
    const ApiResult found = await(_api->get(ApiPaths::checkoutByClientNo(QStringLiteral("LOST1"))));
    QVERIFY(found.ok());
    const ApiResult again = await(_api->post(ApiPaths::checkout, sale));
    QCOMPARE(again.error()->status, std::optional<int>(409));
    QVERIFY(again.error()->message.contains(QStringLiteral("重复")));
    // Three bottles left the shelf, not six, although the sale was sent at least twice.
    QCOMPARE(_stock(2), stockBefore - 3);
    const ApiResult recent = await(_api->get(ApiPaths::recentOrders));
    QVERIFY(recent.data()["data"][0]["id"] == found.data()["data"]["id"]);
    // The second entry of the list is another sale. Two bookings of the same order would stand
    // next to each other at the top.
    QVERIFY(recent.data()["data"][1]["id"] != found.data()["data"]["id"]);
}

void TestBackoffice::droppedRequestBooksNothing()
{
    QVERIFY(await(_login()));
    // Two drops cover the request and the one resend the network stack may make by itself, so that
    // neither gets through.
    QVERIFY(await(_api->post(QStringLiteral("/__admin/faults"),
                             Json{{"path", "/api/pos/checkout"}, {"count", 2}, {"drop", true}}))
                .ok());
    QCOMPARE(await(_api->post(ApiPaths::checkout, memberSale("GONE1"))).error()->kind, ApiErrorKind::network);
    QCOMPARE(await(_api->get(ApiPaths::checkoutByClientNo(QStringLiteral("GONE1")))).error()->status,
             std::optional<int>(404));
    // Clearing one route's rules leaves the others.
    QVERIFY(await(_api->post(QStringLiteral("/__admin/faults"),
                             Json{{"path", "/api/categories"}, {"count", 5}, {"status", 503}}))
                .ok());
    // The path in the query limits the deletion to that route. The rule for the categories stays,
    // and its count of 5 is more than the client's three attempts, so the last call still ends in
    // 503.
    QVERIFY(await(_api->del(QStringLiteral("/__admin/faults?path=/api/pos/checkout"))).ok());
    QVERIFY(await(_api->post(ApiPaths::checkout, memberSale("GONE1"))).ok());
    const ApiResult categories = await(_api->get(ApiPaths::categories));
    QCOMPARE(categories.error()->status, std::optional<int>(503));
}

void TestBackoffice::refusedPurchaseLeavesStock()
{
    QVERIFY(await(_login(QStringLiteral("manager"))));
    const double before = _stock(1);
    // The first line is good, the second is not: nothing of the purchase stays.
    const ApiResult refused =
        await(_api->post(ApiPaths::purchases, Json{{"supplier_id", 1},
                                                   {"warehouse_id", 1},
                                                   {"items",
                                                    {{{"product_id", 1}, {"quantity", 5}, {"unit_price", 2}},
                                                     {{"product_id", 2}, {"quantity", 0}, {"unit_price", 2}}}}}));
    QCOMPARE(refused.error()->status, std::optional<int>(422));
    QCOMPARE(_stock(1), before);
    const ApiResult wrongTotal = await(
        _api->post(ApiPaths::purchases, Json{{"supplier_id", 1},
                                             {"warehouse_id", 1},
                                             {"total_amount", 99},
                                             {"items", {{{"product_id", 1}, {"quantity", 5}, {"unit_price", 2}}}}}));
    // 5 × 2 = 10 does not agree with the 99 stated. The same purchase with a total of 10 is
    // accepted below and adds 5 to the stock.
    QVERIFY(wrongTotal.error()->fieldErrors->contains(QStringLiteral("total_amount")));
    QCOMPARE(_stock(1), before);
    QVERIFY(
        await(_api->post(ApiPaths::purchases,
                         Json{{"supplier_id", 1},
                              {"warehouse_id", 1},
                              {"total_amount", 10},
                              {"items", {{{"product_id", 1}, {"quantity", 5}, {"unit_price", 2}, {"subtotal", 10}}}}}))
            .ok());
    QCOMPARE(_stock(1), before + 5);
}

void TestBackoffice::failedFirstSeedLeavesNothing()
{
    // The office from init is not needed, and stopping it leaves only the instances this test
    // opens itself.
    _office.reset();
    // A seed that breaks half-way: its second user has no id.
    Json broken = _seed;
    // The first user is complete and the second is not, so the error appears after loading has
    // begun. An empty or half-filled file left behind would be taken for a finished database on
    // the next start.
    broken["users"][1].erase("id");
    const QString brokenFile = _dir->filePath(QStringLiteral("broken.json"));
    QFile out(brokenFile);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(vjson::dump(broken));
    out.close();
    Backoffice::Options options = _options(QStringLiteral("fresh"));
    // Two ways to fail, a seed that breaks while loading and one that does not exist. Both use the
    // same target folder, so the second also shows that the first left nothing in the way.
    for (const QString &seedFile : {brokenFile, _dir->filePath(QStringLiteral("missing.json"))}) {
        options.seedFile = seedFile;
        Backoffice failing(options);
        QString error;
        QVERIFY(!failing.open(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QDir(options.dataDir).entryList(QDir::Files).isEmpty());
    }
    // The next start with a good seed makes a whole database and works.
    options.seedFile = QStringLiteral(VORN_SEED_FILE);
    // false keeps _start from copying the template, so this start really has to seed the folder
    // where two attempts failed before.
    _start(options, false);
    QVERIFY(await(_login()));
    QVERIFY(await(_api->get(ApiPaths::categories)).ok());
}

void TestBackoffice::permissionsPerRoute()
{
    // A sale in the second store, by the manager.
    QVERIFY(await(_login(QStringLiteral("manager"))));
    // The manager may work in both stores. The sale is changed to warehouse 2 and product 1 to
    // suit that store; with warehouse 1 it would be refused.
    _api->setStoreId(2);
    Json other = memberSale("STORE2");
    other["warehouse_id"] = 2;
    other["items"][0]["product_id"] = 1;
    const ApiResult booked = await(_api->post(ApiPaths::checkout, other));
    QVERIFY(booked.ok());
    const qint64 otherSale = booked.data()["data"]["id"].get<qint64>();
    await(_session->signOut());

    QVERIFY(await(_login()));
    // The cashier can sell but not change prices, add products or book purchases; each of these is
    // answered with forbidden and not with a validation error.
    const ApiResult price = await(_api->put(ApiPaths::product(1), Json{{"name", "x"}, {"retail_price", 0.01}}));
    QCOMPARE(price.error()->kind, ApiErrorKind::forbidden);
    QCOMPARE(price.error()->userMessage(), QStringLiteral("当前账号没有此操作的权限"));
    QCOMPARE(await(_api->post(ApiPaths::products, Json{{"name", "x"}, {"retail_price", 1}})).error()->kind,
             ApiErrorKind::forbidden);
    QCOMPARE(await(_api->post(ApiPaths::purchases,
                              Json{{"supplier_id", 1},
                                   {"warehouse_id", 1},
                                   {"items", {{{"product_id", 1}, {"quantity", 5}, {"unit_price", 2}}}}}))
                 .error()
                 ->kind,
             ApiErrorKind::forbidden);
    // A sale of another store is reported as not found on each route that takes a sale id. The
    // cashier does not even learn that the number exists, which a forbidden would give away.
    QCOMPARE(await(_api->get(ApiPaths::sale(otherSale))).error()->kind, ApiErrorKind::notFound);
    QCOMPARE(await(_api->get(ApiPaths::receiptUrl(otherSale))).error()->kind, ApiErrorKind::notFound);
    QCOMPARE(await(_api->post(ApiPaths::receiptPush(otherSale), Json::object())).error()->kind, ApiErrorKind::notFound);
    QCOMPARE(await(_api->post(ApiPaths::saleReturn(otherSale), Json::object())).error()->kind, ApiErrorKind::notFound);
    // The cashier's own work still goes through.
    QVERIFY(await(_api->post(ApiPaths::checkout, memberSale("OWN1"))).ok());
}

void TestBackoffice::receiptLinkUsesPublicAddress()
{
    Backoffice::Options options = _options(QStringLiteral("public"));
    // The address ends in a slash. The path checked below starts with a single one, so the server
    // must not simply put the two together.
    options.publicUrl = QStringLiteral("https://pos.example.cn/");
    _start(options);
    QVERIFY(await(_login()));
    // The Host header names another address. Links printed on receipts and shown as QR codes have
    // to be built from publicUrl and not from what a request says.
    const auto [status, body] = _raw("GET", ApiPaths::receiptUrl(1), {}, {{"Host", "evil.example"}});
    QCOMPARE(status, 200);
    const QUrl link(vjson::textOf(vjson::parse(body)["data"]["url"]));
    QCOMPARE(link.host(), QStringLiteral("pos.example.cn"));
    QCOMPARE(link.scheme(), QStringLiteral("https"));
    QCOMPARE(link.path(), QStringLiteral("/api/receipts/1"));
    const auto [qrStatus, qr] = _raw("POST", ApiPaths::wechatNative, R"({"amount":3})", {{"Host", "evil.example"}});
    QCOMPARE(qrStatus, 200);
    QVERIFY(vjson::textOf(vjson::parse(qr)["code_url"]).startsWith(QStringLiteral("https://pos.example.cn/api/")));
}

void TestBackoffice::repeatedWrongPasswordsAreSlowed()
{
    // The attempts up to the lockout are answered as ordinary wrong passwords; the one after them
    // is the first to be turned away. Taking the count from the constant keeps the test right if
    // the limit changes.
    for (int i = 0; i < Backoffice::kLoginLockout; ++i) {
        const ApiResult wrong = await(_api->post(ApiPaths::login, Json{{"account", "cashier"}, {"password", "nope"}}));
        QCOMPARE(wrong.error()->status, std::optional<int>(422));
    }
    // Locked for that account from this address, whether named by account or by e-mail.
    const ApiResult byMail =
        await(_api->post(ApiPaths::login, Json{{"email", "cashier@quorvel.demo"}, {"password", "nope"}}));
    QCOMPARE(byMail.error()->kind, ApiErrorKind::rateLimited);
    // The other cashiers behind the same address still sign in.
    QVERIFY(await(_login(QStringLiteral("manager"))));
    await(_session->signOut());
    // Unknown accounts are counted like any other.
    for (int i = 0; i < Backoffice::kLoginLockout; ++i)
        await(_api->post(ApiPaths::login, Json{{"account", "ghost"}, {"password", "nope"}}));
    QCOMPARE(await(_api->post(ApiPaths::login, Json{{"account", "ghost"}, {"password", "nope"}})).error()->kind,
             ApiErrorKind::rateLimited);
    // Even the right password waits out the window.
    QVERIFY(!await(_login()));
    // One second more than the window, so that the last of the failures has certainly expired. The
    // manual clock saves the test from waiting that long.
    _clock->advance(std::chrono::milliseconds(Backoffice::kLoginWindowMs + 1000));
    QVERIFY(await(_login()));
    // A success forgets the failures.
    QCOMPARE(await(_api->post(ApiPaths::login, Json{{"account", "cashier"}, {"password", "nope"}})).error()->status,
             std::optional<int>(422));
}

void TestBackoffice::searchTreatsWildcardsAsText()
{
    QVERIFY(await(_login()));
    // Taken as patterns, the first two would match practically any name and the third the 农夫
    // products found below. Zero hits mean that the signs were looked for literally.
    for (const QString &wild : {QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("农夫%")}) {
        const ApiResult found = await(_api->get(ApiPaths::products, {{QStringLiteral("search"), wild}}));
        QVERIFY(found.ok());
        QCOMPARE(VornApiClient::extractPagination(found.data()).total, 0);
    }
    QVERIFY(VornApiClient::extractPagination(
                await(_api->get(ApiPaths::products, {{QStringLiteral("search"), QStringLiteral("农夫")}})).data())
                .total > 0);
    for (const QString &path : {ApiPaths::products, ApiPaths::posCustomers, ApiPaths::customers, ApiPaths::stock}) {
        // A search of 65 characters is refused on the product, customer and stock lists alike,
        // with 422 and not with an empty result.
        const ApiResult tooLong = await(_api->get(path, {{QStringLiteral("search"), QString(65, QLatin1Char('a'))}}));
        QCOMPARE(tooLong.error()->status, std::optional<int>(422));
    }
}

void TestBackoffice::deepJsonIsRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    // States whether the test signs in first. Where it is true, the manager is used, so that a
    // missing permission cannot be the reason the request is turned away.
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("login") << QByteArray("POST") << ApiPaths::login << false;
    QTest::newRow("refresh") << QByteArray("POST") << ApiPaths::refresh << true;
    QTest::newRow("faults") << QByteArray("POST") << QStringLiteral("/__admin/faults") << false;
    QTest::newRow("checkout") << QByteArray("POST") << ApiPaths::checkout << true;
    QTest::newRow("hold") << QByteArray("POST") << ApiPaths::hold << true;
    QTest::newRow("coupon") << QByteArray("POST") << ApiPaths::couponValidate << true;
    QTest::newRow("by-code") << QByteArray("POST") << ApiPaths::productByCode << true;
    QTest::newRow("return") << QByteArray("POST") << ApiPaths::saleReturn(1) << true;
    QTest::newRow("shift") << QByteArray("POST") << ApiPaths::shiftOpen << true;
    QTest::newRow("micropay") << QByteArray("POST") << ApiPaths::wechatMicropay << true;
    QTest::newRow("push") << QByteArray("POST") << ApiPaths::receiptPush(1) << true;
    QTest::newRow("product") << QByteArray("PUT") << ApiPaths::product(1) << true;
}

void TestBackoffice::deepJsonIsRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(bool, signedIn);
    if (signedIn)
        QVERIFY(await(_login(QStringLiteral("manager"))));
    // Far deeper than any real body. A parser that calls itself for each level could run out of
    // stack here and take the whole server down, so the depth has to be limited while reading.
    const QByteArray deep = QByteArray(50000, '[') + QByteArray(50000, ']');
    const auto [status, body] = _raw(method, path, deep);
    QCOMPARE(status, 400);
    QVERIFY(!vjson::textOf(vjson::parse(body)["message"]).isEmpty());
    // The same depth once more inside an object. The bare list above might be refused just for not
    // being an object; this form shows that depth is caught too.
    const auto [objectStatus, objectBody] = _raw(method, path, "{\"a\":" + deep + "}");
    QCOMPARE(objectStatus, 400);
    // Still answering.
    QCOMPARE(_raw("POST", ApiPaths::login, R"({"account":"cashier"})").first, 422);
}

void TestBackoffice::lockOutlivesAFloodOfNames_data()
{
    // There are two limits on how many names are counted, one for each address and one in total.
    // Each row makes one of them 4 and the other too large to matter, so both are tested for
    // filling up.
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("inAll");
    QTest::newRow("the address's share is full") << 4 << 1000;
    QTest::newRow("the whole table is full") << 1000 << 4;
}

void TestBackoffice::lockOutlivesAFloodOfNames()
{
    QFETCH(int, perAddress);
    QFETCH(int, inAll);
    Backoffice::Options options = _options();
    options.loginFailureKeysPerAddress = perAddress;
    options.loginFailureKeys = inAll;
    // The options keep init's folder, so the database already there is used again; only the limits
    // differ.
    _start(options);
    // Turns the outcome into a plain number: 200 for a success, the HTTP status for a refusal, and
    // 0 if there was no answer with a status.
    const auto tryLogin = [this](const char *account, const char *password) {
        const ApiResult r = await(_api->post(ApiPaths::login, Json{{"account", account}, {"password", password}}));
        return r.ok() ? 200 : r.error()->status.value_or(0);
    };
    for (int i = 0; i < Backoffice::kLoginLockout; ++i)
        QCOMPARE(tryLogin("cashier", "nope"), 422);
    QCOMPARE(tryLogin("cashier", "demo1234"), 429);
    // The same address sends made-up names: each is counted while there is room, then refused
    // uncounted. Nothing is forgotten to make room, the lock least of all.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "ghost" + std::to_string(i);
        // There is room for 4 names and the locked cashier takes one. ghost0 to ghost2 fill the
        // other three and get the usual 422; from ghost3 on there is no room and the answer is
        // 429.
        QCOMPARE(tryLogin(name.c_str(), "nope"), i < 3 ? 422 : 429);
    }
    // If the flood had pushed the oldest entry out, the cashier's lock would be gone and the right
    // password would work here.
    QCOMPARE(tryLogin("cashier", "demo1234"), 429);
    // A name not counted yet waits too: it could otherwise be guessed at without a count.
    QCOMPARE(tryLogin("manager", "nope"), 429);
    QCOMPARE(tryLogin("manager", "demo1234"), 429);
    // Once the window has passed, the counts expire and make room again.
    _clock->advance(std::chrono::milliseconds(Backoffice::kLoginWindowMs + 1000));
    // ghost39 was turned away without being counted. Now it is treated as an ordinary wrong login
    // again, so the expired names have freed their places.
    QCOMPARE(tryLogin("ghost39", "nope"), 422);
    QVERIFY(await(_login()));
}

void TestBackoffice::memberBalanceIsTakenOnce()
{
    QVERIFY(await(_login()));
    // 孙丽 holds ¥300 on her card; six bottles at 10 are paid from it.
    const Json sale = {{"payment_method", "cash"},
                       {"items", {{{"product_id", 6}, {"quantity", 6}, {"unit_price", 10}}}},
                       {"customer_id", 42},
                       {"member_balance_amount", 60},
                       {"client_order_no", "MB-1"}};
    const Json booked = _checkout(sale);
    QCOMPARE(booked["status"].get<int>(), 200);
    QCOMPARE(_customer("M000042")["balance"].get<double>(), 240.0);
    // Sent again, it is the same sale: the balance is not taken twice.
    QCOMPARE(_checkout(sale)["status"].get<int>(), 409);
    QCOMPARE(_customer("M000042")["balance"].get<double>(), 240.0);
    const Json record =
        await(_api->get(QStringLiteral("/sales/%1").arg(booked["data"]["id"].get<qint64>()))).data()["data"];
    // A single payment entry, so no cash entry of 0 is booked beside the balance.
    QCOMPARE(record["payments"].size(), size_t(1));
    QVERIFY(record["payments"][0]["method_name"] == "会员余额");
    QCOMPARE(record["payments"][0]["amount"].get<double>(), 60.0);
    QCOMPARE(record["change_amount"].get<double>(), 0.0);

    // More than is left on the card is refused, and nothing moves.
    Json tooMuch = sale;
    tooMuch["client_order_no"] = "MB-2";
    // 30 × 10 = 300 is what the card held at the start, but only 240 are left. The check must use
    // the present balance and may not book a part of it.
    tooMuch["items"][0]["quantity"] = 30;
    tooMuch["member_balance_amount"] = 300;
    const Json refused = _checkout(tooMuch);
    QCOMPARE(refused["status"].get<int>(), 422);
    QCOMPARE(vjson::textOf(refused["message"]), QStringLiteral("会员余额不足（余额 ¥240.00）"));
    QCOMPARE(_customer("M000042")["balance"].get<double>(), 240.0);
    // A walk-in has no balance to pay from.
    Json walkIn = sale;
    walkIn.erase("customer_id");
    walkIn["client_order_no"] = "MB-3";
    QCOMPARE(_checkout(walkIn)["status"].get<int>(), 422);

    // Listed for returns under its tender, not as the cash its wire value says; returned, the money
    // goes back onto the card, and the answer says so.
    const Json listed = VornApiClient::extractList(await(_api->get(ApiPaths::recentOrders)).data()).first();
    QCOMPARE(jsonInt(listed["id"]), booked["data"]["id"].get<qint64>());
    QCOMPARE(vjson::textOf(listed["pay_method_label"]), QStringLiteral("会员余额"));
    const ApiResult back =
        await(_api->post(ApiPaths::saleReturn(jsonInt(listed["id"])),
                         Json{{"items", {{{"sale_item_id", listed["items"][0]["id"]}, {"return_quantity", 6}}}}}));
    QVERIFY(back.ok());
    QCOMPARE(back.data()["refund_amount"].get<double>(), 60.0);
    // Compares the text of the whole object, so another channel beside the member card, such as
    // cash, would be noticed.
    QCOMPARE(vjson::dump(back.data()["data"]["refund_channels"]), QByteArray(R"({"member":60.0})"));
    QCOMPARE(_customer("M000042")["balance"].get<double>(), 300.0);
}

void TestBackoffice::creditRaisesDebtAndReturnsLowerIt()
{
    QVERIFY(await(_login()));
    // 何超伟 owes 120 on a limit of 2000 and holds 880 points.
    const Json before = _customer("M000001");
    QCOMPARE(before["debt_amount"].get<double>(), 120.0);
    const qint64 points = before["points"].get<qint64>();
    const Json credit = {{"payment_method", "check"},
                         {"items", {{{"product_id", 6}, {"quantity", 3}, {"unit_price", 10}}}},
                         {"customer_id", 1},
                         {"client_order_no", "CR-1"}};
    const qint64 creditId = _checkout(credit)["data"]["id"].get<qint64>();
    // The wire value check books on credit: 120 + 3 × 10 = 150.
    QCOMPARE(_customer("M000001")["debt_amount"].get<double>(), 150.0);
    // Nothing was paid: no points either.
    QCOMPARE(_customer("M000001")["points"].get<qint64>(), points);
    // Cash short by 20: the rest is owed, and only the 10 paid earns points.
    const Json shortCash = {{"payment_method", "cash"},
                            {"items", {{{"product_id", 6}, {"quantity", 3}, {"unit_price", 10}}}},
                            {"received_amount", 10},
                            {"customer_id", 1},
                            {"client_order_no", "CR-2"}};
    const qint64 shortId = _checkout(shortCash)["data"]["id"].get<qint64>();
    QCOMPARE(_customer("M000001")["debt_amount"].get<double>(), 170.0);
    QCOMPARE(_customer("M000001")["points"].get<qint64>(), points + 10);
    // The back office's own customer list shows the same debt.
    const ApiResult listed =
        await(_api->get(QStringLiteral("/customers"), {{QStringLiteral("search"), QStringLiteral("M000001")}}));
    QCOMPARE(VornApiClient::extractList(listed.data()).first()["debt_amount"].get<double>(), 170.0);

    // Gives back three units of the sale's first line, which is the whole of either sale in this
    // test. The line's own id is needed, so the sale is read first.
    const auto returnAll = [this](qint64 saleId) {
        const Json record = await(_api->get(QStringLiteral("/sales/%1").arg(saleId))).data()["data"];
        const Json items = {{{"sale_item_id", record["items"][0]["id"]}, {"return_quantity", 3}}};
        return await(_api->post(QStringLiteral("/pos/sales/%1/return").arg(saleId), Json{{"items", items}}));
    };
    // The credit sale comes back: the debt goes down, no money goes out.
    const ApiResult creditBack = returnAll(creditId);
    QVERIFY(creditBack.ok());
    // The debt falls from 170 to 140. Handing out cash as well would pay the customer for goods
    // never paid for.
    QCOMPARE(creditBack.data()["refund_amount"].get<double>(), 0.0);
    QCOMPARE(creditBack.data()["data"]["debt_reduced"].get<double>(), 30.0);
    QCOMPARE(_customer("M000001")["debt_amount"].get<double>(), 140.0);
    // The short sale comes back: first its 20 owed is cleared, then the 10 paid is refunded, and
    // the points it earned are taken back.
    const ApiResult shortBack = returnAll(shortId);
    QCOMPARE(shortBack.data()["refund_amount"].get<double>(), 10.0);
    QCOMPARE(shortBack.data()["data"]["debt_reduced"].get<double>(), 20.0);
    // 140 − 20 = 120, the debt at the start. The points are checked against their first value too,
    // so the two sales and their returns cancel out completely.
    QCOMPARE(_customer("M000001")["debt_amount"].get<double>(), 120.0);
    QCOMPARE(_customer("M000001")["points"].get<qint64>(), points);
}

void TestBackoffice::creditBeyondTheLimitIsRefused()
{
    QVERIFY(await(_login()));
    // 徐霞娜 owes nothing on a limit of 500.
    const Json big = {{"payment_method", "check"},
                      {"items", {{{"product_id", 6}, {"quantity", 99000}, {"unit_price", 100}}}},
                      {"customer_id", 4},
                      {"client_order_no", "LIM-1"}};
    Json refused = _checkout(big);
    QCOMPARE(refused["status"].get<int>(), 422);
    QVERIFY2(vjson::textOf(refused["message"]).contains(QStringLiteral("信用额度 ¥500.00")),
             vjson::dump(refused).constData());
    QCOMPARE(_customer("M000004")["debt_amount"].get<double>(), 0.0);
    // Within the limit it is booked.
    Json small = big;
    // 5 × 100 reaches the limit exactly and is accepted, so the limit itself may still be used up.
    small["items"][0]["quantity"] = 5;
    small["client_order_no"] = "LIM-2";
    QCOMPARE(_checkout(small)["status"].get<int>(), 200);
    QCOMPARE(_customer("M000004")["debt_amount"].get<double>(), 500.0);
    // A walk-in cannot buy on credit at all.
    Json walkIn = small;
    walkIn.erase("customer_id");
    walkIn["client_order_no"] = "LIM-3";
    QCOMPARE(_checkout(walkIn)["status"].get<int>(), 422);
}

void TestBackoffice::tillShowsTheCreditLimit()
{
    // Unlike most tests here, this one brings a complete till and its own back office; the office
    // started by init is not used.
    testing::OfficeFixture office;
    auto till = office.till(QStringLiteral("t"));
    QVERIFY(testing::OfficeFixture::signIn(till.get()));
    PosCart *cart = till->cart();
    // The warehouse arrives from the server after sign-in, so the test waits for it before it puts
    // anything in the cart.
    QTRY_VERIFY(cart->warehouseId().has_value());
    CartLine water;
    water.productId = 6;
    // One unit at 600 is above the customer's limit of 500. The till knows nothing of the limit at
    // this point: the refusal comes from the server when confirm sends the sale.
    water.price = 600;
    cart->add(water);
    cart->applyCustomer(4, QStringLiteral("徐霞娜"), 0, 0);
    PosCheckoutFlow flow(till->saleSession(), till->payConfig(), &office.clock, {});
    flow.selectMethod(PosPayMethod::credit);
    QVERIFY(!await(flow.confirm()));
    QVERIFY2(flow.error() && flow.error()->contains(QStringLiteral("信用额度 ¥500.00")),
             qPrintable(flow.error().value_or(QString())));
    // The line must stay in the cart after a refusal, so that the cashier can choose another way
    // to pay.
    QCOMPARE(cart->lines().size(), qsizetype(1)); // nothing sold
}

void TestBackoffice::casesMoveEveryUnit()
{
    QVERIFY(await(_login()));
    // A box of six of the socks' 黑色 / L variant, sold as the till sends it.
    PosOfflineQueue queue(_api.get(), _dir->filePath(QStringLiteral("queue.db")));
    PosCart cart;
    PosPaymentLedger ledger(&queue);
    PosSaleSession sale(&cart, &queue, &ledger, _api.get());
    await(PosCatalogue(_api.get()).loadWarehouses(&cart));
    // Gives −1 if the variant is not listed. In that case the comparison with before − 6 below
    // cannot come true, so a missing variant is not mistaken for a right answer.
    const auto variantStock = [this] {
        const ApiResult product = await(_api->get(ApiPaths::product(213)));
        for (const Json &v : product.data()["data"]["variants"])
            if (v["id"] == 21301)
                return v["stock"].get<double>();
        return -1.0;
    };
    const double before = variantStock();
    CartLine box;
    box.productId = 213;
    box.variantId = 21301;
    box.unitName = QStringLiteral("盒");
    box.price = 70;
    cart.add(box);
    PosSubmitOptions cash;
    cash.receivedAmount = 70;
    QCOMPARE(await(sale.submit(PosPayMethod::cash, cash)), std::nullopt);
    // One box is sold, but stock is kept in single pieces, so six have to leave. The return of one
    // box below must bring back the same six.
    QCOMPARE(variantStock(), before - 6);
    const qint64 saleId = *sale.lastSaleId();
    const Json record = await(_api->get(QStringLiteral("/sales/%1").arg(saleId))).data()["data"];
    QVERIFY(record["items"][0]["unit"] == "盒");
    QVERIFY(await(_api->post(QStringLiteral("/pos/sales/%1/return").arg(saleId),
                             Json{{"items", {{{"sale_item_id", record["items"][0]["id"]}, {"return_quantity", 1}}}}}))
                .ok());
    QCOMPARE(variantStock(), before);

    // Two cases of twelve bottles bought in are 24 bottles in stock.
    await(_session->signOut());
    QVERIFY(await(_login(QStringLiteral("manager"))));
    // Purchases use the same unit names: 2 cases at a rate of 12 are 24 bottles, not 2.
    const double water = _stock(1, 1);
    const Json purchase = {{"warehouse_id", 1},
                           {"supplier_id", 1},
                           {"items", {{{"product_id", 1}, {"quantity", 2}, {"unit_price", 30}, {"unit_name", "箱"}}}}};
    QVERIFY(await(_api->post(QStringLiteral("/purchases"), purchase)).ok());
    QCOMPARE(_stock(1, 1), water + 24);
}

void TestBackoffice::warehousesOfTheCallersStore()
{
    QVERIFY(await(_login(QStringLiteral("manager"))));
    const auto listed = [this] {
        QList<qint64> ids;
        for (const Json &w : VornApiClient::extractList(await(_api->get(ApiPaths::warehouses)).data()))
            ids << jsonInt(w["id"]);
        return ids;
    };
    // The manager may work in both stores, but sees just the warehouses of the store the client is
    // set to. Otherwise the till could pick the wrong one to sell from.
    QCOMPARE(listed(), QList<qint64>{1});
    _api->setStoreId(2);
    QCOMPARE(listed(), QList<qint64>{2});
    const Json row = VornApiClient::extractList(await(_api->get(ApiPaths::warehouses)).data()).first();
    // Each store has a default warehouse of its own, which a till in that store can start with.
    QVERIFY(row["is_default"] == true);
}

void TestBackoffice::tillSellsFromItsStoresWarehouse()
{
    testing::OfficeFixture office;
    auto till = office.till(QStringLiteral("t"));
    VornSession *session = till->session();
    PosCart *cart = till->cart();
    PosSaleSession *selling = till->saleSession();
    // Sells one bottle and reads the booked sale back from the server. If submit reports an error
    // or gives no id, the result is null and the caller's checks on the record fail.
    const auto sellOne = [&till, cart, selling] {
        CartLine water;
        water.productId = 6;
        water.price = 5;
        cart->add(water);
        PosSubmitOptions cash;
        cash.receivedAmount = 5;
        if (await(selling->submit(PosPayMethod::cash, cash)) || !selling->lastSaleId())
            return Json();
        return await(till->api()->get(QStringLiteral("/sales/%1").arg(*selling->lastSaleId()))).data()["data"];
    };
    QVERIFY(testing::OfficeFixture::signIn(till.get()));
    QTRY_COMPARE(cart->warehouseId(), std::optional<qint64>(1));
    // The 海岸城店 cashier signs in on the same till: its store's warehouse, not the last one's.
    await(session->signOut());
    QVERIFY(testing::OfficeFixture::signIn(till.get(), QStringLiteral("coast")));
    // The cart may still hold the warehouse of the last session for a moment, so the test waits
    // for the value to change and does not read it at once. Selling before that could book on the
    // wrong shelf.
    QTRY_COMPARE(cart->warehouseId(), std::optional<qint64>(2));
    Json sale = sellOne();
    QCOMPARE(jsonInt(sale["warehouse_id"]), 2);
    QCOMPARE(jsonInt(sale["store_id"]), 2);
    // The manager signs in to 科技园店, then switches to 海岸城店.
    await(session->signOut());
    QVERIFY(testing::OfficeFixture::signIn(till.get(), QStringLiteral("manager")));
    QTRY_COMPARE(cart->warehouseId(), std::optional<qint64>(1));
    // The second entry of the manager's list is store 2. Other tests count on this order as well.
    await(session->switchStore(session->stores().at(1)));
    QTRY_COMPARE(cart->warehouseId(), std::optional<qint64>(2));
    sale = sellOne();
    QCOMPARE(jsonInt(sale["warehouse_id"]), 2);
    QCOMPARE(jsonInt(sale["store_id"]), 2);
}

void TestBackoffice::storesKeepTheirKeysAndOrders()
{
    QVERIFY(await(_login(QStringLiteral("manager"))));
    const Json hold = {{"hold_key", "K-1"}, {"cart_items", {{{"product_id", 4}, {"quantity", 1}, {"unit_price", 5}}}}};
    QVERIFY(await(_api->post(QStringLiteral("/pos/hold"), hold)).ok());
    const Json sale = {{"payment_method", "wechat"},
                       {"items", {{{"product_id", 4}, {"quantity", 1}, {"unit_price", 5}}}},
                       {"client_order_no", "ST-1"}};
    QCOMPARE(_checkout(sale)["status"].get<int>(), 200);

    // Store 2 meets store 1's hold key and order number.
    _api->setStoreId(2);
    // A hold key in use is taken for all stores. The other store gets a conflict, and its attempt
    // must not overwrite or reveal the hold that is there.
    QCOMPARE(await(_api->post(QStringLiteral("/pos/hold"), hold)).error()->status, std::optional<int>(409));
    Json recalled = sale;
    // A new order number, so that the refusal comes from the hold and not from the sale already
    // booked as ST-1.
    recalled["client_order_no"] = "ST-2";
    recalled["held_key"] = "K-1";
    const Json refused = _checkout(recalled);
    QCOMPARE(refused["status"].get<int>(), 422);
    QCOMPARE(vjson::textOf(refused["message"]), QStringLiteral("该挂单不属于当前门店"));
    _api->setStoreId(1);
    QCOMPARE(await(_api->get(QStringLiteral("/pos/holds"))).data()["data"].size(), size_t(1)); // still there
    _api->setStoreId(2);
    const Json taken = _checkout(sale);
    QCOMPARE(taken["status"].get<int>(), 409);
    QCOMPARE(vjson::textOf(taken["message"]), QStringLiteral("订单号已存在"));
    // The conflict is reported without the sale's data, since that sale belongs to store 1. The
    // last check of this test shows that store 1 itself does get it.
    QVERIFY(!taken.contains("data"));
    // The store that booked it is told which sale it is.
    _api->setStoreId(1);
    QVERIFY(_checkout(sale)["data"].contains("id"));
}

void TestBackoffice::wechatTradeIsKeptOnTheSale()
{
    QVERIFY(await(_login()));
    QVERIFY(await(_api->post(QStringLiteral("/pos/wechat/micropay"),
                             Json{{"auth_code", "120000000000000001"}, {"amount", 5}, {"out_trade_no", "WX-9"}}))
                .data()["paid"] == true);
    // The trade number from the payment is repeated in the sale. It is the link between the money
    // taken and the goods sold, so it has to be found again on the stored record.
    const Json sale = {{"payment_method", "wechat"},
                       {"items", {{{"product_id", 4}, {"quantity", 1}, {"unit_price", 5}}}},
                       {"wechat_out_trade_no", "WX-9"},
                       {"client_order_no", "WX-S"}};
    const qint64 id = _checkout(sale)["data"]["id"].get<qint64>();
    const Json record = await(_api->get(QStringLiteral("/sales/%1").arg(id))).data()["data"];
    QVERIFY(record["wechat_out_trade_no"] == "WX-9");
}

void TestBackoffice::queuedSaleIsBookedUnderItsSeller()
{
    QVERIFY(await(_login()));
    QVERIFY(await(_api->post(ApiPaths::shiftOpen, Json{{"start_cash", 100}})).ok());
    const qint64 cashierId = _session->user()->id;
    _clock->advance(std::chrono::minutes(3)); // sold three minutes into the shift
    // The offset is written out, +08:00 in this text, so the moment is fixed no matter in which
    // zone the server runs. It is taken from the clock now because the upload below happens an
    // hour later.
    const QDateTime soldAt = QDateTime::fromSecsSinceEpoch(_clock->nowSecs()).toOffsetFromUtc(8 * 3600);
    await(_session->signOut());
    _clock->advance(std::chrono::hours(1));
    QVERIFY(await(_login(QStringLiteral("manager"))));
    // The manager sends this sale, but sold_by and sold_at name the cashier and the earlier time,
    // as a queue does when it goes out late.
    const Json sale = {
        {"payment_method", "cash"}, {"items", {{{"product_id", 6}, {"quantity", 1}, {"unit_price", 10}}}},
        {"received_amount", 10},    {"client_order_no", "Q-1"},
        {"sold_by", cashierId},     {"sold_at", soldAt.toString(Qt::ISODate).toStdString()}};
    const qint64 id = _checkout(sale)["data"]["id"].get<qint64>();
    const Json record = await(_api->get(QStringLiteral("/sales/%1").arg(id))).data()["data"];
    QVERIFY(record["cashier_name"] == "王小明");
    QCOMPARE(vjson::textOf(record["created_at"]), soldAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // A seller from another store, or a time without its offset, is refused.
    for (const auto &[key, value] :
         {std::pair{"sold_by", Json(3)}, std::pair{"sold_at", Json("2024-01-01T10:00:00")}}) {
        Json bad = sale;
        // Each attempt gets its own order number, so that neither can be refused as a repeat of
        // Q-1 or of the other.
        bad["client_order_no"] = std::string("Q-") + key;
        bad[key] = value;
        QCOMPARE(_checkout(bad)["status"].get<int>(), 422);
    }
    // The cashier's shift counts it.
    await(_session->signOut());
    QVERIFY(await(_login()));
    // The cashier never closed the shift, so after signing in again it is still the same one.
    // Exactly one sale shows that the two refused ones were not counted.
    const Json shift = await(_api->get(ApiPaths::shiftStatus)).data()["data"]["shift"];
    QCOMPARE(shift["live_sales_count"].get<int>(), 1);
    QCOMPARE(shift["total_cash"].get<double>(), 10.0);
}

void TestBackoffice::tillQueuesUnderTheCashierWhoSold_data()
{
    QTest::addColumn<QString>("uploader");
    QTest::addColumn<bool>("booked");
    QTest::newRow("the manager of the store") << QStringLiteral("manager") << true;
    QTest::newRow("a cashier of another store") << QStringLiteral("coast") << false;
}

void TestBackoffice::tillQueuesUnderTheCashierWhoSold()
{
    QFETCH(QString, uploader);
    QFETCH(bool, booked);
    testing::OfficeFixture office;
    auto till = office.till(QStringLiteral("t"));
    VornApiClient *api = till->api();
    PosOfflineQueue *queue = till->offlineQueue();
    // The queue must take the time of a sale from the fixture's clock. With the system clock the
    // booked time would not match soldAtMs, and the hour added later would not show.
    queue->setClock(&office.clock);
    QVERIFY(testing::OfficeFixture::signIn(till.get()));
    QVERIFY(await(api->post(ApiPaths::shiftOpen, Json{{"start_cash", 100}})).ok());
    PosCart *cart = till->cart();
    QTRY_VERIFY(cart->warehouseId().has_value());
    office.clock.advance(std::chrono::minutes(5));
    const qint64 soldAtMs = office.clock.nowMs();

    // The network is down for the cashier's sale: it is queued.
    QVERIFY(await(api->post(QStringLiteral("/__admin/faults"),
                            Json{{"path", "/api/pos/checkout"}, {"count", 8}, {"drop", true}}))
                .ok());
    CartLine water;
    water.productId = 6;
    water.price = 10;
    cart->add(water);
    PosSubmitOptions cash;
    cash.receivedAmount = 10;
    QCOMPARE(await(till->saleSession()->submit(PosPayMethod::cash, cash)), std::nullopt);
    QCOMPARE(queue->pendingCount(), 1);
    // The number the till gave the sale. It was sent as client_order_no, so the server can be
    // asked for the sale by it after the upload.
    const QString localNo = await(queue->pendingList()).first().localNo;
    QVERIFY(await(api->del(QStringLiteral("/__admin/faults"))).ok());

    // An hour later someone else signs in on this till and the queue goes out.
    await(till->session()->signOut());
    office.clock.advance(std::chrono::hours(1));
    QVERIFY(testing::OfficeFixture::signIn(till.get(), uploader));
    await(queue->flush());
    QCOMPARE(queue->pendingCount(), 0);
    // The cashier of the other store cannot deliver the sale. It is then counted as failed and no
    // longer as pending, so it is not tried over and over but does not vanish either.
    QCOMPARE(queue->failedCount(), booked ? 0 : 1);
    if (!booked)
        return;
    const qint64 id = jsonInt(await(api->get(ApiPaths::checkoutByClientNo(localNo))).data()["data"]["id"]);
    const Json record = await(api->get(QStringLiteral("/sales/%1").arg(id))).data()["data"];
    QVERIFY(record["cashier_name"] == "王小明");
    // The time of the sale and not that of the upload, which came an hour later.
    QCOMPARE(vjson::textOf(record["created_at"]),
             QDateTime::fromMSecsSinceEpoch(soldAtMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // In the cashier's shift, not the manager's.
    await(till->session()->signOut());
    QVERIFY(testing::OfficeFixture::signIn(till.get()));
    const Json shift = await(api->get(ApiPaths::shiftStatus)).data()["data"]["shift"];
    QCOMPARE(shift["live_sales_count"].get<int>(), 1);
    QCOMPARE(shift["total_cash"].get<double>(), 10.0);
}

void TestBackoffice::shiftNetCountsFloatAndRefunds()
{
    QVERIFY(await(_login()));
    // The opening amounts are 500 in the drawer and 25 in codes, 20 for WeChat and 5 for Alipay.
    // They stay in two groups until the close.
    QVERIFY(await(_api->post(ApiPaths::shiftOpen, Json{{"start_cash", 500}, {"start_wechat", 20}, {"start_alipay", 5}}))
                .ok());
    const Json sales[] = {
        {{"payment_method", "cash"},
         {"received_amount", 50},
         {"items", {{{"product_id", 6}, {"quantity", 4}, {"unit_price", 10}}}},
         {"client_order_no", "N0"}},
        {{"payment_method", "wechat"},
         {"items", {{{"product_id", 6}, {"quantity", 2}, {"unit_price", 10}}}},
         {"client_order_no", "N1"}},
        {{"payment_method", "check"},
         {"customer_id", 1},
         {"items", {{{"product_id", 6}, {"quantity", 1}, {"unit_price", 10}}}},
         {"client_order_no", "N2"}},
    };
    QList<qint64> ids;
    for (const Json &sale : sales)
        ids << _checkout(sale)["data"]["id"].get<qint64>();
    // One bottle of the cash sale and one of the WeChat sale come back.
    for (const qint64 id : {ids[0], ids[1]}) {
        const Json record = await(_api->get(QStringLiteral("/sales/%1").arg(id))).data()["data"];
        QVERIFY(
            await(_api->post(QStringLiteral("/pos/sales/%1/return").arg(id),
                             Json{{"items", {{{"sale_item_id", record["items"][0]["id"]}, {"return_quantity", 1}}}}}))
                .ok());
    }
    const Json shift = await(_api->get(ApiPaths::shiftStatus)).data()["data"]["shift"];
    // Stays at the full 40 of the cash sale. Refunds are shown beside the takings and are not
    // taken off them, so whoever works out the net must subtract them once.
    QCOMPARE(shift["total_cash"].get<double>(), 40.0);
    QCOMPARE(shift["total_refund_cash"].get<double>(), 10.0);
    QCOMPARE(shift["total_refund_wechat"].get<double>(), 10.0);
    QCOMPARE(shift["total_debt_created"].get<double>(), 10.0);
    // Drawer 500 + 40 − 10; codes 25 + 20 − 10.
    QCOMPARE(shift["total_net_received"].get<double>(), 565.0);
    const ApiResult closed =
        await(_api->post(ApiPaths::shiftClose, Json{{"cash_balance", 530}, {"online_balance", 35}, {"notes", ""}}));
    // Counted are 530 and 35, which is the expected 565, so nothing is over or short. The split
    // matches the two groups as well.
    QCOMPARE(closed.data()["data"]["difference"].get<double>(), 0.0);
}

void TestBackoffice::queuedSaleGoesOutUnderItsStore()
{
    testing::OfficeFixture office;
    auto till = office.till(QStringLiteral("t"));
    VornApiClient *api = till->api();
    VornSession *session = till->session();
    PosOfflineQueue *queue = till->offlineQueue();
    PosCart *cart = till->cart();
    // The cashier of 科技园店 sells while the network is down.
    QVERIFY(testing::OfficeFixture::signIn(till.get()));
    QTRY_COMPARE(cart->warehouseId(), std::optional<qint64>(1));
    QVERIFY(await(api->post(QStringLiteral("/__admin/faults"),
                            Json{{"path", "/api/pos/checkout"}, {"count", 8}, {"drop", true}}))
                .ok());
    CartLine water;
    water.productId = 6;
    water.price = 10;
    cart->add(water);
    PosSubmitOptions cash;
    cash.receivedAmount = 10;
    QCOMPARE(await(till->saleSession()->submit(PosPayMethod::cash, cash)), std::nullopt);
    QCOMPARE(queue->pendingCount(), 1);
    const QString localNo = await(queue->pendingList()).first().localNo;
    QVERIFY(await(api->del(QStringLiteral("/__admin/faults"))).ok());

    // The manager signs in and moves the till to 海岸城店 before the queue goes out.
    await(session->signOut());
    QVERIFY(testing::OfficeFixture::signIn(till.get(), QStringLiteral("manager")));
    await(session->switchStore(session->stores().at(1)));
    // The client now speaks for store 2 while the waiting sale belongs to store 1, which is the
    // situation this test is about.
    QCOMPARE(api->storeId(), std::optional<qint64>(2));
    await(queue->flush());
    QCOMPARE(queue->pendingCount(), 0);
    QCOMPARE(queue->failedCount(), 0);
    // The delivery has to name store 1 for its own request without moving the till there, or the
    // next sale would be booked in the wrong store.
    QCOMPARE(api->storeId(), std::optional<qint64>(2)); // the till stays in the store it is in

    // Booked in 科技园店, from its warehouse, under the cashier who sold it.
    QVERIFY(await(api->get(ApiPaths::checkoutByClientNo(localNo))).error()); // not 海岸城店's
    // Store 1 is the first entry of the manager's list. Only after changing to it can the sale be
    // found under its number.
    await(session->switchStore(session->stores().at(0)));
    const qint64 id = jsonInt(await(api->get(ApiPaths::checkoutByClientNo(localNo))).data()["data"]["id"]);
    const Json record = await(api->get(QStringLiteral("/sales/%1").arg(id))).data()["data"];
    QCOMPARE(jsonInt(record["store_id"]), 1);
    QCOMPARE(jsonInt(record["warehouse_id"]), 1);
    QVERIFY(record["cashier_name"] == "王小明");
}

void TestBackoffice::payTilesFallBackOnAStoreSwitch_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("arrives");
    // Three answers: the first attempt and the client's two retries.
    QTest::newRow("the new store's answer fails") << QStringLiteral(R"({"status":500,"count":3})") << false;
    // The answer comes 300 ms late but within the client's limit, so there is no retry and the
    // tiles of the new store arrive in the end.
    QTest::newRow("the new store's answer is late") << QStringLiteral(R"({"wait_ms":300,"count":1})") << true;
}

void TestBackoffice::payTilesFallBackOnAStoreSwitch()
{
    QFETCH(QString, fault);
    QFETCH(bool, arrives);
    testing::OfficeFixture office;
    auto till = office.till(QStringLiteral("t"));
    VornSession *session = till->session();
    QVERIFY(testing::OfficeFixture::signIn(till.get(), QStringLiteral("manager")));
    PosPayConfig *config = till->payConfig();
    QTRY_VERIFY(config->loaded());
    QVERIFY(config->wechatCodePayReady());
    // A copy, so it keeps the first store's tiles when the configuration changes. The check below
    // matters: if they were the same as the built-in ones, the fallback could not be seen.
    const QList<PosPayTile> storeTiles = config->tiles();
    QVERIFY(storeTiles != PosPayTile::builtIn());

    QList<int> answers;
    // Connected after the first store's configuration has loaded, so the list holds just the
    // answers that follow the switch. It counts what the server sent and thereby also shows how
    // often the client tried.
    connect(&office.office->http(), &HttpServer::answered, this,
            [&answers](const QByteArray &, const QString &path, int status) {
                if (path == QLatin1String("/api/pos/init"))
                    answers << status;
            });
    // The data row holds only the kind of fault; the route is added here so that both rows share
    // it.
    Json rule = vjson::parse(fault.toUtf8());
    rule["path"] = "/api/pos/init";
    QVERIFY(await(till->api()->post(QStringLiteral("/__admin/faults"), rule)).ok());
    await(session->switchStore(session->stores().at(1)));
    // The first store's tiles and WeChat readiness are gone at once.
    QCOMPARE(config->tiles(), PosPayTile::builtIn());
    QVERIFY(!config->wechatCodePayReady());
    QVERIFY(!config->loaded());
    if (arrives) {
        QTRY_VERIFY(config->loaded());
        QCOMPARE(config->tiles(), storeTiles);
        QVERIFY(config->wechatCodePayReady());
        // One answer only: the late reply was waited for and not asked for again.
        QCOMPARE(answers, QList<int>{200});
        return;
    }
    // Waits until the last attempt has been answered before checking that nothing changed; earlier
    // the result would prove little. The extra brackets keep the macro from reading the commas in
    // the list as separate arguments.
    QTRY_COMPARE(answers, (QList<int>{500, 500, 500}));
    QCOMPARE(config->tiles(), PosPayTile::builtIn());
    QVERIFY(!config->wechatCodePayReady());
    QVERIFY(!config->loaded());
}

// Starts a plain core application without a graphical one, so nothing used in these tests, the
// complete tills included, may create a widget.
QTEST_GUILESS_MAIN(TestBackoffice)
#include "tst_backoffice.moc"
