/*
 * Emits released() on the first release() only; the flag is set before emitting, so a re-entrant
 * call returns at once.
 */
#include "core/util/async.h"

void AsyncLatch::release()
{
    if (_released)
        return;
    _released = true;
    Q_EMIT released();
}
