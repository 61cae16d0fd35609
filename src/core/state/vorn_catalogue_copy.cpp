/*
 * Keeps a local SQLite copy of the server's catalogue and customers, and answers searches and
 * scanned codes from it. The tables exist in two sets, prefixed a and b, and the meta row "active"
 * names the one that reads use. copyFrom rebuilds the other set through _copy, whose last write
 * points "active" at it, so reads do not meet a half-filled set. follow and noteServer decide when
 * a copy is due, and _copying admits one at a time. The object may be destroyed while a request is
 * pending, so the copy checks a QPointer to itself before it touches members again.
 */
#include "core/state/vorn_catalogue_copy.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/records/record_fields.h"
#include "core/scan/vorn_barcode_api.h"
#include "core/state/vorn_session.h"
#include "core/util/clock.h"
#include "core/util/json_num.h"
#include "platform/local_database.h"
#include "platform/log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace record_fields;

namespace {

const QString kActive = QStringLiteral("active");
const QStringList kSets = {QStringLiteral("a"), QStringLiteral("b")};
// Values bound to one statement: Qt's driver grows its list of bound values one at a time, so the
// cost of a statement rises with the square of its values; groups of about a hundred keep it linear.
constexpr int kValuesPerInsert = 120;

// Anything other than "a" maps to "a", so the result is a valid set name whatever comes in.
QString otherSet(const QString &set)
{
    return set == kSets[0] ? kSets[1] : kSets[0];
}

// An empty result gives an invalid QVariant, which reads as 0 through toInt() and as an empty
// string through toString(); callers rely on that for a missing row.
QVariant firstValue(const LocalDatabase::Result &r)
{
    return r.rows.isEmpty() || r.rows.first().isEmpty() ? QVariant() : r.rows.first().first();
}

// What a search matches against: the name and every code, lower-cased as LIKE and the index compare.
void addSearchText(QStringList &into, const Json &value)
{
    if (const std::optional<QString> t = scalarText(value); t && !t->trimmed().isEmpty())
        into << t->trimmed();
}

// A trigram index finds substrings of three characters or more. Shorter terms are found through a
// second index whose tokens are every character and every pair of neighbours of the searched words.
bool indexable(const QString &term)
{
    return term.size() >= 3;
}

// Terms of one or two characters qualify only when each is a letter or digit, because gramsOf
// stores no others. "co" qualifies; "-" and "a-" do not, and the searches fall back to LIKE for
// them.
bool shortIndexable(const QString &term)
{
    return !term.isEmpty() && term.size() < 3 &&
           std::all_of(term.begin(), term.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Emits each letter or digit and each adjacent pair of them, lower-cased and without repeats.
// "Ab-c" becomes "a ab b c": the hyphen is dropped and no pair spans it. A search for "ab" then
// matches the token "ab" exactly, with no scan of the table.
QString gramsOf(const QString &text)
{
    QStringList grams;
    const QString lower = text.toLower();
    for (qsizetype i = 0; i < lower.size(); ++i) {
        if (!lower[i].isLetterOrNumber())
            continue;
        grams << QString(lower[i]);
        if (i + 1 < lower.size() && lower[i + 1].isLetterOrNumber())
            grams << lower.mid(i, 2);
    }
    grams.removeDuplicates();
    return grams.join(QLatin1Char(' '));
}

// Wraps the term as one FTS5 string, so words such as AND or characters such as * are matched as
// text and not read as query syntax. An inner quote is doubled: 5"x becomes "5""x".
QString ftsPhrase(const QString &term)
{
    QString quoted = term;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Backslashes are escaped first; done last, that step would double the ones just added for % and
// _. The term 5%_ becomes %5\%\_%, which works only with the ESCAPE '\' clause used in the
// queries.
QString likeContains(const QString &term)
{
    QString escaped = term;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// One row of the codes table before it is bound. A variantId of 0 means the code belongs to the
// product itself, and unitRate stays 1 unless a package gives its own. kind points at a string
// literal, so copying the struct is cheap and nothing has to be freed.
struct Code {
    QString code;
    qint64 variantId = 0;
    std::optional<QString> unitName;
    double unitRate = 1;
    const char *kind = "barcode";
};

// The variantId argument is only the fallback: a package that carries its own variant_id keeps it.
// So a package in the product's list, called with 0, can still resolve to variant 12 if it names
// 12. Entries that are not objects or have no barcode are passed over, and a missing unit_rate
// counts as 1.
void addPackages(QList<Code> &codes, const Json &packages, qint64 variantId)
{
    if (!packages.is_array())
        return;
    for (const Json &pkg : packages) {
        if (!pkg.is_object())
            continue;
        const std::optional<QString> code = trimmedText(vjson::at(pkg, "barcode"));
        if (!code)
            continue;
        // A case of one variant names it, in the variant or in the product's list.
        codes << Code{*code, jsonIntOrNull(vjson::at(pkg, "variant_id")).value_or(variantId),
                      trimmedText(vjson::at(pkg, "unit_name")), jsonDouble(vjson::at(pkg, "unit_rate"), 1), "package"};
    }
}

// Every code the server resolves for a product: its own barcode and code, its variants' barcodes and
// the case codes of either.
QList<Code> codesOf(const Json &product)
{
    // The order matters: rows are inserted in this order and byCode breaks ties within a product
    // by rowid. The product's own barcode therefore wins over a package or a variant that carries
    // the same code.
    QList<Code> codes;
    for (const char *key : {"barcode", "product_code"})
        if (const std::optional<QString> code = trimmedText(vjson::at(product, key)))
            codes << Code{*code, 0, std::nullopt, 1, "barcode"};
    addPackages(codes, vjson::at(product, "packages"), 0);
    const Json &variants = vjson::at(product, "variants");
    if (variants.is_array()) {
        for (const Json &v : variants) {
            if (!v.is_object())
                continue;
            const qint64 variantId = jsonInt(vjson::at(v, "id"));
            if (const std::optional<QString> code = trimmedText(vjson::at(v, "barcode")))
                codes << Code{*code, variantId, std::nullopt, 1, "variant"};
            addPackages(codes, vjson::at(v, "packages"), variantId);
        }
    }
    return codes;
}

// A row the copy can answer with: an object with a positive id and a text name; variants and cases,
// when present, lists.
bool wellShaped(const Json &row)
{
    if (!row.is_object())
        return false;
    const std::optional<qint64> id = jsonIntOrNull(vjson::at(row, "id"));
    if (!id || *id <= 0)
        return false;
    // A null name passes; only a name of another type, such as a number, rejects the row.
    const Json &name = vjson::at(row, "name");
    if (!name.is_null() && !name.is_string())
        return false;
    for (const char *key : {"variants", "packages"})
        if (const Json &list = vjson::at(row, key); !list.is_null() && !list.is_array())
            return false;
    return true;
}

// Inserts rows in groups: one statement per group instead of one per row.
void insertRows(LocalDatabase &db, const QString &head, int columns, const QList<QVariantList> &rows)
{
    const QString one =
        QLatin1Char('(') + QStringList(columns, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    // The group size follows from the column count: 6 columns give 120 / 6 = 20 rows per
    // statement, 2 columns give 60. So 45 code rows go out as 20, 20 and 5. The max keeps at least
    // one row per group should a table ever have more columns than kValuesPerInsert, since a step
    // of 0 would never end the loop.
    const qsizetype perInsert = std::max(1, kValuesPerInsert / columns);
    for (qsizetype from = 0; from < rows.size(); from += perInsert) {
        const qsizetype count = std::min<qsizetype>(perInsert, rows.size() - from);
        QVariantList values;
        values.reserve(count * columns);
        for (qsizetype i = from; i < from + count; ++i)
            values << rows[i];
        // head is the statement up to VALUES, and its column list must match both columns and the
        // order of values in each row. With no rows the loop does not run and no statement is
        // sent. The caller supplies the transaction.
        db.run(head + QStringLiteral(" VALUES ") + QStringList(count, one).join(QLatin1Char(',')), values);
    }
}

// The list of a paged answer: "data" as a list, or its "items" / "data" / "list".
QList<Json> listOf(const Json &body)
{
    return VornApiClient::extractList(body);
}

// The raw entries of a list answer, objects or not, so rows of the wrong shape can be counted.
const Json &rawList(const Json &body)
{
    // Static because the function returns a reference: the fallback has to outlive the call. In
    // the other cases the reference points into body, so the caller must keep the answer alive
    // while it walks the list.
    static const Json none = Json::array();
    const Json &data = body.is_object() && body.contains("data") ? body["data"] : body;
    if (data.is_array())
        return data;
    if (data.is_object())
        for (const char *key : {"data", "items", "list"})
            if (const Json &l = vjson::at(data, key); l.is_array())
                return l;
    return none;
}

// The cashier's reading of a failed write: a full disk is said plainly.
QString writeError(const std::exception &e)
{
    // SQLite reports a full disk, and a reached page limit, as "database or disk is full", which
    // is what the search for "full" picks out. Any other text is appended to a general write
    // error.
    const QString why = QString::fromStdString(e.what());
    return why.contains(QLatin1String("full"), Qt::CaseInsensitive)
               ? QStringLiteral("磁盘空间不足，离线目录未更新，继续使用上一次的目录")
               : QStringLiteral("离线目录写入失败：") + why;
}

} // namespace

// Which server and store the active set was copied from, and when. An empty storeId means the copy
// was made with no store chosen.
struct VornCatalogueCopy::Identity {
    QString baseUrl;
    std::optional<qint64> storeId;
    QDateTime copiedAt;
};

// Nothing is opened here; the file is opened at the first call of _database(). The connection name
// contains this object's address in hex, so two living copies do not share one named connection.
VornCatalogueCopy::VornCatalogueCopy(QString path, QObject *parent)
    : QObject(parent)
    , _path(path.isEmpty() ? defaultPath() : std::move(path))
    , _connectionName(QStringLiteral("pos_catalogue_%1").arg(quintptr(this), 0, 16))
{
}

VornCatalogueCopy::~VornCatalogueCopy() = default;

QString VornCatalogueCopy::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(kFileName);
}

// Opens the file on first use and brings its layout up to date. _db is assigned only after every
// step has succeeded, so if one throws, the next call starts again from the opening instead of
// using a half-prepared database. Callers must expect a throw from any access.
LocalDatabase &VornCatalogueCopy::_database()
{
    if (_db)
        return *_db;
    std::unique_ptr<LocalDatabase> db = LocalDatabase::openSqlite(_path, _connectionName);
    // A copy can always be made again: speed over durability, but never a torn file.
    db->run(QStringLiteral("PRAGMA journal_mode=WAL"));
    db->run(QStringLiteral("PRAGMA synchronous=NORMAL"));
    const int current = firstValue(db->run(QStringLiteral("PRAGMA user_version"))).toInt();
    // Any difference counts, newer layouts included. A new file reports user_version 0.
    if (current != kSchemaVersion) {
        // Nothing here is the only record of anything: an older layout is dropped and copied again.
        db->run(QStringLiteral("BEGIN"));
        for (const QString &set : kSets)
            for (const char *table : {"products", "product_search", "codes", "categories", "combos", "customers",
                                      "customer_search", "product_grams", "customer_grams"})
                db->run(QStringLiteral("DROP TABLE IF EXISTS %1_%2").arg(set, QLatin1String(table)));
        db->run(QStringLiteral("DROP TABLE IF EXISTS meta"));
        db->run(QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)"));
        // The version is stored in the file and belongs to the transaction, so the drop and the
        // new number take effect together. A process killed in between finds the old number again
        // and repeats the step.
        db->run(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        db->run(QStringLiteral("COMMIT"));
    }
    _db = std::move(db);
    return *_db;
}

void VornCatalogueCopy::setMaxBytesForTest(qint64 bytes)
{
    LocalDatabase &db = _database();
    const qint64 pageSize = firstValue(db.run(QStringLiteral("PRAGMA page_size"))).toLongLong();
    // SQLite limits the file in pages, so bytes are divided down: with pages of 4096 bytes, 100000
    // bytes allow 24. At least one page is asked for, because 0 would not set a limit.
    db.run(QStringLiteral("PRAGMA max_page_count = %1").arg(std::max<qint64>(1, bytes / pageSize)));
}

// An empty string means that no finished copy exists: the row is missing or holds something other
// than a known set. Since the result goes into table names, only the two known prefixes are let
// through.
QString VornCatalogueCopy::_activeSet()
{
    const QVariant v = firstValue(_database().run(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {kActive}));
    const QString set = v.toString();
    return kSets.contains(set) ? set : QString();
}

// Returns nothing both when no set is active and when the database cannot be read, so an
// unreadable file looks to callers like a copy that was never made. Only the second case is
// logged.
std::optional<VornCatalogueCopy::Identity> VornCatalogueCopy::_identity()
{
    try {
        const QString set = _activeSet();
        if (set.isEmpty())
            return std::nullopt;
        Identity id;
        for (const QVariantList &row : _database().run(QStringLiteral("SELECT key, value FROM meta")).rows) {
            const QString key = row.value(0).toString();
            if (key == QLatin1String("base_url"))
                id.baseUrl = row.value(1).toString();
            else if (key == QLatin1String("store_id") && !row.value(1).toString().isEmpty())
                id.storeId = row.value(1).toLongLong();
            else if (key == QLatin1String("copied_at"))
                id.copiedAt = QDateTime::fromMSecsSinceEpoch(row.value(1).toLongLong());
        }
        return id;
    } catch (const std::exception &e) {
        qCWarning(lcVorn) << "catalogue copy unreadable:" << e.what();
        return std::nullopt;
    }
}

std::optional<QDateTime> VornCatalogueCopy::copiedAt(const QString &baseUrl, std::optional<qint64> storeId)
{
    // The optionals are compared as a whole: two empty store ids match, while an empty one and
    // store 7 do not. A copy from another server or store is thus reported as absent.
    const std::optional<Identity> id = _identity();
    if (!id || id->baseUrl != baseUrl || id->storeId != storeId)
        return std::nullopt;
    return id->copiedAt;
}

std::optional<QDateTime> VornCatalogueCopy::copiedAt()
{
    const std::optional<Identity> id = _identity();
    return id ? std::optional(id->copiedAt) : std::nullopt;
}

void VornCatalogueCopy::_dropSet(const QString &set)
{
    LocalDatabase &db = _database();
    for (const char *table : {"products", "product_search", "codes", "categories", "combos", "customers",
                              "customer_search", "product_grams", "customer_grams"})
        db.run(QStringLiteral("DROP TABLE IF EXISTS %1_%2").arg(set, QLatin1String(table)));
}

// Expects the set's tables to be gone, because CREATE TABLE fails on an existing name; copyFrom
// calls _dropSet first. The fts5 tables have content='' and so keep only the index: a match gives
// back a rowid and no text. That is why they are filled with the record's id as rowid and why
// searches go back to the main table for the JSON.
void VornCatalogueCopy::_createSet(const QString &set)
{
    LocalDatabase &db = _database();
    db.run(QStringLiteral("BEGIN"));
    try {
        for (const QString &ddl :
             {QStringLiteral("CREATE TABLE %1_products (id INTEGER PRIMARY KEY, category_id INTEGER, search TEXT, "
                             "json TEXT NOT NULL)"),
              QStringLiteral("CREATE VIRTUAL TABLE %1_product_search USING fts5(text, content='', "
                             "tokenize='trigram')"),
              QStringLiteral("CREATE VIRTUAL TABLE %1_product_grams USING fts5(grams, content='', "
                             "tokenize='unicode61')"),
              QStringLiteral("CREATE VIRTUAL TABLE %1_customer_grams USING fts5(grams, content='', "
                             "tokenize='unicode61')"),
              QStringLiteral("CREATE TABLE %1_codes (code TEXT NOT NULL, product_id INTEGER NOT NULL, variant_id "
                             "INTEGER NOT NULL, unit_name TEXT, unit_rate REAL, kind TEXT)"),
              QStringLiteral("CREATE TABLE %1_categories (pos INTEGER PRIMARY KEY, json TEXT NOT NULL)"),
              QStringLiteral("CREATE TABLE %1_combos (pos INTEGER PRIMARY KEY, json TEXT NOT NULL)"),
              QStringLiteral("CREATE TABLE %1_customers (id INTEGER PRIMARY KEY, search TEXT, json TEXT NOT NULL)"),
              QStringLiteral("CREATE VIRTUAL TABLE %1_customer_search USING fts5(text, content='', "
                             "tokenize='trigram')")})
            db.run(ddl.arg(set));
        db.run(QStringLiteral("COMMIT"));
    } catch (...) {
        // Without the rollback the connection would stay inside the transaction and the next BEGIN
        // would fail. The error then goes on to copyFrom, which reports it.
        db.run(QStringLiteral("ROLLBACK"));
        throw;
    }
}

QCoro::Task<CatalogueCopyReport> VornCatalogueCopy::copyFrom(VornApiClient *api)
{
    CatalogueCopyReport report;
    if (_copying) {
        report.error = QStringLiteral("目录正在更新");
        co_return report;
    }
    QPointer<VornCatalogueCopy> self(this);
    // Set before the first suspension, so a second call made while this one waits for the server
    // is turned away at the check above.
    _copying = true;
    QString set;
    try {
        const QString active = _activeSet();
        // The very first copy fills "a"; after that each copy goes to the set that is not active.
        // With "b" active the target is "a", and reads continue on "b" meanwhile.
        set = active.isEmpty() ? kSets[0] : otherSet(active);
        // Whatever a killed or failed copy left behind goes first.
        _dropSet(set);
        _createSet(set);
    } catch (const std::exception &e) {
        _copying = false;
        report.error = writeError(e);
        qCWarning(lcVorn) << "catalogue copy failed:" << report.error;
        co_return report;
    }
    auto copying = _copy(api, set);
    report = co_await std::move(copying);
    // After the await this object may be gone, so _copying and the signal must not be touched.
    // report is a local of the coroutine and can still be returned.
    if (!self)
        co_return report;
    _copying = false;
    if (!report.ok) {
        qCWarning(lcVorn) << "catalogue copy failed, the previous copy stays:" << report.error;
        try {
            // Frees the space of an unfinished set. A throw is swallowed because the next copyFrom
            // drops its target set again before filling it, and report already holds the first
            // error.
            _dropSet(set);
        } catch (const std::exception &) {
        }
        co_return report;
    }
    // Emitted only after a finished copy and after _copying is cleared, so a slot may ask for
    // another copy straight away.
    Q_EMIT changed();
    co_return report;
}

QCoro::Task<CatalogueCopyReport> VornCatalogueCopy::_copy(VornApiClient *api, QString set)
{
    QPointer<VornCatalogueCopy> self(this);
    CatalogueCopyReport report;
    // Read once at the start, before any suspension: the session can change while pages are
    // loading, and the copy must be labelled with the server and store it began with.
    const QString baseUrl = api->baseUrl();
    const std::optional<qint64> storeId = api->storeId();
    // A failed page ends the copy: a partial catalogue would answer "not found" for what exists.
    const auto fetch = [](VornApiClient *client, QString path, ApiQuery query) -> QCoro::Task<ApiResult> {
        auto call = client->get(std::move(path), std::move(query));
        co_return co_await std::move(call);
    };
    QElapsedTimer total;
    total.start();
    qint64 writingNs = 0;
    // Runs work inside one transaction and adds the time to writingNs, on a throw as well. It
    // never suspends, so no transaction stays open while the next page is being fetched. A throw
    // from work or COMMIT rolls back this page only and ends the copy in the outer catch.
    const auto write = [this, &writingNs](const std::function<void(LocalDatabase &)> &work) {
        QElapsedTimer t;
        t.start();
        const auto done = qScopeGuard([&] { writingNs += t.nsecsElapsed(); });
        LocalDatabase &db = _database();
        db.run(QStringLiteral("BEGIN"));
        try {
            work(db);
            db.run(QStringLiteral("COMMIT"));
        } catch (...) {
            db.run(QStringLiteral("ROLLBACK"));
            throw;
        }
    };
    // Ends the copy before the swap: "active" still names the older set, and reads go on from it.
    const auto failed = [&report](const ApiResult &r) {
        report.error = QStringLiteral("目录复制中断：") + r.error()->userMessage();
        return report;
    };
    try {
        {
            auto call = fetch(api, ApiPaths::categories, {});
            const ApiResult r = co_await std::move(call);
            // The check comes before write, which uses this. The report returned here has ok false
            // and no error text.
            if (!self)
                co_return report;
            if (!r.ok())
                co_return failed(r);
            QList<QVariantList> rows;
            // pos is the list size before the row is added, so it runs 0, 1, 2 and keeps the
            // server's order for _orderedRows.
            for (const Json &c : listOf(r.data()))
                rows << QVariantList{qint64(rows.size()), QString::fromUtf8(vjson::dump(c))};
            write([&](LocalDatabase &db) {
                insertRows(db, QStringLiteral("INSERT INTO %1_categories").arg(set), 2, rows);
            });
        }
        // Counts across pages because pos is the primary key. If the first page holds 30 combos,
        // the second starts at 30; a counter restarted per page would collide at 0.
        int combos = 0;
        for (qint64 page = 1;; ++page) {
            auto call = fetch(api, ApiPaths::productCombos,
                              {{QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("per_page"), QString::number(kComboPage)},
                               {QStringLiteral("page"), QString::number(page)}});
            const ApiResult r = co_await std::move(call);
            if (!self)
                co_return report;
            if (!r.ok())
                co_return failed(r);
            QList<QVariantList> rows;
            for (const Json &c : rawList(r.data()))
                if (c.is_object())
                    rows << QVariantList{combos++, QString::fromUtf8(vjson::dump(c))};
            write(
                [&](LocalDatabase &db) { insertRows(db, QStringLiteral("INSERT INTO %1_combos").arg(set), 2, rows); });
            // Two conditions end the loop: the page number the answer names as last, or a page
            // without usable rows, which stops it should that number be too high.
            if (page >= VornApiClient::extractPagination(r.data()).lastPage || rows.isEmpty())
                break;
        }
        for (qint64 page = 1;; ++page) {
            auto call = fetch(api, ApiPaths::products,
                              {{QStringLiteral("per_page"), QString::number(kProductPage)},
                               {QStringLiteral("page"), QString::number(page)}});
            const ApiResult r = co_await std::move(call);
            if (!self)
                co_return report;
            if (!r.ok())
                co_return failed(r);
            QList<QVariantList> products;
            QList<QVariantList> search;
            QList<QVariantList> codes;
            QList<QVariantList> grams;
            const Json &list = rawList(r.data());
            for (const Json &p : list) {
                // A row of the wrong shape is counted and left out, and the rest of the page is
                // still copied.
                if (!wellShaped(p)) {
                    ++report.skipped;
                    continue;
                }
                const qint64 id = jsonInt(vjson::at(p, "id"));
                QStringList words;
                for (const char *key : {"name", "product_code", "sku"})
                    addSearchText(words, vjson::at(p, key));
                // Each code does double duty: it joins the searchable words, so typing part of a
                // barcode finds the product, and it becomes a row for the exact lookup in byCode.
                for (const Code &c : codesOf(p)) {
                    words << c.code;
                    codes << QVariantList{c.code,      id,
                                          c.variantId, c.unitName ? QVariant(*c.unitName) : QVariant(),
                                          c.unitRate,  QString::fromLatin1(c.kind)};
                }
                const QString text = words.join(QLatin1Char(' '));
                // A product without a category is stored under 0. The text is lower-cased here
                // because the LIKE fallback compares it with a lower-cased term; the trigram index
                // folds case by itself, so it receives the text as it is.
                products << QVariantList{id, jsonIntOrNull(vjson::at(p, "category_id")).value_or(0), text.toLower(),
                                         QString::fromUtf8(vjson::dump(p))};
                search << QVariantList{id, text};
                // Only the name goes into the short index. A two-character term therefore finds
                // products by name, while three characters or more also reach codes and sku.
                grams << QVariantList{id, gramsOf(textOr(vjson::at(p, "name"), QString()))};
            }
            report.products += int(products.size());
            // The four tables of one page are written in one transaction, so they succeed or fail
            // together.
            write([&](LocalDatabase &db) {
                // INSERT OR REPLACE: a row repeated across pages (the list moved while paging) is kept once.
                insertRows(db, QStringLiteral("INSERT OR REPLACE INTO %1_products").arg(set), 4, products);
                insertRows(db, QStringLiteral("INSERT INTO %1_product_search(rowid, text)").arg(set), 2, search);
                insertRows(db, QStringLiteral("INSERT INTO %1_codes").arg(set), 6, codes);
                insertRows(db, QStringLiteral("INSERT INTO %1_product_grams(rowid, grams)").arg(set), 2, grams);
            });
            // Tests the raw list and not the accepted rows: a page whose rows were all skipped
            // does not end the copy early.
            if (page >= VornApiClient::extractPagination(r.data()).lastPage || list.empty())
                break;
        }
        if (report.skipped > 0)
            qCWarning(lcVorn) << "catalogue copy: skipped" << report.skipped << "product rows of the wrong shape";
        for (qint64 page = 1;; ++page) {
            auto call = fetch(api, ApiPaths::posCustomers,
                              {{QStringLiteral("limit"), QString::number(kCustomerPage)},
                               {QStringLiteral("page"), QString::number(page)}});
            const ApiResult r = co_await std::move(call);
            if (!self)
                co_return report;
            if (!r.ok())
                co_return failed(r);
            QList<QVariantList> rows;
            QList<QVariantList> search;
            QList<QVariantList> grams;
            const Json &list = rawList(r.data());
            for (const Json &c : list) {
                // Entries without a positive id are dropped without being counted in skipped,
                // which covers products only. The id is needed as primary key and as rowid of both
                // indexes.
                const std::optional<qint64> id = c.is_object() ? jsonIntOrNull(vjson::at(c, "id")) : std::nullopt;
                if (!id || *id <= 0)
                    continue;
                QStringList words;
                for (const char *key : {"name", "phone", "member_no"})
                    addSearchText(words, vjson::at(c, key));
                const QString text = words.join(QLatin1Char(' '));
                rows << QVariantList{*id, text.toLower(), QString::fromUtf8(vjson::dump(c))};
                search << QVariantList{*id, text};
                // Unlike products, the short index covers the whole text, so two digits of a phone
                // or member number also find the customer.
                grams << QVariantList{*id, gramsOf(text)};
            }
            report.customers += int(rows.size());
            write([&](LocalDatabase &db) {
                insertRows(db, QStringLiteral("INSERT OR REPLACE INTO %1_customers").arg(set), 3, rows);
                insertRows(db, QStringLiteral("INSERT INTO %1_customer_search(rowid, text)").arg(set), 2, search);
                insertRows(db, QStringLiteral("INSERT INTO %1_customer_grams(rowid, grams)").arg(set), 2, grams);
            });
            // A page shorter than asked for is the last one.
            if (qsizetype(list.size()) < kCustomerPage)
                break;
        }
        write([&](LocalDatabase &db) {
            // The indexes are built after all rows are in, which costs less than updating them
            // with each insert. They share the transaction with the swap, so a set does not become
            // active without them.
            db.run(QStringLiteral("CREATE INDEX %1_codes_by_code ON %1_codes(code, product_id)").arg(set));
            db.run(QStringLiteral("CREATE INDEX %1_products_by_category ON %1_products(category_id, id)").arg(set));
            // The swap: one transaction moves every reader to the new copy.
            const QDateTime now = QDateTime::currentDateTime();
            // All the labels change together with "active". Written separately, a crash in between
            // could leave one store's data labelled as another's. An absent store is saved as an
            // empty string, which _identity reads back as none.
            for (const auto &[key, value] :
                 {std::pair{kActive, QVariant(set)},
                  {QStringLiteral("base_url"), QVariant(baseUrl)},
                  {QStringLiteral("store_id"), storeId ? QVariant(QString::number(*storeId)) : QVariant(QString())},
                  {QStringLiteral("copied_at"), QVariant(now.toMSecsSinceEpoch())},
                  {QStringLiteral("skipped"), QVariant(report.skipped)}})
                db.run(QStringLiteral("INSERT OR REPLACE INTO meta VALUES (?, ?)"), {key, value});
        });
        // The old copy's space is reused by the next one.
        _dropSet(otherSet(set));
        report.ok = true;
        qCDebug(lcVorn) << "catalogue copy took" << total.elapsed() << "ms," << writingNs / 1000000
                        << "ms of it writing";
    } catch (const std::exception &e) {
        report.error = writeError(e);
    }
    co_return report;
}

// Sets up the two triggers: a repeating timer for regular refreshes and a single-shot one for the
// first copy after a sign-in or a change of store. A given clock replaces the system one, which
// lets the timers run on a time source the caller controls. session is used without a null check
// and must be given.
void VornCatalogueCopy::follow(VornApiClient *api, VornSession *session, VornClock *clock)
{
    _api = api;
    _session = session;
    VornClock *c = clock ? clock : &VornClock::system();
    // Timers from an earlier call are removed first, or they would keep firing beside the new
    // ones. Deleting null does nothing.
    delete _timer;
    delete _soon;
    _timer = c->createTimer(this);
    connect(_timer, &VornClockTimer::timeout, this, &VornCatalogueCopy::requestCopy);
    _timer->start(kInterval);
    _soon = c->createTimer(this);
    _soon->setSingleShot(true);
    connect(_soon, &VornClockTimer::timeout, this, &VornCatalogueCopy::requestCopy);
    const auto onSession = [this] {
        if (!_session->isLoggedIn()) {
            // Forgetting the key makes the next sign-in count as new, even at the same store.
            _followedKey.clear();
            return;
        }
        // A new sign-in, another store or another server: copy now.
        const QString key =
            _api->baseUrl() + QLatin1Char('#') + (_api->storeId() ? QString::number(*_api->storeId()) : QString());
        // The session's signal can come for changes that do not concern the catalogue. For store 7
        // the key is the base URL followed by "#7"; as long as that stays the same, no copy is
        // scheduled.
        if (key == _followedKey)
            return;
        _followedKey = key;
        _soon->start(kFirstCopyDelay);
    };
    connect(session, &VornSession::changed, this, onSession);
    // Called once by hand, because a session that is already signed in may not send a signal soon.
    onSession();
}

// The common entry for the timers and for noteServer. Signed out, it does nothing. While a copy
// runs it only sets _again, and the loop in _copyNow then starts one more, so five requests during
// one copy cost a single extra copy and not five.
void VornCatalogueCopy::requestCopy()
{
    if (!_api || (_session && !_session->isLoggedIn()))
        return;
    if (_copying) {
        _again = true;
        return;
    }
    // The returned task is dropped on purpose: QCoro starts the coroutine at once, and it runs on
    // without its handle.
    _copyNow();
}

// Reacts to the change from down to up only. Repeated failures just keep the flag set, and an
// answer with no failure noted before it does nothing, so ordinary traffic does not start copies.
void VornCatalogueCopy::noteServer(bool answered)
{
    if (!answered) {
        _serverDown = true;
        return;
    }
    if (!_serverDown)
        return;
    _serverDown = false;
    requestCopy();
}

QCoro::Task<> VornCatalogueCopy::_copyNow()
{
    QPointer<VornCatalogueCopy> self(this);
    do {
        // Cleared before the copy starts, so a request that arrives during it is seen by the loop
        // condition.
        _again = false;
        auto copying = copyFrom(_api);
        const CatalogueCopyReport report = co_await std::move(copying);
        // The loop condition reads a member, so a destroyed object has to end the coroutine here.
        if (!self)
            co_return;
        if (report.ok)
            qCDebug(lcVorn) << "catalogue copied:" << report.products << "products," << report.customers << "customers";
    } while (_again);
}

// Chooses the search by the trimmed term: "cola" uses the trigram index, "co" the short index, "-"
// a LIKE scan, and an empty term adds no filter. With no active set the list is empty. A read
// error is logged, and the rows parsed up to then are returned.
QList<Json> VornCatalogueCopy::products(const CatalogueProductQuery &query)
{
    QList<Json> out;
    try {
        const QString set = _activeSet();
        if (set.isEmpty())
            return out;
        const QString term = query.search.trimmed();
        // Category 0 stands for all: the first half of the WHERE condition is then true for every
        // row. The value is bound twice because the condition has two placeholders.
        const qint64 category = query.categoryId.value_or(0);
        QString sql = QStringLiteral("SELECT json FROM %1_products WHERE (? = 0 OR category_id = ?) ").arg(set);
        QVariantList values{category, category};
        if (indexable(term)) {
            // arg() replaces every %1 with the set name, which comes from the fixed pair. The
            // typed term is only ever bound as a value and does not enter the SQL text.
            sql += QStringLiteral("AND id IN (SELECT rowid FROM %1_product_search WHERE %1_product_search MATCH ?) ")
                       .arg(set);
            values << ftsPhrase(term);
        } else if (shortIndexable(term)) {
            sql += QStringLiteral("AND id IN (SELECT rowid FROM %1_product_grams WHERE %1_product_grams MATCH ?) ")
                       .arg(set);
            values << ftsPhrase(term.toLower());
        } else if (!term.isEmpty()) {
            sql += QStringLiteral("AND search LIKE ? ESCAPE '\\' ");
            values << likeContains(term.toLower());
        }
        // A limit of 0 or less becomes 1; SQLite would read a negative LIMIT as no limit at all.
        sql += QStringLiteral("ORDER BY id LIMIT %1").arg(std::max(1, query.limit));
        for (const QVariantList &row : _database().run(sql, values).rows)
            out << vjson::parse(row.value(0).toString());
    } catch (const std::exception &e) {
        qCWarning(lcVorn) << "catalogue copy read failed:" << e.what();
    }
    return out;
}

// Shared by categories and combos, whose pos column holds the order in which the server listed
// them. Without an active set, or on a read error before the first row, the list is empty.
QList<Json> VornCatalogueCopy::_orderedRows(const QString &table)
{
    QList<Json> out;
    try {
        if (const QString set = _activeSet(); !set.isEmpty())
            for (const QVariantList &row :
                 _database().run(QStringLiteral("SELECT json FROM %1_%2 ORDER BY pos").arg(set, table)).rows)
                out << vjson::parse(row.value(0).toString());
    } catch (const std::exception &e) {
        qCWarning(lcVorn) << "catalogue copy read failed:" << e.what();
    }
    return out;
}

QList<Json> VornCatalogueCopy::categories()
{
    return _orderedRows(QStringLiteral("categories"));
}

QList<Json> VornCatalogueCopy::combos()
{
    return _orderedRows(QStringLiteral("combos"));
}

// Uses the same three search routes as products(), without a category. An empty search lists
// customers by id up to the limit.
QList<Json> VornCatalogueCopy::customers(const QString &search, int limit)
{
    QList<Json> out;
    try {
        const QString set = _activeSet();
        if (set.isEmpty())
            return out;
        const QString term = search.trimmed();
        QString sql = QStringLiteral("SELECT json FROM %1_customers ").arg(set);
        QVariantList values;
        if (indexable(term)) {
            sql +=
                QStringLiteral("WHERE id IN (SELECT rowid FROM %1_customer_search WHERE %1_customer_search MATCH ?) ")
                    .arg(set);
            values << ftsPhrase(term);
        } else if (shortIndexable(term)) {
            sql += QStringLiteral("WHERE id IN (SELECT rowid FROM %1_customer_grams WHERE %1_customer_grams MATCH ?) ")
                       .arg(set);
            values << ftsPhrase(term.toLower());
        } else if (!term.isEmpty()) {
            sql += QStringLiteral("WHERE search LIKE ? ESCAPE '\\' ");
            values << likeContains(term.toLower());
        }
        sql += QStringLiteral("ORDER BY id LIMIT %1").arg(std::max(1, limit));
        for (const QVariantList &row : _database().run(sql, values).rows)
            out << vjson::parse(row.value(0).toString());
    } catch (const std::exception &e) {
        qCWarning(lcVorn) << "catalogue copy read failed:" << e.what();
    }
    return out;
}

// Two kinds of "nothing" must be kept apart: nullopt means the copy cannot answer (no active set,
// a blank code or a read error), while noMatch() means the copy was searched and does not hold the
// code.
std::optional<VornScanHit> VornCatalogueCopy::byCode(const QString &code)
{
    try {
        const QString set = _activeSet();
        const QString trimmed = code.trimmed();
        if (set.isEmpty() || trimmed.isEmpty())
            return std::nullopt;
        // The match is exact and respects case, unlike the text searches. Sorting by product id
        // and then rowid makes the answer repeatable: if products 4 and 9 share a code, 4 answers
        // each time. The further rows, up to eight, serve only to detect such sharing for the log.
        const LocalDatabase::Result found = _database().run(
            QStringLiteral(
                "SELECT c.product_id, c.variant_id, c.unit_name, c.unit_rate, c.kind, p.json FROM %1_codes c "
                "JOIN %1_products p ON p.id = c.product_id WHERE c.code = ? ORDER BY c.product_id, c.rowid "
                "LIMIT 8")
                .arg(set),
            {trimmed});
        if (found.rows.isEmpty())
            return VornScanHit::noMatch();
        const QVariantList &first = found.rows.first();
        for (const QVariantList &other : found.rows) {
            // Several rows of the same product are normal, for instance a barcode equal to the
            // product code, so only a different product id is logged, and just the first one.
            if (other.value(0).toLongLong() != first.value(0).toLongLong()) {
                qCWarning(lcVorn).noquote()
                    << "catalogue copy: code" << trimmed << "is shared by products" << first.value(0).toLongLong()
                    << "and" << other.value(0).toLongLong() << "- answering" << first.value(0).toLongLong();
                break;
            }
        }
        // The row is put together as an answer object, so fromAnswer does the parsing and the hit
        // needs no second way of being built.
        Json answer = Json::object();
        answer["matched"] = true;
        answer["kind"] = first.value(4).toString().toStdString();
        answer["product"] = vjson::parse(first.value(5).toString());
        answer["unit_rate"] = first.value(3).toDouble();
        if (!first.value(2).isNull())
            answer["unit_name"] = first.value(2).toString().toStdString();
        // 0 marks a code of the product itself, and then neither variant_id nor variant is set.
        // For a positive id the variant is looked up in the product's own JSON; if it is not
        // listed there, the answer carries the id alone.
        if (const qint64 variantId = first.value(1).toLongLong(); variantId > 0) {
            answer["variant_id"] = variantId;
            for (const Json &v : vjson::at(answer["product"], "variants"))
                if (v.is_object() && jsonInt(vjson::at(v, "id")) == variantId)
                    answer["variant"] = v;
        }
        return VornScanHit::fromAnswer(answer);
    } catch (const std::exception &e) {
        qCWarning(lcVorn) << "catalogue copy read failed:" << e.what();
        return std::nullopt;
    }
}
