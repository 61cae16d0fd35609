/*
 * Lays out a page as a header over a content row and adapts both to the width. The constructor
 * builds the fixed frame and calls _layoutFor, which resizeEvent calls again with each new width.
 * Padding and the content limit are set every time, but the crumbs and the title row are rebuilt
 * only on the first call and when the width crosses kNarrowBelow. Labels are thrown away in a
 * rebuild, while the caller's action widgets are moved into the new row and live on.
 */
#include "ui/layout/vorn_page.h"

#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Empties a layout but keeps the layout itself. Widgets marked by owned() are deleted later;
// others are only detached, so whoever made them still has them. Nested layouts are emptied first,
// then deleted as items.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            if (w->property("vornOwnedByPage").toBool())
                w->deleteLater();
            else
                w->setParent(nullptr);
        }
        if (QLayout *l = item->layout())
            clearLayout(l);
        // takeAt hands over ownership of the item; deleting it does not delete the widget it held.
        delete item;
    }
}

QLabel *owned(QLabel *label)
{
    label->setProperty("vornOwnedByPage", true);
    return label;
}

} // namespace

// A theme must be installed before a page is built, because its colours are read here. The content
// may be null; otherwise the page becomes its parent.
VornPage::VornPage(const QString &title, const QString &subtitle, QList<QWidget *> actions, QStringList breadcrumbs,
                   QWidget *content, QWidget *parent)
    : QWidget(parent)
    , _title(title)
    , _subtitle(subtitle)
    , _actions(std::move(actions))
    , _breadcrumbs(std::move(breadcrumbs))
    , _content(content)
    , _header(new QWidget(this))
    , _headerColumn(new QVBoxLayout(_header))
    , _crumbRow(new QWidget(_header))
    , _titleRow(new QWidget(_header))
    , _contentRow(new QHBoxLayout)
{
    setObjectName(QStringLiteral("vornPage"));
    const VornTheme *theme = VornTheme::installed();
    const VornSemanticColors &sem = VornSemanticColors::of(this);
    _header->setObjectName(QStringLiteral("vornPageHeader"));
    _header->setAttribute(Qt::WA_StyledBackground);
    _header->setStyleSheet(QStringLiteral("QWidget#vornPageHeader { background:%1; border-bottom:1px solid %2; }")
                               .arg(theme->base.surface.name(), sem.border.name()));
    _crumbRow->setObjectName(QStringLiteral("vornBreadcrumbs"));
    // A layout built with a widget as parent installs itself there, and _rebuildCrumbs fetches it
    // back through layout().
    new QHBoxLayout(_crumbRow);
    _crumbRow->layout()->setContentsMargins(0, 0, 0, 0);
    _headerColumn->setSpacing(0);
    _headerColumn->addWidget(_crumbRow);
    _headerColumn->addWidget(_titleRow);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    column->addLayout(_contentRow, 1);
    // The content takes the width up to its limit; the stretches on both sides centre it beyond.
    _contentRow->setSpacing(0);
    _contentRow->addStretch(0);
    if (_content) {
        _content->setParent(this);
        _content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        _contentRow->addWidget(_content, 1);
    }
    _contentRow->addStretch(0);
    // Gives the page its crumbs and title row before any resize event has come.
    _layoutFor(width());
}

QStringList VornPage::visibleCrumbs() const
{
    QStringList out;
    // Chevrons carry another object name, so only the crumb texts are collected.
    for (QLabel *l : _crumbRow->findChildren<QLabel *>(QStringLiteral("vornCrumb")))
        out << l->text();
    return out;
}

void VornPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layoutFor(event->size().width());
}

void VornPage::_layoutFor(int width)
{
    const bool narrow = width < kNarrowBelow;
    const int pad = narrow ? 16 : 24;
    _headerColumn->setContentsMargins(pad, 16, pad, 12);
    _contentRow->setContentsMargins(pad, 0, pad, 0);
    // From 900 up the content stops growing at 1600; below that the limit is lifted again.
    if (_content)
        _content->setMaximumWidth(width >= 900 ? 1600 : QWIDGETSIZE_MAX);
    // _narrow starts out false, so without _laidOut a page that begins wide would never get its
    // first build. Going from 700 to 800 stops here; going from 700 to 500 rebuilds.
    if (_laidOut && narrow == _narrow)
        return;
    _laidOut = true;
    _narrow = narrow;
    _rebuildCrumbs();
    _rebuildActions();
}

