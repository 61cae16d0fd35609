/*
 * Keeps the lines and adjustments of a sale and works out the amount payable from them afresh at
 * each request, storing no total. Changes to a line find it through _index, edit it and emit
 * changed(). _index and _selected both hold merge keys, so removing a line has to update both. The
 * totals run in a chain: line discounts, member discount, coupon, order discount, round-off, then
 * points; the setters clamp against the same discount base that the chain uses.
 */
#include "pos/state/sale/pos_cart.h"

#include "core/util/money.h"

#include <cmath>

namespace {

double round4(double x)
{
    // Four decimals remove binary noise from quantities: 0.3 − 0.1 comes out as 0.2 rather than
    // 0.19999999999999998.
    return std::round(x * 10000) / 10000;
}

} // namespace

PosCart::PosCart(QObject *parent)
    : QObject(parent)
{
}

double PosCart::roundTo2(double x)
{
    return roundToCents(x);
}

int PosCart::_indexOfKey(const QString &key) const
{
    if (const auto it = _index.constFind(key); it != _index.cend())
        return *it;
    // A bare product id names the product's line without variant, never a combo's.
    bool ok = false;
    // "42" is looked up as "42#0". Keys such as "42#7" or "c5#0" do not parse as a number, so an
    // unknown one ends at -1.
    const qint64 id = key.toLongLong(&ok);
    if (ok && id > 0) {
        if (const auto it = _index.constFind(QStringLiteral("%1#0").arg(id)); it != _index.cend())
            return *it;
    }
    return -1;
}

void PosCart::_reindex()
{
    // Positions after a removed line shift, so the whole map is rebuilt.
    _index.clear();
    for (int i = 0; i < _lines.size(); ++i)
        _index.insert(_lines[i].mergeKey(), i);
}

QString PosCart::_selectionKey(const QString &key) const
{
    // Only the form of the key is settled here, not whether such a line exists. Text that is
    // neither a merge key nor a positive id gives an empty key.
    if (key.contains(QLatin1Char('#')))
        return key;
    bool ok = false;
    const qint64 id = key.toLongLong(&ok);
    return ok && id >= 1 ? QStringLiteral("%1#0").arg(id) : QString();
}

double PosCart::totalQuantity() const
{
    double sum = 0;
    for (const CartLine &l : _lines)
        sum += l.quantity;
    return sum;
}

bool PosCart::isSelected(const QString &key) const
{
    const QString k = _selectionKey(key);
    return !k.isEmpty() && _selected.contains(k);
}

QList<CartLine> PosCart::linesMissingSerials() const
{
    QList<CartLine> out;
    for (const CartLine &l : _lines) {
        if (l.snMissing())
            out << l;
    }
    return out;
}

PosCart::Sums PosCart::_sums() const
{
    Sums s;
    for (const CartLine &l : _lines) {
        s.subtotal += l.price * l.quantity;
        s.lineDiscounts += l.discount;
    }
    return s;
}

// The totals below are each derived from one fold over the lines, in the same order of operations
// as their definitions.
double PosCart::_memberDiscount(const Sums &s) const
{
    const double goods = s.subtotal - s.lineDiscounts;
    // The rate is the percentage taken off: goods of 200 at rate 5 give 10.00.
    if (_memberDiscountRate > 0 && goods > 0)
        return roundTo2(goods * _memberDiscountRate / 100);
    return 0;
}

double PosCart::_discountBase(const Sums &s) const
{
    // Can fall below 0 when the coupon exceeds the goods, which is why the setters wrap it in
    // max(0, …) before clamping.
    return s.subtotal - s.lineDiscounts - _memberDiscount(s) - _couponDiscount;
}

double PosCart::_pointDeduction(const Sums &s) const
{
    if (!_usePoints || !canUsePoints())
        return 0;
    // The coupon is taken off a second time here, on top of its share in the discount base.
    const double b = _discountBase(s) - _orderDiscount - _roundOff - _couponDiscount;
    if (b <= 0)
        return 0;
    // 123 points are worth 12.30. Rounding down keeps the deduction within both the points held
    // and the amount left.
    const double value = std::min(b, double(_customerPoints) / kPointsPerYuan);
    return std::floor(value * 100) / 100;
}

