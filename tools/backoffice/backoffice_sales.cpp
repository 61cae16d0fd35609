// Holds, returns, coupons, receipts and printers, WeChat Pay, product and purchase forms.
#include "backoffice.h"
#include "backoffice_util.h"

#include "core/print/printer_endpoint.h"
#include "core/print/retail_receipt.h"

#include <QCoroTask>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <qrencode.h>

using namespace bo;

namespace {

// The return window is measured in milliseconds from a sale's created_at column: 3 * 3600 * 1000
// is 10,800,000 ms. _recentOrder applies it both to the flag shown in lists and to the check that
// _return relies on, so the two cannot disagree.
constexpr qint64 kReturnWindowMs = 3 * 3600 * 1000;
// A native order still waiting after 300,000 ms, five minutes, is turned to closed by the next
// _wechatState call.
constexpr qint64 kNativeExpiryMs = 300 * 1000;
// This one counts seconds, unlike the two above, because the expires value in receipt links is a
// Unix time in seconds; a link lasts 900 of them.
constexpr qint64 kReceiptUrlSeconds = 15 * 60;

// Formats epoch milliseconds in the machine's local time zone. The default pattern is the same one
// the receipt push handler parses sale["created_at"] with, so a change to one needs a change to
// the other.
QString timeText(qint64 ms, const QString &format = QStringLiteral("yyyy-MM-dd HH:mm:ss"))
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(format);
}

// Falls back to the method code itself when the table has no label for it, so a new payment method
// still shows up on receipts and in order lists instead of as a blank.
QString methodLabel(const QString &method)
{
    // Static, so the table is built on the first call and shared by later ones.
    static const QHash<QString, QString> labels = {
        {QStringLiteral("cash"), QStringLiteral("现金")},     {QStringLiteral("wechat"), QStringLiteral("微信")},
        {QStringLiteral("alipay"), QStringLiteral("支付宝")}, {QStringLiteral("bank"), QStringLiteral("银行卡")},
        {QStringLiteral("check"), QStringLiteral("赊账")},    {QStringLiteral("mixed"), QStringLiteral("组合支付")}};
    return labels.value(method, method);
}

// A QR code as SVG squares, with a quiet zone.
QString qrSvg(const QString &text)
{
    // Version 0 lets the library pick the smallest symbol that holds the text at error correction
    // level M, and the final 1 keeps letter case, which matters because the text is a URL. The
    // returned code belongs to this function until QRcode_free.
    QRcode *code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    // Encoding can fail, for instance when the text is too long for a symbol. The caller then gets
    // an empty string in place of an SVG.
    if (!code)
        return {};
    const int n = code->width;
    // Four blank modules on each side make 8 in total: a 21-module symbol gets a 29-unit view box,
    // and the x + 4 and y + 4 offsets below centre it there.
    const int size = n + 8;
    QString rects;
    // The library stores one byte per module, row by row, and only its lowest bit says dark or
    // light; the other bits carry layout information, hence the mask with 1. Light modules need no
    // rectangle because the white background already covers them.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                rects += QStringLiteral("<rect x='%1' y='%2' width='1' height='1'/>").arg(x + 4).arg(y + 4);
    QRcode_free(code);
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 %1 %1' shape-rendering='crispEdges'>"
                          "<rect width='%1' height='%1' fill='#fff'/><g fill='#000'>%2</g></svg>")
        .arg(size)
        .arg(rects);
}

// Makes a trade number for payment requests that bring none of their own. It becomes the key of
// the wechat row that later queries, closes and the pay page look up.
QString newTradeNo()
{
    // The millisecond time is followed by a random four-digit number to tell apart orders made in
    // the same millisecond. The upper bound of bounded is exclusive, so the suffix runs from 1000
    // to 9998 and keeps its width.
    return QStringLiteral("WX%1%2")
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(QRandomGenerator::global()->bounded(1000, 9999));
}

} // namespace

// Computes the HMAC-SHA256 that ties a receipt link to one sale, one paper name and one expiry
// time. The link is signed with it, and the receipt page calls it again with the values from the
// query, so a change to any of the three gives a different result.
QByteArray Backoffice::_receiptSignature(qint64 saleId, const QString &paper, qint64 expires)
{
    // The secret is kept in the metadata as hex text and decoded to raw bytes before it is used as
    // the key. Replacing it makes links already handed out fail the signature check.
    const QByteArray secret = vjson::textOf(_meta(QStringLiteral("receipt_secret"))).toLatin1();
    // The fields are joined with bars in a fixed order, so sale 12 on 80mm paper gives a message
    // such as 12|80mm|1700000000. Both sides go through this one function, which keeps the format
    // in step; the result is 64 lowercase hex digits.
    return QMessageAuthenticationCode::hash(QStringLiteral("%1|%2|%3").arg(saleId).arg(paper).arg(expires).toUtf8(),
                                            QByteArray::fromHex(secret), QCryptographicHash::Sha256)
        .toHex();
}

