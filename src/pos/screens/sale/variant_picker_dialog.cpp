/*
 * Lets the cashier settle on one variant of a product by tapping colour and size chips, and gives
 * that variant, or nothing, to the coroutine that awaits ask(). The selection is held in _color,
 * _size and _variantId. A tapped chip leads to pickColor or pickSize, which change that state and
 * call _render; it discards the chips and the details box and builds them again from the state.
 * The confirm button and answer() both go through _current(), so what can be confirmed is what is
 * returned.
 */
#include "pos/screens/sale/variant_picker_dialog.h"

#include "core/catalogue/catalogue_api.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_money.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

constexpr int kChipColumns = 5;

// What a chip says about its variant's stock: "库存 3", "缺货", or nothing when unknown.
QString stockNote(const std::optional<double> &stock)
{
    // Unknown stock is not the same as none: it gives an empty note, which makes the chip a single
    // line, while 0 or a negative figure reads as out of stock.
    if (!stock)
        return {};
    if (*stock <= 0)
        return QStringLiteral("缺货");
    // Up to ten significant digits without trailing zeros, so 3.0 reads as 3 and 2.5 stays 2.5.
    return QStringLiteral("库存 ") + QString::number(*stock, 'g', 10);
}

// A rounded option: brand-filled with white semi-bold text when chosen, low surface otherwise. A
// second, smaller line carries the variant's stock when the chip stands for one variant.
class _OptionChip final : public QAbstractButton {
public:
    // The note and the font weight are fixed here for the chip's lifetime. A changed selection
    // therefore needs new chips, which _render makes, not just another setChecked.
    _OptionChip(const QString &text, bool chosen, QWidget *parent, QString note = {})
        : QAbstractButton(parent)
        , _note(std::move(note))
    {
        setAccessibleDescription(_note);
        setText(text);
        // A click flips the checked state by itself, even on the chip already chosen. The rebuild
        // after each pick sets it again from the selection, so tapping a chosen chip leaves it
        // chosen.
        setCheckable(true);
        setChecked(chosen);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        QFont f = VornText::label().font;
        f.setWeight(chosen ? QFont::DemiBold : QFont::Normal);
        setFont(f);
    }

    QString note() const { return _note; }

    // The wider of the two lines decides, never below 56. With a label 20 wide and a note 50 wide
    // the width is max(56, 48, 70) = 70; without the note it would be 56.
    QSize sizeHint() const override
    {
        const int label = fontMetrics().horizontalAdvance(text());
        if (_note.isEmpty())
            return {std::max(56, label + 28), 34};
        const int note = QFontMetrics(noteFont()).horizontalAdvance(_note);
        return {std::max({56, label + 28, note + 20}), 48};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const VornTheme *theme = VornTheme::installed();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, isChecked() ? theme->base.primary : theme->base.surfaceContainerLow);
        if (hasFocus()) {
            p.setPen(QPen(theme->focusRing(), 2));
            p.drawPath(path);
        }
        p.setPen(isChecked() ? theme->base.onPrimary : theme->semantic.textMuted);
        if (_note.isEmpty()) {
            p.drawText(rect(), Qt::AlignCenter, text());
            return;
        }
        // The two lines share the height: at 48 the label gets 4 to 26 and the note 24 to 44, each
        // centred in its own band.
        const QRect top = rect().adjusted(0, 4, 0, -rect().height() / 2 + 2);
        const QRect bottom = rect().adjusted(0, rect().height() / 2, 0, -4);
        p.drawText(top, Qt::AlignCenter, text());
        p.setFont(noteFont());
        // Compares with the exact text stockNote gives for no stock, so the two must change
        // together. A chosen chip keeps the text colour that goes with its brand fill.
        if (!isChecked() && _note == QStringLiteral("缺货"))
            p.setPen(theme->semantic.danger);
        p.drawText(bottom, Qt::AlignCenter, _note);
    }

private:
    QFont noteFont() const
    {
        QFont f = VornText::caption().font;
        f.setPointSizeF(f.pointSizeF() * 0.9);
        return f;
    }

    QString _note;
};

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setProperty("vornRole", QStringLiteral("fieldLabel"));
    return l;
}

} // namespace