CartTotals PosCart::totals() const
{
    const Sums s = _sums();
    CartTotals t;
    t.lineCount = int(_lines.size());
    for (const CartLine &l : _lines)
        t.totalQuantity += l.quantity;
    t.subtotal = s.subtotal;
    t.lineDiscountTotal = s.lineDiscounts;
    t.memberDiscountAmount = _memberDiscount(s);
    t.discountBase = _discountBase(s);
    t.pointDeductionAmount = _pointDeduction(s);
    // A started point counts whole: 12.34 takes 124 points. The 1e-9 stops binary noise just above
    // a whole number from costing one point more.
    t.pointToUse = t.pointDeductionAmount > 0 ? qint64(std::ceil(t.pointDeductionAmount * kPointsPerYuan - 1e-9)) : 0;
    // Goods of 200 at member rate 5, an order discount of 20 and 123 points in use, without coupon
    // or round-off: 200 − 10 − 20 − 12.30 = 157.70.
    const double value = s.subtotal - s.lineDiscounts - t.memberDiscountAmount - _orderDiscount - _roundOff -
                         _couponDiscount - t.pointDeductionAmount;
    t.payable = value < 0 ? 0 : roundTo2(value);
    return t;
}

double PosCart::subtotal() const
{
    return _sums().subtotal;
}

double PosCart::lineDiscountTotal() const
{
    return _sums().lineDiscounts;
}

double PosCart::memberDiscountAmount() const
{
    return _memberDiscount(_sums());
}

double PosCart::discountBase() const
{
    return _discountBase(_sums());
}

bool PosCart::canUsePoints() const
{
    // Looked at again for each deduction, so a cart emptied by removals deducts nothing even while
    // _usePoints is still on.
    return _customerId.has_value() && _customerPoints > 0 && !_lines.isEmpty();
}

double PosCart::pointDeductionAmount() const
{
    return _pointDeduction(_sums());
}

qint64 PosCart::pointToUse() const
{
    return totals().pointToUse;
}

double PosCart::payable() const
{
    return totals().payable;
}

bool PosCart::_sameSale(const CartLine &a, const CartLine &b)
{
    // A case of twelve is not one more bottle; a line repriced by hand is still the same product,
    // and the line already in the cart keeps its price.
    return a.unitName == b.unitName;
}

QString PosCart::_place(const CartLine &line, bool mergeAll)
{
    CartLine incoming = line;
    // A tag brought along from elsewhere is dropped; the loop below gives a new one if this cart
    // needs it.
    incoming.keyTag.clear();
    const QString base = incoming.baseKey();
    for (CartLine &l : _lines) {
        if (l.baseKey() != base || !_sameSale(l, incoming))
            continue;
        l.quantity += incoming.quantity;
        // add() passes false, so only the quantity grows. replaceLines() passes true, so two lines
        // folded into one keep both discounts and the union of their serials.
        if (mergeAll) {
            l.discount += incoming.discount;
            for (const QString &s : std::as_const(incoming.serials)) {
                if (!l.serials.contains(s))
                    l.serials << s;
            }
            l.snRequired = l.snRequired || incoming.snRequired;
        }
        return l.mergeKey();
    }
    // Reached with a taken key only when the units differ. Takes the first free tag: with "42#7"
    // and "42#7~1" present, the line becomes "42#7~2".
    for (int n = 1; _index.contains(incoming.mergeKey()); ++n)
        incoming.keyTag = QString::number(n);
    _lines << incoming;
    // Appending moves no other line, so one insert keeps the index right.
    _index.insert(incoming.mergeKey(), int(_lines.size() - 1));
    return incoming.mergeKey();
}

void PosCart::add(const CartLine &line)
{
    const QString key = _place(line, false);
    Q_EMIT changed();
    Q_EMIT lineAdded(key);
}

bool PosCart::wouldEmpty(const QSet<QString> &keys) const
{
    // Nothing can be removed from an empty cart, so no removal would be what empties it.
    if (_lines.isEmpty())
        return false;
    for (const CartLine &l : _lines) {
        if (!keys.contains(l.mergeKey()))
            return false;
    }
    return true;
}

