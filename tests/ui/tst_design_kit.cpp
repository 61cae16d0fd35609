/*
 * Exercises the shared widget kit through Qt Test, from number text, themes and fonts to toasts,
 * dialogs, forms and page navigation. A slot whose name ends in _data supplies the rows, and its
 * partner runs once per row. The light theme installed before the first test is shared by the
 * whole process, so the case that installs another theme puts light back at its end. Delays inside
 * the kit are stepped with a manual clock, while dialogs and pages are answered by a short timer
 * that is armed before the test starts waiting for the result.
 */
#include "core/util/clock.h"
#include "core/util/money.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_debouncer.h"
#include "ui/components/vorn_dialog.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_skeleton.h"
#include "ui/components/vorn_toast.h"
#include "ui/layout/read_only_shell.h"
#include "ui/layout/vorn_page.h"
#include "ui/layout/vorn_page_stack.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include "test_support.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <QVBoxLayout>
#include <cmath>

using namespace std::chrono_literals;

// Lets the struct be a test data column, which Qt stores by meta-type. The macro has to stand at
// global scope, ahead of the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(VornEmptyState::Metrics)

class TestDesignKit final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void formatNumber_data();
    void formatNumber();
    void moneyShowsSymbolAndAmount();
    void moneyReadsAsTheCoreText_data();
    void moneyReadsAsTheCoreText();
    void emptyStateTable_data();
    void emptyStateTable();
    void emptyStateAdaptsToItsSlot();
    void wrappedDescriptionIsShownWhole();
    void toastReplacesAndExpires();
    void toastWithoutHostDoesNothing();
    void breadcrumbsNarrowAndWide();
    void debouncerRunsLatestOnce();
    void themesAndSemanticColours();
    void typeScaleUsesTheFamily();
    void weightsTheFaceCannotShowShareOneFace();
    void iconsAreEmbedded();
    void skeletonPulsesWithinRange();
    void readOnlyShellSwallowsInput();
    void dialogCanBeAwaited();
    void dialogDestroyedWhileAwaitedResumes();
    void askReadsAnswerAndDeletesDialog();
    void submittingDialogIgnoresEscAndClose();
    void messageBoxAnswersByButton_data();
    void messageBoxAnswersByButton();
    void scriptedAnswerSkipsTheBox();
    void pushedPageGivesItsResult();
    void escAndBackButtonPop();
    void tokenSubstitutionIgnoresOrder();
    void fieldShowsErrorsAndServerFieldErrors();
    void switchRowFlipsOnClick();
    void contrastOfBrandTextAndFocusRing_data();
    void contrastOfBrandTextAndFocusRing();
    void styleSheetsHaveNoUnknownTokens();
    void toastOverDialogLeavesActionsFree();
    void focusedControlsDrawTheRing_data();
    void focusedControlsDrawTheRing();
};

// Runs once, before the first test function. Later cases count on light being installed, among
// them the check that the semantic colours in force are the light ones.
void TestDesignKit::initTestCase()
{
    VornTheme::install(VornTheme::light());
}

void TestDesignKit::formatNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    // Separators are counted from the right of the whole part: 1234567 splits into 1, 234 and 567,
    // while the decimals are never grouped.
    QTest::newRow("grouped") << 1234567.891 << 2 << QStringLiteral("1,234,567.89");
    QTest::newRow("three digits") << 999.0 << 2 << QStringLiteral("999.00");
    QTest::newRow("no decimals") << 1000.0 << 0 << QStringLiteral("1,000");
    QTest::newRow("negative") << -5.0 << 2 << QStringLiteral("-5.00");
    // The sign comes from the value as given, not from the rounded text: -0.001 rounds to 0.00 at
    // two decimals but keeps its minus.
    QTest::newRow("sign before rounding") << -0.001 << 2 << QStringLiteral("-0.00");
    QTest::newRow("zero") << 0.0 << 2 << QStringLiteral("0.00");
    QTest::newRow("hundred, no decimals") << 100.0 << 0 << QStringLiteral("100");
    QTest::newRow("six digits") << 123456.0 << 2 << QStringLiteral("123,456.00");
    QTest::newRow("negative millions") << -1234567.0 << 2 << QStringLiteral("-1,234,567.00");
    // Rounding has to come before grouping. 999999.999 becomes 1000000.00 first and then gets two
    // separators; grouping the unrounded digits would reckon with six digits instead of seven.
    QTest::newRow("rounds up into a group") << 999999.999 << 2 << QStringLiteral("1,000,000.00");
}

void TestDesignKit::formatNumber()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(VornMoney::formatNumber(value, decimals), text);
}

void TestDesignKit::moneyShowsSymbolAndAmount()
{
    VornMoney money(1234.5, 20);
    // The angle brackets in the search text pin down that the symbol and the digits sit in
    // separate elements, which is what lets them have different sizes.
    QVERIFY(money.text().contains(QStringLiteral(">¥<")));
    QVERIFY(money.text().contains(QStringLiteral(">1,234.50<")));
    // The symbol is smaller than the digits.
    QVERIFY(money.text().contains(QStringLiteral("font-size:16px")));
    // 20 is the size passed to the constructor, so the digits take it unchanged and the symbol is
    // derived from it, here 16.
    QVERIFY(money.text().contains(QStringLiteral("font-size:20px")));
    // Setting a value rebuilds the markup at once. The minus belongs to the digits and so stands
    // after the symbol.
    money.setValue(-3);
    QVERIFY(money.text().contains(QStringLiteral(">-3.00<")));
}

