/*
 * Takes a WeChat payment by reading the customer's pay code or by showing a QR code, while
 * PosWechatPayFlow does the charging. Clicks and scans call the flow, and its changed signal runs
 * _render, which derives what is visible and enabled from the flow's phase and mode. Its paid
 * signal starts a timer that accepts the dialog. Cancel and reject() both go through _cancel, so
 * the dialog is rejected only after the flow has agreed. ask() gives the flow its ledger before
 * the dialog is shown, and so before a code can be submitted.
 */
#include "pos/screens/wechat/wechat_scan_pay_dialog.h"

#include "core/util/clock.h"
#include "pos/screens/wechat/wechat_qr_image.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_spinner.h"
#include "ui/tokens/vorn_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// A style sheet does not look at a changed dynamic property again by itself, so the button is
// unpolished and polished. The early return spares that work on the many redraws that change
// nothing. A button without the property reads as an empty string and already counts as not
// filled.
void setVariant(QPushButton *button, bool filled)
{
    const QString wanted = filled ? QStringLiteral("filled") : QString();
    if (button->property("vornVariant").toString() == wanted)
        return;
    button->setProperty("vornVariant", wanted);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

QLabel *iconLabel(const QString &icon, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(VornIcons::icon(icon, color, size).pixmap(size, size));
    return label;
}

} // namespace

QCoro::Task<std::optional<QString>> WechatScanPayDialog::ask(QWidget *context, WechatPayParts parts,
                                                             QString description, double amount)
{
    // The null clock selects the system clock.
    auto *dialog = new WechatScanPayDialog(parts.api, PosWechatPayFlow::tillIdFrom(parts.preferences),
                                           std::move(description), amount, nullptr, context);
    // Every charge is in the ledger, for this sale, before it is requested.
    dialog->flow()->setLedger(parts.sale->ledger(), parts.sale->ensureClientOrderNo());
    auto asking = askDialog(dialog);
    co_return co_await std::move(asking);
}

