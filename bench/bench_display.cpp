// Customer display benchmarks, run by hand:
// - a change of a 100-line cart until the customer window has it on screen (the frame built, sent
//   through the event loop as JSON text, parsed, the list model reset and the window repainted),
//   against the 16 ms of one frame;
// - the memory the customer window adds to the process (resident size before opening it and after
//   it showed its first cart).
// Run: build/bench/bench_display (offscreen unless QT_QPA_PLATFORM says otherwise)
#include "pos/screens/app/desktop_window_manager.h"
#include "pos/screens/app/entry.h"
#include "pos/screens/display/customer_display_app.h"
#include "pos/screens/display/customer_display_screen.h"
#include "pos/screens/display/display_channel.h"
#include "pos/state/display/customer_display_bus.h"

#include <QApplication>
#include <QCoroTask>
#include <QFile>
#include <QMainWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes the number after "VmRSS:" (six characters, hence mid(6)), which the kernel gives in kB:
// "VmRSS: 51200 kB" becomes 50 MB. Returns 0 when the file cannot be opened or has no such line.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

CustomerDisplayFrame cartFrame(int lines, int round)
{
    CustomerDisplayFrame frame;
    frame.shopName = QStringLiteral("科技园店");
    for (int i = 0; i < lines; ++i) {
        const double amount = 3.5 + i + round;
        frame.totals.payable += amount;
        frame.lines << CustomerDisplayFrame::Line{QStringLiteral("商品 %1").arg(i), double(1 + (i % 3)), amount};
    }
    return frame;
}

// Runs the event loop until the condition holds or five seconds pass. It does not say which of the
// two happened, so callers that depend on the result check it afterwards.
void settleUntil(const std::function<bool()> &done)
{
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (!done() && Clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before QApplication is constructed, which is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QMainWindow till;
    till.resize(1280, 800);
    till.show();
    DesktopWindowManager windows;
    windows.setLauncher([](QMainWindow *window, QStringList arguments, std::shared_ptr<WindowManager> view) {
        AppServices services;
        services.windowManager = std::move(view);
        runApp(std::move(arguments), window, std::move(services));
    });
    auto view = windows.attachMain(&till);
    CustomerDisplayBus bus(view, nullptr);
    // The condition is never true, so this runs events for the full five seconds and lets start-up
    // work settle before the memory baseline is read.
    settleUntil([] { return false; });

    const double before = residentMb();
    bool opened = false;
    // The pointers are passed as parameters because those are copied into the coroutine's frame.
    // Captures would live in the temporary lambda, which is gone after this statement while open()
    // may still be waiting.
    [](CustomerDisplayBus *b, bool *o) -> QCoro::Task<> { *o = co_await b->open(); }(&bus, &opened);
    settleUntil([&] { return opened; });
    QWidget *customer = DisplayChannel::findCustomerWindow();
    if (!customer) {
        std::printf("the customer window did not open\n");
        return 1;
    }
    customer->resize(1920, 1080);
    settleUntil([&] { return customer->isVisible() && customer->findChild<CustomerDisplayScreen *>(); });
    auto *screen = customer->findChild<CustomerDisplayScreen *>();
    if (!screen) {
        std::printf("the customer screen did not start\n");
        return 1;
    }

    constexpr int kLines = 100;
    // Odd, so the median is one measured round: index 31 / 2 = 15 of the sorted times.
    constexpr int kRounds = 31;
    std::vector<double> ms;
    for (int round = 0; round < kRounds; ++round) {
        int resets = 0;
        auto connection = QObject::connect(screen->items(), &QAbstractItemModel::modelReset, [&] { ++resets; });
        const auto start = Clock::now();
        bus.push(cartFrame(kLines, round));
        settleUntil([&] { return resets > 0; });
        // repaint() paints before it returns, so the painting falls inside the measured time;
        // update() would only queue it.
        customer->repaint();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The slot refers to this round's counter, so it must be disconnected before the counter
        // goes out of scope.
        QObject::disconnect(connection);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms.at(ms.size() / 2);
    // Read after all rounds, so it also includes whatever the repeated frames left allocated.
    const double after = residentMb();
    std::printf("cart change (%d lines) to the customer window's screen: %.2f ms (median of %d); one frame 16 ms; "
                "ratio %.2f (goal <= 1)\n",
                kLines, median, kRounds, median / 16.0);
    std::printf("memory added by the customer window: %.1f MB (%.1f -> %.1f MB; goal <= 30 MB)\n", after - before,
                before, after);
    return 0;
}
