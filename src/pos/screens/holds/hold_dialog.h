#pragma once

#include "ui/components/vorn_dialog.h"

#include <QCoroTask>

#include <optional>

class PosCart;
class QLineEdit;

// "挂单暂存": what is about to be parked and a note for whoever recalls it.
class HoldDialog final : public VornDialog {
    Q_OBJECT
public:
    // The note typed (trimmed, possibly empty) when confirmed; nothing when cancelled.
    static QCoro::Task<std::optional<QString>> ask(QWidget *parent, PosCart *cart);

    HoldDialog(PosCart *cart, QWidget *parent = nullptr);

    std::optional<QString> answer() const;
    QLineEdit *notesField() const { return _notes; }

private:
    QLineEdit *_notes;
};
