#pragma once

#include "core/returns/recent_order.h"
#include "pos/state/returns/pos_return_flow.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>
#include <QHash>

#include <optional>

class PosReturnFlow;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class VornApiClient;
class VornMoney;

// "退货 · order": return quantities per sale item and the expected refund; closes with the refund
// and the lines returned.
class ReturnDialog final : public VornDialog {
    Q_OBJECT
public:
    // `outcomeUnknown`, when given, tells whether the dialog closed without a refund while an
    // attempt's outcome was unknown (the server may have booked that return).
    static QCoro::Task<std::optional<PosRefund>> ask(QWidget *parent, VornApiClient *api, RecentOrder order,
                                                     bool *outcomeUnknown = nullptr);

    ReturnDialog(VornApiClient *api, RecentOrder order, QWidget *parent = nullptr);

    std::optional<PosRefund> answer() const { return _refund; }
    QCoro::Task<> submit();
    PosReturnFlow *flow() const { return _flow; }
    QLineEdit *quantityField(qint64 saleItemId) const { return _fields.value(saleItemId); }
    void showError(const QString &error);

private:
    void _buildRows();
    QHash<qint64, QString> _quantities() const;
    void _refreshTotal();
    void _setBusy(bool busy);

    PosReturnFlow *_flow;
    QVBoxLayout *_rows = nullptr;
    QHash<qint64, QLineEdit *> _fields;
    VornMoney *_total = nullptr;
    QLabel *_error = nullptr;
    QPushButton *_confirm = nullptr;
    std::optional<PosRefund> _refund;
};
