#pragma once

#include "core/util/json.h"
#include "pos/state/pos_pay_method.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <optional>

class PosCart;
class PosOfflineQueue;
class VornApiClient;

struct PosSubmitOptions {
    std::optional<double> receivedAmount;
    QString notes;
    std::optional<QString> wechatOutTradeNo;
    // Channel key → amount, for mixed payments.
    QList<QPair<QString, double>> payAmount;
};

// Ends a sale: builds the checkout payload from the cart, posts it and settles the outcome. A sale
// whose outcome is unknown goes to the offline queue under its client order number; one the server
// already holds (409) is taken as booked and its id is looked up for the receipt.
class PosSaleSubmitter final : public QObject {
    Q_OBJECT
public:
    PosSaleSubmitter(PosCart *cart, PosOfflineQueue *queue, VornApiClient *api, QObject *parent = nullptr);

    // Nothing when the sale was accepted (posted or queued offline), else the text to show.
    QCoro::Task<std::optional<QString>> submit(PosPayMethod method, PosSubmitOptions options);

    // The checkout payload for the cart as it stands, making the idempotency number if needed.
    Json buildPayload(PosPayMethod method, const PosSubmitOptions &options);

private:
    std::optional<QString> _precheck(PosPayMethod method, const PosSubmitOptions &options) const;
    // What the server says of a sale by its order number: whether it answered at all (a 404 is an
    // answer: not booked), and the sale's id when it has it.
    struct LookUp {
        bool answered = false;
        std::optional<qint64> saleId;
    };
    QCoro::Task<LookUp> _lookUpSale(QString clientOrderNo);

    PosCart *_cart;
    PosOfflineQueue *_queue;
    VornApiClient *_api;
};
