/*
 * Keeps sales in a local SQLite table until the server has taken them, and resends them in passes.
 * The file is opened on first use through _database(), which also brings the table to the current
 * schema. enqueueSale() inserts a row and adjusts the in-memory counters. flush() guards a single
 * pass, while _flushInner() reads chunks, posts each payload and then deletes the row, records a
 * retry or marks the row failed. The attempts column is the only mark of a failed row, so the
 * counters, the resend query and PosQueuedSale::failed() must agree on the kMaxAttempts limit.
 * Durability is switched per connection, so code that writes sets the level it needs first.
 */
#include "pos/state/pos_offline_queue.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "pos/state/pos_checkout_answer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <stdexcept>

namespace {

const QString kUnreadable = QStringLiteral("离线单数据无法读取，未能上传，请联系管理员");
// Rows a resend pass reads at a time.
constexpr int kFlushChunk = 200;
// Stored as a row's last error like the text above, but the row stays pending and goes out again
// in a later pass.
const QString kUnreadableAnswer = QStringLiteral("服务器应答无法识别，稍后重试");

void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
}

// Values bind by position, so their order must match the question marks in the statement. The
// returned query has already run and stands before its first row: readers call next() first. A
// failed prepare or execution throws, so callers that adjust counters do so after this returns.
QSqlQuery prepared(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
    return q;
}

// Failures that say nothing about the sale itself: the sale goes out once the server answers.
bool saysNothingAboutTheSale(const ApiException &e)
{
    // True means the failure must not use up one of the sale's attempts. For example, 503 or a
    // missing status leaves the count alone, while 400 gives false and counts towards the limit.
    if (!e.status)
        return true;
    const int s = *e.status;
    return (s >= 200 && s <= 299) || s == 401 || s == 408 || s == 429 || s >= 500;
}

} // namespace

bool PosQueuedSale::failed() const
{
    return attempts >= PosOfflineQueue::kMaxAttempts;
}

// Nothing is opened here; the first _database() call does that. The connection name contains the
// object's address in hex, so two queues alive at once don't share a Qt connection.
PosOfflineQueue::PosOfflineQueue(VornApiClient *api, QString databasePath, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _path(databasePath.isEmpty() ? defaultPath() : databasePath)
    , _connectionName(QStringLiteral("pos_offline_%1").arg(quintptr(this), 0, 16))
    , _clock(&VornClock::system())
{
}

void PosOfflineQueue::setClock(VornClock *clock)
{
    // Null goes back to the system clock. The pointer is kept but not owned, so a clock set here
    // has to outlive its use by the queue.
    _clock = clock ? clock : &VornClock::system();
}

PosOfflineQueue::~PosOfflineQueue()
{
    dispose();
}

QString PosOfflineQueue::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(kFileName);
}

