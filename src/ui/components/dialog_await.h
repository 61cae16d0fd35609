#pragma once

#include "ui/components/vorn_focus.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>

// Resumes one waiting coroutine once. Owned by the waiting coroutine, never by the object it
// watches, so that the object may be destroyed first.
class VornTicket final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Emits done once; later calls do nothing.
    void settle(int code)
    {
        if (_settled)
            return;
        _settled = true;
        Q_EMIT done(code);
    }

Q_SIGNALS:
    void done(int code);

private:
    bool _settled = false;
};

// Opens a modal dialog and resumes when it finishes, without a nested event loop. Gives the
// dialog's result code, or QDialog::Rejected when the dialog was destroyed first.
inline QCoro::Task<int> awaitDialog(QDialog *dialog)
{
    auto *ticket = new VornTicket;
    QObject::connect(dialog, &QDialog::finished, ticket, &VornTicket::settle);
    QObject::connect(dialog, &QObject::destroyed, ticket, [ticket] { ticket->settle(int(QDialog::Rejected)); });
    // A sheet of the till's window: no frame of the window manager's (some draw minimise and
    // maximise buttons whatever the window asks for), no task-bar entry of its own (it is
    // transient for that window), and the kit's own outline. It shows its title inside.
    if (!dialog->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        dialog->setProperty("vornSheet", true);
    }
    dialog->setWindowModality(Qt::WindowModal);
    const QPointer<QWidget> opener = dialog->parentWidget();
    dialog->open();
    const int code = co_await qCoro(ticket, &VornTicket::done);
    // The ticket may still be inside its own emission.
    ticket->deleteLater();
    // The keyboard goes back to the window's scan target, so the next scan or function key works
    // without a click (the widget that had it before may be gone or hidden by now).
    if (opener)
        VornFocus::returnToScanTarget(opener->window());
    co_return code;
}

// The one way to ask a dialog: opens it, waits, reads its answer when it was accepted, and
// deletes it. The dialog gives its answer through answer() (an std::optional); nothing comes
// back when it was dismissed.
template <typename D>
auto askDialog(D *dialog) -> QCoro::Task<decltype(dialog->answer())>
{
    QPointer<D> guard(dialog);
    const int code = co_await awaitDialog(dialog);
    decltype(dialog->answer()) answer;
    if (guard) {
        if (code == int(QDialog::Accepted))
            answer = guard->answer();
        guard->deleteLater();
    }
    co_return answer;
}
