/*
 * Copies the cart into a snapshot, turns that into JSON and keeps it in the single row of the
 * open_sale table; after a restart the same path runs backwards, from row to snapshot to cart. A
 * change only starts a timer. When it fires, or when saveNow is called directly, the source
 * callback is asked for the sale as it stands then, so no stale copy is written. The sale's
 * number, hold key, store and save time travel in columns beside the JSON. The table must exist in
 * the queue's database before load or saveNow runs.
 */
#include "pos/state/sale/pos_open_sale_store.h"

#include "core/util/clock.h"
#include "core/util/json_num.h"
#include "platform/local_database.h"
#include "platform/log.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"

namespace {

// The layout of the saved text; a text of another layout is not read.
constexpr int kFormat = 1;

// An absent value becomes JSON null and an empty text stays a text, so textOrNull can tell the two
// apart when reading back.
Json optionalText(const std::optional<QString> &v)
{
    return v ? Json(v->toStdString()) : Json(nullptr);
}

std::optional<QString> textOrNull(const Json &object, std::string_view key)
{
    const Json &v = vjson::at(object, key);
    return v.is_string() ? std::optional(vjson::qstr(v.get<std::string>())) : std::nullopt;
}

QString textOr(const Json &object, std::string_view key)
{
    return textOrNull(object, key).value_or(QString());
}

// An absent value is bound as a null of text type, so the column holds NULL, which load tests with
// isNull.
QVariant nullable(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<QString>());
}

// The keys here must match those in lineFromJson; one renamed on a single side would no longer
// carry its value through a restart.
Json lineToJson(const CartLine &l)
{
    Json serials = Json::array();
    for (const QString &s : l.serials)
        serials.push_back(s.toStdString());
    return Json{{"product_id", l.productId},
                {"name", l.name.toStdString()},
                {"sku", optionalText(l.sku)},
                {"barcode", optionalText(l.barcode)},
                {"unit", l.unitName.toStdString()},
                {"variant_id", l.variantId},
                {"variant_label", optionalText(l.variantLabel)},
                {"serials", serials},
                {"sn_required", l.snRequired},
                {"combo_id", l.comboId},
                {"combo_name", optionalText(l.comboName)},
                {"price", l.price},
                {"quantity", l.quantity},
                {"discount", l.discount},
                {"image_url", optionalText(l.imageUrl)},
                {"stock", l.stock ? Json(*l.stock) : Json(nullptr)}};
}

CartLine lineFromJson(const Json &j)
{
    CartLine l;
    l.productId = jsonInt(vjson::at(j, "product_id"));
    l.name = textOr(j, "name");
    l.sku = textOrNull(j, "sku");
    l.barcode = textOrNull(j, "barcode");
    // A missing unit keeps the default CartLine gives unitName, whereas a missing name becomes an
    // empty text.
    l.unitName = textOrNull(j, "unit").value_or(l.unitName);
    l.variantId = jsonInt(vjson::at(j, "variant_id"));
    l.variantLabel = textOrNull(j, "variant_label");
    // Serials that are not an array count as none, and an entry that is not a string is skipped
    // alone. The conditional yields a temporary, which the range-for keeps alive for the whole
    // loop.
    for (const Json &s : vjson::at(j, "serials").is_array() ? vjson::at(j, "serials") : Json::array()) {
        if (s.is_string())
            l.serials << vjson::qstr(s.get<std::string>());
    }
    l.snRequired = vjson::at(j, "sn_required").is_boolean() && vjson::at(j, "sn_required").get<bool>();
    l.comboId = jsonInt(vjson::at(j, "combo_id"));
    l.comboName = textOrNull(j, "combo_name");
    l.price = jsonDouble(vjson::at(j, "price"));
    l.quantity = jsonDouble(vjson::at(j, "quantity"));
    l.discount = jsonDouble(vjson::at(j, "discount"));
    l.imageUrl = textOrNull(j, "image_url");
    // lineToJson writes null for a line with no stock figure, which must not turn into a stock of
    // 0.
    l.stock = jsonDoubleOrNull(vjson::at(j, "stock"));
    return l;
}

} // namespace

// storeId and savedAtMs stay unset here: saveNow stamps the time, and the store is left to the
// code that builds the snapshot.
PosOpenSale PosOpenSale::of(const PosCart &cart, std::optional<QString> clientOrderNo, std::optional<QString> heldKey)
{
    PosOpenSale s;
    s.lines = cart.lines();
    s.orderDiscount = cart.orderDiscount();
    s.roundOff = cart.roundOff();
    s.customerId = cart.customerId();
    s.customerName = cart.customerName();
    s.customerPoints = cart.customerPoints();
    s.memberDiscountRate = cart.memberDiscountRate();
    s.customerBalance = cart.customerBalance();
    s.couponCode = cart.couponCode();
    s.couponId = cart.couponId();
    s.couponDiscount = cart.couponDiscount();
    s.usePoints = cart.usePoints();
    s.warehouseId = cart.warehouseId();
    s.clientOrderNo = std::move(clientOrderNo);
    s.heldKey = std::move(heldKey);
    s.payable = cart.payable();
    return s;
}

