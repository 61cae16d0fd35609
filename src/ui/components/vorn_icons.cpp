/*
 * Turns the icon names that screens use into tinted pixmaps and icons. A name is looked up in a
 * fixed table for the stem of its drawing, the drawing's paths are made on first use and kept, and
 * each pixmap is painted from them in one colour at one pixel size. Finished icons are kept as
 * well, so a repeated request paints nothing. An unknown name gives a transparent picture and a
 * warning instead of an error. The caches are plain static hashes without a lock, so calls belong
 * on the GUI thread, where QPixmap is used anyway.
 */
#include "ui/components/vorn_icons.h"

#include "ui/components/vorn_svg_icon.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>

namespace VornIcons {

namespace {

// Maps a screen's name to a file stem without its ".svg". Two names may share a stem ("member" and
// "memberCard" both give "card_membership"), so the mapping cannot be turned round. A name missing
// here is unknown to every function below, even if a drawing for it exists.
const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> map = {
        {QStringLiteral("pos"), QStringLiteral("point_of_sale")},
        {QStringLiteral("person"), QStringLiteral("person")},
        {QStringLiteral("lock"), QStringLiteral("lock")},
        {QStringLiteral("eye"), QStringLiteral("visibility")},
        {QStringLiteral("eyeOff"), QStringLiteral("visibility_off")},
        {QStringLiteral("server"), QStringLiteral("dns")},
        {QStringLiteral("success"), QStringLiteral("check_circle")},
        {QStringLiteral("error"), QStringLiteral("error")},
        {QStringLiteral("warning"), QStringLiteral("warning")},
        {QStringLiteral("info"), QStringLiteral("info")},
        {QStringLiteral("chevronRight"), QStringLiteral("chevron_right")},
        {QStringLiteral("add"), QStringLiteral("add")},
        {QStringLiteral("inbox"), QStringLiteral("inbox")},
        {QStringLiteral("search"), QStringLiteral("search")},
        {QStringLiteral("refresh"), QStringLiteral("refresh")},
        {QStringLiteral("close"), QStringLiteral("close")},
        {QStringLiteral("cloudOff"), QStringLiteral("cloud_off")},
        {QStringLiteral("block"), QStringLiteral("block")},
        {QStringLiteral("schedule"), QStringLiteral("schedule")},
        {QStringLiteral("back"), QStringLiteral("arrow_back")},
        {QStringLiteral("personAdd"), QStringLiteral("person_add")},
        {QStringLiteral("member"), QStringLiteral("card_membership")},
        {QStringLiteral("percent"), QStringLiteral("percent")},
        {QStringLiteral("pause"), QStringLiteral("pause")},
        {QStringLiteral("swap"), QStringLiteral("swap_horiz")},
        {QStringLiteral("menu"), QStringLiteral("menu")},
        {QStringLiteral("logout"), QStringLiteral("logout")},
        {QStringLiteral("store"), QStringLiteral("store")},
        {QStringLiteral("dropDown"), QStringLiteral("arrow_drop_down")},
        {QStringLiteral("cart"), QStringLiteral("shopping_cart")},
        {QStringLiteral("payments"), QStringLiteral("payments")},
        {QStringLiteral("box"), QStringLiteral("inventory_2")},
        {QStringLiteral("scanner"), QStringLiteral("barcode_scanner")},
        {QStringLiteral("gridView"), QStringLiteral("grid_view")},
        {QStringLiteral("listView"), QStringLiteral("view_list")},
        {QStringLiteral("offer"), QStringLiteral("sell")},
        {QStringLiteral("searchOff"), QStringLiteral("search_off")},
        {QStringLiteral("filterOff"), QStringLiteral("filter_alt_off")},
        {QStringLiteral("qrCode"), QStringLiteral("qr_code_2")},
        {QStringLiteral("delete"), QStringLiteral("delete")},
        {QStringLiteral("remove"), QStringLiteral("remove")},
        {QStringLiteral("checkBoxBlank"), QStringLiteral("check_box_outline_blank")},
        {QStringLiteral("undo"), QStringLiteral("undo")},
        {QStringLiteral("star"), QStringLiteral("star")},
        {QStringLiteral("personOff"), QStringLiteral("person_off")},
        {QStringLiteral("coupon"), QStringLiteral("confirmation_number")},
        {QStringLiteral("check"), QStringLiteral("check")},
        {QStringLiteral("memberCard"), QStringLiteral("card_membership")},
        {QStringLiteral("checkBox"), QStringLiteral("check_box-fill")},
        {QStringLiteral("numbers"), QStringLiteral("123")},
        {QStringLiteral("deselect"), QStringLiteral("deselect")},
        {QStringLiteral("people"), QStringLiteral("group")},
        {QStringLiteral("truck"), QStringLiteral("local_shipping")},
        {QStringLiteral("cartOff"), QStringLiteral("remove_shopping_cart")},
        {QStringLiteral("addBox"), QStringLiteral("add_box")},
        {QStringLiteral("editNote"), QStringLiteral("edit_note")},
        {QStringLiteral("playlistAdd"), QStringLiteral("playlist_add")},
        {QStringLiteral("alarm"), QStringLiteral("notification_important")},
        {QStringLiteral("play"), QStringLiteral("play_arrow")},
        {QStringLiteral("stop"), QStringLiteral("stop")},
        {QStringLiteral("receipt"), QStringLiteral("receipt_long")},
        {QStringLiteral("expandMore"), QStringLiteral("keyboard_arrow_down")},
    };
    return map;
}

// Each icon's paths made once from the data the build prepared; null when the name is unknown.
const std::optional<VornSvgIcon> &shape(const QString &name)
{
    // Unknown names are stored too, as an empty optional, so the table is searched once per name
    // whatever the outcome.
    static QHash<QString, std::optional<VornSvgIcon>> shapes;
    auto it = shapes.find(name);
    if (it == shapes.end()) {
        std::optional<VornSvgIcon> icon;
        // The iterator and the end come from two calls of table(); comparing them is valid because
        // both calls return the same static hash.
        if (const auto found = table().constFind(name); found != table().cend())
            icon = VornSvgIcon::prepared(*found);
        it = shapes.insert(name, icon);
    }
    // The reference points into the hash, and a later insert may move its entries: use it before
    // asking for another name, as pixmap() does.
    return *it;
}

} // namespace

