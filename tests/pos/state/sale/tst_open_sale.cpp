// The open sale kept through a crash: written on the clock, at once before money moves, offered
// back exactly by the next run, and never once the sale has ended.
#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "platform/local_database.h"
#include "pos/screens/sale/cart_panel.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/checkout/pos_checkout_flow.h"
#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_open_sale_store.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"
#include "pos/state/wechat/pos_wechat_pay_flow.h"
#include "ui/components/vorn_message_box.h"
#include "ui/tokens/vorn_theme.h"

#include "office_fixture.h"
#include "scripted_server.h"
#include "test_support.h"

#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

// Fields not set here keep their defaults, so a line from this helper has no variant, combo or
// serials and is told apart by its product id. Tests that need more fill in the fields afterwards,
// as fillThreeLines does.
CartLine plain(qint64 id, const QString &name, double price, double qty)
{
    CartLine l;
    l.productId = id;
    l.name = name;
    l.price = price;
    l.quantity = qty;
    return l;
}

// Three lines of the demo catalogue, one of each kind a restore must keep: a variant, a product
// sold with serial numbers (with a line discount), a combo.
void fillThreeLines(PosCart *cart)
{
    CartLine shirt = plain(193, QStringLiteral("优衣库 纯棉T恤"), 29.9, 2);
    shirt.variantId = 19301;
    shirt.variantLabel = QStringLiteral("黑色 / M");
    shirt.sku = QStringLiteral("P00193-01");
    cart->add(shirt);
    // Quantity 2 goes with the two serials set below, one for each unit.
    CartLine power = plain(177, QStringLiteral("小米 充电宝 10000mAh"), 129.6, 2);
    power.unitName = QStringLiteral("个");
    power.snRequired = true;
    cart->add(power);
    // Serials and the line discount are set through the cart by merge key, so both calls must come
    // after add(); changing the local line by then would leave the cart's own untouched.
    cart->setSerials(power.mergeKey(), {QStringLiteral("SN-A1"), QStringLiteral("SN-A2")});
    cart->setLineDiscount(power.mergeKey(), 9.6);
    // The product id stays at its default here: a combo is identified by comboId and carries its
    // name twice, as line name and as combo name.
    CartLine combo;
    combo.comboId = 1;
    combo.comboName = QStringLiteral("早餐套餐");
    combo.name = QStringLiteral("早餐套餐");
    combo.unitName = QStringLiteral("份");
    combo.price = 9.9;
    combo.quantity = 1;
    cart->add(combo);
}

// A value copy of one cart line, so what was on the till can still be compared after the till is
// destroyed. A field missing here is not checked by the restore test; when adding one, extend
// facts() at the same position.
struct LineFacts {
    qint64 productId, variantId, comboId;
    QString name;
    std::optional<QString> variantLabel, comboName, sku;
    QStringList serials;
    bool snRequired;
    QString unit;
    double price, quantity, discount;
    // Member-wise equality compares the doubles exactly, so a price or discount that came back
    // from disk even slightly rounded fails the test. An empty optional also differs from one
    // holding an empty string.
    bool operator==(const LineFacts &) const = default;
};

// The braces fill LineFacts by position. Neighbouring members share a type, so two swapped values
// would still compile. The result keeps the cart's order, which makes a restore that reorders the
// lines fail too.
QList<LineFacts> facts(const QList<CartLine> &lines)
{
    QList<LineFacts> out;
    for (const CartLine &l : lines)
        out << LineFacts{l.productId, l.variantId,  l.comboId,  l.name,  l.variantLabel, l.comboName, l.sku,
                         l.serials,   l.snRequired, l.unitName, l.price, l.quantity,     l.discount};
    return out;
}

