/*
 * Shows the cart as a list of tall tiles and turns presses on them into signals that name a cart
 * line and a part of its tile. The model compares incoming lines with what it holds by merge key
 * and reports the rows that differ. The delegate computes one geometry per tile, and sizing,
 * painting, hit testing and tooltips work from it, so what is drawn and what answers a tap agree.
 * The view remembers a press by key and part, because rows can move before the release.
 */
#include "pos/screens/sale/cart_line_list.h"

#include "core/util/clock.h"
#include "core/util/money.h"
#include "pos/state/sale/pos_cart.h"
#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

namespace {

constexpr int kPadX = 12;
constexpr int kPadY = 10;
constexpr int kCheck = 20;
constexpr int kCheckGap = 10;
constexpr int kRemove = 28;
constexpr int kSubLine = 18;
constexpr int kRowGap = 8;
constexpr int kRow = 36;
constexpr int kStepButton = 32;
constexpr int kQtyMin = 40;

// A stock figure as a decimal number: a whole number keeps ".0".
QString stockText(double stock)
{
    // A fraction takes the shortest digits that read back as the same number, so 3 gives "3.0" and
    // 2.35 gives "2.35".
    return stock == std::floor(stock) ? QString::number(stock, 'f', 1)
                                      : QString::number(stock, 'g', QLocale::FloatingPointShortest);
}

bool overStock(const CartLine &line)
{
    // A line without a stock figure never counts as over, and selling exactly what is in stock is
    // not over either.
    return line.stock.has_value() && line.quantity > *line.stock;
}

QString serialBadgeText(const CartLine &line)
{
    if (!line.snMissing())
        return QStringLiteral("SN 已录");
    // Rounded up, because part of a unit still needs a serial: one serial on a quantity of 2.5
    // reads "SN 1/3".
    return QStringLiteral("SN %1/%2").arg(line.serials.size()).arg(qint64(std::ceil(line.quantity)));
}

QString priceText(const CartLine &line)
{
    // A discount takes the place of the unit price, as there is room for one figure only.
    return line.discount > 0 ? QStringLiteral("-") + moneyText(line.discount)
                             : QStringLiteral("×") + moneyText(line.price);
}

// What the tile shows of a line, compared field by field: what changes the look changes the row.
bool sameLook(const CartLine &a, const CartLine &b)
{
    // A field that layout() or paint() starts to read must be added here. update() skips rows that
    // compare equal, so otherwise the model would keep the old value as well as the old picture.
    return a.name == b.name && a.sku == b.sku && a.barcode == b.barcode && a.unitName == b.unitName &&
           a.variantLabel == b.variantLabel && a.serials == b.serials && a.snRequired == b.snRequired &&
           a.comboId == b.comboId && a.price == b.price && a.quantity == b.quantity && a.discount == b.discount &&
           a.stock == b.stock;
}

bool sameHeight(const CartLine &a, const CartLine &b)
{
    // Only these can change the number of text lines. Quantity, price, discount and serials share
    // the bottom row, which has a fixed height.
    return a.name == b.name && a.sku == b.sku && a.variantLabel == b.variantLabel && a.comboId == b.comboId;
}

QFont sized(QFont font, int px, int weight)
{
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

// ---- model -------------------------------------------------------------------------------------

int CartLinesModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(_lines.size());
}

QVariant CartLinesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _lines.size())
        return {};
    const CartLine &line = _lines[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return line.name;
    case KeyRole: return _keys[index.row()];
    case SelectedRole: return bool(_selected[index.row()]);
    default: return {};
    }
}

