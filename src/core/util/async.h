#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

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

// Waits for task at most limit. Gives its value, nothing when the limit came first (the work goes on
// unobserved), and rethrows what the task threw.
template <typename T>
QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto latch = std::make_unique<AsyncLatch>();
    _settle<T>(std::move(task), outcome, QPointer<AsyncLatch>(latch.get()));
    if (!latch->isReleased()) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, latch.get(), &AsyncLatch::release);
        timer.start(limit);
        co_await qCoro(latch.get(), &AsyncLatch::released);
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(outcome->value);
}

} // namespace vasync
