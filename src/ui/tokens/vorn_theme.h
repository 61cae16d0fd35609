#pragma once

#include "ui/tokens/vorn_colors.h"

#include <QPalette>
#include <QString>

class QApplication;

// A complete theme of one brightness: palette, semantic colours and the component settings, applied
// through the palette, a proxy style and one generated style sheet.
class VornTheme {
public:
    enum class Brightness { light, dark };

    static VornTheme light();
    static VornTheme dark();

    Brightness brightness = Brightness::light;
    VornBaseColors base;
    VornSemanticColors semantic;

    QPalette palette() const;
    QString styleSheet() const;

    // Installs the theme on the application: fonts, style, palette and style sheet.
    static void install(const VornTheme &theme);
    static const VornTheme *installed();

private:
    static VornTheme _build(Brightness brightness);
};
