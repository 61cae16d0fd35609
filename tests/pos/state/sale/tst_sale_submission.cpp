/*
 * Drives the submission of sales from cart to server and through the offline queue, against a
 * scripted HTTP server and a real SQLite file. A session turns the cart into a payload with its
 * own client order number and sends it. The answer decides whether the sale counts as booked, is
 * refused with the cart kept, or waits in the queue to be sent again under the same number. That
 * number ties the parts together: server, queue and payment ledger all know a sale by it.
 * Warehouse choice, payment tiles and database upgrades are covered too.
 */
#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "platform/pref_keys.h"
#include "pos/state/catalogue/pos_catalogue.h"
#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

namespace {

CartLine product(qint64 id, double price, double qty = 1)
{
    CartLine l;
    l.productId = id;
    l.name = QStringLiteral("商品%1").arg(id);
    l.price = price;
    l.quantity = qty;
    return l;
}

// Gives an empty string when the key is absent. A body that is not JSON makes the parser throw, so
// handlers using this must only see requests that carry a sale.
QByteArray clientOrderNoOf(const QByteArray &body)
{
    return QByteArray::fromStdString(Json::parse(body.toStdString()).value("client_order_no", std::string()));
}

// Replaces the header list as a whole, which lets a test send an HTML type or claim JSON for a
// body that is not.
ScriptedReply reply(int status, const QByteArray &body, const QByteArray &contentType = "application/json")
{
    ScriptedReply r = ScriptedReply::json(status, body);
    r.headers = {{"Content-Type", contentType}};
    return r;
}

// An answer that counts as booked needs a sale id, here 88 directly under "data". Other tests put
// it under "data.sale", which is accepted as well.
const QByteArray kBooked = R"({"data":{"id":88,"order_no":"XS2026121600088","payable_amount":20}})";

} // namespace

class TestSaleSubmission final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void payloadIsExact_data();
    void payloadIsExact();
    void saleNumberCarriesTheClocksTime();
    void warehouses_data();
    void warehouses();
    void cashRules_data();
    void cashRules();
    void mixedPaymentParts();
    void networkDownQueuesTheSale();
    void refusalKeepsCartAndNumber();
    void saleTheServerAlreadyHasIsTaken_data();
    void saleTheServerAlreadyHasIsTaken();
    void refusalKeepsTheLastSaleId();
    void answerNotFromTheBackOfficeQueuesTheSale_data();
    void answerNotFromTheBackOfficeQueuesTheSale();
    void redirectToAnotherServerQueuesTheSale();
    void secondSubmitSendsNothing();
    void threeRowFlush();
    void outageOfAnyLengthDeliversOnce();
    void refusalsAndCountedFailures();
    void thousandsOfSalesDeliveredOnceInOrder();
    void saleQueuedDuringAPassWaitsForTheNext();
    void pagesWalkTheWholeQueue_data();
    void pagesWalkTheWholeQueue();
    void pagesGoOnAcrossChanges();
    void oldestWaitingSale();
    void unreadablePayloadIsKept();
    void versionOneDatabaseGainsColumn();
    void queuedSaleCarriesItsSeller();
    void queuedSaleGoesOutUnderItsStore();
    void payConfig();
    void payConfigOfAnotherStore();
    void saleIdAsNumericText_data();
    void saleIdAsNumericText();

private:
    // Writes rows straight into the queue's file, in one transaction: (local_no, created_at, attempts).
    void _fill(const QList<std::tuple<QString, qint64, int>> &rows);
    // The queue and the raw SQLite connections of the tests must open the same file, so both take
    // the path from here.
    QString _dbPath() const { return _dir->filePath(QStringLiteral("pos_offline.db")); }

    // The objects hold plain pointers to one another, each to some declared above it. Creation
    // follows this order and destruction has to run against it.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<PosOfflineQueue> _queue;
    std::unique_ptr<PosCart> _cart;
    std::unique_ptr<PosPaymentLedger> _ledger;
    std::unique_ptr<PosSaleSession> _sale;
};

// Qt Test calls this before each test function and again for each data row, so every row starts
// with an empty queue file, a fresh server log and an empty cart.
void TestSaleSubmission::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Failed requests are resent after a growing delay. A base of 2 ms keeps the many tests with
    // dropped or failing answers short.
    _api->setRetryBaseDelay(2ms);
    _queue = std::make_unique<PosOfflineQueue>(_api.get(), _dbPath());
    _cart = std::make_unique<PosCart>();
    _ledger = std::make_unique<PosPaymentLedger>(_queue.get());
    _sale = std::make_unique<PosSaleSession>(_cart.get(), _queue.get(), _ledger.get(), _api.get());
}

// Users go before what they use: the session points to all the others, the ledger to the queue,
// and the queue to the API client. The directory goes last, once the database file in it is
// closed.
void TestSaleSubmission::cleanup()
{
    _sale.reset();
    _ledger.reset();
    _cart.reset();
    _queue.reset();
    _api.reset();
    _server.reset();
    _dir.reset();
}

void TestSaleSubmission::payloadIsExact_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<double>("received"); // 0: none given
    QTest::addColumn<QString>("tail");    // the payload from "received_amount" on

    QTest::newRow("cash") << int(PosPayMethod::cash) << 50.0
                          << QStringLiteral(R"("received_amount":50.0,"customer_id":9,"client_order_no":"N"})");
    // Sent as cash; the amount taken from the balance comes right before the order number.
    QTest::newRow("member balance") << int(PosPayMethod::memberBalance) << 0.0
                                    << QStringLiteral(
                                           R"("customer_id":9,"member_balance_amount":33.0,"client_order_no":"N"})");
}

// Compares the payload as text, so key order and number format count too. The total is 30 + 25 =
// 55, less 1 line discount, 5.4 member discount (10% of 54), 5 coupon, 0.6 round-off and 10 for
// 100 points, which leaves 33.
void TestSaleSubmission::payloadIsExact()
{
    QFETCH(int, method);
    QFETCH(double, received);
    QFETCH(QString, tail);
    _server->on("GET", "/warehouses",
                ScriptedReply::json(200, R"({"data":{"items":[{"id":3,"name":"总仓"},{"id":0,"name":"x"}]}})"));
    await(PosCatalogue(_api.get()).loadWarehouses(_cart.get()));
    // The entry with id 0 is dropped as invalid, and the single remaining warehouse is chosen. Its
    // id then opens the payload below.
    QCOMPARE(_cart->warehouseId(), std::optional<qint64>(3));
    QCOMPARE(_server->requests().last().query, QByteArray("per_page=100"));

    CartLine combo;
    combo.comboId = 5;
    combo.name = QStringLiteral("早餐套餐");
    combo.unitName = QStringLiteral("份");
    combo.price = 30;
    _cart->add(combo);
    CartLine variant = product(42, 12.5, 2);
    variant.variantId = 7;
    _cart->add(variant);
    _cart->setSerials(QStringLiteral("42#7"), {QStringLiteral("SN1"), QStringLiteral("SN2")});
    _cart->setLineDiscount(QStringLiteral("42#7"), 1);
    _cart->applyCustomer(9, QStringLiteral("王芳"), 100, 10);
    _cart->applyCoupon(QStringLiteral("SAVE5"), 4, 5);
    _cart->setRoundOff(0.6);
    _cart->setUsePoints(true);
    QCOMPARE(_cart->payable(), 33.0);

    PosSubmitOptions options;
    if (received > 0)
        options.receivedAmount = received;
    options.notes = QStringLiteral("  少冰 ");
    // Building the payload also makes the order number and stores it in the session. It depends on
    // the time, so its shape is checked apart and it is replaced by "N" before the comparison.
    Json payload = _sale->buildPayload(PosPayMethod(method), options);
    const QString number = QString::fromStdString(payload["client_order_no"].get<std::string>());
    QVERIFY2(QRegularExpression(QStringLiteral("^POS\\d{16,}242$")).match(number).hasMatch(), qPrintable(number));
    payload["client_order_no"] = "N";
    // "discount" holds the order discount plus the round-off, here 0 + 0.6, and "round_off"
    // repeats the second part. The note is trimmed, and the amount rounded off is appended to it.
    QCOMPARE(
        QString::fromUtf8(vjson::dump(payload)),
        QStringLiteral(
            R"({"warehouse_id":3,"payment_method":"cash","items":[)"
            R"({"is_combo":true,"combo_id":5,"product_id":null,"quantity":1.0,"unit_price":30.0,"unit_name":"份"},)"
            R"({"product_id":42,"quantity":2.0,"unit_price":12.5,"variant_id":7,"serials":["SN1","SN2"],"discount":1.0}],)"
            R"("discount":0.6,"round_off":0.6,"coupon_id":4,"coupon_code":"SAVE5","coupon_discount":5.0,)"
            R"("point_deduction":100,"point_deduction_amount":10.0,"member_discount_amount":5.4,)"
            R"("sale_type":"retail","notes":"少冰；抹零 ¥0.60",)") +
            tail);
    // The number is made once and kept.
    QCOMPARE(QString::fromStdString(
                 _sale->buildPayload(PosPayMethod(method), options)["client_order_no"].get<std::string>()),
             number);
}

