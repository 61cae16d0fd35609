// vorn_backoffice --listen 127.0.0.1:8787 --data DIR [--reset] [--token-ttl SECONDS] [--latency-ms N]
//                 [--wechat-autopay N] [--public-url URL] [--max-connections N] [--seed-size N]
// The demo back office the till talks to.
#include "backoffice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>

// Runs in a fixed order: parse the command line, copy it into Backoffice::Options, open the data,
// listen, then enter the event loop. The exit code tells a script what went wrong: 2 for a missing
// --data, 1 when the data cannot be opened or the address cannot be bound, otherwise whatever the
// event loop returns.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("listen"), QStringLiteral("Address and port."), QStringLiteral("HOST:PORT"),
                      QStringLiteral("127.0.0.1:8787")});
    parser.addOption({QStringLiteral("data"), QStringLiteral("Folder for the database."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("Seed file (JSON)."), QStringLiteral("FILE"),
                      QStringLiteral(VORN_BACKOFFICE_SEED)});
    parser.addOption({QStringLiteral("reset"), QStringLiteral("Drop the data and seed again.")});
    parser.addOption({QStringLiteral("token-ttl"), QStringLiteral("Token lifetime in seconds."),
                      QStringLiteral("SECONDS"), QStringLiteral("28800")});
    parser.addOption({QStringLiteral("latency-ms"), QStringLiteral("Delay every answer."), QStringLiteral("N"),
                      QStringLiteral("0")});
    parser.addOption({QStringLiteral("wechat-autopay"),
                      QStringLiteral("QR-code orders pay themselves after N seconds."), QStringLiteral("N"),
                      QStringLiteral("0")});
    parser.addOption({QStringLiteral("public-url"),
                      QStringLiteral("Address clients reach this server at, for receipt links and QR codes "
                                     "(default: the listening address)."),
                      QStringLiteral("URL")});
    parser.addOption({QStringLiteral("max-connections"), QStringLiteral("Open connections held at most."),
                      QStringLiteral("N"), QStringLiteral("512")});
    parser.addOption({QStringLiteral("seed-size"),
                      QStringLiteral("Generate products up to N, and N/2 members, when seeding."), QStringLiteral("N"),
                      QStringLiteral("0")});
    // process() ends the program itself on --help or an unknown option, so the code below sees
    // only options declared above.
    parser.process(app);
    // The folder has no default, so it has to be checked by hand. showHelp() does not return; it
    // prints the usage and exits with 2.
    if (!parser.isSet(QStringLiteral("data")))
        parser.showHelp(2);

    Backoffice::Options options;
    options.dataDir = parser.value(QStringLiteral("data"));
    options.seedFile = parser.value(QStringLiteral("seed"));
    options.reset = parser.isSet(QStringLiteral("reset"));
    // toInt() gives 0 for text that is no number.
    options.tokenTtlSeconds = parser.value(QStringLiteral("token-ttl")).toInt();
    options.latencyMs = parser.value(QStringLiteral("latency-ms")).toInt();
    options.wechatAutoPaySeconds = parser.value(QStringLiteral("wechat-autopay")).toInt();
    options.publicUrl = parser.value(QStringLiteral("public-url"));
    // A negative count or plain text becomes 0, the same as leaving the option out.
    options.seedSize = std::max(0, parser.value(QStringLiteral("seed-size")).toInt());
    // At least one connection is kept: both 0 and text that is no number end up as 1.
    options.limits.maxConnections = std::max(1, parser.value(QStringLiteral("max-connections")).toInt());
    Backoffice backoffice(options);
    QString error;
    // The data is opened before the port, so no client can connect to a server whose database is
    // not ready.
    if (!backoffice.open(&error)) {
        qCritical("cannot open the data folder: %s", qPrintable(error));
        return 1;
    }
    const QString listen = parser.value(QStringLiteral("listen"));
    // Splits at the last colon, so a host with colons of its own survives: "::1:8787" gives "::1"
    // and 8787.
    const QString host = listen.section(QLatin1Char(':'), 0, -2);
    if (!backoffice.listen(host, quint16(listen.section(QLatin1Char(':'), -1).toUInt()))) {
        qCritical("cannot listen on %s", qPrintable(listen));
        return 1;
    }
    // Printed once listening has succeeded, with a relative --data folder shown in full.
    std::fprintf(stderr, "demo back office on http://%s:%u/api, data in %s\n", qPrintable(host), backoffice.port(),
                 qPrintable(QDir(options.dataDir).absolutePath()));
    return app.exec();
}
