/*
 * Drives a CartPanel the way a cashier would, with mouse and key events in a shown window, and
 * checks the result on the PosCart behind it as well as on the widgets. init builds a fresh cart
 * and panel before a test, and cleanup takes them down again, window first. The lines are controls
 * inside a list view rather than child widgets, so tests reach them through a line key and a
 * LinePart, which _click turns into a position. Long presses run on a manual clock, and message
 * boxes are answered from a script set before the click that opens them.
 */
#include "core/util/clock.h"
#include "pos/screens/sale/cart_panel.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_theme.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>

// Lets a CartLine be stored in a QVariant, which addColumn<CartLine> and QFETCH need for the
// line-kind table.
Q_DECLARE_METATYPE(CartLine)

using Part = CartPanel::LinePart;
using namespace std::chrono_literals;

namespace {

// Builds a plain product line. Tests address it by its merge key, the product id followed by #0,
// so product 1 is "1#0".
CartLine line(qint64 productId, const QString &name, double price, double quantity)
{
    CartLine l;
    l.productId = productId;
    l.name = name;
    l.price = price;
    l.quantity = quantity;
    return l;
}

// Same product id 42 as the plain neighbour used below, but its key is "42#7" because the variant
// id takes the place of the 0.
CartLine variantLine()
{
    CartLine l = line(42, QStringLiteral("纯棉T恤"), 59, 2);
    l.variantId = 7;
    l.variantLabel = QStringLiteral("白色 / XL");
    l.sku = QStringLiteral("TS-W-XL");
    return l;
}

// A combo carries product id 0, so it is the combo id that tells it apart: its key is "c5#0".
CartLine comboLine()
{
    CartLine l = line(0, QStringLiteral("早餐套餐"), 15, 2);
    l.comboId = 5;
    l.comboName = QStringLiteral("早餐套餐");
    l.unitName = QStringLiteral("份");
    return l;
}

} // namespace

class TestCartPanel final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void emptyCartShowsItsState();
    void everyLineKindIsSteppedSelectedAndRequantified_data();
    void everyLineKindIsSteppedSelectedAndRequantified();
    void steppingDownFromOneRemovesTheLine();
    void quantityDialogChecksWhatIsTyped_data();
    void quantityDialogChecksWhatIsTyped();
    void serialTextIsSplitIntoSerials();
    void searchMatchesCodesAndShowsTheFilterState();
    void selectAllTooltipFollowsTheSelection();
    void undoOrderDiscountWithOnlyARoundOff();
    void summaryShowsEveryDeduction();
    void longPressSelectsAndTapAsksForTheLineDialog();
    void orderAdjustIsAskedForOnlyWithLines();
    void batchDeleteAsksThenReports();
    void batchQuantityAppliesToSelectedLines();
    void missingFlowsHaveNoButtons();
    void tileControlsExplainThemselves_data();
    void tileControlsExplainThemselves();
    void editingOneOfManyLinesTouchesOneRow();
    void removingTheLastLineOfAPaidSaleAsks();

private:
    // Replaces the window and the panel but keeps the current cart, so a test can call it again
    // with other callbacks after filling the cart.
    void _make(CartPanel::Callbacks callbacks = {});
    bool _click(const QString &key, Part part);
    template <typename T = QWidget>
    T *_find(const QString &name) const
    {
        return _window->findChild<T *>(name);
    }
    QDialog *_dialog(const QString &name) const;

    // The panel gets a raw pointer to this cart, so the cart has to outlive the window that owns
    // the panel.
    std::unique_ptr<PosCart> _cart;
    std::unique_ptr<QWidget> _window;
    // Shared by the tests and not set back between them, so a test may rely on how far it advances
    // the clock but not on its absolute time.
    VornManualClock _clock;
    // Owned by _window through the parent link. It dangles as soon as the window is reset, until
    // _make assigns a new panel.
    CartPanel *_panel = nullptr;
};

void TestCartPanel::initTestCase()
{
    // The theme is installed once, before init creates the first widget.
    VornTheme::install(VornTheme::light());
}

void TestCartPanel::init()
{
    _cart = std::make_unique<PosCart>();
    // Four non-empty callbacks, so the buttons that depend on a flow are present by default;
    // missingFlowsHaveNoButtons builds its own panel with gaps.
    _make({[] {}, [] {}, [] {}, [] {}});
}

