/*
 * Logs the till in and out and keeps the user, stores, permissions and plugins in step with the
 * token that the API client holds. Server answers reach the members through _applyProfile() and
 * loadBootstrap(), _persistProfile() copies them to the preferences, and _restoreFromCache() reads
 * them back when the server gives no usable answer. The client calls back into _refreshToken() and
 * signOut() through what _installToken() sets. A coroutine here can outlive the session, so
 * members are guarded by a QPointer after waits.
 */
#include "core/session/vorn_session.h"

#include <QPointer>
#include <QUrl>

#include "core/api/api_paths.h"
#include "core/api/base_url.h"
#include "core/api/vorn_api_client.h"
#include "core/util/async.h"
#include "platform/credential_store.h"
#include "platform/pref_keys.h"

namespace {

// Lives as long as the program, so firstPresent() can return a reference to it when no key
// matches.
const Json kNull;

// "token", else "access_token", else data.token; the value's text form.
std::optional<QString> readToken(const Json &answer)
{
    // A key that holds null is passed over like a missing one. An empty text is not, so login()
    // tests for that itself.
    const Json *value = &vjson::at(answer, "token");
    if (value->is_null())
        value = &vjson::at(answer, "access_token");
    if (value->is_null())
        value = &vjson::at(vjson::at(answer, "data"), "token");
    if (value->is_null())
        return std::nullopt;
    return vjson::textOf(*value);
}

// Anything but an array gives an empty set, so assigning the result of a missing list empties the
// member.
QSet<QString> textsOf(const Json &array)
{
    QSet<QString> out;
    if (array.is_array()) {
        for (const Json &v : array)
            out.insert(vjson::textOf(v));
    }
    return out;
}

// Only a JSON true counts: {"a": true, "b": false, "c": 1} gives just "a".
QSet<QString> trueKeysOf(const Json &object)
{
    QSet<QString> out;
    for (const auto &[key, value] : object.items()) {
        if (value == true)
            out.insert(vjson::qstr(key));
    }
    return out;
}

// The value under the first of keys that the object has.
const Json &firstPresent(const Json &object, std::initializer_list<const char *> keys)
{
    // Presence decides, not the value: {"stores": null, "store_list": [...]} yields the null,
    // which the caller's type test then skips. contains() has to come first because [] on a const
    // object must not be given a missing key.
    for (const char *key : keys) {
        if (object.is_object() && object.contains(key))
            return object[key];
    }
    return kNull;
}

// A QSet has no fixed order; sorting makes equal sets save as equal lists.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

} // namespace

