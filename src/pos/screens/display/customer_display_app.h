#pragma once

#include "platform/window_manager.h"

#include <QWidget>

#include <memory>

class CustomerDisplayBootstrap;
class CustomerDisplayBus;
class ImageLoader;
class VornClock;

// The application shell of the customer-display role: dark, Chinese, and fed only through the
// display link; it has no session, API client or cart of its own. Its link and picture loader are
// its own, apart from the till's.
class CustomerDisplayApp final : public QWidget {
    Q_OBJECT
public:
    // Slides fill a screen, so they keep up to this many pixels on their longer side.
    static constexpr int kSlideMaxSide = 1920;

    explicit CustomerDisplayApp(std::shared_ptr<WindowManager> windows = nullptr, VornClock *clock = nullptr,
                                QWidget *parent = nullptr);
    ~CustomerDisplayApp() override;

    CustomerDisplayBus *bus() const { return _bus; }
    CustomerDisplayBootstrap *bootstrap() const { return _bootstrap; }

private:
    std::unique_ptr<ImageLoader> _images;
    CustomerDisplayBus *_bus;
    CustomerDisplayBootstrap *_bootstrap;
};
