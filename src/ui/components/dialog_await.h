#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QDialog>
#include <QPointer>

// Opens a modal dialog and resumes when it finishes, without a nested event loop. Gives the
// dialog's result code, or QDialog::Rejected when the dialog was destroyed first.
inline QCoro::Task<int> awaitDialog(QDialog *dialog)
{
    QPointer<QDialog> guard(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    auto finished = co_await qCoro(dialog, &QDialog::finished, std::chrono::milliseconds(-1));
    if (!guard || !finished)
        co_return int(QDialog::Rejected);
    co_return *finished;
}
