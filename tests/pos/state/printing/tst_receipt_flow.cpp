/*
 * Tests what the till does once a sale is paid or refunded: receipt, drawer pulse, slip, retry and
 * receipt dialog. init() builds the office server, a virtual printer, the till's AppScope and the
 * flow on top, and cleanup() takes them down in reverse. A typical test logs in, points the print
 * config at the printer, submits a sale, passes its id and tender to afterPaid(), and reads the
 * printed text from the file that jobWritten names. Dialog openers are replaced by recorders and
 * told() messages collect in _told. Queue and timeout tests use plain TCP listeners instead;
 * printer list and receipt dialog tests use a ScriptedServer.
 */
#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/catalogue/vorn_barcode_api.h"
#include "core/printing/esc_pos_builder.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "core/util/json_num.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "platform/url_launcher.h"
#include "pos/screens/printing/print_receipt_dialog.h"
#include "pos/screens/printing/printer_status_chip.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/checkout/pos_checkout_answer.h"
#include "pos/state/printing/pos_print_config.h"
#include "pos/state/printing/pos_receipt_data.h"
#include "pos/state/printing/pos_receipt_flow.h"
#include "pos/state/returns/pos_return_flow.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_line_builder.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/tokens/vorn_theme.h"
#include "virtual_printer.h"

#include "office_fixture.h"
#include "scripted_server.h"
#include "test_support.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

const QString kPulse = QStringLiteral("[钱箱脉冲 针脚 2，100 ms / 500 ms]");

// Builds a cart line without asking the server. The name is made up from the id, so use _seeded()
// where the printed name has to match the office's record.
CartLine product(qint64 id, double price, double qty)
{
    CartLine l;
    l.productId = id;
    l.name = QStringLiteral("商品%1").arg(id);
    l.price = price;
    l.quantity = qty;
    l.unitName = QStringLiteral("瓶");
    return l;
}

QStringList jobLines(const QString &base)
{
    QFile f(base + QStringLiteral(".txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

// The amount at the end of the receipt line that begins with label; NaN when there is none.
double figure(const QStringList &lines, const QString &label)
{
    // Takes the last number with two decimals on the line, with its sign: a line ending in "-0.42"
    // gives -0.42. A figure printed without decimals does not match.
    static const QRegularExpression amount(QStringLiteral("(-?\\d+\\.\\d\\d)\\s*$"));
    for (const QString &l : lines) {
        // A line that has the label but no amount is passed over, and the search goes on with
        // later lines.
        if (l.startsWith(label)) {
            const auto m = amount.match(l);
            if (m.hasMatch())
                return m.captured(1).toDouble();
        }
    }
    return qQNaN();
}

// Finishes at once, as if the user had closed the dialog immediately, so a flow that awaits an
// opener carries on.
QCoro::Task<> noDialog()
{
    co_return;
}

} // namespace

class TestReceiptFlow final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void saleRecordToReceipt_data();
    void saleRecordToReceipt();
    void unreadableRecordIsRefused_data();
    void unreadableRecordIsRefused();
    void receiptOfARealSaleMatchesTheCart();
    void memberBalanceSaleIsTakenOnceAndPrinted();
    void refundLeavesTheWaySaleMoneyCame_data();
    void refundLeavesTheWaySaleMoneyCame();
    void drawerOpensAfterEveryPaidSale_data();
    void drawerOpensAfterEveryPaidSale();
    void drawerOpensWhenCashChangesHands_data();
    void drawerOpensWhenCashChangesHands();
    void offlineReceiptMatchesTheBookedOne();
    void offlineReceiptFollowsTheSwitch_data();
    void offlineReceiptFollowsTheSwitch();
    void failedReceiptsWaitForRetry();
    void drawerAndReprintActions();
    void jobsGoOneAtATime();
    void hungPrinterIsBounded();
    void printerList_data();
    void printerList();
    void receiptDialogPushesAndOpensPage();
    void receiptDialogAskReadsPrintersAndEndsWithDone();
    void receiptPageOnlyOverTheWeb_data();
    void receiptPageOnlyOverTheWeb();

private:
    QCoro::Task<bool> _login();
    // The last outcome the flow told the cashier.
    QString _toast() const { return _told.isEmpty() ? QString() : _told.last().second; }
    std::optional<PosReceiptFlow::Tone> _tone() const
    {
        return _told.isEmpty() ? std::nullopt : std::optional(_told.last().first);
    }
    void _usePrinter(bool autoPrint, bool autoDrawer);
    // A line of a seeded product under its own name, at the till's price.
    CartLine _seeded(qint64 id, double price, double qty);
    // The next checkouts get no answer: the till queues them.
    void _serverUnreachable();

    std::unique_ptr<OfficeFixture> _office;
    std::unique_ptr<VirtualPrinter> _printer;
    std::unique_ptr<AppScope> _scope;
    std::unique_ptr<QWidget> _window;
    std::unique_ptr<PosReceiptFlow> _flow;
    // Sale ids for which the flow wanted the receipt dialog, in order. No dialog is shown, since
    // the opener in init() just records the id.
    QList<qint64> _dialogsOpened;
    int _settingsOpened = 0;
    QList<QPair<PosReceiptFlow::Tone, QString>> _told;
};

void TestReceiptFlow::initTestCase()
{
    // The theme is global to the process, so it is installed only if it is not there yet.
    if (!VornTheme::installed())
        VornTheme::install(VornTheme::light());
    OfficeFixture::seededTemplate();
}

void TestReceiptFlow::init()
{
    _office = std::make_unique<OfficeFixture>();
    _printer = std::make_unique<VirtualPrinter>(_office->dir.filePath(QStringLiteral("printer")));
    // Port 0 picks a free port; _usePrinter() reads it back through port().
    QVERIFY(_printer->listen(QHostAddress::LocalHost, 0));

    _scope = _office->till(QStringLiteral("till"));
    // The print config runs on the fixture's clock, which lets hungPrinterIsBounded() reach the
    // job limit without waiting for it.
    _scope->printConfig()->setClock(&_office->clock);
    _window = std::make_unique<QWidget>();
    _window->resize(800, 600);
    _window->show();
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    _flow = std::make_unique<PosReceiptFlow>(_scope.get());
    _dialogsOpened.clear();
    _settingsOpened = 0;
    _told.clear();
    // Keeps every message in order; _toast() and _tone() look at the last one.
    connect(_flow.get(), &PosReceiptFlow::told, this, [this](PosReceiptFlow::Tone tone, const QString &message) {
        _told.append({tone, message});
    });
    _flow->setReceiptDialogOpener([this](qint64 id) {
        _dialogsOpened << id;
        return noDialog();
    });
    // The flow asks for the settings when no printer is configured; counting is enough to prove
    // it.
    _flow->setSettingsOpener([this] {
        ++_settingsOpened;
        return noDialog();
    });
}

void TestReceiptFlow::cleanup()
{
    // The opener is global and may capture locals of the test that has just ended, so it is
    // cleared before anything else.
    UrlLauncher::setOpenerForTesting({});
    // The flow holds a raw pointer to the scope, and the scope's print config one to the office's
    // clock, so users go first and the office last.
    _flow.reset();
    _window.reset();
    _scope.reset();
    _printer.reset();
    _office.reset();
}

QCoro::Task<bool> TestReceiptFlow::_login()
{
    co_return co_await _scope->session()->login(QStringLiteral("cashier"), QStringLiteral("demo1234"));
}

// Saves the virtual printer as the network printer and sets the two switches. Until a test calls
// this, the till counts as unconfigured, which drawerAndReprintActions() relies on.
void TestReceiptFlow::_usePrinter(bool autoPrint, bool autoDrawer)
{
    PrinterEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = _printer->port();
    e.paperWidth = 48;
    _scope->printConfig()->saveEndpoint(e);
    _scope->printConfig()->setAutoPrint(autoPrint);
    _scope->printConfig()->setAutoDrawer(autoDrawer);
}

CartLine TestReceiptFlow::_seeded(qint64 id, double price, double qty)
{
    CartLine line = product(id, price, qty);
    // Asks the office for the product, so it needs a login and a server that answers. Call it
    // before _serverUnreachable().
    const ApiResult found = await(_scope->api()->get(ApiPaths::product(id)));
    const Json &data = vjson::at(found.data(), "data");
    // The product may sit under "data" or be the answer itself; both shapes are read.
    line.name = vjson::textOf(vjson::at(data.is_object() ? data : found.data(), "name"));
    return line;
}

void TestReceiptFlow::_serverUnreachable()
{
    // The rule names the checkout path, so it is set right before a submit, and clearFaults() on
    // the same server lifts it.
    _office->office->http().addFault(FaultRule{QStringLiteral("/api/pos/checkout"), 10, 0, 0, true, false});
}

void TestReceiptFlow::saleRecordToReceipt_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("orderNo");
    QTest::addColumn<QString>("time"); // empty: now
    QTest::addColumn<QStringList>("payments");
    QTest::addColumn<double>("change");
    QTest::addColumn<QString>("customer");

    // A record without a number is called "S" plus the sale id, here S57. A time without a zone is
    // taken as it stands.
    QTest::newRow("no number") << QByteArray(R"({"created_at":"2024-03-05 09:07:02"})") << QStringLiteral("S57")
                               << QStringLiteral("2024-03-05 09:07:02") << QStringList() << 0.0 << QString();
    // 01:07:02 UTC prints as 09:07:02, so the receipt shows time at UTC+8. The next row names the
    // same instant, as 03:07:02 at +02:00 is also 01:07:02 UTC.
    QTest::newRow("sale_no") << QByteArray(R"({"sale_no":"N1","created_at":"2024-03-05T01:07:02Z"})")
                             << QStringLiteral("N1") << QStringLiteral("2024-03-05 09:07:02") << QStringList() << 0.0
                             << QString();
    QTest::newRow("offset zone") << QByteArray(R"({"order_no":"A","created_at":"2024-03-05 03:07:02+02:00"})")
                                 << QStringLiteral("A") << QStringLiteral("2024-03-05 09:07:02") << QStringList() << 0.0
                                 << QString();
    // With an empty payments list the paid amount becomes a single payment labelled 实收, and the
    // change is 100 - 88 = 12.
    QTest::newRow("no payments, paid above total")
        << QByteArray(R"({"order_no":"B","payments":[],"paid_amount":100,"total_amount":88,"customer_name":"吴艳"})")
        << QStringLiteral("B") << QString() << QStringList{QStringLiteral("实收=100.00")} << 12.0
        << QStringLiteral("吴艳");
    // Uses the shorter keys paid and total. Paying 50 on 88 gives change 0 and not -38. An entry
    // without a method is labelled 支付, a zero amount is kept, and the bare 3 is skipped because it
    // is not an object.
    QTest::newRow("paid below total")
        << QByteArray(
               R"({"order_no":"C","paid":50,"total":88,"payments":[{"amount":50},{"method":"cash","amount":0},3]})")
        << QStringLiteral("C") << QString() << QStringList{QStringLiteral("支付=50.00"), QStringLiteral("cash=0.00")}
        << 0.0 << QString();
    // Each control character turns into one space in the order number, the customer and the
    // payment label alike, so data from a record cannot act as a printer command.
    QTest::newRow("control characters")
        << QByteArray(
               R"({"order_no":"D\u001b@","customer_name":"王\u0085芳","payments":[{"method_name":"现\u0007金","amount":1}]})")
        << QStringLiteral("D @") << QString() << QStringList{QStringLiteral("现 金=1.00")} << 0.0
        << QStringLiteral("王 芳");
}

