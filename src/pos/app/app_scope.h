#pragma once

#include <QObject>

#include <memory>

class CredentialStore;
class PosPrintConfig;
class Preferences;
class VornApiClient;
class VornSession;

// The till's shared objects, provided to every screen by type. Created in one ordered place and
// destroyed in reverse order with the shell.
class AppScope final : public QObject {
    Q_OBJECT
public:
    AppScope(std::unique_ptr<Preferences> preferences, std::unique_ptr<CredentialStore> credentials,
             std::unique_ptr<VornApiClient> api, QObject *parent = nullptr);
    ~AppScope() override;

    AppScope(const AppScope &) = delete;
    AppScope &operator=(const AppScope &) = delete;

    Preferences *preferences() const { return _preferences.get(); }
    CredentialStore *credentials() const { return _credentials.get(); }
    VornApiClient *api() const { return _api.get(); }
    VornSession *session() const { return _session.get(); }
    // Created and loaded on first request.
    PosPrintConfig *printConfig();

private:
    // Declaration order is construction order; members are destroyed in reverse.
    std::unique_ptr<Preferences> _preferences;
    std::unique_ptr<CredentialStore> _credentials;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<VornSession> _session;
    std::unique_ptr<PosPrintConfig> _printConfig;
};
