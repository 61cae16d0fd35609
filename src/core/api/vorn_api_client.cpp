/*
 * Sends the till's calls to the server and turns each answer or transport failure into an
 * ApiResult. The public verbs fill a Call and pass it to _execute, which reports whether the
 * server was reached; beneath it _attempts repeats the request where allowed and renews the token
 * after a 401, and _sendOnce makes one exchange and decodes it. Token and store are read when a
 * request is built, so a change reaches the next attempt. The client can be destroyed while a
 * coroutine is suspended, so _execute and _attempts test self before they touch members again.
 */
#include "core/api/vorn_api_client.h"

#include "core/api/api_paths.h"
#include "core/util/async.h"
#include "core/util/clock.h"

#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <utility>

#ifndef VORN_DEFAULT_BASE_URL
// A build can define its own address; it must be a string literal, because builtInBaseUrl wraps it
// in QStringLiteral.
#define VORN_DEFAULT_BASE_URL "https://pos.quorvel.cn/api"
#endif

using namespace std::chrono_literals;

struct VornApiClient::Attempt {
    ApiResult result;
    // Transport failures that a resend cannot mend are returned at once.
    bool retriable = false;
};

// One token refresh, shared by the calls that wait for it. They hold it by shared_ptr, so it
// outlives both the client's own pointer and the client. The token is written before done is
// released and stays empty when the refresh failed.
class VornApiClient::RefreshFlight {
public:
    AsyncLatch done;
    std::optional<QString> token;
};

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json");

// Kinds for which the same request may fare better later. _attempts also asks for
// Attempt::retriable, since an oversized answer is of the network kind too but would only come
// back oversized.
bool retriableKind(ApiErrorKind kind)
{
    return kind == ApiErrorKind::network || kind == ApiErrorKind::timeout || kind == ApiErrorKind::server;
}

ApiResult failure(ApiErrorKind kind, const QString &message, std::optional<int> status = std::nullopt)
{
    return ApiResult::failure(ApiException{kind, message, status, std::nullopt});
}

ApiResult explained(ApiErrorKind kind, const QString &message, std::optional<int> status = std::nullopt)
{
    ApiException e{kind, message, status, std::nullopt};
    e.shownAsIs = true;
    return ApiResult::failure(std::move(e));
}

// The rows asked for by the first per_page entry, or 0 when it is absent, not a number or not
// positive. 0 makes _request use the full body limit and _sendOnce leave the row count out of its
// message.
qint64 pageSizeOf(const ApiQuery &query)
{
    for (const auto &[key, value] : query) {
        if (key == QLatin1String("per_page")) {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            return ok && n > 0 ? n : 0;
        }
    }
    return 0;
}

// Checked digit by digit because toInt in base 16 would also take a sign or an "0x" prefix. The
// cast is needed as well: isxdigit is undefined for a negative char.
bool isHex4(const QByteArray &s, qsizetype at)
{
    if (at + 4 > s.size())
        return false;
    for (qsizetype i = at; i < at + 4; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    }
    return true;
}

// A "\uD800" escape without its pair makes the whole answer unreadable to the parser; one odd
// name must not hide a whole list, so each lone half becomes U+FFFD.
QByteArray withoutLoneSurrogates(const QByteArray &json)
{
    QByteArray out;
    out.reserve(json.size());
    // Gives the UTF-16 unit of a complete escape at this place, or -1, which lies in neither
    // surrogate range and so counts as no partner.
    const auto unitAt = [&json](qsizetype at) -> int {
        return json.size() >= at + 6 && json[at] == '\\' && json[at + 1] == 'u' && isHex4(json, at + 2)
                   ? json.mid(at + 2, 4).toInt(nullptr, 16)
                   : -1;
    };
    qsizetype i = 0;
    while (i < json.size()) {
        if (json[i] != '\\' || i + 1 >= json.size()) {
            out += json[i++];
            continue;
        }
        const int unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int next = unitAt(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out += json.mid(i, 12);
                i += 12;
            } else {
                out += "\\ufffd";
                i += 6;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\ufffd";
            i += 6;
        } else {
            // Any other escape, copied whole so an escaped backslash is not read as a new one.
            out += json.mid(i, 2);
            i += 2;
        }
    }
    return out;
}