// Everything of the sale but its lines, as the cashier entered it.
struct SaleFacts {
    // No value means a sale without a customer, which the tests treat as a walk-in.
    std::optional<qint64> customerId;
    std::optional<QString> customerName;
    qint64 points;
    double memberRate;
    QString couponCode;
    std::optional<qint64> couponId;
    double couponDiscount, orderDiscount, roundOff;
    bool usePoints;
    // The total is compared beside the entries it depends on, so a restore that brings back each
    // entry but asks for another amount is caught.
    double payable;
    std::optional<QString> clientOrderNo, heldKey;
    bool operator==(const SaleFacts &) const = default;
};

// Reads the cart for what was entered and the session for the order number and hold key, because
// emptying or restoring a sale has to move both together. The initialiser is positional, as in
// facts().
SaleFacts saleFacts(PosSaleSession *sale)
{
    const PosCart *c = sale->cart();
    return SaleFacts{c->customerId(), c->customerName(), c->customerPoints(), c->memberDiscountRate(),
                     c->couponCode(), c->couponId(),     c->couponDiscount(), c->orderDiscount(),
                     c->roundOff(),   c->usePoints(),    c->payable(),        sale->clientOrderNo(),
                     sale->heldKey()};
}

// Only the money handed over is set. The callers pass more than the goods cost: 20 for goods of
// 9.5 or 10, and 10 for goods of 3.
PosSubmitOptions cash(double amount)
{
    PosSubmitOptions options;
    options.receivedAmount = amount;
    return options;
}

} // namespace

// Three tests run a whole till on an OfficeFixture: the crash, the ended sale and the emptied
// cart. The other three build queue, cart and session by hand in a temporary directory, which lets
// them pass null for the parts they do not need. Each test function or data row makes its own
// files, so they can run in any order; a restart is played by destroying the objects and building
// new ones on the same files.
class TestOpenSale final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void crashedSaleIsOfferedBackExactly();
    void endedSaleIsNotOffered_data();
    void endedSaleIsNotOffered();
    void changesAreWrittenTogetherOnTheClock();
    void writtenAtOnceBeforeMoneyMoves_data();
    void writtenAtOnceBeforeMoneyMoves();
    void emptiedCartStartsANewSale_data();
    void emptiedCartStartsANewSale();
    void oldDatabaseIsUpgradedInPlace();

private:
    // A till on the office's files under that name, on the office's clock, signed in.
    static std::unique_ptr<AppScope> _till(OfficeFixture &office);
};

// Runs once, before the first test. The theme has to be there before emptiedCartStartsANewSale
// shows a CartPanel, and it is installed only if none is yet.
void TestOpenSale::initTestCase()
{
    if (!VornTheme::installed())
        VornTheme::install(VornTheme::light());
    OfficeFixture::seededTemplate();
}

// Runs after each data row, failed ones included. A scripted answer that no dialog consumed would
// otherwise be given to a dialog of the next row.
void TestOpenSale::cleanup()
{
    VornMessageBox::clearScript();
}

// The till name is fixed, so a second call with the same office opens the files the first till
// left behind; that is how these tests restart. The clock is replaced before signing in, so that
// what follows runs on manual time. Callers reset the earlier till first.
std::unique_ptr<AppScope> TestOpenSale::_till(OfficeFixture &office)
{
    std::unique_ptr<AppScope> till = office.till(QStringLiteral("a"));
    till->setClock(&office.clock);
    // QVERIFY returns without a value and cannot be used in a function that returns one, so a
    // failed sign-in aborts the run instead.
    if (!OfficeFixture::signIn(till.get()))
        qFatal("the till did not sign in");
    return till;
}

