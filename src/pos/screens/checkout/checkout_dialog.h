#pragma once

#include "pos/state/checkout/pos_checkout_flow.h"
#include "ui/components/vorn_dialog.h"
#include "ui/components/vorn_message_box.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

class PosCart;
class PosPayConfig;
class PosSaleSession;
class Preferences;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class VornClock;
class VornApiClient;
class VornMoney;

// What the checkout works with, handed in by the screen that opens it: the sale on the till (its
// cart, its submission and the money collected for it), the store's pay configuration, and what a
// WeChat charge takes besides (the server, and the preferences that keep this till's id).
struct CheckoutParts {
    PosSaleSession *sale = nullptr;
    PosPayConfig *payConfig = nullptr;
    VornApiClient *api = nullptr;
    Preferences *preferences = nullptr;
};

// "收款": the amount due with its reductions, the payment methods, cash received with change,
// mixed parts, a remark, and the confirm button. It renders a PosCheckoutFlow, which holds every
// rule; it closes with true only once the sale was posted or queued.
class CheckoutDialog final : public VornDialog {
    Q_OBJECT
public:
    using Options = PosCheckoutFlow::Options;

    // Opens the dialog modally on the sale's cart; once the sale was accepted, the cash that changed
    // hands for it (empty for other methods), else nothing.
    static QCoro::Task<std::optional<PosTender>> ask(QWidget *parent, CheckoutParts parts, Options options = {});

    // Where the WeChat Pay dialog plugs in: given the checkout dialog, the collector it uses for
    // the WeChat tile and the WeChat part of a mixed payment. Without one WeChat is refused.
    using WechatCollectorFactory = std::function<PosCheckoutFlow::WechatCollector(QWidget *dialog)>;
    static void setWechatCollectorFactory(WechatCollectorFactory factory);

    // The yes-or-no box the flow asks through, and its look (the gallery draws it).
    static QCoro::Task<bool> askQuestion(QWidget *parent, PosCheckoutFlow::Question question);
    static VornMessageBox::Spec questionSpec(const PosCheckoutFlow::Question &question);

    CheckoutDialog(CheckoutParts parts, Options options, QWidget *parent = nullptr, VornClock *clock = nullptr);

    PosCheckoutFlow *flow() const { return _flow; }
    std::optional<PosTender> answer() const
    {
        return _flow->accepted() ? std::optional(_flow->tender()) : std::nullopt;
    }

    // Cancelling after WeChat money was collected asks first.
    void reject() override;

private:
    QWidget *_summary(const PosCart *cart);
    void _buildTiles();
    void _buildChips();
    void _render();
    QCoro::Task<> _askCancel();

    PosCheckoutFlow *_flow;
    QList<QPair<PosPayMethod, QPushButton *>> _tiles;
    QList<double> _chipAmounts;
    QWidget *_chipRow;
    QList<QPushButton *> _chips;
    VornMoney *_due;
    QWidget *_mixedPanel;
    QLabel *_mixedStatus;
    QLineEdit *_cashPart;
    QLineEdit *_wechatPart;
    QList<QPushButton *> _fillButtons;
    QWidget *_cashPanel;
    QLineEdit *_received;
    QWidget *_changeRow;
    VornMoney *_change;
    QLabel *_shortfall;
    QLineEdit *_remark;
    QLabel *_error;
    QWidget *_slowRow;
    QPushButton *_goOffline;
    QPushButton *_cancel;
    QPushButton *_confirm;
    QLabel *_collectedNote;
    bool _cancelAsking = false;
};
