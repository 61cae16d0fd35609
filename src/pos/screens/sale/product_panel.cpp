/*
 * Builds the till's product side: search field, category chips, and a stacked body that shows a
 * skeleton, a message, the card grid, the table or the combo grid. refresh() asks the catalogue
 * for the field's text and the chosen category, fills the model shared by grid and table, and
 * _showBody() picks the page from the state flags. Typed text waits in a debouncer, while Enter
 * goes through _submit(), which tries a scan, then a barcode, then a search. Picks end in the
 * cart, after a variant question where one is needed. A timer on the panel's clock brings the
 * keyboard back to the search field. setClock() must run before input or focus events arrive,
 * because it makes the scanner buffer and that timer.
 */
#include "pos/screens/sale/product_panel.h"

#include "core/api/api_paths.h"
#include "core/sale/vorn_scanner_buffer.h"
#include "core/util/clock.h"
#include "core/util/money.h"
#include "platform/image_loader.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_line_builder.h"
#include "pos/state/sale/pos_scan_intake.h"
#include "ui/components/vorn_debouncer.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_focus.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_skeleton.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Lines added from the search field carry the product's picture.
PosLineMatchOptions searchFieldMatch()
{
    PosLineMatchOptions options;
    options.withImage = true;
    return options;
}

// Divisors for the column counts in _layoutViews. They are targets rather than hard minimums: both
// grids keep at least two columns, so a narrow panel gets cells below these widths.
constexpr int kCardMinWidth = 160;
constexpr int kComboMinWidth = 200;
constexpr int kSpacing = 8;
constexpr int kRowHeight = 44;
// Inclusive: a stock of 5 is already drawn in the warning colour with a pill, 5.5 is not.
constexpr double kLowStock = 5;

// Dereferences the installed theme without a test, so one must be installed before a panel is made
// or painted.
const VornTheme &theme()
{
    return *VornTheme::installed();
}

// Whole figures are written without decimals and others with one: 3 gives "3", 2.5 gives "2.5",
// and 2.96 rounds to "3.0".
QString stockFigure(double stock)
{
    return QString::number(stock, 'f', stock == std::floor(stock) ? 0 : 1);
}

// The letter shown in place of a missing picture. Cutting at a grapheme boundary keeps an emoji or
// a letter with combining marks whole, where taking one QChar could split it. An empty name gives
// "?".
QString firstGrapheme(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const int end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1);
}

// The name in at most two lines, the second cut with an ellipsis.
void drawTwoLines(QPainter *p, const QRect &rect, const QString &text, const QFont &font)
{
    const QFontMetrics fm(font);
    p->setFont(font);
    // The layout is used just to find where the lines break; the text itself is drawn with
    // drawText, so the second line can be elided.
    QTextLayout layout(text, font);
    layout.beginLayout();
    int y = rect.top();
    for (int line = 0; line < 2; ++line) {
        QTextLine tl = layout.createLine();
        if (!tl.isValid())
            break;
        tl.setLineWidth(rect.width());
        // True when text remains after the second line. With 30 characters and 12 fitting on each
        // line, the second starts at 12 and ends at 24, which is below 30, so characters 12 to 29
        // are handed to elidedText together and it places the ellipsis. Without that, the rest of
        // the name would vanish with no sign.
        const bool last = line == 1 && tl.textStart() + tl.textLength() < text.size();
        const QString part = text.mid(tl.textStart(), last ? -1 : tl.textLength());
        p->drawText(QRect(rect.left(), y, rect.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    last ? fm.elidedText(part, Qt::ElideRight, rect.width()) : part.trimmed());
        y += fm.height();
    }
    layout.endLayout();
}

// The attribute test also catches widgets of other classes that accept input-method text. A null
// widget counts as no text input.
bool isTextInput(const QWidget *w)
{
    return w && (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
                 qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
                 w->testAttribute(Qt::WA_InputMethodEnabled));
}

// The item the cashier reached with the arrow keys: shown while its view has the keyboard.
bool keyboardCurrent(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // Rows are compared and columns ignored, so in the table the highlight covers the full row
    // although the current index is a single cell.
    return view && view->hasFocus() && view->currentIndex().row() == index.row();
}

// A chip of the category strip: brand-filled with white semi-bold text when selected.
class _Chip final : public QAbstractButton {
public:
    // The selected look is fixed here, font weight included, because sizeHint measures with that
    // font. A change of selection therefore makes new chips in _rebuildChips instead of updating
    // these.
    _Chip(const QString &text, bool selected, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setChecked(selected);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        QFont f = VornText::label().font;
        f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        setFont(f);
    }
    // 28 pixels are the room left and right of the text together. The height of 32 goes with the
    // corner radius of 16 in paintEvent, which makes the ends half circles.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 28, 32}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(path, isChecked() ? theme().base.primary : theme().base.surfaceContainerLow);
        p.setPen(isChecked() ? theme().base.onPrimary : theme().base.onSurface);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// One half of the view switch: a grid or a list glyph; the current mode's is highlighted and inert.
class _ViewToggleButton final : public QAbstractButton {
public:
    _ViewToggleButton(bool table, QWidget *parent)
        : QAbstractButton(parent)
        , _tableGlyph(table)
    {
        // A click on the checked button unchecks it before clicked() is emitted; setTableMode then
        // sets both buttons again, so the pair keeps showing the current mode.
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(table ? QStringLiteral("表格视图") : QStringLiteral("卡片视图"));
    }
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath bg;
            bg.addRoundedRect(QRectF(rect()), 6, 6);
            p.fillPath(bg, withOpacity(theme().base.primary, 0.14));
        }
        const QColor c = isChecked() ? theme().brandText() : theme().semantic.textMuted;
        // At 32 by 32 this leaves a 14-pixel square for the glyph. The list bars start at 0, about
        // 5.4 and about 10.8 in it; the grid squares are 5.5 wide with a gap of 3, which fills 5.5
        // + 3 + 5.5 = 14.
        const QRectF r = QRectF(rect()).adjusted(9, 9, -9, -9);
        if (_tableGlyph) {
            for (int i = 0; i < 3; ++i)
                p.fillRect(QRectF(r.left(), r.top() + i * r.height() / 2.6, r.width(), 2.4), c);
        } else {
            const double s = r.width() / 2 - 1.5;
            for (int i = 0; i < 4; ++i)
                p.fillRect(QRectF(r.left() + (i % 2) * (s + 3), r.top() + (i / 2) * (s + 3), s, s), c);
        }
    }

private:
    bool _tableGlyph;
};

} // namespace

// The product list behind both the card grid and the table; pictures come from the loader and
// only the items whose picture arrived are repainted.
class ProductPanel::_Model final : public QAbstractTableModel {
public:
    // ThumbKeyRole is answered by data(). The card delegate doesn't go through roles for its row
    // and reads it with rowAt() instead.
    enum Role { RowRole = Qt::UserRole + 1, ThumbKeyRole };

    _Model(ImageLoader *loader, QObject *parent)
        : QAbstractTableModel(parent)
        , _loader(loader)
        , _body(VornText::body().font)
        , _mono(VornText::mono(13).font)
        , _bold(_body)
    {
        _bold.setWeight(QFont::DemiBold);
        // The loader reports by key, and several products may share one picture, so the key leads
        // to a list of rows. Only column 0 is announced, the column the grid shows; the table
        // draws no pictures. A key that belongs to an earlier list finds no rows and does nothing.
        QObject::connect(loader, &ImageLoader::settled, this, [this](const QString &key) {
            for (int row : _byKey.value(key))
                Q_EMIT dataChanged(index(row, 0), index(row, 0));
        });
    }

