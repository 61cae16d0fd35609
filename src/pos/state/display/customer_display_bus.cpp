/*
 * Carries display frames from the till to the customer window and looks after that window's life.
 * push stores the last frame and sends it as JSON; _replay sends the stored one again, after a new
 * window is shown or when a window reports ready. The customer window's side installs a handler
 * with attachWindow and asks for the frame with requestCurrentFrame. _window is the shared state:
 * open sets it, while close, a failed push or a missing entry in the window list clears it. Since
 * it can change during any await, methods copy the id and check again afterwards.
 */
#include "pos/state/display/customer_display_bus.h"

#include "core/display/display_service.h"
#include "core/util/clock.h"
#include "core/util/money.h"
#include "platform/log.h"

#include <QPointer>

// A null window manager is replaced by an unavailable one and a null clock by the system clock, so
// neither needs a null check later. displays may stay null; the placement methods test for it.
CustomerDisplayBus::CustomerDisplayBus(std::shared_ptr<WindowManager> windows, DisplayService *displays,
                                       VornClock *clock, QObject *parent)
    : QObject(parent)
    , _windows(windows ? std::move(windows) : std::make_shared<UnavailableWindowManager>())
    , _displays(displays)
    , _clock(clock ? clock : &VornClock::system())
{
}

CustomerDisplayBus::~CustomerDisplayBus() = default;

void CustomerDisplayBus::setClock(VornClock *clock)
{
    _clock = clock ? clock : &VornClock::system();
}

std::optional<QString> CustomerDisplayBus::windowId() const
{
    if (!_window)
        return std::nullopt;
    return _window->windowId;
}

QCoro::Task<bool> CustomerDisplayBus::open()
{
    // The bus may be destroyed while this coroutine waits: self tells whether members may still be
    // touched, and the copied pointer keeps the window manager alive until the call ends.
    QPointer<CustomerDisplayBus> self(this);
    std::shared_ptr<WindowManager> windows = _windows;
    try {
        if (_window) {
            try {
                auto showing = windows->show(_window->windowId);
                co_await std::move(showing);
            } catch (const std::exception &) {
                // A window that cannot be shown shows up as a failed push and is made anew then.
            }
            co_return true;
        }
        auto creating = windows->createWindow(kWindowArguments, true);
        const WindowController controller = co_await std::move(creating);
        // The window may have been made, but there is no bus left to own it.
        if (!self)
            co_return false;
        _window = controller;
        // Started but not awaited: open returns true while the window is still waiting for
        // kShowDelay to pass and be shown.
        _showSoon(controller);
        co_return true;
    } catch (const std::exception &e) {
        qCDebug(lcVorn).noquote() << QStringLiteral("CustomerDisplayBus.open failed: ") + QString::fromUtf8(e.what());
        co_return false;
    }
}

QCoro::Task<> CustomerDisplayBus::_showSoon(WindowController controller)
{
    QPointer<CustomerDisplayBus> self(this);
    std::shared_ptr<WindowManager> windows = _windows;
    auto waiting = _clock->sleep(kShowDelay);
    co_await std::move(waiting);
    if (!self)
        co_return;
    try {
        auto showing = windows->show(controller.windowId);
        co_await std::move(showing);
    } catch (const std::exception &) {
    }
    // Replayed even when showing failed, so a window opened after the last push does not have to
    // wait for the next one.
    if (self)
        co_await _replay();
}

// Sends the remembered frame, if there is one. Unlike push, a failure here leaves _window set; the
// next failed push clears it.
QCoro::Task<> CustomerDisplayBus::_replay()
{
    if (!_lastFrame || !_window)
        co_return;
    std::shared_ptr<WindowManager> windows = _windows;
    const QString id = _window->windowId;
    const QString text = QString::fromUtf8(vjson::dump(toJson(*_lastFrame)));
    try {
        auto sending = windows->invokeMethod(id, kUpdate, text);
        co_await std::move(sending);
    } catch (const std::exception &) {
    }
}

Json CustomerDisplayBus::toJson(const CustomerDisplayFrame &frame)
{
    Json out = Json::object();
    // The paid message is complete here and skips the shop and idle keys: an amount of 88 with
    // change 12 gives status "paid", total 88, change 12 and an empty items list.
    if (frame.paid) {
        out["status"] = "paid";
        out["total"] = frame.paid->amount;
        if (frame.paid->change > kMoneyTolerance)
            out["change"] = frame.paid->change;
        out["items"] = Json::array();
        return out;
    }
    Json images = Json::array();
    for (const QString &image : frame.idle.adImages)
        images.push_back(vjson::key(image));
    Json items = Json::array();
    for (const CustomerDisplayFrame::Line &line : frame.lines) {
        Json item = Json::object();
        item["name"] = vjson::key(line.name);
        item["qty"] = line.quantity;
        item["amount"] = line.amount;
        items.push_back(std::move(item));
    }
    out["status"] = frame.status() == CustomerDisplayFrame::Status::idle ? "idle" : "shopping";
    out["shop_name"] = vjson::key(frame.shopName);
    out["total"] = frame.total();
    out["ad_images"] = std::move(images);
    out["welcome"] = vjson::key(frame.idle.welcome);
    out["ad_interval"] = frame.idle.adInterval;
    out["items"] = std::move(items);
    return out;
}

