/*
 * Downloads pictures, decodes them on worker threads and keeps the results in memory. A request is
 * resolved to an absolute address, whose text is the key for the ready, failed and in-flight
 * records. The fetched bytes go to _decode() on the pool, which posts back to _settle(); that
 * updates the records and emits settled(). Those records are handled on the loader's own thread,
 * without locks. load() wraps the same path for coroutines by waiting for that signal.
 */
#include "platform/image_loader.h"

#include "platform/net.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QDir>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>

namespace {

const QString kNotAPicture = QStringLiteral("不是图片");
const QString kBadAddress = QStringLiteral("图片地址无效");

} // namespace

ImageLoader::ImageLoader(const QString &cacheDir, QObject *parent)
    : QObject(parent)
    , _cacheDir(cacheDir)
    , _memory(kMemoryCacheKb)
{
    // At most two pictures are decoded at a time.
    _pool.setMaxThreadCount(2);
}

PictureFetcher *ImageLoader::_fetcher()
{
    // Created on first need, so a loader that never downloads sets up no network or disk cache.
    if (!_pictures) {
        const QString dir = _cacheDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                                      QStringLiteral("/images")
                                                : _cacheDir;
        _pictures = VornNet::createPictureFetcher(dir, this);
    }
    return _pictures;
}

ImageLoader::~ImageLoader()
{
    // A decode still running would post its result to this object.
    _pool.clear();
    // Queued jobs were dropped above; this blocks until the running ones end. Results they have
    // already posted are discarded by Qt along with the object.
    _pool.waitForDone();
}

void ImageLoader::setServerBaseUrl(const QString &apiBaseUrl)
{
    const QUrl base(apiBaseUrl);
    // Only scheme, host and port are kept. With a base path of "/api/v1", the picture "img/a.png"
    // therefore resolves to "/img/a.png" on that server.
    QUrl origin;
    origin.setScheme(base.scheme());
    origin.setHost(base.host());
    origin.setPort(base.port());
    _origin = origin;
}

QUrl ImageLoader::resolve(const QString &url) const
{
    const QString text = url.trimmed();
    if (text.isEmpty())
        return {};
    QUrl u(text);
    if (u.isRelative()) {
        if (!_origin.isValid() || _origin.host().isEmpty())
            return {};
        QUrl rooted = _origin;
        // Parsed again to separate path and query: "img/a.png?v=2" gives the path "/img/a.png" and
        // the query "v=2". Set as a path in one piece, the question mark would be encoded.
        const QUrl rel(text.startsWith(QLatin1Char('/')) ? text : QLatin1Char('/') + text);
        rooted.setPath(rel.path());
        rooted.setQuery(rel.query());
        u = rooted;
    }
    // Only pictures from a web server: a row must never make the till read a local file.
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || u.host().isEmpty())
        return {};
    return u;
}

ImageLoader::State ImageLoader::state(const QString &url) const
{
    const QString k = key(url);
    if (k.isEmpty())
        return State::failed;
    // A picture evicted from memory is in none of the three records, so it falls through to none
    // and can be requested again.
    if (_memory.contains(k))
        return State::ready;
    if (_failed.contains(k))
        return State::failed;
    if (_inFlight.contains(k))
        return State::loading;
    return State::none;
}

QImage ImageLoader::image(const QString &url) const
{
    if (const QImage *img = _memory.object(key(url)))
        return *img;
    return {};
}

void ImageLoader::request(const QString &url)
{
    const QUrl target = resolve(url);
    const QString k = target.toString();
    // Makes repeated requests cheap: a picture that is ready, loading or failed starts no second
    // download.
    if (k.isEmpty() || _memory.contains(k) || _failed.contains(k) || _inFlight.contains(k))
        return;
    // Recorded before the fetch starts, so state() reports loading at once and load() has
    // something to wait for.
    _inFlight.insert(k, true);
    ++_downloadsStarted;
    _fetcher()->fetch(target, kMaxBytes, std::chrono::milliseconds(15000), [this, k](QByteArray body, QString error) {
        if (!error.isEmpty())
            _settle(k, QImage(), error);
        else
            _decode(k, std::move(body));
    });
}

void ImageLoader::_decode(const QString &key, QByteArray bytes)
{
    // The side limit and the bytes are moved or copied into the job, so the worker does not read
    // the loader's fields.
    _pool.start([this, key, maxSide = _maxSide, bytes = std::move(bytes)]() mutable {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Scales while decoding, which saves memory: with a limit of 1000, a picture of 4000 by
        // 3000 is read as 1000 by 750. The bounding box is square, so it also holds after
        // auto-transform turns the picture. If the size cannot be told in advance, the picture is
        // decoded in full.
        if (size.isValid() && (size.width() > maxSide || size.height() > maxSide))
            reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
        QImage image = reader.read();
        const QString error = image.isNull() ? kNotAPicture : QString();
        // The destructor waits for this job, so the loader is alive while the result is posted.
        QMetaObject::invokeMethod(
            this, [this, key, image, error] { _settle(key, image, error); }, Qt::QueuedConnection);
    });
}

void ImageLoader::_settle(const QString &key, const QImage &image, const QString &error)
{
    // Updated before settled() is emitted, so listeners that call state() see the final result.
    _inFlight.remove(key);
    if (image.isNull()) {
        _failed.insert(key, error.isEmpty() ? kNotAPicture : error);
    } else {
        // The cost is in KB and at least 1: a 10 by 10 picture of 400 bytes would otherwise count
        // as 0 and take no room in the limit. QCache owns the inserted copy.
        const qint64 kb = std::max<qint64>(1, image.sizeInBytes() / 1024);
        _memory.insert(key, new QImage(image), kb);
    }
    Q_EMIT settled(key);
}

QCoro::Task<ImageLoader::Result> ImageLoader::load(QString url)
{
    // The loader may be destroyed while this coroutine is suspended, so self is checked after each
    // wait before any member is touched.
    QPointer<ImageLoader> self(this);
    const QString k = key(url);
    if (k.isEmpty())
        co_return Result{QImage(), kBadAddress};
    request(url);
    while (self && state(url) == State::loading) {
        // The signal fires for every picture, so the loop goes on until this key has settled.
        const QString done = co_await qCoro(this, &ImageLoader::settled);
        if (!self)
            break;
        if (done == k)
            break;
    }
    if (!self)
        co_return Result{QImage(), QStringLiteral("已取消")};
    if (const QImage *img = _memory.object(k))
        co_return Result{*img, QString()};
    // Gives the reason recorded by _settle(), or the general text if there is none.
    co_return Result{QImage(), _failed.value(k, kNotAPicture)};
}
