/*
 * Keeps one row per payment number in collected_payments and moves it between states as the charge
 * and its sale proceed. A row starts pending and becomes paid or failed; a paid one is booked with
 * its sale or set unmatched, from where attach returns it to paid and handle closes it. These
 * moves go through _set, whose condition names the state the row must be in, so a late or repeated
 * call changes nothing. After a reconnect or crash, resolvePending settles pending rows by asking
 * the payment service, and adoptOrphans settles paid rows by asking for their sale.
 */
#include "pos/state/sale/pos_payment_ledger.h"

#include "core/util/clock.h"
#include "platform/local_database.h"
#include "platform/log.h"
#include "pos/state/checkout/pos_checkout_answer.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_unmatched_payments.h"

#include <QFile>
#include <QPointer>

#include <array>
#include <limits>
#include <utility>

namespace {

// These texts are what the state column holds, so changing one would cut off rows already saved. A
// new state needs an entry here, a larger array size and a case in stateLabel; without the entry
// stateText returns a null text.
constexpr std::array<std::pair<PosPaymentState, const char *>, 6> kStates{{
    {PosPaymentState::pending, "pending"},
    {PosPaymentState::paid, "paid"},
    {PosPaymentState::failed, "failed"},
    {PosPaymentState::booked, "booked"},
    {PosPaymentState::unmatched, "unmatched"},
    {PosPaymentState::handled, "handled"},
}};

// _select reads these columns by position, 0 to 8, so the order here and there must stay the same.
// The trailing space lets a WHERE or ORDER BY clause be appended directly.
const QString kColumns = QStringLiteral("SELECT out_trade_no, channel, amount, state, client_order_no, held_key, "
                                        "created_at, updated_at, note FROM collected_payments ");

QString stateOf(PosPaymentState s)
{
    return PosCollectedPayment::stateText(s);
}

std::optional<QString> optionalText(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

QVariant nullable(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<QString>());
}

} // namespace

QString PosCollectedPayment::stateText(PosPaymentState state)
{
    for (const auto &[s, text] : kStates)
        if (s == state)
            return QString::fromLatin1(text);
    return QString();
}

std::optional<PosPaymentState> PosCollectedPayment::stateFrom(const QString &text)
{
    for (const auto &[s, t] : kStates)
        if (text == QLatin1String(t))
            return s;
    return std::nullopt;
}

QString PosCollectedPayment::stateLabel(PosPaymentState state)
{
    // There is no default case, so a compiler that checks enum switches can point out a state
    // without a label.
    switch (state) {
    case PosPaymentState::pending: return QStringLiteral("待确认");
    case PosPaymentState::paid: return QStringLiteral("已收款");
    case PosPaymentState::failed: return QStringLiteral("未收款");
    case PosPaymentState::booked: return QStringLiteral("已出单");
    case PosPaymentState::unmatched: return QStringLiteral("待处理");
    case PosPaymentState::handled: return QStringLiteral("已处理");
    }
    return QString();
}

