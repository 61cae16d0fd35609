// Checkout, its look-up by the till's order number, sale records and coupons.
#include "backoffice.h"
#include "backoffice_util.h"

#include "core/checkout/pay_method_facts.h"

#include <QDateTime>

using namespace bo;

namespace {

// Handed to _guard for the checkout, its look-up and the coupon check; the sale record route
// passes an empty list instead.
const QString kSell = QStringLiteral("pos.sell");
// A double, so dividing whole points by it keeps the tenths: 255 points cover 25.5 yuan, not 25.
constexpr double kPointsPerYuan = 10;
constexpr double kCent = 0.005; // figures the till rounded to cents agree within this
// A queued sale may carry a sale time this far ahead of the server's clock (clocks drift).
constexpr qint64 kSoldAtSkewMs = 5 * 60 * 1000;
// The tender booked for money taken from a member's stored balance.
const QString kMemberTender = QStringLiteral("member");

// The Chinese name of a tender, by wire value or, for a bank card, by its tile code.
QString tenderName(const QString &channel)
{
    // A code that is both a tile code and a wire value falls through to the wire label, so the
    // tile name is used just for codes the wire format doesn't know.
    if (const std::optional<PosPayMethod> byTile = payMethodForTile(channel);
        byTile && !isPaymentMethodWireValue(channel))
        return payMethodFact(*byTile).text();
    return payMethodLabelForWire(channel);
}

// The record as the till reads it for a receipt: "subtotal" the goods before any reduction,
// "total_amount" the amount payable, "discount_amount" every reduction but the round-off (which
// has its own line), "paid_amount" what was tendered, and each payment's "method_name". Rows booked
// before these figures were kept get them from what they have.
Json receiptRecord(Json sale)
{
    // A missing "subtotal" marks a row in the older layout, where "total_amount" held the goods
    // figure. The copy into "subtotal" must come before "total_amount" is overwritten: 100 and
    // 91.6 become subtotal 100 and total 91.6. The record is passed by value, so the stored row
    // keeps its old shape.
    if (!sale.contains("subtotal")) {
        sale["subtotal"] = jsonDouble(vjson::at(sale, "total_amount"));
        sale["total_amount"] = jsonDouble(vjson::at(sale, "payable_amount"));
    }
    double paid = 0;
    if (sale["payments"].is_array()) {
        for (Json &p : sale["payments"]) {
            if (!p.contains("method_name"))
                p["method_name"] = tenderName(vjson::textOf(p["method"])).toStdString();
            paid += jsonDouble(vjson::at(p, "amount"));
        }
    }
    // A stored figure wins; the sum of the payment rows stands in when the record has none.
    if (!sale.contains("paid_amount"))
        sale["paid_amount"] = r2(paid);
    return sale;
}

// What a successful checkout answers, and what a look-up of the same sale answers again.
Json checkoutAnswer(const Json &sale)
{
    // The record is const here, so reading a key can't create it: a sale passed in must already
    // hold these three fields. _checkout sets them before it stores the record, which lets a
    // look-up rebuild the same answer from the row.
    return Json{{"id", sale["id"]}, {"order_no", sale["order_no"]}, {"payable_amount", sale["payable_amount"]}};
}

} // namespace

