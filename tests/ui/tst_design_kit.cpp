#include "ui/components/dialog_await.h"
#include "ui/components/vorn_debouncer.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_money.h"
#include "ui/components/vorn_skeleton.h"
#include "ui/components/vorn_toast.h"
#include "ui/layout/read_only_shell.h"
#include "ui/layout/vorn_page.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include "test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(VornEmptyState::Metrics)

class TestDesignKit final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void formatNumber_data();
    void formatNumber();
    void moneyShowsSymbolAndAmount();
    void emptyStateTable_data();
    void emptyStateTable();
    void emptyStateAdaptsToItsSlot();
    void toastReplacesAndExpires();
    void toastWithoutHostDoesNothing();
    void breadcrumbsNarrowAndWide();
    void debouncerRunsLatestOnce();
    void themesAndSemanticColours();
    void typeScaleUsesTheFamily();
    void iconsAreEmbedded();
    void skeletonPulsesWithinRange();
    void readOnlyShellSwallowsInput();
    void dialogCanBeAwaited();
};

void TestDesignKit::initTestCase()
{
    VornTheme::install(VornTheme::light());
}

void TestDesignKit::formatNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("grouped") << 1234567.891 << 2 << QStringLiteral("1,234,567.89");
    QTest::newRow("three digits") << 999.0 << 2 << QStringLiteral("999.00");
    QTest::newRow("no decimals") << 1000.0 << 0 << QStringLiteral("1,000");
    QTest::newRow("negative") << -5.0 << 2 << QStringLiteral("-5.00");
    QTest::newRow("sign before rounding") << -0.001 << 2 << QStringLiteral("-0.00");
    QTest::newRow("zero") << 0.0 << 2 << QStringLiteral("0.00");
    QTest::newRow("hundred, no decimals") << 100.0 << 0 << QStringLiteral("100");
    QTest::newRow("six digits") << 123456.0 << 2 << QStringLiteral("123,456.00");
    QTest::newRow("negative millions") << -1234567.0 << 2 << QStringLiteral("-1,234,567.00");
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
    QVERIFY(money.text().contains(QStringLiteral(">¥<")));
    QVERIFY(money.text().contains(QStringLiteral(">1,234.50<")));
    // The symbol is smaller than the digits.
    QVERIFY(money.text().contains(QStringLiteral("font-size:16px")));
    QVERIFY(money.text().contains(QStringLiteral("font-size:20px")));
    money.setValue(-3);
    QVERIFY(money.text().contains(QStringLiteral(">-3.00<")));
}

void TestDesignKit::emptyStateTable_data()
{
    QTest::addColumn<int>("height"); // -1: unbounded
    QTest::addColumn<bool>("compact");
    QTest::addColumn<VornEmptyState::Metrics>("metrics");
    const VornEmptyState::Metrics tiny{4, 12, 0, 0, 0, false, 8, true};
    const VornEmptyState::Metrics small{8, 20, 0, 0, 0, false, 8, true};
    const VornEmptyState::Metrics medium{12, 20, 36, 16, 4, false, 12, false};
    const VornEmptyState::Metrics compact{20, 20, 48, 22, 12, true, 16, false};
    const VornEmptyState::Metrics tall{20, 20, 64, 28, 16, true, 16, false};
    const VornEmptyState::Metrics roomy{56, 20, 64, 28, 16, true, 16, false};
    QTest::newRow("119") << 119 << false << tiny;
    QTest::newRow("120") << 120 << false << small;
    QTest::newRow("169") << 169 << false << small;
    QTest::newRow("170") << 170 << false << medium;
    QTest::newRow("299") << 299 << false << medium;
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
    slot.resize(300, 150);
    slot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slot));
    QTRY_COMPARE(empty->height(), 150);
    QVERIFY(!empty->findChild<QLabel *>(QStringLiteral("vornEmptyIcon"))->isVisible());
    QVERIFY(!empty->findChild<QLabel *>(QStringLiteral("vornEmptyDescription"))->isVisible());
    QVERIFY(empty->findChild<QLabel *>(QStringLiteral("vornEmptyTitle"))->isVisible());
    auto *action = empty->findChild<QPushButton *>(QStringLiteral("vornEmptyAction"));
    QVERIFY(action->isVisible());
    action->click();
    QCOMPARE(clicked, 1);

    empty->setUnbounded(true);
    QCOMPARE(empty->currentMetrics().circle, 64);
    QCOMPARE(empty->currentMetrics().verticalPadding, 56);
    QVERIFY(empty->findChild<QLabel *>(QStringLiteral("vornEmptyIcon"))->isVisible());
}

