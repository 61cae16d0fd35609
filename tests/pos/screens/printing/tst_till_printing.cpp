// The till's printing as the cashier meets it: a sale paid at the counter, F11, a cash refund on
// the returns page, each reaching a real network printer.
#include "core/printing/printer_endpoint.h"
#include "pos/screens/checkout/checkout_dialog.h"
#include "pos/screens/returns/return_dialog.h"
#include "pos/screens/returns/sales_return_page.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/printing/pos_print_config.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_sale_session.h"
#include "virtual_printer.h"

#include "scripted_server.h"
#include "test_support.h"
#include "till_fixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace testing;

namespace {

// The line the virtual printer writes into its text output for a drawer pulse. The tests compare
// the whole line, so it must match the printer's wording exactly.
const QString kPulse = QStringLiteral("[钱箱脉冲 针脚 2，100 ms / 500 ms]");

// The server's view of the sale that checkout answers with id 12. The figures belong together:
// 19.90 less 0.28 round-off is 19.62, paid with 20. The remark carries a "¥" on purpose, for the
// check of the printed bytes.
const QByteArray kSale = R"({"data":{"id":12,"order_no":"S20240305001","created_at":"2024-03-05 09:07:02",
    "created_by_name":"李收银","items":[{"product_name":"纯棉袜","spec":"黑色 / M","quantity":1,"unit_price":19.9,
    "total_amount":19.9,"unit":"双"}],"subtotal":19.9,"total_amount":19.62,"round_off":0.28,"paid_amount":20,
    "payments":[{"method_name":"现金","amount":20}],"remark":"抹零 ¥0.28"}})";

// The same sale as the returns page lists it. The refund test relies on three values in it: order
// id 12 in the request path, the number ending in 001 for the search, and item id 71 for the
// quantity field.
const QByteArray kRecent = R"({"data":[{"id":12,"order_no":"S20240305001","total_amount":19.62,
    "pay_method_label":"现金","created_at":"2024-03-05T09:07:02","customer_name":"散客","can_return":true,
    "return_expired":false,"discount_factor":1,"items":[{"id":71,"product_name":"纯棉袜","spec":"黑色 / M",
    "quantity":1,"unit_price":19.9,"subtotal":19.9}]}]})";

// A cart line without a spec, unlike the item in kSale. A receipt built from the cart therefore
// shows the bare product name on its line.
CartLine sock()
{
    CartLine line;
    line.productId = 5;
    line.name = QStringLiteral("纯棉袜");
    line.price = 19.9;
    line.quantity = 1;
    return line;
}