// The product is read only while the dialog is being built, before the first suspension; the wait
// itself does not use the reference.
QCoro::Task<std::optional<ProductVariant>> VariantPickerDialog::ask(QWidget *parent, const ProductRow &product,
                                                                    std::optional<QDateTime> stockAsOf)
{
    auto asking = askDialog(new VariantPickerDialog(product, parent, stockAsOf));
    co_return co_await std::move(asking);
}

// Takes only the variants on sale, and the subtitle counts just those. No colour or size is picked
// here, so the cashier starts with the chips alone.
VariantPickerDialog::VariantPickerDialog(const ProductRow &product, QWidget *parent, std::optional<QDateTime> stockAsOf)
    : VornDialog(QString(), parent)
    , _variants(product.variantsOnSale())
    , _content(nullptr)
    , _confirm(nullptr)
{
    setObjectName(QStringLiteral("variantPickerDialog"));
    titleLabel()->setText(product.name.isEmpty() ? QStringLiteral("选择规格") : product.name);

    auto *subtitle =
        VornLabels::muted(QStringLiteral("该商品有 %1 个规格，库存按规格独立计算").arg(_variants.size()), this);
    subtitle->setObjectName(QStringLiteral("variantSubtitle"));
    body()->addWidget(subtitle);
    if (stockAsOf) {
        // From the local copy: the figures are that time's, as the product panel says too.
        auto *asOf = VornLabels::make(CatalogueApi::stockNote(*stockAsOf), VornLabels::Role::infoNote, this);
        asOf->setObjectName(QStringLiteral("variantStockAsOf"));
        body()->addWidget(asOf);
    }

    auto *holder = new QWidget;
    holder->setProperty("vornRole", QStringLiteral("transparent"));
    // _render and _fitContent find the holder again through this layout's parentWidget(), so the
    // layout has to stay installed on it.
    _content = new QVBoxLayout(holder);
    _content->setContentsMargins(0, 8, 0, 8);
    _content->setSpacing(8);
    auto *scroll = new VornScrollArea(holder, this);
    scroll->setObjectName(QStringLiteral("variantScroll"));
    scroll->setFixedWidth(420);
    scroll->setMinimumHeight(160);
    body()->addWidget(scroll, 1);
    _scroll = scroll;

    QPushButton *cancel = addAction(QStringLiteral("取消"), QStringLiteral("variantCancel"), Action::text);
    _confirm = addAction(QStringLiteral("加入购物车"), QStringLiteral("variantConfirm"), Action::filled);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Repeats the test that enables the button, so the dialog is not accepted through it without a
    // variant behind the selection.
    connect(_confirm, &QPushButton::clicked, this, [this] {
        if (_current() >= 0)
            accept();
    });
    // Has to come last: rendering fills _content, switches _confirm and resizes _scroll, all of
    // which are set above.
    _render();
}

// Empty while the selection matches no variant; otherwise the whole variant as it was when the
// dialog opened.
std::optional<ProductVariant> VariantPickerDialog::answer() const
{
    const int i = _current();
    if (i < 0)
        return std::nullopt;
    return _variants[i];
}

// Each colour once, in the order the variants first mention it, which is also the chip order.
// Variants without a colour add nothing, so an empty list means the product has no colour row.
QStringList VariantPickerDialog::colors() const
{
    QStringList out;
    for (const ProductVariant &v : _variants) {
        if (v.color && !out.contains(*v.color))
            out << *v.color;
    }
    return out;
}

// Narrowed to the chosen colour. With red/S, red/M and blue/L this gives S, M, L before a colour
// is picked and only L under blue.
QStringList VariantPickerDialog::sizes() const
{
    QStringList out;
    for (const ProductVariant &v : _variants) {
        if (_color && v.color != _color)
            continue;
        if (v.size && !out.contains(*v.size))
            out << *v.size;
    }
    return out;
}