void TestSaleSubmission::saleNumberCarriesTheClocksTime()
{
    VornManualClock clock(2'000'000'000'000);
    _sale->setClock(&clock);
    _cart->add(product(42, 12.5, 2));
    QCOMPARE(_sale->ensureClientOrderNo(), QStringLiteral("POS2000000000000000"
                                                          "1"
                                                          "42"));
    // The next sale in the same millisecond has a number of its own.
    _sale->newSale();
    _cart->add(product(42, 12.5, 1));
    // The clock has not moved, so the microsecond part is raised by one to 2000000000000001.
    // Without that, two equal carts rung in the same millisecond would share a number and the
    // second would pass for a repeat.
    QCOMPARE(_sale->ensureClientOrderNo(), QStringLiteral("POS2000000000000001"
                                                          "1"
                                                          "42"));
    clock.advance(5ms);
    // Drops the number and empties the cart. Were product 42 still there, the ending below would
    // be "3" and "57".
    _sale->newSale();
    _cart->add(product(7, 3, 1));
    _cart->add(product(8, 3, 1));
    QCOMPARE(_sale->ensureClientOrderNo(), QStringLiteral("POS2000000000005000"
                                                          "2"
                                                          "15"));
}

// The choice runs in order: the stored warehouse if it is listed, then the one marked as default,
// then the first. Entries with an id below 1 or that are not objects are left out before choosing.
void TestSaleSubmission::warehouses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("preferred"); // 0: none stored
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<qint64>("chosen"); // 0: none

    const QByteArray two = R"({"data":[{"id":1,"name":"总仓"},{"id":2,"name":"门店仓"},{"id":-1}]})";
    QTest::newRow("preferred one listed") << 200 << two << qint64(2) << QList<qint64>{1, 2} << qint64(2);
    QTest::newRow("preferred one gone") << 200 << two << qint64(9) << QList<qint64>{1, 2} << qint64(1);
    QTest::newRow("none preferred") << 200 << two << qint64(0) << QList<qint64>{1, 2} << qint64(1);
    const QByteArray marked = R"({"data":[{"id":1,"name":"门店仓"},{"id":2,"name":"中心仓","is_default":true}]})";
    QTest::newRow("store default") << 200 << marked << qint64(0) << QList<qint64>{1, 2} << qint64(2);
    QTest::newRow("preferred over default") << 200 << marked << qint64(1) << QList<qint64>{1, 2} << qint64(1);
    // A stored id that is not in the list is passed over without an error, so a till that moved to
    // another store lands on that store's default.
    QTest::newRow("another store's preferred") << 200 << marked << qint64(9) << QList<qint64>{1, 2} << qint64(2);
    QTest::newRow("server down") << 500 << QByteArray("{}") << qint64(2) << QList<qint64>{} << qint64(0);
    QTest::newRow("rows not objects") << 200 << QByteArray(R"({"data":[1,2]})") << qint64(0) << QList<qint64>{}
                                      << qint64(0);
}

void TestSaleSubmission::warehouses()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(qint64, preferred);
    QFETCH(QList<qint64>, ids);
    QFETCH(qint64, chosen);

    Preferences preferences(_dir->filePath(QStringLiteral("prefs.ini")));
    if (preferred)
        preferences.set(PrefKeys::warehouseId, preferred);
    _server->on("GET", "/warehouses", ScriptedReply::json(status, answer));
    QSignalSpy changed(_cart.get(), &PosCart::changed);
    await(PosCatalogue(_api.get(), &preferences).loadWarehouses(_cart.get()));
    QList<qint64> got;
    for (const PosWarehouse &w : _cart->warehouses())
        got << w.id;
    QCOMPARE(got, ids);
    QCOMPARE(_cart->warehouseId(), chosen ? std::optional<qint64>(chosen) : std::nullopt);
    // List and choice arrive with a single signal. When nothing could be loaded there is none, so
    // listeners are not told of a change that did not happen.
    QCOMPARE(changed.size(), chosen ? 1 : 0);
}

void TestSaleSubmission::cashRules_data()
{
    QTest::addColumn<double>("due");
    QTest::addColumn<double>("received");
    QTest::addColumn<bool>("withCustomer");
    QTest::addColumn<QString>("result");
    const QString walkIn = QStringLiteral("，散客不支持挂账；请收齐全款，或先选择客户再挂账");
    QTest::newRow("within a tenth of a fen") << 100.0 << 99.9995 << false << QString();
    QTest::newRow("short by under half a fen") << 100.0 << 99.996 << false << QString();
    QTest::newRow("short by a fen") << 100.0 << 99.99 << false << QStringLiteral("还差 ¥0.01") + walkIn;
    QTest::newRow("walk-in short") << 100.0 << 90.0 << false << QStringLiteral("还差 ¥10.00") + walkIn;
    QTest::newRow("walk-in short, grouped as on screen")
        << 2000.0 << 500.0 << false << QStringLiteral("还差 ¥1,500.00") + walkIn;
    QTest::newRow("customer short: on account") << 100.0 << 90.0 << true << QString();
}

void TestSaleSubmission::cashRules()
{
    QFETCH(double, due);
    QFETCH(double, received);
    QFETCH(bool, withCustomer);
    QFETCH(QString, result);
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"sale":{"id":77}}})"));
    _cart->add(product(1, due));
    if (withCustomer)
        _cart->applyCustomer(3, QStringLiteral("甲"), 0, 0);
    // Cash without a received amount is turned down before anything is sent. The cart is
    // untouched, so the same sale can be submitted again right below.
    QCOMPARE(await(_sale->submit(PosPayMethod::cash, {})), std::optional<QString>(QStringLiteral("请先填写实收金额")));
    PosSubmitOptions options;
    options.receivedAmount = received;
    const auto outcome = await(_sale->submit(PosPayMethod::cash, options));
    QCOMPARE(outcome.value_or(QString()), result);
    if (result.isEmpty()) {
        const Json sent = Json::parse(_server->requests().last().body.toStdString());
        // The amount goes out as it was entered, for example 99.9995. The tolerance serves only to
        // decide whether enough was received.
        QCOMPARE(sent["received_amount"].get<double>(), received);
        QCOMPARE(_sale->lastSaleId(), std::optional<qint64>(77));
        QVERIFY(_cart->isEmpty());
    } else {
        // A shortfall is caught on the till itself: the server sees no request, and the cart stays
        // for the cashier to correct.
        QVERIFY(_server->requests().isEmpty());
        QVERIFY(!_cart->isEmpty());
    }
    PosCart empty;
    QCOMPARE(await(PosSaleSession(&empty, _queue.get(), _ledger.get(), _api.get()).submit(PosPayMethod::wechat, {})),
             std::optional<QString>(QStringLiteral("购物车为空")));
}

