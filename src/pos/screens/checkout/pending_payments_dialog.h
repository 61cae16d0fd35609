#pragma once

#include "pos/state/sale/pos_payment_ledger.h"
#include "ui/components/vorn_dialog.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QStyledItemDelegate>

#include <optional>

class QLabel;
class QListView;
class QPushButton;
class PosSaleSession;

// The ledger's rows for the "待处理收款" list, newest first.
class PendingPaymentsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { amountRole = Qt::UserRole + 1, stateRole, detailRole, outTradeNoRole };

    explicit PendingPaymentsModel(QObject *parent = nullptr);
    void setRows(const QList<PosCollectedPayment> &rows);
    PosCollectedPayment row(int i) const { return _rows.at(i); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // "2026-12-18 13:05 · 已收款，收银员清空了本单商品".
    static QString detailOf(const PosCollectedPayment &p);

private:
    QList<PosCollectedPayment> _rows;
};

class PendingPaymentsDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// "待处理收款": money the till collected whose sale is gone, and what became of it. An unmatched
// payment is attached to the sale on the till (its checkout then uses it) or marked handled with a
// note. Rows are never deleted.
class PendingPaymentsDialog final : public VornDialog {
    Q_OBJECT
public:
    // Opens the list and resumes when it closes: true when a payment was attached to the sale.
    static QCoro::Task<bool> ask(QWidget *parent, PosSaleSession *sale);

    PendingPaymentsDialog(PosSaleSession *sale, QWidget *parent = nullptr);

    // Only attaching a payment accepts the list.
    std::optional<bool> answer() const { return true; }

    PendingPaymentsModel *model() const { return _model; }
    QListView *view() const { return _view; }
    void select(int row);
    // The rows as they are drawn (unmatched first); the gallery sets them directly.
    void showRows(QList<PosCollectedPayment> rows);
    // The ledger could not be read (why), or nothing when it could: an error state with "重试"
    // in the list's place.
    void showReadFailure(const std::optional<QString> &reason);

    // The actions on the selected row; each shows what happened in a toast.
    void attachSelected();
    QCoro::Task<> handleSelected();
    // Marks the selected row handled with the note (required); false when refused.
    bool handleSelectedWith(const QString &note);

private:
    void _reload();
    void _syncActions();
    std::optional<PosCollectedPayment> _selected() const;

    PosSaleSession *_sale;
    PendingPaymentsModel *_model;
    QListView *_view;
    QLabel *_empty;
    QWidget *_failedHost;
    QPushButton *_attach;
    QPushButton *_handle;
};
