#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class VornClock;
class VornClockTimer;

// Runs the latest action once the delay has passed since the latest run(); cancel() drops it.
class VornDebouncer final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDelay{300};

    // Clock null means the system clock.
    explicit VornDebouncer(std::chrono::milliseconds delay = kDefaultDelay, QObject *parent = nullptr,
                           VornClock *clock = nullptr);

    void run(std::function<void()> action);
    void cancel();
    bool isPending() const;

private:
    std::chrono::milliseconds _delay;
    VornClockTimer *_timer;
    std::function<void()> _action;
};
