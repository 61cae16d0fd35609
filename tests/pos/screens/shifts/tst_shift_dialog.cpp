/*
 * Drives the shift dialog with real clicks and key presses, finds its widgets by object name and
 * checks the texts a cashier would read. The full shift runs against an office fixture with a
 * signed-in till, while the other tests use a scripted server, so that replies can be forced and
 * requests counted. A click returns before its requests are answered, so what follows one is
 * polled with QTRY macros, whereas a load is awaited directly. Message boxes take their answers
 * from a static script, which has to be filled before the action that opens the box.
 */
#include "core/api/api_paths.h"
#include "pos/screens/shifts/shift_dialog.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_sale_session.h"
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

// A missing label gives "<missing>", so a wrong name fails as a readable comparison instead of a
// null dereference.
QString textOf(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Null when no line edit has that name. Callers use the result unchecked, so the name must exist.
QLineEdit *field(QWidget *root, const char *name)
{
    return root->findChild<QLineEdit *>(QString::fromLatin1(name));
}

// isVisible() also needs every ancestor to be shown, so the dialog must be shown before this can
// be true. A missing widget counts as not shown.
bool shows(QWidget *root, const char *name)
{
    auto *w = root->findChild<QWidget *>(QString::fromLatin1(name));
    return w && w->isVisible();
}

// Takes the inside of the shift object, without its braces: "total_cash":10 becomes
// {"data":{"has_open_shift":true,"shift":{"total_cash":10}}}.
QByteArray openShift(const char *fields)
{
    return QByteArray(R"({"data":{"has_open_shift":true,"shift":{)") + fields + "}}}";
}

} // namespace

class TestShiftDialog final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test runs this after each test, so answers and recorded asks don't carry over and tests
    // can count asks from zero.
    void cleanup() { VornMessageBox::clearScript(); }
    void openSellAndClose();
    void queuedSalesAreOfferedFirst();
    void askReadsTheStatusAndEndsWithTheCloseButton();
};

void TestShiftDialog::initTestCase()
{
    if (!VornTheme::installed())
        VornTheme::install(VornTheme::light());
    OfficeFixture::seededTemplate();
}

void TestShiftDialog::openSellAndClose()
{
    OfficeFixture office;
    auto till = office.till(QStringLiteral("a"));
    QVERIFY(OfficeFixture::signIn(till.get()));
    QWidget window;
    window.resize(900, 800);
    window.show();
    // The window owns the dialog and is declared after the till, so both go before the cart, queue
    // and client that the dialog points to.
    auto *dialog = new ShiftDialog(till->api(), till->cart(), till->offlineQueue(), &window);
    dialog->show();
    // Has to come before the load is awaited, as the skeleton stands only until the status
    // arrives.
    QVERIFY(shows(dialog, "shiftSkeleton"));
    await(dialog->flow()->load());
    QVERIFY(shows(dialog, "shiftOpenButton"));
    auto *startCash = field(dialog, "shiftStartCash");
    startCash->setFocus();
    QTest::keyClicks(startCash, QStringLiteral("200"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("shiftOpenButton")), Qt::LeftButton);
    QTRY_VERIFY(shows(dialog, "shiftCloseButton"));
    // The toast may not be up yet on the first tries, hence the null guard inside the polled
    // expression.
    QTRY_COMPARE(VornToast::current(dialog) ? VornToast::current(dialog)->message() : QString(),
                 QStringLiteral("已开班，可以开始收银"));
    QCOMPARE(textOf(dialog, "shiftWarehouse"), QStringLiteral("科技园店仓"));

    // A cash sale with change and a WeChat sale, booked on the shift.
    for (const PosPayMethod method : {PosPayMethod::cash, PosPayMethod::wechat}) {
        CartLine water;
        water.productId = 6;
        water.name = QStringLiteral("水");
        water.price = 12;
        water.quantity = 1;
        till->cart()->add(water);
        PosSubmitOptions options;
        // 20 handed over for 12 gives 8 change, so the shift's cash must grow by 12 and not by 20.
        if (method == PosPayMethod::cash)
            options.receivedAmount = 20;
        QCOMPARE(await(till->saleSession()->submit(method, options)), std::nullopt);
    }
    // The sales went through the till's session and not the dialog, so its figures are read again.
    await(dialog->flow()->load());
    QCOMPARE(textOf(dialog, "shiftCash"), QStringLiteral("¥12.00"));
    QCOMPARE(textOf(dialog, "shiftWechat"), QStringLiteral("¥12.00"));
    QCOMPARE(textOf(dialog, "shiftSalesCount"), QStringLiteral("2 单"));
    // The drawer holds the float and the cash taken.
    QCOMPARE(field(dialog, "shiftCountedCash")->text(), QStringLiteral("212.00"));
    // No opening online amount was typed, so the WeChat sale of 12 is all that is expected.
    QCOMPARE(field(dialog, "shiftCountedOnline")->text(), QStringLiteral("12.00"));
    QCOMPARE(textOf(dialog, "shiftDiffLabel"), QStringLiteral("金额一致"));
    // 212.75 counted against 212.00 expected is 0.75 over.
    field(dialog, "shiftCountedCash")->setText(QStringLiteral("212.75"));
    QCOMPARE(textOf(dialog, "shiftDiffLabel"), QStringLiteral("多款"));
    QCOMPARE(textOf(dialog, "shiftDiffAmount"), QStringLiteral("¥0.75"));
    auto *counted = field(dialog, "shiftCountedCash");
    counted->setFocus();
    // Without the selection the typed digits would be added to 212.75 instead of replacing it.
    // 211.5 against 212.00 is then 0.50 short, shown without a sign.
    counted->selectAll();
    QTest::keyClicks(counted, QStringLiteral("211.5"));
    QCOMPARE(textOf(dialog, "shiftDiffLabel"), QStringLiteral("缺款"));
    QCOMPARE(textOf(dialog, "shiftDiffAmount"), QStringLiteral("¥0.50"));
    // Typed by the cashier: a reload keeps the count.
    await(dialog->flow()->load());
    QCOMPARE(counted->text(), QStringLiteral("211.5"));

    // The number is an index into the box's buttons, where 0 is "取消". It is set first because the
    // click leads to the question.
    VornMessageBox::answerNext(1); // "确认交班"
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("shiftCloseButton")), Qt::LeftButton);
    QTRY_VERIFY(shows(dialog, "shiftOpenButton"));
    const VornMessageBox::Spec asked = VornMessageBox::scriptedAsks().last();
    QCOMPARE(asked.title, QStringLiteral("确认交班"));
    QCOMPARE(asked.text, QStringLiteral("本班销售额 ¥24.00（2 单）。\n交班后该班次不可再修改，未结完的挂单请先处理。"));
    QCOMPARE(asked.buttons, QStringList({QStringLiteral("取消"), QStringLiteral("确认交班")}));
    // The count belongs to the closed shift and must not stay behind for the next one.
    QVERIFY(counted->text().isEmpty());
    // Asks the server itself, so the close is proved by more than the dialog's own display.
    const ApiResult status = await(till->api()->get(ApiPaths::shiftStatus));
    QVERIFY(status.data()["data"]["has_open_shift"] == false);
}

