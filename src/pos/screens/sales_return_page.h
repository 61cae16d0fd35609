#pragma once

#include "core/records/recent_order.h"
#include "ui/layout/vorn_page_stack.h"

#include <QCoroTask>

#include <optional>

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
    // Shows a refund made: spoken (not waited for), confirmed and the list read again.
    void refunded(double amount);

    // The state as it is drawn; the gallery sets it directly.
    void showState(bool loading, const QList<RecentOrder> &orders, const std::optional<QString> &error);
    QList<RecentOrder> orders() const { return _orders; }
    void toggleExpanded(qint64 orderId);

    static QString formatTime(const std::optional<QString> &value);

private:
    void _render();
    QWidget *_card(const RecentOrder &order, QWidget *parent);

    VornApiClient *_api;
    bool _loading = true;
    std::optional<QString> _error;
    QList<RecentOrder> _orders;
    std::optional<qint64> _expanded;
    QToolButton *_refresh = nullptr;
    QVBoxLayout *_body = nullptr;
};
