#pragma once

#include "core/wechat/wechat_pay_api.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class PosPaymentLedger;
class Preferences;
class VornApiClient;
class VornClock;
class VornClockTimer;

enum class WechatPayMode { customerScan, merchantQr };

// Collecting one WeChat payment, without widgets: the customer's pay code charged by the back
// office, or a QR order polled until it is paid, closed or expired. The WeChat Pay dialog renders
// it. Money moves at most once: a charge whose outcome is unclear is resolved by asking about its
// order, never by charging again, and an order being closed is asked about once more, since the
// customer may have paid in that very instant.
class PosWechatPayFlow final : public QObject {
    Q_OBJECT
public:
    static constexpr int kQrLifetimeSeconds = 300;
    static constexpr std::chrono::milliseconds kPollEvery{2000};
    static constexpr std::chrono::milliseconds kConfirmEvery{2500};
    static constexpr std::chrono::milliseconds kConfirmFor{90000};
    static constexpr int kMinCodeLength = 6;
    // A scanner needs no Enter: a pay code is 18 digits.
    static constexpr int kAutoSubmitLength = 18;

    enum class Phase {
        idle,       // scan mode waiting for a code, or QR mode without an order
        charging,   // the pay code is being charged
        confirming, // the charge's outcome is unknown: its order is being asked about
        unresolved, // still unknown after closing it: only a re-query or a recorded cancel
        creatingQr,
        showingQr,
        closing, // an order is being closed, then asked about once more
        paid,
    };

    PosWechatPayFlow(VornApiClient *api, QString tillId, QString description, double amount, VornClock *clock = nullptr,
                     QObject *parent = nullptr);
    ~PosWechatPayFlow() override;

    // Every charge is recorded in the ledger, for the sale of that number, before it is requested.
    // Without a ledger (tests of the flow alone) nothing is recorded.
    void setLedger(PosPaymentLedger *ledger, std::optional<QString> saleNo);

    // This till's part of every out-trade number, made once and kept in the preferences.
    static QString tillIdFrom(Preferences *preferences);
    // 300 → "5:00", 59 → "0:59".
    static QString fmtRemain(int seconds);

    WechatPayMode mode() const { return _mode; }
    Phase phase() const { return _phase; }
    bool busy() const;
    bool canCancel() const { return !busy() && _phase != Phase::paid; }
    bool showModeSwitch() const;
    bool canResync() const { return !busy() && (_phase == Phase::showingQr || _phase == Phase::unresolved); }
    double amount() const { return _amount; }
    QString description() const { return _description; }
    QString status() const { return _status; }
    QString message() const { return _message; }
    // The order being collected (pay-code charge or QR order), while there is one.
    std::optional<QString> openOrder() const { return _order; }
    std::optional<QString> qrMarkup() const { return _qrMarkup; }
    std::optional<QString> codeUrl() const { return _codeUrl; }
    bool qrOpen() const { return _qrOpen; }
    int remainingSeconds() const { return _remaining; }
    std::optional<QString> paidOutTradeNo() const { return _paidNo; }
    // A poll or confirming query is out (the next tick sends nothing until it is back).
    bool querying() const { return _queryInFlight; }

    void setMode(WechatPayMode mode);
    QCoro::Task<> submitAuthCode(QString code);
    QCoro::Task<> startNative();
    // "重新查单": asks about the open order now.
    QCoro::Task<> resync();
    // "取消": closes an open QR order first (and asks about it once more). True when the dialog may
    // close without a payment; false when it is busy or the order turned out paid (paid() said so).
    QCoro::Task<bool> cancel();

Q_SIGNALS:
    void changed();
    // Collected: the out-trade number of the paid order.
    void paid(const QString &outTradeNo);
    // The pay-code field is to be emptied for the next scan.
    void codeCleared();
    // The cashier left while a charge's outcome was still unknown: it is to be recorded.
    void abandoned(const QString &outTradeNo, double amount);

private:
    QString _newOrderNo() const;
    void _setPhase(Phase phase);
    void _finishPaid(const QString &outTradeNo);
    void _startConfirming(const QString &order);
    void _confirmTick();
    QCoro::Task<> _confirmQuery(QString order, int serial);
    QCoro::Task<> _giveUpConfirming(QString order, int serial);
    void _qrTick();
    QCoro::Task<> _poll(QString order, int serial);
    QCoro::Task<> _expire();
    // Closes the open order and asks about it; true when it turned out paid (the flow then ended).
    QCoro::Task<bool> _closeAndReset(QString message);
    void _forgetOrder();
    // The ledger's side: false (with the message set) when the row could not be written, and the
    // charge must not be requested.
    bool _recordPending(const QString &order);
    void _recordFailed(const QString &order, const QString &note);
    // The order's outcome is left to the ledger's resolution.
    void _leavePending(const QString &order);

    WechatPayApi _api;
    QPointer<PosPaymentLedger> _ledger;
    std::optional<QString> _saleNo;
    QString _tillId;
    QString _description;
    double _amount;
    VornClock *_clock;
    VornClockTimer *_qrTimer;
    VornClockTimer *_confirmTimer;

    WechatPayMode _mode = WechatPayMode::customerScan;
    Phase _phase = Phase::idle;
    bool _resyncing = false;
    bool _queryInFlight = false;
    // Bumped whenever the open order changes: answers about an earlier one are ignored.
    int _serial = 0;
    QString _status;
    QString _message;
    std::optional<QString> _order;
    bool _qrOpen = false;
    std::optional<QString> _qrMarkup;
    std::optional<QString> _codeUrl;
    int _remaining = kQrLifetimeSeconds;
    qint64 _expiresAtMs = 0;
    qint64 _lastPollMs = 0;
    qint64 _confirmSinceMs = 0;
    std::optional<QString> _paidNo;
    // The last close could not learn whether the order was paid: it is pending in the ledger.
    bool _leftPending = false;
};
