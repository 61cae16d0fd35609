/*
 * Drives the point-of-sale home screen end to end in a signed-in till whose back office is a
 * scripted server, so nothing here needs a network. Around each test function, and each row of a
 * data-driven one, init() builds a fresh till and cleanup() destroys it, so cart, queue, session
 * and server replies do not carry over. The tests act through keys, clicks or public calls on the
 * home screen, then read the outcome from widgets found by object name, from shared cart and
 * session state, or from the requests the server recorded. Replies have to be registered before
 * the action that fetches them, and the window has to be active before typed keys are relied on.
 */
#include "core/api/vorn_api_client.h"
#include "core/catalogue/vorn_catalogue_copy.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "pos/screens/app/gate.h"
#include "pos/screens/holds/holds_dialog.h"
#include "pos/screens/returns/sales_return_page.h"
#include "pos/screens/sale/cart_panel.h"
#include "pos/screens/sale/pos_commands.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/screens/sale/product_panel.h"
#include "pos/screens/sale/variant_picker_dialog.h"
#include "pos/screens/shifts/shift_dialog.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_toast.h"
#include "ui/layout/vorn_page_stack.h"

#include "scripted_server.h"
#include "test_support.h"
#include "till_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace testing;

namespace {

// The product that the default catalogue and the default code lookup both return. Its id and price
// match waterLine(), so scanned and hand-built lines describe the same article.
const QByteArray kWater = R"({"id":1,"name":"矿泉水","product_code":"P1","barcode":"6901459040873","unit":"瓶",
                              "retail_price":3.8,"instock":48})";

// Bootstrap reply with two stores and store 1 current. Tests that need the store switcher register
// it and reload the bootstrap after sign-in.
const QByteArray kTwoStores =
    R"({"data":{"user":{"id":3,"name":"李收银"},"stores":[{"id":1,"name":"一号店"},{"id":2,"name":"二号店"}],
        "current_store":{"id":1,"name":"一号店"}}})";

// Builds a cart line directly, without a lookup. Tests that need a second, separate line change
// productId, as lines of the same product could otherwise merge.
CartLine waterLine(double quantity = 1)
{
    CartLine line;
    line.productId = 1;
    line.name = QStringLiteral("矿泉水");
    line.price = 3.8;
    line.quantity = quantity;
    return line;
}

} // namespace

// Qt Test runs the private slots as tests, in declaration order; a slot ending in _data supplies
// the rows for its namesake. The helpers below sit outside the slots section so that they are not
// run as tests themselves.
class TestPosHome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void layoutFollowsWidth_data();
    void layoutFollowsWidth();
    void statusBarShowsCartTotals();
    void storeSwitcherOnlyWithSeveralStores();
    void switchingStoreWithLinesAsksThenReloads();
    void voidingStartsTheNextCustomersSale();
    void adjustOnEmptyCartWarns();
    void failedCatalogueCopyShowsAToast();
    void closingWithASaleUnderWayAsksFirst();
    void toastsLeaveTheTotalAndCheckoutFree_data();
    void toastsLeaveTheTotalAndCheckoutFree();
    void checkoutGuards_data();
    void checkoutGuards();
    void globalScanAddsTheProductOnce();
    void scannedPayCodeIsNeverLookedUp();
    void scannerIgnoresKeysUnderAPage();
    void signOutWithQueuedSalesSaysHowMany();
    void holdKeysParkAndList();
    void shiftAndReturnKeys();
    void everyKeyRunsItsCommand_data();
    void everyKeyRunsItsCommand();
    void heldKeysRepeatOnlyWhereSafe_data();
    void heldKeysRepeatOnlyWhereSafe();
    void checkoutKeyWaitsWhileASaleIsPosted();
    void cartPanelsOpenTheirAdjustmentsOverThemselves_data();
    void cartPanelsOpenTheirAdjustmentsOverThemselves();
    void scannedVariantProductAsksWhichOne();

private:
    // Looks the screen up afresh on each call. The pointer belongs to the till's widgets, so it
    // must not be kept past cleanup().
    PosHome *home() const { return _till->find<PosHome>(QStringLiteral("posHome")); }
    void typeScan(const QString &code);
    void activate();
    // Every command with a key, one row each, from the command table itself.
    static void keyedCommandRows();

    std::unique_ptr<TillFixture> _till;
};

// The catalogue routes go in before signIn(), because the home screen that sign-in brings up loads
// from them. A failed check in init() makes Qt Test skip the body of that test, so the bodies can
// use home() without a null check.
void TestPosHome::init()
{
    _till = std::make_unique<TillFixture>();
    ScriptedServer &server = _till->server();
    server.on("GET", "/products", ScriptedReply::json(200, R"({"data":{"items":[)" + kWater + "]}}"));
    server.on("GET", "/categories", ScriptedReply::json(200, R"({"data":[]})"));
    server.on("GET", "/product-combos", ScriptedReply::json(200, R"({"data":{"items":[]}})"));
    // This reply is fixed, so whatever code is scanned comes back as the water product. A test
    // that wants another product registers the route again.
    server.on("POST", "/products/by-code",
              ScriptedReply::json(200, R"({"data":{"matched":true,"product":)" + kWater + "}}"));
    QVERIFY(_till->signIn());
    QVERIFY(home());
}

