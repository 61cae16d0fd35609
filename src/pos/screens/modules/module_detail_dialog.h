#pragma once

#include "ui/components/vorn_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QPair>

#include <optional>

// A read-only record: label and value lines under a title, closed with "关闭".
class ModuleDetailDialog final : public VornDialog {
    Q_OBJECT
public:
    using Lines = QList<QPair<QString, QString>>;

    ModuleDetailDialog(const QString &title, const Lines &lines, QWidget *parent = nullptr);

    // Shows the record and resumes once it is closed; a read-only record answers nothing.
    static QCoro::Task<> ask(QWidget *parent, QString title, Lines lines);

    std::optional<bool> answer() const { return true; }
};