// Takes "message", or "error" when that is null, then the first entry under "errors", and last a
// text made from the status. A blank string is passed over, but a blank "message" does not bring
// "error" into play.
QString extractMessage(const Json *map, int status)
{
    if (map) {
        const Json *taken = &vjson::at(*map, "message");
        if (taken->is_null())
            taken = &vjson::at(*map, "error");
        if (taken->is_string()) {
            const QString text = vjson::textOf(*taken);
            if (!text.trimmed().isEmpty())
                return text;
        }
        const Json &errors = vjson::at(*map, "errors");
        if (errors.is_object() && !errors.empty()) {
            const Json &first = errors.begin().value();
            if (first.is_array() && !first.empty())
                return vjson::textOf(first.front());
            if (first.is_string())
                return vjson::textOf(first);
        }
    }
    // Left empty so that userMessage puts its own text for a missing permission; "HTTP 403" would
    // be shown to the cashier instead.
    if (status == 403)
        return {};
    return QStringLiteral("HTTP ") + QString::number(status);
}

// Accepts a list of messages or a single string for each field and skips other values. A map that
// is present therefore names at least one field.
std::optional<FieldErrors> extractFieldErrors(const Json &map)
{
    const Json &errors = vjson::at(map, "errors");
    if (!errors.is_object())
        return std::nullopt;
    FieldErrors out;
    for (const auto &[name, value] : errors.items()) {
        const QString field = vjson::qstr(name);
        if (value.is_array()) {
            QStringList messages;
            for (const Json &m : value)
                messages << vjson::textOf(m);
            out.insert(field, messages);
        } else if (value.is_string()) {
            out.insert(field, {vjson::textOf(value)});
        }
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

ApiErrorKind kindForStatus(int status)
{
    switch (status) {
    case 401: return ApiErrorKind::unauthorized;
    case 403: return ApiErrorKind::forbidden;
    case 404: return ApiErrorKind::notFound;
    case 419:
    case 422: return ApiErrorKind::validation;
    case 429: return ApiErrorKind::rateLimited;
    // Other 4xx codes, such as 409, become unknown; the status kept beside the kind lets
    // outcomeUnknown tell them from an unreadable answer.
    default: return status >= 500 ? ApiErrorKind::server : ApiErrorKind::unknown;
    }
}

// The first part is the media type, so the search starts at the second. From application/json;
// charset="utf-8" it returns utf-8 without the quotes, and without a charset it returns an empty
// text.
QString charsetOf(const QString &contentType)
{
    const QStringList parts = contentType.split(QLatin1Char(';'));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed();
        if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
            QString cs = p.mid(8).trimmed();
            if (cs.size() >= 2 && cs.startsWith(QLatin1Char('"')) && cs.endsWith(QLatin1Char('"')))
                cs = cs.mid(1, cs.size() - 2);
            return cs;
        }
    }
    return {};
}

} // namespace

QString VornApiClient::builtInBaseUrl()
{
    return QStringLiteral(VORN_DEFAULT_BASE_URL);
}

VornApiClient::VornApiClient(const QString &baseUrl, QObject *parent)
    : QObject(parent)
    , _clock(&VornClock::system())
{
    setBaseUrl(baseUrl);
}

VornApiClient::~VornApiClient()
{
    // A request still in flight waits in a coroutine for its reply's end. Replies deleted along with
    // the network manager never end, so those coroutines, and every caller awaiting them, would stay
    // suspended for good. Ending the replies here lets each of them return a failure instead.
    _closing = true;
    // _closing is set before this because aborting can resume waiting coroutines while the
    // destructor runs. A QPointer is cleared only in ~QObject, so self still looks alive to them,
    // and the flag is what keeps them from sending again or emitting signals.
    if (_http)
        _http->abortAll();
}