void TestReceiptFlow::saleRecordToReceipt()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, orderNo);
    QFETCH(QString, time);
    QFETCH(QStringList, payments);
    QFETCH(double, change);
    QFETCH(QString, customer);
    // A fixed moment far from the times in the records, so a receipt that fell back to now is easy
    // to tell apart.
    const QDateTime now(QDate(2030, 1, 2), QTime(3, 4, 5));
    const RetailReceiptData d = PosReceiptData::fromSale(vjson::parse(record), 57, QStringLiteral("科技园店"), now);
    QCOMPARE(d.orderNo, orderNo);
    QCOMPARE(retail_receipt::fmtTime(d.time), time.isEmpty() ? retail_receipt::fmtTime(now) : time);
    QStringList got;
    // Flattening to "label=amount" lets one comparison check labels, amounts, order and count
    // together.
    for (const RetailReceiptPayment &p : d.payments)
        got << p.label + QLatin1Char('=') + QString::number(p.amount, 'f', 2);
    QCOMPARE(got, payments);
    QCOMPARE(d.change, change);
    QCOMPARE(d.customer.value_or(QString()), customer);
    // The customer's name also fills the member field, and hasMember() is false when there is no
    // name.
    QCOMPARE(d.member.value_or(QString()), customer);
    QCOMPARE(d.hasMember(), !customer.isEmpty());
}

void TestReceiptFlow::unreadableRecordIsRefused_data()
{
    QTest::addColumn<QByteArray>("record");
    // A number sent as text is refused and not converted, and so is a list that is something else.
    // A receipt with guessed figures would be worse than none.
    QTest::newRow("textual amount") << QByteArray(R"({"total_amount":"88"})");
    QTest::newRow("textual quantity") << QByteArray(R"({"items":[{"name":"x","quantity":"2"}]})");
    QTest::newRow("items not a list") << QByteArray(R"({"items":{"name":"x"}})");
    QTest::newRow("payments not a list") << QByteArray(R"({"payments":"cash"})");
}

void TestReceiptFlow::unreadableRecordIsRefused()
{
    QFETCH(QByteArray, record);
    QVERIFY_THROWS_EXCEPTION(JsonFormatError,
                             PosReceiptData::fromSale(vjson::parse(record), 1, QString(), QDateTime()));
}