// Who sold and when: the caller now, or, for a sale queued while offline, the cashier and time it
// carries. That cashier must work in the caller's store; the sale joins the shift the cashier had
// open at that time.
Backoffice::Seller Backoffice::_seller(const Json &body, const Caller &caller)
{
    // Starts as the caller selling now; sold_at and sold_by then replace the time and the person
    // independently, so a sale may carry one without the other.
    Seller seller;
    seller.userId = caller.userId;
    seller.name = caller.user["name"];
    seller.atMs = _now();
    const std::optional<qint64> soldBy = bo::id(body, "sold_by", QStringLiteral("sold_by"));
    const QString soldAt = text(body, "sold_at", QStringLiteral("sold_at"), kMaxCode).trimmed();
    if (!soldAt.isEmpty()) {
        const QDateTime at = QDateTime::fromString(soldAt, Qt::ISODateWithMs);
        // A time written without an offset parses as local time and would be read in the server's
        // own zone, so it is refused: "2024-03-05T10:00:00" fails, the same text ending in "Z" or
        // "+08:00" passes.
        if (!at.isValid() || at.timeSpec() == Qt::LocalTime)
            failField(QStringLiteral("sold_at"), QStringLiteral("销售时间格式不正确"));
        // seller.atMs is still the server's clock at this point, so the comparison has to stay
        // ahead of the assignment below. With the clock at 10:00:00 a sale time of 10:05:00 passes
        // and one a millisecond later doesn't.
        if (at.toMSecsSinceEpoch() > seller.atMs + kSoldAtSkewMs)
            failField(QStringLiteral("sold_at"), QStringLiteral("销售时间晚于当前时间"));
        seller.atMs = at.toMSecsSinceEpoch();
    }
    if (soldBy && *soldBy != caller.userId) {
        const QList<Json> found = jsonRows(_db, QStringLiteral("SELECT data FROM users WHERE id = ?"), {*soldBy});
        // Stays false for an unknown user as well as for one of another store, so both get the
        // same message.
        bool ofStore = false;
        if (!found.isEmpty())
            for (const Json &s : vjson::at(found.first(), "store_ids"))
                ofStore = ofStore || jsonInt(s) == caller.storeId;
        // The lines below count on failField not returning: for an unknown user the list is empty
        // and found.first() would have nothing to read.
        if (!ofStore)
            failField(QStringLiteral("sold_by"), QStringLiteral("收银员不属于当前门店"));
        seller.userId = *soldBy;
        seller.name = vjson::at(found.first(), "name");
    }
    // Uses the seller and time settled above, not the caller's, so an offline sale lands in the
    // shift it was made in even if that shift has since closed. A null closed_at is a shift still
    // open; where several match, the highest id wins.
    QSqlQuery shift = run(_db,
                          QStringLiteral("SELECT id FROM shifts WHERE user_id = ? AND opened_at <= ? AND (closed_at "
                                         "IS NULL OR closed_at >= ?) ORDER BY id DESC LIMIT 1"),
                          {seller.userId, seller.atMs, seller.atMs});
    // Having no matching shift doesn't stop the sale; shiftId then keeps its initial value and is
    // stored as such.
    if (shift.next())
        seller.shiftId = shift.value(0);
    return seller;
}

