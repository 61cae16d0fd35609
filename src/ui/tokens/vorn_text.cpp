/*
 * Picks the installed face that stands for "VornSans" and builds the type scale's styles on it.
 * installFontFamily() probes the font database and keeps the family list and a possible single
 * weight in globals, which base() reads for each style it makes. Styles made before that call name
 * only "VornSans" and keep their designed weights.
 */
#include "ui/tokens/vorn_text.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace VornText {

namespace {

// The CJK face the set-up installs on Linux; tried after the named fallbacks, before sans-serif.
const QStringList kInstalledCjk = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")};

// The installed family "VornSans" resolves to, once installFontFamily() has run.
QString g_installedFamily;
// The families the type scale's fonts name, once installFontFamily() has run.
QStringList g_families{kFamily};
// That family's only weight, when it has just one.
std::optional<int> g_onlyWeight;

} // namespace

QStringList fallbacks()
{
    return {QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Source Han Sans SC"), QStringLiteral("sans-serif")};
}

void installFontFamily()
{
    // sans-serif comes off the end so that the CJK faces can go in ahead of it, and is then put
    // back last.
    QStringList order = fallbacks();
    order.removeLast();
    order << kInstalledCjk << QStringLiteral("sans-serif");
    const QStringList installed = QFontDatabase::families();
    QStringList present;
    for (const QString &family : order) {
        // sans-serif is a generic name that the database need not list, so it is kept regardless
        // and present is never empty.
        if (installed.contains(family, Qt::CaseInsensitive) || family == QLatin1String("sans-serif"))
            present << family;
    }
    // Noto Sans CJK SC is in both source lists and could otherwise appear twice.
    present.removeDuplicates();
    // insertSubstitutions adds to a list that is already there, so the old one is cleared to let a
    // repeated call start afresh.
    QFont::removeSubstitutions(kFamily);
    QFont::insertSubstitutions(kFamily, present);
    g_installedFamily = present.value(0) == QLatin1String("sans-serif") ? QString() : present.value(0);
    g_onlyWeight = g_installedFamily.isEmpty() ? std::nullopt : onlyWeightOf(g_installedFamily);
    g_families = familiesFor(present);
}

QStringList familiesFor(const QStringList &present)
{
    const QString first = present.value(0);
    if (first.isEmpty() || first == QLatin1String("sans-serif"))
        return {kFamily};
    // With WenQuanYi Micro Hei and sans-serif present, the answer is that one name. With Noto Sans
    // CJK SC, WenQuanYi Micro Hei and sans-serif, it is Noto Sans CJK SC followed by VornSans.
    const bool namedBehind =
        present.size() > 2 || (present.size() == 2 && present.at(1) != QLatin1String("sans-serif"));
    return namedBehind ? QStringList{first, kFamily} : QStringList{first};
}

std::optional<int> onlyWeightOf(const QString &family)
{
    std::optional<int> only;
    for (const QString &style : QFontDatabase::styles(family)) {
        // Italics do not count: a face with an upright and an italic style at 400 still has one
        // weight.
        if (QFontDatabase::italic(family, style))
            continue;
        const int weight = QFontDatabase::weight(family, style);
        if (only && *only != weight)
            return std::nullopt;
        only = weight;
    }
    return only;
}

int shownWeight(int weight)
{
    // With a lone weight of 400, a designed 600 is asked for as 400, while 700 stays 700.
    if (g_onlyWeight && weight < QFont::Bold)
        return *g_onlyWeight;
    return weight;
}

QString resolvedFamily()
{
    QFont f(kFamily);
    return QFontInfo(f).family();
}

VornTextStyle base(int weight, double height, double size, double letterSpacing)
{
    QFont f(kFamily);
    f.setFamilies(g_families);
    f.setPixelSize(qRound(size));
    f.setWeight(static_cast<QFont::Weight>(shownWeight(weight)));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return {f, height};
}

VornTextStyle displayLarge()
{
    return base(700, 1.15, 48, -0.8);
}
VornTextStyle displayMedium()
{
    return base(700, 1.2, 36, -0.6);
}
VornTextStyle headline()
{
    return base(600, 1.3, 28, -0.3);
}
VornTextStyle titleLarge()
{
    return base(600, 1.35, 22);
}
VornTextStyle titleMedium()
{
    return base(600, 1.4, 18);
}
VornTextStyle titleSmall()
{
    return base(600, 1.4, 15);
}
VornTextStyle body()
{
    return base(400, 1.55, 15);
}
VornTextStyle bodySmall()
{
    return base(400, 1.55, 13);
}
VornTextStyle label()
{
    return base(500, 1.2, 14);
}
VornTextStyle button()
{
    return base(500, 1.2, 15);
}
VornTextStyle caption()
{
    return base(400, 1.5, 12);
}
VornTextStyle micro()
{
    return base(500, 1.4, 11);
}

VornTextStyle money(double size, int weight)
{
    return base(weight, 1.35, size);
}

VornTextStyle mono(double size)
{
    VornTextStyle s = base(500, 1.4, size, 0.4);
    // Replaces the whole family list from base(); the size, weight and spacing stay.
    s.font.setFamilies({QStringLiteral("monospace"), QStringLiteral("Menlo"), QStringLiteral("Consolas"),
                        QStringLiteral("DejaVu Sans Mono")});
    s.font.setStyleHint(QFont::Monospace);
    return s;
}

QString css(const VornTextStyle &style)
{
    // Only the first family is named. Line height and letter spacing are not part of the result,
    // so a caller that needs them takes them from the style.
    return QStringLiteral("font-family:'%1'; font-size:%2px; font-weight:%3;")
        .arg(style.font.families().value(0, kFamily))
        .arg(style.font.pixelSize())
        .arg(int(style.font.weight()));
}

} // namespace VornText