void PosCart::replaceLines(const QList<CartLine> &lines, double orderDiscount, double roundOff)
{
    _lines.clear();
    // Must be empty before the lines are placed, since _place() reads it to choose tags.
    _index.clear();
    _selected.clear();
    for (const CartLine &line : lines)
        _place(line, true);
    // Both start from 0 so that old values do not narrow the new limits. The order discount is
    // fitted first and the round-off gets the rest: with a base of 100, 80 and 30 become 80 and
    // 20. The customer's rate and the coupon still in force count in that base.
    _orderDiscount = 0;
    _roundOff = 0;
    _orderDiscount = std::clamp(orderDiscount, 0.0, std::max(0.0, discountBase() - _roundOff));
    _roundOff = roundTo2(std::clamp(roundOff < 0 ? 0 : roundOff, 0.0, std::max(0.0, discountBase() - _orderDiscount)));
    Q_EMIT changed();
}

void PosCart::setWarehouseId(qint64 id)
{
    _warehouseId = id;
    Q_EMIT changed();
}

void PosCart::_removeAt(int index)
{
    // Has to come first, while the index still points at the line whose key is needed.
    _selected.remove(_lines[index].mergeKey());
    _lines.removeAt(index);
    _reindex();
}

void PosCart::setQuantity(const QString &key, double quantity)
{
    const int i = _indexOfKey(key);
    if (i < 0)
        return;
    if (quantity > 0)
        _lines[i].quantity = quantity;
    else
        _removeAt(i);
    Q_EMIT changed();
}

void PosCart::increment(const QString &key)
{
    const int i = _indexOfKey(key);
    if (i >= 0)
        setQuantity(_lines[i].mergeKey(), _lines[i].quantity + 1);
}

void PosCart::decrement(const QString &key)
{
    const int i = _indexOfKey(key);
    // From a quantity of 1 or less this reaches 0 or below, and setQuantity() removes the line.
    if (i >= 0)
        setQuantity(_lines[i].mergeKey(), _lines[i].quantity - 1);
}

void PosCart::remove(const QString &key)
{
    const int i = _indexOfKey(key);
    if (i < 0)
        return;
    _removeAt(i);
    Q_EMIT changed();
}

void PosCart::toggleSelected(const QString &key)
{
    const QString k = _selectionKey(key);
    // Deselecting needs no lookup, but only the key of an existing line can be selected.
    if (_selected.contains(k)) {
        _selected.remove(k);
    } else if (_index.contains(k)) {
        _selected.insert(k);
    }
    Q_EMIT changed();
}

bool PosCart::toggleSelectAll()
{
    // Comparing counts is enough because removals also drop their keys from _selected.
    if (!_lines.isEmpty() && _selected.size() == _lines.size()) {
        _selected.clear();
        Q_EMIT changed();
        return false;
    }
    _selected.clear();
    for (const CartLine &l : std::as_const(_lines))
        _selected.insert(l.mergeKey());
    Q_EMIT changed();
    return true;
}

void PosCart::clearSelection()
{
    if (_selected.isEmpty())
        return;
    _selected.clear();
    Q_EMIT changed();
}

int PosCart::batchDelete()
{
    if (_selected.isEmpty())
        return 0;
    const qsizetype before = _lines.size();
    _lines.removeIf([this](const CartLine &l) { return _selected.contains(l.mergeKey()); });
    // Cleared only after the removal, whose condition reads it.
    _selected.clear();
    _reindex();
    Q_EMIT changed();
    return int(before - _lines.size());
}

void PosCart::batchSetQuantity(double quantity)
{
    // Written as a negation so that NaN is refused as well.
    if (_selected.isEmpty() || !(quantity > 0))
        return;
    for (CartLine &l : _lines) {
        if (_selected.contains(l.mergeKey()))
            l.quantity = round4(quantity);
    }
    Q_EMIT changed();
}

void PosCart::batchAdjustQuantity(double delta)
{
    if (_selected.isEmpty() || delta == 0)
        return;
    // Survivors are gathered in a new list, so positions are rebuilt once at the end. With a delta
    // of −2, a selected 1.5 is dropped together with its selection, and a selected 3 stays as 1,
    // still selected.
    QList<CartLine> kept;
    for (const CartLine &l : std::as_const(_lines)) {
        if (!_selected.contains(l.mergeKey())) {
            kept << l;
            continue;
        }
        const double q = round4(l.quantity + delta);
        if (q <= 0) {
            _selected.remove(l.mergeKey());
            continue;
        }
        kept << l;
        kept.last().quantity = q;
    }
    _lines = kept;
    _reindex();
    Q_EMIT changed();
}

