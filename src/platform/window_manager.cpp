/*
 * Fails each asynchronous window call by throwing inside a coroutine, so the error surfaces when
 * the returned task is awaited.
 */
#include "platform/window_manager.h"

namespace {

[[noreturn]] void unavailable()
{
    throw WindowManagerError("no multi-window manager is installed");
}

} // namespace

QCoro::Task<WindowController> UnavailableWindowManager::currentController()
{
    unavailable();
    // Not reached, but co_return makes this function a coroutine; without it the exception would
    // leave the call directly.
    co_return {};
}

QCoro::Task<WindowController> UnavailableWindowManager::createWindow(QString, bool)
{
    unavailable();
    co_return {};
}

QCoro::Task<> UnavailableWindowManager::show(QString)
{
    unavailable();
    co_return;
}

QCoro::Task<QString> UnavailableWindowManager::invokeMethod(QString, QString, QString)
{
    unavailable();
    co_return {};
}

QCoro::Task<QList<WindowController>> UnavailableWindowManager::allWindows()
{
    unavailable();
    co_return {};
}
