#pragma once

#include "core/util/json.h"
#include "pos/state/pos_pay_method.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>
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

    // While a sale is being submitted, a second call is refused with this text and sends nothing.
    static inline const QString kBusyMessage = QStringLiteral("上一单正在提交，请稍候");

    // Nothing when the sale was accepted (posted or queued offline), else the text to show.
    QCoro::Task<std::optional<QString>> submit(PosPayMethod method, PosSubmitOptions options);

    // While the checkout request is still waiting for the server: puts the sale into the offline
    // queue at once under its own number and ends the submission as queued. The request still in
    // flight is left to land or fail; if it lands, the queue's resend is answered 409 and counts as
    // delivered. False when no request is waiting (nothing was changed).
    QCoro::Task<bool> divertToQueue();
    bool canDivert() const;
    PosOfflineQueue *queue() const { return _queue; }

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

    // The request of one submission, while the server has not answered it.
    struct Attempt {
        Json payload;
        QString localNo;
        double due = 0;
        qint64 pointsUsed = 0;
        bool waiting = true;
        bool diverted = false;
    };
    // The sale was accepted (posted or queued): the cart starts afresh, the points it spent gone.
    void _settleAccepted(const Attempt &attempt, std::optional<qint64> saleId);

    PosCart *_cart;
    PosOfflineQueue *_queue;
    VornApiClient *_api;
    std::shared_ptr<Attempt> _current;
};
