/*
 * Gives callers the network module's transport and picture fetcher, or, when no backend could be
 * had, objects of the same interfaces that answer every request with the reason. Both factories
 * ask backend(), which tries the module once per run, so a caller gets an object to use either way
 * and hears of a failed load only through its answers.
 */
#include "platform/net.h"

#include "platform/module_loader.h"

namespace {

QString unavailable(const QString &why)
{
    return QStringLiteral("网络模块无法加载：") + why;
}

// Stands in when the module cannot be loaded: every request fails, with the reason.
class MissingTransport final : public HttpTransport {
public:
    MissingTransport(QString why, QObject *parent)
        : HttpTransport(parent)
        , _why(std::move(why))
    {
    }
    QCoro::Task<HttpAnswer> send(OutgoingRequest) override
    {
        HttpAnswer answer;
        answer.failure = HttpAnswer::Failure::other;
        answer.errorString = unavailable(_why);
        co_return answer;
    }
    void abortAll() override {}

private:
    QString _why;
};

class MissingPictureFetcher final : public PictureFetcher {
public:
    MissingPictureFetcher(QString why, QObject *parent)
        : PictureFetcher(parent)
        , _why(std::move(why))
    {
    }
    void fetch(const QUrl &, qint64, std::chrono::milliseconds, Done done) override
    {
        // Queued, so done runs after fetch() has returned, as the interface promises; this as
        // context drops the call if the fetcher is destroyed first.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), why = _why] { done({}, unavailable(why)); }, Qt::QueuedConnection);
    }

private:
    QString _why;
};

} // namespace

namespace VornNet {

VornNetBackend *backend(QString *why)
{
    struct Loaded {
        VornNetBackend *backend = nullptr;
        QString why;
    };
    // The outcome of the first call is kept, failure included: later calls give the same null and
    // reason without another try.
    static const Loaded loaded = [] {
        Loaded l;
        if (auto *module = vornLoadModule<VornNetModule>(QStringLiteral("vorn_net"), &l.why))
            l.backend = module->backend();
        return l;
    }();
    if (!loaded.backend && why)
        *why = loaded.why;
    return loaded.backend;
}

HttpTransport *createTransport(QObject *parent)
{
    QString why;
    if (VornNetBackend *net = backend(&why))
        return net->createTransport(parent);
    return new MissingTransport(why, parent);
}

PictureFetcher *createPictureFetcher(const QString &cacheDir, QObject *parent)
{
    QString why;
    if (VornNetBackend *net = backend(&why))
        return net->createPictureFetcher(cacheDir, parent);
    return new MissingPictureFetcher(why, parent);
}

} // namespace VornNet
