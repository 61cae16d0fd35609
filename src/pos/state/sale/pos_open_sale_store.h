#pragma once

#include "core/util/json.h"
#include "pos/state/sale/cart_line.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class LocalDatabase;
class PosCart;
class PosOfflineQueue;
class VornClock;
class VornClockTimer;

// The open sale as the till keeps it on disk: enough to put it back exactly after a crash. The money
// collected for it is not here: it stays in the payment ledger under the sale's number (or its hold).
struct PosOpenSale {
    QList<CartLine> lines;
    double orderDiscount = 0;
    double roundOff = 0;
    std::optional<qint64> customerId;
    std::optional<QString> customerName;
    qint64 customerPoints = 0;
    double memberDiscountRate = 0;
    std::optional<double> customerBalance;
    QString couponCode;
    std::optional<qint64> couponId;
    double couponDiscount = 0;
    bool usePoints = false;
    std::optional<qint64> warehouseId;
    std::optional<QString> clientOrderNo;
    std::optional<QString> heldKey;
    // The store the sale was made in; its prices and warehouse are that store's.
    std::optional<qint64> storeId;
    // The amount payable when it was saved, for the question that offers it back.
    double payable = 0;
    qint64 savedAtMs = 0;

    static PosOpenSale of(const PosCart &cart, std::optional<QString> clientOrderNo, std::optional<QString> heldKey);
    // Into the cart as it was: customer and coupon first (the order adjustments are bounded by them),
    // then the lines with the adjustments, the points last (they need lines).
    void applyTo(PosCart &cart) const;

    Json toJson() const;
    // Nothing when the text is not a saved sale this till can read.
    static std::optional<PosOpenSale> fromJson(const Json &json);
};

// Keeps the open sale in the till's database (the offline queue's file, in full-sync mode), so a
// crash or a power cut loses nothing the cashier had entered. Changes are written together, at most
// once per kSyncEvery on the clock; saveNow writes at once (before a charge or a submission, and
// whenever the sale ends, so that a sale that is done is never offered back).
class PosOpenSaleStore final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSyncEvery{500};

    // The table, made by the queue when it creates or upgrades the file.
    static void createSchema(LocalDatabase &db);

    // source: the sale as it stands, or nothing when no sale is open (an empty cart).
    using Source = std::function<std::optional<PosOpenSale>()>;
    PosOpenSaleStore(PosOfflineQueue *queue, Source source, VornClock *clock = nullptr, QObject *parent = nullptr);

    // What the last run left open. Nothing when it ended with no open sale, or when that sale had
    // already reached the offline queue (a crash between queueing it and forgetting it).
    std::optional<PosOpenSale> load() const;

    // The sale changed: written within kSyncEvery, with every other change until then.
    void markChanged();
    // Written (or, with no open sale, removed) now; a write still due is folded in. False when the
    // database refused it (logged; the previous saved state stays).
    bool saveNow();
    // Whether a write is due.
    bool pending() const;

Q_SIGNALS:
    // A write reached the database.
    void saved();

private:
    void _write(const std::optional<PosOpenSale> &sale);

    PosOfflineQueue *_queue;
    Source _source;
    VornClock *_clock;
    VornClockTimer *_timer;
    // What the file holds may be unknown (a run before this one): the first removal always runs.
    bool _maybeOnDisk = true;
};
