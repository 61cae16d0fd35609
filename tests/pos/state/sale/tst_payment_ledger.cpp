// The payment ledger on a real SQLite file: its migration in place, the way a payment follows its
// sale, the one-time import of the old text log, and what survives the till's objects dropped
// without clean-up.
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "platform/local_database.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"
#include "pos/state/sale/pos_unmatched_payments.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

namespace {

// One unit costs 2, the amount the tests record for a payment that covers this line.
CartLine water(double qty = 1)
{
    CartLine l;
    l.productId = 7;
    l.name = QStringLiteral("矿泉水");
    l.price = 2;
    l.quantity = qty;
    return l;
}

// Reads one value from the file through a connection of its own, so a test sees what is stored and
// not what the ledger remembers. An open or query that fails, or an empty result, gives an invalid
// QVariant, which turns into 0 or an empty string and fails the comparison.
QVariant scalar(const QString &path, const QString &sql)
{
    QVariant out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                out = q.value(0);
        }
        db.close();
    }
    // Must stay outside the inner scope: Qt requires that no QSqlDatabase or QSqlQuery still uses
    // a connection when it is removed. Removing it frees the name "peek" for the next call.
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return out;
}

} // namespace

// Each data row gets a new directory, server, client and clock from init(). Queue and ledger are
// built separately by _open(), and resetting these two and calling it again plays a restart of the
// till on the same file.
class TestPaymentLedger final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void olderDatabaseIsUpgradedInPlace();
    void paymentFollowsItsSale();
    void queuedSaleBooksItsPaymentsInTheSameCommit();
    void handledNeedsANote();
    void oldLogIsImportedOnce();
    void survivesObjectsDroppedWithoutCleanUp_data();
    void survivesObjectsDroppedWithoutCleanUp();
    void pendingIsResolvedByAskingNeverByCharging_data();
    void pendingIsResolvedByAskingNeverByCharging();

private:
    QString _path() const { return _dir->filePath(QStringLiteral("pos_offline.db")); }
    // Not called by init(), because some tests must first put an older database or an old log in
    // place.
    void _open();

    // Declared in the order of dependence: the queue is handed a raw pointer to the client, and
    // the ledger raw pointers to queue and clock. Keep users below what they use, since members
    // are destroyed in reverse order.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<VornManualClock> _clock;
    std::unique_ptr<PosOfflineQueue> _queue;
    std::unique_ptr<PosPaymentLedger> _ledger;
};

// Runs before each data row. The clock starts at a fixed value, so no result depends on the
// machine's time, and the short retry delay keeps the rows with failing server answers quick.
void TestPaymentLedger::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    _api->setRetryBaseDelay(1ms);
    _clock = std::make_unique<VornManualClock>(1'700'000'000'000);
}

// The queue comes first because the ledger works on it. Before a second call, reset the ledger and
// then the queue; otherwise the assignment would destroy the old queue while the old ledger still
// points to it.
void TestPaymentLedger::_open()
{
    _queue = std::make_unique<PosOfflineQueue>(_api.get(), _path());
    _ledger = std::make_unique<PosPaymentLedger>(_queue.get(), _clock.get());
}

// Users go before what they use, and the directory goes last, when nothing holds the database file
// open any more. Resetting an empty pointer does nothing, so this also works after a test that
// failed halfway.
void TestPaymentLedger::cleanup()
{
    _ledger.reset();
    _queue.reset();
    _api.reset();
    _server.reset();
    _dir.reset();
}

