#pragma once

#include "pos/state/printing/pos_print_api.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>
#include <QList>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class VornApiClient;

// "打印小票": the back office's printers for one sale, a push to those it prints to itself, and
// the signed receipt page opened in the system browser for any other printer.
class PrintReceiptDialog final : public VornDialog {
    Q_OBJECT
public:
    // Opens the dialog for the sale (its printers read at once) and resumes when it closes.
    static QCoro::Task<> ask(QWidget *context, VornApiClient *api, qint64 saleId);

    PrintReceiptDialog(VornApiClient *api, qint64 saleId, QWidget *parent = nullptr);

    // Nothing to answer: the caller only waits for the dialog to close.
    std::optional<bool> answer() const { return true; }

    // Loads the printers (and pushes at once when the server can print by itself); again after a
    // failed listing.
    QCoro::Task<> load();
    QCoro::Task<> push();
    QCoro::Task<> systemPrint();
    void setPaper(VornPaperSize paper);

    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    VornPaperSize paper() const { return _paper; }
    const QList<VornPrinter> &printers() const { return _printers; }
    const std::optional<VornPrintResult> &result() const { return _result; }

    // For the gallery: the dialog as it looks with these printers and this outcome.
    void showState(QList<VornPrinter> printers, std::optional<QString> error, std::optional<VornPrintResult> result);

private:
    void _render();
    bool _anyPushed() const;

    PrintApi _api;
    qint64 _saleId;
    QList<VornPrinter> _printers;
    bool _loading = true;
    std::optional<QString> _error;
    VornPaperSize _paper = VornPaperSize::thermal80;
    bool _busy = false;
    std::optional<VornPrintResult> _result;

    QList<QPushButton *> _paperChips;
    QLabel *_paperInfo;
    QLabel *_loadingLabel;
    QLabel *_errorLabel;
    QPushButton *_retryButton;
    QWidget *_printerList;
    QVBoxLayout *_printerRows;
    QLabel *_resultBox;
    QPushButton *_pushButton;
    QPushButton *_systemButton;
    QLabel *_note;
};
