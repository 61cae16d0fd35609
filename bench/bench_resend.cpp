// Resending a day of queued sales: the offline queue's flush of N sales (10,000 unless given) to a
// local demo back office, against the back office's own time for the same checkouts, that is
// the same request bytes sent one after the other over one kept-alive connection by a bare
// blocking client. The back office runs on a thread of its own, as it would in its own process,
// from a fresh copy of the same seeded database on both sides. Each round runs both sides (in
// alternating order); the figures are the medians of the rounds and the ratio of the medians.
// Run: build/bench/bench_resend [sales] [rounds]; without a number of sales, 2,000 and then 10,000.
#include "backoffice.h"
#include "core/api/vorn_api_client.h"
#include "pos/state/sale/pos_offline_queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// A demo back office serving from its own thread and event loop.
class OfficeThread final : public QThread {
public:
    explicit OfficeThread(QString dataDir)
        : _dataDir(std::move(dataDir))
    {
    }
    ~OfficeThread() override
    {
        quit();
        wait();
    }

    quint16 startAndWait()
    {
        start();
        _ready.acquire();
        return _port;
    }

protected:
    void run() override
    {
        Backoffice::Options options;
        options.dataDir = _dataDir;
        options.seedFile = QStringLiteral(VORN_SEED_FILE);
        Backoffice office(options);
        QString error;
        if (office.open(&error) && office.listen(QStringLiteral("127.0.0.1"), 0))
            _port = office.port();
        else
            std::fprintf(stdout, "back office did not start: %s\n", qPrintable(error));
        _ready.release();
        exec();
    }

private:
    QString _dataDir;
    QSemaphore _ready;
    std::atomic<quint16> _port{0};
};

// CPU seconds of the whole process (both sides of a round run in it); on a loaded machine the
// wall-clock figures move with the load, these much less.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time of the last timed section.
double lastCpu = 0;

// HTTP/1.1 over one kept-alive connection, one request at a time, blocking: the least a client
// can add to the server's own time.
class BareClient {
public:
    bool connect(quint16 port)
    {
        _socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return _socket.waitForConnected(5000);
    }

    // The status and body of the answer; status 0 when none came.
    std::pair<int, QByteArray> post(const QByteArray &path, const QByteArray &headers, const QByteArray &body)
    {
        _socket.write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        for (;;) {
            const qsizetype end = _buffer.indexOf("\r\n\r\n");
            if (end >= 0) {
                const qsizetype at = _buffer.indexOf("Content-Length: ");
                const qsizetype length =
                    at >= 0 && at < end ? _buffer.mid(at + 16, _buffer.indexOf('\r', at) - at - 16).toLongLong() : 0;
                if (_buffer.size() >= end + 4 + length) {
                    const int status = _buffer.mid(9, 3).toInt();
                    QByteArray answer = _buffer.mid(end + 4, length);
                    _buffer.remove(0, end + 4 + length);
                    return {status, answer};
                }
            }
            if (!_socket.waitForReadyRead(30000))
                return {0, {}};
            _buffer += _socket.readAll();
        }
    }

private:
    QTcpSocket _socket;
    QByteArray _buffer;
};

QByteArray saleBody(int i)
{
    Json items = Json::array();
    for (int k = 0; k < 3; ++k)
        items.push_back(Json{{"product_id", 1 + (i + k) % 8}, {"quantity", 1 + k}, {"unit_price", 3.5}});
    const Json sale = {{"payment_method", "cash"},
                       {"items", items},
                       {"received_amount", 50},
                       {"client_order_no", "POS" + std::to_string(1'000'000 + i)}};
    return vjson::dump(sale);
}

QString freshOffice(const QTemporaryDir &root, const QString &templateDb, const QString &name)
{
    const QString dir = root.filePath(name);
    QDir().mkpath(dir);
    QFile::copy(templateDb, QDir(dir).filePath(QStringLiteral("backoffice.db")));
    return dir;
}

QByteArray loginToken(BareClient &client)
{
    const auto [status, body] = client.post("/api/login", "Content-Type: application/json\r\n",
                                            R"({"account":"cashier","password":"demo1234"})");
    return status == 200 ? vjson::textOf(vjson::parse(body)["token"]).toLatin1() : QByteArray();
}

// The back office's own time: every sale posted by the bare client. Seconds; negative on failure.
double backOfficeRound(const QTemporaryDir &root, const QString &templateDb, const QList<QByteArray> &bodies,
                       const QString &round)
{
    OfficeThread office(freshOffice(root, templateDb, QStringLiteral("bare%1").arg(round)));
    BareClient client;
    if (!client.connect(office.startAndWait()))
        return -1;
    const QByteArray token = loginToken(client);
    const QByteArray headers =
        "Accept: application/json\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token + "\r\n";
    QElapsedTimer timer;
    const double cpu = cpuSeconds();
    timer.start();
    for (const QByteArray &body : bodies) {
        if (client.post("/api/pos/checkout", headers, body).first != 200)
            return -1;
    }
    lastCpu = cpuSeconds() - cpu;
    return timer.nsecsElapsed() / 1e9;
}

