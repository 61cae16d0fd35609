/*
 * Drives the customer window from the till's home screen: it sends cart and paid frames to the
 * bus, opens the window on a suitable monitor and watches whether that monitor is still there.
 * _opening marks an attempt in progress, _placed tells a window put on a monitor from a preview,
 * and _unplugged remembers a lost monitor so that the watch can reopen the window. The coroutines
 * hold a QPointer to the object and test it after each wait, before touching members, because the
 * object can be destroyed meanwhile.
 */
#include "pos/screens/display/pos_home_display.h"

#include "core/display/display_service.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "platform/log.h"
#include "pos/screens/display/customer_display_settings_dialog.h"
#include "pos/state/display/customer_display_bus.h"
#include "pos/state/display/pos_customer_display_services.h"
#include "pos/state/sale/pos_cart.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_toast.h"

#include <QGuiApplication>
#include <QScreen>

PosHomeDisplay::PosHomeDisplay(PosCustomerDisplayServices *services, const VornSession *session, const PosCart *cart,
                               QWidget *home, VornClock *clock)
    : QObject(home)
    , _services(services)
    , _session(session)
    , _cart(cart)
    , _home(home)
    , _clock(clock ? clock : &VornClock::system())
{
    _makeTimers();
}

// The timers belong to the old clock and are made again on the new one. Whether the watch was
// running has to be read before the delete; it then restarts with a full period. Null selects the
// system clock.
void PosHomeDisplay::setClock(VornClock *clock)
{
    const bool watching = _watch && _watch->isActive();
    delete _watch;
    delete _paidHold;
    _clock = clock ? clock : &VornClock::system();
    _makeTimers();
    if (watching)
        startDisplayWatch();
}

// The bus gets the same clock as the two timers. When the paid hold runs out, the current cart is
// pushed, which replaces the paid frame.
void PosHomeDisplay::_makeTimers()
{
    services()->bus()->setClock(_clock);
    _watch = _clock->createTimer(this);
    _paidHold = _clock->createTimer(this);
    _paidHold->setSingleShot(true);
    connect(_paidHold, &VornClockTimer::timeout, this, &PosHomeDisplay::pushToCustomerDisplay);
    connect(_watch, &VornClockTimer::timeout, this, [this] { checkDisplayHealth(); });
}

PosHomeDisplay::~PosHomeDisplay() = default;

CustomerDisplayFrame PosHomeDisplay::buildFrame() const
{
    const VornSession *session = _session;
    QString shop;
    if (session->currentStore() && !session->currentStore()->name.isEmpty())
        shop = session->currentStore()->name;
    else if (session->enterpriseName())
        shop = *session->enterpriseName();
    return CustomerDisplayFrame::ofCart(*_cart, shop, {_adImages, _welcome, _adInterval});
}

void PosHomeDisplay::pushToCustomerDisplay()
{
    services()->bus()->push(buildFrame());
}

// Without a window nothing is sent and no hold starts. The hold is restarted on each payment, so
// the timer of a first payment cannot cut a second one short.
void PosHomeDisplay::showPaid(double paidAmount, double change)
{
    CustomerDisplayBus *bus = services()->bus();
    if (!bus->hasWindow())
        return;
    bus->push(CustomerDisplayFrame::ofPaid(paidAmount, change));
    _paidHold->stop();
    _paidHold->start(kPaidHold);
}

// Builds the id the way DisplayChannel::listDisplays() does, from the position in Qt's screen
// list, so it can be compared with DisplayInfo ids. Empty when there is no home window or its
// screen is not listed.
QString PosHomeDisplay::tillScreenId() const
{
    if (!_home || !_home->window())
        return {};
    const qsizetype index = QGuiApplication::screens().indexOf(_home->window()->screen());
    return index < 0 ? QString() : QStringLiteral("screen-%1").arg(index);
}

