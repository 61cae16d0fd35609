#pragma once

#include "core/util/json.h"
#include "platform/window_manager.h"
#include "pos/state/display/customer_display_frame.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DisplayService;
class VornClock;

// The link between the till and the customer window. One per window's app logic: in the till it
// owns the customer window (open, show, close, place) and pushes display frames to it; in the
// customer window it receives frames and asks the till for the current one. Frames travel as JSON
// text; this is the one place a frame becomes that text.
class CustomerDisplayBus final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kShowDelay{500};
    static inline const QString kWindowArguments = QStringLiteral(R"({"role":"customer_display"})");
    static inline const QString kUpdate = QStringLiteral("display.update");
    static inline const QString kReady = QStringLiteral("display.ready");
    static inline const QString kClose = QStringLiteral("window_close");

    CustomerDisplayBus(std::shared_ptr<WindowManager> windows, DisplayService *displays, VornClock *clock = nullptr,
                       QObject *parent = nullptr);
    ~CustomerDisplayBus() override;

    // Opens the customer window, or shows it again when it is open. False when it cannot be made.
    QCoro::Task<bool> open();
    // Forgets the customer window and asks it to close; the last frame and screen stay.
    QCoro::Task<> close();
    // Remembers the frame (also without a window) and sends it to the customer window.
    QCoro::Task<> push(CustomerDisplayFrame frame);
    // Moves the customer window onto that screen; remembers it when the host did.
    QCoro::Task<bool> placeOnDisplay(QString displayId);
    // Whether the screen of the last placement is still connected (true before any placement).
    bool isDisplayPresent() const;
    // Asks the window manager whether the customer window still exists; one closed behind the bus's
    // back (its screen went away, the cashier closed the preview) is forgotten. False without one.
    QCoro::Task<bool> windowStillOpen();

    void setClock(VornClock *clock);
    bool hasWindow() const { return _window.has_value(); }
    std::optional<QString> windowId() const;
    const std::optional<CustomerDisplayFrame> &lastFrame() const { return _lastFrame; }
    // The message "display.update" carries for the frame: the full frame's seven keys, or the paid
    // screen's status, total, change (only when there is some) and no items.
    static Json toJson(const CustomerDisplayFrame &frame);
    const std::optional<QString> &displayId() const { return _displayId; }
    // The platform's name of that display: ids follow the order of the screens, so after a monitor
    // is unplugged its id can name another one.
    const std::optional<QString> &displayName() const { return _displayName; }

    // Till: installs the till window's handler, which replays the last frame on "display.ready".
    QCoro::Task<> attachMainWindow(WindowController controller);
    // Customer window: installs its handler; onFrame receives every frame that is an object.
    QCoro::Task<> attachWindow(WindowController controller, std::function<void(const Json &)> onFrame);
    // Customer window: asks the till (the first other window) for the current frame.
    QCoro::Task<> requestCurrentFrame(WindowController controller);

private:
    QCoro::Task<> _showSoon(WindowController controller);
    QCoro::Task<> _replay();

    std::shared_ptr<WindowManager> _windows;
    DisplayService *_displays;
    VornClock *_clock;
    std::optional<WindowController> _window;
    std::optional<CustomerDisplayFrame> _lastFrame;
    std::optional<QString> _displayId;
    std::optional<QString> _displayName;
};
