#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <QTest>

#include <exception>
#include <optional>

namespace testing {

// Runs a task to its end on a local event loop, with a hard limit so a hung coroutine fails the
// test instead of hanging it. Rethrows what the task threw (QCoro::waitFor would hang instead).
template <typename T>
T await(QCoro::Task<T> task, int limitMs = 30000)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T> *v, std::exception_ptr *e, bool *d) -> QCoro::Task<> {
        try {
            v->emplace(co_await std::move(t));
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
    }(std::move(task), &value, &error, &done);
    QDeadlineTimer deadline(limitMs);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!done)
        qFatal("task did not finish within %d ms", limitMs);
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

void await(QCoro::Task<> task, int limitMs = 30000);

// Runs what is queued on the event loop now, and what that queues in turn for a few rounds: posted
// calls, deferred deletes, finished coroutines resuming. It lets no time pass on purpose, so "nothing
// happened" is checked against the clock a test moves, not against a real wait.
void settle();

// Collects the messages of the "vorn" log category while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    int count(const QString &prefix) const;
};

} // namespace testing
