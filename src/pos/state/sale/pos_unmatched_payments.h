#pragma once

#include <QList>
#include <QString>

// A WeChat payment that was collected (or may have been) but has no sale: kept where a manager
// can see it, instead of vanishing with the cart.
struct PosUnmatchedPayment {
    QString outTradeNo;
    double amount = 0;
    qint64 atMs = 0;
    // Why it has no sale, in the cashier's words.
    QString note;

    bool operator==(const PosUnmatchedPayment &) const = default;
};

// The local log of such payments: one JSON line each, in a file beside the offline queue's
// database, written through to the disk before the call returns.
class PosUnmatchedPayments final {
public:
    static inline const QString kFileName = QStringLiteral("wechat_unmatched.log");
    // Never read past this: the log is for people, a damaged file must not stall the till.
    static constexpr qint64 kMaxReadBytes = 1024 * 1024;

    static QString pathBeside(const QString &queueDatabasePath);
    // False when it could not be written (it is still in the diagnostics log).
    static bool record(const QString &path, const PosUnmatchedPayment &payment);
    // The newest at most limit entries, newest first.
    static QList<PosUnmatchedPayment> read(const QString &path, int limit = 20);
};
