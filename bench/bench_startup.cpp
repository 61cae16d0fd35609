// Start-up: a new till process to the first frame of its login screen, and its memory (resident
// set) at that frame, against a bare Qt window with a label built with the same flags. Both run
// offscreen with an empty profile (no stored login), alternately, several rounds; the figures are
// the medians and the ratio of the medians. The file cache is warm after the first round, as it is
// for a till started a second time; the first round of each is left out.
// Run: build/bench/bench_startup [rounds] [--libs]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Start {
    double ms = -1;
    double rssMb = 0;
    int objects = 0;
    QSet<QByteArray> libraries;
};

Start startOnce(const QString &program, const QString &home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    Start s;
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    QByteArray out;
    while (!out.contains('\n')) {
        if (!process.waitForReadyRead(20000))
            return s;
        out += process.readAllStandardOutput();
    }
    s.ms = timer.nsecsElapsed() / 1e6;
    process.waitForFinished(20000);
    out += process.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.value(0) == "frame") {
            s.rssMb = parts.value(1).toDouble() / 1024;
            s.objects = parts.value(2).toInt();
        } else if (parts.value(0) == "so") {
            s.libraries.insert(line.mid(3));
        }
    }
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 && args[1].toInt() > 0 ? args[1].toInt() : 25;
    const bool listLibraries = args.contains(QStringLiteral("--libs"));
    const QDir here(QCoreApplication::applicationDirPath());
    const QString till = here.filePath(QStringLiteral("startup_till"));
    const QString bare = here.filePath(QStringLiteral("startup_bare"));

    std::vector<double> tillMs, bareMs, tillMb, bareMb;
    Start lastTill, lastBare;
    for (int r = 0; r <= rounds; ++r) {
        QTemporaryDir home;
        const bool tillFirst = r % 2 == 0;
        const Start a = startOnce(tillFirst ? till : bare, home.path());
        QTemporaryDir home2;
        const Start b = startOnce(tillFirst ? bare : till, home2.path());
        const Start &t = tillFirst ? a : b;
        const Start &w = tillFirst ? b : a;
        if (t.ms < 0 || w.ms < 0) {
            std::printf("a start did not reach its first frame\n");
            return 1;
        }
        if (r == 0)
            continue; // the first start reads every file from disk
        tillMs.push_back(t.ms);
        bareMs.push_back(w.ms);
        tillMb.push_back(t.rssMb);
        bareMb.push_back(w.rssMb);
        lastTill = t;
        lastBare = w;
    }
    const double tm = median(tillMs), bm = median(bareMs), tr = median(tillMb), br = median(bareMb);
    std::printf("start to first frame: till %.1f ms, bare window %.1f ms, ratio %.2f (goal <= 1.2)\n", tm, bm, tm / bm);
    std::printf("memory at first frame: till %.1f MB, bare window %.1f MB, ratio %.2f (goal <= 1.2)\n", tr, br,
                tr / br);
    std::printf("shared objects mapped: till %d, bare window %d\n", lastTill.objects, lastBare.objects);
    if (listLibraries) {
        QList<QByteArray> extra = (lastTill.libraries - lastBare.libraries).values();
        std::sort(extra.begin(), extra.end());
        for (const QByteArray &l : extra)
            std::printf("  till only: %s\n", l.constData());
    }
    return 0;
}
