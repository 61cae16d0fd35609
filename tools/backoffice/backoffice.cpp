/*
 * Runs a small back office for the till: an HTTP server over one SQLite database that is filled
 * from a JSON seed file. The constructor registers the routes, open() has to succeed before
 * handlers can use the database, and listen() makes them reachable. A guarded request passes
 * _authorize(), the permission check and, where asked for, _transaction() on its way to the
 * handler. Many records are kept as JSON text in a data column, with the fields that queries need
 * in columns beside it. The connection and the clock are shared by the whole object.
 */
#include "backoffice.h"
#include "backoffice_util.h"

#include "core/util/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <stdexcept>

using namespace bo;

// The options are moved into the member, so the clock is picked from _options and not from the
// emptied parameter. _http is built from _clock in turn, so the class must declare _options,
// _clock and _http in this order. A clock passed in is not owned and has to outlive this object.
Backoffice::Backoffice(Options options, QObject *parent)
    : QObject(parent)
    , _options(std::move(options))
    , _clock(_options.clock ? _options.clock : &VornClock::system())
    , _http(_clock)
{
    _http.setLatency(_options.latencyMs);
    _http.setLimits(_options.limits);
    _authRoutes();
    _catalogueRoutes();
    _salesRoutes();
    _holdRoutes();
    _returnRoutes();
    _shiftRoutes();
    _wechatRoutes();
    _printRoutes();
    _adminRoutes();
    _moduleRoutes();
}

// removeDatabase() wants no live handle to the connection. So _db is closed, then replaced by an
// empty one, and only then is the name dropped; in another order Qt warns that the connection is
// still in use.
Backoffice::~Backoffice()
{
    _db.close();
    _db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
}

qint64 Backoffice::_now() const
{
    return _clock->nowMs();
}

bool Backoffice::listen(const QString &host, quint16 port)
{
    if (!_http.listen(host, port))
        return false;
    // The all-interfaces address is nothing a client can connect to, so the noted URL uses the
    // loopback address instead. The port is read back from the server, so it is the one really
    // bound.
    const QString reachable = host == QLatin1String("0.0.0.0") || host.isEmpty() ? QStringLiteral("127.0.0.1") : host;
    _listenUrl = QStringLiteral("http://%1:%2").arg(reachable).arg(_http.port());
    return true;
}

