/*
 * Words a failed API call for the cashier and for diagnostics, judges whether the server may have
 * acted on it, and builds results that hold either data or an error. ApiException's methods work
 * from the kind, message, status and flag alone, so whoever fills these decides what is shown and
 * what counts as settled.
 */
#include "core/api/api_result.h"

QString apiErrorKindName(ApiErrorKind kind)
{
    switch (kind) {
    case ApiErrorKind::network: return QStringLiteral("ApiErrorKind.network");
    case ApiErrorKind::timeout: return QStringLiteral("ApiErrorKind.timeout");
    case ApiErrorKind::unauthorized: return QStringLiteral("ApiErrorKind.unauthorized");
    case ApiErrorKind::forbidden: return QStringLiteral("ApiErrorKind.forbidden");
    case ApiErrorKind::notFound: return QStringLiteral("ApiErrorKind.notFound");
    case ApiErrorKind::validation: return QStringLiteral("ApiErrorKind.validation");
    case ApiErrorKind::rateLimited: return QStringLiteral("ApiErrorKind.rateLimited");
    case ApiErrorKind::server: return QStringLiteral("ApiErrorKind.server");
    case ApiErrorKind::unknown: return QStringLiteral("ApiErrorKind.unknown");
    }
    return QStringLiteral("ApiErrorKind.unknown");
}

// Forbidden, validation and unknown failures show the carried message and fall back to a fixed
// text when it is empty, so a 403 without a message reads 没有操作权限. The other kinds ignore the
// message unless shownAsIs is set.
QString ApiException::userMessage() const
{
    const auto orMessage = [this](const QString &fallback) { return message.isEmpty() ? fallback : message; };
    if (shownAsIs && !message.isEmpty())
        return message;
    switch (kind) {
    case ApiErrorKind::network: return QStringLiteral("网络连接失败，请检查网络后重试");
    case ApiErrorKind::timeout: return QStringLiteral("请求超时，请稍后重试");
    case ApiErrorKind::unauthorized: return QStringLiteral("登录已过期，请重新登录");
    case ApiErrorKind::forbidden: return orMessage(QStringLiteral("没有操作权限"));
    case ApiErrorKind::notFound: return QStringLiteral("数据不存在或已被删除");
    case ApiErrorKind::validation: return orMessage(QStringLiteral("填写内容有误"));
    case ApiErrorKind::rateLimited: return QStringLiteral("操作过于频繁，请稍后再试");
    case ApiErrorKind::server: return QStringLiteral("服务暂时不可用，请稍后重试");
    case ApiErrorKind::unknown: return orMessage(QStringLiteral("操作失败"));
    }
    return orMessage(QStringLiteral("操作失败"));
}

QString ApiException::toString() const
{
    // A server failure with status 503 reads "ApiException(server/503): " followed by the message.
    QString name = apiErrorKindName(kind).mid(QStringLiteral("ApiErrorKind.").size());
    if (status)
        name += QLatin1Char('/') + QString::number(*status);
    return QStringLiteral("ApiException(") + name + QStringLiteral("): ") + message;
}

ApiResult ApiResult::success(Json data)
{
    ApiResult r;
    // An array or a scalar is dropped for an empty object, so callers can look up keys without
    // testing the type.
    r._data = data.is_object() ? std::move(data) : Json::object();
    return r;
}

ApiResult ApiResult::failure(ApiException error)
{
    ApiResult r;
    r._error = std::move(error);
    return r;
}

bool ApiException::outcomeUnknown() const
{
    // With a 4xx such as 409 the server has refused, so the outcome is known; with a 302, an
    // unreadable 200 or no status it is not.
    if (kind == ApiErrorKind::unknown)
        return !(status && *status >= 400 && *status < 500);
    return kind == ApiErrorKind::network || kind == ApiErrorKind::timeout || kind == ApiErrorKind::server;
}
