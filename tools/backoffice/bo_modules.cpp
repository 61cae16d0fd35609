// The back-office lists (customers, suppliers, purchases, stock) and purchase orders.
#include "backoffice.h"
#include "backoffice_util.h"

#include <QCryptographicHash>
#include <QDateTime>

using namespace bo;

namespace {

// Serves the customer, supplier, purchase and stock lists and books purchase orders whose goods
// arrive at once. _moduleRoutes ties the paths to their handlers: a list reads its rows, drops
// those that do not match the search term and pages what is left, so page counts cover matches
// alone. _purchase checks the header fields, answers a repeated client number from the stored
// order, then adds the lines to stock and saves the order as one JSON record. _purchaseRow later
// fills in what a listed order lacks, such as its number, total or debt.
const QString kManagePurchases = QStringLiteral("purchase.manage");
// Upper length for client_purchase_no, the key that ties a resent order to the one already booked.
constexpr int kMaxClientNo = 64;

// "CG20241202-0001": the day the order was made and its number.
QString orderNo(qint64 id, qint64 createdMs)
{
    // Order 7 made on 2 December 2024 becomes CG20241202-0007. The 4 is a minimum width, so id
    // 12345 is written in full and numbers stay distinct past 9999.
    return QStringLiteral("CG%1-%2")
        .arg(QDateTime::fromMSecsSinceEpoch(createdMs).toString(QStringLiteral("yyyyMMdd")))
        .arg(id, 4, 10, QLatin1Char('0'));
}

Json nameOf(const QList<Json> &rows, const Json &id)
{
    // Ids are compared as JSON values, so a number does not match the same digits held as a
    // string. Without a match the result is null, which the lists pass on as the name.
    for (const Json &row : rows) {
        if (vjson::at(row, "id") == id)
            return vjson::at(row, "name");
    }
    return Json();
}

} // namespace

