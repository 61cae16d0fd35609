// The "待处理收款" list and its badge on the home screen, offscreen, over the till's own ledger
// file: attaching money to the sale on the till, marking it handled, and emptying a sale that has
// money on it.
#include "pos/screens/app/gate.h"
#include "pos/screens/checkout/checkout_dialog.h"
#include "pos/screens/checkout/pending_payments_dialog.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_status_badge.h"
#include "ui/layout/vorn_page_stack.h"

#include "scripted_server.h"
#include "test_support.h"
#include "till_fixture.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

using namespace testing;

namespace {

// Two bottles cost 2 × 3.8 = 7.6, the same sum the tests record as PU1 or PC1, so the money covers
// that sale exactly.
CartLine water(double quantity)
{
    CartLine line;
    line.productId = 1;
    line.name = QStringLiteral("矿泉水");
    line.price = 3.8;
    line.quantity = quantity;
    return line;
}

} // namespace

// Follows collected money through the ledger's states: paid while it belongs to a sale, unmatched
// once that sale is gone, then booked with another sale or handled by hand. Qt Test runs init and
// cleanup around each test function and each data row, so they all start with a till of their own.
class TestPendingPayments final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void attachedMoneyLocksTheCheckoutAndIsBookedOnce();
    void handledNeedsANoteAndKeepsTheRow();
    void askAnswersWhetherMoneyWasAttached_data();
    void askAnswersWhetherMoneyWasAttached();
    void unreadableLedgerOffersRetry();
    void emptyingASaleWithMoneyAsksFirst();

private:
    // Looked up through the fixture on each call, because init replaces the fixture and with it
    // the scope.
    PosPaymentLedger *ledger() const { return _till->scope()->paymentLedger(); }
    PosSaleSession *sale() const { return _till->scope()->saleSession(); }
    // The badge now on the app bar: a new count is a new badge.
    VornStatusBadge *badge() const { return _till->find<VornStatusBadge>(QStringLiteral("pendingPaymentsBadge")); }
    // Money a sale that is gone left behind.
    void listed(const QString &outTradeNo, double amount, const QString &saleNo);
    PendingPaymentsDialog *openList();

    std::unique_ptr<TillFixture> _till;
};

void TestPendingPayments::init()
{
    _till = std::make_unique<TillFixture>(TillFixture::Options{true});
    // A failed check in init makes Qt Test skip the test function, so no test runs on a till that
    // is not at its home screen.
    QVERIFY(_till->gate()->showsHome());
    sale(); // the sale session exists, as it does once the home screen sells
}

void TestPendingPayments::cleanup()
{
    _till.reset();
}

// Takes one row through the ledger in the order a real payment would: recorded as pending, marked
// paid, then cut loose from its sale. The last call goes by sale number, not by trade number, so
// tests that list two payments give them different sale numbers.
void TestPendingPayments::listed(const QString &outTradeNo, double amount, const QString &saleNo)
{
    ledger()->recordPending(outTradeNo, PosPaymentLedger::kWechat, amount, saleNo);
    ledger()->markPaid(outTradeNo);
    ledger()->unmatch(saleNo, QStringLiteral("已收款，收银员清空了本单商品"));
}

// Opens the list the way a cashier does, by its button. Returns null when the button can't be
// clicked, so callers check the pointer before using it.
PendingPaymentsDialog *TestPendingPayments::openList()
{
    _till->window()->activateWindow();
    if (!_till->click(QStringLiteral("pendingPaymentsButton")))
        return nullptr;
    return _till->waitForDialog<PendingPaymentsDialog>(QStringLiteral("pendingPaymentsDialog"));
}