    // Rows, keys and the key index are replaced inside one model reset, so a view can't ask for a
    // row while the three disagree. _keys gets an entry for each row, an empty one where there is
    // no thumbnail, which keeps its positions equal to those of _rows.
    void setRows(const QList<ProductRow> &rows)
    {
        beginResetModel();
        _rows = rows;
        _keys.clear();
        _byKey.clear();
        for (int i = 0; i < _rows.size(); ++i) {
            const std::optional<QString> thumb = _rows[i].thumbnail();
            const QString key = thumb && !thumb->isEmpty() ? _loader->key(*thumb) : QString();
            _keys << key;
            if (!key.isEmpty())
                _byKey[key] << i;
        }
        endResetModel();
    }
    // Has no range check: the index must come from the current rows. keyAt() in contrast gives an
    // empty key for a position outside the list.
    const ProductRow &rowAt(int i) const { return _rows[i]; }
    QString keyAt(int i) const { return _keys.value(i); }
    ImageLoader *loader() const { return _loader; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    // The five columns serve the table; the grid is a QListView and shows column 0.
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 5; }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal)
            return {};
        if (role == Qt::DisplayRole) {
            static const QStringList titles = {QStringLiteral("商品名称"), QStringLiteral("条码"),
                                               QStringLiteral("单位"), QStringLiteral("库存"), QStringLiteral("单价")};
            return titles.value(section);
        }
        if (role == Qt::TextAlignmentRole)
            return int((section >= 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        return {};
    }

    // The table delegate paints from these roles alone, so a change to a cell's text, colour, font
    // or alignment belongs here. An invalid colour means the delegate's normal text colour.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= _rows.size())
            return {};
        const ProductRow &r = _rows[index.row()];
        const bool out = r.outOfStock();
        switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
            case 0: return r.name;
            case 1: return r.barcode && !r.barcode->isEmpty() ? *r.barcode : QStringLiteral("—");
            case 2: return r.unit.isEmpty() ? QStringLiteral("件") : r.unit;
            // The table rounds to whole units while the card keeps one decimal: a stock of 2.4
            // reads "2" here and "2.4" on the card.
            case 3: return QString::number(r.shownStock(), 'f', 0);
            case 4: return moneyText(r.price());
            }
            return {};
        case Qt::ToolTipRole: return index.column() == 0 ? QVariant(r.name) : QVariant();
        case Qt::TextAlignmentRole:
            return int((index.column() >= 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        // A product that is out of stock has its name muted and its stock figure in the warning
        // colour; the FontRole case makes that figure bold as well.
        case Qt::ForegroundRole:
            if (index.column() == 0 && out)
                return theme().semantic.textMuted;
            if (index.column() == 3 && out)
                return theme().semantic.warning;
            return {};
        case Qt::FontRole:
            if (index.column() == 1)
                return _mono;
            if (index.column() == 3 && out)
                return _bold;
            return _body;
        case ThumbKeyRole: return keyAt(index.row());
        }
        return {};
    }

private:
    ImageLoader *_loader;
    // Made once: a table row asks for its fonts on every paint.
    QFont _body;
    QFont _mono;
    QFont _bold;
    QList<ProductRow> _rows;
    QStringList _keys;
    // Picture key to the rows showing it, rebuilt with each setRows(). Its row numbers are valid
    // for the current _rows only.
    QHash<QString, QList<int>> _byKey;
};

namespace {

// Paints one product card per item of the grid.
class _CardDelegate final : public QStyledItemDelegate {
public:
    _CardDelegate(ProductPanel::_Model *model, QListView *view)
        : QStyledItemDelegate(view)
        , _model(model)
        , _view(view)
    {
    }

    // The size comes from the grid size that _layoutViews sets, so items follow the column count
    // when the panel is resized.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return _view->gridSize(); }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ProductRow &r = _model->rowAt(index.row());
        const bool out = r.outOfStock();
        const VornTheme &t = theme();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Half the spacing is taken off each side of the cell, so two neighbouring cards end up 8
        // pixels apart.
        const QRectF card =
            QRectF(option.rect).adjusted(kSpacing / 2.0, kSpacing / 2.0, -kSpacing / 2.0, -kSpacing / 2.0);
        QPainterPath shape;
        shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p->fillPath(shape, t.base.surface);
        if (out)
            p->fillPath(shape, withOpacity(t.semantic.danger, 0.05));
        // The keyboard's item and the one under the mouse get the same tint in different strength.
        // The keyboard's also gets a 2-pixel border, which replaces the reddish one of an
        // out-of-stock card.
        const bool current = keyboardCurrent(option, index);
        if (option.state & QStyle::State_MouseOver || current)
            p->fillPath(shape, withOpacity(t.base.primary, current ? 0.08 : 0.05));
        if (current)
            p->setPen(QPen(t.base.primary, 2));
        else
            p->setPen(QPen(out ? withOpacity(t.semantic.danger, 0.4) : t.base.outlineVariant, 1));
        p->drawPath(shape);

        const QRect inner = card.toAlignedRect().adjusted(10, 10, -10, -10);
        const int bottomH = 22;
        const QFont nameFont = VornText::bodySmall().font;
        const int nameH = QFontMetrics(nameFont).height() * 2;
        // The picture takes the height left over after the name, the price line and the gaps. In a
        // cell 180 high the card is 172 and inner is 152; with name lines of 16 pixels that leaves
        // 152 - 32 - 22 - 8 = 90.
        const QRect thumb(inner.left(), inner.top(), inner.width(), inner.height() - nameH - bottomH - 8);
        _paintThumb(p, thumb, r, out, index.row());

        p->setPen(out ? t.semantic.textMuted : t.base.onSurface);
        drawTwoLines(p, QRect(inner.left(), thumb.bottom() + 6, inner.width(), nameH), r.name, nameFont);

        const QRect bottom(inner.left(), inner.bottom() - bottomH + 1, inner.width(), bottomH);
        QFont priceFont = VornText::money(14, 700).font;
        p->setFont(priceFont);
        p->setPen(out ? t.semantic.textMuted : t.brandText());
        p->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter, moneyText(r.price()));

        const double stock = r.shownStock();
        QFont badgeFont = VornText::caption().font;
        p->setFont(badgeFont);
        // outOfStock() decides the wording, not the figure. Otherwise the number is shown: at 5 or
        // less in a warning pill, above that as plain muted text.
        const QString badge = out ? QStringLiteral("缺货") : stockFigure(stock);
        const QColor badgeColor =
            out ? t.semantic.danger : (stock <= kLowStock ? t.semantic.warning : t.semantic.textMuted);
        // The pill is as wide as its text plus 12 and is measured from the right edge, so longer
        // figures grow towards the price.
        const int bw = QFontMetrics(badgeFont).horizontalAdvance(badge) + 12;
        const QRect badgeRect(bottom.right() - bw + 1, bottom.top() + 2, bw, bottomH - 4);
        if (out || stock <= kLowStock) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(badgeRect), 9, 9);
            p->fillPath(pill, withOpacity(badgeColor, 0.12));
        }
        p->setPen(badgeColor);
        p->drawText(badgeRect, Qt::AlignCenter, badge);
        p->restore();
    }

