// The till as a cashier drives it with the keyboard and the scanner only, against the demo back
// office: scans land wherever the focus is, the keyboard comes back after dialogs, pay codes wait
// for the store's answer.
#include "core/sale/scan_feedback.h"
#include "core/util/clock.h"
#include "pos/screens/sale/cart_line_list.h"
#include "pos/screens/sale/cart_panel.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/screens/sale/product_panel.h"
#include "pos/screens/wechat/wechat_scan_pay_dialog.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/checkout/pos_pay_method.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_scan_intake.h"
#include "ui/components/vorn_toast.h"

#include "office_fixture.h"
#include "test_support.h"
#include "till_fixture.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;
using namespace testing;

namespace {

const QString kTea = QStringLiteral("6900000000939"); // product 211, in stock
constexpr qint64 kTeaId = 211;

CartLine bread(int n)
{
    CartLine line;
    line.productId = 5000 + n;
    line.name = QStringLiteral("面包 %1").arg(n);
    line.price = 6;
    line.quantity = 1;
    return line;
}

} // namespace

class TestTillKeyboard final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void scanPathsBeepAndRefuseARepeat_data();
    void scanPathsBeepAndRefuseARepeat();
    void cartSearchThenScanAddsTheProduct();
    void recallThenF8OpensCheckout();
    void payCodeRightAfterLoginWaitsForTheStore_data();
    void payCodeRightAfterLoginWaitsForTheStore();

private:
    void _start(bool signIn = true);
    PosHome *home() const { return _till->find<PosHome>(QStringLiteral("posHome")); }
    QLineEdit *productSearch() const { return home()->productPanel()->searchField(); }
    QLineEdit *cartSearch() const { return _till->find<QLineEdit>(QStringLiteral("cartSearchField")); }
    double teaQuantity() const;
    QString toast() const;
    // Focus on the widget, in the active till window, as the cashier left it.
    void focus(QWidget *w);
    // A scanner: the code 10 ms a key on the till's clock, then Enter, wherever the focus is.
    void scan(const QString &code);

    std::unique_ptr<VornManualClock> _clock;
    std::unique_ptr<OfficeFixture> _office;
    std::unique_ptr<TillFixture> _till;
};

void TestTillKeyboard::init()
{
    OfficeFixture::seededTemplate();
    _clock = std::make_unique<VornManualClock>();
    ScanFeedback::setInstanceForTest(std::make_unique<ScanFeedback>(_clock.get()));
    _office = std::make_unique<OfficeFixture>();
}

void TestTillKeyboard::_start(bool signIn)
{
    TillFixture::Options options;
    options.clock = _clock.get();
    options.baseUrl = QStringLiteral("http://127.0.0.1:%1/api").arg(_office->office->port());
    _till = std::make_unique<TillFixture>(options);
    if (signIn) {
        QVERIFY(_till->signInAs(QStringLiteral("cashier"), QStringLiteral("demo1234")));
        QVERIFY(home());
        QTRY_VERIFY(!home()->productPanel()->loading());
    }
}

void TestTillKeyboard::cleanup()
{
    _till.reset();
    _office.reset();
    ScanFeedback::setInstanceForTest(nullptr);
    _clock.reset();
}

double TestTillKeyboard::teaQuantity() const
{
    double quantity = 0;
    for (const CartLine &l : _till->scope()->cart()->lines())
        quantity += l.productId == kTeaId ? l.quantity : 0;
    return quantity;
}

QString TestTillKeyboard::toast() const
{
    VornToast *t = VornToast::current(home());
    return t ? t->message() : QString();
}

void TestTillKeyboard::focus(QWidget *w)
{
    _till->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_till->window()));
    w->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w);
}

