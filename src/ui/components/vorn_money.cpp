/*
 * Shows an amount as rich text in a label, built from two spans: a reduced "¥" and the number. The
 * constructor, setValue and setColor all go through _render, which rebuilds the whole text from
 * the stored fields.
 */
#include "ui/components/vorn_money.h"

#include "core/util/money.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

VornMoney::VornMoney(double value, double size, int weight, std::optional<QColor> color, QWidget *parent)
    : QLabel(parent)
    , _value(value)
    , _size(size)
    , _weight(weight)
    , _color(color)
{
    setObjectName(QStringLiteral("vornMoney"));
    setTextFormat(Qt::RichText);
    setWordWrap(false);
    _render();
}

QString VornMoney::formatNumber(double value, int decimals)
{
    return moneyNumber(value, decimals);
}

void VornMoney::setValue(double value)
{
    _value = value;
    _render();
}

void VornMoney::setColor(std::optional<QColor> color)
{
    _color = color;
    _render();
}

void VornMoney::_render()
{
    const VornTheme *theme = VornTheme::installed();
    // An explicit colour wins, then the installed theme's, then the palette's when no theme is
    // installed.
    const QColor color = _color.value_or(theme ? theme->base.onSurface : palette().color(QPalette::WindowText));
    // Scales the alpha the colour already has, so an opaque colour gives 0.72 and one at 0.5 gives
    // 0.36.
    const QColor symbolColor = withOpacity(color, 0.72 * color.alphaF());
    const auto rgba = [](const QColor &c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 2);
    };
    // At size 20 the symbol is drawn at 15.6.
    const QString symbol = QStringLiteral("<span style=\"%1 color:%2;\">¥</span>")
                               .arg(VornText::css(VornText::money(_size * 0.78, 500)), rgba(symbolColor));
    const QString amount = QStringLiteral("<span style=\"%1 color:%2;\">%3</span>")
                               .arg(VornText::css(VornText::money(_size, _weight)), rgba(color), formatNumber(_value));
    setText(symbol + amount);
}
