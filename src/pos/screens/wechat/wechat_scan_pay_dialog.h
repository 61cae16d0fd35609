#pragma once

#include "pos/state/wechat/pos_wechat_pay_flow.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

class PosSaleSession;
class Preferences;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class VornClock;
class VornClockTimer;
class VornSpinner;

// What a WeChat charge for the till's sale takes: the server, the preferences that keep this till's
// part of every out-trade number, and the sale the money is for (its ledger records each charge
// before it is requested).
struct WechatPayParts {
    VornApiClient *api = nullptr;
    Preferences *preferences = nullptr;
    PosSaleSession *sale = nullptr;
};

// "微信收款": collects one WeChat payment, by the customer's pay code ("扫顾客码") or by a QR code
// the customer scans ("出示二维码"). It renders a PosWechatPayFlow and answers the out-trade number of
// the paid order, or nothing.
class WechatScanPayDialog final : public VornDialog {
    Q_OBJECT
public:
    // How long the paid state stays on screen before the dialog closes.
    static constexpr std::chrono::milliseconds kPaidLinger{800};
    static constexpr int kQrSide = 240;

    // Opens the dialog modally in pay-code mode; the out-trade number once paid.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, WechatPayParts parts, QString description,
                                                   double amount);

    WechatScanPayDialog(VornApiClient *api, QString tillId, QString description, double amount,
                        VornClock *clock = nullptr, QWidget *parent = nullptr,
                        WechatPayMode mode = WechatPayMode::customerScan);

    PosWechatPayFlow *flow() const { return _flow; }
    std::optional<QString> answer() const { return _flow->paidOutTradeNo(); }

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _render();
    void _submit();
    QCoro::Task<> _cancel();

    PosWechatPayFlow *_flow;
    VornClock *_clock;
    VornClockTimer *_closeTimer;
    QPushButton *_scanMode;
    QPushButton *_qrMode;
    QWidget *_modeRow;
    QLabel *_status;
    QWidget *_scanPanel;
    QLineEdit *_code;
    QPushButton *_submitButton;
    QLabel *_busyNote;
    QWidget *_qrPanel;
    QLabel *_qrImage;
    VornSpinner *_qrSpinner;
    QWidget *_countdownRow;
    QLabel *_countdown;
    QPushButton *_resync;
    QLabel *_paidBanner;
    QLabel *_message;
    QPushButton *_cancelButton;
    std::optional<QString> _drawnFor;
};
