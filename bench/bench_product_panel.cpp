// Product panel benchmarks, medians of several rounds:
// - the first paint of 60 cards with thumbnails after the product list's answer: a refresh plus the
//   paint that follows, minus a bare GET of the same answer from the same loopback server (the
//   round trip), against the 16 ms of one frame;
// - scrolling a 2,000-product table three rows at a time: the time of each frame (scroll and paint).
// Run: build/bench/bench_product_panel
#include "core/api/vorn_api_client.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/screens/sale/product_panel.h"
#include "pos/state/app/app_scope.h"
#include "ui/tokens/vorn_theme.h"

#include "bench_stats.h"
#include "scripted_server.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Rounds of the first-paint measurement alone; the table scroll further down makes three passes of
// its own.
constexpr int kRounds = 9;

// The answer body for count products with ids from 1 up, every value derived from i so that each
// run sends the same bytes. For i = 100 the barcode is 691000000100, the price 1 + 3 * 0.5 = 2.5,
// the stock 1 and the thumbnail 4.svg; a count of 0 gives an empty data array.
QByteArray products(int count)
{
    QByteArray out = "{\"data\":[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            out += ',';
        // Each arg() fills the lowest marker left, in all places where it stands, so the calls
        // must follow the marker order; %1 goes into both id and name.
        out += QStringLiteral(R"({"id":%1,"name":"商品 %1 号 示例名称较长的一件","barcode":"69%2","unit":"件",)"
                              R"("retail_price":%3,"instock":%4,"image_url":"/api/thumbs/%5.svg"})")
                   .arg(i)
                   .arg(1000000000 + i)
                   .arg(1 + (i % 97) * 0.5)
                   .arg(i % 9)
                   .arg(i % 12)
                   .toUtf8();
    }
    return out + "]}";
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform plugin is picked when QApplication is built, so the default has to be set
    // before that; a value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VornTheme::install(VornTheme::light());
    QTemporaryDir dir;

    ScriptedServer server;
    ScriptedReply svg;
    svg.body =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96"><rect width="96" height="96" rx="12"/></svg>)";
    svg.headers = {{"Content-Type", "image/svg+xml"}};
    // Twelve thumbnails, 0.svg to 11.svg, to match the i % 12 in products(); a larger modulus
    // there would ask for images not registered here.
    for (int i = 0; i < 12; ++i)
        server.on("GET", QByteArray("/thumbs/") + QByteArray::number(i) + ".svg", svg);
    server.on("GET", "/categories", ScriptedReply::json(200, R"({"data":[]})"));
    server.on("GET", "/product-combos", ScriptedReply::json(200, R"({"data":[]})"));
    QByteArray answer = products(60);
    // The handler holds answer by reference, so assigning the 2,000 products to it later changes
    // what /products returns without a new handler.
    server.setHandler([&answer](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        if (r.route == "/products")
            return ScriptedReply::json(200, answer);
        return std::nullopt;
    });

    AppScope scope(std::make_unique<Preferences>(dir.filePath(QStringLiteral("p.ini"))),
                   std::make_unique<MemoryCredentialStore>(), std::make_unique<VornApiClient>(server.baseUrl()));
    QWidget window;
    window.resize(1000, 720);
    auto *panel = new ProductPanel(PosHome::productPanelParts(&scope), {}, &window);
    panel->resize(window.size());
    window.show();
    wait(panel->refresh());
    auto *grid = panel->findChild<QListView *>(QStringLiteral("productGrid"));

    // First paint of 60 cards after the answer.
    std::vector<double> withPaint, bare;
    for (int r = 0; r < kRounds; ++r) {
        QElapsedTimer t;
        t.start();
        (void)wait(scope.api()->get(QStringLiteral("/products"), {{QStringLiteral("search"), QString()}}));
        bare.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        wait(panel->refresh());
        // repaint() paints before it returns, whereas update() would only queue a paint event and
        // leave it outside the measured time.
        grid->viewport()->repaint();
        withPaint.push_back(t.nsecsElapsed() / 1e6);
    }
    const double trip = median(bare);
    const double shown = median(withPaint);
    std::printf("60 cards: answer to first paint %.2f ms over the round trip (%.2f ms with it, round trip %.2f ms); "
                "goal <= 16 ms\n",
                shown - trip, shown, trip);

    // Scrolling a 2,000-product table.
    answer = products(2000);
    wait(panel->refresh());
    panel->setTableMode(true);
    auto *table = panel->findChild<QTableView *>(QStringLiteral("productTable"));
    QApplication::processEvents();
    QScrollBar *bar = table->verticalScrollBar();
    std::vector<double> frames;
    for (int r = 0; r < 3; ++r) {
        bar->setValue(0);
        // Steps of 132 as long as v is below the maximum: a maximum of 1,000 gives the values 0 to
        // 924, eight frames, and a maximum of 0 gives none.
        for (int v = 0; v < bar->maximum(); v += 3 * 44) {
            QElapsedTimer t;
            t.start();
            bar->setValue(v);
            table->viewport()->repaint();
            frames.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::printf("2,000-row table, %zu frames: median %.3f ms, 95th percentile %.3f ms; goal <= 16.7 ms (60 fps)\n",
                frames.size(), median(frames), percentile(frames, 0.95));
    return 0;
}