void TestCartPanel::cleanup()
{
    // Tests count scriptedAsks() from its first entry, so asks or answers left over from an
    // earlier test would spoil their checks.
    VornMessageBox::clearScript();
    // The window goes first because its panel still points at the cart.
    _window.reset();
    _cart.reset();
}

void TestCartPanel::_make(CartPanel::Callbacks callbacks)
{
    // The assignment destroys the previous window together with its panel, so from here until the
    // new panel is created _panel must not be used.
    _window = std::make_unique<QWidget>();
    _window->resize(380, 900);
    auto *layout = new QVBoxLayout(_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    _panel = new CartPanel(_cart.get(), std::move(callbacks), _window.get());
    // With the manual clock in place, a long press is timed by advance() and not by real waiting.
    _panel->setClock(&_clock);
    layout->addWidget(_panel);
    _window->show();
    // isVisible() is true only inside a shown window, and the clicks depend on a finished layout,
    // so the helper waits for the window before a test goes on.
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
}

// Asks the panel where a control of the line with this key lies and clicks the centre of that
// rectangle on the list's viewport. An empty rectangle gives false without a click, so a QVERIFY
// around the call also catches a control that isn't there.
bool TestCartPanel::_click(const QString &key, Part part)
{
    // Pending layout and model events have to be handled first, or the rectangle could describe
    // the list as it was before the last cart change.
    QCoreApplication::processEvents();
    const QRect at = _panel->lineControlRect(key, part);
    if (at.isEmpty())
        return false;
    QTest::mouseClick(_panel->lineView()->viewport(), Qt::LeftButton, {}, at.center());
    return true;
}

// Polls for up to three seconds, since a dialog may open after the click has returned. The lookup
// is repeated in each poll and searches the children of _window, so a dialog with another parent
// would not be found.
QDialog *TestCartPanel::_dialog(const QString &name) const
{
    QDialog *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            found = _window->findChild<QDialog *>(name);
            return found && found->isVisible();
        },
        3000);
    // Decides the result by itself, which is why the outcome of the wait is dropped: a dialog that
    // exists but is hidden counts as not found.
    return found && found->isVisible() ? found : nullptr;
}

void TestCartPanel::emptyCartShowsItsState()
{
    // The pointer is taken while the cart is empty and used again after the add, so the same
    // widget is seen to hide.
    auto *empty = _find<VornEmptyState>(QStringLiteral("cartEmptyState"));
    QVERIFY(empty && empty->isVisible());
    QVERIFY(!_find(QStringLiteral("cartSearchRow"))->isVisible());
    QVERIFY(!_find(QStringLiteral("cartSummary"))->isVisible());
    QVERIFY(!_find<QPushButton>(QStringLiteral("cartCheckout"))->isEnabled());
    _cart->add(line(1, QStringLiteral("矿泉水"), 2, 1));
    QVERIFY(!empty->isVisible());
    QVERIFY(_panel->lineView()->isVisible());
    QVERIFY(_find<QPushButton>(QStringLiteral("cartCheckout"))->isEnabled());
}

void TestCartPanel::everyLineKindIsSteppedSelectedAndRequantified_data()
{
    // One row for each way a merge key is formed: 42#0, 42#7 and c5#0. All three start at quantity
    // 2, which the expected steps in the test rely on.
    QTest::addColumn<CartLine>("subject");
    QTest::newRow("plain") << line(42, QStringLiteral("纯棉T恤"), 49, 2);
    QTest::newRow("variant") << variantLine();
    QTest::newRow("combo") << comboLine();
}