void TestShiftDialog::queuedSalesAreOfferedFirst()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    // Keeps the waits between retries short when the checkout answers 503.
    api.setRetryBaseDelay(2ms);
    QTemporaryDir dir;
    PosOfflineQueue queue(&api, dir.filePath(QStringLiteral("q.db")));
    await(queue.enqueueSale(QStringLiteral("L1"), Json{{"client_order_no", "L1"}}, 10));
    QCOMPARE(queue.pendingCount(), 1);
    server.on("GET", "/attendance/shift-status", ScriptedReply::json(200, openShift(R"("total_cash":10)")));
    // The upload fails, so the sale stays queued and closing has to stop with an error.
    server.on("POST", "/pos/checkout", ScriptedReply::json(503, "{}"));
    ShiftDialog dialog(&api, nullptr, &queue);
    dialog.show();
    await(dialog.flow()->load());
    VornMessageBox::answerNext(2); // "先上传"
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("shiftCloseButton")), Qt::LeftButton);
    QTRY_VERIFY(shows(&dialog, "shiftCloseError"));
    // A single ask shows that the closing confirmation was never reached after the failed upload.
    QCOMPARE(VornMessageBox::scriptedAsks().size(), qsizetype(1));
    const VornMessageBox::Spec asked = VornMessageBox::scriptedAsks().first();
    QCOMPARE(asked.objectName, QStringLiteral("shiftQueuedBox"));
    QCOMPARE(asked.title, QStringLiteral("还有离线单未上传"));
    QCOMPARE(asked.text, QStringLiteral("还有 1 笔离线单未上传，本班报表还不包含它们。建议先上传再交班。"));
    QCOMPARE(asked.buttons,
             QStringList({QStringLiteral("取消"), QStringLiteral("仍然交班"), QStringLiteral("先上传")}));
    QCOMPARE(textOf(&dialog, "shiftCloseError"), QStringLiteral("还有 1 笔离线单未上传，请检查网络后重试"));
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("shiftCloseButton"))->isEnabled());
    QCOMPARE(server.countOf("POST", "/attendance/shift/close"), 0);
}

void TestShiftDialog::askReadsTheStatusAndEndsWithTheCloseButton()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    server.on("GET", "/attendance/shift-status", ScriptedReply::json(200, R"({"data":{"has_open_shift":false}})"));
    QWidget window;
    window.resize(900, 800);
    window.show();
    bool ended = false;
    // The lambda captures nothing and takes parameters, because parameters are copied into the
    // coroutine frame while captures would die with the temporary lambda at the end of this
    // statement.
    [](QWidget *parent, VornApiClient *client, bool *done) -> QCoro::Task<> {
        auto asking = ShiftDialog::ask(parent, client, nullptr, nullptr);
        co_await std::move(asking);
        *done = true;
    }(&window, &api, &ended);
    // Turns null when the dialog is deleted, which the last check waits for.
    QPointer<ShiftDialog> dialog = window.findChild<ShiftDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    QTRY_VERIFY(shows(dialog, "shiftOpenButton"));
    // The test never calls load() itself, so this one request comes from ask().
    QCOMPARE(server.countOf("GET", "/attendance/shift-status"), 1);
    QVERIFY(!ended);
    QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("shiftClose")), Qt::LeftButton);
    QTRY_VERIFY(ended);
    QTRY_VERIFY(!dialog);
}

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestShiftDialog)
#include "tst_shift_dialog.moc"
