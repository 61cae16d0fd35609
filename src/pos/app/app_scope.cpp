/*
 * Owns the till's long-lived services and hands the session plain pointers to the preferences,
 * credentials and API client. Those three must therefore outlive it; the print configuration,
 * built on first request, likewise borrows the preferences.
 */
#include "pos/app/app_scope.h"

#include "core/api/vorn_api_client.h"
#include "core/state/vorn_session.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/state/pos_print_config.h"

AppScope::AppScope(std::unique_ptr<Preferences> preferences, std::unique_ptr<CredentialStore> credentials,
                   std::unique_ptr<VornApiClient> api, QObject *parent)
    : QObject(parent)
    , _preferences(std::move(preferences))
    , _credentials(std::move(credentials))
    , _api(std::move(api))
    , _session(std::make_unique<VornSession>(_api.get(), _preferences.get(), _credentials.get()))
{
}

AppScope::~AppScope()
{
    // Borrowers go first, then what they point to.
    _printConfig.reset();
    _session.reset();
    _api.reset();
    _credentials.reset();
    _preferences.reset();
}

PosPrintConfig *AppScope::printConfig()
{
    // Loaded once; later calls return the same object, still owned here.
    if (!_printConfig) {
        _printConfig = std::make_unique<PosPrintConfig>(_preferences.get());
        _printConfig->load();
    }
    return _printConfig.get();
}
