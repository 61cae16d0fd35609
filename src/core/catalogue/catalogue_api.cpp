/*
 * Reads products, categories, combos and customers from the server, or from the local copy when
 * the outcome of the call is unknown. Each public read builds its query and hands readList two
 * sources of rows: a parser for the server's body and a lambda over the copy. readList alone
 * chooses between them and fills in the rows, the error or the copy's time. Both sources go
 * through the same record parsers, so offline rows have the same shape as online ones.
 */
#include "core/catalogue/catalogue_api.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/json_num.h"

#include <QPointer>

namespace {

// Takes a QList of Json or a Json array alike, as it only iterates. Entries that are not objects
// are dropped, so the result can be shorter than the list.
template <typename T, typename List>
QList<T> rowsOf(const List &list)
{
    QList<T> out;
    for (const Json &entry : list)
        if (entry.is_object())
            out << T::fromJson(entry);
    return out;
}

QList<CatalogueProduct> productsOf(const QList<Json> &list)
{
    // The entry is kept beside its parsed row, so fields that ProductRow does not read stay within
    // reach.
    QList<CatalogueProduct> out;
    for (const Json &entry : list)
        if (entry.is_object())
            out << CatalogueProduct{ProductRow::fromJson(entry), entry};
    return out;
}

QList<CatalogueProduct> productsOfBody(const Json &body)
{
    return productsOf(VornApiClient::extractList(body));
}

QList<CategoryRow> categoriesOfBody(const Json &body)
{
    return rowsOf<CategoryRow>(VornApiClient::extractList(body));
}

// The combo list: "data" as a list, or its "items" / "data".
QList<ComboRow> combosOfBody(const Json &body)
{
    const Json &data = vjson::at(body, "data");
    const Json *list = &data;
    // "items" wins whenever the key is there, even if it holds no list. The contains test must
    // come first, since operator[] on a const object needs an existing key.
    if (data.is_object())
        list = data.contains("items") ? &data["items"] : &vjson::at(data, "data");
    if (!list->is_array())
        return {};
    return rowsOf<ComboRow>(*list);
}

// Everything by value: the reads outlive a temporary CatalogueApi.
template <typename T>
QCoro::Task<CatalogueAnswer<T>> readList(VornApiClient *api, VornCatalogueCopy *copy, QString path, ApiQuery query,
                                         QList<T> (*fromServer)(const Json &), std::function<QList<T>()> fromCopy)
{
    CatalogueAnswer<T> answer;
    // The copy may go before the client: a till closing aborts its requests, and this resumes then.
    const QPointer<VornCatalogueCopy> copyGuard(copy);
    // Fixed before the request goes out, for the server and store of that moment. It stays empty
    // without a copy, and then decides both the retries and whether the copy may answer.
    const std::optional<QDateTime> asOf =
        copy ? copy->copiedAt(api->baseUrl(), api->storeId()) : std::optional<QDateTime>();
    ApiGetOptions options;
    // With a copy to answer from, one attempt: the cashier is not kept waiting for retries.
    options.retry = !asOf;
    auto call = api->get(std::move(path), std::move(query), options);
    const ApiResult result = co_await std::move(call);
    // fromCopy holds the same raw pointer, so it must not run once the guard is empty; a null copy
    // leads to the error branch below.
    if (copy && !copyGuard)
        copy = nullptr;
    if (result.ok()) {
        answer.rows = fromServer(result.data());
        co_return answer;
    }
    // A definite refusal by the server is reported as an error and not hidden behind older rows,
    // even when a copy exists.
    if (!result.error()->outcomeUnknown() || !asOf || !copy) {
        answer.error = result.error()->userMessage();
        co_return answer;
    }
    // error stays empty here, so ok() is true for offline rows too; only offlineAsOf tells them
    // apart.
    answer.rows = fromCopy();
    answer.offlineAsOf = asOf;
    co_return answer;
}

} // namespace

QList<PosCustomer> CatalogueApi::customersOf(const Json &body)
{
    // Accepts {"data": [...]} or a bare list. An object without "data" is taken as the list
    // itself, fails the array test and gives no rows.
    const bool wrapped = body.is_object() && body.contains("data");
    const Json &list = wrapped ? body["data"] : body;
    if (!list.is_array())
        return {};
    return rowsOf<PosCustomer>(list);
}

QCoro::Task<CatalogueAnswer<CatalogueProduct>> CatalogueApi::products(CatalogueProductQuery query)
{
    ApiQuery q{{QStringLiteral("search"), query.search.trimmed()}};
    if (query.categoryId)
        q << qMakePair(QStringLiteral("category_id"), QString::number(*query.categoryId));
    q << qMakePair(QStringLiteral("per_page"), QString::number(query.limit));
    VornCatalogueCopy *copy = _copy;
    // The lambda captures values and not this, as it runs after the wait. copy may be null in it,
    // because readList calls it only with a live copy.
    auto reading = readList<CatalogueProduct>(_api, copy, ApiPaths::products, q, &productsOfBody,
                                              [copy, query] { return productsOf(copy->products(query)); });
    co_return co_await std::move(reading);
}

QCoro::Task<CatalogueAnswer<CategoryRow>> CatalogueApi::categories()
{
    VornCatalogueCopy *copy = _copy;
    auto reading = readList<CategoryRow>(_api, copy, ApiPaths::categories, {}, &categoriesOfBody,
                                         [copy] { return rowsOf<CategoryRow>(copy->categories()); });
    co_return co_await std::move(reading);
}

QCoro::Task<CatalogueAnswer<ComboRow>> CatalogueApi::combos()
{
    // The client also sizes the answer it accepts by per_page: 50 items allow 256 + 50 × 32 = 1856
    // KiB.
    const ApiQuery query{{QStringLiteral("status"), QStringLiteral("active")},
                         {QStringLiteral("per_page"), QStringLiteral("50")}};
    VornCatalogueCopy *copy = _copy;
    auto reading = readList<ComboRow>(_api, copy, ApiPaths::productCombos, query, &combosOfBody,
                                      [copy] { return rowsOf<ComboRow>(copy->combos()); });
    co_return co_await std::move(reading);
}

QCoro::Task<CatalogueAnswer<PosCustomer>> CatalogueApi::customers(QString search, int limit)
{
    const QString term = search.trimmed();
    ApiQuery query;
    // A blank search sends no "search" key at all, unlike the product list, which sends it empty.
    // The copy is asked with the same trimmed term and limit.
    if (!term.isEmpty())
        query << qMakePair(QStringLiteral("search"), term);
    query << qMakePair(QStringLiteral("limit"), QString::number(limit));
    VornCatalogueCopy *copy = _copy;
    auto reading =
        readList<PosCustomer>(_api, copy, ApiPaths::posCustomers, query, &CatalogueApi::customersOf,
                              [copy, term, limit] { return rowsOf<PosCustomer>(copy->customers(term, limit)); });
    co_return co_await std::move(reading);
}

QString CatalogueApi::offlineNote(const QDateTime &asOf)
{
    // The time prints in the zone asOf carries, on a 24-hour clock: five past two in the afternoon
    // reads 14:05.
    return QStringLiteral("离线目录 · 更新于 ") + asOf.toString(QStringLiteral("HH:mm"));
}

QString CatalogueApi::stockNote(const QDateTime &asOf)
{
    return QStringLiteral("库存为 ") + asOf.toString(QStringLiteral("HH:mm")) + QStringLiteral(" 时的数量");
}