void PosPaymentLedger::createSchema(LocalDatabase &db)
{
    // The UNIQUE number means a second recordPending for the same payment cannot add a row, and it
    // is what makes OR IGNORE in importLegacyLog skip known numbers.
    db.run(QStringLiteral("CREATE TABLE IF NOT EXISTS collected_payments (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "out_trade_no TEXT NOT NULL UNIQUE, channel TEXT NOT NULL, amount REAL NOT NULL, "
                          "state TEXT NOT NULL, client_order_no TEXT, held_key TEXT, created_at INTEGER NOT NULL, "
                          "updated_at INTEGER NOT NULL, note TEXT NOT NULL DEFAULT '')"));
    db.run(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_payments_state ON collected_payments(state)"));
    db.run(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_payments_sale ON collected_payments(client_order_no)"));
    // Holds the marker by which importLegacyLog knows that it has already run on this database.
    db.run(QStringLiteral("CREATE TABLE IF NOT EXISTS till_meta (key TEXT PRIMARY KEY, value TEXT)"));
}

PosPaymentLedger::PosPaymentLedger(PosOfflineQueue *queue, VornClock *clock, QObject *parent)
    : QObject(parent)
    , _queue(queue)
    , _clock(clock ? clock : &VornClock::system())
{
    // The queue shares this database, so its signal makes the cached count be read again.
    connect(queue, &PosOfflineQueue::paymentsChanged, this, &PosPaymentLedger::refresh);
}

LocalDatabase &PosPaymentLedger::_db() const
{
    return _queue->database();
}

// Counts afresh in the table instead of adjusting the old figure, so the result is right whichever
// code changed the rows. The changed signal goes out even when the count is the same.
void PosPaymentLedger::refresh()
{
    _unmatched = _db()
                     .run(QStringLiteral("SELECT COUNT(*) FROM collected_payments WHERE state = ?"),
                          {stateOf(PosPaymentState::unmatched)})
                     .rows.value(0)
                     .value(0)
                     .toInt();
    Q_EMIT changed();
}

// Values bind in placeholder order: assignments, then the time, then the condition. For markFailed
// that is failed, note, now, number, pending. The caller is not told whether a row matched, and
// changed is emitted either way. Both text arguments are joined into the SQL as they are, so they
// must be fixed text, with data passed only through the value lists.
void PosPaymentLedger::_set(const QString &where, const QVariantList &whereValues, const QString &assignments,
                            const QVariantList &values)
{
    QVariantList all;
    // A null text would bind as NULL; the note column holds text, empty when there is none.
    for (const QVariant &v : values)
        all << (v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QStringLiteral("")) : v);
    all << _clock->nowMs();
    all += whereValues;
    _db().run(QStringLiteral("UPDATE collected_payments SET ") + assignments +
                  QStringLiteral(", updated_at = ? WHERE ") + where,
              all);
    refresh();
}

QList<PosCollectedPayment> PosPaymentLedger::_select(const QString &where, const QVariantList &values) const
{
    QList<PosCollectedPayment> out;
    for (const QVariantList &r : _db().run(kColumns + where, values).rows) {
        PosCollectedPayment p;
        p.outTradeNo = r[0].toString();
        p.channel = r[1].toString();
        p.amount = r[2].toDouble();
        // A state text that stateFrom does not know is reported as pending; the stored row is not
        // altered.
        p.state = PosCollectedPayment::stateFrom(r[3].toString()).value_or(PosPaymentState::pending);
        p.clientOrderNo = optionalText(r[4]);
        p.heldKey = optionalText(r[5]);
        p.createdAt = r[6].toLongLong();
        p.updatedAt = r[7].toLongLong();
        p.note = r[8].toString();
        out << p;
    }
    return out;
}

void PosPaymentLedger::recordPending(const QString &outTradeNo, const QString &channel, double amount,
                                     const std::optional<QString> &clientOrderNo)
{
    const qint64 now = _clock->nowMs();
    // The queue keeps this database in full-sync mode outside its resend passes: the row is on the
    // disk when this returns.
    _db().run(QStringLiteral("INSERT INTO collected_payments (out_trade_no, channel, amount, state, "
                             "client_order_no, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {outTradeNo, channel, amount, stateOf(PosPaymentState::pending), nullable(clientOrderNo), now, now});
    // A pending row does not affect the unmatched count, so changed is emitted directly, without
    // the query refresh would run.
    Q_EMIT changed();
    Q_EMIT chargeRecorded(clientOrderNo);
}

// A failed row may still become paid, because a confirmation can arrive after a charge was given
// up. Booked, unmatched and handled rows are not touched, so a late confirmation cannot pull them
// back.
void PosPaymentLedger::markPaid(const QString &outTradeNo)
{
    _set(QStringLiteral("out_trade_no = ? AND state IN (?, ?)"),
         {outTradeNo, stateOf(PosPaymentState::pending), stateOf(PosPaymentState::failed)}, QStringLiteral("state = ?"),
         {stateOf(PosPaymentState::paid)});
}

// Works only on a pending row, so a late failure report cannot overturn a payment already marked
// paid.
void PosPaymentLedger::markFailed(const QString &outTradeNo, const QString &note)
{
    _set(QStringLiteral("out_trade_no = ? AND state = ?"), {outTradeNo, stateOf(PosPaymentState::pending)},
         QStringLiteral("state = ?, note = ?"), {stateOf(PosPaymentState::failed), note});
}

QList<PosCollectedPayment> PosPaymentLedger::forSale(const QString &clientOrderNo) const
{
    return _select(QStringLiteral("WHERE client_order_no = ? AND state = ? ORDER BY id"),
                   {clientOrderNo, stateOf(PosPaymentState::paid)});
}

// Counts paid rows only: with 30 and 20 paid and 10 still pending the result is 50. After book it
// is 0, as the rows are no longer in the paid state.
double PosPaymentLedger::collectedFor(const QString &clientOrderNo) const
{
    double sum = 0;
    for (const PosCollectedPayment &p : forSale(clientOrderNo))
        sum += p.amount;
    return sum;
}

// The row stays paid; removing the sale's number while setting the hold key is what marks it as
// parked for forHold, recall and adoptOrphans.
void PosPaymentLedger::park(const QString &clientOrderNo, const QString &heldKey)
{
    _set(QStringLiteral("client_order_no = ? AND state = ?"), {clientOrderNo, stateOf(PosPaymentState::paid)},
         QStringLiteral("client_order_no = NULL, held_key = ?"), {heldKey});
}

// The hold key stays on the row, but with a number set again the row no longer counts as parked.
// Parking the sale once more simply overwrites the key.
void PosPaymentLedger::recall(const QString &heldKey, const QString &clientOrderNo)
{
    _set(QStringLiteral("held_key = ? AND client_order_no IS NULL AND state = ?"),
         {heldKey, stateOf(PosPaymentState::paid)}, QStringLiteral("client_order_no = ?"), {clientOrderNo});
}

QList<PosCollectedPayment> PosPaymentLedger::forHold(const QString &heldKey) const
{
    return _select(QStringLiteral("WHERE held_key = ? AND client_order_no IS NULL AND state = ? ORDER BY id"),
                   {heldKey, stateOf(PosPaymentState::paid)});
}

// A charge of this sale that is still pending is not booked; it stays pending until its outcome is
// known.
void PosPaymentLedger::book(const QString &clientOrderNo)
{
    _set(QStringLiteral("client_order_no = ? AND state = ?"), {clientOrderNo, stateOf(PosPaymentState::paid)},
         QStringLiteral("state = ?"), {stateOf(PosPaymentState::booked)});
}

// The sale's number is kept on the row, so it still shows which sale the money was collected for.
void PosPaymentLedger::unmatch(const QString &clientOrderNo, const QString &note)
{
    _set(QStringLiteral("client_order_no = ? AND state = ?"), {clientOrderNo, stateOf(PosPaymentState::paid)},
         QStringLiteral("state = ?, note = ?"), {stateOf(PosPaymentState::unmatched), note});
}

bool PosPaymentLedger::attach(const QString &outTradeNo, const QString &clientOrderNo)
{
    // Read first because _set does not say whether it changed a row, and the caller needs to know.
    // An unknown number, or a row in another state, gives false.
    const std::optional<PosCollectedPayment> row = find(outTradeNo);
    if (!row || row->state != PosPaymentState::unmatched)
        return false;
    // The hold key is cleared so that the row belongs to the new sale alone. Being paid again, it
    // counts in collectedFor and can be booked with that sale.
    _set(QStringLiteral("out_trade_no = ? AND state = ?"), {outTradeNo, stateOf(PosPaymentState::unmatched)},
         QStringLiteral("state = ?, client_order_no = ?, held_key = NULL"),
         {stateOf(PosPaymentState::paid), clientOrderNo});
    return true;
}

bool PosPaymentLedger::handle(const QString &outTradeNo, const QString &note)
{
    const std::optional<PosCollectedPayment> row = find(outTradeNo);
    // A note is required, and one of spaces only is refused. No method here moves a row out of
    // handled, so the note remains its closing explanation.
    if (!row || row->state != PosPaymentState::unmatched || note.trimmed().isEmpty())
        return false;
    _set(QStringLiteral("out_trade_no = ? AND state = ?"), {outTradeNo, stateOf(PosPaymentState::unmatched)},
         QStringLiteral("state = ?, note = ?"), {stateOf(PosPaymentState::handled), note.trimmed()});
    return true;
}

std::optional<PosCollectedPayment> PosPaymentLedger::find(const QString &outTradeNo) const
{
    const QList<PosCollectedPayment> rows = _select(QStringLiteral("WHERE out_trade_no = ?"), {outTradeNo});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

QList<PosCollectedPayment> PosPaymentLedger::all() const
{
    // Rows changed by one update share the same updated_at, so the id decides their order, newest
    // first.
    return _select(QStringLiteral("ORDER BY updated_at DESC, id DESC"), {});
}

QList<PosCollectedPayment> PosPaymentLedger::inState(PosPaymentState state) const
{
    return _select(QStringLiteral("WHERE state = ? ORDER BY id"), {stateOf(state)});
}

// Settles paid rows that no open sale will finish. Each one's sale number is looked up: a sale
// found makes the row booked, none found makes it unmatched, and no answer leaves it paid for a
// later run. The list is read once at the start, and rows may change during each wait, which is
// why the updates repeat their conditions.
QCoro::Task<> PosPaymentLedger::adoptOrphans(VornApiClient *api, std::optional<QString> openSale)
{
    // A call made while an earlier run is waiting for an answer returns at once, so the same rows
    // are not looked up twice in parallel.
    if (_adopting)
        co_return;
    // The ledger may be destroyed while the coroutine is suspended, so self is tested after each
    // co_await before any member is used.
    QPointer<PosPaymentLedger> self(this);
    _adopting = true;
    const QString paid = stateOf(PosPaymentState::paid);
    try {
        for (const PosCollectedPayment &p : inState(PosPaymentState::paid)) {
            // A recalled row still has its hold key but also a number again, so it passes this
            // test and is looked up below.
            if (p.heldKey && !p.clientOrderNo)
                continue; // parked with a hold on the server
            // The sale on the till can still book this payment itself, so the row is left alone.
            if (openSale && p.clientOrderNo == openSale)
                continue;
            // With neither a number nor a hold there is nothing to ask about, so the row becomes
            // unmatched straight away.
            if (!p.clientOrderNo) {
                _set(QStringLiteral("out_trade_no = ? AND state = ? AND client_order_no IS NULL"), {p.outTradeNo, paid},
                     QStringLiteral("state = ?, note = ?"),
                     {stateOf(PosPaymentState::unmatched), QStringLiteral("已收款，但没有对应的订单")});
                continue;
            }
            auto asking = PosSaleLookUp::ask(api, *p.clientOrderNo);
            const PosSaleLookUp found = co_await std::move(asking);
            if (!self)
                co_return;
            // No answer must not be taken for no sale, or a mere network failure would turn booked
            // money into unmatched rows.
            if (!found.answered)
                continue;
            // Guarded by the sale's number: a row parked or booked meanwhile is left as it is now.
            const QString where = QStringLiteral("out_trade_no = ? AND state = ? AND client_order_no = ?");
            if (found.saleId) {
                _set(where, {p.outTradeNo, paid, *p.clientOrderNo}, QStringLiteral("state = ?, note = ?"),
                     {stateOf(PosPaymentState::booked), QStringLiteral("联网核对：后台已有本单")});
            } else {
                _set(where, {p.outTradeNo, paid, *p.clientOrderNo}, QStringLiteral("state = ?, note = ?"),
                     {stateOf(PosPaymentState::unmatched), QString(QStringLiteral("已收款，但后台没有本单（单号 ") +
                                                                   *p.clientOrderNo + QStringLiteral("）"))});
            }
        }
    } catch (const std::exception &e) {
        // The failure ends this run only: rows updated before it keep their new state, and the
        // rest remain paid for the next run.
        qCWarning(lcVorn).noquote() << QStringLiteral("payment ledger orphan check failed: ") +
                                           QString::fromUtf8(e.what());
    }
    // Reached after an exception too; if the flag stayed set, later calls would return without
    // doing anything.
    if (self)
        _adopting = false;
}

// Settles charges whose outcome was never learned, in up to three steps: query, close if still
// open, query again. A row without a clear outcome stays pending. The parameters are taken by
// value so that they live in the coroutine across its waits.
QCoro::Task<> PosPaymentLedger::resolvePending(WechatPayApi api, std::optional<QString> openSale)
{
    if (_resolving)
        co_return;
    QPointer<PosPaymentLedger> self(this);
    _resolving = true;
    // Money for the sale still open counts toward it as paid. For another sale the row goes from
    // pending to unmatched, to be dealt with by attach or handle. It uses members of the ledger,
    // so it may be called only after self was tested.
    const auto settlePaid = [&](const PosCollectedPayment &p) {
        if (openSale && p.clientOrderNo == openSale) {
            markPaid(p.outTradeNo);
            return;
        }
        _set(QStringLiteral("out_trade_no = ? AND state = ?"), {p.outTradeNo, stateOf(PosPaymentState::pending)},
             QStringLiteral("state = ?, note = ?"),
             {stateOf(PosPaymentState::unmatched), QStringLiteral("联网核对：顾客已付款，但本单未出单")});
    };
    try {
        for (const PosCollectedPayment &p : inState(PosPaymentState::pending)) {
            // Read anew for each row, so a number added to the set while an earlier row was being
            // awaited is skipped as well.
            if (_inFlight.contains(p.outTradeNo))
                continue;
            auto asking = api.query(p.outTradeNo, WechatQueryMode::whileOpen);
            const WechatPayResult first = co_await std::move(asking);
            if (!self)
                co_return;
            if (first.state == WechatPayState::paid) {
                settlePaid(p);
                continue;
            }
            if (first.state == WechatPayState::failed || first.state == WechatPayState::closed) {
                // A missing message becomes a null QString, which _set turns into an empty text
                // because the note column does not accept NULL.
                markFailed(p.outTradeNo, first.message.value_or(QString()));
                continue;
            }
            if (!first.reached)
                continue; // no answer: asked again at the next reconnect
            // Still open, or not known yet: closed, so that no late charge can land, then asked once more.
            auto closing = api.closeNative(p.outTradeNo);
            const WechatCloseOutcome closed = co_await std::move(closing);
            if (!self)
                co_return;
            // The close itself reveals the payment, so no second query is needed.
            if (closed == WechatCloseOutcome::alreadyPaid) {
                settlePaid(p);
                continue;
            }
            // Without a confirmed close a charge could still land, so the row stays pending rather
            // than being marked failed.
            if (closed == WechatCloseOutcome::failed)
                continue;
            // The customer may have paid between the first answer and the close, so only this
            // second query decides. Any result other than paid, failed or closed leaves the row
            // pending.
            auto again = api.query(p.outTradeNo, WechatQueryMode::afterClose);
            const WechatPayResult last = co_await std::move(again);
            if (!self)
                co_return;
            if (last.state == WechatPayState::paid)
                settlePaid(p);
            else if (last.state == WechatPayState::failed || last.state == WechatPayState::closed)
                markFailed(p.outTradeNo, QStringLiteral("联网核对：未收款，订单已关闭"));
        }
    } catch (const std::exception &e) {
        qCWarning(lcVorn).noquote() << QStringLiteral("payment ledger resolution failed: ") +
                                           QString::fromUtf8(e.what());
    }
    if (self)
        _resolving = false;
}

// Runs once per database. The marker is written in the same transaction as the rows, so an
// interrupted import leaves neither behind and is repeated in full.
void PosPaymentLedger::importLegacyLog(const QString &path)
{
    LocalDatabase &db = _db();
    if (!db.run(QStringLiteral("SELECT value FROM till_meta WHERE key = ?"), {kLegacyImportedKey}).rows.isEmpty())
        return;
    // Read before BEGIN, so no transaction is open while the file is being read.
    const QList<PosUnmatchedPayment> old = PosUnmatchedPayments::read(path, std::numeric_limits<int>::max());
    db.run(QStringLiteral("BEGIN"));
    try {
        const qint64 now = _clock->nowMs();
        // An entry whose atMs is 0 or less gets the time of the import as its creation time;
        // updated_at is the import time in either case.
        for (const PosUnmatchedPayment &p : old) {
            // A number the ledger knows already keeps its row: the ledger saw more of its story.
            db.run(QStringLiteral("INSERT OR IGNORE INTO collected_payments (out_trade_no, channel, amount, state, "
                                  "created_at, updated_at, note) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {p.outTradeNo, kWechat, p.amount, stateOf(PosPaymentState::unmatched), p.atMs > 0 ? p.atMs : now,
                    now, p.note.isNull() ? QStringLiteral("") : p.note});
        }
        // Written even when the old log gave no entries, so that later calls stop at the check
        // above.
        db.run(QStringLiteral("INSERT INTO till_meta (key, value) VALUES (?, ?)"),
               {kLegacyImportedKey, QString::number(now)});
        db.run(QStringLiteral("COMMIT"));
    } catch (...) {
        // Undoes the inserts and passes the error on; with no marker stored, the next call tries
        // again.
        db.run(QStringLiteral("ROLLBACK"));
        throw;
    }
    // The rows were inserted without _set, so the unmatched count has to be read again here.
    refresh();
}
