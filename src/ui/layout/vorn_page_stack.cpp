/*
 * Keeps a stack of pages over a root widget and lets the caller of push wait for a page's result.
 * push registers a ticket for the page, shows it and suspends; the page's finished signal, or its
 * destruction, leads to _close, which uncovers the page below, stores the result and settles the
 * ticket. The resumed push then collects the result by that ticket.
 */
#include "ui/layout/vorn_page_stack.h"

#include "ui/components/dialog_await.h"
#include "ui/components/vorn_focus.h"
#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_theme.h"

#include <QKeyEvent>
#include <QStackedLayout>
#include <QToolButton>

VornStackedPage::VornStackedPage(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    // Lets the page itself hold the keyboard focus, so Esc reaches keyPressEvent even when no
    // child has it.
    setFocusPolicy(Qt::StrongFocus);
}

void VornStackedPage::finish(const QVariant &result)
{
    // Closing is done by the connection that push made; the page only reports.
    Q_EMIT finished(result);
}

QToolButton *VornStackedPage::makeBackButton(QWidget *parent)
{
    auto *back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("pageBackButton"));
    back->setProperty("vornVariant", QStringLiteral("icon"));
    back->setToolTip(QStringLiteral("返回"));
    const VornTheme *theme = VornTheme::installed();
    back->setIcon(VornIcons::icon(QStringLiteral("back"), theme ? theme->base.onSurfaceVariant : QColor(Qt::gray), 24));
    connect(back, &QToolButton::clicked, this, &VornStackedPage::pop);
    return back;
}

void VornStackedPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        pop();
        return;
    }
    QWidget::keyPressEvent(event);
}

VornPageStack::VornPageStack(QWidget *root, QWidget *parent)
    : QWidget(parent)
    , _layout(new QStackedLayout(this))
    , _root(root)
{
    setObjectName(QStringLiteral("pageStack"));
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->addWidget(root);
    _layout->setCurrentWidget(root);
}

VornPageStack::~VornPageStack()
{
    // Waiting pushes resume later, from the event loop, with nothing; by then their screens are
    // gone or know the stack is.
    for (const QPointer<VornStackedPage> &page : std::as_const(_pages)) {
        // The pages are children, deleted by QWidget's destructor after this class's members are
        // gone; still connected, their destroyed signal would run _close on those members.
        if (page)
            page->disconnect(this);
    }
    for (const QPointer<VornTicket> &ticket : std::as_const(_tickets)) {
        if (ticket)
            QMetaObject::invokeMethod(
                ticket.data(), [t = ticket.data()] { t->settle(0); }, Qt::QueuedConnection);
    }
}

QWidget *VornPageStack::top() const
{
    return _pages.isEmpty() ? _root : _pages.last().data();
}

QCoro::Task<QVariant> VornPageStack::push(VornStackedPage *page)
{
    // Has no parent, so it outlives the stack and a waiting push can still resume; push deletes it
    // afterwards.
    auto *ticket = new VornTicket;
    _tickets.insert(page, ticket);
    _pages << page;
    connect(page, &VornStackedPage::finished, this,
            [this, page](const QVariant &result) { _close(page, result, true); });
    // A page deleted by someone else closes with nothing.
    connect(page, &QObject::destroyed, this, [this, page] { _close(page, QVariant(), false); });
    _layout->addWidget(page);
    _layout->setCurrentWidget(page);
    page->setFocus();
    Q_EMIT topChanged(page);

    // The stack may be deleted during the wait, so its members are touched only after this pointer
    // is checked.
    const QPointer<VornPageStack> self(this);
    co_await qCoro(ticket, &VornTicket::done);
    QVariant result;
    if (self)
        result = _results.take(ticket);
    ticket->deleteLater();
    co_return result;
}

void VornPageStack::_close(VornStackedPage *page, const QVariant &result, bool alive)
{
    // Taking the ticket out makes closing happen once: a second finish finds none and returns.
    const QPointer<VornTicket> ticket = _tickets.take(page);
    if (!ticket)
        return; // closed already
    // Also drops null entries, since a page being destroyed has already cleared its QPointer.
    _pages.removeIf([page](const QPointer<VornStackedPage> &p) { return !p || p.data() == page; });
    if (alive) {
        _layout->removeWidget(page);
        // Keeps the later deletion from coming back here through destroyed.
        page->disconnect(this);
        page->hide();
        // Deferred because the page may still be inside its own finish call.
        page->deleteLater();
    }
    QWidget *shown = top();
    _layout->setCurrentWidget(shown);
    // Back on the selling screen, its scan target takes the keyboard.
    if (!VornFocus::returnToScanTarget(shown))
        shown->setFocus();
    Q_EMIT topChanged(shown);
    // Stored before the ticket settles, so the result is there when push resumes.
    _results.insert(ticket, result);
    ticket->settle(0);
}