// Both parts must agree, and an unset part matches only a variant that lacks it too: red with no
// size finds a variant sold by colour alone, not red/S. If two variants share a pair, the first
// one wins.
int VariantPickerDialog::_find(const std::optional<QString> &color, const std::optional<QString> &size) const
{
    for (int i = 0; i < _variants.size(); ++i) {
        if (_variants[i].color == color && _variants[i].size == size)
            return i;
    }
    return -1;
}

// _variantId serves only as a sign that the last pick found a variant; the index itself comes from
// looking up the colour and size again.
int VariantPickerDialog::_current() const
{
    return _variantId ? _find(_color, _size) : -1;
}

void VariantPickerDialog::pickColor(const QString &color)
{
    // Set before sizes() is called, because that list is filtered by the chosen colour.
    _color = color;
    const QStringList offered = sizes();
    // Keeps the size if the new colour has it, otherwise takes that colour's first size. With
    // red/S, red/M, blue/M and blue/L, going from red/S to blue gives M, while red/M stays at M. A
    // colour without sizes clears the size, so that _find can match its variant.
    if (!_size || !offered.contains(*_size))
        _size = offered.isEmpty() ? std::nullopt : std::optional<QString>(offered.first());
    const int i = _find(_color, _size);
    _variantId = i >= 0 ? std::optional<qint64>(_variants[i].id) : std::nullopt;
    _render();
}

// Leaves the colour alone, unlike pickColor, which fills in a size. With no colour picked, S does
// not find red/S, and confirming stays disabled until a colour completes the pair.
void VariantPickerDialog::pickSize(const QString &size)
{
    _size = size;
    const int i = _find(_color, _size);
    _variantId = i >= 0 ? std::optional<qint64>(_variants[i].id) : std::nullopt;
    _render();
}