void TestReceiptFlow::receiptOfARealSaleMatchesTheCart()
{
    QVERIFY(await(_login()));
    _usePrinter(true, true);
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    // 10 x 3 = 30 and 4.5 x 2 = 9; the last product, added below for 2, brings the subtotal to 41.
    cart->add(product(2, 10, 3));
    cart->add(product(4, 4.5, 2));
    // Lines are addressed by a text key, which for a plain product is its id. 1 comes off the
    // whole line, so product 2 ends at 30 - 1 = 29.
    cart->setLineDiscount(QStringLiteral("2"), 1);
    cart->applyCustomer(3, QStringLiteral("吴艳"), 880, 2);
    cart->setOrderDiscount(2);
    cart->setRoundOff(0.42);
    // Added after the discounts, so the totals must also take in a line that arrives late.
    cart->add(product(1, 2, 1));
    // The figures are read before submit(), because a successful checkout leaves the cart ready
    // for the next sale.
    const double subtotal = cart->subtotal();
    const double reductions = cart->lineDiscountTotal() + cart->memberDiscountAmount() + cart->orderDiscount();
    const double payable = cart->payable();
    QVERIFY(cart->memberDiscountAmount() > 0);
    // Ties the parts together first: subtotal less the three reductions less the round-off is the
    // payable amount. The receipt checks below rely on these same numbers.
    QCOMPARE(PosCart::roundTo2(subtotal - reductions - 0.42), payable);

    PosSubmitOptions options;
    options.receivedAmount = 100;
    // The remark ends in an escape character, which would start a command if it reached the
    // printer raw.
    options.notes = QStringLiteral("少冰\u001b");
    QCOMPARE(await(sale->submit(PosPayMethod::cash, options)), std::nullopt);
    const std::optional<qint64> saleId = sale->lastSaleId();
    QVERIFY(saleId);
    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    // The tender is what was handed over and the change given back, rounded to cents like the
    // cart's own figures.
    await(_flow->afterPaid(payable, PosTender{100, PosCart::roundTo2(100 - payable)}, saleId));
    QTRY_COMPARE(written.size(), 1);
    const QStringList lines = jobLines(written.first().first().toString());
    QCOMPARE(lines.value(0), kPulse);
    QCOMPARE(lines.value(1), QStringLiteral("科技园店"));
    QVERIFY(lines.contains(QStringLiteral("客户: 吴艳")));
    QVERIFY(lines.contains(QStringLiteral("会员: 吴艳")));
    QVERIFY(lines.contains(QStringLiteral("收银: 王小明")));
    QCOMPARE(figure(lines, QStringLiteral("小计")), subtotal);
    // Line, member and order discounts print as one negative sum, while the round-off has a line
    // of its own.
    QCOMPARE(figure(lines, QStringLiteral("优惠")), -PosCart::roundTo2(reductions));
    QCOMPARE(figure(lines, QStringLiteral("抹零")), -0.42);
    QCOMPARE(figure(lines, QStringLiteral("应收")), payable);
    // The cash line shows the 100 received, not the payable amount; the difference is the change
    // line.
    QCOMPARE(figure(lines, QStringLiteral("现金")), 100.0);
    QCOMPARE(figure(lines, QStringLiteral("找零")), PosCart::roundTo2(100 - payable));
    // Each line: price x quantity and its amount after the line discount.
    const auto hasLine = [&lines](const QString &pattern) {
        // The patterns are anchored at both ends, so they check the whole printed line, including
        // that nothing follows the amount.
        const QRegularExpression re(pattern);
        return std::any_of(lines.cbegin(), lines.cend(), [&re](const QString &l) { return re.match(l).hasMatch(); });
    };
    // Whole prices print without decimals (10), others with two (4.50), while amounts have two
    // decimals in every case.
    QVERIFY(hasLine(QStringLiteral("^  10 x 3瓶 +29\\.00$")));
    QVERIFY(hasLine(QStringLiteral("^  4\\.50 x 2瓶 +9\\.00$")));
    QVERIFY(hasLine(QStringLiteral("^  2 x 1瓶 +2\\.00$")));
    // The escape in the remark reaches the printer as a space, never as a command.
    QVERIFY2(hasLine(QStringLiteral("^备注: 少冰 ；抹零 .0\\.42$")), qPrintable(lines.join(QLatin1Char('\n'))));
    // With automatic printing on and a job that succeeded, the cashier is not asked anything.
    QVERIFY(_dialogsOpened.isEmpty());
    QVERIFY(!_scope->printConfig()->lastMessage());
}

void TestReceiptFlow::memberBalanceSaleIsTakenOnceAndPrinted()
{
    QVERIFY(await(_login()));
    _usePrinter(true, false);
    // Asks the server on every call, so each check sees the balance the office holds at that
    // moment.
    const auto balance = [this] {
        const ApiResult found = await(_scope->api()->get(QStringLiteral("/pos/customers"),
                                                         {{QStringLiteral("search"), QStringLiteral("M000042")}}));
        return found.data()["data"][0]["balance"].get<double>();
    };
    QCOMPARE(balance(), 300.0); // 孙丽's stored balance
    PosCart *cart = _scope->cart();
    cart->add(product(6, 10, 3));
    cart->applyCustomer(42, QStringLiteral("孙丽"), 260, 0);
    QCOMPARE(await(_scope->saleSession()->submit(PosPayMethod::memberBalance, {})), std::nullopt);
    const std::optional<qint64> saleId = _scope->saleSession()->lastSaleId();
    QVERIFY(saleId);
    // 3 x 10 = 30 was taken once: 300 - 30 = 270.
    QCOMPARE(balance(), 270.0);

    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    // An empty tender means no cash changed hands.
    await(_flow->afterPaid(30, PosTender{}, saleId));
    QTRY_VERIFY(!written.isEmpty());
    const QStringList lines = jobLines(written.last().first().toString());
    QCOMPARE(figure(lines, QStringLiteral("会员余额")), 30.0);
    // figure() gives NaN when no line matches, so this proves that the receipt has no cash line.
    QVERIFY(qIsNaN(figure(lines, QStringLiteral("现金")))); // no cash line
    // Printing reads the sale and must not charge the member a second time.
    QCOMPARE(balance(), 270.0);

    // A second sale larger than what is left is refused by the office, and the cart stays.
    cart->add(product(6, 10, 28));
    cart->applyCustomer(42, QStringLiteral("孙丽"), 260, 0); // each sale starts as walk-in
    // 28 x 10 = 280 is more than the 270 left. The message quotes the office's balance.
    const std::optional<QString> refused = await(_scope->saleSession()->submit(PosPayMethod::memberBalance, {}));
    QCOMPARE(refused, std::optional<QString>(QStringLiteral("会员余额不足（余额 ¥270.00）")));
    QVERIFY(!cart->isEmpty());
    QCOMPARE(balance(), 270.0);
}

