/*
 * Turns request outcomes into an up or down state, held as nothing more than the start time of the
 * outage. Ordinary requests and the probe's own both end in note(), which runs the two timers for
 * as long as the outage lasts.
 */
#include "core/session/vorn_server_reachability.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "platform/log.h"

#include <QPointer>

#include <algorithm>

VornServerReachability::VornServerReachability(VornApiClient *api, VornClock *clock, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _clock(clock ? clock : &VornClock::system())
    , _minuteTimer(_clock->createTimer(this))
    , _probeTimer(_clock->createTimer(this))
{
    connect(api, &VornApiClient::serverReached, this, &VornServerReachability::note);
    connect(_minuteTimer, &VornClockTimer::timeout, this, &VornServerReachability::changed);
    connect(_probeTimer, &VornClockTimer::timeout, this, [this] { _probe(); });
}

int VornServerReachability::minutesDown() const
{
    if (!_downSinceMs)
        return 0;
    // Rounded down: 119999 ms gives 1. The max gives 0 when the clock reads earlier than the
    // start.
    return int(std::max<qint64>(0, _clock->nowMs() - *_downSinceMs) / kMinute.count());
}

void VornServerReachability::note(bool reached)
{
    // Repeated failures stop here, so they neither move the start time nor restart the timers.
    if (reached == !isDown())
        return;
    if (reached) {
        _downSinceMs.reset();
        _minuteTimer->stop();
        _probeTimer->stop();
        qCDebug(lcVorn) << "server reachable again";
    } else {
        _downSinceMs = _clock->nowMs();
        // Periodic from the first failure: each tick is one more whole minute.
        _minuteTimer->start(kMinute);
        _probeTimer->start(kProbeEvery);
        qCDebug(lcVorn) << "server unreachable";
    }
    Q_EMIT changed();
}

QCoro::Task<> VornServerReachability::_probe()
{
    // A tick that comes while the last probe is still out is dropped.
    if (_probing)
        co_return;
    QPointer<VornServerReachability> self(this);
    _probing = true;
    // One attempt: its outcome reaches note() through the client like any other request's.
    ApiGetOptions once;
    once.retry = false;
    auto asking = _api->get(ApiPaths::bootstrap, {}, once);
    // The object can be destroyed during this wait, hence the test of self before _probing is
    // touched.
    co_await std::move(asking);
    if (self)
        _probing = false;
}
