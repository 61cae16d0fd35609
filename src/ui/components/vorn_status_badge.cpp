/*
 * Paints a rounded badge whose outline, fill and text all come from one colour chosen by the kind.
 * Measuring and painting use the same font, so the text fits the fixed size; text and kind are set
 * in the constructor and not changed after.
 */
#include "ui/components/vorn_status_badge.h"

#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"

#include <QFontMetrics>
#include <QPainter>

QColor statusKindColor(VornStatusKind kind)
{
    switch (kind) {
    case VornStatusKind::neutral: return VornFixedColors::badgeNeutral();
    case VornStatusKind::pending: return VornFixedColors::badgePending();
    case VornStatusKind::active: return VornFixedColors::badgeActive();
    case VornStatusKind::positive: return VornFixedColors::badgePositive();
    case VornStatusKind::inactive: return VornFixedColors::badgeInactive();
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return VornFixedColors::badgeNeutral();
}

VornStatusBadge::VornStatusBadge(const QString &badgeText, VornStatusKind badgeKind, QWidget *parent)
    : QWidget(parent)
    , _text(badgeText)
    , _kind(badgeKind)
{
    setObjectName(QStringLiteral("vornStatusBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont VornStatusBadge::_font() const
{
    return VornText::base(600, 1.0, 10).font;
}

QSize VornStatusBadge::sizeHint() const
{
    // Six pixels on each side of the text.
    return {QFontMetrics(_font()).horizontalAdvance(_text) + 12, 18};
}

void VornStatusBadge::paintEvent(QPaintEvent *)
{
    const QColor c = statusKindColor(_kind);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(c, 0.28), 1));
    p.setBrush(withOpacity(c, 0.12));
    // Half a pixel in, so the one-pixel outline fills whole pixels instead of straddling the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(c);
    p.setFont(_font());
    p.drawText(rect(), Qt::AlignCenter, _text);
}
