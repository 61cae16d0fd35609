// Back-office lists: scrolling 5,000 rows three rows at a time, the time of each frame (scroll and
// paint of the list), for the customer list (loaded page by page, with balances and badges) and the
// stock list (one answer), against a plain QListView of 5,000 text rows of the same height scrolled
// the same way. Goal: every frame within 16.7 ms (60 frames per second); printed as the median and
// the 95th percentile of three passes.
// Run: build/bench/bench_module_list
#include "core/api/vorn_api_client.h"
#include "core/util/json.h"
#include "pos/screens/modules/customer_list_view.h"
#include "pos/screens/modules/module_list_controller.h"
#include "pos/screens/modules/module_list_scaffold.h"
#include "pos/screens/modules/stock_query_view.h"
#include "ui/tokens/vorn_theme.h"

#include "bench_stats.h"
#include "scripted_server.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 5000;

// Three passes from top to bottom, three rows per frame.
std::vector<double> scrollFrames(QListView *list, int rowHeight)
{
    // Expects a positive rowHeight, since the loop advances by it. A list short enough to need no
    // scrolling has a maximum of 0 and adds no frames.
    QScrollBar *bar = list->verticalScrollBar();
    std::vector<double> frames;
    for (int pass = 0; pass < 3; ++pass) {
        bar->setValue(0);
        // Handles the pending layout and the jump back to the top now, so that neither is charged
        // to the first timed frame of the pass.
        QApplication::processEvents();
        for (int v = 0; v < bar->maximum(); v += 3 * rowHeight) {
            QElapsedTimer t;
            t.start();
            bar->setValue(v);
            // Moving the bar may only schedule a paint. Forcing it here makes each sample hold the
            // scroll and its painting, and keeps several steps from being merged into one paint.
            list->viewport()->repaint();
            frames.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    return frames;
}

// The ratio compares the medians only: 0.6 ms against 0.4 ms for the plain list prints 1.50.
// Neither vector may be empty, as both medians are needed.
void report(const char *what, const std::vector<double> &frames, const std::vector<double> &bare)
{
    std::printf("%s, %zu frames: median %.3f ms, 95th percentile %.3f ms (plain list %.3f / %.3f ms, ratio %.2f); "
                "goal <= 16.7 ms (60 fps)\n",
                what, frames.size(), median(frames), percentile(frames, 0.95), median(bare), percentile(bare, 0.95),
                median(frames) / median(bare));
}

QByteArray customerPage(int page)
{
    const int last = (kRows + ModuleListEndpoint::kPerPage - 1) / ModuleListEndpoint::kPerPage;
    const int first = (page - 1) * ModuleListEndpoint::kPerPage;
    Json rows = Json::array();
    for (int i = first; i < std::min(kRows, first + ModuleListEndpoint::kPerPage); ++i) {
        rows.push_back(Json{{"id", i + 1},
                            {"name", "客户" + std::to_string(i + 1) + " 科技园店会员"},
                            {"phone", "138" + std::to_string(10000000 + i)},
                            {"member_no", "M" + std::to_string(200000 + i)},
                            {"available_points", i % 900},
                            {"total_debt", i % 5 == 0 ? -120.5 : 35.0 * (i % 7)},
                            {"credit_limit", i % 4 == 0 ? 100 : 500}});
    }
    return vjson::dump(
        Json{{"data", {{"items", rows}, {"meta", {{"current_page", page}, {"last_page", last}, {"total", kRows}}}}}});
}

// Takes the row height of the list it is compared with, so both scroll by the same step. The model
// is declared before the view and so outlives it.
std::vector<double> bareFrames(int rowHeight)
{
    QStringList texts;
    for (int i = 0; i < kRows; ++i)
        texts << QStringLiteral("客户%1 科技园店会员 · 138%2").arg(i + 1).arg(10000000 + i);
    QStringListModel model(texts);
    QListView list;
    // Lets the view measure one item and assume the rest are alike, so that measuring 5,000 rows
    // does not weigh on the comparison.
    list.setUniformItemSizes(true);
    list.setModel(&model);
    list.setStyleSheet(QStringLiteral("QListView::item { height: %1px; }").arg(rowHeight));
    list.resize(1000, 700);
    list.show();
    QApplication::processEvents();
    return scrollFrames(&list, rowHeight);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VornTheme::install(VornTheme::light());

    ScriptedServer server;
    Json stock = Json::array();
    for (int i = 0; i < kRows; ++i)
        stock.push_back(Json{{"product_name", "商品" + std::to_string(i) + " 示例名称较长的一件"},
                             {"product_sku", "SKU" + std::to_string(100000 + i)},
                             {"warehouse_name", "科技园店仓"},
                             {"sale_price", 1.5 + i % 50},
                             {"quantity", std::to_string(i % 40)}});
    const QByteArray stockAnswer = vjson::dump(Json{{"data", stock}});
    server.setHandler([&stockAnswer](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        if (r.route == "/stock")
            return ScriptedReply::json(200, stockAnswer);
        if (r.route == "/customers") {
            const QString page = QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(QStringLiteral("page"));
            return ScriptedReply::json(200, customerPage(std::max(1, page.toInt())));
        }
        return std::nullopt;
    });
    VornApiClient api(server.baseUrl());

    CustomerListView customers(&api);
    customers.resize(1000, 760);
    customers.show();
    // The page asks for its first rows itself once events run: that request goes out first, so the
    // refresh awaited here is the newest one and the one whose rows count.
    QApplication::processEvents();
    QCoro::waitFor(customers.controller()->refresh());
    while (customers.controller()->hasMore())
        QCoro::waitFor(customers.controller()->loadMore());
    QApplication::processEvents();
    QListView *customerList = customers.scaffold()->listView();
    const int customerRow = customerList->sizeHintForRow(0);
    const std::vector<double> customerFrames = scrollFrames(customerList, customerRow);

    StockQueryView stockView(&api);
    stockView.resize(1000, 760);
    stockView.show();
    QApplication::processEvents();
    QCoro::waitFor(stockView.controller()->refresh());
    QApplication::processEvents();
    QListView *stockList = stockView.scaffold()->listView();
    const int stockRow = stockList->sizeHintForRow(0);
    const std::vector<double> stockFrames = scrollFrames(stockList, stockRow);

    if (customerList->model()->rowCount() < kRows || stockList->model()->rowCount() < kRows) {
        std::fprintf(stderr, "lists did not load %d rows (customers %d, stock %d)\n", kRows,
                     customerList->model()->rowCount(), stockList->model()->rowCount());
        return 1;
    }
    report("customers, 5,000 rows", customerFrames, bareFrames(customerRow));
    report("stock, 5,000 rows", stockFrames, bareFrames(stockRow));
    return 0;
}
