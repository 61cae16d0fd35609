// Sale benchmarks, each printed as a ratio against a baseline measured in the same run, the median
// of several rounds:
// - queueing a sale offline at queue depths 0 / 1,000 / 10,000 against a bare insert into the same
//   schema at the same depth (databases in memory, so the figure is the CPU work, not the disk),
//   their rounds interleaved;
// - listing a queue of 10,000 sales: the whole list at once against the pages the details dialog
//   reads (its first page, and a page at the far end), on a database file, against the 16 ms a
//   frame may take;
// - changing a line of a 500-line cart and reading payable, against the same edit and one fold
//   over a plain vector of the same lines.
// Run: build/bench/bench_sale
#include "core/api/vorn_api_client.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;
constexpr int kInterleavedRounds = 15;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One round: the time per call of op, in microseconds.
template <typename Op>
double roundMicros(int callsPerRound, Op &&op)
{
    const auto start = Clock::now();
    for (int i = 0; i < callsPerRound; ++i)
        op();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / callsPerRound;
}

// Median over rounds of the time per call of op, in microseconds.
template <typename Op>
double medianMicros(int callsPerRound, Op op)
{
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r)
        rounds.push_back(roundMicros(callsPerRound, op));
    return median(rounds);
}

Json samplePayload(int i)
{
    Json items = Json::array();
    for (int k = 0; k < 8; ++k)
        items.push_back(Json{{"product_id", 100 + k}, {"quantity", 2.0}, {"unit_price", 12.5}});
    return Json{{"payment_method", "cash"}, {"items", items}, {"client_order_no", "POS" + std::to_string(i)}};
}

// A bare insert into the queue's schema: the same work the queue does per sale apart from its own.
class BareQueue {
public:
    BareQueue()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        db.setDatabaseName(QStringLiteral(":memory:"));
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        q.exec(QStringLiteral(
            "CREATE TABLE queue (id INTEGER PRIMARY KEY AUTOINCREMENT, local_no TEXT NOT NULL, payload TEXT "
            "NOT NULL, amount REAL NOT NULL DEFAULT 0, attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT, "
            "last_status INTEGER, created_at INTEGER NOT NULL)"));
        q.exec(QStringLiteral("CREATE INDEX idx_queue_created ON queue(created_at)"));
    }
    ~BareQueue()
    {
        QSqlDatabase::database(kConnection).close();
        QSqlDatabase::removeDatabase(kConnection);
    }

    void insert()
    {
        // The payload's JSON text is made here too, as the queue makes it.
        const QString payload = QString::fromUtf8(vjson::dump(samplePayload(_n)));
        QSqlQuery ins(QSqlDatabase::database(kConnection));
        ins.prepare(QStringLiteral(
            "INSERT INTO queue (local_no, payload, amount, attempts, created_at) VALUES (?, ?, ?, 0, ?)"));
        ins.addBindValue(QStringLiteral("POS%1").arg(_n));
        ins.addBindValue(payload);
        ins.addBindValue(25.0);
        ins.addBindValue(qint64(_n));
        ins.exec();
        ++_n;
    }

private:
    static inline const QString kConnection = QStringLiteral("bare");
    int _n = 0;
};

// The queue and the bare insert, both filled to the same depth, measured in interleaved rounds (in
// turn first and second), so that a change in the machine's load falls on both alike. Medians of
// the time per call, in microseconds: {queue, bare}.
std::pair<double, double> enqueueAt(int depth, int callsPerRound)
{
    VornApiClient api(QStringLiteral("http://127.0.0.1:1/api"));
    PosOfflineQueue queue(&api, QStringLiteral(":memory:"));
    BareQueue bare;
    int n = 0;
    const auto enqueue = [&] {
        QCoro::waitFor(queue.enqueueSale(QStringLiteral("POS%1").arg(n), samplePayload(n), 25));
        ++n;
    };
    for (int i = 0; i < depth; ++i) {
        enqueue();
        bare.insert();
    }
    const auto insert = [&bare] { bare.insert(); };
    std::vector<double> queued, bared;
    for (int r = 0; r < kInterleavedRounds; ++r) {
        if (r % 2 == 0) {
            queued.push_back(roundMicros(callsPerRound, enqueue));
            bared.push_back(roundMicros(callsPerRound, insert));
        } else {
            bared.push_back(roundMicros(callsPerRound, insert));
            queued.push_back(roundMicros(callsPerRound, enqueue));
        }
    }
    return {median(queued), median(bared)};
}

