/*
 * Keeps one action and one single-shot timer; run() replaces the action and restarts the wait, so
 * a burst of calls ends in one execution.
 */
#include "ui/components/vorn_debouncer.h"

#include "core/util/clock.h"

VornDebouncer::VornDebouncer(std::chrono::milliseconds delay, QObject *parent, VornClock *clock)
    : QObject(parent)
    , _delay(delay)
    , _timer((clock ? clock : &VornClock::system())->createTimer(this))
{
    _timer->setSingleShot(true);
    connect(_timer, &VornClockTimer::timeout, this, [this] {
        // Taken out and cleared before the call, so an action that calls run() again keeps its
        // newly stored successor.
        auto action = std::move(_action);
        _action = {};
        if (action)
            action();
    });
}

void VornDebouncer::run(std::function<void()> action)
{
    _action = std::move(action);
    _timer->start(_delay);
}

void VornDebouncer::cancel()
{
    _timer->stop();
    _action = {};
}

bool VornDebouncer::isPending() const
{
    return _timer->isActive();
}
