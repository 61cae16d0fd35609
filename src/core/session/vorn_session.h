#pragma once

#include "core/session/vorn_user.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

class CredentialStore;
class Preferences;
class VornApiClient;
class ApiResult;
class VornClock;

// The logged-in state of the till: token (held by the API client), user, stores and permissions.
class VornSession final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRestoreLimit{12000};
    static constexpr std::chrono::milliseconds kRefreshTimeout{10000};
    static constexpr std::chrono::milliseconds kLogoutTimeout{5000};

    VornSession(VornApiClient *api, Preferences *preferences, CredentialStore *credentials, QObject *parent = nullptr);
    ~VornSession() override;

    QCoro::Task<bool> login(QString account, QString password);
    QCoro::Task<> restore();
    QCoro::Task<> loadBootstrap();
    QCoro::Task<> switchStore(VornStore store);
    QCoro::Task<> signOut(bool silent = false);
    // Nothing when the address was taken; otherwise why it was refused (nothing changed then).
    QCoro::Task<std::optional<QString>> updateBaseUrl(QString url);

    // When false, a login is kept for this run only: the token is not written to the credential store.
    void setPersistLogin(bool persist) { _persistLogin = persist; }
    bool persistLogin() const { return _persistLogin; }
    // Whether this machine has a secure store that keeps a login across restarts.
    QCoro::Task<bool> secureStoreAvailable();

    bool loading() const { return _loading; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    const std::optional<VornUser> &user() const { return _user; }
    const std::optional<QString> &enterpriseName() const { return _enterpriseName; }
    const QList<VornStore> &stores() const { return _stores; }
    const std::optional<VornStore> &currentStore() const { return _currentStore; }
    const QSet<QString> &permissions() const { return _permissions; }
    const QSet<QString> &enabledPlugins() const { return _enabledPlugins; }
    bool isLoggedIn() const;

    VornApiClient *api() const { return _api; }
    // The server the till talks to now, as the server address dialog shows it.
    QString baseUrl() const;

    // Tests shorten the overall restore limit.
    void setRestoreLimit(std::chrono::milliseconds limit) { _restoreLimit = limit; }
    // The clock the restore limit runs on; the system clock unless a test gives its own.
    void setClock(VornClock *clock);

Q_SIGNALS:
    void changed();

private:
    void _installToken(const QString &token);
    QCoro::Task<std::optional<QString>> _refreshToken();
    void _applyProfile(const Json &map);
    void _persistProfile();
    void _restoreFromCache();
    QCoro::Task<> _clearLocal();
    QCoro::Task<> _storeToken(QString token);
    bool _finishLogin(std::optional<QString> error);

    VornApiClient *_api;
    Preferences *_preferences;
    CredentialStore *_credentials;
    bool _loading = false;
    bool _persistLogin = true;
    std::optional<QString> _errorMessage;
    std::optional<VornUser> _user;
    std::optional<QString> _enterpriseName;
    QList<VornStore> _stores;
    std::optional<VornStore> _currentStore;
    QSet<QString> _permissions;
    QSet<QString> _enabledPlugins;
    std::chrono::milliseconds _restoreLimit = kRestoreLimit;
    VornClock *_clock;
};