private:
    // Draws the picture, a loading ring or the product's first letter, depending on the loader's
    // state. Both the missing thumbnail and the failed load end at the letter.
    void _paintThumb(QPainter *p, const QRect &area, const ProductRow &r, bool out, int row) const
    {
        const VornTheme &t = theme();
        const QString key = _model->keyAt(row);
        ImageLoader *loader = _model->loader();
        const std::optional<QString> thumb = r.thumbnail();
        if (!key.isEmpty() && thumb) {
            switch (loader->state(*thumb)) {
            case ImageLoader::State::ready: {
                const QImage img = loader->image(*thumb);
                // Fits the whole picture into the area without distortion and centres it: 400 by
                // 300 in an area of 140 by 90 becomes 120 by 90.
                const QSize size = img.size().scaled(area.size(), Qt::KeepAspectRatio);
                const QRect target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                                   size.width(), size.height());
                QPainterPath clip;
                clip.addRoundedRect(QRectF(target), 8, 8);
                p->save();
                p->setClipPath(clip);
                p->setOpacity(out ? 0.45 : 1.0);
                p->setRenderHint(QPainter::SmoothPixmapTransform);
                p->drawImage(target, img);
                p->restore();
                return;
            }
            // Loading starts from painting, so pictures are asked for as their cards come into
            // view and not for the whole list at once. When the loader settles, the model's
            // dataChanged brings the card back here with the new state.
            case ImageLoader::State::none: loader->request(*thumb); [[fallthrough]];
            case ImageLoader::State::loading: {
                // drawArc counts in sixteenths of a degree: it starts at twelve o'clock and runs
                // 270 degrees clockwise, which leaves a quarter open.
                const QRectF ring(area.center().x() - 7, area.center().y() - 7, 14, 14);
                p->setPen(QPen(t.brandText(), 2));
                p->drawArc(ring, 90 * 16, -270 * 16);
                return;
            }
            case ImageLoader::State::failed: break;
            }
        }
        // The letter takes 55% of the area's height, up to 48: a height of 60 gives 33, a height
        // of 90 would give 49.5 and stays at 48.
        QFont letter = VornText::base(700, 1.0, std::min(area.height() * 0.55, 48.0)).font;
        p->setFont(letter);
        p->setPen(withOpacity(t.base.primary, 0.35 * (out ? 0.4 : 1.0)));
        p->drawText(area, Qt::AlignCenter, firstGrapheme(r.name));
    }

    ProductPanel::_Model *_model;
    QListView *_view;
};

} // namespace

// List of combos behind the combo grid. It is a copy of the panel's _combos in the same order,
// because _pickRow and the click handler use the view's row as an index into the panel's list.
class ProductPanel::_ComboModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setCombos(const QList<ComboRow> &combos)
    {
        beginResetModel();
        _combos = combos;
        endResetModel();
    }
    const ComboRow &comboAt(int i) const { return _combos[i]; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_combos.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return _combos[index.row()].name;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // A combo with nothing to sell cannot be tapped.
        return _combos[index.row()].canSell() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    QList<ComboRow> _combos;
};

namespace {

// Paints one combo card: name, what it saves, its price and how many can be sold. A combo that
// can't be sold keeps its place in the grid, in muted colours and with the shortage text instead
// of a count.
class _ComboDelegate final : public QStyledItemDelegate {
public:
    _ComboDelegate(ProductPanel::_ComboModel *model, QListView *view)
        : QStyledItemDelegate(view)
        , _model(model)
        , _view(view)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return _view->gridSize(); }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ComboRow &c = _model->comboAt(index.row());
        const VornTheme &t = theme();
        const bool sellable = c.canSell();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(4, 4, -4, -4);
        QPainterPath shape;
        shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p->fillPath(shape, sellable ? t.base.surface : t.base.surfaceContainerLow);
        const bool current = keyboardCurrent(option, index);
        if (current)
            p->fillPath(shape, withOpacity(t.base.primary, 0.08));
        p->setPen(QPen(sellable ? t.base.primary : t.base.outlineVariant, current ? 2.5 : (sellable ? 1.5 : 1)));
        p->drawPath(shape);
        const QRect inner = card.toAlignedRect().adjusted(12, 12, -12, -12);
        const QColor text = sellable ? t.base.onSurface : t.semantic.textMuted;

        // Rendered at the device's pixel ratio so the icon stays sharp on a scaled screen.
        p->drawPixmap(inner.left(), inner.top(),
                      VornIcons::pixmap(QStringLiteral("inbox"), sellable ? t.brandText() : t.semantic.textMuted, 18,
                                        p->device()->devicePixelRatioF()));
        QFont nameFont = VornText::titleSmall().font;
        p->setPen(text);
        drawTwoLines(p, QRect(inner.left() + 24, inner.top(), inner.width() - 24, QFontMetrics(nameFont).height() * 2),
                     c.name, nameFont);

        // A missing member total counts as 0, which can't exceed a combo price of zero or more, so
        // no struck-out price is drawn for it.
        const double members = c.memberTotal.value_or(0);
        const QFont small = VornText::caption().font;
        int y = inner.top() + QFontMetrics(nameFont).height() * 2 + 6;
        if (c.saving() > 0) {
            p->setFont(small);
            p->setPen(t.semantic.danger);
            p->drawText(QRect(inner.left(), y, inner.width(), QFontMetrics(small).height()),
                        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("比单点省 ") + moneyText(c.saving()));
        }
        const QFont priceFont = VornText::money(18, 700).font;
        const int priceH = QFontMetrics(priceFont).height();
        const QRect priceRow(inner.left(), inner.bottom() - priceH + 1, inner.width(), priceH);
        p->setFont(priceFont);
        p->setPen(sellable ? t.brandText() : t.semantic.textMuted);
        const QString price = moneyText(c.comboPrice);
        p->drawText(priceRow, Qt::AlignLeft | Qt::AlignVCenter, price);
        // The members' total is struck out behind the combo price only when the combo is cheaper.
        // With members at 48 and a combo price of 39.90, the 48 follows 6 pixels after the price;
        // at equal prices it is left out.
        if (members > c.comboPrice) {
            QFont struck = small;
            struck.setStrikeOut(true);
            p->setFont(struck);
            p->setPen(t.semantic.textMuted);
            const int x = priceRow.left() + QFontMetrics(priceFont).horizontalAdvance(price) + 6;
            p->drawText(QRect(x, priceRow.top(), priceRow.right() - x, priceH), Qt::AlignLeft | Qt::AlignVCenter,
                        moneyText(members));
        }
        p->setFont(small);
        p->setPen(sellable ? t.semantic.textMuted : t.semantic.warning);
        p->drawText(priceRow, Qt::AlignRight | Qt::AlignVCenter,
                    sellable ? QStringLiteral("可售 %1").arg(c.sellable) : QStringLiteral("缺料"));
        p->restore();
        (void)y;
    }

private:
    ProductPanel::_ComboModel *_model;
    QListView *_view;
};

// Paints a table cell's text straight from the model's roles: a 2,000-row table scrolls without
// going through the style sheet for every cell.
class _TableDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Replaces the base class's painting entirely, so hover, keyboard row, bottom line and
    // ellipsis are drawn here. The hover tint covers a cell, the keyboard tint a row.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const VornTheme &t = theme();
        p->save();
        if (keyboardCurrent(option, index))
            p->fillRect(option.rect, withOpacity(t.base.primary, 0.12));
        else if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, withOpacity(t.base.primary, 0.05));
        p->setPen(t.semantic.border);
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        const QVariant fg = index.data(Qt::ForegroundRole);
        p->setPen(fg.isValid() ? fg.value<QColor>() : t.base.onSurface);
        p->setFont(index.data(Qt::FontRole).value<QFont>());
        const QRect text = option.rect.adjusted(12, 0, -12, 0);
        const int align = index.data(Qt::TextAlignmentRole).toInt();
        p->drawText(text, align, p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        p->restore();
    }
};

