// quorvel_pos: starts the app logic in the till role in its main window. Closing the last window
// quits the program.
#include "pos/app/entry.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("QuorvelPOS"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("翎岫 · 收银台"));
    QApplication::setQuitOnLastWindowClosed(true);

    QMainWindow window;
    window.setObjectName(QStringLiteral("quorvel_main_window"));
    window.resize(1280, 800);

    // The app logic sees its own arguments, not the program name.
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    runApp(arguments, &window);
    return app.exec();
}
