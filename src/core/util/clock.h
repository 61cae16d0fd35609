#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VornClockTimer;

// The one source of "now" and of timers for everything timed (scanner gaps, QR expiry, return
// windows, the display watch, token lifetimes). Production code uses VornClock::system(); tests pass
// a VornManualClock and move time with advance() instead of sleeping.
class VornClock {
public:
    virtual ~VornClock() = default;

    // Wall-clock time in milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;
    // Monotonic milliseconds, for measuring gaps; never jumps back.
    virtual qint64 steadyMs() const = 0;
    // A timer driven by this clock, owned by parent.
    virtual VornClockTimer *createTimer(QObject *parent) = 0;

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    qint64 nowSecs() const { return nowMs() / 1000; }

    // Resumes after ms of this clock's time.
    QCoro::Task<> sleep(std::chrono::milliseconds ms);

    static VornClock &system();
};

// A QTimer-like timer whose time comes from its clock: start, stop, single-shot or periodic.
class VornClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual std::chrono::milliseconds interval() const = 0;
    void setSingleShot(bool singleShot) { _singleShot = singleShot; }
    bool isSingleShot() const { return _singleShot; }

Q_SIGNALS:
    void timeout();

protected:
    bool _singleShot = false;
};

// Time that stands still until a test moves it. Timers due within an advance fire in order of their
// due time, each with "now" set to that time, so periodic timers fire once per period passed.
class VornManualClock final : public VornClock {
public:
    explicit VornManualClock(qint64 startMs = 1'800'000'000'000);
    ~VornManualClock() override;

    qint64 nowMs() const override { return _now; }
    qint64 steadyMs() const override { return _now - _start; }
    VornClockTimer *createTimer(QObject *parent) override;

    void advance(std::chrono::milliseconds by);
    void setNowMs(qint64 ms);
    // When the earliest running timer of this clock fires; none while no timer runs. A test reads
    // from it that nothing is due before a moment, without letting that moment come.
    std::optional<qint64> nextDueMs() const;

private:
    friend class _ManualTimer;
    qint64 _start;
    qint64 _now;
    std::vector<QPointer<VornClockTimer>> _timers;
};