// Builds a version 2 file by hand, with a queue table, one waiting sale and no table for payments.
// Opening it must add what is missing and keep the sale.
void TestPaymentLedger::olderDatabaseIsUpgradedInPlace()
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(_path());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE queue (id INTEGER PRIMARY KEY AUTOINCREMENT, local_no TEXT NOT "
                                      "NULL, payload TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0, attempts INTEGER "
                                      "NOT NULL DEFAULT 0, last_error TEXT, last_status INTEGER, created_at INTEGER "
                                      "NOT NULL)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO queue (local_no, payload, amount, created_at) "
                                      "VALUES ('POS1', '{\"a\":1}', 12.5, 1)")));
        // The stored version tells the queue on opening that this file is an older one.
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = 2")));
        db.close();
    }
    // Only after the scope has ended, for the same reason as in scalar().
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    _open();
    // The hand-made file has no collected_payments table, so this row can be stored only if the
    // upgrade created one.
    _ledger->recordPending(QStringLiteral("P1"), PosPaymentLedger::kWechat, 3, QStringLiteral("POS2"));
    QCOMPARE(_queue->pendingCount(), 1);
    const QList<PosQueuedSale> kept = await(_queue->pendingList());
    QCOMPARE(kept.size(), qsizetype(1));
    QCOMPARE(kept.first().localNo, QStringLiteral("POS1"));
    // Both objects are dropped before the file is read, so the values below are what was really
    // committed to it.
    _ledger.reset();
    _queue.reset();
    // Compared with the constant, so a later schema version needs no change here.
    QCOMPARE(scalar(_path(), QStringLiteral("PRAGMA user_version")).toInt(), PosOfflineQueue::kSchemaVersion);
    QCOMPARE(
        scalar(_path(), QStringLiteral("SELECT state FROM collected_payments WHERE out_trade_no = 'P1'")).toString(),
        QStringLiteral("pending"));
}

// Takes one payment of 2 through its life: pending, paid, parked with a hold, back with the
// recall, unmatched, attached again and booked. At each step the ledger's state and what the
// session calls collected must agree.
void TestPaymentLedger::paymentFollowsItsSale()
{
    _open();
    PosCart cart;
    PosSaleSession sale(&cart, _queue.get(), _ledger.get(), _api.get());
    cart.add(water());
    // The order number is what ties payment and sale, so it must exist before the payment is
    // recorded.
    const QString first = sale.ensureClientOrderNo();
    _ledger->recordPending(QStringLiteral("PW1"), PosPaymentLedger::kWechat, 2, first);
    QVERIFY(!sale.collected()); // pending is not collected yet
    _ledger->markPaid(QStringLiteral("PW1"));
    QCOMPARE(sale.collected(), std::optional<PosCollected>(PosCollected{QStringLiteral("PW1"), 2}));
    // The payload must name the payment, so that the server can tell which money belongs to the
    // sale.
    QCOMPARE(
        QString::fromStdString(sale.buildPayload(PosPayMethod::wechat, {})["wechat_out_trade_no"].get<std::string>()),
        QStringLiteral("PW1"));

    // Parked with a hold and back with its recall, under the recalled sale's new number.
    _ledger->park(first, QStringLiteral("H1"));
    // While parked, the money belongs to the hold and no longer to the sale on the till; the
    // ledger finds it by hold key instead.
    QVERIFY(!sale.collected());
    QCOMPARE(_ledger->forHold(QStringLiteral("H1")).size(), qsizetype(1));
    // Starts a new sale so that the recall does not run under the first number. The payment can
    // then be found only if restore() moves it from the hold to the new number.
    sale.newSale();
    sale.restore(QStringLiteral("H1"), {water()}, 0, 0);
    QVERIFY(sale.clientOrderNo() != std::optional<QString>(first));
    QCOMPARE(sale.collected()->outTradeNo, QStringLiteral("PW1"));

    // Emptied with the cashier's consent: on the list, and the next sale is not locked to it.
    QVERIFY(await(sale.confirmEmptying([](QString, QString) -> QCoro::Task<bool> { co_return true; })));
    // The consent is asked before the cart is cleared; the callback above stands for a cashier who
    // says yes. Once both have happened, the payment is on the unmatched list.
    cart.clear();
    QCOMPARE(_ledger->find(QStringLiteral("PW1"))->state, PosPaymentState::unmatched);
    QCOMPARE(_ledger->unmatchedCount(), 1);
    // Two units make a sale of 4, for which nobody has paid yet; the 2 already collected must not
    // attach itself.
    cart.add(water(2));
    QVERIFY(!sale.collected());

    // Attached to the sale on the till: it is that sale's money, once.
    QVERIFY(sale.attachPayment(QStringLiteral("PW1")));
    QCOMPARE(sale.collected()->outTradeNo, QStringLiteral("PW1"));
    QCOMPARE(_ledger->unmatchedCount(), 0);
    // A second attempt is refused, because the payment has left the unmatched list and the same
    // money must not count twice.
    QVERIFY(!sale.attachPayment(QStringLiteral("PW1")));
    // Booking goes by the sale's order number. A booked payment is settled, so the session no
    // longer reports it as collected.
    _ledger->book(*sale.clientOrderNo());
    QCOMPARE(_ledger->find(QStringLiteral("PW1"))->state, PosPaymentState::booked);
    QVERIFY(!sale.collected());
}