// Only the cart is restored. The order number, hold key and store have no place in it, so a caller
// that needs them takes them from the snapshot itself.
void PosOpenSale::applyTo(PosCart &cart) const
{
    if (customerId) {
        cart.applyCustomer(customerId, customerName, customerPoints, memberDiscountRate);
        if (customerBalance)
            cart.setCustomerBalance(*customerId, *customerBalance);
    } else {
        cart.setCustomer(std::nullopt, std::nullopt);
    }
    // A code or an id alone is enough to count as a coupon; only when both are missing is the
    // cart's coupon cleared.
    if (!couponCode.isEmpty() || couponId)
        cart.applyCoupon(couponCode, couponId, couponDiscount);
    else
        cart.clearCoupon();
    cart.replaceLines(lines, orderDiscount, roundOff);
    cart.setUsePoints(usePoints);
    // With no saved warehouse the cart keeps its present one, unlike the customer and coupon,
    // which are cleared when the snapshot has none.
    if (warehouseId)
        cart.setWarehouseId(*warehouseId);
}

// Leaves out clientOrderNo, heldKey, storeId and savedAtMs, which _write stores in columns and
// load fills in again after fromJson.
Json PosOpenSale::toJson() const
{
    Json items = Json::array();
    for (const CartLine &l : lines)
        items.push_back(lineToJson(l));
    return Json{{"format", kFormat},
                {"lines", items},
                {"order_discount", orderDiscount},
                {"round_off", roundOff},
                {"customer_id", customerId ? Json(*customerId) : Json(nullptr)},
                {"customer_name", optionalText(customerName)},
                {"customer_points", customerPoints},
                {"member_discount_rate", memberDiscountRate},
                {"customer_balance", customerBalance ? Json(*customerBalance) : Json(nullptr)},
                {"coupon_code", couponCode.toStdString()},
                {"coupon_id", couponId ? Json(*couponId) : Json(nullptr)},
                {"coupon_discount", couponDiscount},
                {"use_points", usePoints},
                {"warehouse_id", warehouseId ? Json(*warehouseId) : Json(nullptr)},
                {"payable", payable}};
}

std::optional<PosOpenSale> PosOpenSale::fromJson(const Json &json)
{
    // The object test comes first, so the keys are looked up only in an object. A text with format
    // 2 is refused while kFormat is 1.
    if (!json.is_object() || jsonInt(vjson::at(json, "format")) != kFormat || !vjson::at(json, "lines").is_array())
        return std::nullopt;
    PosOpenSale s;
    for (const Json &line : vjson::at(json, "lines")) {
        // An entry that is not an object is dropped and the others are kept; if no line remains,
        // load offers nothing.
        if (line.is_object())
            s.lines << lineFromJson(line);
    }
    s.orderDiscount = jsonDouble(vjson::at(json, "order_discount"));
    s.roundOff = jsonDouble(vjson::at(json, "round_off"));
    s.customerId = jsonIntOrNull(vjson::at(json, "customer_id"));
    s.customerName = textOrNull(json, "customer_name");
    s.customerPoints = jsonInt(vjson::at(json, "customer_points"));
    s.memberDiscountRate = jsonDouble(vjson::at(json, "member_discount_rate"));
    s.customerBalance = jsonDoubleOrNull(vjson::at(json, "customer_balance"));
    s.couponCode = textOr(json, "coupon_code");
    s.couponId = jsonIntOrNull(vjson::at(json, "coupon_id"));
    s.couponDiscount = jsonDouble(vjson::at(json, "coupon_discount"));
    s.usePoints = vjson::at(json, "use_points").is_boolean() && vjson::at(json, "use_points").get<bool>();
    s.warehouseId = jsonIntOrNull(vjson::at(json, "warehouse_id"));
    s.payable = jsonDouble(vjson::at(json, "payable"));
    return s;
}

void PosOpenSaleStore::createSchema(LocalDatabase &db)
{
    // One row: the till has one open sale at a time. Its number and hold key are columns, so the
    // payment ledger's rows for it can be found beside it.
    db.run(QStringLiteral("CREATE TABLE IF NOT EXISTS open_sale (id INTEGER PRIMARY KEY CHECK (id = 1), "
                          "payload TEXT NOT NULL, client_order_no TEXT, held_key TEXT, store_id INTEGER, "
                          "saved_at INTEGER NOT NULL)"));
}