// _closeTimer is made from _clock, so _clock must stay declared before it in the class: members
// are initialized in the order of declaration, not in the order written here.
WechatScanPayDialog::WechatScanPayDialog(VornApiClient *api, QString tillId, QString description, double amount,
                                         VornClock *clock, QWidget *parent, WechatPayMode mode)
    : VornDialog(QStringLiteral("微信收款"), parent)
    , _flow(new PosWechatPayFlow(api, std::move(tillId), std::move(description), amount, clock, this))
    , _clock(clock ? clock : &VornClock::system())
    , _closeTimer(_clock->createTimer(this))
{
    setObjectName(QStringLiteral("wechatPayDialog"));
    setFixedWidth(420);
    const VornSemanticColors &c = VornSemanticColors::of(this);

    auto *head = new QHBoxLayout;
    head->addWidget(iconLabel(QStringLiteral("scanner"), c.success, 22, this));
    head->addWidget(VornLabels::muted(_flow->description(), this));
    head->addStretch(1);
    auto *money = new VornMoney(amount, 20, 700, std::nullopt, this);
    money->setObjectName(QStringLiteral("wechatAmount"));
    head->addWidget(money);
    body()->addLayout(head);

    _modeRow = new QWidget(this);
    auto *modes = new QHBoxLayout(_modeRow);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(0);
    _scanMode = new QPushButton(QStringLiteral("扫顾客码"), _modeRow);
    _scanMode->setObjectName(QStringLiteral("wechatModeScan"));
    _qrMode = new QPushButton(QStringLiteral("出示二维码"), _modeRow);
    _qrMode->setObjectName(QStringLiteral("wechatModeQr"));
    for (QPushButton *b : {_scanMode, _qrMode}) {
        b->setProperty("vornDensity", QStringLiteral("compact"));
        modes->addWidget(b, 1);
    }
    body()->addWidget(_modeRow);

    _status = VornLabels::muted(QString(), this);
    _status->setObjectName(QStringLiteral("wechatStatus"));
    _status->setAlignment(Qt::AlignCenter);
    _status->setWordWrap(true);
    body()->addWidget(_status);

    _paidBanner = new QLabel(QStringLiteral("顾客已付款"), this);
    _paidBanner->setObjectName(QStringLiteral("wechatPaid"));
    _paidBanner->setAlignment(Qt::AlignCenter);
    _paidBanner->setStyleSheet(
        QStringLiteral("color: %1; font-size: 20px; font-weight: 600; padding: 24px;").arg(c.success.name()));
    body()->addWidget(_paidBanner);

    // Pay code.
    _scanPanel = new QWidget(this);
    auto *sv = new QVBoxLayout(_scanPanel);
    sv->setContentsMargins(0, 0, 0, 0);
    _code = new QLineEdit(_scanPanel);
    _code->setObjectName(QStringLiteral("wechatCodeField"));
    _code->setPlaceholderText(QStringLiteral("扫码枪扫码，或手动输入 18 位数字"));
    _code->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _code->setMaxLength(32);
    // Other characters are refused as they are typed. Spaces are let through, so a code entered in
    // groups such as "1234 5678" is not broken off.
    _code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), _code));
    sv->addWidget(new VornField(QStringLiteral("顾客付款码"), _code, _scanPanel));
    _submitButton = new QPushButton(QStringLiteral("确认收款"), _scanPanel);
    _submitButton->setObjectName(QStringLiteral("wechatSubmit"));
    _submitButton->setProperty("vornVariant", QStringLiteral("filled"));
    _submitButton->setMinimumHeight(48);
    sv->addWidget(_submitButton);
    _busyNote = VornLabels::faint(QStringLiteral("正在等待微信返回结果，请不要关闭窗口"), _scanPanel);
    _busyNote->setObjectName(QStringLiteral("wechatBusyNote"));
    _busyNote->setAlignment(Qt::AlignCenter);
    sv->addWidget(_busyNote);
    body()->addWidget(_scanPanel);

    // QR code.
    _qrPanel = new QWidget(this);
    auto *qv = new QVBoxLayout(_qrPanel);
    qv->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(_qrPanel);
    frame->setObjectName(QStringLiteral("wechatQrFrame"));
    // The extra 16 are the layout margins below, 8 on each side of the picture.
    frame->setFixedSize(kQrSide + 16, kQrSide + 16);
    frame->setStyleSheet(
        QStringLiteral("QFrame#wechatQrFrame { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(c.surfaceRaised.name(), c.border.name()));
    auto *fl = new QHBoxLayout(frame);
    fl->setContentsMargins(8, 8, 8, 8);
    _qrImage = new QLabel(frame);
    _qrImage->setObjectName(QStringLiteral("wechatQrImage"));
    _qrImage->setFixedSize(kQrSide, kQrSide);
    _qrImage->setAlignment(Qt::AlignCenter);
    // The spinner shares the frame with the picture; _render shows one or the other.
    _qrSpinner = new VornSpinner(32, 3, c.success, frame);
    fl->addWidget(_qrImage);
    fl->addWidget(_qrSpinner, 0, Qt::AlignCenter);
    qv->addWidget(frame, 0, Qt::AlignHCenter);
    _countdownRow = new QWidget(_qrPanel);
    auto *cl = new QHBoxLayout(_countdownRow);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addStretch(1);
    cl->addWidget(iconLabel(QStringLiteral("schedule"), c.textMuted, 16, _countdownRow));
    _countdown = VornLabels::muted(QString(), _countdownRow);
    _countdown->setObjectName(QStringLiteral("wechatCountdown"));
    cl->addWidget(_countdown);
    cl->addStretch(1);
    qv->addWidget(_countdownRow);
    body()->addWidget(_qrPanel);

    _resync = new QPushButton(QStringLiteral("顾客说已付款？点此重新查单"), this);
    _resync->setObjectName(QStringLiteral("wechatResync"));
    _resync->setProperty("vornVariant", QStringLiteral("outlined"));
    _resync->setIcon(VornIcons::icon(QStringLiteral("refresh"), c.info, 18));
    body()->addWidget(_resync);

    _message = VornLabels::make(QString(), VornLabels::Role::dangerNote, this);
    _message->setObjectName(QStringLiteral("wechatMessage"));
    _message->setWordWrap(true);
    body()->addWidget(_message);

    _cancelButton = addAction(QStringLiteral("取消"), QStringLiteral("wechatCancel"), Action::text);
    // Removes any connection from this button to the dialog that addAction may have made.
    // Otherwise a click could close the dialog directly, without waiting for the flow's answer in
    // _cancel.
    disconnect(_cancelButton, nullptr, this, nullptr);
    connect(_cancelButton, &QPushButton::clicked, this, [this] { _cancel(); });
    connect(_scanMode, &QPushButton::clicked, this, [this] { _flow->setMode(WechatPayMode::customerScan); });
    connect(_qrMode, &QPushButton::clicked, this, [this] { _flow->setMode(WechatPayMode::merchantQr); });
    connect(_submitButton, &QPushButton::clicked, this, &WechatScanPayDialog::_submit);
    connect(_code, &QLineEdit::returnPressed, this, &WechatScanPayDialog::_submit);
    // Submits as soon as the text is long enough, without waiting for Enter. Outer spaces do not
    // count towards the length but inner ones do. textEdited is not emitted by clear(), so
    // emptying the field after a refusal does not come through here.
    connect(_code, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.trimmed().size() >= PosWechatPayFlow::kAutoSubmitLength)
            _submit();
    });
    connect(_resync, &QPushButton::clicked, this, [this] { _flow->resync(); });
    connect(_flow, &PosWechatPayFlow::changed, this, &WechatScanPayDialog::_render);
    // Emptied after a refusal, with the keyboard there for the customer's next code.
    connect(_flow, &PosWechatPayFlow::codeCleared, _code, [this] {
        _code->clear();
        _code->setFocus(Qt::OtherFocusReason);
    });
    _closeTimer->setSingleShot(true);
    connect(_closeTimer, &VornClockTimer::timeout, this, [this] { accept(); });
    // The dialog stays open for kPaidLinger after payment so that the paid banner can be seen; the
    // timer then accepts it.
    connect(_flow, &PosWechatPayFlow::paid, this, [this] { _closeTimer->start(kPaidLinger); });

    // The first draw and the switch to QR mode come after the connections, so a change caused by
    // setMode reaches _render.
    _render();
    if (mode == WechatPayMode::merchantQr)
        _flow->setMode(WechatPayMode::merchantQr);
    _code->setFocus();
}

