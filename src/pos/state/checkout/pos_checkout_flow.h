#pragma once

#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/checkout/pos_tender.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class PosCart;
class PosSaleSession;
class PosPayConfig;
class VornClock;
class VornClockTimer;

// Collecting the money for the cart, without widgets: the method, the amounts typed, the checks
// before anything is sent, the submission and what the cashier is told. The checkout dialog only
// renders it; every refusal keeps the flow open with a message, and accepted() is emitted once,
// when the sale is posted or queued.
class PosCheckoutFlow final : public QObject {
    Q_OBJECT
public:
    // Without an answer for this long the cashier is offered to queue the sale offline at once.
    static constexpr std::chrono::milliseconds kSlowAfter{5000};
    // Amounts above this are typing mistakes, not money.
    static constexpr double kMaxAmount = 100'000'000;
    // A remark longer than this is cut: the server takes notes of limited length, the round-off
    // note included.
    static constexpr int kMaxRemark = 200;

    struct Options {
        std::optional<PosPayMethod> initialMethod;
        // A WeChat payment collected before checkout opened; sent with the sale.
        std::optional<QString> presetOutTradeNo;
    };

    // A yes-or-no question before money is booked to a customer's account.
    struct Question {
        QString title;
        QString text;
        QString cancelText;
        QString confirmText;
    };
    using Asker = std::function<QCoro::Task<bool>(Question)>;
    // Asked before a short cash payment is booked: the rest goes on the customer's account.
    static Question cashCreditQuestion(double received, double shortfall, const QString &customer);
    // Collects a WeChat payment of the amount; the out-trade number once paid, nothing otherwise.
    using WechatCollector = std::function<QCoro::Task<std::optional<QString>>(QString description, double amount)>;

    PosCheckoutFlow(PosSaleSession *sale, PosPayConfig *payConfig, VornClock *clock, Options options,
                    QObject *parent = nullptr);

    // Seams the dialog fills: the confirmation box, and the WeChat Pay dialog once the till has one.
    void setAsker(Asker asker) { _asker = std::move(asker); }
    void setWechatCollector(WechatCollector collector) { _wechat = std::move(collector); }

    // The methods offered, in the configured order, member balance and credit always last.
    QList<PosPayMethod> visibleMethods() const;
    static QList<PosPayMethod> visibleMethods(const PosPayConfig *config);

    // A WeChat payment was collected before (this checkout, an earlier try, or the pay-code flow):
    // the method stays WeChat (or mixed with that WeChat part) and the amount what was collected.
    bool wechatLocked() const { return _options.presetOutTradeNo.has_value(); }
    std::optional<double> collectedAmount() const { return _collectedAmount; }
    // Asked before the checkout closes without a sale while WeChat money is collected for it.
    static Question cancelAfterCollectionQuestion(double amount, const QString &outTradeNo);
    // "取消": true when the checkout may close (asked first when WeChat money is collected).
    QCoro::Task<bool> confirmCancel();

    PosPayMethod method() const { return _method; }
    bool mixed() const { return _mixed; }
    bool busy() const { return _busy; }
    bool slow() const { return _slow; }
    bool accepted() const { return _accepted; }
    std::optional<QString> error() const { return _error; }
    double due() const { return _due; }
    // The amount due when the sale was handed over: what was paid.
    double paidAmount() const { return _paidAmount; }
    // The cash taken and the change given for the sale handed over (nothing for other methods).
    PosTender tender() const { return _tender; }

    QString receivedText() const { return _received; }
    QString remark() const { return _remark; }
    QString cashPartText() const { return _cashPart; }
    QString wechatPartText() const { return _wechatPart; }

    void selectMethod(PosPayMethod method);
    void selectMixed();
    void setReceivedText(const QString &text);
    void setRemark(const QString &text);
    void setCashPartText(const QString &text);
    void setWechatPartText(const QString &text);
    void chooseQuickAmount(double amount);
    // Adds what is still missing to one channel: "cash" or any other for the WeChat part.
    void fillMixedGap(const QString &channel);

    // Amount parsing: a plain decimal with at most two places, from 0 to kMaxAmount.
    static std::optional<double> parseAmount(const QString &text);
    double receivedValue() const;
    bool receivedValid() const;
    double mixedTotal() const;
    double mixedGap() const;
    // The chips: due, and due rounded up to 1, 10, 50 and 100, duplicates removed.
    QList<double> quickAmounts() const;
    static QString chipText(double amount);

    // The line under the received field: change, or the shortfall and whether it can go on account.
    std::optional<double> change() const;
    std::optional<QString> shortfallText() const;
    // The mixed panel's status and whether it is the success colour.
    QString mixedStatus() const;
    bool mixedSettled() const;

    // Runs the confirm button. True once the sale was accepted.
    QCoro::Task<bool> confirm();
    // Offered when the server is slow: queues the sale offline now. True when it was.
    QCoro::Task<bool> goOffline();

Q_SIGNALS:
    void changed();
    void saleAccepted();

private:
    QCoro::Task<bool> _confirmSingle();
    QCoro::Task<bool> _confirmMixed();
    QCoro::Task<std::optional<QString>> _collectWechat(QString description, double amount, QString notReady);
    QCoro::Task<bool> _submit(PosPayMethod method, std::optional<double> received, std::optional<QString> outTradeNo,
                              QList<QPair<QString, double>> parts);
    QCoro::Task<bool> _ask(Question question);
    void _refuse(const QString &message);
    void _accept();
    void _setError(std::optional<QString> error);
    void _refreshDue();
    void _ensureVisibleMethod();
    void _applyLock();
    // Ties collected WeChat money to the sale, so any later try of this sale reuses it.
    void _keepCollected(const QString &outTradeNo, double amount);
    QString _customerLabel() const;

    QPointer<PosSaleSession> _sale;
    QPointer<PosCart> _cart;
    QPointer<PosPayConfig> _payConfig;
    VornClock *_clock;
    Options _options;
    Asker _asker;
    WechatCollector _wechat;
    VornClockTimer *_slowTimer;

    PosPayMethod _method = PosPayMethod::cash;
    bool _mixed = false;
    bool _busy = false;
    bool _slow = false;
    bool _diverting = false;
    bool _accepted = false;
    std::optional<QString> _error;
    double _due = 0;
    double _paidAmount = 0;
    PosTender _tender;
    QString _received;
    QString _remark;
    QString _cashPart;
    QString _wechatPart;
    std::optional<double> _collectedAmount;
};