// Qt Test calls this after a failed test as well, so a failure does not leave its till open for
// the next one.
void TestPosHome::cleanup()
{
    _till.reset();
}

// The two rows sit on either side of the breakpoint: 1023 pixels must still give one pane, and
// 1024 is the first width with two.
void TestPosHome::layoutFollowsWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("twoPane");
    QTest::newRow("1023: one pane and the cart button") << 1023 << false;
    QTest::newRow("1024: two panes") << 1024 << true;
}

void TestPosHome::layoutFollowsWidth()
{
    QFETCH(int, width);
    QFETCH(bool, twoPane);
    _till->window()->resize(width, 760);
    // A resize reaches the child widgets through events, so the test waits for the home screen to
    // have the new width before it reads the layout once.
    QTRY_COMPARE(home()->width(), width);
    QCOMPARE(home()->isTwoPane(), twoPane);
    // The cart is reachable in exactly one way at a time: through the floating button in one pane,
    // or as a visible panel in two.
    QCOMPARE(_till->find(QStringLiteral("cartSheetButton"))->isVisible(), !twoPane);
    QCOMPARE(home()->cartPanel()->isVisible(), twoPane);
    // The floating button stands in the product panel's bottom-right corner, inside it.
    if (!twoPane) {
        QWidget *button = _till->find(QStringLiteral("cartSheetButton"));
        QTRY_VERIFY(home()->productPanel()->rect().contains(button->geometry()));
        // Being inside the panel does not prove the button is at the bottom, so its lower edge
        // must also fall within the last 80 pixels of the panel's height.
        QVERIFY(button->geometry().bottom() > home()->productPanel()->height() - 80);
    }
}

// The count label gives lines first and summed quantity second: 2 + 1.5 is 3.50 pieces on 2 lines.
// The payable is 2 × 3.80 + 1.5 × 4.00 = 7.60 + 6.00 = 13.60. The fractional quantity checks that
// weighed goods are not rounded to whole pieces.
void TestPosHome::statusBarShowsCartTotals()
{
    PosCart *cart = _till->scope()->cart();
    cart->add(waterLine(2));
    CartLine bulk = waterLine(1.5);
    // A different product id keeps this a second line; the expected text counts two.
    bulk.productId = 2;
    bulk.name = QStringLiteral("散装米");
    bulk.price = 4;
    cart->add(bulk);
    QCOMPARE(_till->find<QLabel>(QStringLiteral("statusCount"))->text(), QStringLiteral("2 项 · 共 3.50 件"));
    QCOMPARE(_till->find<QLabel>(QStringLiteral("statusPayable"))->text(), QStringLiteral("¥13.60"));
    // Narrowing the window brings up the floating cart button, which must show the same line count
    // and payable as the status bar, without the quantity.
    _till->window()->resize(900, 700);
    QTRY_VERIFY(!home()->isTwoPane());
    QCOMPARE(_till->find<QPushButton>(QStringLiteral("cartSheetButton"))->text(), QStringLiteral("2 项 · ¥13.60"));
}

void TestPosHome::storeSwitcherOnlyWithSeveralStores()
{
    // Under the fixture's own sign-in the switcher exists but is hidden, so this checks visibility
    // and not absence.
    QVERIFY(!_till->find(QStringLiteral("storeSwitcher"))->isVisible());
    _till->server().on("GET", "/desktop/bootstrap", ScriptedReply::json(200, kTwoStores));
    // Loading the bootstrap again changes the store list on a running screen, which shows that the
    // switcher follows the session and is not settled once at construction.
    await(_till->scope()->session()->loadBootstrap());
    auto *switcher = _till->find<QToolButton>(QStringLiteral("storeSwitcher"));
    QVERIFY(switcher->isVisible());
    QCOMPARE(switcher->text(), QStringLiteral("一号店"));
    QCOMPARE(switcher->menu()->actions().size(), 2);
}

