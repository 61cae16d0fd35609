/*
 * Lays out label and value pairs as a two-column grid in a dialog with a single close button.
 * ask() is the coroutine entry: it creates the dialog, shows it and finishes when the dialog has
 * been answered.
 */
#include "pos/screens/modules/module_detail_dialog.h"

#include "ui/components/dialog_await.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

ModuleDetailDialog::ModuleDetailDialog(const QString &title, const Lines &lines, QWidget *parent)
    : VornDialog(title, parent)
{
    setObjectName(QStringLiteral("moduleDetailDialog"));
    setMinimumWidth(380);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    for (int i = 0; i < lines.size(); ++i) {
        auto *label = new QLabel(lines[i].first, this);
        label->setFixedWidth(80);
        label->setFont(VornText::base(400, 1.3, 12).font);
        label->setStyleSheet(QStringLiteral("color:%1;").arg(VornSemanticColors::of().textMuted.name()));
        auto *value = new QLabel(lines[i].second, this);
        // The name carries the line's index, so reordering the lines a caller passes also changes
        // which value detailValue_0 refers to.
        value->setObjectName(QStringLiteral("detailValue_%1").arg(i));
        value->setFont(VornText::base(400, 1.3, 13).font);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        grid->addWidget(label, i, 0, Qt::AlignTop);
        grid->addWidget(value, i, 1);
    }
    body()->addLayout(grid);
    QPushButton *close = addAction(QStringLiteral("关闭"), QStringLiteral("detailClose"), Action::filled);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Title and lines are taken by value so that they live in the coroutine frame; references to a
// caller's temporaries could dangle after the suspension.
QCoro::Task<> ModuleDetailDialog::ask(QWidget *parent, QString title, Lines lines)
{
    auto asking = askDialog(new ModuleDetailDialog(title, lines, parent));
    co_await std::move(asking);
}
