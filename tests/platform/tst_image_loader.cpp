/*
 * Runs ImageLoader against scripted local servers and counts the requests they receive. The tests
 * follow an address through the loader: it is resolved against the server's base URL, fetched with
 * a limited number of redirects, decoded, scaled and kept, or remembered as failed. Request counts
 * matter as much as the pictures, because they show that repeated or simultaneous loads share one
 * download. The loaders use separate folders under one temporary directory, so a picture stored by
 * one test cannot answer another.
 */
#include "platform/image_loader.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using testing::await;

namespace {

const QByteArray kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\" "
                        "viewBox=\"0 0 64 48\"><rect width=\"64\" height=\"48\" fill=\"blue\"/></svg>";

// Encodes a plain red picture in memory. The fill is needed because a new QImage starts with
// undefined pixels.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A delay above 0 holds the reply back, which keeps a download in flight while a test does
// something else.
ScriptedReply picture(const QByteArray &body, const QByteArray &type, int delayMs = 0)
{
    ScriptedReply r;
    r.body = body;
    r.headers = {{"Content-Type", type}};
    r.delayMs = delayMs;
    return r;
}

// Starts both loads before waiting for either, so the second is asked for while the first is still
// running. The addresses are taken by value because a coroutine can outlive the caller's
// arguments; the loader is a plain pointer and must live until the task ends.
QCoro::Task<QList<ImageLoader::Result>> both(ImageLoader *loader, QString a, QString b)
{
    auto first = loader->load(a);
    auto second = loader->load(b);
    QList<ImageLoader::Result> out;
    out << co_await std::move(first);
    out << co_await std::move(second);
    co_return out;
}

} // namespace

class TestImageLoader final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolve_data();
    void resolve();
    void loadsOnceAndKeeps();
    void sharesOneDownload();
    void failures_data();
    void failures();
    void redirects_data();
    void redirects();

private:
    // Removed from disk, with the loaders' folders in it, when the test object is destroyed.
    QTemporaryDir _dir;
};

// A path replaces the whole path of the base URL instead of being appended, so /api is not doubled
// and the /shop prefix disappears. Absolute http and https addresses pass through, while other
// schemes are refused.
void TestImageLoader::resolve_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("resolved"); // empty: unusable
    const QString api = QStringLiteral("http://127.0.0.1:8787/api");
    QTest::newRow("server path") << api << "/api/thumbs/1.svg"
                                 << "http://127.0.0.1:8787/api/thumbs/1.svg";
    QTest::newRow("query kept") << api << "/api/thumbs/1.svg?v=2"
                                << "http://127.0.0.1:8787/api/thumbs/1.svg?v=2";
    // Without a leading slash the path still starts at the server's root, not below /api.
    QTest::newRow("no leading slash") << api << "thumbs/1.svg"
                                      << "http://127.0.0.1:8787/thumbs/1.svg";
    QTest::newRow("absolute kept") << api << "https://cdn.example.com/a.png"
                                   << "https://cdn.example.com/a.png";
    QTest::newRow("https origin without port") << "https://pos.example.com/shop/api"
                                               << "/api/t.png"
                                               << "https://pos.example.com/api/t.png";
    QTest::newRow("local file refused") << api << "file:///etc/passwd"
                                        << "";
    QTest::newRow("other scheme refused") << api << "ftp://x/y.png"
                                          << "";
    QTest::newRow("blank") << api << "  "
                           << "";
    QTest::newRow("relative without a server") << ""
                                               << "/api/thumbs/1.svg"
                                               << "";
}

void TestImageLoader::resolve()
{
    QFETCH(QString, base);
    QFETCH(QString, url);
    QFETCH(QString, resolved);
    ImageLoader loader(_dir.filePath(QStringLiteral("r")));
    loader.setServerBaseUrl(base);
    // An unusable address resolves to an empty QUrl, whose text is empty, matching the blank
    // column.
    QCOMPARE(loader.resolve(url).toString(), resolved);
}

