#pragma once

#include "platform/pref_keys.h"
#include "pos/state/display/customer_display_frame.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <optional>

class PosCart;
class PosCustomerDisplayServices;
class VornClock;
class VornClockTimer;
class VornSession;

// The selling screen's side of the customer display: builds the frame from the cart and pushes it,
// opens and places the customer window, watches its screen, shows the paid screen after a sale
// and loads the display settings. Lives as long as the home screen it serves.
class PosHomeDisplay final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kWatchPeriod{3000};
    static constexpr std::chrono::milliseconds kPaidHold{4000};

    // The frames are of the cart, under the shop name the session gives; services is the customer
    // display's link, screen listing and settings.
    PosHomeDisplay(PosCustomerDisplayServices *services, const VornSession *session, const PosCart *cart, QWidget *home,
                   VornClock *clock = nullptr);
    ~PosHomeDisplay() override;

    // The full frame of the cart as it is now.
    CustomerDisplayFrame buildFrame() const;
    // Pushes the full frame; the link keeps it even while no window is open.
    void pushToCustomerDisplay();
    // F12 and the menu entry; a second call while one is under way does nothing.
    QCoro::Task<> openCustomerDisplay();
    void startDisplayWatch();
    QCoro::Task<> checkDisplayHealth();
    void loadDisplayPrefs();
    QCoro::Task<> openDisplaySettings();
    // After a sale: the paid screen, then the cart again kPaidHold later. A newer sale restarts
    // the wait, so its paid screen is never cut short by an older one.
    // The paid screen; the change handed back is shown under the amount for a cash sale.
    void showPaid(double paidAmount, double change = 0);

    // Tests move time by hand: the watch, the paid screen's wait and the window's show delay.
    void setClock(VornClock *clock);
    // The id of the screen the till's window is on ("screen-0"), empty when unknown.
    QString tillScreenId() const;
    const QStringList &adImages() const { return _adImages; }
    const QString &welcome() const { return _welcome; }
    int adInterval() const { return _adInterval; }
    bool isOpening() const { return _opening; }
    PosCustomerDisplayServices *services() const { return _services; }

private:
    void _makeTimers();
    QCoro::Task<bool> _openAndPlace();

    PosCustomerDisplayServices *_services;
    const VornSession *_session;
    const PosCart *_cart;
    QPointer<QWidget> _home;
    VornClock *_clock;
    VornClockTimer *_watch = nullptr;
    VornClockTimer *_paidHold = nullptr;
    QStringList _adImages;
    QString _welcome;
    int _adInterval = int(PrefKeys::adInterval.fallback);
    bool _opening = false;
    bool _placed = false; // the open customer window was put full-screen on a monitor
    // The screen the customer window was on when it was unplugged; it reopens there on return.
    std::optional<QString> _unplugged;
};
