#include "pos/app/app_scope.h"

#include "core/api/vorn_api_client.h"
#include "core/state/vorn_session.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"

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
    _session.reset();
    _api.reset();
    _credentials.reset();
    _preferences.reset();
}
