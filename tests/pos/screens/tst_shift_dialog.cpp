/*
 * Checks the shift dialog's arithmetic and its refusals by awaiting load(), openShift() and
 * closeShift() directly instead of clicking. Scripted replies supply exact figures and errors for
 * the edge cases, while an office fixture with a signed-in till supplies figures that come from
 * real sales, debts and returns. Each test loads the status first, because that decides whether
 * the opening or the closing form is shown, and loads again after selling so that the new sales
 * are counted. Message box answers are queued before closeShift(), which asks while it is being
 * awaited.
 */
#include "core/api/api_paths.h"
#include "pos/screens/shift_dialog.h"
#include "pos/state/pos_cart.h"
#include "pos/state/sale_session.h"
#include "pos/state/pos_offline_queue.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_theme.h"

#include "office_fixture.h"
#include "scripted_server.h"
#include "test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

// Returns a marker text instead of dereferencing null, so a label that isn't found shows up in the
// failed comparison.
QString textOf(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Gives null for an unknown name, and callers don't check, so a renamed field has to be renamed
// here too.
QLineEdit *field(QWidget *root, const char *name)
{
    return root->findChild<QLineEdit *>(QString::fromLatin1(name));
}

// False for a hidden widget and for one that doesn't exist, so a negated check also passes when
// the name is not found.
bool shows(QWidget *root, const char *name)
{
    auto *w = root->findChild<QWidget *>(QString::fromLatin1(name));
    return w && w->isVisible();
}

// The argument is the bare member list of the shift object. The three closing braces end the
// shift, the data and the whole reply.
QByteArray openShift(const char *fields)
{
    return QByteArray(R"({"data":{"has_open_shift":true,"shift":{)") + fields + "}}}";
}

} // namespace

class TestShiftDialog final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // The script is static and outlives a test, so it is emptied after each one to keep leftover
    // answers and asks out of the next.
    void cleanup() { VornMessageBox::clearScript(); }
    void reconciliation_data();
    void reconciliation();
    void openSellAndClose();
    void honestCountAfterAFloatMatches();
    void failedOpenKeepsTheForm();
    void openWithoutShiftObjectShowsTheForm();
    void queuedSalesAreOfferedFirst();
    void unreadableCountPostsNothing();
};

void TestShiftDialog::initTestCase()
{
    if (!VornTheme::installed())
        VornTheme::install(VornTheme::light());
    OfficeFixture::seededTemplate();
}

// Qt Test pairs this with reconciliation() by the _data suffix and runs that test once for each
// row. The rows count against an expected 380.004, which is 500.004 cash less 120 new debt.
void TestShiftDialog::reconciliation_data()
{
    QTest::addColumn<QString>("cash");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("amount");
    // An empty cash value means that the prefilled count is left untouched.
    QTest::newRow("as prefilled") << QString() << "金额一致"
                                  << "¥0.00";
    // 380.00 is 0.004 below the expected figure. That is less than a cent, so it must read as
    // matching and not as short.
    QTest::newRow("within a cent of 380.004") << "380.00"
                                              << "金额一致"
                                              << "¥0.00";
    // 379 is 1.004 below 380.004, shown as 1.00.
    QTest::newRow("short") << "379"
                           << "缺款"
                           << "¥1.00";
    // 381.50 is 1.496 above 380.004, shown as 1.50.
    QTest::newRow("over") << "381.50"
                          << "多款"
                          << "¥1.50";
}

