#pragma once

#include "core/customers/pos_customer.h"
#include "core/holds/held_order.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class VornApiClient;

// The back office's held-order calls, typed: parking a sale, listing, recalling (with the product
// and customer look-ups a recall needs) and dropping holds. Holds live on the server so that any
// till of the store can recall them.
class HoldsApi final {
public:
    // Product look-ups for a held order run this many at a time.
    static constexpr int kProductLookupsAtOnce = 4;
    static inline const QString kNetworkError = QStringLiteral("挂单失败：请检查网络后重试");

    // What a hold sends: the sale as it stands, under a key of the till's making (the same key
    // every time the same sale is sent, so the server keeps one hold).
    struct HoldRequest {
        QString holdKey;
        // The hold this sale was recalled from, which the new one takes the place of.
        std::optional<QString> replaces;
        std::optional<qint64> warehouseId;
        QList<HeldOrderItem> items;
        double orderDiscount = 0;
        double roundOff = 0;
        std::optional<QString> notes;
        std::optional<qint64> customerId;

        // The request body; the key and what it replaces are left out with withKey false.
        Json toJson(bool withKey = true) const;
    };

    struct Listed {
        QList<PosHeldOrder> orders;
        // The failure's text when the list could not be read.
        std::optional<QString> error;
    };

    struct ProductLookup {
        QHash<qint64, Json> found;
        // Ids the server says do not exist (any more).
        QList<qint64> missing;
    };

    explicit HoldsApi(VornApiClient *api);

    // Nothing on success, else the text to show.
    QCoro::Task<std::optional<QString>> hold(HoldRequest request);
    // The store's held orders, blank line names filled from the products.
    QCoro::Task<Listed> list();
    QCoro::Task<ProductLookup> lookUpProducts(QList<qint64> ids);
    // The customer of that id among those the name finds; nothing when not found or unreachable.
    QCoro::Task<std::optional<PosCustomer>> findCustomer(qint64 id, QString name);
    // Nothing on success, else the failure's text.
    QCoro::Task<std::optional<QString>> drop(QString holdKey);

private:
    QPointer<VornApiClient> _api;
};
