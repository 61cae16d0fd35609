#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The one place that maps the names screens use to the Material Symbols icons under assets/icons,
// which the build turns into drawing data (VornSvgIcon). Icons are monochrome and tinted at render
// time.
namespace VornIcons {

// Names known to the kit, e.g. "pos", "person", "lock".
QStringList names();
bool has(const QString &name);
// The SVG file under assets/icons the icon was prepared from, e.g. "lock.svg"; empty for an unknown
// name.
QString sourceFile(const QString &name);

QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &name, const QColor &color, int size = 24);

} // namespace VornIcons