// Without a configured URL this is the address noted by listen(), which is empty until that has
// succeeded. All trailing slashes go, so a path that starts with one can be appended.
QString Backoffice::_publicUrl() const
{
    QString url = _options.publicUrl.isEmpty() ? _listenUrl : _options.publicUrl;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// Opens the database, building it first if the file is not there; reset deletes the file and so
// forces a new seeding. Failures are thrown inside and come out as false with the text in *error,
// so error must point to a string.
bool Backoffice::open(QString *error)
{
    QDir().mkpath(_options.dataDir);
    const QString path = QDir(_options.dataDir).filePath(QStringLiteral("backoffice.db"));
    if (_options.reset) {
        // The -wal file can hold committed pages that are not yet in the main file. Left behind,
        // it would lie beside the new database under the very name SQLite looks for.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
    }
    _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    try {
        if (!QFile::exists(path)) {
            // Seeded beside the real file and moved into place only when complete, so a failed
            // first start leaves nothing that a later start would take for a database.
            const QString building = path + QStringLiteral(".building");
            // A start that was cut off may have left these two, and SQLite would try to apply an
            // old journal to the new file.
            QFile::remove(building);
            QFile::remove(building + QStringLiteral("-journal"));
            try {
                QFile file(_options.seedFile);
                if (!file.open(QIODevice::ReadOnly))
                    throw std::runtime_error("cannot read the seed file " + _options.seedFile.toStdString());
                const Json seed = vjson::parse(file.readAll());
                if (!seed.is_object())
                    throw std::runtime_error("the seed file is not a JSON object");
                _db.setDatabaseName(building);
                if (!_db.open())
                    throw std::runtime_error(_db.lastError().text().toStdString());
                // One transaction around the whole seed turns the many inserts into one write to
                // disk instead of one for each.
                if (!_db.transaction())
                    throw std::runtime_error(_db.lastError().text().toStdString());
                try {
                    _seed(_db, seed);
                } catch (...) {
                    _db.rollback();
                    throw;
                }
                if (!_db.commit())
                    throw std::runtime_error(_db.lastError().text().toStdString());
                // Closed before the rename, as Windows does not move a file that is open. WAL mode
                // is not switched on yet, so after the commit this one file holds the whole
                // database.
                _db.close();
                if (!QFile::rename(building, path))
                    throw std::runtime_error("cannot move the new database into place");
            } catch (...) {
                _db.close();
                QFile::remove(building);
                QFile::remove(building + QStringLiteral("-journal"));
                throw;
            }
        }
        // A new database and an existing one both continue here. The connection is closed at this
        // point, which matters because a new name only takes effect at the next open().
        _db.setDatabaseName(path);
        if (!_db.open())
            throw std::runtime_error(_db.lastError().text().toStdString());
        run(_db, QStringLiteral("PRAGMA journal_mode=WAL"));
        // Tables added after the first demo databases were made; an older file gets them here.
        for (const char *ddl : {"CREATE TABLE IF NOT EXISTS sold_holds (hold_key TEXT PRIMARY KEY, store_id INTEGER, "
                                "client_order_no TEXT)",
                                "CREATE TABLE IF NOT EXISTS return_keys (return_no TEXT PRIMARY KEY, sale_id INTEGER, "
                                "answer TEXT)",
                                "CREATE INDEX IF NOT EXISTS products_by_category ON products(category_id, id)"})
            run(_db, QString::fromLatin1(ddl));
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void Backoffice::_seed(QSqlDatabase &db, const Json &seed)
{
    // Runs inside the transaction that open() has begun. The tables sold_holds and return_keys are
    // not made here: open() adds them afterwards, to new and older files alike.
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
        run(db, QString::fromLatin1(ddl));

    // Each of these goes into meta as JSON text, the form _meta() parses back.
    for (const char *key :
         {"enterprise", "stores", "warehouses", "categories", "pay_tiles", "printers", "industry_plugins"})
        run(db, QStringLiteral("INSERT INTO meta VALUES (?, ?)"),
            {QString::fromLatin1(key), dumpText(vjson::at(seed, key))});
    // 32 random bytes, drawn as eight 32-bit words and stored as 64 hex digits. Unlike the rows
    // above this is bare text and not JSON, so _meta() is not the way to read it.
    QByteArray secret(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(secret.data()), 8);
    run(db, QStringLiteral("INSERT INTO meta VALUES ('receipt_secret', ?)"), {QString::fromLatin1(secret.toHex())});

    for (const Json &u : vjson::at(seed, "users")) {
        // The hash is taken with the salt in its hex form, the same text that is stored. A
        // password check has to pass that text and not the 16 raw bytes.
        QByteArray salt(16, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), 4);
        Json data = u;
        // The rest of the object is stored as the user's JSON and read back by _authorize(), so
        // the clear password must not stay in it.
        data.erase("password");
        run(db, QStringLiteral("INSERT INTO users VALUES (?, ?, ?, ?, ?, ?)"),
            {qint64(u.at("id").get<qint64>()), vjson::textOf(u.at("account")), vjson::textOf(u.at("email")),
             QString::fromLatin1(salt.toHex()),
             QString::fromLatin1(passwordHash(vjson::textOf(u.at("password")), salt.toHex())), dumpText(data)});
    }
    for (const Json &p : vjson::at(seed, "products")) {
        const qint64 id = p.at("id").get<qint64>();
        Json data = p;
        // Stock has a table of its own, by variant and warehouse, and a copy in the JSON would go
        // stale. _productRow() puts the current figures back.
        data.erase("stock");
        run(db, QStringLiteral("INSERT INTO products VALUES (?, ?, ?, ?)"),
            {id, vjson::textOf(p.at("name")), qint64(p.at("category_id").get<qint64>()), dumpText(data)});
        // Variant 0 means the product itself, and NULL with 1 a single unit without a case name.
        // The code is the primary key over products, variants and cases together, so no two of
        // them can share one.
        run(db, QStringLiteral("INSERT INTO codes VALUES (?, ?, 0, NULL, 1)"), {vjson::textOf(p.at("barcode")), id});
        // The product code may equal a code already stored, such as the barcode above; that row
        // then stays and this one is passed over.
        run(db, QStringLiteral("INSERT OR IGNORE INTO codes VALUES (?, ?, 0, NULL, 1)"),
            {vjson::textOf(p.at("product_code")), id});
        for (const auto &[warehouse, quantity] : p.at("stock").items())
            run(db, QStringLiteral("INSERT INTO stock VALUES (?, 0, ?, ?)"),
                {id, QString::fromStdString(warehouse).toLongLong(), quantity.get<double>()});
        for (const Json &v : p.at("variants")) {
            run(db, QStringLiteral("INSERT INTO codes VALUES (?, ?, ?, NULL, 1)"),
                {vjson::textOf(v.at("barcode")), id, qint64(v.at("id").get<qint64>())});
            // A variant's stock is put into warehouse 1, while the product's own goes to the
            // warehouses whose ids are the keys in the seed.
            run(db, QStringLiteral("INSERT INTO stock VALUES (?, ?, 1, ?)"),
                {id, qint64(v.at("id").get<qint64>()), v.at("stock").get<double>()});
            // A case of one variant: its code names the variant and the count in the case.
            for (const Json &pkg : v.value("packages", Json::array()))
                run(db, QStringLiteral("INSERT INTO codes VALUES (?, ?, ?, ?, ?)"),
                    {vjson::textOf(pkg.at("barcode")), id, qint64(v.at("id").get<qint64>()),
                     vjson::textOf(pkg.at("unit_name")), qint64(pkg.at("unit_rate").get<qint64>())});
        }
        for (const Json &pkg : p.at("packages"))
            run(db, QStringLiteral("INSERT INTO codes VALUES (?, ?, 0, ?, ?)"),
                {vjson::textOf(pkg.at("barcode")), id, vjson::textOf(pkg.at("unit_name")),
                 qint64(pkg.at("unit_rate").get<qint64>())});
    }
    // Four tables of the same two columns. SQL cannot bind a table name as a parameter, so it is
    // put into the text, and it comes from this fixed list only.
    for (const auto &[table, key] : {std::pair{"combos", "combos"},
                                     {"customers", "customers"},
                                     {"suppliers", "suppliers"},
                                     {"purchases", "purchases"}})
        for (const Json &row : vjson::at(seed, key))
            run(db, QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(QString::fromLatin1(table)),
                {qint64(row.at("id").get<qint64>()), dumpText(row)});
    if (_options.seedSize > 0)
        _seedGenerated(db, seed);
    for (const Json &c : vjson::at(seed, "coupons"))
        run(db, QStringLiteral("INSERT INTO coupons VALUES (?, ?, ?)"),
            {qint64(c.at("id").get<qint64>()), vjson::textOf(c.at("code")), dumpText(c)});

    // A few sales from the last hours, so returns and shifts have something to show; the oldest
    // are past the three-hour return window.
    const qint64 now = _now();
    const Json &products = vjson::at(seed, "products");
    for (int k = 0; k < 6; ++k) {
        // Sale k is 5 + 50k minutes old: 5, 55, 105, 155, 205 and 255. The last two are thus
        // beyond 180 minutes.
        const qint64 created = now - qint64(k) * 50 * 60 * 1000 - 5 * 60 * 1000;
        Json items = Json::array();
        double total = 0;
        for (int j = 0; j < 2 + k % 2; ++j) {
            // Spreads the sales over the catalogue: k = 1 and j = 2 give 7 + 26 = 33, wrapped by
            // the number of products. The seed needs at least one product, or there is nothing to
            // divide by.
            const Json &p = products[size_t((k * 7 + j * 13) % products.size())];
            const double qty = 1 + j % 2;
            const double price = p.at("retail_price").get<double>();
            items.push_back(Json{{"id", (k + 1) * 1000 + j + 1},
                                 {"product_id", p.at("id")},
                                 {"variant_id", 0},
                                 {"name", p.at("name")},
                                 {"unit", p.at("unit")},
                                 {"spec", ""},
                                 {"quantity", qty},
                                 {"price", price},
                                 {"discount", 0.0},
                                 {"amount", r2(qty * price)}});
            total += qty * price;
        }
        // The second sale had one unit of its first line returned.
        if (k == 1) {
            // Has to happen before items is copied into the sale below, so that the sale and the
            // returns row agree. The line is item 2001 with quantity 1, so the refund is its
            // price. The return is dated ten minutes after the sale, 45 minutes ago.
            items[0]["returned"] = 1.0;
            run(db, QStringLiteral("INSERT INTO returns (sale_id, data, created_at) VALUES (?, ?, ?)"),
                {k + 1,
                 dumpText(Json{{"items", {{{"sale_item_id", items[0]["id"]}, {"return_quantity", 1}}}},
                               {"refund_amount", items[0]["price"]}}),
                 created + 10 * 60 * 1000});
        }
        const QString method = k % 2 ? QStringLiteral("wechat") : QStringLiteral("cash");
        // Cash is rounded up to the next ten: a total of 23.50 is paid with 30 and gives 6.50
        // change. WeChat pays the exact total, so its change is 0.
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
        // The ids are set by hand, which is how the return above can name sale 2 before it is
        // stored. AUTOINCREMENT goes on after the highest, so the next sale gets 7. No shift is
        // given, so shift_id stays NULL.
        run(db,
            QStringLiteral("INSERT INTO sales (id, client_order_no, store_id, user_id, data, created_at) VALUES (?, ?, "
                           "1, 1, ?, ?)"),
            {k + 1, QStringLiteral("SEED%1").arg(k + 1), dumpText(sale), created});
    }
}

// An unknown key gives a null Json, and a loop over that runs zero times.
Json Backoffice::_meta(const QString &key)
{
    QSqlQuery q = run(_db, QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key});
    return q.next() ? vjson::parse(q.value(0).toString()) : Json();
}

// The caller gets 64 hex digits. The hash is made from that text and not from the 32 raw bytes,
// which has to match what _authorize() does with the header.
QString Backoffice::_issueToken(qint64 userId)
{
    QByteArray raw(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), 8);
    const QByteArray token = raw.toHex();
    const qint64 expires = _clock->nowSecs() + _options.tokenTtlSeconds;
    // Only a hash of the token is kept.
    run(_db, QStringLiteral("INSERT INTO tokens VALUES (?, ?, ?)"),
        {QString::fromLatin1(sha256(token)), userId, expires});
    return QString::fromLatin1(token);
}