void TestSaleSubmission::mixedPaymentParts()
{
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":5}})"));
    _cart->add(product(1, 100));
    PosSubmitOptions options;
    options.receivedAmount = 100;
    options.payAmount = {
        {QStringLiteral("cash"), 50.004}, {QStringLiteral("wechat"), 49.996}, {QStringLiteral("card"), 0}};
    QCOMPARE(await(_sale->submit(PosPayMethod::mixed, options)), std::nullopt);
    const Json sent = Json::parse(_server->requests().last().body.toStdString());
    // Each part is rounded to cents, so 50.004 and 49.996 both become 50.0, and together they
    // still match the 100 received. The card part of 0 is left out entirely.
    QCOMPARE(QString::fromUtf8(vjson::dump(sent["pay_amount"])), QStringLiteral(R"({"cash":50.0,"wechat":50.0})"));
    QVERIFY(sent["payment_method"] == "mixed");
}

void TestSaleSubmission::networkDownQueuesTheSale()
{
    // Nothing listens on this port, so the connection itself fails and no answer of any kind
    // arrives.
    _api->setBaseUrl(QStringLiteral("http://127.0.0.1:1/api"));
    _cart->add(product(1, 20));
    _cart->add(product(2, 5, 2));
    // No error is returned although the server never saw the sale: once it is queued, it is
    // finished for the cashier. The missing sale id is what shows that no receipt number exists
    // yet.
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::nullopt);
    QVERIFY(_cart->isEmpty());
    QVERIFY(!_sale->lastSaleId());
    QVERIFY(!_sale->clientOrderNo());
    QVERIFY(!_sale->submitting());
    const auto rows = await(_queue->pendingList());
    QCOMPARE(rows.size(), 1);
    // The queue row is stored under the number inside the payload. The two must be equal, or a
    // later resend could not be recognised as the same sale.
    QCOMPARE(QString::fromStdString(rows[0].payload["client_order_no"].get<std::string>()), rows[0].localNo);
    QCOMPARE(rows[0].payload["items"].size(), 2u);
    QCOMPARE(rows[0].amount, 30.0);
    QCOMPARE(rows[0].attempts, 0);
    QVERIFY(!rows[0].lastError && !rows[0].lastStatus);
    QVERIFY(qAbs(rows[0].createdAt.msecsTo(QDateTime::currentDateTime())) < 60000);
    QCOMPARE(_queue->pendingCount(), 1);
}

// A refusal with a message is shown to the cashier word for word and never queued, since sending
// the same sale again would be refused again.
void TestSaleSubmission::refusalKeepsCartAndNumber()
{
    _server->on("POST", "/pos/checkout", ScriptedReply::json(422, R"({"message":"库存不足：农夫山泉"})"));
    _cart->add(product(1, 20));
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})),
             std::optional<QString>(QStringLiteral("库存不足：农夫山泉")));
    QCOMPARE(_sale->lastError(), std::optional<QString>(QStringLiteral("库存不足：农夫山泉")));
    QCOMPARE(_cart->lines().size(), 1);
    _cart->add(product(2, 1)); // edited in between: the number stays
    await(_sale->submit(PosPayMethod::wechat, {}));
    const auto sent = _server->requestsTo("POST", "/pos/checkout");
    QCOMPARE(sent.size(), 2);
    // The second cart has two lines, so a newly made number would differ. Keeping the first lets
    // the server recognise the sale if the earlier send was booked after all.
    QCOMPARE(clientOrderNoOf(sent[0].body), clientOrderNoOf(sent[1].body));
    QCOMPARE(_queue->pendingCount(), 0);
}

// An answer of 409 means that the number is already booked, so the sale is done even if the
// look-up brings nothing. After 5xx answers only a successful look-up proves it.
void TestSaleSubmission::saleTheServerAlreadyHasIsTaken_data()
{
    QTest::addColumn<bool>("conflict"); // else the server fails with 503 on every send
    QTest::addColumn<int>("lookUpStatus");
    QTest::addColumn<QByteArray>("lookUpBody");
    QTest::addColumn<qint64>("saleId"); // 0: unknown

    QTest::newRow("409, found") << true << 200 << kBooked << qint64(88);
    QTest::newRow("409, found under sale") << true << 200 << QByteArray(R"({"data":{"sale":{"id":89}}})") << qint64(89);
    QTest::newRow("409, look-up unknown") << true << 404 << QByteArray(R"({"message":"not found"})") << qint64(0);
    QTest::newRow("409, look-up answered by a portal") << true << 200 << QByteArray("<html></html>") << qint64(0);
    QTest::newRow("409, look-up fails") << true << 503 << QByteArray() << qint64(0);
    QTest::newRow("5xx, found") << false << 200 << kBooked << qint64(88);
}

void TestSaleSubmission::saleTheServerAlreadyHasIsTaken()
{
    QFETCH(bool, conflict);
    QFETCH(int, lookUpStatus);
    QFETCH(QByteArray, lookUpBody);
    QFETCH(qint64, saleId);

    // An earlier sale, so that a wrong id would show.
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":5}})"));
    _cart->add(product(1, 20));
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::nullopt);
    QCOMPARE(_sale->lastSaleId(), std::optional<qint64>(5));
    _server->clearLog();

    // The drop is used up by the first send, and the 409 then answers the client's own resend. The
    // id 1 inside the 409 must not be taken as the sale's id, and no row expects it.
    if (conflict) {
        // Booked, but the answer is lost; the client's own resend meets the booked sale.
        _server->enqueue("POST", "/pos/checkout", ScriptedReply::dropped());
        _server->on("POST", "/pos/checkout",
                    ScriptedReply::json(409, R"({"message":"订单已提交，请勿重复提交","data":{"id":1}})"));
    } else {
        _server->on("POST", "/pos/checkout", ScriptedReply::json(503, "{}"));
    }
    _cart->add(product(2, 20));
    // The number is made with the payload and kept for the submission.
    const QByteArray number =
        QByteArray::fromStdString(_sale->buildPayload(PosPayMethod::wechat, {})["client_order_no"].get<std::string>());
    // The look-up address contains the order number, which is why the payload had to be built
    // first. The submission then reuses that number.
    _server->on("GET", "/pos/checkout/" + number, reply(lookUpStatus, lookUpBody));

    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::nullopt);
    QVERIFY(_cart->isEmpty());
    QVERIFY(!_sale->clientOrderNo());
    QVERIFY(!_sale->lastError());
    QVERIFY(!_sale->submitting());
    // When the look-up gives no id, the previous sale's 5 has to disappear as well. Otherwise a
    // reprint would bring up the receipt of another sale.
    QCOMPARE(_sale->lastSaleId(), saleId ? std::optional<qint64>(saleId) : std::nullopt);
    // Booked, but not to be seen on the server: the cashier is told, with the number to look for.
    QCOMPARE(_sale->lastNotice().has_value(), conflict && !saleId);
    if (_sale->lastNotice())
        QVERIFY(_sale->lastNotice()->contains(QString::fromUtf8(number)));
    QCOMPARE(_queue->pendingCount(), 0);
    const auto sent = _server->requestsTo("POST", "/pos/checkout");
    QVERIFY(sent.size() >= 2);
    // Every resend must carry the same number. A changed one would be booked as a second sale.
    for (const ReceivedRequest &r : sent)
        QCOMPARE(clientOrderNoOf(r.body), number);
    QVERIFY(_server->countOf("GET", "/pos/checkout/" + number) >= 1);

    // The next sale starts afresh.
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":90}})"));
    _cart->add(product(3, 1));
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::nullopt);
    QCOMPARE(_sale->lastSaleId(), std::optional<qint64>(90));
    QVERIFY(!_sale->lastNotice());
    QVERIFY(clientOrderNoOf(_server->requestsTo("POST", "/pos/checkout").last().body) != number);
}