void WechatScanPayDialog::showEvent(QShowEvent *event)
{
    VornDialog::showEvent(event);
    // Opened by a scanned pay code the cashier is not touching the mouse: the dialog takes the
    // keyboard at once, under a window manager too, so the next scan lands in its field.
    activateWindow();
    raise();
    // In QR mode the code field is hidden, so it is not given the focus.
    if (_flow->mode() == WechatPayMode::customerScan)
        _code->setFocus(Qt::ActiveWindowFocusReason);
}

void WechatScanPayDialog::_submit()
{
    // The code is the customer's money: it goes to the flow, never to a log.
    const QString code = _code->text();
    _flow->submitAuthCode(code);
}

// QDialog calls reject() for Escape and for closing the window. Overriding it sends both through
// the same question to the flow as the cancel button.
void WechatScanPayDialog::reject()
{
    _cancel();
}

// Asks the flow whether the payment can be given up and closes the dialog only then. A QCoro task
// starts running when called, so the callers need not await it. After payment it does nothing: the
// close timer is already going to accept the dialog.
QCoro::Task<> WechatScanPayDialog::_cancel()
{
    QPointer<WechatScanPayDialog> self(this);
    if (_flow->phase() == PosWechatPayFlow::Phase::paid)
        co_return;
    auto cancelling = _flow->cancel();
    const bool mayClose = co_await std::move(cancelling);
    // The dialog may be destroyed during the wait, so self is tested before _flow is touched. A
    // payment can also arrive in that time, and the dialog must then not end as cancelled. The
    // base class is called by name because this class's reject() would lead back here.
    if (self && mayClose && !_flow->paidOutTradeNo())
        VornDialog::reject();
}

