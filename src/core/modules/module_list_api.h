#pragma once

#include "core/api/api_result.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class VornApiClient;

// One page of a back-office list as the server sent it: its object rows and its paging, or the
// failure's message.
struct ModuleListAnswer {
    QList<Json> rows;
    Pagination paging;
    std::optional<QString> error;

    bool ok() const { return !error; }
};

// One page of a back-office list with its rows read into records.
template <typename Row>
struct ModuleListPage {
    QList<Row> rows;
    Pagination paging;
    std::optional<QString> error;

    bool ok() const { return !error; }
};

// The endpoint of one back-office list ("/customers", "/stock", …): a page of it for a search text.
// Paging sent as text ("2") is read as its number rather than failing the page.
class ModuleListEndpoint {
public:
    static constexpr int kPerPage = 30;

    ModuleListEndpoint(VornApiClient *api, QString path)
        : _api(api)
        , _path(std::move(path))
    {
    }

    // Added to every page request.
    void setExtraQuery(QList<QPair<QString, QString>> query) { _extraQuery = std::move(query); }

    // The page asked for, searched by the text when it is not empty.
    QCoro::Task<ModuleListAnswer> fetch(qint64 page, QString search) const;

private:
    VornApiClient *_api;
    QString _path;
    QList<QPair<QString, QString>> _extraQuery;
};

// A back-office list read into records, each row by the record's reader (the row and its index in
// the page).
template <typename Row>
class ModuleListApi final {
public:
    using Reader = std::function<Row(const Json &, int)>;

    ModuleListApi(VornApiClient *api, Reader reader, QString path)
        : _endpoint(api, std::move(path))
        , _reader(std::move(reader))
    {
    }

    void setExtraQuery(QList<QPair<QString, QString>> query) { _endpoint.setExtraQuery(std::move(query)); }

    QCoro::Task<ModuleListPage<Row>> page(qint64 page, QString search) const
    {
        // Nothing of this object after the wait: the list that holds it may be gone by then.
        const Reader reader = _reader;
        auto fetching = _endpoint.fetch(page, search);
        const ModuleListAnswer answer = co_await std::move(fetching);
        ModuleListPage<Row> out;
        out.paging = answer.paging;
        out.error = answer.error;
        out.rows.reserve(answer.rows.size());
        for (int i = 0; i < answer.rows.size(); ++i)
            out.rows << reader(answer.rows[i], i);
        co_return out;
    }

private:
    ModuleListEndpoint _endpoint;
    Reader _reader;
};