// A message built without widgets names an amount exactly as the widget beside it shows it.
void TestDesignKit::moneyReadsAsTheCoreText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("grouped") << 1234.5 << QStringLiteral("¥1,234.50");
    QTest::newRow("negative") << -3.0 << QStringLiteral("¥-3.00");
    // 0.125 is exact in binary, so this is a true tie at two decimals. It must go up to 0.13;
    // rounding half to even would give 0.12, and the two formatters could then disagree.
    QTest::newRow("half a cent") << 0.125 << QStringLiteral("¥0.13");
    QTest::newRow("zero") << 0.0 << QStringLiteral("¥0.00");
}

void TestDesignKit::moneyReadsAsTheCoreText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    VornMoney money(value, 20);
    // The widget's text is rich text, so it is loaded into a document and read back plain. That
    // compares what a reader sees with the core function's string, whatever the markup looks like.
    QTextDocument shown;
    shown.setHtml(money.text());
    QCOMPARE(shown.toPlainText(), text);
    QCOMPARE(moneyText(value), text);
}

void TestDesignKit::emptyStateTable_data()
{
    QTest::addColumn<int>("height"); // -1: unbounded
    QTest::addColumn<bool>("compact");
    QTest::addColumn<VornEmptyState::Metrics>("metrics");
    // The sets are filled by position. From the roomy set and the checks in
    // emptyStateAdaptsToItsSlot, the first number is the vertical padding (56) and the third the
    // circle (64). Reordering the struct's fields would silently change what these rows mean.
    const VornEmptyState::Metrics tiny{4, 12, 0, 0, 0, false, 8, true};
    const VornEmptyState::Metrics small{8, 20, 0, 0, 0, false, 8, true};
    const VornEmptyState::Metrics medium{12, 20, 36, 16, 4, false, 12, false};
    const VornEmptyState::Metrics compact{20, 20, 48, 22, 12, true, 16, false};
    const VornEmptyState::Metrics tall{20, 20, 64, 28, 16, true, 16, false};
    const VornEmptyState::Metrics roomy{56, 20, 64, 28, 16, true, 16, false};
    // The rows stand on both sides of each limit: the set changes at 120, 170, 300 and 380, and
    // the lower bound belongs to the new set.
    QTest::newRow("119") << 119 << false << tiny;
    QTest::newRow("120") << 120 << false << small;
    QTest::newRow("169") << 169 << false << small;
    QTest::newRow("170") << 170 << false << medium;
    QTest::newRow("299") << 299 << false << medium;
    // The compact flag only matters from 300 upwards or without a bound. At 150 the height already
    // asks for less than the compact set, so small is used with or without the flag.
    QTest::newRow("150 compact: height wins") << 150 << true << small;
    QTest::newRow("300 compact") << 300 << true << compact;
    QTest::newRow("unbounded compact") << -1 << true << compact;
    QTest::newRow("300") << 300 << false << tall;
    QTest::newRow("379") << 379 << false << tall;
    QTest::newRow("380") << 380 << false << roomy;
    QTest::newRow("unbounded") << -1 << false << roomy;
}

void TestDesignKit::emptyStateTable()
{
    QFETCH(int, height);
    QFETCH(bool, compact);
    QFETCH(VornEmptyState::Metrics, metrics);
    // An int column cannot be empty, so a negative height stands in for "no bound" and is turned
    // into nullopt here.
    QVERIFY(VornEmptyState::metricsFor(height < 0 ? std::nullopt : std::optional<int>(height), compact) == metrics);
}

void TestDesignKit::emptyStateAdaptsToItsSlot()
{
    QWidget slot;
    auto *layout = new QVBoxLayout(&slot);
    layout->setContentsMargins(0, 0, 0, 0);
    int clicked = 0;
    auto *empty = new VornEmptyState(QStringLiteral("暂无数据"), QStringLiteral("说明"), QStringLiteral("inbox"),
                                     QStringLiteral("新建"), [&clicked] { ++clicked; });
    layout->addWidget(empty);
    // 150 lies in the band from 120 to 169, whose circle is 0. The icon and the description
    // therefore drop out, and only the title and the action remain.
    slot.resize(300, 150);
    slot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slot));
    // The layout hands out its size through the event loop, so the height is polled before the
    // visibility checks that depend on it.
    QTRY_COMPARE(empty->height(), 150);
    QVERIFY(!empty->findChild<QLabel *>(QStringLiteral("vornEmptyIcon"))->isVisible());
    QVERIFY(!empty->findChild<QLabel *>(QStringLiteral("vornEmptyDescription"))->isVisible());
    QVERIFY(empty->findChild<QLabel *>(QStringLiteral("vornEmptyTitle"))->isVisible());
    auto *action = empty->findChild<QPushButton *>(QStringLiteral("vornEmptyAction"));
    QVERIFY(action->isVisible());
    action->click();
    QCOMPARE(clicked, 1);

    // The slot is still 150 high. Unbounded makes the widget disregard that height and take the
    // roomy set, and the icon returns within the same call.
    empty->setUnbounded(true);
    QCOMPARE(empty->currentMetrics().circle, 64);
    QCOMPARE(empty->currentMetrics().verticalPadding, 56);
    QVERIFY(empty->findChild<QLabel *>(QStringLiteral("vornEmptyIcon"))->isVisible());
}

void TestDesignKit::wrappedDescriptionIsShownWhole()
{
    // A failed list in a wide page: the reason wraps within its column and keeps every line.
    QWidget slot;
    auto *layout = new QVBoxLayout(&slot);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *empty = new VornEmptyState(QStringLiteral("加载失败"),
                                     QStringLiteral("网络连接失败，请检查网络后重试。网络连接失败，请检查网络后重试。"),
                                     QStringLiteral("cloudOff"), QStringLiteral("重试"), [] {});
    layout->addWidget(empty);
    slot.resize(1200, 600);
    slot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slot));
    auto *description = empty->findChild<QLabel *>(QStringLiteral("vornEmptyDescription"));
    QTRY_VERIFY(description->isVisible());
    // The page is 1200 wide, yet the text column stays at 360 or less. Without that cap the text
    // could fit on one line and the wrapping below would not be tested.
    QVERIFY(description->width() <= 360);
    // More than one line's spacing proves that the text really wraps at this width. The next check
    // then means something: the label's height is the full wrapped height, with no line cut off.
    QVERIFY(description->heightForWidth(description->width()) > description->fontMetrics().lineSpacing());
    QCOMPARE(description->height(), description->heightForWidth(description->width()));
    // Still centred under the title.
    QVERIFY(qAbs(description->geometry().center().x() - empty->width() / 2) <= 1);
}