QStringList names()
{
    // A QHash gives its keys in no fixed order; sorting makes the list the same on every run.
    QStringList list = table().keys();
    list.sort();
    return list;
}

bool has(const QString &name)
{
    return table().contains(name);
}

QString sourceFile(const QString &name)
{
    // Without this check an unknown name would come back as a bare ".svg", since value() gives an
    // empty string for a missing key. A known one such as "eye" gives "visibility.svg".
    if (!has(name))
        return {};
    return table().value(name) + QStringLiteral(".svg");
}

QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    // The size is in logical pixels, the pixmap in device pixels: 24 at a ratio of 1.5 makes 36 by
    // 36.
    const int px = qRound(size * devicePixelRatio);
    QPixmap out(px, px);
    // A new pixmap's contents are undefined, so it is cleared before painting; this is also the
    // blank picture an unknown name gets.
    out.fill(Qt::transparent);
    const std::optional<VornSvgIcon> &icon = shape(name);
    if (!icon) {
        qWarning("VornIcons: unknown icon %s", qPrintable(name));
        return out;
    }
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Painted while the pixmap's ratio is still 1, so the rectangle counts device pixels. With the
    // ratio set beforehand the painter would scale it again: 24 at 2.0 would be drawn 96 pixels
    // wide on a 48 pixel pixmap.
    icon->paint(p, QRectF(0, 0, px, px), color);
    p.end();
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QIcon icon(const QString &name, const QColor &color, int size)
{
    // One icon per name, colour and size for the life of the process. Screens set icons again on
    // every change (a cart line, a sale); a new QIcon each time would leave its pixmaps behind in
    // the style's pixmap cache under a key of its own, growing with every sale of a shift.
    static QHash<QString, QIcon> made;
    // Black "lock" at 24 on a plain screen gives "lock|#ff000000|24|1". HexArgb keeps the alpha,
    // so tints that differ only in opacity stay apart. The ratio belongs to the key because it
    // decides whether the sharper copy is made: after a change of ratio a new icon is built.
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') +
                        QString::number(size) + QLatin1Char('|') +
                        QString::number(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    if (const auto found = made.constFind(key); found != made.cend())
        return *found;
    QIcon result;
    result.addPixmap(pixmap(name, color, size, 1.0));
    // The sharper copy only when a screen can show it: most tills have none, and it costs four
    // times the drawing of the plain one (half of the login screen's icon work).
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1.0)
        result.addPixmap(pixmap(name, color, size, 2.0));
    // Blank icons of unknown names are kept too, so the warning is not repeated for the same key.
    // QIcon shares its data, so the kept copy and the returned one have the same pixmaps.
    made.insert(key, result);
    return result;
}

} // namespace VornIcons
