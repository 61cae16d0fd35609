#pragma once

#include "pos/state/sale/pos_offline_queue.h"
#include "ui/components/vorn_dialog.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;
class VornClock;
class VornClockTimer;
class VornSpinner;

// The home screen's status-bar chip for sales waiting offline: amber while they wait, red once
// any failed for good. Clicking resends at once and then shows the details. Once the oldest sale
// has waited a few minutes the chip says for how long, on its clock (the system clock unless one
// is given).
class OfflineSyncChip final : public QWidget {
    Q_OBJECT
public:
    explicit OfflineSyncChip(PosOfflineQueue *queue, QWidget *parent = nullptr, VornClock *clock = nullptr);

    // From this wait on the chip shows the oldest sale's age.
    static constexpr qint64 kShowAgeAfterMs = 5 * 60 * 1000;

    bool isFailedState() const;
    QString text() const;
    // "最早一笔已等待 …" for a sale that has waited waitedMs; empty below kShowAgeAfterMs.
    static QString ageText(qint64 waitedMs);
    bool busy() const { return _busy; }

    QCoro::Task<> onTap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _sync();
    void _syncAge();

    PosOfflineQueue *_queue;
    VornClock *_clock;
    VornClockTimer *_ageTimer;
    QLabel *_icon;
    VornSpinner *_spinner;
    QLabel *_text;
    QLabel *_age;
    bool _busy = false;
};

// The queue's rows a page at a time, oldest first: the first page is read when the model is made,
// the next ones as a view scrolls to the end, so a long queue never holds up the screen.
class OfflineSyncRowsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 60;
    enum Role { subtitleRole = Qt::UserRole + 1, amountRole, blockedRole };

    explicit OfflineSyncRowsModel(PosOfflineQueue *queue, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    const PosQueuedSale &sale(int row) const { return _rows.at(row); }

    // Why the last page could not be read, until it is read again; the rows read stay.
    std::optional<QString> failure() const { return _failure; }
    // Reads on from where the failure stopped.
    void retry();

Q_SIGNALS:
    void failureChanged();

private:
    QPointer<PosOfflineQueue> _queue;
    QList<PosQueuedSale> _rows;
    bool _atEnd = false;
    std::optional<QString> _failure;
};

// Draws one queued sale: status icon, number, last error or attempts (two lines at most) and amount,
// with a thin divider under every row but the last.
class OfflineSyncRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static int rowHeight();
};

// "离线单同步明细": every queued sale with its state, and a button to try again.
class OfflineSyncDetailDialog final : public VornDialog {
    Q_OBJECT
public:
    explicit OfflineSyncDetailDialog(PosOfflineQueue *queue, QWidget *parent = nullptr);

    // Opens the details modally and resumes when they close: true when they closed after
    // "再次尝试" sent the queue again.
    static QCoro::Task<bool> ask(PosOfflineQueue *queue, QWidget *parent);

    std::optional<bool> answer() const { return true; }

    // The subtitle of one row: the last error with its status, or the attempt count.
    static QString subtitleOf(const PosQueuedSale &row);

    OfflineSyncRowsModel *rows() const { return _rows; }
    QListView *list() const { return _list; }

private:
    QCoro::Task<> _retry();
    void _syncFailure();
    PosOfflineQueue *_queue;
    OfflineSyncRowsModel *_rows;
    QListView *_list;
    QWidget *_failedHost;
};
