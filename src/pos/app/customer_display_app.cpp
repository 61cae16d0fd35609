/*
 * Fills one widget with a dark palette and a single centred greeting in 36-point type; nothing
 * here changes it after construction.
 */
#include "pos/app/customer_display_app.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

CustomerDisplayApp::CustomerDisplayApp(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("customerDisplayApp"));
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x12, 0x14, 0x18));
    dark.setColor(QPalette::WindowText, QColor(0xF2, 0xF4, 0xF6));
    setPalette(dark);
    // A child widget paints its own palette background only with this on; otherwise the parent's
    // shows through.
    setAutoFillBackground(true);

    auto *welcome = new QLabel(QStringLiteral("欢迎光临"), this);
    welcome->setObjectName(QStringLiteral("customerDisplayWelcome"));
    welcome->setAlignment(Qt::AlignCenter);
    QFont f = welcome->font();
    f.setPointSize(36);
    welcome->setFont(f);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(welcome);
}