// The till's time: a queue left with every sale (one transaction, as a long outage leaves it) is
// flushed to the back office. Seconds; negative on failure.
double tillRound(const QTemporaryDir &root, const QString &templateDb, const QList<QByteArray> &bodies,
                 const QString &round)
{
    OfficeThread office(freshOffice(root, templateDb, QStringLiteral("till%1").arg(round)));
    const quint16 port = office.startAndWait();
    BareClient login;
    if (!login.connect(port))
        return -1;
    const QString token = QString::fromLatin1(loginToken(login));

    const QString queuePath = root.filePath(QStringLiteral("queue%1.db").arg(round));
    VornApiClient api(QStringLiteral("http://127.0.0.1:%1/api").arg(port));
    api.setToken(token);
    PosOfflineQueue queue(&api, queuePath);
    (void)QCoro::waitFor(queue.pendingList()); // creates the schema
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(queuePath);
        db.open();
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO queue (local_no, payload, amount, attempts, created_at) VALUES (?, ?, 17.5, 0, ?)"));
        for (int i = 0; i < bodies.size(); ++i) {
            q.addBindValue(QStringLiteral("POS%1").arg(1'000'000 + i));
            q.addBindValue(QString::fromUtf8(bodies[i]));
            q.addBindValue(qint64(1'700'000'000'000) + i);
            q.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    queue.dispose(); // opened again by the flush, counting the rows as at start-up

    QElapsedTimer timer;
    const double cpu = cpuSeconds();
    timer.start();
    QCoro::waitFor(queue.flush());
    const double seconds = timer.nsecsElapsed() / 1e9;
    lastCpu = cpuSeconds() - cpu;
    if (queue.pendingCount() != 0 || queue.failedCount() != 0) {
        std::fprintf(stdout, "till round left %d pending, %d failed\n", queue.pendingCount(), queue.failedCount());
        return -1;
    }
    return seconds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Both sides over the same sales, round after round; false when a round failed.
bool runSize(const QTemporaryDir &root, const QString &templateDb, int sales, int rounds)
{
    QList<QByteArray> bodies;
    for (int i = 0; i < sales; ++i)
        bodies << saleBody(i);

    // The back office writes a line per request to stderr; both sides pay it, nobody reads it.
    std::fflush(stderr);
    const int savedStderr = dup(2);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);

    std::vector<double> bare, till, bareCpu, tillCpu;
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
        double b = 0, t = 0, bc = 0, tc = 0;
        const QString tag = QStringLiteral("%1_%2").arg(sales).arg(r);
        if (r % 2 == 0) {
            b = backOfficeRound(root, templateDb, bodies, tag);
            bc = lastCpu;
            t = tillRound(root, templateDb, bodies, tag);
            tc = lastCpu;
        } else {
            t = tillRound(root, templateDb, bodies, tag);
            tc = lastCpu;
            b = backOfficeRound(root, templateDb, bodies, tag);
            bc = lastCpu;
        }
        ok = b > 0 && t > 0;
        bare.push_back(b);
        till.push_back(t);
        bareCpu.push_back(bc);
        tillCpu.push_back(tc);
        std::fprintf(stdout,
                     "%d sales, round %d: queue flush %.2f s (CPU %.2f s), back office alone %.2f s (CPU %.2f s), "
                     "ratio %.2f (CPU %.2f)\n",
                     sales, r + 1, t, tc, b, bc, t / b, tc / bc);
        std::fflush(stdout);
    }
    dup2(savedStderr, 2);
    close(savedStderr);
    close(devNull);
    if (!ok) {
        std::printf("a round of %d sales failed\n", sales);
        return false;
    }
    const double t = median(till), b = median(bare);
    const double tc = median(tillCpu), bc = median(bareCpu);
    std::printf("resend %d queued sales: %.2f s (%.0f us a sale); back office alone %.2f s (%.0f us); ratio %.2f "
                "(goal <= 1.5); CPU %.2f s against %.2f s, ratio %.2f\n",
                sales, t, t / sales * 1e6, b, b / sales * 1e6, t / b, tc, bc, tc / bc);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Without a size, both sizes the goal is stated for.
    const QList<int> sizes = argc > 1 ? QList<int>{std::max(1, atoi(argv[1]))} : QList<int>{2000, 10000};
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir root;
    {
        Backoffice::Options options;
        options.dataDir = root.filePath(QStringLiteral("template"));
        options.seedFile = QStringLiteral(VORN_SEED_FILE);
        Backoffice seeded(options);
        QString error;
        if (!seeded.open(&error)) {
            std::fprintf(stdout, "seeding failed: %s\n", qPrintable(error));
            return 1;
        }
    }
    const QString templateDb =
        QDir(root.filePath(QStringLiteral("template"))).filePath(QStringLiteral("backoffice.db"));
    for (const int sales : sizes) {
        if (!runSize(root, templateDb, sales, rounds))
            return 1;
    }
    return 0;
}
