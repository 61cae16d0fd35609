/*
 * Holds the sale at the till: its lines, the selection for batch edits, the discounts, customer
 * and points, and the checkout. Amounts are not stored but worked out from the lines and discount
 * fields on each call, in the order line discounts, member discount, coupon, order discount,
 * round-off, points. Lines are addressed by merge key, or by a bare product id for a line without
 * a variant. submit() freezes the cart into a payload and posts it; without an answer from the
 * server, the same payload goes to the offline queue. A finished or queued sale ends in clear().
 */
#include "pos/state/pos_cart.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "platform/preferences.h"
#include "pos/state/pos_offline_queue.h"

#include <QPointer>

#include <chrono>
#include <cmath>

namespace {

double round4(double x)
{
    return std::round(x * 10000) / 10000;
}

// A mixed payment waits up to 60 seconds for its answer, other methods 30. Running out of time
// counts in submit() as no answer and queues the sale.
constexpr std::chrono::milliseconds kMixedTimeout{60000};
constexpr std::chrono::milliseconds kCheckoutTimeout{30000};

} // namespace

PosCart::PosCart(PosOfflineQueue *queue, VornApiClient *api, Preferences *preferences, QObject *parent)
    : QObject(parent)
    , _queue(queue)
    , _api(api)
    , _preferences(preferences)
{
}

// Halves go away from zero, as std::round does: 0.125 becomes 0.13.
double PosCart::roundTo2(double x)
{
    return std::round(x * 100) / 100;
}

// An exact merge key wins. Otherwise a key that is a plain positive number finds the line of that
// product with variant 0, so "12" does not reach a line of product 12 that has a variant. Gives -1
// when nothing matches.
int PosCart::_indexOfKey(const QString &key) const
{
    for (int i = 0; i < _lines.size(); ++i) {
        if (_lines[i].mergeKey() == key)
            return i;
    }
    bool ok = false;
    const qint64 id = key.toLongLong(&ok);
    if (ok && id > 0) {
        for (int i = 0; i < _lines.size(); ++i) {
            if (_lines[i].productId == id && _lines[i].variantId == 0)
                return i;
        }
    }
    return -1;
}