void TestCartPanel::everyLineKindIsSteppedSelectedAndRequantified()
{
    QFETCH(CartLine, subject);
    // A neighbour that a bare product id would reach: the tile must address its own line.
    const CartLine other = line(42, QStringLiteral("纯棉T恤"), 49, 2);
    // In the plain row the subject has the same key as the neighbour, so the neighbour is left
    // out. Otherwise two lines with one key would go in and the expected quantities, counted from
    // 2, would no longer hold.
    if (subject.mergeKey() != other.mergeKey())
        _cart->add(other);
    _cart->add(subject);
    const QString key = subject.mergeKey();
    // A missing line gives -1, which matches none of the expected quantities, so a lost line fails
    // the comparison instead of passing as 0.
    const auto quantityOf = [this](const QString &k) {
        for (const CartLine &l : _cart->lines())
            if (l.mergeKey() == k)
                return l.quantity;
        return -1.0;
    };

    // The quantity goes from 2 to 3 and back to 2, and is later set to 5 in the dialog. Ticking
    // the box in between must select one line, although the neighbour may share the product id.
    QVERIFY(_click(key, Part::plus));
    QCOMPARE(quantityOf(key), 3.0);
    QVERIFY(_click(key, Part::minus));
    QCOMPARE(quantityOf(key), 2.0);
    QVERIFY(_click(key, Part::checkBox));
    QVERIFY(_cart->isSelected(key));
    QCOMPARE(_cart->selectedCount(), 1);

    QVERIFY(_click(key, Part::quantity));
    QDialog *dialog = _dialog(QStringLiteral("quantityDialog"));
    QVERIFY(dialog);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("quantityField"));
    // Selecting the text first makes the typed 5 replace the quantity already shown instead of
    // being added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("5"));
    QTest::keyClick(field, Qt::Key_Return);
    // Polled, because the dialog's answer may reach the cart after the key event has returned.
    QTRY_COMPARE(quantityOf(key), 5.0);
    // The neighbour must still have the 2 it was added with after all four controls of the subject
    // were used.
    if (subject.mergeKey() != other.mergeKey())
        QCOMPARE(quantityOf(other.mergeKey()), 2.0);
}

void TestCartPanel::steppingDownFromOneRemovesTheLine()
{
    _cart->add(line(1, QStringLiteral("矿泉水"), 2, 1));
    _cart->add(line(2, QStringLiteral("可乐"), 3, 1));
    // The line is selected before it is removed, so the test also covers that its key leaves the
    // selection; the selection bar then has nothing left to show.
    _cart->toggleSelected(QStringLiteral("1#0"));
    // Minus at quantity 1 takes the line out rather than leaving it at 0, and the list model has
    // to drop the row as well.
    QVERIFY(_click(QStringLiteral("1#0"), Part::minus));
    QCOMPARE(_cart->lines().size(), 1);
    QCOMPARE(_cart->lines().first().name, QStringLiteral("可乐"));
    QCOMPARE(_cart->selectedCount(), 0);
    QVERIFY(!_find(QStringLiteral("cartSelectionWrap"))->isVisible());
    QCOMPARE(_panel->lineView()->model()->rowCount(), 1);
}

void TestCartPanel::quantityDialogChecksWhatIsTyped_data()
{
    // An empty error column means the typed text is accepted and the dialog closes. With an error,
    // result repeats start, because a refused entry must leave the line alone.
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<double>("result");
    // The test uses the same product for all rows, so the start quantity alone separates the two
    // help texts: 1.5 brings the hint that decimals are allowed, 2 the one for whole pieces.
    const QString loose = QStringLiteral("散装商品可输入小数");
    const QString whole = QStringLiteral("按整件出库");
    QTest::newRow("bulk takes a fraction") << 1.5 << "1.5" << loose << "2.25"
                                           << "" << 2.25;
    QTest::newRow("whole refuses a fraction") << 2.0 << "2" << whole << "2.5"
                                              << "该商品按整件出库，请填整数" << 2.0;
    // Two spaces count as empty and get the message for a missing quantity, not the one for an
    // invalid number.
    QTest::newRow("empty") << 2.0 << "2" << whole << "  "
                           << "请输入数量" << 2.0;
    QTest::newRow("not a number") << 2.0 << "2" << whole << "abc"
                                  << "请输入有效数字" << 2.0;
    // Starts from 1.5 so that the whole-number rule is out of the way and the limit of more than 0
    // is what refuses the entry.
    QTest::newRow("zero") << 1.5 << "1.5" << loose << "0"
                          << "数量必须大于 0" << 1.5;
    QTest::newRow("whole number") << 2.0 << "2" << whole << "7"
                                  << "" << 7.0;
}