// Books one sale in a fixed order: basic shape, duplicate test, seller, warehouse and customer,
// then the lines, which also take the stock, then the reductions, the tenders and the held order.
// The customer's account and the sale row are written last, from figures worked out above. Prices
// come from the till, while discounts, points, balance and credit are held against the database.
HttpResponse Backoffice::_checkout(const HttpRequest &request, const Caller &caller)
{
    const Json body = bodyOf(request);
    // Faults in these three fields are gathered and answered together; the checks further down
    // stop at the first one they meet.
    FieldErrors errors;
    const Json &orderNo = vjson::at(body, "client_order_no");
    if (!orderNo.is_string() || orderNo.get<std::string>().empty())
        errors << qMakePair(QStringLiteral("client_order_no"), QStringLiteral("缺少订单号"));
    else if (vjson::textOf(orderNo).size() > kMaxCode)
        errors << qMakePair(QStringLiteral("client_order_no"), QStringLiteral("订单号过长"));
    const Json &methodValue = vjson::at(body, "payment_method");
    const QString method = methodValue.is_string() ? vjson::textOf(methodValue) : QString();
    if (!isPaymentMethodWireValue(method))
        errors << qMakePair(QStringLiteral("payment_method"), QStringLiteral("不支持的支付方式"));
    const Json &items = vjson::at(body, "items");
    if (!items.is_array() || items.empty())
        errors << qMakePair(QStringLiteral("items"), QStringLiteral("订单没有商品"));
    else if (items.size() > size_t(kMaxSaleLines))
        errors << qMakePair(QStringLiteral("items"), QStringLiteral("每单最多 %1 行商品").arg(kMaxSaleLines));
    if (!errors.isEmpty())
        return fieldErrors(errors);
    const QString clientNo = vjson::textOf(orderNo);

    // A sale this server already booked is never booked twice, whatever else the resend says.
    // Another store's sale is not described to this caller: it learns only that the number is taken.
    QSqlQuery existing =
        run(_db, QStringLiteral("SELECT data, store_id FROM sales WHERE client_order_no = ?"), {clientNo});
    if (existing.next()) {
        if (existing.value(1).toLongLong() != caller.storeId)
            return message(409, QStringLiteral("订单号已存在"));
        // The answer is built from the stored record, not from the resent body, so the till gets
        // the number and amount that were really booked.
        return jsonResponse(409,
                            vjson::dump(Json{{"message", "订单已提交，请勿重复提交"},
                                             {"data", checkoutAnswer(vjson::parse(existing.value(0).toString()))}}));
    }
    // Comes after the duplicate test, so a resend of a booked sale is still answered as booked
    // even if its sold_by or sold_at would be refused by now.
    const Seller seller = _seller(body, caller);

    // The store's own warehouse is the default; a warehouse_id from the till replaces it only if
    // that warehouse belongs to the same store. Stock for the whole sale is taken from this one
    // warehouse.
    qint64 warehouseId = _warehouseOfStore(caller.storeId);
    if (const auto wanted = bo::id(body, "warehouse_id", QStringLiteral("warehouse_id"))) {
        bool ours = false;
        for (const Json &w : _meta(QStringLiteral("warehouses")))
            ours = ours || (jsonInt(w["id"]) == *wanted && jsonInt(w["store_id"]) == caller.storeId);
        if (!ours)
            return fieldErrors({{QStringLiteral("warehouse_id"), QStringLiteral("仓库不存在或不属于当前门店")}});
        warehouseId = *wanted;
    }
    const std::optional<qint64> customerId = bo::id(body, "customer_id", QStringLiteral("customer_id"));
    // Stays null for a walk-in sale. The checks on points, balance, member discount and credit
    // below test for that null, not for customerId.
    Json customer;
    if (customerId) {
        const QList<Json> found =
            jsonRows(_db, QStringLiteral("SELECT data FROM customers WHERE id = ?"), {*customerId});
        if (found.isEmpty())
            return fieldErrors({{QStringLiteral("customer_id"), QStringLiteral("客户不存在")}});
        customer = found.first();
    }

    // Goods are summed before line discounts and the discounts kept apart, because the record
    // stores the first as "subtotal" and folds the second into "discount_amount".
    Json lines = Json::array();
    double goods = 0;
    double lineDiscounts = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Json &item = items[i];
        // Prefix for the field names in errors, counted from zero: the second line's quantity is
        // reported as "items.1.quantity".
        const QString at = QStringLiteral("items.%1").arg(i);
        if (!item.is_object())
            return fieldErrors({{at, QStringLiteral("格式不正确")}});
        const double qty = amount(item, "quantity", at + QStringLiteral(".quantity"), 0, kMaxQuantity);
        // Written as a negated test so that a NaN is refused along with zero.
        if (!(qty > 0))
            return fieldErrors({{at + QStringLiteral(".quantity"), QStringLiteral("数量必须大于 0")}});
        // amount() also serves optional fields such as "discount", so the price gets a test of its
        // own first; a line without one is refused instead of going on to the sums.
        if (!number(item, "unit_price", at + QStringLiteral(".unit_price")))
            return fieldErrors({{at + QStringLiteral(".unit_price"), QStringLiteral("单价无效")}});
        const double price = amount(item, "unit_price", at + QStringLiteral(".unit_price"));
        // Rounded per line before summing, so the total equals the sum of the lines as shown:
        // 0.333 at 10 counts as 3.33.
        const double gross = r2(qty * price);
        if (gross > kMaxMoney)
            return fieldErrors({{at + QStringLiteral(".quantity"), QStringLiteral("本行金额过大")}});
        const double discount = amount(item, "discount", at + QStringLiteral(".discount"));
        // The tolerance lets a discount of 10.004 through on a line of 10.00; the clamp on the
        // line's "amount" below then keeps the result at 0 instead of a negative figure.
        if (discount > gross + kCent)
            return fieldErrors({{at + QStringLiteral(".discount"), QStringLiteral("行折扣不能超过本行金额")}});
        const QString unitName = text(item, "unit_name", at + QStringLiteral(".unit_name"), 16);
        Json line = Json::object();
        // A combo has no stock of its own. Its members are taken from stock under variant 0, each
        // by its quantity in the combo times the number sold: 3 combos holding 2 of a product take
        // 6. The line carries combo_id and no product_id.
        if (flag(item, "is_combo", at + QStringLiteral(".is_combo"))) {
            const qint64 comboId = bo::id(item, "combo_id", at + QStringLiteral(".combo_id")).value_or(0);
            const QList<Json> combo = jsonRows(_db, QStringLiteral("SELECT data FROM combos WHERE id = ?"), {comboId});
            if (combo.isEmpty())
                return fieldErrors({{at + QStringLiteral(".combo_id"), QStringLiteral("套餐不存在")}});
            line["combo_id"] = comboId;
            line["name"] = combo.first()["name"];
            line["unit"] = "份";
            for (const Json &member : combo.first()["items"])
                run(_db,
                    QStringLiteral("UPDATE stock SET quantity = quantity - ? WHERE product_id = ? AND variant_id = 0 "
                                   "AND warehouse_id = ?"),
                    {member["quantity"].get<double>() * qty, qint64(member["product_id"].get<qint64>()), warehouseId});
        } else {
            const qint64 productId = bo::id(item, "product_id", at + QStringLiteral(".product_id")).value_or(0);
            const QList<Json> product =
                jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"), {productId});
            if (product.isEmpty())
                return fieldErrors({{at + QStringLiteral(".product_id"), QStringLiteral("商品不存在")}});
            // Variant 0 stands for the product itself and is also the key of its stock row, so a
            // missing variant_id sells the plain product.
            const qint64 variantId = bo::id(item, "variant_id", at + QStringLiteral(".variant_id")).value_or(0);
            line["product_id"] = productId;
            line["variant_id"] = variantId;
            line["name"] = product.first()["name"];
            // The unit named by the till, such as a case, goes on the line; without one the
            // product's own unit is used.
            line["unit"] = unitName.isEmpty() ? product.first()["unit"] : Json(unitName.toStdString());
            line["spec"] = "";
            // Variant 0 needs no entry in the product's list, so it counts as known from the
            // start; another id must be found in the loop, which also fills "spec" with colour and
            // size.
            bool variantKnown = variantId == 0;
            for (const Json &v : product.first()["variants"]) {
                if (v["id"].get<qint64>() == variantId) {
                    variantKnown = true;
                    line["spec"] =
                        vjson::textOf(v["color"]).toStdString() + " / " + vjson::textOf(v["size"]).toStdString();
                }
            }
            if (!variantKnown)
                return fieldErrors({{at + QStringLiteral(".variant_id"), QStringLiteral("规格不存在")}});
            const Json &serials = vjson::at(item, "serials");
            // Serials may be left out, but if sent they must be a list within the size limits,
            // since the list is copied into the record as it came.
            if (!serials.is_null()) {
                bool good = serials.is_array() && serials.size() <= size_t(kMaxSerials);
                for (size_t s = 0; good && s < serials.size(); ++s)
                    good = serials[s].is_string() && vjson::textOf(serials[s]).size() <= kMaxCode;
                if (!good)
                    return fieldErrors({{at + QStringLiteral(".serials"), QStringLiteral("序列号格式不正确")}});
            }
            if (product.first()["sn_required"] == true) {
                // A fractional quantity is rounded up, so 1.5 needs two serials. Duplicates within
                // the list are not looked for here.
                if (!serials.is_array() || double(serials.size()) < std::ceil(qty))
                    return fieldErrors(
                        {{at + QStringLiteral(".serials"),
                          QStringLiteral("%1 需要录入序列号").arg(vjson::textOf(product.first()["name"]))}});
            }
            if (serials.is_array())
                line["serials"] = serials;
            // A case line moves every unit in the case.
            const double rate = unitRate(_db, productId, variantId, unitName);
            // Left off for single units, so a line without "unit_rate" means a rate of 1.
            if (rate != 1)
                line["unit_rate"] = rate;
            // Two cases at a rate of 12 take 24 units from stock, while the line keeps quantity 2
            // and the price per case.
            run(_db,
                QStringLiteral("UPDATE stock SET quantity = quantity - ? WHERE product_id = ? AND variant_id = ? AND "
                               "warehouse_id = ?"),
                {qty * rate, productId, variantId, warehouseId});
        }
        line["quantity"] = qty;
        line["price"] = price;
        line["discount"] = discount;
        line["amount"] = r2(std::max(0.0, gross - discount));
        lines.push_back(line);
        goods += gross;
        lineDiscounts += discount;
    }
    // The base for the member rate and the coupon minimum: goods less line discounts, before the
    // reductions on the whole order.
    const double net = goods - lineDiscounts;

    // Every reduction the till claims is checked against this server's own data and rules.
    const double member = amount(body, "member_discount_amount", QStringLiteral("member_discount_amount"));
    if (member > 0) {
        // The rate is a percentage taken off: 5 on a net of 200 allows 10. A walk-in has a rate of
        // 0, so a member discount above the small tolerance is refused.
        const double rate = customer.is_null() ? 0 : jsonDouble(vjson::at(customer, "discount_rate"));
        if (member > r2(net * rate / 100) + 0.011) // the till rounds the same figure to cents itself
            return fieldErrors({{QStringLiteral("member_discount_amount"), QStringLiteral("会员折扣与会员等级不符")}});
    }
    const double coupon = amount(body, "coupon_discount", QStringLiteral("coupon_discount"));
    const std::optional<qint64> couponId = bo::id(body, "coupon_id", QStringLiteral("coupon_id"));
    const QString couponCode = text(body, "coupon_code", QStringLiteral("coupon_code"), kMaxCode).trimmed();
    // Either field alone starts the check. An amount without a coupon_id finds nothing and is
    // refused, so a coupon reduction can't be claimed without naming the coupon.
    if (coupon > 0 || couponId) {
        const QList<Json> found =
            couponId ? jsonRows(_db, QStringLiteral("SELECT data FROM coupons WHERE id = ?"), {*couponId})
                     : QList<Json>();
        if (found.isEmpty())
            return fieldErrors({{QStringLiteral("coupon_id"), QStringLiteral("优惠券不存在")}});
        const Json &c = found.first();
        // The code is optional; if sent, it must match the coupon found by id, ignoring case.
        if (!couponCode.isEmpty() && couponCode.compare(vjson::textOf(c["code"]), Qt::CaseInsensitive) != 0)
            return fieldErrors({{QStringLiteral("coupon_code"), QStringLiteral("优惠券码与优惠券不符")}});
        if (c.value("expired", false))
            return fieldErrors({{QStringLiteral("coupon_id"), QStringLiteral("优惠券已过期")}});
        if (net + kCent < jsonDouble(vjson::at(c, "min_amount")))
            return fieldErrors(
                {{QStringLiteral("coupon_id"),
                  QStringLiteral("未满 %1 元，不能使用该优惠券").arg(jsonDouble(vjson::at(c, "min_amount")))}});
        // An upper bound, not an equality: the till may claim less than the coupon's value, for
        // example 15 of a 20 yuan coupon on a sale of 15.
        if (coupon > jsonDouble(vjson::at(c, "discount")) + kCent)
            return fieldErrors({{QStringLiteral("coupon_discount"), QStringLiteral("优惠券金额与优惠券不符")}});
    }
    const double pointsAmount = amount(body, "point_deduction_amount", QStringLiteral("point_deduction_amount"));
    const qint64 points = bo::id(body, "point_deduction", QStringLiteral("point_deduction")).value_or(0);
    // Points without an amount are checked too, because they are taken off the customer's account
    // below even when they reduce nothing.
    if (pointsAmount > 0 || points > 0) {
        if (customer.is_null())
            return fieldErrors({{QStringLiteral("point_deduction"), QStringLiteral("散客不能使用积分")}});
        if (points > jsonInt(vjson::at(customer, "points")))
            return fieldErrors({{QStringLiteral("point_deduction"), QStringLiteral("积分不足")}});
        // 250 points cover at most 25 yuan, give or take the half-cent tolerance.
        if (pointsAmount > points / kPointsPerYuan + kCent)
            return fieldErrors({{QStringLiteral("point_deduction_amount"), QStringLiteral("积分抵扣金额与积分不符")}});
    }
    const double discount = amount(body, "discount", QStringLiteral("discount"));
    const double roundOff = amount(body, "round_off", QStringLiteral("round_off"));
    // The till's "discount" already contains the round-off, so a round-off larger than it can't be
    // right. This also lets "discount_amount" be worked out as discount less round-off.
    if (roundOff > discount + kCent)
        return fieldErrors({{QStringLiteral("round_off"), QStringLiteral("抹零金额与优惠金额不符")}});
    // Round-off isn't subtracted here, since it is part of "discount" and would count twice.
    const double rest = net - member - discount - coupon - pointsAmount;
    // A rest a fraction of a cent below zero is taken as rounding and becomes 0 in "payable";
    // anything further below means the reductions exceed the goods.
    if (rest < -kCent)
        return fieldErrors({{QStringLiteral("discount"), QStringLiteral("优惠合计超过商品金额")}});
    const double payable = std::max(0.0, r2(rest));
    const double received = amount(body, "received_amount", QStringLiteral("received_amount"), payable);
    // Taken from the customer's stored balance; the rest of what was handed over is cash.
    const double fromBalance = amount(body, "member_balance_amount", QStringLiteral("member_balance_amount"));
    if (fromBalance > 0) {
        if (customer.is_null())
            return fieldErrors({{QStringLiteral("member_balance_amount"), QStringLiteral("散客不能使用会员余额")}});
        // Holding the balance part to the amount payable means no change can be handed out from a
        // stored balance.
        if (fromBalance > payable + kCent)
            return fieldErrors({{QStringLiteral("member_balance_amount"), QStringLiteral("会员余额支付超过应收金额")}});
        const double balance = jsonDouble(vjson::at(customer, "balance"));
        if (balance + kCent < fromBalance)
            return fieldErrors({{QStringLiteral("member_balance_amount"),
                                 QStringLiteral("会员余额不足（余额 ¥%1）").arg(balance, 0, 'f', 2)}});
    }
    // Built in three steps: the split sent by the till, then the stored balance, then, where no
    // split was sent, one entry for payment_method. The totals below are read from this list
    // alone.
    Json payments = Json::array();
    const Json &parts = vjson::at(body, "pay_amount");
    if (!parts.is_null() && !parts.is_object())
        return fieldErrors({{QStringLiteral("pay_amount"), QStringLiteral("格式不正确")}});
    if (parts.is_object()) {
        for (const auto &[channel, value] : parts.items()) {
            // Tenders are named by wire value or, for a bank card, by its tile code.
            const QString tender = QString::fromStdString(channel);
            // "mixed" describes a split sale as a whole, so it is refused as the name of one of
            // its parts.
            if (!(isPaymentMethodWireValue(tender) || payMethodForTile(tender)) || channel == "mixed")
                return fieldErrors({{QStringLiteral("pay_amount"), QStringLiteral("不支持的支付方式")}});
            payments.push_back(Json{{"method", channel},
                                    {"method_name", tenderName(tender).toStdString()},
                                    {"amount", amount(parts, channel.c_str(), QStringLiteral("pay_amount"))}});
        }
    }
    if (fromBalance > 0)
        payments.push_back(Json{{"method", kMemberTender.toStdString()},
                                {"method_name", tenderName(kMemberTender).toStdString()},
                                {"amount", r2(fromBalance)}});
    // True when the till sent no split: the list is empty or holds just the balance entry added
    // above.
    if (payments.empty() || (fromBalance > 0 && payments.size() == 1)) {
        // Cash is booked as handed over, not as owed, so the change can be worked out later: 100
        // given for 87.5 books 100, and "change_amount" becomes 12.5.
        const double handed = method == QLatin1String("cash") ? r2(received - fromBalance) : payable;
        // A zero amount is booked when the list is still empty, so a sale reduced to nothing keeps
        // one payment row naming its method.
        if (handed > 0 || payments.empty())
            payments.push_back(Json{{"method", method.toStdString()},
                                    {"method_name", tenderName(method).toStdString()},
                                    {"amount", handed}});
    }
    double paid = 0;
    double settled = 0; // paid by anything but the customer's account
    for (const Json &p : payments) {
        paid += jsonDouble(p["amount"]);
        // "check" puts the amount on the customer's account, so it counts towards "paid" but not
        // "settled". Payable 100 as 60 cash and 40 check gives paid 100, settled 60 and owed 40.
        if (p["method"] != "check")
            settled += jsonDouble(p["amount"]);
    }
    paid = r2(paid);
    const double owed = std::max(0.0, r2(payable - settled));
    const QString notes = text(body, "notes", QStringLiteral("notes"), kMaxNotes);
    const QString heldKey = text(body, "held_key", QStringLiteral("held_key"), kMaxCode);
    // A held order recalled on two tills is sold once: the second checkout is refused plainly.
    if (!heldKey.isEmpty()) {
        // Looks through open and sold holds together, so a key of another store is refused as
        // foreign whether or not it was sold. A key found in neither table passes and is recorded
        // as sold below.
        QSqlQuery held = run(_db,
                             QStringLiteral("SELECT store_id FROM holds WHERE hold_key = ? UNION ALL "
                                            "SELECT store_id FROM sold_holds WHERE hold_key = ?"),
                             {heldKey, heldKey});
        while (held.next()) {
            if (held.value(0).toLongLong() != caller.storeId)
                return message(422, QStringLiteral("该挂单不属于当前门店"));
        }
        QSqlQuery sold = run(_db, QStringLiteral("SELECT 1 FROM sold_holds WHERE hold_key = ? AND store_id = ?"),
                             {heldKey, caller.storeId});
        if (sold.next())
            return message(422, QStringLiteral("该挂单已在其他收银台结算，请勿重复收款"));
    }
    const QString outTradeNo = text(body, "wechat_out_trade_no", QStringLiteral("wechat_out_trade_no"), kMaxCode);
    text(body, "sale_type", QStringLiteral("sale_type"), 16);

    // Points are earned on what was paid, not on what the customer still owes.
    const qint64 earned = qint64(std::floor(std::max(0.0, payable - owed) + 1e-9));
    // The customer record read near the top is changed in memory and written back whole, so the
    // credit refusal has to come before that write.
    if (!customer.is_null()) {
        if (owed > kCent) {
            const double debt = jsonDouble(vjson::at(customer, "debt"));
            const double limit = jsonDouble(vjson::at(customer, "credit_limit"));
            // The limit itself may be reached: with a limit of 500 and a debt of 300, owing 200
            // passes and 200.01 is refused.
            if (debt + owed > limit + kCent)
                return message(422, QStringLiteral("超出信用额度：%1 的信用额度 ¥%2，已欠 ¥%3，本单挂账 ¥%4")
                                        .arg(vjson::textOf(vjson::at(customer, "name")))
                                        .arg(limit, 0, 'f', 2)
                                        .arg(debt, 0, 'f', 2)
                                        .arg(owed, 0, 'f', 2));
            customer["debt"] = r2(debt + owed); // the rest is owed
        }
        if (fromBalance > 0)
            customer["balance"] = r2(jsonDouble(vjson::at(customer, "balance")) - fromBalance);
        customer["points"] = jsonInt(vjson::at(customer, "points")) - points + earned;
        // customerId has a value here, because customer is filled only after a look-up by that id.
        run(_db, QStringLiteral("UPDATE customers SET data = ? WHERE id = ?"), {dumpText(customer), *customerId});
    } else if (owed > kCent) {
        // A walk-in has no account to owe on, so the message follows the cause: too little cash
        // handed over, or a credit sale that needs a customer first.
        if (method == QLatin1String("cash"))
            return fieldErrors({{QStringLiteral("received_amount"), QStringLiteral("实收金额不足")}});
        if (method == QLatin1String("check"))
            return fieldErrors({{QStringLiteral("customer_id"), QStringLiteral("散客不支持挂账，请先选择客户")}});
    }

    const qint64 now = seller.atMs;
    // Stored with an empty record first, because the order number and line ids are built from the
    // row's id; the full record replaces it below.
    QSqlQuery inserted = run(_db,
                             QStringLiteral("INSERT INTO sales (client_order_no, store_id, user_id, shift_id, data, "
                                            "created_at) VALUES (?, ?, ?, ?, '{}', ?)"),
                             {clientNo, caller.storeId, seller.userId, seller.shiftId, now});
    const qint64 saleId = inserted.lastInsertId().toLongLong();
    Json sale = Json::object();
    sale["id"] = saleId;
    // Sale 42 gets line ids 42001, 42002 and so on. They stay distinct between sales as long as
    // one sale has no more than 1000 lines, which kMaxSaleLines must respect.
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i]["id"] = saleId * 1000 + qint64(i) + 1;
    // The date is that of the sale, not of its upload, and five digits are a minimum width: sale
    // 42 on 5 March 2024 is XS2024030500042, and ids above 99999 simply make it longer.
    sale["order_no"] = QStringLiteral("XS%1%2")
                           .arg(QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyyMMdd")))
                           .arg(saleId, 5, 10, QLatin1Char('0'))
                           .toStdString();
    sale["client_order_no"] = clientNo.toStdString();
    sale["created_at"] =
        QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    sale["store_id"] = caller.storeId;
    sale["warehouse_id"] = warehouseId;
    sale["cashier_name"] = seller.name;
    sale["customer_id"] = customerId ? Json(*customerId) : Json();
    sale["customer_name"] = customer.is_null() ? Json() : customer["name"];
    sale["items"] = lines;
    // "discount" from the till holds the round-off too; the record keeps it apart so that the
    // receipt's reductions and its round-off line add up to the amount payable.
    sale["subtotal"] = r2(goods);
    // With goods 100, line discounts 5 and a till discount of 3.4 that holds 0.4 round-off, this
    // is 8; 100 less 8 less 0.4 gives the 91.6 payable.
    sale["discount_amount"] = r2(lineDiscounts + std::max(0.0, discount - roundOff) + coupon + pointsAmount + member);
    sale["round_off"] = roundOff;
    // Both totals hold the amount payable in this layout. The "subtotal" set above is what tells
    // receiptRecord to leave them alone.
    sale["total_amount"] = payable;
    sale["payable_amount"] = payable;
    sale["received_amount"] = received;
    sale["paid_amount"] = paid;
    sale["change_amount"] = std::max(0.0, r2(paid - payable));
    sale["payment_method"] = method.toStdString();
    sale["payments"] = payments;
    sale["debt_amount"] = owed;
    sale["balance_amount"] = r2(fromBalance);
    sale["points_earned"] = earned;
    sale["points_used"] = points;
    sale["wechat_out_trade_no"] = outTradeNo.isEmpty() ? Json() : Json(outTradeNo.toStdString());
    sale["remark"] = notes.isEmpty() ? Json() : Json(notes.toStdString());
    run(_db, QStringLiteral("UPDATE sales SET data = ? WHERE id = ?"), {dumpText(sale), saleId});
    if (!heldKey.isEmpty()) {
        // Moves the key from open to sold holds, together with the till's order number; the
        // sold_holds test above then refuses a later checkout of the same key.
        run(_db, QStringLiteral("DELETE FROM holds WHERE hold_key = ? AND store_id = ?"), {heldKey, caller.storeId});
        run(_db, QStringLiteral("INSERT INTO sold_holds VALUES (?, ?, ?)"), {heldKey, caller.storeId, clientNo});
    }
    return jsonResponse(200, ok(checkoutAnswer(sale)));
}

