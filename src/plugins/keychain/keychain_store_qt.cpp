// The system keychain through QtKeychain, built as a module loaded on the first secret asked for, so
// libsecret and GLib are not mapped while a till without a stored login starts.
#include "platform/credential_store.h"

#include "platform/log.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {

// Where no keychain service answers (headless Linux, CI) a write fails closed: the secret is kept
// in memory for this run only, never on disk in the clear. Each call is bounded so that a keychain
// waiting on a password prompt cannot stall the till.
class QtKeychainStore final : public QObject, public CredentialStore {
public:
    QtKeychainStore(QString service, std::chrono::milliseconds callLimit);

    QCoro::Task<bool> write(const QString &key, const QString &value) override;
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<bool> remove(const QString &key) override;
    QCoro::Task<bool> available() override;

private:
    QString _service;
    std::chrono::milliseconds _callLimit;
    // Secrets the keychain refused, for this run only.
    QHash<QString, QString> _runOnly;
    bool _reportedUnavailable = false;
};

// Runs a keychain job to its end or to the limit. A job that outlives the limit is left to finish
// (or to die with its parent) on its own; its answer is no longer wanted. A job that finished in
// time is the caller's to delete.
QCoro::Task<bool> runBounded(QKeychain::Job *job, std::chrono::milliseconds limit)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, limit);
    if (!finished) {
        job->setAutoDelete(true);
        co_return false;
    }
    if (job->error() != QKeychain::NoError) {
        job->deleteLater();
        co_return false;
    }
    co_return true;
}

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

QtKeychainStore::QtKeychainStore(QString service, std::chrono::milliseconds callLimit)
    : _service(std::move(service))
    , _callLimit(callLimit)
{
}

QCoro::Task<bool> QtKeychainStore::write(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(_service, this);
    job->setKey(key);
    job->setTextData(value);
    if (co_await runBounded(job, _callLimit)) {
        job->deleteLater();
        _runOnly.remove(key);
        co_return true;
    }
    _runOnly.insert(key, value);
    if (!_reportedUnavailable) {
        _reportedUnavailable = true;
        qCDebug(lcVorn) << "secure credential store unavailable, login kept in memory for this run only";
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> QtKeychainStore::read(const QString &key)
{
    if (const auto it = _runOnly.constFind(key); it != _runOnly.cend())
        co_return QString(*it);
    auto *job = new QKeychain::ReadPasswordJob(_service, this);
    job->setKey(key);
    if (!co_await runBounded(job, _callLimit))
        co_return std::nullopt;
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> done(job);
    co_return done->textData();
}

QCoro::Task<bool> QtKeychainStore::remove(const QString &key)
{
    _runOnly.remove(key);
    auto *job = new QKeychain::DeletePasswordJob(_service, this);
    job->setKey(key);
    const bool ok = co_await runBounded(job, _callLimit);
    if (ok)
        job->deleteLater();
    co_return ok;
}

QCoro::Task<bool> QtKeychainStore::available()
{
    // Reading an entry that is not there answers "not found" from a working keychain, and
    // "no backend" (or nothing in time) where there is none.
    auto *job = new QKeychain::ReadPasswordJob(_service, this);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(QStringLiteral("vorn_keychain_probe"));
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, _callLimit);
    if (!finished) {
        job->setAutoDelete(true);
        co_return false;
    }
    const QKeychain::Error error = job->error();
    job->deleteLater();
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

} // namespace

class QtKeychainModule final : public QObject, public KeychainModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KeychainModule_iid)
    Q_INTERFACES(KeychainModule)

public:
    CredentialStore *createStore(const QString &service, std::chrono::milliseconds callLimit) override
    {
        return new QtKeychainStore(service, callLimit);
    }
};

#include "keychain_store_qt.moc"
