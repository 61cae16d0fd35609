/*
 * Builds the brand's icon square and text line as new QLabels owned by the given parent, with the
 * square's colours read from the installed theme at the time of the call.
 */
#include "ui/components/vorn_brand.h"

#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QLabel>
#include <QPainter>

QLabel *VornBrand::mark(QWidget *parent)
{
    const VornTheme *theme = VornTheme::installed();
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    // The pixmap has real screen pixels while the drawing below stays in 56-unit coordinates: at a
    // ratio of 1.5 it is 84 × 84.
    QPixmap square(qRound(56 * dpr), qRound(56 * dpr));
    square.setDevicePixelRatio(dpr);
    square.fill(Qt::transparent);
    QPainter p(&square);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme->base.primary);
    p.drawRoundedRect(QRectF(0, 0, 56, 56), 12, 12);
    // (56 − 28) / 2 = 14 centres the icon.
    p.drawPixmap(14, 14, VornIcons::pixmap(QStringLiteral("pos"), theme->base.onPrimary, 28, dpr));
    p.end();
    auto *l = new QLabel(parent);
    l->setObjectName(QStringLiteral("brandMark"));
    l->setPixmap(square);
    l->setFixedSize(56, 56);
    return l;
}

QLabel *VornBrand::title(QWidget *parent)
{
    auto *l = new QLabel(QStringLiteral("翎岫 · 收银台"), parent);
    l->setObjectName(QStringLiteral("brandTitle"));
    QFont f = VornText::titleLarge().font;
    f.setPixelSize(24);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    return l;
}