// One sale is given everything a restore must bring back, is paid but not booked, and is then
// dropped with its till. A second till on the same files must offer it, restore it to equal facts
// and book it against the money already taken.
void TestOpenSale::crashedSaleIsOfferedBackExactly()
{
    OfficeFixture office;
    auto till = _till(office);
    PosSaleSession *sale = till->saleSession();
    PosCart *cart = till->cart();
    // A new office has nothing to offer, so a leftover found after the restart can only come from
    // this run.
    QVERIFY(!sale->leftover());
    fillThreeLines(cart);
    cart->applyCustomer(5, QStringLiteral("林娜勇"), 120, 10);
    // Held and called back: the sale carries its hold key.
    QCOMPARE(await(sale->holdRemote(std::nullopt)), std::nullopt);
    const QList<PosHeldOrder> holds = await(sale->fetchHolds());
    QCOMPARE(holds.size(), qsizetype(1));
    QCOMPARE(await(sale->restoreHold(holds.first())), std::nullopt);
    // Entered after the recall, so these belong to the sale on the till and not to what was parked
    // with the hold.
    cart->applyCoupon(QStringLiteral("NEW5"), 1, 5);
    cart->setOrderDiscount(3);
    cart->autoRoundOff();
    cart->setUsePoints(true);
    office.clock.advance(PosOpenSaleStore::kSyncEvery);
    // Paid by WeChat, its checkout not confirmed yet: the charge writes the sale first.
    PosWechatPayFlow pay(till->api(), QStringLiteral("T1"), QStringLiteral("商品消费"), cart->payable(), &office.clock);
    // The ledger and the order number must be set before the charge: the payment is recorded under
    // that number, and it is the link by which the restored sale finds its money again.
    pay.setLedger(till->paymentLedger(), sale->ensureClientOrderNo());
    await(pay.submitAuthCode(QStringLiteral("120000000000000001")));
    QVERIFY(pay.paidOutTradeNo());
    const QString order = *pay.paidOutTradeNo();
    sale->keepCollected(order, cart->payable());
    // Both snapshots are taken while the first till still exists and hold values only, so they
    // outlive till.reset().
    const QList<LineFacts> lines = facts(cart->lines());
    const SaleFacts before = saleFacts(sale);
    // Guards the comparison after the restore. If one of these were empty already, two empty
    // values would match there and prove nothing.
    QVERIFY(before.heldKey && before.clientOrderNo && before.customerId && before.couponId && before.usePoints);
    QVERIFY(before.roundOff > 0);

    // Gone as a crash leaves it: no clean-up, nothing ended on the way out.
    till.reset();

    till = _till(office);
    sale = till->saleSession();
    cart = till->cart();
    // The sale is offered, not put back by itself: the cart stays empty until restoreLeftover() is
    // called.
    QVERIFY(cart->isEmpty());
    const std::optional<PosOpenSale> left = sale->leftover();
    QVERIFY(left);
    QCOMPARE(left->lines.size(), qsizetype(3));
    QCOMPARE(left->payable, before.payable);
    // Its money waits with it, not on the list.
    QCOMPARE(till->paymentLedger()->find(order)->state, PosPaymentState::paid);
    QCOMPARE(till->paymentLedger()->unmatchedCount(), 0);

    QVERIFY(sale->restoreLeftover());
    // Taking the sale back also ends the offer, so it cannot be restored a second time over the
    // sale now on the till.
    QVERIFY(!sale->leftover());
    QCOMPARE(facts(cart->lines()), lines);
    QCOMPARE(saleFacts(sale), before);
    // The checkout is locked to the money collected, and the sale goes out once, under its hold.
    await(till->payConfig()->load());
    // Built on the restored session, with no charge made in this run, so the lock and the amount
    // can only come from what was kept on disk.
    PosCheckoutFlow checkout(sale, till->payConfig(), &office.clock, {});
    QVERIFY(checkout.wechatLocked());
    QCOMPARE(checkout.collectedAmount(), std::optional<double>(before.payable));
    QVERIFY(await(checkout.confirm()));
    QVERIFY(sale->lastSaleId());
    QCOMPARE(till->paymentLedger()->find(order)->state, PosPaymentState::booked);
    // The hold is gone from the server because the sale was booked with its hold key; a restore
    // that lost the key would leave the order there to be sold again.
    QVERIFY(await(sale->fetchHolds()).isEmpty());
    QVERIFY(!sale->openSaleStore()->load());
}

