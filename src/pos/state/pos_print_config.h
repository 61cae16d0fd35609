#pragma once

#include "core/print/printer_endpoint.h"

#include <QCoroTask>
#include <QObject>

class Preferences;

// The till's receipt printer: which one, whether receipts print and the drawer opens after each
// sale, and the outcome of the last job that reached the printer.
class PosPrintConfig final : public QObject {
    Q_OBJECT
public:
    static inline const QString kEndpointKey = QStringLiteral("pos_printer_endpoint");
    static inline const QString kAutoPrintKey = QStringLiteral("pos_auto_print");
    static inline const QString kAutoDrawerKey = QStringLiteral("pos_auto_drawer");

    explicit PosPrintConfig(Preferences *preferences, QObject *parent = nullptr);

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
    QCoro::Task<PrintOutcome> _deliver(QByteArray bytes);

    Preferences *_preferences;
    PrinterEndpoint _endpoint;
    bool _autoPrint = true;
    bool _autoDrawer = true;
    PrintOutcome _lastMessage;
};