// Brings the rows to the new lines in two passes. The first removes and inserts rows until the
// keys match; the second refreshes rows whose content or selection changed. Going from keys A B C
// to A X C gives head 1 and tail 1, so row 1 is removed and a new row 1 inserted while A and C
// stay.
void CartLinesModel::update(const QList<CartLine> &lines, const PosCart *cart)
{
    QStringList keys;
    keys.reserve(lines.size());
    for (const CartLine &l : lines)
        keys << l.mergeKey();
    // Rows before and after the part that differs stay where they are.
    const qsizetype oldCount = _keys.size();
    const qsizetype newCount = keys.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && _keys[head] == keys[head])
        ++head;
    qsizetype tail = 0;
    // The tail stops where the head ended, so no row is counted twice. Going from A A to A gives
    // head 1 and tail 0, and row 1 is removed.
    while (tail < oldCount - head && tail < newCount - head && _keys[oldCount - 1 - tail] == keys[newCount - 1 - tail])
        ++tail;
    if (oldCount - tail > head) {
        // Qt wants the last row inclusive, hence the -1. The three lists run in parallel and must
        // all change between the begin and end calls.
        beginRemoveRows({}, int(head), int(oldCount - tail - 1));
        _lines.remove(head, oldCount - tail - head);
        _selected.remove(head, oldCount - tail - head);
        _keys.remove(head, oldCount - tail - head);
        endRemoveRows();
    }
    if (newCount - tail > head) {
        beginInsertRows({}, int(head), int(newCount - tail - 1));
        // Rows go in from the top down, so each index i is already the row's final place.
        for (qsizetype i = head; i < newCount - tail; ++i) {
            _lines.insert(i, lines[i]);
            _selected.insert(i, cart->isSelected(keys[i]));
            _keys.insert(i, keys[i]);
        }
        endInsertRows();
    }
    // Equal counts with the head reaching the end mean that every key kept its row, so the map
    // still holds.
    if (oldCount != newCount || head < oldCount)
        _reindex();
    bool heights = false;
    // Here both lists have the same keys in the same order, so i names the same line in each. Rows
    // just inserted compare equal and are passed over.
    for (qsizetype i = 0; i < newCount; ++i) {
        const bool selected = cart->isSelected(keys[i]);
        if (sameLook(_lines[i], lines[i]) && _selected[i] == selected)
            continue;
        // Must come before the assignment below, which overwrites the old line it compares with.
        heights = heights || !sameHeight(_lines[i], lines[i]);
        _lines[i] = lines[i];
        _selected[i] = selected;
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
    }
    // Sent once, after the last row is up to date, so the view measures final content and lays out
    // a single time.
    if (heights)
        Q_EMIT heightsChanged();
}

void CartLinesModel::_reindex()
{
    _rows.clear();
    _rows.reserve(_keys.size());
    for (qsizetype i = 0; i < _keys.size(); ++i)
        _rows.insert(_keys[i], int(i));
}

// ---- delegate ----------------------------------------------------------------------------------

CartLineDelegate::CartLineDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
    // The fonts are fixed here because layout() measures with them and paint() draws with them; a
    // different font in either place would cut or misplace text.
    const QFont body = VornText::body().font;
    _nameFont = sized(body, 14, 500);
    _subFont = sized(body, 12, 400);
    _skuFont = VornText::mono(11).font;
    _qtyFont = VornText::money(15, 600).font;
    _netFont = VornText::money(14, 600).font;
    _yuanFont = VornText::money(11, 500).font;
    _badgeFont = sized(body, 11, 600);
}

