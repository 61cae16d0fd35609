#include "core/api/vorn_api_client.h"

#include "core/util/async.h"

#include <QCoroTimer>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#ifndef VORN_DEFAULT_BASE_URL
#define VORN_DEFAULT_BASE_URL "https://pos.quorvel.cn/api"
#endif

using namespace std::chrono_literals;

struct VornApiClient::Attempt {
    ApiResult result;
    // Transport failures that a resend cannot mend are returned at once.
    bool retriable = false;
};

class VornApiClient::RefreshFlight {
public:
    AsyncLatch done;
    std::optional<QString> token;
};

namespace {

const QByteArray kJson = QByteArrayLiteral("application/json");

bool retriableKind(ApiErrorKind kind)
{
    return kind == ApiErrorKind::network || kind == ApiErrorKind::timeout || kind == ApiErrorKind::server;
}

ApiResult failure(ApiErrorKind kind, const QString &message, std::optional<int> status = std::nullopt)
{
    return ApiResult::failure(ApiException{kind, message, status, std::nullopt});
}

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
    if (status == 403)
        return {};
    return QStringLiteral("HTTP ") + QString::number(status);
}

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
    default: return status >= 500 ? ApiErrorKind::server : ApiErrorKind::unknown;
    }
}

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
{
    setBaseUrl(baseUrl);
}

VornApiClient::~VornApiClient()
{
    // A request still in flight waits in a coroutine for its reply's end. Replies deleted along with
    // the network manager never end, so those coroutines, and every caller awaiting them, would stay
    // suspended for good. Ending the replies here lets each of them return a failure instead.
    _closing = true;
    if (_http)
        _http->abortAll();
}

HttpTransport *VornApiClient::_transport()
{
    if (!_http)
        _http = VornNet::createTransport(this);
    return _http;
}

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
        if (value.isEmpty())
            continue;
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    if (!encoded.isEmpty())
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

OutgoingRequest VornApiClient::_request(OutgoingRequest::Verb verb, const QUrl &url, const QByteArray &body,
                                        std::chrono::milliseconds limit) const
{
    OutgoingRequest req;
    req.verb = verb;
    req.url = url;
    req.body = body;
    req.timeout = limit;
    req.maxBodyBytes = kMaxBodyBytes;
    req.headers = {{"Accept", kJson}, {"Content-Type", kJson}};
    if (_token && !_token->isEmpty())
        req.headers.append({"Authorization", "Bearer " + _token->toUtf8()});
    if (_storeId)
        req.headers.append({"X-Store-Id", QByteArray::number(*_storeId)});
    return req;
}

QCoro::Task<ApiResult> VornApiClient::get(QString path, ApiQuery query, ApiGetOptions options)
{
    // Named, not a temporary inside co_await: g++ 12 can destroy such temporaries twice.
    auto call = _execute(OutgoingRequest::Verb::get, _uri(path, query), {}, options.retry, _defaultTimeout, true);
    co_return co_await std::move(call);
}

QCoro::Task<ApiResult> VornApiClient::post(QString path, std::optional<Json> body, ApiPostOptions options)
{
    const QByteArray bytes = body ? vjson::dump(*body) : QByteArrayLiteral("{}");
    auto call = _execute(OutgoingRequest::Verb::post, _uri(path, {}), bytes, options.idempotent,
                         options.timeout.value_or(_defaultTimeout), !options.isTokenRefresh);
    co_return co_await std::move(call);
}

QCoro::Task<ApiResult> VornApiClient::put(QString path, Json body)
{
    auto call = _execute(OutgoingRequest::Verb::put, _uri(path, {}), vjson::dump(body), true, _defaultTimeout, true);
    co_return co_await std::move(call);
}

QCoro::Task<ApiResult> VornApiClient::del(QString path)
{
    auto call = _execute(OutgoingRequest::Verb::del, _uri(path, {}), {}, true, _defaultTimeout, true);
    co_return co_await std::move(call);
}

