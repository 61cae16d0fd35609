/*
 * Declares a page widget that keeps its title, crumbs and actions so that its header can be
 * rebuilt when the width crosses the limit.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// A page: breadcrumbs, title, subtitle, actions and the content below. Narrow below 600 wide.
class VornPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowBelow = 600;

    VornPage(const QString &title, const QString &subtitle, QList<QWidget *> actions, QStringList breadcrumbs,
             QWidget *content, QWidget *parent = nullptr);

    bool isNarrow() const { return _narrow; }
    // The crumbs shown now, in order.
    QStringList visibleCrumbs() const;
    QWidget *content() const { return _content; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _layoutFor(int width);
    void _rebuildCrumbs();
    void _rebuildActions();

    QString _title;
    QString _subtitle;
    // The same widgets are moved into each new title row, so pointers and connections to them
    // outlast a rebuild.
    QList<QWidget *> _actions;
    QStringList _breadcrumbs;
    QWidget *_content;
    bool _narrow = false;
    // Set by the first _layoutFor; until then _narrow does not describe a finished layout.
    bool _laidOut = false;

    QWidget *_header;
    QVBoxLayout *_headerColumn;
    QWidget *_crumbRow;
    QWidget *_titleRow;
    QWidget *_actionHost = nullptr;
    QHBoxLayout *_contentRow;
};