void TestCartPanel::quantityDialogChecksWhatIsTyped()
{
    QFETCH(double, start);
    QFETCH(QString, shown);
    QFETCH(QString, help);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QFETCH(double, result);
    CartLine l = line(9, QStringLiteral("散装大米"), 6, start);
    l.unitName = QStringLiteral("kg");
    _cart->add(l);
    QVERIFY(_click(QStringLiteral("9#0"), Part::quantity));
    QDialog *dialog = _dialog(QStringLiteral("quantityDialog"));
    QVERIFY(dialog);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("quantityField"));
    // The line edit sits directly in its VornField, which holds the label, the help text and the
    // error. If that nesting changes, the cast gives null and the next check stops the test.
    auto *block = qobject_cast<VornField *>(field->parentWidget());
    QVERIFY(block);
    QCOMPARE(field->text(), shown);
    // The unit name of the line appears in the label, here kg.
    QCOMPARE(block->label()->text(), QStringLiteral("数量（kg）"));
    QCOMPARE(block->helpLabel()->text(), help);
    field->setText(typed);
    QTest::keyClick(field, Qt::Key_Return);
    // Accepted input closes the dialog on Enter. Refused input keeps it open with the message on
    // the field, and the test then leaves through the cancel button.
    if (error.isEmpty()) {
        QTRY_VERIFY(!dialog->isVisible());
    } else {
        QCOMPARE(block->error(), error);
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("quantityCancel")), Qt::LeftButton);
        // Waits until the dialog is gone from the window's children, not merely hidden.
        QTRY_VERIFY(!_window->findChild<QDialog *>(QStringLiteral("quantityDialog")));
    }
    QTRY_COMPARE(_cart->lines().first().quantity, result);
}

