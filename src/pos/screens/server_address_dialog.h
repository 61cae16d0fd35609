#pragma once

#include "ui/components/vorn_dialog.h"

class QLineEdit;

// Points the till at another back-office server; an empty address means the built-in one.
class ServerAddressDialog final : public VornDialog {
    Q_OBJECT
public:
    ServerAddressDialog(const QString &currentUrl, QWidget *parent = nullptr);

    // The text as saved: trimmed.
    QString address() const;

private:
    QLineEdit *_field;
};
