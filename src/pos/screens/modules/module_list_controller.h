#pragma once

#include "core/api/api_result.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class VornApiClient;
class VornClock;
class VornDebouncer;

// Pages of one back-office list with a search text: refresh, load more, debounced search. The rows
// themselves live in the typed ModuleListController below; this part holds the paging.
class ModuleListBase : public QObject {
    Q_OBJECT
public:
    static constexpr int kPerPage = 30;

    ModuleListBase(VornApiClient *api, QString path, QObject *parent = nullptr);
    ~ModuleListBase() override;

    QCoro::Task<> refresh();
    QCoro::Task<> loadMore();
    // Refreshes once the typing pauses.
    void search(const QString &text);
    // The clock the pause is measured on; the system clock unless set before the first search.
    void setClock(VornClock *clock) { _clock = clock; }
    // Refreshes at once and drops a refresh the typing had scheduled.
    void searchNow(const QString &text);
    void clearFilters();
    // Cancels a scheduled search and ends notification.
    void dispose();

    virtual int count() const = 0;
    qint64 page() const { return _page; }
    qint64 lastPage() const { return _lastPage; }
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    bool hasMore() const { return _page < _lastPage; }
    const std::optional<QString> &error() const { return _error; }
    const QString &searchText() const { return _search; }
    bool hasFilter() const { return !_search.isEmpty(); }
    void setExtraQuery(QList<QPair<QString, QString>> query) { _extraQuery = std::move(query); }

Q_SIGNALS:
    // Anything changed: state, rows, or both.
    void changed();
    // The rows were replaced (a refresh) or rows were added at the end (a next page).
    void rowsReset();
    void rowsAppended(int first, int last);

protected:
    virtual void _resetRows(const QList<Json> &rows) = 0;
    virtual void _appendRows(const QList<Json> &rows) = 0;

private:
    QCoro::Task<ApiResult> _fetch(qint64 page);
    void _notify();

    VornApiClient *_api;
    QString _path;
    QList<QPair<QString, QString>> _extraQuery;
    qint64 _page = 1;
    qint64 _lastPage = 1;
    bool _loading = false;
    bool _loadingMore = false;
    std::optional<QString> _error;
    QString _search;
    VornClock *_clock = nullptr;
    VornDebouncer *_debouncer = nullptr;
    // Every refresh starts a new generation; an answer of an older one changes nothing.
    int _generation = 0;
    bool _disposed = false;
};

// The list with its rows read into records.
template <typename Row>
class ModuleListController final : public ModuleListBase {
public:
    using Reader = std::function<Row(const Json &, int)>;

    ModuleListController(VornApiClient *api, Reader reader, QString path, QObject *parent = nullptr)
        : ModuleListBase(api, std::move(path), parent)
        , _reader(std::move(reader))
    {
    }

    const QList<Row> &items() const { return _items; }
    int count() const override { return int(_items.size()); }

protected:
    void _resetRows(const QList<Json> &rows) override
    {
        _items.clear();
        _read(rows);
    }
    void _appendRows(const QList<Json> &rows) override { _read(rows); }

private:
    void _read(const QList<Json> &rows)
    {
        _items.reserve(_items.size() + rows.size());
        for (int i = 0; i < rows.size(); ++i)
            _items << _reader(rows[i], i);
    }

    Reader _reader;
    QList<Row> _items;
};
