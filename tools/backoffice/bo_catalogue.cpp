// Products, categories, combos and the till's customer picker.
#include "backoffice.h"
#include "backoffice_util.h"

#include "core/util/clock.h"

#include <QDateTime>

using namespace bo;

namespace {

// Shared by the create and the edit route, so both ask for the same permission.
const QString kManageProducts = QStringLiteral("product.manage");

} // namespace

// Creates a product when id is 0 and edits the one with that id otherwise. Fields are checked
// first and their errors gathered; then the stored or a fresh product is overlaid with what was
// sent, and the products row and the barcode row are written.
HttpResponse Backoffice::_productForm(const HttpRequest &r, qint64 id)
{
    const Json body = bodyOf(r);
    FieldErrors errors;
    const QString name = text(body, "name", QStringLiteral("name"), kMaxName).trimmed();
    if (name.isEmpty())
        errors << qMakePair(QStringLiteral("name"), QStringLiteral("请填写商品名称"));
    const QString barcode = text(body, "barcode", QStringLiteral("barcode"), kMaxCode).trimmed();
    const QString productCode = text(body, "product_code", QStringLiteral("product_code"), kMaxCode).trimmed();
    const QString spec = text(body, "spec", QStringLiteral("spec"), kMaxName);
    const QString unit = text(body, "unit", QStringLiteral("unit"), 16).trimmed();
    const QString remark = text(body, "desc_cn", QStringLiteral("desc_cn"), kMaxNotes);
    // A null status counts as enabled. An absent one also passes here but is not written below, so
    // an edit without the key leaves the stored status alone.
    const bool enabled = vjson::at(body, "status").is_null() || flag(body, "status", QStringLiteral("status"));
    const std::optional<qint64> category = bo::id(body, "category_id", QStringLiteral("category_id"));
    // The category may be left out, but one that is given must be in the category list.
    if (category) {
        bool known = false;
        for (const Json &c : _meta(QStringLiteral("categories")))
            known = known || jsonInt(vjson::at(c, "id")) == *category;
        if (!known)
            errors << qMakePair(QStringLiteral("category_id"), QStringLiteral("分类不存在"));
    }
    // The codes table also holds variant and package codes, so a clash with one of those on
    // another product is caught as well. A product keeping its own barcode passes; for a new one
    // id is still 0, so any owner counts as another product.
    if (!barcode.isEmpty()) {
        QSqlQuery taken = run(_db, QStringLiteral("SELECT product_id FROM codes WHERE code = ?"), {barcode});
        if (taken.next() && taken.value(0).toLongLong() != id)
            errors << qMakePair(QStringLiteral("barcode"), QStringLiteral("条码已被其他商品使用"));
    }
    const std::optional<double> retail = number(body, "retail_price", QStringLiteral("retail_price"));
    // Zero is a valid price; a missing one is not, on an edit either.
    if (!retail || *retail < 0 || *retail > kMaxMoney)
        errors << qMakePair(QStringLiteral("retail_price"), QStringLiteral("请填写零售价"));
    const double cost = amount(body, "cost_price", QStringLiteral("cost_price"));
    // Nothing has been written up to this point, so a refused form leaves no trace. The gathered
    // errors go back together.
    if (!errors.isEmpty())
        return fieldErrors(errors);
    Json product = Json::object();
    // An edit starts from the stored JSON, so the parts this form does not handle, such as
    // variants and image, survive it.
    if (id > 0) {
        const QList<Json> found = jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"), {id});
        if (found.isEmpty())
            return message(404, QStringLiteral("商品不存在"));
        product = found.first();
    } else {
        // The next id is one above the highest: 42 after 41, and 1 for an empty table.
        QSqlQuery next = run(_db, QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM products"));
        next.next();
        id = next.value(0).toLongLong();
        // The image path leads to the thumbs route below, which draws a picture from the product's
        // id and name.
        product = {{"id", id},
                   {"variants", Json::array()},
                   {"sn_required", false},
                   {"image", "/api/thumbs/" + std::to_string(id) + ".svg"}};
    }
    // Taken before the new barcode overwrites it, because the DELETE below needs the old code to
    // find its row.
    const Json before = vjson::at(product, "barcode");
    // From here to status, a field changes only when its key was sent. An empty value that was
    // sent does overwrite, so a note can be cleared.
    if (body.contains("name"))
        product["name"] = name.toStdString();
    if (body.contains("barcode"))
        product["barcode"] = barcode.toStdString();
    if (body.contains("product_code"))
        product["product_code"] = productCode.toStdString();
    if (body.contains("spec"))
        product["spec"] = spec.toStdString();
    // A unit that was sent empty falls back to the default instead of being stored blank.
    if (body.contains("unit"))
        product["unit"] = unit.isEmpty() ? "件" : unit.toStdString();
    if (body.contains("desc_cn"))
        product["desc_cn"] = remark.toStdString();
    if (body.contains("status"))
        product["status"] = enabled;
    // Prices are written on every save, whether or not their keys changed, and the wholesale price
    // follows the retail price.
    product["retail_price"] = *retail;
    product["cost_price"] = cost;
    product["wholesale_price"] = *retail;
    // Without a category in the form, an edit keeps the stored one and a new product gets category
    // 1.
    product["category_id"] = category ? *category : product.value("category_id", qint64(1));
    // The name and category columns repeat what the JSON holds because the product list filters on
    // them in SQL; they have to be written together with it.
    run(_db, QStringLiteral("INSERT OR REPLACE INTO products VALUES (?, ?, ?, ?)"),
        {id, name, qint64(product["category_id"].get<qint64>()), dumpText(product)});
    if (body.contains("barcode")) {
        // The product's own code changes; its variant and case codes stay.
        run(_db,
            QStringLiteral(
                "DELETE FROM codes WHERE product_id = ? AND variant_id = 0 AND unit_name IS NULL AND code = ?"),
            {id, before.is_null() ? QString() : vjson::textOf(before)});
        // Variant 0 with no unit name marks the product's own code, which by-code reports as
        // "barcode", at a rate of 1. When the barcode was sent empty, the old code is gone and
        // none takes its place.
        if (!barcode.isEmpty())
            run(_db, QStringLiteral("INSERT OR REPLACE INTO codes VALUES (?, ?, 0, NULL, 1)"), {barcode, id});
    }
    return jsonResponse(200, ok(product));
}

// Stock figures depend on the caller: the product and combo routes first turn the caller's store
// into its warehouse. The reading routes name no permission; the two forms at the end require
// product.manage.
void Backoffice::_catalogueRoutes()
{
    // Only the caller's store's warehouses, its default one marked.
    _guard("GET", QStringLiteral("/api/warehouses"), {}, [this](const HttpRequest &r, const Caller &c) {
        const qint64 fallback = _warehouseOfStore(c.storeId);
        QList<Json> ours;
        // Taken by value, since is_default is set on the copy and must not reach the shared list.
        for (Json w : _meta(QStringLiteral("warehouses"))) {
            if (jsonInt(vjson::at(w, "store_id")) != c.storeId)
                continue;
            w["is_default"] = jsonInt(vjson::at(w, "id")) == fallback;
            ours << w;
        }
        return jsonResponse(200, ok(paged(ours, r, 100)));
    });
    _guard("GET", QStringLiteral("/api/categories"), {}, [this](const HttpRequest &, const Caller &) {
        return jsonResponse(200, ok(_meta(QStringLiteral("categories"))));
    });
    _guard("GET", QStringLiteral("/api/products"), {}, [this](const HttpRequest &r, const Caller &c) {
        const QString search = searchTerm(r);
        // 0 stands for no category filter, which is also the fallback.
        const qint64 category = jsonInt(Json(r.queryValue(QStringLiteral("category_id")).toStdString()), 0);
        const QString like = likeContains(search);
        // Paged in SQL: a chain's catalogue is never read whole for one page, and an unfiltered
        // count walks the small category index, not the rows.
        QStringList filters;
        // Placeholders are filled by position, so every filter must add its values here in the
        // order in which its question marks appear.
        QVariantList binds;
        if (category != 0) {
            filters << QStringLiteral("category_id = ?");
            binds << category;
        }
        if (!search.isEmpty()) {
            // A search matches the name or any code of the product, variant and package codes
            // included. The subquery, unlike a join, yields a product once even when several of
            // its codes match, which keeps the count right.
            filters << QStringLiteral("(name LIKE ? ESCAPE '\\' OR id IN (SELECT product_id FROM codes WHERE code "
                                      "LIKE ? ESCAPE '\\'))");
            binds << like << like;
        }
        // Shared by the count and the page query, so the total always describes the same rows that
        // are paged.
        const QString where =
            QStringLiteral("FROM products ") +
            (filters.isEmpty() ? QString()
                               : QStringLiteral("WHERE ") + filters.join(QStringLiteral(" AND ")) + QLatin1Char(' '));
        QSqlQuery count = run(_db, QStringLiteral("SELECT COUNT(*) ") + where, binds);
        count.next();
        const qint64 total = count.value(0).toLongLong();
        // The lower bound of 1 also keeps the division below from dividing by zero.
        const qint64 perPage =
            std::clamp<qint64>(jsonInt(Json(r.queryValue(QStringLiteral("per_page")).toStdString()), 20), 1, 200);
        // Rounds up: 41 products at 20 a page give (41 + 19) / 20 = 3 pages. An empty result still
        // has one page, which keeps the upper bound of the next clamp from falling below its lower
        // one.
        const qint64 last = std::max<qint64>(1, (total + perPage - 1) / perPage);
        // A page past the end is answered with the last page, and current_page tells the client
        // so.
        const qint64 pageNo =
            std::clamp<qint64>(jsonInt(Json(r.queryValue(QStringLiteral("page")).toStdString()), 1), 1, last);
        // The limit and offset are bound last because their placeholders come after the filters:
        // page 3 at 20 a page skips 40 rows. Sorting by id keeps the pages from overlapping.
        const QList<Json> found =
            jsonRows(_db, QStringLiteral("SELECT data ") + where + QStringLiteral("ORDER BY id LIMIT ? OFFSET ?"),
                     binds + QVariantList{perPage, (pageNo - 1) * perPage});
        const qint64 warehouse = _warehouseOfStore(c.storeId);
        Json items = Json::array();
        for (const Json &row : found)
            items.push_back(_productRow(row, warehouse));
        const Json page = {
            {"items", items},
            {"meta", {{"current_page", pageNo}, {"last_page", last}, {"total", total}, {"per_page", perPage}}}};
        return jsonResponse(200, ok(page));
    });
    _guard("GET", QStringLiteral("/api/products/{}"), {}, [this](const HttpRequest &r, const Caller &c) {
        // Text that is no number turns into id 0, which matches no product numbered by
        // _productForm, and so ends in the 404.
        const QList<Json> found =
            jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"), {r.args[0].toLongLong()});
        if (found.isEmpty())
            return message(404, QStringLiteral("商品不存在"));
        return jsonResponse(200, ok(_productRow(found.first(), _warehouseOfStore(c.storeId))));
    });
    // One lookup in codes serves product, variant and package codes; the row found tells which
    // kind was scanned.
    _guard("POST", QStringLiteral("/api/products/by-code"), {}, [this](const HttpRequest &r, const Caller &c) {
        const QString code = text(bodyOf(r), "barcode", QStringLiteral("barcode"), kMaxCode).trimmed();
        QSqlQuery q =
            run(_db, QStringLiteral("SELECT product_id, variant_id, unit_name, unit_rate FROM codes WHERE code = ?"),
                {code});
        // A code that is not found is a normal answer for a scan, so it goes out as 200 with
        // matched false, not as an error.
        if (code.isEmpty() || !q.next())
            return jsonResponse(200, ok(Json{{"matched", false}, {"message", "未找到该条码对应的商品"}}));
        const QList<Json> product =
            jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"), {q.value(0).toLongLong()});
        const qint64 variantId = q.value(1).toLongLong();
        // A unit name marks a package code. It takes precedence in kind, yet a package code of a
        // variant still gets its variant_id and variant below.
        const bool package = !q.value(2).isNull();
        const char *kind = package ? "package" : variantId > 0 ? "variant" : "barcode";
        Json answer = {{"matched", true},
                       {"kind", kind},
                       {"product", _productRow(product.first(), _warehouseOfStore(c.storeId))},
                       {"unit_rate", q.value(3).toInt()}};
        if (package)
            answer["unit_name"] = q.value(2).toString().toStdString();
        if (variantId > 0) {
            answer["variant_id"] = variantId;
            // Searched in the row already built for the answer, so the variant is the same object
            // the client sees under product. If the list does not hold it, variant_id is sent
            // alone.
            for (const Json &v : answer["product"]["variants"])
                if (v["id"].get<qint64>() == variantId)
                    answer["variant"] = v;
        }
        return jsonResponse(200, ok(answer));
    });
    _guard("GET", QStringLiteral("/api/product-combos"), {}, [this](const HttpRequest &r, const Caller &c) {
        QList<Json> combos = jsonRows(_db, QStringLiteral("SELECT data FROM combos ORDER BY id"));
        const qint64 warehouse = _warehouseOfStore(c.storeId);
        // Price and availability are worked out afresh on each request from the members' current
        // prices and stock, and are not written back.
        for (Json &combo : combos) {
            double total = 0;
            // The highest figure a combo can show; members can only lower it.
            double sellable = 999;
            for (const Json &member : combo["items"]) {
                const QList<Json> p = jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"),
                                               {qint64(member["product_id"].get<qint64>())});
                if (p.isEmpty())
                    continue;
                total += p.first()["retail_price"].get<double>() * member["quantity"].get<double>();
                // Counts the stock kept for the product itself, under variant 0, in the caller's
                // warehouse. No stock row means none on hand, which brings the whole combo to 0.
                QSqlQuery s = run(_db,
                                  QStringLiteral("SELECT quantity FROM stock WHERE product_id = ? AND variant_id = 0 "
                                                 "AND warehouse_id = ?"),
                                  {qint64(member["product_id"].get<qint64>()), warehouse});
                const double have = s.next() ? s.value(0).toDouble() : 0;
                // The scarcest member decides. With 7 in stock and 2 needed per combo, and 2 in
                // stock and 1 needed, the results are 3 and 2, so 2 combos can be sold.
                sellable = std::min(sellable, std::floor(have / member["quantity"].get<double>()));
            }
            combo["original_price"] = r2(total);
            // Stock below zero would give a negative number of combos; it is shown as 0.
            combo["sellable"] = std::max(0.0, sellable);
        }
        return jsonResponse(200, ok(paged(combos, r, 50)));
    });
    _guard("GET", QStringLiteral("/api/pos/init"), {}, [this](const HttpRequest &, const Caller &) {
        return jsonResponse(
            200, ok(Json{{"pay_tiles", _meta(QStringLiteral("pay_tiles"))}, {"wechat_code_pay_ready", true}}));
    });
    // The till's customer picker: a plain list of at most `limit` customers, under the keys it reads.
    _guard("GET", QStringLiteral("/api/pos/customers"), {}, [this](const HttpRequest &r, const Caller &) {
        const QString search = searchTerm(r);
        const qint64 limit =
            std::clamp<qint64>(jsonInt(Json(r.queryValue(QStringLiteral("limit")).toStdString()), 30), 1, 100);
        // A page of `limit` matches, for the till's copy of the member list.
        const qint64 skip =
            (std::max<qint64>(1, jsonInt(Json(r.queryValue(QStringLiteral("page")).toStdString()), 1)) - 1) * limit;
        // Counts the matches passed so far, including those skipped for earlier pages.
        qint64 seen = 0;
        Json found = Json::array();
        // Without a search SQL can skip the earlier pages itself; SQLite takes OFFSET only after a
        // LIMIT, and -1 means no limit. With a search the matching happens on the parsed JSON
        // below, so the rows must be read from the start.
        QSqlQuery rows =
            run(_db, search.isEmpty()
                         ? QStringLiteral("SELECT data FROM customers ORDER BY id LIMIT -1 OFFSET %1").arg(skip)
                         : QStringLiteral("SELECT data FROM customers ORDER BY id"));
        // SQL has already skipped these rows, so the loop must not skip them a second time.
        if (search.isEmpty())
            seen = skip;
        while (rows.next()) {
            // Tested before parsing, so reading stops as soon as the page is full.
            if (qint64(found.size()) >= limit)
                break;
            const Json c = vjson::parse(rows.value(0).toString());
            if (!matches(c, search, {"name", "phone", "member_no"}))
                continue;
            // Drops the matches of earlier pages: with page 3 and a limit of 30, skip is 60 and
            // the matches numbered 0 to 59 are passed over.
            if (seen++ < skip)
                continue;
            // Customers may lack a field or hold null in it; the till then gets an empty text or 0
            // under the key.
            const auto keep = [&c](const char *key, const Json &fallback) -> Json {
                const Json &v = vjson::at(c, key);
                return v.is_null() ? fallback : v;
            };
            // The stored key debt goes out as debt_amount, the name the till reads.
            found.push_back(Json{{"id", c["id"]},
                                 {"name", keep("name", "")},
                                 {"phone", keep("phone", "")},
                                 {"member_no", keep("member_no", "")},
                                 {"points", keep("points", 0)},
                                 {"discount_rate", keep("discount_rate", 0)},
                                 {"level_name", keep("level_name", "")},
                                 {"balance", keep("balance", 0)},
                                 {"debt_amount", keep("debt", 0)}});
        }
        return jsonResponse(200, ok(found));
    });
    _open("GET", QStringLiteral("/api/thumbs/{}"), [this](const HttpRequest &r) {
        // Keeps what stands before the first dot, so "42.svg" gives product 42.
        const qint64 id = r.args[0].section(QLatin1Char('.'), 0, 0).toLongLong();
        const QList<Json> p = jsonRows(_db, QStringLiteral("SELECT data FROM products WHERE id = ?"), {id});
        if (p.isEmpty())
            return message(404, QStringLiteral("图片不存在"));
        // The colour follows from the id, so a product keeps it from one request to the next: with
        // six colours, id 8 takes index 2, the third.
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
        HttpResponse answer;
        answer.body = svg.toUtf8();
        answer.contentType = "image/svg+xml; charset=utf-8";
        return answer;
    });

    // Forms that change the catalogue.
    _guard(
        "POST", QStringLiteral("/api/products"), {kManageProducts},
        [this](const HttpRequest &r, const Caller &) { return _productForm(r, 0); }, true);
    // The product is chosen by the id in the path; _productForm does not read an id from the body.
    _guard(
        "PUT", QStringLiteral("/api/products/{}"), {kManageProducts},
        [this](const HttpRequest &r, const Caller &) { return _productForm(r, r.args[0].toLongLong()); }, true);
}
