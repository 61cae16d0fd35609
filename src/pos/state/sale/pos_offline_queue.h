#pragma once

#include "core/util/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LocalDatabase;
class VornApiClient;
class VornClock;
class VornClockTimer;

// One sale waiting in the offline queue, as stored.
struct PosQueuedSale {
    qint64 id = 0;
    // The sale's client order number, under which it is resent.
    QString localNo;
    // The checkout body exactly as it is resent; a discarded value when the stored text is unreadable.
    Json payload;
    // The amount payable when the sale was queued (yuan).
    double amount = 0;
    // Failed resends so far; at the queue's limit the sale is failed for good.
    int attempts = 0;
    std::optional<QString> lastError;
    // HTTP status of the last failed resend; 0 when that failure had none (no network, time limit).
    std::optional<int> lastStatus;
    QDateTime createdAt;

    bool failed() const;
};

// Where a page of the listing ended: the next page starts after this row.
struct PosQueueCursor {
    qint64 createdAt = 0;
    qint64 id = 0;
};

// Sales that could not be posted, kept in a local SQLite file and resent later. A sale that
// enqueueSale reported stored survives a crash or a power cut (WAL journal, a sync on that commit).
// The queue keeps its own resend schedule; the till only tells it who is signed in and when it may
// be back online.
class PosOfflineQueue final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxAttempts = 5;
    // While someone is signed in, pending sales are resent this often.
    static constexpr std::chrono::milliseconds kResendPeriod{60000};
    // 3: the payment ledger's tables beside the queue; 4: who sold a queued sale and when; 5: the
    // store it was sold in; 6: the open sale, kept through a crash.
    static constexpr int kSchemaVersion = 6;
    static inline const QString kFileName = QStringLiteral("pos_offline.db");

    // The database lives in the application's data folder unless a path is given.
    explicit PosOfflineQueue(VornApiClient *api, QString databasePath = {}, QObject *parent = nullptr);
    ~PosOfflineQueue() override;

    // Throws std::runtime_error when the sale could not be stored. The money collected for the sale
    // (ledger rows under its number) is marked booked in the same commit.
    QCoro::Task<qint64> enqueueSale(QString localNo, Json payload, double amount);
    QCoro::Task<> flush();
    // Every stored sale, pending and failed, oldest first.
    QCoro::Task<QList<PosQueuedSale>> pendingList();
    // At most limit sales after the cursor (from the oldest without one), in the order of
    // pendingList. Read through the index, and without the payloads (left null), so a page costs the
    // same at any depth and can be read while the screen waits. Throws std::runtime_error when the
    // database cannot be read.
    QList<PosQueuedSale> pendingPage(std::optional<PosQueueCursor> after, int limit);

    int pendingCount() const { return _pendingCount; }
    int failedCount() const { return _failedCount; }
    bool syncing() const { return _syncing; }
    QString databasePath() const { return _path; }
    // When the oldest sale still to be resent was queued; none while nothing waits (or before the
    // database has been opened once).
    std::optional<qint64> oldestPendingMs() const { return _oldestPendingMs; }

    // The clock that stamps queued sales and runs the resend schedule; the system clock unless a
    // test gives its own.
    void setClock(VornClock *clock);

    // Signed in, pending sales go at once and then every kResendPeriod; signed out, nothing is
    // resent, since every answer would be 401.
    void setSignedIn(bool signedIn);
    bool signedIn() const { return _signedIn; }
    // The till may be back online (it came back to the foreground): pending sales go now. Nothing
    // while signed out.
    void resendNow();

    // Who is selling now (a user id), asked when a sale is queued: the resend books the sale under
    // that cashier and its time, whoever is signed in when it goes out. The store the API client
    // acts for is kept with the sale too, and the resend goes out under it.
    void setSellerSource(std::function<std::optional<qint64>()> source) { _seller = std::move(source); }

    void dispose();

    // The till's local database, opened (and created or upgraded) on first use, in full-sync mode:
    // the payment ledger keeps its rows here.
    LocalDatabase &database();

    static QString defaultPath();

Q_SIGNALS:
    void changed();
    // A queued sale's collected payments changed with it: booked as it was queued, or on the
    // "待处理收款" list once it failed for good.
    void paymentsChanged();
    // A moment of the resend schedule came (the period, or resendNow), whether or not a sale was
    // waiting: what else waits for the server, charges of unknown outcome, is asked about then too.
    void resendDue();

private:
    LocalDatabase &_database();
    QCoro::Task<> _flushInner();
    // attempts: the row's count before this failure; localNo: the sale's number.
    void _recordFailure(qint64 id, const QString &localNo, int attempts, const QString &message, int status,
                        bool counts);
    // Failed for good: the sale is never resent, and the money booked with it goes to the list in
    // the same commit.
    void _markFailed(qint64 id, const QString &localNo, const QString &message, int status);
    // Counts the table once, when the database opens; every change after that keeps the counts.
    void _refreshCounters();
    void _refreshOldest();
    // A sync on every commit, or only at checkpoints.
    void _setDurable(bool durable);
    void _onResendDue();

    VornApiClient *_api;
    QString _path;
    QString _connectionName;
    std::unique_ptr<LocalDatabase> _db;
    bool _flushing = false;
    bool _syncing = false;
    bool _durable = true;
    int _pendingCount = 0;
    int _failedCount = 0;
    std::optional<qint64> _oldestPendingMs;
    VornClock *_clock;
    VornClockTimer *_resendTimer;
    bool _signedIn = false;
    std::function<std::optional<qint64>()> _seller;
};