// Finds the user behind the bearer token and the store the request acts for. A missing, unknown or
// expired token ends in the same 401. The lines after each fail() count on it not returning. The
// user's JSON is read anew for each request, so changed permissions or stores count from the next
// one.
Backoffice::Caller Backoffice::_authorize(const HttpRequest &request)
{
    const QByteArray auth = request.headers.value("authorization");
    // "Bearer " is 7 characters long, so a header of just that length carries no token.
    if (!auth.startsWith("Bearer ") || auth.size() <= 7)
        fail(401, QStringLiteral("Unauthenticated."));
    QSqlQuery q = run(
        _db,
        QStringLiteral(
            "SELECT t.user_id, t.expires_at, u.data FROM tokens t JOIN users u ON u.id = t.user_id WHERE t.hash = ?"),
        {QString::fromLatin1(sha256(auth.mid(7)))});
    if (!q.next() || q.value(1).toLongLong() < _clock->nowSecs())
        fail(401, QStringLiteral("Unauthenticated."));
    Caller caller;
    caller.userId = q.value(0).toLongLong();
    caller.user = vjson::parse(q.value(2).toString());
    const Json &stores = caller.user["store_ids"];
    // The first listed store is the default, and 0 stands for a user without any.
    caller.storeId = stores.empty() ? 0 : stores[0].get<qint64>();
    if (request.headers.contains("x-store-id")) {
        bool good = false;
        const qint64 wanted = request.headers.value("x-store-id").toLongLong(&good);
        bool allowed = false;
        // A header that is not a number leaves good false and matches nothing, so it ends in 403
        // like a store that is not on the user's list.
        for (const Json &s : stores)
            allowed = allowed || (good && s.get<qint64>() == wanted);
        if (!allowed)
            fail(403, QStringLiteral("无权访问该门店"));
        caller.storeId = wanted;
    }
    return caller;
}