// Goes through the same switch twice, first dismissed and then confirmed. The cart has to hold a
// line, since the question under test is about the goods that the switch would drop.
void TestPosHome::switchingStoreWithLinesAsksThenReloads()
{
    _till->server().on("GET", "/desktop/bootstrap", ScriptedReply::json(200, kTwoStores));
    await(_till->scope()->session()->loadBootstrap());
    PosCart *cart = _till->scope()->cart();
    cart->add(waterLine());
    const VornStore second{2, QStringLiteral("二号店"), {}, {}};

    // Declined: nothing changes.
    VornMessageBox::answerNext(std::nullopt);
    await(home()->chooseStore(second));
    QCOMPARE(_till->scope()->session()->currentStore()->id, 1);
    QCOMPARE(cart->lines().size(), 1);
    QVERIFY(VornMessageBox::scriptedAsks().first().text.contains(QStringLiteral("1 行商品")));

    // Sign-in has already loaded products for store 1, so the reload is proved by growth over this
    // count and not by a request merely being there.
    const int productLoads = int(_till->server().requestsTo("GET", "/products").size());
    _till->scope()->payConfig(); // as after a first checkout
    VornMessageBox::answerNext(1);
    await(home()->chooseStore(second));
    QCOMPARE(_till->scope()->session()->currentStore()->id, 2);
    QVERIFY(cart->isEmpty());
    QTRY_VERIFY(_till->server().requestsTo("GET", "/products").size() > productLoads);
    // The last product request must carry the new store's id. A reload sent before the session had
    // switched would still say 1 here.
    QCOMPARE(_till->server().requestsTo("GET", "/products").last().headers.value("x-store-id"), QByteArray("2"));
    QCOMPARE(_till->find<QToolButton>(QStringLiteral("storeSwitcher"))->text(), QStringLiteral("二号店"));

    // The new store's warehouses and pay tiles are read once each, not by two loads racing.
    const auto forSecond = [this](const char *path) {
        int n = 0;
        for (const ReceivedRequest &r : _till->server().requestsTo("GET", path))
            n += r.headers.value("x-store-id") == "2" ? 1 : 0;
        return n;
    };
    // Waits for the first load of each kind. On its own this could not detect a duplicate that
    // arrives a moment later, hence the extra round trip before the exact counts.
    QTRY_VERIFY(forSecond("/pos/init") > 0 && forSecond("/warehouses") > 0);
    // A round trip of our own goes after any second load the switch started.
    await(_till->scope()->api()->get(QStringLiteral("/desktop/bootstrap")));
    QCOMPARE(forSecond("/pos/init"), 1);
    QCOMPARE(forSecond("/warehouses"), 1);
}

// Fills in customer, points and order number before voiding, because an empty cart alone would not
// show that the rest of the sale was reset too.
void TestPosHome::voidingStartsTheNextCustomersSale()
{
    PosCart *cart = _till->scope()->cart();
    PosSaleSession *sale = _till->scope()->saleSession();
    cart->add(waterLine());
    cart->applyCustomer(5, QStringLiteral("孙丽"), 300, 5);
    cart->setUsePoints(true);
    // Fixes the number of the sale being voided. Asking again afterwards must give a different
    // one, so that two customers' sales do not share a client order number.
    const QString number = sale->ensureClientOrderNo();
    VornMessageBox::answerNext(1);
    await(home()->voidOrder());
    QVERIFY(cart->isEmpty());
    // 清空 is the end of that customer's sale: the next one starts as walk-in, under a new number.
    QVERIFY(!cart->customerId());
    QVERIFY(!cart->usePoints());
    QVERIFY(sale->ensureClientOrderNo() != number);
}

// The key still answers on an empty cart: it explains itself in a toast where it would otherwise
// open the adjustment dialog.
void TestPosHome::adjustOnEmptyCartWarns()
{
    QTest::keyClick(_till->window(), Qt::Key_F3);
    QTRY_VERIFY(VornToast::current(home()));
    QCOMPARE(VornToast::current(home())->message(), QStringLiteral("购物车为空，无需调整"));
}

void TestPosHome::failedCatalogueCopyShowsAToast()
{
    // The disk has no room for the copy: the cashier hears it, not only the log.
    VornCatalogueCopy *copy = _till->scope()->catalogueCopy();
    // A limit of 32 KiB is too small for the copy to be written, which brings about the disk-full
    // case without filling a disk.
    copy->setMaxBytesForTest(32 * 1024);
    static VornManualClock clock; // outlives the till, whose copy keeps its timers
    copy->follow(_till->scope()->api(), _till->scope()->session(), &clock);
    // Moves the manual clock three seconds on, so the copy's timed work comes due without the test
    // really waiting.
    clock.advance(std::chrono::seconds(3));
    QTRY_VERIFY(VornToast::current(home()));
    QCOMPARE(VornToast::current(home())->message(),
             QStringLiteral("磁盘空间不足，离线目录未更新，继续使用上一次的目录"));
}

// Covers three closes: with an empty cart, with a line and a refusal, and with a line and consent.
// The cart must survive the last one, since closing the window is not the same as voiding the
// sale.
void TestPosHome::closingWithASaleUnderWayAsksFirst()
{
    QWidget *window = _till->window();
    // An empty cart closes at once.
    const int asksBefore = int(VornMessageBox::scriptedAsks().size());
    QVERIFY(window->close());
    QCOMPARE(VornMessageBox::scriptedAsks().size(), asksBefore);
    // The first close really hid the window, so it has to be shown and exposed again before the
    // remaining cases can run.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    _till->scope()->cart()->add(waterLine(2));
    VornMessageBox::answerNext(0);
    // close() returns false when the close event is refused. The question is answered after that
    // event, so the call refuses first and the ask is waited for on the next line.
    QVERIFY(!window->close());
    QTRY_COMPARE(VornMessageBox::scriptedAsks().size(), asksBefore + 1);
    QCOMPARE(VornMessageBox::scriptedAsks().last().title, QStringLiteral("关闭收银台"));
    QVERIFY(VornMessageBox::scriptedAsks().last().text.contains(QStringLiteral("购物车里还有 1 行商品")));
    QVERIFY(window->isVisible());

    VornMessageBox::answerNext(1);
    // Even with consent the first close event is refused while the question is open. The window
    // goes away once the answer has been handled, which is why visibility is polled and the return
    // value is still false.
    QVERIFY(!window->close());
    QTRY_VERIFY(!window->isVisible());
    QCOMPARE(_till->scope()->cart()->lines().size(), 1);
}