void TestReceiptFlow::refundLeavesTheWaySaleMoneyCame_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("cashOut"); // the refund is cash from the drawer, with its slip

    // Both rows sell and return the same goods, so any difference comes from the payment method
    // alone.
    QTest::newRow("member balance") << int(PosPayMethod::memberBalance) << QStringLiteral("会员余额") << false;
    QTest::newRow("cash") << int(PosPayMethod::cash) << QStringLiteral("现金") << true;
}

void TestReceiptFlow::refundLeavesTheWaySaleMoneyCame()
{
    QFETCH(int, method);
    QFETCH(QString, label);
    QFETCH(bool, cashOut);
    VornApiClient *api = _scope->api();
    QVERIFY(await(_login()));
    // The shift opens with 100 in the drawer, which the cash totals at the end are measured
    // against.
    QVERIFY(await(api->post(ApiPaths::shiftOpen, Json{{"start_cash", 100}})).ok());
    _usePrinter(true, true);
    const auto balance = [api] {
        const ApiResult found =
            await(api->get(QStringLiteral("/pos/customers"), {{QStringLiteral("search"), QStringLiteral("M000042")}}));
        return found.data()["data"][0]["balance"].get<double>();
    };
    // 孙丽 buys three bottles at 10.
    PosCart *cart = _scope->cart();
    cart->add(product(6, 10, 3));
    cart->applyCustomer(42, QStringLiteral("孙丽"), 260, 0);
    PosSubmitOptions options;
    if (PosPayMethod(method) == PosPayMethod::cash)
        options.receivedAmount = 30;
    QCOMPARE(await(_scope->saleSession()->submit(PosPayMethod(method), options)), std::nullopt);
    const qint64 saleId = _scope->saleSession()->lastSaleId().value_or(0);
    // Paying from the balance takes 300 down to 270; a cash sale leaves it alone.
    QCOMPARE(balance(), cashOut ? 300.0 : 270.0);

    // Returned whole from the returns list, as the cashier does it.
    std::optional<RecentOrder> order;
    // Looks the sale up in the recent orders by id, since the return works on that listing's order
    // and line ids.
    for (const Json &entry : VornApiClient::extractList(await(api->get(ApiPaths::recentOrders)).data()))
        if (jsonInt(entry["id"]) == saleId)
            order = RecentOrder::fromJson(entry);
    QVERIFY(order);
    QCOMPARE(order->payMethodLabel, label);
    PosReturnFlow returning(api, *order);
    // The quantity is text, as typed by the cashier; 3 is the whole line.
    const PosReturnFlow::Outcome outcome = await(returning.submit({{order->items.first().id, QStringLiteral("3")}}));
    const std::optional<PosRefund> refund = outcome.booked();
    // booked() is empty when the office did not take the return, and the error text then explains
    // the failure.
    QVERIFY2(refund, qPrintable(outcome.error.value_or(QString())));
    QCOMPARE(refund->amount, 30.0);
    // The amount is 30 in both rows, but only the cash sale makes it money out of the drawer.
    QCOMPARE(refund->cash(*order), cashOut ? 30.0 : 0.0);
    // Both rows end at 300: the cash sale never touched the balance, and the other one got its 30
    // back.
    QCOMPARE(balance(), 300.0);

    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    await(_flow->refunded(*order, *refund));
    // A drawer kick of our own marks where the refund's own job would have come before it.
    await(_flow->kickDrawer());
    // A cash refund prints its slip and is followed by the marker kick, two jobs; a balance refund
    // leaves just the marker.
    QTRY_COMPARE(written.size(), cashOut ? 2 : 1);
    const QStringList first = jobLines(written.first().first().toString());
    QCOMPARE(first.contains(QStringLiteral("退货退款单")), cashOut);
    // Holds for both rows: the slip starts with a pulse, and without a slip the first job is the
    // marker itself.
    QCOMPARE(first.value(0), kPulse);

    // The shift counts cash only for cash: the drawer should still hold the float alone.
    const Json shift = await(api->get(ApiPaths::shiftStatus)).data()["data"]["shift"];
    // Cash in and cash refunded are 30 and 30 or 0 and 0, so the net is 100 either way.
    QCOMPARE(shift["total_cash"].get<double>(), cashOut ? 30.0 : 0.0);
    QCOMPARE(shift["total_refund_cash"].get<double>(), cashOut ? 30.0 : 0.0);
    QCOMPARE(shift["total_net_received"].get<double>(), 100.0);
}

void TestReceiptFlow::drawerOpensAfterEveryPaidSale_data()
{
    QTest::addColumn<bool>("autoPrint");
    QTest::addColumn<bool>("autoDrawer");
    QTest::addColumn<qint64>("saleId"); // 0: queued offline
    QTest::addColumn<bool>("pulseAlone");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QString>("toast");

    // With automatic printing off the cashier gets the dialog to decide, but the drawer opens
    // without waiting for that.
    QTest::newRow("auto-print off") << false << true << qint64(1) << true << true << QString();
    // No sale is submitted in this test, so there is no queued sale to print and the pulse goes
    // out alone.
    QTest::newRow("queued offline") << true << true << qint64(0) << true << false << QString();
    // The money is already taken, so a receipt that cannot be read must not keep the drawer shut.
    // The cashier is told to reprint it later.
    QTest::newRow("record not found") << true << true << qint64(999999) << true << false
                                      << QStringLiteral("收款已完成，但读取小票数据失败，请到订单里补打");
    QTest::newRow("drawer off, print off") << false << false << qint64(1) << false << true << QString();
}

void TestReceiptFlow::drawerOpensAfterEveryPaidSale()
{
    QFETCH(bool, autoPrint);
    QFETCH(bool, autoDrawer);
    QFETCH(qint64, saleId);
    QFETCH(bool, pulseAlone);
    QFETCH(bool, dialog);
    QFETCH(QString, toast);
    QVERIFY(await(_login()));
    _usePrinter(autoPrint, autoDrawer);
    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    // A cash sale with change: the drawer is due whether or not a receipt prints.
    await(_flow->afterPaid(10, PosTender{20, 10}, saleId ? std::optional(saleId) : std::nullopt));
    if (pulseAlone) {
        QTRY_COMPARE(written.size(), 1);
        QCOMPARE(jobLines(written.first().first().toString()).value(0), kPulse);
        // The title of the receipt is missing from the job, so it held the pulse and no receipt.
        QVERIFY(!jobLines(written.first().first().toString()).contains(QStringLiteral("零售小票")));
    }
    QCOMPARE(_dialogsOpened, dialog ? QList<qint64>{saleId} : QList<qint64>{});
    QCOMPARE(_toast(), toast);
    // afterPaid() waits for the jobs it starts, so zero is final here and needs no polling.
    if (!pulseAlone)
        QCOMPARE(written.size(), 0);
}

