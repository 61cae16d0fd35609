#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

// A text style of the type scale: a font and the line-height factor to lay it out with.
struct VornTextStyle {
    QFont font;
    double height = 1.2;
};

namespace VornText {

inline const QString kFamily = QStringLiteral("VornSans");

// The families "VornSans" falls back to, in order.
QStringList fallbacks();
// Makes "VornSans" resolve to the first installed fallback (with the CJK face the set-up installs
// before the generic sans-serif), so Chinese text never renders as boxes or in mixed widths. The
// type scale's fonts made afterwards name that family first and "VornSans" after it.
void installFontFamily();
// The family "VornSans" resolves to on this machine.
QString resolvedFamily();

VornTextStyle base(int weight, double height, double size, double letterSpacing = 0);

VornTextStyle displayLarge();
VornTextStyle displayMedium();
VornTextStyle headline();
VornTextStyle titleLarge();
VornTextStyle titleMedium();
VornTextStyle titleSmall();
VornTextStyle body();
VornTextStyle bodySmall();
VornTextStyle label();
VornTextStyle button();
VornTextStyle caption();
VornTextStyle micro();

VornTextStyle money(double size, int weight = 600);
VornTextStyle mono(double size);

// CSS of a style for rich text and style sheets: "font-family:…; font-size:…px; font-weight:…".
QString css(const VornTextStyle &style);

} // namespace VornText
