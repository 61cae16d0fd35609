#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QStringView>

#include <optional>

class QPainter;

// The kit's icons are one-colour SVG files made of <path> elements (filled, or stroked with round
// ends). This reads and draws exactly that much, so an icon costs neither the SVG module nor a
// general XML reader: the login screen's icons are drawn before anything else is loaded.
class VornSvgIcon {
public:
    struct Part {
        QPainterPath path;
        bool filled = true;
        // Stroke width in view-box units; 0 when the part is not stroked.
        qreal strokeWidth = 0;
        Qt::PenCapStyle cap = Qt::FlatCap;
        Qt::PenJoinStyle join = Qt::MiterJoin;
    };

    // Null when the file is not such an icon (no view box, no path, path data it cannot read).
    static std::optional<VornSvgIcon> read(const QByteArray &svg);
    // SVG path data (M L H V C S Q T Z, absolute and relative); null when malformed or when it uses
    // a command outside that set (arcs).
    static std::optional<QPainterPath> parsePath(QStringView data);

    const QRectF &viewBox() const { return _viewBox; }
    const QList<Part> &parts() const { return _parts; }

    // Draws the icon scaled from its view box onto target, in one colour.
    void paint(QPainter &painter, const QRectF &target, const QColor &color) const;

private:
    QRectF _viewBox;
    QList<Part> _parts;
};