void TestReceiptFlow::drawerOpensWhenCashChangesHands_data()
{
    QTest::addColumn<double>("cash");
    QTest::addColumn<double>("change");
    QTest::addColumn<bool>("autoDrawer");
    QTest::addColumn<bool>("everySale");
    QTest::addColumn<bool>("pulse");

    // Cash in the tender opens the drawer, even for an exact payment with no change.
    QTest::newRow("cash, exact") << 10.0 << 0.0 << true << false << true;
    QTest::newRow("cash part of mixed") << 4.0 << 0.0 << true << false << true;
    QTest::newRow("wechat, card, balance or credit") << 0.0 << 0.0 << true << false << false;
    QTest::newRow("cash with automatic opening off") << 10.0 << 0.0 << false << false << false;
    // The every-sale setting opens the drawer without cash and even with automatic opening off.
    QTest::newRow("every sale, no cash") << 0.0 << 0.0 << false << true << true;
}

void TestReceiptFlow::drawerOpensWhenCashChangesHands()
{
    QFETCH(double, cash);
    QFETCH(double, change);
    QFETCH(bool, autoDrawer);
    QFETCH(bool, everySale);
    QFETCH(bool, pulse);
    QVERIFY(await(_login()));
    _usePrinter(true, autoDrawer);
    _scope->printConfig()->setDrawerEverySale(everySale);
    PosCart *cart = _scope->cart();
    cart->add(product(2, 10, 1));
    PosSubmitOptions options;
    options.receivedAmount = 10;
    // The booked sale is the same cash sale in every row. Just the tender passed to afterPaid()
    // changes, so the drawer decision is shown to rest on the tender.
    QCOMPARE(await(_scope->saleSession()->submit(PosPayMethod::cash, options)), std::nullopt);
    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    await(_flow->afterPaid(10, PosTender{cash, change}, _scope->saleSession()->lastSaleId()));
    // Still one job when the drawer opens: the pulse is the start of the receipt job and not a job
    // of its own.
    QTRY_COMPARE(written.size(), 1);
    const QStringList lines = jobLines(written.first().first().toString());
    QCOMPARE(lines.value(0) == kPulse, pulse);
    QVERIFY(lines.contains(QStringLiteral("零售小票")));
}

void TestReceiptFlow::offlineReceiptMatchesTheBookedOne()
{
    QVERIFY(await(_login()));
    _usePrinter(true, true);
    PosCart *cart = _scope->cart();
    PosSaleSession *sale = _scope->saleSession();
    // The names come from the office because the two receipts are compared line by line, and the
    // booked one prints the office's names.
    cart->add(_seeded(2, 10, 3));
    cart->add(_seeded(4, 4.5, 2));
    // A variant as a scan puts it in the cart: its line name carries the colour and size.
    VornBarcodeApi codes(_scope->api());
    const VornScanResult scanned = await(codes.resolve(QStringLiteral("6900000001004")));
    QVERIFY(scanned.hit);
    // Turns the scan hit into a cart line the way the till does.
    cart->add(PosLineBuilder::match(*scanned.hit));
    QVERIFY(cart->lines().last().variantLabel);
    QVERIFY(cart->lines().last().name.endsWith(*cart->lines().last().variantLabel));
    QVERIFY(!cart->lines().first().name.isEmpty());
    cart->setLineDiscount(QStringLiteral("2"), 1);
    cart->applyCustomer(3, QStringLiteral("吴艳"), 880, 2);
    cart->setOrderDiscount(2);
    cart->setRoundOff(0.42);
    const double payable = cart->payable();
    // Set after the login, the product lookups and the scan, all of which need answers.
    _serverUnreachable();
    PosSubmitOptions options;
    options.receivedAmount = 100;
    options.notes = QStringLiteral("少冰");
    // Queuing also counts as success, so submit() returns no error. The sale is recognised as
    // offline by the missing sale id and by lastOffline().
    QCOMPARE(await(sale->submit(PosPayMethod::cash, options)), std::nullopt);
    QVERIFY(!sale->lastSaleId());
    const std::optional<PosOfflineSale> offline = sale->lastOffline();
    QVERIFY(offline);
    QCOMPARE(_scope->offlineQueue()->pendingCount(), 1);

    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    // Without a sale id the flow prints from the queued sale that the session remembers.
    await(_flow->afterPaid(payable, PosTender{100, PosCart::roundTo2(100 - payable)}, std::nullopt));
    QTRY_COMPARE(written.size(), 1);
    const QStringList queued = jobLines(written.first().first().toString());
    QCOMPARE(queued.value(0), kPulse);
    const qsizetype mark = queued.indexOf(RetailReceiptData::kOfflineMark);
    // The offline mark stands below the title, and the line after it carries the till's own order
    // number, as the server has not given one yet.
    QVERIFY2(mark > queued.indexOf(QStringLiteral("零售小票")), qPrintable(queued.join(QLatin1Char('\n'))));
    QCOMPARE(queued.value(mark + 1), QStringLiteral("单号: ") + offline->clientOrderNo);
    QCOMPARE(figure(queued, QStringLiteral("应收")), payable);
    // It is the first print of this sale, so it must not be marked as a reprint.
    QVERIFY(!queued.contains(QStringLiteral("重打")));
    QVERIFY(_dialogsOpened.isEmpty());

    // Back online: the server books the queued sale, and its own receipt reads the same from the
    // cashier's line down.
    _office->office->http().clearFaults();
    await(_scope->offlineQueue()->flush());
    QCOMPARE(_scope->offlineQueue()->pendingCount(), 0);
    // The till's order number went along with the queued sale, so it finds the record the server
    // made from it.
    const ApiResult found = await(_scope->api()->get(ApiPaths::checkoutByClientNo(offline->clientOrderNo)));
    const std::optional<qint64> saleId = PosCheckoutAnswer::saleIdOf(found.data());
    QVERIFY(saleId);
    await(_flow->autoPrintReceipt(*saleId, false));
    QTRY_COMPARE(written.size(), 2);
    const QStringList booked = jobLines(written.last().first().toString());
    const auto fromCashier = [](const QStringList &lines) {
        // The lines above the cashier differ on purpose, for instance by the offline mark. Without
        // a cashier line the result is empty, and two empty lists would compare equal, hence the
        // size check below.
        const auto at = std::find_if(lines.cbegin(), lines.cend(),
                                     [](const QString &l) { return l.startsWith(QStringLiteral("收银: ")); });
        return QStringList(at, lines.cend());
    };
    QVERIFY(fromCashier(booked).size() > 10);
    QCOMPARE(fromCashier(queued), fromCashier(booked));
}