void TestDesignKit::toastReplacesAndExpires()
{
    VornManualClock clock;
    VornToast::setClock(&clock);
    // The clock is static in VornToast and would outlive this function as a dangling pointer. The
    // guard resets it even when a failed check returns early, and being declared after the clock
    // it runs before the clock is destroyed.
    const auto systemClockAgain = qScopeGuard([] { VornToast::setClock(nullptr); });
    QWidget window;
    // Toasts are asked for on this nested widget but looked up on the window, so the test also
    // covers finding the host window from a child.
    auto *inner = new QWidget(&window);
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    VornToast *first = VornToast::info(inner, QStringLiteral("第一条"));
    QPointer<VornToast> firstGuard(first);
    clock.advance(1s);
    VornToast *second = VornToast::error(inner, QStringLiteral("第二条"));
    QVERIFY(!first->isVisible() || !firstGuard);
    // A replaced toast is no longer the current one, but its object may be deleted only once
    // events are processed, hence the polling.
    QTRY_VERIFY(!firstGuard);
    QCOMPARE(VornToast::current(&window), second);
    QVERIFY(second->isVisible());
    QCOMPARE(second->message(), QStringLiteral("第二条"));
    QCOMPARE(second->kind(), VornToast::Kind::error);
    // Bottom of the window, 16 from every edge.
    QCOMPARE(second->geometry().left(), 16);
    // QRect::right() is left + width - 1, so a gap of 16 means width - 17: in a window 800 wide
    // the last toast column is 783, leaving 784 to 799 free. The bottom edge is reckoned the same
    // way.
    QCOMPARE(second->geometry().right(), window.width() - 17);
    QCOMPARE(second->geometry().bottom(), window.height() - 17);

    // The second runs its own full three seconds, past the end the first would have had.
    QPointer<VornToast> secondGuard(second);
    // The second toast began at 1 s on the manual clock, so it ends at 4 s. This step reaches
    // 3.999 s, well past the 3 s at which the first would have ended; a timer left over from the
    // first would remove the second too early.
    clock.advance(VornToast::kDuration - 1ms);
    testing::settle();
    QVERIFY(secondGuard && second->isVisible());
    QCOMPARE(VornToast::current(&window), second);
    clock.advance(1ms);
    // The toast stops being current inside the clock step itself, without the event loop. Only the
    // deletion of the object is waited for.
    QCOMPARE(VornToast::current(&window), nullptr);
    QTRY_VERIFY(!secondGuard);

    // Kept longer, a toast stays that long from then on.
    VornToast *kept = VornToast::success(inner, QStringLiteral("第三条"));
    QPointer<VornToast> keptGuard(kept);
    clock.advance(2s);
    // The new time counts from this call and replaces what was left. With 2 s gone, the toast
    // lasts until 6 s, not until 4 s: it is still there at 5.999 s and gone one millisecond later.
    kept->keepFor(4s);
    clock.advance(4s - 1ms);
    QCOMPARE(VornToast::current(&window), kept);
    clock.advance(1ms);
    QCOMPARE(VornToast::current(&window), nullptr);
    QTRY_VERIFY(!keptGuard);
}

void TestDesignKit::toastWithoutHostDoesNothing()
{
    // With no widget to show on, the call returns null, so a caller that uses the result has to
    // check it.
    QCOMPARE(VornToast::success(nullptr, QStringLiteral("无处显示")), nullptr);
}

