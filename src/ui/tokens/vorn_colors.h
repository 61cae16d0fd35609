#pragma once

#include <QColor>

class QWidget;

// The base palette of one brightness.
struct VornBaseColors {
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface, onSurfaceVariant;
    QColor primaryContainer, onPrimaryContainer;
    QColor secondaryContainer, onSecondaryContainer;
    QColor errorContainer, onErrorContainer;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface;
    QColor pageBackground;
};

// Colours with a meaning, beyond the base palette. Reachable from any widget.
struct VornSemanticColors {
    QColor success, successBg;
    QColor warning, warningBg;
    QColor danger, dangerBg;
    QColor info, infoBg;
    QColor border, borderStrong;
    QColor surfaceRaised;
    QColor textMuted, textFaint;

    static VornSemanticColors light();
    static VornSemanticColors dark();

    // Colour by colour, t from 0 (this) to 1 (other).
    VornSemanticColors blend(const VornSemanticColors &other, double t) const;

    // The set of the theme installed on the application. Asking before a theme is installed is a
    // programming error.
    static const VornSemanticColors &of(const QWidget *widget = nullptr);

    bool operator==(const VornSemanticColors &) const = default;
};

QColor withOpacity(QColor color, double opacity);

// Colours that stay the same in both themes: the toasts' backgrounds and the status badges.
namespace VornFixedColors {
inline QColor toastSuccess()
{
    return QColor(0xFF15803D);
}
inline QColor toastError()
{
    return QColor(0xFFC62828);
}
inline QColor toastWarning()
{
    return QColor(0xFFB45309);
}
inline QColor toastInfo()
{
    return QColor(0xFF24282E);
}
inline QColor onToast()
{
    return QColor(0xFFFFFFFF);
}
inline QColor badgeNeutral()
{
    return QColor(0xFF6B7480);
}
inline QColor badgePending()
{
    return QColor(0xFFB45309);
}
inline QColor badgeActive()
{
    return QColor(0xFF2563EB);
}
inline QColor badgePositive()
{
    return QColor(0xFF15803D);
}
inline QColor badgeInactive()
{
    return QColor(0xFF9AA3AF);
}
} // namespace VornFixedColors