void TestReceiptFlow::offlineReceiptFollowsTheSwitch_data()
{
    QTest::addColumn<bool>("cash");
    QTest::addColumn<bool>("offlineReceipt");
    QTest::addColumn<bool>("autoPrint");
    QTest::addColumn<bool>("receipt");
    QTest::addColumn<bool>("pulse");

    // Receipt and pulse are decided separately: the receipt needs both the offline switch and
    // automatic printing, the pulse needs cash. Card with the switch off leaves nothing to send.
    QTest::newRow("cash") << true << true << true << true << true;
    QTest::newRow("card") << false << true << true << true << false;
    QTest::newRow("cash, switch off") << true << false << true << false << true;
    QTest::newRow("card, switch off") << false << false << true << false << false;
    QTest::newRow("cash, automatic printing off") << true << true << false << false << true;
}

void TestReceiptFlow::offlineReceiptFollowsTheSwitch()
{
    QFETCH(bool, cash);
    QFETCH(bool, offlineReceipt);
    QFETCH(bool, autoPrint);
    QFETCH(bool, receipt);
    QFETCH(bool, pulse);
    QVERIFY(await(_login()));
    _usePrinter(autoPrint, true);
    _scope->printConfig()->setOfflineReceipt(offlineReceipt);
    _scope->cart()->add(product(2, 10, 1));
    _serverUnreachable();
    PosSubmitOptions options;
    if (cash)
        options.receivedAmount = 20;
    QCOMPARE(await(_scope->saleSession()->submit(cash ? PosPayMethod::cash : PosPayMethod::bankCard, options)),
             std::nullopt);
    // The sale is queued whatever the switches say; they affect paper and not the booking.
    QVERIFY(_scope->saleSession()->lastOffline());
    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    await(_flow->afterPaid(10, cash ? PosTender{20, 10} : PosTender{}, std::nullopt));
    if (!receipt && !pulse) {
        // Nothing was sent: afterPaid waits for every job it starts.
        QCOMPARE(written.size(), 0);
        return;
    }
    QTRY_COMPARE(written.size(), 1);
    const QStringList lines = jobLines(written.first().first().toString());
    // When the receipt is switched off but cash was taken, the one job is the bare pulse.
    QCOMPARE(lines.value(0) == kPulse, pulse);
    QCOMPARE(lines.contains(RetailReceiptData::kOfflineMark), receipt);
    QCOMPARE(lines.contains(QStringLiteral("零售小票")), receipt);
    // The figure is 10 both ways: change from 20 on a price of 10, or the card payment itself.
    if (receipt)
        QCOMPARE(figure(lines, cash ? QStringLiteral("找零") : QStringLiteral("银行卡")), 10.0);
    QVERIFY(_dialogsOpened.isEmpty());
}

void TestReceiptFlow::failedReceiptsWaitForRetry()
{
    QVERIFY(await(_login()));
    _usePrinter(true, true);
    PosPrintConfig *config = _scope->printConfig();
    // A local of the test, so it is destroyed before cleanup() takes its parent window and the
    // config it watches.
    PrinterStatusChip chip(config, _window.get());
    QVERIFY(!chip.isVisibleTo(_window.get()));
    PosCart *cart = _scope->cart();
    cart->add(product(2, 10, 1));
    PosSubmitOptions options;
    options.receivedAmount = 20;
    QCOMPARE(await(_scope->saleSession()->submit(PosPayMethod::cash, options)), std::nullopt);
    // Kept because the saved endpoint holds this number, and the printer must come back on the
    // same port.
    const quint16 port = _printer->port();
    _printer.reset(); // the printer is off

    // The sale itself is booked; the failure is limited to the paper, and the message says so.
    await(_flow->afterPaid(10, PosTender{20, 10}, _scope->saleSession()->lastSaleId()));
    QVERIFY(_toast().startsWith(QStringLiteral("收款成功，小票打印失败：")));
    // A lasting state, not only the toast: it stays until a print gets through.
    QVERIFY(config->printerOffline());
    // The receipt is kept for a retry instead of being dropped with the failed job.
    QCOMPARE(config->unprintedCount(), 1);
    QVERIFY(chip.isVisibleTo(_window.get()));
    QCOMPARE(chip.text(), QStringLiteral("打印机未连接"));

    _printer = std::make_unique<VirtualPrinter>(_office->dir.filePath(QStringLiteral("printer")));
    QVERIFY(_printer->listen(QHostAddress::LocalHost, port));
    // The printer is a new object, so the spy has to be attached after it is created.
    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    // The retry button must not take keyboard focus away from the window it sits in.
    QCOMPARE(chip.findChild<QPushButton *>(QStringLiteral("printerRetry"))->focusPolicy(), Qt::NoFocus);
    await(chip.retry());
    QTRY_COMPARE(written.size(), 1);
    const QStringList lines = jobLines(written.first().first().toString());
    QVERIFY(lines.contains(QStringLiteral("零售小票")));
    // A late receipt never opens the drawer: that sale's change was settled at the time.
    QVERIFY(!lines.contains(kPulse));
    // One job that gets through clears the whole state: offline flag, count and chip.
    QVERIFY(!config->printerOffline());
    QCOMPARE(config->unprintedCount(), 0);
    QVERIFY(!chip.isVisibleTo(_window.get()));
}

void TestReceiptFlow::drawerAndReprintActions()
{
    // Unconfigured: a warning, then the printer settings.
    await(_flow->kickDrawer());
    // Without an endpoint no job is started. The flow warns and opens the settings, which the
    // recorder counts.
    QCOMPARE(_toast(), QStringLiteral("未配置小票打印机，钱箱无法弹出"));
    QCOMPARE(_tone(), PosReceiptFlow::Tone::warning);
    QCOMPARE(_settingsOpened, 1);
    await(_flow->afterPaid(10, PosTender{10, 0}, std::nullopt));
    // The automatic kick after a cash sale has its own wording, telling it apart from the button.
    QCOMPARE(_toast(), QStringLiteral("未配置小票打印机，钱箱无法自动弹出"));

    // Both switches are off, and the kick below still works: they govern what happens by itself,
    // not what the cashier asks for.
    _usePrinter(false, false);
    QSignalSpy written(_printer.get(), &VirtualPrinter::jobWritten);
    await(_flow->kickDrawer());
    QCOMPARE(_toast(), QStringLiteral("已开钱箱"));
    QCOMPARE(_tone(), PosReceiptFlow::Tone::success);
    QTRY_COMPARE(written.size(), 1);
    QCOMPARE(jobLines(written.first().first().toString()).value(0), kPulse);

    _printer.reset(); // nobody listens on the port any more
    await(_flow->kickDrawer());
    QVERIFY(_toast().startsWith(QStringLiteral("开钱箱失败：连接打印机失败")));
    QCOMPARE(_tone(), PosReceiptFlow::Tone::error);

    await(_flow->reprintLast());
    // No sale was made in this test, so there is nothing to reprint and no dialog opens.
    QCOMPARE(_toast(), QStringLiteral("还没有可补打的单据"));
    QVERIFY(_dialogsOpened.isEmpty());
}