// Two paid payments of the same amount sit under different orders, so only the order number can
// decide which one is booked with the queued sale. The second half makes the queue insert fail and
// checks that no booking is left behind.
void TestPaymentLedger::queuedSaleBooksItsPaymentsInTheSameCommit()
{
    _open();
    _ledger->recordPending(QStringLiteral("PQ1"), PosPaymentLedger::kWechat, 5, QStringLiteral("POSQ"));
    _ledger->markPaid(QStringLiteral("PQ1"));
    _ledger->recordPending(QStringLiteral("POTHER"), PosPaymentLedger::kWechat, 5, QStringLiteral("POSX"));
    _ledger->markPaid(QStringLiteral("POTHER"));
    await(_queue->enqueueSale(QStringLiteral("POSQ"), Json{{"client_order_no", "POSQ"}}, 5));
    QCOMPARE(_ledger->find(QStringLiteral("PQ1"))->state, PosPaymentState::booked);
    // Its order, POSX, was not queued, so it stays paid.
    QCOMPARE(_ledger->find(QStringLiteral("POTHER"))->state, PosPaymentState::paid);

    // A queue write that fails books nothing.
    _ledger->recordPending(QStringLiteral("PQ2"), PosPaymentLedger::kWechat, 5, QStringLiteral("POSQ2"));
    _ledger->markPaid(QStringLiteral("PQ2"));
    // The trigger makes SQLite abort each insert into the queue, which stands in for a full disk.
    // It stays in this test's own database file and goes with the directory.
    _queue->database().run(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON queue BEGIN "
                                          "SELECT RAISE(ABORT, 'disk full'); END"));
    bool threw = false;
    // The failure reaches the caller as an exception. It is caught here so that the ledger can be
    // checked afterwards.
    try {
        await(_queue->enqueueSale(QStringLiteral("POSQ2"), Json{{"client_order_no", "POSQ2"}}, 5));
    } catch (const std::exception &) {
        threw = true;
    }
    QVERIFY(threw);
    // Still paid: money marked as booked while its sale was never stored would belong to no sale
    // and be on no list.
    QCOMPARE(_ledger->find(QStringLiteral("PQ2"))->state, PosPaymentState::paid);
}

