// vorn_demo_profile: prepares the demo profile's preferences (the till's own store, in the folders
// the run script points the till at) so that the till talks to the demo back office and prints on
// the virtual printer. Settings the user already changed are kept.
#include "platform/pref_keys.h"
#include "pos/state/printing/pos_print_config.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("QuorvelPOS"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("base-url"), QStringLiteral("Back-office address."), QStringLiteral("URL")});
    parser.addOption(
        {QStringLiteral("printer"), QStringLiteral("Receipt printer HOST:PORT."), QStringLiteral("HOST:PORT")});
    parser.process(app);

    Preferences prefs;
    if (parser.isSet(QStringLiteral("base-url")) && !prefs.contains(PrefKeys::apiBaseUrl))
        prefs.set(PrefKeys::apiBaseUrl, parser.value(QStringLiteral("base-url")));
    if (parser.isSet(QStringLiteral("printer")) && !prefs.contains(PrefKeys::printerEndpoint)) {
        const QString printer = parser.value(QStringLiteral("printer"));
        PosPrintConfig config(&prefs);
        config.load();
        PrinterEndpoint endpoint;
        endpoint.host = printer.section(QLatin1Char(':'), 0, -2);
        endpoint.port = printer.section(QLatin1Char(':'), -1).toInt();
        config.saveEndpoint(endpoint);
    }
    std::printf("demo profile: %s\n", qPrintable(prefs.location()));
    return 0;
}
