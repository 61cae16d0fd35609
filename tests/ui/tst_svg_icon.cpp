/*
 * Checks the icon kit against two yardsticks: the drawings of Qt's own SVG renderer and the icon
 * files in the source folder. SvgIconReader turns markup into path operations and points, and
 * VornSvgIcon::path() makes painter paths of them; the helpers here run the same two steps on test
 * data. The prepared icons are compared with a new reading of their files, so a stale or missing
 * one shows up. Smaller tables pin down which path data and markup the reader takes and which it
 * refuses.
 */
#include "svg_icon_reader.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_svg_icon.h"

#include <QDir>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

class TestSvgIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyIconDrawsAsTheSvgRendererDoes();
    void everyIconFileIsPrepared();
    void pathData_data();
    void pathData();
    void curvesReflectTheirControlPoints();
    void strokedIconKeepsItsPen();
    void notAnIcon();
    void markupTheReaderTakes_data();
    void markupTheReaderTakes();
    void sharpCopyOnlyForSharpScreens();
};

namespace {

// What the build read from the icon files: the source folder, not the till's resources.
QString sourceFile(const QString &name)
{
    return QDir(QStringLiteral(VORN_ICON_DIR)).filePath(VornIcons::sourceFile(name));
}

std::optional<SvgIconReader::Icon> readIcon(const QByteArray &svg)
{
    return SvgIconReader::read(std::string_view(svg.constData(), std::size_t(svg.size())));
}

// Path data read as the build reads it and drawn as the kit draws it.
std::optional<QPainterPath> drawn(const QString &data)
{
    // Needs a name of its own: the string_view below only borrows these bytes and would dangle on
    // a temporary.
    const QByteArray utf8 = data.toUtf8();
    const auto path = SvgIconReader::parsePath(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!path)
        return std::nullopt;
    return VornSvgIcon::path(path->ops.data(), qsizetype(path->ops.size()), path->points.data());
}

// The icon as Qt's SVG renderer draws it, tinted as the kit tints.
QImage reference(const QString &file, const QColor &color, int px)
{
    QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the icon draws nothing.
    out.fill(Qt::transparent);
    QSvgRenderer renderer(file);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p);
    // SourceIn keeps the alpha already drawn and replaces the colour, so the icon takes the tint
    // with its soft edges intact.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

} // namespace

