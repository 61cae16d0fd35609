// Sale benchmarks: the cost of queueing a sale offline against a bare SQLite insert with the same
// durability settings (WAL, synchronous FULL), and pricing a 500-line cart.
// Run: build/bench/bench_sale
#include "core/api/vorn_api_client.h"
#include "pos/state/pos_cart.h"
#include "pos/state/pos_offline_queue.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point start, int n)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
}

Json samplePayload(int i)
{
    Json items = Json::array();
    for (int k = 0; k < 8; ++k)
        items.push_back(Json{{"product_id", 100 + k}, {"quantity", 2.0}, {"unit_price", 12.5}});
    return Json{{"payment_method", "cash"}, {"items", items}, {"client_order_no", "POS" + std::to_string(i)}};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    constexpr int n = 200;

    VornApiClient api(QStringLiteral("http://127.0.0.1:1/api"));
    PosOfflineQueue queue(&api, dir.filePath(QStringLiteral("queue.db")));
    QCoro::waitFor(queue.pendingList()); // open once
    auto start = Clock::now();
    for (int i = 0; i < n; ++i)
        QCoro::waitFor(queue.enqueueSale(QStringLiteral("POS%1").arg(i), samplePayload(i), 25));
    const double enqueue = microsSince(start, n);

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        db.setDatabaseName(dir.filePath(QStringLiteral("bare.db")));
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        q.exec(QStringLiteral(
            "CREATE TABLE queue (id INTEGER PRIMARY KEY AUTOINCREMENT, local_no TEXT NOT NULL, payload TEXT "
            "NOT NULL, amount REAL NOT NULL DEFAULT 0, attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT, "
            "last_status INTEGER, created_at INTEGER NOT NULL)"));
        const QString payload = QString::fromUtf8(vjson::dump(samplePayload(0)));
        start = Clock::now();
        for (int i = 0; i < n; ++i) {
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral(
                "INSERT INTO queue (local_no, payload, amount, attempts, created_at) VALUES (?, ?, ?, 0, ?)"));
            insert.addBindValue(QStringLiteral("POS%1").arg(i));
            insert.addBindValue(payload);
            insert.addBindValue(25.0);
            insert.addBindValue(qint64(i));
            insert.exec();
        }
        const double bare = microsSince(start, n);
        std::printf("enqueueSale: %.0f us per sale; bare durable insert: %.0f us; ratio %.2f\n", enqueue, bare,
                    enqueue / bare);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));

    PosCart cart(nullptr, nullptr);
    for (int i = 1; i <= 500; ++i) {
        CartLine l;
        l.productId = i;
        l.price = 1.0 + i % 97 * 0.37;
        l.quantity = 1 + i % 3;
        l.discount = i % 5 == 0 ? 0.5 : 0;
        cart.add(l);
    }
    cart.applyCustomer(1, QStringLiteral("会员"), 5000, 5);
    cart.applyCoupon(QStringLiteral("C"), 1, 10);
    cart.setUsePoints(true);
    volatile double sink = 0;
    start = Clock::now();
    constexpr int rounds = 2000;
    for (int i = 0; i < rounds; ++i)
        sink = sink + cart.payable();
    std::printf("payable of a 500-line cart: %.1f us\n", microsSince(start, rounds));
    return 0;
}
