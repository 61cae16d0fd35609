#pragma once

#include "ui/components/vorn_dialog.h"
#include <QCoroTask>
#include <QWidget>

class PosOfflineQueue;
struct PosQueuedSale;
class QLabel;
class VornSpinner;

// The home screen's status-bar chip for sales waiting offline: amber while they wait, red once
// any failed for good. Clicking resends at once and then shows the details.
class OfflineSyncChip final : public QWidget {
    Q_OBJECT
public:
    explicit OfflineSyncChip(PosOfflineQueue *queue, QWidget *parent = nullptr);

    bool isFailedState() const;
    QString text() const;
    bool busy() const { return _busy; }

    QCoro::Task<> onTap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _sync();

    PosOfflineQueue *_queue;
    QLabel *_icon;
    VornSpinner *_spinner;
    QLabel *_text;
    bool _busy = false;
};

// "离线单同步明细": every queued sale with its state, and a button to try again.
class OfflineSyncDetailDialog final : public VornDialog {
    Q_OBJECT
public:
    OfflineSyncDetailDialog(PosOfflineQueue *queue, const QList<PosQueuedSale> &rows, QWidget *parent = nullptr);

    // Opens the details modally and resumes when they close.
    static QCoro::Task<> showModal(PosOfflineQueue *queue, QList<PosQueuedSale> rows, QWidget *parent);

    // The subtitle of one row: the last error with its status, or the attempt count.
    static QString subtitleOf(const PosQueuedSale &row);

private:
    QCoro::Task<> _retry();
    PosOfflineQueue *_queue;
};
