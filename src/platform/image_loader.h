#pragma once

#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

class PictureFetcher;

// Thumbnails and other pictures the server names, loaded once and kept: decoded pictures in a
// memory cache, answers in a disk cache. Relative paths ("/api/thumbs/1.svg") are read against the
// server's origin. Downloads are asynchronous and decoding runs on a worker thread, so nothing here
// blocks the UI; concurrent requests for the same picture share one download.
class ImageLoader final : public QObject {
    Q_OBJECT
public:
    enum class State { none, loading, ready, failed };
    struct Result {
        QImage image;
        QString error;
        bool ok() const { return error.isEmpty() && !image.isNull(); }
    };

    static constexpr qint64 kMaxBytes = 8LL * 1024 * 1024;
    // Pictures larger than this on either side are scaled down while decoding.
    static constexpr int kMaxSide = 512;
    static constexpr qint64 kMemoryCacheKb = 48 * 1024;

    // The disk cache lives in cacheDir, or under the application's cache folder when it is empty.
    explicit ImageLoader(const QString &cacheDir = QString(), QObject *parent = nullptr);
    ~ImageLoader() override;

    // The API base URL ("http://127.0.0.1:8787/api"); relative paths go to its origin.
    void setServerBaseUrl(const QString &apiBaseUrl);
    // The absolute http(s) URL of a picture, or an invalid URL when it cannot be loaded.
    QUrl resolve(const QString &url) const;
    // The key the loader keeps a picture under and announces it with.
    QString key(const QString &url) const { return resolve(url).toString(); }

    State state(const QString &url) const;
    // The decoded picture from the memory cache; null when not (yet) there.
    QImage image(const QString &url) const;
    // Starts loading unless the picture is cached, failed before or already on its way; settled()
    // follows when it is done.
    void request(const QString &url);
    // Waits for the picture; a failing URL or an answer that is not a picture gives an error.
    QCoro::Task<Result> load(QString url);

    int downloadsStarted() const { return _downloadsStarted; }
    // Full-screen pictures (the customer display's slides) keep more pixels than thumbnails.
    void setMaxSide(int side) { _maxSide = side; }

Q_SIGNALS:
    // The picture under this key is ready or has failed.
    void settled(const QString &key);

private:
    PictureFetcher *_fetcher();
    void _decode(const QString &key, QByteArray bytes);
    void _settle(const QString &key, const QImage &image, const QString &error);

    QString _cacheDir;
    // Made on the first download: the network is not loaded for a screen without pictures.
    PictureFetcher *_pictures = nullptr;
    QUrl _origin;
    QCache<QString, QImage> _memory;
    QHash<QString, QString> _failed;
    QHash<QString, bool> _inFlight;
    QThreadPool _pool;
    int _downloadsStarted = 0;
    int _maxSide = kMaxSide;
};