// Registers a route without any check of the caller. A handler that needs a signed-in user belongs
// in _guard() instead.
void Backoffice::_open(const QByteArray &method, const QString &path, HttpServer::Handler handler)
{
    _http.route(method, path, std::move(handler));
}

// Holding one of the permissions is enough, "*" stands for all of them, and an empty list admits
// any signed-in user. The checks come before the transaction, so a refused request never begins
// one. The handler is copied into the route and runs later, so it must not capture the registering
// function's locals by reference.
void Backoffice::_guard(const QByteArray &method, const QString &path, const QStringList &permissions, Guarded handler,
                        bool transactional)
{
    _http.route(method, path, [this, permissions, handler, transactional](const HttpRequest &r) {
        const Caller caller = _authorize(r);
        if (!permissions.isEmpty()) {
            bool allowed = false;
            for (const Json &p : vjson::at(caller.user, "permissions")) {
                const QString name = vjson::textOf(p);
                allowed = allowed || name == QLatin1String("*") || permissions.contains(name);
            }
            if (!allowed)
                fail(403, QStringLiteral("当前账号没有此操作的权限"));
        }
        if (!transactional)
            return handler(r, caller);
        return _transaction([&] { return handler(r, caller); });
    });
}

// Commits only for a 2xx response. A handler can write, find a conflict and answer 409: 409 / 100
// is 4, so the writes are undone and the answer still goes out. An exception also rolls back and
// is passed on. Work that runs in here must not call it again, as SQLite does not nest BEGIN.
HttpResponse Backoffice::_transaction(const std::function<HttpResponse()> &work)
{
    if (!_db.transaction())
        throw std::runtime_error(_db.lastError().text().toStdString());
    HttpResponse response;
    try {
        response = work();
    } catch (...) {
        _db.rollback();
        throw;
    }
    if (response.status / 100 != 2) {
        _db.rollback();
        return response;
    }
    if (!_db.commit()) {
        // Read before the rollback, which can replace the last error.
        const QString error = _db.lastError().text();
        _db.rollback();
        throw std::runtime_error(error.toStdString());
    }
    return response;
}

