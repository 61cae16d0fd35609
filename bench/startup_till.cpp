// The start-up benchmark's till: the program's own main (host/main.cpp) with the probe, which
// reports the first frame of the login screen, what a cashier first sees without a stored login.
#include "pos/screens/app/entry.h"
#include "startup_probe.h"

#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstFrameProbe probe("LoginScreen");
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("QuorvelPOS"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("翎岫 · 收银台"));
    QApplication::setQuitOnLastWindowClosed(true);

    QMainWindow window;
    window.setObjectName(QStringLiteral("quorvel_main_window"));
    window.resize(1280, 800);

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    runApp(arguments, &window);
    return app.exec();
}
