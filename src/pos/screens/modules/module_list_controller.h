#pragma once

#include "core/api/api_result.h"
#include "core/modules/module_list_api.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class VornClock;
class VornDebouncer;

// Pages of one back-office list with a search text: refresh, load more, debounced search. The rows
// themselves live in the typed ModuleListController below; this part holds the paging.
class ModuleListBase : public QObject {
    Q_OBJECT
public:
    explicit ModuleListBase(QObject *parent = nullptr);
    ~ModuleListBase() override;

    virtual QCoro::Task<> refresh() = 0;
    virtual QCoro::Task<> loadMore() = 0;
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

Q_SIGNALS:
    // Anything changed: state, rows, or both.
    void changed();
    // The rows were replaced (a refresh) or rows were added at the end (a next page).
    void rowsReset();
    void rowsAppended(int first, int last);

protected:
    // A refresh starts: the list's generation, which an answer must still be of to count.
    int _beginRefresh();
    // The first page is in, its rows already in place (none on a failure).
    void _endRefresh(const Pagination &paging, const std::optional<QString> &error);
    // The page a next-page request asks for; nothing when none is to be asked (loading, at the end).
    std::optional<qint64> _beginMore();
    // The page asked for is in; rows from first on are its own (none on a failure).
    void _endMore(qint64 asked, const Pagination &paging, const std::optional<QString> &error, int first);
    bool _isCurrent(int generation) const { return generation == _generation; }
    int _currentGeneration() const { return _generation; }

private:
    void _notify();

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

// The list with its rows read into records by its typed list API.
template <typename Row>
class ModuleListController final : public ModuleListBase {
public:
    explicit ModuleListController(ModuleListApi<Row> api, QObject *parent = nullptr)
        : ModuleListBase(parent)
        , _api(std::move(api))
    {
    }

    const QList<Row> &items() const { return _items; }
    int count() const override { return int(_items.size()); }

    QCoro::Task<> refresh() override
    {
        QPointer<ModuleListBase> self(this);
        const int generation = _beginRefresh();
        auto reading = _api.page(1, searchText());
        ModuleListPage<Row> answer = co_await std::move(reading);
        if (!self || !_isCurrent(generation))
            co_return;
        _items = answer.ok() ? std::move(answer.rows) : QList<Row>();
        _endRefresh(answer.paging, answer.error);
    }

    QCoro::Task<> loadMore() override
    {
        const int generation = _currentGeneration();
        const std::optional<qint64> asked = _beginMore();
        if (!asked)
            co_return;
        QPointer<ModuleListBase> self(this);
        auto reading = _api.page(*asked, searchText());
        ModuleListPage<Row> answer = co_await std::move(reading);
        if (!self || !_isCurrent(generation))
            co_return;
        const int first = count();
        if (answer.ok())
            _items << std::move(answer.rows);
        _endMore(*asked, answer.paging, answer.error, first);
    }

private:
    ModuleListApi<Row> _api;
    QList<Row> _items;
};
