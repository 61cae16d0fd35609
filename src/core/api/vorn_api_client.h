#pragma once

#include "core/api/api_result.h"
#include "core/util/json.h"
#include "platform/net.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class VornClock;

using ApiQuery = QList<QPair<QString, QString>>;

struct ApiGetOptions {
    // False: one attempt, for reads that have a local answer to fall back on at once.
    bool retry = true;
};

struct ApiPostOptions {
    bool idempotent = false;
    // Replaces the default time limit of one attempt.
    std::optional<std::chrono::milliseconds> timeout;
    // The token refresh itself: a 401 to it is an ordinary failure, never refreshed again.
    bool isTokenRefresh = false;
    // The store this one request acts for, in place of the current store (a queued sale goes out
    // under the store it was sold in).
    std::optional<qint64> storeId = std::nullopt;
};

// The one client of the back-office server. Every call answers an ApiResult; none throws.
class VornApiClient final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};
    static constexpr std::chrono::milliseconds kRetryBaseDelay{600};
    static constexpr int kMaxRetries = 2;
    // An answer larger than this is cut off as a transport failure instead of exhausting memory.
    static constexpr qint64 kMaxBodyBytes = 32LL * 1024 * 1024;
    // A list asked for N items ("per_page") may be this large: room for N generous items and the
    // envelope, so an answer of thousands of items is refused unread.
    static constexpr qint64 kListBaseBytes = 256LL * 1024;
    static constexpr qint64 kListItemBytes = 32LL * 1024;

    using TokenRefresher = std::function<QCoro::Task<std::optional<QString>>()>;
    using UnauthorizedHandler = std::function<QCoro::Task<>()>;

    // The address used until the cashier sets another one.
    static QString builtInBaseUrl();

    explicit VornApiClient(const QString &baseUrl = builtInBaseUrl(), QObject *parent = nullptr);
    ~VornApiClient() override;

    QCoro::Task<ApiResult> get(QString path, ApiQuery query = {}, ApiGetOptions options = {});
    QCoro::Task<ApiResult> post(QString path, std::optional<Json> body = std::nullopt, ApiPostOptions options = {});
    QCoro::Task<ApiResult> put(QString path, Json body);
    QCoro::Task<ApiResult> del(QString path);

    QString baseUrl() const { return _baseUrl; }
    void setBaseUrl(const QString &url);

    const std::optional<QString> &token() const { return _token; }
    void setToken(std::optional<QString> token) { _token = std::move(token); }
    const std::optional<qint64> &storeId() const { return _storeId; }
    void setStoreId(std::optional<qint64> id) { _storeId = id; }
    void setOnRefreshToken(TokenRefresher refresher) { _onRefreshToken = std::move(refresher); }
    void setOnUnauthorized(UnauthorizedHandler handler) { _onUnauthorized = std::move(handler); }

    // Tests shorten the waits; the till keeps the defaults.
    void setDefaultTimeout(std::chrono::milliseconds limit) { _defaultTimeout = limit; }
    void setRetryBaseDelay(std::chrono::milliseconds delay) { _retryBaseDelay = delay; }
    // The clock the pauses between retries run on; the system clock unless a test gives its own.
    // (A request's own time limit is the transport's, on the system clock.)
    void setClock(VornClock *clock);

    static QList<Json> extractList(const Json &map);
    // Throws JsonFormatError when a paging value is present but not a number.
    static Pagination extractPagination(const Json &map);

    // Turns a status and answer text into a result.
    static ApiResult decode(int status, const QString &text);
    static QString decodeBody(const QByteArray &body, const QString &contentType);

Q_SIGNALS:
    // After every call, its retries done: false when nobody can tell what the server did with it (no
    // answer, a time-out, a 5xx, an answer that is not the server's), true for any other answer. A
    // blip that a retry rode out is no outage.
    void serverReached(bool reached);
    // The first call the server answered (whatever its status) after one it did not: whatever waits
    // for it to be back may go on.
    void reachedAgain();

private:
    struct Attempt;
    class RefreshFlight;
    // One call as the caller made it; every attempt is built from it.
    struct Call {
        OutgoingRequest::Verb verb = OutgoingRequest::Verb::get;
        QUrl url;
        QByteArray body;
        bool idempotent = true;
        std::chrono::milliseconds limit{kDefaultTimeout};
        bool mayRefresh = true;
        bool movesMoney = false;
        // The items a list asked for ("per_page"); 0 when it is no list.
        qint64 pageSize = 0;
        // Sent as the store instead of the current one.
        std::optional<qint64> storeId;
    };
    QUrl _uri(const QString &path, const ApiQuery &query) const;
    // The request as sent now: the headers carry the token of this moment.
    OutgoingRequest _request(const Call &call) const;
    QCoro::Task<ApiResult> _execute(Call call);
    QCoro::Task<ApiResult> _attempts(Call call);
    QCoro::Task<Attempt> _sendOnce(OutgoingRequest request, bool movesMoney, qint64 pageSize);
    QCoro::Task<std::optional<QString>> _refreshTokenOnce();
    // Made on the first request, so the network is not loaded before the first screen is up.
    HttpTransport *_transport();

    HttpTransport *_http = nullptr;
    QString _baseUrl;
    std::optional<QString> _token;
    std::optional<qint64> _storeId;
    TokenRefresher _onRefreshToken;
    UnauthorizedHandler _onUnauthorized;
    std::shared_ptr<RefreshFlight> _refreshInFlight;
    std::chrono::milliseconds _defaultTimeout = kDefaultTimeout;
    std::chrono::milliseconds _retryBaseDelay = kRetryBaseDelay;
    VornClock *_clock;
    // Set while the client is being destroyed: nothing new is sent.
    bool _closing = false;
    // The last finished call got no answer from the server.
    bool _unanswered = false;
};