void TestPosHome::toastsLeaveTheTotalAndCheckoutFree_data()
{
    // One size is the narrowest two-pane width and the other a large screen, so the toast is
    // checked where space is tight and where it is ample.
    QTest::addColumn<QSize>("size");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

void TestPosHome::toastsLeaveTheTotalAndCheckoutFree()
{
    QFETCH(QSize, size);
    _till->window()->resize(size);
    QTRY_COMPARE(_till->window()->size(), size);
    // Eighty extra characters make the toast large; a short message could clear the status bar
    // merely by being small.
    VornToast *toast = VornToast::warning(home(), QStringLiteral("一条很长的提示：") + QString(80, QChar(0x5B57)));
    QTRY_VERIFY(toast && toast->isVisible());
    QWidget *bar = _till->find(QStringLiteral("posHomeStatusBar"));
    const int barTop = bar->mapTo(_till->window(), QPoint(0, 0)).y();
    QVERIFY2(toast->geometry().bottom() < barTop,
             qPrintable(QStringLiteral("%1 >= %2").arg(toast->geometry().bottom()).arg(barTop)));
    // Nor over the cart's own checkout button beside it.
    if (QWidget *checkout = _till->find(QStringLiteral("cartCheckout")); checkout && checkout->isVisible()) {
        // Maps the button into the home screen's coordinates, since its own geometry is relative
        // to its direct parent and could not be compared with the toast.
        const QRect button(checkout->mapTo(home(), QPoint(0, 0)), checkout->size());
        QVERIFY(!toast->geometry().intersects(button));
    }
    // And it follows the window when it is resized under it.
    _till->window()->resize(size.width(), size.height() - 100);
    QTRY_VERIFY(toast->geometry().bottom() < bar->mapTo(_till->window(), QPoint(0, 0)).y());
}

void TestPosHome::checkoutGuards_data()
{
    // The number of lines to add that require a serial number; -1 adds none and leaves the cart
    // empty. With 4 lines the warning states the full count but names only the first three, so a
    // long list does not swamp the toast.
    QTest::addColumn<int>("serialLines");
    QTest::addColumn<QString>("warning");
    QTest::newRow("empty cart") << -1 << QStringLiteral("购物车为空，请先添加商品");
    QTest::newRow("four lines lack serials: three named")
        << 4 << QStringLiteral("有 4 行商品还缺序列号：机1、机2、机3，请先在购物车里补录");
}

void TestPosHome::checkoutGuards()
{
    QFETCH(int, serialLines);
    QFETCH(QString, warning);
    for (int i = 1; i <= serialLines; ++i) {
        CartLine line = waterLine();
        // Ids 101 to 104 keep the lines apart. With one shared id they might merge, and the
        // warning would not count four.
        line.productId = 100 + i;
        line.name = QStringLiteral("机%1").arg(i);
        line.snRequired = true;
        _till->scope()->cart()->add(line);
    }
    _till->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
    QTest::keyClick(_till->window(), Qt::Key_F8);
    QTRY_VERIFY(VornToast::current(home()));
    QCOMPARE(VornToast::current(home())->message(), warning);
    // Gives a wrongly opened dialog 50 ms to appear, since a single look right after the key could
    // miss it.
    QVERIFY(!_till->waitForDialog<QDialog>(QStringLiteral("checkoutDialog"), 50));
    // The button is disabled only by an empty cart. Missing serials leave it enabled, and the
    // guard then explains what is lacking; the key gives its warning in both cases.
    QCOMPARE(_till->find(QStringLiteral("statusCheckoutButton"))->isEnabled(), serialLines > 0);
}

// Plays a barcode scanner: the characters arrive as key clicks with no delay between them and
// Return ends the code. It returns before any lookup is answered, so callers poll for the result.
void TestPosHome::typeScan(const QString &code)
{
    _till->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
    // Focus on a button, as after a tap: the global scanner takes the burst.
    QWidget *button = _till->find(QStringLiteral("adjustButton"));
    button->setFocus();
    // Each key goes to the widget that has focus, so focus must have settled on the button first;
    // with none there would be no target for the keys.
    QTRY_COMPARE(QApplication::focusWidget(), button);
    for (const QChar c : code)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// The second scan does reach the server, giving two lookups, but it must not change the cart. The
// repeat is therefore recognised by the product that comes back, and the quantity stays at 1.
void TestPosHome::globalScanAddsTheProductOnce()
{
    typeScan(QStringLiteral("6901459040873"));
    PosCart *cart = _till->scope()->cart();
    QTRY_COMPARE(cart->lines().size(), 1);
    QCOMPARE(cart->lines().first().quantity, 1.0);
    const auto lookups = _till->server().requestsTo("POST", "/products/by-code");
    QCOMPARE(lookups.size(), 1);
    QVERIFY(lookups.first().body.contains("6901459040873"));

    // The same code again at once is an accidental double scan.
    typeScan(QStringLiteral("6901459040873"));
    QTRY_COMPARE(_till->server().requestsTo("POST", "/products/by-code").size(), 2);
    QTRY_VERIFY(VornToast::current(home()));
    QCOMPARE(VornToast::current(home())->message(), QStringLiteral("该商品刚刚已扫入，请勿重复扫码"));
    QCOMPARE(cart->lines().first().quantity, 1.0);
}

// This 18-digit code is taken as a customer's payment code. Sending it to the product lookup would
// be wrong even if nothing matched, so the test checks the request log as well as the cart.
void TestPosHome::scannedPayCodeIsNeverLookedUp()
{
    typeScan(QStringLiteral("134567890123456789"));
    // Waiting for the toast shows that the scan has been handled; only then does an empty request
    // log mean anything.
    QTRY_VERIFY(VornToast::current(home()));
    QCOMPARE(VornToast::current(home())->message(), QStringLiteral("购物车为空，请先添加商品再扫码收款"));
    QVERIFY(_till->server().requestsTo("POST", "/products/by-code").isEmpty());
    QVERIFY(_till->scope()->cart()->isEmpty());
}

// Types the same code that adds a product in the scan test, but with a page stacked over the home
// screen. The scanner must leave those keys to the page, or goods would enter a cart the cashier
// cannot see.
void TestPosHome::scannerIgnoresKeysUnderAPage()
{
    VornPageStack *stack = _till->gate()->homeStack();
    auto *page = new VornStackedPage;
    auto *button = new QPushButton(QStringLiteral("ok"), page);
    button->setObjectName(QStringLiteral("pageButton"));
    stack->push(page);
    QTRY_COMPARE(stack->top(), page);
    _till->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
    button->setFocus();
    for (const QChar c : QStringLiteral("6901459040873"))
        QTest::keyClick(button, c.toLatin1());
    QTest::keyClick(button, Qt::Key_Return);
    // The request would be sent after the last key, so pending work gets a chance to run before
    // its absence is checked.
    testing::settle();
    QVERIFY(_till->server().requestsTo("POST", "/products/by-code").isEmpty());
    page->pop();
}

// Choice 0 keeps the cashier signed in, and choice 2 signs out with the sales still queued. The
// pending count must still be 2 afterwards: signing out may not discard sales that have not been
// uploaded.
void TestPosHome::signOutWithQueuedSalesSaysHowMany()
{
    PosOfflineQueue *queue = _till->scope()->offlineQueue();
    // Sales the back office cannot take stay queued.
    _till->server().on("POST", "/pos/checkout", ScriptedReply::json(503, R"({"message":"维护中"})"));
    await(queue->enqueueSale(QStringLiteral("L-1"), Json{{"client_order_no", "L-1"}}, 10));
    await(queue->enqueueSale(QStringLiteral("L-2"), Json{{"client_order_no", "L-2"}}, 12));
    QTRY_COMPARE(queue->pendingCount(), 2);

    VornMessageBox::answerNext(0);
    await(home()->confirmSignOut());
    QVERIFY(_till->gate()->showsHome());
    QCOMPARE(VornMessageBox::scriptedAsks().last().objectName, QStringLiteral("signOutQueuedBox"));
    QVERIFY(VornMessageBox::scriptedAsks().last().text.contains(QStringLiteral("还有 2 笔离线单未上传")));

    VornMessageBox::answerNext(2);
    await(home()->confirmSignOut());
    QTRY_VERIFY(!_till->gate()->showsHome());
    QCOMPARE(queue->pendingCount(), 2);
}

// Follows a sale through being parked: the refusal on an empty cart, the hold itself, the reset
// afterwards and the list that F7 opens.
void TestPosHome::holdKeysParkAndList()
{
    QCOMPARE(_till->find<QLabel>(QStringLiteral("statusHint"))->text(), QStringLiteral("F4 挂单 · F7 取单 · F8 结算"));
    _till->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
    QTest::keyClick(_till->window(), Qt::Key_F4);
    QTRY_VERIFY(VornToast::current(home()));
    QCOMPARE(VornToast::current(home())->message(), QStringLiteral("购物车为空，无需挂单"));

    // F4 works from the search field too: function keys are not taken by text fields.
    PosCart *cart = _till->scope()->cart();
    cart->add(waterLine(2));
    // Customer, coupon and points are all set so that each can be seen to clear later; a value
    // left over would be charged or credited to the next customer.
    cart->applyCustomer(5, QStringLiteral("孙丽"), 300, 5);
    cart->applyCoupon(QStringLiteral("SAVE1"), 4, 1);
    cart->setUsePoints(true);
    _till->server().on("POST", "/pos/hold", ScriptedReply::json(200, R"({"data":{"hold_key":"H1"}})"));
    QLineEdit *search = _till->find<QLineEdit>(QStringLiteral("productSearchField"));
    QVERIFY(search);
    search->setFocus();
    QTest::keyClick(_till->window(), Qt::Key_F4);
    QDialog *dialog = _till->waitForDialog<QDialog>(QStringLiteral("holdDialog"));
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("holdNotes"))->setText(QStringLiteral("3 号桌"));
    // Return in the notes field submits the hold, so the cashier can finish without the mouse.
    QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("holdNotes")), Qt::Key_Return);
    QTRY_COMPARE(_till->server().countOf("POST", "/pos/hold"), 1);
    // The cart empties only as a result of the posted hold, so the toast and the reset fields are
    // read after this wait.
    QTRY_VERIFY(_till->scope()->cart()->isEmpty());
    QCOMPARE(VornToast::current(home())->message(), QStringLiteral("已挂单，可在挂单列表恢复"));
    const Json body = vjson::parse(_till->server().requestsTo("POST", "/pos/hold").first().body);
    QVERIFY(body["notes"] == "3 号桌");
    QVERIFY(body["hold_key"].is_string());
    QCOMPARE(body["customer_id"].get<int>(), 5);
    // The held customer went with the hold; the next sale is a walk-in's, without coupon or points.
    QCOMPARE(cart->customerId(), std::nullopt);
    QCOMPARE(cart->customerName(), std::nullopt);
    QCOMPARE(cart->couponCode(), QString());
    QCOMPARE(cart->couponId(), std::nullopt);
    QVERIFY(!cart->usePoints());
    // clientOrderNo() only reads the number, unlike ensureClientOrderNo(), which would create one
    // and hide a missing reset.
    QCOMPARE(_till->scope()->saleSession()->clientOrderNo(), std::nullopt);

    _till->server().on("GET", "/pos/holds", ScriptedReply::json(200, R"({"data":[]})"));
    // The hold dialog had the activation, so the main window takes it back before the next
    // shortcut is sent.
    _till->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
    QTest::keyClick(_till->window(), Qt::Key_F7);
    auto *holds = _till->waitForDialog<HoldsDialog>(QStringLiteral("holdsDialog"));
    QVERIFY(holds);
    QTRY_VERIFY(holds->findChild<QWidget *>(QStringLiteral("holdsEmpty")));
    holds->reject();
}