QCoro::Task<ApiResult> VornApiClient::_execute(OutgoingRequest::Verb verb, QUrl url, QByteArray body, bool idempotent,
                                               std::chrono::milliseconds limit, bool mayRefresh)
{
    QPointer<VornApiClient> self(this);
    int attempt = 0;
    bool refreshed = false;
    for (;;) {
        if (_closing)
            co_return failure(ApiErrorKind::network, QStringLiteral("客户端已关闭"));
        // Built for each attempt: a refreshed token goes with the next one.
        auto attemptOnce = _sendOnce(_request(verb, url, body, limit));
        Attempt sent = co_await std::move(attemptOnce);
        if (!self || _closing)
            co_return sent.result;
        const auto &error = sent.result.error();

        if (error && error->kind == ApiErrorKind::unauthorized && !refreshed && mayRefresh && _onRefreshToken) {
            const std::optional<QString> token = co_await _refreshTokenOnce();
            if (!self || _closing)
                co_return sent.result;
            if (!token) {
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
            _token = token;
            refreshed = true;
            continue;
        }

        if (!error || !idempotent)
            co_return sent.result;
        if (!sent.retriable || !retriableKind(error->kind) || attempt >= kMaxRetries)
            co_return sent.result;
        // A precise timer: a coarse one may fire a few percent early.
        QTimer backOff;
        backOff.setTimerType(Qt::PreciseTimer);
        backOff.setSingleShot(true);
        backOff.start(_retryBaseDelay * (1 << attempt));
        co_await qCoro(backOff).waitForTimeout();
        if (!self)
            co_return sent.result;
        ++attempt;
    }
}

QCoro::Task<VornApiClient::Attempt> VornApiClient::_sendOnce(OutgoingRequest request)
{
    auto sending = _transport()->send(std::move(request));
    const HttpAnswer answer = co_await std::move(sending);
    switch (answer.failure) {
    case HttpAnswer::Failure::timedOut:
        co_return Attempt{failure(ApiErrorKind::timeout, QStringLiteral("请求超时")), true};
    case HttpAnswer::Failure::tooLarge:
        co_return Attempt{failure(ApiErrorKind::network, QStringLiteral("响应数据过大")), false};
    case HttpAnswer::Failure::connection: co_return Attempt{failure(ApiErrorKind::network, answer.errorString), true};
    case HttpAnswer::Failure::other: co_return Attempt{failure(ApiErrorKind::network, answer.errorString), false};
    case HttpAnswer::Failure::none: break;
    }
    const QString text = decodeBody(answer.body, answer.contentType);
    co_return Attempt{decode(answer.status, text), true};
}

QCoro::Task<std::optional<QString>> VornApiClient::_refreshTokenOnce()
{
    std::shared_ptr<RefreshFlight> flight = _refreshInFlight;
    if (!flight) {
        flight = std::make_shared<RefreshFlight>();
        _refreshInFlight = flight;
        [](QPointer<VornApiClient> self, TokenRefresher refresher, std::shared_ptr<RefreshFlight> f) -> QCoro::Task<> {
            std::optional<QString> token;
            try {
                token = co_await refresher();
            } catch (...) {
                token.reset();
            }
            // Cleared before the waiters go on, so a later 401 starts a fresh refresh.
            if (self && self->_refreshInFlight == f)
                self->_refreshInFlight.reset();
            f->token = token;
            f->done.release();
        }(QPointer<VornApiClient>(this), _onRefreshToken, flight);
    }
    if (!flight->done.isReleased())
        co_await qCoro(&flight->done, &AsyncLatch::released);
    // A copy: QCoro's co_return moves from any lvalue, and every waiter reads this token.
    co_return std::optional<QString>(flight->token);
}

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

ApiResult VornApiClient::decode(int status, const QString &text)
{
    std::optional<Json> map;
    if (!text.isEmpty()) {
        const QByteArray utf8 = text.toUtf8();
        // Refused unread, so it can never exhaust the stack; a success that cannot be read is no success.
        if (!vjson::nestsWithin(utf8, vjson::kMaxDepth) && status >= 200 && status <= 299)
            return failure(ApiErrorKind::unknown, QStringLiteral("服务器应答无法解析"), status);
        Json parsed = vjson::parse(utf8);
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
    if (status == 422 && map)
        e.fieldErrors = extractFieldErrors(*map);
    return ApiResult::failure(std::move(e));
}

QList<Json> VornApiClient::extractList(const Json &map)
{
    const Json &data = vjson::at(map, "data");
    const Json *v = data.is_null() && !(map.is_object() && map.contains("data")) ? &map : &data;
    if (v->is_object()) {
        const Json *inner = nullptr;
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
