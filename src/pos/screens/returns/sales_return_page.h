#pragma once

#include "core/returns/recent_order.h"
#include "core/returns/returns_api.h"
#include "pos/state/returns/pos_return_flow.h"
#include "ui/layout/vorn_page_stack.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class VornApiClient;

// "销售退货": the store's recent sales the server still allows to be returned; an order opens the
// return dialog, and a refund is spoken and confirmed on screen.
class SalesReturnPage final : public VornStackedPage {
    Q_OBJECT
public:
    SalesReturnPage(VornApiClient *api, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> openReturnDialog(RecentOrder order);
    // Shows a refund made: its cash part spoken (not waited for), confirmed with where the money
    // went, handed to the refund handler (the drawer and the slip) and the list read again.
    void refunded(const RecentOrder &order, const PosRefund &refund);
    using RefundHandler = std::function<void(RecentOrder order, PosRefund refund)>;
    // The confirmation of a refund: what was paid out, put back on the member's balance and taken
    // off the customer's debt, only the parts that happened.
    static QString refundedText(const PosRefund &refund);
    void setRefundHandler(RefundHandler handler) { _onRefund = std::move(handler); }

    // The sale with this number (scanned from its receipt or typed, whole or its unique end):
    // expanded and, when it can be returned, its return dialog opened. Reads the list again once
    // when the number is not in it.
    QCoro::Task<> findOrder(QString number);
    QLineEdit *searchField() const { return _search; }

    // The state as it is drawn; the gallery sets it directly.
    void showState(bool loading, const QList<RecentOrder> &orders, const std::optional<QString> &error);
    QList<RecentOrder> orders() const { return _orders; }
    void toggleExpanded(qint64 orderId);

    static QString formatTime(const std::optional<QString> &value);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _render();
    std::optional<RecentOrder> _match(const QString &number) const;
    QWidget *_card(const RecentOrder &order, QWidget *parent);

    // Handed to the return dialog's flow.
    VornApiClient *_api;
    ReturnsApi _returns;
    bool _loading = true;
    std::optional<QString> _error;
    QList<RecentOrder> _orders;
    std::optional<qint64> _expanded;
    QToolButton *_refresh = nullptr;
    QVBoxLayout *_body = nullptr;
    QLineEdit *_search = nullptr;
    QScrollArea *_scroll = nullptr;
    RefundHandler _onRefund;
};
