#include "platform/audio_player.h"

#include "platform/module_loader.h"

#include <QTimer>

namespace {

// Stands in when the backend cannot be loaded: every sound fails, on the next turn of the loop.
class SilentAudioPlayer final : public VornAudioPlayer {
public:
    SilentAudioPlayer(QString why, QObject *parent)
        : VornAudioPlayer(parent)
        , _why(std::move(why))
    {
    }
    void play(const QUrl &) override
    {
        QTimer::singleShot(0, this, [this] { Q_EMIT failed(_why); });
    }
    void stop() override {}

private:
    QString _why;
};

} // namespace

VornAudioPlayer *VornAudioPlayer::create(QObject *parent)
{
    static const auto factory = reinterpret_cast<VornAudioPlayerFactory>(
        vornResolveModule(QStringLiteral("vorn_audio_qt"), "vorn_create_audio_player"));
    if (factory)
        return factory(parent);
    return new SilentAudioPlayer(QStringLiteral("audio backend unavailable"), parent);
}
