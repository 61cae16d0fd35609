/*
 * Turns the event loop by hand for tests and records log messages through a process-wide handler.
 * Captures share one list and one saved handler under a mutex: the first installs the handler, and
 * the last to go restores the earlier one.
 */
#include "test_support.h"

#include <QLoggingCategory>
#include <QMutex>

namespace testing {

void await(QCoro::Task<> task, int limitMs)
{
    // Wrapped to yield a bool because the template keeps its result in a std::optional, which
    // cannot hold void.
    await(
        [](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)),
        limitMs);
}

void settle()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        // Deferred deletes are asked for by type, since a plain sendPostedEvents() can leave them
        // queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

namespace {

QMutex captureLock;
QStringList captured;
QtMessageHandler previous = nullptr;
int captureDepth = 0;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "vorn") == 0) {
        QMutexLocker lock(&captureLock);
        captured << message;
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&captureLock);
    // A nested capture keeps the lines gathered so far; only the step from 0 to 1 clears them.
    if (captureDepth++ == 0) {
        captured.clear();
        previous = qInstallMessageHandler(capture);
    }
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&captureLock);
    if (--captureDepth == 0)
        qInstallMessageHandler(previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&captureLock);
    return captured;
}

int LogCapture::count(const QString &prefix) const
{
    int n = 0;
    // lines() takes the non-recursive lock itself, so holding it here would deadlock.
    for (const QString &line : lines()) {
        if (line.startsWith(prefix))
            ++n;
    }
    return n;
}

} // namespace testing
