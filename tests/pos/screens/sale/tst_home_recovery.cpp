// The home screen after a crash and during an outage: the open sale offered back after signing
// in, and the app bar's banner while the server does not answer.
#include "core/api/vorn_api_client.h"
#include "core/session/vorn_server_reachability.h"
#include "core/util/clock.h"
#include "pos/screens/sale/outage_banner.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_open_sale_store.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/vorn_message_box.h"

#include "scripted_server.h"
#include "test_support.h"
#include "till_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using namespace testing;

namespace {

// Three lines: a variant, one with serials and a discount, a combo; ¥319.30 in all.
void fillThreeLines(PosCart *cart)
{
    CartLine shirt;
    shirt.productId = 193;
    shirt.name = QStringLiteral("优衣库 纯棉T恤");
    shirt.variantId = 19301;
    shirt.variantLabel = QStringLiteral("黑色 / M");
    // The total comes from 2 × 29.90 = 59.80 for the shirt, 2 × 129.60 − 9.60 = 249.60 for the
    // power bank and 9.90 for the combo.
    shirt.price = 29.9;
    shirt.quantity = 2;
    cart->add(shirt);
    CartLine power;
    power.productId = 177;
    power.name = QStringLiteral("小米 充电宝 10000mAh");
    power.unitName = QStringLiteral("个");
    power.snRequired = true;
    power.price = 129.6;
    power.quantity = 2;
    cart->add(power);
    // Serials and discount are set through the cart once the line is in it, found by its key, two
    // serials for a quantity of 2.
    cart->setSerials(power.mergeKey(), {QStringLiteral("SN-A1"), QStringLiteral("SN-A2")});
    cart->setLineDiscount(power.mergeKey(), 9.6);
    // The quantity is left at its default, which has to be 1 for the total to come out at 319.30.
    CartLine combo;
    combo.comboId = 1;
    combo.comboName = QStringLiteral("早餐套餐");
    combo.name = QStringLiteral("早餐套餐");
    combo.price = 9.9;
    cart->add(combo);
}

// Turns lines into text so that two carts can be compared as lists and a difference can be read in
// the test output. An absent variant label or combo name becomes an empty string; the power bank's
// figures read 129.6×2-9.6. Fields not listed here, such as the unit name, are not compared.
QStringList describe(const QList<CartLine> &lines)
{
    QStringList out;
    for (const CartLine &l : lines)
        out << QStringLiteral("%1/%2/%3 %4×%5-%6 %7")
                   .arg(l.name, l.variantLabel.value_or(QString()), l.comboName.value_or(QString()))
                   .arg(l.price)
                   .arg(l.quantity)
                   .arg(l.discount)
                   .arg(l.serials.join(QLatin1Char(',')));
    return out;
}

} // namespace

// Tests restarts by building one TillFixture after another on the same directory: whatever a till
// has stored there is what the next one can find.
class TestHomeRecovery final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void leftoverSaleIsOfferedAfterSignIn_data();
    void leftoverSaleIsOfferedAfterSignIn();
    void outageBannerFollowsTheServer();

private:
    // A till on this test's database and clock.
    std::unique_ptr<TillFixture> _till(bool signedIn);

    // Holds the queue database for all tills of one test. It is replaced for each test and data
    // row, so no sale carries over.
    std::unique_ptr<QTemporaryDir> _dir;
    VornManualClock _clock;
};

void TestHomeRecovery::init()
{
    _dir = std::make_unique<QTemporaryDir>();
}

void TestHomeRecovery::cleanup()
{
    // Drops scripted message box answers so they can't reach the next test.
    VornMessageBox::clearScript();
}

std::unique_ptr<TillFixture> TestHomeRecovery::_till(bool signedIn)
{
    TillFixture::Options options;
    options.signedIn = signedIn;
    // Points the till at this test's database file and manual clock. Without the shared path a
    // second till could not find the sale the first one left.
    options.prepare = [this](AppScope *scope, QWidget *) {
        scope->setOfflineQueuePath(_dir->filePath(PosOfflineQueue::kFileName));
        scope->setClock(&_clock);
    };
    return std::make_unique<TillFixture>(options);
}

void TestHomeRecovery::leftoverSaleIsOfferedAfterSignIn_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("Enter restores") << true;
    QTest::newRow("放弃 gives it up") << false;
}

