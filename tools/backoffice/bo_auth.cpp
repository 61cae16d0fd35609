// Sign-in, token refresh, sign-out and the start-up bundle.
#include "backoffice.h"
#include "backoffice_util.h"

#include "core/util/clock.h"

#include <QRandomGenerator>

#include <limits>
#include <optional>

using namespace bo;

namespace {

// Compared against when the account does not exist, so that an unknown account costs the same
// time as a wrong password.
const QByteArray &dummySalt()
{
    // Built once, on first use. Sixteen bytes in hex make 32 characters.
    static const QByteArray salt = QByteArray(16, 'x').toHex();
    return salt;
}

// The loop has no early exit, so the time taken does not show where the first difference lies. The
// sizes are mixed in first: a value that is only a prefix of the other still leaves difference
// non-zero.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    int difference = int(a.size() ^ b.size());
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        difference |= a[i] ^ b[i];
    return difference == 0;
}

} // namespace

// Order matters here: look up the account, test the lock, make sure a failure could be counted,
// and only then hash the password. A failure is recorded before the refusal is returned; a success
// clears the count and issues a token.
HttpResponse Backoffice::_login(const HttpRequest &request)
{
    const Json body = bodyOf(request);
    const qint64 now = _now();
    const QString account = text(body, "account", QStringLiteral("account"), kMaxName).trimmed();
    const QString email = text(body, "email", QStringLiteral("email"), kMaxName).trimmed();
    const QString password = text(body, "password", QStringLiteral("password"), 256);
    // The password must be a JSON string, so a number or null is refused here. Either name is
    // enough on its own.
    if (!vjson::at(body, "password").is_string() || (account.isEmpty() && email.isEmpty()))
        return fieldErrors({{QStringLiteral("account"), QStringLiteral("请输入账号和密码")}});
    // When just one name is sent it is tried against both columns, so an e-mail typed into the
    // account field still finds its user.
    QSqlQuery q = run(_db, QStringLiteral("SELECT id, salt, hash, data FROM users WHERE account = ? OR email = ?"),
                      {account.isEmpty() ? email : account, email.isEmpty() ? account : email});
    const bool known = q.next();
    // Failures count per account and client address: one cashier's typos, or a guesser, never lock
    // out the other cashiers behind the same address. A known account counts once whether it is
    // named by account or by e-mail.
    const QString who =
        known ? QStringLiteral("#") + q.value(0).toString() : (account.isEmpty() ? email : account).toLower();
    const QString &peer = request.peer;
    // A copy, not an iterator: the calls below may erase this very entry from the map.
    std::optional<Failures> seen;
    if (const auto ofPeer = _loginFailures.constFind(peer); ofPeer != _loginFailures.cend()) {
        if (const auto it = ofPeer->constFind(who); it != ofPeer->cend())
            seen = *it;
    }
    // The window runs from the first failure, not the latest, so later failures do not extend it.
    // A count exactly kLoginWindowMs old still holds; _expireLoginFailures uses the same test.
    if (seen && now - seen->firstMs > kLoginWindowMs) {
        _forgetLoginFailures(peer, who);
        seen.reset();
    }
    // Tested before the password, so even the right one is refused while locked. Refused attempts
    // are not counted, and the lock ends with the window.
    if (seen && seen->count >= kLoginLockout)
        return message(429, QStringLiteral("密码错误次数过多，请 15 分钟后再试"));
    // A name not counted yet needs room for its count, or it could be guessed at uncounted.
    if (!seen && !_loginFailureRoom(peer, now))
        return message(429, QStringLiteral("登录尝试过于频繁，请稍后再试"));
    const QByteArray salt = known ? q.value(1).toByteArray() : dummySalt();
    const QByteArray expected = known ? q.value(2).toByteArray() : QByteArray(64, '0');
    // The comparison stands before known, since && would otherwise skip the hashing for an unknown
    // account. known still decides: no account, no sign-in, whatever the comparison gave.
    const bool good = sameBytes(passwordHash(password, salt), expected) && known;
    if (!good) {
        // _loginFailureCount counts the tracked names, not the failures, so it grows only when a
        // name is new.
        if (!seen) {
            seen = Failures{0, now};
            ++_loginFailureCount;
        }
        ++seen->count;
        _loginFailures[peer][who] = *seen;
        HttpResponse refused = fieldErrors({{QStringLiteral("account"), QStringLiteral("账号或密码错误")}});
        // The first two failures are answered without delay, then the delay doubles. With
        // loginFailureDelayMs at 500, the third failure waits 500 ms, the fourth 1000, the fifth
        // 2000, and from the sixth on the 4000 cap holds. Limiting the shift to 8 keeps a high
        // count from overflowing.
        if (seen->count > 2)
            refused.delayMs =
                int(std::min<qint64>(4000, qint64(_options.loginFailureDelayMs) << std::min(seen->count - 3, 8)));
        return refused;
    }
    if (seen)
        _forgetLoginFailures(peer, who);
    const qint64 userId = q.value(0).toLongLong();
    Json user = vjson::parse(q.value(3).toString());
    // Stores come out in the order of the stores list, not of the user's store_ids, and the first
    // one becomes current_store.
    Json stores = Json::array();
    for (const Json &s : _meta(QStringLiteral("stores"))) {
        for (const Json &allowed : user["store_ids"])
            if (allowed == s["id"])
                stores.push_back(s);
    }
    // Tokens past their refresh window are of no use to anyone.
    run(_db, QStringLiteral("DELETE FROM tokens WHERE expires_at < ?"),
        {_clock->nowSecs() - _options.refreshWindowSeconds});
    Json answer = Json::object();
    answer["token"] = _issueToken(userId).toStdString();
    answer["user"] = {{"id", user["id"]},
                      {"name", user["name"]},
                      {"email", user["email"]},
                      {"phone", nullptr},
                      {"avatar", nullptr},
                      {"position", user["position"]},
                      {"department_name", user["department_name"]}};
    answer["enterprise"] = _meta(QStringLiteral("enterprise"));
    answer["stores"] = stores;
    // A user with no matching store still signs in, with current_store null.
    answer["current_store"] = stores.empty() ? Json() : stores[0];
    return jsonResponse(200, vjson::dump(answer));
}