QCoro::Task<> PosHomeDisplay::openCustomerDisplay()
{
    QPointer<PosHomeDisplay> self(this);
    if (_opening)
        co_return;
    // Set before the first wait, so a second call during it returns at once. Each exit below with
    // the object still alive has to clear it, or later calls would return early and the watch
    // would stay idle.
    _opening = true;
    // A window closed behind the bus (the cashier closed the preview, its screen went away) is
    // opened anew rather than reported as open.
    auto checking = services()->bus()->windowStillOpen();
    const bool stillOpen = co_await std::move(checking);
    if (!self)
        co_return;
    if (stillOpen) {
        _opening = false;
        if (_home)
            VornToast::info(_home, QStringLiteral("顾客副屏已打开"));
        co_return;
    }
    auto listing = services()->displays()->refresh();
    const QList<DisplayInfo> displays = co_await std::move(listing);
    if (!self)
        co_return;
    if (!_home) {
        _opening = false;
        co_return;
    }
    if (displays.size() < 2) {
        VornMessageBox::Spec spec;
        spec.title = QStringLiteral("未检测到第二块显示器");
        spec.text = QStringLiteral("双屏客显需要接一块外接显示器（HDMI / Type-C）。\n\n"
                                   "如果你只是想在本机预览顾客屏样式，可以继续打开；正式收银时请接上副屏。");
        spec.buttons = {QStringLiteral("取消"), QStringLiteral("仍然预览")};
        spec.objectName = QStringLiteral("noSecondScreenBox");
        auto asking = VornMessageBox::ask(_home, spec);
        const std::optional<int> answer = co_await std::move(asking);
        if (!self)
            co_return;
        // Only 1, the second button, goes on; a dismissed box gives no value and counts as a
        // cancel.
        if (!_home || answer != 1) {
            _opening = false;
            co_return;
        }
    }
    _unplugged.reset();
    auto opening = _openAndPlace();
    co_await std::move(opening);
    if (self)
        _opening = false;
}

// Returns true once the window is open, even if it could not be placed. Both callers refresh the
// screen list and set _opening first.
QCoro::Task<bool> PosHomeDisplay::_openAndPlace()
{
    QPointer<PosHomeDisplay> self(this);
    PosCustomerDisplayServices *display = services();
    auto opening = display->bus()->open();
    const bool opened = co_await std::move(opening);
    if (!self || !_home)
        co_return false;
    if (!opened) {
        VornToast::error(_home, QStringLiteral("当前系统不支持副屏窗口"));
        co_return false;
    }
    // Never the till's own screen: the customer window would cover the cashier's work.
    const QString till = tillScreenId();
    const QList<DisplayInfo> &displays = display->displays()->displays();
    std::optional<QString> chosen;
    const std::optional<QString> saved = display->layoutPrefs()->customerDisplayId();
    // Three passes, each leaving out the till's screen: the saved screen, then the first
    // non-primary one, then the first of the rest. With the till on screen-1 and the primary
    // screen-0 as the only other, the second pass finds nothing and the third picks screen-0. With
    // no candidate the window stays unplaced and the cashier is told to drag it.
    for (const DisplayInfo &d : displays) {
        if (saved && d.id == *saved && d.id != till)
            chosen = d.id;
    }
    for (const DisplayInfo &d : displays) {
        if (!chosen && !d.primary && d.id != till)
            chosen = d.id;
    }
    for (const DisplayInfo &d : displays) {
        if (!chosen && d.id != till)
            chosen = d.id;
    }
    bool placed = false;
    _placed = false;
    if (chosen) {
        auto placing = display->bus()->placeOnDisplay(*chosen);
        placed = co_await std::move(placing);
        if (!self)
            co_return false;
        // Only a placement that worked is stored, so a failure keeps the earlier choice.
        if (placed)
            display->layoutPrefs()->saveCustomerDisplayId(*chosen);
        _placed = placed;
    }
    if (!_home)
        co_return true;
    VornToast::success(_home, placed ? QStringLiteral("顾客副屏已投放到第二块显示器")
                                     : QStringLiteral("顾客副屏已打开，请拖到第二块显示器上"));
    pushToCustomerDisplay();
    co_return true;
}