// Wraps the text to at most two lines. The first holds what fits by word; the second is given
// everything left and elided, so a text that needs four lines shows its first line and a shortened
// remainder. The result always has at least one entry, even for empty text or no width, so a name
// takes up at least one line.
QStringList CartLineDelegate::twoLines(const QString &text, const QFont &font, int width)
{
    if (width <= 0 || text.isEmpty())
        return {text};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList out;
    while (out.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line holds no text until it has a width, so textLength() is meaningful only after
        // this.
        line.setLineWidth(width);
        if (out.size() == 1) {
            // The last line shown takes the rest, elided.
            const QString rest = text.mid(line.textStart());
            out << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (out.isEmpty())
        out << text;
    return out;
}

// layout() uses only the count of these, while paint() draws them itself under the same three
// conditions in the same order. Change both together, or paint() will index past the rectangles
// laid out.
QStringList CartLineDelegate::_subTexts(const CartLine &line)
{
    QStringList out;
    if (line.comboId > 0)
        out << QStringLiteral("套餐 · 按套餐价结算");
    if (line.variantLabel && !line.variantLabel->isEmpty())
        out << *line.variantLabel;
    if (line.sku && !line.sku->isEmpty())
        out << *line.sku;
    return out;
}

// Places every part of a tile in the coordinates of the given rectangle. Only its top, left and
// width matter; the height is a result. Parts the line does not have keep a null rectangle, which
// paint() and partAt() test for. QRect::right() and bottom() name the last pixel inside, which
// explains the +1 terms.
CartLineDelegate::Geometry CartLineDelegate::layout(const QRect &rect, const CartLine &line) const
{
    Geometry g;
    const QRect inner = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    g.check = QRect(inner.left(), inner.top() + 1, kCheck, kCheck);
    const int x0 = inner.left() + kCheck + kCheckGap;
    g.remove = QRect(inner.right() - kRemove + 1, inner.top() - 4, kRemove, kRemove);
    // In a tile 360 wide starting at 0, the text begins at 42 and the remove button at 320, which
    // leaves 320 - 6 - 42 = 272 for the name.
    const int textWidth = g.remove.left() - 6 - x0;
    g.nameLines = twoLines(line.name, _nameFont, textWidth);
    const int nameLine = QFontMetrics(_nameFont).lineSpacing();
    g.name = QRect(x0, inner.top(), textWidth, int(g.nameLines.size()) * nameLine);
    int y = g.name.bottom() + 1;
    for (qsizetype i = 0, n = _subTexts(line).size(); i < n; ++i) {
        g.subLines << QRect(x0, y, textWidth, kSubLine);
        y += kSubLine;
    }
    // A one-line name with nothing under it can end above the check box, so the row starts below
    // whichever is lower.
    const int rowTop = std::max(y, g.check.bottom() + 1) + kRowGap;

    // The cell grows with the digits, and the plus button and all that follows it move right.
    const int qtyWidth =
        std::max(kQtyMin, QFontMetrics(_qtyFont).horizontalAdvance(CartLine::quantityText(line.quantity)) + 12);
    g.minus = QRect(x0, rowTop, kStepButton, kRow);
    g.quantity = QRect(g.minus.right() + 1, rowTop, qtyWidth, kRow);
    g.plus = QRect(g.quantity.right() + 1, rowTop, kStepButton, kRow);

    // The 1 is the gap between the sign and the number; paint() adds the same gap when it places
    // the number.
    const int netWidth = QFontMetrics(_yuanFont).horizontalAdvance(QStringLiteral("¥")) + 1 +
                         QFontMetrics(_netFont).horizontalAdvance(moneyNumber(line.net()));
    g.net = QRect(inner.right() - netWidth + 1, rowTop, netWidth, kRow);
    int x = g.plus.right() + 1 + 8;
    if (overStock(line)) {
        g.warning = QRect(x, rowTop + (kRow - 18) / 2, 18, 18);
        x += 18 + 6;
    }
    int end = g.net.left() - 8;
    if (line.snRequired) {
        // Icon 14, gap 4, the text, and 7 of padding at each side. paint() puts the text at 7 + 14
        // + 4 from the left edge to match.
        const int w = 14 + 4 + QFontMetrics(_badgeFont).horizontalAdvance(serialBadgeText(line)) + 14;
        g.serials = QRect(end - w + 1, rowTop + 6, w, kRow - 12);
        end = g.serials.left() - 6;
    }
    // The price gets what is left between the stepper or warning and the badge or net amount. It
    // may shrink to nothing but not below, and paint() elides the text to it.
    g.price = QRect(x, rowTop, std::max(0, end - x), kRow);
    // Measured from the tile's top, so the position in the list does not count. The shortest tile,
    // where the check box sets the row, is 10 + 1 + 20 + 8 + 36 + 10 = 85 high.
    g.height = rowTop + kRow + kPadY - rect.top();
    return g;
}

// Names the part under a point, both given in the same coordinates as the tile. The first match
// wins, so the check box column and the remove button go before the rest, and a point on no
// control is the body.
CartLineDelegate::Part CartLineDelegate::partAt(const QRect &rect, const CartLine &line, const QPoint &pos) const
{
    if (!rect.contains(pos))
        return Part::none;
    const Geometry g = layout(rect, line);
    // The check box answers on the whole left column, the other controls a little beyond their edge.
    if (pos.x() < g.check.right() + kCheckGap / 2)
        return Part::checkBox;
    // The null test is needed: a null rectangle grown by 3 becomes a real one around the origin,
    // and a missing badge would answer there.
    const auto near = [&pos](const QRect &r) { return !r.isNull() && r.adjusted(-3, -3, 3, 3).contains(pos); };
    if (near(g.remove))
        return Part::remove;
    // The three stepper cells touch each other, so they are tested at their exact edges; a margin
    // would take taps from the neighbour.
    if (g.minus.contains(pos))
        return Part::minus;
    if (g.quantity.contains(pos))
        return Part::quantity;
    if (g.plus.contains(pos))
        return Part::plus;
    if (near(g.serials))
        return Part::serials;
    if (near(g.warning))
        return Part::stockWarning;
    return Part::body;
}

// Gives the drawn rectangle, without the margins partAt() allows. The body stands for the name
// area, and a badge or warning the line lacks gives a null rectangle.
QRect CartLineDelegate::partRect(const QRect &rect, const CartLine &line, Part part) const
{
    const Geometry g = layout(rect, line);
    switch (part) {
    case Part::checkBox: return g.check;
    case Part::remove: return g.remove;
    case Part::minus: return g.minus;
    case Part::quantity: return g.quantity;
    case Part::plus: return g.plus;
    case Part::serials: return g.serials;
    case Part::stockWarning: return g.warning;
    case Part::body: return g.name;
    case Part::none: break;
    }
    return {};
}

QPixmap CartLineDelegate::_icon(const QString &name, const QColor &color, int size, qreal dpr) const
{
    // The colour goes in with its alpha and the pixel ratio is included, so neither a fainter tint
    // nor a screen of another scale gets the wrong pixmap.
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') +
                        QString::number(size) + QLatin1Char('|') + QString::number(dpr);
    auto found = _icons.constFind(key);
    if (found != _icons.cend())
        return *found;
    const QPixmap pm = VornIcons::pixmap(name, color, size, dpr);
    _icons.insert(key, pm);
    return pm;
}

QSize CartLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CartLinesModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The name wraps by the width, so the hint must use the width the tile will really have, which
    // is the viewport's. The fallback is for a call without a view.
    const int width = view ? view->viewport()->width() : std::max(option.rect.width(), 360);
    // The 1000 is arbitrary, as layout() does not read the rectangle's height.
    const Geometry g = layout(QRect(0, 0, width, 1000), model->lineAt(index.row()));
    return {width, g.height};
}

void CartLineDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CartLinesModel *>(index.model());
    if (!model)
        return;
    const VornTheme *theme = VornTheme::installed();
    const VornSemanticColors &sem = theme->semantic;
    const CartLine &line = model->lineAt(index.row());
    const bool selected = model->selectedAt(index.row());
    const QRect r = option.rect;
    const qreal dpr = p->device()->devicePixelRatioF();
    const Geometry g = layout(r, line);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->fillRect(r, selected ? theme->base.primaryContainer : theme->base.surface);
    if (model->flashedAt(index.row())) {
        // Just added: a brand tint and a bar at the edge, so the eye finds it.
        p->fillRect(r, withOpacity(theme->base.primary, 0.12));
        p->fillRect(QRect(r.left(), r.top(), 3, r.height()), theme->base.primary);
    }
    // The last tile has no separator under it.
    if (index.row() + 1 < model->rowCount()) {
        p->setPen(Qt::NoPen);
        p->fillRect(QRect(r.left() + 12, r.bottom(), r.width() - 24, 1), sem.border);
    }

    p->drawPixmap(g.check.topLeft(), _icon(selected ? QStringLiteral("checkBox") : QStringLiteral("checkBoxBlank"),
                                           selected ? theme->base.primary : theme->base.onSurfaceVariant, kCheck, dpr));
    // The button is 28 wide for the finger, the icon 16, hence 6 on each side.
    p->drawPixmap(g.remove.adjusted(6, 6, -6, -6).topLeft(),
                  _icon(QStringLiteral("close"), sem.textMuted, kRemove - 12, dpr));

    p->setFont(_nameFont);
    p->setPen(theme->base.onSurface);
    const int nameLine = QFontMetrics(_nameFont).lineSpacing();
    for (qsizetype i = 0; i < g.nameLines.size(); ++i)
        p->drawText(QRect(g.name.left(), g.name.top() + int(i) * nameLine, g.name.width(), nameLine),
                    Qt::AlignLeft | Qt::AlignVCenter, g.nameLines[i]);
    // Counts the sub lines used so far; each block below takes the next rectangle only when its
    // text exists.
    qsizetype sub = 0;
    if (line.comboId > 0) {
        p->setFont(sized(_subFont, 12, 600));
        p->setPen(sem.danger);
        p->drawText(g.subLines[sub++], Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("套餐 · 按套餐价结算"));
    }
    if (line.variantLabel && !line.variantLabel->isEmpty()) {
        p->setFont(sized(_subFont, 12, 600));
        p->setPen(theme->brandText());
        const QRect at = g.subLines[sub++];
        p->drawText(at, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(p->font()).elidedText(*line.variantLabel, Qt::ElideRight, at.width()));
    }
    if (line.sku && !line.sku->isEmpty()) {
        p->setFont(_skuFont);
        p->setPen(sem.textMuted);
        const QRect at = g.subLines[sub++];
        p->drawText(at, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(_skuFont).elidedText(*line.sku, Qt::ElideRight, at.width()));
    }

    // The stepper: one bordered box, − | quantity | +.
    const QRectF box = QRectF(g.minus.topLeft(), g.plus.bottomRight() + QPoint(1, 1)).adjusted(0.5, 0.5, -0.5, -0.5);
    p->setPen(QPen(sem.borderStrong, 1));
    p->setBrush(theme->base.surface);
    p->drawRoundedRect(box, 8, 8);
    p->setPen(QPen(sem.border, 1));
    p->drawLine(QPointF(g.quantity.left() + 0.5, box.top() + 6), QPointF(g.quantity.left() + 0.5, box.bottom() - 6));
    p->drawLine(QPointF(g.plus.left() + 0.5, box.top() + 6), QPointF(g.plus.left() + 0.5, box.bottom() - 6));
    // center() rounds down, so in a button 32 wide it is 15 from the left; 15 - 8 + 1 = 8 leaves 8
    // on both sides of a 16 px icon.
    p->drawPixmap(g.minus.center() - QPoint(8, 8) + QPoint(1, 1),
                  _icon(QStringLiteral("remove"), theme->base.onSurface, 16, dpr));
    p->drawPixmap(g.plus.center() - QPoint(8, 8) + QPoint(1, 1),
                  _icon(QStringLiteral("add"), theme->base.onSurface, 16, dpr));
    p->setFont(_qtyFont);
    p->setPen(theme->base.onSurface);
    p->drawText(g.quantity, Qt::AlignCenter, CartLine::quantityText(line.quantity));

    if (!g.warning.isNull())
        p->drawPixmap(g.warning.topLeft(), _icon(QStringLiteral("warning"), sem.warning, 18, dpr));
    p->setFont(_subFont);
    p->setPen(line.discount > 0 ? sem.danger : sem.textMuted);
    p->drawText(g.price, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(_subFont).elidedText(priceText(line), Qt::ElideRight, g.price.width()));

    if (line.snRequired) {
        const bool missing = line.snMissing();
        const QColor ink = missing ? sem.danger : sem.success;
        p->setPen(Qt::NoPen);
        p->setBrush(missing ? sem.dangerBg : sem.successBg);
        p->drawRoundedRect(QRectF(g.serials), 6, 6);
        p->drawPixmap(QPoint(g.serials.left() + 7, g.serials.center().y() - 6),
                      _icon(QStringLiteral("qrCode"), ink, 14, dpr));
        p->setFont(_badgeFont);
        p->setPen(ink);
        p->drawText(g.serials.adjusted(7 + 14 + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, serialBadgeText(line));
    }

    const QString amount = moneyNumber(line.net());
    const int yuanWidth = QFontMetrics(_yuanFont).horizontalAdvance(QStringLiteral("¥")) + 1;
    // The sign and the number differ in size but must share a baseline, so both are drawn from a
    // point and not centred in a rectangle.
    const int baseline = g.net.center().y() + QFontMetrics(_netFont).ascent() / 2 - 1;
    p->setFont(_yuanFont);
    p->setPen(withOpacity(theme->base.onSurface, 0.72));
    p->drawText(QPoint(g.net.left(), baseline), QStringLiteral("¥"));
    p->setFont(_netFont);
    p->setPen(theme->base.onSurface);
    p->drawText(QPoint(g.net.left() + yuanWidth, baseline), amount);
    p->restore();
}

bool CartLineDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    const auto *model = qobject_cast<const CartLinesModel *>(index.model());
    if (!model || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const CartLine &line = model->lineAt(index.row());
    QString tip;
    switch (partAt(option.rect, line, event->pos())) {
    case Part::remove: tip = QStringLiteral("移除"); break;
    case Part::minus: tip = QStringLiteral("减少数量"); break;
    case Part::plus: tip = QStringLiteral("增加数量"); break;
    case Part::stockWarning:
        // The warning part exists only for a line with a stock figure, so the 0 is never shown.
        tip = QStringLiteral("库存不足（现库存 ") + stockText(line.stock.value_or(0)) + QStringLiteral("）");
        break;
    default: break;
    }
    // Moving on to a part without a tip also removes the one still showing. Returning true marks
    // the event as handled.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

// ---- view --------------------------------------------------------------------------------------

CartLineView::CartLineView(CartLinesModel *model, QWidget *parent)
    : QListView(parent)
    , _model(model)
    , _delegate(new CartLineDelegate(this))
{
    setModel(model);
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    // Selection belongs to the cart and reaches the tiles through the model, so the view's own
    // selection stays off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A new width can wrap names differently, so the tiles are laid out again on resize.
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    // A tap on the list leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setProperty("vornRole", QStringLiteral("transparent"));
    verticalScrollBar()->setSingleStep(24);
    connect(model, &CartLinesModel::heightsChanged, this, [this] { scheduleDelayedItemsLayout(); });
}

// The timer came from the previous clock, so it goes with it, along with any long press under way.
// The next press creates one from the new clock.
void CartLineView::setClock(VornClock *clock)
{
    if (clock == _clock)
        return;
    _clock = clock;
    delete _timer;
}

void CartLineView::setFlash(const QString &mergeKey)
{
    // Read before the model changes, as the old tile must be repainted too to lose its tint.
    // Either row is negative when its key is not in the list.
    const int before = _model->rowOf(_model->flash());
    _model->setFlash(mergeKey);
    for (const int row : {before, _model->rowOf(mergeKey)}) {
        if (row >= 0)
            viewport()->update(visualRect(_model->index(row)));
    }
}

// The rectangle is in viewport coordinates and follows the scroll position; an unknown key gives
// an empty one.
QRect CartLineView::partRect(const QString &mergeKey, CartPanel::LinePart part) const
{
    const int row = _model->rowOf(mergeKey);
    if (row < 0)
        return {};
    const QRect tile = visualRect(_model->index(row));
    if (!tile.isValid())
        return {};
    return _delegate->partRect(tile, _model->lineAt(row), part);
}

void CartLineView::mousePressEvent(QMouseEvent *event)
{
    // Any new press, whatever the button, drops the one before it.
    _cancelPress();
    if (event->button() != Qt::LeftButton)
        return QListView::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return;
    // The key is kept instead of the row, since the cart may change while the finger is down.
    _pressKey = _model->data(index, CartLinesModel::KeyRole).toString();
    _pressPart = _delegate->partAt(visualRect(index), _model->lineAt(index.row()), pos);
    _pressPos = pos;
    _longFired = false;
    // Without a clock there is no long press, but taps still work.
    if (!_clock)
        return;
    if (!_timer) {
        _timer = _clock->createTimer(this);
        _timer->setSingleShot(true);
        // Connected once per timer. The handler reads the key when it fires, so the same
        // connection serves later presses.
        connect(_timer.data(), &VornClockTimer::timeout, this, [this] {
            if (_pressKey.isEmpty())
                return;
            // Set before the signal, so a release that arrives while a receiver is still running
            // is not taken for a tap.
            _longFired = true;
            Q_EMIT longPressed(_pressKey);
        });
    }
    _timer->start(std::chrono::milliseconds(CartPanel::kLongPressMs));
}

// The distance adds both axes: with a drag distance of 10, moving 6 across and 5 down makes 11 and
// cancels the press.
void CartLineView::mouseMoveEvent(QMouseEvent *event)
{
    // A press that wanders off is a scroll or a slip, neither a tap nor a long press.
    if (!_pressKey.isEmpty() &&
        (event->position().toPoint() - _pressPos).manhattanLength() > QApplication::startDragDistance())
        _cancelPress();
    QListView::mouseMoveEvent(event);
}

void CartLineView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || _pressKey.isEmpty())
        return QListView::mouseReleaseEvent(event);
    // Copied because _cancelPress() clears them. The state is reset before the signal goes out, so
    // a receiver finds no press pending.
    const QString key = _pressKey;
    const CartPanel::LinePart pressed = _pressPart;
    const bool longFired = _longFired;
    _cancelPress();
    if (longFired)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // The release must be on the same cart line and the same part: pressing minus and sliding onto
    // the quantity does nothing.
    if (!index.isValid() || _model->data(index, CartLinesModel::KeyRole).toString() != key)
        return;
    if (_delegate->partAt(visualRect(index), _model->lineAt(index.row()), pos) != pressed)
        return;
    Q_EMIT partClicked(key, pressed);
}

void CartLineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second tap on the stepper is a second step, not a double click.
    mousePressEvent(event);
}

// Stops a pending long press and forgets the tap; the empty key is what tells the other handlers
// that nothing is pressed. _longFired is left for the next press to reset.
void CartLineView::_cancelPress()
{
    if (_timer)
        _timer->stop();
    _pressKey.clear();
    _pressPart = CartPanel::LinePart::none;
}