// Brings a key to the form used in _selected: "12#3" stays, "12" becomes "12#0", and text that is
// neither gives an empty string, which isSelected() treats as not selected.
QString PosCart::_selectionKey(const QString &key) const
{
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

// Not rounded here; rounding waits for the amounts derived from it, so that small errors per line
// do not add up.
double PosCart::subtotal() const
{
    double sum = 0;
    for (const CartLine &l : _lines)
        sum += l.price * l.quantity;
    return sum;
}

double PosCart::lineDiscountTotal() const
{
    double sum = 0;
    for (const CartLine &l : _lines)
        sum += l.discount;
    return sum;
}

// The rate is the percentage taken off, applied after the line discounts: goods of 200 at a rate
// of 5 give 10.00 off.
double PosCart::memberDiscountAmount() const
{
    const double goods = subtotal() - lineDiscountTotal();
    if (_memberDiscountRate > 0 && goods > 0)
        return roundTo2(goods * _memberDiscountRate / 100);
    return 0;
}

// What the order discount and round-off may draw on. It can fall below 0 when the coupon exceeds
// the goods, so the setters clamp their upper limit at 0.
double PosCart::discountBase() const
{
    return subtotal() - lineDiscountTotal() - memberDiscountAmount() - _couponDiscount;
}

bool PosCart::canUsePoints() const
{
    return _customerId.has_value() && _customerPoints > 0 && !_lines.isEmpty();
}

double PosCart::pointDeductionAmount() const
{
    if (!_usePoints || !canUsePoints())
        return 0;
    // The coupon is taken off a second time here, on top of its share in the discount base.
    const double b = discountBase() - _orderDiscount - _roundOff - _couponDiscount;
    if (b <= 0)
        return 0;
    // The deduction is limited both by what is left to pay and by what the customer's points are
    // worth.
    const double value = std::min(b, double(_customerPoints) / kPointsPerYuan);
    // Cut down to cents and not rounded, so 3.459 becomes 3.45 and neither limit is exceeded.
    return std::floor(value * 100) / 100;
}

qint64 PosCart::pointToUse() const
{
    const double amount = pointDeductionAmount();
    // Rounds up to whole points, so the points taken cover the amount. The small subtraction
    // absorbs floating-point error: at 100 points per yuan, 1.1 × 100 comes out just above 110 and
    // would otherwise cost 111 points.
    return amount > 0 ? qint64(std::ceil(amount * kPointsPerYuan - 1e-9)) : 0;
}

// Goods of 200 with a member discount of 10, an order discount of 5 and a round-off of 0.50 leave
// 184.50. Deductions larger than the goods give 0, not a negative amount.
double PosCart::payable() const
{
    const double value = subtotal() - lineDiscountTotal() - memberDiscountAmount() - _orderDiscount - _roundOff -
                         _couponDiscount - pointDeductionAmount();
    return value < 0 ? 0 : roundTo2(value);
}

void PosCart::add(const CartLine &line)
{
    const int i = _indexOfKey(line.mergeKey());
    // The keys are compared once more because _indexOfKey() may also answer through its product id
    // fallback; merging on that could join two different lines. A merged line keeps its own price
    // and discount.
    if (i >= 0 && _lines[i].mergeKey() == line.mergeKey())
        _lines[i].quantity += line.quantity;
    else
        _lines << line;
    _lastError.reset();
    Q_EMIT changed();
}

// The selection must lose the key along with the line, since toggleSelectAll() compares the two
// sizes. The key is read before the line goes.
void PosCart::_removeAt(int index)
{
    _selected.remove(_lines[index].mergeKey());
    _lines.removeAt(index);
}

// A quantity of 0 or less takes the line off the cart.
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
    // Passes the line's own merge key, so setQuantity() lands on the line found here even if the
    // caller gave a bare product id.
    if (i >= 0)
        setQuantity(_lines[i].mergeKey(), _lines[i].quantity + 1);
}

// Goes through setQuantity(), so lowering a line from 1, or from 0.5, removes it.
void PosCart::decrement(const QString &key)
{
    const int i = _indexOfKey(key);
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
    if (_selected.contains(k)) {
        _selected.remove(k);
    } else {
        // A key is selected only if a line carries it, which keeps _selected a subset of the cart.
        for (const CartLine &l : std::as_const(_lines)) {
            if (l.mergeKey() == k) {
                _selected.insert(k);
                break;
            }
        }
    }
    Q_EMIT changed();
}

// Returns whether the lines are selected afterwards. A partial selection is completed first; only
// a full one is cleared.
bool PosCart::toggleSelectAll()
{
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

// Returns how many lines went. The selection is emptied after the removal, because the predicate
// reads it.
int PosCart::batchDelete()
{
    if (_selected.isEmpty())
        return 0;
    const qsizetype before = _lines.size();
    _lines.removeIf([this](const CartLine &l) { return _selected.contains(l.mergeKey()); });
    _selected.clear();
    Q_EMIT changed();
    return int(before - _lines.size());
}

void PosCart::batchSetQuantity(double quantity)
{
    // Written as a negated comparison so that NaN is refused along with 0 and negative numbers.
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
    QList<CartLine> kept;
    for (const CartLine &l : std::as_const(_lines)) {
        if (!_selected.contains(l.mergeKey())) {
            kept << l;
            continue;
        }
        // Rounding comes before the test for 0: a line at 0.1 + 0.2 lowered by 0.3 would otherwise
        // survive with a tiny remainder.
        const double q = round4(l.quantity + delta);
        if (q <= 0) {
            _selected.remove(l.mergeKey());
            continue;
        }
        kept << l;
        kept.last().quantity = q;
    }
    _lines = kept;
    Q_EMIT changed();
}

// Replaces the line's serials. Blanks and repeats are dropped and the order is kept: " A1 ", "A1"
// and "" leave just "A1".
void PosCart::setSerials(const QString &key, const QStringList &serials)
{
    const int i = _indexOfKey(key);
    if (i < 0)
        return;
    QStringList cleaned;
    for (const QString &s : serials) {
        const QString t = s.trimmed();
        if (!t.isEmpty() && !cleaned.contains(t))
            cleaned << t;
    }
    _lines[i].serials = cleaned;
    Q_EMIT changed();
}

// A price of 0 is accepted; a negative one leaves the line as it was.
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
    const double cap = _lines[i].price * _lines[i].quantity;
    // The discount stays between 0 and the line's value: 10 off a line of 2 × 3 becomes 6. The
    // inner max matters because std::clamp requires an upper bound no lower than the lower one.
    _lines[i].discount = std::clamp(amount, 0.0, std::max(0.0, cap));
    Q_EMIT changed();
}