void TestSaleSubmission::refusalKeepsTheLastSaleId()
{
    // The number becomes one path segment, so blank, slash and question mark are escaped. A raw
    // "/" or "?" would change which address is asked.
    QCOMPARE(ApiPaths::checkoutByClientNo(QStringLiteral("A B/1?")), QStringLiteral("/pos/checkout/A%20B%2F1%3F"));
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":77}})"));
    _cart->add(product(1, 20));
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::nullopt);

    _cart->add(product(2, 20));
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(422, R"({"message":"库存不足"})"));
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::optional<QString>(QStringLiteral("库存不足")));
    // A refused sale leaves the id of the last booked one in place, as that is still the latest
    // sale with a receipt.
    QCOMPARE(_sale->lastSaleId(), std::optional<qint64>(77));

    // Failing on every send, and unknown to the server when asked: not booked, the cart stays.
    _server->on("POST", "/pos/checkout", ScriptedReply::json(500, "{}"));
    _server->setHandler([](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        // Only look-ups are answered here. Returning no value leaves the request to the standing
        // scripts, so the checkout itself keeps failing with 500.
        if (r.method == "GET" && r.route.startsWith("/pos/checkout/"))
            return ScriptedReply::json(404, R"({"message":"not found"})");
        return std::nullopt;
    });
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})),
             std::optional<QString>(QStringLiteral("服务暂时不可用，请稍后重试")));
    QCOMPARE(_sale->lastSaleId(), std::optional<qint64>(77));
    QCOMPARE(_cart->lines().size(), 1);
    QVERIFY(_sale->clientOrderNo());
    QCOMPARE(_queue->pendingCount(), 0);
    // One send for the accepted sale, one for the refusal and three for the failing one: a 422 is
    // final at once, while a 500 is tried three times before the client asks.
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), 1 + 1 + 3);

    // Failing, and the question fails too: nobody knows, so the sale waits in the queue under its
    // own number instead of being reported failed and rung again.
    const QString number = *_sale->clientOrderNo();
    _server->setHandler([](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        if (r.method == "GET" && r.route.startsWith("/pos/checkout/"))
            return ScriptedReply::json(503, "{}");
        return std::nullopt;
    });
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::nullopt);
    QVERIFY(_cart->lines().isEmpty());
    // The sale in the queue is now the latest one and has no id yet, so the older 77 is cleared
    // and not shown as if it belonged to it.
    QCOMPARE(_sale->lastSaleId(), std::nullopt);
    QCOMPARE(_queue->pendingCount(), 1);
    QCOMPARE(await(_queue->pendingList()).first().localNo, number);
}

// In these rows the status looks like success or a redirect, but no sale id can be read from the
// body, as behind a Wi-Fi login page. Taking the status alone as proof would lose the sale.
void TestSaleSubmission::answerNotFromTheBackOfficeQueuesTheSale_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("redirect");

    const QByteArray json = "application/json";
    QTest::newRow("HTML page") << 200 << QByteArray("text/html")
                               << QByteArray("<html><body>请先登录 Wi-Fi</body></html>") << false;
    QTest::newRow("empty body") << 200 << json << QByteArray() << false;
    QTest::newRow("no content") << 204 << json << QByteArray() << false;
    QTest::newRow("cut-off JSON") << 200 << json << QByteArray(R"({"data":{"id":4)") << false;
    QTest::newRow("array") << 200 << json << QByteArray(R"([{"id":4}])") << false;
    QTest::newRow("another object") << 200 << json << QByteArray(R"({"data":{"status":"ok"}})") << false;
    // A parser or destructor that recursed once per level could exhaust the stack on this body. It
    // has to be turned down like any other unusable answer.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    QTest::newRow("nested 100000 deep") << 200 << json << deep << false;
    QTest::newRow("redirect to a page") << 200 << QByteArray("text/html") << QByteArray("<html></html>") << true;
}

void TestSaleSubmission::answerNotFromTheBackOfficeQueuesTheSale()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, redirect);

    const ScriptedReply answer = reply(status, body, contentType);
    if (redirect) {
        // After a 302 a client may repeat the request as GET or keep POST. The portal answers
        // both, so the outcome does not hang on which it picks.
        ScriptedReply moved = ScriptedReply::json(302, {});
        moved.headers = {{"Location", _server->baseUrl().toUtf8() + "/portal"}};
        _server->on("POST", "/pos/checkout", moved);
        _server->on("GET", "/portal", answer);
        _server->on("POST", "/portal", answer);
    } else {
        _server->on("POST", "/pos/checkout", answer);
    }
    _cart->add(product(1, 20));
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::nullopt);
    QVERIFY(_cart->isEmpty());
    QVERIFY(!_sale->lastSaleId());
    const QByteArray sent = _server->requestsTo("POST", "/pos/checkout").first().body;
    auto rows = await(_queue->pendingList());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].localNo.toUtf8(), clientOrderNoOf(sent));
    // The queue keeps exactly what was sent. If the first send was booked after all, the resend is
    // the same sale under the same number.
    QVERIFY(rows[0].payload == Json::parse(sent.toStdString()));

    // Resending into the same answer delivers nothing and costs no attempt.
    await(_queue->flush());
    rows = await(_queue->pendingList());
    QCOMPARE(rows.size(), 1);
    // Such an answer says nothing about the sale, so it must not use up one of the attempts after
    // which a sale is given up.
    QCOMPARE(rows[0].attempts, 0);
    QCOMPARE(_queue->pendingCount(), 1);

    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, kBooked));
    await(_queue->flush());
    QCOMPARE(_queue->pendingCount(), 0);
    QVERIFY(await(_queue->pendingList()).isEmpty());
}

// A 307 keeps method and body, so following it would hand the whole sale, and possibly the sign-in
// token, to another server. The log of that server has to stay empty through the submit and both
// passes.
void TestSaleSubmission::redirectToAnotherServerQueuesTheSale()
{
    // A server on another port that would book anything and hand out a receipt of its own.
    ScriptedServer elsewhere;
    elsewhere.setHandler([](const ReceivedRequest &) { return ScriptedReply::json(200, kBooked); });
    _server->on("POST", "/pos/checkout", ScriptedReply::redirect(307, elsewhere.baseUrl().toUtf8() + "/pos/checkout"));
    _api->setToken(QStringLiteral("till-token"));

    _cart->add(product(1, 20));
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::nullopt);
    QVERIFY(_cart->isEmpty());
    QVERIFY(!_sale->lastSaleId());
    const QByteArray sent = _server->requestsTo("POST", "/pos/checkout").first().body;
    QList<PosQueuedSale> rows = await(_queue->pendingList());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].localNo.toUtf8(), clientOrderNoOf(sent));

    // Resent into the same redirect: still nothing elsewhere, and no attempt spent.
    await(_queue->flush());
    rows = await(_queue->pendingList());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].attempts, 0);
    QVERIFY(elsewhere.requests().isEmpty());

    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, kBooked));
    await(_queue->flush());
    QCOMPARE(_queue->pendingCount(), 0);
    QCOMPARE(clientOrderNoOf(_server->requestsTo("POST", "/pos/checkout").last().body), clientOrderNoOf(sent));
    QVERIFY(elsewhere.requests().isEmpty());
}

void TestSaleSubmission::secondSubmitSendsNothing()
{
    ScriptedReply slow = ScriptedReply::json(200, R"({"data":{"id":1}})");
    slow.delayMs = 200;
    _server->on("POST", "/pos/checkout", slow);
    _cart->add(product(1, 20));
    // Not awaited, so that the second call meets the first one still open. The 200 ms delay holds
    // the answer back, and submitting() has to be true as soon as the call returns.
    auto first = _sale->submit(PosPayMethod::wechat, {});
    QVERIFY(_sale->submitting());
    // Refused, never "accepted": nothing was sent for it, so nothing may count as paid.
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::optional(PosSaleSession::kBusyMessage));
    QCOMPARE(await(std::move(first)), std::nullopt);
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), 1);
}