// Common setup of the product and combo grids. The grid size is left open and comes from
// _layoutViews.
QListView *makeGrid(const QString &objectName, QWidget *parent)
{
    auto *v = new QListView(parent);
    v->setObjectName(objectName);
    v->setViewMode(QListView::IconMode);
    v->setResizeMode(QListView::Adjust);
    // Items in icon mode can otherwise be dragged around; Static pins them to the grid.
    v->setMovement(QListView::Static);
    v->setUniformItemSizes(true);
    v->setSelectionMode(QAbstractItemView::NoSelection);
    v->setFrameShape(QFrame::NoFrame);
    v->setMouseTracking(true);
    // Keeps a click from taking the keyboard away from the search field. setFocus() still works,
    // and eventFilter uses it when Down is pressed there.
    v->setFocusPolicy(Qt::NoFocus);
    v->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->viewport()->setAutoFillBackground(false);
    v->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    return v;
}

} // namespace

// The order matters at the end: the widgets and models exist before setClock, _rebuildChips and
// setTableMode touch them, and the three loads start last because they call _showBody and
// _rebuildChips themselves. The cart pointer is kept and used for each line added later.
ProductPanel::ProductPanel(ProductPanelParts parts, VariantChooser chooseVariant, QWidget *parent)
    : QWidget(parent)
    , _cart(parts.cart)
    , _catalogue(parts.catalogue)
    , _barcodes(parts.barcodes)
    , _chooser(std::move(chooseVariant))
    , _clock(parts.clock)
    , _search(new QLineEdit(this))
    , _debouncer(new VornDebouncer(VornDebouncer::kDefaultDelay, this, _clock))
    , _intake(new PosScanIntake(parts.cart, parts.barcodes, parts.server, this))
{
    setObjectName(QStringLiteral("productPanel"));
    const VornTheme &t = theme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QFrame(this);
    top->setObjectName(QStringLiteral("productPanelTop"));
    top->setStyleSheet(QStringLiteral("QFrame#productPanelTop { background: %1; border-bottom: 1px solid %2; }")
                           .arg(t.base.surface.name(), t.semantic.border.name()));
    auto *topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(12, 12, 12, 8);
    topColumn->setSpacing(8);
    _search->setObjectName(QStringLiteral("productSearchField"));
    _search->setPlaceholderText(QStringLiteral("扫描条码 或 搜索商品名称 / 编码"));
    _search->addAction(VornIcons::icon(QStringLiteral("search"), t.base.onSurfaceVariant, 20),
                       QLineEdit::LeadingPosition);
    _clear = _search->addAction(VornIcons::icon(QStringLiteral("close"), t.base.onSurfaceVariant, 18),
                                QLineEdit::TrailingPosition);
    _clear->setObjectName(QStringLiteral("productSearchClear"));
    _clear->setToolTip(QStringLiteral("清空"));
    _clear->setVisible(false);
    // The keyboard's home on the selling screen: dialogs and pages give it back here.
    VornFocus::markScanTarget(_search);
    _search->installEventFilter(this);
    topColumn->addWidget(_search);

    auto *stripRow = new QHBoxLayout;
    stripRow->setSpacing(8);
    auto *scroll = new QScrollArea(top);
    scroll->setObjectName(QStringLiteral("categoryStrip"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(40);
    scroll->setProperty("vornRole", QStringLiteral("transparent"));
    _chipStrip = new QWidget;
    _chipStrip->setProperty("vornRole", QStringLiteral("transparent"));
    _chipRow = new QHBoxLayout(_chipStrip);
    _chipRow->setContentsMargins(0, 0, 0, 0);
    _chipRow->setSpacing(6);
    scroll->setWidget(_chipStrip);
    stripRow->addWidget(scroll, 1);
    auto *cards = new _ViewToggleButton(false, top);
    cards->setObjectName(QStringLiteral("viewToggleCards"));
    auto *table = new _ViewToggleButton(true, top);
    table->setObjectName(QStringLiteral("viewToggleTable"));
    _toggleCards = cards;
    _toggleTable = table;
    stripRow->addWidget(cards);
    stripRow->addWidget(table);
    topColumn->addLayout(stripRow);
    // Shown while the list comes from the local copy: calm, not an error.
    _offlineRow = new QWidget(top);
    _offlineRow->setObjectName(QStringLiteral("productOfflineRow"));
    _offlineRow->setProperty("vornRole", QStringLiteral("transparent"));
    auto *offline = new QHBoxLayout(_offlineRow);
    offline->setContentsMargins(0, 0, 0, 0);
    offline->setSpacing(6);
    auto *cloud = new QLabel(_offlineRow);
    cloud->setPixmap(VornIcons::icon(QStringLiteral("cloudOff"), t.semantic.info, 16).pixmap(16, 16));
    _offlineNote = new QLabel(_offlineRow);
    _offlineNote->setObjectName(QStringLiteral("productOfflineNote"));
    _offlineNote->setStyleSheet(QStringLiteral("color: %1;").arg(t.semantic.info.name()));
    _offlineStock = new QLabel(_offlineRow);
    _offlineStock->setObjectName(QStringLiteral("productOfflineStock"));
    _offlineStock->setStyleSheet(QStringLiteral("color: %1;").arg(t.semantic.textMuted.name()));
    offline->addWidget(cloud);
    offline->addWidget(_offlineNote);
    offline->addWidget(_offlineStock);
    offline->addStretch(1);
    _offlineRow->hide();
    topColumn->addWidget(_offlineRow);
    column->addWidget(top);

    _body = new QStackedWidget(this);
    _body->setObjectName(QStringLiteral("productBody"));
    _skeletonPage = new QWidget(_body);
    auto *sk = new QVBoxLayout(_skeletonPage);
    sk->setContentsMargins(12, 12, 12, 12);
    auto *skeleton = new VornSkeleton(6, _skeletonPage);
    skeleton->setObjectName(QStringLiteral("productSkeleton"));
    sk->addWidget(skeleton);
    sk->addStretch(1);
    _messagePage = new QWidget(_body);
    _messagePage->setObjectName(QStringLiteral("productMessage"));
    // The message page starts with an empty layout; _showBody puts a new VornEmptyState into it
    // when there is something to say.
    new QVBoxLayout(_messagePage);

    // One model feeds both views, so switching between cards and table needs no request and a row
    // number means the same product in either.
    _model = new _Model(parts.images, this);
    _grid = makeGrid(QStringLiteral("productGrid"), _body);
    _grid->setModel(_model);
    _grid->setItemDelegate(new _CardDelegate(_model, _grid));
    _table = new QTableView(_body);
    _table->setObjectName(QStringLiteral("productTable"));
    _table->setModel(_model);
    _table->setItemDelegate(new _TableDelegate(_table));
    _table->setMouseTracking(true);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setFocusPolicy(Qt::NoFocus);
    _table->setShowGrid(false);
    _table->setFrameShape(QFrame::NoFrame);
    _table->setWordWrap(false);
    _table->setTextElideMode(Qt::ElideRight);
    _table->verticalHeader()->hide();
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With fixed row sections the view need not measure its rows, which matters for long lists.
    _table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->horizontalHeader()->setHighlightSections(false);
    _table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _comboModel = new _ComboModel(this);
    _comboGrid = makeGrid(QStringLiteral("comboGrid"), _body);
    _comboGrid->setModel(_comboModel);
    _comboGrid->setItemDelegate(new _ComboDelegate(_comboModel, _comboGrid));
    for (QWidget *page : {_skeletonPage, _messagePage, static_cast<QWidget *>(_grid), static_cast<QWidget *>(_table),
                          static_cast<QWidget *>(_comboGrid)})
        _body->addWidget(page);
    // Reached from the search field with Down; clicks do not take the keyboard there.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(_grid), static_cast<QAbstractItemView *>(_table),
                                    static_cast<QAbstractItemView *>(_comboGrid)})
        view->installEventFilter(this);
    column->addWidget(_body, 1);

    // textEdited fires for the user's typing and not for clear() or setText(), so emptying the
    // field in code starts no search. textChanged fires for both, which keeps the clear button in
    // step with the text.
    connect(_search, &QLineEdit::textEdited, this, &ProductPanel::_onEdited);
    connect(_search, &QLineEdit::textChanged, this, &ProductPanel::_updateClear);
    connect(_search, &QLineEdit::returnPressed, this, &ProductPanel::_onSubmitted);
    // The pending search is cancelled first and the refresh done at once; otherwise the same empty
    // search could follow again after the delay. Resetting the buffer drops keys already counted
    // towards a scan.
    connect(_clear, &QAction::triggered, this, [this] {
        _debouncer->cancel();
        _buffer->reset();
        _search->clear();
        refresh();
    });
    connect(cards, &QAbstractButton::clicked, this, [this] { setTableMode(false); });
    connect(table, &QAbstractButton::clicked, this, [this] { setTableMode(true); });
    connect(_grid, &QListView::clicked, this, [this](const QModelIndex &i) { _onProductTapped(i.row(), false); });
    connect(_table, &QTableView::clicked, this, [this](const QModelIndex &i) { _onProductTapped(i.row(), true); });
    connect(_comboGrid, &QListView::clicked, this, [this](const QModelIndex &i) {
        if (i.isValid() && i.row() < _combos.size())
            _addCombo(_combos[i.row()]);
    });

    // Makes the scanner buffer and the focus timer, which the constructor's initialisers leave
    // out, and replaces the debouncer.
    setClock(_clock);
    _rebuildChips();
    setTableMode(false);

    // Start: the three loads run side by side, then the focus keeper is installed.
    _loadCategories();
    _loadCombos();
    refresh();
    connect(qApp, &QApplication::focusChanged, this, &ProductPanel::_onFocusChanged);
}

