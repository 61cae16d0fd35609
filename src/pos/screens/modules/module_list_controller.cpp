/*
 * Keeps the paging, search and loading state that the typed controller drives around its requests.
 * Each request is bracketed by a begin and an end call, and the generation number lets the caller
 * drop answers to a superseded refresh. Searches lead to refresh(), either after a pause or at
 * once.
 */
#include "pos/screens/modules/module_list_controller.h"

#include "ui/components/vorn_debouncer.h"

#include <algorithm>

ModuleListBase::ModuleListBase(QObject *parent)
    : QObject(parent)
{
}

ModuleListBase::~ModuleListBase() = default;

void ModuleListBase::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

int ModuleListBase::_beginRefresh()
{
    // If a second refresh starts while generation 4 is pending, this becomes 5 and the answer to 4
    // is discarded on arrival.
    const int generation = ++_generation;
    _page = 1;
    _lastPage = 1;
    _loading = true;
    // A next page still on its way belongs to the old list.
    _loadingMore = false;
    _error.reset();
    _notify();
    return generation;
}

void ModuleListBase::_endRefresh(const Pagination &paging, const std::optional<QString> &error)
{
    _loading = false;
    if (!error) {
        _page = paging.currentPage > 0 ? paging.currentPage : 1;
        _lastPage = paging.lastPage > 0 ? paging.lastPage : 1;
    } else {
        _error = error;
    }
    // Goes out before changed() so that a model rebuilds on the replaced rows instead of taking
    // them for rows added at the end.
    if (!_disposed)
        Q_EMIT rowsReset();
    _notify();
}

std::optional<qint64> ModuleListBase::_beginMore()
{
    if (_loading || _loadingMore || _page >= _lastPage || _disposed)
        return std::nullopt;
    _loadingMore = true;
    _notify();
    return _page + 1;
}

void ModuleListBase::_endMore(qint64 asked, const Pagination &paging, const std::optional<QString> &error, int first)
{
    _loadingMore = false;
    if (!error) {
        // Never step back or stand still, whatever page the answer names.
        _page = std::max(asked, paging.currentPage);
        _lastPage = paging.lastPage > 0 ? paging.lastPage : _page;
        // An empty page means the list has ended, whatever the paging says.
        if (count() == first)
            _lastPage = _page;
        else if (!_disposed)
            Q_EMIT rowsAppended(first, count() - 1);
    } else {
        _error = error;
    }
    _notify();
}

void ModuleListBase::search(const QString &text)
{
    // The text is stored at once and only the request waits, so searchText() and hasFilter()
    // already reflect the typing.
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