// Shows the three ends a row can meet in one pass. 200 and 409 both remove it, as the sale is
// booked either way, while 422 marks it as failed for good without holding up the rows around it.
void TestSaleSubmission::threeRowFlush()
{
    for (int i = 1; i <= 3; ++i)
        await(_queue->enqueueSale(QStringLiteral("POS%1").arg(i),
                                  Json{{"client_order_no", QStringLiteral("POS%1").arg(i).toStdString()}}, i));
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(409, R"({"message":"重复的单号"})"));
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(422, R"({"message":"商品已下架"})"));
    await(_queue->flush());
    const auto sent = _server->requestsTo("POST", "/pos/checkout");
    QCOMPARE(sent.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(clientOrderNoOf(sent[i].body), QByteArray("POS") + QByteArray::number(i + 1));
    const auto rows = await(_queue->pendingList());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].localNo, QStringLiteral("POS3"));
    // Five attempts is the mark for failed. A clear refusal sets it in one go, because repeating
    // the same payload cannot change the answer.
    QCOMPARE(rows[0].attempts, 5);
    QVERIFY(rows[0].failed());
    QCOMPARE(rows[0].lastStatus, std::optional<int>(422));
    QCOMPARE(rows[0].lastError, std::optional<QString>(QStringLiteral("商品已下架")));
    // A failed row still shows in pendingList but is counted apart, so the pending count covers
    // only sales that will be sent again.
    QCOMPARE(_queue->pendingCount(), 0);
    QCOMPARE(_queue->failedCount(), 1);
}

void TestSaleSubmission::outageOfAnyLengthDeliversOnce()
{
    for (int i = 1; i <= 3; ++i)
        await(_queue->enqueueSale(QStringLiteral("POS%1").arg(i),
                                  Json{{"client_order_no", QStringLiteral("POS%1").arg(i).toStdString()}}, i));
    // Down, slow, logged out, overloaded: none of it is about the sales.
    _server->on("POST", "/pos/checkout", ScriptedReply::dropped());
    for (int pass = 0; pass < 3; ++pass)
        await(_queue->flush());
    // With the three passes above this makes nine, well past the limit of five attempts. The
    // attempts stay at 0, and only the last status, 502, is remembered.
    for (int status : {503, 401, 429, 500, 408, 502}) {
        _server->on("POST", "/pos/checkout", ScriptedReply::json(status, "{}"));
        await(_queue->flush());
    }
    QCOMPARE(_queue->pendingCount(), 3);
    QCOMPARE(_queue->failedCount(), 0);
    const auto waiting = await(_queue->pendingList());
    QCOMPARE(waiting[0].attempts, 0);
    QCOMPARE(waiting[0].lastStatus, std::optional<int>(502));

    // The server is back: every sale arrives, once.
    _server->clearLog();
    QHash<QByteArray, int> delivered;
    _server->setHandler([&delivered](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        const QByteArray no = clientOrderNoOf(r.body);
        // The counter is read before it is raised: the first arrival of a number sees 0 and gets
        // 200, a second would see 1 and get 409. The check below for exactly 1 would then fail.
        return ScriptedReply::json(delivered[no]++ ? 409 : 200, R"({"data":{"id":1}})");
    });
    _server->off("POST", "/pos/checkout");
    await(_queue->flush());
    QCOMPARE(delivered.size(), 3);
    for (auto it = delivered.cbegin(); it != delivered.cend(); ++it)
        QCOMPARE(it.value(), 1);
    QCOMPARE(_queue->pendingCount(), 0);
    QCOMPARE(_queue->failedCount(), 0);
    await(_queue->flush());
    // The extra pass over an empty queue sends nothing, so the count stays at one request for each
    // sale.
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), 3);
}

// A 400 is counted rather than final: each pass costs one attempt, and the fifth gives the sale
// up. The payment tied to the sale is followed alongside.
void TestSaleSubmission::refusalsAndCountedFailures()
{
    _ledger->recordPending(QStringLiteral("PA"), PosPaymentLedger::kWechat, 1, QStringLiteral("A"));
    _ledger->markPaid(QStringLiteral("PA"));
    await(_queue->enqueueSale(QStringLiteral("A"), Json{{"client_order_no", "A"}}, 1));
    _server->on("POST", "/pos/checkout", ScriptedReply::json(400, R"({"message":"请求格式错误"})"));
    for (int pass = 0; pass < 4; ++pass) {
        await(_queue->flush());
        QCOMPARE(_queue->pendingCount(), 1);
        // While the sale can still go out, its payment counts as booked. It may be released only
        // together with the final failure, or the same money could be used for another sale.
        QCOMPARE(_ledger->find(QStringLiteral("PA"))->state, PosPaymentState::booked);
    }
    await(_queue->flush());
    QCOMPARE(_queue->pendingCount(), 0);
    QCOMPARE(_queue->failedCount(), 1);
    // Failed for good: the sale's money is no sale's any more.
    QCOMPARE(_ledger->find(QStringLiteral("PA"))->state, PosPaymentState::unmatched);
    QCOMPARE(_ledger->unmatchedCount(), 1);
    await(_queue->flush());
    // Five passes made five requests. The sixth finds only a failed row and sends nothing.
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), 5);
}

void TestSaleSubmission::thousandsOfSalesDeliveredOnceInOrder()
{
    constexpr int kSales = 1000;
    constexpr int kEnqueued = 20;
    // Padding with zeros makes the order of the texts equal the order of the numbers. The
    // comparison of arrivals further down depends on it.
    const auto numberOf = [](int i) { return QStringLiteral("POS%1").arg(i, 5, 10, QLatin1Char('0')); };
    // A queue left with many sales by an earlier run (written in one transaction, as a synced commit
    // per sale takes milliseconds on a real disk), then a few more queued by this one.
    await(PosOfflineQueue(_api.get(), _dbPath()).pendingList());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(_dbPath());
        QVERIFY(db.open());
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral(
            "INSERT INTO queue (local_no, payload, amount, attempts, created_at) VALUES (?, ?, 1, 0, ?)")));
        for (int i = 0; i < kSales - kEnqueued; ++i) {
            q.addBindValue(numberOf(i));
            q.addBindValue(QString::fromUtf8(vjson::dump(Json{{"client_order_no", numberOf(i).toStdString()}})));
            // The creation times run from 0 to 979 ms, far before the current time given to the 20
            // sales queued below. The whole queue therefore sorts by sale number.
            q.addBindValue(i);
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    for (int i = kSales - kEnqueued; i < kSales; ++i)
        await(_queue->enqueueSale(numberOf(i), Json{{"client_order_no", numberOf(i).toStdString()}}, 1));
    QCOMPARE(_queue->pendingCount(), kSales);
    QCOMPARE(_queue->failedCount(), 0);

    // Every 250th sale is refused; every 7th is booked but its answer lost, so the client's own
    // resend meets a 409.
    QList<QByteArray> arrivals;
    QHash<QByteArray, int> booked;
    _server->setHandler([&](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        const QByteArray no = clientOrderNoOf(r.body);
        const int i = no.mid(3).toInt();
        // This picks sales 249, 499, 749 and 999, so four are refused. None of them is also a
        // dropped one: dividing them by 7 never leaves 3.
        if (i % 250 == 249)
            return ScriptedReply::json(422, R"({"message":"商品已下架"})");
        if (booked.contains(no))
            return ScriptedReply::json(409, R"({"message":"订单已提交，请勿重复提交"})");
        // Recorded before the answer may be dropped, as a server books first and answers later.
        // The resend then finds the number in "booked" and gets 409 without entering the list
        // twice.
        arrivals << no;
        booked[no] = 1;
        return i % 7 == 3 ? ScriptedReply::dropped() : ScriptedReply::json(200, kBooked);
    });
    await(_queue->flush(), 120000);

    const int refused = kSales / 250;
    QCOMPARE(booked.size(), kSales - refused);
    QCOMPARE(arrivals.size(), kSales - refused);
    for (int k = 1; k < arrivals.size(); ++k)
        QVERIFY(arrivals[k - 1] < arrivals[k]);
    QCOMPARE(_queue->pendingCount(), 0);
    QCOMPARE(_queue->failedCount(), refused);

    // The counts kept along the way are the table's own.
    _queue.reset();
    PosOfflineQueue reopened(_api.get(), _dbPath());
    const auto rows = await(reopened.pendingList());
    QCOMPARE(rows.size(), refused);
    QCOMPARE(reopened.failedCount(), refused);
    QCOMPARE(reopened.pendingCount(), 0);
    await(reopened.flush());
    QCOMPARE(booked.size(), kSales - refused);
}

