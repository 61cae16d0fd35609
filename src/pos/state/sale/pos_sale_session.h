#pragma once

#include "core/holds/held_order.h"
#include "core/holds/holds_api.h"
#include "core/util/json.h"
#include "pos/state/checkout/pos_checkout_payload.h"
#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/printing/pos_receipt_data.h"
#include "pos/state/sale/cart_line.h"
#include "pos/state/sale/pos_open_sale_store.h"
#include "pos/state/sale/pos_payment_ledger.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class PosCart;
class PosOfflineQueue;
class VornApiClient;
class VornClock;

// The money collected for the sale on the till, as the checkout locks to it.
struct PosCollected {
    // The number the sale is sent with.
    QString outTradeNo;
    double amount = 0;
    bool operator==(const PosCollected &) const = default;
};

// The sale on the till: the cart, the sale's identity (its client order number and the hold it was
// recalled from), its submission, the money collected for it (through the payment ledger) and its
// holds. Everything that ends a sale or moves it away goes through here, so collected money always
// goes with its sale: to the server, to the offline queue, to a hold and back, or to the
// "待处理收款" list — never to the next customer.
class PosSaleSession final : public QObject {
    Q_OBJECT
public:
    static constexpr int kHoldNotesMax = 50;
    // While a sale is being submitted, a second call is refused with this text and sends nothing.
    static inline const QString kBusyMessage = QStringLiteral("上一单正在提交，请稍候");

    // Without a client, queue or ledger the session prices and edits but cannot submit or hold.
    PosSaleSession(PosCart *cart, PosOfflineQueue *queue, PosPaymentLedger *ledger, VornApiClient *api,
                   QObject *parent = nullptr);
    ~PosSaleSession() override;

    PosCart *cart() const { return _cart; }
    PosPaymentLedger *ledger() const { return _ledger; }
    PosOfflineQueue *queue() const { return _queue; }

    // The sale's idempotency number: made on first need (a payment collected, a submission) and kept
    // by every later attempt until the sale ends.
    std::optional<QString> clientOrderNo() const { return _clientOrderNo; }
    QString ensureClientOrderNo();
    // The clock whose time the numbers carry; the system clock unless a test gives its own.
    void setClock(VornClock *clock);
    std::optional<QString> heldKey() const { return _heldKey; }
    bool submitting() const { return _submitting; }
    std::optional<QString> lastError() const { return _lastError; }
    std::optional<qint64> lastSaleId() const { return _lastSaleId; }
    // The sale just accepted when it was queued offline (it has no server id): its receipt is
    // printed from this. Nothing after a posted sale.
    std::optional<PosOfflineSale> lastOffline() const { return _lastOffline; }
    // What the cashier should know about the sale just accepted (booked, but not visible on the
    // server); nothing usually.
    std::optional<QString> lastNotice() const { return _lastNotice; }

    // The money collected for this sale and not booked yet.
    QList<PosCollectedPayment> collectedPayments() const;
    std::optional<PosCollected> collected() const;
    // Collected for this sale by a collector that did not write the ledger itself (or did): the
    // payment is the sale's from now on.
    void keepCollected(const QString &outTradeNo, double amount);
    // Ties an unmatched payment of the "待处理收款" list to this sale. False when the sale already
    // has money, or the payment is not unmatched (any more).
    bool attachPayment(const QString &outTradeNo);

    // Nothing when the sale was accepted (posted or queued offline), else the text to show.
    QCoro::Task<std::optional<QString>> submit(PosPayMethod method, PosSubmitOptions options);
    // The checkout payload for the sale as it stands, making the idempotency number if needed.
    Json buildPayload(PosPayMethod method, const PosSubmitOptions &options);
    // While the checkout request is still waiting for the server: queues the sale at once under its
    // own number and ends the submission as queued; the request in flight is left to land or fail
    // (a landed one makes the queue's resend a 409). False when no request is waiting.
    QCoro::Task<bool> divertToQueue();
    bool canDivert() const;

    // Asked before the sale is emptied with money collected on it.
    using Asker = std::function<QCoro::Task<bool>(QString title, QString text)>;
    // True when the sale may be emptied: no money on it, or the cashier agreed, and the money is
    // then on the "待处理收款" list.
    QCoro::Task<bool> confirmEmptying(Asker asker);
    // Empties the sale (the customer and coupon stay): money still on it goes to the
    // "待处理收款" list with the note, and the sale gets a new number.
    void clear(const QString &note = QStringLiteral("已收款，购物车清空时尚未出单"));
    // The next customer's sale: an empty cart, walk-in, no coupon, no points, a new number.
    void newSale();

