#pragma once

#include "core/shifts/shift_api.h"
#include "core/shifts/shift_status.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class PosCart;
class PosOfflineQueue;
class VornApiClient;

// The shift's hand-over without widgets: the status load, the opening balances, what the open
// shift has booked, the counted figures with their difference, the check of the offline queue and
// the close. The shift dialog only renders it; the server owns the shift, so nothing is kept.
class PosShiftFlow final : public QObject {
    Q_OBJECT
public:
    // What the cashier chose when sales still wait in the offline queue.
    enum class QueueChoice { cancel, closeAnyway, sendFirst };
    // How the counted figures compare with what is due, to the cent.
    enum class CountMatch { even, over, under };

    // Asked before closing while sales wait in the queue (how many).
    using QueueAsker = std::function<QCoro::Task<QueueChoice>(int pending)>;
    // Asked before the shift is handed over; true to go on.
    using CloseConfirmer = std::function<QCoro::Task<bool>(ShiftRecord shift)>;

    PosShiftFlow(VornApiClient *api, PosCart *cart, PosOfflineQueue *queue, QObject *parent = nullptr);

    // Seams the dialog fills with its message boxes; without them the close stops at the question.
    void setQueueAsker(QueueAsker asker) { _queueAsker = std::move(asker); }
    void setCloseConfirmer(CloseConfirmer confirmer) { _closeConfirmer = std::move(confirmer); }

    // A field's amount: empty counts 0, text that is not an amount (or below 0) counts nothing.
    static std::optional<double> fieldAmount(const QString &text);

    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    std::optional<QString> error() const { return _error; }
    const ShiftStatus &status() const { return _status; }
    bool isOpen() const { return _status.isOpen(); }
    // The load failed and no shift is known: the failure replaces the form.
    bool showsLoadFailure() const { return _loadFailed && !_status.shift && !isOpen(); }

    QString startCashText() const { return _startCash; }
    QString startWechatText() const { return _startWechat; }
    QString startAlipayText() const { return _startAlipay; }
    QString countedCashText() const { return _countedCash; }
    QString countedOnlineText() const { return _countedOnline; }
    QString notes() const { return _notes; }

    void setStartCashText(const QString &text);
    void setStartWechatText(const QString &text);
    void setStartAlipayText(const QString &text);
    void setCountedCashText(const QString &text);
    void setCountedOnlineText(const QString &text);
    void setNotes(const QString &text);
    // The cashier typed a counted figure: reloads leave both alone from then on.
    void countTyped() { _countTyped = true; }

    // Counted less due, to the cent (an unreadable field counts 0); 0 while no shift is open.
    double difference() const;
    CountMatch countMatch() const;

    // The state as it is drawn; the gallery sets it directly.
    void showStatus(const ShiftStatus &status);

    QCoro::Task<> load();
    QCoro::Task<> openShift();
    QCoro::Task<> closeShift();

Q_SIGNALS:
    void changed();
    // A step went through; the text is what the cashier is told.
    void succeeded(const QString &message);

private:
    void _setError(std::optional<QString> error);
    void _setText(QString &field, const QString &text);

    ShiftApi _api;
    QPointer<PosCart> _cart;
    QPointer<PosOfflineQueue> _queue;
    QueueAsker _queueAsker;
    CloseConfirmer _closeConfirmer;

    bool _loading = true;
    bool _busy = false;
    bool _loadFailed = false;
    bool _countTyped = false;
    std::optional<QString> _error;
    ShiftStatus _status;
    QString _startCash;
    QString _startWechat;
    QString _startAlipay;
    QString _countedCash;
    QString _countedOnline;
    QString _notes;
};