// Opens one dialog and one page by key. The difference matters at the end: the return page is
// stacked inside the same window, so the home screen's shortcuts have to be silenced while it is
// on top.
void TestPosHome::shiftAndReturnKeys()
{
    _till->server().on("GET", "/attendance/shift-status",
                       ScriptedReply::json(200, R"({"data":{"has_open_shift":false}})"));
    _till->server().on("GET", "/pos/recent-orders", ScriptedReply::json(200, R"({"data":[]})"));
    _till->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
    QTest::keyClick(_till->window(), Qt::Key_1, Qt::ControlModifier);
    auto *shift = _till->waitForDialog<ShiftDialog>(QStringLiteral("shiftDialog"));
    QVERIFY(shift);
    QTRY_COMPARE(_till->server().countOf("GET", "/attendance/shift-status"), 1);
    shift->reject();

    _till->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
    QTest::keyClick(_till->window(), Qt::Key_F9);
    QTRY_VERIFY(_till->find<SalesReturnPage>(QStringLiteral("salesReturnPage")));
    QVERIFY(!home()->isTopPage());
    // The empty list appears once the recent orders have been answered, so the page has finished
    // loading before the next key is pressed.
    QTRY_VERIFY(_till->find<QLabel>(QStringLiteral("returnEmpty")));
    // Keys of the home screen stay quiet under the page.
    QTest::keyClick(_till->window(), Qt::Key_F7);
    QVERIFY(!_till->waitForDialog<HoldsDialog>(QStringLiteral("holdsDialog"), 100));
}