QSqlDatabase &PosOfflineQueue::_database()
{
    if (_open)
        return _db;
    QDir().mkpath(QFileInfo(_path).absolutePath());
    _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connectionName);
    _db.setDatabaseName(_path);
    if (!_db.open())
        throw std::runtime_error(_db.lastError().text().toStdString());
    // A stored sale must survive a crash or power loss.
    exec(_db, QStringLiteral("PRAGMA journal_mode=WAL"));
    // In WAL mode FULL syncs the log at each commit, whereas NORMAL may lose the latest commits on
    // a power cut without corrupting the file. _durable mirrors this setting so that _setDurable()
    // can skip needless switches.
    exec(_db, QStringLiteral("PRAGMA synchronous=FULL"));
    _durable = true;
    QSqlQuery version(_db);
    version.exec(QStringLiteral("PRAGMA user_version"));
    const int current = version.next() ? version.value(0).toInt() : 0;
    // A new file reports version 0 and gets the whole table, last_status included; an older one
    // only gains that column. The version is written in the same transaction as the change, so an
    // interrupted upgrade leaves the old number and runs again on the next open.
    if (current == 0) {
        _db.transaction();
        exec(_db, QStringLiteral("CREATE TABLE queue (id INTEGER PRIMARY KEY AUTOINCREMENT, local_no TEXT NOT NULL, "
                                 "payload TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0, attempts INTEGER NOT NULL "
                                 "DEFAULT 0, last_error TEXT, last_status INTEGER, created_at INTEGER NOT NULL)"));
        exec(_db, QStringLiteral("CREATE INDEX idx_queue_created ON queue(created_at)"));
        exec(_db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        _db.commit();
    } else if (current < kSchemaVersion) {
        _db.transaction();
        exec(_db, QStringLiteral("ALTER TABLE queue ADD COLUMN last_status INTEGER"));
        exec(_db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
        _db.commit();
    }
    // Must be set before the counters are read, because _refreshCounters() returns at once while
    // the queue is not open.
    _open = true;
    _refreshCounters();
    return _db;
}

QCoro::Task<qint64> PosOfflineQueue::enqueueSale(QString localNo, Json payload, double amount)
{
    QSqlDatabase &db = _database();
    // A pass may be suspended waiting for the server with the connection at NORMAL, so full
    // syncing is restored before the sale is inserted.
    _setDurable(true);
    const qint64 createdAt = _clock->nowMs();
    QSqlQuery q = prepared(db,
                           QStringLiteral("INSERT INTO queue (local_no, payload, amount, attempts, created_at) "
                                          "VALUES (?, ?, ?, 0, ?)"),
                           {localNo, QString::fromUtf8(vjson::dump(payload)), amount, createdAt});
    const qint64 id = q.lastInsertId().toLongLong();
    ++_pendingCount;
    // Keeps the smaller time rather than assuming the new row is the latest, since the clock can
    // be set back between two sales.
    if (!_oldestPendingMs || createdAt < *_oldestPendingMs)
        _oldestPendingMs = createdAt;
    Q_EMIT changed();
    co_return id;
}

QCoro::Task<> PosOfflineQueue::flush()
{
    // _flushing covers the whole pass, including the first read; _syncing is raised only once
    // there are rows to send. A second call during a pass returns without waiting for it.
    if (_flushing || _syncing)
        co_return;
    QPointer<PosOfflineQueue> self(this);
    _flushing = true;
    try {
        co_await _flushInner();
    } catch (...) {
        // Rows stay as they were; the next pass tries again.
    }
    // The queue may be destroyed while the pass waits for an answer, so the flag is touched only
    // if the object still exists.
    if (self)
        _flushing = false;
}

QCoro::Task<> PosOfflineQueue::_flushInner()
{
    QPointer<PosOfflineQueue> self(this);
    struct Row {
        qint64 id;
        QString payload;
        int attempts;
        qint64 createdAt;
    };
    // A pass takes the sales queued before it began, read a chunk at a time so that a long queue
    // never holds the screen up for the whole read; a sale queued during the pass (a higher id)
    // waits for the next one.
    qint64 lastId = 0;
    {
        QSqlQuery q = prepared(_database(), QStringLiteral("SELECT MAX(id) FROM queue"), {});
        // MAX over an empty table yields one row holding null, which becomes 0; as ids start at 1,
        // the chunk query then finds nothing.
        lastId = q.next() ? q.value(0).toLongLong() : 0;
    }
    std::optional<PosQueueCursor> cursor;
    const auto nextChunk = [&]() -> QList<Row> {
        static const QString columns =
            QStringLiteral("SELECT id, payload, attempts, created_at FROM queue WHERE attempts < ? AND id <= ? ");
        static const QString order = QStringLiteral("ORDER BY created_at, id LIMIT ?");
        QSqlQuery q = cursor ? prepared(_database(), columns + QStringLiteral("AND (created_at, id) > (?, ?) ") + order,
                                        {kMaxAttempts, lastId, cursor->createdAt, cursor->id, kFlushChunk})
                             : prepared(_database(), columns + order, {kMaxAttempts, lastId, kFlushChunk});
        QList<Row> out;
        while (q.next())
            out << Row{q.value(0).toLongLong(), q.value(1).isNull() ? QStringLiteral("{}") : q.value(1).toString(),
                       q.value(2).toInt(), q.value(3).toLongLong()};
        // Moves past the rows just read whatever their outcome, so a sale that fails and stays in
        // the table is not sent twice in one pass.
        if (!out.isEmpty())
            cursor = PosQueueCursor{out.last().createdAt, out.last().id};
        return out;
    };
    // Sales the server took, deleted together at the end of each chunk: a delete lost to a crash
    // only means the sale is sent again and answered 409, so one commit per chunk is enough.
    QList<qint64> taken;
    const auto dropTaken = [&] {
        if (taken.isEmpty())
            return;
        QVariantList ids;
        for (const qint64 id : std::as_const(taken))
            ids << id;
        // Builds one placeholder per id: three taken sales give "?" plus ",?" twice, hence
        // "?,?,?". The empty case has returned above, so the repeat count is not negative.
        QString marks = QStringLiteral("?");
        marks += QStringLiteral(",?").repeated(taken.size() - 1);
        _setDurable(false);
        prepared(_database(), QStringLiteral("DELETE FROM queue WHERE id IN (") + marks + QLatin1Char(')'), ids);
        // Cleared only after the delete succeeded; if it throws, the ids remain for the second try
        // in the outer handler.
        taken.clear();
    };
    QList<Row> rows = nextChunk();
    if (rows.isEmpty())
        co_return;
    _syncing = true;
    Q_EMIT changed();
    try {
        while (!rows.isEmpty()) {
            for (const Row &row : std::as_const(rows)) {
                // What a pass writes needs no sync of its own: a delete lost to a crash only means the
                // sale is sent again and answered 409, a lost attempt count means one more try.
                _setDurable(false);
                const Json payload = vjson::parse(row.payload);
                if (!payload.is_object()) {
                    // Kept, not deleted: a sale nobody can read must still be seen by someone.
                    _markFailed(row.id, kUnreadable, 0);
                    continue;
                }
                ApiPostOptions options;
                options.idempotent = true;
                // Placeholder value, so that the answer can be assigned inside the try and still
                // be read after it. Catching here keeps a failed request to its own row, and the
                // pass goes on with the next.
                ApiResult answer = ApiResult::success({});
                try {
                    answer = co_await _api->post(ApiPaths::checkout, payload, options);
                } catch (...) {
                    if (!self)
                        co_return;
                    _recordFailure(row.id, row.attempts, QStringLiteral("网络不可用"), 0, false);
                    continue;
                }
                // After the wait no member may be used until this check, as the queue may be gone.
                if (!self)
                    co_return;
                _setDurable(false); // an enqueue may have run meanwhile
                const PosCheckoutAnswer reading = PosCheckoutAnswer::read(answer);
                const auto &error = answer.error();
                if (reading.outcome == PosCheckoutAnswer::Outcome::booked ||
                    reading.outcome == PosCheckoutAnswer::Outcome::alreadyBooked) {
                    taken << row.id;
                    --_pendingCount;
                } else if (!error) {
                    // Some 2xx that is not the back office's answer (a captive portal): try again later.
                    _recordFailure(row.id, row.attempts, kUnreadableAnswer, 0, false);
                } else if (error->status == 403 || error->status == 404 || error->status == 422) {
                    // These statuses end the resending at once, whatever attempts are left, and
                    // the server's message is kept for display.
                    _markFailed(row.id, error->userMessage(), *error->status);
                } else {
                    _recordFailure(row.id, row.attempts, error->userMessage(), error->status.value_or(0),
                                   !saysNothingAboutTheSale(*error));
                }
            }
            dropTaken();
            // A short chunk was the last one. With 450 rows the chunks are 200, 200 and 50, and
            // the loop stops without another query; with exactly 400 a third, empty read ends it.
            rows = rows.size() < kFlushChunk ? QList<Row>() : nextChunk();
        }
    } catch (...) {
        // The counters were changed row by row as answers came in, so after a failure they are
        // read again from the table, once the sales already taken have been deleted.
        if (self) {
            try {
                dropTaken();
            } catch (...) {
                // Left in the table: sent again next pass and answered 409.
            }
            _syncing = false;
            _refreshCounters();
        }
        throw;
    }
    _syncing = false;
    _setDurable(true);
    // Only the oldest time needs a query here; the two counts were kept up to date row by row.
    _refreshOldest();
    Q_EMIT changed();
}

void PosOfflineQueue::_recordFailure(qint64 id, int attempts, const QString &message, int status, bool counts)
{
    prepared(_database(),
             counts ? QStringLiteral(
                          "UPDATE queue SET attempts = attempts + 1, last_error = ?, last_status = ? WHERE id = ?")
                    : QStringLiteral("UPDATE queue SET last_error = ?, last_status = ? WHERE id = ?"),
             {message, status, id});
    // The attempts argument is the count read with the chunk, before the update above. A row read
    // at kMaxAttempts - 1 reaches the limit now and moves from pending to failed; with counts
    // false neither number changes.
    if (counts && attempts + 1 >= kMaxAttempts) {
        --_pendingCount;
        ++_failedCount;
    }
}

void PosOfflineQueue::_markFailed(qint64 id, const QString &message, int status)
{
    // Jumps straight to the limit, which takes the row out of the resend query. Call it only for a
    // row that is still pending, or the counters below drift.
    prepared(_database(), QStringLiteral("UPDATE queue SET attempts = ?, last_error = ?, last_status = ? WHERE id = ?"),
             {kMaxAttempts, message, status, id});
    // Only pending rows are resent, so the row moves from one count to the other.
    --_pendingCount;
    ++_failedCount;
}

// Returns failed rows as well as pending ones, with every payload parsed; pendingPage() is the
// lighter read for lists.
QCoro::Task<QList<PosQueuedSale>> PosOfflineQueue::pendingList()
{
    QList<PosQueuedSale> out;
    QSqlQuery q = prepared(_database(),
                           QStringLiteral("SELECT id, local_no, payload, amount, attempts, last_error, last_status, "
                                          "created_at FROM queue ORDER BY created_at, id"),
                           {});
    while (q.next()) {
        PosQueuedSale sale;
        sale.id = q.value(0).toLongLong();
        sale.localNo = q.value(1).toString();
        sale.payload = vjson::parse(q.value(2).toString());
        sale.amount = q.value(3).toDouble();
        sale.attempts = q.value(4).toInt();
        if (!q.value(5).isNull())
            sale.lastError = q.value(5).toString();
        if (!q.value(6).isNull())
            sale.lastStatus = q.value(6).toInt();
        sale.createdAt = QDateTime::fromMSecsSinceEpoch(q.value(7).toLongLong());
        out << sale;
    }
    co_return out;
}

// Pass the created time and id of the last row shown to get the next page. Both are needed because
// times can repeat: after (100, 7) come (100, 9) and then (120, 3). The payload is left null, so a
// sale from here can't stand in for one from pendingList().
QList<PosQueuedSale> PosOfflineQueue::pendingPage(std::optional<PosQueueCursor> after, int limit)
{
    QList<PosQueuedSale> out;
    if (limit <= 0)
        return out;
    // The created_at index holds the row id too, so the row-value bound is a seek in that index.
    static const QString columns =
        QStringLiteral("SELECT id, local_no, amount, attempts, last_error, last_status, created_at FROM queue ");
    QSqlQuery q = after ? prepared(_database(),
                                   columns + QStringLiteral("WHERE (created_at, id) > (?, ?) "
                                                            "ORDER BY created_at, id LIMIT ?"),
                                   {after->createdAt, after->id, limit})
                        : prepared(_database(), columns + QStringLiteral("ORDER BY created_at, id LIMIT ?"), {limit});
    out.reserve(limit);
    while (q.next()) {
        PosQueuedSale sale;
        sale.id = q.value(0).toLongLong();
        sale.localNo = q.value(1).toString();
        sale.payload = nullptr;
        sale.amount = q.value(2).toDouble();
        sale.attempts = q.value(3).toInt();
        if (!q.value(4).isNull())
            sale.lastError = q.value(4).toString();
        if (!q.value(5).isNull())
            sale.lastStatus = q.value(5).toInt();
        sale.createdAt = QDateTime::fromMSecsSinceEpoch(q.value(6).toLongLong());
        out << sale;
    }
    return out;
}

void PosOfflineQueue::_refreshOldest()
{
    // Works on _db directly behind this guard, so refreshing the counters does not open the file.
    if (!_open)
        return;
    // Walks the created_at index from the start and stops at the first row still to be resent.
    QSqlQuery q =
        prepared(_db, QStringLiteral("SELECT created_at FROM queue WHERE attempts < ? ORDER BY created_at, id LIMIT 1"),
                 {kMaxAttempts});
    _oldestPendingMs = q.next() ? std::optional<qint64>(q.value(0).toLongLong()) : std::nullopt;
}

void PosOfflineQueue::_refreshCounters()
{
    if (!_open)
        return;
    _refreshOldest();
    const auto count = [this](const QString &sql) {
        QSqlQuery q = prepared(_db, sql, {kMaxAttempts});
        return q.next() ? q.value(0).toInt() : 0;
    };
    _pendingCount = count(QStringLiteral("SELECT COUNT(*) FROM queue WHERE attempts < ?"));
    _failedCount = count(QStringLiteral("SELECT COUNT(*) FROM queue WHERE attempts >= ?"));
}

void PosOfflineQueue::_setDurable(bool durable)
{
    if (_durable == durable)
        return;
    exec(_db, durable ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL"));
    _durable = durable;
}

void PosOfflineQueue::dispose()
{
    if (!_open)
        return;
    _open = false;
    _db.close();
    // Qt wants no live handle or query on a connection when it is removed, so the member is
    // replaced by an empty one first. With _open cleared, a later _database() call would open the
    // file afresh.
    _db = QSqlDatabase();
    QSqlDatabase::removeDatabase(_connectionName);
}
