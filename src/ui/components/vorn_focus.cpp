#include "ui/components/vorn_focus.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace {

constexpr const char *kScanTarget = "vornScanTarget";

} // namespace

namespace VornFocus {

void markScanTarget(QWidget *target)
{
    target->setProperty(kScanTarget, true);
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    // The window system may hand the keyboard to a dialog after it has closed (a scanner's Enter
    // closes it before its activation arrives): the window it belonged to takes it back.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow *now) {
        if (!now || now->isVisible() || !now->transientParent())
            return;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == now->transientParent() && top->isVisible()) {
                returnToScanTarget(top);
                return;
            }
        }
    });
}

bool isScanTarget(const QWidget *widget)
{
    return widget && widget->property(kScanTarget).toBool();
}

QWidget *scanTargetIn(QWidget *within)
{
    if (!within)
        return nullptr;
    if (isScanTarget(within))
        return within->isVisible() ? within : nullptr;
    for (QWidget *w : within->findChildren<QWidget *>()) {
        if (isScanTarget(w) && w->isVisible() && w->isEnabled())
            return w;
    }
    return nullptr;
}

bool returnToScanTarget(QWidget *within)
{
    if (!within)
        return false;
    QWidget *window = within->window();
    // Another dialog still open over the window keeps the keyboard.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window)
        return false;
    QWidget *target = scanTargetIn(within);
    if (!target)
        return false;
    // Under a window manager the till's window may not get the keyboard back by itself.
    // Asked of the window system, not of the widgets' idea of it: a closed dialog may still hold
    // the keyboard there, and under a window manager the till need not get it back by itself.
    // (QWidget::activateWindow would not ask while the focus is on a dialog of the till's.)
    if (QWindow *handle = window->windowHandle(); handle && QGuiApplication::focusWindow() != handle)
        handle->requestActivate();
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace VornFocus
