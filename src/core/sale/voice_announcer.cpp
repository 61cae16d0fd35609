/*
 * Speaks refund amounts by playing short recorded clips one after another. An amount is first
 * turned into a list of clip names that follows the Chinese reading of numbers, then queued behind
 * any announcement still under way. Each announcement holds a link that the next one waits for, so
 * two never overlap. A clip that fails or takes too long is logged and skipped, and the queue
 * moves on.
 */
#include "core/sale/voice_announcer.h"

#include "core/util/clock.h"
#include "platform/audio_player.h"
#include "platform/log.h"

#include <QCoroSignal>
#include <QPointer>

#include <cmath>

// Done once the announcement it stands for has been played.
class VoiceLink final : public QObject {
    Q_OBJECT
public:
    // Kept beside the signal because a signal emitted before anyone waits for it is lost; a late
    // waiter looks here first.
    bool done = false;
    void finish()
    {
        done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

namespace {

std::unique_ptr<VoiceAnnouncer> &shared()
{
    static std::unique_ptr<VoiceAnnouncer> instance;
    return instance;
}

QString digit(qint64 d)
{
    return QStringLiteral("n") + QString::number(d);
}

// One ending of a clip: the player's end, its error or the time limit, whichever comes first.
class ClipWait final : public QObject {
    Q_OBJECT
public:
    void settle(const QString &error)
    {
        // Only the first ending counts; a timeout or error that arrives after it is ignored.
        if (_settled)
            return;
        _settled = true;
        Q_EMIT done(error);
    }
Q_SIGNALS:
    void done(const QString &error);

private:
    bool _settled = false;
};

} // namespace

VoiceAnnouncer::VoiceAnnouncer(PlayerFactory factory, VornClock *clock, QObject *parent)
    : QObject(parent)
    , _factory(std::move(factory))
    , _clock(clock ? clock : &VornClock::system())
{
}

VoiceAnnouncer::~VoiceAnnouncer() = default;

VoiceAnnouncer &VoiceAnnouncer::instance()
{
    if (!shared())
        shared() = std::make_unique<VoiceAnnouncer>();
    return *shared();
}

void VoiceAnnouncer::setInstanceForTest(std::unique_ptr<VoiceAnnouncer> replacement)
{
    // Destroys the instance in place; its running announcements notice through their weak pointers
    // and stop. After null, instance() makes a fresh one.
    shared() = std::move(replacement);
}

QString VoiceAnnouncer::clipResource(const QString &clip)
{
    return QStringLiteral("qrc:/vorn/voice/") + clip + QStringLiteral(".mp3");
}

QStringList VoiceAnnouncer::_intToClips(qint64 n)
{
    // Above 万 the same reading applies to the part above it (120000: 十二万); the part below is
    // read in full, with one 零 for a run of zeros between the two.
    if (n >= 100000) {
        // Splits at 万 and reads both halves by the same rules: 120000 gives 12 and 0, so "ten",
        // "n2", "wan".
        const qint64 high = n / 10000;
        const qint64 low = n % 10000;
        QStringList out = _intToClips(high);
        out << QStringLiteral("wan");
        if (low > 0) {
            // A lower part under 1000 has a leading zero that must be heard: 100500 becomes "ten",
            // "wan", "n0", "n5", "hundred".
            if (low < 1000)
                out << QStringLiteral("n0");
            QStringList rest = _intToClips(low);
            // 一十 after a 零 is read in full (十万零一十), as 1010 is.
            if (low < 100 && low >= 10 && rest.first() == QLatin1String("ten"))
                rest.prepend(QStringLiteral("n1"));
            out << rest;
        }
        return out;
    }
    QStringList out;
    // Zeros are only noted, and spoken once when another digit follows. 1005 gives "n1",
    // "thousand", "n0", "n5", while the trailing zeros of 1500 stay silent.
    bool zeroPending = false;
    const QString digits = QString::number(n);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const qint64 d = digits.at(i).digitValue();
        const qsizetype p = digits.size() - 1 - i;
        if (d == 0) {
            zeroPending = true;
            continue;
        }
        if (p < 4) {
            if (zeroPending && !out.isEmpty())
                out << QStringLiteral("n0");
            // A leading ten is read without its one: 10 is "ten", but 1010 ends in "n1", "ten".
            if (p == 1 && d == 1 && out.isEmpty()) {
                out << QStringLiteral("ten");
            } else {
                out << digit(d);
                static const char *units[] = {nullptr, "ten", "hundred", "thousand"};
                if (p > 0)
                    out << QString::fromLatin1(units[p]);
            }
        } else {
            // Below 100000 at most one digit stands here, the ten-thousands, so it takes "wan"
            // directly.
            out << digit(d) << QStringLiteral("wan");
        }
        zeroPending = false;
    }
    return out;
}

QStringList VoiceAnnouncer::amountToClips(double amount)
{
    if (!std::isfinite(amount) || amount < 0)
        return {QStringLiteral("n0")};
    // Rounded to whole cents before splitting, since 0.29 * 100 is slightly below 29 in binary and
    // would lose a cent if cut.
    const qint64 cents = std::llround(amount * 100);
    const qint64 yuan = cents / 100;
    const qint64 fen = cents % 100;
    // Zero yuan needs its own clip, because _intToClips returns nothing for 0.
    QStringList out = yuan > 0 ? _intToClips(yuan) : QStringList{QStringLiteral("n0")};
    if (fen == 0)
        return out;
    out << QStringLiteral("dot");
    const qint64 tens = fen / 10;
    const qint64 ones = fen % 10;
    // Decimals are read digit by digit: 3.05 ends in "dot", "n0", "n5", and 3.50 in "dot", "n5"
    // with no final zero.
    if (tens > 0)
        out << digit(tens);
    else if (ones > 0)
        out << QStringLiteral("n0");
    if (ones > 0)
        out << digit(ones);
    return out;
}

QCoro::Task<> VoiceAnnouncer::announceRefund(double amount)
{
    QStringList clips{QStringLiteral("refund_ok"), QStringLiteral("amount_is")};
    clips << amountToClips(amount) << QStringLiteral("yuan");
    return _enqueue(clips);
}

QCoro::Task<> VoiceAnnouncer::_enqueue(QStringList clips)
{
    QPointer<VoiceAnnouncer> self(this);
    // The new link becomes the tail before the first suspension, so announcements play in the
    // order they were called. The shared pointers keep both links alive even if the announcer goes
    // away.
    const std::shared_ptr<VoiceLink> previous = _tail;
    const auto mine = std::make_shared<VoiceLink>();
    _tail = mine;
    if (previous && !previous->done)
        co_await qCoro(previous.get(), &VoiceLink::finished);
    if (self) {
        try {
            auto playing = _playAll(clips);
            co_await std::move(playing);
        } catch (const std::exception &e) {
            qCDebug(lcVorn).noquote() << QStringLiteral("[VoiceAnnouncer] 播放失败: ") + QString::fromUtf8(e.what());
        }
    }
    // Reached also after a caught exception or the announcer's end; without it everything queued
    // behind this link would wait forever.
    mine->finish();
}

QCoro::Task<> VoiceAnnouncer::_playAll(QStringList clips)
{
    QPointer<VoiceAnnouncer> self(this);
    for (const QString &clip : clips) {
        // The announcer may have been destroyed while the previous clip played.
        if (!self)
            co_return;
        auto playing = _playOne(clip);
        co_await std::move(playing);
    }
}

QCoro::Task<> VoiceAnnouncer::_playOne(QString clip)
{
    // Created with the first clip and kept for the later ones.
    if (!_player)
        _player = _factory ? _factory(this) : VornAudioPlayer::create(this);
    // Gathers every possible ending into one signal, and as the connections' context object it
    // takes them along when deleted, so an old clip's handlers do not fire for the next.
    auto *wait = new ClipWait;
    QPointer<ClipWait> guard(wait);
    VornClockTimer *limit = _clock->createTimer(wait);
    connect(_player, &VornAudioPlayer::finished, wait, [wait] { wait->settle(QString()); });
    connect(_player, &VornAudioPlayer::failed, wait, &ClipWait::settle);
    connect(limit, &VornClockTimer::timeout, wait, [wait] { wait->settle(QStringLiteral("no end within 3 s")); });
    connect(_player, &QObject::destroyed, wait, [wait] { wait->settle(QStringLiteral("player gone")); });
    limit->start(kClipLimit);
    // Connected first: a player may fail inside play().
    QMetaObject::invokeMethod(
        wait,
        [player = QPointer<VornAudioPlayer>(_player), clip] {
            // If the player is gone before this queued call runs, its destroyed signal ends the
            // wait instead.
            if (player)
                player->play(QUrl(clipResource(clip)));
        },
        Qt::QueuedConnection);
    // An empty text means the clip played to its end.
    const QString error = co_await qCoro(wait, &ClipWait::done);
    if (!error.isEmpty())
        qCDebug(lcVorn).noquote() << QStringLiteral("[VoiceAnnouncer] 切片 ") + clip + QStringLiteral(" 播放失败: ") +
                                         error;
    // Deleted later, not at once, because this code may still be running inside the object's own
    // signal.
    if (guard)
        guard->deleteLater();
}

#include "voice_announcer.moc"
