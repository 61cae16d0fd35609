// The Qt Multimedia backend of the platform audio player, built as a module loaded on first use.
#include "platform/audio_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Emits at most one finished() or failed() for a play(): player signals and early failures alike
// end in _end(), which lets only the first through.
class QtAudioPlayer final : public VornAudioPlayer {
public:
    explicit QtAudioPlayer(QObject *parent)
        : VornAudioPlayer(parent)
        , _player(new QMediaPlayer(this))
        , _output(new QAudioOutput(this))
    {
        _player->setAudioOutput(_output);
        connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                _end(QString());
            else if (status == QMediaPlayer::InvalidMedia)
                _end(QStringLiteral("invalid media"));
        });
        connect(_player, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &message) { _end(message); });
    }

    void play(const QUrl &source) override
    {
        _pending = true;
        // Without an output nothing would ever end the sound: fail at once.
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            // Put off to the event loop, so that failed() is not emitted while the caller is still
            // inside play().
            QTimer::singleShot(0, this, [this] { _end(QStringLiteral("no audio output")); });
            return;
        }
        const QUrl file = _playable(source);
        if (file.isEmpty()) {
            QTimer::singleShot(0, this, [this, source] { _end(QStringLiteral("cannot read ") + source.toString()); });
            return;
        }
        _player->stop();
        _player->setSource(file);
        _player->play();
    }

    void stop() override
    {
        // Cleared before the player stops, so that whatever the player signals from here on is
        // dropped: a stopped sound neither finishes nor fails.
        _pending = false;
        _player->stop();
    }

private:
    void _end(const QString &error)
    {
        // One bad file can bring both InvalidMedia and errorOccurred; the second finds nothing
        // pending.
        if (!_pending)
            return;
        // Cleared before the signal: a slot may call play() again, and clearing afterwards would
        // wipe the flag of that new sound.
        _pending = false;
        if (error.isEmpty())
            Q_EMIT finished();
        else
            Q_EMIT failed(error);
    }

    // GStreamer reads files, not resources: a resource is copied out once into the cache.
    static QUrl _playable(const QUrl &source)
    {
        if (source.scheme() != QLatin1String("qrc") && !source.toString().startsWith(QLatin1String(":/")))
            return source;
        // Both spellings of a resource become the form QFile opens: qrc:/sounds/ok.wav turns into
        // :/sounds/ok.wav.
        const QString resource =
            source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path() : source.toString();
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/sounds");
        // The leading ":/" goes and slashes become underscores, so :/sounds/ok.wav is kept as
        // sounds_ok.wav, flat in the folder.
        const QString target =
            folder + QLatin1Char('/') + QString(resource).remove(0, 2).replace(QLatin1Char('/'), QLatin1Char('_'));
        QFile in(resource);
        // A copy of another size, such as one cut short, is replaced. The old file goes first
        // because QFile::copy() does not overwrite.
        if (!QFile::exists(target) || QFileInfo(target).size() != in.size()) {
            QDir().mkpath(folder);
            QFile::remove(target);
            if (!in.copy(target))
                return {};
        }
        return QUrl::fromLocalFile(target);
    }

    QMediaPlayer *_player;
    QAudioOutput *_output;
    bool _pending = false;
};

} // namespace

class QtAudioModule final : public QObject, public VornAudioModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VornAudioModule_iid)
    Q_INTERFACES(VornAudioModule)

public:
    VornAudioPlayer *createPlayer(QObject *parent) override { return new QtAudioPlayer(parent); }
};

#include "audio_player_qt.moc"