qint64 Backoffice::_warehouseOfStore(qint64 storeId)
{
    // The one marked default, else the store's first.
    std::optional<qint64> first;
    for (const Json &w : _meta(QStringLiteral("warehouses"))) {
        if (jsonInt(vjson::at(w, "store_id")) != storeId)
            continue;
        if (vjson::at(w, "is_default") == true)
            return jsonInt(w["id"]);
        if (!first)
            first = jsonInt(w["id"]);
    }
    // A store without a warehouse falls back to id 1.
    return first.value_or(1);
}

// Joins the stored JSON with the stock as it is now. The product must have an id and an image,
// because operator[] on a const Json may not be asked for a missing key.
Json Backoffice::_productRow(const Json &product, qint64 warehouseId)
{
    Json row = product;
    const qint64 id = product["id"].get<qint64>();
    double here = 0;
    Json stock = Json::array();
    // The sum takes in the variants: 3 of variant 0 and 4 of another in one warehouse show as 7.
    // If the asked warehouse has no row, instock stays 0.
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
    // Product lists show the category's name beside its id.
    for (const Json &c : _meta(QStringLiteral("categories")))
        if (vjson::at(c, "id") == vjson::at(product, "category_id"))
            row["category_name"] = c["name"];
    if (row.contains("variants")) {
        for (Json &v : row["variants"]) {
            QSqlQuery vs =
                run(_db,
                    QStringLiteral(
                        "SELECT quantity FROM stock WHERE product_id = ? AND variant_id = ? AND warehouse_id = ?"),
                    {id, qint64(v["id"].get<qint64>()), warehouseId});
            v["stock"] = vs.next() ? vs.value(0).toDouble() : 0.0;
            // Dropped from the copy only; the list further down is built from product, which still
            // has them.
            v.erase("packages");
        }
    }
    // The case codes of the product and of its variants, in one list the till can copy for scanning
    // offline; a variant's carry its id.
    Json cases = Json::array();
    for (const Json &pkg : product.value("packages", Json::array()))
        cases.push_back(pkg);
    for (const Json &v : product.value("variants", Json::array()))
        for (Json pkg : v.value("packages", Json::array())) {
            // pkg is a copy, so the id can be added without touching product. One case of the
            // product and two of a variant make a list of three, and only those two carry
            // variant_id.
            pkg["variant_id"] = v["id"];
            cases.push_back(pkg);
        }
    row["packages"] = cases;
    return row;
}

// Checks no store and gives a null Json for a missing sale, so the caller has to handle both.
Json Backoffice::_saleRecord(qint64 id)
{
    QSqlQuery q = run(_db, QStringLiteral("SELECT data FROM sales WHERE id = ?"), {id});
    return q.next() ? vjson::parse(q.value(0).toString()) : Json();
}

// The store is part of the query, so a sale of another store gives the same 404 as one that does
// not exist.
Json Backoffice::_saleOfStore(qint64 id, const Caller &caller)
{
    QSqlQuery q =
        run(_db, QStringLiteral("SELECT data FROM sales WHERE id = ? AND store_id = ?"), {id, caller.storeId});
    if (!q.next())
        fail(404, QStringLiteral("订单不存在"));
    return vjson::parse(q.value(0).toString());
}