    // Held orders.
    QCoro::Task<std::optional<QString>> holdRemote(std::optional<QString> notes);
    // Empty on failure, with lastError set (and cleared on success).
    QCoro::Task<QList<PosHeldOrder>> fetchHolds();
    // Recalls a held order (its collected money with it). With withCustomer, the held customer
    // (looked up for the member data) becomes the sale's customer. stillWanted is asked once the
    // look-ups are back: a recall nobody waits for any more changes nothing.
    QCoro::Task<std::optional<QString>> restoreHold(PosHeldOrder order, bool withCustomer = true,
                                                    std::function<bool()> stillWanted = {});
    QCoro::Task<std::optional<QString>> dropHold(PosHeldOrder order);
    // Replaces the sale by a held one's lines and order adjustments.
    void restore(std::optional<QString> heldKey, const QList<CartLine> &lines, double orderDiscount, double roundOff);
    static CartLine lineFromHeld(const HeldOrderItem &item);
    static HeldOrderItem heldFromLine(const CartLine &line);
    // The hold request body for the sale as it stands (without its key).
    Json holdPayload(const std::optional<QString> &notes) const;

    // Settles with the server what the ledger cannot settle alone (at start-up, after reconnecting
    // and on the till's periodic pass): collected money whose sale is not the open one is booked
    // when the server has that sale and goes to the list when it does not; pending charges are
    // asked about.
    QCoro::Task<> resolvePending();

    // From now on the open sale is kept in the queue's database on every change (see
    // PosOpenSaleStore), and what the last run left open there waits in leftover(). Needs the queue.
    void keepOpenSaleOnDisk(VornClock *clock = nullptr);
    PosOpenSaleStore *openSaleStore() const { return _store; }
    // The sale a crash or power cut left open, until it is restored or given up. While it waits,
    // nothing is written over it.
    std::optional<PosOpenSale> leftover() const { return _leftover; }
    // The left sale becomes the sale on the till, exactly as it was: lines, customer, coupon,
    // points, adjustments, its number and hold key, and with them the money collected for it.
    // False when there is none, or a submission runs.
    bool restoreLeftover();
    // Given up: money collected for it goes to the "待处理收款" list, and it is not offered again.
    void discardLeftover();
    // The sale the till holds open: the one on screen, else the one the last run left.
    std::optional<QString> openSaleNo() const;

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> _precheck(PosPayMethod method, const PosSubmitOptions &options) const;
    // The request of one submission, while the server has not answered it.
    struct Attempt {
        Json payload;
        QString localNo;
        double due = 0;
        // The cart as sold, for the receipt of a queued sale.
        QList<CartLine> lines;
        std::optional<QString> customerName;
        bool waiting = true;
        bool diverted = false;
    };
    // Accepted (posted or queued): the money is booked, the next sale starts afresh.
    void _settleAccepted(const Attempt &attempt, std::optional<qint64> saleId, bool posted);
    void _finishSubmission(std::optional<QString> failure);
    HoldsApi::HoldRequest _holdRequest(const std::optional<QString> &notes) const;
    // The last line went: whoever buys next starts a sale of their own.
    void _onCartChanged();
    // The open sale as the store writes it; nothing while the cart is empty.
    std::optional<PosOpenSale> _openSale() const;
    void _noteOpenSaleChanged();
    void _saveOpenSaleNow();

    // The shell makes the cart before the session and drops it after.
    PosCart *_cart;
    PosOfflineQueue *_queue;
    QPointer<PosPaymentLedger> _ledger;
    VornApiClient *_api;
    HoldsApi _holds;
    VornClock *_clock;
    std::optional<QString> _clientOrderNo;
    std::optional<QString> _heldKey;
    bool _submitting = false;
    std::optional<QString> _lastError;
    std::optional<qint64> _lastSaleId;
    std::optional<PosOfflineSale> _lastOffline;
    std::optional<QString> _lastNotice;
    std::shared_ptr<Attempt> _current;
    // The key of a hold whose outcome is not known yet, with the request it was made for: the
    // same sale held again reuses it, so the server keeps one hold.
    std::optional<std::pair<QString, Json>> _pendingHold;
    PosOpenSaleStore *_store = nullptr;
    std::optional<PosOpenSale> _leftover;
    bool _hadLines = false;
    // The session empties the cart itself (a clear, a sale ended): that is no emptied sale.
    bool _endingSale = false;
};
