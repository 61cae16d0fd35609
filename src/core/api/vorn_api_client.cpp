#include "core/api/vorn_api_client.h"

#include "core/util/async.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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

bool isSocketError(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return true;
    default: return false;
    }
}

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
    , _network(new QNetworkAccessManager(this))
{
    setBaseUrl(baseUrl);
}

VornApiClient::~VornApiClient()
{
    // A request still in flight waits in a coroutine for its reply's end. Replies deleted along with
    // the network manager never end, so those coroutines, and every caller awaiting them, would stay
    // suspended for good. Ending the replies here lets each of them return a failure instead.
    _closing = true;
    QList<QPointer<QNetworkReply>> inFlight;
    for (QNetworkReply *reply : _network->findChildren<QNetworkReply *>())
        inFlight << reply;
    for (const QPointer<QNetworkReply> &reply : std::as_const(inFlight)) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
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

QNetworkRequest VornApiClient::_request(const QUrl &url) const
{
    QNetworkRequest req(url);
    req.setRawHeader("Accept", kJson);
    req.setRawHeader("Content-Type", kJson);
    if (_token && !_token->isEmpty())
        req.setRawHeader("Authorization", "Bearer " + _token->toUtf8());
    if (_storeId)
        req.setRawHeader("X-Store-Id", QByteArray::number(*_storeId));
    return req;
}

QCoro::Task<ApiResult> VornApiClient::get(QString path, ApiQuery query)
{
    const QUrl url = _uri(path, query);
    // Named, not a temporary inside co_await: g++ 12 can destroy such temporaries twice.
    Sender send = [this, url] { return _network->get(_request(url)); };
    co_return co_await _execute(std::move(send), true, _defaultTimeout, true);
}

QCoro::Task<ApiResult> VornApiClient::post(QString path, std::optional<Json> body, ApiPostOptions options)
{
    const QUrl url = _uri(path, {});
    const QByteArray bytes = body ? vjson::dump(*body) : QByteArrayLiteral("{}");
    Sender send = [this, url, bytes] { return _network->post(_request(url), bytes); };
    co_return co_await _execute(std::move(send), options.idempotent, options.timeout.value_or(_defaultTimeout),
                                !options.isTokenRefresh);
}

QCoro::Task<ApiResult> VornApiClient::put(QString path, Json body)
{
    const QUrl url = _uri(path, {});
    const QByteArray bytes = vjson::dump(body);
    Sender send = [this, url, bytes] { return _network->put(_request(url), bytes); };
    co_return co_await _execute(std::move(send), true, _defaultTimeout, true);
}

QCoro::Task<ApiResult> VornApiClient::del(QString path)
{
    const QUrl url = _uri(path, {});
    Sender send = [this, url] { return _network->deleteResource(_request(url)); };
    co_return co_await _execute(std::move(send), true, _defaultTimeout, true);
}

QCoro::Task<ApiResult> VornApiClient::_execute(Sender send, bool idempotent, std::chrono::milliseconds limit,
                                               bool mayRefresh)
{
    QPointer<VornApiClient> self(this);
    int attempt = 0;
    bool refreshed = false;
    for (;;) {
        if (_closing)
            co_return failure(ApiErrorKind::network, QStringLiteral("客户端已关闭"));
        Attempt sent = co_await _sendOnce(send, limit);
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

QCoro::Task<VornApiClient::Attempt> VornApiClient::_sendOnce(const Sender &send, std::chrono::milliseconds limit)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(send(), [](QNetworkReply *r) { r->deleteLater(); });
    bool timedOut = false;
    bool tooLarge = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&tooLarge, r = reply.get()](qint64 received, qint64 total) {
                         if (received > kMaxBodyBytes || total > kMaxBodyBytes) {
                             tooLarge = true;
                             r->abort();
                         }
                     });
    timer.start(limit);
    if (!reply->isFinished())
        co_await reply.get();
    timer.stop();
    // The lambdas above point into this frame; nothing may reach them once it is gone.
    QObject::disconnect(reply.get(), &QNetworkReply::downloadProgress, nullptr, nullptr);

    if (timedOut)
        co_return Attempt{failure(ApiErrorKind::timeout, QStringLiteral("请求超时")), true};
    if (tooLarge)
        co_return Attempt{failure(ApiErrorKind::network, QStringLiteral("响应数据过大")), false};

    const QNetworkReply::NetworkError netError = reply->error();
    if (isSocketError(netError))
        co_return Attempt{failure(ApiErrorKind::network, reply->errorString()), true};

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid())
        co_return Attempt{failure(ApiErrorKind::network, reply->errorString()), false};

    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QString text = decodeBody(reply->readAll(), contentType);
    ApiResult decoded = decode(statusAttr.toInt(), text);
    co_return Attempt{std::move(decoded), true};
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