// Shortcuts are delivered only to an active window, so key tests call this first and again after a
// dialog has taken the activation.
void TestPosHome::activate()
{
    _till->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
}

void TestPosHome::keyedCommandRows()
{
    QTest::addColumn<int>("command");
    // Reading the command table gives a newly added key its rows without an edit here. Commands
    // without a key are left out because the tests read spec.key[0]. The id travels as an int, so
    // the enum need not be a registered meta type.
    for (const PosCommands::Spec &spec : PosCommands::table()) {
        if (!spec.key.isEmpty())
            QTest::newRow(qPrintable(spec.name)) << int(spec.id);
    }
}

void TestPosHome::everyKeyRunsItsCommand_data()
{
    keyedCommandRows();
}

// Checks each keyed command in three places: the key named in its tooltips, the hint line in the
// status bar, and the effect of pressing it. A command may appear in both tables below; the drawer
// shows a toast and also opens the print settings.
void TestPosHome::everyKeyRunsItsCommand()
{
    QFETCH(int, command);
    const PosCommands::Spec &spec = PosCommands::spec(PosCommands::Id(command));
    // What each command shows on an empty cart with no printer: a dialog or page of that name, or a toast.
    const QHash<QString, QString> opens = {
        {QStringLiteral("member"), QStringLiteral("customerPickerDialog")},
        {QStringLiteral("holds"), QStringLiteral("holdsDialog")},
        {QStringLiteral("drawer"), QStringLiteral("printSettingsDialog")},
        {QStringLiteral("shift"), QStringLiteral("shiftDialog")},
        {QStringLiteral("return"), QStringLiteral("salesReturnPage")},
        {QStringLiteral("customer_display"), QStringLiteral("noSecondScreenBox")},
    };
    const QHash<QString, QString> says = {
        {QStringLiteral("adjust"), QStringLiteral("购物车为空，无需调整")},
        {QStringLiteral("hold"), QStringLiteral("购物车为空，无需挂单")},
        {QStringLiteral("checkout"), QStringLiteral("购物车为空，请先添加商品")},
        {QStringLiteral("drawer"), QStringLiteral("未配置小票打印机，钱箱无法弹出")},
        {QStringLiteral("reprint"), QStringLiteral("还没有可补打的单据")},
    };
    // Fails for a keyed command listed in neither table, so a new one cannot pass without its
    // visible effect being written down.
    QVERIFY2(opens.contains(spec.name) || says.contains(spec.name),
             qPrintable(QStringLiteral("say here what %1 shows").arg(spec.name)));
    _till->server().on("GET", "/pos/holds", ScriptedReply::json(200, R"({"data":[]})"));
    _till->server().on("GET", "/attendance/shift-status",
                       ScriptedReply::json(200, R"({"data":{"has_open_shift":false}})"));
    _till->server().on("GET", "/pos/recent-orders", ScriptedReply::json(200, R"({"data":[]})"));

    QAction *action = home()->commands()->action(spec.id);
    const QString key = PosCommands::keyText(spec.key);
    // The tooltip names the key, on the action and on every button that shows it.
    QVERIFY2(action->toolTip().endsWith(QStringLiteral(" (") + key + QLatin1Char(')')), qPrintable(action->toolTip()));
    for (QToolButton *button : home()->findChildren<QToolButton *>()) {
        if (button->defaultAction() == action)
            QCOMPARE(button->toolTip(), action->toolTip());
    }
    const QString hint = _till->find<QLabel>(QStringLiteral("statusHint"))->text();
    // A command with hint text must appear as key, space, hint, such as "F8 结算". For an empty hint
    // the text searched for shrinks to the key and a space, which must then be absent.
    QCOMPARE(hint.contains(key + QLatin1Char(' ') + spec.hint), !spec.hint.isEmpty());

    activate();
    // The spy separates a key that did not fire from one that fired without visible effect.
    // Shortcuts are handled inside keyClick(), so the count can be compared at once.
    QSignalSpy triggered(action, &QAction::triggered);
    QTest::keyClick(_till->window(), spec.key[0].key(), spec.key[0].keyboardModifiers());
    QCOMPARE(triggered.size(), 1);
    if (says.contains(spec.name)) {
        QTRY_VERIFY(VornToast::current(home()));
        QCOMPARE(VornToast::current(home())->message(), says.value(spec.name));
    }
    if (opens.contains(spec.name)) {
        QTRY_VERIFY(_till->find(opens.value(spec.name)) && _till->find(opens.value(spec.name))->isVisible());
    }
}