// Created at the first send, which is why the destructor must allow for a client that has none.
HttpTransport *VornApiClient::_transport()
{
    if (!_http)
        _http = VornNet::createTransport(this);
    return _http;
}

// Null restores the system clock, so _attempts can sleep on _clock without a test. The pointer is
// kept as given: the clock must stay alive as long as the client may retry.
void VornApiClient::setClock(VornClock *clock)
{
    _clock = clock ? clock : &VornClock::system();
}

// _uri puts a slash before the path, so a trailing one is removed here: a base ending in "/api/"
// and "/login" join as "/api/login". Only one slash is taken off.
void VornApiClient::setBaseUrl(const QString &url)
{
    _baseUrl = url.endsWith(QLatin1Char('/')) ? url.chopped(1) : url;
}

QUrl VornApiClient::_uri(const QString &path, const ApiQuery &query) const
{
    const QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    QUrl url(_baseUrl + p);
    QByteArray encoded;
    for (const auto &[key, value] : query) {
        // An empty value means the filter is not set, and its key is left out altogether.
        if (value.isEmpty())
            continue;
        if (!encoded.isEmpty())
            encoded += '&';
        // Encoded by hand so that "&" in a value becomes %26 and cannot split it, and "+" becomes
        // %2B, which servers would otherwise commonly read as a space.
        encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    if (!encoded.isEmpty())
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

OutgoingRequest VornApiClient::_request(const Call &call) const
{
    OutgoingRequest req;
    req.verb = call.verb;
    req.url = call.url;
    req.body = call.body;
    req.timeout = call.limit;
    // The limit grows with the number of rows asked for but does not exceed the general one.
    // Without a page size there is nothing to scale by, so the general limit holds.
    req.maxBodyBytes =
        call.pageSize > 0 ? std::min(kMaxBodyBytes, kListBaseBytes + call.pageSize * kListItemBytes) : kMaxBodyBytes;
    req.sendOnce = call.movesMoney;
    req.headers = {{"Accept", kJson}, {"Content-Type", kJson}};
    if (_token && !_token->isEmpty())
        req.headers.append({"Authorization", "Bearer " + _token->toUtf8()});
    // A store given with the call goes before the client's own; with neither, the header is left
    // out.
    if (const std::optional<qint64> store = call.storeId ? call.storeId : _storeId)
        req.headers.append({"X-Store-Id", QByteArray::number(*store)});
    return req;
}

// Path, query and options are taken by value, because the coroutine can suspend and go on after
// the caller's arguments are gone. options.retry is what lets _attempts repeat the request.
QCoro::Task<ApiResult> VornApiClient::get(QString path, ApiQuery query, ApiGetOptions options)
{
    Call call;
    call.url = _uri(path, query);
    call.limit = _defaultTimeout;
    call.pageSize = pageSizeOf(query);
    call.idempotent = options.retry;
    // Named, not a temporary inside co_await: g++ 12 can destroy such temporaries twice.
    auto sending = _execute(std::move(call));
    co_return co_await std::move(sending);
}

QCoro::Task<ApiResult> VornApiClient::post(QString path, std::optional<Json> body, ApiPostOptions options)
{
    Call call;
    call.verb = OutgoingRequest::Verb::post;
    call.url = _uri(path, {});
    // A post without a body still sends an empty object, to match the JSON content type in the
    // headers.
    call.body = body ? vjson::dump(*body) : QByteArrayLiteral("{}");
    call.idempotent = options.idempotent;
    call.limit = options.timeout.value_or(_defaultTimeout);
    // The refresh request must not refresh on its own 401: it would wait for the flight it belongs
    // to, and neither would end.
    call.mayRefresh = !options.isTokenRefresh;
    call.movesMoney = ApiPaths::movesMoney(path);
    call.storeId = options.storeId;
    auto sending = _execute(std::move(call));
    co_return co_await std::move(sending);
}

QCoro::Task<ApiResult> VornApiClient::put(QString path, Json body)
{
    Call call;
    call.verb = OutgoingRequest::Verb::put;
    call.url = _uri(path, {});
    call.limit = _defaultTimeout;
    call.body = vjson::dump(body);
    auto sending = _execute(std::move(call));
    co_return co_await std::move(sending);
}

QCoro::Task<ApiResult> VornApiClient::del(QString path)
{
    Call call;
    call.verb = OutgoingRequest::Verb::del;
    call.url = _uri(path, {});
    call.limit = _defaultTimeout;
    auto sending = _execute(std::move(call));
    co_return co_await std::move(sending);
}

// Wraps the whole call, retries included, so one call yields one serverReached signal. A 401 or a
// 404 counts as reached, since the server did answer.
QCoro::Task<ApiResult> VornApiClient::_execute(Call call)
{
    QPointer<VornApiClient> self(this);
    auto attempts = _attempts(std::move(call));
    ApiResult result = co_await std::move(attempts);
    // Judged on the call's outcome after its retries: a blip the retries rode out is no outage.
    if (self && !_closing) {
        const bool reached = !result.error() || !result.error()->outcomeUnknown();
        // The flag changes before the signals go out, so a slot that starts a new call finds the
        // new state. After two unanswered calls and two answered ones, reachedAgain is emitted
        // once, at the third call.
        const bool wasUnanswered = std::exchange(_unanswered, !reached);
        const bool back = reached && wasUnanswered;
        Q_EMIT serverReached(reached);
        if (back)
            Q_EMIT reachedAgain();
    }
    co_return result;
}

// Two separate reasons lead to another pass. A 401 allows one more after a token refresh, even for
// a call that is not idempotent, and does not use up a retry. Transport and server failures are
// repeated only for idempotent calls, up to kMaxRetries times after the first try.
QCoro::Task<ApiResult> VornApiClient::_attempts(Call call)
{
    QPointer<VornApiClient> self(this);
    int attempt = 0;
    bool refreshed = false;
    for (;;) {
        if (_closing)
            co_return failure(ApiErrorKind::network, QStringLiteral("客户端已关闭"));
        // Built for each attempt: a refreshed token goes with the next one.
        auto attemptOnce = _sendOnce(_request(call), call.movesMoney, call.pageSize);
        Attempt sent = co_await std::move(attemptOnce);
        if (!self || _closing)
            co_return sent.result;
        const auto &error = sent.result.error();

        // The refreshed flag ends the loop when the new token is turned down too: that second 401
        // goes to the caller and the sign-out handler is not started.
        if (error && error->kind == ApiErrorKind::unauthorized && !refreshed && call.mayRefresh && _onRefreshToken) {
            const std::optional<QString> token = co_await _refreshTokenOnce();
            if (!self || _closing)
                co_return sent.result;
            if (!token) {
                // The handler is passed as a parameter, not captured: parameters are copied into
                // the coroutine's frame, while captures would go with the lambda object at the end
                // of the statement. Its exceptions stop inside, as nobody awaits it.
                if (_onUnauthorized) {
                    // Started, not awaited: the caller gets its 401 whatever the sign-out does.
                    [](UnauthorizedHandler handler) -> QCoro::Task<> {
                        try {
                            co_await handler();
                        } catch (...) {
                        }
                    }(_onUnauthorized);
                }
                co_return sent.result;
            }
            // Calls that waited on the same flight store the same token here.
            _token = token;
            refreshed = true;
            continue;
        }

        // A call that is not idempotent is returned after its answer even when it failed, since a
        // repeat could make the server act twice.
        if (!error || !call.idempotent)
            co_return sent.result;
        if (!sent.retriable || !retriableKind(error->kind) || attempt >= kMaxRetries)
            co_return sent.result;
        // The wait doubles with each retry: the base delay, then 2 times, then 4 times. The client
        // may be gone afterwards, so self is tested before the loop reads _closing again.
        co_await _clock->sleep(_retryBaseDelay * (1 << attempt));
        if (!self)
            co_return sent.result;
        ++attempt;
    }
}

// Past its co_await it uses only the parameters and the answer, so it needs no self test. The flag
// in the Attempt says whether a resend could help; the kind says what the caller is told.
QCoro::Task<VornApiClient::Attempt> VornApiClient::_sendOnce(OutgoingRequest request, bool movesMoney, qint64 pageSize)
{
    auto sending = _transport()->send(std::move(request));
    const HttpAnswer answer = co_await std::move(sending);
    switch (answer.failure) {
    case HttpAnswer::Failure::timedOut:
        co_return Attempt{failure(ApiErrorKind::timeout, QStringLiteral("请求超时")), true};
    case HttpAnswer::Failure::tooLarge:
        // Of the network kind: a request that moved money may have been booked all the same.
        co_return Attempt{
            explained(ApiErrorKind::network,
                      pageSize > 0 ? QStringLiteral("服务器返回的数据远多于所请求的 %1 条，已停止读取").arg(pageSize)
                                   : QStringLiteral("服务器的应答数据过大，已停止读取")),
            false};
    // This failure and the next reach the caller alike, as the network kind; only the flag
    // differs, and with it whether _attempts tries again.
    case HttpAnswer::Failure::connection: co_return Attempt{failure(ApiErrorKind::network, answer.errorString), true};
    case HttpAnswer::Failure::other: co_return Attempt{failure(ApiErrorKind::network, answer.errorString), false};
    case HttpAnswer::Failure::none: break;
    }
    if (answer.status >= 300 && answer.status <= 399) {
        // Never followed. For a request that moves money the server (or whatever stands in front
        // of it) may have acted: its outcome is unknown, as with a lost answer, and the caller
        // resolves it under its key.
        if (movesMoney)
            co_return Attempt{
                explained(ApiErrorKind::network,
                          QStringLiteral("服务器应答转向其他地址（HTTP %1），未跟随，结果待核实").arg(answer.status),
                          answer.status),
                false};
        // The status lies outside 400 to 499, so outcomeUnknown holds for this refusal too, and
        // _execute counts the server as not reached.
        co_return Attempt{
            explained(ApiErrorKind::unknown,
                      QStringLiteral("服务器要求转到其他地址（HTTP %1），已拒绝，请检查服务器地址").arg(answer.status),
                      answer.status),
            false};
    }
    const QString text = decodeBody(answer.body, answer.contentType);
    // Marked retriable whatever the status; retriableKind then sorts them, so a 503 may be
    // repeated and a 422 is not.
    co_return Attempt{decode(answer.status, text), true};
}

// Calls that get a 401 while a refresh is running join it. If three fail together, the first
// starts the refresher, the other two wait on the same latch, and all three receive the same
// result.
QCoro::Task<std::optional<QString>> VornApiClient::_refreshTokenOnce()
{
    std::shared_ptr<RefreshFlight> flight = _refreshInFlight;
    if (!flight) {
        flight = std::make_shared<RefreshFlight>();
        // Set before the coroutine starts, because a refresher that finishes without suspending
        // clears it straight away; set afterwards, the finished flight would stay and be handed to
        // later calls.
        _refreshInFlight = flight;
        [](QPointer<VornApiClient> self, TokenRefresher refresher, std::shared_ptr<RefreshFlight> f) -> QCoro::Task<> {
            std::optional<QString> token;
            try {
                token = co_await refresher();
            } catch (...) {
                // A refresher that throws counts as one without a token, so the latch is still
                // released and the waiting calls end.
                token.reset();
            }
            // Cleared before the waiters go on, so a later 401 starts a fresh refresh.
            if (self && self->_refreshInFlight == f)
                self->_refreshInFlight.reset();
            f->token = token;
            f->done.release();
        }(QPointer<VornApiClient>(this), _onRefreshToken, flight);
    }
    // A refresh that is already over has emitted its signal, and waiting for it now would not end.
    if (!flight->done.isReleased())
        co_await qCoro(&flight->done, &AsyncLatch::released);
    // A copy: QCoro's co_return moves from any lvalue, and every waiter reads this token.
    co_return std::optional<QString>(flight->token);
}

// A declared charset that Qt knows decides. Otherwise application/json is read as UTF-8 and other
// types as Latin-1, which maps each byte to a character and so cannot fail.
QString VornApiClient::decodeBody(const QByteArray &body, const QString &contentType)
{
    const QString charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (mime == QLatin1String("application/json"))
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

// Turns a status and its text into a result. A bare array is wrapped as {"data": [...]}, so
// extractList finds its rows in the usual place, and a 2xx without a body gives an empty object.
ApiResult VornApiClient::decode(int status, const QString &text)
{
    std::optional<Json> map;
    if (!text.isEmpty()) {
        const QByteArray utf8 = text.toUtf8();
        // Refused unread, so it can never exhaust the stack; a success that cannot be read is no success.
        if (!vjson::nestsWithin(utf8, vjson::kMaxDepth) && status >= 200 && status <= 299)
            return failure(ApiErrorKind::unknown, QStringLiteral("服务器应答无法解析"), status);
        Json parsed = vjson::parse(utf8);
        // The repair runs only after a failed parse and only if there is an escape to mend, so
        // ordinary answers are parsed once.
        if (parsed.is_discarded() && utf8.contains("\\u"))
            parsed = vjson::parse(withoutLoneSurrogates(utf8));
        if (parsed.is_object())
            map = std::move(parsed);
        else if (parsed.is_array())
            map = Json{{"data", std::move(parsed)}};
    }
    if (status >= 200 && status <= 299)
        return ApiResult::success(map ? std::move(*map) : Json::object());

    ApiException e;
    e.kind = kindForStatus(status);
    e.status = status;
    e.message = extractMessage(map ? &*map : nullptr, status);
    // Field errors are read for a 422 only; a 419 shares the validation kind but carries none.
    if (status == 422 && map)
        e.fieldErrors = extractFieldErrors(*map);
    return ApiResult::failure(std::move(e));
}

// Finds the rows in the shapes the server uses: a bare array, {"data": [...]}, or an object
// holding "data", "items" or "list", at the top or inside "data". Entries that are not objects are
// dropped, so {"items": [{}, 5]} gives one row; a shape it does not know gives an empty list.
QList<Json> VornApiClient::extractList(const Json &map)
{
    const Json &data = vjson::at(map, "data");
    // A missing "data" makes the answer itself the place to look, while an explicit null means
    // there are no rows.
    const Json *v = data.is_null() && !(map.is_object() && map.contains("data")) ? &map : &data;
    if (v->is_object()) {
        const Json *inner = nullptr;
        // The first key present decides, even if its value is not an array; the later ones are
        // then not tried.
        for (const char *key : {"data", "items", "list"}) {
            if (v->contains(key)) {
                inner = &(*v)[key];
                break;
            }
        }
        v = inner;
    }
    QList<Json> out;
    if (v && v->is_array()) {
        for (const Json &item : *v) {
            if (item.is_object())
                out << item;
        }
    }
    return out;
}

// The page figures may stand in "meta" or directly in the object, inside "data" or beside it. In
// {"data": [...], "meta": {"current_page": 2}} data is an array, so the outer object is searched
// and its meta gives page 2. Figures that are missing read as page 1 of 1 with a total of 0.
Pagination VornApiClient::extractPagination(const Json &map)
{
    const Json &data = vjson::at(map, "data");
    const Json &obj = data.is_object() ? data : map;
    const Json &metaValue = vjson::at(obj, "meta");
    const Json &meta = (obj.is_object() && obj.contains("meta")) ? metaValue : obj;
    if (!meta.is_object())
        return {};
    return Pagination{vjson::intOr(meta, "current_page", 1), vjson::intOr(meta, "last_page", 1),
                      vjson::intOr(meta, "total", 0)};
}
