#pragma once

#include "ui/tokens/vorn_colors.h"

#include <QHash>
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

    // Brand-coloured text (text buttons, links) readable on this theme's surfaces.
    QColor brandText() const;
    // The keyboard-focus ring, visible against this theme's surfaces.
    QColor focusRing() const;
    // The focus ring of a filled (brand or danger) button.
    QColor focusRingOnFill() const;
    // The style sheet's tokens: "surface" stands for "@surface" in the sheet.
    QHash<QString, QString> tokens() const;
    // Replaces every "@name" by its token. A token whose name begins another's never touches it,
    // whatever the order of the tokens.
    static QString substituteTokens(const QString &css, const QHash<QString, QString> &tokens);

    // Installs the theme on the application: fonts, style, palette and style sheet.
    static void install(const VornTheme &theme);
    static const VornTheme *installed();

private:
    static VornTheme _build(Brightness brightness);
};
