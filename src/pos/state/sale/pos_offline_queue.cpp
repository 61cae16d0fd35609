#include "pos/state/sale/pos_offline_queue.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "pos/state/checkout/pos_checkout_answer.h"
#include "pos/state/sale/pos_open_sale_store.h"
#include "pos/state/sale/pos_payment_ledger.h"

#include "platform/local_database.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>

#include <stdexcept>

namespace {

const QString kUnreadable = QStringLiteral("离线单数据无法读取，未能上传，请联系管理员");
// Rows a resend pass reads at a time.
constexpr int kFlushChunk = 200;
const QString kUnreadableAnswer = QStringLiteral("服务器应答无法识别，稍后重试");

// The first column of the first row; an invalid value when there is none.
QVariant firstValue(const LocalDatabase::Result &result)
{
    return result.rows.isEmpty() || result.rows.first().isEmpty() ? QVariant() : result.rows.first().first();
}

// A stored sale's columns in the order saleFrom reads them; the payload, when read, follows.
const QString kSaleColumns =
    QStringLiteral("SELECT id, local_no, amount, attempts, last_error, last_status, created_at");

PosQueuedSale saleFrom(const QVariantList &r)
{
    PosQueuedSale sale;
    sale.id = r[0].toLongLong();
    sale.localNo = r[1].toString();
    sale.amount = r[2].toDouble();
    sale.attempts = r[3].toInt();
    if (!r[4].isNull())
        sale.lastError = r[4].toString();
    if (!r[5].isNull())
        sale.lastStatus = r[5].toInt();
    sale.createdAt = QDateTime::fromMSecsSinceEpoch(r[6].toLongLong());
    sale.payload = r.size() > 7 ? vjson::parse(r[7].toString()) : Json(nullptr);
    return sale;
}

// Failures that say nothing about the sale itself: the sale goes out once the server answers.
bool saysNothingAboutTheSale(const ApiException &e)
{
    if (!e.status)
        return true;
    const int s = *e.status;
    // A 3xx is never followed: whatever it points at, it says nothing about the sale.
    return (s >= 200 && s <= 399) || s == 401 || s == 408 || s == 429 || s >= 500;
}

} // namespace

bool PosQueuedSale::failed() const
{
    return attempts >= PosOfflineQueue::kMaxAttempts;
}

PosOfflineQueue::PosOfflineQueue(VornApiClient *api, QString databasePath, QObject *parent)
    : QObject(parent)
    , _api(api)
    , _path(databasePath.isEmpty() ? defaultPath() : databasePath)
    , _connectionName(QStringLiteral("pos_offline_%1").arg(quintptr(this), 0, 16))
    , _clock(&VornClock::system())
    , _resendTimer(_clock->createTimer(this))
{
    connect(_resendTimer, &VornClockTimer::timeout, this, &PosOfflineQueue::_onResendDue);
}

void PosOfflineQueue::setClock(VornClock *clock)
{
    _clock = clock ? clock : &VornClock::system();
    // The schedule moves to the new clock as it stands.
    delete _resendTimer;
    _resendTimer = _clock->createTimer(this);
    connect(_resendTimer, &VornClockTimer::timeout, this, &PosOfflineQueue::_onResendDue);
    if (_signedIn)
        _resendTimer->start(kResendPeriod);
}

void PosOfflineQueue::setSignedIn(bool signedIn)
{
    if (signedIn == _signedIn)
        return;
    _signedIn = signedIn;
    if (!signedIn) {
        _resendTimer->stop();
        return;
    }
    _resendTimer->start(kResendPeriod);
    // Sales queued while nobody was signed in go now, not at the next tick. Unconditional: the
    // database may not have been read yet, so the count may not know of them.
    flush();
}

void PosOfflineQueue::resendNow()
{
    if (_signedIn)
        _onResendDue();
}

void PosOfflineQueue::_onResendDue()
{
    if (_pendingCount != 0)
        flush(); // errors stay inside the queue
    Q_EMIT resendDue();
}

PosOfflineQueue::~PosOfflineQueue()
{
    dispose();
}

QString PosOfflineQueue::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(kFileName);
}

