/*
 * Holds one pending action and a single-shot timer that each run() restarts.
 */
#include "ui/components/vorn_debouncer.h"

VornDebouncer::VornDebouncer(std::chrono::milliseconds delay, QObject *parent)
    : QObject(parent)
{
    _timer.setSingleShot(true);
    _timer.setInterval(delay);
    connect(&_timer, &QTimer::timeout, this, [this] {
        auto action = std::move(_action);
        // Cleared before the call, so that an action calling run() again keeps its new entry.
        _action = {};
        if (action)
            action();
    });
}

void VornDebouncer::run(std::function<void()> action)
{
    _action = std::move(action);
    _timer.start();
}

void VornDebouncer::cancel()
{
    _timer.stop();
    _action = {};
}
