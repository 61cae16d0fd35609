#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class ModuleListBase;
class QLineEdit;
class QListView;
class QPainter;
class QStackedWidget;
class QToolButton;
class QAction;

// The rows of a module list for a view: one per loaded record and, while more pages remain, one
// "load more" row at the end. Fetch-more asks the controller for the next page.
class ModuleListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMoreRole = Qt::UserRole + 1;

    explicit ModuleListModel(ModuleListBase *controller, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    bool isMoreRow(int row) const { return _shownMore && row == _shownItems; }

private:
    void _reset();
    void _sync();

    ModuleListBase *_controller;
    int _shownItems = 0;
    bool _shownMore = false;
};

// The page every back-office list shares: search, summary and refresh above; the rows with their
// loading, failed, empty and no-match states below.
class ModuleListScaffold final : public QWidget {
    Q_OBJECT
public:
    // Paints one record row into rect (the row's own index in the controller).
    using RowPainter = std::function<void(QPainter *, const QRect &, int row)>;
    // The tooltip at pos inside a record row painted into rect; empty for none.
    using RowToolTip = std::function<QString(const QRect &, int row, const QPoint &pos)>;

    struct Spec {
        QString title;
        QString subtitle;
        QStringList breadcrumbs;
        QList<QWidget *> actions;
        QString searchHint;
        QString emptyTitle;
        QString emptyDescription;
        QString emptyIcon;
        int rowHeight = 60;
        RowPainter paintRow;
        RowToolTip rowToolTip;
        // Placed in the toolbar beside the search; the module keeps it up to date.
        QWidget *summary = nullptr;
    };

    static constexpr int kLoadMoreDistance = 240;
    static constexpr int kSkeletonRows = 8;

    ModuleListScaffold(ModuleListBase *controller, Spec spec, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return _search; }
    QListView *listView() const { return _list; }
    ModuleListModel *model() const { return _model; }
    // The state shown: "loading", "error", "rows", "empty" or "noMatch".
    QString shownState() const;

Q_SIGNALS:
    // A record row was clicked (its index in the controller).
    void rowActivated(int row);

private:
    QWidget *_buildToolbar();
    void _sync();
    void _showState(const QString &state);
    void _clearSearch();
    void _maybeLoadMore();

    ModuleListBase *_controller;
    Spec _spec;
    ModuleListModel *_model;
    QLineEdit *_search = nullptr;
    QAction *_clear = nullptr;
    QToolButton *_refresh = nullptr;
    QStackedWidget *_content = nullptr;
    QListView *_list = nullptr;
    QWidget *_errorHost = nullptr;
    QString _state;
    QString _shownError;
};