void TestSvgIcon::everyIconDrawsAsTheSvgRendererDoes()
{
    const QColor color(0x33, 0x66, 0x99);
    const QStringList names = VornIcons::names();
    // A list that came back empty would let the loop pass without comparing anything.
    QVERIFY(names.size() > 50);
    for (const QString &name : names) {
        const QString file = sourceFile(name);
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
        for (const int px : {16, 20, 48}) {
            // A ratio of 1.0 keeps the pixmap at px by px real pixels, so it can be laid over the
            // reference one to one.
            const QImage ours =
                VornIcons::pixmap(name, color, px, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage theirs = reference(file, color, px);
            QCOMPARE(ours.size(), theirs.size());
            int worst = 0;
            qint64 total = 0;
            qint64 ink = 0;
            for (int y = 0; y < px; ++y) {
                for (int x = 0; x < px; ++x) {
                    // Alpha is enough: both images carry the same tint, so the coverage is what
                    // can differ.
                    const int a = qAlpha(ours.pixel(x, y));
                    const int b = qAlpha(theirs.pixel(x, y));
                    worst = std::max(worst, std::abs(a - b));
                    total += std::abs(a - b);
                    ink += b;
                }
            }
            // Two blank images would agree perfectly, so the reference must have drawn something.
            QVERIFY2(ink > 0, qPrintable(name));
            // The same shapes through the same rasteriser: at most a rounding step at an edge.
            QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1 at %2 px: %3").arg(name).arg(px).arg(worst)));
            // The check above bounds a single pixel, this one the whole picture: the differences
            // may add up to 1 % of the reference's alpha. With an ink of 20000, a total of 200
            // passes and 201 fails.
            QVERIFY2(total * 100 <= ink, qPrintable(QStringLiteral("%1 at %2 px").arg(name).arg(px)));
        }
    }
}

void TestSvgIcon::everyIconFileIsPrepared()
{
    const QDir folder(QStringLiteral(VORN_ICON_DIR));
    // entryList() sorts by rules of its own and QString's < compares UTF-16 units, so the names
    // are compared as UTF-8 bytes. In that order '_' comes after the digits and before the small
    // letters.
    const auto byteOrder = [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); };
    QStringList files;
    for (const QString &file : folder.entryList({QStringLiteral("*.svg")}, QDir::Files))
        files << file.chopped(4);
    std::sort(files.begin(), files.end(), byteOrder);
    QVERIFY(files.size() > 50);
    QStringList prepared;
    for (const VornSvgIcon::Prepared &icon : VornSvgIcon::preparedIcons())
        prepared << QLatin1String(icon.name);
    // In byte order, as the lookup expects.
    QCOMPARE(prepared, files);
    // Each found by its name, as the build read it.
    for (const QString &name : std::as_const(files)) {
        const std::optional<VornSvgIcon> icon = VornSvgIcon::prepared(name);
        QVERIFY2(icon, qPrintable(name));
        QFile svg(folder.filePath(name + QStringLiteral(".svg")));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        const std::optional<SvgIconReader::Icon> source = readIcon(svg.readAll());
        QVERIFY2(source, qPrintable(name));
        QCOMPARE(icon->viewBox(),
                 QRectF(source->viewBox[0], source->viewBox[1], source->viewBox[2], source->viewBox[3]));
        QCOMPARE(icon->parts().size(), qsizetype(source->parts.size()));
        for (qsizetype p = 0; p < icon->parts().size(); ++p) {
            const SvgIconReader::Path &path = source->parts[std::size_t(p)].path;
            // Both sides go through the same path() call, so a difference points to the stored
            // operations and points, not to the drawing.
            QCOMPARE(icon->parts()[p].path,
                     VornSvgIcon::path(path.ops.data(), qsizetype(path.ops.size()), path.points.data()));
        }
    }
    // Unknown, cut short and empty: the lookup must match whole names, so landing next to a
    // similar one in the sorted table is not enough.
    QVERIFY(!VornSvgIcon::prepared(u"no_such_icon"));
    QVERIFY(!VornSvgIcon::prepared(u"check_bo"));
    QVERIFY(!VornSvgIcon::prepared(u""));
}

void TestSvgIcon::pathData_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRectF>("bounds");
    // Goes from (1,2) to (11,2), down to (11,12) and back to (1,12), which makes a 10 by 10 box at
    // (1,2).
    QTest::newRow("absolute lines") << "M1 2L11 2V12H1Z" << true << QRectF(1, 2, 10, 10);
    QTest::newRow("relative, commas") << "m1,2 l10,0 v10 h-10 z" << true << QRectF(1, 2, 10, 10);
    QTest::newRow("moveto pairs are linetos") << "M0 0 10 0 10 10" << true << QRectF(0, 0, 10, 10);
    // Splits into 1e1, -2.5, .5 and .5, as a sign or a second dot starts a new number. The move
    // goes to (10, -2.5) and the second pair is a line to (0.5, 0.5), hence 9.5 wide and 3 high.
    QTest::newRow("signs and dots separate") << "M1e1-2.5.5.5" << true << QRectF(0.5, -2.5, 9.5, 3);
    QTest::newRow("negative packed") << "M-1-1h-2v-2" << true << QRectF(-3, -3, 2, 2);
    QTest::newRow("empty") << "" << false << QRectF();
    QTest::newRow("lone number") << "M10" << false << QRectF();
    QTest::newRow("no moveto first") << "L1 2" << false << QRectF();
    // Arcs are proper SVG but outside what this reader takes, so such data is refused whole and
    // not drawn with a piece left out.
    QTest::newRow("arc") << "M1 2A1 1 0 0 1 3 3" << false << QRectF();
    QTest::newRow("number after close") << "M1 2L3 4Z5 6" << false << QRectF();
    QTest::newRow("garbage") << "M1 2 L x" << false << QRectF();
}

void TestSvgIcon::pathData()
{
    QFETCH(QString, data);
    QFETCH(bool, valid);
    QFETCH(QRectF, bounds);
    const auto path = drawn(data);
    QCOMPARE(path.has_value(), valid);
    if (valid) {
        QCOMPARE(path->boundingRect(), bounds);
        // Winding is SVG's default, but a QPainterPath starts out as odd-even, so the kit has to
        // set it.
        QCOMPARE(path->fillRule(), Qt::WindingFill);
    }
}

