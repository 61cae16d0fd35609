#pragma once

#include "pos/screens/sale/cart_panel.h"
#include "pos/state/sale/cart_line.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>

class PosCart;
class VornClock;
class VornClockTimer;

// The cart panel's lines as a list model. Each update is compared with what is shown, so that
// stepping one line of hundreds repaints that one row and adding or removing a line moves only
// the rows after it.
class CartLinesModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void update(const QList<CartLine> &lines, const PosCart *cart);
    const QList<CartLine> &lines() const { return _lines; }
    const CartLine &lineAt(int row) const { return _lines[row]; }
    bool selectedAt(int row) const { return _selected[row]; }
    int rowOf(const QString &mergeKey) const { return _rows.value(mergeKey, -1); }
    // The line just added or changed by a scan or a tap, lit for a moment; empty for none. Only
    // its paint changes: the view repaints it (CartLineView::setFlash), no data changed.
    void setFlash(const QString &mergeKey) { _flash = mergeKey; }
    QString flash() const { return _flash; }
    bool flashedAt(int row) const { return !_flash.isEmpty() && _keys.value(row) == _flash; }

Q_SIGNALS:
    // A shown line changed in a way that changes its height.
    void heightsChanged();

private:
    void _reindex();

    QList<CartLine> _lines;
    QList<bool> _selected;
    QStringList _keys;
    QHash<QString, int> _rows;
    QString _flash;
};

// Paints one line as a tile and knows where each of its controls lies: the check box, the
// remove cross, the stepper's minus, quantity and plus, the stock warning and the serial badge.
class CartLineDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Part = CartPanel::LinePart;

    struct Geometry {
        QRect check, remove, minus, quantity, plus, warning, price, serials, net;
        QStringList nameLines;
        QRect name;
        QList<QRect> subLines;
        int height = 0;
    };

    explicit CartLineDelegate(QObject *parent = nullptr);

    // At most two lines of text in width, the second elided when more is left.
    static QStringList twoLines(const QString &text, const QFont &font, int width);

    Geometry layout(const QRect &rect, const CartLine &line) const;
    Part partAt(const QRect &rect, const CartLine &line, const QPoint &pos) const;
    QRect partRect(const QRect &rect, const CartLine &line, Part part) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    QPixmap _icon(const QString &name, const QColor &color, int size, qreal dpr) const;
    static QStringList _subTexts(const CartLine &line);

    QFont _nameFont, _subFont, _skuFont, _qtyFont, _netFont, _yuanFont, _badgeFont;
    mutable QHash<QString, QPixmap> _icons;
};

// The list of line tiles. A click on a control of a tile is reported with the part it hit; a
// press held for CartPanel::kLongPressMs is reported as a long press instead.
class CartLineView final : public QListView {
    Q_OBJECT
public:
    CartLineView(CartLinesModel *model, QWidget *parent = nullptr);

    void setClock(VornClock *clock);
    QRect partRect(const QString &mergeKey, CartPanel::LinePart part) const;
    // Lights the line (empty: none) and repaints the tiles concerned.
    void setFlash(const QString &mergeKey);
    CartLineDelegate *lineDelegate() const { return _delegate; }

Q_SIGNALS:
    void partClicked(const QString &mergeKey, CartPanel::LinePart part);
    void longPressed(const QString &mergeKey);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void _cancelPress();

    CartLinesModel *_model;
    CartLineDelegate *_delegate;
    VornClock *_clock = nullptr;
    QPointer<VornClockTimer> _timer;
    QString _pressKey;
    CartPanel::LinePart _pressPart = CartPanel::LinePart::none;
    QPoint _pressPos;
    bool _longFired = false;
};
