#pragma once

#include "core/records/shift_status.h"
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
// takes the counted figures and closes it. The server owns the shift; the dialog keeps nothing.
class ShiftDialog final : public VornDialog {
    Q_OBJECT
public:
    static QCoro::Task<> showModal(QWidget *parent, VornApiClient *api, PosCart *cart, PosOfflineQueue *queue);

    ShiftDialog(VornApiClient *api, PosCart *cart, PosOfflineQueue *queue, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> openShift();
    QCoro::Task<> closeShift();

    // The state as it is drawn; the gallery sets it directly.
    void showStatus(const ShiftStatus &status);
    double difference() const;

private:
    QWidget *_buildNoShift();
    QWidget *_buildOpenShift();
    QLineEdit *_moneyField(const QString &name, const QString &label, QWidget *parent, QLayout *into);
    QLabel *_kv(const QString &name, const QString &label, QWidget *parent, QLayout *into, bool bold = false);
    void _render();
    void _refreshDifference();
    void _setError(std::optional<QString> error);

    VornApiClient *_api;
    PosCart *_cart;
    PosOfflineQueue *_queue;
    bool _loading = true;
    bool _busy = false;
    bool _loadFailed = false;
    // The cashier typed a counted figure: reloads leave both alone from then on.
    bool _countTyped = false;
    std::optional<QString> _error;
    ShiftStatus _status;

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