void TestSvgIcon::curvesReflectTheirControlPoints()
{
    // T after q reflects the last control point about the current point; after a line it is the point.
    const auto quad = drawn(QStringLiteral("M0 0q10 10 20 0t20 0L50 0T60 0"));
    QVERIFY(quad);
    // The first curve has its control at (10,10) and ends at (20,0), so t mirrors the control to
    // (30,-10). After the line to (50,0) there is no control to mirror, and T uses (50,0) itself.
    QPainterPath expected;
    expected.moveTo(0, 0);
    expected.quadTo(10, 10, 20, 0);
    expected.quadTo(30, -10, 40, 0);
    expected.lineTo(50, 0);
    expected.quadTo(50, 0, 60, 0);
    expected.setFillRule(Qt::WindingFill);
    QCOMPARE(*quad, expected);
    // Likewise S after C.
    const auto cubic = drawn(QStringLiteral("M0 0C0 10 10 10 10 0S20 -10 20 0"));
    QVERIFY(cubic);
    // Mirroring (10,10) about (10,0) gives (10,-10), the first control of S. The numbers written
    // after S are its second control and its end.
    QPainterPath curve;
    curve.moveTo(0, 0);
    curve.cubicTo(0, 10, 10, 10, 10, 0);
    curve.cubicTo(10, -10, 20, -10, 20, 0);
    curve.setFillRule(Qt::WindingFill);
    QCOMPARE(*cubic, curve);
}

void TestSvgIcon::strokedIconKeepsItsPen()
{
    const auto icon = readIcon(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                               R"(<path d="M19 12H5" fill="none" stroke="#000" stroke-width="2" )"
                               R"(stroke-linecap="round" stroke-linejoin="round"/></svg>)");
    QVERIFY(icon);
    QCOMPARE(QRectF(icon->viewBox[0], icon->viewBox[1], icon->viewBox[2], icon->viewBox[3]), QRectF(0, 0, 24, 24));
    QCOMPARE(icon->parts.size(), 1u);
    const SvgIconReader::Part &part = icon->parts.front();
    QVERIFY(!part.filled);
    QCOMPARE(part.strokeWidth, 2.0);
    QVERIFY(part.cap == SvgIconReader::Cap::round);
    QVERIFY(part.join == SvgIconReader::Join::round);
    // The kit draws it with that pen: a stroked icon of the build's is the same.
    const std::optional<VornSvgIcon> back = VornSvgIcon::prepared(u"arrow_back");
    QVERIFY(back);
    QCOMPARE(back->parts().size(), 1);
    QVERIFY(!back->parts().first().filled);
    QCOMPARE(back->parts().first().strokeWidth, 2.0);
    QCOMPARE(back->parts().first().cap, Qt::RoundCap);
    QCOMPARE(back->parts().first().join, Qt::RoundJoin);
}

void TestSvgIcon::notAnIcon()
{
    QVERIFY(!readIcon("<svg viewBox=\"0 0 24 24\"></svg>"));                  // no path
    QVERIFY(!readIcon("<svg><path d=\"M0 0L1 1\"/></svg>"));                  // no view box
    QVERIFY(!readIcon("<svg viewBox=\"0 0 24\"><path d=\"M0 0\"/></svg>"));   // three numbers
    QVERIFY(!readIcon("<svg viewBox=\"0 0 0 24\"><path d=\"M0 0\"/></svg>")); // no width
    QVERIFY(!readIcon("<svg viewBox=\"0 0 24 24\"><path d=\"A\"/>"));         // bad data
    QVERIFY(!readIcon("<svg viewBox=\"0 0 24 24\"><path d=\"M0 0\">"));       // unclosed
    QVERIFY(!readIcon("not xml at all"));
    // An unknown name draws nothing and says so.
    QTest::ignoreMessage(QtWarningMsg, "VornIcons: unknown icon noSuchIcon");
    // The expected warning has to be announced before this call, and the test fails if it never
    // comes.
    const QImage blank = VornIcons::pixmap(QStringLiteral("noSuchIcon"), Qt::red, 16, 1.0).toImage();
    QCOMPARE(blank.size(), QSize(16, 16));
    QCOMPARE(qAlpha(blank.pixel(8, 8)), 0);
}

