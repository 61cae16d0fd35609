#pragma once

#include "core/util/json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class VornApiClient;

// How a printer known to the back office is reached.
enum class VornPrintChannel { cloud, network, local, browser };

// The paper of a server print: the code sent to the server, its label, and whether it is ESC/POS.
enum class VornPaperSize { thermal58, thermal80, dotMatrix, a4, a5 };

namespace VornPrint {
QString channelLabel(VornPrintChannel channel);
QList<VornPaperSize> papers();
QString paperCode(VornPaperSize paper);
QString paperLabel(VornPaperSize paper);
QString deviceHint(VornPaperSize paper);
bool isEscPos(VornPaperSize paper);
// The first paper whose code is exactly this; 80 mm when none is.
VornPaperSize paperFromCode(const QString &code);
} // namespace VornPrint

struct VornPrinter {
    QString name;
    VornPrintChannel channel = VornPrintChannel::local;
    VornPaperSize paper = VornPaperSize::thermal80;
    bool isDefault = false;
    bool isActive = true;

    // The server prints to it by itself.
    bool serverPushed() const
    {
        return isActive && (channel == VornPrintChannel::cloud || channel == VornPrintChannel::network);
    }

    // Throws JsonFormatError when "id" or "port" is there but no number, or "ip" or "message" no text.
    static VornPrinter fromJson(const Json &map);
};

struct VornPrintResult {
    struct Line {
        QString message;
        QString name;
        bool ok = false;
    };
    bool ok = false;
    QString message;
    QList<Line> results;
};

struct VornPrinterList {
    std::optional<QString> error;
    QList<VornPrinter> printers;
};

struct VornReceiptUrl {
    std::optional<QString> error;
    std::optional<QString> url;
};

// The back office's print services: its printers, a receipt pushed to them, a signed receipt page.
// Server and network failures come back in the results, never as exceptions.
class PrintApi {
public:
    explicit PrintApi(VornApiClient *api);

    QCoro::Task<VornPrinterList> printers();
    QCoro::Task<VornPrintResult> pushSaleReceipt(qint64 saleId);
    QCoro::Task<VornReceiptUrl> signedReceiptUrl(qint64 saleId, VornPaperSize paper);

private:
    VornApiClient *_api;
};
