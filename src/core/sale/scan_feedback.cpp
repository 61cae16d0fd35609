#include "core/sale/scan_feedback.h"

#include "core/util/async.h"

#include "core/util/clock.h"
#include "platform/log.h"

#include <QCoroProcess>
#include <QProcess>
#include <QScopeGuard>

namespace {

std::unique_ptr<ScanFeedback> &slot()
{
    static std::unique_ptr<ScanFeedback> shared;
    return shared;
}

// Writes BEL to the controlling terminal; without one the shell swallows the error and the ring
// is silent. The only command the till runs through a shell: fixed text, nothing of the user's.
const QString kBellScript = QStringLiteral("printf '\\a' > /dev/tty 2>/dev/null || true");

// An error text, or nothing when the ring went through.
QCoro::Task<std::optional<QString>> ring()
{
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), kBellScript});
    const int limit = int(ScanFeedback::kRingLimit.count());
    if (!co_await qCoro(process).waitForStarted(limit))
        co_return process.errorString();
    if (!co_await qCoro(process).waitForFinished(limit)) {
        process.kill();
        // Reaped without holding up the loop.
        co_await qCoro(process).waitForFinished(limit);
        co_return QStringLiteral("no answer within %1 ms").arg(limit);
    }
    co_return std::nullopt;
}

} // namespace

ScanFeedback::ScanFeedback(VornClock *clock)
    : _clock(clock ? clock : &VornClock::system())
    , _life(std::make_unique<AsyncLatch>())
{
}

ScanFeedback::~ScanFeedback() = default;

ScanFeedback &ScanFeedback::instance()
{
    if (!slot())
        slot() = std::make_unique<ScanFeedback>();
    return *slot();
}

void ScanFeedback::setInstanceForTest(std::unique_ptr<ScanFeedback> replacement)
{
    slot() = std::move(replacement);
}

void ScanFeedback::remember(const QString &code)
{
    _lastCode = code;
    _lastAtMs = _clock->steadyMs();
}

bool ScanFeedback::isDuplicate(const QString &code) const
{
    return _lastAtMs && _lastCode == code && _clock->steadyMs() - *_lastAtMs < kDuplicateWindow.count();
}

int ScanFeedback::ringsOf(ScanTone tone)
{
    switch (tone) {
    case ScanTone::ok: return 1;
    case ScanTone::duplicate: return 2;
    case ScanTone::fail: return 3;
    }
    return 1;
}

int &ScanFeedback::_ringing()
{
    static int count = 0;
    return count;
}

QCoro::Task<> ScanFeedback::play(ScanTone tone)
{
    ++_ringing();
    const auto done = qScopeGuard([] { --_ringing(); });
    // The gaps run on the clock of the instance that was in place when the ringing began.
    ScanFeedback &ringing = instance();
    VornClock *clock = ringing._clock;
    const QPointer<AsyncLatch> life(ringing._life.get());
    const int rings = ringsOf(tone);
    for (int i = 0; i < rings; ++i) {
        if (i > 0) {
            if (!life)
                co_return;
            AsyncLatch gap;
            VornClockTimer *timer = clock->createTimer(&gap);
            timer->setSingleShot(true);
            QObject::connect(timer, &VornClockTimer::timeout, &gap, &AsyncLatch::release);
            QObject::connect(life.data(), &QObject::destroyed, &gap, &AsyncLatch::release);
            timer->start(kRingGap);
            co_await qCoro(&gap, &AsyncLatch::released);
            if (!life)
                co_return;
        }
        const std::optional<QString> error = co_await ring();
        if (error) {
            qCDebug(lcVorn).noquote() << QStringLiteral("scan bell failed: ") + *error;
            co_return;
        }
    }
}