// The first three rows have a branch of their own in the test; "removed" is handled by its final
// else.
void TestOpenSale::endedSaleIsNotOffered_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("sold") << QStringLiteral("sold");
    QTest::newRow("held") << QStringLiteral("held");
    QTest::newRow("cleared") << QStringLiteral("cleared");
    QTest::newRow("every line removed") << QStringLiteral("removed");
}

// Writes a sale to disk, ends it in one of four ways and restarts at once. The new till must find
// nothing to offer.
void TestOpenSale::endedSaleIsNotOffered()
{
    QFETCH(QString, end);
    OfficeFixture office;
    auto till = _till(office);
    PosSaleSession *sale = till->saleSession();
    PosCart *cart = till->cart();
    cart->add(plain(1, QStringLiteral("农夫山泉 矿泉水 550ml"), 2, 3));
    cart->add(plain(2, QStringLiteral("可口可乐 可乐 330ml"), 3.5, 1));
    office.clock.advance(PosOpenSaleStore::kSyncEvery);
    // Proves the sale was on disk before it ended; without this, a store that never wrote anything
    // would pass.
    QCOMPARE(sale->openSaleStore()->load()->lines.size(), qsizetype(2));

    if (end == QLatin1String("sold")) {
        // submit() returns an error or nothing, so nullopt means the sale went through. The goods
        // come to 2 × 3 + 3.5 = 9.5.
        QCOMPARE(await(sale->submit(PosPayMethod::cash, cash(20))), std::nullopt);
    } else if (end == QLatin1String("held")) {
        QCOMPARE(await(sale->holdRemote(std::nullopt)), std::nullopt);
    } else if (end == QLatin1String("cleared")) {
        sale->clear();
    } else {
        for (const CartLine &l : cart->lines())
            cart->remove(l.mergeKey());
    }
    QVERIFY(cart->isEmpty());
    // Forgotten at once, not at the next tick: the crash comes now.
    till.reset();

    till = _till(office);
    QVERIFY(!till->saleSession()->leftover());
}

// Measures the writing period on a manual clock, so the limits can be tested to the millisecond
// without waiting. The period runs from the first edit, and later edits do not push it back.
void TestOpenSale::changesAreWrittenTogetherOnTheClock()
{
    QTemporaryDir dir;
    VornManualClock clock;
    // Neither queue nor session gets an API client: this test needs only the file and the clock.
    PosOfflineQueue queue(nullptr, dir.filePath(PosOfflineQueue::kFileName));
    PosPaymentLedger ledger(&queue, &clock);
    PosCart cart;
    PosSaleSession sale(&cart, &queue, &ledger, nullptr);
    // Called before the first edit, so that the period started by that edit is measured on the
    // manual clock.
    sale.keepOpenSaleOnDisk(&clock);
    PosOpenSaleStore *store = sale.openSaleStore();
    QSignalSpy writes(store, &PosOpenSaleStore::saved);

    // A burst of edits inside the period: one write at its end, of the sale as it stands then.
    cart.add(plain(1, QStringLiteral("矿泉水"), 2, 1));
    // Product 1 starts at 1 and is raised four times, to 5; four breads with ids 10 to 13 join it,
    // giving five lines. The loop uses up 400 ms of the period.
    for (int i = 0; i < 4; ++i) {
        clock.advance(100ms);
        cart.increment(QStringLiteral("1"));
        cart.add(plain(10 + i, QStringLiteral("面包%1").arg(i), 8, 1));
    }
    cart.applyCustomer(3, QStringLiteral("吴艳"), 880, 2);
    QCOMPARE(writes.size(), 0);
    QVERIFY(!store->load());
    // 400 ms have passed since the first edit, so this stops 1 ms short of the period's end, and
    // the next step of 1 ms reaches it. Had the edits restarted the period, no write would come
    // there.
    clock.advance(PosOpenSaleStore::kSyncEvery - 400ms - 1ms);
    QCOMPARE(writes.size(), 0);
    clock.advance(1ms);
    QCOMPARE(writes.size(), 1);
    const std::optional<PosOpenSale> saved = store->load();
    QVERIFY(saved);
    QCOMPARE(saved->lines.size(), qsizetype(5));
    QCOMPARE(saved->lines.first().quantity, 5.0);
    QCOMPARE(saved->customerId, std::optional<qint64>(3));
    // Compared with the cart's own total and not a literal, so the test does not depend on how the
    // customer's terms change the goods' 5 × 2 + 4 × 8 = 42.
    QCOMPARE(saved->payable, cart.payable());

    // Quiet: nothing more is written.
    clock.advance(10s);
    QCOMPARE(writes.size(), 1);
    // The next edit starts another period.
    cart.setLineDiscount(QStringLiteral("1"), 1);
    clock.advance(PosOpenSaleStore::kSyncEvery);
    QCOMPARE(writes.size(), 2);
    QCOMPARE(store->load()->lines.first().discount, 1.0);
}

