/*
 * Keeps a copy of the server's categories, combos, products and members in a local SQLite file and
 * answers searches and code look-ups from it. The file has two sets of tables, a and b: the meta
 * table names the one readers use, and a copy fills the other. follow decides when to copy, and
 * copyFrom runs one copy at a time. Pages are fetched on the caller's thread while a
 * CatalogueWriter stores them on its own thread, in the order the work was posted. A last
 * transaction points meta at the new set, so a copy that fails before it leaves readers on the old
 * one.
 */
#include "core/catalogue/vorn_catalogue_copy.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/catalogue/vorn_barcode_api.h"
#include "core/session/vorn_session.h"
#include "core/util/async.h"
#include "core/util/clock.h"
#include "core/util/json_num.h"
#include "core/util/record_fields.h"
#include "platform/local_database.h"
#include "platform/log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>

using namespace record_fields;

namespace {

// The key in meta whose value, a or b, names the set that readers use.
const QString kActive = QStringLiteral("active");
const QStringList kSets = {QStringLiteral("a"), QStringLiteral("b")};
QString otherSet(const QString &set)
{
    return set == kSets[0] ? kSets[1] : kSets[0];
}

// No row gives an empty QVariant, which the callers' conversions turn into an empty string or 0. A
// meta table without an active set is read that way as having none.
QVariant firstValue(const LocalDatabase::Result &r)
{
    return r.rows.isEmpty() || r.rows.first().isEmpty() ? QVariant() : r.rows.first().first();
}

// What a search matches against: the name and every code, lower-cased as LIKE and the index compare.
void addSearchText(QStringList &into, const Json &value)
{
    // Blank values add nothing, so the joined text holds no empty words.
    if (const std::optional<QString> t = scalarText(value); t && !t->trimmed().isEmpty())
        into << t->trimmed();
}

// A trigram index finds substrings of three characters or more. Shorter terms are found through a
// second index whose tokens are every character and every pair of neighbours of the searched words.
bool indexable(const QString &term)
{
    // The trigram tokenizer makes no token from fewer than three characters, so a MATCH on "ab"
    // there would find nothing. The searches send such terms to the grams index or to LIKE.
    return term.size() >= 3;
}

// Accepts one or two letters or digits, the shapes gramsOf stores as tokens. A term such as "5%"
// is refused because gramsOf leaves punctuation out, and the search then uses LIKE.
bool shortIndexable(const QString &term)
{
    return !term.isEmpty() && term.size() < 3 &&
           std::all_of(term.begin(), term.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Writes out the tokens for the short-term index, separated by spaces. "Ab c" gives "a ab b c":
// the space yields no token and also keeps b and c from forming a pair. "aa" gives "a aa", as the
// second a is a duplicate.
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

// Makes the term one quoted FTS5 string, so that words such as OR, or signs such as * and -, are
// searched for as text and not read as query syntax. A quote inside is doubled: 5" pan becomes
// "5"" pan".
QString ftsPhrase(const QString &term)
{
    QString quoted = term;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Builds a pattern for LIKE with ESCAPE '\', in which the term's own wildcards count as plain
// characters: "5%" becomes "%5\%%".
QString likeContains(const QString &term)
{
    QString escaped = term;
    // The backslash has to be doubled first. Done later, it would also double the backslashes just
    // put before % and _, and these would work as wildcards again.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// One code that leads to a product. variantId 0 means the code names no variant, and byCode relies
// on that. kind points at a string literal, so nothing has to free it.
struct Code {
    QString code;
    qint64 variantId = 0;
    std::optional<QString> unitName;
    double unitRate = 1;
    const char *kind = "barcode";
};

// variantId is the owner used when a package names none: 0 for the product's own list, the
// variant's id for a variant's list. A package without a barcode is passed over, since no scan
// could reach it, and one without a unit_rate counts as 1.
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
    // The order of this list has an effect later. The codes are inserted in this order, and byCode
    // takes the earliest row within a product. If a product and one of its variants carry the same
    // barcode, the product's own entry answers and no variant is named.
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
    // The id becomes the primary key and also the rowid of the full-text entries, which is the one
    // link from a search result back to the row.
    const std::optional<qint64> id = jsonIntOrNull(vjson::at(row, "id"));
    if (!id || *id <= 0)
        return false;
    // A null name passes, because the product can still be found by its codes.
    const Json &name = vjson::at(row, "name");
    if (!name.is_null() && !name.is_string())
        return false;
    for (const char *key : {"variants", "packages"})
        if (const Json &list = vjson::at(row, key); !list.is_null() && !list.is_array())
            return false;
    return true;
}

// Inserts rows through one statement prepared once (Qt's driver makes a statement of many rows cost
// more per value than one of a single row run again).
void insertRows(LocalDatabase &db, const QString &head, int columns, const QList<QVariantList> &rows)
{
    // With head "INSERT INTO a_codes" and columns 6 the statement ends in VALUES (?,?,?,?,?,?).
    // Each inner list must hold exactly that many values, in the order of the table's columns or
    // of those named in head.
    db.runEach(head + QStringLiteral(" VALUES (") + QStringList(columns, QStringLiteral("?")).join(QLatin1Char(',')) +
                   QLatin1Char(')'),
               rows);
}

// The list of a paged answer: "data" as a list, or its "items" / "data" / "list".
QList<Json> listOf(const Json &body)
{
    return VornApiClient::extractList(body);
}

// The raw entries of a list answer, objects or not, so rows of the wrong shape can be counted.
const Json &rawList(const Json &body)
{
    // The result is a reference, either into body or to this static empty list, so body must
    // outlive its use.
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

const QString kSwitched = QStringLiteral("门店或服务器已切换，目录重新复制");

// The cashier's reading of a failed write: a full disk is said plainly.
QString writeError(const QString &why)
{
    // SQLite words this error as "database or disk is full". The same error comes up when the
    // limit set by setMaxBytes is reached.
    return why.contains(QLatin1String("full"), Qt::CaseInsensitive)
               ? QStringLiteral("磁盘空间不足，离线目录未更新，继续使用上一次的目录")
               : QStringLiteral("离线目录写入失败：") + why;
}

// The tables of one set, and which of them are full-text indexes.
const std::array<const char *, 9> kTables = {"products",  "product_search",  "codes",         "categories",    "combos",
                                             "customers", "customer_search", "product_grams", "customer_grams"};

// The kind is told by the end of the name, so a new full-text table must end in _search or _grams
// for emptySet to clear it in the right way.
bool fullText(const char *table)
{
    return QLatin1String(table).endsWith(QLatin1String("_search")) ||
           QLatin1String(table).endsWith(QLatin1String("_grams"));
}

// The set's tables and indexes, made when missing (a first copy, or a file of an older build).
void createSet(LocalDatabase &db, const QString &set)
{
    // With content='' the full-text tables hold the index but not the text. A query can get just
    // the rowid from them, which is why the searches select rowid there and read the json from the
    // plain table with that id.
    for (const QString &ddl :
         {QStringLiteral("CREATE TABLE IF NOT EXISTS %1_products (id INTEGER PRIMARY KEY, category_id INTEGER, "
                         "search TEXT, json TEXT NOT NULL)"),
          QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1_product_search USING fts5(text, content='', "
                         "tokenize='trigram')"),
          QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1_product_grams USING fts5(grams, content='', "
                         "tokenize='unicode61')"),
          QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1_customer_grams USING fts5(grams, content='', "
                         "tokenize='unicode61')"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS %1_codes (code TEXT NOT NULL, product_id INTEGER NOT NULL, "
                         "variant_id INTEGER NOT NULL, unit_name TEXT, unit_rate REAL, kind TEXT)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS %1_categories (pos INTEGER PRIMARY KEY, json TEXT NOT NULL)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS %1_combos (pos INTEGER PRIMARY KEY, json TEXT NOT NULL)"),
          QStringLiteral("CREATE TABLE IF NOT EXISTS %1_customers (id INTEGER PRIMARY KEY, search TEXT, json TEXT "
                         "NOT NULL)"),
          QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1_customer_search USING fts5(text, content='', "
                         "tokenize='trigram')"),
          // Kept up while the rows go in: the writer's thread has the time, and the swap need not wait
          // for an index to be built.
          QStringLiteral("CREATE INDEX IF NOT EXISTS %1_codes_by_code ON %1_codes(code, product_id)"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS %1_products_by_category ON %1_products(category_id, id)")})
        db.run(ddl.arg(set));
}

// Empties the set's tables that exist; they stay for the next copy, so no copy makes them again.
void emptySet(LocalDatabase &db, const QString &set)
{
    // A set may not exist yet. After the very first copy, which goes into a, the clean-up of b
    // finds no tables and must not fail on them.
    QSet<QString> present;
    for (const QVariantList &row : db.run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")).rows)
        present.insert(row.value(0).toString());
    for (const char *table : kTables) {
        const QString name = set + QLatin1Char('_') + QLatin1String(table);
        if (!present.contains(name))
            continue;
        // A full-text table without content does not take a plain DELETE. FTS5 has the delete-all
        // command for it, written as an insert into the column that bears the table's own name.
        db.run(fullText(table) ? QStringLiteral("INSERT INTO %1(%1) VALUES('delete-all')").arg(name)
                               : QStringLiteral("DELETE FROM %1").arg(name));
    }
}

// A member row the copy can answer with: an object with a positive id and a text name.
bool wellShapedCustomer(const Json &row)
{
    if (!row.is_object())
        return false;
    const std::optional<qint64> id = jsonIntOrNull(vjson::at(row, "id"));
    if (!id || *id <= 0)
        return false;
    const Json &name = vjson::at(row, "name");
    return name.is_null() || name.is_string();
}

} // namespace

// What the pages of one copy added up to, kept by the writer's thread.
struct CatalogueTally {
    int products = 0;
    int customers = 0;
    int skipped = 0;
    int skippedCustomers = 0;
    // Besides being a count, this is the position the next combo gets, so it has to run on from
    // page to page.
    int combos = 0;
    // Time spent in transact, failed work included.
    qint64 writingNs = 0;
};

namespace {

using Tally = CatalogueTally;

void writeCategories(LocalDatabase &db, const QString &set, const Json &body)
{
    // The position is the index in the answer, 0, 1, 2 and so on, so that _orderedRows gives the
    // categories back in the server's order. The count starts at 0 on each call, which fits a list
    // that comes in one page.
    QList<QVariantList> rows;
    for (const Json &c : listOf(body))
        rows << QVariantList{qint64(rows.size()), QString::fromUtf8(vjson::dump(c))};
    insertRows(db, QStringLiteral("INSERT INTO %1_categories").arg(set), 2, rows);
}

void writeCombos(LocalDatabase &db, const QString &set, const Json &body, Tally &tally)
{
    // Positions go on across pages through tally.combos: if the first page holds three combos they
    // take 0 to 2, and the next page starts at 3. Starting again at 0 would break the primary key.
    QList<QVariantList> rows;
    for (const Json &c : rawList(body))
        if (c.is_object())
            rows << QVariantList{tally.combos++, QString::fromUtf8(vjson::dump(c))};
    insertRows(db, QStringLiteral("INSERT INTO %1_combos").arg(set), 2, rows);
}

// Stores one page of products in four tables: the row itself, its trigram text, its codes and its
// short-term tokens. All are gathered first and then inserted, so each table needs one prepared
// statement per page. Rows of the wrong shape are counted and left out, and do not fail the copy.
void writeProducts(LocalDatabase &db, const QString &set, const Json &body, Tally &tally)
{
    QList<QVariantList> products;
    QList<QVariantList> search;
    QList<QVariantList> codes;
    QList<QVariantList> grams;
    for (const Json &p : rawList(body)) {
        if (!wellShaped(p)) {
            ++tally.skipped;
            continue;
        }
        const qint64 id = jsonInt(vjson::at(p, "id"));
        QStringList words;
        for (const char *key : {"name", "product_code", "sku"})
            addSearchText(words, vjson::at(p, key));
        // Codes go both into the searched words and into the codes table, so a typed part of a
        // barcode finds the product in a search, while byCode needs the whole code.
        for (const Code &c : codesOf(p)) {
            words << c.code;
            codes << QVariantList{c.code,      id,
                                  c.variantId, c.unitName ? QVariant(*c.unitName) : QVariant(),
                                  c.unitRate,  QString::fromLatin1(c.kind)};
        }
        const QString text = words.join(QLatin1Char(' '));
        // The lower-cased text serves the LIKE search, which gets a lower-cased term. SQLite's own
        // LIKE ignores case for ASCII letters only. A product without a category is stored under
        // 0.
        products << QVariantList{id, jsonIntOrNull(vjson::at(p, "category_id")).value_or(0), text.toLower(),
                                 QString::fromUtf8(vjson::dump(p))};
        // The text keeps its case here, because the trigram tokenizer ignores case by default.
        search << QVariantList{id, text};
        // The tokens come from the name alone, so a search for one or two letters or digits looks
        // at names and not at codes.
        grams << QVariantList{id, gramsOf(textOr(vjson::at(p, "name"), QString()))};
    }
    tally.products += int(products.size());
    // INSERT OR REPLACE: a row repeated across pages (the list moved while paging) is kept once.
    insertRows(db, QStringLiteral("INSERT OR REPLACE INTO %1_products").arg(set), 4, products);
    insertRows(db, QStringLiteral("INSERT INTO %1_product_search(rowid, text)").arg(set), 2, search);
    insertRows(db, QStringLiteral("INSERT INTO %1_codes").arg(set), 6, codes);
    insertRows(db, QStringLiteral("INSERT INTO %1_product_grams(rowid, grams)").arg(set), 2, grams);
}

// Works as writeProducts does, for members, who have no codes table.
void writeCustomers(LocalDatabase &db, const QString &set, const Json &body, Tally &tally)
{
    QList<QVariantList> rows;
    QList<QVariantList> search;
    QList<QVariantList> grams;
    for (const Json &c : rawList(body)) {
        if (!wellShapedCustomer(c)) {
            ++tally.skippedCustomers;
            continue;
        }
        const qint64 id = jsonInt(vjson::at(c, "id"));
        QStringList words;
        for (const char *key : {"name", "phone", "member_no"})
            addSearchText(words, vjson::at(c, key));
        const QString text = words.join(QLatin1Char(' '));
        rows << QVariantList{id, text.toLower(), QString::fromUtf8(vjson::dump(c))};
        search << QVariantList{id, text};
        // Tokens are made from the whole text, so one or two digits also find a member by phone or
        // member_no, unlike the short search for products.
        grams << QVariantList{id, gramsOf(text)};
    }
    tally.customers += int(rows.size());
    insertRows(db, QStringLiteral("INSERT OR REPLACE INTO %1_customers").arg(set), 3, rows);
    insertRows(db, QStringLiteral("INSERT INTO %1_customer_search(rowid, text)").arg(set), 2, search);
    insertRows(db, QStringLiteral("INSERT INTO %1_customer_grams(rowid, grams)").arg(set), 2, grams);
}

// path and query are taken by value because a coroutine keeps its own copies of such parameters. A
// reference to a caller's temporary would be dangling once the coroutine resumes.
QCoro::Task<ApiResult> fetchPage(VornApiClient *api, QString path, ApiQuery query)
{
    auto call = api->get(std::move(path), std::move(query));
    co_return co_await std::move(call);
}

// Adds the page size under the list's own name for it, and the page number, to the fixed part.
// fixed is a copy, so the caller's query can be used again for the next page.
ApiQuery pageQuery(ApiQuery fixed, const QString &sizeKey, int size, qint64 page)
{
    fixed << qMakePair(sizeKey, QString::number(size)) << qMakePair(QStringLiteral("page"), QString::number(page));
    return fixed;
}

} // namespace

// The copy's second connection, on a thread of its own: every write of a copy happens here.
class CatalogueWriter final : public QObject {
public:
    // Runs on the thread that calls _post, so it just notes the names and opens nothing.
    CatalogueWriter(QString path, QString connectionName)
        : _path(std::move(path))
        , _connectionName(std::move(connectionName))
    {
    }

    // Opens the connection on first use, which happens inside posted work and so on the writer's
    // thread. Qt's SQL connections may be used only from the thread that made them.
    LocalDatabase &db()
    {
        if (!_db) {
            _db = LocalDatabase::openSqlite(_path, _connectionName);
            _db->run(QStringLiteral("PRAGMA synchronous=NORMAL"));
            // A reader on the screen's connection never holds the writer up for long.
            _db->run(QStringLiteral("PRAGMA busy_timeout=5000"));
            if (_maxBytes > 0)
                _applyMaxBytes();
        }
        return *_db;
    }

    // Runs work between BEGIN and COMMIT, and returns nothing on success or the error's text on
    // failure. Opening the file is part of the attempt, so a file that cannot be opened is
    // reported the same way. The tally is not rolled back with the tables.
    std::optional<QString> transact(const std::function<void(LocalDatabase &, CatalogueTally &)> &work)
    {
        QElapsedTimer t;
        t.start();
        // The guard adds the time on each way out. It runs after work, so the time of the first
        // piece of work of a copy still counts although that work resets the tally.
        const auto done = qScopeGuard([&] { tally.writingNs += t.nsecsElapsed(); });
        try {
            LocalDatabase &d = db();
            d.run(QStringLiteral("BEGIN"));
            try {
                work(d, tally);
                // COMMIT stands inside the inner try because it can fail too, and the transaction
                // must then be rolled back before the connection is used again.
                d.run(QStringLiteral("COMMIT"));
            } catch (...) {
                d.run(QStringLiteral("ROLLBACK"));
                throw;
            }
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return std::nullopt;
    }

    // Before the file is open the limit is just kept, and db() applies it on opening.
    void setMaxBytes(qint64 bytes)
    {
        _maxBytes = bytes;
        if (_db)
            _applyMaxBytes();
    }

    // Must run on the writer's thread, like all use of the connection; the destructor posts it for
    // that reason.
    void close() { _db.reset(); }

    // This copy's figures so far; reset when a copy begins.
    CatalogueTally tally;

private:
    void _applyMaxBytes()
    {
        // The limit is set in whole pages: 40960 bytes with pages of 4096 make 10. Less than one
        // page is raised to 1. SQLite keeps this limit per connection, so it does not bind the
        // reader's.
        const qint64 pageSize = firstValue(_db->run(QStringLiteral("PRAGMA page_size"))).toLongLong();
        _db->run(QStringLiteral("PRAGMA max_page_count = %1").arg(std::max<qint64>(1, _maxBytes / pageSize)));
    }

    QString _path;
    QString _connectionName;
    std::unique_ptr<LocalDatabase> _db;
    qint64 _maxBytes = 0;
};

// Whose data the active set holds and when it was copied, as read from meta. No storeId means the
// copy was made without a store.
struct VornCatalogueCopy::Identity {
    QString baseUrl;
    std::optional<qint64> storeId;
    QDateTime copiedAt;
};

// One copy under way: where it goes, whose it is, and how it went.
struct VornCatalogueCopy::Run {
    // A Run lives in copyFrom's frame and is passed by reference to _copy, _pages and _settle,
    // which copyFrom waits for. baseUrl and storeId are noted at the start, so that switched() can
    // compare them with the client's present ones.
    VornApiClient *api = nullptr;
    QString set;
    QString baseUrl;
    std::optional<qint64> storeId;
    CatalogueCopyReport report;
    bool stopped = false;
    // The last work handed to the writer, not yet seen through.
    std::optional<QCoro::Task<std::optional<QString>>> writing;

    // The client now speaks for another store or server: what is copied so far is not this copy's.
    bool switched() const { return api->baseUrl() != baseUrl || api->storeId() != storeId; }
    // The first failure is the one reported; later ones, often just its results, do not replace
    // its text.
    void fail(QString error)
    {
        if (!stopped)
            report.error = std::move(error);
        stopped = true;
    }
};

// One paged list: how to ask for a page, whether it was the last, and how to store it.
struct VornCatalogueCopy::Pages {
    QString path;
    std::function<ApiQuery(qint64 page)> query;
    // Tells from the answer and the page number whether the list ends here. It may throw on an
    // answer it cannot read, and _pages then ends the copy.
    std::function<bool(const Json &body, qint64 page)> last;
    std::function<void(LocalDatabase &, const QString &set, const Json &body, Tally &tally)> store;
};

// The object's address, in hex, goes into the connection name, so two copies alive at once do not
// share a connection.
VornCatalogueCopy::VornCatalogueCopy(QString path, QObject *parent)
    : QObject(parent)
    , _path(path.isEmpty() ? defaultPath() : std::move(path))
    , _connectionName(QStringLiteral("pos_catalogue_%1").arg(quintptr(this), 0, 16))
{
}

VornCatalogueCopy::~VornCatalogueCopy()
{
    // There is a thread only if something was posted. The closing work queues behind all earlier
    // work, so wait() blocks until the writes already posted are done. The writer may be deleted
    // from here because its thread has ended by then.
    if (_thread) {
        // Work already posted runs to its end; the connection closes on its own thread.
        _post([](CatalogueWriter &writer) {
            writer.close();
            QThread::currentThread()->quit();
        });
        _thread->wait();
        delete _writer;
        delete _thread;
    }
}

QString VornCatalogueCopy::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(kFileName);
}

// The reader's connection, opened on first use. A copy relies on it having run before the writer
// starts, because the meta table is made here; copyFrom sees to that by calling _activeSet first.
// WAL mode lets searches go on while the writer is inside a transaction, and as it is stored in
// the file, the writer's connection gets it too.
LocalDatabase &VornCatalogueCopy::_database()
{
    if (_db)
        return *_db;
    std::unique_ptr<LocalDatabase> db = LocalDatabase::openSqlite(_path, _connectionName);
    // A copy can always be made again: speed over durability, but never a torn file.
    db->run(QStringLiteral("PRAGMA journal_mode=WAL"));
    db->run(QStringLiteral("PRAGMA synchronous=NORMAL"));
    db->run(QStringLiteral("PRAGMA busy_timeout=2000"));
    const int current = firstValue(db->run(QStringLiteral("PRAGMA user_version"))).toInt();
    // SQLite reports 0 for a new file, which therefore gets its meta table in this branch, so
    // kSchemaVersion must not be 0. The version is written in the same transaction as the changes,
    // and a break halfway leaves the old number, so the next opening starts over. The sets' own
    // tables are made later, by createSet.
    if (current != kSchemaVersion) {
        // Nothing here is the only record of anything: an older layout is dropped and copied again.
        db->run(QStringLiteral("BEGIN"));
        for (const QString &set : kSets)
            for (const char *table : kTables)
                db->run(QStringLiteral("DROP TABLE IF EXISTS %1_%2").arg(set, QLatin1String(table)));
        db->run(QStringLiteral("DROP TABLE IF EXISTS meta"));
        db->run(QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)"));
        db->run(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        db->run(QStringLiteral("COMMIT"));
    }
    // Kept only once every step has worked. After an exception _db is still empty, and the next
    // call tries again.
    _db = std::move(db);
    return *_db;
}

// Queues work for the writer's thread and returns at once. The writer lives on that thread, so its
// event loop runs the pieces one by one in the order posted, and much here rests on that order:
// preparing a set before filling it, and emptying a failed set before the next copy uses it.
void VornCatalogueCopy::_post(std::function<void(CatalogueWriter &)> work)
{
    // The thread and the writer are made on first use, so an object that is only read from has
    // neither.
    if (!_thread) {
        _thread = new QThread;
        _thread->setObjectName(QStringLiteral("catalogue copy"));
        _writer = new CatalogueWriter(_path, _connectionName + QStringLiteral("_writer"));
        _writer->moveToThread(_thread);
        _thread->start(QThread::LowPriority);
    }
    CatalogueWriter *writer = _writer;
    QMetaObject::invokeMethod(
        writer, [writer, work = std::move(work)] { work(*writer); }, Qt::QueuedConnection);
}

// Posts work as one transaction and resumes the caller when it is over, with the error's text if
// it failed. QCoro runs a task from the moment it is called, so the work is queued even before the
// result is awaited. Nothing of this object is used after the wait, as it may be gone by then.
QCoro::Task<std::optional<QString>> VornCatalogueCopy::_write(std::function<void(LocalDatabase &, Tally &)> work)
{
    // The latch lives in this frame, which waits for it: the writer's release always finds it.
    auto latch = std::make_unique<AsyncLatch>();
    auto failure = std::make_shared<std::optional<QString>>();
    AsyncLatch *done = latch.get();
    // The release is queued back to the latch's thread and not called directly. It can run only
    // when that thread returns to its event loop, by which time the wait below has begun, so the
    // signal is not missed. failure is filled before the release is posted and read after it.
    _post([work = std::move(work), failure, done](CatalogueWriter &writer) {
        *failure = writer.transact(work);
        QMetaObject::invokeMethod(done, &AsyncLatch::release, Qt::QueuedConnection);
    });
    co_await qCoro(done, &AsyncLatch::released);
    co_return *failure;
}

void VornCatalogueCopy::setMaxBytesForTest(qint64 bytes)
{
    _post([bytes](CatalogueWriter &writer) { writer.setMaxBytes(bytes); });
}

// Gives a, b or an empty string when there is no copy yet. The name is put into the SQL text as
// part of table names, so any value other than the two known ones is turned into "no set".
QString VornCatalogueCopy::_activeSet()
{
    const QVariant v = firstValue(_database().run(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {kActive}));
    const QString set = v.toString();
    return kSets.contains(set) ? set : QString();
}

// Reads meta into an Identity. A file that cannot be read counts as having no copy: it is logged
// and the caller gets nothing.
std::optional<VornCatalogueCopy::Identity> VornCatalogueCopy::_identity()
{
    try {
        const QString set = _activeSet();
        if (set.isEmpty())
            return std::nullopt;
        Identity id;
        // An empty store_id is how _copy writes "no store". It must stay unset here, since reading
        // it as a number would make it store 0.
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

// Answers only if the copy belongs to this server and this store, which keeps one store's goods
// from being offered in another. A client without a store matches just a copy made without one.
std::optional<QDateTime> VornCatalogueCopy::copiedAt(const QString &baseUrl, std::optional<qint64> storeId)
{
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

// Runs one copy from start to end and reports how it went. It fills the set that is not in use, so
// searches go on in the other. A second call during a copy returns at once with an error and
// changes nothing.
QCoro::Task<CatalogueCopyReport> VornCatalogueCopy::copyFrom(VornApiClient *api)
{
    CatalogueCopyReport report;
    if (_copying) {
        report.error = QStringLiteral("目录正在更新");
        co_return report;
    }
    // The object may be deleted during any wait. self turns null then, and no member may be used
    // after that.
    QPointer<VornCatalogueCopy> self(this);
    _copying = true;
    Run run;
    run.api = api;
    run.baseUrl = api->baseUrl();
    run.storeId = api->storeId();
    try {
        const QString active = _activeSet();
        // The very first copy goes into a; after that the two sets take turns.
        run.set = active.isEmpty() ? kSets[0] : otherSet(active);
    } catch (const std::exception &e) {
        _copying = false;
        report.error = writeError(QString::fromUtf8(e.what()));
        qCWarning(lcVorn) << "catalogue copy failed:" << report.error;
        co_return report;
    }
    auto copying = _copy(run);
    co_await std::move(copying);
    if (!self)
        co_return run.report;
    _copying = false;
    if (!run.report.ok) {
        qCWarning(lcVorn) << "catalogue copy failed, the previous copy stays:" << run.report.error;
        // What a failed copy wrote is emptied on the writer's thread; nothing waits for it.
        const QString set = run.set;
        // Posted before another copy can start, so it runs ahead of that copy's own work and
        // cannot empty what the new copy writes.
        _post([set](CatalogueWriter &writer) {
            if (writer.transact([&set](LocalDatabase &db, Tally &) { emptySet(db, set); }))
                qCWarning(lcVorn) << "catalogue copy: a failed copy's tables stay until the next copy";
        });
        co_return run.report;
    }
    Q_EMIT changed();
    co_return run.report;
}

// Waits for the write under way, if there is one, and notes its failure in the run. True means
// that the next write may be handed over.
QCoro::Task<bool> VornCatalogueCopy::_settle(Run &run)
{
    if (!run.writing)
        co_return true;
    QCoro::Task<std::optional<QString>> writing = std::move(*run.writing);
    // Moving a task out leaves the optional filled, so it is reset by hand; otherwise the next
    // call would wait for a task already used.
    run.writing.reset();
    const std::optional<QString> failed = co_await std::move(writing);
    if (failed)
        run.fail(writeError(*failed));
    co_return !failed;
}

// Fetches all the lists as one chain of pages and hands each page to the writer. While page 2 is
// being fetched, page 1 waits for the write before it to end and then goes to the writer. It
// returns with the last write still under way, which _copy waits for. lists must not be empty.
QCoro::Task<> VornCatalogueCopy::_pages(Run &run, QList<Pages> lists)
{
    QPointer<VornCatalogueCopy> self(this);
    qsizetype list = 0;
    qint64 page = 1;
    // The request starts with this call and not with the wait below; next holds the answer to
    // come. When no page is left it stays empty and the loop ends.
    std::optional<QCoro::Task<ApiResult>> next = fetchPage(run.api, lists[0].path, lists[0].query(1));
    while (next) {
        ApiResult r = co_await std::move(*next);
        next.reset();
        if (!self)
            co_return;
        if (!r.ok()) {
            // Kept apart from the error's text so that _copyNow can leave a plain outage untold.
            run.report.unanswered = r.error()->outcomeUnknown();
            run.fail(QStringLiteral("目录复制中断：") + r.error()->userMessage());
            co_return;
        }
        // Tested after each answer and before it is stored, as the page may already belong to the
        // other store. aborted tells _copyNow to start again for the new one.
        if (run.switched()) {
            run.report.aborted = true;
            run.fail(kSwitched);
            co_return;
        }
        bool last = true;
        try {
            last = lists[list].last(r.data(), page);
        } catch (const std::exception &e) {
            run.fail(QStringLiteral("目录复制中断：") + QString::fromUtf8(e.what()));
            co_return;
        }
        // The next request (this list's next page, or the next list's first) goes out before this
        // page is written: the server prepares it meanwhile.
        const qsizetype nextList = last ? list + 1 : list;
        const qint64 nextPage = last ? 1 : page + 1;
        if (nextList < lists.size())
            next = fetchPage(run.api, lists[nextList].path, lists[nextList].query(nextPage));
        // One page at most waits for the writer, so memory stays at a page or two at any size.
        auto settling = _settle(run);
        if (!co_await std::move(settling) || !self)
            co_return;
        // The answer is moved away here, so last() and the paging above must be done with it by
        // now. It is shared because std::function copies what it holds, and a page should not be
        // copied with it.
        auto body = std::make_shared<Json>(std::move(r.data()));
        // The lambda holds copies of the store function and the set's name, since it runs on
        // another thread and may outlast this frame.
        run.writing = _write([store = lists[list].store, set = run.set, body](LocalDatabase &db, Tally &tally) {
            store(db, set, *body, tally);
        });
        list = nextList;
        page = nextPage;
    }
}

// The lists a copy reads, in order.
QList<VornCatalogueCopy::Pages> VornCatalogueCopy::_lists()
{
    // Categories come in one answer, so their query ignores the page and their first page is the
    // last. Combos and products end at the page count the server gives, or at an empty page if
    // that comes sooner. Members end at a short page: when the last page is exactly full, one more
    // request follows and its empty answer ends the list. The test counts raw rows, so rows of the
    // wrong shape do not make a page look short.
    const QString perPage = QStringLiteral("per_page");
    const ApiQuery active{{QStringLiteral("status"), QStringLiteral("active")}};
    return {
        Pages{ApiPaths::categories, [](qint64) { return ApiQuery{}; }, [](const Json &, qint64) { return true; },
              [](LocalDatabase &db, const QString &set, const Json &body, Tally &) { writeCategories(db, set, body); }},
        Pages{ApiPaths::productCombos,
              [active, perPage](qint64 page) { return pageQuery(active, perPage, kComboPage, page); },
              [](const Json &body, qint64 page) {
                  return page >= VornApiClient::extractPagination(body).lastPage || rawList(body).empty();
              },
              &writeCombos},
        Pages{ApiPaths::products, [perPage](qint64 page) { return pageQuery({}, perPage, kProductPage, page); },
              [](const Json &body, qint64 page) {
                  return page >= VornApiClient::extractPagination(body).lastPage || rawList(body).empty();
              },
              &writeProducts},
        // A page of members shorter than asked for is the last one.
        Pages{ApiPaths::posCustomers,
              [](qint64 page) { return pageQuery({}, QStringLiteral("limit"), kCustomerPage, page); },
              [](const Json &body, qint64) { return qsizetype(rawList(body).size()) < kCustomerPage; },
              &writeCustomers},
    };
}

// The steps of one copy: prepare the spare set, fetch and store the lists, wait for the last
// write, then swap. Results go into run and not into a return value. Until the swap is committed,
// meta still names the old set.
QCoro::Task<> VornCatalogueCopy::_copy(Run &run)
{
    QPointer<VornCatalogueCopy> self(this);
    QElapsedTimer total;
    total.start();
    const QString set = run.set;
    // The spare set's tables are kept from copy to copy: emptied, never made again. What a killed or
    // failed copy left in them goes first.
    // The writer takes its work in order: the first page is fetched while it prepares the set.
    run.writing = _write([set](LocalDatabase &db, Tally &tally) {
        // The tally belongs to the writer's thread, so it is reset there, as part of the first
        // work of the copy.
        tally = Tally{};
        createSet(db, set);
        emptySet(db, set);
    });
    auto copying = _pages(run, _lists());
    co_await std::move(copying);
    if (!self || run.stopped)
        co_return;
    // _pages leaves the last page's write under way. The swap must not be posted before it is
    // known to have worked, or readers could be moved to a set that lacks a page.
    auto settling = _settle(run);
    if (!co_await std::move(settling) || !self)
        co_return;
    // A last look before the swap: the store may have changed while the last page was being
    // written.
    if (run.switched()) {
        run.report.aborted = true;
        run.fail(kSwitched);
        co_return;
    }
    // The swap: one transaction moves every reader to the new copy.
    const qint64 now = (_clock ? _clock : &VornClock::system())->nowMs();
    // Carries the counts out of the writer's thread: they are copied inside the swap and read here
    // after it. The swap's own time is not yet in them.
    auto figures = std::make_shared<Tally>();
    auto swapping =
        _write([set, baseUrl = run.baseUrl, storeId = run.storeId, now, figures](LocalDatabase &db, Tally &tally) {
            // The active set and whose data it holds change in one transaction, so a reader does
            // not see the new set under the old store's name or time.
            for (const auto &[key, value] :
                 {std::pair{kActive, QVariant(set)},
                  {QStringLiteral("base_url"), QVariant(baseUrl)},
                  {QStringLiteral("store_id"), storeId ? QVariant(QString::number(*storeId)) : QVariant(QString())},
                  {QStringLiteral("copied_at"), QVariant(now)},
                  {QStringLiteral("skipped"), QVariant(tally.skipped)}})
                db.run(QStringLiteral("INSERT OR REPLACE INTO meta VALUES (?, ?)"), {key, value});
            *figures = tally;
        });
    const std::optional<QString> failed = co_await std::move(swapping);
    if (!self)
        co_return;
    if (failed) {
        run.fail(writeError(*failed));
        co_return;
    }
    // The old copy is emptied behind the new one, so the next copy reuses its space.
    const QString old = otherSet(set);
    // Nobody waits for this. It runs before the work of any later copy, and if it fails the next
    // copy empties the set again before filling it.
    _post(
        [old](CatalogueWriter &writer) { writer.transact([&old](LocalDatabase &db, Tally &) { emptySet(db, old); }); });
    CatalogueCopyReport &report = run.report;
    report.ok = true;
    report.products = figures->products;
    report.customers = figures->customers;
    report.skipped = figures->skipped;
    report.skippedCustomers = figures->skippedCustomers;
    if (report.skipped > 0)
        qCWarning(lcVorn) << "catalogue copy: skipped" << report.skipped << "product rows of the wrong shape";
    if (report.skippedCustomers > 0)
        qCWarning(lcVorn) << "catalogue copy: skipped" << report.skippedCustomers << "member rows of the wrong shape";
    // Nanoseconds divided by 1000000 give the milliseconds shown.
    qCDebug(lcVorn) << "catalogue copy took" << total.elapsed() << "ms," << figures->writingNs / 1000000
                    << "ms of it writing on its own thread";
}

// Starts copying on its own: at each interval, after a sign-in or a change of store or server, and
// when the server is reached again. Another call replaces the earlier client, session and clock.
// session must not be null, as its state is read before this returns.
void VornCatalogueCopy::follow(VornApiClient *api, VornSession *session, VornClock *clock)
{
    // Without this, a second call would leave the earlier client and session connected, and each
    // event would be handled twice.
    for (const QMetaObject::Connection &c : std::as_const(_following))
        disconnect(c);
    _following.clear();
    _api = api;
    _session = session;
    _clock = clock ? clock : &VornClock::system();
    delete _timer;
    delete _soon;
    _timer = _clock->createTimer(this);
    connect(_timer, &VornClockTimer::timeout, this, &VornCatalogueCopy::requestCopy);
    _timer->start(kInterval);
    _soon = _clock->createTimer(this);
    _soon->setSingleShot(true);
    connect(_soon, &VornClockTimer::timeout, this, &VornCatalogueCopy::requestCopy);
    // Runs on each session change but acts only if the server or the store differs from the one
    // last followed. The key joins the two: base URL, #, then the store's number, or nothing after
    // the # when there is no store. Signing out clears the key, so signing in again to the same
    // store copies again.
    const auto onSession = [this] {
        if (!_session->isLoggedIn()) {
            _followedKey.clear();
            return;
        }
        // A new sign-in, another store or another server: copy now, or again once the running copy
        // (which stops when it sees the switch) is over.
        const QString key =
            _api->baseUrl() + QLatin1Char('#') + (_api->storeId() ? QString::number(*_api->storeId()) : QString());
        if (key == _followedKey)
            return;
        _followedKey = key;
        // A running copy is not cut short here. It notices the switch itself, and _again makes
        // _copyNow go round once more.
        if (_copying)
            _again = true;
        else
            _soon->start(kFirstCopyDelay);
    };
    _following << connect(session, &VornSession::changed, this, onSession);
    // After an outage: the first answer the client gets from the server again.
    _following << connect(api, &VornApiClient::reachedAgain, this, &VornCatalogueCopy::requestCopy);
    // Cleared so that a session already signed in counts as new and gets its first copy without
    // waiting for a change.
    _followedKey.clear();
    onSession();
}

// Does nothing before follow has set a client, or while nobody is signed in. During a copy it just
// sets a flag, so any number of requests lead to one further copy.
void VornCatalogueCopy::requestCopy()
{
    if (!_api || (_session && !_session->isLoggedIn()))
        return;
    if (_copying) {
        _again = true;
        return;
    }
    _copyNow();
}

// Copies, and repeats as long as another copy was asked for meanwhile and someone is still signed
// in. requestCopy does not wait for it.
QCoro::Task<> VornCatalogueCopy::_copyNow()
{
    QPointer<VornCatalogueCopy> self(this);
    do {
        // Cleared before the copy starts and not after it, so that a request made during the copy
        // is kept.
        _again = false;
        // The quarter-hour counts from the last copy, whatever started it.
        if (_timer)
            _timer->start(kInterval);
        auto copying = copyFrom(_api);
        const CatalogueCopyReport report = co_await std::move(copying);
        if (!self)
            co_return;
        if (report.ok) {
            // After a success the same failure counts as news again. If the disk is full in three
            // copies running, copyFailed is sent once; after a good copy it would be sent anew.
            _toldFailure.clear();
            qCDebug(lcVorn) << "catalogue copied:" << report.products << "products," << report.customers << "customers";
        } else if (report.aborted) {
            // The store or server changed halfway, so nobody is told of a failure, and the next
            // round reads the client's new values.
            _again = true;
        } else if (!report.unanswered && report.error != _toldFailure) {
            // Told once: the same failure at the next quarter-hour stays in the log.
            _toldFailure = report.error;
            Q_EMIT copyFailed(report.error);
        }
    } while (_again && _api && (!_session || _session->isLoggedIn()));
}

// Searches the active set by category and term. The length and the characters of the term choose
// the way: trigram index, short-term index, or LIKE over the stored text. On an error it is logged
// and the rows read so far are returned, so an empty list does not prove that nothing matches.
QList<Json> VornCatalogueCopy::products(const CatalogueProductQuery &query)
{
    QList<Json> out;
    try {
        const QString set = _activeSet();
        if (set.isEmpty())
            return out;
        const QString term = query.search.trimmed();
        // 0 stands for every category. It is bound twice, once for each question mark: with 0 the
        // first test is true for all rows, with 7 only rows of category 7 pass.
        const qint64 category = query.categoryId.value_or(0);
        QString sql = QStringLiteral("SELECT json FROM %1_products WHERE (? = 0 OR category_id = ?) ").arg(set);
        QVariantList values{category, category};
        if (indexable(term)) {
            sql += QStringLiteral("AND id IN (SELECT rowid FROM %1_product_search WHERE %1_product_search MATCH ?) ")
                       .arg(set);
            values << ftsPhrase(term);
        } else if (shortIndexable(term)) {
            sql += QStringLiteral("AND id IN (SELECT rowid FROM %1_product_grams WHERE %1_product_grams MATCH ?) ")
                       .arg(set);
            // gramsOf stored its tokens lower-cased, so the term is lower-cased too. "Ab" looks
            // for the single token ab.
            values << ftsPhrase(term.toLower());
        } else if (!term.isEmpty()) {
            sql += QStringLiteral("AND search LIKE ? ESCAPE '\\' ");
            values << likeContains(term.toLower());
        }
        // SQLite takes a negative LIMIT as no limit at all, so anything below 1 is raised to 1.
        sql += QStringLiteral("ORDER BY id LIMIT %1").arg(std::max(1, query.limit));
        for (const QVariantList &row : _database().run(sql, values).rows)
            out << vjson::parse(row.value(0).toString());
    } catch (const std::exception &e) {
        qCWarning(lcVorn) << "catalogue copy read failed:" << e.what();
    }
    return out;
}

// Gives a whole list in the order it was stored. table goes into the SQL text as it is, so it must
// be a fixed name from this class and not something typed in.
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

// The same three ways as in products(), without a category. An empty term adds no condition and
// gives the first members by id, up to the limit.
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

// Looks up a whole code, upper and lower case kept apart, in the active set. An empty result means
// the copy cannot answer: no set, a blank code or a failed read. A code it does not hold gives
// noMatch(), and VornBarcodeApi::resolve treats the two differently.
std::optional<VornScanHit> VornCatalogueCopy::byCode(const QString &code)
{
    try {
        const QString set = _activeSet();
        const QString trimmed = code.trimmed();
        if (set.isEmpty() || trimmed.isEmpty())
            return std::nullopt;
        // The lowest product id comes first and, within a product, the order in which codesOf
        // listed the codes. The first row is the answer, so the same code gives the same product
        // each time; the other rows serve to notice a code shared by several products.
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
            if (other.value(0).toLongLong() != first.value(0).toLongLong()) {
                qCWarning(lcVorn).noquote()
                    << "catalogue copy: code" << trimmed << "is shared by products" << first.value(0).toLongLong()
                    << "and" << other.value(0).toLongLong() << "- answering" << first.value(0).toLongLong();
                break;
            }
        }
        // The row is put into the form of a server answer and read by fromAnswer, so both ways
        // share one reader. A field added there has to be added here as well to be present
        // offline.
        Json answer = Json::object();
        answer["matched"] = true;
        answer["kind"] = first.value(4).toString().toStdString();
        answer["product"] = vjson::parse(first.value(5).toString());
        answer["unit_rate"] = first.value(3).toDouble();
        if (!first.value(2).isNull())
            answer["unit_name"] = first.value(2).toString().toStdString();
        // 0 was stored for codes that name no variant, and the answer then leaves variant_id out.
        // Otherwise the variant's own object is looked up in the product's list; if it is not
        // there, the hit has the id alone.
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
