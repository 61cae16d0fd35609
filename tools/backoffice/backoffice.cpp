#include "backoffice.h"
#include "backoffice_util.h"

#include "core/api/vorn_api_client.h"
#include "core/util/json_num.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <stdexcept>

using namespace bo;

Backoffice::Backoffice(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
{
    _http.setLatency(_options.latencyMs);
    _routes();
}

Backoffice::~Backoffice()
{
    _db.close();
    _db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

bool Backoffice::listen(const QString &host, quint16 port)
{
    return _http.listen(host, port);
}

bool Backoffice::open(QString *error)
{
    QDir().mkpath(_options.dataDir);
    const QString path = QDir(_options.dataDir).filePath(QStringLiteral("backoffice.db"));
    if (_options.reset)
        QFile::remove(path);
    const bool fresh = !QFile::exists(path);
    _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    _db.setDatabaseName(path);
    if (!_db.open()) {
        *error = _db.lastError().text();
        return false;
    }
    try {
        run(_db, QStringLiteral("PRAGMA journal_mode=WAL"));
        if (fresh) {
            QFile file(_options.seedFile);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read the seed file " + _options.seedFile.toStdString());
            const Json seed = vjson::parse(file.readAll());
            if (!seed.is_object())
                throw std::runtime_error("the seed file is not a JSON object");
            _db.transaction();
            _seed(seed);
            _db.commit();
        }
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void Backoffice::_seed(const Json &seed)
{
    for (const char *ddl :
         {"CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
          "CREATE TABLE users (id INTEGER PRIMARY KEY, account TEXT UNIQUE, email TEXT UNIQUE, salt TEXT, hash TEXT, "
          "data TEXT)",
          "CREATE TABLE tokens (hash TEXT PRIMARY KEY, user_id INTEGER, expires_at INTEGER)",
          "CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, category_id INTEGER, data TEXT)",
          "CREATE TABLE codes (code TEXT PRIMARY KEY, product_id INTEGER, variant_id INTEGER, unit_name TEXT, "
          "unit_rate INTEGER)",
          "CREATE TABLE stock (product_id INTEGER, variant_id INTEGER, warehouse_id INTEGER, quantity REAL, "
          "PRIMARY KEY (product_id, variant_id, warehouse_id))",
          "CREATE TABLE combos (id INTEGER PRIMARY KEY, data TEXT)",
          "CREATE TABLE customers (id INTEGER PRIMARY KEY, data TEXT)",
          "CREATE TABLE coupons (id INTEGER PRIMARY KEY, code TEXT UNIQUE, data TEXT)",
          "CREATE TABLE suppliers (id INTEGER PRIMARY KEY, data TEXT)",
          "CREATE TABLE purchases (id INTEGER PRIMARY KEY, data TEXT)",
          "CREATE TABLE sales (id INTEGER PRIMARY KEY AUTOINCREMENT, client_order_no TEXT UNIQUE NOT NULL, store_id "
          "INTEGER, "
          "user_id INTEGER, shift_id INTEGER, data TEXT, created_at INTEGER)",
          "CREATE TABLE shifts (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER, store_id INTEGER, opened_at "
          "INTEGER, "
          "closed_at INTEGER, data TEXT)",
          "CREATE TABLE holds (hold_key TEXT PRIMARY KEY, store_id INTEGER, data TEXT, created_at INTEGER)",
          "CREATE TABLE returns (id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id INTEGER, data TEXT, created_at INTEGER)",
          "CREATE TABLE wechat (out_trade_no TEXT PRIMARY KEY, kind TEXT, amount REAL, status TEXT, created_at "
          "INTEGER, data TEXT)"})
        run(_db, QString::fromLatin1(ddl));

    for (const char *key :
         {"enterprise", "stores", "warehouses", "categories", "pay_tiles", "printers", "industry_plugins"})
        run(_db, QStringLiteral("INSERT INTO meta VALUES (?, ?)"),
            {QString::fromLatin1(key), dumpText(vjson::at(seed, key))});
    QByteArray secret(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(secret.data()), 8);
    run(_db, QStringLiteral("INSERT INTO meta VALUES ('receipt_secret', ?)"), {QString::fromLatin1(secret.toHex())});

    for (const Json &u : vjson::at(seed, "users")) {
        QByteArray salt(16, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), 4);
        Json data = u;
        data.erase("password");
        run(_db, QStringLiteral("INSERT INTO users VALUES (?, ?, ?, ?, ?, ?)"),
            {qint64(u["id"].get<qint64>()), vjson::textOf(u["account"]), vjson::textOf(u["email"]),
             QString::fromLatin1(salt.toHex()),
             QString::fromLatin1(passwordHash(vjson::textOf(u["password"]), salt.toHex())), dumpText(data)});
    }
    for (const Json &p : vjson::at(seed, "products")) {
        const qint64 id = p["id"].get<qint64>();
        Json data = p;
        data.erase("stock");
        run(_db, QStringLiteral("INSERT INTO products VALUES (?, ?, ?, ?)"),
            {id, vjson::textOf(p["name"]), qint64(p["category_id"].get<qint64>()), dumpText(data)});
        run(_db, QStringLiteral("INSERT INTO codes VALUES (?, ?, 0, NULL, 1)"), {vjson::textOf(p["barcode"]), id});
        run(_db, QStringLiteral("INSERT OR IGNORE INTO codes VALUES (?, ?, 0, NULL, 1)"),
            {vjson::textOf(p["product_code"]), id});
        for (const auto &[warehouse, quantity] : p["stock"].items())
            run(_db, QStringLiteral("INSERT INTO stock VALUES (?, 0, ?, ?)"),
                {id, QString::fromStdString(warehouse).toLongLong(), quantity.get<double>()});
        for (const Json &v : p["variants"]) {
            run(_db, QStringLiteral("INSERT INTO codes VALUES (?, ?, ?, NULL, 1)"),
                {vjson::textOf(v["barcode"]), id, qint64(v["id"].get<qint64>())});
            run(_db, QStringLiteral("INSERT INTO stock VALUES (?, ?, 1, ?)"),
                {id, qint64(v["id"].get<qint64>()), v["stock"].get<double>()});
        }
        for (const Json &pkg : p["packages"])
            run(_db, QStringLiteral("INSERT INTO codes VALUES (?, ?, 0, ?, ?)"),
                {vjson::textOf(pkg["barcode"]), id, vjson::textOf(pkg["unit_name"]),
                 qint64(pkg["unit_rate"].get<qint64>())});
    }
    for (const auto &[table, key] : {std::pair{"combos", "combos"},
                                     {"customers", "customers"},
                                     {"suppliers", "suppliers"},
                                     {"purchases", "purchases"}})
        for (const Json &row : vjson::at(seed, key))
            run(_db, QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(QString::fromLatin1(table)),
                {qint64(row["id"].get<qint64>()), dumpText(row)});
    for (const Json &c : vjson::at(seed, "coupons"))
        run(_db, QStringLiteral("INSERT INTO coupons VALUES (?, ?, ?)"),
            {qint64(c["id"].get<qint64>()), vjson::textOf(c["code"]), dumpText(c)});

    // A few sales from the last hours, so returns and shifts have something to show; the oldest
    // are past the three-hour return window.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const Json &products = vjson::at(seed, "products");
    for (int k = 0; k < 6; ++k) {
        const qint64 created = now - qint64(k) * 50 * 60 * 1000 - 5 * 60 * 1000;
        Json items = Json::array();
        double total = 0;
        for (int j = 0; j < 2 + k % 2; ++j) {
            const Json &p = products[size_t((k * 7 + j * 13) % products.size())];
            const double qty = 1 + j % 2;
            const double price = p["retail_price"].get<double>();
            items.push_back(Json{{"id", (k + 1) * 1000 + j + 1},
                                 {"product_id", p["id"]},
                                 {"variant_id", 0},
                                 {"name", p["name"]},
                                 {"unit", p["unit"]},
                                 {"spec", ""},
                                 {"quantity", qty},
                                 {"price", price},
                                 {"discount", 0.0},
                                 {"amount", r2(qty * price)}});
            total += qty * price;
        }
        // The second sale had one unit of its first line returned.
        if (k == 1) {
            items[0]["returned"] = 1.0;
            run(_db, QStringLiteral("INSERT INTO returns (sale_id, data, created_at) VALUES (?, ?, ?)"),
                {k + 1,
                 dumpText(Json{{"items", {{{"sale_item_id", items[0]["id"]}, {"return_quantity", 1}}}},
                               {"refund_amount", items[0]["price"]}}),
                 created + 10 * 60 * 1000});
        }
        const QString method = k % 2 ? QStringLiteral("wechat") : QStringLiteral("cash");
        const double received = method == QLatin1String("cash") ? std::ceil(total / 10) * 10 : r2(total);
        const Json sale = {
            {"id", k + 1},
            {"order_no", QStringLiteral("XS%1%2")
                             .arg(QDateTime::fromMSecsSinceEpoch(created).toString(QStringLiteral("yyyyMMdd")))
                             .arg(k + 1, 5, 10, QLatin1Char('0'))
                             .toStdString()},
            {"client_order_no", "SEED" + std::to_string(k + 1)},
            {"created_at",
             QDateTime::fromMSecsSinceEpoch(created).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()},
            {"store_id", 1},
            {"warehouse_id", 1},
            {"cashier_name", "王小明"},
            {"customer_id", nullptr},
            {"customer_name", nullptr},
            {"items", items},
            {"total_amount", r2(total)},
            {"discount_amount", 0.0},
            {"round_off", 0.0},
            {"payable_amount", r2(total)},
            {"received_amount", received},
            {"change_amount", r2(received - total)},
            {"payment_method", method.toStdString()},
            {"payments", {{{"method", method.toStdString()}, {"amount", received}}}},
            {"remark", nullptr}};
        run(_db,
            QStringLiteral("INSERT INTO sales (id, client_order_no, store_id, user_id, data, created_at) VALUES (?, ?, "
                           "1, 1, ?, ?)"),
            {k + 1, QStringLiteral("SEED%1").arg(k + 1), dumpText(sale), created});
    }
}

Json Backoffice::_meta(const QString &key)
{
    QSqlQuery q = run(_db, QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key});
    return q.next() ? vjson::parse(q.value(0).toString()) : Json();
}

QString Backoffice::_issueToken(qint64 userId)
{
    QByteArray raw(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 8);
    const QByteArray token = raw.toHex();
    const qint64 expires = QDateTime::currentSecsSinceEpoch() + _options.tokenTtlSeconds;
    // Only a hash of the token is kept.
    run(_db, QStringLiteral("INSERT INTO tokens VALUES (?, ?, ?)"),
        {QString::fromLatin1(sha256(token)), userId, expires});
    return QString::fromLatin1(token);
}

std::optional<HttpResponse> Backoffice::_authorize(const HttpRequest &request, Caller *caller)
{
    const QByteArray auth = request.headers.value("authorization");
    if (!auth.startsWith("Bearer ") || auth.size() <= 7)
        return message(401, QStringLiteral("Unauthenticated."));
    QSqlQuery q = run(
        _db,
        QStringLiteral(
            "SELECT t.user_id, t.expires_at, u.data FROM tokens t JOIN users u ON u.id = t.user_id WHERE t.hash = ?"),
        {QString::fromLatin1(sha256(auth.mid(7)))});
    if (!q.next() || q.value(1).toLongLong() < QDateTime::currentSecsSinceEpoch())
        return message(401, QStringLiteral("Unauthenticated."));
    caller->userId = q.value(0).toLongLong();
    caller->user = vjson::parse(q.value(2).toString());
    const Json &stores = caller->user["store_ids"];
    caller->storeId = stores.empty() ? 0 : stores[0].get<qint64>();
    if (request.headers.contains("x-store-id")) {
        bool good = false;
        const qint64 wanted = request.headers.value("x-store-id").toLongLong(&good);
        bool allowed = false;
        for (const Json &s : stores)
            allowed = allowed || (good && s.get<qint64>() == wanted);
        if (!allowed)
            return message(403, QStringLiteral("无权访问该门店"));
        caller->storeId = wanted;
    }
    return std::nullopt;
}

HttpResponse Backoffice::_guarded(const HttpRequest &request,
                                  const std::function<HttpResponse(const HttpRequest &, const Caller &)> &f)
{
    Caller caller;
    if (auto refused = _authorize(request, &caller))
        return *refused;
    return f(request, caller);
}

qint64 Backoffice::_warehouseOfStore(qint64 storeId)
{
    for (const Json &w : _meta(QStringLiteral("warehouses"))) {
        if (w["store_id"].get<qint64>() == storeId)
            return w["id"].get<qint64>();
    }
    return 1;
}

Json Backoffice::_productRow(const Json &product, qint64 warehouseId)
{
    Json row = product;
    const qint64 id = product["id"].get<qint64>();
    double here = 0;
    Json stock = Json::array();
    QSqlQuery q = run(
        _db, QStringLiteral("SELECT warehouse_id, SUM(quantity) FROM stock WHERE product_id = ? GROUP BY warehouse_id"),
        {id});
    while (q.next()) {
        stock.push_back(Json{{"warehouse_id", q.value(0).toLongLong()}, {"quantity", q.value(1).toDouble()}});
        if (q.value(0).toLongLong() == warehouseId)
            here = q.value(1).toDouble();
    }
    row["instock"] = here;
    row["stock"] = stock;
    row["image_url"] = product["image"];
    if (row.contains("variants")) {
        for (Json &v : row["variants"]) {
            QSqlQuery vs =
                run(_db,
                    QStringLiteral(
                        "SELECT quantity FROM stock WHERE product_id = ? AND variant_id = ? AND warehouse_id = ?"),
                    {id, qint64(v["id"].get<qint64>()), warehouseId});
            v["stock"] = vs.next() ? vs.value(0).toDouble() : 0.0;
        }
    }
    row.erase("packages");
    return row;
}

HttpResponse Backoffice::_login(const HttpRequest &request)
{
    const Json body = vjson::parse(request.body);
    const QString account = vjson::textOf(vjson::at(body, "account")).trimmed();
    const QString email = vjson::textOf(vjson::at(body, "email")).trimmed();
    const Json &password = vjson::at(body, "password");
    if (!password.is_string() || (account.isEmpty() && email.isEmpty()))
        return fieldErrors({{QStringLiteral("account"), QStringLiteral("请输入账号和密码")}});
    QSqlQuery q = run(_db, QStringLiteral("SELECT id, salt, hash, data FROM users WHERE account = ? OR email = ?"),
                      {account.isEmpty() ? email : account, email.isEmpty() ? account : email});
    if (!q.next() || passwordHash(vjson::textOf(password), q.value(1).toByteArray()) != q.value(2).toByteArray())
        return fieldErrors({{QStringLiteral("account"), QStringLiteral("账号或密码错误")}});
    const qint64 userId = q.value(0).toLongLong();
    Json user = vjson::parse(q.value(3).toString());
    Json stores = Json::array();
    for (const Json &s : _meta(QStringLiteral("stores"))) {
        for (const Json &allowed : user["store_ids"])
            if (allowed == s["id"])
                stores.push_back(s);
    }
    Json answer = Json::object();
    answer["token"] = _issueToken(userId).toStdString();
    answer["user"] = {{"id", user["id"]},
                      {"name", user["name"]},
                      {"email", user["email"]},
                      {"phone", nullptr},
                      {"avatar", nullptr},
                      {"position", user["position"]},
                      {"department_name", user["department_name"]}};
    answer["enterprise"] = _meta(QStringLiteral("enterprise"));
    answer["stores"] = stores;
    answer["current_store"] = stores.empty() ? Json() : stores[0];
    return jsonResponse(200, vjson::dump(answer));
}

Json Backoffice::_saleRecord(qint64 id)
{
    QSqlQuery q = run(_db, QStringLiteral("SELECT data FROM sales WHERE id = ?"), {id});
    return q.next() ? vjson::parse(q.value(0).toString()) : Json();
}

HttpResponse Backoffice::_checkout(const HttpRequest &request, const Caller &caller)
{
    const Json body = vjson::parse(request.body);
    if (!body.is_object())
        return fieldErrors({{QStringLiteral("items"), QStringLiteral("请求内容不是有效的订单")}});
    QList<QPair<QString, QString>> errors;
    const Json &orderNo = vjson::at(body, "client_order_no");
    if (!orderNo.is_string() || orderNo.get<std::string>().empty())
        errors << qMakePair(QStringLiteral("client_order_no"), QStringLiteral("缺少订单号"));
    const QString method = vjson::textOf(vjson::at(body, "payment_method"));
    static const QStringList methods = {QStringLiteral("cash"), QStringLiteral("wechat"), QStringLiteral("alipay"),
                                        QStringLiteral("bank"), QStringLiteral("check"),  QStringLiteral("mixed")};
    if (!methods.contains(method))
        errors << qMakePair(QStringLiteral("payment_method"), QStringLiteral("不支持的支付方式"));
    const Json &items = vjson::at(body, "items");
    if (!items.is_array() || items.empty())
        errors << qMakePair(QStringLiteral("items"), QStringLiteral("订单没有商品"));
    if (!errors.isEmpty())
        return fieldErrors(errors);

    // A sale this server already booked is never booked twice.
    QSqlQuery existing =
        run(_db, QStringLiteral("SELECT id FROM sales WHERE client_order_no = ?"), {vjson::textOf(orderNo)});
    if (existing.next())
        return jsonResponse(409, vjson::dump(Json{{"message", "订单已提交，请勿重复提交"},
                                                  {"data", {{"id", existing.value(0).toLongLong()}}}}));

    const qint64 warehouseId = jsonInt(vjson::at(body, "warehouse_id"), _warehouseOfStore(caller.storeId));
    Json lines = Json::array();
    double goods = 0;
    double lineDiscounts = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Json &item = items[i];
        const QString at = QStringLiteral("items.%1").arg(i);
        const double qty = jsonDouble(vjson::at(item, "quantity"), 0);
        const double price = jsonDouble(vjson::at(item, "unit_price"), -1);
        if (!(qty > 0))
            return fieldErrors({{at + QStringLiteral(".quantity"), QStringLiteral("数量必须大于 0")}});
        if (price < 0)
            return fieldErrors({{at + QStringLiteral(".unit_price"), QStringLiteral("单价无效")}});
        Json line = Json::object();
        if (vjson::at(item, "is_combo") == true) {
            const qint64 comboId = jsonInt(vjson::at(item, "combo_id"), 0);
            const QList<Json> combo = jsonRows(_db, QStringLiteral("SELECT data FROM combos WHERE id = ?"), {comboId});
            if (combo.isEmpty())
                return fieldErrors({{at + QStringLiteral(".combo_id"), QStringLiteral("套餐不存在")}});
            line["name"] = combo.first()["name"];
            line["unit"] = "份";
            for (const Json &member : combo.first()["items"])
                run(_db,
                    QStringLiteral("UPDATE stock SET quantity = quantity - ? WHERE product_id = ? AND variant_id = 0 "
                                   "AND warehouse_id = ?"),
                    {member["quantity"].get<double>() * qty, qint64(member["product_id"].get<qint64>()), warehouseId});
        } else {
            const qint64 productId = jsonInt(vjson::at(item, "product_id"), 0);
            const QList<Json> product =
                jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"), {productId});
            if (product.isEmpty())
                return fieldErrors({{at + QStringLiteral(".product_id"), QStringLiteral("商品不存在")}});
            const qint64 variantId = jsonInt(vjson::at(item, "variant_id"), 0);
            line["product_id"] = productId;
            line["variant_id"] = variantId;
            line["name"] = product.first()["name"];
            line["unit"] =
                vjson::at(item, "unit_name").is_string() ? vjson::at(item, "unit_name") : product.first()["unit"];
            line["spec"] = "";
            for (const Json &v : product.first()["variants"])
                if (v["id"].get<qint64>() == variantId)
                    line["spec"] =
                        vjson::textOf(v["color"]).toStdString() + " / " + vjson::textOf(v["size"]).toStdString();
            if (product.first()["sn_required"] == true) {
                const Json &serials = vjson::at(item, "serials");
                if (!serials.is_array() || double(serials.size()) < std::ceil(qty))
                    return fieldErrors(
                        {{at + QStringLiteral(".serials"),
                          QStringLiteral("%1 需要录入序列号").arg(vjson::textOf(product.first()["name"]))}});
                line["serials"] = serials;
            }
            run(_db,
                QStringLiteral("UPDATE stock SET quantity = quantity - ? WHERE product_id = ? AND variant_id = ? AND "
                               "warehouse_id = ?"),
                {qty, productId, variantId, warehouseId});
        }
        const double discount = jsonDouble(vjson::at(item, "discount"), 0);
        line["quantity"] = qty;
        line["price"] = price;
        line["discount"] = discount;
        line["amount"] = r2(qty * price - discount);
        lines.push_back(line);
        goods += qty * price;
        lineDiscounts += discount;
    }
    const double discount = jsonDouble(vjson::at(body, "discount"), 0);
    const double coupon = jsonDouble(vjson::at(body, "coupon_discount"), 0);
    const double points = jsonDouble(vjson::at(body, "point_deduction_amount"), 0);
    const double member = jsonDouble(vjson::at(body, "member_discount_amount"), 0);
    const double payable = std::max(0.0, r2(goods - lineDiscounts - discount - coupon - points - member));
    const double received = jsonDouble(vjson::at(body, "received_amount"), payable);
    const std::optional<qint64> customerId = jsonIntOrNull(vjson::at(body, "customer_id"));

    Json customerName;
    if (customerId) {
        QList<Json> customer = jsonRows(_db, QStringLiteral("SELECT data FROM customers WHERE id = ?"), {*customerId});
        if (customer.isEmpty())
            return fieldErrors({{QStringLiteral("customer_id"), QStringLiteral("客户不存在")}});
        Json &c = customer.first();
        customerName = c["name"];
        c["points"] =
            c["points"].get<qint64>() - jsonInt(vjson::at(body, "point_deduction"), 0) + qint64(std::floor(payable));
        if (method == QLatin1String("cash") && received + 0.001 < payable)
            c["debt"] = r2(jsonDouble(c["debt"]) + payable - received); // the rest is owed
        run(_db, QStringLiteral("UPDATE customers SET data = ? WHERE id = ?"), {dumpText(c), *customerId});
    } else if (method == QLatin1String("cash") && received + 0.001 < payable) {
        return fieldErrors({{QStringLiteral("received_amount"), QStringLiteral("实收金额不足")}});
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery shift =
        run(_db, QStringLiteral("SELECT id FROM shifts WHERE user_id = ? AND closed_at IS NULL ORDER BY id DESC"),
            {caller.userId});
    const QVariant shiftId = shift.next() ? shift.value(0) : QVariant();
    Json payments = Json::array();
    const Json &parts = vjson::at(body, "pay_amount");
    if (parts.is_object()) {
        for (const auto &[channel, amount] : parts.items())
            payments.push_back(Json{{"method", channel}, {"amount", jsonDouble(amount)}});
    } else {
        payments.push_back(
            Json{{"method", method.toStdString()}, {"amount", method == QLatin1String("cash") ? received : payable}});
    }
    QSqlQuery inserted = run(_db,
                             QStringLiteral("INSERT INTO sales (client_order_no, store_id, user_id, shift_id, data, "
                                            "created_at) VALUES (?, ?, ?, ?, '{}', ?)"),
                             {vjson::textOf(orderNo), caller.storeId, caller.userId, shiftId, now});
    const qint64 saleId = inserted.lastInsertId().toLongLong();
    Json sale = Json::object();
    sale["id"] = saleId;
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i]["id"] = saleId * 1000 + qint64(i) + 1;
    sale["order_no"] = QStringLiteral("XS%1%2")
                           .arg(QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyyMMdd")))
                           .arg(saleId, 5, 10, QLatin1Char('0'))
                           .toStdString();
    sale["client_order_no"] = orderNo;
    sale["created_at"] =
        QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    sale["store_id"] = caller.storeId;
    sale["warehouse_id"] = warehouseId;
    sale["cashier_name"] = caller.user["name"];
    sale["customer_id"] = customerId ? Json(*customerId) : Json();
    sale["customer_name"] = customerName;
    sale["items"] = lines;
    sale["total_amount"] = r2(goods);
    sale["discount_amount"] = r2(lineDiscounts + discount + coupon + points + member);
    sale["round_off"] = jsonDouble(vjson::at(body, "round_off"), 0);
    sale["payable_amount"] = payable;
    sale["received_amount"] = received;
    sale["change_amount"] = method == QLatin1String("cash") ? std::max(0.0, r2(received - payable)) : 0.0;
    sale["payment_method"] = method.toStdString();
    sale["payments"] = payments;
    sale["remark"] = vjson::at(body, "notes");
    run(_db, QStringLiteral("UPDATE sales SET data = ? WHERE id = ?"), {dumpText(sale), saleId});
    if (vjson::at(body, "held_key").is_string())
        run(_db, QStringLiteral("DELETE FROM holds WHERE hold_key = ?"), {vjson::textOf(body["held_key"])});
    return jsonResponse(200, ok(Json{{"id", saleId}, {"order_no", sale["order_no"]}, {"payable_amount", payable}}));
}

void Backoffice::_routes()
{
    const auto guarded = [this](std::function<HttpResponse(const HttpRequest &, const Caller &)> f) {
        return [this, f](const HttpRequest &r) { return _guarded(r, f); };
    };

    _http.route("POST", QStringLiteral("/api/login"), [this](const HttpRequest &r) { return _login(r); });
    _salesRoutes();
    _http.route("POST", QStringLiteral("/api/refresh"), guarded([this](const HttpRequest &r, const Caller &c) {
                    run(_db, QStringLiteral("DELETE FROM tokens WHERE hash = ?"),
                        {QString::fromLatin1(sha256(r.headers.value("authorization").mid(7)))});
                    return jsonResponse(200, vjson::dump(Json{{"token", _issueToken(c.userId).toStdString()}}));
                }));
    _http.route("POST", QStringLiteral("/api/logout"), guarded([this](const HttpRequest &r, const Caller &) {
                    run(_db, QStringLiteral("DELETE FROM tokens WHERE hash = ?"),
                        {QString::fromLatin1(sha256(r.headers.value("authorization").mid(7)))});
                    return jsonResponse(200, ok(Json::object()));
                }));
    _http.route("GET", QStringLiteral("/api/desktop/bootstrap"), guarded([this](const HttpRequest &, const Caller &c) {
                    Json stores = Json::array();
                    for (const Json &s : _meta(QStringLiteral("stores")))
                        for (const Json &allowed : c.user["store_ids"])
                            if (allowed == s["id"])
                                stores.push_back(s);
                    Json names = c.user["permissions"];
                    const bool all = std::find(names.begin(), names.end(), Json("*")) != names.end();
                    return jsonResponse(
                        200, ok(Json{{"user",
                                      {{"id", c.user["id"]},
                                       {"name", c.user["name"]},
                                       {"email", c.user["email"]},
                                       {"position", c.user["position"]},
                                       {"department_name", c.user["department_name"]}}},
                                     {"enterprise", _meta(QStringLiteral("enterprise"))},
                                     {"permissions", {{"names", names}, {"all", all}}},
                                     {"industry_modules", {{"plugins", _meta(QStringLiteral("industry_plugins"))}}},
                                     {"stores", stores}}));
                }));
    _http.route("GET", QStringLiteral("/api/warehouses"), guarded([this](const HttpRequest &r, const Caller &) {
                    return jsonResponse(200, ok(paged(_meta(QStringLiteral("warehouses")).get<QList<Json>>(), r, 100)));
                }));
    _http.route("GET", QStringLiteral("/api/categories"), guarded([this](const HttpRequest &, const Caller &) {
                    return jsonResponse(200, ok(_meta(QStringLiteral("categories"))));
                }));
    _http.route("GET", QStringLiteral("/api/products"), guarded([this](const HttpRequest &r, const Caller &c) {
                    const QString search = r.queryValue(QStringLiteral("search")).trimmed();
                    const qint64 category = jsonInt(Json(r.queryValue(QStringLiteral("category_id")).toStdString()), 0);
                    const QString like = QLatin1Char('%') + search + QLatin1Char('%');
                    const QList<Json> found = jsonRows(
                        _db,
                        QStringLiteral(
                            "SELECT data FROM products WHERE (? = 0 OR category_id = ?) AND (? = '' OR name LIKE ? OR "
                            "id IN (SELECT product_id FROM codes WHERE code LIKE ?)) ORDER BY id"),
                        {category, category, search, like, like});
                    const qint64 warehouse = _warehouseOfStore(c.storeId);
                    Json page = paged(found, r, 20);
                    for (Json &row : page["items"])
                        row = _productRow(row, warehouse);
                    return jsonResponse(200, ok(page));
                }));
    _http.route("GET", QStringLiteral("/api/products/{}"), guarded([this](const HttpRequest &r, const Caller &c) {
                    const QList<Json> found = jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"),
                                                       {r.args[0].toLongLong()});
                    if (found.isEmpty())
                        return message(404, QStringLiteral("商品不存在"));
                    return jsonResponse(200, ok(_productRow(found.first(), _warehouseOfStore(c.storeId))));
                }));
    _http.route("POST", QStringLiteral("/api/products/by-code"), guarded([this](const HttpRequest &r, const Caller &c) {
                    const QString code = vjson::textOf(vjson::at(vjson::parse(r.body), "barcode")).trimmed();
                    QSqlQuery q = run(
                        _db,
                        QStringLiteral("SELECT product_id, variant_id, unit_name, unit_rate FROM codes WHERE code = ?"),
                        {code});
                    if (code.isEmpty() || !q.next())
                        return jsonResponse(200, ok(Json{{"matched", false}, {"message", "未找到该条码对应的商品"}}));
                    const QList<Json> product = jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"),
                                                         {q.value(0).toLongLong()});
                    Json answer = {{"matched", true},
                                   {"product", _productRow(product.first(), _warehouseOfStore(c.storeId))},
                                   {"unit_rate", q.value(3).toInt()}};
                    if (!q.value(2).isNull())
                        answer["unit_name"] = q.value(2).toString().toStdString();
                    if (q.value(1).toLongLong() > 0) {
                        for (const Json &v : answer["product"]["variants"])
                            if (v["id"].get<qint64>() == q.value(1).toLongLong())
                                answer["variant"] = v;
                    }
                    return jsonResponse(200, ok(answer));
                }));
    _http.route(
        "GET", QStringLiteral("/api/product-combos"), guarded([this](const HttpRequest &r, const Caller &c) {
            QList<Json> combos = jsonRows(_db, QStringLiteral("SELECT data FROM combos ORDER BY id"));
            const qint64 warehouse = _warehouseOfStore(c.storeId);
            for (Json &combo : combos) {
                double total = 0;
                double sellable = 999;
                for (const Json &member : combo["items"]) {
                    const QList<Json> p = jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"),
                                                   {qint64(member["product_id"].get<qint64>())});
                    if (p.isEmpty())
                        continue;
                    total += p.first()["retail_price"].get<double>() * member["quantity"].get<double>();
                    QSqlQuery s = run(
                        _db,
                        QStringLiteral(
                            "SELECT quantity FROM stock WHERE product_id = ? AND variant_id = 0 AND warehouse_id = ?"),
                        {qint64(member["product_id"].get<qint64>()), warehouse});
                    const double have = s.next() ? s.value(0).toDouble() : 0;
                    sellable = std::min(sellable, std::floor(have / member["quantity"].get<double>()));
                }
                combo["original_price"] = r2(total);
                combo["sellable"] = std::max(0.0, sellable);
            }
            return jsonResponse(200, ok(paged(combos, r, 50)));
        }));
    _http.route("GET", QStringLiteral("/api/pos/init"), guarded([this](const HttpRequest &, const Caller &) {
                    return jsonResponse(200, ok(Json{{"pay_tiles", _meta(QStringLiteral("pay_tiles"))},
                                                     {"wechat_code_pay_ready", true}}));
                }));
    _http.route("GET", QStringLiteral("/api/pos/customers"), guarded([this](const HttpRequest &r, const Caller &) {
                    const QString search = r.queryValue(QStringLiteral("search")).trimmed();
                    QList<Json> found;
                    for (const Json &c : jsonRows(_db, QStringLiteral("SELECT data FROM customers ORDER BY id")))
                        if (matches(c, search, {"name", "phone", "member_no"}))
                            found << c;
                    return jsonResponse(200, ok(paged(found, r, 20)));
                }));
    _http.route("POST", QStringLiteral("/api/pos/checkout"), guarded([this](const HttpRequest &r, const Caller &c) {
                    _db.transaction();
                    HttpResponse response = _checkout(r, c);
                    if (response.status == 200)
                        _db.commit();
                    else
                        _db.rollback();
                    return response;
                }));
    _http.route("GET", QStringLiteral("/api/sales/{}"), guarded([this](const HttpRequest &r, const Caller &) {
                    const Json sale = _saleRecord(r.args[0].toLongLong());
                    if (sale.is_null())
                        return message(404, QStringLiteral("订单不存在"));
                    Json answer = sale;
                    answer["store_name"] = "";
                    for (const Json &s : _meta(QStringLiteral("stores")))
                        if (s["id"] == sale["store_id"])
                            answer["store_name"] = s["name"];
                    answer["shop_name"] = _meta(QStringLiteral("enterprise"))["name"];
                    return jsonResponse(200, ok(answer));
                }));
    // The back-office lists: table and the fields a search looks in.
    struct ListRoute {
        QString path;
        QString table;
        QList<QByteArray> fields;
    };
    const QList<ListRoute> lists = {
        {QStringLiteral("/api/customers"), QStringLiteral("customers"), {"name", "phone", "member_no"}},
        {QStringLiteral("/api/suppliers"), QStringLiteral("suppliers"), {"name", "contact", "phone"}},
        {QStringLiteral("/api/purchases"), QStringLiteral("purchases"), {"status", "created_at"}}};
    for (const ListRoute &list : lists) {
        const QString t = list.table;
        const QList<QByteArray> fields = list.fields;
        _http.route("GET", list.path, guarded([this, t, fields](const HttpRequest &r, const Caller &) {
                        const QString search = r.queryValue(QStringLiteral("search")).trimmed();
                        QList<Json> found;
                        for (const Json &row :
                             jsonRows(_db, QStringLiteral("SELECT data FROM %1 ORDER BY id DESC").arg(t))) {
                            bool hit = search.isEmpty();
                            for (const QByteArray &f : fields)
                                hit = hit || matches(row, search, {f.constData()});
                            if (hit)
                                found << row;
                        }
                        return jsonResponse(200, ok(paged(found, r)));
                    }));
    }
    _http.route("GET", QStringLiteral("/api/stock"), guarded([this](const HttpRequest &r, const Caller &) {
                    const QString search = r.queryValue(QStringLiteral("search")).trimmed();
                    QList<Json> found;
                    QSqlQuery q = run(_db, QStringLiteral("SELECT p.id, p.name, s.warehouse_id, SUM(s.quantity), "
                                                          "p.data FROM products p JOIN stock s ON s.product_id = p.id "
                                                          "GROUP BY p.id, s.warehouse_id ORDER BY p.id"));
                    while (q.next()) {
                        const Json p = vjson::parse(q.value(4).toString());
                        if (!matches(p, search, {"name", "barcode", "product_code"}))
                            continue;
                        found << Json{{"product_id", q.value(0).toLongLong()},
                                      {"product_name", q.value(1).toString().toStdString()},
                                      {"warehouse_id", q.value(2).toLongLong()},
                                      {"quantity", q.value(3).toDouble()},
                                      {"unit", p["unit"]},
                                      {"low_stock", q.value(3).toDouble() < p["low_stock"].get<double>()}};
                    }
                    return jsonResponse(200, ok(paged(found, r)));
                }));
    _http.route(
        "GET", QStringLiteral("/api/attendance/shift-status"), guarded([this](const HttpRequest &, const Caller &c) {
            QSqlQuery q = run(
                _db,
                QStringLiteral(
                    "SELECT id, opened_at, data FROM shifts WHERE user_id = ? AND closed_at IS NULL ORDER BY id DESC"),
                {c.userId});
            if (!q.next())
                return jsonResponse(200, ok(Json{{"open", false}}));
            Json shift = vjson::parse(q.value(2).toString());
            shift["id"] = q.value(0).toLongLong();
            shift["open"] = true;
            return jsonResponse(200, ok(shift));
        }));
    _http.route(
        "POST", QStringLiteral("/api/attendance/shift/open"), guarded([this](const HttpRequest &r, const Caller &c) {
            QSqlQuery open =
                run(_db, QStringLiteral("SELECT id FROM shifts WHERE user_id = ? AND closed_at IS NULL"), {c.userId});
            if (open.next())
                return message(422, QStringLiteral("已有未结束的班次"));
            const Json body = vjson::parse(r.body);
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const Json data = {
                {"opening_cash", jsonDouble(vjson::at(body, "opening_cash"), 0)},
                {"opened_at",
                 QDateTime::fromMSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}};
            QSqlQuery q =
                run(_db, QStringLiteral("INSERT INTO shifts (user_id, store_id, opened_at, data) VALUES (?, ?, ?, ?)"),
                    {c.userId, c.storeId, now, dumpText(data)});
            Json answer = data;
            answer["id"] = q.lastInsertId().toLongLong();
            return jsonResponse(200, ok(answer));
        }));
    _http.route(
        "POST", QStringLiteral("/api/attendance/shift/close"), guarded([this](const HttpRequest &r, const Caller &c) {
            QSqlQuery open = run(
                _db, QStringLiteral("SELECT id, data FROM shifts WHERE user_id = ? AND closed_at IS NULL"), {c.userId});
            if (!open.next())
                return message(422, QStringLiteral("没有进行中的班次"));
            const qint64 id = open.value(0).toLongLong();
            Json shift = vjson::parse(open.value(1).toString());
            Json totals = Json::object();
            int count = 0;
            for (const Json &sale : jsonRows(_db, QStringLiteral("SELECT data FROM sales WHERE shift_id = ?"), {id})) {
                ++count;
                for (const Json &p : sale["payments"]) {
                    const std::string m = p["method"].get<std::string>();
                    totals[m] = r2(totals.value(m, 0.0) + p["amount"].get<double>());
                }
            }
            shift["totals"] = totals;
            shift["sale_count"] = count;
            shift["closing_cash"] = jsonDouble(vjson::at(vjson::parse(r.body), "closing_cash"), 0);
            run(_db, QStringLiteral("UPDATE shifts SET closed_at = ?, data = ? WHERE id = ?"),
                {QDateTime::currentMSecsSinceEpoch(), dumpText(shift), id});
            shift["id"] = id;
            return jsonResponse(200, ok(shift));
        }));
    _http.route("GET", QStringLiteral("/api/thumbs/{}"), [this](const HttpRequest &r) {
        const qint64 id = r.args[0].section(QLatin1Char('.'), 0, 0).toLongLong();
        const QList<Json> p = jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"), {id});
        if (p.isEmpty())
            return message(404, QStringLiteral("图片不存在"));
        static const QStringList colours = {QStringLiteral("#0e7c6b"), QStringLiteral("#2563eb"),
                                            QStringLiteral("#b45309"), QStringLiteral("#7c3aed"),
                                            QStringLiteral("#c62828"), QStringLiteral("#0369a1")};
        const QString name = vjson::textOf(p.first()["name"]).toHtmlEscaped();
        const QString svg =
            QStringLiteral(
                "<svg xmlns='http://www.w3.org/2000/svg' width='160' height='160'><rect width='160' height='160' "
                "rx='16' fill='%1'/><text x='80' y='96' font-size='44' text-anchor='middle' "
                "fill='#fff'>%2</text></svg>")
                .arg(colours[id % colours.size()], name.left(2));
        return HttpResponse{200, svg.toUtf8(), "image/svg+xml; charset=utf-8"};
    });
    // Fault injection for tests and demos; only from this machine.
    _http.route("POST", QStringLiteral("/api/__admin/faults"), [this](const HttpRequest &r) {
        if (!r.fromLoopback)
            return message(403, QStringLiteral("仅限本机"));
        const Json body = vjson::parse(r.body);
        FaultRule rule;
        rule.path = vjson::textOf(vjson::at(body, "path"));
        rule.remaining = int(jsonInt(vjson::at(body, "count"), 1));
        rule.status = int(jsonInt(vjson::at(body, "status"), 0));
        rule.waitMs = int(jsonInt(vjson::at(body, "wait_ms"), 0));
        rule.drop = vjson::at(body, "drop") == true;
        if (rule.path.isEmpty())
            return fieldErrors({{QStringLiteral("path"), QStringLiteral("缺少 path")}});
        _http.addFault(rule);
        return jsonResponse(200, ok(Json::object()));
    });
    _http.route("DELETE", QStringLiteral("/api/__admin/faults"), [this](const HttpRequest &r) {
        if (!r.fromLoopback)
            return message(403, QStringLiteral("仅限本机"));
        _http.clearFaults();
        return jsonResponse(200, ok(Json::object()));
    });
}