// Builds the view of a sale that the recent orders list shows and that _return checks against. It
// takes the creation time separately because that comes from the table column, not from the sale's
// own JSON, and it leaves the sale unchanged.
Json Backoffice::_recentOrder(const Json &sale, qint64 createdAtMs)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The sum of the line amounts comes before any discount on the whole order. Comparing it with
    // the payable amount gives the discount factor further down.
    double lineTotal = 0;
    for (const Json &item : sale["items"])
        lineTotal += item["amount"].get<double>();
    const double payable = sale["payable_amount"].get<double>();
    Json items = Json::array();
    bool anyLeft = false;
    for (const Json &item : sale["items"]) {
        // The returned field is written by _return on a line's first return, so a line without it
        // counts as nothing returned. A line of 5 with 2 already returned reports 3 here.
        const double left = item["quantity"].get<double>() - item.value("returned", 0.0);
        // One line with something left is enough to keep the order returnable, provided the window
        // is still open.
        anyLeft = anyLeft || left > 0;
        items.push_back(Json{{"id", item["id"]},
                             {"product_name", item["name"]},
                             {"quantity", left},
                             {"unit_price", item["price"]},
                             {"subtotal", item["amount"]}});
    }
    // The comparison is strict: a sale exactly three hours old can still be returned, and one
    // millisecond later it cannot.
    const bool expired = now - createdAtMs > kReturnWindowMs;
    // The discount factor spreads an order-level discount evenly over the lines: lines adding up
    // to 120 with 90 payable give 0.75, and _return refunds each unit at that share of its price.
    // When the lines add up to zero the factor is 1, which avoids a division by zero.
    return Json{{"id", sale["id"]},
                {"order_no", sale["order_no"]},
                {"total_amount", payable},
                {"pay_method_label", methodLabel(vjson::textOf(sale["payment_method"])).toStdString()},
                {"created_at", QDateTime::fromMSecsSinceEpoch(createdAtMs).toString(Qt::ISODate).toStdString()},
                {"customer_name", sale["customer_name"]},
                {"can_return", !expired && anyLeft},
                {"return_expired", expired},
                {"refund_deadline", timeText(createdAtMs + kReturnWindowMs).toStdString()},
                {"discount_factor", lineTotal > 0 ? r2(payable / lineTotal * 10000) / 10000 : 1.0},
                {"items", items}};
}

// Checks a return request against the stored sale, then records it in the sale's JSON, the stock
// table and the returns table. It writes stock while still walking the requested lines, so it must
// run inside a transaction that the caller rolls back for a status other than 200; the return
// route does this.
HttpResponse Backoffice::_return(const HttpRequest &request, const Caller &caller)
{
    // The store is part of the condition, so a sale of another store answers 404 just like one
    // that does not exist.
    QSqlQuery q = run(_db, QStringLiteral("SELECT data, created_at FROM sales WHERE id = ? AND store_id = ?"),
                      {request.args[0].toLongLong(), caller.storeId});
    if (!q.next())
        return message(404, QStringLiteral("订单不存在"));
    Json sale = vjson::parse(q.value(0).toString());
    // Taken before the loop below changes the sale, so the discount factor and the expiry reflect
    // the order as it was loaded. The window is checked here again because a client may have
    // listed the order while it was still open.
    const Json order = _recentOrder(sale, q.value(1).toLongLong());
    if (order["return_expired"] == true)
        return message(422, QStringLiteral("已超过退货时限（支付后 3 小时内可退）"));
    const Json body = vjson::parse(request.body);
    const Json &wanted = vjson::at(body, "items");
    if (!wanted.is_array() || wanted.empty())
        return fieldErrors({{QStringLiteral("items"), QStringLiteral("请至少填写一个产品的退货数量")}});
    const double factor = order["discount_factor"].get<double>();
    double refund = 0;
    for (const Json &w : wanted) {
        const qint64 itemId = jsonInt(vjson::at(w, "sale_item_id"), 0);
        const double qty = jsonDouble(vjson::at(w, "return_quantity"), 0);
        // The pointer refers into the sale object itself, so the new returned count lands in the
        // JSON that is saved afterwards. It stays valid because the loop adds no elements to the
        // items array.
        Json *line = nullptr;
        for (Json &item : sale["items"])
            if (item["id"].get<qint64>() == itemId)
                line = &item;
        // Written as a negated comparison so that a NaN quantity is refused along with zero and
        // negative ones. An item id that matches no line of this sale ends here too.
        if (!line || !(qty > 0))
            return fieldErrors({{QStringLiteral("items"), QStringLiteral("退货商品无效")}});
        // Reads the count as already changed by earlier entries of this same request, so naming a
        // line twice cannot exceed what was sold: with 3 sold and two entries of 2, the second
        // finds only 1 left and the whole return fails.
        const double left = (*line)["quantity"].get<double>() - line->value("returned", 0.0);
        // The small tolerance absorbs floating-point error in fractional quantities. With 0.3 sold
        // and 0.1 returned, the subtraction gives slightly less than 0.2, and without it a return
        // of the remaining 0.2 would be refused.
        if (qty > left + 1e-9)
            return fieldErrors({{QStringLiteral("items"),
                                 QStringLiteral("%1 最多可退 %2").arg(vjson::textOf((*line)["name"])).arg(left)}});
        (*line)["returned"] = line->value("returned", 0.0) + qty;
        // The unit price is reduced by the order's discount factor, so 2 units at 20 with a factor
        // of 0.75 add 30 to the refund, not 40.
        refund += (*line)["price"].get<double>() * factor * qty;
        // Lines without a product_id have no stock to put back and only count towards the refund.
        // The others go back to the warehouse recorded on the sale, with variant 0 standing for a
        // line that has no variant.
        if (line->contains("product_id"))
            run(_db,
                QStringLiteral("UPDATE stock SET quantity = quantity + ? WHERE product_id = ? AND variant_id = ? AND "
                               "warehouse_id = ?"),
                {qty, qint64((*line)["product_id"].get<qint64>()), qint64(line->value("variant_id", qint64(0))),
                 qint64(sale["warehouse_id"].get<qint64>())});
    }
    // Rounded once on the total, not per line, so that rounding differences do not pile up over
    // many lines.
    refund = r2(refund);
    // Saving the sale is what makes the returned counts last; the next return of the same order
    // starts from them.
    run(_db, QStringLiteral("UPDATE sales SET data = ? WHERE id = ?"),
        {dumpText(sale), qint64(sale["id"].get<qint64>())});
    // Keeps a separate record for each accepted return, holding the items as the client sent them
    // and the computed refund, whereas the sale holds only running totals per line.
    run(_db, QStringLiteral("INSERT INTO returns (sale_id, data, created_at) VALUES (?, ?, ?)"),
        {qint64(sale["id"].get<qint64>()), dumpText(Json{{"items", wanted}, {"refund_amount", refund}}),
         QDateTime::currentMSecsSinceEpoch()});
    return jsonResponse(200, vjson::dump(Json{{"refund_amount", refund}, {"data", {{"refund_amount", refund}}}}));
}

