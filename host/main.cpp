// quorvel_pos: starts the app logic in the till role in its main window, with the services it uses,
// the display channel and the customer window's multi-window layer. Closing the main window closes
// the customer window too, and the program quits.
#include "pos/screens/app/pos_host.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("QuorvelPOS"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("翎岫 · 收银台"));
    QApplication::setQuitOnLastWindowClosed(true);

    PosHost host;
    // The app logic sees its own arguments, not the program name.
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    host.start(arguments);
    return app.exec();
}
