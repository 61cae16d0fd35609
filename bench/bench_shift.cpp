// A shift at the counter: 1,000 cash sales through the real home screen (offscreen), each two scans,
// F8, the amount received, "确认收款", and the receipt printed to a network printer on loopback,
// against the in-process demo back office. Reports how much the process grew over sales 101-1000
// (the first hundred warm the caches) and whether a sale late in the shift is slower than early on.
// Run: build/bench/bench_shift [sales]
#include "backoffice.h"
#include "core/api/vorn_api_client.h"
#include "core/printing/printer_endpoint.h"
#include "core/session/vorn_session.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/screens/app/gate.h"
#include "pos/screens/app/pos_app.h"
#include "pos/screens/checkout/checkout_dialog.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/printing/pos_print_config.h"
#include "pos/state/sale/pos_cart.h"
#include "ui/tokens/vorn_theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <numeric>
#include <vector>

namespace {

// Two drinks the seed sells in the cashier's store, stocked for a long shift.
const QStringList kCodes = {QStringLiteral("6994727209447"), QStringLiteral("6919506902098")};
// The ids whose stock stockedSeed raises. They must name the same products as kCodes, which sell
// scans, or the scanned goods are left with the seed's own stock; their order does not matter.
const QList<qint64> kProductIds = {6, 9};

// The resident memory of the whole process, so the back office and the printer that run in it
// count too. The VmRSS line is in kB: 204800 kB becomes 200 MB. Gives 0 when the file cannot be
// opened or has no such line.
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

// The seed, with the two drinks stocked in every warehouse for a thousand sales.
QString stockedSeed(const QString &dir)
{
    QFile in(QStringLiteral(VORN_SEED_FILE));
    // An empty path reports a failure, here and when the copy cannot be opened for writing; main
    // tests for it before opening the back office.
    if (!in.open(QIODevice::ReadOnly))
        return {};
    Json seed = vjson::parse(in.readAll());
    for (Json &product : seed["products"]) {
        if (kProductIds.contains(product["id"].get<qint64>())) {
            // quantity refers into seed itself, so the assignment changes the copy written below.
            // Only warehouses already listed under stock are raised, none is added.
            for (auto &[warehouse, quantity] : product["stock"].items())
                quantity = 1000000;
        }
    }
    const QString path = dir + QStringLiteral("/seed.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(QByteArray::fromStdString(seed.dump()));
    return path;
}

// A receipt printer that takes every job and keeps none.
class SinkPrinter final : public QTcpServer {
public:
    SinkPrinter()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
                // The server is the parent of its sockets and would keep them until the end of the
                // run; deleting each at its disconnect keeps finished connections from counting as
                // memory growth.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

// One whole sale, step by step; false with a message at the first step that times out. The cart
// has to be empty at the start, and the last wait sees that it is empty again for the next call.
bool sell(QWidget *window, PosHome *home, PosCart *cart, int n)
{
    for (const QString &code : kCodes) {
        // A scan counts as done when the cart has more lines than before. Raising the quantity of
        // a line already there would not pass, so the two codes must belong to different products.
        const int before = int(cart->lines().size());
        home->onGlobalScan(code);
        if (!QTest::qWaitFor([&] { return cart->lines().size() > before; }, 5000)) {
            std::fprintf(stderr, "sale %d: scan of %s added nothing\n", n, qPrintable(code));
            return false;
        }
    }
    QTest::keyClick(window, Qt::Key_F8);
    CheckoutDialog *dialog = nullptr;
    const bool opened = QTest::qWaitFor(
        [&] {
            // findChild looks below a widget and does not return the widget itself, so a dialog
            // that is a top-level window of its own is left to the second search, which finds it
            // as a descendant of window.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *d = top->findChild<CheckoutDialog *>(); d && d->isVisible())
                    dialog = d;
            if (auto *d = window->findChild<CheckoutDialog *>(); d && d->isVisible())
                dialog = d;
            return dialog != nullptr;
        },
        5000);
    if (!opened) {
        std::fprintf(stderr, "sale %d: the checkout did not open\n", n);
        return false;
    }
    auto *received = dialog->findChild<QLineEdit *>(QStringLiteral("receivedField"));
    received->setText(QStringLiteral("100"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // Becomes null when the dialog object is destroyed, so the wait below needs the dialog
    // deleted, not just hidden.
    QPointer<CheckoutDialog> closing(dialog);
    // Paid, the dialog gone and the receipt handed to the printer.
    const bool done = QTest::qWaitFor([&] { return !closing && cart->isEmpty(); }, 10000);
    if (!done) {
        std::fprintf(stderr, "sale %d: not finished\n", n);
        return false;
    }
    // The result of the wait is dropped: where the window is not reported active, the sale takes
    // about a second longer but does not fail.
    window->activateWindow();
    (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 1000);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least 200 sales, so that the first and the last hundred compared at the end do not
    // overlap; text that is not a number reads as 0 and gives 200 as well.
    const int sales = argc > 1 ? std::max(200, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    QTemporaryDir dir;
    Backoffice::Options options;
    options.dataDir = dir.filePath(QStringLiteral("office"));
    options.seedFile = stockedSeed(dir.path());
    Backoffice office(options);
    QString error;
    if (options.seedFile.isEmpty() || !office.open(&error) || !office.listen(QStringLiteral("127.0.0.1"), 0)) {
        std::fprintf(stderr, "back office: %s\n", qPrintable(error));
        return 1;
    }
    SinkPrinter printer;
    if (!printer.listen(QHostAddress::LocalHost, 0))
        return 1;

    VornTheme::install(VornTheme::light());
    auto api = std::make_unique<VornApiClient>(QStringLiteral("http://127.0.0.1:%1/api").arg(office.port()));
    auto scope = std::make_unique<AppScope>(std::make_unique<Preferences>(dir.filePath(QStringLiteral("p.ini"))),
                                            std::make_unique<MemoryCredentialStore>(), std::move(api));
    scope->setOfflineQueuePath(dir.filePath(QStringLiteral("queue.db")));
    QWidget window;
    auto *app_ = new PosApp(std::move(scope), &window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(app_);
    window.resize(1280, 800);
    window.show();
    // scope was handed over with std::move, so from here on it is reached through app_.
    AppScope *shared = app_->scope();
    if (!QCoro::waitFor(shared->session()->login(QStringLiteral("cashier"), QStringLiteral("demo1234")))) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    PrinterEndpoint endpoint;
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = printer.serverPort();
    endpoint.paperWidth = 32;
    shared->printConfig()->saveEndpoint(endpoint);
    shared->printConfig()->setAutoPrint(true);
    shared->printConfig()->setAutoDrawer(true);
    PosHome *home = nullptr;
    if (!QTest::qWaitFor([&] { return (home = window.findChild<PosHome *>()) != nullptr; }, 5000))
        return 1;
    window.activateWindow();
    (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 1000);

    std::vector<double> ms;
    double rssAfterWarmUp = 0;
    for (int n = 1; n <= sales; ++n) {
        QElapsedTimer t;
        t.start();
        if (!sell(&window, home, shared->cart(), n))
            return 1;
        ms.push_back(t.nsecsElapsed() / 1e6);
        // Objects waiting for deleteLater() are freed before memory is read, here and after the
        // last sale, so that both readings leave them out.
        if (n == 100) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            rssAfterWarmUp = residentMb();
        }
        if (n % 100 == 0)
            std::fprintf(stderr, "%d sales, %.1f MB\n", n, residentMb());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double rssEnd = residentMb();
    // Needs a range that is not empty. For 1,000 sales the two calls cover sales 1 to 100 and 901
    // to 1000.
    const auto mean = [](auto from, auto to) { return std::accumulate(from, to, 0.0) / double(to - from); };
    const double first = mean(ms.begin(), ms.begin() + 100);
    const double last = mean(ms.end() - 100, ms.end());
    std::printf("memory growth over sales 101-%d: %.2f MB\n", sales, rssEnd - rssAfterWarmUp);
    std::printf("time per sale, last 100 / first 100: %.2f\n", last / first);
    std::fprintf(stderr, "(first 100: %.1f ms a sale, last 100: %.1f ms; %.1f -> %.1f MB; goals <= 2 MB, <= 1.1)\n",
                 first, last, rssAfterWarmUp, rssEnd);
    return 0;
}