// Stopping first means that a repeated call begins a new period instead of keeping the old one.
void PosHomeDisplay::startDisplayWatch()
{
    _watch->stop();
    _watch->start(kWatchPeriod);
}

QCoro::Task<> PosHomeDisplay::checkDisplayHealth()
{
    QPointer<PosHomeDisplay> self(this);
    PosCustomerDisplayServices *display = services();
    CustomerDisplayBus *bus = display->bus();
    const bool open = bus->hasWindow();
    // There is nothing to check without a window or a lost monitor to wait for, and during an
    // opening attempt the window is not settled yet.
    if (!_home || (!open && !_unplugged) || _opening)
        co_return;
    auto listing = display->displays()->refresh();
    const QList<DisplayInfo> displays = co_await std::move(listing);
    if (!self || !_home)
        co_return;
    if (open && bus->hasWindow()) {
        // Only a window placed on a monitor can lose it (a preview has none; the bus still names
        // the monitor of an earlier placement). Placed full-screen, the window has no title bar to
        // close it by: when it is gone, the system closed it because its monitor went away,
        // whatever the screen list says now.
        const bool placed = _placed;
        const bool present = bus->isDisplayPresent();
        auto checking = bus->windowStillOpen();
        const bool alive = co_await std::move(checking);
        if (!self || !_home)
            co_return;
        if (placed && (!present || !alive)) {
            qCDebug(lcVorn).noquote() << "customer display gone:" << bus->displayId().value_or(QString())
                                      << bus->displayName().value_or(QString()) << "window alive:" << alive;
            // Remembered by name: the id it had may go to another monitor while it is away.
            _unplugged = bus->displayName() ? bus->displayName() : bus->displayId();
            auto closing = bus->close();
            co_await std::move(closing);
            if (self && _home)
                VornToast::warning(_home, QStringLiteral("顾客副屏已断开，已切回单屏模式"));
            co_return;
        }
        if (!alive)
            co_return; // the cashier closed the preview window: nothing to report
    }
    // The screen that was unplugged is back: the customer window returns to it.
    if (!open && _unplugged && !bus->hasWindow()) {
        // _unplugged holds a name or, when the bus had none, an id, so both are compared. If the
        // monitor named HDMI-2 was screen-1 and returns as screen-2, then screen-2 is saved and
        // the first pass in _openAndPlace() picks it, unless the till is there.
        const auto back = std::find_if(displays.cbegin(), displays.cend(), [this](const DisplayInfo &d) {
            return d.name == *_unplugged || d.id == *_unplugged;
        });
        if (back == displays.cend() || displays.size() < 2)
            co_return;
        // Placed where that monitor is listed now.
        display->layoutPrefs()->saveCustomerDisplayId(back->id);
        // Forgotten before the attempt, so one return of the monitor leads to one attempt.
        _unplugged.reset();
        _opening = true;
        auto reopening = _openAndPlace();
        co_await std::move(reopening);
        if (self)
            _opening = false;
    }
}

// Switched-off slides are sent as an empty list, while the stored addresses stay untouched. The
// push at the end hands the new values to the bus without waiting for a cart change.
void PosHomeDisplay::loadDisplayPrefs()
{
    CustomerDisplayPrefs *prefs = services()->prefs();
    const QStringList ads = prefs->ads();
    _welcome = prefs->welcome();
    _adInterval = prefs->intervalSeconds();
    _adImages = prefs->adsEnabled() ? ads : QStringList();
    pushToCustomerDisplay();
}

// The preferences are read again only after a save. A newly saved display id does not move an open
// window from here; it counts the next time _openAndPlace() runs.
QCoro::Task<> PosHomeDisplay::openDisplaySettings()
{
    QPointer<PosHomeDisplay> self(this);
    if (!_home)
        co_return;
    auto asking = CustomerDisplaySettingsDialog::ask(_home, services());
    const bool saved = co_await std::move(asking);
    if (self && _home && saved)
        loadDisplayPrefs();
}
