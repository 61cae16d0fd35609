// Checkout benchmarks, medians of several rounds:
// - from "确认收款" to the sale accepted (the moment the dialog closes) for a cash sale, against
//   the bare back-office round trip of the same checkout and one durable write of the queue; the
//   in-process demo back office on loopback, its database in a temporary folder;
// - from a sale record with 100 lines to the receipt bytes handed to the printer, against the
//   5 ms budget.
// Run: build/bench/bench_checkout
#include "backoffice.h"
#include "core/api/vorn_api_client.h"
#include "core/printing/printer_endpoint.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/state/checkout/pos_checkout_flow.h"
#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/printing/pos_receipt_data.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// An odd count, so that after sorting one round stands exactly in the middle: index 7 / 2 = 3,
// with three rounds on either side.
constexpr int kRounds = 7;

// Times kRounds rounds and takes each round's mean per call, then the median of those means, so
// one slow round does not move the figure. With callsPerRound = 20 the operation runs 7 × 20 = 140
// times, and whatever it changes stays changed between calls.
template <typename Op>
double medianMicros(int callsPerRound, Op op)
{
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < callsPerRound; ++i)
            op();
        rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / callsPerRound);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

// Price 10 and quantity 2 come to 20, the amount the bare request and the queue write below also
// use, so the three figures are for the same sale.
CartLine line(qint64 id)
{
    CartLine l;
    l.productId = id;
    l.name = QStringLiteral("商品");
    l.price = 10;
    l.quantity = 2;
    return l;
}

// The amounts agree with each other: 100 lines of 3 × 2.5 = 7.5 give the subtotal 750, and 750 -
// 12.5 - 0.5 = 737 is the total. Keep them in step when changing the number of lines.
Json hundredLineSale()
{
    Json items = Json::array();
    for (int i = 0; i < 100; ++i)
        items.push_back(Json{{"product_id", i + 1},
                             {"name", "农夫山泉 饮用天然水 550ml 第" + std::to_string(i + 1) + "款"},
                             {"spec", "常温 / 整箱"},
                             {"unit", "瓶"},
                             {"quantity", 3},
                             {"price", 2.5},
                             {"amount", 7.5}});
    return Json{{"order_no", "XS2026121600001"},
                {"created_at", "2026-12-16 10:00:00"},
                {"cashier_name", "王小明"},
                {"customer_name", "吴艳"},
                {"items", items},
                {"subtotal", 750.0},
                {"discount_amount", 12.5},
                {"round_off", 0.5},
                {"total_amount", 737.0},
                {"paid_amount", 800.0},
                {"payments", {{{"method", "cash"}, {"method_name", "现金"}, {"amount", 800.0}}}},
                {"remark", "少冰"}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the back office and the queue, whose files live in it: locals are destroyed
    // in reverse order, so the folder is removed last.
    QTemporaryDir dir;
    Backoffice::Options options;
    options.dataDir = dir.filePath(QStringLiteral("office"));
    options.seedFile = QStringLiteral(VORN_SEED_FILE);
    Backoffice office(options);
    QString error;
    // Port 0 lets the system pick a free port; office.port() gives the real one for the client's
    // base address.
    if (!office.open(&error) || !office.listen(QStringLiteral("127.0.0.1"), 0)) {
        std::fprintf(stderr, "back office: %s\n", qPrintable(error));
        return 1;
    }
    VornApiClient api(QStringLiteral("http://127.0.0.1:%1/api").arg(office.port()));
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    MemoryCredentialStore creds;
    VornSession session(&api, &prefs, &creds);
    // waitFor runs an event loop until the task is done, so events on this thread are still
    // handled during the wait.
    if (!QCoro::waitFor(session.login(QStringLiteral("cashier"), QStringLiteral("demo1234")))) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    PosOfflineQueue queue(&api, dir.filePath(QStringLiteral("queue.db")));
    PosCart cart;
    PosPaymentLedger ledger(&queue);
    PosSaleSession till(&cart, &queue, &ledger, &api);
    PosPayConfig config(&api);

    // Shared by the next two measurements and never reset, so no order number repeats: the round
    // trips use 1 to 140, the queue writes 141 to 280.
    int n = 0;
    const double roundTrip = medianMicros(20, [&] {
        const Json body = {{"payment_method", "cash"},
                           {"items", {{{"product_id", 2}, {"quantity", 2}, {"unit_price", 10}}}},
                           {"received_amount", 20},
                           {"client_order_no", "BENCH-RT-" + std::to_string(++n)}};
        QCoro::waitFor(api.post(QStringLiteral("/pos/checkout"), body));
    });
    const double durableWrite = medianMicros(20, [&] {
        QCoro::waitFor(queue.enqueueSale(QStringLiteral("BENCH-Q-%1").arg(++n), Json{{"n", n}}, 20));
    });
    // Adding the line and building a new flow happen inside the timed call, so the figure covers
    // them as well as confirm() itself.
    const double confirm = medianMicros(20, [&] {
        cart.add(line(2));
        PosCheckoutFlow flow(&till, &config, &VornClock::system(), {});
        QCoro::waitFor(flow.confirm());
    });
    std::printf("confirm to accepted, cash sale:   %8.0f us\n", confirm);
    std::printf("back-office round trip:           %8.0f us\n", roundTrip);
    std::printf("one durable queue write:          %8.0f us\n", durableWrite);
    // Negative when confirming takes less time than the two steps one after the other: 1000 us
    // against 900 + 300 prints -200.
    std::printf("confirm - (round trip + write):   %8.0f us (at most 0 is the goal)\n",
                confirm - roundTrip - durableWrite);

    // Built once outside the timed call, so building the JSON record is not charged to the
    // receipt.
    const Json sale = hundredLineSale();
    const PrinterEndpoint endpoint = [] {
        PrinterEndpoint e;
        e.host = QStringLiteral("127.0.0.1");
        e.paperWidth = 48;
        return e;
    }();
    // Kept outside the lambda so that the size of the last receipt can be printed after the
    // rounds.
    QByteArray bytes;
    const double receipt = medianMicros(50, [&] {
        // Both halves are timed: reading the JSON record into receipt data, then laying that out
        // as printer bytes.
        const RetailReceiptData data =
            PosReceiptData::fromSale(sale, 1, QStringLiteral("科技园店"), QDateTime::currentDateTime());
        bytes = buildRetailReceipt(data, endpoint);
    });
    std::printf("100-line record to receipt bytes: %8.0f us (budget 5000 us, %lld bytes)\n", receipt,
                static_cast<long long>(bytes.size()));
    return 0;
}