// A payment can be closed by hand only while it is unmatched, and only with a note that says
// something. The first two calls to handle() each break one of these conditions and must change
// nothing.
void TestPaymentLedger::handledNeedsANote()
{
    _open();
    _ledger->recordPending(QStringLiteral("PH"), PosPaymentLedger::kWechat, 9.9, QStringLiteral("POSH"));
    QVERIFY(!_ledger->handle(QStringLiteral("PH"), QStringLiteral("已退款给顾客"))); // pending: not on the list
    _ledger->markPaid(QStringLiteral("PH"));
    // Works by order number, not payment number: what was collected for that sale goes onto the
    // list, with the reason given.
    _ledger->unmatch(QStringLiteral("POSH"), QStringLiteral("已收款，收银员清空了本单商品"));
    // Spaces alone count as no note; the accepted note below is stored with its outer spaces
    // removed.
    QVERIFY(!_ledger->handle(QStringLiteral("PH"), QStringLiteral("   ")));
    QVERIFY(_ledger->handle(QStringLiteral("PH"), QStringLiteral(" 已退款给顾客 ")));
    const PosCollectedPayment row = *_ledger->find(QStringLiteral("PH"));
    QCOMPARE(row.state, PosPaymentState::handled);
    QCOMPARE(row.note, QStringLiteral("已退款给顾客"));
    QCOMPARE(_ledger->all().size(), qsizetype(1)); // kept, never deleted
}

// Two lines of the old log meet a ledger that already knows one of them. After a restart the
// import runs again and must neither bring a line back nor read a new one.
void TestPaymentLedger::oldLogIsImportedOnce()
{
    const QString log = PosUnmatchedPayments::pathBeside(_path());
    QVERIFY(PosUnmatchedPayments::record(log, {QStringLiteral("PL1"), 10, 1000, QStringLiteral("旧记录")}));
    QVERIFY(PosUnmatchedPayments::record(log, {QStringLiteral("PL2"), 20.5, 2000, QStringLiteral("旧记录二")}));
    _open();
    // Recorded before the import, so that PL2 is in both places. It has no order number, as
    // nullopt says.
    _ledger->recordPending(QStringLiteral("PL2"), PosPaymentLedger::kWechat, 20.5, std::nullopt);
    _ledger->importLegacyLog(log);
    QCOMPARE(_ledger->find(QStringLiteral("PL1"))->state, PosPaymentState::unmatched);
    // The time comes from the log line and not from the ledger's clock, so an old payment keeps
    // its age.
    QCOMPARE(_ledger->find(QStringLiteral("PL1"))->createdAt, qint64(1000));
    // A number the ledger already knows keeps its own row.
    QCOMPARE(_ledger->find(QStringLiteral("PL2"))->state, PosPaymentState::pending);
    // Only PL1 counts: PL2 is still pending and therefore not on the list.
    QCOMPARE(_ledger->unmatchedCount(), 1);
    // Closed before the restart, so a second import that brought the line back as unmatched would
    // show.
    QVERIFY(_ledger->handle(QStringLiteral("PL1"), QStringLiteral("已退款")));

    // Opened again (a restart): nothing comes back twice, a line written since is not read.
    QVERIFY(PosUnmatchedPayments::record(log, {QStringLiteral("PL3"), 1, 3000, QString()}));
    _ledger.reset();
    _queue.reset();
    _open();
    _ledger->importLegacyLog(log);
    QCOMPARE(_ledger->find(QStringLiteral("PL1"))->state, PosPaymentState::handled);
    QVERIFY(!_ledger->find(QStringLiteral("PL3")));
    // The import leaves the log where it is, so what stops a second import must be kept elsewhere
    // than in the file's absence.
    QVERIFY(QFile::exists(log));
}

// One row for each kind of answer: the sale is known, it is not known, or the server cannot say.
// In the last case the payment must stay as it is, since a guess either way could lose track of
// the money.
void TestPaymentLedger::survivesObjectsDroppedWithoutCleanUp_data()
{
    QTest::addColumn<int>("status"); // the server's answer about the collected sale's number
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("state");
    // Posted just before the crash, its booking lost with the till.
    QTest::newRow("the server has the sale") << 200 << QByteArray(R"({"data":{"id":41}})") << QStringLiteral("booked");
    QTest::newRow("the server does not know it")
        << 404 << QByteArray(R"({"message":"not found"})") << QStringLiteral("unmatched");
    QTest::newRow("no answer: asked again later")
        << 503 << QByteArray(R"({"message":"维护中"})") << QStringLiteral("paid");
}

