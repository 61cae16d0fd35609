// The start-up benchmark's baseline: a bare Qt window with a label, built with the project's flags,
// the same window size and the same kind of text as the till's first screen.
#include "startup_probe.h"

#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstFrameProbe probe("QLabel");
    QMainWindow window;
    window.resize(1280, 800);
    window.setWindowTitle(QStringLiteral("翎岫 · 收银台"));
    auto *label = new QLabel(QStringLiteral("翎岫 · 收银台"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.show();
    return app.exec();
}