void TestReceiptFlow::jobsGoOneAtATime()
{
    // A plain listener is used because the test has to see the moment of each connection and the
    // raw bytes.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    // How many jobs had finished on the till when the printer saw each connection: with jobs one at
    // a time, the n-th connection comes after n-1 jobs finished.
    int finished = 0;
    QList<int> finishedAtConnect;
    QList<QByteArray> received;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        // One newConnection signal can stand for several waiting sockets, so all of them are
        // taken.
        while (QTcpSocket *s = listener.nextPendingConnection()) {
            finishedAtConnect << finished;
            // Shared by the two handlers below and deleted in the second, when the job is
            // complete.
            auto *buffer = new QByteArray;
            connect(s, &QTcpSocket::readyRead, s, [s, buffer] { *buffer += s->readAll(); });
            connect(s, &QTcpSocket::disconnected, s, [s, buffer, &received] {
                *buffer += s->readAll();
                received << *buffer;
                delete buffer;
                s->deleteLater();
            });
        }
    });
    PrinterEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = listener.serverPort();
    PosPrintConfig *config = _scope->printConfig();
    config->saveEndpoint(e);
    // Starts a job without waiting for it and counts it once it has ended without an error.
    // Everything the coroutine needs is passed by value, so its frame holds its own copies.
    const auto run = [](QCoro::Task<PrintOutcome> job, int *done) -> QCoro::Task<> {
        const PrintOutcome outcome = co_await std::move(job);
        if (!outcome)
            ++*done;
    };
    // 512 KiB keeps the first job busy for a while, so a second job that did not wait would
    // connect too early and show up below.
    const QByteArray big(512 * 1024, 'a');
    run(config->printRetail(big, false), &finished);
    run(config->printRetail("second", false), &finished);
    run(config->kickDrawer(), &finished);
    // The first job is under way and no longer counts as queued; the other two wait.
    QCOMPARE(config->queuedJobs(), 2);
    QTRY_COMPARE(finished, 3);
    QTRY_COMPARE(received.size(), 3);
    // The first connection saw no finished job, the second saw one and the third two. Overlapping
    // jobs would repeat a number.
    QCOMPARE(finishedAtConnect, (QList<int>{0, 1, 2}));
    QCOMPARE(received[0], big);
    QCOMPARE(received[1], QByteArray("second"));
    // The endpoint leaves the pin at its default, so the kick is the one built for pin 0.
    QCOMPARE(received[2], buildCashDrawerKick(0));
    // The config is idle again once the last job has ended.
    QVERIFY(!config->printing());
}

void TestReceiptFlow::hungPrinterIsBounded()
{
    // A printer that accepts and never reads: the job cannot leave.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> peers;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *s = listener.nextPendingConnection()) {
            // With a read buffer of one byte the socket stops taking data, so the system's buffers
            // fill up and the sender gets stuck.
            s->setReadBufferSize(1);
            peers << s;
        }
    });
    PrinterEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = listener.serverPort();
    PosPrintConfig *config = _scope->printConfig();
    config->saveEndpoint(e);
    // Two layers: the outer optional tells whether the job has ended, the inner one carries its
    // error.
    std::optional<PrintOutcome> hung;
    // The lambda captures nothing and takes pointers as parameters. A capture would be lost when
    // the temporary lambda goes away at the end of this statement, while the coroutine is still
    // suspended.
    [](PosPrintConfig *c, std::optional<PrintOutcome> *out) -> QCoro::Task<> {
        // 64 MiB is far more than socket buffers usually hold, so the job cannot finish by being
        // buffered.
        out->emplace(co_await c->printRetail(QByteArray(64 * 1024 * 1024, 'x'), true));
    }(config, &hung);
    // Queued behind the hung job; the task is kept so that it can be awaited at the end.
    auto next = config->kickDrawer();
    QTRY_COMPARE(peers.size(), 1);
    QCOMPARE(config->queuedJobs(), 1);
    // Stops one millisecond short of the limit. The events are then processed so that a timeout
    // firing too early would be seen.
    _office->clock.advance(PosPrintConfig::kJobLimit - 1ms);
    QCoreApplication::processEvents();
    QVERIFY(!hung);
    // This last millisecond reaches the limit exactly, and the job must end with the timeout
    // error.
    _office->clock.advance(1ms);
    QTRY_VERIFY(hung);
    QCOMPARE(*hung, std::optional(PosPrintConfig::kJobTimedOut));
    // The next job was not held up by the hung one.
    QTRY_COMPARE(peers.size(), 2);
    // Dropping the connections makes sure the kick awaited next is not left waiting on a peer that
    // never reads. Its outcome is not checked.
    for (QTcpSocket *s : peers)
        s->abort();
    await(std::move(next));
    // The sockets are children of the listener; deleting them here removes them from it, so they
    // are not deleted twice.
    qDeleteAll(peers);
}

void TestReceiptFlow::printerList_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("printers");
    // Four entries of which two survive: the inactive one and the bare "x" are dropped. The third
    // has no name, so it gets 打印机; its laser form outranks the usb type; and the unknown paper B5
    // falls back to 80mm.
    const QByteArray rows =
        R"([{"id":1,"name":"前台","type":"network","paper":"58mm","is_default":true},
            {"id":2,"name":"停用","type":"network","is_active":false},
            {"id":3,"type":"usb","form":"laser","paper":"B5"},"x"])";
    const QStringList expected = {QStringLiteral("前台|网口热敏机|58mm|1"),
                                  QStringLiteral("打印机|系统打印（A4 / 针式）|80mm|0")};
    // The server may send the list bare, under data, or under data.items; all three must read
    // alike.
    QTest::newRow("bare list") << rows << expected;
    QTest::newRow("list under data") << QByteArray(R"({"data":)" + rows + "}") << expected;
    QTest::newRow("items under data") << QByteArray(R"({"data":{"items":)" + rows + "}}") << expected;
    // Something that is not a list counts as no printers and not as an error.
    QTest::newRow("not a list") << QByteArray(R"({"data":{"items":3}})") << QStringList();
}

void TestReceiptFlow::printerList()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, printers);
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    server.on("GET", "/system/printers", ScriptedReply::json(200, answer));
    const VornPrinterList list = await(PrintApi(&api).printers());
    QVERIFY(!list.error);
    // One text per printer keeps name, channel, paper and default flag in a single comparison;
    // isDefault prints as 1 or 0.
    QStringList got;
    for (const VornPrinter &p : list.printers)
        got << QStringList{p.name, VornPrint::channelLabel(p.channel), VornPrint::paperCode(p.paper),
                           QString::number(p.isDefault)}
                   .join(QLatin1Char('|'));
    QCOMPARE(got, printers);
}

