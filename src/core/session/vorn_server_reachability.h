#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

class VornApiClient;
class VornClock;
class VornClockTimer;

// Whether the back-office server answers, as the till's own requests find it: the API client reports
// every attempt here. Down from the first attempt whose outcome nobody knows (no answer, a time-out,
// a 5xx) until the first one the server answers. While down it asks the server itself every
// kProbeEvery, so that it comes back without the cashier doing anything.
class VornServerReachability final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kProbeEvery{30000};
    static constexpr std::chrono::milliseconds kMinute{60000};

    explicit VornServerReachability(VornApiClient *api, VornClock *clock = nullptr, QObject *parent = nullptr);

    bool isDown() const { return _downSinceMs.has_value(); }
    // When the first failure of this outage was seen, on the clock.
    std::optional<qint64> downSinceMs() const { return _downSinceMs; }
    // Whole minutes since then; 0 while the server answers.
    int minutesDown() const;

    // One attempt's outcome: whether the server answered it.
    void note(bool reached);

Q_SIGNALS:
    // Down, back, and each whole minute of an outage.
    void changed();

private:
    QCoro::Task<> _probe();

    VornApiClient *_api;
    VornClock *_clock;
    VornClockTimer *_minuteTimer;
    VornClockTimer *_probeTimer;
    std::optional<qint64> _downSinceMs;
    bool _probing = false;
};
