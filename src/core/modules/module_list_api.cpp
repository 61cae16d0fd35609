#include "core/modules/module_list_api.h"

#include "core/api/vorn_api_client.h"
#include "core/util/json_num.h"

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

QCoro::Task<ModuleListAnswer> ModuleListEndpoint::fetch(qint64 page, QString search) const
{
    ApiQuery query = {{QStringLiteral("page"), QString::number(page)},
                      {QStringLiteral("per_page"), QString::number(kPerPage)}};
    if (!search.isEmpty())
        query.append({QStringLiteral("search"), search});
    query.append(_extraQuery);
    // Nothing of this object after the wait.
    auto call = _api->get(_path, query);
    const ApiResult result = co_await std::move(call);
    ModuleListAnswer answer;
    if (result.ok()) {
        answer.paging = pagingOf(result.data());
        answer.rows = VornApiClient::extractList(result.data());
    } else {
        answer.error = result.error()->userMessage();
    }
    co_return answer;
}
