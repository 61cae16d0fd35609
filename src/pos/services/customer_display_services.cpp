/*
 * Builds the till's customer display objects; the bus borrows a pointer to the display service, so
 * that member is declared first and destroyed last.
 */
#include "pos/services/customer_display_services.h"

#include "platform/method_channel.h"
#include "pos/services/customer_display_bus.h"

CustomerDisplayServices::CustomerDisplayServices(Preferences *preferences, std::shared_ptr<WindowManager> windows,
                                                 std::shared_ptr<MethodChannel> displayChannel)
    : _displays(std::move(displayChannel))
    , _layout(preferences)
    , _prefs(preferences)
    , _bus(std::make_unique<CustomerDisplayBus>(std::move(windows), &_displays))
{
}

// Defined here because unique_ptr needs the complete bus type to delete it.
CustomerDisplayServices::~CustomerDisplayServices() = default;