void TestTillKeyboard::scan(const QString &code)
{
    for (const QChar c : code) {
        _clock->advance(10ms);
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    _clock->advance(10ms);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

void TestTillKeyboard::scanPathsBeepAndRefuseARepeat_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("held"); // what the field holds before the scan
    // The product search catches its own scans; everywhere else the home screen's scanner does.
    QTest::newRow("the empty product search") << QStringLiteral("productSearchField") << QString();
    QTest::newRow("over a button") << QStringLiteral("adjustButton") << QString();
    QTest::newRow("the cart search") << QStringLiteral("cartSearchField") << QString();
    QTest::newRow("the product search holding a word") << QStringLiteral("productSearchField") << QStringLiteral("水");
}

void TestTillKeyboard::scanPathsBeepAndRefuseARepeat()
{
    QFETCH(QString, where);
    QFETCH(QString, held);
    _start();
    // A line already there, so the cart shows its search.
    _till->scope()->cart()->add(bread(1));
    QList<ScanTone> tones;
    connect(home()->productPanel()->scanIntake(), &PosScanIntake::sounded, this,
            [&tones](ScanTone tone) { tones << tone; });
    QWidget *target = _till->find(where);
    QVERIFY(target);
    auto *field = qobject_cast<QLineEdit *>(target);
    const auto scanThere = [&] {
        focus(target);
        if (field)
            field->setText(held);
        scan(kTea);
    };

    scanThere();
    QTRY_COMPARE(teaQuantity(), 1.0);
    QCOMPARE(tones, QList<ScanTone>{ScanTone::ok});
    if (field)
        QCOMPARE(field->text(), held);

    // At once again: an accidental second scan.
    scanThere();
    QTRY_COMPARE(tones.size(), 2);
    QCOMPARE(tones.last(), ScanTone::duplicate);
    QCOMPARE(toast(), PosScanIntake::kRepeat);
    QCOMPARE(teaQuantity(), 1.0);
    if (field)
        QCOMPARE(field->text(), held);

    // Once the window has passed it is the cashier's second bottle.
    _clock->advance(ScanFeedback::kDuplicateWindow);
    scanThere();
    QTRY_COMPARE(teaQuantity(), 2.0);
    QCOMPARE(tones.last(), ScanTone::ok);
    if (field)
        QCOMPARE(field->text(), held);
}

void TestTillKeyboard::cartSearchThenScanAddsTheProduct()
{
    _start();
    PosCart *cart = _till->scope()->cart();
    // Enough lines that the one scanned lands below the fold.
    for (int i = 1; i <= 30; ++i)
        cart->add(bread(i));
    focus(cartSearch());
    QTest::sendKeyEvent(QTest::Click, cartSearch(), Qt::Key_unknown, QStringLiteral("面"), Qt::NoModifier);
    QCOMPARE(cartSearch()->text(), QStringLiteral("面"));
    // Still typing there: the keyboard stays; 800 ms after the last key it goes back.
    _clock->advance(799ms);
    QCOMPARE(QApplication::focusWidget(), cartSearch());
    _clock->advance(1ms);
    QCOMPARE(QApplication::focusWidget(), productSearch());

    scan(kTea);
    QTRY_COMPARE(teaQuantity(), 1.0);
    QVERIFY(productSearch()->text().isEmpty());
    // The cart follows the scan: its search no longer hides the line, which is in view and lit.
    QVERIFY(cartSearch()->text().isEmpty());
    QListView *lines = home()->cartPanel()->lineView();
    auto *model = qobject_cast<CartLinesModel *>(lines->model());
    const QString key = cart->lines().last().mergeKey();
    QCOMPARE(model->flash(), key);
    const QRect tile = lines->visualRect(model->index(model->rowOf(key)));
    QVERIFY(tile.isValid());
    QVERIFY(lines->viewport()->rect().contains(tile));
    _clock->advance(CartPanel::kFlashFor);
    QVERIFY(model->flash().isEmpty());
}

void TestTillKeyboard::recallThenF8OpensCheckout()
{
    _start();
    focus(productSearch());
    scan(kTea);
    QTRY_COMPARE(teaQuantity(), 1.0);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
    QDialog *hold = _till->waitForDialog<QDialog>(QStringLiteral("holdDialog"));
    QVERIFY(hold);
    // As a cashier would, once the dialog is up.
    QVERIFY(QTest::qWaitForWindowActive(hold));
    QTest::keyClick(hold->findChild<QLineEdit *>(QStringLiteral("holdNotes")), Qt::Key_Return);
    QTRY_VERIFY(_till->scope()->cart()->isEmpty());
    // Back from the dialog, no click: the scan target has the keyboard.
    QTRY_COMPARE(QApplication::focusWidget(), productSearch());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F7);
    // The list deletes itself once it has recalled the sale.
    QPointer<QDialog> holds = _till->waitForDialog<QDialog>(QStringLiteral("holdsDialog"));
    QVERIFY(holds);
    QVERIFY(QTest::qWaitForWindowActive(holds));
    QPushButton *restore = nullptr;
    QTRY_VERIFY((restore = holds->findChild<QPushButton *>(QStringLiteral("holdRestore"))));
    QTest::mouseClick(restore, Qt::LeftButton);
    QTRY_COMPARE(teaQuantity(), 1.0);
    QTRY_VERIFY(!holds || !holds->isVisible());

    QTRY_COMPARE(QApplication::activeWindow(), _till->window());
    QTRY_COMPARE(QApplication::focusWidget(), productSearch());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
    QDialog *checkout = _till->waitForDialog<QDialog>(QStringLiteral("checkoutDialog"));
    QVERIFY(checkout);
    checkout->reject();
}

