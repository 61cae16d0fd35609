#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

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
// The families a style's font names, given the installed ones "VornSans" stands for, in order
// ("sans-serif" last). The first installed face comes first, so a font of a new size is matched by
// that name at once. "VornSans" follows only when another named face stands behind the first:
// any family after the first makes Qt ask fontconfig for a whole fallback list the moment the
// font is first used, while a single family asks only when a character is missing from it.
QStringList familiesFor(const QStringList &present);

// The weight of a family's only upright style; none when it has several weights (or none).
std::optional<int> onlyWeightOf(const QString &family);
// The weight to ask for to show a designed weight in the installed face. A face with a single
// weight draws every weight lighter than bold in that one (Qt thickens only from bold up), so
// those are asked for as that weight: the same pixels from one font engine per size instead of
// one per weight and size. Every other weight, and every weight of a family with several, stays.
int shownWeight(int weight);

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