void VornPage::_rebuildCrumbs()
{
    auto *row = static_cast<QHBoxLayout *>(_crumbRow->layout());
    // Clearing comes before the early return, so the row holds no old items whichever way the
    // method ends.
    clearLayout(row);
    _crumbRow->setVisible(!_breadcrumbs.isEmpty());
    if (_breadcrumbs.isEmpty())
        return;
    const VornSemanticColors &sem = VornSemanticColors::of(this);
    const QString style = QStringLiteral("color:%1;").arg(sem.textFaint.name());
    const auto crumb = [&](const QString &text) {
        auto *l = owned(new QLabel(text, _crumbRow));
        l->setObjectName(QStringLiteral("vornCrumb"));
        l->setFont(VornText::micro().font);
        l->setStyleSheet(style);
        return l;
    };
    row->setSpacing(4);
    row->setContentsMargins(0, 0, 0, 4);
    // A narrow page shows just the last crumb: A, B, C becomes C.
    if (_narrow) {
        QLabel *last = crumb(_breadcrumbs.last());
        last->setMinimumWidth(0);
        // Ignored lets a long crumb be cut off instead of forcing the page to stay wide.
        last->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(last, 1);
        return;
    }
    for (qsizetype i = 0; i < _breadcrumbs.size(); ++i) {
        // Chevrons go between crumbs only, so three crumbs get two.
        if (i > 0) {
            auto *chevron = owned(new QLabel(_crumbRow));
            chevron->setObjectName(QStringLiteral("vornCrumbChevron"));
            chevron->setPixmap(
                VornIcons::pixmap(QStringLiteral("chevronRight"), sem.textFaint, 13, devicePixelRatioF()));
            row->addWidget(chevron);
        }
        row->addWidget(crumb(_breadcrumbs[i]));
    }
    row->addStretch(1);
}

void VornPage::_rebuildActions()
{
    // A widget accepts no second layout while it has one, so the old one must go first. Its
    // widgets survive this as children of _titleRow.
    delete _titleRow->layout();
    // The old action host is among these children and may still hold the caller's actions.
    // deleteLater gives the loop below time to move them out; deleting at once would destroy them
    // too.
    for (QWidget *w : _titleRow->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!_actions.contains(w))
            w->deleteLater();
    }
    const VornTheme *theme = VornTheme::installed();
    const VornSemanticColors &sem = VornSemanticColors::of(this);

    auto *block = new QWidget(_titleRow);
    block->setObjectName(QStringLiteral("vornPageTitleBlock"));
    auto *blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(2);
    auto *title = new QLabel(_title, block);
    title->setObjectName(QStringLiteral("vornPageTitle"));
    QFont tf = VornText::headline().font;
    tf.setPixelSize(22);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color:%1;").arg(theme->base.onSurface.name()));
    auto *subtitle = new QLabel(_subtitle, block);
    subtitle->setObjectName(QStringLiteral("vornPageSubtitle"));
    subtitle->setFont(VornText::bodySmall().font);
    subtitle->setStyleSheet(QStringLiteral("color:%1;").arg(sem.textMuted.name()));
    subtitle->setVisible(!_subtitle.isEmpty());
    blockColumn->addWidget(title);
    blockColumn->addWidget(subtitle);

    auto *actions = new QWidget(_titleRow);
    actions->setObjectName(QStringLiteral("vornPageActions"));
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    // Taking a new parent rescues each action from the old host, which is waiting to be deleted.
    for (QWidget *a : _actions) {
        a->setParent(actions);
        actionRow->addWidget(a);
    }
    actions->setVisible(!_actions.isEmpty());

    // Without actions there is nothing to put beside the title, so a wide page uses the column as
    // well.
    if (_narrow || _actions.isEmpty()) {
        auto *column = new QVBoxLayout(_titleRow);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(block);
        if (!_actions.isEmpty()) {
            auto *scroll = new QScrollArea(_titleRow);
            scroll->setObjectName(QStringLiteral("vornPageActionScroll"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(actions);
            // Keeping the row at its own size makes it scroll sideways when it is too wide,
            // instead of squeezing the actions.
            scroll->setWidgetResizable(false);
            scroll->setStyleSheet(
                QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
            // The height follows the row's hint, so a row 36 high gives an area of 46.
            scroll->setFixedHeight(actions->sizeHint().height() + 10);
            actionRow->addStretch(1);
            column->addWidget(scroll);
        }
    } else {
        auto *row = new QHBoxLayout(_titleRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        row->addWidget(block, 1);
        // The room for actions depends on the page width at this rebuild: 800 gives 420, while
        // 1100 would give 720 and is held to 640.
        actions->setMaximumWidth(qBound(200, width() - 380, 640));
        row->addWidget(actions, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
}