// The timer is created by the clock, so one clock governs both the delay and the saved time.
// Members are initialised in declaration order, so _clock must stay declared before _timer.
PosOpenSaleStore::PosOpenSaleStore(PosOfflineQueue *queue, Source source, VornClock *clock, QObject *parent)
    : QObject(parent)
    , _queue(queue)
    , _source(std::move(source))
    , _clock(clock ? clock : &VornClock::system())
    , _timer(_clock->createTimer(this))
{
    _timer->setSingleShot(true);
    connect(_timer, &VornClockTimer::timeout, this, [this] { saveNow(); });
}

// Deletes nothing: a row that is not offered stays in the table until the next saveNow replaces or
// removes it. A database error or a payload that does not parse is logged and also ends as no
// sale.
std::optional<PosOpenSale> PosOpenSaleStore::load() const
{
    try {
        LocalDatabase &db = _queue->database();
        const QList<QVariantList> rows =
            db.run(QStringLiteral("SELECT payload, client_order_no, held_key, store_id, saved_at FROM open_sale "
                                  "WHERE id = 1"))
                .rows;
        if (rows.isEmpty())
            return std::nullopt;
        const QVariantList &r = rows.first();
        std::optional<PosOpenSale> sale = PosOpenSale::fromJson(vjson::parse(r[0].toString()));
        if (!sale) {
            qCWarning(lcVorn) << "open sale: the saved sale is unreadable, not offered";
            return std::nullopt;
        }
        // A NULL column leaves the field absent, so a sale without a number or hold key does not
        // come back with an empty one.
        if (!r[1].isNull())
            sale->clientOrderNo = r[1].toString();
        if (!r[2].isNull())
            sale->heldKey = r[2].toString();
        if (!r[3].isNull())
            sale->storeId = r[3].toLongLong();
        sale->savedAtMs = r[4].toLongLong();
        // Queued already: the sale is done, whatever the crash left here.
        if (sale->clientOrderNo &&
            !db.run(QStringLiteral("SELECT 1 FROM queue WHERE local_no = ? LIMIT 1"), {*sale->clientOrderNo})
                 .rows.isEmpty())
            return std::nullopt;
        if (sale->lines.isEmpty())
            return std::nullopt;
        return sale;
    } catch (const std::exception &e) {
        qCWarning(lcVorn).noquote() << QStringLiteral("open sale unreadable: ") + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

void PosOpenSaleStore::markChanged()
{
    // A running timer is not restarted, or steady scanning would keep pushing the write back. With
    // 500 ms, changes at 0, 200 and 400 ms lead to one write at 500 ms that holds all three.
    if (!_timer->isActive())
        _timer->start(kSyncEvery);
}

bool PosOpenSaleStore::pending() const
{
    return _timer->isActive();
}

bool PosOpenSaleStore::saveNow()
{
    // This write covers the one still due, since the source gives the present state. After a
    // failure the timer stays stopped, and the next try comes with the next markChanged or
    // saveNow.
    _timer->stop();
    std::optional<PosOpenSale> sale = _source ? _source() : std::nullopt;
    // The row is known to be gone, so the DELETE is skipped and saved is not emitted. Once a
    // finished sale is removed, later calls with an empty cart end here.
    if (!sale && !_maybeOnDisk)
        return true;
    if (sale)
        sale->savedAtMs = _clock->nowMs();
    try {
        _write(sale);
    } catch (const std::exception &e) {
        qCWarning(lcVorn).noquote() << QStringLiteral("open sale not saved: ") + QString::fromUtf8(e.what());
        return false;
    }
    // Updated only after the write succeeded; a failed removal leaves the flag true, so the next
    // call tries the DELETE again.
    _maybeOnDisk = sale.has_value();
    Q_EMIT saved();
    return true;
}

void PosOpenSaleStore::_write(const std::optional<PosOpenSale> &sale)
{
    LocalDatabase &db = _queue->database();
    if (!sale) {
        db.run(QStringLiteral("DELETE FROM open_sale"));
        return;
    }
    // Replaces the entire row under id 1, so a number or hold key the sale no longer has goes back
    // to NULL.
    db.run(QStringLiteral("INSERT OR REPLACE INTO open_sale (id, payload, client_order_no, held_key, store_id, "
                          "saved_at) VALUES (1, ?, ?, ?, ?, ?)"),
           {QString::fromUtf8(vjson::dump(sale->toJson())), nullable(sale->clientOrderNo), nullable(sale->heldKey),
            sale->storeId ? QVariant(*sale->storeId) : QVariant(QMetaType::fromType<qint64>()), sale->savedAtMs});
}
