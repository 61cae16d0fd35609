#pragma once

#include "core/printing/printer_endpoint.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

class PosPrintConfig;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class VornField;
class VornScrollArea;
class VornSwitch;

// "打印与钱箱": connection kind, address, device or queue, paper and drawer pin, tests and the
// automatic printing and drawer switches.
class PosPrintSettingsDialog final : public VornDialog {
    Q_OBJECT
public:
    PosPrintSettingsDialog(PosPrintConfig *config, QWidget *parent = nullptr);

    // Opens the dialog and resumes when it closes; what it saved is in the print configuration.
    static QCoro::Task<> ask(PosPrintConfig *config, QWidget *parent);
    // Closed by saving: the settings are stored.
    std::optional<bool> answer() const { return true; }

    // The endpoint the form describes now.
    PrinterEndpoint current() const;
    int scans() const { return _scans; }

    void save();
    QCoro::Task<> test();
    QCoro::Task<> kick();
    QCoro::Task<> scan();

Q_SIGNALS:
    void scanFinished();

private:
    QWidget *_networkPage();
    QWidget *_devicePage();
    QWidget *_cupsPage();
    void _setChannel(PrinterChannel channel);
    void _showPage(PrinterChannel channel);
    void _sync();
    void _setBusy(bool busy);
    void _showError(const QString &message);
    QCoro::Task<> _runAndReport(bool drawer);

    PosPrintConfig *_config;
    PrinterChannel _channel = PrinterChannel::network;
    bool _busy = false;
    bool _scanned = false;
    int _scans = 0;
    QStringList _devices;
    QStringList _queues;

    QComboBox *_channelBox;
    QList<QWidget *> _pages;
    QLineEdit *_host;
    QLineEdit *_port;
    QLineEdit *_device;
    QLineEdit *_queue;
    VornField *_deviceField;
    VornField *_queueField;
    QLabel *_noDevices;
    QWidget *_queueChips;
    QComboBox *_paper;
    QComboBox *_pin;
    VornSwitch *_autoPrint;
    VornSwitch *_autoDrawer;
    VornSwitch *_drawerEverySale;
    VornSwitch *_offlineReceipt;
    QLabel *_lastMessage;
    VornScrollArea *_scroll;
    QList<QPushButton *> _busyButtons;
};