// Reports a payment order and at the same time moves a waiting one forward. No timer changes the
// status: expiry and automatic payment take effect when somebody asks, so the client's polling
// drives them. An unknown trade number gives a null Json, which the query routes turn into a 404.
Json Backoffice::_wechatState(const QString &outTradeNo)
{
    QSqlQuery q = run(_db, QStringLiteral("SELECT kind, amount, status, created_at FROM wechat WHERE out_trade_no = ?"),
                      {outTradeNo});
    if (!q.next())
        return Json();
    QString status = q.value(2).toString();
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - q.value(3).toLongLong();
    // Only native orders that are still waiting can change here. Micropay rows are stored as paid
    // from the start, and paid or closed orders keep their status however old they get.
    if (q.value(0).toString() == QLatin1String("native") && status == QLatin1String("waiting")) {
        // A setting of 0 turns automatic payment off. This test comes before the expiry test, so
        // with a setting of 10 an order first queried after 400 seconds becomes paid, not closed.
        if (_options.wechatAutoPaySeconds > 0 && age >= _options.wechatAutoPaySeconds * 1000LL)
            status = QStringLiteral("paid");
        else if (age > kNativeExpiryMs)
            status = QStringLiteral("closed");
        // The result is stored so that the pay page and later queries see the same status; an
        // order that is neither paid nor expired is written back as waiting.
        run(_db, QStringLiteral("UPDATE wechat SET status = ? WHERE out_trade_no = ?"), {status, outTradeNo});
    }
    const bool paid = status == QLatin1String("paid");
    return Json{{"out_trade_no", outTradeNo.toStdString()},
                {"paid", paid},
                {"trade_state", paid                                ? "SUCCESS"
                                : status == QLatin1String("closed") ? "CLOSED"
                                                                    : "NOTPAY"},
                {"closed", status == QLatin1String("closed")},
                {"amount", q.value(1).toDouble()},
                {"message", paid                                ? "支付成功"
                            : status == QLatin1String("closed") ? "订单已关闭"
                                                                : "等待顾客扫码支付"}};
}

