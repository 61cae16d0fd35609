/*
 * Supplies the pieces the module pages are built from, and carries a page onto the stack it
 * belongs to. push climbs the widget tree to find that stack, then waits there until the pushed
 * page yields a result.
 */
#include "pos/screens/modules/module_page.h"

#include "pos/screens/modules/module_list_scaffold.h"
#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace module_page {

QPushButton *filledButton(const QString &text, const QString &icon, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(VornIcons::icon(icon, VornTheme::installed()->base.onPrimary, 18), text, parent);
    button->setObjectName(objectName);
    button->setProperty("vornVariant", QStringLiteral("filled"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *summaryLabel()
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("moduleSummary"));
    label->setTextFormat(Qt::RichText);
    label->setFont(VornText::base(400, 1.3, 11).font);
    return label;
}

void fill(VornStackedPage *page, ModuleListScaffold *scaffold)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
}

// The text is escaped, so a name such as A<B shows as typed, and it is filled in last, so a %1
// inside it is not taken for a placeholder.
QString span(const QString &text, const QColor &colour, int weight)
{
    return QStringLiteral("<span style=\"color:%1; font-weight:%2;\">%3</span>")
        .arg(colour.name())
        .arg(weight)
        .arg(text.toHtmlEscaped());
}

} // namespace module_page

namespace module_page {

QCoro::Task<QVariant> push(QWidget *from, VornStackedPage *page)
{
    // The climb starts at the widget itself, so a stack may be passed directly, and the nearest
    // enclosing stack wins.
    for (QWidget *w = from; w; w = w->parentWidget()) {
        if (auto *stack = qobject_cast<VornPageStack *>(w)) {
            auto pushed = stack->push(page);
            const QVariant result = co_await std::move(pushed);
            co_return result;
        }
    }
    // No stack took the page, so it is disposed of here.
    page->deleteLater();
    co_return QVariant();
}

} // namespace module_page
