#pragma once

#include "pos/state/sale/cart_line.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

struct PosWarehouse {
    qint64 id = 0;
    QString name;
    bool operator==(const PosWarehouse &) const = default;
};

// Every total of the cart, from one fold over its lines.
struct CartTotals {
    int lineCount = 0;
    double totalQuantity = 0;
    double subtotal = 0;
    double lineDiscountTotal = 0;
    double memberDiscountAmount = 0;
    double discountBase = 0;
    double pointDeductionAmount = 0;
    qint64 pointToUse = 0;
    double payable = 0;
    bool operator==(const CartTotals &) const = default;
};

// The goods of the sale in progress: lines, adjustments, customer, coupon, points, warehouse,
// selection and every total down to the amount payable. A plain value holder: no network, no
// queue, no money collected (the sale session above it holds those). Observers redraw on changed().
class PosCart final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPointsPerYuan = 10;

    explicit PosCart(QObject *parent = nullptr);

    static double roundTo2(double x);

    // Lines and selection. A key is a line's merge key, or a bare product id for its line without variant.
    QList<CartLine> lines() const { return _lines; }
    bool isEmpty() const { return _lines.isEmpty(); }
    double totalQuantity() const;
    int selectedCount() const { return int(_selected.size()); }
    bool hasSelection() const { return !_selected.isEmpty(); }
    bool isSelected(const QString &key) const;
    QList<CartLine> linesMissingSerials() const;
    // Whether removing these lines (merge keys) would leave the cart empty.
    bool wouldEmpty(const QSet<QString> &keys) const;

    CartTotals totals() const;
    // The totals one by one, each from totals().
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
    void setWarehouseId(qint64 id);
    // Removes the lines, the selection and the order adjustments. The customer, coupon and
    // warehouse stay (the sale session resets them for the next customer).
    void clear();
    // Replaces the lines, through the same merge rules as add, and sets the order adjustments
    // anew (each clamped against the new lines).
    void replaceLines(const QList<CartLine> &lines, double orderDiscount, double roundOff);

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

Q_SIGNALS:
    void changed();
    // After changed(): add() put a new line in, or more on an existing one (its merge key).
    void lineAdded(const QString &mergeKey);

private:
    // Lines of one product and variant are one line unless their units differ (a case beside a
    // single bottle).
    static bool _sameSale(const CartLine &a, const CartLine &b);
    int _indexOfKey(const QString &key) const;
    QString _selectionKey(const QString &key) const;
    void _removeAt(int index);
    void _reindex();
    // Appends or merges one line; merging takes the quantity (and with mergeAll the discount and
    // serials too). Gives the merge key of the line that took it.
    QString _place(const CartLine &line, bool mergeAll);
    struct Sums {
        double subtotal = 0;
        double lineDiscounts = 0;
    };
    Sums _sums() const;
    double _memberDiscount(const Sums &s) const;
    double _discountBase(const Sums &s) const;
    double _pointDeduction(const Sums &s) const;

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
    std::optional<std::pair<qint64, double>> _balance;
};
