#include "platform/audio_player.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QTimer>

#include <dlfcn.h>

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

// The folder this library was loaded from: the backend module is built beside it.
QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&VornAudioPlayer::create), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

} // namespace

VornAudioPlayer *VornAudioPlayer::create(QObject *parent)
{
    static VornAudioPlayerFactory factory = []() -> VornAudioPlayerFactory {
        QLibrary module(QDir(ownFolder()).filePath(QStringLiteral("vorn_audio_qt")));
        auto make = reinterpret_cast<VornAudioPlayerFactory>(module.resolve("vorn_create_audio_player"));
        if (!make)
            qCWarning(lcVorn).noquote() << "[Audio] backend unavailable:" << module.errorString();
        return make;
    }();
    if (factory)
        return factory(parent);
    return new SilentAudioPlayer(QStringLiteral("audio backend unavailable"), parent);
}
