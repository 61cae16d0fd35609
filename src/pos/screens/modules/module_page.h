#pragma once

#include "ui/layout/vorn_page_stack.h"

class ModuleListScaffold;
class QLabel;
class QPushButton;
class QWidget;

// What the module pages share: the back button among the header actions, a summary label, and a
// filled header button.
namespace module_page {

QPushButton *filledButton(const QString &text, const QString &icon, const QString &objectName,
                          QWidget *parent = nullptr);
QLabel *summaryLabel();
// Lays the scaffold out as the whole page.
void fill(VornStackedPage *page, ModuleListScaffold *scaffold);
// A rich-text span in a colour, for summaries.
QString span(const QString &text, const QColor &colour, int weight = 400);

} // namespace module_page

#include <QCoroTask>
#include <QVariant>

namespace module_page {

// Pushes page on the page stack that holds from and resumes with its result; without a stack the
// page is dropped and nothing comes back.
QCoro::Task<QVariant> push(QWidget *from, VornStackedPage *page);

} // namespace module_page
