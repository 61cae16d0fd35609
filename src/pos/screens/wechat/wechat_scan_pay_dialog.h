#pragma once

#include "pos/state/wechat/pos_wechat_pay_flow.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

class AppScope;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class VornClock;
class VornClockTimer;
class VornSpinner;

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
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, AppScope *scope, QString description,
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
