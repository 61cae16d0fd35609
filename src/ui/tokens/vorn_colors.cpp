/*
 * Supplies the light and dark sets of semantic colours, the mix between two sets, and the lookup
 * that gives widgets the set of the theme in force. A theme takes its set from light() or dark()
 * when it is built, and of() reads it back through VornTheme::installed().
 */
#include "ui/tokens/vorn_colors.h"

#include "ui/tokens/vorn_theme.h"

#include <QtGlobal>

namespace {

QColor lerp(const QColor &a, const QColor &b, double t)
{
    // t is not clamped, so the caller keeps it within 0 to 1. Halfway from red 21 to red 74 is
    // 47.5, which rounds to 48.
    const auto mix = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

} // namespace

QColor withOpacity(QColor color, double opacity)
{
    // Replaces the alpha the colour had rather than scaling it.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

VornSemanticColors VornSemanticColors::light()
{
    // Filled by position, so the order must follow the struct's fields from success to textFaint;
    // they are all QColor, and a swap would still compile.
    return {QColor(0xFF15803D), QColor(0xFFEAF7EE), QColor(0xFFB45309), QColor(0xFFFEF6E7), QColor(0xFFC62828),
            QColor(0xFFFDECEC), QColor(0xFF0369A1), QColor(0xFFEAF4FB), QColor(0xFFE4E8ED), QColor(0xFFCDD3DB),
            QColor(0xFFFCFCFD), QColor(0xFF6B7480), QColor(0xFF9AA3AF)};
}

VornSemanticColors VornSemanticColors::dark()
{
    return {QColor(0xFF4ADE80), QColor(0xFF13301D), QColor(0xFFFBBF24), QColor(0xFF332510), QColor(0xFFF87171),
            QColor(0xFF37191A), QColor(0xFF38BDF8), QColor(0xFF0C2A3A), QColor(0xFF333940), QColor(0xFF464E57),
            QColor(0xFF1E2228), QColor(0xFF9AA3AF), QColor(0xFF6B7480)};
}

VornSemanticColors VornSemanticColors::blend(const VornSemanticColors &o, double t) const
{
    return {lerp(success, o.success, t),
            lerp(successBg, o.successBg, t),
            lerp(warning, o.warning, t),
            lerp(warningBg, o.warningBg, t),
            lerp(danger, o.danger, t),
            lerp(dangerBg, o.dangerBg, t),
            lerp(info, o.info, t),
            lerp(infoBg, o.infoBg, t),
            lerp(border, o.border, t),
            lerp(borderStrong, o.borderStrong, t),
            lerp(surfaceRaised, o.surfaceRaised, t),
            lerp(textMuted, o.textMuted, t),
            lerp(textFaint, o.textFaint, t)};
}

const VornSemanticColors &VornSemanticColors::of(const QWidget *)
{
    // The reference returned below points into the installed theme and lasts until another one is
    // installed.
    const VornTheme *theme = VornTheme::installed();
    if (!theme)
        qFatal("VornSemanticColors::of: no theme is installed");
    return theme->semantic;
}
