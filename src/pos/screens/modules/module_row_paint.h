#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

// Drawing helpers the module rows share, so a list of thousands of rows is painted, not built of
// widgets. Colours come from the installed theme.
namespace module_paint {

// A rounded square badge with a tinted icon, vertically centred at the left of rect. Gives the
// x where the row's text starts.
int badge(QPainter *p, const QRect &rect, const QString &icon, const QColor &background, const QColor &iconColour,
          int size = 34, int radius = 6);

// A line of text elided to the width of rect.
void text(QPainter *p, const QRect &rect, const QString &text, const QFont &font, const QColor &colour,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

// A small chip: text in colour on that colour at 10 %; gives its width. Drawn right-aligned at
// right when rightAligned, else from left.
int chip(QPainter *p, int x, int centreY, const QString &text, const QColor &colour, bool rightAligned = false);

QFont rowFont(double size, int weight = 400);
QFont money(double size, int weight = 600);

// A quantity with 2 decimals when it has a fraction, else none.
QString quantity(double value);

} // namespace module_paint
