#include "pos/screens/modules/module_list_controller.h"

#include "core/api/vorn_api_client.h"
#include "core/util/json_num.h"
#include "ui/components/vorn_debouncer.h"

#include <QPointer>

namespace {

// Paging as the client reads it; a value sent as text ("2") is read as its number rather than
// failing the whole page.
Pagination pagingOf(const Json &answer)
{
    try {
        return VornApiClient::extractPagination(answer);
    } catch (const JsonFormatError &) {
        const Json &data = vjson::at(answer, "data");
        const Json &object = data.is_object() ? data : answer;
        const Json &meta = object.contains("meta") ? object["meta"] : object;
        return {jsonIntOrNull(vjson::at(meta, "current_page")).value_or(1),
                jsonIntOrNull(vjson::at(meta, "last_page")).value_or(1), jsonInt(vjson::at(meta, "total"))};
    }
}

} // namespace

ModuleListBase::ModuleListBase(VornApiClient *api, QString path, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _path(std::move(path))
{
}

ModuleListBase::~ModuleListBase() = default;

QCoro::Task<ApiResult> ModuleListBase::_fetch(qint64 page)
{
    ApiQuery query = {{QStringLiteral("page"), QString::number(page)},
                      {QStringLiteral("per_page"), QString::number(kPerPage)}};
    if (!_search.isEmpty())
        query.append({QStringLiteral("search"), _search});
    query.append(_extraQuery);
    return _api->get(_path, query);
}

void ModuleListBase::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

QCoro::Task<> ModuleListBase::refresh()
{
    QPointer<ModuleListBase> self(this);
    const int generation = ++_generation;
    _page = 1;
    _lastPage = 1;
    _loading = true;
    // A next page still on its way belongs to the old list.
    _loadingMore = false;
    _error.reset();
    _notify();
    auto fetch = _fetch(1);
    const ApiResult result = co_await std::move(fetch);
    if (!self || generation != _generation)
        co_return;
    _loading = false;
    if (result.ok()) {
        const Pagination paging = pagingOf(result.data());
        _page = paging.currentPage > 0 ? paging.currentPage : 1;
        _lastPage = paging.lastPage > 0 ? paging.lastPage : 1;
        _resetRows(VornApiClient::extractList(result.data()));
    } else {
        _error = result.error()->userMessage();
        _resetRows({});
    }
    if (!_disposed)
        Q_EMIT rowsReset();
    _notify();
}

QCoro::Task<> ModuleListBase::loadMore()
{
    if (_loading || _loadingMore || _page >= _lastPage || _disposed)
        co_return;
    QPointer<ModuleListBase> self(this);
    const int generation = _generation;
    const qint64 asked = _page + 1;
    _loadingMore = true;
    _notify();
    auto fetch = _fetch(asked);
    const ApiResult result = co_await std::move(fetch);
    if (!self || generation != _generation)
        co_return;
    _loadingMore = false;
    if (result.ok()) {
        const Pagination paging = pagingOf(result.data());
        const QList<Json> rows = VornApiClient::extractList(result.data());
        // Never step back or stand still, whatever page the answer names.
        _page = std::max(asked, paging.currentPage);
        _lastPage = paging.lastPage > 0 ? paging.lastPage : _page;
        // An empty page means the list has ended, whatever the paging says.
        if (rows.isEmpty())
            _lastPage = _page;
        const int first = count();
        _appendRows(rows);
        if (!rows.isEmpty() && !_disposed)
            Q_EMIT rowsAppended(first, count() - 1);
    } else {
        _error = result.error()->userMessage();
    }
    _notify();
}

void ModuleListBase::search(const QString &text)
{
    _search = text.trimmed();
    if (!_debouncer)
        _debouncer = new VornDebouncer(VornDebouncer::kDefaultDelay, this, _clock);
    QPointer<ModuleListBase> self(this);
    _debouncer->run([self] {
        if (self)
            self->refresh();
    });
}

void ModuleListBase::searchNow(const QString &text)
{
    _search = text.trimmed();
    if (_debouncer)
        _debouncer->cancel();
    refresh();
}

void ModuleListBase::clearFilters()
{
    searchNow(QString());
}

void ModuleListBase::dispose()
{
    if (_debouncer)
        _debouncer->cancel();
    _disposed = true;
}
