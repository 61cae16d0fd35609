#pragma once

#include "core/util/clock.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// Released once, by whichever comes first: the awaited work or its time limit.
class AsyncLatch final : public QObject {
    Q_OBJECT
public:
    bool isReleased() const { return _released; }
    void release();

Q_SIGNALS:
    void released();

private:
    bool _released = false;
};

namespace vasync {

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> _settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome, QPointer<AsyncLatch> latch)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    if (latch)
        latch->release();
}

// Waits for task at most limit of the clock's time. Gives its value, nothing when the limit came
// first (the work goes on unobserved), and rethrows what the task threw.
template <typename T>
QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, std::chrono::milliseconds limit,
                                          VornClock &clock = VornClock::system())
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto latch = std::make_unique<AsyncLatch>();
    _settle<T>(std::move(task), outcome, QPointer<AsyncLatch>(latch.get()));
    if (!latch->isReleased()) {
        VornClockTimer *timer = clock.createTimer(latch.get());
        timer->setSingleShot(true);
        QObject::connect(timer, &VornClockTimer::timeout, latch.get(), &AsyncLatch::release);
        timer->start(limit);
        co_await qCoro(latch.get(), &AsyncLatch::released);
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(outcome->value);
}

// Resumes on a later turn of the event loop, once what is queued now has run: "after the caller's
// code", not after any time. No clock is involved, so no test has to move one.
QCoro::Task<> nextTurn();

} // namespace vasync
