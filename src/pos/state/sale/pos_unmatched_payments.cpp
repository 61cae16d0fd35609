/*
 * Keeps payments without a sale in an append-only text log and reads the newest back. The file is
 * the only shared state: record and read each open it by path, and they must agree on the four
 * JSON keys and on one record per line. A line that does not yield an object with a text
 * out_trade_no is skipped, so one bad entry does not hide the others.
 */
#include "pos/state/sale/pos_unmatched_payments.h"

#include "core/util/json.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

QString PosUnmatchedPayments::pathBeside(const QString &queueDatabasePath)
{
    return QFileInfo(queueDatabasePath).absoluteDir().filePath(kFileName);
}

bool PosUnmatchedPayments::record(const QString &path, const PosUnmatchedPayment &payment)
{
    qCWarning(lcVorn).noquote() << QStringLiteral("wechat payment without a sale: ") + payment.outTradeNo +
                                       QStringLiteral(" ¥") + QString::number(payment.amount, 'f', 2) +
                                       QStringLiteral(" ") + payment.note;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const Json line = Json{{"out_trade_no", payment.outTradeNo.toStdString()},
                           {"amount", payment.amount},
                           {"at_ms", payment.atMs},
                           {"note", payment.note.toStdString()}};
    const QByteArray bytes = vjson::dump(line) + '\n';
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // flush only hands Qt's buffer to the system; fsync waits for the disk. A short write or a
    // failure of either step returns false.
    return written && ::fsync(file.handle()) == 0;
}

QList<PosUnmatchedPayment> PosUnmatchedPayments::read(const QString &path, int limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Keeps the tail, where the newest entries are: a 1.5 MiB file is read from 0.5 MiB on. The
    // first piece may then be half a line.
    if (file.size() > kMaxReadBytes)
        file.seek(file.size() - kMaxReadBytes);
    const QList<QByteArray> lines = file.readAll().split('\n');
    QList<PosUnmatchedPayment> out;
    for (auto it = lines.crbegin(); it != lines.crend() && out.size() < limit; ++it) {
        const Json j = vjson::parse(*it);
        if (!j.is_object() || !vjson::at(j, "out_trade_no").is_string())
            continue;
        PosUnmatchedPayment p;
        p.outTradeNo = vjson::textOf(vjson::at(j, "out_trade_no"));
        p.amount = vjson::at(j, "amount").is_number() ? vjson::at(j, "amount").get<double>() : 0;
        p.atMs = vjson::at(j, "at_ms").is_number_integer() ? vjson::at(j, "at_ms").get<qint64>() : 0;
        p.note = vjson::textOf(vjson::at(j, "note"));
        out << p;
    }
    return out;
}
