#pragma once

#include "core/records/held_order.h"
#include "core/util/json.h"
#include "pos/state/cart_line.h"
#include "pos/state/pos_pay_method.h"
#include "pos/state/pos_sale_submitter.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

class PosOfflineQueue;
class VornApiClient;

// A WeChat payment collected for the sale in the cart, before the sale is on the server.
struct PosCollectedWechat {
    QString outTradeNo;
    double amount = 0;
    qint64 atMs = 0;
    bool operator==(const PosCollectedWechat &) const = default;
};

struct PosWarehouse {
    qint64 id = 0;
    QString name;
    bool operator==(const PosWarehouse &) const = default;
};

// The sale in progress: lines, adjustments, customer, warehouse, selection and every total down to
// the amount payable. Pricing needs no network; submission is handed to the cart's sale submitter.
// Observers redraw on changed().
class PosCart final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPointsPerYuan = 10;

    // Without a client and a queue the cart prices and edits but cannot submit.
    PosCart(PosOfflineQueue *queue, VornApiClient *api, QObject *parent = nullptr);

    static double roundTo2(double x);

    // Lines and selection. A key is a line's merge key, or a bare product id for its line without variant.
    QList<CartLine> lines() const { return _lines; }
    bool isEmpty() const { return _lines.isEmpty(); }
    double totalQuantity() const;
    int selectedCount() const { return int(_selected.size()); }
    bool hasSelection() const { return !_selected.isEmpty(); }
    bool isSelected(const QString &key) const;
    QList<CartLine> linesMissingSerials() const;

    // Totals, recomputed on every read.
    double subtotal() const;
    double lineDiscountTotal() const;
    double memberDiscountAmount() const;
    double discountBase() const;
    bool canUsePoints() const;
    double pointDeductionAmount() const;
    qint64 pointToUse() const;
    double payable() const;

    void add(const CartLine &line);
    void setQuantity(const QString &key, double quantity);
    void increment(const QString &key);
    void decrement(const QString &key);
    void remove(const QString &key);
    void toggleSelected(const QString &key);
    bool toggleSelectAll();
    void clearSelection();
    int batchDelete();
    void batchSetQuantity(double quantity);
    void batchAdjustQuantity(double delta);
    void setSerials(const QString &key, const QStringList &serials);
    void setPrice(const QString &key, double price);
    void setLineDiscount(const QString &key, double amount);
    void setOrderDiscount(double amount);
    void setRoundOff(double amount);
    void autoRoundOff();
    void applyCoupon(const QString &code, std::optional<qint64> id, double discount);
    void clearCoupon();
    void setUsePoints(bool value);
    void applyCustomer(std::optional<qint64> id, std::optional<QString> name, qint64 points, double discountRate);
    void setCustomer(std::optional<qint64> id, std::optional<QString> name);
    // The warehouses the sale may leave from; the preferred one is chosen when it is among them,
    // else the first.
    void setWarehouses(const QList<PosWarehouse> &warehouses, std::optional<qint64> preferredId);
    // Empties the sale. A collected WeChat payment still on it has no sale now: it is recorded in
    // the unmatched-payments log beside the offline queue, never silently dropped.
    void clear();

    // The WeChat money collected for this sale: every attempt to submit it reuses this number, so
    // it is never collected twice. Dropped by clear() and by a sale being accepted.
    std::optional<PosCollectedWechat> collectedWechat() const { return _collectedWechat; }
    void setCollectedWechat(PosCollectedWechat payment);
    // Where clear() records a payment left without a sale; none: beside the default queue.
    QString unmatchedLogPath() const;

    using SubmitOptions = PosSubmitOptions;
    // Nothing when the sale was accepted (posted or queued offline), else the text to show.
    QCoro::Task<std::optional<QString>> submit(PosPayMethod method, SubmitOptions options);

    // The checkout payload for the cart as it stands, making the idempotency number if needed.
    Json buildPayload(PosPayMethod method, const SubmitOptions &options);
    PosSaleSubmitter *submitter() const { return _submitter; }

    // The stored-value balance of a customer as the till last read it; customerBalance() gives it
    // only while that customer is the sale's customer.
    void setCustomerBalance(qint64 customerId, double balance) { _balance = {customerId, balance}; }
    std::optional<double> customerBalance() const
    {
        return _customerId && _balance && _balance->first == *_customerId ? std::optional(_balance->second)
                                                                          : std::nullopt;
    }

    double orderDiscount() const { return _orderDiscount; }
    double roundOff() const { return _roundOff; }
    std::optional<qint64> couponId() const { return _couponId; }
    QString couponCode() const { return _couponCode; }
    double couponDiscount() const { return _couponDiscount; }
    bool usePoints() const { return _usePoints; }
    std::optional<qint64> customerId() const { return _customerId; }
    std::optional<QString> customerName() const { return _customerName; }
    qint64 customerPoints() const { return _customerPoints; }
    double memberDiscountRate() const { return _memberDiscountRate; }
    QList<PosWarehouse> warehouses() const { return _warehouses; }
    std::optional<qint64> warehouseId() const { return _warehouseId; }
    bool submitting() const { return _submitting; }
    std::optional<QString> lastError() const { return _lastError; }
    std::optional<qint64> lastSaleId() const { return _lastSaleId; }
    std::optional<QString> clientOrderNo() const { return _clientOrderNo; }
    std::optional<QString> heldKey() const { return _heldKey; }
    void setHeldKey(std::optional<QString> key) { _heldKey = std::move(key); }

    // Held orders, kept on the server so that any till of the store can recall them.
    static constexpr int kHoldNotesMax = 50;
    // Product look-ups for unnamed held lines run this many at a time.
    static constexpr int kProductLookupsAtOnce = 4;
    // Parks the cart on the server and empties it. Nothing on success, else the text to show.
    QCoro::Task<std::optional<QString>> holdRemote(std::optional<QString> notes);
    // The store's held orders; empty on failure, with lastError set (and cleared on success).
    QCoro::Task<QList<PosHeldOrder>> fetchHolds();
    // Recalls a held order into the cart through the merge rules. With withCustomer, the held
    // customer (looked up for the member data) becomes the sale's customer.
    QCoro::Task<std::optional<QString>> restoreHold(PosHeldOrder order, bool withCustomer = true);
    QCoro::Task<std::optional<QString>> dropHold(PosHeldOrder order);
    void restore(std::optional<QString> heldKey, const QList<CartLine> &lines, double orderDiscount, double roundOff);
    static CartLine lineFromHeld(const HeldOrderItem &item);
    // The hold request for the cart as it stands (without its key).
    Json holdPayload(const std::optional<QString> &notes) const;