void TestSaleSubmission::_fill(const QList<std::tuple<QString, qint64, int>> &rows)
{
    // The temporary queue lives until the end of this statement, which is after the wait is over.
    // The tables exist by the time the raw connection opens the file.
    await(PosOfflineQueue(_api.get(), _dbPath()).pendingList()); // creates the schema
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(_dbPath());
        QVERIFY(db.open());
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral(
            "INSERT INTO queue (local_no, payload, amount, attempts, created_at) VALUES (?, ?, 1, ?, ?)")));
        for (const auto &[no, createdAt, attempts] : rows) {
            // The values are bound by position, so this order must follow the column list: number,
            // payload, attempts, creation time. The tuple itself has the last two the other way
            // round.
            q.addBindValue(no);
            q.addBindValue(QString::fromUtf8(vjson::dump(Json{{"client_order_no", no.toStdString()}})));
            q.addBindValue(attempts);
            q.addBindValue(createdAt);
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
        db.close();
    }
    // The handle and the query have to be gone before the named connection is removed, or Qt
    // reports it as still in use. That is why the work above sits in a block of its own.
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// A pass reads the queue a chunk at a time; a sale queued while it runs, even one that sorts after
// rows still to come, is left to the next pass.
void TestSaleSubmission::saleQueuedDuringAPassWaitsForTheNext()
{
    QList<std::tuple<QString, qint64, int>> fill;
    for (int i = 0; i < 450; ++i)
        fill << std::make_tuple(QStringLiteral("POS%1").arg(i, 3, 10, QLatin1Char('0')), qint64(1000 + i), 0);
    _fill(fill);
    VornManualClock clock(1000 + 300); // the late sale sorts among the rows of a later chunk
    _queue->setClock(&clock);
    QStringList arrivals;
    _server->setHandler([&](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        arrivals << QString::fromLatin1(clientOrderNoOf(r.body));
        // Queued from within the server's handler, while the pass is still waiting for its tenth
        // answer. The call is not awaited, because the handler has to return before the pass can
        // go on.
        if (arrivals.size() == 10)
            _queue->enqueueSale(QStringLiteral("LATE"), Json{{"client_order_no", "LATE"}}, 1);
        return ScriptedReply::json(200, kBooked);
    });
    await(_queue->flush(), 60000);
    QCOMPARE(arrivals.size(), 450);
    QVERIFY(!arrivals.contains(QStringLiteral("LATE")));
    for (int k = 1; k < arrivals.size(); ++k)
        QVERIFY(arrivals[k - 1] < arrivals[k]);
    QCOMPARE(_queue->pendingCount(), 1);
    // The late sale got the time of the manual clock, 1300, the same as the row POS300. Sorting
    // alone would thus have placed it in the middle of the running pass.
    QCOMPARE(_queue->oldestPendingMs(), std::optional<qint64>(1300));
    await(_queue->flush());
    QCOMPARE(arrivals.size(), 451);
    QCOMPARE(arrivals.last(), QStringLiteral("LATE"));
    QCOMPARE(_queue->pendingCount(), 0);
}

void TestSaleSubmission::pagesWalkTheWholeQueue_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    QTest::newRow("one page, exactly full") << 60 << 60;
    QTest::newRow("one row past a page") << 61 << 60;
    QTest::newRow("thousands, pages of 60") << 3000 << 60;
    QTest::newRow("thousands, pages of 7") << 3000 << 7;
    QTest::newRow("one row a page") << 150 << 1;
    QTest::newRow("empty queue") << 0 << 60;
}

// Pages follow each other without a gap or a repeat, in the order of the whole listing, also
// where many sales share a millisecond (created_at ties cross the page boundaries) and where
// rows are out of id order.
void TestSaleSubmission::pagesWalkTheWholeQueue()
{
    QFETCH(int, rows);
    QFETCH(int, limit);
    QList<std::tuple<QString, qint64, int>> fill;
    for (int i = 0; i < rows; ++i) {
        // Later ids partly older: created_at runs backwards in blocks, ties in groups of 13.
        const qint64 createdAt = 1'700'000'000'000 + (rows - i) / 13 % 5 * 1000 + i / 13;
        fill << std::make_tuple(QStringLiteral("POS%1").arg(i), createdAt, i % 11 == 0 ? 5 : i % 3);
    }
    _fill(fill);

    const QList<PosQueuedSale> all = await(_queue->pendingList());
    QCOMPARE(all.size(), rows);
    // Both time and id take part in the strict comparison. The id settles ties within a
    // millisecond, so the order is total and a cursor can name an exact place in it.
    for (int k = 1; k < all.size(); ++k)
        QVERIFY(std::make_pair(all[k - 1].createdAt, all[k - 1].id) < std::make_pair(all[k].createdAt, all[k].id));

    QList<PosQueuedSale> paged;
    std::optional<PosQueueCursor> cursor;
    int pages = 0;
    for (;;) {
        const QList<PosQueuedSale> page = _queue->pendingPage(cursor, limit);
        QVERIFY(page.size() <= limit);
        if (page.isEmpty())
            break;
        ++pages;
        paged += page;
        // The cursor is the sort key of the last row shown, not an offset. An offset would shift
        // as soon as earlier rows are delivered.
        cursor = PosQueueCursor{page.last().createdAt.toMSecsSinceEpoch(), page.last().id};
        QVERIFY(pages <= rows); // never the same page twice
    }
    // Rounds up to whole pages: 61 rows at 60 make 120/60 = 2, 60 rows make 1, and an empty queue
    // makes 0.
    QCOMPARE(pages, (rows + limit - 1) / limit);
    QCOMPARE(paged.size(), all.size());
    for (int k = 0; k < all.size(); ++k) {
        QCOMPARE(paged[k].id, all[k].id);
        QCOMPARE(paged[k].localNo, all[k].localNo);
        QCOMPARE(paged[k].attempts, all[k].attempts);
        QCOMPARE(paged[k].createdAt, all[k].createdAt);
        // Pages leave the payload out and bring only the fields needed for listing. Whoever needs
        // the sale itself has to read it with pendingList.
        QVERIFY(paged[k].payload.is_null());
    }
    QCOMPARE(_queue->pendingCount() + _queue->failedCount(), rows);
}

