/*
 * Paints the parts of a list row straight onto a painter: badge, elided text and chip. Each of the
 * three saves and restores the painter, so no pen, brush or font leaks into the next call, and
 * badge and chip return a position or width for placing what follows.
 */
#include "pos/screens/modules/module_row_paint.h"

#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace module_paint {

int badge(QPainter *p, const QRect &rect, const QString &icon, const QColor &background, const QColor &iconColour,
          int size, int radius)
{
    const QRect box(rect.left(), rect.center().y() - size / 2, size, size);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(background);
    p->drawRoundedRect(box, radius, radius);
    // The icon keeps the 18 to 34 proportion in whole pixels: a badge of 22 gets an icon of 11.
    const int iconSize = size * 18 / 34;
    const QPixmap pix =
        VornIcons::pixmap(icon, iconColour, iconSize, p->device() ? p->device()->devicePixelRatioF() : 1);
    // QRect::center rounds down, hence the 1: a box from 0 to 33 has centre 16, and an 18 pixel
    // icon starts at 8, leaving 8 on both sides.
    p->drawPixmap(box.center().x() - iconSize / 2 + 1, box.center().y() - iconSize / 2 + 1, pix);
    p->restore();
    return box.right() + 12;
}

void text(QPainter *p, const QRect &rect, const QString &value, const QFont &f, const QColor &colour,
          Qt::Alignment align)
{
    p->save();
    p->setFont(f);
    p->setPen(colour);
    p->drawText(rect, int(align), QFontMetrics(f).elidedText(value, Qt::ElideRight, rect.width()));
    p->restore();
}

int chip(QPainter *p, int x, int centreY, const QString &value, const QColor &colour, bool rightAligned)
{
    const QFont f = rowFont(11, 600);
    const int w = QFontMetrics(f).horizontalAdvance(value) + 14;
    const QRect box(rightAligned ? x - w : x, centreY - 10, w, 20);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(withOpacity(colour, 0.10));
    p->drawRoundedRect(box, 6, 6);
    p->setFont(f);
    p->setPen(colour);
    p->drawText(box, Qt::AlignCenter, value);
    p->restore();
    return w;
}

QFont rowFont(double size, int weight)
{
    QFont f = VornText::base(weight, 1.3, size).font;
    return f;
}

QFont money(double size, int weight)
{
    return VornText::money(size, weight).font;
}

QString quantity(double value)
{
    // The tolerance absorbs floating-point residue: 2.9999999999 prints as 3, while 2.5 prints as
    // 2.50.
    const bool whole = std::abs(value - std::round(value)) < 1e-9;
    return whole ? QString::number(qint64(std::llround(value))) : QString::number(value, 'f', 2);
}

} // namespace module_paint