// Walks one payment from the list to a booked sale: attach it to the cart, check out with F8, then
// make sure it can't be used a second time.
void TestPendingPayments::attachedMoneyLocksTheCheckoutAndIsBookedOnce()
{
    QVERIFY(badge() && !badge()->isVisible());
    listed(QStringLiteral("PU1"), 7.6, QStringLiteral("POSGONE1"));
    // badge() is called again on each try. A pointer kept from the check above could belong to the
    // badge from before the count changed.
    QTRY_VERIFY(badge()->isVisible());
    QCOMPARE(badge()->badgeText(), QStringLiteral("1"));

    _till->scope()->cart()->add(water(2));
    PendingPaymentsDialog *list = openList();
    QVERIFY(list);
    QCOMPARE(list->model()->rowCount(), 1);
    QVERIFY(_till->click(QStringLiteral("pendingPaymentsAttach")));
    // Attaching closes the list by itself. The badge goes too, because the money now belongs to a
    // sale and no longer waits for one.
    QTRY_VERIFY(!list->isVisible());
    QTRY_VERIFY(!badge()->isVisible());
    QCOMPARE(sale()->collected(), std::optional<PosCollected>(PosCollected{QStringLiteral("PU1"), 7.6}));

    // F8: the checkout is locked to that money; confirming books it with the sale, charging nothing.
    _till->server().on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":12}})"));
    _till->window()->activateWindow();
    // Qt matches window shortcuts against the active window, so after the list has closed the till
    // window must be active again before F8 is sent.
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
    QTest::keyClick(_till->window(), Qt::Key_F8);
    auto *checkout = _till->waitForDialog<CheckoutDialog>(QStringLiteral("checkoutDialog"));
    QVERIFY(checkout);
    QVERIFY(_till->find(QStringLiteral("wechatCollectedNote"))->isVisible());
    // Another way of paying would take the money twice, so the cash tile is off while collected
    // money is attached.
    QVERIFY(!_till->find(QStringLiteral("payTile_cash"))->isEnabled());
    QVERIFY(_till->click(QStringLiteral("confirmButton")));
    // The row turns to booked only through the checkout, whose reply arrives on the event loop,
    // hence the retrying comparison.
    QTRY_COMPARE(ledger()->find(QStringLiteral("PU1"))->state, PosPaymentState::booked);
    const QList<ReceivedRequest> sent = _till->server().requestsTo("POST", "/pos/checkout");
    QCOMPARE(sent.size(), qsizetype(1));
    // The sale names the money by its trade number, and no micropay request follows it: together
    // these show the customer isn't charged again.
    QVERIFY(vjson::parse(sent.first().body)["wechat_out_trade_no"] == "PU1");
    QCOMPARE(_till->server().countOf("POST", "/pos/wechat/micropay"), 0);
    QTRY_VERIFY(_till->scope()->cart()->isEmpty());
    // Booked: neither on the list nor on the next sale.
    QVERIFY(!sale()->collected());
    // Tried directly on the session, past the dialog: a booked payment is refused there too, not
    // merely missing from the list.
    QVERIFY(!sale()->attachPayment(QStringLiteral("PU1")));
    QVERIFY(!badge()->isVisible());
}

// The first column is the object name of the button to press, the second what ask must answer
// after it.
void TestPendingPayments::askAnswersWhetherMoneyWasAttached_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("attached");
    QTest::newRow("关联到当前订单") << "pendingPaymentsAttach" << true;
    QTest::newRow("关闭") << "pendingPaymentsClose" << false;
}

void TestPendingPayments::askAnswersWhetherMoneyWasAttached()
{
    QFETCH(QString, button);
    QFETCH(bool, attached);
    listed(QStringLiteral("PU1"), 7.6, QStringLiteral("POSGONE1"));
    _till->scope()->cart()->add(water(2));
    // The task is kept and awaited only after the click. Awaiting it here would wait for an answer
    // that nobody has given yet.
    auto asking = PendingPaymentsDialog::ask(_till->window(), sale());
    // A QPointer turns null when its object is deleted, which lets the last check see that ask
    // leaves no dialog behind.
    QPointer<PendingPaymentsDialog> list =
        _till->waitForDialog<PendingPaymentsDialog>(QStringLiteral("pendingPaymentsDialog"));
    QVERIFY(list);
    QVERIFY(_till->click(button));
    QCOMPARE(await(std::move(asking)), attached);
    // The answer and the session must agree: after closing, the sale holds no money.
    QCOMPARE(sale()->collected().has_value(), attached);
    QTRY_VERIFY(!list);
}

