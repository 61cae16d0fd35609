#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QStackedLayout;
class QToolButton;
class VornTicket;

// A page pushed over the home screen. It closes with a result (finish) or with nothing (Esc, the
// back button, or pop).
class VornStackedPage : public QWidget {
    Q_OBJECT
public:
    explicit VornStackedPage(QWidget *parent = nullptr);

    // Closes the page; the push that opened it resumes with this result.
    void finish(const QVariant &result);
    // Closes the page with nothing.
    void pop() { finish(QVariant()); }

    // A standard back button that pops the page, for the page's header.
    QToolButton *makeBackButton(QWidget *parent);

Q_SIGNALS:
    void finished(const QVariant &result);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The home screen's page stack: the root stays at the bottom, pages are pushed over it, and the
// top one is shown. A closed page is deleted.
class VornPageStack final : public QWidget {
    Q_OBJECT
public:
    explicit VornPageStack(QWidget *root, QWidget *parent = nullptr);
    ~VornPageStack() override;

    QWidget *root() const { return _root; }
    QWidget *top() const;
    int depth() const { return int(_pages.size()); }

    // Shows the page over the others and resumes with its result once it closes; an invalid
    // QVariant when it closed with nothing or the stack went away first.
    QCoro::Task<QVariant> push(VornStackedPage *page);

Q_SIGNALS:
    void topChanged(QWidget *top);

private:
    void _close(VornStackedPage *page, const QVariant &result, bool alive);

    QStackedLayout *_layout;
    QWidget *_root;
    QList<QPointer<VornStackedPage>> _pages;
    QHash<VornStackedPage *, QPointer<VornTicket>> _tickets;
    QHash<VornTicket *, QVariant> _results;
};
