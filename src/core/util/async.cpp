/*
 * A latch that signals at most once, and a coroutine that uses one to resume through the event
 * loop.
 */
#include "core/util/async.h"

void AsyncLatch::release()
{
    if (_released)
        return;
    _released = true;
    Q_EMIT released();
}

namespace vasync {

QCoro::Task<> nextTurn()
{
    AsyncLatch turn;
    QMetaObject::invokeMethod(&turn, &AsyncLatch::release, Qt::QueuedConnection);
    co_await qCoro(&turn, &AsyncLatch::released);
}

} // namespace vasync
