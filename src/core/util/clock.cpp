/*
 * Gives timed code two interchangeable clocks: one on the system's time and QTimer, one whose time
 * moves only when told to. Both hand out timers that report through the same timeout signal and
 * belong to the parent given. The manual clock keeps just weak pointers to its timers, and advance
 * steps through their due times, firing each with the clock set to that moment.
 */
#include "core/util/clock.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

class _SystemTimer final : public VornClockTimer {
public:
    explicit _SystemTimer(QObject *parent)
        : VornClockTimer(parent)
    {
        // Precise: a coarse timer may fire a few percent early, and a back-off or a toast's three
        // seconds are promises.
        _timer.setTimerType(Qt::PreciseTimer);
        connect(&_timer, &QTimer::timeout, this, &VornClockTimer::timeout);
    }
    void start(std::chrono::milliseconds interval) override
    {
        // The base class setter only stores the flag, so a change while the timer runs counts from
        // the next start.
        _timer.setSingleShot(_singleShot);
        _timer.start(interval);
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }
    std::chrono::milliseconds interval() const override { return _timer.intervalAsDuration(); }

private:
    QTimer _timer;
};

class _SystemClock final : public VornClock {
public:
    _SystemClock() { _steady.start(); }
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 steadyMs() const override { return _steady.elapsed(); }
    VornClockTimer *createTimer(QObject *parent) override { return new _SystemTimer(parent); }

private:
    QElapsedTimer _steady;
};

} // namespace

// Kept out of the unnamed namespace: the friend declaration in VornManualClock names a global
// class, and start reads the clock's private _now.
class _ManualTimer final : public VornClockTimer {
public:
    _ManualTimer(VornManualClock *clock, QObject *parent)
        : VornClockTimer(parent)
        , _clock(clock)
    {
    }
    void start(std::chrono::milliseconds interval) override
    {
        _interval = interval;
        _due = _clock->_now + std::max<qint64>(0, interval.count());
        _active = true;
    }
    void stop() override { _active = false; }
    bool isActive() const override { return _active; }
    std::chrono::milliseconds interval() const override { return _interval; }

    qint64 due() const { return _due; }
    void fire()
    {
        // State changes before the signal, so a slot that restarts or stops the timer has the last
        // word. The step of at least 1 ms keeps a periodic timer of interval 0 from holding
        // advance in an endless loop.
        if (_singleShot)
            _active = false;
        else
            _due += std::max<qint64>(1, _interval.count());
        Q_EMIT timeout();
    }

private:
    VornManualClock *_clock;
    std::chrono::milliseconds _interval{0};
    qint64 _due = 0;
    bool _active = false;
};

VornClock &VornClock::system()
{
    static _SystemClock clock;
    return clock;
}

QCoro::Task<> VornClock::sleep(std::chrono::milliseconds ms)
{
    QObject holder;
    VornClockTimer *timer = createTimer(&holder);
    timer->setSingleShot(true);
    timer->start(ms);
    co_await qCoro(timer, &VornClockTimer::timeout);
}

VornManualClock::VornManualClock(qint64 startMs)
    : _start(startMs)
    , _now(startMs)
{
}

VornManualClock::~VornManualClock() = default;

VornClockTimer *VornManualClock::createTimer(QObject *parent)
{
    auto *timer = new _ManualTimer(this, parent);
    _timers.emplace_back(timer);
    return timer;
}

std::optional<qint64> VornManualClock::nextDueMs() const
{
    std::optional<qint64> next;
    for (const auto &t : _timers) {
        const auto *m = static_cast<const _ManualTimer *>(t.data());
        if (m && m->isActive() && (!next || m->due() < *next))
            next = m->due();
    }
    return next;
}

void VornManualClock::setNowMs(qint64 ms)
{
    // Moving back leaves due times alone: set from 1000 to 400, a timer due at 1500 has 1100 ms to
    // wait.
    if (ms > _now)
        advance(std::chrono::milliseconds(ms - _now));
    else
        _now = ms;
}

void VornManualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = _now + std::max<qint64>(0, by.count());
    for (;;) {
        // The search starts afresh after each firing, because a slot may start, stop, create or
        // destroy timers. From 0, a 100 ms periodic timer advanced by 250 fires at 100 and 200 and
        // is next due at 300.
        std::erase_if(_timers, [](const QPointer<VornClockTimer> &t) { return t.isNull(); });
        _ManualTimer *next = nullptr;
        qint64 nextDue = std::numeric_limits<qint64>::max();
        for (const auto &t : _timers) {
            auto *m = static_cast<_ManualTimer *>(t.data());
            // The strict comparison lets the timer created first win when due times are equal.
            if (m->isActive() && m->due() <= target && m->due() < nextDue) {
                next = m;
                nextDue = m->due();
            }
        }
        if (!next)
            break;
        _now = std::max(_now, nextDue);
        next->fire();
    }
    _now = target;
}