void TestPendingPayments::unreadableLedgerOffersRetry()
{
    listed(QStringLiteral("PU1"), 7.6, QStringLiteral("POSGONE1"));
    // The ledger's table out of reach, as a damaged file would leave it.
    const auto renameTable = [this](const char *from, const char *to) {
        {
            // A connection with its own name, so the ones the till has open stay as they are.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("side"));
            // The ledger's table lives in the same database file as the offline queue, whose path
            // is used here.
            db.setDatabaseName(_till->scope()->offlineQueue()->databasePath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QLatin1String(from), QLatin1String(to))));
            db.close();
        }
        // Qt wants every QSqlDatabase and QSqlQuery on a connection gone before it is removed,
        // which is what the inner block above is for.
        QSqlDatabase::removeDatabase(QStringLiteral("side"));
    };
    // Done after the payment is listed and before the dialog opens, so the dialog's first read of
    // the table fails.
    renameTable("collected_payments", "collected_payments_away");
    auto asking = PendingPaymentsDialog::ask(_till->window(), sale());
    PendingPaymentsDialog *list = _till->waitForDialog<PendingPaymentsDialog>(QStringLiteral("pendingPaymentsDialog"));
    QVERIFY(list);
    QWidget *failed = list->findChild<QWidget *>(QStringLiteral("pendingPaymentsError"));
    QVERIFY(failed && failed->isVisible());
    QVERIFY(!list->view()->isVisible());
    // A ledger that can't be read must not look like one with nothing in it: the cashier would
    // take it that no money is waiting.
    QVERIFY(!list->findChild<QWidget *>(QStringLiteral("pendingPaymentsEmpty"))->isVisible());

    // The table has to be back before the retry button is pressed, or the second read would fail
    // like the first.
    renameTable("collected_payments_away", "collected_payments");
    failed->findChild<QPushButton *>(QStringLiteral("vornEmptyAction"))->click();
    QTRY_VERIFY(list->view()->isVisible());
    QCOMPARE(list->model()->rowCount(), 1);
    // The error widget is gone from the dialog, not just hidden, so looking it up finds nothing.
    QTRY_VERIFY(!list->findChild<QWidget *>(QStringLiteral("pendingPaymentsError")));
    QVERIFY(_till->click(QStringLiteral("pendingPaymentsClose")));
    QCOMPARE(await(std::move(asking)), false);
}