// The first column picks the action, the second the request at whose arrival the disk is read. The
// two must name the same request, or the read never happens.
void TestOpenSale::writtenAtOnceBeforeMoneyMoves_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QByteArray>("route");
    QTest::newRow("pay code charge") << QStringLiteral("micropay") << QByteArray("/pos/wechat/micropay");
    QTest::newRow("QR order") << QStringLiteral("native") << QByteArray("/pos/wechat/native");
    QTest::newRow("checkout") << QStringLiteral("checkout") << QByteArray("/pos/checkout");
    QTest::newRow("hold") << QStringLiteral("hold") << QByteArray("/pos/hold");
}

// The store is read while the server receives the request, not after the call has finished, since
// a write made later would look the same by then. The clock stands still from the second line on,
// so no tick can do the writing.
void TestOpenSale::writtenAtOnceBeforeMoneyMoves()
{
    QFETCH(QString, what);
    QFETCH(QByteArray, route);
    QTemporaryDir dir;
    VornManualClock clock;
    ScriptedServer server;
    // Each route refuses. The sale therefore stays open, and its order number can still be
    // compared with the disk at the end.
    server.on("POST", "/pos/wechat/micropay", ScriptedReply::json(200, R"({"paid":false,"message":"付款码无效"})"));
    server.on("POST", "/pos/wechat/native", ScriptedReply::json(422, R"({"message":"商户未开通"})"));
    server.on("POST", "/pos/checkout", ScriptedReply::json(422, R"({"message":"库存不足"})"));
    server.on("POST", "/pos/hold", ScriptedReply::json(422, R"({"message":"挂单已满"})"));
    VornApiClient api(server.baseUrl());
    api.setRetryBaseDelay(1ms);
    PosOfflineQueue queue(&api, dir.filePath(PosOfflineQueue::kFileName));
    PosPaymentLedger ledger(&queue, &clock);
    PosCart cart;
    PosSaleSession sale(&cart, &queue, &ledger, &api);
    sale.keepOpenSaleOnDisk(&clock);
    cart.add(plain(1, QStringLiteral("矿泉水"), 2, 1));
    // The first line is written here and the second only pends, so the disk holds one line until
    // something forces a write. Two lines at the request prove that it did.
    clock.advance(PosOpenSaleStore::kSyncEvery);
    // Not due for another 500 ms: only the request can have written it.
    cart.add(plain(2, QStringLiteral("面包"), 8, 1));
    QVERIFY(sale.openSaleStore()->pending());

    // What the disk holds when the request reaches the server.
    std::optional<PosOpenSale> onDisk;
    // Only the first arrival counts; a repeated request must not replace what was read at the
    // first.
    bool seen = false;
    connect(&server, &ScriptedServer::received, this, [&](const ReceivedRequest &r) {
        if (r.route != route || seen)
            return;
        seen = true;
        onDisk = sale.openSaleStore()->load();
    });
    if (what == QLatin1String("micropay") || what == QLatin1String("native")) {
        PosWechatPayFlow pay(&api, QStringLiteral("T1"), QStringLiteral("商品消费"), cart.payable(), &clock);
        pay.setLedger(&ledger, sale.ensureClientOrderNo());
        if (what == QLatin1String("micropay"))
            await(pay.submitAuthCode(QStringLiteral("120000000000000001")));
        else
            await(pay.startNative());
    } else if (what == QLatin1String("checkout")) {
        // A value is the error text of the refusal, which is what the scripted reply should lead
        // to.
        QVERIFY(await(sale.submit(PosPayMethod::cash, cash(20))).has_value());
    } else {
        QVERIFY(await(sale.holdRemote(std::nullopt)).has_value());
    }
    // Checked apart from onDisk, so that a request that was never sent is told from one sent
    // before the sale was written.
    QVERIFY(seen);
    QVERIFY(onDisk);
    QCOMPARE(onDisk->lines.size(), qsizetype(2));
    // The hold row is left out because that branch asks for no order number beforehand; for the
    // others, a restart must find the number the request went out under.
    if (what != QLatin1String("hold"))
        QCOMPARE(onDisk->clientOrderNo, sale.clientOrderNo());
}