// Sets every state-dependent widget anew from the flow, so the order in which changes arrive does
// not matter. The one thing remembered between calls is _drawnFor, the order whose QR code is on
// screen.
void WechatScanPayDialog::_render()
{
    const PosWechatPayFlow &f = *_flow;
    const bool busy = f.busy();
    const bool paid = f.phase() == PosWechatPayFlow::Phase::paid;
    const bool scan = f.mode() == WechatPayMode::customerScan;
    const VornSemanticColors &c = VornSemanticColors::of(this);
    setSubmitting(busy || paid);

    _modeRow->setVisible(f.showModeSwitch());
    setVariant(_scanMode, scan);
    setVariant(_qrMode, !scan);
    _status->setText(f.status());
    // Once paid, the banner takes the place of the status line.
    _status->setVisible(!f.status().isEmpty() && !paid);
    _paidBanner->setVisible(paid);

    _scanPanel->setVisible(scan && !paid);
    // Read-only rather than disabled while a charge runs: the field keeps the keyboard, so the
    // scanner's trailing Enter lands here (and is ignored) and the next scan needs no click.
    const bool takesCode = !busy && f.phase() == PosWechatPayFlow::Phase::idle;
    _code->setReadOnly(!takesCode);
    _submitButton->setEnabled(!busy && f.phase() == PosWechatPayFlow::Phase::idle);
    _submitButton->setProperty("vornBusy", busy);
    _submitButton->setText(busy ? QStringLiteral("等待顾客支付…") : QStringLiteral("确认收款"));
    _submitButton->setIcon(busy ? QIcon() : VornIcons::icon(QStringLiteral("payments"), c.surfaceRaised, 18));
    // The style has to be applied again for the vornBusy property set above to show.
    _submitButton->style()->unpolish(_submitButton);
    _submitButton->style()->polish(_submitButton);
    _busyNote->setVisible(busy && scan);

    // The panel appears already while the order is being created, with the spinner in the place of
    // the code.
    _qrPanel->setVisible(!scan && !paid && (f.qrOpen() || f.phase() == PosWechatPayFlow::Phase::creatingQr));
    if (f.qrOpen()) {
        // The picture is drawn once for each open order. Redraws for other reasons, such as the
        // countdown, find the same order here and skip the rendering.
        if (_drawnFor != f.openOrder()) {
            _drawnFor = f.openOrder();
            const QImage image = WechatQrImage::render(f.qrMarkup(), f.codeUrl(), kQrSide);
            _qrImage->setPixmap(QPixmap::fromImage(image));
        }
    } else if (_drawnFor) {
        // With no order open, the old code is removed so that a customer cannot scan it, and the
        // next order is drawn afresh.
        _drawnFor.reset();
        _qrImage->clear();
    }
    // Whether a picture exists decides between spinner and code. The countdown waits for it too,
    // so no time is shown next to a code the customer cannot see.
    const bool drawn = _qrImage->pixmap().isNull() == false;
    _qrImage->setVisible(drawn);
    _qrSpinner->setVisible(!drawn);
    _countdownRow->setVisible(f.qrOpen() && drawn);
    _countdown->setText(QStringLiteral("有效期剩余 ") + PosWechatPayFlow::fmtRemain(f.remainingSeconds()));

    const bool unresolved = f.phase() == PosWechatPayFlow::Phase::unresolved;
    // Asking again is offered in two cases: a QR code is on display in QR mode, or the outcome is
    // unresolved, in either mode. The text differs, since only the first case depends on the
    // customer saying they have paid.
    _resync->setVisible((f.qrOpen() && drawn && !scan) || unresolved);
    _resync->setText(unresolved ? QStringLiteral("重新查单") : QStringLiteral("顾客说已付款？点此重新查单"));
    _resync->setEnabled(f.canResync());

    _message->setText(f.message());
    _message->setVisible(!f.message().isEmpty());
    // The flow decides when cancelling is possible; _cancel still asks it again and waits for the
    // answer.
    _cancelButton->setEnabled(f.canCancel());
}