// Leaves one pending and one paid payment behind, drops all the objects and opens the file again.
// adoptOrphans() then has to settle the paid one by the server's answer and leave the pending one
// alone.
void TestPaymentLedger::survivesObjectsDroppedWithoutCleanUp()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, state);
    _open();
    // Created with new so that they can be deleted in the middle of the test, before ledger and
    // queue, with the session going before the cart it uses.
    auto *cart = new PosCart;
    auto *sale = new PosSaleSession(cart, _queue.get(), _ledger.get(), _api.get());
    cart->add(water());
    _ledger->recordPending(QStringLiteral("PC1"), PosPaymentLedger::kWechat, 2, sale->ensureClientOrderNo());
    _ledger->recordPending(QStringLiteral("PC2"), PosPaymentLedger::kWechat, 2, sale->ensureClientOrderNo());
    _ledger->markPaid(QStringLiteral("PC2"));
    // Dropped as a crash would: nothing is closed, asked or settled on the way out.
    delete sale;
    delete cart;
    _ledger.reset();
    _queue.reset();

    _open();
    // Destroying the session and the ledger changes no state: the payments are found as they were
    // last recorded.
    QCOMPARE(_ledger->find(QStringLiteral("PC1"))->state, PosPaymentState::pending);
    const PosCollectedPayment collected = *_ledger->find(QStringLiteral("PC2"));
    QCOMPARE(collected.state, PosPaymentState::paid);
    // The new run has no open sale: the server is asked whether it has the collected money's sale.
    const QByteArray lookUp = "/pos/checkout/" + collected.clientOrderNo->toLatin1();
    // The order number was made by the session and is not known beforehand, so the route is built
    // from the stored row.
    _server->on("GET", lookUp, ScriptedReply::json(status, body));
    // nullopt says that no sale is open on the till, so no payment is spared as belonging to one.
    await(_ledger->adoptOrphans(_api.get(), std::nullopt));
    // At least one and not exactly one, because the client may repeat a request that got the 503.
    QVERIFY(_server->countOf("GET", lookUp) >= 1);
    QCOMPARE(PosCollectedPayment::stateText(_ledger->find(QStringLiteral("PC2"))->state), state);
    QCOMPARE(_ledger->unmatchedCount(), state == QLatin1String("unmatched") ? 1 : 0);
    // Whether a pending payment was paid at all is not known yet; that is for resolvePending() to
    // find out.
    QCOMPARE(_ledger->find(QStringLiteral("PC1"))->state, PosPaymentState::pending);
}

// Each row is a conversation: the first query's answer, then the close if one is expected, then
// the query after it. A status of 0 means that this step is not scripted.
void TestPaymentLedger::pendingIsResolvedByAskingNeverByCharging_data()
{
    QTest::addColumn<QByteArray>("query"); // the first query's answer
    QTest::addColumn<int>("queryStatus");
    QTest::addColumn<int>("closeStatus"); // 0: no close expected
    QTest::addColumn<QByteArray>("close");
    QTest::addColumn<QByteArray>("afterClose"); // the query after the close
    QTest::addColumn<int>("afterCloseStatus");
    QTest::addColumn<QString>("state");

    // The outcome is unmatched and not paid because the order, POSGONE, is no longer on the till:
    // the money is there, but has no sale to go to.
    QTest::newRow("paid") << QByteArray(R"({"paid":true})") << 200 << 0 << QByteArray() << QByteArray() << 0
                          << QStringLiteral("unmatched");
    QTest::newRow("ended unpaid") << QByteArray(R"({"trade_state":"PAYERROR"})") << 200 << 0 << QByteArray()
                                  << QByteArray() << 0 << QStringLiteral("failed");
    // One "not found" is not enough, as the charge might still arrive. Only after the close
    // succeeded and the second query found nothing either does the payment count as failed.
    QTest::newRow("unknown, closed, unknown after: never charged")
        << QByteArray(R"({"message":"支付订单不存在"})") << 404 << 200 << QByteArray(R"({"closed":true})")
        << QByteArray(R"({"message":"支付订单不存在"})") << 404 << QStringLiteral("failed");
    // The refusal itself is the proof of payment here, so the row ends as if the query had said
    // paid.
    QTest::newRow("open, close refused as paid")
        << QByteArray(R"({"trade_state":"NOTPAY"})") << 200 << 400
        << QByteArray(R"({"message":"订单已支付，不能关闭"})") << QByteArray() << 0 << QStringLiteral("unmatched");
    // A close that succeeded does not settle the matter alone: without an answer to the query
    // after it, the payment stays pending and can be asked about again.
    QTest::newRow("open, closed, query fails: still pending")
        << QByteArray(R"({"trade_state":"NOTPAY"})") << 200 << 200 << QByteArray(R"({"closed":true})")
        << QByteArray(R"({"message":"维护中"})") << 503 << QStringLiteral("pending");
    QTest::newRow("no answer: still pending, nothing closed")
        << QByteArray(R"({"message":"维护中"})") << 503 << 0 << QByteArray() << QByteArray() << 0
        << QStringLiteral("pending");
}

