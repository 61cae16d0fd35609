/*
 * Restores the window's geometry and state from the preferences, then watches the window through
 * an event filter and writes later changes back. Geometry is stored as the text
 * "x,y,width,height", beside one flag for maximised and one for full screen. While apply() runs,
 * _applying keeps the events it causes from being stored as the cashier's own.
 */
#include "pos/screens/app/pos_window_state.h"

#include "platform/pref_keys.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

PosWindowState::PosWindowState(Preferences *preferences, QWidget *window)
    : QObject(window)
    , _preferences(preferences)
    , _window(window)
{
    setObjectName(QStringLiteral("posWindowState"));
    window->installEventFilter(this);
}

PosWindowState *PosWindowState::of(const QWidget *window)
{
    // Works because the constructor makes the object a direct child of the window.
    return window ? window->findChild<PosWindowState *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool PosWindowState::fullScreen() const
{
    return _preferences->get(PrefKeys::windowFullScreen);
}

void PosWindowState::apply()
{
    _applying = true;
    // A size the cashier left the window at, kept only when it still fits on a screen.
    const QStringList stored = _preferences->get(PrefKeys::windowGeometry).split(QLatin1Char(','));
    // An empty preference splits into one part, so the window then keeps the size it already has.
    if (stored.size() == 4) {
        const QRect geometry(stored[0].toInt(), stored[1].toInt(), stored[2].toInt(), stored[3].toInt());
        // "100,50,1280,800" has its centre at (739, 449); when no screen holds that point, the
        // geometry is dropped.
        const QScreen *screen = QGuiApplication::screenAt(geometry.center());
        if (screen && geometry.width() > 0 && geometry.height() > 0)
            _window->setGeometry(geometry.intersected(screen->availableGeometry()));
    }
    if (fullScreen())
        _window->setWindowState(Qt::WindowFullScreen);
    else if (_preferences->get(PrefKeys::windowMaximized))
        _window->setWindowState(Qt::WindowMaximized);
    else
        _window->setWindowState(Qt::WindowNoState);
    _applying = false;
}

void PosWindowState::setFullScreen(bool on)
{
    _preferences->set(PrefKeys::windowFullScreen, on);
    // Leaving full screen falls back on the maximised flag, which _remember() leaves alone during
    // full screen.
    if (on)
        _window->setWindowState(Qt::WindowFullScreen);
    else
        _window->setWindowState(_preferences->get(PrefKeys::windowMaximized) ? Qt::WindowMaximized : Qt::WindowNoState);
}

bool PosWindowState::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && !_applying) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Close: _remember(); break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PosWindowState::_remember()
{
    // A close event arrives while the window is still visible, so the last position is still
    // stored.
    const Qt::WindowStates state = _window->windowState();
    // Full screen is the shop's setting, changed only through it; its geometry says nothing.
    if (state.testFlag(Qt::WindowFullScreen) || state.testFlag(Qt::WindowMinimized) || !_window->isVisible())
        return;
    const bool maximized = state.testFlag(Qt::WindowMaximized);
    if (_preferences->get(PrefKeys::windowMaximized) != maximized)
        _preferences->set(PrefKeys::windowMaximized, maximized);
    // A maximised window's geometry is not stored, so the smaller size to return to survives.
    if (!maximized) {
        const QRect g = _window->geometry();
        const QString text = QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
        if (_preferences->get(PrefKeys::windowGeometry) != text)
            _preferences->set(PrefKeys::windowGeometry, text);
    }
}