void Backoffice::_forgetLoginFailures(const QString &peer, const QString &who)
{
    const auto ofPeer = _loginFailures.find(peer);
    // Leaves when nothing was removed, so that _loginFailureCount stays equal to the number of
    // entries in the map.
    if (ofPeer == _loginFailures.end() || !ofPeer->remove(who))
        return;
    --_loginFailureCount;
    // An address without counts must go too: the total limit counts names and would not notice
    // empty addresses piling up.
    if (ofPeer->isEmpty())
        _loginFailures.erase(ofPeer);
}

// There is one limit for all names together and one for the names of a single address. Expired
// counts are swept only when a limit is reached, and then both are tested again.
bool Backoffice::_loginFailureRoom(const QString &peer, qint64 now)
{
    const auto full = [&] {
        // value() gives an empty map for an unknown address and, unlike operator[], adds no entry.
        return _loginFailureCount >= _options.loginFailureKeys ||
               _loginFailures.value(peer).size() >= _options.loginFailureKeysPerAddress;
    };
    if (!full())
        return true;
    _expireLoginFailures(now);
    return !full();
}

// Drops the counts whose window has passed, and only those: a live count, above all a lock, stays.
void Backoffice::_expireLoginFailures(qint64 now)
{
    // Nothing can expire before this time, so a full table is not walked again for each refused
    // attempt. If _forgetLoginFailures has since removed the oldest count, the time is merely
    // early and costs one sweep.
    if (now < _loginFailuresExpireAtMs)
        return;
    // The maximum stands for "no count kept"; the expiry time then becomes 0 and the next call
    // sweeps. Otherwise it is the first millisecond at which the oldest count passes the strict
    // test below: a start of 1000 gives 1001 plus the window.
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (auto peer = _loginFailures.begin(); peer != _loginFailures.end();) {
        for (auto it = peer->begin(); it != peer->end();) {
            if (now - it->firstMs > kLoginWindowMs) {
                it = peer->erase(it);
                --_loginFailureCount;
            } else {
                earliest = std::min(earliest, it->firstMs);
                ++it;
            }
        }
        peer = peer->isEmpty() ? _loginFailures.erase(peer) : std::next(peer);
    }
    // Counts added later start later, so none of them expires before the earliest kept.
    _loginFailuresExpireAtMs = earliest == std::numeric_limits<qint64>::max() ? 0 : earliest + kLoginWindowMs + 1;
}