// Registers the sales side of the HTTP interface. The handlers capture this and run later, so the
// Backoffice object must outlive the routes. Most go through guarded; the signed receipt page and
// the payment page do not, because they are opened from a link or a scanned code.
void Backoffice::_salesRoutes()
{
    // Wraps a handler so that _guarded runs it and supplies the Caller. The handler is copied into
    // the returned lambda, since that lambda is called long after this function has returned.
    const auto guarded = [this](std::function<HttpResponse(const HttpRequest &, const Caller &)> f) {
        return [this, f](const HttpRequest &r) { return _guarded(r, f); };
    };

    // Held orders.
    _http.route(
        "POST", QStringLiteral("/api/pos/hold"), guarded([this](const HttpRequest &r, const Caller &c) {
            const Json body = vjson::parse(r.body);
            const Json &items = vjson::at(body, "cart_items");
            if (!items.is_array() || items.empty())
                return fieldErrors({{QStringLiteral("cart_items"), QStringLiteral("挂单没有商品")}});
            // The total is worked out from the cart lines, less the order discount and the
            // rounding. Two units at 10 with a line discount of 1 make 19; an order discount of 3
            // and a round_off of 0.5 bring it to 15.5.
            double total = 0;
            for (const Json &i : items)
                total += jsonDouble(vjson::at(i, "quantity")) * jsonDouble(vjson::at(i, "unit_price")) -
                         jsonDouble(vjson::at(i, "discount"));
            total -= jsonDouble(vjson::at(body, "discount")) + jsonDouble(vjson::at(body, "round_off"));
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // The key joins the time in milliseconds with a random number from 100 to 998, and the
            // client later sends it back to remove the hold.
            const QString key = QStringLiteral("H%1%2").arg(now).arg(QRandomGenerator::global()->bounded(100, 999));
            // The whole request body is kept, including fields this handler does not know, so the
            // client gets its cart back as it sent it. The fields set below replace fields of the
            // same name in the body.
            Json hold = body;
            hold["hold_key"] = key.toStdString();
            // Discounts larger than the goods would give a negative total, so it stops at zero.
            hold["total_amount"] = r2(std::max(0.0, total));
            hold["held_at"] = QDateTime::fromMSecsSinceEpoch(now).toString(Qt::ISODate).toStdString();
            // When a customer is given, the name comes from the customers table and replaces one
            // in the request; an id that is not found leaves it blank.
            if (const auto customer = jsonIntOrNull(vjson::at(body, "customer_id"))) {
                const QList<Json> found =
                    jsonRows(_db, QStringLiteral("SELECT data FROM customers WHERE id = ?"), {*customer});
                hold["customer_name"] = found.isEmpty() ? Json("") : found.first()["name"];
            }
            run(_db, QStringLiteral("INSERT INTO holds VALUES (?, ?, ?, ?)"), {key, c.storeId, dumpText(hold), now});
            return jsonResponse(200, ok(hold));
        }));
    _http.route("GET", QStringLiteral("/api/pos/holds"), guarded([this](const HttpRequest &, const Caller &c) {
                    Json all = Json::array();
                    for (const Json &h : jsonRows(
                             _db, QStringLiteral("SELECT data FROM holds WHERE store_id = ? ORDER BY created_at DESC"),
                             {c.storeId}))
                        all.push_back(h);
                    return jsonResponse(200, ok(all));
                }));
    // A held order is taken out by its key within the caller's own store. The number of deleted
    // rows tells whether it was still there, so when two tills remove the same hold, one succeeds
    // and the other gets a 404.
    _http.route("DELETE", QStringLiteral("/api/pos/holds/{}"), guarded([this](const HttpRequest &r, const Caller &c) {
                    QSqlQuery q = run(_db, QStringLiteral("DELETE FROM holds WHERE hold_key = ? AND store_id = ?"),
                                      {QUrl::fromPercentEncoding(r.args[0].toUtf8()), c.storeId});
                    if (q.numRowsAffected() == 0)
                        return message(404, QStringLiteral("挂单不存在或已恢复"));
                    return jsonResponse(200, ok(Json::object()));
                }));

    // Recent orders and returns.
    _http.route(
        "GET", QStringLiteral("/api/pos/recent-orders"), guarded([this](const HttpRequest &r, const Caller &c) {
            // The query text is wrapped in a Json string so that jsonInt can read it, with 30 as
            // the fallback. The clamp then keeps the result between 1 and 100: a request for 500
            // gets 100, and 0 gets 1.
            const int limit =
                std::clamp(int(jsonInt(Json(r.queryValue(QStringLiteral("limit")).toStdString()), 30)), 1, 100);
            Json orders = Json::array();
            QSqlQuery q = run(
                _db, QStringLiteral("SELECT data, created_at FROM sales WHERE store_id = ? ORDER BY id DESC LIMIT ?"),
                {c.storeId, limit});
            while (q.next())
                orders.push_back(_recentOrder(vjson::parse(q.value(0).toString()), q.value(1).toLongLong()));
            return jsonResponse(200, ok(orders));
        }));
    _http.route("POST", QStringLiteral("/api/pos/sales/{}/return"),
                guarded([this](const HttpRequest &r, const Caller &c) {
                    // _return may have raised stock for some lines before it refuses a later one.
                    // The transaction makes the return take effect as a whole or not at all, with
                    // the response status deciding which.
                    _db.transaction();
                    HttpResponse response = _return(r, c);
                    if (response.status == 200)
                        _db.commit();
                    else
                        _db.rollback();
                    return response;
                }));

    // Coupons.
    _http.route(
        "POST", QStringLiteral("/api/pos/coupon/validate"), guarded([this](const HttpRequest &r, const Caller &) {
            const Json body = vjson::parse(r.body);
            // Spaces around the typed code are dropped and letters raised before the lookup, so
            // coupon codes have to be stored in upper case to be found.
            const QString code = vjson::textOf(vjson::at(body, "code")).trimmed().toUpper();
            const QList<Json> found = jsonRows(_db, QStringLiteral("SELECT data FROM coupons WHERE code = ?"), {code});
            if (found.isEmpty())
                return fieldErrors({{QStringLiteral("code"), QStringLiteral("优惠券不存在")}});
            // Validation only reads the coupon and reports its discount; nothing is marked as used
            // here.
            const Json &coupon = found.first();
            if (coupon.value("expired", false))
                return fieldErrors({{QStringLiteral("code"), QStringLiteral("优惠券已过期")}});
            const double total = jsonDouble(vjson::at(body, "cart_total"));
            // A cart total equal to the minimum qualifies: with a minimum of 100, 100 passes and
            // 99.99 is refused.
            if (total < coupon["min_amount"].get<double>())
                return fieldErrors(
                    {{QStringLiteral("code"),
                      QStringLiteral("未满 %1 元，不能使用该优惠券").arg(coupon["min_amount"].get<double>())}});
            return jsonResponse(200, ok(Json{{"coupon_id", coupon["id"]},
                                             {"discount", coupon["discount"]},
                                             {"message", "已使用优惠券：" + coupon["name"].get<std::string>()}}));
        }));

    // Printers and receipts.
    _http.route("GET", QStringLiteral("/api/system/printers"), guarded([this](const HttpRequest &, const Caller &) {
                    Json items = Json::array();
                    for (const Json &p : _meta(QStringLiteral("printers"))) {
                        const QString channel = vjson::textOf(p["channel"]);
                        // Translates the stored channel into the type name the client expects. A
                        // channel other than network or cloud is reported as usb.
                        const char *type = channel == QLatin1String("network") ? "network"
                                           : channel == QLatin1String("cloud") ? "yilianyun"
                                                                               : "usb";
                        Json row = {{"id", p["id"]},
                                    {"name", p["name"]},
                                    {"type", type},
                                    {"paper", p["paper_width"].get<int>() == 80 ? "80mm" : "58mm"},
                                    {"is_default", p["is_default"]},
                                    {"is_active", true}};
                        // Address fields are added only for printers that have a host, so the
                        // client can tell by their absence that there is no network address.
                        if (p.contains("host")) {
                            row["ip"] = p["host"];
                            row["port"] = p["port"];
                        }
                        items.push_back(row);
                    }
                    return jsonResponse(200, ok(Json{{"items", items}}));
                }));
    _http.route(
        "POST", QStringLiteral("/api/pos/receipt/push/{}"), guarded([this](const HttpRequest &r, const Caller &) {
            const Json sale = _saleRecord(r.args[0].toLongLong());
            if (sale.is_null())
                return message(404, QStringLiteral("订单不存在"));
            // The receipt is filled once from the sale and then laid out separately for each
            // printer, because buildRetailReceipt also takes the endpoint with its paper width.
            RetailReceiptData data;
            data.shopName = vjson::textOf(_meta(QStringLiteral("enterprise"))["name"]);
            data.orderNo = vjson::textOf(sale["order_no"]);
            // The text must match this pattern exactly; otherwise Qt returns an invalid date and
            // time.
            data.time = QDateTime::fromString(vjson::textOf(sale["created_at"]), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            data.cashier = vjson::textOf(sale["cashier_name"]);
            for (const Json &i : sale["items"])
                data.items << RetailReceiptItem{vjson::textOf(i["name"]), i["quantity"].get<double>(),
                                                i["price"].get<double>(), i["amount"].get<double>(),
                                                vjson::textOf(i["unit"]), vjson::textOf(i.value("spec", Json("")))};
            data.subtotal = sale["total_amount"].get<double>();
            data.discount = sale["discount_amount"].get<double>();
            data.payable = sale["payable_amount"].get<double>();
            data.change = sale["change_amount"].get<double>();
            for (const Json &p : sale["payments"])
                data.payments << RetailReceiptPayment{p["amount"].get<double>(),
                                                      methodLabel(vjson::textOf(p["method"]))};
            Json results = Json::array();
            bool any = false;
            for (const Json &p : _meta(QStringLiteral("printers"))) {
                // The demo pushes only to printers on this machine.
                if (p["channel"] != "network" || p["host"] != "127.0.0.1")
                    continue;
                PrinterEndpoint endpoint;
                endpoint.host = vjson::textOf(p["host"]);
                endpoint.port = p["port"].get<int>();
                // A paper width of 80 selects 48 and every other width selects 32. It has to be
                // set before buildRetailReceipt is called with the endpoint.
                endpoint.paperWidth = p["paper_width"].get<int>() == 80 ? 48 : 32;
                // Waits for the send to finish by running a nested event loop, so the printers are
                // served one after another and the response is sent after the last. The outcome
                // holds an error text on failure and is empty on success, which is why the tests
                // below look inverted.
                const auto outcome = QCoro::waitFor(endpoint.send(buildRetailReceipt(data, endpoint)));
                // One successful print is enough for an overall ok. The per-printer results still
                // show which ones failed, and with no matching printer the list is empty and the
                // answer is not ok.
                any = any || !outcome;
                results.push_back(Json{{"printer", p["name"]},
                                       {"status", outcome ? "failed" : "ok"},
                                       {"message", outcome ? outcome->toStdString() : std::string("已打印")}});
            }
            return jsonResponse(
                200, ok(Json{{"ok", any}, {"message", any ? "已推送" : "没有可用的打印机"}, {"results", results}}));
        }));
    _http.route("GET", QStringLiteral("/api/pos/receipt/url/{}"), guarded([this](const HttpRequest &r, const Caller &) {
                    const qint64 id = r.args[0].toLongLong();
                    if (_saleRecord(id).is_null())
                        return message(404, QStringLiteral("订单不存在"));
                    const QString paper = r.queryValue(QStringLiteral("paper")).isEmpty()
                                              ? QStringLiteral("80mm")
                                              : r.queryValue(QStringLiteral("paper"));
                    // Fixed once and used in the signature, the query and the response. Reading
                    // the clock again for one of them could give a different second and break the
                    // link.
                    const qint64 expires = QDateTime::currentSecsSinceEpoch() + kReceiptUrlSeconds;
                    // The link is built on the host name the client used for this request, so it
                    // points to an address that already worked for that client, with the local
                    // address as fallback.
                    const QString host = QString::fromUtf8(r.headers.value("host", "127.0.0.1"));
                    QUrl url(QStringLiteral("http://%1/api/receipts/%2").arg(host).arg(id));
                    QUrlQuery q;
                    q.addQueryItem(QStringLiteral("paper"), paper);
                    q.addQueryItem(QStringLiteral("expires"), QString::number(expires));
                    // Signs exactly the paper and expires values placed in the query, since the
                    // receipt page recomputes the signature from what it reads there.
                    q.addQueryItem(QStringLiteral("sig"), QString::fromLatin1(_receiptSignature(id, paper, expires)));
                    url.setQuery(q);
                    return jsonResponse(200, ok(Json{{"url", url.toString().toStdString()}, {"expires_at", expires}}));
                }));
    // The printable page behind a signed link: no login, but the signature and its time must hold.
    _http.route("GET", QStringLiteral("/api/receipts/{}"), [this](const HttpRequest &r) {
        const qint64 id = r.args[0].toLongLong();
        const QString paper = r.queryValue(QStringLiteral("paper"));
        const qint64 expires = r.queryValue(QStringLiteral("expires")).toLongLong();
        const QByteArray sig = r.queryValue(QStringLiteral("sig")).toLatin1();
        const QByteArray expected = _receiptSignature(id, paper, expires);
        // Starts with the XOR of the two lengths, so a signature that is cut short or extended
        // leaves a nonzero difference even when all the compared characters match.
        int difference = sig.size() ^ expected.size();
        for (qsizetype i = 0; i < std::min(sig.size(), expected.size()); ++i)
            difference |= sig[i] ^ expected[i]; // no early exit: the time says nothing about the secret
        // The signature is tested before the expiry and the sale lookup. The expired and not found
        // answers are therefore given only for links whose values were signed here, and a changed
        // expires value is caught at this point.
        if (sig.isEmpty() || difference != 0)
            return HttpResponse{403, QStringLiteral("<p>链接无效</p>").toUtf8(), "text/html; charset=utf-8"};
        // A link is still good during the very second it expires and answers 410 from the next one
        // on.
        if (expires < QDateTime::currentSecsSinceEpoch())
            return HttpResponse{410, QStringLiteral("<p>链接已过期，请重新获取</p>").toUtf8(),
                                "text/html; charset=utf-8"};
        const Json sale = _saleRecord(id);
        if (sale.is_null())
            return HttpResponse{404, QStringLiteral("<p>订单不存在</p>").toUtf8(), "text/html; charset=utf-8"};
        // Product names are escaped before they enter the table, so a name with a < or & shows as
        // text and does not alter the page.
        QString rows;
        for (const Json &i : sale["items"])
            rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                        .arg(vjson::textOf(i["name"]).toHtmlEscaped(), vjson::textOf(i["quantity"]),
                             QString::number(i["amount"].get<double>(), 'f', 2));
        // The paper value is mapped to one of three fixed widths and never copied into the style
        // sheet itself. A name other than the two known ones lets the page take its natural width.
        const QString width = paper == QLatin1String("58mm")   ? QStringLiteral("58mm")
                              : paper == QLatin1String("80mm") ? QStringLiteral("80mm")
                                                               : QStringLiteral("auto");
        // All values go into one arg call, which fills the placeholders in a single pass, so a
        // percent sign followed by a digit in a product or shop name is not taken for a
        // placeholder. The order number, %1, is used twice: in the title and in the text.
        const QString html =
            QStringLiteral("<!doctype html><html lang='zh-CN'><meta "
                           "charset='utf-8'><title>%1</title><style>body{font-family:sans-serif;width:%2;margin:0 auto}"
                           "table{width:100%}td:last-child{text-align:right}@media "
                           "print{button{display:none}}</style><h3>%3</h3><p>单号：%1<br>时间：%4</p>"
                           "<table>%5</table><p>应收：¥%6</p><button onclick='print()'>打印</button></html>")
                .arg(vjson::textOf(sale["order_no"]).toHtmlEscaped(), width,
                     vjson::textOf(_meta(QStringLiteral("enterprise"))["name"]).toHtmlEscaped(),
                     vjson::textOf(sale["created_at"]), rows,
                     QString::number(sale["payable_amount"].get<double>(), 'f', 2));
        return HttpResponse{200, html.toUtf8(), "text/html; charset=utf-8"};
    });

    // WeChat Pay, simulated. Pay codes are 18 digits starting 10 to 15; 134xxxxxxxxxxxxxxx fails
    // for lack of balance and 139xxxxxxxxxxxxxxx makes the server wait 5 seconds before paying.
    _http.route(
        "POST", QStringLiteral("/api/pos/wechat/micropay"), guarded([this](const HttpRequest &r, const Caller &) {
            const Json body = vjson::parse(r.body);
            const QString code = vjson::textOf(vjson::at(body, "auth_code"));
            // A trade number from the client is kept, so the client can query under a number it
            // already knows; otherwise one is made.
            const QString tradeNo =
                vjson::at(body, "out_trade_no").is_string() ? vjson::textOf(body["out_trade_no"]) : newTradeNo();
            const double amount = jsonDouble(vjson::at(body, "amount"));
            // The pattern takes a 1, a digit from 0 to 5 and 16 more digits, 18 in total. The
            // special prefixes 134 and 139 fit it, so those codes get past this test to their own
            // branches.
            static const QRegularExpression valid(QStringLiteral("^1[0-5]\\d{16}$"));
            // Refused pay codes answer with status 200 and paid set to false, because the request
            // itself was handled and only the payment failed. They store no row, so a later query
            // for that trade number does not find this attempt.
            if (!valid.match(code).hasMatch())
                return jsonResponse(200, vjson::dump(Json{{"paid", false},
                                                          {"out_trade_no", tradeNo.toStdString()},
                                                          {"message", "付款码无效，请让顾客刷新后重试"}}));
            if (code.startsWith(QLatin1String("134")))
                return jsonResponse(200, vjson::dump(Json{{"paid", false},
                                                          {"out_trade_no", tradeNo.toStdString()},
                                                          {"message", "顾客零钱余额不足"}}));
            if (!(amount > 0))
                return fieldErrors({{QStringLiteral("amount"), QStringLiteral("金额必须大于 0")}});
            // The row goes in as paid at once, and sending the same trade number again replaces
            // the earlier row instead of failing on a duplicate.
            run(_db, QStringLiteral("INSERT OR REPLACE INTO wechat VALUES (?, 'micropay', ?, 'paid', ?, '{}')"),
                {tradeNo, amount, QDateTime::currentMSecsSinceEpoch()});
            HttpResponse paid = jsonResponse(200, vjson::dump(Json{{"paid", true},
                                                                   {"trade_state", "SUCCESS"},
                                                                   {"out_trade_no", tradeNo.toStdString()},
                                                                   {"message", "支付成功"}}));
            // Only the answer is delayed. The row is already stored as paid, so a query made
            // during the wait reports success.
            if (code.startsWith(QLatin1String("139")))
                paid.delayMs = 5000; // the customer confirms on the phone first
            return paid;
        }));
    _http.route("POST", QStringLiteral("/api/pos/wechat/native"), guarded([this](const HttpRequest &r, const Caller &) {
                    const Json body = vjson::parse(r.body);
                    const double amount = jsonDouble(vjson::at(body, "amount"));
                    if (!(amount > 0))
                        return fieldErrors({{QStringLiteral("amount"), QStringLiteral("金额必须大于 0")}});
                    const QString tradeNo = vjson::at(body, "out_trade_no").is_string()
                                                ? vjson::textOf(body["out_trade_no"])
                                                : newTradeNo();
                    // The order starts as waiting, and the stored time is the start of both the
                    // expiry and the automatic payment delay in _wechatState. Reusing a trade
                    // number replaces the row and restarts that clock.
                    run(_db,
                        QStringLiteral("INSERT OR REPLACE INTO wechat VALUES (?, 'native', ?, 'waiting', ?, '{}')"),
                        {tradeNo, amount, QDateTime::currentMSecsSinceEpoch()});
                    const QString host = QString::fromUtf8(r.headers.value("host", "127.0.0.1"));
                    // The code contains a plain address on this same server, and opening it is
                    // what pays the order. The text is also returned as code_url for clients that
                    // draw the code themselves.
                    const QString payUrl = QStringLiteral("http://%1/api/wechat/pay/%2").arg(host, tradeNo);
                    return jsonResponse(200, vjson::dump(Json{{"out_trade_no", tradeNo.toStdString()},
                                                              {"qr_svg", qrSvg(payUrl).toStdString()},
                                                              {"code_url", payUrl.toStdString()},
                                                              {"message", "请顾客使用微信扫码支付"}}));
                }));
    // Both paths share one handler because _wechatState reads the kind from the row and treats
    // native and micropay orders accordingly.
    for (const char *path : {"/api/pos/wechat/native-query", "/api/pos/wechat/query"}) {
        _http.route("POST", QString::fromLatin1(path), guarded([this](const HttpRequest &r, const Caller &) {
                        const Json state = _wechatState(vjson::textOf(vjson::at(vjson::parse(r.body), "out_trade_no")));
                        if (state.is_null())
                            return message(404, QStringLiteral("支付订单不存在"));
                        return jsonResponse(200, vjson::dump(state));
                    }));
    }
    _http.route(
        "POST", QStringLiteral("/api/pos/wechat/native-close"), guarded([this](const HttpRequest &r, const Caller &) {
            // The status condition keeps a payment that arrived just before the close: an order
            // already paid stays paid.
            run(_db,
                QStringLiteral("UPDATE wechat SET status = 'closed' WHERE out_trade_no = ? AND status = 'waiting'"),
                {vjson::textOf(vjson::at(vjson::parse(r.body), "out_trade_no"))});
            return jsonResponse(200, vjson::dump(Json{{"closed", true}}));
        }));
    // Opening the QR code's address pays the order: the customer's phone in the demo.
    _http.route("GET", QStringLiteral("/api/wechat/pay/{}"), [this](const HttpRequest &r) {
        // Checking for waiting and setting paid happen in one statement, so the affected row count
        // says whether this request made the payment. Opening the same address a second time
        // changes nothing and shows the not found page.
        QSqlQuery q =
            run(_db, QStringLiteral("UPDATE wechat SET status = 'paid' WHERE out_trade_no = ? AND status = 'waiting'"),
                {r.args[0]});
        const bool paid = q.numRowsAffected() > 0;
        return HttpResponse{paid ? 200 : 404,
                            (paid ? QStringLiteral("<h2>支付成功</h2><p>收银台会在几秒内确认。</p>")
                                  : QStringLiteral("<h2>订单不存在或已关闭</h2>"))
                                .toUtf8(),
                            "text/html; charset=utf-8"};
    });

    // Product and purchase forms.
    const auto productForm = [this](const HttpRequest &r, qint64 id) -> HttpResponse {
        const Json body = vjson::parse(r.body);
        // Errors are collected so that the form can mark all its wrong fields at once, and nothing
        // is written until the list is known to be empty.
        QList<QPair<QString, QString>> errors;
        const QString name = vjson::textOf(vjson::at(body, "name")).trimmed();
        if (name.isEmpty() || vjson::at(body, "name").is_null())
            errors << qMakePair(QStringLiteral("name"), QStringLiteral("请填写商品名称"));
        const QString barcode =
            vjson::at(body, "barcode").is_null() ? QString() : vjson::textOf(body["barcode"]).trimmed();
        if (!barcode.isEmpty()) {
            QSqlQuery taken = run(_db, QStringLiteral("SELECT product_id FROM codes WHERE code = ?"), {barcode});
            // A product may keep its own barcode on update, so only a code owned by a different id
            // counts as taken. For a new product the id is still 0.
            if (taken.next() && taken.value(0).toLongLong() != id)
                errors << qMakePair(QStringLiteral("barcode"), QStringLiteral("条码已被其他商品使用"));
        }
        // The default of -1 makes a missing price fail the test, while a price of 0 is accepted.
        if (jsonDouble(vjson::at(body, "retail_price"), -1) < 0)
            errors << qMakePair(QStringLiteral("retail_price"), QStringLiteral("请填写零售价"));
        if (!errors.isEmpty())
            return fieldErrors(errors);
        Json product = Json::object();
        if (id > 0) {
            const QList<Json> found = jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"), {id});
            if (found.isEmpty())
                return message(404, QStringLiteral("商品不存在"));
            product = found.first();
            // The loop below may overwrite the barcode, so the old one is parked in a temporary
            // field. It is needed afterwards to find the old row in codes and is removed before
            // the product is saved.
            product["barcode_before"] = vjson::at(product, "barcode");
        } else {
            // Takes the highest id plus one; COALESCE turns the NULL of an empty table into 0, so
            // the first product gets 1.
            QSqlQuery next = run(_db, QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM products"));
            next.next();
            id = next.value(0).toLongLong();
            product = {{"id", id},
                       {"variants", Json::array()},
                       {"sn_required", false},
                       {"image", "/api/thumbs/" + std::to_string(id) + ".svg"}};
        }
        // Only fields present in the request are copied, so an update that leaves out the unit,
        // for example, keeps the stored one. Other fields in the body are ignored.
        for (const char *key : {"name", "barcode", "product_code", "spec", "unit", "desc_cn", "status"})
            if (body.contains(key))
                product[key] = body[key];
        product["retail_price"] = jsonDouble(vjson::at(body, "retail_price"));
        product["cost_price"] = jsonDouble(vjson::at(body, "cost_price"));
        // The wholesale price has no input of its own here and follows the retail price on every
        // save.
        product["wholesale_price"] = product["retail_price"];
        // Without a category in the request the product keeps its present one, and a new product
        // falls into category 1.
        product["category_id"] = jsonInt(vjson::at(body, "category_id"), product.value("category_id", qint64(1)));
        const Json before = vjson::at(product, "barcode_before");
        product.erase("barcode_before");
        run(_db, QStringLiteral("INSERT OR REPLACE INTO products VALUES (?, ?, ?, ?)"),
            {id, name, qint64(product["category_id"].get<qint64>()), dumpText(product)});
        // A request that does not mention the barcode leaves the codes table alone. One that sends
        // a blank barcode removes the old code and adds none.
        if (body.contains("barcode")) {
            // The product's own code changes; its variant and case codes stay.
            run(_db,
                QStringLiteral(
                    "DELETE FROM codes WHERE product_id = ? AND variant_id = 0 AND unit_name IS NULL AND code = ?"),
                {id, before.is_null() ? QString() : vjson::textOf(before)});
            if (!barcode.isEmpty())
                run(_db, QStringLiteral("INSERT OR REPLACE INTO codes VALUES (?, ?, 0, NULL, 1)"), {barcode, id});
        }
        return jsonResponse(200, ok(product));
    };
    _http.route("POST", QStringLiteral("/api/products"),
                guarded([productForm](const HttpRequest &r, const Caller &) { return productForm(r, 0); }));
    _http.route("PUT", QStringLiteral("/api/products/{}"), guarded([productForm](const HttpRequest &r, const Caller &) {
                    return productForm(r, r.args[0].toLongLong());
                }));
    _http.route("POST", QStringLiteral("/api/purchases"), guarded([this](const HttpRequest &r, const Caller &) {
                    const Json body = vjson::parse(r.body);
                    QList<QPair<QString, QString>> errors;
                    // A missing supplier becomes id 0 and goes through the same lookup as a given
                    // one, so both cases end in the same field error when no such supplier exists.
                    const qint64 supplier = jsonInt(vjson::at(body, "supplier_id"), 0);
                    if (jsonRows(_db, QStringLiteral("SELECT data FROM suppliers WHERE id = ?"), {supplier}).isEmpty())
                        errors << qMakePair(QStringLiteral("supplier_id"), QStringLiteral("请选择供应商"));
                    const Json &items = vjson::at(body, "items");
                    if (!items.is_array() || items.empty())
                        errors << qMakePair(QStringLiteral("items"), QStringLiteral("请添加采购商品"));
                    if (!errors.isEmpty())
                        return fieldErrors(errors);
                    // Goods go to warehouse 1 unless the request names another; all lines of a
                    // purchase go to the same one.
                    const qint64 warehouse = jsonInt(vjson::at(body, "warehouse_id"), 1);
                    QSqlQuery next = run(_db, QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM purchases"));
                    next.next();
                    const qint64 id = next.value(0).toLongLong();
                    // The stored purchase begins as a copy of the request, so additional fields
                    // from the form survive. The id, status, time and total are then set by the
                    // server and replace values the client may have sent for them.
                    Json purchase = body;
                    purchase["id"] = id;
                    purchase["status"] = "received";
                    purchase["created_at"] = timeText(QDateTime::currentMSecsSinceEpoch()).toStdString();
                    double total = 0;
                    for (const Json &i : items) {
                        const double qty = jsonDouble(vjson::at(i, "quantity"));
                        if (!(qty > 0))
                            return fieldErrors({{QStringLiteral("items"), QStringLiteral("采购数量必须大于 0")}});
                        total += qty * jsonDouble(vjson::at(i, "unit_price"));
                        // Adds to the existing stock row or creates it: with 5 in stock a purchase
                        // of 3 gives 8, and without a row it starts at 3. Purchases are booked on
                        // variant 0, which is part of the key together with product and warehouse.
                        run(_db,
                            QStringLiteral("INSERT INTO stock VALUES (?, 0, ?, ?) ON CONFLICT(product_id, variant_id, "
                                           "warehouse_id) DO UPDATE SET quantity = quantity + excluded.quantity"),
                            {jsonInt(vjson::at(i, "product_id"), 0), warehouse, qty});
                    }
                    purchase["total_amount"] = r2(total);
                    run(_db, QStringLiteral("INSERT INTO purchases VALUES (?, ?)"), {id, dumpText(purchase)});
                    return jsonResponse(200, ok(purchase));
                }));
}
