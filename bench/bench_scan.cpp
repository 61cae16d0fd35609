// Scan to line: a scanner's burst of 13 digits and Enter in the product panel's field, until the line
// is in the cart and the cart's list has painted it, against a bare by-code POST of the same code to
// the same loopback server (the round trip). Each round scans a new product, so every scan adds a
// line to a cart that grows to the number of rounds, as a long sale does. Medians of the rounds.
// Run: build/bench/bench_scan [rounds]
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "core/util/json.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/screens/sale/cart_panel.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/screens/sale/product_panel.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/sale/pos_cart.h"
#include "ui/tokens/vorn_theme.h"

#include "scripted_server.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Takes a copy, so the caller's order is kept, and needs at least one value. With an even count it
// gives the upper of the two middle values: for 60 rounds the one at index 30.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Thirteen digits for any i from 0 up, since the number after 69 has eleven: codeOf(7) is
// 6910000000007.
QString codeOf(int i)
{
    return QStringLiteral("69%1").arg(10000000000LL + i);
}

// The server's answer for a code, with product data derived from its last five digits:
// 6910000000002 gives id 2 + 1 = 3 and price 1 + 3 * 0.5 = 2.5. Ids repeat only after 100,000
// codes, so each scan of an ordinary run brings a product the cart does not hold yet.
QByteArray matchFor(const QByteArray &code)
{
    const int id = int(code.right(5).toInt()) + 1;
    return QStringLiteral(R"({"data":{"matched":true,"product":{"id":%1,"name":"商品 %1","barcode":"%2",)"
                          R"("unit":"件","retail_price":%3,"instock":50}}})")
        .arg(id)
        .arg(QString::fromLatin1(code))
        .arg(1 + id % 37 * 0.5)
        .toUtf8();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number reads as 0 and, like 1 or 2, is raised to 3 rounds.
    const int rounds = argc > 1 ? std::max(3, QString::fromLocal8Bit(argv[1]).toInt()) : 60;
    VornTheme::install(VornTheme::light());
    QTemporaryDir dir;

    ScriptedServer server;
    server.setHandler([](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        if (r.route == "/products/by-code") {
            const QByteArray code =
                QJsonDocument::fromJson(r.body).object().value(QStringLiteral("barcode")).toString().toLatin1();
            return ScriptedReply::json(200, matchFor(code));
        }
        if (r.route == "/products" || r.route == "/categories" || r.route == "/product-combos")
            return ScriptedReply::json(200, R"({"data":[]})");
        return std::nullopt;
    });

    AppScope scope(std::make_unique<Preferences>(dir.filePath(QStringLiteral("p.ini"))),
                   std::make_unique<MemoryCredentialStore>(), std::make_unique<VornApiClient>(server.baseUrl()));
    scope.setOfflineQueuePath(dir.filePath(QStringLiteral("q.db")));
    scope.setImageCachePath(dir.filePath(QStringLiteral("images")));
    // The keys are spaced by calls to advance(), not by real waiting. Declared before window, the
    // clock outlives the panel that is given its address.
    VornManualClock clock;

    QWidget window;
    window.resize(1280, 800);
    auto *row = new QHBoxLayout(&window);
    auto *panel = new ProductPanel(PosHome::productPanelParts(&scope), {}, &window);
    panel->setClock(&clock);
    auto *cartPanel = new CartPanel(scope.cart(), {}, &window);
    cartPanel->setFixedWidth(380);
    row->addWidget(panel, 1);
    row->addWidget(cartPanel);
    window.show();
    QCoro::waitFor(panel->refresh());
    QLineEdit *field = panel->searchField();

    std::vector<double> scanned, bare;
    for (int r = 0; r < rounds; ++r) {
        // Even codes are scanned and odd ones posted bare, in round 3 numbers 6 and 7, so no code
        // is asked for twice.
        const QString code = codeOf(2 * r);
        const qsizetype before = scope.cart()->lines().size();
        for (const QChar c : code) {
            clock.advance(std::chrono::milliseconds(8));
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        clock.advance(std::chrono::milliseconds(8));
        // Started after the last digit, so the figure covers Enter, the lookup, the new line and
        // its painting, and not the typing of the digits.
        QElapsedTimer t;
        t.start();
        QTest::keyClick(field, Qt::Key_Return);
        // The lookup is answered through the event loop, so events are processed here until the
        // line count has changed.
        while (scope.cart()->lines().size() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        cartPanel->lineView()->viewport()->repaint();
        scanned.push_back(double(t.nsecsElapsed()) / 1e6);

        Json body = Json::object();
        body["barcode"] = vjson::key(codeOf(2 * r + 1));
        t.restart();
        (void)QCoro::waitFor(scope.api()->post(QStringLiteral("/products/by-code"), body));
        bare.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // The difference of two medians, not the median of the differences by round; both requests are
    // timed in each round, so a lasting change in load touches both.
    const double shown = median(scanned), trip = median(bare);
    std::printf("scan to painted line, %d scans (cart grows to %d lines): %.2f ms; bare by-code round trip %.2f ms; "
                "the till's own share %.2f ms (goal <= 16 ms, one frame)\n",
                rounds, rounds, shown, trip, shown - trip);
    return 0;
}