void Backoffice::_salesRoutes()
{
    _guard(
        "POST", QStringLiteral("/api/pos/checkout"), {kSell},
        [this](const HttpRequest &r, const Caller &c) { return _checkout(r, c); }, true);
    // Whether a checkout whose answer was lost was booked: the same answer again, or 404.
    _guard("GET", QStringLiteral("/api/pos/checkout/{}"), {kSell}, [this](const HttpRequest &r, const Caller &c) {
        // A blank or overlong number gets the same 404 as an unknown one, so the till has one
        // answer to handle for "not booked".
        if (r.args[0].isEmpty() || r.args[0].size() > kMaxCode)
            return message(404, QStringLiteral("没有该订单号的销售单"));
        // The store is part of the query, so a number booked by another store reads as not found
        // here, whereas a checkout with that number answers 409.
        QSqlQuery q = run(_db, QStringLiteral("SELECT data FROM sales WHERE client_order_no = ? AND store_id = ?"),
                          {r.args[0], c.storeId});
        if (!q.next())
            return message(404, QStringLiteral("没有该订单号的销售单"));
        return jsonResponse(200, ok(checkoutAnswer(vjson::parse(q.value(0).toString()))));
    });
    _guard("GET", QStringLiteral("/api/sales/{}"), {}, [this](const HttpRequest &r, const Caller &c) {
        const Json sale = _saleOfStore(r.args[0].toLongLong(), c);
        Json answer = receiptRecord(sale);
        // Set before the search, so the field is present even when the sale's store is no longer
        // in the list.
        answer["store_name"] = "";
        for (const Json &s : _meta(QStringLiteral("stores")))
            if (s["id"] == sale["store_id"])
                answer["store_name"] = s["name"];
        answer["shop_name"] = _meta(QStringLiteral("enterprise"))["name"];
        return jsonResponse(200, ok(answer));
    });
    // Answers what the coupon is worth and writes nothing. Its coupon_id and discount are what the
    // till sends back at checkout, where expiry, minimum and amount are tested again, as the cart
    // may have changed by then.
    _guard("POST", QStringLiteral("/api/pos/coupon/validate"), {kSell}, [this](const HttpRequest &r, const Caller &) {
        const Json body = bodyOf(r);
        // Upper-cased before an exact match, so the cashier may type either case, while the code
        // column is expected to hold capitals.
        const QString code = text(body, "code", QStringLiteral("code"), kMaxCode).trimmed().toUpper();
        const double total = amount(body, "cart_total", QStringLiteral("cart_total"));
        const QList<Json> found = jsonRows(_db, QStringLiteral("SELECT data FROM coupons WHERE code = ?"), {code});
        if (found.isEmpty())
            return fieldErrors({{QStringLiteral("code"), QStringLiteral("优惠券不存在")}});
        const Json &coupon = found.first();
        if (coupon.value("expired", false))
            return fieldErrors({{QStringLiteral("code"), QStringLiteral("优惠券已过期")}});
        if (total < coupon["min_amount"].get<double>())
            return fieldErrors(
                {{QStringLiteral("code"),
                  QStringLiteral("未满 %1 元，不能使用该优惠券").arg(coupon["min_amount"].get<double>())}});
        return jsonResponse(200, ok(Json{{"coupon_id", coupon["id"]},
                                         {"discount", coupon["discount"]},
                                         {"message", "已使用优惠券：" + coupon["name"].get<std::string>()}}));
    });
}