// Milliseconds: the whole listing, the first page, a page after the 9,900th row.
void listingAt(int rows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("queue.db"));
    VornApiClient api(QStringLiteral("http://127.0.0.1:1/api"));
    PosOfflineQueue queue(&api, path);
    (void)QCoro::waitFor(queue.pendingList());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        db.open();
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO queue (local_no, payload, amount, attempts, created_at) VALUES (?, ?, 25, 0, ?)"));
        for (int i = 0; i < rows; ++i) {
            q.addBindValue(QStringLiteral("POS%1").arg(i));
            q.addBindValue(QString::fromUtf8(vjson::dump(samplePayload(i))));
            q.addBindValue(qint64(1'700'000'000'000) + i);
            q.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    const double whole = medianMicros(1, [&] { (void)QCoro::waitFor(queue.pendingList()); }) / 1000;
    const double first = medianMicros(20, [&] { (void)queue.pendingPage(std::nullopt, 60); }) / 1000;
    const QList<PosQueuedSale> all = QCoro::waitFor(queue.pendingList());
    const PosQueueCursor deep{all[rows - 100].createdAt.toMSecsSinceEpoch(), all[rows - 100].id};
    const double last = medianMicros(20, [&] { (void)queue.pendingPage(deep, 60); }) / 1000;
    std::printf("list a queue of %d sales: pendingList %.1f ms; the dialog's first page %.2f ms, a page at the end "
                "%.2f ms; ratio to a 16 ms frame %.3f / %.3f (goal <= 1)\n",
                rows, whole, first, last, first / 16, last / 16);
}

CartLine lineFor(int i)
{
    CartLine l;
    l.productId = i;
    l.price = 1.0 + i % 97 * 0.37;
    l.quantity = 1 + i % 3;
    l.discount = i % 5 == 0 ? 0.5 : 0;
    return l;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    for (int depth : {0, 1000, 10000}) {
        const auto [queued, bare] = enqueueAt(depth, 100);
        std::printf("enqueueSale at depth %5d: %7.1f us; bare insert %7.1f us; ratio %.2f (goal <= 1.5)\n", depth,
                    queued, bare, queued / bare);
    }

    listingAt(10000);

    constexpr int kLines = 500;
    PosCart cart;
    std::vector<CartLine> plain;
    QStringList keys;
    for (int i = 1; i <= kLines; ++i) {
        cart.add(lineFor(i));
        plain.push_back(lineFor(i));
        keys << lineFor(i).mergeKey();
    }
    cart.applyCustomer(1, QStringLiteral("会员"), 5000, 5);
    cart.applyCoupon(QStringLiteral("C"), 1, 10);
    cart.setUsePoints(true);
    volatile double sink = 0;
    int k = 0;
    const double edited = medianMicros(2000, [&] {
        cart.setQuantity(keys[k % kLines], 1 + k % 4);
        sink = sink + cart.payable();
        ++k;
    });
    k = 0;
    const double baseline = medianMicros(2000, [&] {
        plain[size_t(k % kLines)].quantity = 1 + k % 4;
        double sum = 0;
        for (const CartLine &l : plain)
            sum += l.price * l.quantity - l.discount;
        sink = sink + sum;
        ++k;
    });
    std::printf("change a line then payable, %d lines: %.2f us; one fold over a plain vector %.2f us; ratio %.2f "
                "(goal <= 10 us)\n",
                kLines, edited, baseline, edited / baseline);
    return 0;
}
