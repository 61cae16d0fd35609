#pragma once

#include "core/printing/printer_endpoint.h"
#include "platform/pref_keys.h"
#include "pos/state/checkout/pos_tender.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>

class AsyncLatch;
class VornClock;

// The till's receipt printer: which one, whether receipts print and the drawer opens after each
// sale, and the outcome of the last job that reached the printer.
class PosPrintConfig final : public QObject {
    Q_OBJECT
public:
    // Receipts kept for "重试" while the printer is off; older ones are dropped beyond this.
    static constexpr int kMaxUnprinted = 20;

    // A job the printer has not taken within this is given up, so that the next one can go.
    static constexpr std::chrono::milliseconds kJobLimit{20000};
    static inline const QString kJobTimedOut = QStringLiteral("打印机无响应（超过 20 秒），请检查打印机电源、纸和网线");

    explicit PosPrintConfig(Preferences *preferences, QObject *parent = nullptr);
    ~PosPrintConfig() override;

    // The clock that bounds each job; the system clock unless a test gives its own.
    void setClock(VornClock *clock) { _clock = clock; }
    // Jobs waiting behind the one being printed.
    int queuedJobs() const { return int(_waiting.size()); }
    bool printing() const { return _printing; }

    void load();

    const PrinterEndpoint &endpoint() const { return _endpoint; }
    bool autoPrint() const { return _autoPrint; }
    bool autoDrawer() const { return _autoDrawer; }
    // Shops that want the drawer open after every sale, whatever it was paid with.
    bool drawerEverySale() const { return _drawerEverySale; }
    // The drawer opens by itself when cash changed hands (and automatic opening is on), or after
    // every sale when the shop chose that.
    bool opensDrawerFor(const PosTender &tender) const
    {
        return _drawerEverySale || (_autoDrawer && tender.movesCash());
    }
    // A sale queued offline prints its receipt from the till's own record, unless the shop wants
    // receipts only for sales the server has booked.
    bool offlineReceipt() const { return _offlineReceipt; }
    const PrintOutcome &lastMessage() const { return _lastMessage; }
    bool isConfigured() const { return _endpoint.isValid(); }

    QCoro::Task<PrintOutcome> printRetail(QByteArray bytes, bool withDrawer);
    // The last job did not reach the printer: the till shows "打印机未连接" until one does.
    bool printerOffline() const { return _lastMessage.has_value(); }
    // Receipts whose print failed, oldest first, waiting for "重试".
    int unprintedCount() const { return int(_unprinted.size()); }
    bool retrying() const { return _retrying; }
    // Prints the failed receipts in order (without the drawer pulse again), stopping at the first
    // that fails; nothing when all went out.
    QCoro::Task<PrintOutcome> retryUnprinted();
    QCoro::Task<PrintOutcome> kickDrawer();
    QCoro::Task<PrintOutcome> testConnection();

    void saveEndpoint(const PrinterEndpoint &endpoint);
    void setAutoPrint(bool on);
    void setAutoDrawer(bool on);
    void setDrawerEverySale(bool on);
    void setOfflineReceipt(bool on);

    // The test page: a title line and "连接正常".
    static QByteArray testPage(const PrinterEndpoint &endpoint);

Q_SIGNALS:
    void changed();

private:
    // Jobs go to the printer one at a time, in the order they came, each bounded by kJobLimit.
    QCoro::Task<PrintOutcome> _deliver(QByteArray bytes);
    QCoro::Task<PrintOutcome> _sendBounded(PrinterEndpoint endpoint, QByteArray bytes);
    void _nextJob();

    Preferences *_preferences;
    PrinterEndpoint _endpoint;
    // Until load() these are what an empty store gives.
    bool _autoPrint = PrefKeys::autoPrint.fallback;
    bool _autoDrawer = PrefKeys::autoDrawer.fallback;
    bool _drawerEverySale = PrefKeys::drawerEverySale.fallback;
    bool _offlineReceipt = PrefKeys::offlineReceipt.fallback;
    QList<QByteArray> _unprinted;
    bool _retrying = false;
    PrintOutcome _lastMessage;
    VornClock *_clock = nullptr;
    bool _printing = false;
    QList<QPointer<AsyncLatch>> _waiting;
};