VornSession::VornSession(VornApiClient *api, Preferences *preferences, CredentialStore *credentials, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _preferences(preferences)
    , _credentials(credentials)
    , _clock(&VornClock::system())
{
}

void VornSession::setClock(VornClock *clock)
{
    _clock = clock ? clock : &VornClock::system();
}

VornSession::~VornSession()
{
    // The client may outlive the session; it must not call back into it.
    _api->setOnRefreshToken({});
    _api->setOnUnauthorized({});
}

// A token alone is not a login: on a fresh start this stays false while restore() waits for the
// server, as no user is set yet.
bool VornSession::isLoggedIn() const
{
    return _api->token().has_value() && _user.has_value();
}

// login() and restore() both install through here, so either token comes with its refresh and
// sign-out callbacks. The sign-out is the silent one, which posts no logout request.
void VornSession::_installToken(const QString &token)
{
    _api->setToken(token);
    _api->setOnRefreshToken([this] { return _refreshToken(); });
    _api->setOnUnauthorized([this] { return signOut(true); });
}

// The error decides the result: a text means failure and false, nothing means success and true.
// _loading drops before changed(), so listeners see the finished state.
bool VornSession::_finishLogin(std::optional<QString> error)
{
    _errorMessage = std::move(error);
    _loading = false;
    Q_EMIT changed();
    return !_errorMessage;
}

QCoro::Task<bool> VornSession::login(QString account, QString password)
{
    // The session can go while a call is out (the till closing): nothing of it is touched then.
    QPointer<VornSession> self(this);
    _loading = true;
    _errorMessage.reset();
    Q_EMIT changed();

    try {
        const Json body = {{"email", account.toStdString()},
                           {"account", account.toStdString()},
                           {"password", password.toStdString()},
                           {"device_name", "boss"}};
        const ApiResult answer = co_await _api->post(ApiPaths::login, body);
        if (!self)
            co_return false;
        if (!answer.ok())
            co_return _finishLogin(answer.error()->userMessage());

        const std::optional<QString> token = readToken(answer.data());
        // Nothing has been installed at this point, so an answer without a usable token leaves
        // nothing to undo.
        if (!token || token->isEmpty())
            co_return _finishLogin(QStringLiteral("登录返回数据异常，请联系管理员"));

        _installToken(*token);
        // The fields of "user" are laid over a copy of the answer, so stores or permissions nested
        // in the user land at the top level, where _applyProfile() looks. "user" itself stays in
        // the copy, which makes _applyProfile() read the top level and not "data".
        Json profile = answer.data();
        const Json &user = vjson::at(answer.data(), "user");
        if (user.is_object()) {
            for (const auto &[key, value] : user.items())
                profile[key] = value;
        }
        _applyProfile(profile);
        // A failed bootstrap request does not fail the login; the profile from the login answer
        // then stands.
        co_await loadBootstrap();
        if (!self)
            co_return false;
        co_await _storeToken(*token);
        if (!self)
            co_return false;
        // loadBootstrap() has saved the profile only if it got usable data. Otherwise this is the
        // save that lets restore() find a profile at the next start.
        _persistProfile();
        co_return _finishLogin(std::nullopt);
    } catch (const std::exception &e) {
        // A login that reports failure must not leave the till half logged in.
        _api->setToken(std::nullopt);
        _user.reset();
        co_return _finishLogin(QStringLiteral("登录失败：") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> VornSession::_storeToken(QString token)
{
    // Removing matters as much as writing: a token left by an earlier, kept login would otherwise
    // be restored at the next start.
    if (_persistLogin)
        co_await _credentials->write(CredentialKeys::authToken, token);
    else
        co_await _credentials->remove(CredentialKeys::authToken);
}

// Saves the new token but does not set it in the client, which gets it as the return value. A
// failure of any kind, exceptions included, comes out as nothing.
QCoro::Task<std::optional<QString>> VornSession::_refreshToken()
{
    QPointer<VornSession> self(this);
    try {
        if (!_api->token())
            co_return std::nullopt;
        ApiPostOptions options;
        options.timeout = kRefreshTimeout;
        options.isTokenRefresh = true;
        const ApiResult answer = co_await _api->post(ApiPaths::refresh, Json::object(), options);
        if (!self || !answer.ok())
            co_return std::nullopt;
        const std::optional<QString> token = readToken(answer.data());
        if (!token)
            co_return std::nullopt;
        co_await _storeToken(*token);
        co_return token;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Goes from the saved address to the saved profile, the stored token and then a bootstrap request
// under a time limit. A good answer is applied, an unauthorized or forbidden one clears the login,
// and any other failure keeps the login with the cached profile.
QCoro::Task<> VornSession::restore()
{
    QPointer<VornSession> self(this);
    Q_EMIT changed();
    try {
        QString baseUrl = _preferences->get(PrefKeys::apiBaseUrl);
        if (!baseUrl.isEmpty()) {
            // An address once saved as "user:password@host": the secret leaves the preferences.
            QUrl stored(baseUrl);
            if (!stored.userInfo().isEmpty()) {
                stored.setUserInfo(QString());
                baseUrl = stored.toString();
                _preferences->set(PrefKeys::apiBaseUrl, baseUrl);
            }
            _api->setBaseUrl(baseUrl);
        }

        // A token is only ever stored together with the profile of its login. Without a profile
        // there is nothing to restore, and the secure store (with all it loads) is not touched on
        // the way to the login screen.
        if (!_preferences->get(PrefKeys::userJson)) {
            Q_EMIT changed();
            co_return;
        }
        const std::optional<QString> token = co_await _credentials->read(CredentialKeys::authToken);
        if (!self)
            co_return;
        if (!token || token->isEmpty()) {
            Q_EMIT changed();
            co_return;
        }
        // Has to come before the request below, which finds out whether the server still accepts
        // this token.
        _installToken(*token);

        // The limit covers the whole call, any retries inside it included. An empty result means
        // the limit passed first; it becomes a timeout failure below, so it takes the same branch
        // as a server that did not answer.
        const std::optional<ApiResult> within =
            co_await vasync::awaitWithin(_api->get(ApiPaths::bootstrap), _restoreLimit, *_clock);
        if (!self)
            co_return;
        const ApiResult answer =
            within ? *within
                   : ApiResult::failure(ApiException{ApiErrorKind::timeout, QStringLiteral("恢复登录态超时"),
                                                     std::nullopt, std::nullopt});
        if (answer.ok()) {
            _applyProfile(answer.data());
            // Asks for the bootstrap again because loadBootstrap() also reads "industry_modules",
            // which _applyProfile() does not, and saves the profile.
            co_await loadBootstrap();
        } else if (answer.error()->kind == ApiErrorKind::unauthorized ||
                   answer.error()->kind == ApiErrorKind::forbidden) {
            co_await _clearLocal();
        } else {
            _restoreFromCache();
        }
    } catch (const std::exception &) {
        // An exception above is handled like a failed request. If the cache fails too, listeners
        // still hear changed() before the exception goes on to the caller.
        try {
            _restoreFromCache();
        } catch (...) {
            Q_EMIT changed();
            throw;
        }
    }
    if (self)
        Q_EMIT changed();
}

// Permissions, plugins and the enterprise name are replaced by what was saved, even if that is
// empty. The user and the store stay as they were when nothing usable was saved for them.
void VornSession::_restoreFromCache()
{
    const std::optional<QString> userJson = _preferences->get(PrefKeys::userJson);
    // "{}" is what _persistProfile() writes without a user. Reading it would make a user with id 0
    // and so turn a bare token into a login.
    if (userJson && !userJson->isEmpty() && *userJson != QLatin1String("{}")) {
        const Json decoded = vjson::parse(*userJson);
        if (decoded.is_object()) {
            try {
                _user = VornUser::fromJson(decoded);
            } catch (const JsonFormatError &) {
                // A damaged cache leaves the user as it was.
            }
        }
    }
    _enterpriseName = _preferences->get(PrefKeys::enterpriseName);
    const QStringList permissions = _preferences->get(PrefKeys::permissions);
    _permissions = QSet<QString>(permissions.cbegin(), permissions.cend());
    const QStringList plugins = _preferences->get(PrefKeys::enabledPlugins);
    _enabledPlugins = QSet<QString>(plugins.cbegin(), plugins.cend());

    // Only the id and name of the current store are saved, so the list holds this one store,
    // without code or address, until loadBootstrap() brings the full list.
    if (const std::optional<qint64> storeId = _preferences->get(PrefKeys::currentStoreId)) {
        VornStore store;
        store.id = *storeId;
        store.name = _preferences->get(PrefKeys::storeName);
        _currentStore = store;
        _stores = {store};
        _api->setStoreId(store.id);
    }
}

void VornSession::_applyProfile(const Json &answer)
{
    const Json &data = vjson::at(answer, "data");
    // {"data": {"id": 7}} is read from inside "data", but a "user" at the top level keeps the
    // reading there even if "data" exists as well.
    const Json &map = (data.is_object() && vjson::at(answer, "user").is_null()) ? data : answer;

    // Without a user object, a name or an id marks the map itself as the user. With neither, _user
    // stays as it was.
    const Json &user = vjson::at(map, "user");
    if (user.is_object())
        _user = VornUser::fromJson(user);
    else if (!vjson::at(map, "name").is_null() || !vjson::at(map, "id").is_null())
        _user = VornUser::fromJson(map);

    const Json &enterprise = vjson::at(map, "enterprise");
    _enterpriseName =
        enterprise.is_object() ? vjson::optText(enterprise, "name") : vjson::optText(map, "enterprise_name");

    const Json &stores = firstPresent(map, {"stores", "store_list"});
    if (stores.is_array()) {
        QList<VornStore> read;
        for (const Json &s : stores) {
            if (s.is_object())
                read << VornStore::fromJson(s);
        }
        _stores = read;
    }

    // A store named by the answer wins, then the first of the list. With neither, the earlier
    // store stays and its id is given to the client again.
    const Json &current = firstPresent(map, {"current_store", "store"});
    if (current.is_object())
        _currentStore = VornStore::fromJson(current);
    else if (!_stores.isEmpty())
        _currentStore = _stores.first();
    if (_currentStore)
        _api->setStoreId(_currentStore->id);

    // Three shapes are read: {"names": ["a"], "all": true} gives "a" and "*", ["a", "b"] gives
    // both, and {"a": true, "b": false} gives "a". With any other shape the set stays unchanged.
    const Json &permissions = vjson::at(map, "permissions");
    if (permissions.is_object() && permissions.contains("names") && permissions["names"].is_array()) {
        _permissions = textsOf(permissions["names"]);
        if (vjson::at(permissions, "all") == true)
            _permissions.insert(QStringLiteral("*"));
    } else if (permissions.is_array()) {
        _permissions = textsOf(permissions);
    } else if (permissions.is_object()) {
        _permissions = trueKeysOf(permissions);
    }

    const Json &plugins = firstPresent(map, {"enabled_plugins", "plugins", "industry_plugins"});
    if (plugins.is_array())
        _enabledPlugins = textsOf(plugins);
    else if (plugins.is_object())
        _enabledPlugins = trueKeysOf(plugins);
}

// A failed request or an answer without a "data" object returns before any change or signal, so
// callers keep what they had.
QCoro::Task<> VornSession::loadBootstrap()
{
    QPointer<VornSession> self(this);
    const ApiResult answer = co_await _api->get(ApiPaths::bootstrap);
    if (!self || !answer.ok())
        co_return;
    const Json &d = vjson::at(answer.data(), "data");
    if (!d.is_object())
        co_return;

    const Json &permissions = vjson::at(d, "permissions");
    if (permissions.is_object()) {
        // {"all": true} without names gives just "*" here; a map of true keys is not read as it is
        // in _applyProfile().
        _permissions = textsOf(vjson::at(permissions, "names"));
        if (vjson::at(permissions, "all") == true)
            _permissions.insert(QStringLiteral("*"));
    } else if (permissions.is_array()) {
        _permissions = textsOf(permissions);
    }

    const Json &modules = vjson::at(d, "industry_modules");
    if (modules.is_object()) {
        QSet<QString> plugins = textsOf(vjson::at(modules, "plugins"));
        static const QStringList lotExpiryIndustries = {
            QStringLiteral("pharmacy_gsp"), QStringLiteral("food_beverage_grain"), QStringLiteral("supermarket_life")};
        // One match is enough: ["supermarket_life"] becomes "supermarket_life" and "lot_expiry".
        for (const QString &industry : lotExpiryIndustries) {
            if (plugins.contains(industry)) {
                plugins.insert(QStringLiteral("lot_expiry"));
                break;
            }
        }
        _enabledPlugins = plugins;
    }

    const Json &stores = vjson::at(d, "stores");
    if (stores.is_array() && !stores.empty()) {
        QList<VornStore> read;
        for (const Json &s : stores) {
            if (s.is_object())
                read << VornStore::fromJson(s);
        }
        // A list without a single object in it leaves the stores alone; first() below needs at
        // least one entry.
        if (!read.isEmpty()) {
            // Taken before the list is replaced, so the choice survives by id while name and
            // address are renewed. With store 5 chosen and 3 and 5 returned, first() picks 3 and
            // the loop puts 5 back; if 5 is gone, 3 stays.
            const std::optional<qint64> previous =
                _currentStore ? std::optional<qint64>(_currentStore->id) : std::nullopt;
            _stores = read;
            _currentStore = read.first();
            for (const VornStore &s : read) {
                if (previous && s.id == *previous) {
                    _currentStore = s;
                    break;
                }
            }
            _api->setStoreId(_currentStore->id);
        }
    }

    _persistProfile();
    Q_EMIT changed();
}

void VornSession::_persistProfile()
{
    // The key is written even without a user, and restore() tests only that it is there before it
    // reads the token.
    _preferences->set(PrefKeys::userJson,
                      _user ? QString::fromUtf8(vjson::dump(_user->toJson())) : QStringLiteral("{}"));
    if (_enterpriseName)
        _preferences->set(PrefKeys::enterpriseName, *_enterpriseName);
    if (_currentStore) {
        _preferences->set(PrefKeys::currentStoreId, _currentStore->id);
        _preferences->set(PrefKeys::storeName, _currentStore->name);
    }
    _preferences->set(PrefKeys::permissions, sorted(_permissions));
    _preferences->set(PrefKeys::enabledPlugins, sorted(_enabledPlugins));
}

QCoro::Task<> VornSession::switchStore(VornStore store)
{
    _currentStore = store;
    // The client gets the new id before changed() goes out, so requests that listeners start in
    // response carry the new store.
    _api->setStoreId(store.id);
    _preferences->set(PrefKeys::currentStoreId, store.id);
    _preferences->set(PrefKeys::storeName, store.name);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> VornSession::signOut(bool silent)
{
    QPointer<VornSession> self(this);
    if (!silent) {
        ApiPostOptions options;
        options.timeout = kLogoutTimeout;
        // Sent before _clearLocal() drops the token. The answer is not looked at, so a refusal or
        // a time-out still ends in a cleared login.
        co_await _api->post(ApiPaths::logout, Json::object(), options);
        if (!self)
            co_return;
    }
    co_await _clearLocal();
    if (!self)
        co_return;
    Q_EMIT changed();
}

// The members are emptied before the wait, so the old user is not visible while the credential
// store works. It emits no changed(); signOut() and restore() do that afterwards.
QCoro::Task<> VornSession::_clearLocal()
{
    _api->setToken(std::nullopt);
    _api->setStoreId(std::nullopt);
    _user.reset();
    _currentStore.reset();
    _stores.clear();
    _permissions.clear();
    _enabledPlugins.clear();
    _enterpriseName.reset();
    QPointer<VornSession> self(this);
    co_await _credentials->remove(CredentialKeys::authToken);
    if (!self)
        co_return;
    _preferences->remove(PrefKeys::userJson);
    _preferences->remove(PrefKeys::permissions);
    _preferences->remove(PrefKeys::enabledPlugins);
    _preferences->remove(PrefKeys::currentStoreId);
    _preferences->remove(PrefKeys::storeName);
}

QString VornSession::baseUrl() const
{
    return _api->baseUrl();
}

QCoro::Task<std::optional<QString>> VornSession::updateBaseUrl(QString url)
{
    if (std::optional<QString> problem = BaseUrl::problemWith(url))
        co_return problem;
    if (url.isEmpty()) {
        // The empty preference saved next is skipped by restore(), which then leaves the client's
        // own address in place.
        _api->setBaseUrl(VornApiClient::builtInBaseUrl());
        _preferences->set(PrefKeys::apiBaseUrl, QString());
    } else {
        _api->setBaseUrl(url);
        // Read back from the client, so the saved address is the one in use and not the raw input.
        _preferences->set(PrefKeys::apiBaseUrl, _api->baseUrl());
    }
    Q_EMIT changed();
    co_return std::nullopt;
}

QCoro::Task<bool> VornSession::secureStoreAvailable()
{
    auto asking = _credentials->available();
    co_return co_await std::move(asking);
}
