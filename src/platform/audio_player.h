#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// Plays one sound at a time. Every play() ends in exactly one of finished() or failed(), also on a
// machine without an audio output (failed at once). The Qt Multimedia backend lives in a module of
// its own, loaded on the first create(), so the till does not map the media stack at start-up.
class VornAudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Plays the source (a file, or a resource under ":/"), replacing whatever plays now.
    virtual void play(const QUrl &source) = 0;
    virtual void stop() = 0;

    // The platform's player; one that fails every sound when the backend cannot be loaded.
    static VornAudioPlayer *create(QObject *parent);

Q_SIGNALS:
    void finished();
    void failed(const QString &error);
};

// What the backend module exports. Its plug-in id carries the version of this interface and of
// VornAudioPlayer: raise it with any change to them, so that a module built before is refused.
class VornAudioModule {
public:
    virtual ~VornAudioModule() = default;
    virtual VornAudioPlayer *createPlayer(QObject *parent) = 0;
};
#define VornAudioModule_iid "com.quorvel.pos.AudioPlayer/1"
Q_DECLARE_INTERFACE(VornAudioModule, VornAudioModule_iid)
