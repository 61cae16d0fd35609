#pragma once

#include "core/catalogue/catalog_records.h"
#include "core/catalogue/vorn_catalogue_copy.h"
#include "core/customers/pos_customer.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class VornApiClient;

// A product of the list with the object it was read from.
struct CatalogueProduct {
    ProductRow row;
    Json source;
};

// A list read: the server's rows, or the local copy's when the server could not answer; or the
// failure's message when neither could.
template <typename T>
struct CatalogueAnswer {
    QList<T> rows;
    std::optional<QString> error;
    // Set when the rows come from the local copy: the time it was made.
    std::optional<QDateTime> offlineAsOf;

    bool ok() const { return !error; }
};

// The till's reads of the catalogue and the member list. When the server's outcome is unknown (no
// answer, a time-out, a 5xx) they answer at once from the local copy of this server and store,
// without waiting for retries; the next read asks the server again.
class CatalogueApi final {
public:
    static constexpr int kCustomerLimit = 30;

    CatalogueApi(VornApiClient *api, VornCatalogueCopy *copy = nullptr)
        : _api(api)
        , _copy(copy)
    {
    }

    QCoro::Task<CatalogueAnswer<CatalogueProduct>> products(CatalogueProductQuery query);
    QCoro::Task<CatalogueAnswer<CategoryRow>> categories();
    QCoro::Task<CatalogueAnswer<ComboRow>> combos();
    QCoro::Task<CatalogueAnswer<PosCustomer>> customers(QString search, int limit = kCustomerLimit);

    // The customer list of an answer: its data (or the body) as a list of objects.
    static QList<PosCustomer> customersOf(const Json &body);

    // "离线目录 · 更新于 HH:mm": shown wherever rows come from the copy.
    static QString offlineNote(const QDateTime &asOf);
    // Stock figures from the copy are as of its time.
    static QString stockNote(const QDateTime &asOf);
    // A pay code is never looked up, least of all offline: no charge can be made.
    static inline const QString kPayCodeOffline = QStringLiteral("离线时不能用付款码收款，请改用现金或其他方式");

private:
    VornApiClient *_api;
    VornCatalogueCopy *_copy;
};