void TestCartPanel::serialTextIsSplitIntoSerials()
{
    CartLine l = line(7, QStringLiteral("蓝牙耳机"), 199, 3);
    // A line that requires serials and has quantity 3 needs three of them; the note in the dialog
    // states the same number.
    l.snRequired = true;
    _cart->add(l);
    QVERIFY(_click(QStringLiteral("7#0"), Part::serials));
    QDialog *dialog = _dialog(QStringLiteral("serialsDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("serialsNote"))->text(),
             QStringLiteral("本行 3 件，需要 3 个序列号；每行一个，扫码枪可连续扫。"));
    // Commas, semicolons and line breaks all separate serials. The space before A2 is trimmed, the
    // blank line is skipped and the second A3 is dropped as a duplicate, so five pieces become
    // three serials, just enough for the quantity.
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("serialsField"))
        ->setPlainText(QStringLiteral("A1, A2;A3\n\nA3"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("serialsSave")), Qt::LeftButton);
    QTRY_COMPARE(_cart->lines().first().serials,
                 (QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3")}));
    QVERIFY(!_cart->lines().first().snMissing());
}

void TestCartPanel::searchMatchesCodesAndShowsTheFilterState()
{
    CartLine coded = line(1, QStringLiteral("洗衣液"), 30, 1);
    // The search text ABC occurs here in lower case and in the middle, so the match has to ignore
    // case and must not be tied to the start of the code.
    coded.sku = QStringLiteral("xabcx");
    _cart->add(coded);
    CartLine scanned = line(2, QStringLiteral("牙膏"), 12, 1);
    scanned.barcode = QStringLiteral("6901234567892");
    _cart->add(scanned);
    auto *field = _find<QLineEdit>(QStringLiteral("cartSearchField"));
    QVERIFY(field->isVisible());
    QTest::keyClicks(field, QStringLiteral("ABC"));
    QCOMPARE(_panel->visibleLines().size(), 1);
    QCOMPARE(_panel->visibleLines().first().name, QStringLiteral("洗衣液"));
    QCOMPARE(_panel->lineView()->model()->rowCount(), 1);

    // These digits are from the middle of the barcode 6901234567892 and occur in neither name, so
    // a match must come from the barcode.
    field->setText(QStringLiteral("45678"));
    QCOMPARE(_panel->lineView()->model()->index(0, 0).data().toString(), QStringLiteral("牙膏"));

    // The message repeats the text in the case it was typed and counts the lines in the whole
    // cart, 2, not the 0 that match.
    field->setText(QStringLiteral("Zq"));
    auto *none = _find<VornEmptyState>(QStringLiteral("cartFilterEmpty"));
    QVERIFY(none && none->isVisible());
    // All label texts are gathered so that a failed check prints what was shown.
    QStringList texts;
    for (QLabel *l : none->findChildren<QLabel *>())
        texts << l->text();
    QVERIFY2(texts.contains(QStringLiteral("没有匹配的商品")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(texts.contains(QStringLiteral("购物车里有 2 行，但没有一行包含「Zq」")),
             qPrintable(texts.join(QLatin1Char('|'))));

    auto *clear = _find<QAction>(QStringLiteral("cartSearchClear"));
    QVERIFY(clear->isVisible());
    // Clearing empties the field and also lifts the filter, so both rows return and the list takes
    // the place of the empty state.
    clear->trigger();
    QVERIFY(field->text().isEmpty());
    QCOMPARE(_panel->lineView()->model()->rowCount(), 2);
    QVERIFY(_panel->lineView()->isVisible());
}

void TestCartPanel::selectAllTooltipFollowsTheSelection()
{
    _cart->add(line(1, QStringLiteral("矿泉水"), 2, 1));
    _cart->add(variantLine());
    auto *toggle = _find<QToolButton>(QStringLiteral("cartSelectAll"));
    QCOMPARE(toggle->toolTip(), QStringLiteral("全选"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(_cart->selectedCount(), 2);
    QCOMPARE(toggle->toolTip(), QStringLiteral("取消全选"));
    QCOMPARE(_find<QLabel>(QStringLiteral("cartSelectionText"))->text(), QStringLiteral("已选 2 行"));
    // Unticking one of two selected lines is enough to turn the button back to select all, because
    // its tooltip depends on whether the whole cart is selected.
    QVERIFY(_click(QStringLiteral("42#7"), Part::checkBox));
    QCOMPARE(_cart->selectedCount(), 1);
    QCOMPARE(toggle->toolTip(), QStringLiteral("全选"));
}

void TestCartPanel::undoOrderDiscountWithOnlyARoundOff()
{
    _cart->add(line(1, QStringLiteral("大米"), 123.45, 1));
    auto *undo = _find<QPushButton>(QStringLiteral("cartUndoOrderDiscount"));
    QVERIFY(!undo->isVisible());
    // Rounding takes the cents off 123.45, which gives a round-off of 0.45 and leaves the order
    // discount at 0. The undo button therefore has to look at both values, and a click clears
    // both.
    _cart->autoRoundOff();
    QCOMPARE(_cart->roundOff(), 0.45);
    QVERIFY(undo->isVisible());
    QVERIFY(!_find(QStringLiteral("summaryOrderDiscount"))->isVisible());
    QCOMPARE(_find<QLabel>(QStringLiteral("summaryRoundOff"))->text(), QStringLiteral("-¥0.45"));
    QTest::mouseClick(undo, Qt::LeftButton);
    QCOMPARE(_cart->roundOff(), 0.0);
    QCOMPARE(_cart->orderDiscount(), 0.0);
    QVERIFY(!undo->isVisible());
}

void TestCartPanel::summaryShowsEveryDeduction()
{
    // The sums in order: 3 × 12.50 + 8 = 45.50, less the line discount 1.50 = 44.00, less 5% for
    // the member (2.20) = 41.80, less the coupon 5 = 36.80, less the order discount 2 = 34.80,
    // less the round-off 0.80 = 34.00, less 5.00 for 50 points = 29.00. The member percentage is
    // taken after the line discount: 5% of 45.50 would be 2.28.
    CartLine a = line(1, QStringLiteral("坚果礼盒"), 12.5, 3);
    _cart->add(a);
    _cart->add(line(2, QStringLiteral("酸奶"), 8, 1));
    _cart->setLineDiscount(QStringLiteral("1#0"), 1.5);
    _cart->applyCustomer(88, QStringLiteral("王女士"), 50, 5);
    _cart->applyCoupon(QStringLiteral("VIP5"), 9, 5);
    _cart->setOrderDiscount(2);
    _cart->autoRoundOff();
    _cart->setUsePoints(true);
    const auto text = [this](const char *name) { return _find<QLabel>(QLatin1String(name))->text(); };
    QCOMPARE(text("summarySubtotal"), QStringLiteral("¥45.50"));
    QCOMPARE(text("summaryLineDiscount"), QStringLiteral("-¥1.50"));
    QCOMPARE(text("summaryMemberLabel"), QStringLiteral("会员折扣（5%）"));
    QCOMPARE(text("summaryMember"), QStringLiteral("-¥2.20"));
    QCOMPARE(text("summaryCouponLabel"), QStringLiteral("优惠券（VIP5）"));
    QCOMPARE(text("summaryCoupon"), QStringLiteral("-¥5.00"));
    QCOMPARE(text("summaryOrderDiscount"), QStringLiteral("-¥2.00"));
    QCOMPARE(text("summaryRoundOff"), QStringLiteral("-¥0.80"));
    QCOMPARE(text("summaryPointsLabel"), QStringLiteral("积分抵扣（50 分）"));
    QCOMPARE(text("summaryPoints"), QStringLiteral("-¥5.00"));
    QCOMPARE(_find<VornMoney>(QStringLiteral("summaryPayable"))->value(), 29.0);
    QCOMPARE(_find<QLabel>(QStringLiteral("cartCustomerText"))->text(), QStringLiteral("王女士"));
    QVERIFY(_find(QStringLiteral("cartCustomerClear"))->isVisible());

    // Back to the walk-in customer: the member's rows go.
    QTest::mouseClick(_find<QToolButton>(QStringLiteral("cartCustomerClear")), Qt::LeftButton);
    // Dropping the customer must also drop what depended on it, the member discount and the
    // points, even though points were switched on separately.
    QVERIFY(!_cart->customerId());
    QVERIFY(!_find(QStringLiteral("summaryMember"))->isVisible());
    QVERIFY(!_find(QStringLiteral("summaryPoints"))->isVisible());
    QCOMPARE(_find<QLabel>(QStringLiteral("cartCustomerText"))->text(), QStringLiteral("散客（点此选择会员）"));
}

void TestCartPanel::longPressSelectsAndTapAsksForTheLineDialog()
{
    _cart->add(comboLine());
    const QString key = QStringLiteral("c5#0");
    QSignalSpy asked(_panel, &CartPanel::adjustLineRequested);
    QCoreApplication::processEvents();
    // The body is the part of the tile outside its controls. The point is worked out once and used
    // for both presses.
    const QPoint at = _panel->lineControlRect(key, Part::body).center();
    QWidget *viewport = _panel->lineView()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    // The line is selected while the button is still held down. The release that follows belongs
    // to the long press and must not count as a tap, hence no signal.
    _clock.advance(std::chrono::milliseconds(CartPanel::kLongPressMs));
    QVERIFY(_cart->isSelected(key));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    QCOMPARE(asked.size(), 0);

    // A short press is a tap: the screen is asked for the line's own dialog.
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    // A press 100 ms short of the limit ends as a tap. It sends the line's key with the signal and
    // leaves the earlier selection as it was.
    _clock.advance(std::chrono::milliseconds(CartPanel::kLongPressMs - 100));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QVERIFY(_cart->isSelected(key));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first().toString(), key);
}

void TestCartPanel::orderAdjustIsAskedForOnlyWithLines()
{
    QSignalSpy asked(_panel, &CartPanel::adjustOrderRequested);
    auto *button = _find<QToolButton>(QStringLiteral("cartAdjustButton"));
    QVERIFY(!button->isEnabled());
    // QAbstractButton::click() does nothing on a disabled button, so no request may arrive.
    button->click();
    QCOMPARE(asked.size(), 0);
    _cart->add(line(1, QStringLiteral("矿泉水"), 2, 1));
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
}

void TestCartPanel::batchDeleteAsksThenReports()
{
    _cart->add(line(1, QStringLiteral("矿泉水"), 2, 1));
    _cart->add(variantLine());
    _cart->add(comboLine());
    _cart->toggleSelected(QStringLiteral("1#0"));
    _cart->toggleSelected(QStringLiteral("c5#0"));
    // Scripts the answer before the click: index 1 is the confirm button, the last one in the box.
    // Of the three lines the unselected variant 42#7 stays.
    VornMessageBox::answerNext(1);
    QTest::mouseClick(_find<QToolButton>(QStringLiteral("cartBatchDelete")), Qt::LeftButton);
    QTRY_COMPARE(_cart->lines().size(), 1);
    QCOMPARE(_cart->lines().first().mergeKey(), QStringLiteral("42#7"));
    // Taken as a copy, so the second ask further down can't change what is compared here.
    const VornMessageBox::Spec asked = VornMessageBox::scriptedAsks().first();
    QCOMPARE(asked.title, QStringLiteral("删除选中行"));
    QCOMPARE(asked.text, QStringLiteral("将从购物车移除 2 行商品，确定吗？"));
    QCOMPARE(asked.buttons.last(), QStringLiteral("确定删除"));
    QVERIFY(asked.danger);
    VornToast *toast = VornToast::current(_panel);
    QVERIFY(toast);
    QCOMPARE(toast->message(), QStringLiteral("已移除 2 行"));

    // Declined: nothing goes.
    _cart->toggleSelected(QStringLiteral("42#7"));
    VornMessageBox::answerNext(0);
    QTest::mouseClick(_find<QToolButton>(QStringLiteral("cartBatchDelete")), Qt::LeftButton);
    // Asks add up over the test, so 2 shows that the box was asked again. Only after that does an
    // unchanged line count mean that the answer 0 was respected.
    QTRY_COMPARE(VornMessageBox::scriptedAsks().size(), 2);
    QCOMPARE(_cart->lines().size(), 1);
}

void TestCartPanel::batchQuantityAppliesToSelectedLines()
{
    _cart->add(line(1, QStringLiteral("矿泉水"), 2, 1));
    _cart->add(variantLine());
    _cart->add(comboLine());
    _cart->toggleSelected(QStringLiteral("42#7"));
    _cart->toggleSelected(QStringLiteral("c5#0"));
    QTest::mouseClick(_find<QToolButton>(QStringLiteral("cartBatchPlus")), Qt::LeftButton);
    // The variant and the combo go from 2 to 3 while the unselected water stays at 1, 7 in all.
    // Setting both to 12 later gives 25.
    QCOMPARE(_cart->totalQuantity(), 1.0 + 3 + 3);
    QTest::mouseClick(_find<QToolButton>(QStringLiteral("cartBatchSetQty")), Qt::LeftButton);
    QDialog *dialog = _dialog(QStringLiteral("batchQuantityDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("批量设为数量（2 行）"));
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("batchQuantityField"));
    // The spaces around the number are ignored, so the entry is read as 12.
    QTest::keyClicks(field, QStringLiteral(" 12 "));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(_cart->totalQuantity(), 1.0 + 12 + 12);
    QCOMPARE(_cart->lines().first().quantity, 1.0);
}

void TestCartPanel::missingFlowsHaveNoButtons()
{
    _cart->add(line(1, QStringLiteral("矿泉水"), 2, 1));
    int checkouts = 0;
    int holds = 0;
    // The first callback is checkout and the second is hold; the other two are empty. The cart
    // already has its line when this panel is built, so the panel must read the cart at
    // construction and not just follow later changes.
    _make({[&checkouts] { ++checkouts; }, [&holds] { ++holds; }, {}, {}});
    QVERIFY(_find(QStringLiteral("cartHoldButton"))->isVisible());
    QVERIFY(!_find(QStringLiteral("cartVoidButton"))->isVisible());
    // The chevron may be missing altogether or merely hidden; both mean that there is no customer
    // flow to open.
    QVERIFY(!_find(QStringLiteral("cartCustomerChevron")) ||
            !_find(QStringLiteral("cartCustomerChevron"))->isVisible());
    QTest::mouseClick(_find<QToolButton>(QStringLiteral("cartHoldButton")), Qt::LeftButton);
    QTest::mouseClick(_find<QPushButton>(QStringLiteral("cartCheckout")), Qt::LeftButton);
    QCOMPARE(holds, 1);
    QCOMPARE(checkouts, 1);

    // Replaces the panel whose callbacks refer to the local counters before those go out of scope.
    // Without any callback the whole footer is hidden, even with a line in the cart.
    _make({});
    QVERIFY(!_find(QStringLiteral("cartHoldButton"))->isVisible());
    QVERIFY(!_find(QStringLiteral("cartFooter"))->isVisible());
}

void TestCartPanel::tileControlsExplainThemselves_data()
{
    // The part travels as an int and is cast back in the test, so the enum needs no metatype of
    // its own.
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("tip");
    QTest::newRow("remove") << int(Part::remove) << "移除";
    QTest::newRow("minus") << int(Part::minus) << "减少数量";
    QTest::newRow("plus") << int(Part::plus) << "增加数量";
    QTest::newRow("stock") << int(Part::stockWarning) << "库存不足（现库存 3.0）";
}

void TestCartPanel::tileControlsExplainThemselves()
{
    QFETCH(int, part);
    QFETCH(QString, tip);
    // A quantity of 4 against a stock of 3 makes the stock warning appear; the other three parts
    // don't depend on it.
    CartLine wine = line(8, QStringLiteral("干红葡萄酒"), 128, 4);
    wine.stock = 3;
    _cart->add(wine);
    QCoreApplication::processEvents();
    QWidget *viewport = _panel->lineView()->viewport();
    const QPoint at = _panel->lineControlRect(QStringLiteral("8#0"), Part(part)).center();
    // Sends the tooltip request straight to the viewport, as Qt does after the mouse has rested,
    // so the test needs no hover delay. The position decides which part of the tile answers.
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    QTRY_COMPARE(QToolTip::text(), tip);
    // QToolTip is shared by the whole application, so this tip is dismissed before the next row
    // compares its own.
    QToolTip::hideText();
}

void TestCartPanel::editingOneOfManyLinesTouchesOneRow()
{
    for (int i = 1; i <= 500; ++i)
        _cart->add(line(i, QStringLiteral("商品 %1").arg(i), 1 + i % 7, 1));
    QAbstractItemModel *model = _panel->lineView()->model();
    QCOMPARE(model->rowCount(), 500);
    // The spies start after the 500 lines are in, so they count just the three edits below.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    // Product 250 is at row 249. A single dataChanged shows that one changed quantity doesn't
    // refresh the rest of the list.
    _cart->increment(QStringLiteral("250#0"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 249);
    _cart->remove(QStringLiteral("100#0"));
    QCOMPARE(removed.size(), 1);
    // rowsRemoved and rowsInserted carry the parent, the first row and the last row, so arguments
    // 1 and 2 both being 99 mean exactly one row.
    QCOMPARE(removed.first().at(1).toInt(), 99);
    QCOMPARE(removed.first().at(2).toInt(), 99);
    _cart->add(line(501, QStringLiteral("新商品"), 3, 1));
    QCOMPARE(inserted.size(), 1);
    // After the removal 499 lines remain, at rows 0 to 498, so the new one lands at row 499.
    // Neither the removal nor the insert may add a dataChanged or a reset.
    QCOMPARE(inserted.first().at(1).toInt(), 499);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(model->rowCount(), 500);
}

void TestCartPanel::removingTheLastLineOfAPaidSaleAsks()
{
    // Declared first and so destroyed last, after the queue that keeps its database file in this
    // directory.
    QTemporaryDir dir;
    PosOfflineQueue queue(nullptr, dir.filePath(QStringLiteral("pos_offline.db")));
    PosPaymentLedger ledger(&queue);
    // Session, ledger and queue depend on one another in this order and are destroyed in reverse.
    // The queue was given no API client, so this test runs without a server.
    PosSaleSession sale(_cart.get(), &queue, &ledger, nullptr);
    _panel->setSaleSession(&sale);
    _cart->add(line(1, QStringLiteral("矿泉水"), 2, 1));
    _cart->add(line(2, QStringLiteral("面包"), 8, 1));
    // Records 10 as already collected under PX1, the full price of the two lines.
    sale.keepCollected(QStringLiteral("PX1"), 10);

    // Not the last line: nothing to ask.
    QVERIFY(_click(QStringLiteral("1#0"), Part::remove));
    QTRY_COMPARE(_cart->lines().size(), 1);
    QVERIFY(VornMessageBox::scriptedAsks().isEmpty());

    // The last one: asked, and "取消" keeps line and money.
    VornMessageBox::answerNext(0);
    // Minus at quantity 1 would remove the last line too, so it has to ask just as the remove
    // control does.
    QVERIFY(_click(QStringLiteral("2#0"), Part::minus));
    QTRY_COMPARE(VornMessageBox::scriptedAsks().size(), 1);
    QCOMPARE(VornMessageBox::scriptedAsks().first().title, QStringLiteral("已收款的订单"));
    QCOMPARE(_cart->lines().size(), 1);
    QCOMPARE(sale.collected()->outTradeNo, QStringLiteral("PX1"));

    // Going on empties the cart and puts the money on the list.
    VornMessageBox::answerNext(1);
    QVERIFY(_click(QStringLiteral("2#0"), Part::remove));
    QTRY_VERIFY(_cart->isEmpty());
    // The payment isn't lost with the cart: the ledger now lists it as unmatched, and the session
    // no longer holds it as collected.
    QCOMPARE(ledger.find(QStringLiteral("PX1"))->state, PosPaymentState::unmatched);
    QVERIFY(!sale.collected());
    // The session is a local object, while the panel lives until cleanup, so the panel has to let
    // go of it here.
    _panel->setSaleSession(nullptr);
}

// Supplies main() with a QApplication. The moc file is included below because a class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(TestCartPanel)
#include "tst_cart_panel.moc"