void TestShiftDialog::reconciliation()
{
    QFETCH(QString, cash);
    QFETCH(QString, label);
    QFETCH(QString, amount);
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    // No net figure from the server: cash less new debt is what the drawer should hold.
    server.on("GET", "/attendance/shift-status",
              ScriptedReply::json(200, openShift(R"("total_cash":500.004,"total_debt_created":120,
                  "total_net_received":0,"live_sales_count":0,"total_sales_count":7,"live_sales_amount":500.004,
                  "warehouse":{"name":"科技园店仓"})")));
    ShiftDialog dialog(&api, nullptr, nullptr);
    dialog.show();
    await(dialog.load());
    // The prefilled count is rounded to cents, so 380.004 appears as 380.00.
    QCOMPARE(field(&dialog, "shiftCountedCash")->text(), QStringLiteral("380.00"));
    QCOMPARE(field(&dialog, "shiftCountedOnline")->text(), QStringLiteral("0.00"));
    // The reply has a live count of 0 and a total of 7. The live zero must be shown and not be
    // taken for a missing value.
    QCOMPARE(textOf(&dialog, "shiftSalesCount"), QStringLiteral("0 单"));
    QCOMPARE(textOf(&dialog, "shiftNetDue"), QStringLiteral("¥380.00"));
    // The reply carries a debt of 120 but no bank figure, so only the first of these two rows
    // appears.
    QVERIFY(shows(&dialog, "shiftDebtRow"));
    QVERIFY(!shows(&dialog, "shiftBankRow"));
    if (!cash.isEmpty())
        field(&dialog, "shiftCountedCash")->setText(cash);
    QCOMPARE(textOf(&dialog, "shiftDiffLabel"), label);
    QCOMPARE(textOf(&dialog, "shiftDiffAmount"), amount);
}

void TestShiftDialog::openSellAndClose()
{
    OfficeFixture office;
    auto till = office.till(QStringLiteral("a"));
    QVERIFY(OfficeFixture::signIn(till.get()));
    QWidget window;
    window.resize(900, 800);
    window.show();
    // Owned by the window, which is destroyed before the till because it is declared later, so the
    // dialog doesn't outlive the objects it points to.
    auto *dialog = new ShiftDialog(till->api(), till->cart(), till->offlineQueue(), &window);
    dialog->show();
    await(dialog->load());
    QVERIFY(shows(dialog, "shiftOpenButton"));
    field(dialog, "shiftStartCash")->setText(QStringLiteral("200"));
    await(dialog->openShift());
    QTRY_VERIFY(shows(dialog, "shiftCloseButton"));

    // A cash sale with change and a WeChat sale, booked on the shift.
    for (const PosPayMethod method : {PosPayMethod::cash, PosPayMethod::wechat}) {
        CartLine water;
        water.productId = 6;
        water.name = QStringLiteral("水");
        water.price = 12;
        water.quantity = 1;
        till->cart()->add(water);
        PosSubmitOptions options;
        // Only cash has an amount handed over. 20 for a price of 12 means 8 change, and 12 stays
        // in the drawer.
        if (method == PosPayMethod::cash)
            options.receivedAmount = 20;
        // An empty optional is the result for a sale that went through, so a failure shows up here
        // and not in the totals below.
        QCOMPARE(await(till->saleSession()->submit(method, options)), std::nullopt);
    }
    await(dialog->load());
    QCOMPARE(textOf(dialog, "shiftCash"), QStringLiteral("¥12.00"));
    QCOMPARE(textOf(dialog, "shiftWechat"), QStringLiteral("¥12.00"));
    QCOMPARE(textOf(dialog, "shiftSalesCount"), QStringLiteral("2 单"));
    // The drawer holds the float and the cash taken.
    QCOMPARE(field(dialog, "shiftCountedCash")->text(), QStringLiteral("212.00"));
    QCOMPARE(field(dialog, "shiftCountedOnline")->text(), QStringLiteral("12.00"));
    QCOMPARE(textOf(dialog, "shiftDiffLabel"), QStringLiteral("金额一致"));
    // 211.50 against the expected 212.00 leaves 0.50 short. The label carries the direction and
    // the amount has no sign.
    field(dialog, "shiftCountedCash")->setText(QStringLiteral("211.5"));
    QCOMPARE(textOf(dialog, "shiftDiffLabel"), QStringLiteral("缺款"));
    QCOMPARE(textOf(dialog, "shiftDiffAmount"), QStringLiteral("¥0.50"));

    VornMessageBox::answerNext(1); // "确认交班"
    await(dialog->closeShift());
    QCOMPARE(VornMessageBox::scriptedAsks().last().title, QStringLiteral("确认交班"));
    QTRY_VERIFY(shows(dialog, "shiftOpenButton"));
    // Reads the state from the server, so the test doesn't rest on the form alone.
    const ApiResult status = await(till->api()->get(ApiPaths::shiftStatus));
    QVERIFY(status.data()["data"]["has_open_shift"] == false);
}

// Mixes opening amounts, change, part payment, credit and a return, then checks that the expected
// figures equal what is physically in the drawer and what came in by code.
void TestShiftDialog::honestCountAfterAFloatMatches()
{
    OfficeFixture office;
    auto till = office.till(QStringLiteral("a"));
    QVERIFY(OfficeFixture::signIn(till.get()));
    QWidget window;
    window.resize(900, 800);
    window.show();
    auto *dialog = new ShiftDialog(till->api(), till->cart(), till->offlineQueue(), &window);
    dialog->show();
    await(dialog->load());
    field(dialog, "shiftStartCash")->setText(QStringLiteral("500"));
    field(dialog, "shiftStartWechat")->setText(QStringLiteral("30"));
    await(dialog->openShift());
    QTRY_VERIFY(shows(dialog, "shiftCloseButton"));

    PosCart *cart = till->cart();
    SaleSession *sale = till->saleSession();
    // Adds one item at 12 and submits it. The received amount is empty where none is handed over,
    // and the submit result is returned so that each caller checks its own sale.
    const auto sell = [cart, sale](PosPayMethod method, std::optional<double> received) {
        CartLine water;
        water.productId = 6;
        water.name = QStringLiteral("水");
        water.price = 12;
        water.quantity = 1;
        cart->add(water);
        PosSubmitOptions options;
        options.receivedAmount = received;
        return await(sale->submit(method, options));
    };
    // Cash with change, WeChat, cash short on 何超伟's account, and credit to him.
    QCOMPARE(sell(PosPayMethod::cash, 20), std::nullopt);
    // Kept now because three more sales follow, and the return below is for this one. The check
    // above has to pass before the optional is dereferenced.
    const qint64 cashSale = *sale->lastSaleId();
    QCOMPARE(sell(PosPayMethod::wechat, std::nullopt), std::nullopt);
    cart->applyCustomer(1, QStringLiteral("何超伟"), 0, 0);
    // Only 5 of the 12 is paid, so the drawer gains 5 and the other 7 becomes debt.
    QCOMPARE(sell(PosPayMethod::cash, 5), std::nullopt);
    // Each sale starts as walk-in: the customer is chosen again.
    cart->applyCustomer(1, QStringLiteral("何超伟"), 0, 0);
    // Nothing is paid on credit, so neither the drawer nor the online figure may change.
    QCOMPARE(sell(PosPayMethod::credit, std::nullopt), std::nullopt);
    // The cash sale comes back: 12 leaves the drawer.
    const Json record = await(till->api()->get(QStringLiteral("/sales/%1").arg(cashSale))).data()["data"];
    // The return names the sale's item by its id, which is why the record is fetched first.
    // Quantity 1 is the whole sale, so all 12 goes back.
    QVERIFY(await(till->api()->post(
                      ApiPaths::saleReturn(cashSale),
                      Json{{"items", {{{"sale_item_id", record["items"][0]["id"]}, {"return_quantity", 1}}}}}))
                .ok());

    await(dialog->load());
    // What the drawer holds: 500 + 12 + 5 − 12; the codes: 30 + 12.
    QCOMPARE(textOf(dialog, "shiftNetDue"), QStringLiteral("¥547.00"));
    QCOMPARE(field(dialog, "shiftCountedCash")->text(), QStringLiteral("505.00"));
    QCOMPARE(field(dialog, "shiftCountedOnline")->text(), QStringLiteral("42.00"));
    QCOMPARE(textOf(dialog, "shiftDiffLabel"), QStringLiteral("金额一致"));
    // Counted by hand, the same.
    field(dialog, "shiftCountedCash")->setText(QStringLiteral("505"));
    field(dialog, "shiftCountedOnline")->setText(QStringLiteral("42"));
    QCOMPARE(textOf(dialog, "shiftDiffLabel"), QStringLiteral("金额一致"));
    QCOMPARE(textOf(dialog, "shiftDiffAmount"), QStringLiteral("¥0.00"));
}

// A refused opening must leave the cashier on the opening form, with the amount still typed in and
// the reason shown.
void TestShiftDialog::failedOpenKeepsTheForm()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    server.on("GET", "/attendance/shift-status",
              ScriptedReply::json(200, R"({"data":{"has_open_shift":false,"shift":null}})"));
    server.on("POST", "/attendance/shift/open", ScriptedReply::json(422, R"({"message":"已有未结束的班次"})"));
    ShiftDialog dialog(&api, nullptr, nullptr);
    dialog.show();
    await(dialog.load());
    field(&dialog, "shiftStartCash")->setText(QStringLiteral("150"));
    await(dialog.openShift());
    QVERIFY(shows(&dialog, "shiftOpenButton"));
    QVERIFY(shows(&dialog, "shiftOpenError"));
    // The text is the message from the server's 422 reply, passed on unchanged.
    QCOMPARE(textOf(&dialog, "shiftOpenError"), QStringLiteral("已有未结束的班次"));
    QCOMPARE(field(&dialog, "shiftStartCash")->text(), QStringLiteral("150"));
    // Reads the body that was sent: the typed text has to arrive as a JSON number, since
    // get<double>() throws on a string.
    QCOMPARE(vjson::parse(server.requestsTo("POST", "/attendance/shift/open").first().body)["start_cash"].get<double>(),
             150.0);
}

// The status claims an open shift but has no shift object to show figures from, so the dialog must
// fall back to the opening form.
void TestShiftDialog::openWithoutShiftObjectShowsTheForm()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    server.on("GET", "/attendance/shift-status", ScriptedReply::json(200, R"({"data":{"has_open_shift":true}})"));
    ShiftDialog dialog(&api, nullptr, nullptr);
    dialog.show();
    await(dialog.load());
    QVERIFY(shows(&dialog, "shiftOpenButton"));
}