void TestSvgIcon::markupTheReaderTakes_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<bool>("read");
    const QByteArray path = R"(<path d="M0 0L24 24"/>)";
    // Puts markup around a good icon, so a row can fail only through what stands before or after
    // it.
    const auto wrap = [&path](const QByteArray &before, const QByteArray &after = {}) -> QByteArray {
        return before + R"(<svg viewBox="0 0 24 24">)" + path + "</svg>" + after;
    };
    QTest::newRow("plain") << wrap({}) << true;
    // The > inside the comment must not end it; only the full closing mark does.
    QTest::newRow("declaration and comment") << wrap(R"(<?xml version="1.0"?><!-- a > b -->)", "\n") << true;
    QTest::newRow("document type") << wrap(R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "x.dtd">)") << true;
    QTest::newRow("prefixed names") << QByteArray(R"(<s:svg xmlns:s="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                                                  R"(<s:path d="M0 0L1 1"/></s:svg>)")
                                    << true;
    QTest::newRow("single quotes, spaces")
        << QByteArray("<svg viewBox = '0 0 24 24' ><path d='M0 0L1 1' /></svg >") << true;
    // The decimal 32 and hexadecimal 20 references both mean a space, so the view box decodes to 0
    // 0 24 24.
    QTest::newRow("character references")
        << QByteArray(R"(<svg viewBox="0&#32;0&#x20;24 24"><path d="M0 0L1 1" fill="&quot;x&quot;"/></svg>)") << true;
    QTest::newRow("other elements and text")
        << QByteArray(R"(<svg viewBox="0 0 24 24"><title>a &amp; b</title><g><path d="M0 0L1 1"/></g></svg>)") << true;

    QTest::newRow("closed out of order") << QByteArray(R"(<svg viewBox="0 0 24 24"><g><path d="M0 0"/></svg></g>)")
                                         << false;
    QTest::newRow("stray closing tag") << wrap({}, "</svg>") << false;
    QTest::newRow("unquoted value") << QByteArray(R"(<svg viewBox=0><path d="M0 0"/></svg>)") << false;
    // The open quote runs on to the one after d=, so the view box swallows the start of the path
    // tag and what follows is no attribute.
    QTest::newRow("value without end") << QByteArray(R"(<svg viewBox="0 0 24 24><path d="M0 0"/></svg>)") << false;
    QTest::newRow("unknown entity") << QByteArray(R"(<svg viewBox="0 0 24 24"><path d="M0 0&x;"/></svg>)") << false;
    // Never closed, the comment takes in the whole icon behind it.
    QTest::newRow("comment without end") << wrap("<!-- ") << false;
    QTest::newRow("document type with declarations") << wrap("<!DOCTYPE svg [<!ENTITY x \"y\">]>") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestSvgIcon::markupTheReaderTakes()
{
    QFETCH(QByteArray, svg);
    QFETCH(bool, read);
    const std::optional<SvgIconReader::Icon> icon = readIcon(svg);
    QCOMPARE(bool(icon), read);
    // The good rows share one view box and hold one path each, so the same check fits them all. A
    // new good row has to keep to that.
    if (icon) {
        QCOMPARE(QRectF(icon->viewBox[0], icon->viewBox[1], icon->viewBox[2], icon->viewBox[3]), QRectF(0, 0, 24, 24));
        QCOMPARE(icon->parts.size(), 1u);
    }
}

void TestSvgIcon::sharpCopyOnlyForSharpScreens()
{
    const QIcon icon = VornIcons::icon(QStringLiteral("add"), Qt::black, 20);
    const QPixmap shown = icon.pixmap(QSize(20, 20));
    QCOMPARE(shown.deviceIndependentSize(), QSizeF(20, 20));
    QVERIFY(!shown.toImage().isNull());
    // Which branch runs depends on the screen of the machine: above a ratio of 1 the icon must
    // hold two sizes, otherwise just the 20 px one.
    if (qGuiApp->devicePixelRatio() > 1.0)
        QVERIFY(icon.availableSizes().size() == 2);
    else
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(20, 20)}); // no 40 px copy nobody sees
}

QTEST_MAIN(TestSvgIcon)
#include "tst_svg_icon.moc"
