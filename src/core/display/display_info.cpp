/*
 * Converts a screen between the host's variant map and DisplayInfo, and gives it a label and a
 * hash. Reading falls back field by field, so one bad value does not cost the rest of the
 * description.
 */
#include "core/display/display_info.h"

#include <cmath>
#include <limits>

namespace {

QString textOr(const QVariantMap &map, const QString &key, const QString &fallback)
{
    const QVariant v = map.value(key);
    return v.isValid() && !v.isNull() ? v.toString() : fallback;
}

int intOr(const QVariantMap &map, const QString &key, int fallback)
{
    const QVariant v = map.value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Text that is no number, NaN and infinity all take the fallback; numeric text such as "1440"
    // is accepted.
    if (!v.isValid() || !ok || !std::isfinite(d))
        return fallback;
    // Truncated towards zero, held inside int's range.
    const double t = std::trunc(d);
    // Casting a double outside int's range is undefined behaviour, so the limits are returned
    // before the cast: 3e9 gives 2147483647, while 1439.9 simply becomes 1439.
    if (t >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(t);
}

} // namespace

DisplayInfo DisplayInfo::fromJson(const QVariantMap &map)
{
    DisplayInfo info;
    info.id = textOr(map, QStringLiteral("id"), QString());
    info.name = textOr(map, QStringLiteral("name"), QString());
    info.x = intOr(map, QStringLiteral("x"), 0);
    info.y = intOr(map, QStringLiteral("y"), 0);
    info.width = intOr(map, QStringLiteral("width"), 1920);
    info.height = intOr(map, QStringLiteral("height"), 1080);
    bool ok = false;
    const double scale = map.value(QStringLiteral("scale")).toDouble(&ok);
    // Only a missing, non-numeric or non-finite scale becomes 1.0.
    info.scale = ok && std::isfinite(scale) ? scale : 1.0;
    const QVariant primary = map.value(QStringLiteral("primary"));
    info.primary = primary.isValid() && primary.toBool();
    return info;
}

QVariantMap DisplayInfo::toJson() const
{
    return {
        {QStringLiteral("id"), id},       {QStringLiteral("name"), name},       {QStringLiteral("x"), x},
        {QStringLiteral("y"), y},         {QStringLiteral("width"), width},     {QStringLiteral("height"), height},
        {QStringLiteral("scale"), scale}, {QStringLiteral("primary"), primary},
    };
}

QString DisplayInfo::label() const
{
    QString text = (name.isEmpty() ? id : name) + QStringLiteral("（") + QString::number(width) + QStringLiteral("×") +
                   QString::number(height) + QStringLiteral("）");
    if (primary)
        text += QStringLiteral(" · 主屏");
    return text;
}

size_t qHash(const DisplayInfo &info, size_t seed)
{
    // Uses exactly the fields operator== compares. Adding width here alone would let two equal
    // screens hash differently and break lookups in a QHash or QSet.
    return qHashMulti(seed, info.id, info.x, info.y);
}