void TestOpenSale::emptiedCartStartsANewSale_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("each line's ×") << QStringLiteral("remove");
    QTest::newRow("each line stepped down to 0") << QStringLiteral("minus");
    QTest::newRow("all selected and deleted") << QStringLiteral("batch");
}

// Works through the real panel, because the rule must hold for the cashier's own ways of emptying
// a cart. The sale first gets a hold key, a customer and an order number, so that losing each of
// them can be seen.
void TestOpenSale::emptiedCartStartsANewSale()
{
    QFETCH(QString, how);
    OfficeFixture office;
    auto till = _till(office);
    PosSaleSession *sale = till->saleSession();
    PosCart *cart = till->cart();
    // Quantity 1 on both lines lets a single click on minus take a line down to 0.
    cart->add(plain(1, QStringLiteral("农夫山泉 矿泉水 550ml"), 2, 1));
    cart->add(plain(2, QStringLiteral("可口可乐 可乐 330ml"), 3.5, 1));
    cart->applyCustomer(5, QStringLiteral("林娜勇"), 120, 10);
    QCOMPARE(await(sale->holdRemote(std::nullopt)), std::nullopt);
    const QList<PosHeldOrder> holds = await(sale->fetchHolds());
    QCOMPARE(holds.size(), qsizetype(1));
    QCOMPARE(await(sale->restoreHold(holds.first())), std::nullopt);
    QCOMPARE(sale->heldKey(), std::optional<QString>(holds.first().holdKey));
    QVERIFY(cart->customerId());
    sale->ensureClientOrderNo();

    // The recalled order emptied through the cart panel, with no money on it.
    QWidget window;
    window.resize(380, 900);
    auto *layout = new QVBoxLayout(&window);
    // The panel's callbacks do nothing here; the test needs only its line controls and its batch
    // delete button. The window is its parent and deletes it.
    auto *panel = new CartPanel(cart, {[] {}, [] {}, [] {}, [] {}}, &window);
    panel->setSaleSession(sale);
    layout->addWidget(panel);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Pending events are processed first, so the rectangle belongs to the rows as they now stand.
    // An empty rectangle means the control is not there, and returning false makes the caller's
    // QVERIFY fail instead of clicking at a meaningless point.
    const auto click = [panel](const QString &key, CartPanel::LinePart part) {
        QCoreApplication::processEvents();
        const QRect at = panel->lineControlRect(key, part);
        if (at.isEmpty())
            return false;
        QTest::mouseClick(panel->lineView()->viewport(), Qt::LeftButton, {}, at.center());
        return true;
    };
    if (how == QLatin1String("batch")) {
        cart->toggleSelectAll();
        // The answer must be scripted before the click, since nobody is there to answer the dialog
        // the click opens.
        VornMessageBox::answerNext(1);
        QCoreApplication::processEvents();
        QTest::mouseClick(window.findChild<QToolButton *>(QStringLiteral("cartBatchDelete")), Qt::LeftButton);
    } else {
        const auto part = how == QLatin1String("remove") ? CartPanel::LinePart::remove : CartPanel::LinePart::minus;
        QVERIFY(click(QStringLiteral("1#0"), part));
        // The second click waits until the first line is gone, because the remaining row may move
        // when it goes.
        QTRY_COMPARE(cart->lines().size(), qsizetype(1));
        QVERIFY(click(QStringLiteral("2#0"), part));
    }
    QTRY_VERIFY(cart->isEmpty());

    // A new sale: no number, no hold, walk-in, and nothing to offer after a crash.
    QVERIFY(!sale->heldKey());
    QVERIFY(!sale->clientOrderNo());
    QVERIFY(!cart->customerId());
    QVERIFY(!sale->openSaleStore()->load());

    // The next customer's sale is booked on its own: the held order stays on the server.
    cart->add(plain(3, QStringLiteral("康师傅 冰红茶 500ml"), 3, 1));
    // This sale must not carry the old hold key. In crashedSaleIsOfferedBackExactly a sale booked
    // under its hold removes the held order, so an order still listed here, with the same key,
    // shows that the key was dropped.
    QCOMPARE(await(sale->submit(PosPayMethod::cash, cash(10))), std::nullopt);
    const QList<PosHeldOrder> still = await(sale->fetchHolds());
    QCOMPARE(still.size(), qsizetype(1));
    QCOMPARE(still.first().holdKey, holds.first().holdKey);
}

