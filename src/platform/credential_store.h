#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// The platform's secure store for secrets (the bearer token). Every call answers; none throws.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // True when the value reached durable secure storage.
    virtual QCoro::Task<bool> write(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    virtual QCoro::Task<bool> remove(const QString &key) = 0;
    // Whether a secret written now would still be there after a restart.
    virtual QCoro::Task<bool> available() = 0;
};

// Keeps entries for the life of the object only. It answers available() as told, so a test can
// play a machine with or without a keychain.
class MemoryCredentialStore final : public CredentialStore {
public:
    QCoro::Task<bool> write(const QString &key, const QString &value) override;
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<bool> remove(const QString &key) override;
    QCoro::Task<bool> available() override;
    void setAvailable(bool available) { _available = available; }

private:
    QHash<QString, QString> _entries;
    bool _available = true;
};

// The system keychain. Where no keychain service answers (headless Linux, CI) a write fails closed:
// the secret is kept in memory for this run only, never on disk in the clear. Each keychain call is
// bounded so that a keychain waiting on a password prompt cannot stall the till. The keychain
// backend is a module loaded on the first call.
class KeychainCredentialStore final : public QObject, public CredentialStore {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCallLimit{3000};

    explicit KeychainCredentialStore(QString service, std::chrono::milliseconds callLimit = kCallLimit,
                                     QObject *parent = nullptr);
    ~KeychainCredentialStore() override;

    QCoro::Task<bool> write(const QString &key, const QString &value) override;
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<bool> remove(const QString &key) override;
    // Asked once, then remembered for the run.
    QCoro::Task<bool> available() override;

private:
    CredentialStore *_keychain();
    void _reportUnavailable();

    QString _service;
    std::chrono::milliseconds _callLimit;
    bool _loaded = false;
    std::unique_ptr<CredentialStore> _loadedStore;
    // Without the keychain module, secrets live here for this run only.
    QHash<QString, QString> _runOnly;
    bool _reportedUnavailable = false;
    std::optional<bool> _available;
};

// What the keychain module exports. Its plug-in id carries the version of this interface and of
// CredentialStore: raise it with any change to them, so that a module built before is refused.
class KeychainModule {
public:
    virtual ~KeychainModule() = default;
    // The system keychain under the service name, each call bounded by callLimit; the caller owns it.
    virtual CredentialStore *createStore(const QString &service, std::chrono::milliseconds callLimit) = 0;
};
#define KeychainModule_iid "com.quorvel.pos.Keychain/1"
Q_DECLARE_INTERFACE(KeychainModule, KeychainModule_iid)
