#pragma once

#include "pos/state/shifts/pos_shift_flow.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>

#include <optional>

class PosCart;
class PosOfflineQueue;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class VornApiClient;
class VornMoney;

// "交接班": opens a shift with its starting balances, or shows what the open shift has booked,
// takes the counted figures and closes it. It renders a PosShiftFlow, which holds every rule.
class ShiftDialog final : public VornDialog {
    Q_OBJECT
public:
    // Opens the hand-over, its status read at once, and resumes when it closes.
    static QCoro::Task<> ask(QWidget *parent, VornApiClient *api, PosCart *cart, PosOfflineQueue *queue);

    ShiftDialog(VornApiClient *api, PosCart *cart, PosOfflineQueue *queue, QWidget *parent = nullptr);

    // It answers nothing: it closes only through its close button, and the server owns the shift.
    std::optional<bool> answer() const { return std::nullopt; }

    PosShiftFlow *flow() const { return _flow; }

private:
    QWidget *_buildNoShift();
    QWidget *_buildOpenShift();
    QLineEdit *_moneyField(const QString &name, const QString &label, QWidget *parent, QLayout *into,
                           void (PosShiftFlow::*store)(const QString &));
    QLabel *_kv(const QString &name, const QString &label, QWidget *parent, QLayout *into, bool bold = false);
    void _render();
    void _refreshDifference();
    PosShiftFlow *_flow;

    QToolButton *_refresh = nullptr;
    QStackedWidget *_pages = nullptr;
    QWidget *_skeletonPage = nullptr;
    QWidget *_failedPage = nullptr;
    QWidget *_noShiftPage = nullptr;
    QWidget *_openPage = nullptr;
    QLineEdit *_startCash = nullptr;
    QLineEdit *_startWechat = nullptr;
    QLineEdit *_startAlipay = nullptr;
    QLineEdit *_countedCash = nullptr;
    QLineEdit *_countedOnline = nullptr;
    QLineEdit *_notes = nullptr;
    QLabel *_warehouse = nullptr;
    VornMoney *_salesAmount = nullptr;
    QLabel *_salesCount = nullptr;
    QLabel *_cash = nullptr, *_wechat = nullptr, *_alipay = nullptr, *_bank = nullptr, *_debt = nullptr,
           *_netDue = nullptr;
    QLabel *_diffLabel = nullptr;
    QLabel *_diffAmount = nullptr;
    QFrame *_diffRow = nullptr;
    QLabel *_openError = nullptr;
    QLabel *_closeError = nullptr;
    QPushButton *_openButton = nullptr;
    QPushButton *_closeButton = nullptr;
};