void PosCart::setOrderDiscount(double amount)
{
    // The round-off already granted is left out of the limit: with a base of 50 and a round-off of
    // 0.50, asking for 80 gives 49.50.
    _orderDiscount = std::clamp(amount, 0.0, std::max(0.0, discountBase() - _roundOff));
    Q_EMIT changed();
}

void PosCart::setRoundOff(double amount)
{
    const double wanted = amount < 0 ? 0 : amount;
    _roundOff = roundTo2(std::clamp(wanted, 0.0, std::max(0.0, discountBase() - _orderDiscount)));
    Q_EMIT changed();
}

// Rounds off the part below one yuan: 23.70 gives a round-off of 0.70. The current round-off is
// not part of the sum, so a second call gives the same result.
void PosCart::autoRoundOff()
{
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

// Sets a customer together with points and discount rate. Negative points count as 0 and the rate
// is held between 0 and 100.
void PosCart::applyCustomer(std::optional<qint64> id, std::optional<QString> name, qint64 points, double discountRate)
{
    _customerId = id;
    _customerName = std::move(name);
    _customerPoints = points < 0 ? 0 : points;
    _memberDiscountRate = std::clamp(discountRate, 0.0, 100.0);
    // Has to come after the fields above, which canUsePoints() reads. It is also false for an
    // empty cart, so the points switch goes off there as well.
    if (!canUsePoints())
        _usePoints = false;
    Q_EMIT changed();
}

// Comes without points or a rate, so those of the previous customer are dropped and cannot be
// spent for the new one. Naming the same customer again changes nothing and keeps them.
void PosCart::setCustomer(std::optional<qint64> id, std::optional<QString> name)
{
    if (id == _customerId && name == _customerName)
        return;
    _customerId = id;
    _customerName = std::move(name);
    _customerPoints = 0;
    _usePoints = false;
    _memberDiscountRate = 0;
    Q_EMIT changed();
}

QCoro::Task<> PosCart::loadWarehouses()
{
    QPointer<PosCart> self(this);
    const ApiQuery query = {{QStringLiteral("per_page"), QStringLiteral("100")}};
    const ApiResult answer = co_await _api->get(ApiPaths::warehouses, query);
    if (!self || !answer.ok())
        co_return;
    const Json &data = vjson::at(answer.data(), "data");
    // The rows may be the data itself or lie under its "items".
    const Json &rows = data.is_object() ? vjson::at(data, "items") : data;
    if (!rows.is_array())
        co_return;
    QList<PosWarehouse> found;
    for (const Json &row : rows) {
        // One row that is no object, or whose id cannot be read, abandons the whole answer, and
        // the warehouses held before stay. A row with an id of 0 or less is merely left out.
        if (!row.is_object())
            co_return;
        PosWarehouse w;
        try {
            w.id = vjson::intOr(row, "id", 0);
        } catch (const JsonFormatError &) {
            co_return;
        }
        const Json &name = vjson::at(row, "name");
        w.name = name.is_null() ? QString() : vjson::textOf(name);
        if (w.id > 0)
            found << w;
    }
    _warehouses = found;
    if (found.isEmpty())
        co_return;
    const std::optional<qint64> preferred = _preferences ? _preferences->integer(kWarehouseKey) : std::nullopt;
    // The first warehouse is the default; the one kept in the preferences replaces it only if it
    // is still in the list.
    _warehouseId = found.first().id;
    for (const PosWarehouse &w : std::as_const(found)) {
        if (preferred && w.id == *preferred)
            _warehouseId = w.id;
    }
    Q_EMIT changed();
}

// Drops the order number, so the next sale gets its own. _lastSaleId is left alone, because
// submit() sets it before calling this.
void PosCart::clear()
{
    _lines.clear();
    _selected.clear();
    _orderDiscount = 0;
    _roundOff = 0;
    _heldKey.reset();
    _lastError.reset();
    _clientOrderNo.reset();
    Q_EMIT changed();
}

Json PosCart::buildPayload(PosPayMethod method, const SubmitOptions &options)
{
    // The number is made once and kept until clear(), so a retry after a refusal goes out under
    // the same one. It joins the time in microseconds, the number of lines and the sum of product
    // ids: lines for products 3 and 5 end it in "28".
    if (!_clientOrderNo) {
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
        qint64 ids = 0;
        for (const CartLine &l : std::as_const(_lines))
            ids += l.productId;
        _clientOrderNo = QStringLiteral("POS%1%2%3").arg(qint64(micros.count())).arg(_lines.size()).arg(ids);
    }

    Json p = Json::object();
    if (_warehouseId)
        p["warehouse_id"] = *_warehouseId;
    p["payment_method"] = PosPayMethods::paymentMethod(method).toStdString();
    if (!options.payAmount.isEmpty()) {
        Json parts = Json::object();
        for (const auto &[channel, amount] : options.payAmount) {
            if (amount > 0)
                parts[channel.toStdString()] = roundTo2(amount);
        }
        p["pay_amount"] = parts;
    }
    Json items = Json::array();
    for (const CartLine &l : std::as_const(_lines)) {
        Json item = Json::object();
        // A combo is identified by combo_id, and its product_id is sent as an explicit null.
        if (l.comboId >= 1) {
            item["is_combo"] = true;
            item["combo_id"] = l.comboId;
            item["product_id"] = nullptr;
        } else {
            item["product_id"] = l.productId;
        }
        item["quantity"] = l.quantity;
        item["unit_price"] = l.price;
        if (l.variantId > 0)
            item["variant_id"] = l.variantId;
        if (l.unitName != QStringLiteral("件"))
            item["unit_name"] = l.unitName.toStdString();
        if (!l.serials.isEmpty()) {
            Json serials = Json::array();
            for (const QString &s : l.serials)
                serials.push_back(s.toStdString());
            item["serials"] = serials;
        }
        if (l.discount > 0)
            item["discount"] = l.discount;
        items.push_back(item);
    }
    p["items"] = items;
    // The discount sent includes the round-off, which is then given again by itself: 5 off and
    // 0.70 rounded off are sent as a discount of 5.70 and a round_off of 0.70.
    const double discount = roundTo2(_orderDiscount + _roundOff);
    if (discount > 0)
        p["discount"] = discount;
    if (_roundOff > 0)
        p["round_off"] = _roundOff;
    // A coupon is sent only with both an id and an amount.
    if (_couponId && _couponDiscount > 0) {
        p["coupon_id"] = *_couponId;
        p["coupon_code"] = _couponCode.toStdString();
        p["coupon_discount"] = _couponDiscount;
    }
    const double points = pointDeductionAmount();
    if (points > 0) {
        p["point_deduction"] = pointToUse();
        p["point_deduction_amount"] = points;
    }
    const double member = memberDiscountAmount();
    if (member > 0)
        p["member_discount_amount"] = member;
    if (_memberDiscountRate > 0)
        p["sale_type"] = "retail";
    // The cashier's note comes first and the round-off is added to it; with neither, no notes are
    // sent.
    QStringList notes;
    if (!options.notes.trimmed().isEmpty())
        notes << options.notes.trimmed();
    if (_roundOff > 0)
        notes << QStringLiteral("抹零 ¥") + QString::number(_roundOff, 'f', 2);
    if (!notes.isEmpty())
        p["notes"] = notes.join(QStringLiteral("；")).toStdString();
    if (options.receivedAmount && *options.receivedAmount > 0)
        p["received_amount"] = *options.receivedAmount;
    if (_customerId)
        p["customer_id"] = *_customerId;
    if (_heldKey)
        p["held_key"] = _heldKey->toStdString();
    if (options.wechatOutTradeNo)
        p["wechat_out_trade_no"] = options.wechatOutTradeNo->toStdString();
    p["client_order_no"] = _clientOrderNo->toStdString();
    return p;
}

// Returns the message of a failure. An empty result means the sale was booked or queued, but also
// that another submit is still running or that the cart was destroyed during the wait.
QCoro::Task<std::optional<QString>> PosCart::submit(PosPayMethod method, SubmitOptions options)
{
    if (_lines.isEmpty())
        co_return QStringLiteral("购物车为空");
    if (_submitting)
        co_return std::nullopt;
    if (method == PosPayMethod::cash) {
        if (!options.receivedAmount)
            co_return QStringLiteral("请先填写实收金额");
        const double due = payable();
        // Only a sale with a customer may be paid short, the rest being owed. The 0.001 allows for
        // floating-point error and is less than a cent: 9.99 for 10.00 is still refused.
        if (!_customerId && *options.receivedAmount + 0.001 < due)
            co_return QStringLiteral("还差 ¥") + QString::number(roundTo2(due - *options.receivedAmount), 'f', 2) +
                QStringLiteral("，散客不支持挂账；请收齐全款，或先选择客户再挂账");
    }

    QPointer<PosCart> self(this);
    // Set before the first wait, so a second press finds it and does not send the sale twice.
    _submitting = true;
    _lastError.reset();
    Q_EMIT changed();

    // What the caller sees when something fails in a way no answer explains.
    std::optional<QString> failure;
    try {
        const Json payload = buildPayload(method, options);
        // buildPayload() must run first, as it makes the number. This copy and the amount due are
        // taken now because clear() empties what they come from.
        const QString localNo = *_clientOrderNo;
        const double due = payable();
        ApiPostOptions post;
        post.idempotent = true;
        post.timeout = method == PosPayMethod::mixed ? kMixedTimeout : kCheckoutTimeout;
        const ApiResult answer = co_await _api->post(ApiPaths::checkout, payload, post);
        if (!self)
            co_return std::nullopt;
        const auto &error = answer.error();
        // A timeout leaves open whether the server booked the sale. The queued payload carries the
        // same client_order_no as the one just posted. For the cashier the sale is done: the cart
        // empties and no failure is returned.
        if (error && (error->kind == ApiErrorKind::network || error->kind == ApiErrorKind::timeout)) {
            co_await _queue->enqueueSale(localNo, payload, due);
            if (!self)
                co_return std::nullopt;
            clear();
            _lastSaleId.reset();
        } else if (error) {
            // The server did answer and refused, so nothing is queued and the cart stays for
            // correction and another try.
            failure = error->userMessage();
        } else {
            const Json &data = vjson::at(answer.data(), "data");
            _lastSaleId.reset();
            if (data.is_object()) {
                const Json &id = vjson::at(data, "id");
                // The sale's id is taken from the data itself, or from its "sale" object when that
                // is null. An id that is no number leaves _lastSaleId empty, though the sale still
                // counts as booked.
                const Json &saleId = id.is_null() ? vjson::at(vjson::at(data, "sale"), "id") : id;
                if (saleId.is_number())
                    _lastSaleId = qint64(std::trunc(saleId.get<double>()));
            }
            clear();
        }
    } catch (const std::exception &e) {
        // An exception may also arrive after a wait, so the cart's existence is checked before the
        // members below are written.
        if (!self)
            co_return std::nullopt;
        failure = QStringLiteral("提交失败：") + QString::fromUtf8(e.what());
    }
    // Comes after clear(), which resets _lastError and sends changed while _submitting is still
    // on. The changed below is the one that shows the cart ready again.
    _lastError = failure;
    _submitting = false;
    Q_EMIT changed();
    co_return failure;
}