ProductPanel::~ProductPanel()
{
    // Focus moves while the widget base class tears down; by then this panel is gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    _debouncer->cancel();
    if (_buffer)
        _buffer->dispose();
}

// The debouncer, the buffer and the timer take their clock when they are made, so a new clock
// means making them again. A focus return that was waiting on the old timer is dropped with it.
// Null selects the system clock.
void ProductPanel::setClock(VornClock *clock)
{
    _clock = clock ? clock : &VornClock::system();
    delete _debouncer;
    _debouncer = new VornDebouncer(VornDebouncer::kDefaultDelay, this, _clock);
    delete _buffer;
    delete _focusTimer;
    _buffer = new VornScannerBuffer(_clock, this);
    _focusTimer = _clock->createTimer(this);
    _focusTimer->setSingleShot(true);
    connect(_focusTimer, &VornClockTimer::timeout, this, &ProductPanel::_keepFocus);
}

// Loads the list for the field's current text and the chosen category. It can be called without
// waiting: it runs as far as the catalogue request, with the skeleton already showing, and
// finishes when the answer arrives. Text and category apply together.
QCoro::Task<> ProductPanel::refresh()
{
    QPointer<ProductPanel> self(this);
    // Numbers the requests so that only the latest one may fill the list. If request 7 answers
    // after request 8 was sent, 7 no longer equals _requestSeq and its rows are dropped, so slow
    // answers can't overwrite newer ones.
    const int seq = ++_requestSeq;
    const QString query = _search->text().trimmed();
    // _requestedQuery is the text last asked for, _shownQuery the text whose answer is on screen.
    // They differ while a request is under way, and _submit needs both to know whether the list
    // fits the text.
    _requestedQuery = query;
    _loading = true;
    _error.reset();
    _showBody();
    CatalogueProductQuery q;
    q.search = query;
    q.categoryId = _categoryId;
    q.limit = kPageSize;
    auto reading = _catalogue.products(q);
    const CatalogueAnswer<CatalogueProduct> answer = co_await std::move(reading);
    // The panel may be destroyed during the wait, so self is tested before any member is read. An
    // overtaken request leaves _loading alone, since it now belongs to the newer one.
    if (!self || seq != _requestSeq)
        co_return;
    _loading = false;
    _shownQuery = query;
    _rows.clear();
    for (const CatalogueProduct &p : answer.rows)
        _rows << p.row;
    _error = answer.error;
    // Passes on an empty time too, so an answer that did not come from the local copy hides the
    // offline row again.
    _setOffline(answer.offlineAsOf);
    _model->setRows(_rows);
    _showBody();
}

// Shows or hides the offline row. With no time given the old texts stay in the hidden labels and
// are replaced the next time the row is shown.
void ProductPanel::_setOffline(std::optional<QDateTime> asOf)
{
    _offlineAsOf = asOf;
    _offlineRow->setVisible(asOf.has_value());
    if (asOf) {
        _offlineNote->setText(CatalogueApi::offlineNote(*asOf));
        _offlineStock->setText(CatalogueApi::stockNote(*asOf));
    }
}

// On failure the chips that are there stay and no message appears; the product list reports its
// own errors.
QCoro::Task<> ProductPanel::_loadCategories()
{
    QPointer<ProductPanel> self(this);
    auto reading = _catalogue.categories();
    const CatalogueAnswer<CategoryRow> answer = co_await std::move(reading);
    if (!self || !answer.ok())
        co_return;
    _categories = answer.rows;
    _rebuildChips();
}

// Fills the combo grid and rebuilds the chips, because the combo chip exists only while there are
// combos. As with the categories, a failed load keeps the previous ones.
QCoro::Task<> ProductPanel::_loadCombos()
{
    QPointer<ProductPanel> self(this);
    auto reading = _catalogue.combos();
    const CatalogueAnswer<ComboRow> answer = co_await std::move(reading);
    if (!self || !answer.ok())
        co_return;
    _combos = answer.rows;
    _comboModel->setCombos(_combos);
    _rebuildChips();
    _showBody();
}

// Gives the scanner buffer the last character and the new length, and an empty string when the
// field was emptied. When the buffer claims the key, no search is scheduled; otherwise each edit
// hands the debouncer a new search.
void ProductPanel::_onEdited(const QString &text)
{
    // A scanner types fast: while it does, no search starts.
    if (_buffer->feed(text.isEmpty() ? QString() : text.right(1), int(text.size())))
        return;
    _debouncer->run([this] {
        // The text is read when the delay is over, not when it was typed, so the search is for
        // what the field holds by then. After an error the same text is asked for again, since
        // there is no list for it.
        const QString now = _search->text().trimmed();
        // The field may hold a scan or a pay code by the time the delay is over: neither is a search.
        if (_buffer->isScan() || PayCodeRecognizer::recognize(now).isPayCode())
            return;
        // Back to the text of the list asked for (a scan's first keys taken out of the field, say).
        if (now == _requestedQuery && !_error)
            return;
        refresh();
    });
}

