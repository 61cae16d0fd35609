#include "platform/credential_store.h"

#include "platform/log.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

QCoro::Task<bool> MemoryCredentialStore::write(const QString &key, const QString &value)
{
    _entries.insert(key, value);
    co_return true;
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(const QString &key)
{
    const auto it = _entries.constFind(key);
    if (it == _entries.cend())
        co_return std::nullopt;
    // A copy: QCoro's co_return moves from any lvalue, which would empty the stored entry.
    co_return QString(*it);
}

QCoro::Task<bool> MemoryCredentialStore::remove(const QString &key)
{
    _entries.remove(key);
    co_return true;
}

namespace {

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

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds callLimit, QObject *parent)
    : QObject(parent)
    , _service(std::move(service))
    , _callLimit(callLimit)
{
}

QCoro::Task<bool> KeychainCredentialStore::write(const QString &key, const QString &value)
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

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(const QString &key)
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

QCoro::Task<bool> KeychainCredentialStore::remove(const QString &key)
{
    _runOnly.remove(key);
    auto *job = new QKeychain::DeletePasswordJob(_service, this);
    job->setKey(key);
    const bool ok = co_await runBounded(job, _callLimit);
    if (ok)
        job->deleteLater();
    co_return ok;
}