void TestHomeRecovery::leftoverSaleIsOfferedAfterSignIn()
{
    QFETCH(bool, restore);
    auto till = _till(true);
    // On a fresh database there is nothing to offer, so the sale found later must come from this
    // test.
    QVERIFY(!till->scope()->saleSession()->leftover());
    PosCart *cart = till->scope()->cart();
    fillThreeLines(cart);
    cart->applyCustomer(2, QStringLiteral("罗芳艳"), 7, 0);
    // Kept as text, because the cart itself disappears with the till.
    const QStringList lines = describe(cart->lines());
    // Lets one sync interval pass on the manual clock, so that the open sale is stored before the
    // till is dropped.
    _clock.advance(PosOpenSaleStore::kSyncEvery);
    // Gone as a crash leaves it: the shell and its objects dropped, no sale ended.
    till.reset();

    // Starts signed out, so that signing in is what brings up the offer.
    till = _till(false);
    QVERIFY(till->signIn());
    auto *box = till->waitForDialog<VornMessageBox>(QStringLiteral("restoreCartBox"));
    QVERIFY(box);
    // The 3 counts lines, not pieces, which would be 5.
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("vornMessageText"))->text(),
             QStringLiteral("恢复上次未完成的购物车（3 项，¥319.30）？"));
    QCOMPARE(box->findChild<QPushButton *>(QStringLiteral("vornMessageButton0"))->text(), QStringLiteral("放弃"));
    auto *restoreButton = box->findChild<QPushButton *>(QStringLiteral("vornMessageButton1"));
    QCOMPARE(restoreButton->text(), QStringLiteral("恢复"));
    // Being the default button is what lets Enter restore the sale in the first data row.
    QVERIFY(restoreButton->isDefault());
    // The earlier pointer belonged to the till that was dropped, so the cart is fetched again.
    cart = till->scope()->cart();
    if (restore) {
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(cart->lines().size(), qsizetype(3));
        QCOMPARE(describe(cart->lines()), lines);
        QCOMPARE(cart->customerName(), std::optional<QString>(QStringLiteral("罗芳艳")));
        // The customer came with a discount of 0, so the payable amount equals the sum of the
        // lines.
        QCOMPARE(cart->payable(), 319.3);
    } else {
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("vornMessageButton0")), Qt::LeftButton);
        // Giving up must clear the stored sale and also leave the new cart empty.
        QTRY_VERIFY(!till->scope()->saleSession()->leftover());
        QVERIFY(cart->isEmpty());
    }
    // The timeout of 0 makes each lookup immediate, and the macro around it does the waiting.
    QTRY_VERIFY(!till->waitForDialog<VornMessageBox>(QStringLiteral("restoreCartBox"), 0));
    till.reset();

    // Offered once: restored, it is the open sale again; given up, nothing is offered any more.
    till = _till(true);
    const std::optional<PosOpenSale> next = till->scope()->saleSession()->leftover();
    // After a restore the sale is unfinished again, so a further restart finds it with the same
    // lines. After giving up, nothing is found.
    QCOMPARE(next.has_value(), restore);
    if (restore)
        QCOMPARE(describe(next->lines), lines);
}

void TestHomeRecovery::outageBannerFollowsTheServer()
{
    auto till = _till(true);
    auto *banner = till->find<OutageBanner>(QStringLiteral("outageBanner"));
    QVERIFY(banner);
    QVERIFY(!banner->isVisible());
    PosOfflineQueue *queue = till->scope()->offlineQueue();
    // Two queued sales, which the banner later counts as waiting for upload.
    await(queue->enqueueSale(QStringLiteral("L1"), Json{{"client_order_no", "L1"}}, 12));
    await(queue->enqueueSale(QStringLiteral("L2"), Json{{"client_order_no", "L2"}}, 30));

    // The server stops answering: the next request's failure puts the banner up.
    ScriptedServer &server = till->server();
    const ScriptedReply down = ScriptedReply::json(503, R"({"message":"维护中"})");
    // Both the general handler and the bootstrap route reply 503, because a good reply from either
    // would count as the server being back.
    server.setHandler([down](const ReceivedRequest &) { return down; });
    server.on("GET", "/desktop/bootstrap", down);
    // The reply is ignored; the request is made so that its failure is noticed.
    await(till->scope()->api()->get(QStringLiteral("/products")));
    QTRY_VERIFY(banner->isVisible());
    // The clock hasn't moved since the failure, yet the text says 1 minute: the banner doesn't
    // show 0.
    QCOMPARE(banner->text(), QStringLiteral("服务器连接中断 · 已离线 1 分钟 · 待上传 2 笔"));

    // Minutes on the clock, sales as they are queued.
    _clock.advance(3min);
    QCOMPARE(banner->text(), QStringLiteral("服务器连接中断 · 已离线 3 分钟 · 待上传 2 笔"));
    // The clock stands still here, so the new count must come from the queue's own change.
    await(queue->enqueueSale(QStringLiteral("L3"), Json{{"client_order_no", "L3"}}, 8));
    QCOMPARE(banner->text(), QStringLiteral("服务器连接中断 · 已离线 3 分钟 · 待上传 3 笔"));
    _clock.advance(9min);
    // 3 + 9 minutes since the outage began; the sale queued in between doesn't restart the count.
    QCOMPARE(banner->text(), QStringLiteral("服务器连接中断 · 已离线 12 分钟 · 待上传 3 笔"));
    QVERIFY(banner->isVisible());

    // The first answer takes it down.
    const ScriptedReply up = ScriptedReply::json(200, R"({"data":{}})");
    server.setHandler([up](const ReceivedRequest &) { return up; });
    server.on("GET", "/desktop/bootstrap", up);
    // Makes the next probe due. Its answer arrives over the network, so the check below polls.
    _clock.advance(VornServerReachability::kProbeEvery);
    QTRY_VERIFY(!banner->isVisible());
}

QTEST_MAIN(TestHomeRecovery)
#include "tst_home_recovery.moc"