void ProductPanel::_updateClear()
{
    _clear->setVisible(!_search->text().isEmpty());
}

void ProductPanel::_clearField()
{
    _search->clear();
}

// Enter on a field that is empty or holds just spaces does nothing.
void ProductPanel::_onSubmitted()
{
    const QString text = _search->text().trimmed();
    if (text.isEmpty())
        return;
    _submit(text);
}

// Handles Enter in three stages: a scan or pay code goes to takeScan, text that resolves as a
// barcode is added to the cart, and the rest is treated as a search. The text is taken by value
// because it is compared with the field again after each wait, during which the cashier may have
// typed on.
QCoro::Task<> ProductPanel::_submit(QString text)
{
    QPointer<ProductPanel> self(this);
    const std::optional<QString> scanned = _buffer->takeScanned();
    // What the scanner buffer collected wins over the field's text, which may hold more than the
    // scanned code.
    const QString code = scanned.value_or(text);
    // A scan, or a pay code however it came: the intake's. A pay code is a credential, never
    // searched and gone from the field at once; a scan is emptied now, so the next one can start
    // while this one is looked up.
    if (scanned || PayCodeRecognizer::recognize(code).isPayCode()) {
        _debouncer->cancel();
        _clearField();
        auto taking = takeScan(code, searchFieldMatch());
        co_await std::move(taking);
        if (self)
            _search->setFocus();
        co_return;
    }
    // A copy of this frame's own: the look-up reads its members after it resumes.
    VornBarcodeApi barcodes = _barcodes;
    auto lookup = barcodes.resolve(text);
    const VornScanResult result = co_await std::move(lookup);
    if (!self)
        co_return;
    // Only a time that is present is passed on. A barcode answer without one says nothing about
    // the list on screen, so the note there stays until refresh() replaces it.
    if (result.offlineAsOf)
        _setOffline(result.offlineAsOf);
    if (result.hit && result.hit->hasProduct()) {
        // The delayed search for this code would otherwise still run although the product has been
        // found.
        _debouncer->cancel();
        auto addTask = addMatched(*result.hit, searchFieldMatch());
        const bool added = co_await std::move(addTask);
        if (!self)
            co_return;
        // The field is emptied only if it still holds the submitted text, so text typed during the
        // look-up survives. A dismissed variant question also ends here when the text is
        // unchanged: the code was recognised, and searching for it as a name would make no sense.
        if (added || _search->text().trimmed() == text) {
            if (_search->text().trimmed() == text)
                _clearField();
            _search->setFocus();
            co_return;
        }
    }
    _debouncer->cancel();
    // Not a code: the text is a search, and a search with exactly one result picks it.
    const bool listed = !_loading && _shownQuery == text && _requestedQuery == text && !_comboMode;
    if (!listed) {
        // Waits for the new list, then checks that the text and the mode are still the same.
        // Without that check, Enter could put a product in the cart for text that has since been
        // changed. In combo mode the products are loaded but none is picked.
        auto search = refresh();
        co_await std::move(search);
        if (!self || _search->text().trimmed() != text || _comboMode)
            co_return;
    }
    // Two or more results are left for the cashier to choose from.
    if (_rows.size() == 1 && !_error)
        _pickRow(0);
}

// Runs a code through the intake and turns the outcome into what the panel shows or signals. It
// neither reads nor empties the search field, which _submit does around it, so a code can also
// come from elsewhere.
QCoro::Task<> ProductPanel::takeScan(QString code, PosLineMatchOptions options)
{
    QPointer<ProductPanel> self(this);
    // The intake lives as long as this panel, so the panel is there whenever it asks.
    auto taking =
        _intake->take(std::move(code), options, [this](ProductRow product, std::optional<QDateTime> stockAsOf) {
            return _chooseVariant(std::move(product), std::move(stockAsOf));
        });
    const ScanOutcome out = co_await std::move(taking);
    if (!self)
        co_return;
    if (out.offlineAsOf)
        _setOffline(out.offlineAsOf);
    switch (out.kind) {
    // The panel does no charging itself; whoever is connected to the signal takes the pay code on.
    case ScanOutcome::Kind::payCode: Q_EMIT payCodeScanned(out.payCode); break;
    case ScanOutcome::Kind::payCodeOffline:
        VornToast::warning(this, out.warning.value_or(CatalogueApi::kPayCodeOffline));
        // The list asks the server again, so the next pay code charges once it answers.
        refresh();
        break;
    // The other outcomes need nothing from the panel except passing on a warning, if there is one.
    default:
        if (out.warning)
            VornToast::warning(this, *out.warning);
        break;
    }
}

// Starts the three loads independently, so one that fails doesn't hold up the others. The search
// text and the chosen category are kept.
void ProductPanel::reloadAll()
{
    _loadCategories();
    _loadCombos();
    refresh();
}

// Adds a resolved barcode to the cart, asking for the variant first if the code doesn't settle it.
// The result is true only when a line was added; false means that the question was dismissed or
// the panel went away meanwhile.
QCoro::Task<bool> ProductPanel::addMatched(VornScanHit hit, PosLineMatchOptions options)
{
    QPointer<ProductPanel> self(this);
    if (!PosLineBuilder::needsVariantChoice(hit)) {
        _cart->add(PosLineBuilder::match(hit, options));
        co_return true;
    }
    const ProductRow row = hit.productRow();
    auto picking = _chooseVariant(row, hit.stockAsOf);
    const std::optional<ProductVariant> chosen = co_await std::move(picking);
    if (!self || !chosen)
        co_return false;
    // The unit name and rate of the scanned code are passed along with the chosen variant, so the
    // line keeps the unit that was scanned.
    _cart->add(PosLineBuilder::match(row, chosen, chosen->id, hit.unitName, hit.unitRate, options));
    co_return true;
}

// Takes the row by value: a refresh may replace _rows while the variant question is open, and a
// reference into the list would then dangle.
QCoro::Task<> ProductPanel::_addToCart(ProductRow row)
{
    QPointer<ProductPanel> self(this);
    if (!row.soldAsVariant) {
        _cart->add(PosLineBuilder::product(row));
        co_return;
    }
    // A tapped product's stock is as old as the list it came from, hence the list's offline time.
    // addMatched uses the time of the barcode answer instead.
    auto picking = _chooseVariant(row, _offlineAsOf);
    const std::optional<ProductVariant> chosen = co_await std::move(picking);
    if (!self || !chosen)
        co_return;
    _cart->add(PosLineBuilder::variant(row, *chosen));
}

QCoro::Task<std::optional<ProductVariant>> ProductPanel::_chooseVariant(ProductRow product,
                                                                        std::optional<QDateTime> stockAsOf)
{
    // With no chooser the answer is the same as a dismissed question, so a product sold only as
    // variants is not added.
    if (!_chooser)
        co_return std::nullopt;
    // Held by this frame, not the panel, which may go while the question is open.
    const VariantChooser choose = _chooser;
    co_return co_await choose(std::move(product), std::move(stockAsOf));
}

