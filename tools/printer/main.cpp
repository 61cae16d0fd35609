// vorn_virtual_printer --listen 127.0.0.1:9100 --out DIR: a network receipt printer for the demo
// and the tests. Each job is written as text, raw bytes and a PNG of the receipt.
#include "virtual_printer.h"

#include <QCommandLineParser>
#include <QGuiApplication>

// Paper and address are settled before listen(), and the fault is set before app.exec() starts the
// event loop that serves connections. A missing --out or an unusable --paper ends with exit code
// 2, a failed listen() with 1.
int main(int argc, char *argv[])
{
    // Qt picks its platform plugin while QGuiApplication is constructed, so the variable has to be
    // set before that. A value already in the environment wins; otherwise the program runs without
    // a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("listen"), QStringLiteral("Address and port."), QStringLiteral("HOST:PORT"),
                      QStringLiteral("127.0.0.1:9100")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the jobs."), QStringLiteral("DIR")});
    parser.addOption(
        {QStringLiteral("paper"), QStringLiteral("58 or 80 (default: from the widest line)."), QStringLiteral("MM")});
    parser.addOption({QStringLiteral("refuse"), QStringLiteral("Refuse every connection.")});
    parser.addOption({QStringLiteral("never-read"), QStringLiteral("Accept connections and never read.")});
    parser.addOption(
        {QStringLiteral("reset-after"), QStringLiteral("Reset each connection after N bytes."), QStringLiteral("N")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("out")))
        parser.showHelp(2);

    const QString listen = parser.value(QStringLiteral("listen"));
    const QString host = listen.section(QLatin1Char(':'), 0, -2);
    const quint16 port = quint16(listen.section(QLatin1Char(':'), -1).toUInt());
    VirtualPrinter printer(parser.value(QStringLiteral("out")));
    if (parser.isSet(QStringLiteral("paper"))) {
        const auto paper = PaperWidth::fromMillimetres(parser.value(QStringLiteral("paper")).toInt());
        if (!paper) {
            qCritical("--paper takes 58 or 80");
            return 2;
        }
        printer.setPaper(paper);
    }
    if (!printer.listen(QHostAddress(host), port)) {
        qCritical("cannot listen on %s", qPrintable(listen));
        return 1;
    }
    // One fault at most is set: --refuse wins over --never-read, which wins over --reset-after.
    if (parser.isSet(QStringLiteral("refuse")))
        printer.setFault(VirtualPrinter::Fault::refuse);
    else if (parser.isSet(QStringLiteral("never-read")))
        printer.setFault(VirtualPrinter::Fault::neverRead);
    else if (parser.isSet(QStringLiteral("reset-after")))
        printer.setFault(VirtualPrinter::Fault::resetAfter, parser.value(QStringLiteral("reset-after")).toInt());
    // Prints the port reported by the printer rather than the one parsed from --listen.
    qInfo("virtual receipt printer on %s:%u, jobs in %s", qPrintable(host), printer.port(),
          qPrintable(parser.value(QStringLiteral("out"))));
    return app.exec();
}
