// A chain's catalogue for scale runs: products and members generated beside the seed file's.
#include "backoffice.h"
#include "backoffice_util.h"

#include <QSqlQuery>

using namespace bo;

namespace {

// Brand and kind are picked by position: the brand changes with each product and the kind after
// each full run of brands, so the 64 pairs repeat and the id in the name tells the products apart.
const QStringList kBrands = {QStringLiteral("康师傅"), QStringLiteral("统一"),    QStringLiteral("农夫山泉"),
                             QStringLiteral("伊利"),   QStringLiteral("蒙牛"),    QStringLiteral("旺旺"),
                             QStringLiteral("达利园"), QStringLiteral("三只松鼠")};
const QStringList kKinds = {QStringLiteral("方便面"), QStringLiteral("饼干"),  QStringLiteral("果汁"),
                            QStringLiteral("牛奶"),   QStringLiteral("薯片"),  QStringLiteral("坚果"),
                            QStringLiteral("面包"),   QStringLiteral("矿泉水")};
const QStringList kSurnames = {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
                               QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("赵"), QStringLiteral("黄")};

// Lets one statement be parsed once and run for thousands of rows. A failure throws, so a query
// returned from here is ready to bind.
QSqlQuery prepared(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    return q;
}

// Values are bound by position and must follow the order of the placeholders. The same query is
// run again with new values, and a failed row throws, which ends the seeding there.
void exec(QSqlQuery &q, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
}

} // namespace

// Fills the tables up to the size set in _options, counting what the seed file already holds.
// Names, prices, stock and points come from the running index by fixed arithmetic, not from random
// numbers, so the same seed file and size give the same data on each run.
void Backoffice::_seedGenerated(QSqlDatabase &db, const Json &seed)
{
    QList<qint64> categories;
    for (const Json &c : vjson::at(seed, "categories"))
        categories << jsonInt(vjson::at(c, "id"));
    // The products below pick a category by remainder, so an empty list would divide by zero.
    if (categories.isEmpty())
        categories << 1;
    QSqlQuery products = prepared(db, QStringLiteral("INSERT INTO products VALUES (?, ?, ?, ?)"));
    // A code already present is passed over instead of failing the run; the products and stock
    // inserts have no such allowance.
    QSqlQuery codes = prepared(db, QStringLiteral("INSERT OR IGNORE INTO codes VALUES (?, ?, 0, ?, ?)"));
    QSqlQuery stock = prepared(db, QStringLiteral("INSERT INTO stock VALUES (?, 0, ?, ?)"));
    // Generated ids start 1000 above the number of seed products: 30 in the file gives 1030
    // onwards. The seed file's own ids must stay below that start.
    const qint64 firstProduct = qint64(vjson::at(seed, "products").size()) + 1000;
    // A size of 5000 with 30 seed products makes 4970; a size at or below the seed's count makes
    // none.
    const qint64 wanted = _options.seedSize - qint64(vjson::at(seed, "products").size());
    for (qint64 k = 0; k < wanted; ++k) {
        const qint64 id = firstProduct + k;
        const QString name = QStringLiteral("%1 %2 %3号")
                                 .arg(kBrands[k % kBrands.size()], kKinds[(k / kBrands.size()) % kKinds.size()])
                                 .arg(id);
        // In-store codes: "2" and the id, thirteen digits.
        const QString barcode = QStringLiteral("2%1").arg(id, 12, 10, QLatin1Char('0'));
        // Runs from 10.0 to 499.9 in tenths; the second product, k = 1, costs 13.7.
        const double price = double(100 + (k * 37) % 4900) / 10;
        Json data = {{"id", id},
                     {"name", name.toStdString()},
                     {"category_id", categories[k % categories.size()]},
                     {"product_code", QStringLiteral("G%1").arg(id, 7, 10, QLatin1Char('0')).toStdString()},
                     {"barcode", barcode.toStdString()},
                     {"unit", "件"},
                     {"retail_price", price},
                     {"wholesale_price", r2(price * 0.9)},
                     {"cost_price", r2(price * 0.7)},
                     {"image", "/api/thumbs/" + std::to_string(id) + ".svg"},
                     {"sn_required", false},
                     {"variants", Json::array()},
                     {"packages", Json::array()}};
        // One product in ten also sells by the case of 12. The case code starts with 3, so it
        // can't equal a single-item code, which starts with 2. The package must be added before
        // the record is dumped for the products insert.
        if (k % 10 == 0) {
            const QString caseCode = QStringLiteral("3%1").arg(id, 12, 10, QLatin1Char('0'));
            data["packages"].push_back(
                Json{{"barcode", caseCode.toStdString()}, {"unit_name", "箱"}, {"unit_rate", 12}});
            exec(codes, {caseCode, id, QStringLiteral("箱"), 12});
        }
        exec(products, {id, name, qint64(data["category_id"].get<qint64>()), dumpText(data)});
        // The null unit name marks the code of the single item, at a rate of 1.
        exec(codes, {barcode, id, QVariant(QMetaType::fromType<QString>()), 1});
        // Gives 0 to 119 pieces, differing by warehouse: the first product has 13 in warehouse 1
        // and 26 in warehouse 2.
        for (qint64 warehouse : {1, 2})
            exec(stock, {id, warehouse, double((k * 7 + warehouse * 13) % 120)});
    }
    QSqlQuery customers = prepared(db, QStringLiteral("INSERT INTO customers VALUES (?, ?)"));
    const qint64 firstCustomer = qint64(vjson::at(seed, "customers").size()) + 1000;
    // Half as many members as products, again less those in the seed file: a size of 5000 aims at
    // 2500.
    const qint64 members = _options.seedSize / 2 - qint64(vjson::at(seed, "customers").size());
    for (qint64 k = 0; k < members; ++k) {
        const qint64 id = firstCustomer + k;
        // The zero-padded id makes phone and member number unique: id 1030 has phone 13900001030.
        // With a discount rate of 0 these members get no member discount at checkout.
        const Json data = {
            {"id", id},
            {"name", QString(kSurnames[k % kSurnames.size()] + QStringLiteral("会员%1").arg(id)).toStdString()},
            {"phone", QStringLiteral("139%1").arg(id, 8, 10, QLatin1Char('0')).toStdString()},
            {"member_no", QStringLiteral("G%1").arg(id, 7, 10, QLatin1Char('0')).toStdString()},
            {"points", (k * 13) % 2000},
            {"discount_rate", 0},
            {"debt", 0},
            {"balance", 0},
            {"level_name", "普通会员"}};
        exec(customers, {id, dumpText(data)});
    }
}