Q_SIGNALS:
    void changed();

private:
    // Submission sets the submission state: submitting, the last error and sale id, the number.
    friend class PosSaleSubmitter;

    static bool _sameSale(const CartLine &a, const CartLine &b);
    QCoro::Task<QHash<qint64, Json>> _fetchProductsByIds(QList<qint64> ids);
    int _indexOfKey(const QString &key) const;
    QString _selectionKey(const QString &key) const;
    void _removeAt(int index);
    void _reindex();
    struct Sums {
        double subtotal = 0;
        double lineDiscounts = 0;
    };
    Sums _sums() const;
    double _memberDiscount(const Sums &s) const;
    double _discountBase(const Sums &s) const;
    double _pointDeduction(const Sums &s) const;

    PosSaleSubmitter *_submitter;
    VornApiClient *_api;
    QList<CartLine> _lines;
    // Merge key → position in _lines, kept with every change to the lines' order.
    QHash<QString, int> _index;
    QSet<QString> _selected;
    double _orderDiscount = 0;
    double _roundOff = 0;
    std::optional<qint64> _couponId;
    QString _couponCode;
    double _couponDiscount = 0;
    bool _usePoints = false;
    std::optional<qint64> _customerId;
    std::optional<QString> _customerName;
    qint64 _customerPoints = 0;
    double _memberDiscountRate = 0;
    QList<PosWarehouse> _warehouses;
    std::optional<qint64> _warehouseId;
    bool _submitting = false;
    std::optional<QString> _lastError;
    std::optional<qint64> _lastSaleId;
    std::optional<QString> _clientOrderNo;
    std::optional<QString> _heldKey;
    // The key of a hold whose outcome is not known yet, with the request it was made for: the
    // same cart held again reuses it, so the server keeps one hold.
    std::optional<std::pair<QString, Json>> _pendingHold;
    std::optional<std::pair<qint64, double>> _balance;
    std::optional<PosCollectedWechat> _collectedWechat;
};