LocalDatabase &PosOfflineQueue::_database()
{
    if (_db)
        return *_db;
    std::unique_ptr<LocalDatabase> db = LocalDatabase::openSqlite(_path, _connectionName);
    // A stored sale must survive a crash or power loss.
    db->run(QStringLiteral("PRAGMA journal_mode=WAL"));
    db->run(QStringLiteral("PRAGMA synchronous=FULL"));
    _durable = true;
    const int current = firstValue(db->run(QStringLiteral("PRAGMA user_version"))).toInt();
    if (current < kSchemaVersion) {
        db->run(QStringLiteral("BEGIN"));
        try {
            if (current == 0) {
                db->run(QStringLiteral("CREATE TABLE queue (id INTEGER PRIMARY KEY AUTOINCREMENT, local_no TEXT NOT "
                                       "NULL, payload TEXT NOT NULL, amount REAL NOT NULL DEFAULT 0, attempts INTEGER "
                                       "NOT NULL DEFAULT 0, last_error TEXT, last_status INTEGER, created_at INTEGER "
                                       "NOT NULL, sold_by INTEGER, sold_at TEXT, store_id INTEGER)"));
                db->run(QStringLiteral("CREATE INDEX idx_queue_created ON queue(created_at)"));
            } else {
                if (current < 2)
                    db->run(QStringLiteral("ALTER TABLE queue ADD COLUMN last_status INTEGER"));
                if (current < 4) {
                    // Who sold a queued sale and when; rows queued before stay without.
                    db->run(QStringLiteral("ALTER TABLE queue ADD COLUMN sold_by INTEGER"));
                    db->run(QStringLiteral("ALTER TABLE queue ADD COLUMN sold_at TEXT"));
                }
                // The store a queued sale was sold in; rows queued before go out under the current one.
                if (current < 5)
                    db->run(QStringLiteral("ALTER TABLE queue ADD COLUMN store_id INTEGER"));
            }
            // The queued sales stay where they are; the ledger joins them in the same file.
            if (current < 3)
                PosPaymentLedger::createSchema(*db);
            if (current < 6)
                PosOpenSaleStore::createSchema(*db);
            db->run(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
            db->run(QStringLiteral("COMMIT"));
        } catch (...) {
            db->run(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
    _db = std::move(db);
    _refreshCounters();
    return *_db;
}

QCoro::Task<qint64> PosOfflineQueue::enqueueSale(QString localNo, Json payload, double amount)
{
    LocalDatabase &db = _database();
    _setDurable(true);
    const qint64 createdAt = _clock->nowMs();
    const std::optional<qint64> seller = _seller ? _seller() : std::nullopt;
    const std::optional<qint64> store = _api ? _api->storeId() : std::nullopt;
    // The sale's time with the till's offset, so the server books it at the moment it was made.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(createdAt);
    const QString soldAt = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
    qint64 id = 0;
    bool booked = false;
    // One commit: the sale is queued and the money collected for it is booked, or neither.
    db.run(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        id = db.run(QStringLiteral("INSERT INTO queue (local_no, payload, amount, attempts, created_at, sold_by, "
                                   "sold_at, store_id) VALUES (?, ?, ?, 0, ?, ?, ?, ?)"),
                    {localNo, QString::fromUtf8(vjson::dump(payload)), amount, createdAt,
                     seller ? QVariant(*seller) : QVariant(), seller ? QVariant(soldAt) : QVariant(),
                     store ? QVariant(*store) : QVariant()})
                 .lastInsertId.toLongLong();
        db.run(QStringLiteral("UPDATE collected_payments SET state = 'booked', updated_at = ? "
                              "WHERE client_order_no = ? AND state = 'paid'"),
               {createdAt, localNo});
        booked = firstValue(db.run(QStringLiteral("SELECT changes()"))).toInt() > 0;
        db.run(QStringLiteral("COMMIT"));
    } catch (...) {
        db.run(QStringLiteral("ROLLBACK"));
        throw;
    }
    ++_pendingCount;
    if (!_oldestPendingMs || createdAt < *_oldestPendingMs)
        _oldestPendingMs = createdAt;
    Q_EMIT changed();
    if (booked)
        Q_EMIT paymentsChanged();
    co_return id;
}

LocalDatabase &PosOfflineQueue::database()
{
    LocalDatabase &db = _database();
    _setDurable(true);
    return db;
}

QCoro::Task<> PosOfflineQueue::flush()
{
    if (_flushing || _syncing)
        co_return;
    QPointer<PosOfflineQueue> self(this);
    _flushing = true;
    try {
        co_await _flushInner();
    } catch (...) {
        // Rows stay as they were; the next pass tries again.
    }
    if (self)
        _flushing = false;
}

QCoro::Task<> PosOfflineQueue::_flushInner()
{
    QPointer<PosOfflineQueue> self(this);
    struct Row {
        qint64 id;
        QString localNo;
        QString payload;
        int attempts;
        qint64 createdAt;
        QVariant soldBy;
        QVariant soldAt;
        QVariant storeId;
    };
    // A pass takes the sales queued before it began, read a chunk at a time so that a long queue
    // never holds the screen up for the whole read; a sale queued during the pass (a higher id)
    // waits for the next one.
    const qint64 lastId = firstValue(_database().run(QStringLiteral("SELECT MAX(id) FROM queue"))).toLongLong();
    std::optional<PosQueueCursor> cursor;
    const auto nextChunk = [&]() -> QList<Row> {
        static const QString columns = QStringLiteral(
            "SELECT id, local_no, payload, attempts, created_at, sold_by, sold_at, store_id FROM queue WHERE "
            "attempts < ? AND id <= ? ");
        static const QString order = QStringLiteral("ORDER BY created_at, id LIMIT ?");
        const LocalDatabase::Result read =
            cursor ? _database().run(columns + QStringLiteral("AND (created_at, id) > (?, ?) ") + order,
                                     {kMaxAttempts, lastId, cursor->createdAt, cursor->id, kFlushChunk})
                   : _database().run(columns + order, {kMaxAttempts, lastId, kFlushChunk});
        QList<Row> out;
        for (const QVariantList &r : read.rows)
            out << Row{r[0].toLongLong(),
                       r[1].toString(),
                       r[2].isNull() ? QStringLiteral("{}") : r[2].toString(),
                       r[3].toInt(),
                       r[4].toLongLong(),
                       r[5],
                       r[6],
                       r[7]};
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
        QString marks = QStringLiteral("?");
        marks += QStringLiteral(",?").repeated(taken.size() - 1);
        _setDurable(false);
        _database().run(QStringLiteral("DELETE FROM queue WHERE id IN (") + marks + QLatin1Char(')'), ids);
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
                Json payload = vjson::parse(row.payload);
                if (payload.is_object() && !row.soldBy.isNull()) {
                    payload["sold_by"] = row.soldBy.toLongLong();
                    payload["sold_at"] = row.soldAt.toString().toStdString();
                }
                if (!payload.is_object()) {
                    // Kept, not deleted: a sale nobody can read must still be seen by someone.
                    _markFailed(row.id, row.localNo, kUnreadable, 0);
                    continue;
                }
                ApiPostOptions options;
                options.idempotent = true;
                if (!row.storeId.isNull())
                    options.storeId = row.storeId.toLongLong();
                ApiResult answer = ApiResult::success({});
                try {
                    answer = co_await _api->post(ApiPaths::checkout, payload, options);
                } catch (...) {
                    if (!self)
                        co_return;
                    _recordFailure(row.id, row.localNo, row.attempts, QStringLiteral("网络不可用"), 0, false);
                    continue;
                }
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
                    _recordFailure(row.id, row.localNo, row.attempts, kUnreadableAnswer, 0, false);
                } else if (error->status == 403 || error->status == 404 || error->status == 422) {
                    _markFailed(row.id, row.localNo, error->userMessage(), *error->status);
                } else {
                    _recordFailure(row.id, row.localNo, row.attempts, error->userMessage(), error->status.value_or(0),
                                   !saysNothingAboutTheSale(*error));
                }
            }
            dropTaken();
            rows = rows.size() < kFlushChunk ? QList<Row>() : nextChunk();
        }
    } catch (...) {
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
    _refreshOldest();
    Q_EMIT changed();
}

void PosOfflineQueue::_recordFailure(qint64 id, const QString &localNo, int attempts, const QString &message,
                                     int status, bool counts)
{
    if (counts && attempts + 1 >= kMaxAttempts) {
        _markFailed(id, localNo, message, status);
        return;
    }
    _database().run(counts ? QStringLiteral("UPDATE queue SET attempts = attempts + 1, last_error = ?, "
                                            "last_status = ? WHERE id = ?")
                           : QStringLiteral("UPDATE queue SET last_error = ?, last_status = ? WHERE id = ?"),
                    {message, status, id});
}

void PosOfflineQueue::_markFailed(qint64 id, const QString &localNo, const QString &message, int status)
{
    LocalDatabase &db = _database();
    bool moved = false;
    // One commit: the sale is failed and its money is on the list, or neither (it is then resent,
    // refused again and this runs once more).
    db.run(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        db.run(QStringLiteral("UPDATE queue SET attempts = ?, last_error = ?, last_status = ? WHERE id = ?"),
               {kMaxAttempts, message, status, id});
        db.run(QStringLiteral("UPDATE collected_payments SET state = 'unmatched', note = ?, updated_at = ? "
                              "WHERE client_order_no = ? AND state = 'booked'"),
               {QString(QStringLiteral("已收款，离线单未能出单：") + message), _clock->nowMs(), localNo});
        moved = firstValue(db.run(QStringLiteral("SELECT changes()"))).toInt() > 0;
        db.run(QStringLiteral("COMMIT"));
    } catch (...) {
        db.run(QStringLiteral("ROLLBACK"));
        throw;
    }
    // Only pending rows are resent, so the row moves from one count to the other.
    --_pendingCount;
    ++_failedCount;
    if (moved)
        Q_EMIT paymentsChanged();
}

QCoro::Task<QList<PosQueuedSale>> PosOfflineQueue::pendingList()
{
    QList<PosQueuedSale> out;
    const LocalDatabase::Result read =
        _database().run(kSaleColumns + QStringLiteral(", payload FROM queue ORDER BY created_at, id"));
    out.reserve(read.rows.size());
    for (const QVariantList &r : read.rows)
        out << saleFrom(r);
    co_return out;
}

QList<PosQueuedSale> PosOfflineQueue::pendingPage(std::optional<PosQueueCursor> after, int limit)
{
    QList<PosQueuedSale> out;
    if (limit <= 0)
        return out;
    // The created_at index holds the row id too, so the row-value bound is a seek in that index.
    const QString columns = kSaleColumns + QStringLiteral(" FROM queue ");
    const LocalDatabase::Result read =
        after ? _database().run(columns + QStringLiteral("WHERE (created_at, id) > (?, ?) "
                                                         "ORDER BY created_at, id LIMIT ?"),
                                {after->createdAt, after->id, limit})
              : _database().run(columns + QStringLiteral("ORDER BY created_at, id LIMIT ?"), {limit});
    out.reserve(read.rows.size());
    for (const QVariantList &r : read.rows)
        out << saleFrom(r);
    return out;
}

void PosOfflineQueue::_refreshOldest()
{
    if (!_db)
        return;
    // Walks the created_at index from the start and stops at the first row still to be resent.
    const QVariant oldest = firstValue(
        _db->run(QStringLiteral("SELECT created_at FROM queue WHERE attempts < ? ORDER BY created_at, id LIMIT 1"),
                 {kMaxAttempts}));
    _oldestPendingMs = oldest.isValid() ? std::optional<qint64>(oldest.toLongLong()) : std::nullopt;
}

void PosOfflineQueue::_refreshCounters()
{
    if (!_db)
        return;
    _refreshOldest();
    const auto count = [this](const QString &sql) { return firstValue(_db->run(sql, {kMaxAttempts})).toInt(); };
    _pendingCount = count(QStringLiteral("SELECT COUNT(*) FROM queue WHERE attempts < ?"));
    _failedCount = count(QStringLiteral("SELECT COUNT(*) FROM queue WHERE attempts >= ?"));
}

void PosOfflineQueue::_setDurable(bool durable)
{
    if (!_db || _durable == durable)
        return;
    _db->run(durable ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL"));
    _durable = durable;
}

void PosOfflineQueue::dispose()
{
    // Closing releases the connection name, so a queue made later may use it again.
    _db.reset();
}
