#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class VornAudioPlayer;
class VornClock;
class VoiceLink;

// Speaks amounts in Mandarin by playing recorded clips one after another ("voice/<clip>.mp3" among
// the application's resources). Announcements queue behind each other and never overlap; a clip
// that fails or never ends costs at most kClipLimit and a log line, nothing else.
class VoiceAnnouncer final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kClipLimit{3000};
    using PlayerFactory = std::function<VornAudioPlayer *(QObject *parent)>;

    // Without a factory the platform's player is used; without a clock the system clock.
    explicit VoiceAnnouncer(PlayerFactory factory = {}, VornClock *clock = nullptr, QObject *parent = nullptr);
    ~VoiceAnnouncer() override;

    // The one shared instance, made on first use.
    static VoiceAnnouncer &instance();
    // Puts another instance in place (tests); null goes back to a fresh one on next use.
    static void setInstanceForTest(std::unique_ptr<VoiceAnnouncer> replacement);

    // The refund phrase, the lead-in and the amount in yuan; ends when it has been played (or failed).
    QCoro::Task<> announceRefund(double amount);

    // The clips that read an amount: 12.5 → ten n2 dot n5 (十二点五).
    static QStringList amountToClips(double amount);
    static QString clipResource(const QString &clip);

private:
    static QStringList _intToClips(qint64 n);
    QCoro::Task<> _enqueue(QStringList clips);
    QCoro::Task<> _playAll(QStringList clips);
    QCoro::Task<> _playOne(QString clip);

    PlayerFactory _factory;
    VornClock *_clock;
    VornAudioPlayer *_player = nullptr;
    // The last announcement queued; the next one starts when it is done.
    std::shared_ptr<VoiceLink> _tail;
};
