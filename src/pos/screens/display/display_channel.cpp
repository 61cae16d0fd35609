/*
 * Answers channel calls that list the screens or move the customer window. handle() checks the
 * arguments and fills in defaults, then moveWindow() turns the id into an index and looks up both
 * windows by object name before changing anything. An id is just a position in Qt's current screen
 * list, so what listDisplays() reports holds only until the set of screens changes: when screen-1
 * goes away, the former screen-2 can become screen-1.
 */
#include "pos/screens/display/display_channel.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

// Takes the first match among the top-level widgets, hidden ones included.
QWidget *topLevelNamed(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name)
            return w;
    }
    return nullptr;
}

int rounded(double v)
{
    return int(std::lround(v)); // halves away from zero
}

} // namespace

void DisplayChannel::registerOn(MethodChannel &channel)
{
    channel.setHandler(&DisplayChannel::handle);
}

// A refused move is still a successful call whose value is false; the error is kept for arguments
// that are not a map. An empty map means screen-0, full screen and frameless.
QCoro::Task<MethodResult> DisplayChannel::handle(QString method, QVariant arguments)
{
    if (method == QLatin1String("listDisplays"))
        co_return MethodResult::success(listDisplays());
    if (method != QLatin1String("moveWindowToDisplay"))
        co_return MethodResult::notImplemented();
    if (arguments.typeId() != QMetaType::QVariantMap)
        co_return MethodResult::error(QStringLiteral("-2"), QStringLiteral("arguments must be a map"), arguments);
    const QVariantMap map = arguments.toMap();
    // A key of the wrong kind takes its default, as a missing one does.
    const QVariant id = map.value(QStringLiteral("displayId"));
    const QVariant fullscreen = map.value(QStringLiteral("fullscreen"));
    const QVariant frameless = map.value(QStringLiteral("frameless"));
    const bool moved = moveWindow(id.typeId() == QMetaType::QString ? id.toString() : QStringLiteral("screen-0"),
                                  fullscreen.typeId() == QMetaType::Bool ? fullscreen.toBool() : true,
                                  frameless.typeId() == QMetaType::Bool ? frameless.toBool() : true);
    co_return MethodResult::success(moved);
}

QVariantList DisplayChannel::listDisplays()
{
    QVariantList records;
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return records;
    const QRectF first = screens.first()->geometry();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRectF frame = screens.at(i)->geometry();
        records.append(QVariantMap{
            {QStringLiteral("id"), QStringLiteral("screen-%1").arg(i)},
            {QStringLiteral("name"), screens.at(i)->name()},
            {QStringLiteral("x"), rounded(frame.x())},
            // Distance from the first screen's top edge, downwards: a screen above it is negative.
            {QStringLiteral("y"), rounded(frame.y() - first.y())},
            {QStringLiteral("width"), rounded(frame.width())},
            {QStringLiteral("height"), rounded(frame.height())},
            {QStringLiteral("scale"), 1.0},
            {QStringLiteral("primary"), i == 0},
        });
    }
    return records;
}

// The pattern separates text that is no number, which falls back to 0, from a number too large for
// toInt(), which gives -1. So "abc" gives 0, "screen-2" gives 2 and "screen-99999999999" gives -1.
// "screen--1" reads as -1 too, and moveWindow() rejects negatives.
int DisplayChannel::screenIndex(const QString &displayId)
{
    QString rest = displayId;
    rest.remove(QStringLiteral("screen-"));
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (!number.match(rest).hasMatch())
        return 0;
    bool ok = false;
    const int index = rest.toInt(&ok);
    // Too many digits for an int names no screen either.
    return ok ? index : -1;
}

QWidget *DisplayChannel::findCustomerWindow()
{
    return topLevelNamed(kCustomerWindowName);
}

QWidget *DisplayChannel::findMainWindow()
{
    return topLevelNamed(kMainWindowName);
}

// The refusals all come before the first change, so a false result leaves the window as it was.
bool DisplayChannel::moveWindow(const QString &displayId, bool fullscreen, bool frameless)
{
    QWidget *window = findCustomerWindow();
    if (!window)
        return false;
    const QList<QScreen *> screens = QGuiApplication::screens();
    const int index = screenIndex(displayId);
    if (index < 0 || index >= screens.size())
        return false;
    QScreen *screen = screens.at(index);
    // The customer window never covers the till: on the cashier's own screen it stays a normal
    // window that can be moved and closed.
    if (QWidget *till = findMainWindow(); till && till->screen() == screen)
        return false;
    // Changing window flags can hide a visible widget, so the show() below is required.
    window->setWindowFlag(Qt::FramelessWindowHint, frameless);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, fullscreen);
    // Forces the native window to exist; otherwise windowHandle() could be null and the screen
    // would not be assigned.
    window->winId();
    if (QWindow *handle = window->windowHandle())
        handle->setScreen(screen);
    window->setGeometry(screen->geometry());
    window->show();
    window->raise();
    return true;
}