void TestDesignKit::breadcrumbsNarrowAndWide()
{
    const QStringList crumbs = {QStringLiteral("后台"), QStringLiteral("商品"), QStringLiteral("商品管理")};
    VornPage page(QStringLiteral("商品管理"), QStringLiteral("副标题"), {new QPushButton(QStringLiteral("新建"))},
                  crumbs, new QWidget);
    // 599 and 600 are the two sides of the narrow limit, and 600 itself counts as wide. Narrow
    // keeps only the last crumb, the page's own name.
    page.resize(599, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY(page.isNarrow());
    QTRY_COMPARE(page.visibleCrumbs(), QStringList{QStringLiteral("商品管理")});

    page.resize(600, 400);
    QTRY_VERIFY(!page.isNarrow());
    QTRY_COMPARE(page.visibleCrumbs(), crumbs);
    // Chevrons stand between crumbs, not after them, so three crumbs have two.
    QTRY_COMPARE(page.findChildren<QLabel *>(QStringLiteral("vornCrumbChevron")).size(), 2);
}

void TestDesignKit::debouncerRunsLatestOnce()
{
    VornManualClock clock;
    VornDebouncer debouncer(30ms, nullptr, &clock);
    QStringList ran;
    debouncer.run([&ran] { ran << QStringLiteral("a"); });
    // "a" was due at 30 ms. Asking for "b" at 20 ms drops "a" and moves the due time to 50 ms, so
    // nothing has run at 49 ms and only "b" runs at 50.
    clock.advance(20ms);
    // Each run starts the delay again.
    debouncer.run([&ran] { ran << QStringLiteral("b"); });
    QVERIFY(debouncer.isPending());
    clock.advance(29ms);
    QVERIFY(ran.isEmpty());
    clock.advance(1ms);
    QCOMPARE(ran, QStringList{QStringLiteral("b")});
    QVERIFY(!debouncer.isPending());
    // The delay is a single shot: a further second brings no second run.
    clock.advance(1s);
    QCOMPARE(ran.size(), 1);

    debouncer.run([&ran] { ran << QStringLiteral("c"); });
    // Cancelling drops the waiting action as well as the delay, so "c" never runs however far the
    // clock moves.
    debouncer.cancel();
    QVERIFY(!debouncer.isPending());
    clock.advance(1s);
    QCOMPARE(ran.size(), 1);
    QCOMPARE(VornDebouncer::kDefaultDelay, 300ms);
}

void TestDesignKit::themesAndSemanticColours()
{
    const VornTheme light = VornTheme::light();
    const VornTheme dark = VornTheme::dark();
    // The eight digits are read as alpha, red, green, blue, with FF for opaque.
    QCOMPARE(light.base.primary, QColor(0xFF0E7C6B));
    QCOMPARE(dark.base.error, QColor(0xFFF87171));
    QCOMPARE(light.palette().color(QPalette::Window), QColor(0xFFF8FAFB));
    QCOMPARE(dark.palette().color(QPalette::Window), QColor(0xFF16191D));
    QVERIFY(VornSemanticColors::of() == VornSemanticColors::light());

    const VornSemanticColors a = VornSemanticColors::light();
    const VornSemanticColors b = VornSemanticColors::dark();
    // The ends of a blend have to be exact, so that a finished theme transition equals the target
    // set and not merely something close to it.
    QVERIFY(a.blend(b, 0) == a);
    QVERIFY(a.blend(b, 1) == b);
    const QColor mid = a.blend(b, 0.5).success;
    // Each channel is averaged on its own and a half rounds up. Red is (21 + 74 + 1) / 2 = 48
    // where the exact middle is 47.5, and blue is (61 + 128 + 1) / 2 = 95 for 94.5. Green is
    // exactly 175, so it needs no added one.
    QCOMPARE(mid, QColor((0x15 + 0x4A + 1) / 2, (0x80 + 0xDE) / 2, (0x3D + 0x80 + 1) / 2));
}

void TestDesignKit::typeScaleUsesTheFamily()
{
    const VornTextStyle headline = VornText::headline();
    // The installed face first (matched at once); the design's name for the family only when another
    // named face stands behind it.
    QCOMPARE(headline.font.families().value(0), VornText::resolvedFamily());
    const QString sans = QStringLiteral("sans-serif");
    const QString wqy = QStringLiteral("WenQuanYi Micro Hei");
    const QString noto = QStringLiteral("Noto Sans CJK SC");
    // The generic "sans-serif" does not count as a named face, so one real face with it behind
    // gives just that face. Two real faces give the first followed by the design's name, and no
    // real face at all gives the design's name alone.
    QCOMPARE(VornText::familiesFor({wqy, sans}), QStringList{wqy});
    QCOMPARE(VornText::familiesFor({wqy}), QStringList{wqy});
    QCOMPARE(VornText::familiesFor({noto, wqy, sans}), (QStringList{noto, VornText::kFamily}));
    QCOMPARE(VornText::familiesFor({noto, wqy}), (QStringList{noto, VornText::kFamily}));
    QCOMPARE(VornText::familiesFor({sans}), QStringList{VornText::kFamily});
    QCOMPARE(VornText::familiesFor({}), QStringList{VornText::kFamily});
    QCOMPARE(headline.font.pixelSize(), 28);
    // The weight is compared through shownWeight because a machine's face may have no demi-bold; a
    // fixed number would pass or fail depending on the installed fonts.
    QCOMPARE(headline.font.weight(), VornText::shownWeight(QFont::DemiBold));
    QCOMPARE(headline.height, 1.3);
    QCOMPARE(VornText::money(20).font.weight(), VornText::shownWeight(QFont::DemiBold));
    QCOMPARE(VornText::displayLarge().font.weight(), QFont::Bold);
    // 0.4 px is 25.6 sixty-fourths, so it is kept as 25/64 or 26/64, about 0.391 or 0.406. The
    // tolerance takes either.
    QVERIFY(qAbs(VornText::mono(13).font.letterSpacing() - 0.4) < 0.02); // stored in 1/64 px
    // A CJK face is installed by the set-up; "VornSans" must reach it rather than a Latin-only font.
    QVERIFY2(QFontMetrics(VornText::body().font).inFont(QChar(0x6536)), qPrintable(VornText::resolvedFamily()));
    // A character the installed face lacks still reaches another installed face (Hebrew alef, which
    // DejaVu draws and the CJK faces do not).
    if (QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        QVERIFY(QFontMetrics(VornText::body().font).inFont(QChar(0x05D0)));
}

void TestDesignKit::weightsTheFaceCannotShowShareOneFace()
{
    const QString family = VornText::resolvedFamily();
    // Empty when the family offers several weights, otherwise the one weight it has. The expected
    // values in the loop below depend on which it is on this machine.
    const std::optional<int> only = VornText::onlyWeightOf(family);
    if (QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        QVERIFY(!VornText::onlyWeightOf(QStringLiteral("DejaVu Sans"))); // book, bold, light…
    // Draws the same text at the same place in a fresh image, changing only the weight. Two images
    // are equal exactly when the two weights look the same on screen.
    const auto draw = [&family](int weight) {
        QImage image(160, 32, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont f(family);
        f.setPixelSize(15);
        f.setWeight(QFont::Weight(weight));
        f.setHintingPreference(QFont::PreferNoHinting);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(4, 22, QStringLiteral("登 录 Ab"));
        return image;
    };
    for (const int designed : {400, 500, 600, 700}) {
        const int shown = VornText::shownWeight(designed);
        // Asked for as shown, drawn as designed.
        QVERIFY2(draw(shown) == draw(designed), qPrintable(QString::number(designed)));
        // With a face that has only 400, the designed 500 and 600 are both shown as 400 while 700
        // stays 700. With a face of several weights, the designed weight comes back unchanged.
        QCOMPARE(shown, only && designed < QFont::Bold ? *only : designed);
    }
    // Bold is drawn thicker (synthesised where the face has none), so it is never folded.
    QVERIFY(draw(VornText::shownWeight(QFont::Bold)) != draw(VornText::shownWeight(QFont::Normal)));
}

void TestDesignKit::iconsAreEmbedded()
{
    for (const QString &name : VornIcons::names()) {
        // An icon that cannot be loaded or drawn leaves a transparent image, so one pixel with
        // some alpha is enough to prove it is there. The loops stop at the first such pixel, and a
        // failure names the icon.
        const QImage image = VornIcons::pixmap(name, Qt::red, 24).toImage();
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y) {
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = qAlpha(image.pixel(x, y)) > 0;
        }
        QVERIFY2(inked, qPrintable(name));
    }
}

void TestDesignKit::skeletonPulsesWithinRange()
{
    VornSkeleton skeleton(6);
    // The variable part is the constructor's 6 times 44, or 264; with the fixed 36 the hint is
    // 300.
    QCOMPARE(skeleton.sizeHint().height(), 12 + 24 + 6 * 44);
    // The pulse is the skeleton's own painting animation: read along one period, not waited for.
    auto *pulse = skeleton.findChild<QVariantAnimation *>();
    QVERIFY(pulse && pulse->state() == QAbstractAnimation::Running);
    // Setting the time updates the animated value at once, so the opacity can be read straight
    // away without waiting for a frame.
    const auto opacityAt = [&](int ms) {
        pulse->setCurrentTime(ms);
        return skeleton.barOpacity();
    };
    QVERIFY(qFuzzyCompare(opacityAt(0), 0.35));
    // The opacity climbs from 0.35 to 0.70 over one kPulseMs and is back at 0.35 after two, so the
    // pulse repeats without a jump.
    QVERIFY(qFuzzyCompare(opacityAt(VornSkeleton::kPulseMs), 0.70));
    QVERIFY(qFuzzyCompare(opacityAt(2 * VornSkeleton::kPulseMs), 0.35));
    for (int ms = 0; ms <= 2 * VornSkeleton::kPulseMs; ms += 100) {
        const double opacity = opacityAt(ms);
        // The steps in between must not overshoot the two ends; the tiny slack only absorbs
        // floating-point error.
        QVERIFY2(opacity >= 0.35 - 1e-9 && opacity <= 0.70 + 1e-9, qPrintable(QString::number(ms)));
    }
}

void TestDesignKit::readOnlyShellSwallowsInput()
{
    auto *screen = new QWidget;
    auto *button = new QPushButton(QStringLiteral("按我"), screen);
    button->resize(200, 60);
    QSignalSpy clicks(button, &QPushButton::clicked);
    ReadOnlyShell shell(screen);
    shell.resize(400, 300);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    // These helpers deliver the event to the button itself, not to whatever lies on top of it. A
    // transparent cover would not stop them, so the shell has to intercept events on the widgets
    // inside it.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicks.size(), 0);
    // Widgets added later are guarded too.
    auto *late = new QPushButton(QStringLiteral("后来"), screen);
    QSignalSpy lateClicks(late, &QPushButton::clicked);
    late->show();
    QTest::mouseClick(late, Qt::LeftButton);
    QCOMPARE(lateClicks.size(), 0);
}

void TestDesignKit::dialogCanBeAwaited()
{
    QWidget window;
    window.show();
    QDialog dialog(&window);
    // The timer is armed first because the next line does not return until the dialog is finished.
    // The dialog being its context, it cannot fire on a destroyed dialog.
    QTimer::singleShot(20, &dialog, &QDialog::accept);
    QCOMPARE(testing::await(awaitDialog(&dialog), 5000), int(QDialog::Accepted));
    // The same dialog is awaited a second time: awaiting leaves it alive and usable, unlike
    // askDialog, which deletes it.
    QTimer::singleShot(20, &dialog, &QDialog::reject);
    QCOMPARE(testing::await(awaitDialog(&dialog), 5000), int(QDialog::Rejected));
}

namespace {

// A dialog that answers a text, as the screens' dialogs do.
class NameDialog final : public VornDialog {
public:
    explicit NameDialog(QWidget *parent)
        : VornDialog(QStringLiteral("名称"), parent)
        , field(new QLineEdit(this))
    {
        body()->addWidget(field);
    }
    // Holds a value even for an empty field. When a dismissed dialog gives nullopt, that comes
    // from askDialog, not from here.
    std::optional<QString> answer() const { return field->text(); }
    QLineEdit *field;
};

// Relative luminance as the WCAG contrast rules define it: each sRGB channel is made linear first
// and then weighted. The weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter and the result is
// at least 1. White on black gives 1.05 / 0.05 = 21; the added 0.05 also keeps black from dividing
// by zero.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void TestDesignKit::dialogDestroyedWhileAwaitedResumes()
{
    QWidget window;
    window.show();
    auto *dialog = new QDialog(&window);
    // The dialog is deleted without ever being accepted or rejected. The waiting coroutine must
    // still resume, as if rejected, or its caller would hang for good.
    QTimer::singleShot(20, dialog, [dialog] { delete dialog; });
    QCOMPARE(testing::await(awaitDialog(dialog), 5000), int(QDialog::Rejected));
}

void TestDesignKit::askReadsAnswerAndDeletesDialog()
{
    QWidget window;
    window.show();
    // On the heap because askDialog deletes the dialog it is given; one on the stack would be
    // destroyed twice.
    auto *dialog = new NameDialog(&window);
    QPointer<NameDialog> guard(dialog);
    QTimer::singleShot(20, dialog, [dialog] {
        dialog->field->setText(QStringLiteral("挂单 A"));
        dialog->accept();
    });
    QCOMPARE(testing::await(askDialog(dialog), 5000), std::optional<QString>(QStringLiteral("挂单 A")));
    QTRY_VERIFY(!guard);

    // Dismissed: nothing comes back, and the dialog goes all the same.
    dialog = new NameDialog(&window);
    guard = dialog;
    QTimer::singleShot(20, dialog, [dialog] {
        // Text is entered before Esc to show that a dismissed dialog's content is discarded and
        // not returned as an answer.
        dialog->field->setText(QStringLiteral("不要"));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QCOMPARE(testing::await(askDialog(dialog), 5000), std::nullopt);
    QTRY_VERIFY(!guard);
}

void TestDesignKit::submittingDialogIgnoresEscAndClose()
{
    QWidget window;
    window.show();
    NameDialog dialog(&window);
    QPushButton *cancel = dialog.addAction(QStringLiteral("取消"), QStringLiteral("cancel"), VornDialog::Action::text);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // While submitting, both ways out are blocked, Esc and close(), and the action buttons are
    // disabled. A dialog that vanished now would take away the place where the outcome of the
    // request is shown.
    dialog.setSubmitting(true);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // close() returns false when the widget refuses the close event.
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    QVERIFY(!cancel->isEnabled());
    // Once the answer is in, Esc closes again.
    dialog.setSubmitting(false);
    QVERIFY(cancel->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestDesignKit::messageBoxAnswersByButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirmed");
    // Button names end in their position: 0 is cancel and 1 is confirm. The escape row names no
    // button, and the test then presses the key instead.
    QTest::newRow("confirm") << QStringLiteral("vornMessageButton1") << true;
    QTest::newRow("cancel") << QStringLiteral("vornMessageButton0") << false;
    QTest::newRow("escape") << QString() << false;
}

void TestDesignKit::messageBoxAnswersByButton()
{
    QFETCH(QString, button);
    QFETCH(bool, confirmed);
    QWidget window;
    window.show();
    // The box exists only while confirm() is being awaited, so it is looked up inside the timer. A
    // failed check in here leaves just this lambda, but is still recorded as a failure of the
    // test.
    QTimer::singleShot(20, &window, [&window, button] {
        auto *box = window.findChild<VornMessageBox *>();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("作废订单"));
        auto *confirm = box->findChild<QPushButton *>(QStringLiteral("vornMessageButton1"));
        QCOMPARE(confirm->text(), QStringLiteral("作废"));
        // The style sheet picks the red look by this property; it comes from the last argument of
        // confirm() below, which marks the action as dangerous.
        QCOMPARE(confirm->property("vornVariant").toString(), QStringLiteral("danger"));
        if (button.isEmpty())
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->findChild<QPushButton *>(button)->click();
    });
    QCOMPARE(testing::await(VornMessageBox::confirm(&window, QStringLiteral("作废订单"),
                                                    QStringLiteral("作废后不能恢复。"), QStringLiteral("作废"), true),
                            5000),
             confirmed);
    QTRY_VERIFY(!window.findChild<VornMessageBox *>());
}

void TestDesignKit::scriptedAnswerSkipsTheBox()
{
    QWidget window;
    window.show();
    // The script is static and shared by all tests, so it is emptied before use and again at the
    // end. A leftover answer would be taken by the next box another test expects to see.
    VornMessageBox::clearScript();
    // Answers are used up in the order they were queued. The first confirm() gets button 1 and so
    // returns true; the second gets nullopt, the same as a dismissal, and returns false.
    VornMessageBox::answerNext(1);
    VornMessageBox::answerNext(std::nullopt);
    QVERIFY(testing::await(
        VornMessageBox::confirm(&window, QStringLiteral("退出登录"), QStringLiteral("确定？"), QStringLiteral("退出")),
        5000));
    QVERIFY(!testing::await(VornMessageBox::confirm(&window, QStringLiteral("删除"), QStringLiteral("确定？"),
                                                    QStringLiteral("删除"), true),
                            5000));
    // A scripted question never builds a widget. What would have been shown is recorded instead,
    // so a test can still check the title and the danger flag.
    QVERIFY(!window.findChild<VornMessageBox *>());
    const QList<VornMessageBox::Spec> asked = VornMessageBox::scriptedAsks();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].title, QStringLiteral("退出登录"));
    QVERIFY(asked[1].danger);
    VornMessageBox::clearScript();
}

void TestDesignKit::pushedPageGivesItsResult()
{
    auto *root = new QLabel(QStringLiteral("首页"));
    VornPageStack stack(root);
    stack.resize(800, 600);
    stack.show();
    auto *page = new VornStackedPage;
    QPointer<VornStackedPage> guard(page);
    // finish() has to be called while push() is being awaited, so it is scheduled beforehand. At
    // that moment the page must already be on top and visible.
    QTimer::singleShot(20, page, [page, &stack] {
        QCOMPARE(stack.top(), page);
        QVERIFY(page->isVisible());
        page->finish(true);
    });
    const QVariant result = testing::await(stack.push(page), 5000);
    QCOMPARE(result, QVariant(true));
    QCOMPARE(stack.top(), root);
    // The depth counts pushed pages only. At 0 the root is what top() returns, and it is visible
    // again.
    QCOMPARE(stack.depth(), 0);
    QVERIFY(root->isVisible());
    QTRY_VERIFY(!guard);
}

void TestDesignKit::escAndBackButtonPop()
{
    auto *root = new QLabel(QStringLiteral("首页"));
    VornPageStack stack(root);
    stack.resize(800, 600);
    stack.show();
    auto *lower = new VornStackedPage;
    auto *upper = new VornStackedPage;
    QToolButton *back = upper->makeBackButton(upper);
    QPointer<VornStackedPage> upperGuard(upper);
    std::optional<QVariant> lowerResult, upperResult;
    // The coroutine takes its pointers as parameters because those are copied into its frame.
    // Captures would live in the temporary lambda, which is gone by the time the coroutine
    // resumes. It starts at once and runs up to the co_await, so both pages are on the stack when
    // the depth is checked.
    [](VornPageStack *s, VornStackedPage *p, std::optional<QVariant> *out) -> QCoro::Task<> {
        *out = co_await s->push(p);
    }(&stack, lower, &lowerResult);
    [](VornPageStack *s, VornStackedPage *p, std::optional<QVariant> *out) -> QCoro::Task<> {
        *out = co_await s->push(p);
    }(&stack, upper, &upperResult);
    QCOMPARE(stack.depth(), 2);
    QCOMPARE(stack.top(), upper);

    // Esc pops the top page only, with nothing.
    QTest::keyClick(upper, Qt::Key_Escape);
    // The outer optional tells whether the wait has ended, the inner QVariant what it gave. Esc
    // fills the first with an invalid variant: finished, but without a result.
    QTRY_VERIFY(upperResult.has_value());
    QVERIFY(!upperResult->isValid());
    QVERIFY(!lowerResult.has_value());
    QCOMPARE(stack.top(), lower);
    QTRY_VERIFY(!upperGuard);
    Q_UNUSED(back);

    // The back button pops as well.
    QToolButton *lowerBack = lower->makeBackButton(lower);
    lowerBack->click();
    QTRY_VERIFY(lowerResult.has_value());
    QVERIFY(!lowerResult->isValid());
    QCOMPARE(stack.top(), root);
}

void TestDesignKit::tokenSubstitutionIgnoresOrder()
{
    // One name is the start of the other. Replacing "primary" first by plain text would turn
    // "@primaryContainer" into "#111111Container", so a token has to be matched as a whole name.
    // Unknown tokens stay as they are.
    const QString css = QStringLiteral("a { color: @primary; background: @primaryContainer; border: @unknown; }");
    const QString expected = QStringLiteral("a { color: #111111; background: #222222; border: @unknown; }");
    // A hash has no order to rely on; both insertion orders give the same sheet.
    QHash<QString, QString> shortFirst;
    shortFirst.insert(QStringLiteral("primary"), QStringLiteral("#111111"));
    shortFirst.insert(QStringLiteral("primaryContainer"), QStringLiteral("#222222"));
    QHash<QString, QString> longFirst;
    longFirst.insert(QStringLiteral("primaryContainer"), QStringLiteral("#222222"));
    longFirst.insert(QStringLiteral("primary"), QStringLiteral("#111111"));
    QCOMPARE(VornTheme::substituteTokens(css, shortFirst), expected);
    QCOMPARE(VornTheme::substituteTokens(css, longFirst), expected);
}

void TestDesignKit::fieldShowsErrorsAndServerFieldErrors()
{
    QWidget form;
    auto *nameInput = new QLineEdit(&form);
    auto *priceInput = new QLineEdit(&form);
    auto *name = new VornField(QStringLiteral("名称"), nameInput, &form);
    auto *price = new VornField(QStringLiteral("售价"), priceInput, &form);
    auto *column = new QVBoxLayout(&form);
    column->addWidget(name);
    column->addWidget(price);
    name->setHelp(QStringLiteral("最多 40 个字"));
    form.show();
    QVERIFY(name->helpLabel()->isVisible());
    QVERIFY(!name->errorLabel()->isVisible());

    name->setError(QStringLiteral("请输入名称"));
    // Error and help text share one place: showing an error hides the help, and clearing it brings
    // the help back.
    QVERIFY(name->errorLabel()->isVisible());
    QVERIFY(!name->helpLabel()->isVisible());
    // The style sheet can only see the error through this property on the input, so it has to
    // follow the field's state both ways.
    QVERIFY(nameInput->property("vornError").toBool());

    ApiException e;
    e.kind = ApiErrorKind::validation;
    e.status = 422;
    e.fieldErrors = FieldErrors{{QStringLiteral("price"), {QStringLiteral("售价不能为负数"), QStringLiteral("x")}},
                                {QStringLiteral("barcode"), {QStringLiteral("条码已存在")}}};
    // Only the first message of a field is shown, so "x" is dropped. A listed field the server did
    // not complain about is cleared, which removes the earlier error on the name. Messages for
    // keys with no field here, such as "barcode", are returned for the caller to show elsewhere.
    const QStringList rest =
        applyFieldErrors(ApiResult::failure(e), {{QStringLiteral("name"), name}, {QStringLiteral("price"), price}});
    QCOMPARE(price->error(), QStringLiteral("售价不能为负数"));
    QCOMPARE(name->error(), QString());
    QVERIFY(!nameInput->property("vornError").toBool());
    QVERIFY(name->helpLabel()->isVisible());
    QCOMPARE(rest, QStringList{QStringLiteral("条码已存在")});

    // A success clears them all.
    QVERIFY(applyFieldErrors(ApiResult::success(Json::object()), {{QStringLiteral("price"), price}}).isEmpty());
    QCOMPARE(price->error(), QString());
}

void TestDesignKit::switchRowFlipsOnClick()
{
    VornSwitchRow row(QStringLiteral("结账后自动打小票"), QStringLiteral("关闭后可在订单里手动补打"));
    row.resize(400, 60);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QSignalSpy toggled(row.toggle(), &VornSwitch::toggled);
    // The point lies on the row's text, away from the switch, to show that the whole row is a
    // target.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(row.toggle()->isChecked());
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    QVERIFY(!row.toggle()->isChecked());
    // One signal per click. If a click on the switch also reached the row, it would flip twice,
    // end up checked and make the count 3.
    QCOMPARE(toggled.size(), 2);
}

void TestDesignKit::contrastOfBrandTextAndFocusRing_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestDesignKit::contrastOfBrandTextAndFocusRing()
{
    QFETCH(bool, dark);
    const VornTheme theme = dark ? VornTheme::dark() : VornTheme::light();
    const auto &b = theme.base;
    for (const QColor &surface : {b.surface, b.surfaceContainer, b.surfaceContainerLow, b.pageBackground}) {
        // 4.5 and 3.0 are the WCAG AA minimums for normal text and for parts of controls. They are
        // checked on each of these surfaces because a colour that works on the page may be too
        // faint inside a container.
        QVERIFY2(contrast(theme.brandText(), surface) >= 4.5, qPrintable(surface.name()));
        QVERIFY2(contrast(theme.focusRing(), surface) >= 3.0, qPrintable(surface.name()));
        QVERIFY2(contrast(theme.focusRingOnFill(), surface) >= 3.0, qPrintable(surface.name()));
    }
    // A filled button's ring stands out from its own fill as well.
    QVERIFY(contrast(theme.focusRingOnFill(), b.primary) >= 3.0);
}

void TestDesignKit::styleSheetsHaveNoUnknownTokens()
{
    for (const VornTheme &theme : {VornTheme::light(), VornTheme::dark()}) {
        const QString css = theme.styleSheet();
        // An "@" followed by a letter is a token that substitution did not know and left in place.
        // Qt would then drop or misread that rule, so the failure prints the name.
        QVERIFY2(!QRegularExpression(QStringLiteral("@[A-Za-z]")).match(css).hasMatch(),
                 qPrintable(QRegularExpression(QStringLiteral("@[A-Za-z]+")).match(css).captured(0)));
    }
    // The dark sheet draws the progress track from the dark palette.
    QVERIFY(!VornTheme::dark().styleSheet().contains(QStringLiteral("#e4e8ed")));
}

void TestDesignKit::focusedControlsDrawTheRing_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("variant");
    for (const bool dark : {false, true}) {
        // Each theme gets four rows. An empty variant is the outlined default, and "check" is not
        // a button variant but tells the test to build a check box.
        const char *theme = dark ? "dark" : "light";
        QTest::addRow("%s outlined", theme) << dark << QString();
        QTest::addRow("%s text", theme) << dark << QStringLiteral("text");
        QTest::addRow("%s filled", theme) << dark << QStringLiteral("filled");
        QTest::addRow("%s check box", theme) << dark << QStringLiteral("check");
    }
}

void TestDesignKit::focusedControlsDrawTheRing()
{
    QFETCH(bool, dark);
    QFETCH(QString, variant);
    const VornTheme theme = dark ? VornTheme::dark() : VornTheme::light();
    // Installed before the widgets are built, for the whole application. The last line of this
    // test therefore puts the light theme back for the tests that follow.
    VornTheme::install(theme);
    QWidget window;
    window.setProperty("vornRole", QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(&window);
    // Holds the focus while the first count is taken, so that the control is known to be unfocused
    // then.
    auto *decoy = new QPushButton(QStringLiteral("另一个"), &window);
    QWidget *control = nullptr;
    if (variant == QLatin1String("check")) {
        control = new QCheckBox(QStringLiteral("记住登录"), &window);
    } else {
        control = new QPushButton(QStringLiteral("登 录"), &window);
        control->setProperty("vornVariant", variant);
    }
    row->addWidget(decoy);
    row->addWidget(control);
    window.resize(400, 100);
    window.show();
    window.activateWindow();
    // A widget only has focus while its window is active, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // A filled button has its own ring colour, since the ring must stand out from the fill as well
    // as from the page.
    const QColor ring = variant == QLatin1String("filled") ? theme.focusRingOnFill() : theme.focusRing();
    // Pixels in the ring's colour: the ring adds a whole outline of them.
    const auto ringPixels = [&] {
        // Only exact matches count, so softened edge pixels are left out. The control is grabbed
        // anew on each call to reflect its present focus.
        const QImage image = control->grab().toImage();
        int hits = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                hits += image.pixelColor(x, y).rgb() == ring.rgb() ? 1 : 0;
        return hits;
    };
    decoy->setFocus();
    QTRY_VERIFY(decoy->hasFocus());
    // The ring's colour may already occur in the unfocused control, in its text or border.
    // Comparing with this count makes sure that only pixels added by the focus are credited.
    const int before = ringPixels();
    // Given as keyboard focus, the case in which a user depends on the ring to see where they are.
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control->hasFocus());
    QVERIFY2(ringPixels() >= before + 100, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(ringPixels())));
    VornTheme::install(VornTheme::light());
}

// On a plain window a toast sits 16 above the bottom edge. In a dialog that is where the action
// buttons are, so the toast has to stand above them and leave them clickable.
void TestDesignKit::toastOverDialogLeavesActionsFree()
{
    QWidget window;
    window.show();
    VornDialog dialog(QStringLiteral("打印与钱箱"), &window);
    QPushButton *save = dialog.addAction(QStringLiteral("保存"), QStringLiteral("save"), VornDialog::Action::filled);
    dialog.body()->addWidget(new QLabel(QStringLiteral("内容")));
    dialog.resize(520, 400);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    VornToast *toast = VornToast::success(&dialog, QStringLiteral("已保存"));
    QVERIFY(toast);
    QTRY_VERIFY(toast->isVisible());
    QVERIFY(toast->geometry().bottom() < save->geometry().top());
}

// Creates the application object and runs the slots. The generated meta-object code is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestDesignKit)
#include "tst_design_kit.moc"