void TestPendingPayments::handledNeedsANoteAndKeepsTheRow()
{
    listed(QStringLiteral("PU1"), 7.6, QStringLiteral("POSGONE1"));
    listed(QStringLiteral("PU2"), 12, QStringLiteral("POSGONE2"));
    QTRY_COMPARE(badge()->badgeText(), QStringLiteral("2"));
    PendingPaymentsDialog *list = openList();
    QVERIFY(list);
    QCOMPARE(list->model()->rowCount(), 2);
    list->select(1);
    // The trade number is read from the model, so the test needn't assume which of the two
    // payments is listed second.
    const QString chosen = list->model()->row(1).outTradeNo;

    QVERIFY(_till->click(QStringLiteral("pendingPaymentsHandle")));
    auto *ask = _till->waitForDialog<QDialog>(QStringLiteral("handleNoteDialog"));
    QVERIFY(ask);
    auto *note = ask->findChild<QLineEdit *>(QStringLiteral("handleNote"));
    auto *confirm = ask->findChild<QPushButton *>(QStringLiteral("handleNoteConfirm"));
    QVERIFY(!confirm->isEnabled());
    QTest::keyClicks(note, QStringLiteral("   "));
    QVERIFY(!confirm->isEnabled()); // blank is no note
    note->setText(QStringLiteral("已退款给顾客"));
    QVERIFY(confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_COMPARE(ledger()->find(chosen)->state, PosPaymentState::handled);
    // The note is stored with the row, as the record of what was done with the money.
    QCOMPARE(ledger()->find(chosen)->note, QStringLiteral("已退款给顾客"));

    // Kept on the list as a record; only the one still open counts.
    QCOMPARE(list->model()->rowCount(), 2);
    QTRY_COMPARE(badge()->badgeText(), QStringLiteral("1"));
    QStringList states;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        states << PosCollectedPayment::stateLabel(list->model()->row(i).state);
    // The row handled was the second one and is still second, below the open one.
    QCOMPARE(states, (QStringList{QStringLiteral("待处理"), QStringLiteral("已处理")}));
    // A handled row offers no action any more.
    list->select(1);
    QVERIFY(!_till->find(QStringLiteral("pendingPaymentsHandle"))->isEnabled());
    QVERIFY(!_till->find(QStringLiteral("pendingPaymentsAttach"))->isEnabled());
    // The ledger itself refuses to handle a row twice, so the rule doesn't rest on the disabled
    // buttons alone.
    QVERIFY(!ledger()->handle(chosen, QStringLiteral("再次处理")));
    list->reject();
}

void TestPendingPayments::emptyingASaleWithMoneyAsksFirst()
{
    PosCart *cart = _till->scope()->cart();
    cart->add(water(2));
    // Money taken for the sale now on the till: the ledger has it as paid, not unmatched, and so
    // it isn't counted by the badge.
    sale()->keepCollected(QStringLiteral("PC1"), 7.6);
    QCOMPARE(ledger()->find(QStringLiteral("PC1"))->state, PosPaymentState::paid);

    // 清空, then the cashier steps back at the money question: nothing changes.
    VornMessageBox::answerNext(1);
    // Answers are queued before the click and used in order: 1 agrees to empty the cart, 0 steps
    // back at the question about the money.
    VornMessageBox::answerNext(0);
    QVERIFY(_till->click(QStringLiteral("cartVoidButton")));
    QTRY_COMPARE(VornMessageBox::scriptedAsks().size(), 2);
    QCOMPARE(VornMessageBox::scriptedAsks().at(1).title, QStringLiteral("已收款的订单"));
    QVERIFY(VornMessageBox::scriptedAsks().at(1).text.contains(QStringLiteral("PC1")));
    // Cart and ledger should be unchanged, and a retrying check would pass at once on that.
    // Settling first gives an unwanted change time to show.
    testing::settle();
    QCOMPARE(cart->lines().size(), 1);
    QCOMPARE(ledger()->find(QStringLiteral("PC1"))->state, PosPaymentState::paid);
    QVERIFY(!badge()->isVisible());

    // And going on: the money is on the list, and the next sale starts without it.
    VornMessageBox::answerNext(1);
    // Agreed both times: the cart is emptied and PC1 goes from paid to unmatched.
    VornMessageBox::answerNext(1);
    QVERIFY(_till->click(QStringLiteral("cartVoidButton")));
    QTRY_VERIFY(cart->isEmpty());
    QCOMPARE(ledger()->find(QStringLiteral("PC1"))->state, PosPaymentState::unmatched);
    QTRY_VERIFY(badge()->isVisible());
    QCOMPARE(badge()->badgeText(), QStringLiteral("1"));
    cart->add(water(1));
    // A new sale must not inherit money from the one before it, or PC1 would pay for goods it was
    // never taken for.
    QVERIFY(!sale()->collected());
}

QTEST_MAIN(TestPendingPayments)
#include "tst_pending_payments.moc"