void TestTillKeyboard::payCodeRightAfterLoginWaitsForTheStore_data()
{
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<bool>("answered");
    QTest::newRow("the answer comes while the code waits") << 300 << true;
    QTest::newRow("no answer within the wait") << 3000 << false;
}

void TestTillKeyboard::payCodeRightAfterLoginWaitsForTheStore()
{
    QFETCH(int, waitMs);
    QFETCH(bool, answered);
    _start(false);
    // Every load of the store's pay configuration answers late.
    const Json fault = {{"path", "/api/pos/init"}, {"count", 5}, {"wait_ms", waitMs}};
    QVERIFY(await(_till->scope()->api()->post(QStringLiteral("/__admin/faults"), fault)).ok());
    QVERIFY(_till->signInAs(QStringLiteral("cashier"), QStringLiteral("demo1234")));
    QVERIFY(home());
    QVERIFY(_till->scope()->payConfig()->loading());
    _till->scope()->cart()->add(bread(1));
    int handedOver = 0;
    connect(home()->productPanel(), &ProductPanel::payCodeScanned, this, [&handedOver] { ++handedOver; });
    focus(productSearch());
    scan(QStringLiteral("120000000000000001"));
    QTRY_COMPARE(handedOver, 1);
    if (!answered) {
        _clock->advance(PosHome::kPayConfigWait);
        QTRY_COMPARE(toast(), QStringLiteral("本店未开通微信付款码收款，请到系统设置里配置商户号"));
        QVERIFY(!_till->waitForDialog<QDialog>(QStringLiteral("wechatPayDialog"), 50));
        return;
    }
    auto *pay = _till->waitForDialog<WechatScanPayDialog>(QStringLiteral("wechatPayDialog"));
    QVERIFY(pay);
    // The dialog has the keyboard: the customer's code goes straight into its field.
    auto *code = pay->findChild<QLineEdit *>(QStringLiteral("wechatCodeField"));
    QTRY_COMPARE(QApplication::activeWindow(), pay);
    QTRY_COMPARE(QApplication::focusWidget(), code);
    scan(QStringLiteral("120000000000000001"));
    QTRY_COMPARE(pay->flow()->phase(), PosWechatPayFlow::Phase::paid);
}

QTEST_MAIN(TestTillKeyboard)
#include "tst_till_keyboard.moc"