// Cancelling at the question about queued sales must end the closing, with nothing posted.
void TestShiftDialog::queuedSalesAreOfferedFirst()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    QTemporaryDir dir;
    // Declared after the temporary directory, so the queue is destroyed before the directory that
    // holds its database is removed.
    PosOfflineQueue queue(&api, dir.filePath(QStringLiteral("q.db")));
    await(queue.enqueueSale(QStringLiteral("L1"), Json{{"client_order_no", "L1"}}, 10));
    QCOMPARE(queue.pendingCount(), 1);
    server.on("GET", "/attendance/shift-status", ScriptedReply::json(200, openShift(R"("total_cash":10)")));
    ShiftDialog dialog(&api, nullptr, &queue);
    dialog.show();
    await(dialog.load());
    VornMessageBox::answerNext(0); // "取消"
    await(dialog.closeShift());
    // Just one ask was made, so the closing confirmation didn't follow the cancelled box.
    QCOMPARE(VornMessageBox::scriptedAsks().size(), qsizetype(1));
    QCOMPARE(VornMessageBox::scriptedAsks().first().objectName, QStringLiteral("shiftQueuedBox"));
    QCOMPARE(server.countOf("POST", "/attendance/shift/close"), 0);
}

// A count that is not a number has to stop the closing before any question is asked or request
// sent.
void TestShiftDialog::unreadableCountPostsNothing()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    server.on("GET", "/attendance/shift-status", ScriptedReply::json(200, openShift(R"("total_cash":10)")));
    ShiftDialog dialog(&api, nullptr, nullptr);
    dialog.show();
    await(dialog.load());
    field(&dialog, "shiftCountedCash")->setText(QStringLiteral("abc"));
    // No answer is queued beforehand, because no box is expected to open.
    await(dialog.closeShift());
    QCOMPARE(textOf(&dialog, "shiftCloseError"), QStringLiteral("请填写正确的实盘金额"));
    QCOMPARE(VornMessageBox::scriptedAsks().size(), qsizetype(0));
    QCOMPARE(server.countOf("POST", "/attendance/shift/close"), 0);
}

// moc's output for a Q_OBJECT class defined in a .cpp has to be included after the class.
QTEST_MAIN(TestShiftDialog)
#include "tst_shift_dialog.moc"
