// The local catalogue copy at a shop's size (the seed, about 200 products) and at a chain's
// (100,000 products, 50,000 members). Each size runs in a process of its own, so its memory is its
// own, against the demo back office started as a separate program with --seed-size:
//   - a full copy against the back office's own time for the same pages (the till's client fetching
//     and decoding them, nothing stored), rounds of both interleaved: the first copy into a new file
//     and the copies after it (every quarter-hour, after a reconnect), which reuse its tables;
//   - the longest the GUI thread is held during a copy: the widest gap between the ticks of a 1 ms
//     timer on it, less the interval (a screen misses a frame when this passes 16 ms);
//   - a code resolved from the copy; a search answered from the copy (three and two characters);
//   - the home screen's first product page with the server up;
//   - the till's resident memory after all of the above.
// Run: build/bench/bench_catalogue            (both sizes and the ratios)
//      build/bench/bench_catalogue --size N   (one size, figures only)
#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/catalogue/catalogue_api.h"
#include "core/catalogue/vorn_barcode_api.h"
#include "core/catalogue/vorn_catalogue_copy.h"

#include "bench_stats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression re(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
    const auto m = re.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toDouble() / 1024 : 0;
}

// The widest gap between the ticks of a 1 ms timer on this thread while it runs: how long one step
// of whatever ran meanwhile held the thread.
class StallWatch {
public:
    StallWatch()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _widestNs = std::max(_widestNs, now - _lastNs);
            _lastNs = now;
        });
        _clock.start();
        _timer.start();
    }
    double heldMs() const { return std::max(0.0, double(_widestNs) / 1e6 - 1.0); }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _lastNs = 0;
    qint64 _widestNs = 0;
};

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A query of text pairs, made outside the coroutine (g++ 12 trips over string literals inside
// co_await's braces).
ApiQuery pageQuery(const QString &sizeKey, int size, qint64 page, bool activeOnly = false)
{
    ApiQuery q;
    if (activeOnly)
        q << qMakePair(QStringLiteral("status"), QStringLiteral("active"));
    q << qMakePair(sizeKey, QString::number(size)) << qMakePair(QStringLiteral("page"), QString::number(page));
    return q;
}

// The pages a copy reads, fetched and decoded by the till's own client and then dropped.
QCoro::Task<int> fetchOnly(VornApiClient *api)
{
    int pages = 1;
    const ApiResult categories = co_await api->get(ApiPaths::categories);
    Q_UNUSED(categories);
    const QString perPage = QStringLiteral("per_page");
    const QString limit = QStringLiteral("limit");
    for (qint64 page = 1;; ++page) {
        ++pages;
        const ApiResult r =
            co_await api->get(ApiPaths::productCombos, pageQuery(perPage, VornCatalogueCopy::kComboPage, page, true));
        if (page >= VornApiClient::extractPagination(r.data()).lastPage)
            break;
    }
    for (qint64 page = 1;; ++page) {
        ++pages;
        const ApiResult r =
            co_await api->get(ApiPaths::products, pageQuery(perPage, VornCatalogueCopy::kProductPage, page));
        if (!r.ok() || page >= VornApiClient::extractPagination(r.data()).lastPage)
            break;
    }
    for (qint64 page = 1;; ++page) {
        ++pages;
        const ApiResult r =
            co_await api->get(ApiPaths::posCustomers, pageQuery(limit, VornCatalogueCopy::kCustomerPage, page));
        if (!r.ok() || VornApiClient::extractList(r.data()).size() < VornCatalogueCopy::kCustomerPage)
            break;
    }
    co_return pages;
}

int oneSize(int size)
{
    QTemporaryDir dir;
    const quint16 port = freePort();
    QProcess office;
    office.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--data"),
                     dir.filePath(QStringLiteral("office"))};
    if (size > 0)
        args << QStringLiteral("--seed-size") << QString::number(size);
    office.start(QStringLiteral(VORN_BACKOFFICE_BIN), args);
    office.waitForStarted();
    VornApiClient api(QStringLiteral("http://127.0.0.1:%1/api").arg(port));
    // The seeding of a large catalogue takes a while; the server listens when it is done.
    for (int i = 0; i < 1200; ++i) {
        const ApiResult r = run(api.post(ApiPaths::login, Json{{"account", "cashier"}, {"password", "demo1234"}}));
        if (r.ok()) {
            api.setToken(vjson::textOf(vjson::at(r.data(), "token")));
            break;
        }
        QThread::msleep(250);
    }
    if (!api.token()) {
        std::printf("the back office did not answer\n");
        return 1;
    }
    api.setStoreId(1);
    const double rssStart = rssMb();

    QElapsedTimer t;
    VornCatalogueCopy copy(dir.filePath(QStringLiteral("pos_catalogue.db")));
    // Rounds of the back office alone and of the copy, interleaved so that both meet the same load.
    const int rounds = size >= 10000 ? 3 : 9;
    int pages = 0;
    std::vector<double> officeTimes;
    std::vector<double> copyTimes;
    double firstCopyMs = 0;
    double heldMs = 0;
    CatalogueCopyReport report;
    for (int round = 0; round < rounds; ++round) {
        t.restart();
        pages = run(fetchOnly(&api));
        if (pages < 2) {
            std::printf("the back office gave no pages\n");
            return 1;
        }
        officeTimes.push_back(double(t.nsecsElapsed()) / 1e6);
        const StallWatch watch;
        t.restart();
        report = run(copy.copyFrom(&api));
        const double copyMs = double(t.nsecsElapsed()) / 1e6;
        heldMs = std::max(heldMs, watch.heldMs());
        if (!report.ok) {
            std::printf("copy failed: %s\n", qPrintable(report.error));
            return 1;
        }
        if (round == 0)
            firstCopyMs = copyMs;
        else
            copyTimes.push_back(copyMs);
    }
    const double officeMs = median(officeTimes);
    const double copyMs = median(copyTimes);

    // Codes: the seed's plain code and generated ones spread over the catalogue.
    std::vector<double> scans;
    QStringList codes{QStringLiteral("6901459040873"), QStringLiteral("6934853936022")};
    for (int k = 0; k < 200 && size > 0; ++k)
        codes << QStringLiteral("2%1").arg(qint64(1213 + (k * 7919) % std::max(1, size - 213)), 12, 10,
                                           QLatin1Char('0'));
    for (const QString &code : codes) {
        t.restart();
        const std::optional<VornScanHit> hit = copy.byCode(code);
        scans.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!hit || !hit->hasProduct())
            std::printf("code %s not found\n", qPrintable(code));
    }
    std::vector<double> searches;
    for (int round = 0; round < 10; ++round)
        for (const QString &term : {QStringLiteral("矿泉水"), QStringLiteral("可乐"), QStringLiteral("550ml"),
                                    QStringLiteral("三只松鼠 坚果"), QStringLiteral("没有这个")}) {
            CatalogueProductQuery q;
            q.search = term;
            t.restart();
            const QList<Json> rows = copy.products(q);
            searches.push_back(double(t.nsecsElapsed()) / 1e6);
            Q_UNUSED(rows);
        }
    std::vector<double> firstPages;
    CatalogueApi reads(&api, &copy);
    for (int round = 0; round < 20; ++round) {
        CatalogueProductQuery q;
        t.restart();
        const CatalogueAnswer<CatalogueProduct> page = run(reads.products(q));
        firstPages.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!page.ok() || page.offlineAsOf)
            std::printf("first page not from the server\n");
    }
    const double rssEnd = rssMb();
    office.terminate();
    office.waitForFinished();
    std::printf("size=%d products=%d customers=%d pages=%d rounds=%d office_ms=%.1f copy_ms=%.1f first_copy_ms=%.1f "
                "gui_held_ms=%.2f scan_ms=%.3f scan_max_ms=%.3f search_ms=%.2f search_max_ms=%.2f first_page_ms=%.2f "
                "rss_mb=%.1f rss_growth_mb=%.1f\n",
                size, report.products, report.customers, pages, rounds, officeMs, copyMs, firstCopyMs, heldMs,
                median(scans), percentile(scans, 1.0), median(searches), percentile(searches, 1.0), median(firstPages),
                rssEnd, rssEnd - rssStart);
    return 0;
}