HttpResponse Backoffice::_purchase(const HttpRequest &r, const Caller &caller)
{
    const Json body = bodyOf(r);
    FieldErrors errors;
    // A missing id turns into 0 and then fails the lookup below, so absent and unknown suppliers
    // give the same field error.
    const qint64 supplier = bo::id(body, "supplier_id", QStringLiteral("supplier_id")).value_or(0);
    if (jsonRows(_db, QStringLiteral("SELECT data FROM suppliers WHERE id = ?"), {supplier}).isEmpty())
        errors << qMakePair(QStringLiteral("supplier_id"), QStringLiteral("请选择供应商"));
    const Json &items = vjson::at(body, "items");
    // The checks on the header fields collect in errors and are answered together, while a bad
    // line further down ends the request at the first one found.
    if (!items.is_array() || items.empty())
        errors << qMakePair(QStringLiteral("items"), QStringLiteral("请添加采购商品"));
    else if (items.size() > size_t(kMaxSaleLines))
        errors << qMakePair(QStringLiteral("items"), QStringLiteral("采购商品最多 %1 行").arg(kMaxSaleLines));
    const qint64 warehouse = bo::id(body, "warehouse_id", QStringLiteral("warehouse_id")).value_or(0);
    // The warehouse must exist and also belong to one of the caller's stores. A caller with no
    // store_ids matches nothing and gets the field error.
    bool warehouseKnown = false;
    for (const Json &w : _meta(QStringLiteral("warehouses")))
        for (const Json &store : vjson::at(caller.user, "store_ids"))
            warehouseKnown = warehouseKnown || (w["id"].get<qint64>() == warehouse && w["store_id"] == store);
    if (!warehouseKnown)
        errors << qMakePair(QStringLiteral("warehouse_id"), QStringLiteral("请选择入库仓库"));
    const QString notes = text(body, "notes", QStringLiteral("notes"), kMaxNotes);
    const QString clientNo =
        text(body, "client_purchase_no", QStringLiteral("client_purchase_no"), kMaxClientNo).trimmed();
    // Must come before the digest and the line loop, which rely on items being a non-empty array
    // and on known supplier and warehouse ids.
    if (!errors.isEmpty())
        return fieldErrors(errors);
    // A retry of an order already booked answers that order and books nothing; the same number
    // with other contents is refused rather than taken for the first order.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(vjson::dump(Json{{"w", warehouse}, {"s", supplier}, {"i", items}}),
                                                     QCryptographicHash::Sha256)
                                .toHex());
    // An order sent without a client number skips this check, so sending it twice books it twice.
    if (!clientNo.isEmpty()) {
        const QList<Json> booked = jsonRows(
            _db, QStringLiteral("SELECT data FROM purchases WHERE json_extract(data, '$.client_purchase_no') = ?"),
            {clientNo});
        if (!booked.isEmpty()) {
            if (vjson::textOf(vjson::at(booked.first(), "request_digest")) != digest)
                return message(409, QStringLiteral("该采购单号已用于另一张内容不同的采购单"));
            // Works on a copy, because the digest is internal to the stored record and must not
            // reach the client.
            Json existing = booked.first();
            existing.erase("request_digest");
            return jsonResponse(200, ok(existing));
        }
    }
    // COALESCE turns the null maximum of an empty table into 0, so the first order gets id 1.
    QSqlQuery next = run(_db, QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM purchases"));
    // An aggregate query yields one row, but the query stands before it until next() is called.
    next.next();
    const qint64 id = next.value(0).toLongLong();
    Json lines = Json::array();
    double total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Json &item = items[i];
        // The index goes into the field name, so an error on the second line's product is reported
        // as items.1.product_id and the form can mark the right row.
        const QString at = QStringLiteral("items.%1").arg(i);
        if (!item.is_object())
            return fieldErrors({{at, QStringLiteral("格式不正确")}});
        const qint64 product = bo::id(item, "product_id", at + QStringLiteral(".product_id")).value_or(0);
        if (jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"), {product}).isEmpty())
            return fieldErrors({{at + QStringLiteral(".product_id"), QStringLiteral("商品不存在")}});
        const double qty = amount(item, "quantity", at + QStringLiteral(".quantity"), 0, kMaxQuantity);
        // Written as a negated comparison so that zero and a NaN are both refused.
        if (!(qty > 0))
            return fieldErrors({{at + QStringLiteral(".quantity"), QStringLiteral("采购数量必须大于 0")}});
        const double price = amount(item, "unit_price", at + QStringLiteral(".unit_price"));
        // Price and quantity are both in the unit bought: 3 cases at 2.50 give 7.50, whatever
        // number of pieces a case holds.
        const double subtotal = r2(qty * price);
        // A subtotal sent by the client is optional and only compared, never stored. Against 7.50
        // a sent 7.51 passes and 7.52 is refused; the limit is a little over 0.01 because a
        // difference of one cent may come out slightly larger in floating point.
        if (const auto sent = number(item, "subtotal", at + QStringLiteral(".subtotal"));
            sent && std::abs(*sent - subtotal) > 0.011)
            return fieldErrors({{at + QStringLiteral(".subtotal"), QStringLiteral("小计与数量、单价不符")}});
        Json line = {{"product_id", product}, {"quantity", qty}, {"unit_price", price}, {"subtotal", subtotal}};
        const QString unit = text(item, "unit_name", at + QStringLiteral(".unit_name"), 16);
        if (!unit.isEmpty())
            line["unit_name"] = unit.toStdString();
        // Cases bought are stocked as the units in them.
        const double rate = unitRate(_db, product, 0, unit);
        // A line without unit_rate therefore means a rate of 1.
        if (rate != 1)
            line["unit_rate"] = rate;
        lines.push_back(line);
        total += subtotal;
        // The fixed 0 is the variant id, so purchases are booked on the product itself. The first
        // delivery to a warehouse inserts the row and later ones add to it, which also lets one
        // order name the same product on two lines. The conflict clause needs a unique key over
        // exactly these three columns.
        run(_db,
            QStringLiteral("INSERT INTO stock VALUES (?, 0, ?, ?) ON CONFLICT(product_id, variant_id, "
                           "warehouse_id) DO UPDATE SET quantity = quantity + excluded.quantity"),
            {product, warehouse, qty * rate});
    }
    // The sum is rounded before it is compared and stored, so floating point residue from adding
    // subtotals does not reach the total.
    total = r2(total);
    if (const auto sent = number(body, "total_amount", QStringLiteral("total_amount"));
        sent && std::abs(*sent - total) > 0.011)
        return fieldErrors({{QStringLiteral("total_amount"), QStringLiteral("合计与明细不符")}});
    // The status is received from the start because the loop above has already put the goods into
    // stock. No paid_amount is set, and _purchaseRow reads that on a received order as paid in
    // full.
    Json purchase = {
        {"id", id},
        {"order_no", orderNo(id, _now()).toStdString()},
        {"supplier_id", supplier},
        {"warehouse_id", warehouse},
        {"items", lines},
        {"notes", notes.toStdString()},
        {"status", "received"},
        {"created_at",
         QDateTime::fromMSecsSinceEpoch(_now()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()},
        {"total_amount", total}};
    // Both fields are stored together or not at all, since the repeat check finds an order by the
    // number and then compares its digest.
    if (!clientNo.isEmpty()) {
        purchase["client_purchase_no"] = clientNo.toStdString();
        purchase["request_digest"] = digest.toStdString();
    }
    run(_db, QStringLiteral("INSERT INTO purchases VALUES (?, ?)"), {id, dumpText(purchase)});
    // Removed after the insert, so the table keeps the digest and the reply has the same shape as
    // the one given to a retry.
    purchase.erase("request_digest");
    return jsonResponse(200, ok(purchase));
}

// A customer as the back office lists it: what is owed (debt) against what is held for the
// customer (stored balance) gives the total debt, negative when the shop owes the customer.
Json Backoffice::_customerRow(const Json &c)
{
    Json row = c;
    const double debt = jsonDouble(vjson::at(c, "debt"));
    const double balance = jsonDouble(vjson::at(c, "balance"));
    row["debt_amount"] = debt;
    // A debt of 100 with 30 held gives 70; no debt with 50 held gives -50.
    row["total_debt"] = r2(debt - balance);
    // A customer without points is shown with 0 instead of null.
    row["available_points"] = vjson::at(c, "points").is_null() ? Json(0) : c["points"];
    return row;
}

// An order with its supplier, number, line count and amounts, whether booked here or seeded.
Json Backoffice::_purchaseRow(const Json &p, const QList<Json> &suppliers)
{
    Json row = p;
    row.erase("request_digest");
    double total = 0;
    // Lines name their price either unit_price or unit_cost, and the first wins when present. Each
    // product is rounded before it is added, as _purchase does with its subtotals.
    for (const Json &item : vjson::at(p, "items")) {
        const Json &price = item.contains("unit_price") ? item["unit_price"] : vjson::at(item, "unit_cost");
        total += r2(jsonDouble(vjson::at(item, "quantity")) * jsonDouble(price));
    }
    // A stored total takes precedence over the sum of the lines.
    if (vjson::at(p, "total_amount").is_null())
        row["total_amount"] = r2(total);
    // Read from row and not from p, because the total may just have been filled in above.
    const double amount = jsonDouble(row["total_amount"]);
    // Orders without a number get one built from their id and creation day, in the form _purchase
    // uses. When created_at cannot be parsed, the current day stands in.
    if (vjson::at(p, "order_no").is_null()) {
        const QDateTime created =
            QDateTime::fromString(vjson::textOf(vjson::at(p, "created_at")), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        row["order_no"] = orderNo(jsonInt(vjson::at(p, "id")), created.isValid() ? created.toMSecsSinceEpoch() : _now())
                              .toStdString();
    }
    const Json supplier = nameOf(suppliers, vjson::at(p, "supplier_id"));
    row["supplier"] = Json{{"id", vjson::at(p, "supplier_id")}, {"name", supplier}};
    row["supplier_name"] = supplier;
    row["item_count"] = vjson::at(p, "items").is_array() ? p["items"].size() : 0;
    const QString status = vjson::textOf(vjson::at(p, "status"));
    const bool received = status == QLatin1String("received") || status == QLatin1String("completed");
    // Drafts and cancelled orders owe the supplier nothing.
    const bool owing = received || status == QLatin1String("pending") || status == QLatin1String("approved");
    // Without a recorded payment, a received order counts as paid in full and any other as unpaid.
    // For a total of 200, received gives paid 200 and debt 0, pending gives paid 0 and debt 200,
    // and received with a paid_amount of 50 gives debt 150.
    const double paid = vjson::at(p, "paid_amount").is_null() ? (received ? amount : 0) : jsonDouble(p["paid_amount"]);
    row["paid_amount"] = paid;
    row["debt_amount"] = owing ? r2(amount - paid) : 0.0;
    return row;
}

void Backoffice::_moduleRoutes()
{
    _guard("GET", QStringLiteral("/api/customers"), {}, [this](const HttpRequest &r, const Caller &) {
        const QString search = searchTerm(r);
        QList<Json> found;
        for (const Json &c : jsonRows(_db, QStringLiteral("SELECT data FROM customers ORDER BY id"))) {
            // The search looks at the stored record, before _customerRow adds its derived fields.
            if (matches(c, search, {"name", "phone", "member_no"}))
                found << _customerRow(c);
        }
        return jsonResponse(200, ok(paged(found, r)));
    });
    _guard("GET", QStringLiteral("/api/suppliers"), {}, [this](const HttpRequest &r, const Caller &) {
        const QString search = searchTerm(r);
        QList<Json> found;
        for (const Json &s : jsonRows(_db, QStringLiteral("SELECT data FROM suppliers ORDER BY id"))) {
            if (matches(s, search, {"name", "contact", "phone"}))
                found << s;
        }
        return jsonResponse(200, ok(paged(found, r)));
    });
    _guard("GET", QStringLiteral("/api/purchases"), {}, [this](const HttpRequest &r, const Caller &) {
        const QString search = searchTerm(r);
        // Loaded once for the whole list, so that naming the supplier of each order needs no
        // further query.
        const QList<Json> suppliers = jsonRows(_db, QStringLiteral("SELECT data FROM suppliers ORDER BY id"));
        QList<Json> found;
        for (const Json &p : jsonRows(_db, QStringLiteral("SELECT data FROM purchases ORDER BY id DESC"))) {
            // The row is built before matching because order_no and supplier_name may exist only
            // after _purchaseRow has filled them in.
            const Json row = _purchaseRow(p, suppliers);
            if (matches(row, search, {"order_no", "supplier_name", "status", "created_at"}))
                found << row;
        }
        return jsonResponse(200, ok(paged(found, r)));
    });
    _guard("GET", QStringLiteral("/api/stock"), {}, [this](const HttpRequest &r, const Caller &) {
        const QString search = searchTerm(r);
        const QList<Json> warehouses = _meta(QStringLiteral("warehouses")).get<QList<Json>>();
        QList<Json> found;
        // Stock is summed over a product's variants, giving one row per product and warehouse. The
        // inner join leaves out products that have no stock row at all.
        QSqlQuery q = run(_db, QStringLiteral("SELECT p.id, p.name, s.warehouse_id, SUM(s.quantity), "
                                              "p.data FROM products p JOIN stock s ON s.product_id = p.id "
                                              "GROUP BY p.id, s.warehouse_id ORDER BY p.id, s.warehouse_id"));
        while (q.next()) {
            const Json p = vjson::parse(q.value(4).toString());
            if (!matches(p, search, {"name", "barcode", "product_code"}))
                continue;
            const double quantity = q.value(3).toDouble();
            // Wrapped as JSON so that nameOf can compare it with the ids in the warehouse list.
            const Json warehouse = q.value(2).toLongLong();
            // The low_stock flag is a strict comparison: with a threshold of 5, a quantity of 4 is
            // flagged and 5 is not. The threshold itself goes out as alert_quantity.
            found << Json{{"product_id", q.value(0).toLongLong()},
                          {"product_name", q.value(1).toString().toStdString()},
                          {"product_sku", vjson::at(p, "product_code")},
                          {"warehouse_id", warehouse},
                          {"warehouse_name", nameOf(warehouses, warehouse)},
                          {"quantity", quantity},
                          {"unit", p["unit"]},
                          {"sale_price", vjson::at(p, "retail_price")},
                          {"low_stock", quantity < jsonDouble(vjson::at(p, "low_stock"))},
                          {"product",
                           {{"name", p["name"]},
                            {"product_code", vjson::at(p, "product_code")},
                            {"retail_price", vjson::at(p, "retail_price")},
                            {"alert_quantity", vjson::at(p, "low_stock")}}}};
        }
        return jsonResponse(200, ok(paged(found, r)));
    });
    // Booking names the purchase permission, whereas the four lists above pass an empty permission
    // list.
    _guard(
        "POST", QStringLiteral("/api/purchases"), {kManagePurchases},
        [this](const HttpRequest &r, const Caller &c) { return _purchase(r, c); }, true);
}