void TestImageLoader::loadsOnceAndKeeps()
{
    // Declared before the loader, so it is destroyed after it. Scripted paths leave out /api
    // because that is already part of baseUrl().
    ScriptedServer server;
    server.on("GET", "/thumbs/1.svg", picture(kSvg, "image/svg+xml"));
    server.on("GET", "/thumbs/2.png", picture(png(900, 300), "image/png"));
    ImageLoader loader(_dir.filePath(QStringLiteral("a")));
    loader.setServerBaseUrl(server.baseUrl());
    const QString svg = QStringLiteral("/api/thumbs/1.svg");

    QCOMPARE(loader.state(svg), ImageLoader::State::none);
    const ImageLoader::Result first = await(loader.load(svg));
    QVERIFY2(first.ok(), qPrintable(first.error));
    QCOMPARE(first.image.size(), QSize(64, 48));
    QCOMPARE(loader.state(svg), ImageLoader::State::ready);
    const ImageLoader::Result again = await(loader.load(svg));
    QVERIFY(again.ok());
    // Still 1 after two loads: the second was answered from what the loader kept.
    QCOMPARE(server.countOf("GET", "/thumbs/1.svg"), 1);

    // A large picture is scaled down while it is decoded.
    const ImageLoader::Result big = await(loader.load(QStringLiteral("/api/thumbs/2.png")));
    QVERIFY(big.ok());
    // The sides keep their 3:1 ratio: the 900 is cut to kMaxSide and the 300 to a third of that.
    QCOMPARE(big.image.size(), QSize(ImageLoader::kMaxSide, ImageLoader::kMaxSide / 3));
}

void TestImageLoader::sharesOneDownload()
{
    ScriptedServer server;
    // The 150 ms delay keeps the first download open while the second load arrives.
    server.on("GET", "/thumbs/3.png", picture(png(20, 20), "image/png", 150));
    ImageLoader loader(_dir.filePath(QStringLiteral("b")));
    loader.setServerBaseUrl(server.baseUrl());
    const QString rel = QStringLiteral("/api/thumbs/3.png");
    const QString abs = server.baseUrl() + QStringLiteral("/thumbs/3.png");
    // Sharing works by key, so the relative and the absolute spelling of one address must give the
    // same key.
    QCOMPARE(loader.key(rel), loader.key(abs));
    const QList<ImageLoader::Result> results = await(both(&loader, rel, abs));
    QVERIFY(results[0].ok() && results[1].ok());
    QCOMPARE(server.countOf("GET", "/thumbs/3.png"), 1);
    QCOMPARE(loader.downloadsStarted(), 1);
}

// Four ways to fail: an error status, a good status with the wrong type, the right type with bytes
// that do not decode, and a connection cut before any answer. Body and type are unused when drop
// is set.
void TestImageLoader::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("drop");
    QTest::newRow("not found") << 404 << QByteArray("nope") << QByteArray("text/plain") << false;
    QTest::newRow("JSON instead of a picture")
        << 200 << QByteArray(R"({"data":[]})") << QByteArray("application/json") << false;
    QTest::newRow("picture type, broken bytes")
        << 200 << QByteArray("\x89PNG garbage") << QByteArray("image/png") << false;
    QTest::newRow("connection dropped") << 200 << QByteArray() << QByteArray() << true;
}

void TestImageLoader::failures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, type);
    QFETCH(bool, drop);
    ScriptedServer server;
    ScriptedReply reply = drop ? ScriptedReply::dropped() : picture(body, type);
    reply.status = status;
    server.on("GET", "/thumbs/bad", reply);
    // The row's tag is part of the folder name, so each row starts with an empty store.
    ImageLoader loader(_dir.filePath(QStringLiteral("c") + QString::fromUtf8(QTest::currentDataTag())));
    loader.setServerBaseUrl(server.baseUrl());
    const QString url = QStringLiteral("/api/thumbs/bad");
    const ImageLoader::Result result = await(loader.load(url));
    QVERIFY(!result.ok());
    QVERIFY(!result.error.isEmpty());
    // The failure is remembered under the address, which is what makes the request() below do
    // nothing.
    QCOMPARE(loader.state(url), ImageLoader::State::failed);
    // A failed picture is not fetched again for every repaint.
    loader.request(url);
    QCOMPARE(loader.downloadsStarted(), 1);

    // Refused before any network work: the load reports an error, yet the count of started
    // downloads stays at 1.
    const ImageLoader::Result local = await(loader.load(QStringLiteral("file:///etc/hostname")));
    QVERIFY(!local.ok());
    QCOMPARE(loader.downloadsStarted(), 1);
}

