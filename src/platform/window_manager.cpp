#include "platform/window_manager.h"

QCoro::Task<WindowController> UnavailableWindowManager::currentController()
{
    throw WindowManagerError("no multi-window manager is installed");
    co_return {};
}
