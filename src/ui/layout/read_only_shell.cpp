/*
 * Displays a child widget while swallowing the input aimed at it. A transparent-by-default
 * absorber lies over the child to catch the pointer, and the shell is also the event filter of
 * both widgets and their descendants, so input sent to them directly stops in eventFilter.
 */
#include "ui/layout/read_only_shell.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QEvent>
#include <QResizeEvent>

namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride: return true;
    default: return false;
    }
}

} // namespace

ReadOnlyShell::ReadOnlyShell(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , _child(child)
    , _absorber(new QWidget(this))
{
    setObjectName(QStringLiteral("readOnlyShell"));
    _child->setParent(this);
    _absorber->setObjectName(QStringLiteral("readOnlyAbsorber"));
    _absorber->raise();
    _guard(_child);
    _guard(_absorber);
}

// Walks the whole subtree. Guarding an object twice is harmless, since Qt keeps one entry per
// filter object.
void ReadOnlyShell::_guard(QObject *object)
{
    object->installEventFilter(this);
    if (auto *w = qobject_cast<QWidget *>(object))
        w->setFocusPolicy(Qt::NoFocus);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(object)) {
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    for (QObject *c : object->children())
        _guard(c);
}

bool ReadOnlyShell::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        // Screens rebuild: new descendants are guarded as they arrive.
        _guard(static_cast<QChildEvent *>(event)->child());
        return false;
    }
    if (isInput(event->type())) {
        // Returning true stops delivery to the watched object, and accepting keeps the event from
        // being offered to its parents.
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// No layout manages the two widgets, so both are sized here, and the absorber is raised again to
// stay above the child.
void ReadOnlyShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _child->setGeometry(rect());
    _absorber->setGeometry(rect());
    _absorber->raise();
}