void TestPosHome::heldKeysRepeatOnlyWhereSafe_data()
{
    keyedCommandRows();
}

// Sends one auto-repeat press with no ordinary press before it. An action that accepts repeats
// fires once, and one that does not stays at 0, so the spy count tells them apart.
void TestPosHome::heldKeysRepeatOnlyWhereSafe()
{
    QFETCH(int, command);
    const PosCommands::Spec &spec = PosCommands::spec(PosCommands::Id(command));
    QAction *action = home()->commands()->action(spec.id);
    activate();
    QSignalSpy triggered(action, &QAction::triggered);
    // The key as the keyboard repeats it while held down.
    qt_handleKeyEvent(_till->window()->windowHandle(), QEvent::KeyPress, spec.key[0].key(),
                      spec.key[0].keyboardModifiers(), QString(), true);
    // Keys that move money or drive hardware act once per press.
    const QStringList oncePerPress = {QStringLiteral("hold"),   QStringLiteral("checkout"),
                                      QStringLiteral("drawer"), QStringLiteral("reprint"),
                                      QStringLiteral("shift"),  QStringLiteral("customer_display")};
    QCOMPARE(triggered.size(), oncePerPress.contains(spec.name) ? 0 : 1);
}

// While a sale is being posted, neither the key nor the button may start a second checkout, or the
// same cart could be charged twice. Both must work again once the post has finished.
void TestPosHome::checkoutKeyWaitsWhileASaleIsPosted()
{
    PosCart *cart = _till->scope()->cart();
    PosSaleSession *sale = _till->scope()->saleSession();
    cart->add(waterLine());
    ScriptedReply slow = ScriptedReply::json(200, R"({"data":{"id":12}})");
    // The 300 ms delay holds the post open long enough for the checks between submit() and await()
    // to see it in progress.
    slow.delayMs = 300;
    _till->server().on("POST", "/pos/checkout", slow);
    QAction *checkout = home()->commands()->action(PosCommands::Id::checkout);
    auto *button = _till->find<QPushButton>(QStringLiteral("statusCheckoutButton"));
    QVERIFY(checkout->isEnabled() && button->isEnabled());

    PosSubmitOptions options;
    // Cash of 5 covers the single line at 3.80.
    options.receivedAmount = 5;
    // The pending result is kept and not awaited yet, so the test goes on while the request is
    // under way.
    auto posting = sale->submit(PosPayMethod::cash, options);
    QVERIFY(sale->submitting());
    QVERIFY(!checkout->isEnabled());
    QVERIFY(!button->isEnabled());
    activate();
    QSignalSpy triggered(checkout, &QAction::triggered);
    QTest::keyClick(_till->window(), Qt::Key_F8);
    QCOMPARE(triggered.size(), 0);
    QVERIFY(!_till->find(QStringLiteral("checkoutDialog")));

    QCOMPARE(await(std::move(posting)), std::nullopt);
    QVERIFY(checkout->isEnabled());
    // The cart needs a line again, as F8 on an empty cart gives only a warning. The spy is still
    // the one from before, so its total of 1 also confirms that the blocked press was not
    // delivered late.
    cart->add(waterLine());
    activate();
    QTest::keyClick(_till->window(), Qt::Key_F8);
    QCOMPARE(triggered.size(), 1);
    QDialog *dialog = _till->waitForDialog<QDialog>(QStringLiteral("checkoutDialog"));
    QVERIFY(dialog);
    dialog->reject();
}