// Reads the text form of a job from the base path that jobWritten reports. A file that cannot be
// opened gives an empty list, so value(0) is then an empty string and the comparisons fail without
// a crash.
QStringList jobLines(const QString &base)
{
    QFile f(base + QStringLiteral(".txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')) : QStringList();
}

// The bytes as the printer received them, needed where the encoding matters: the text form is
// already decoded.
QByteArray jobBytes(const QString &base)
{
    QFile f(base + QStringLiteral(".bin"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestTillPrinting final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void drawerOpensOnlyForCash_data();
    void drawerOpensOnlyForCash();
    void offlineSalePrintsItsOwnReceipt_data();
    void offlineSalePrintsItsOwnReceipt();
    void reprintIsMarkedAtThePaperWidth();
    void cashRefundPrintsSlipAndOpensDrawer();

private:
    PosHome *_home() const { return _till->find<PosHome>(QStringLiteral("posHome")); }
    void _press(Qt::Key key);
    QString _payAtCounter(const QString &tile, const QString &received);

    // Lives as long as the test object, so the jobs of all tests go below the same temporary
    // directory, while till and printer are replaced for each test.
    QTemporaryDir _dir;
    std::unique_ptr<TillFixture> _till;
    std::unique_ptr<VirtualPrinter> _printer;
};

void TestTillPrinting::init()
{
    _till = std::make_unique<TillFixture>();
    ScriptedServer &server = _till->server();
    // The replies are in place before signIn() brings up the home screen. The catalogue stays
    // empty because the tests put their goods straight into the cart.
    server.on("GET", "/products", ScriptedReply::json(200, R"({"data":{"items":[]}})"));
    server.on("GET", "/categories", ScriptedReply::json(200, R"({"data":[]})"));
    server.on("GET", "/product-combos", ScriptedReply::json(200, R"({"data":{"items":[]}})"));
    // Only the id comes back from checkout; the details for the receipt have to be fetched from
    // /sales/12.
    server.on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":12}})"));
    server.on("GET", "/sales/12", ScriptedReply::json(200, kSale));
    QVERIFY(_till->signIn());
    QVERIFY(_home());
    _printer = std::make_unique<VirtualPrinter>(_dir.filePath(QStringLiteral("printer")));
    // Port 0 lets the system pick a free port, so port() can be read only after listening has
    // succeeded.
    QVERIFY(_printer->listen(QHostAddress::LocalHost, 0));
    PrinterEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = _printer->port();
    // Characters per line. The reprint test looks for a rule of exactly 32 signs.
    e.paperWidth = 32;
    PosPrintConfig *config = _till->scope()->printConfig();
    config->saveEndpoint(e);
    // All three switches are set explicitly, so the tests don't depend on the defaults. Individual
    // tests change one of them afterwards.
    config->setAutoPrint(true);
    config->setAutoDrawer(true);
    config->setDrawerEverySale(false);
}

// The till goes first, so the printer is still there while the till's side of the printing is torn
// down.
void TestTillPrinting::cleanup()
{
    _till.reset();
    _printer.reset();
}

void TestTillPrinting::_press(Qt::Key key)
{
    _till->window()->activateWindow();
    // Shortcuts are delivered only to an active window. A failed check here marks the test as
    // failed but returns only from this helper, not from the calling test.
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
    QTest::keyClick(_till->window(), key);
}

// F8, the tile, the amount received (cash only), confirm; the printed job's base path.
QString TestTillPrinting::_payAtCounter(const QString &tile, const QString &received)
{
    _till->scope()->cart()->add(sock());
    // The spy is created before the first key, so a job written early is not missed, and jobs of
    // an earlier sale are not counted.
    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    _press(Qt::Key_F8);
    auto *dialog = _till->waitForDialog<CheckoutDialog>(QStringLiteral("checkoutDialog"));
    // QVERIFY cannot be used in a function that returns a value. Each failed step gives an empty
    // string instead, which the callers check.
    if (!dialog || !_till->click(QStringLiteral("payTile_") + tile))
        return {};
    if (!received.isEmpty()) {
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("receivedField"));
        // Clears whatever the field holds, so that "20" is typed as the whole amount and not
        // appended to it.
        field->clear();
        QTest::keyClicks(field, received);
    }
    if (!_till->click(QStringLiteral("confirmButton")) || !QTest::qWaitFor([&] { return written.size() == 1; }))
        return {};
    // The signal's first argument is the path without extension, ready for jobLines() and
    // jobBytes().
    return written.first().first().toString();
}

void TestTillPrinting::drawerOpensOnlyForCash_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<QString>("received");
    QTest::addColumn<bool>("everySale");
    QTest::addColumn<bool>("pulse");
    QTest::newRow("cash") << QStringLiteral("cash") << QStringLiteral("20") << false << true;
    QTest::newRow("card") << QStringLiteral("card") << QString() << false << false;
    QTest::newRow("alipay") << QStringLiteral("alipay") << QString() << false << false;
    // The same tile as the second row, but with the switch on: the pulse then comes from the
    // setting and not from the way of paying.
    QTest::newRow("card, drawer on every sale") << QStringLiteral("card") << QString() << true << true;
}

void TestTillPrinting::drawerOpensOnlyForCash()
{
    QFETCH(QString, tile);
    QFETCH(QString, received);
    QFETCH(bool, everySale);
    QFETCH(bool, pulse);
    _till->scope()->printConfig()->setDrawerEverySale(everySale);
    const QString job = _payAtCounter(tile, received);
    QVERIFY(!job.isEmpty());
    const QStringList lines = jobLines(job);
    // Compares two truth values, so one line covers both cases: the pulse leads the job when
    // expected, and does not when the row says false.
    QCOMPARE(lines.value(0) == kPulse, pulse);
    QVERIFY(lines.contains(QStringLiteral("零售小票")));
    // "¥" in the remark reaches the printer as GBK's full-width yuan sign, never as "?".
    const QByteArray bytes = jobBytes(job);
    QVERIFY(bytes.contains(QByteArray::fromHex("c4a8c1e320a3a4302e3238"))); // 抹零 ￥0.28
    QVERIFY(!bytes.contains("?0.28"));
    // A first print must not carry the mark of a reprint.
    QVERIFY(!lines.contains(QStringLiteral("重打")));
}

void TestTillPrinting::offlineSalePrintsItsOwnReceipt_data()
{
    QTest::addColumn<bool>("offlineReceipt");
    QTest::newRow("offline receipts on") << true;
    QTest::newRow("offline receipts off") << false;
}

