#pragma once

#include "core/printing/paper_width.h"
#include "core/util/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

class ThermalPrinter;

enum class PrinterChannel { network, device, cups };

QString printerChannelName(PrinterChannel channel);

// An optional message: nothing on success, a text for the cashier on failure.
using PrintOutcome = std::optional<QString>;

// The one configured receipt printer.
class PrinterEndpoint {
public:
    QString host;
    int port = 9100;
    int kickPin = 0;
    // Columns per line, as stored ("paper_width"); paper() reads it as one of the two papers.
    int paperWidth = PaperWidth::mm58().columns();
    PrinterChannel channel = PrinterChannel::network;
    QString devicePath;
    QString cupsQueue;
    bool beepOnScan = true;

    static const PrinterEndpoint &defaults();

    Json toJson() const;
    // Throws JsonFormatError when a numeric or boolean key holds another kind of value.
    static PrinterEndpoint fromJson(const Json &map);

    bool isValid() const;
    PaperWidth paper() const { return PaperWidth::fromColumns(paperWidth); }
    bool is80mm() const { return paper() == PaperWidth::mm80(); }

    QCoro::Task<PrintOutcome> send(QByteArray bytes) const;
    QCoro::Task<PrintOutcome> openCashDrawer(int pin) const;
    ThermalPrinter createPrinter() const;

    bool operator==(const PrinterEndpoint &) const = default;
};