// Makes an old file by taking a current one back: the table is dropped and the version number
// lowered. The inner scope closes that queue, so the second one opens the file anew and has to
// upgrade it.
void TestOpenSale::oldDatabaseIsUpgradedInPlace()
{
    // A file of the previous version with a sale waiting: the sale stays, the open sale's table joins.
    QTemporaryDir dir;
    const QString path = dir.filePath(PosOfflineQueue::kFileName);
    {
        PosOfflineQueue queue(nullptr, path);
        // With no API client the sale cannot be sent and stays waiting in the file.
        await(queue.enqueueSale(QStringLiteral("L1"), Json{{"client_order_no", "L1"}}, 12));
        queue.database().run(QStringLiteral("DROP TABLE open_sale"));
        queue.database().run(QStringLiteral("PRAGMA user_version = 5"));
    }
    PosOfflineQueue queue(nullptr, path);
    QCOMPARE(queue.database().run(QStringLiteral("PRAGMA user_version")).rows.first().first().toInt(),
             PosOfflineQueue::kSchemaVersion);
    QCOMPARE(queue.pendingCount(), 1);
    PosCart cart;
    PosSaleSession sale(&cart, &queue, nullptr, nullptr);
    sale.keepOpenSaleOnDisk();
    cart.add(plain(1, QStringLiteral("矿泉水"), 2, 1));
    // saveNow() does not wait for the period, so no manual clock is needed; reading the line back
    // shows that the table exists and can be used.
    QVERIFY(sale.openSaleStore()->saveNow());
    QCOMPARE(sale.openSaleStore()->load()->lines.size(), qsizetype(1));
}

// This test shows widgets, so it needs the main function that creates a full application object
// and not the GUI-less one.
QTEST_MAIN(TestOpenSale)
#include "tst_open_sale.moc"