void TestReceiptFlow::receiptDialogPushesAndOpensPage()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    // A cloud printer, default, on 58 mm: the dialog starts there and pushes at once.
    server.on("GET", "/system/printers",
              ScriptedReply::json(200, R"({"data":{"items":[{"id":5,"name":"云","type":"yilianyun","paper":"58mm",
                                        "is_default":true}]}})"));
    server.on("POST", "/pos/receipt/push/7",
              ScriptedReply::json(200, R"({"data":{"ok":true,"results":[{"printer":"云","status":"ok"},
                                        {"printer":"后厨","status":"offline","message":"未连接"}]}})"));
    server.on("GET", "/pos/receipt/url/7",
              ScriptedReply::json(200, R"({"data":{"url":"https://bo.example/api/receipts/7?sig=ab"}})"));
    QList<QUrl> opened;
    // Records the address instead of starting a browser; returning true reports a successful
    // launch. cleanup() removes this opener again.
    UrlLauncher::setOpenerForTesting([&opened](const QUrl &u) {
        opened << u;
        return true;
    });
    PrintReceiptDialog dialog(&api, 7, _window.get());
    dialog.show();
    // load() reads the printers, preselects the default one with its paper, and pushes straight
    // away because that printer is a cloud one.
    await(dialog.load());
    QCOMPARE(dialog.paper(), VornPaperSize::thermal58);
    // Exactly one push: load() must not send the receipt twice.
    QCOMPARE(server.countOf("POST", "/pos/receipt/push/7"), 1);
    auto *result = dialog.findChild<QLabel *>(QStringLiteral("printResult"));
    // One printer accepted the receipt, so the push counts as done, and just the printer that
    // failed is listed with its reason.
    QCOMPARE(result->text(), QStringLiteral("已推送\n· 后厨：未连接"));
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->isEnabled());

    // The choice made here overrides the printer's 58 mm and must reach the server as the paper
    // parameter of the link request.
    dialog.setPaper(VornPaperSize::a4);
    await(dialog.systemPrint());
    QCOMPARE(server.requestsTo("GET", "/pos/receipt/url/7").last().query, QByteArray("paper=A4"));
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://bo.example/api/receipts/7?sig=ab"))});
    QCOMPARE(result->text(), QStringLiteral("已在浏览器打开，请在打印对话框中选择「A4 普通纸」"));

    // A malformed printer entry ends the loading with a message.
    server.on("GET", "/system/printers", ScriptedReply::json(200, R"([{"id":"one","name":"坏"}])"));
    // The id "one" is text where a number is needed. The failure has to end loading, or the dialog
    // would stay busy forever.
    PrintReceiptDialog broken(&api, 7, _window.get());
    await(broken.load());
    QVERIFY(!broken.loading());
    QVERIFY(broken.findChild<QLabel *>(QStringLiteral("printersError"))->text().contains(QStringLiteral("格式不对")));
    // Without a readable list there is no printer to push to.
    QVERIFY(!broken.findChild<QPushButton *>(QStringLiteral("pushButton"))->isEnabled());

    // "重试" reads the list again, and a list that reads now replaces the failure.
    server.on("GET", "/system/printers",
              ScriptedReply::json(200, R"({"data":{"items":[{"id":6,"name":"办公室","form":"laser","paper":"A4"}]}})"));
    // isVisible() is true only when the whole window is shown, so the dialog is shown before the
    // button is checked.
    broken.show();
    auto *retry = broken.findChild<QPushButton *>(QStringLiteral("printersRetry"));
    QVERIFY(retry->isVisible());
    // Earlier loads have already been counted, so the retry is measured as one more than this.
    const int listings = server.countOf("GET", "/system/printers");
    retry->click();
    // The click starts an asynchronous read, so the list is polled until the one valid printer
    // appears.
    QTRY_COMPARE(broken.printers().size(), qsizetype(1));
    QCOMPARE(server.countOf("GET", "/system/printers"), listings + 1);
    QVERIFY(!broken.findChild<QLabel *>(QStringLiteral("printersError"))->isVisible());
    QVERIFY(!retry->isVisible());
}

void TestReceiptFlow::receiptDialogAskReadsPrintersAndEndsWithDone()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    server.on("GET", "/system/printers", ScriptedReply::json(200, R"({"data":{"items":[]}})"));
    bool ended = false;
    // The coroutine runs on after this statement, so it gets its data as parameters, which its
    // frame keeps, and not through captures of a temporary lambda.
    [](QWidget *context, VornApiClient *client, bool *done) -> QCoro::Task<> {
        auto asking = PrintReceiptDialog::ask(context, client, 7);
        co_await std::move(asking);
        *done = true;
    }(_window.get(), &api, &ended);
    // ask() creates the dialog under the window and does not hand it out, so it is looked up
    // there. QPointer turns null once the dialog is deleted, which the last check uses.
    QPointer<PrintReceiptDialog> dialog = _window->findChild<PrintReceiptDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    QTRY_VERIFY(!dialog->loading());
    QCOMPARE(server.countOf("GET", "/system/printers"), 1);
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("noPrinters")));
    // Loading has finished, but ask() must keep waiting until the cashier closes the dialog.
    QVERIFY(!ended);
    dialog->findChild<QPushButton *>(QStringLiteral("doneButton"))->click();
    QTRY_VERIFY(ended);
    // The dialog has to be deleted as well as closed, or one would pile up under the window with
    // every sale.
    QTRY_VERIFY(!dialog);
}

void TestReceiptFlow::receiptPageOnlyOverTheWeb_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("opened");
    // A plain http address is opened. Any other scheme in these rows is refused with one common
    // message, and an empty link has a message of its own because none was received.
    QTest::newRow("http") << QByteArray("http://127.0.0.1:8787/api/receipts/7") << QString() << true;
    QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << QStringLiteral("打印链接无效") << false;
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << QStringLiteral("打印链接无效") << false;
    QTest::newRow("custom scheme") << QByteArray("ms-settings://x") << QStringLiteral("打印链接无效") << false;
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("未取到打印链接") << false;
}

void TestReceiptFlow::receiptPageOnlyOverTheWeb()
{
    QFETCH(QByteArray, url);
    QFETCH(QString, message);
    QFETCH(bool, opened);
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    server.on("GET", "/system/printers", ScriptedReply::json(200, "[]"));
    // The address is pasted into the JSON text as it is, so the rows must not contain quotes or
    // backslashes.
    server.on("GET", "/pos/receipt/url/7", ScriptedReply::json(200, R"({"data":{"url":")" + url + R"("}})"));
    int launches = 0;
    UrlLauncher::setOpenerForTesting([&launches](const QUrl &) {
        // Counting is enough here, since the point is whether the opener was reached at all.
        ++launches;
        return true;
    });
    PrintReceiptDialog dialog(&api, 7, _window.get());
    await(dialog.load());
    await(dialog.systemPrint());
    // A refused link must be stopped before the system opener sees it, so hiding the launch behind
    // an error message would not pass.
    QCOMPARE(launches, opened ? 1 : 0);
    QCOMPARE(dialog.result()->ok, opened);
    if (!opened)
        QCOMPARE(dialog.result()->message, message);
}

QTEST_MAIN(TestReceiptFlow)
#include "tst_receipt_flow.moc"
