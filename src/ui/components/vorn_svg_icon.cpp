/*
 * Looks an icon up by name in the table made at build time, turns its commands and points into
 * painter paths, and fills or strokes them in one colour. prepared builds the icon through path,
 * and paint then maps its view box onto the target.
 */
#include "ui/components/vorn_svg_icon.h"

#include <QPainter>

#include <algorithm>

QPainterPath VornSvgIcon::path(const VornIconOp *ops, qsizetype count, const double *points)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Captures the pointer by reference, so at(0) is the first point of the current command as
    // points moves on.
    const auto at = [&points](int i) { return QPointF(points[2 * i], points[2 * i + 1]); };
    for (qsizetype i = 0; i < count; ++i) {
        switch (ops[i]) {
        case VornIconOp::move: path.moveTo(at(0)); break;
        case VornIconOp::line: path.lineTo(at(0)); break;
        case VornIconOp::cubic: path.cubicTo(at(0), at(1), at(2)); break;
        case VornIconOp::quad: path.quadTo(at(0), at(1)); break;
        case VornIconOp::close: path.closeSubpath(); break;
        }
        // Each point is two doubles: a cubic reads three points, so the next command starts six
        // doubles later.
        points += 2 * vornIconOpPoints(ops[i]);
    }
    return path;
}

std::optional<VornSvgIcon> VornSvgIcon::prepared(QStringView name)
{
    const std::span<const Prepared> all = preparedIcons();
    // The binary search relies on the table's byte order; the comparison is true while the entry's
    // name sorts before the wanted one.
    const auto found = std::lower_bound(all.begin(), all.end(), name, [](const Prepared &icon, QStringView wanted) {
        return wanted.compare(QLatin1String(icon.name)) > 0;
    });
    // The search yields the first name not before the wanted one, which may be a different icon.
    if (found == all.end() || name != QLatin1String(found->name))
        return std::nullopt;
    VornSvgIcon icon;
    icon._viewBox = QRectF(found->viewBox[0], found->viewBox[1], found->viewBox[2], found->viewBox[3]);
    icon._parts.reserve(found->partCount);
    for (const PreparedPart &prepared : std::span(found->parts, found->partCount)) {
        Part part;
        part.path = path(prepared.ops, prepared.opCount, prepared.points);
        part.filled = prepared.filled;
        part.strokeWidth = prepared.strokeWidth;
        part.cap = prepared.cap;
        part.join = prepared.join;
        icon._parts.append(part);
    }
    return icon;
}

void VornSvgIcon::paint(QPainter &painter, const QRectF &target, const QColor &color) const
{
    painter.save();
    painter.translate(target.topLeft());
    // A 24 by 24 view box on a 48 by 48 target scales by 2, and a stroke of width 2 becomes 4. The
    // axes scale separately, so a target of other proportions stretches the icon.
    painter.scale(target.width() / _viewBox.width(), target.height() / _viewBox.height());
    painter.translate(-_viewBox.topLeft());
    for (const Part &part : _parts) {
        if (part.filled)
            painter.fillPath(part.path, color);
        if (part.strokeWidth > 0) {
            QPen pen(color, part.strokeWidth, Qt::SolidLine, part.cap, part.join);
            painter.strokePath(part.path, pen);
        }
    }
    painter.restore();
}