// Common end of clicks and keyboard picks in both views. An out-of-stock product is refused with a
// warning, whose wording depends on the view, and does not reach the cart. The range test covers a
// row number that no longer fits the current list.
void ProductPanel::_onProductTapped(int row, bool fromTable)
{
    if (row < 0 || row >= _rows.size())
        return;
    const ProductRow &r = _rows[row];
    if (r.outOfStock()) {
        VornToast::warning(this, QStringLiteral("「") + r.name +
                                     (fromTable ? QStringLiteral("」库存不足，请先入库")
                                                : QStringLiteral("」库存不足，请先入库或改从其他仓库出货")));
        return;
    }
    _addToCart(_rows[row]);
}

// Picks a row by keyboard, or the single result of a search. Unlike a mouse click, a product taken
// this way also empties the field and loads the unfiltered list for the next entry. The variant
// question is not waited for, so that happens while it may still be open.
void ProductPanel::_pickRow(int row)
{
    _search->setFocus();
    if (_comboMode) {
        if (row >= 0 && row < _combos.size())
            _addCombo(_combos[row]);
        return;
    }
    if (row < 0 || row >= _rows.size())
        return;
    // The same test as in _onProductTapped: there it produces the warning, here it decides whether
    // the search text is kept.
    const bool refused = _rows[row].outOfStock();
    _onProductTapped(row, _tableMode);
    // Refused (out of stock): the search stays for another pick.
    if (refused)
        return;
    _debouncer->cancel();
    _clearField();
    refresh();
}

// Adds one unit of a combo as a single cart line at the combo price; its members are not listed on
// the line. A combo without a positive id is ignored silently, and one with nothing to sell gets a
// warning.
void ProductPanel::_addCombo(const ComboRow &combo)
{
    if (combo.id <= 0)
        return;
    if (combo.sellable <= 0) {
        VornToast::warning(this,
                           QStringLiteral("套餐「") + combo.name + QStringLiteral("」成员商品库存不足，暂时卖不了"));
        return;
    }
    CartLine line;
    // A combo line has no product of its own: productId is 0 and comboId says what is sold.
    line.productId = 0;
    line.name = combo.name.isEmpty() ? QStringLiteral("套餐") : combo.name;
    line.price = combo.comboPrice;
    line.quantity = 1;
    line.unitName = QStringLiteral("份");
    line.comboId = combo.id;
    line.comboName = combo.name;
    _cart->add(line);
    VornToast::success(this, QStringLiteral("已加入套餐：") + combo.name);
}

// Sets both buttons explicitly instead of relying on their own toggling, then switches the page.
// The list is not loaded again because both views share the model.
void ProductPanel::setTableMode(bool table)
{
    _tableMode = table;
    static_cast<QAbstractButton *>(_toggleCards)->setChecked(!table);
    static_cast<QAbstractButton *>(_toggleTable)->setChecked(table);
    _showBody();
}

// An empty id stands for all categories. Choosing a category leaves combo mode and keeps the
// search text, so both filter the new list.
void ProductPanel::selectCategory(std::optional<qint64> id)
{
    _categoryId = id;
    _comboMode = false;
    _rebuildChips();
    // refresh() reads the field itself, so a search still waiting for its delay would only repeat
    // the request.
    _debouncer->cancel();
    refresh();
}

// Switches to the combos already loaded, without a request. The way back is a category chip, whose
// selectCategory() call loads the products again.
void ProductPanel::showCombos()
{
    _comboMode = true;
    _categoryId.reset();
    _rebuildChips();
    _showBody();
}

// Makes the strip anew from the current selection, the categories and the combos. It has to be
// called after a change to any of these, since existing chips don't update themselves.
void ProductPanel::_rebuildChips()
{
    // takeAt hands over the layout item but not its widget, so both are released here. The chip is
    // hidden first because deleteLater waits for the event loop, and until then the old one would
    // still be drawn among the new.
    while (QLayoutItem *item = _chipRow->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto add = [this](const QString &text, bool selected, const QString &name, std::function<void()> onTap) {
        auto *chip = new _Chip(text, selected, _chipStrip);
        chip->setObjectName(name);
        // Queued: the tap rebuilds the strip, this chip among them.
        connect(chip, &QAbstractButton::clicked, this,
                [this, onTap] { QMetaObject::invokeMethod(this, onTap, Qt::QueuedConnection); });
        _chipRow->addWidget(chip);
    };
    add(QStringLiteral("全部"), !_categoryId && !_comboMode, QStringLiteral("categoryChipAll"),
        [this] { selectCategory(std::nullopt); });
    if (!_combos.isEmpty())
        add(QStringLiteral("套餐"), _comboMode, QStringLiteral("categoryChipCombo"), [this] { showCombos(); });
    for (const CategoryRow &c : std::as_const(_categories)) {
        // The id is copied for the tap handler: a later load replaces _categories, and c would no
        // longer exist.
        const qint64 id = c.id;
        add(c.name, _categoryId == id && !_comboMode, QStringLiteral("categoryChip_%1").arg(id),
            [this, id] { selectCategory(id); });
    }
    _chipRow->addStretch(1);
}

// Chooses the page from the state, in this order: loading, error, rows, empty. The branches set
// either page or message, and a message is then wrapped into _messagePage, so page is set by the
// time the stack is switched. Call it after changing _loading, _error, _rows, _comboMode or
// _tableMode.
void ProductPanel::_showBody()
{
    QWidget *page = nullptr;
    QWidget *message = nullptr;
    if (_loading) {
        page = _skeletonPage;
    } else if (_error) {
        message = new VornEmptyState(QStringLiteral("商品加载失败"), *_error, QStringLiteral("cloudOff"),
                                     QStringLiteral("重试"), [this] { refresh(); });
        message->setObjectName(QStringLiteral("productErrorState"));
    } else if (!_rows.isEmpty()) {
        if (_comboMode && _combos.isEmpty()) {
            message = new VornEmptyState(QStringLiteral("暂无在售套餐"),
                                         QStringLiteral("在「商品管理 - 套餐」里配置组合商品后，这里会自动出现"),
                                         QStringLiteral("inbox"), std::nullopt, {}, true);
            message->setObjectName(QStringLiteral("comboEmptyState"));
        } else {
            page = _comboMode ? static_cast<QWidget *>(_comboGrid)
                              : (_tableMode ? static_cast<QWidget *>(_table) : static_cast<QWidget *>(_grid));
        }
    } else {
        // The empty text depends on the query that was answered, not on what the field holds now,
        // so the message names the search that really found nothing.
        const QString q = _shownQuery.value_or(QString()).trimmed();
        if (!q.isEmpty())
            message = new VornEmptyState(QStringLiteral("未找到「") + q + QStringLiteral("」"),
                                         QStringLiteral("换个关键字再试，或直接用扫码枪扫商品条码"),
                                         QStringLiteral("search"));
        else
            message = new VornEmptyState(QStringLiteral("没有找到商品"),
                                         QStringLiteral("该分类下暂无商品，请先在后台维护商品资料"),
                                         QStringLiteral("search"));
        message->setObjectName(QStringLiteral("productEmptyState"));
    }
    if (message) {
        auto *layout = static_cast<QVBoxLayout *>(_messagePage->layout());
        // The previous message is taken out before the new one goes in, which leaves one at most
        // in the layout.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        message->setParent(_messagePage);
        // A wrapped description centred in a wide panel is otherwise given one line's height.
        if (auto *description = message->findChild<QLabel *>(QStringLiteral("vornEmptyDescription"))) {
            description->setFixedWidth(320);
            description->setMinimumHeight(description->heightForWidth(320));
        }
        layout->addWidget(message);
        page = _messagePage;
    }
    _body->setCurrentWidget(page);
    _layoutViews();
}

// Computes cell sizes and column widths from the space available. It runs after resizing, showing
// and each change of page, since the table's viewport width may differ by then.
void ProductPanel::_layoutViews()
{
    // The scroll bar's width is set aside whether or not the bar is showing, so the number of
    // columns doesn't change when a longer list makes it appear. The lower bound keeps the width
    // positive before the first layout.
    const int width = std::max(1, _body->width() - _grid->verticalScrollBar()->sizeHint().width() - 2);
    // With 1000 pixels, 1000 / 160 gives 6 columns of 166. The card in such a cell is 158 wide
    // and, at the ratio 0.92, 172 high, so the cell is 180 high with the spacing.
    const int columns = std::clamp(width / kCardMinWidth, 2, 8);
    const int cell = width / columns;
    _grid->setGridSize(QSize(cell, int(std::lround((cell - kSpacing) / 0.92)) + kSpacing));
    // The same 1000 pixels give 5 combo columns of 200; the card is 192 wide and 183 high, the
    // cell 191.
    const int comboColumns = std::clamp(width / kComboMinWidth, 2, 6);
    const int comboCell = width / comboColumns;
    _comboGrid->setGridSize(QSize(comboCell, int(std::lround((comboCell - kSpacing) / 1.05)) + kSpacing));
    // Column weights 4 : 3 : 1 : 1 : 2.
    const int tableWidth = std::max(1, _table->viewport()->width());
    static constexpr int weights[] = {4, 3, 1, 1, 2};
    int used = 0;
    for (int i = 0; i < 5; ++i) {
        // The weights add up to 11, and the last column takes what integer division leaves over.
        // For 1000 pixels the widths are 363, 272, 90 and 90, and the last gets 1000 - 815 = 185,
        // so the columns fill the table exactly.
        const int w = i == 4 ? tableWidth - used : tableWidth * weights[i] / 11;
        _table->setColumnWidth(i, w);
        used += w;
    }
}

void ProductPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layoutViews();
}

void ProductPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _layoutViews();
    if (!_search->hasFocus())
        _focusTimer->start(kFocusReturn);
}

// The view that Down may enter: the one on the current page, if it has rows. Null while the
// skeleton or a message is shown or the list is empty, and then Down stays with the search field.
QAbstractItemView *ProductPanel::resultsView() const
{
    QWidget *page = _body->currentWidget();
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(_grid), static_cast<QAbstractItemView *>(_table),
                                    static_cast<QAbstractItemView *>(_comboGrid)}) {
        if (page == view && view->model()->rowCount() > 0)
            return view;
    }
    return nullptr;
}

// One filter serves three kinds of widget: the text field being typed in elsewhere in the window,
// the search field, and the result views. Returning false lets the key reach its widget, true
// swallows it.
bool ProductPanel::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == _typingIn && (type == QEvent::KeyPress || type == QEvent::InputMethod)) {
        // Still typing there: the search gets the keyboard back only after a pause.
        _focusTimer->start(kFocusReturn);
        return false;
    }
    if (watched == _search && type == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        QAbstractItemView *view = resultsView();
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier && view) {
            // Sets the current item as well as the focus, because keyboardCurrent() highlights an
            // item only when its view has both.
            view->setFocus(Qt::TabFocusReason);
            view->setCurrentIndex(view->model()->index(0, 0));
            view->scrollTo(view->currentIndex());
            return true;
        }
        return false;
    }
    auto *view = qobject_cast<QAbstractItemView *>(watched);
    if (view && (view == _grid || view == _table || view == _comboGrid)) {
        // The highlight depends on the view having focus, so the viewport is repainted when that
        // changes.
        if (type == QEvent::FocusIn || type == QEvent::FocusOut)
            view->viewport()->update();
        else if (type == QEvent::KeyPress)
            return _resultsKey(view, static_cast<QKeyEvent *>(event));
    }
    return QWidget::eventFilter(watched, event);
}

// Handles keys in a result view: Enter picks, Escape returns to the search, and printable
// characters move to the search field. With false the view handles the key itself, which is how
// the arrows move within the list.
bool ProductPanel::_resultsKey(QAbstractItemView *view, QKeyEvent *event)
{
    const QModelIndex current = view->currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current.isValid())
            _pickRow(current.row());
        return true;
    case Qt::Key_Escape: _search->setFocus(Qt::TabFocusReason); return true;
    case Qt::Key_Up:
        // From the top row back to the text.
        if (!current.isValid() ||
            view->visualRect(current).top() <= view->visualRect(view->model()->index(0, 0)).top()) {
            _search->setFocus(Qt::TabFocusReason);
            return true;
        }
        // Below the top row the view moves up by itself. The test compares positions instead of
        // row numbers, so with six columns Up leaves the grid from each of the first six cards.
        return false;
    default: break;
    }
    // Keys without text, such as arrows and function keys, and control characters, such as the one
    // from Ctrl+A, are left to the view.
    const QString text = event->text();
    if (text.isEmpty() || !text.front().isPrint())
        return false;
    // Typing starts a new search (or a scan) in the field, not a jump through the list.
    _search->setFocus(Qt::TabFocusReason);
    // With the old text selected, the forwarded character replaces it instead of being appended.
    _search->selectAll();
    // A new event with the same key and text is sent synchronously, so it can live on the stack;
    // the original is reported as handled.
    QKeyEvent forwarded(event->type(), event->key(), event->modifiers(), text, event->isAutoRepeat(), event->count());
    QApplication::sendEvent(_search, &forwarded);
    return true;
}

// Moves the event filter to the text field that now has the focus and takes it off the previous
// one, so one outside field is watched at a time. The search field is left out because it has its
// own filter, and so are fields of other windows, such as dialogs.
void ProductPanel::_watchTyping(QWidget *now)
{
    if (_typingIn)
        _typingIn->removeEventFilter(this);
    _typingIn = now && now != _search && isTextInput(now) && now->window() == window() ? now : nullptr;
    if (_typingIn)
        _typingIn->installEventFilter(this);
}

// Called for focus changes in the whole application. The watched field is updated first, even when
// the panel is hidden; after that the timer is started if the search field has lost the keyboard.
void ProductPanel::_onFocusChanged(QWidget *, QWidget *now)
{
    _watchTyping(now);
    if (_search->hasFocus() || !isVisible())
        return;
    // The wait begins again with each change of focus, so the search takes the keyboard back only
    // after the focus has rested elsewhere for the full time.
    _focusTimer->stop();
    _focusTimer->start(kFocusReturn);
}

// Runs when the focus timer expires and gives the search field the keyboard unless something has a
// better claim to it. The timer is single-shot and a refusal doesn't start it again; the next
// focus change, key in a watched field or showing of the panel does.
void ProductPanel::_keepFocus()
{
    if (!isVisible() || _search->hasFocus() || !window()->isActiveWindow())
        return;
    // Never over a dialog, a popup or a page that covers the home screen. Another text field of
    // the screen (the cart's search, say) keeps the keyboard only while the cashier types in it.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    // With no focused widget at all, both tests below are passed and the search field takes the
    // keyboard.
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused->window() != window())
        return;
    // The results the cashier went into with the arrow keys stay theirs.
    if (focused && isAncestorOf(focused))
        return;
    _search->setFocus(Qt::OtherFocusReason);
}
