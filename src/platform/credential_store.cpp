/*
 * Keeps secrets behind one coroutine interface, either in a plain hash or in a store made by a
 * loadable module. The keychain variant sends its calls through _keychain(), which tries the
 * module once and remembers the outcome. With a store, calls are forwarded and its answers
 * returned unchanged; without one, values live in _runOnly and write() answers false.
 */
#include "platform/credential_store.h"

#include "platform/log.h"

#include "platform/module_loader.h"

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

QCoro::Task<bool> MemoryCredentialStore::available()
{
    co_return _available;
}

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds callLimit, QObject *parent)
    : QObject(parent)
    , _service(std::move(service))
    , _callLimit(callLimit)
{
}

KeychainCredentialStore::~KeychainCredentialStore() = default;

CredentialStore *KeychainCredentialStore::_keychain()
{
    // Set before the attempt, so a failed load is not retried by this object: the pointer stays
    // null and later calls keep using _runOnly, where earlier writes are.
    if (!_loaded) {
        _loaded = true;
        if (auto *module = vornLoadModule<KeychainModule>(QStringLiteral("vorn_keychain")))
            _loadedStore.reset(module->createStore(_service, _callLimit));
    }
    return _loadedStore.get();
}

void KeychainCredentialStore::_reportUnavailable()
{
    if (_reportedUnavailable)
        return;
    _reportedUnavailable = true;
    qCDebug(lcVorn) << "secure credential store unavailable, login kept in memory for this run only";
}

QCoro::Task<bool> KeychainCredentialStore::write(const QString &key, const QString &value)
{
    if (CredentialStore *keychain = _keychain()) {
        auto writing = keychain->write(key, value);
        co_return co_await std::move(writing);
    }
    _runOnly.insert(key, value);
    _reportUnavailable();
    // False even though read() will now find the value: the result tells whether it was stored
    // durably, not whether it was kept.
    co_return false;
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(const QString &key)
{
    if (CredentialStore *keychain = _keychain()) {
        auto reading = keychain->read(key);
        co_return co_await std::move(reading);
    }
    const auto it = _runOnly.constFind(key);
    if (it == _runOnly.cend())
        co_return std::nullopt;
    co_return QString(*it);
}

QCoro::Task<bool> KeychainCredentialStore::remove(const QString &key)
{
    if (CredentialStore *keychain = _keychain()) {
        auto removing = keychain->remove(key);
        co_return co_await std::move(removing);
    }
    _runOnly.remove(key);
    // Also true for a key that was not there, as the entry is gone either way.
    co_return true;
}

QCoro::Task<bool> KeychainCredentialStore::available()
{
    if (!_available) {
        CredentialStore *keychain = _keychain();
        if (!keychain) {
            _available = false;
        } else {
            // The cache is filled only after this wait, so a second caller arriving meanwhile asks
            // again; a false answer is remembered as well.
            auto asking = keychain->available();
            const bool answer = co_await std::move(asking);
            _available = answer;
        }
    }
    co_return *_available;
}
