#pragma once

#include "core/wechat/wechat_pay_api.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class LocalDatabase;
class PosOfflineQueue;
class VornApiClient;
class VornClock;

// Where money the till collected itself stands.
enum class PosPaymentState {
    pending,   // the charge request is out (or was, before a crash): nobody knows yet
    paid,      // collected, for the sale named by clientOrderNo (or parked with a hold)
    failed,    // never collected
    booked,    // its sale is on the server or in the offline queue
    unmatched, // collected, but its sale is gone: a person must act on it
    handled,   // a person acted on it (refunded, booked by hand, …) and said how
};

// One row of the ledger.
struct PosCollectedPayment {
    QString outTradeNo;
    QString channel;
    double amount = 0;
    PosPaymentState state = PosPaymentState::pending;
    std::optional<QString> clientOrderNo;
    std::optional<QString> heldKey;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    QString note;

    static QString stateText(PosPaymentState state);
    static std::optional<PosPaymentState> stateFrom(const QString &text);
    // What the list shows for the state.
    static QString stateLabel(PosPaymentState state);

    bool operator==(const PosCollectedPayment &) const = default;
};

// The till's record of money it collected itself (a WeChat charge), in the offline queue's
// database. A row is written, synced, before the charge request leaves the till and follows the
// money: to its sale (booked, in the same commit that queues the sale), to a hold and back, or to
// the "待处理收款" list. Rows are never deleted. Every write throws std::runtime_error when the
// database refuses it; a charge must then not be sent.
class PosPaymentLedger final : public QObject {
    Q_OBJECT
public:
    static inline const QString kWechat = QStringLiteral("wechat");
    // The key under which the one-time import of the old text log is remembered.
    static inline const QString kLegacyImportedKey = QStringLiteral("unmatched_log_imported");

    // The database schema the ledger needs, run by the queue when it creates or upgrades the file.
    static void createSchema(LocalDatabase &db);

    explicit PosPaymentLedger(PosOfflineQueue *queue, VornClock *clock = nullptr, QObject *parent = nullptr);

    // Before a charge request: the order number, amount and the sale it is for.
    void recordPending(const QString &outTradeNo, const QString &channel, double amount,
                       const std::optional<QString> &clientOrderNo);
    void markPaid(const QString &outTradeNo);
    void markFailed(const QString &outTradeNo, const QString &note = {});

    // The money collected for a sale and not yet booked.
    QList<PosCollectedPayment> forSale(const QString &clientOrderNo) const;
    double collectedFor(const QString &clientOrderNo) const;
    // Parked with a hold: the sale's payments follow the held order.
    void park(const QString &clientOrderNo, const QString &heldKey);
    // Recalled: the held order's payments belong to the sale now on the till.
    void recall(const QString &heldKey, const QString &clientOrderNo);
    QList<PosCollectedPayment> forHold(const QString &heldKey) const;
    // The sale was posted: its payments are booked.
    void book(const QString &clientOrderNo);
    // The sale was given up with money on it: its payments go to the list.
    void unmatch(const QString &clientOrderNo, const QString &note);

    // The "待处理收款" list's actions. attach: the payment becomes the sale's; handle needs a note.
    // False when the row is not unmatched (any more) or the note is blank.
    bool attach(const QString &outTradeNo, const QString &clientOrderNo);
    bool handle(const QString &outTradeNo, const QString &note);

    std::optional<PosCollectedPayment> find(const QString &outTradeNo) const;
    // Every row, newest first; the list shows them all.
    QList<PosCollectedPayment> all() const;
    QList<PosCollectedPayment> inState(PosPaymentState state) const;
    int unmatchedCount() const { return _unmatched; }

    // Charges a live flow is still deciding: resolution leaves them alone.
    void beginCharge(const QString &outTradeNo) { _inFlight.insert(outTradeNo); }
    void endCharge(const QString &outTradeNo) { _inFlight.remove(outTradeNo); }

    // Asks the server about every pending row that no live flow owns (never charges again); a QR
    // order still open is closed first. Paid rows whose sale is not the open one (openSale) become
    // unmatched. Rows the server cannot answer for stay pending. Runs one pass at a time.
    QCoro::Task<> resolvePending(WechatPayApi api, std::optional<QString> openSale);
    // Collected money that is neither the open sale's (openSale) nor parked with a hold: its sale
    // was posted and the booking lost (a crash between the two), or the sale is gone. The server is
    // asked about each sale's number: booked when it has the sale, on the list when it does not;
    // without an answer the row waits for the next pass. Runs one pass at a time.
    QCoro::Task<> adoptOrphans(VornApiClient *api, std::optional<QString> openSale);
    // Imports the old text log of payments without a sale, once per database.
    void importLegacyLog(const QString &path);

    // Re-reads the count and tells observers (after a write made elsewhere in the same database).
    void refresh();

Q_SIGNALS:
    void changed();
    // A charge for that sale is about to be requested: its row is on the disk. Whatever else must
    // survive the charge is written now.
    void chargeRecorded(const std::optional<QString> &clientOrderNo);

private:
    LocalDatabase &_db() const;
    void _set(const QString &where, const QVariantList &whereValues, const QString &assignments,
              const QVariantList &values);
    QList<PosCollectedPayment> _select(const QString &where, const QVariantList &values) const;

    PosOfflineQueue *_queue;
    VornClock *_clock;
    QSet<QString> _inFlight;
    int _unmatched = 0;
    bool _resolving = false;
    bool _adopting = false;
};