// The limit lies between three redirects, which load, and four, which do not. A loop gives the
// same message as too many hops, while a redirect to a file or another scheme has its own.
void TestImageLoader::redirects_data()
{
    QTest::addColumn<int>("hops");          // redirects before the picture; -1: a loop
    QTest::addColumn<QByteArray>("target"); // where the last redirect points, when not the picture
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("says");

    QTest::newRow("one hop to another server") << 1 << QByteArray() << true << QString();
    QTest::newRow("three hops") << 3 << QByteArray() << true << QString();
    QTest::newRow("four hops") << 4 << QByteArray() << false << QStringLiteral("图片地址转向次数过多");
    QTest::newRow("loop") << -1 << QByteArray() << false << QStringLiteral("图片地址转向次数过多");
    QTest::newRow("to a local file") << 1 << QByteArray("file:///etc/hostname") << false
                                     << QStringLiteral("图片地址转向了不支持的地址");
    QTest::newRow("to another scheme") << 1 << QByteArray("ftp://127.0.0.1/a.png") << false
                                       << QStringLiteral("图片地址转向了不支持的地址");
}

void TestImageLoader::redirects()
{
    QFETCH(int, hops);
    QFETCH(QByteArray, target);
    QFETCH(bool, loads);
    QFETCH(QString, says);

    // One server hands out redirects and the other holds the picture, so the last hop also crosses
    // to another origin.
    ScriptedServer server;
    ScriptedServer cdn;
    cdn.on("GET", "/pics/1.png", picture(png(20, 20), "image/png"));
    // From here on this variable hides the helper function picture(), so the scripted reply above
    // has to be set up first.
    const QByteArray picture = cdn.baseUrl().toUtf8() + "/pics/1.png";
    if (hops < 0) {
        // The address redirects to itself, so without a limit the loader would never finish.
        server.on("GET", "/thumbs/r0", ScriptedReply::redirect(302, server.baseUrl().toUtf8() + "/thumbs/r0"));
    } else {
        for (int i = 0; i < hops; ++i) {
            // For three hops the chain is r0 to r1, r1 to r2, and r2 to the picture. The last step
            // goes to the target instead when the row names one. Statuses alternate between 307
            // and 301, so both kinds must be followed.
            const QByteArray next = i + 1 < hops ? server.baseUrl().toUtf8() + "/thumbs/r" + QByteArray::number(i + 1)
                                                 : (target.isEmpty() ? picture : target);
            server.on("GET", "/thumbs/r" + QByteArray::number(i), ScriptedReply::redirect(i % 2 ? 301 : 307, next));
        }
    }
    ImageLoader loader(_dir.filePath(QStringLiteral("d") + QString::fromUtf8(QTest::currentDataTag())));
    loader.setServerBaseUrl(server.baseUrl());
    const ImageLoader::Result result = await(loader.load(QStringLiteral("/api/thumbs/r0")));
    QCOMPARE(result.ok(), loads);
    if (!loads)
        QCOMPARE(result.error, says);
    // Refused rows must not reach the picture at all; with four hops the loader stops before the
    // request that would have fetched it.
    QCOMPARE(cdn.countOf("GET", "/pics/1.png"), loads ? 1 : 0);
    // A loop ends after a few fetches, not fifty.
    QVERIFY(server.requests().size() <= 4);
}

QTEST_MAIN(TestImageLoader)
#include "tst_image_loader.moc"