void VariantPickerDialog::_render()
{
    QWidget *holder = _content->parentWidget();
    // Deleting a layout item does not delete its widget, so the widget is handled separately. It
    // is hidden at once because deleteLater waits for the event loop, and the old chips would
    // otherwise show among the new ones. The closing stretch has no widget and goes with its item.
    while (QLayoutItem *item = _content->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto chipRow = [&](const QString &title, const QStringList &values, const std::optional<QString> &chosen,
                             const QString &objectName, void (VariantPickerDialog::*pick)(const QString &),
                             const std::function<QString(const QString &)> &noteOf) {
        if (values.isEmpty())
            return;
        _content->addWidget(sectionLabel(title, holder));
        auto *grid = new QWidget(holder);
        auto *layout = new QGridLayout(grid);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        for (int i = 0; i < values.size(); ++i) {
            auto *chip = new _OptionChip(values[i], chosen == values[i], grid, noteOf(values[i]));
            chip->setObjectName(objectName);
            // A copy for the click handler, which runs long after the list passed to this call is
            // gone.
            const QString value = values[i];
            // Queued: the pick rebuilds the chips, this one among them.
            connect(chip, &QAbstractButton::clicked, this, [this, pick, value] {
                QMetaObject::invokeMethod(
                    this, [this, pick, value] { (this->*pick)(value); }, Qt::QueuedConnection);
            });
            // Fills row by row: with five columns, the eighth chip (i = 7) lands in row 1, column
            // 2.
            layout->addWidget(chip, i / kChipColumns, i % kChipColumns, Qt::AlignLeft);
        }
        // The empty column after the last chip takes the spare width, so the chips stay together
        // on the left.
        layout->setColumnStretch(kChipColumns, 1);
        _content->addWidget(grid);
    };
    // A chip that stands for one variant shows its stock: a size under the chosen colour, or a colour
    // of a product sold by colour alone.
    const bool bySize = !sizes().isEmpty();
    const auto variantStock = [this](const std::optional<QString> &color, const std::optional<QString> &size) {
        const int i = _find(color, size);
        return i >= 0 ? stockNote(_variants[i].stock) : QString();
    };
    chipRow(QStringLiteral("颜色"), colors(), _color, QStringLiteral("variantColorChip"),
            &VariantPickerDialog::pickColor,
            [&](const QString &color) { return bySize ? QString() : variantStock(color, std::nullopt); });
    // Before a colour is chosen, a size may belong to several variants with different stock, so it
    // carries no figure unless the product has no colours at all.
    chipRow(QStringLiteral("尺码"), sizes(), _size, QStringLiteral("variantSizeChip"), &VariantPickerDialog::pickSize,
            [&](const QString &size) { return _color || colors().isEmpty() ? variantStock(_color, size) : QString(); });

    const VornTheme *theme = VornTheme::installed();
    const int current = _current();
    if (current >= 0) {
        const ProductVariant &v = _variants[current];
        auto *box = new QFrame(holder);
        box->setObjectName(QStringLiteral("variantCurrent"));
        // The name selector keeps the background off the labels inside the box, and HexArgb keeps
        // the 8 % opacity, which the plain colour name would drop.
        box->setStyleSheet(QStringLiteral("QFrame#variantCurrent { background: %1; border-radius: 10px; }")
                               .arg(withOpacity(theme->base.primary, 0.08).name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(14, 12, 14, 12);
        auto *left = new QVBoxLayout;
        QStringList parts;
        for (const std::optional<QString> &part : {_color, _size}) {
            if (part)
                parts << *part;
        }
        auto *label = new QLabel(parts.join(QStringLiteral(" / ")), box);
        label->setObjectName(QStringLiteral("variantCurrentLabel"));
        QFont lf = VornText::titleSmall().font;
        lf.setWeight(QFont::DemiBold);
        label->setFont(lf);
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, theme->brandText());
        label->setPalette(lp);
        auto *codes = VornLabels::muted(
            QStringLiteral("条码 %1 · 编码 %2")
                .arg(v.barcode.value_or(QStringLiteral("—")), v.variantCode.value_or(QStringLiteral("—"))),
            box);
        codes->setObjectName(QStringLiteral("variantCurrentCodes"));
        left->addWidget(label);
        left->addWidget(codes);
        // Unknown stock leaves the line out altogether, and the unit is added only to a positive
        // figure.
        if (v.stock) {
            auto *stock =
                VornLabels::make(*v.stock > 0 ? stockNote(v.stock) + QStringLiteral(" 件") : stockNote(v.stock),
                                 *v.stock > 0 ? VornLabels::Role::muted : VornLabels::Role::danger, box);
            stock->setObjectName(QStringLiteral("variantCurrentStock"));
            left->addWidget(stock);
        }
        row->addLayout(left, 1);
        auto *right = new QVBoxLayout;
        // A variant without a retail price is shown at 0.
        auto *price = new VornMoney(v.retailPrice.value_or(0), 16, 700, theme->brandText(), box);
        price->setObjectName(QStringLiteral("variantCurrentPrice"));
        right->addWidget(price, 0, Qt::AlignRight);
        right->addWidget(VornLabels::muted(QStringLiteral("零售价"), box), 0, Qt::AlignRight);
        row->addLayout(right);
        _content->addWidget(box);
    } else if (_color || _size) {
        auto *none = VornLabels::make(QStringLiteral("没有这个颜色 + 尺码的组合"), VornLabels::Role::danger, holder);
        none->setObjectName(QStringLiteral("variantNoCombo"));
        _content->addWidget(none);
    }
    _content->addStretch(1);
    // Only a matching variant counts here, not its stock: one that is out of stock can still be
    // confirmed.
    _confirm->setEnabled(current >= 0);
    _fitContent();
}

void VariantPickerDialog::_fitContent()
{
    // Tall enough for the chips and the chosen variant's price and barcode, so nothing scrolls
    // unless the screen is too short for it.
    QWidget *holder = _content->parentWidget();
    // Makes the layout take in the widgets just added, so the size hint read below is that of the
    // new content.
    _content->activate();
    // Used when no screen is known. On a screen with 1040 available the limit is 820, so content
    // of 300 gets 300 and content of 900 gets 820 and scrolls. The inner max keeps the upper bound
    // from falling below 160, since std::clamp needs its bounds in order.
    int room = 600;
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen())
        room = screen->availableGeometry().height() - 220;
    // An open dialog shorter than that grows by itself: the layout raises its minimum height.
    _scroll->setMinimumHeight(std::clamp(holder->sizeHint().height(), 160, std::max(160, room)));
}