QCoro::Task<> CustomerDisplayBus::push(CustomerDisplayFrame frame)
{
    QPointer<CustomerDisplayBus> self(this);
    // Must come before the next line, which moves the frame away.
    const QString text = QString::fromUtf8(vjson::dump(toJson(frame)));
    // Stored before the window check, so a frame pushed with no window open is shown by the window
    // opened later.
    _lastFrame = std::move(frame);
    if (!_window)
        co_return;
    std::shared_ptr<WindowManager> windows = _windows;
    const QString id = _window->windowId;
    try {
        auto sending = windows->invokeMethod(id, kUpdate, text);
        co_await std::move(sending);
    } catch (const std::exception &e) {
        qCDebug(lcVorn).noquote() << QStringLiteral("push to customer display failed: ") + QString::fromUtf8(e.what());
        // Only the window that failed is forgotten: a newer one opened meanwhile stays.
        if (self && _window && _window->windowId == id)
            _window.reset();
    }
}

QCoro::Task<> CustomerDisplayBus::close()
{
    // Cleared before the await, so an open() during the closing makes a new window instead of
    // showing the one going away. A failed close request does not bring the window back.
    std::optional<WindowController> window = std::exchange(_window, std::nullopt);
    if (!window)
        co_return;
    std::shared_ptr<WindowManager> windows = _windows;
    try {
        auto closing = windows->invokeMethod(window->windowId, kClose, QString());
        co_await std::move(closing);
    } catch (const std::exception &) {
    }
}

QCoro::Task<bool> CustomerDisplayBus::placeOnDisplay(QString displayId)
{
    QPointer<CustomerDisplayBus> self(this);
    if (!_window || !_displays)
        co_return false;
    auto moving = _displays->moveWindowToDisplay(_window->windowId, displayId);
    const bool moved = co_await std::move(moving);
    // A refused move keeps the previous placement as it was.
    if (self && moved) {
        _displayId = displayId;
        // Reset first, so a screen missing from the list does not keep the name of the previous
        // one.
        _displayName.reset();
        for (const DisplayInfo &d : _displays->displays()) {
            if (d.id == displayId)
                _displayName = d.name;
        }
    }
    co_return moved;
}

bool CustomerDisplayBus::isDisplayPresent() const
{
    if (!_displayId || !_displays)
        return true;
    // If the screen placed on had id "2" and name "A", and "2" now belongs to "B", the answer is
    // false although the id still exists. Without a remembered name, the id alone decides.
    if (_displays->isDisplayGone(*_displayId))
        return false;
    // The id is still listed; it must still be the same monitor.
    for (const DisplayInfo &d : _displays->displays()) {
        if (d.id == *_displayId)
            return !_displayName || d.name == *_displayName;
    }
    // Not reported gone, yet not in the list either: counted as present.
    return true;
}

QCoro::Task<bool> CustomerDisplayBus::windowStillOpen()
{
    QPointer<CustomerDisplayBus> self(this);
    if (!_window)
        co_return false;
    const QString id = _window->windowId;
    std::shared_ptr<WindowManager> windows = _windows;
    QList<WindowController> all;
    try {
        auto listing = windows->allWindows();
        all = co_await std::move(listing);
    } catch (const std::exception &) {
        // Nothing known: keep the window; a failed push forgets it if it is really gone.
        co_return self &&_window.has_value();
    }
    // The window was closed or replaced while the list was fetched, so the list says nothing about
    // the present one; the answer is just whether there is one.
    if (!self || !_window || _window->windowId != id)
        co_return self &&_window.has_value();
    for (const WindowController &w : all) {
        if (w.windowId == id)
            co_return true;
    }
    _window.reset();
    co_return false;
}

QCoro::Task<> CustomerDisplayBus::attachMainWindow(WindowController controller)
{
    Q_UNUSED(controller); // the handler is the till window's own
    QPointer<CustomerDisplayBus> self(this);
    // Captures the guarded pointer rather than this, because the window manager is shared and may
    // keep the handler after the bus is gone.
    _windows->setMethodHandler([self](const QString &method, const QString &) {
        if (self && method == kReady)
            self->_replay();
        return QString();
    });
    co_return;
}

QCoro::Task<> CustomerDisplayBus::attachWindow(WindowController controller, std::function<void(const Json &)> onFrame)
{
    Q_UNUSED(controller);
    _windows->setMethodHandler([onFrame](const QString &method, const QString &arguments) {
        // Other messages and an empty callback are ignored; the reply is empty in each case.
        if (method != kUpdate || !onFrame)
            return QString();
        const Json frame = vjson::parse(arguments);
        if (frame.is_object())
            onFrame(frame);
        return QString();
    });
    co_return;
}

QCoro::Task<> CustomerDisplayBus::requestCurrentFrame(WindowController controller)
{
    std::shared_ptr<WindowManager> windows = _windows;
    try {
        auto listing = windows->allWindows();
        const QList<WindowController> all = co_await std::move(listing);
        for (const WindowController &other : all) {
            if (other.windowId == controller.windowId)
                continue;
            auto asking = windows->invokeMethod(other.windowId, kReady, QString());
            co_await std::move(asking);
            // Only the first window with another id is asked. If there is none, or the call fails,
            // nothing is reported to the caller.
            co_return;
        }
    } catch (const std::exception &) {
    }
}