void TestPosHome::cartPanelsOpenTheirAdjustmentsOverThemselves_data()
{
    QTest::addColumn<bool>("inSheet");
    QTest::newRow("beside the products") << false;
    QTest::newRow("in the narrow layout's sheet") << true;
}

// The same checks run on the panel beside the products and on the one inside the narrow layout's
// sheet. The dialog's parent must be the panel that was clicked; parented to the home screen, it
// could open behind the sheet.
void TestPosHome::cartPanelsOpenTheirAdjustmentsOverThemselves()
{
    QFETCH(bool, inSheet);
    PosCart *cart = _till->scope()->cart();
    cart->add(waterLine());
    CartPanel *panel = home()->cartPanel();
    if (inSheet) {
        _till->window()->resize(900, 720);
        QTRY_VERIFY(!home()->isTwoPane());
        QVERIFY(_till->click(QStringLiteral("cartSheetButton")));
        QDialog *sheet = _till->waitForDialog<QDialog>(QStringLiteral("cartSheet"));
        QVERIFY(sheet);
        // The assignment inside the macro is deliberate: it polls until the sheet has its panel
        // and leaves that pointer in panel for the steps below.
        QTRY_VERIFY((panel = sheet->findChild<CartPanel *>()));
    }
    QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("cartAdjustButton")), Qt::LeftButton);
    QDialog *order = _till->waitForDialog<QDialog>(QStringLiteral("adjustDialog"));
    QVERIFY(order);
    QCOMPARE(order->parentWidget(), panel);
    order->reject();
    QTRY_VERIFY(!_till->find(QStringLiteral("adjustDialog")));

    // A tap on a line opens that line's own dialog.
    QTRY_VERIFY(!panel->lineControlRect(cart->lines().first().mergeKey(), CartPanel::LinePart::body).isEmpty());
    const QRect tile = panel->lineControlRect(cart->lines().first().mergeKey(), CartPanel::LinePart::body);
    // The list is a view that paints its lines, so there is no child widget to click. The click
    // goes to the viewport at the centre of the line's body.
    QTest::mouseClick(panel->lineView()->viewport(), Qt::LeftButton, {}, tile.center());
    QDialog *line = _till->waitForDialog<QDialog>(QStringLiteral("lineAdjustDialog"));
    QVERIFY(line);
    QCOMPARE(line->parentWidget(), panel);
    line->reject();
}

// A code that matches a product with variants must not add a line by itself. The cart is filled
// only after the picker is confirmed, and the line must carry the chosen variant: 红 has the single
// size M, which leads to id 71 and not 72.
void TestPosHome::scannedVariantProductAsksWhichOne()
{
    const QByteArray shirt = R"({"id":7,"name":"T恤","retail_price":59,"instock":8,"variants":[
        {"id":71,"color":"红","size":"M","retail_price":69},{"id":72,"color":"蓝","size":"M"}]})";
    // Replaces the reply from init() for this test, so the scan returns the shirt instead of
    // water.
    _till->server().on("POST", "/products/by-code",
                       ScriptedReply::json(200, R"({"data":{"matched":true,"product":)" + shirt + "}}"));
    typeScan(QStringLiteral("6900000000007"));
    auto *picker = _till->waitForDialog<VariantPickerDialog>(QStringLiteral("variantPickerDialog"));
    QVERIFY(picker);
    picker->pickColor(QStringLiteral("红"));
    QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("variantConfirm")), Qt::LeftButton);
    PosCart *cart = _till->scope()->cart();
    QTRY_COMPARE(cart->lines().size(), 1);
    QCOMPARE(cart->lines().first().variantId, qint64(71));
}

QTEST_MAIN(TestPosHome)
#include "tst_pos_home.moc"
