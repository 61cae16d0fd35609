#pragma once

#include <QColor>

// The customer display is always dark, whatever the till's theme, and turns green when paid.
namespace CustomerDisplayColors {
inline QColor background()
{
    return QColor(0xFF111418);
}
inline QColor gradientTop()
{
    return QColor(0xFF1B2230);
}
inline QColor gradientBottom()
{
    return QColor(0xFF0C0E12);
}
inline QColor panel()
{
    return QColor(0xFF1C2027);
}
inline QColor divider()
{
    return QColor(0xFF2A2F38);
}
inline QColor text()
{
    return QColor(0xFFF2F4F6);
}
inline QColor muted()
{
    return QColor(0xFF9AA3AF);
}
inline QColor accent()
{
    return QColor(0xFFFFB74D);
}
inline QColor paid()
{
    return QColor(0xFF16A34A);
}
inline QColor paidText()
{
    return QColor(0xFF4ADE80);
}
inline QColor codeBackground()
{
    return QColor(0xFFFFFFFF);
}
inline QColor slidePlaceholder()
{
    return QColor(0xFF1A1D22);
}
} // namespace CustomerDisplayColors
