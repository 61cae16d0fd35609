#include "platform/audio_player.h"

#include "platform/module_loader.h"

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
        // Queued, so a caller may connect to failed() right after play() returns; destroying the
        // player first drops the call.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT failed(_why); }, Qt::QueuedConnection);
    }
    void stop() override {}

private:
    QString _why;
};

} // namespace

VornAudioPlayer *VornAudioPlayer::create(QObject *parent)
{
    struct Loaded {
        VornAudioModule *module = nullptr;
        QString why;
    };
    // Static, so a failed load is remembered too and later calls reuse its reason.
    static const Loaded loaded = [] {
        Loaded l;
        l.module = vornLoadModule<VornAudioModule>(QStringLiteral("vorn_audio_qt"), &l.why);
        return l;
    }();
    if (loaded.module)
        return loaded.module->createPlayer(parent);
    return new SilentAudioPlayer(QStringLiteral("audio backend unavailable: ") + loaded.why, parent);
}
