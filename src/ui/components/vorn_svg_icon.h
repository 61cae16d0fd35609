#pragma once

#include "ui/components/vorn_icon_ops.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QStringView>

#include <optional>
#include <span>

class QPainter;

// The kit's icons are one-colour SVG files made of <path> elements (filled, or stroked with round
// ends). The build reads them (tools/icon_compiler) into the drawing data below, so an icon costs
// neither the SVG module nor reading or parsing any file: the login screen's icons are drawn
// before anything else is loaded.
class VornSvgIcon {
public:
    // One <path> of a file as the build wrote it: its commands, every point absolute (x, y pairs in
    // command order, vornIconOpPoints each), and how it is painted.
    struct PreparedPart {
        const VornIconOp *ops;
        int opCount;
        const double *points;
        bool filled;
        // Stroke width in view-box units; 0 when the part is not stroked.
        double strokeWidth;
        Qt::PenCapStyle cap;
        Qt::PenJoinStyle join;
    };
    struct Prepared {
        // The file's name without ".svg".
        const char *name;
        double viewBox[4]; // x, y, width, height
        const PreparedPart *parts;
        int partCount;
    };

    struct Part {
        QPainterPath path;
        bool filled = true;
        qreal strokeWidth = 0;
        Qt::PenCapStyle cap = Qt::FlatCap;
        Qt::PenJoinStyle join = Qt::MiterJoin;
    };

    // Every file under assets/icons, by name in byte order (written by the build).
    static std::span<const Prepared> preparedIcons();
    // The icon prepared from the file of that name (without ".svg"); null when there is none.
    static std::optional<VornSvgIcon> prepared(QStringView name);
    // The path that commands and their points draw, filled by SVG's default rule (nonzero).
    static QPainterPath path(const VornIconOp *ops, qsizetype count, const double *points);

    const QRectF &viewBox() const { return _viewBox; }
    const QList<Part> &parts() const { return _parts; }

    // Draws the icon scaled from its view box onto target, in one colour.
    void paint(QPainter &painter, const QRectF &target, const QColor &color) const;

private:
    QRectF _viewBox;
    QList<Part> _parts;
};
