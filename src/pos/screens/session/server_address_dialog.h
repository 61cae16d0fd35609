#pragma once

#include "ui/components/vorn_dialog.h"

#include <QCoroTask>

#include <optional>

class QLineEdit;
class VornField;

// Points the till at another back-office server; an empty address means the built-in one.
class ServerAddressDialog final : public VornDialog {
    Q_OBJECT
public:
    // The address to use, trimmed (empty for the built-in one), or nothing when cancelled.
    static QCoro::Task<std::optional<QString>> ask(const QString &currentUrl, QWidget *parent);

    ServerAddressDialog(const QString &currentUrl, QWidget *parent = nullptr);

    // The text as saved: trimmed.
    QString address() const;
    std::optional<QString> answer() const { return address(); }

private:
    void _save();

    QLineEdit *_field;
    VornField *_block;
};