// A page read after the queue changed goes on after the last row shown: no row twice, rows that
// left are not listed, a sale queued meanwhile comes at the end.
void TestSaleSubmission::pagesGoOnAcrossChanges()
{
    QList<std::tuple<QString, qint64, int>> fill;
    for (int i = 0; i < 10; ++i)
        fill << std::make_tuple(QStringLiteral("POS%1").arg(i), qint64(1000 + i), 0);
    _fill(fill);
    const QList<PosQueuedSale> first = _queue->pendingPage(std::nullopt, 4);
    QCOMPARE(first.size(), 4);
    QCOMPARE(first.last().localNo, QStringLiteral("POS3"));

    // POS0 to POS5 go through; POS6 is refused for good.
    int sent = 0;
    _server->setHandler([&](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        const QByteArray no = clientOrderNoOf(r.body);
        if (no == "POS6")
            return ScriptedReply::json(422, R"({"message":"商品已下架"})");
        // The refusal of POS6 returns before this counter, so POS0 to POS5 use up the six
        // successes and POS7 is the first to be dropped.
        if (++sent > 6)
            return ScriptedReply::dropped();
        return ScriptedReply::json(200, kBooked);
    });
    await(_queue->flush());
    await(_queue->enqueueSale(QStringLiteral("NEW"), Json{{"client_order_no", "NEW"}}, 2));

    // The cursor still points at POS3, which has been delivered and removed by now. Only its sort
    // key is compared, so the page goes on with whatever follows.
    const QList<PosQueuedSale> rest =
        _queue->pendingPage(PosQueueCursor{first.last().createdAt.toMSecsSinceEpoch(), first.last().id}, 100);
    QStringList numbers;
    for (const PosQueuedSale &s : rest)
        numbers << s.localNo;
    QCOMPARE(numbers, (QStringList{QStringLiteral("POS6"), QStringLiteral("POS7"), QStringLiteral("POS8"),
                                   QStringLiteral("POS9"), QStringLiteral("NEW")}));
    QVERIFY(rest[0].failed());
    QCOMPARE(rest[0].lastStatus, std::optional<int>(422));
}

// The oldest sale still to be resent: set by a queued sale, moved on by a pass, none once every
// sale went through or failed for good; it is read again from the file on opening.
void TestSaleSubmission::oldestWaitingSale()
{
    VornManualClock clock;
    _queue->setClock(&clock);
    QVERIFY(!_queue->oldestPendingMs());
    const qint64 t0 = clock.nowMs();
    await(_queue->enqueueSale(QStringLiteral("A"), Json{{"client_order_no", "A"}}, 1));
    clock.advance(3min);
    await(_queue->enqueueSale(QStringLiteral("B"), Json{{"client_order_no", "B"}}, 1));
    clock.advance(3min);
    await(_queue->enqueueSale(QStringLiteral("C"), Json{{"client_order_no", "C"}}, 1));
    QCOMPARE(_queue->oldestPendingMs(), std::optional<qint64>(t0));

    // A is refused for good, B goes through, C stays: C is now the oldest waiting.
    _server->setHandler([&](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        const QByteArray no = clientOrderNoOf(r.body);
        if (no == "A")
            return ScriptedReply::json(422, R"({"message":"商品已下架"})");
        if (no == "B")
            return ScriptedReply::json(200, kBooked);
        return ScriptedReply::dropped();
    });
    await(_queue->flush());
    // A is left out although it is the oldest row, since a failed sale is no longer waiting. C was
    // queued after two steps of 3 minutes, hence t0 plus 360000 ms.
    QCOMPARE(_queue->oldestPendingMs(), std::optional<qint64>(t0 + 6 * 60 * 1000));

    // The session and the ledger hold pointers to the queue, so they go before it is replaced.
    // Nothing below uses them again.
    _sale.reset();
    _ledger.reset();
    _cart.reset();
    _queue.reset();
    _queue = std::make_unique<PosOfflineQueue>(_api.get(), _dbPath());
    QVERIFY(!_queue->oldestPendingMs()); // nothing read before the file is opened
    await(_queue->pendingList());
    QCOMPARE(_queue->oldestPendingMs(), std::optional<qint64>(t0 + 6 * 60 * 1000));

    _server->setHandler(
        [&](const ReceivedRequest &) -> std::optional<ScriptedReply> { return ScriptedReply::json(200, kBooked); });
    await(_queue->flush());
    QVERIFY(!_queue->oldestPendingMs());
    QCOMPARE(_queue->failedCount(), 1);
}

void TestSaleSubmission::unreadablePayloadIsKept()
{
    await(_queue->enqueueSale(QStringLiteral("B"), Json{{"client_order_no", "B"}}, 1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("poke"));
        db.setDatabaseName(_dbPath());
        QVERIFY(db.open());
        // Cuts the stored JSON short behind the queue's back, as a damaged file might. The
        // fixture's queue holds a single row, so no condition is needed.
        QSqlQuery(db).exec(QStringLiteral("UPDATE queue SET payload = '[1,2'"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("poke"));
    await(_queue->flush());
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), 0);
    const auto rows = await(_queue->pendingList());
    QCOMPARE(rows.size(), 1);
    // The row fails for good without a request, as there is nothing sensible to send. It stays in
    // the table with an error text, so the sale can still be found by its number and amount.
    QCOMPARE(rows[0].attempts, 5);
    QVERIFY(!rows[0].lastError.value_or(QString()).isEmpty());
    QVERIFY(rows[0].payload.is_discarded());
    QCOMPARE(_queue->failedCount(), 1);
}

