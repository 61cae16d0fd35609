/*
 * Builds the till's customer display objects and ties them together, with the bus using the
 * display service owned here.
 */
#include "pos/state/display/pos_customer_display_services.h"

#include "platform/method_channel.h"
#include "pos/state/display/customer_display_bus.h"

// The bus keeps a pointer to _displays, which must stay declared before _bus so that it is
// destroyed after it.
PosCustomerDisplayServices::PosCustomerDisplayServices(Preferences *preferences, std::shared_ptr<WindowManager> windows,
                                                       std::shared_ptr<MethodChannel> displayChannel)
    : _displays(std::move(displayChannel))
    , _layout(preferences)
    , _prefs(preferences)
    , _bus(std::make_unique<CustomerDisplayBus>(std::move(windows), &_displays))
{
}

// Defined here because destroying _bus needs the complete CustomerDisplayBus type, which the
// header only declares.
PosCustomerDisplayServices::~PosCustomerDisplayServices() = default;