// Handlers registered with _open get no Caller, so login and refresh work out the user themselves;
// those registered with _guard are handed one.
void Backoffice::_authRoutes()
{
    _open("POST", QStringLiteral("/api/login"), [this](const HttpRequest &r) { return _login(r); });
    // The till sends the token that has just expired; within the refresh window it is exchanged for
    // a new one, so a long shift does not end in a forced sign-out.
    _open("POST", QStringLiteral("/api/refresh"), [this](const HttpRequest &r) {
        bodyOf(r);
        const QByteArray auth = r.headers.value("authorization");
        // "Bearer " is 7 characters long, so a header of that size carries no token.
        if (!auth.startsWith("Bearer ") || auth.size() <= 7)
            return message(401, QStringLiteral("Unauthenticated."));
        const QString hash = QString::fromLatin1(sha256(auth.mid(7)));
        QSqlQuery q =
            run(_db,
                QStringLiteral("SELECT t.user_id, t.expires_at FROM tokens t JOIN users u ON u.id = t.user_id "
                               "WHERE t.hash = ?"),
                {hash});
        // With expires_at 1000 and a window of 600, the token is exchanged up to second 1600 and
        // refused from 1601. _login's clean-up uses the same bound, so it deletes no token that
        // could still be refreshed. The join also refuses a token whose user is gone.
        if (!q.next() || q.value(1).toLongLong() + _options.refreshWindowSeconds < _clock->nowSecs())
            return message(401, QStringLiteral("Unauthenticated."));
        const qint64 userId = q.value(0).toLongLong();
        // Ends the read on tokens before the same table is written; userId has to be taken out
        // first.
        q.finish();
        // Using up the old token and issuing the new one belong together, so that one token is not
        // exchanged twice.
        return _transaction([&] {
            run(_db, QStringLiteral("DELETE FROM tokens WHERE hash = ?"), {hash});
            return jsonResponse(200, vjson::dump(Json{{"token", _issueToken(userId).toStdString()}}));
        });
    });
    // Deletes just the token sent with this request; the user's other sessions stay signed in.
    _guard("POST", QStringLiteral("/api/logout"), {}, [this](const HttpRequest &r, const Caller &) {
        run(_db, QStringLiteral("DELETE FROM tokens WHERE hash = ?"),
            {QString::fromLatin1(sha256(r.headers.value("authorization").mid(7)))});
        return jsonResponse(200, ok(Json::object()));
    });
    _guard("GET", QStringLiteral("/api/desktop/bootstrap"), {}, [this](const HttpRequest &, const Caller &c) {
        Json stores = Json::array();
        for (const Json &s : _meta(QStringLiteral("stores")))
            for (const Json &allowed : c.user["store_ids"])
                if (allowed == s["id"])
                    stores.push_back(s);
        Json names = c.user["permissions"];
        // "*" among the names grants everything; the flag spares the client from knowing that, and
        // the names go out unchanged.
        const bool all = std::find(names.begin(), names.end(), Json("*")) != names.end();
        return jsonResponse(200, ok(Json{{"user",
                                          {{"id", c.user["id"]},
                                           {"name", c.user["name"]},
                                           {"email", c.user["email"]},
                                           {"position", c.user["position"]},
                                           {"department_name", c.user["department_name"]}}},
                                         {"enterprise", _meta(QStringLiteral("enterprise"))},
                                         {"permissions", {{"names", names}, {"all", all}}},
                                         {"industry_modules", {{"plugins", _meta(QStringLiteral("industry_plugins"))}}},
                                         {"stores", stores}}));
    });
}
