#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class AsyncLatch;
class VornClock;

enum class ScanTone { ok, duplicate, fail };

// What the till does after a scan besides the cart: rings the terminal bell (once for ok, twice for
// a duplicate, three times for a failure) and remembers the last code added, so that the same code
// scanned again within 1.5 s is taken for an accidental second scan.
class ScanFeedback final {
public:
    static constexpr std::chrono::milliseconds kDuplicateWindow{1500};
    static constexpr std::chrono::milliseconds kRingLimit{300};
    static constexpr std::chrono::milliseconds kRingGap{110};

    // Clock null means the system clock.
    explicit ScanFeedback(VornClock *clock = nullptr);
    ~ScanFeedback();
    ScanFeedback(const ScanFeedback &) = delete;
    ScanFeedback &operator=(const ScanFeedback &) = delete;

    // The one shared instance, made on first use.
    static ScanFeedback &instance();
    // Puts another instance in place (tests); null goes back to a fresh one on next use.
    static void setInstanceForTest(std::unique_ptr<ScanFeedback> replacement);

    void remember(const QString &code);
    bool isDuplicate(const QString &code) const;

    // Rings the bell; finishes when the last ring has, the rings kRingGap apart on the shared
    // instance's clock. An instance replaced meanwhile (with the clock it was given) ends the ringing. Never blocks the event loop; a missing or hanging bell command is logged and
    // ends the ringing, nothing else.
    static QCoro::Task<> play(ScanTone tone);

    static int ringsOf(ScanTone tone);
    // How many ringings are still under way (a test waits for them before the event loop ends).
    static int ringingNow() { return _ringing(); }

private:
    static int &_ringing();

    VornClock *_clock;
    // Gone with this instance: ringing that started on it stops before touching its clock again.
    std::unique_ptr<AsyncLatch> _life;
    std::optional<QString> _lastCode;
    std::optional<qint64> _lastAtMs;
};