// Plays one conversation for a payment left by an earlier run and checks the state it ends in. It
// also counts the requests, because a payment in doubt may be queried or closed but must never be
// charged again.
void TestPaymentLedger::pendingIsResolvedByAskingNeverByCharging()
{
    QFETCH(QByteArray, query);
    QFETCH(int, queryStatus);
    QFETCH(int, closeStatus);
    QFETCH(QByteArray, close);
    QFETCH(QByteArray, afterClose);
    QFETCH(int, afterCloseStatus);
    QFETCH(QString, state);
    _open();
    _ledger->recordPending(QStringLiteral("PR1"), PosPaymentLedger::kWechat, 8, QStringLiteral("POSGONE"));
    // The queued reply answers the first query, and the standing one set below answers those after
    // it. That is how the answer can change once the order is closed.
    _server->enqueue("POST", "/pos/wechat/query", ScriptedReply::json(queryStatus, query));
    if (afterCloseStatus)
        _server->on("POST", "/pos/wechat/query", ScriptedReply::json(afterCloseStatus, afterClose));
    else
        _server->on("POST", "/pos/wechat/query", ScriptedReply::json(queryStatus, query));
    // The route is scripted only where a close is expected; the count at the end shows that the
    // other rows send none.
    if (closeStatus)
        _server->on("POST", "/pos/wechat/native-close", ScriptedReply::json(closeStatus, close));
    await(_ledger->resolvePending(WechatPayApi(_api.get()), std::nullopt));
    QCOMPARE(PosCollectedPayment::stateText(_ledger->find(QStringLiteral("PR1"))->state), state);
    // No row may reach the charging route, whatever the query answered.
    QCOMPARE(_server->countOf("POST", "/pos/wechat/micropay"), 0);
    QCOMPARE(_server->countOf("POST", "/pos/wechat/native-close"), closeStatus ? 1 : 0);

    // A charge a live flow still decides is left to it.
    _ledger->recordPending(QStringLiteral("PR2"), PosPaymentLedger::kWechat, 8, QStringLiteral("POSLIVE"));
    // Marks PR2 as being charged right now. The call below also names its order as the open one,
    // so the payment must stay pending.
    _ledger->beginCharge(QStringLiteral("PR2"));
    await(_ledger->resolvePending(WechatPayApi(_api.get()), QStringLiteral("POSLIVE")));
    QCOMPARE(_ledger->find(QStringLiteral("PR2"))->state, PosPaymentState::pending);
    // The state alone would not show a query that changed nothing, so the bodies of all requests
    // are searched for the number.
    for (const ReceivedRequest &r : _server->requests())
        QVERIFY(!r.body.contains("PR2"));
}

// Nothing here shows a window, so an application object without GUI is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestPaymentLedger)
#include "tst_payment_ledger.moc"