void PosCart::setSerials(const QString &key, const QStringList &serials)
{
    const int i = _indexOfKey(key);
    if (i < 0)
        return;
    QStringList cleaned;
    for (const QString &s : serials) {
        const QString t = s.trimmed();
        // Blank and repeated entries are dropped, so "A1" and " A1" count as one serial in
        // snMissing().
        if (!t.isEmpty() && !cleaned.contains(t))
            cleaned << t;
    }
    _lines[i].serials = cleaned;
    Q_EMIT changed();
}

void PosCart::setPrice(const QString &key, double price)
{
    const int i = _indexOfKey(key);
    if (i < 0 || price < 0)
        return;
    _lines[i].price = price;
    Q_EMIT changed();
}

void PosCart::setLineDiscount(const QString &key, double amount)
{
    const int i = _indexOfKey(key);
    if (i < 0)
        return;
    // The discount cannot exceed the line's gross: 25 on 2 × 10 becomes 20.
    const double cap = _lines[i].price * _lines[i].quantity;
    _lines[i].discount = std::clamp(amount, 0.0, std::max(0.0, cap));
    Q_EMIT changed();
}

void PosCart::setOrderDiscount(double amount)
{
    // The round-off already given narrows the room: with a base of 100 and a round-off of 0.50, at
    // most 99.50 is accepted. setRoundOff() does the same the other way round.
    _orderDiscount = std::clamp(amount, 0.0, std::max(0.0, discountBase() - _roundOff));
    Q_EMIT changed();
}

void PosCart::setRoundOff(double amount)
{
    const double wanted = amount < 0 ? 0 : amount;
    _roundOff = roundTo2(std::clamp(wanted, 0.0, std::max(0.0, discountBase() - _orderDiscount)));
    Q_EMIT changed();
}

void PosCart::autoRoundOff()
{
    // Leaves out the current round-off, so calling this twice gives the same result. 57.80 gives
    // 0.80, leaving 57 before points.
    const double x = discountBase() - _orderDiscount;
    setRoundOff(x - std::floor(x));
}

void PosCart::applyCoupon(const QString &code, std::optional<qint64> id, double discount)
{
    _couponId = id;
    _couponCode = code;
    _couponDiscount = roundTo2(discount < 0 ? 0 : discount);
    Q_EMIT changed();
}

void PosCart::clearCoupon()
{
    if ((_couponId && _couponDiscount > 0) || !_couponCode.isEmpty()) {
        _couponId.reset();
        _couponCode.clear();
        _couponDiscount = 0;
        Q_EMIT changed();
    }
}

void PosCart::setUsePoints(bool value)
{
    if (_usePoints == value)
        return;
    _usePoints = value;
    Q_EMIT changed();
}

void PosCart::applyCustomer(std::optional<qint64> id, std::optional<QString> name, qint64 points, double discountRate)
{
    _customerId = id;
    _customerName = std::move(name);
    _customerPoints = points < 0 ? 0 : points;
    _memberDiscountRate = std::clamp(discountRate, 0.0, 100.0);
    // Also switches points off when the cart is still empty, because canUsePoints() requires
    // lines.
    if (!canUsePoints())
        _usePoints = false;
    Q_EMIT changed();
}

void PosCart::setCustomer(std::optional<qint64> id, std::optional<QString> name)
{
    // Setting the same customer again must not wipe the points and rate that applyCustomer()
    // stored.
    if (id == _customerId && name == _customerName)
        return;
    _customerId = id;
    _customerName = std::move(name);
    _customerPoints = 0;
    _usePoints = false;
    _memberDiscountRate = 0;
    Q_EMIT changed();
}

void PosCart::setWarehouses(const QList<PosWarehouse> &warehouses, std::optional<qint64> preferredId)
{
    _warehouses = warehouses;
    // An empty list leaves the warehouse chosen before in place.
    if (warehouses.isEmpty())
        return;
    _warehouseId = warehouses.first().id;
    for (const PosWarehouse &w : warehouses) {
        if (preferredId && w.id == *preferredId)
            _warehouseId = w.id;
    }
    Q_EMIT changed();
}

void PosCart::clear()
{
    _lines.clear();
    _index.clear();
    _selected.clear();
    _orderDiscount = 0;
    _roundOff = 0;
    Q_EMIT changed();
}
