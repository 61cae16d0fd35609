#pragma once

#include <QHashFunctions>
#include <QString>
#include <QVariantMap>

// One screen as the host describes it. Missing keys take the defaults of a 1080p screen at the
// origin; texts take the value's text form, numbers are truncated to integers.
struct DisplayInfo {
    QString id;
    QString name;
    int x = 0;
    int y = 0;
    int width = 1920;
    int height = 1080;
    double scale = 1.0;
    bool primary = false;

    static DisplayInfo fromJson(const QVariantMap &map);
    QVariantMap toJson() const;

    // "Built-in（1440×900） · 主屏": the name (or the id), the size, and the primary mark.
    QString label() const;

    // The same screen: same id at the same place.
    friend bool operator==(const DisplayInfo &a, const DisplayInfo &b)
    {
        return a.id == b.id && a.x == b.x && a.y == b.y;
    }
};

size_t qHash(const DisplayInfo &info, size_t seed = 0);
