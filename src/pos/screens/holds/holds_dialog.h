#pragma once

#include "core/holds/held_order.h"
#include "ui/components/vorn_dialog.h"

#include <QCoroTask>

#include <optional>

class PosSaleSession;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class VornClock;

// "挂单列表": the store's held orders, each recalled into the cart or dropped.
class HoldsDialog final : public VornDialog {
    Q_OBJECT
public:
    // True when a held order was recalled into the cart.
    static QCoro::Task<bool> ask(QWidget *parent, PosSaleSession *sale, VornClock *clock = nullptr);

    HoldsDialog(PosSaleSession *sale, VornClock *clock, QWidget *parent = nullptr);

    std::optional<bool> answer() const { return _restored; }

    QCoro::Task<> load();
    QCoro::Task<> restore(PosHeldOrder order);
    QCoro::Task<> drop(PosHeldOrder order);

    // The state as it is drawn; the gallery sets it directly.
    void showState(bool loading, const QList<PosHeldOrder> &orders, const std::optional<QString> &error);
    QList<PosHeldOrder> orders() const { return _orders; }

private:
    void _render();
    QWidget *_tile(const PosHeldOrder &order, QWidget *parent);

    PosSaleSession *_sale;
    VornClock *_clock;
    QList<PosHeldOrder> _orders;
    bool _loading = true;
    std::optional<QString> _error;
    std::optional<QString> _processing;
    std::optional<bool> _restored;
    QToolButton *_refresh = nullptr;
    QWidget *_content = nullptr;
    QLabel *_footer = nullptr;
};
