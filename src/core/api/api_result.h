#pragma once

#include "core/util/json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

enum class ApiErrorKind {
    network,
    timeout,
    unauthorized,
    forbidden,
    notFound,
    validation,
    rateLimited,
    server,
    unknown
};

// "ApiErrorKind.network", …
QString apiErrorKindName(ApiErrorKind kind);

using FieldErrors = QMap<QString, QStringList>;

struct ApiException {
    ApiErrorKind kind = ApiErrorKind::unknown;
    QString message;
    std::optional<int> status;
    std::optional<FieldErrors> fieldErrors;
    // The client's own explanation of an answer it would not take (too large, pointing elsewhere):
    // shown as it is, whatever the kind, where a kind's fixed text would mislead.
    bool shownAsIs = false;

    // The text every screen shows for this failure.
    QString userMessage() const;
    // No answer, a time-out, a 5xx or an unreadable answer: the server may have acted, so a request
    // that moves money or stock is resolved by asking or by resending its client key, never as failed.
    bool outcomeUnknown() const;
    QString toString() const;
};

// Exactly one of data and error. On success data is always an object (empty when the answer had no body).
class ApiResult {
public:
    static ApiResult success(Json data);
    static ApiResult failure(ApiException error);

    bool ok() const { return !_error.has_value(); }
    const std::optional<ApiException> &error() const { return _error; }
    const Json &data() const { return _data; }
    Json &data() { return _data; }

private:
    Json _data = Json::object();
    std::optional<ApiException> _error;
};

struct Pagination {
    qint64 currentPage = 1;
    qint64 lastPage = 1;
    qint64 total = 0;
    bool operator==(const Pagination &) const = default;
};