// The table is built as schema version 1, without the column for the last status. Opening it has
// to add what is missing and keep the row, and user_version tells the queue where to start.
void TestSaleSubmission::versionOneDatabaseGainsColumn()
{
    const QString path = _dir->filePath(QStringLiteral("v1.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(
            q.exec(QStringLiteral("CREATE TABLE queue (id INTEGER PRIMARY KEY AUTOINCREMENT, local_no TEXT NOT NULL, "
                                  "payload TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0, attempts INTEGER NOT NULL "
                                  "DEFAULT 0, last_error TEXT, created_at INTEGER NOT NULL)")));
        QVERIFY(q.exec(
            QStringLiteral("INSERT INTO queue (local_no, payload, amount, created_at) VALUES ('OLD', '{}', 9.5, 1)")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 1")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));

    PosOfflineQueue queue(_api.get(), path);
    QCOMPARE(queue.pendingCount(), 0); // nothing read before the database is opened
    const auto rows = await(queue.pendingList());
    QCOMPARE(rows.size(), 1);
    QVERIFY(!rows[0].lastStatus); // read from the added column
    QCOMPARE(rows[0].localNo, QStringLiteral("OLD"));
    QCOMPARE(rows[0].amount, 9.5);
    QCOMPARE(queue.pendingCount(), 1);
}

void TestSaleSubmission::queuedSaleCarriesItsSeller()
{
    // A database of the first schema with a sale queued before sellers were kept.
    const QString path = _dir->filePath(QStringLiteral("v1s.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1s"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(
            q.exec(QStringLiteral("CREATE TABLE queue (id INTEGER PRIMARY KEY AUTOINCREMENT, local_no TEXT NOT NULL, "
                                  "payload TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0, attempts INTEGER NOT NULL "
                                  "DEFAULT 0, last_error TEXT, created_at INTEGER NOT NULL)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO queue (local_no, payload, amount, created_at) VALUES ('OLD', "
                                      "'{\"client_order_no\":\"OLD\"}', 9.5, 1)")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 1")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v1s"));

    VornManualClock clock(1'700'000'000'123);
    PosOfflineQueue queue(_api.get(), path);
    queue.setClock(&clock);
    std::optional<qint64> signedIn = 7;
    // The source is asked when a sale is queued, not when it is sent. The lambda reads the
    // variable by reference, so the change to 8 below would show up if the queue asked again.
    queue.setSellerSource([&signedIn] { return signedIn; });
    await(queue.enqueueSale(QStringLiteral("NEW"), Json{{"client_order_no", "NEW"}}, 5));
    signedIn = 8; // someone else is signed in when it goes out
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    await(queue.flush());
    const QList<ReceivedRequest> sent = _server->requestsTo("POST", "/pos/checkout");
    QCOMPARE(sent.size(), qsizetype(2));
    const Json old = vjson::parse(sent[0].body);
    // The old sale goes out first because its creation time is 1. Its seller is unknown, so the
    // fields are left out and not filled with whoever is signed in now.
    QVERIFY(!old.contains("sold_by") && !old.contains("sold_at"));
    const Json fresh = vjson::parse(sent[1].body);
    QCOMPARE(fresh["sold_by"].get<qint64>(), 7);
    // The time of sale is sent with milliseconds and an offset. It must name the same instant as
    // the clock did at queueing, however long the sale waited.
    const QDateTime soldAt = QDateTime::fromString(vjson::textOf(fresh["sold_at"]), Qt::ISODateWithMs);
    QVERIFY(soldAt.timeSpec() != Qt::LocalTime); // carries its offset
    QCOMPARE(soldAt.toMSecsSinceEpoch(), clock.nowMs());
    QCOMPARE(queue.pendingCount(), 0);
}

void TestSaleSubmission::queuedSaleGoesOutUnderItsStore()
{
    // A database of the previous schema (this one's without the store column) with a sale queued
    // before stores were kept.
    const QString path = _dir->filePath(QStringLiteral("v4.db"));
    {
        // Lets the queue create its current tables first, and then takes the store column away and
        // lowers the version. The block closes this queue before the raw connection changes the
        // file.
        PosOfflineQueue made(_api.get(), path);
        made.database();
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v4"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("ALTER TABLE queue DROP COLUMN store_id")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO queue (local_no, payload, amount, created_at) VALUES ('OLD', "
                                      "'{\"client_order_no\":\"OLD\"}', 9.5, 1)")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 4")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v4"));

    PosOfflineQueue queue(_api.get(), path);
    _api->setStoreId(3);
    await(queue.enqueueSale(QStringLiteral("NEW"), Json{{"client_order_no", "NEW"}}, 5));
    _api->setStoreId(7); // the till moved to another store before the queue went out
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    await(queue.flush());
    QCOMPARE(queue.pendingCount(), 0);
    QHash<QString, QByteArray> storeOf;
    for (const ReceivedRequest &r : _server->requestsTo("POST", "/pos/checkout"))
        storeOf.insert(vjson::textOf(vjson::parse(r.body)["client_order_no"]), r.headers.value("x-store-id"));
    // The store is stored with the sale and set for that one request, so moving the till does not
    // move the sale. The client's own setting must still be 7 after the pass.
    QCOMPARE(storeOf.value(QStringLiteral("NEW")), QByteArray("3"));
    QCOMPARE(storeOf.value(QStringLiteral("OLD")), QByteArray("7")); // as before: the current store
    QCOMPARE(_api->storeId(), std::optional<qint64>(7));
    int version = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v5"));
        db.setDatabaseName(path);
        // If opening fails, the version stays 0 and the comparison below reports it. The query
        // lives in the inner block, so it is gone before the connection is removed.
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                version = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v5"));
    QCOMPARE(version, PosOfflineQueue::kSchemaVersion);
}

// A failed load leaves the built-in tiles and emits nothing. An empty tile object also falls back
// to them but counts as loaded, and readiness needs a real boolean, so the text "true" does not
// switch it on.
void TestSaleSubmission::payConfig()
{
    PosPayConfig config(_api.get());
    QSignalSpy changed(&config, &PosPayConfig::changed);
    _server->enqueue("GET", "/pos/init", ScriptedReply::json(500, "{}"));
    await(config.load());
    QCOMPARE(config.tiles(), PosPayTile::builtIn());
    QVERIFY(!config.loaded());
    QCOMPARE(changed.size(), 0);

    _server->enqueue("GET", "/pos/init",
                     ScriptedReply::json(200, R"({"data":{"pay_tiles":{},"wechat_code_pay_ready":"true"}})"));
    await(config.load());
    QCOMPARE(config.tiles(), PosPayTile::builtIn());
    QVERIFY(!config.wechatCodePayReady());
    QVERIFY(config.loaded());

    // This answer has no "data" wrapper and is read all the same. The entry that is not an object
    // is skipped, a type given as text becomes 2, and a tile without a label shows its code.
    _server->enqueue("GET", "/pos/init",
                     ScriptedReply::json(200, R"({"pay_tiles":{"wechat":{"label":"微信支付","type":"2"},
        "cash":{"hint":"收现"},"broken":3},"wechat_code_pay_ready":true})"));
    await(config.load());
    QCOMPARE(config.tiles().size(), 2);
    QCOMPARE(config.tiles()[0], (PosPayTile{QStringLiteral("wechat"), QStringLiteral("微信支付"), QString(), 2}));
    QCOMPARE(config.tiles()[1],
             (PosPayTile{QStringLiteral("cash"), QStringLiteral("cash"), QStringLiteral("收现"), std::nullopt}));
    QVERIFY(config.wechatCodePayReady());

    // Not every method has a name of its own on the server: member balance goes out as cash and
    // credit as check. The tile code is a separate mapping, so the two cannot stand in for each
    // other.
    QCOMPARE(PosPayMethods::paymentMethod(PosPayMethod::memberBalance), QStringLiteral("cash"));
    QCOMPARE(PosPayMethods::paymentMethod(PosPayMethod::credit), QStringLiteral("check"));
    QCOMPARE(PosPayMethods::tileCode(PosPayMethod::bankCard), QStringLiteral("card"));
    QCOMPARE(PosPayMethods::label(PosPayMethod::mixed), QStringLiteral("组合支付"));
}

void TestSaleSubmission::payConfigOfAnotherStore()
{
    PosPayConfig config(_api.get());
    _server->enqueue(
        "GET", "/pos/init",
        ScriptedReply::json(200, R"({"pay_tiles":{"wechat":{"label":"微信支付"}},"wechat_code_pay_ready":true})"));
    await(config.load());
    QVERIFY(config.wechatCodePayReady());
    // The new store's answer fails: the first store's tiles and WeChat readiness do not stay.
    _server->enqueue("GET", "/pos/init", ScriptedReply::json(500, "{}"));
    QSignalSpy changed(&config, &PosPayConfig::changed);
    // Falls back to the built-in state even though the request fails, where a plain load would
    // only have kept what was there. Tiles and readiness change together under one signal.
    await(config.reloadForStore());
    QCOMPARE(config.tiles(), PosPayTile::builtIn());
    QVERIFY(!config.wechatCodePayReady());
    QVERIFY(!config.loaded());
    QCOMPARE(changed.size(), 1);
    // Its answer, once it comes, applies.
    _server->enqueue("GET", "/pos/init", ScriptedReply::json(200, R"({"pay_tiles":{"cash":{}}})"));
    await(config.reloadForStore());
    QCOMPARE(config.tiles().size(), 1);
    QVERIFY(config.loaded());
}

// An id may arrive as text, with blanks around it or as "44.0". If it were not understood, the
// answer would count as unusable and a booked sale would be queued again.
void TestSaleSubmission::saleIdAsNumericText_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("saleId");
    QTest::newRow("id as text") << QByteArray(R"({"data":{"id":"42"}})") << qint64(42);
    QTest::newRow("sale id as text") << QByteArray(R"({"data":{"sale":{"id":" 43 "}}})") << qint64(43);
    QTest::newRow("fraction as text") << QByteArray(R"({"data":{"id":"44.0"}})") << qint64(44);
}

void TestSaleSubmission::saleIdAsNumericText()
{
    QFETCH(QByteArray, answer);
    QFETCH(qint64, saleId);
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, answer));
    _cart->add(product(1, 20));
    QCOMPARE(await(_sale->submit(PosPayMethod::wechat, {})), std::nullopt);
    QCOMPARE(_sale->lastSaleId(), std::optional<qint64>(saleId));
    // Taken as booked: nothing waits to be sent again.
    QCOMPARE(_queue->pendingCount(), 0);
    QCOMPARE(_server->countOf("POST", "/pos/checkout"), 1);
}

QTEST_GUILESS_MAIN(TestSaleSubmission)
#include "tst_sale_submission.moc"