void TestDesignKit::toastReplacesAndExpires()
{
    QWidget window;
    auto *inner = new QWidget(&window);
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    VornToast *first = VornToast::info(inner, QStringLiteral("第一条"));
    QPointer<VornToast> firstGuard(first);
    QTest::qWait(50);
    VornToast *second = VornToast::error(inner, QStringLiteral("第二条"));
    // The second runs its own full three seconds.
    QVERIFY(second->lifetime()->remainingTime() > 2900);
    QVERIFY(!first->isVisible() || !firstGuard);
    QTRY_VERIFY(!firstGuard);
    QCOMPARE(VornToast::current(&window), second);
    QVERIFY(second->isVisible());
    QCOMPARE(second->message(), QStringLiteral("第二条"));
    QCOMPARE(second->kind(), VornToast::Kind::error);
    // Bottom of the window, 16 from every edge.
    QCOMPARE(second->geometry().left(), 16);
    QCOMPARE(second->geometry().right(), window.width() - 17);
    QCOMPARE(second->geometry().bottom(), window.height() - 17);

    QVERIFY(second->lifetime()->isSingleShot());
    QCOMPARE(second->lifetime()->interval(), 3000);
    QPointer<VornToast> secondGuard(second);
    second->lifetime()->start(1); // skip the wait
    QTRY_VERIFY(!secondGuard);
    QCOMPARE(VornToast::current(&window), nullptr);
}

void TestDesignKit::toastWithoutHostDoesNothing()
{
    QCOMPARE(VornToast::success(nullptr, QStringLiteral("无处显示")), nullptr);
}

void TestDesignKit::breadcrumbsNarrowAndWide()
{
    const QStringList crumbs = {QStringLiteral("后台"), QStringLiteral("商品"), QStringLiteral("商品管理")};
    VornPage page(QStringLiteral("商品管理"), QStringLiteral("副标题"), {new QPushButton(QStringLiteral("新建"))},
                  crumbs, new QWidget);
    page.resize(599, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY(page.isNarrow());
    QTRY_COMPARE(page.visibleCrumbs(), QStringList{QStringLiteral("商品管理")});

    page.resize(600, 400);
    QTRY_VERIFY(!page.isNarrow());
    QTRY_COMPARE(page.visibleCrumbs(), crumbs);
    QTRY_COMPARE(page.findChildren<QLabel *>(QStringLiteral("vornCrumbChevron")).size(), 2);
}

void TestDesignKit::debouncerRunsLatestOnce()
{
    VornDebouncer debouncer(30ms);
    QStringList ran;
    debouncer.run([&ran] { ran << QStringLiteral("a"); });
    debouncer.run([&ran] { ran << QStringLiteral("b"); });
    QVERIFY(debouncer.isPending());
    QTRY_COMPARE(ran, QStringList{QStringLiteral("b")});
    QTest::qWait(60);
    QCOMPARE(ran.size(), 1);

    debouncer.run([&ran] { ran << QStringLiteral("c"); });
    debouncer.cancel();
    QTest::qWait(60);
    QCOMPARE(ran.size(), 1);
    QCOMPARE(VornDebouncer::kDefaultDelay, 300ms);
}

void TestDesignKit::themesAndSemanticColours()
{
    const VornTheme light = VornTheme::light();
    const VornTheme dark = VornTheme::dark();
    QCOMPARE(light.base.primary, QColor(0xFF0E7C6B));
    QCOMPARE(dark.base.error, QColor(0xFFF87171));
    QCOMPARE(light.palette().color(QPalette::Window), QColor(0xFFF8FAFB));
    QCOMPARE(dark.palette().color(QPalette::Window), QColor(0xFF16191D));
    QVERIFY(VornSemanticColors::of() == VornSemanticColors::light());

    const VornSemanticColors a = VornSemanticColors::light();
    const VornSemanticColors b = VornSemanticColors::dark();
    QVERIFY(a.blend(b, 0) == a);
    QVERIFY(a.blend(b, 1) == b);
    const QColor mid = a.blend(b, 0.5).success;
    QCOMPARE(mid, QColor((0x15 + 0x4A + 1) / 2, (0x80 + 0xDE) / 2, (0x3D + 0x80 + 1) / 2));
}

void TestDesignKit::typeScaleUsesTheFamily()
{
    const VornTextStyle headline = VornText::headline();
    QCOMPARE(headline.font.family(), VornText::kFamily);
    QCOMPARE(headline.font.pixelSize(), 28);
    QCOMPARE(headline.font.weight(), QFont::DemiBold);
    QCOMPARE(headline.height, 1.3);
    QCOMPARE(VornText::money(20).font.weight(), QFont::DemiBold);
    QVERIFY(qAbs(VornText::mono(13).font.letterSpacing() - 0.4) < 0.02); // stored in 1/64 px
    // A CJK face is installed by the set-up; "VornSans" must reach it rather than a Latin-only font.
    QVERIFY2(QFontMetrics(VornText::body().font).inFont(QChar(0x6536)), qPrintable(VornText::resolvedFamily()));
}

void TestDesignKit::iconsAreEmbedded()
{
    for (const QString &name : VornIcons::names()) {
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
    QCOMPARE(skeleton.sizeHint().height(), 12 + 24 + 6 * 44);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(skeleton.barOpacity() >= 0.35 - 1e-9);
        QVERIFY(skeleton.barOpacity() <= 0.70 + 1e-9);
        QTest::qWait(100);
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
    QTimer::singleShot(20, &dialog, &QDialog::accept);
    QCOMPARE(testing::await(awaitDialog(&dialog), 5000), int(QDialog::Accepted));
    QTimer::singleShot(20, &dialog, &QDialog::reject);
    QCOMPARE(testing::await(awaitDialog(&dialog), 5000), int(QDialog::Rejected));
}

QTEST_MAIN(TestDesignKit)
#include "tst_design_kit.moc"