void TestTillPrinting::offlineSalePrintsItsOwnReceipt()
{
    QFETCH(bool, offlineReceipt);
    _till->scope()->printConfig()->setOfflineReceipt(offlineReceipt);
    // The server is gone: the sale is queued and paid at the counter all the same.
    _till->server().on("POST", "/pos/checkout", ScriptedReply::dropped());
    const QString job = _payAtCounter(QStringLiteral("cash"), QStringLiteral("20"));
    QVERIFY(!job.isEmpty());
    // The queued sale gives the client's own order number, which is expected on the receipt
    // further down.
    const std::optional<PosOfflineSale> queued = _till->scope()->saleSession()->lastOffline();
    QVERIFY(queued);
    // The sale was never fetched, so what is printed can only come from the till's own data.
    QVERIFY(_till->server().requestsTo("GET", "/sales/12").isEmpty());
    const QStringList lines = jobLines(job);
    // The drawer opens for the change either way; the receipt follows the switch.
    QCOMPARE(lines.value(0), kPulse);
    // With the switch off a job still arrives, holding the pulse but no receipt. That is why
    // _payAtCounter() returns a path in both rows.
    QCOMPARE(lines.contains(QStringLiteral("零售小票")), offlineReceipt);
    const qsizetype mark = lines.indexOf(QStringLiteral("离线单 · 待上传"));
    QCOMPARE(mark > 0, offlineReceipt);
    if (offlineReceipt) {
        QCOMPARE(lines.value(mark + 1), QStringLiteral("单号: ") + queued->clientOrderNo);
        QVERIFY(lines.contains(QStringLiteral("收银: 李收银")));
        QVERIFY(lines.contains(QStringLiteral("纯棉袜")));
        // This number exists only in the server's reply, so finding it would mean that the receipt
        // was not built from the queued sale.
        QVERIFY(!lines.contains(QStringLiteral("单号: S20240305001")));
    }
}

void TestTillPrinting::reprintIsMarkedAtThePaperWidth()
{
    // The last sale must exist before F11 can print it again. This job is finished before the next
    // spy is created, so that spy sees the reprint alone.
    QVERIFY(!_payAtCounter(QStringLiteral("cash"), QStringLiteral("20")).isEmpty());
    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    _press(Qt::Key_F11);
    QTRY_COMPARE(written.size(), 1);
    const QStringList lines = jobLines(written.first().first().toString());
    const qsizetype title = lines.indexOf(QStringLiteral("零售小票"));
    // Above 0 means that at least one line is printed over the title.
    QVERIFY(title > 0);
    QCOMPARE(lines.value(title + 1), QStringLiteral("重打"));
    // No drawer for a reprint, and the till's 58 mm paper, not the 80 mm default.
    QVERIFY(!lines.contains(kPulse));
    // A separator fills the full line, so its length shows the width the receipt was laid out for:
    // 32 characters here, 48 on the wide paper.
    QVERIFY(lines.contains(QString(32, QLatin1Char('='))));
    QVERIFY(!lines.contains(QString(48, QLatin1Char('='))));
}

void TestTillPrinting::cashRefundPrintsSlipAndOpensDrawer()
{
    _till->server().on("GET", "/pos/recent-orders", ScriptedReply::json(200, kRecent));
    _till->server().on("POST", "/pos/sales/12/return", ScriptedReply::json(200, R"({"refund_amount":19.9})"));
    _press(Qt::Key_F9);
    SalesReturnPage *page = nullptr;
    // The lookup is repeated until the page exists, and the assignment inside the condition keeps
    // the pointer for the steps below.
    QTRY_VERIFY((page = _till->find<SalesReturnPage>(QStringLiteral("salesReturnPage"))) != nullptr);
    // Searching needs the order list, which arrives from the server after the page has opened.
    QTRY_COMPARE(page->orders().size(), 1);
    QTRY_VERIFY(page->searchField()->hasFocus());
    // The number's end, typed (a scan types the whole number the same way).
    QTest::keyClicks(page->searchField(), QStringLiteral("001"));
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    auto *dialog = _till->waitForDialog<ReturnDialog>(QStringLiteral("returnDialog"));
    QVERIFY(dialog);
    // The field is keyed by the id of the order's item, not by a row number or the product.
    QLineEdit *quantity = dialog->quantityField(71);
    QVERIFY(quantity);
    quantity->setText(QStringLiteral("1"));
    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    QVERIFY(_till->click(QStringLiteral("returnConfirm")));
    QTRY_COMPARE(written.size(), 1);
    const QStringList lines = jobLines(written.first().first().toString());
    QCOMPARE(lines.value(0), kPulse);
    QVERIFY(lines.contains(QStringLiteral("退货退款单")));
    QVERIFY(lines.contains(QStringLiteral("原单号: S20240305001")));
    QVERIFY(lines.contains(QStringLiteral("收银: 李收银")));
    QVERIFY(lines.contains(QStringLiteral("纯棉袜 · 黑色 / M")));
    // Label and amount are at opposite ends of one line with padding between them. Checking only
    // both ends keeps the test free of the exact number of spaces.
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) {
        return l.startsWith(QStringLiteral("退款")) && l.endsWith(QStringLiteral("19.90"));
    }));
    // The refund's time is the moment of the run, so only the label and the century of the year
    // can be compared.
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(),
                        [](const QString &l) { return l.startsWith(QStringLiteral("时间: 20")); }));
}

QTEST_MAIN(TestTillPrinting)
#include "tst_till_printing.moc"
