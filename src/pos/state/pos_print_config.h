#pragma once

#include "core/print/printer_endpoint.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>

class AsyncLatch;
class Preferences;
class VornClock;

// The till's receipt printer: which one, whether receipts print and the drawer opens after each
// sale, and the outcome of the last job that reached the printer.
class PosPrintConfig final : public QObject {
    Q_OBJECT
public:
    static inline const QString kEndpointKey = QStringLiteral("pos_printer_endpoint");
    static inline const QString kAutoPrintKey = QStringLiteral("pos_auto_print");
    static inline const QString kAutoDrawerKey = QStringLiteral("pos_auto_drawer");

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
    const PrintOutcome &lastMessage() const { return _lastMessage; }
    bool isConfigured() const { return _endpoint.isValid(); }

    QCoro::Task<PrintOutcome> printRetail(QByteArray bytes, bool withDrawer);
    QCoro::Task<PrintOutcome> kickDrawer();
    QCoro::Task<PrintOutcome> testConnection();

    void saveEndpoint(const PrinterEndpoint &endpoint);
    void setAutoPrint(bool on);
    void setAutoDrawer(bool on);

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
    bool _autoPrint = true;
    bool _autoDrawer = true;
    PrintOutcome _lastMessage;
    VornClock *_clock = nullptr;
    bool _printing = false;
    QList<QPointer<AsyncLatch>> _waiting;
};
