/*
 * Builds the shell in the order its parts need: the picture loader and the bus first, then the
 * bootstrap widget, which borrows both and fills the window.
 */
#include "pos/screens/display/customer_display_app.h"

#include "platform/image_loader.h"
#include "pos/screens/display/customer_display_screen.h"
#include "pos/state/display/customer_display_bus.h"

#include <QVBoxLayout>

CustomerDisplayApp::CustomerDisplayApp(std::shared_ptr<WindowManager> windows, VornClock *clock, QWidget *parent)
    : QWidget(parent)
    , _images(std::make_unique<ImageLoader>())
    , _bus(new CustomerDisplayBus(windows, nullptr, clock, this))
{
    setObjectName(QStringLiteral("customerDisplayApp"));
    setFocusPolicy(Qt::NoFocus);
    _images->setMaxSide(kSlideMaxSide);
    _bootstrap = new CustomerDisplayBootstrap(std::move(windows), _bus, _images.get(), clock, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_bootstrap);
}

// Left to QWidget, the child bootstrap would be deleted only after the _images member is gone.
CustomerDisplayApp::~CustomerDisplayApp()
{
    // The screens go before the loader they draw from.
    delete _bootstrap;
}