QMap<QString, double> figures(const QString &line)
{
    QMap<QString, double> out;
    for (const QString &pair : line.trimmed().split(QLatin1Char(' ')))
        out.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1).toDouble());
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--size")); i >= 0 && i + 1 < args.size())
        return oneSize(args[i + 1].toInt());
    QMap<QString, double> small;
    QMap<QString, double> large;
    for (const auto &[size, into] : {std::pair{0, &small}, {100000, &large}}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {QStringLiteral("--size"), QString::number(size)});
        child.waitForFinished(-1);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        std::printf("%s", qPrintable(out));
        for (const QString &line : out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("size=")))
                *into = figures(line);
    }
    if (small.isEmpty() || large.isEmpty())
        return 1;
    std::printf("copy / back office: %.2f at about 200, %.2f at 100,000 (target <= 1.5)\n",
                small[QStringLiteral("copy_ms")] / small[QStringLiteral("office_ms")],
                large[QStringLiteral("copy_ms")] / large[QStringLiteral("office_ms")]);
    std::printf("first copy into a new file / back office: %.2f at about 200, %.2f at 100,000\n",
                small[QStringLiteral("first_copy_ms")] / small[QStringLiteral("office_ms")],
                large[QStringLiteral("first_copy_ms")] / large[QStringLiteral("office_ms")]);
    std::printf("GUI thread held by one step of a copy: at most %.2f ms at about 200, %.2f ms at 100,000 "
                "(one frame: 16 ms)\n",
                small[QStringLiteral("gui_held_ms")], large[QStringLiteral("gui_held_ms")]);
    std::printf("scan from the copy at 100,000: median %.3f ms, slowest %.3f ms (target <= 2 ms)\n",
                large[QStringLiteral("scan_ms")], large[QStringLiteral("scan_max_ms")]);
    std::printf("search from the copy at 100,000: median %.2f ms, slowest %.2f ms (target <= 16 ms)\n",
                large[QStringLiteral("search_ms")], large[QStringLiteral("search_max_ms")]);
    std::printf("first product page, server up: %.2f ms at 100,000 / %.2f ms at about 200 = %.2f (target <= 1.2)\n",
                large[QStringLiteral("first_page_ms")], small[QStringLiteral("first_page_ms")],
                large[QStringLiteral("first_page_ms")] / small[QStringLiteral("first_page_ms")]);
    std::printf("till memory: %.1f MB at 100,000 - %.1f MB at about 200 = %.1f MB (target <= 10 MB)\n",
                large[QStringLiteral("rss_mb")], small[QStringLiteral("rss_mb")],
                large[QStringLiteral("rss_mb")] - small[QStringLiteral("rss_mb")]);
    return 0;
}
