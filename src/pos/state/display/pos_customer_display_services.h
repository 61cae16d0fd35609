#pragma once

#include "core/display/display_service.h"
#include "pos/state/display/customer_display_prefs.h"

#include <memory>

class CustomerDisplayBus;
class MethodChannel;
class Preferences;
class WindowManager;

// The till's side of the customer display, made once per till window: the link that owns the
// customer window, the host's screen listing, and the two preference groups.
class PosCustomerDisplayServices final {
public:
    PosCustomerDisplayServices(Preferences *preferences, std::shared_ptr<WindowManager> windows,
                               std::shared_ptr<MethodChannel> displayChannel);
    ~PosCustomerDisplayServices();

    PosCustomerDisplayServices(const PosCustomerDisplayServices &) = delete;
    PosCustomerDisplayServices &operator=(const PosCustomerDisplayServices &) = delete;

    CustomerDisplayBus *bus() const { return _bus.get(); }
    DisplayService *displays() { return &_displays; }
    PosLayoutPrefs *layoutPrefs() { return &_layout; }
    CustomerDisplayPrefs *prefs() { return &_prefs; }

private:
    DisplayService _displays;
    PosLayoutPrefs _layout;
    CustomerDisplayPrefs _prefs;
    std::unique_ptr<CustomerDisplayBus> _bus;
};
