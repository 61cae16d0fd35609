/*
 * Checks the customer-facing display and its settings dialog by driving real widgets and reading
 * back what they show. Display tests feed JSON frames to a CustomerDisplayHost, which picks the
 * idle, cart or paid view, and the helpers then look up labels by object name. Slide timing runs
 * on a manual clock, so a slide changes only when a test advances it. Dialog tests write to ini
 * files in a temporary directory, and the last two tests run a whole till and inspect the last
 * frame kept on the bus. initTestCase must come first, as it installs the theme and creates the
 * image loader the hosts and carousels borrow.
 */
#include "core/display/display_service.h"
#include "core/util/clock.h"
#include "platform/image_loader.h"
#include "platform/method_channel.h"
#include "platform/pref_keys.h"
#include "pos/screens/app/gate.h"
#include "pos/screens/display/customer_display_app.h"
#include "pos/screens/display/customer_display_screen.h"
#include "pos/screens/display/customer_display_settings_dialog.h"
#include "pos/screens/display/pos_home_display.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/display/customer_display_bus.h"
#include "pos/state/display/pos_customer_display_services.h"
#include "pos/state/sale/pos_cart.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_toast.h"
#include "ui/layout/vorn_page_stack.h"
#include "ui/tokens/vorn_theme.h"

#include "test_support.h"
#include "till_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace std::chrono_literals;
using namespace testing;

namespace {

// Addresses on a closed local port: they fail at once and show the placeholder.
QString slide(int n)
{
    // The number only keeps the addresses apart: slide(2) ends in /ad2.jpg, so a test can tell
    // which slides survived.
    return QStringLiteral("http://127.0.0.1:9/ad%1.jpg").arg(n);
}

Json frame(const char *text)
{
    return vjson::parse(QByteArray(text));
}

// Finds the label at any depth below root. A label that does not exist gives the text "<missing>",
// so the comparison fails with a readable value instead of a null pointer crash.
QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// isVisibleTo asks whether the widget would be visible if root were, so this also works on hosts
// that are never shown. A widget that does not exist counts as not shown, so a negated check
// accepts both hidden and absent.
bool shown(QWidget *root, const char *name)
{
    auto *w = root->findChild<QWidget *>(QString::fromLatin1(name));
    return w && w->isVisibleTo(root);
}

std::shared_ptr<MethodChannel> listing(QVariantList screens)
{
    auto channel = std::make_shared<MethodChannel>(DisplayService::kChannelName);
    // The list is captured by value because the handler is called long after this function has
    // returned.
    channel->setHandler([screens](QString method, QVariant) -> QCoro::Task<MethodResult> {
        if (method == QLatin1String("listDisplays"))
            co_return MethodResult::success(screens);
        co_return MethodResult::success(false);
    });
    return channel;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. A new test has to be declared here to run at
// all.
class TestCustomerDisplayScreen final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void texts_data();
    void texts();
    void beforeAnyFrameShowsWelcome();
    void cartView();
    void paidView();
    void hostKeepsValuesBetweenFrames();
    void carouselIntervalIsClamped_data();
    void carouselIntervalIsClamped();
    void carouselShrinksOneSlideAndWebOnly();
    void leavingIdleStopsTheSlides();
    void bootstrapWithoutWindowManagerSaysSo();
    void settingsDefaults();
    void settingsSaveTrimsAndReopens();
    void settingsApplyToDisplay();
    void homePushesNewSettingsAfterSaveAndClose();
    void adsOffSendsNoImages();

private:
    // Holds the image cache and the ini files. It is declared before the loader, so it is
    // destroyed after it and the cache directory outlives its user.
    QTemporaryDir _dir;
    std::unique_ptr<ImageLoader> _loader;
    // Shared by the tests and never set back, so they may only rely on how far they advance it
    // themselves, not on its absolute time.
    VornManualClock _clock;
};

void TestCustomerDisplayScreen::initTestCase()
{
    if (!VornTheme::installed())
        VornTheme::install(VornTheme::light());
    _loader = std::make_unique<ImageLoader>(_dir.filePath(QStringLiteral("cache")));
}

// Quantities drop the decimals when whole and otherwise show two, while money shows two in each
// row: 2.0 gives "2" and "¥2.00", 0.5 gives "0.50" and "¥0.50". The 12.345 row pins the rounding
// to 12.35 for both.
void TestCustomerDisplayScreen::texts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("money");
    QTest::newRow("whole") << 2.0 << QStringLiteral("2") << QStringLiteral("¥2.00");
    QTest::newRow("half") << 0.5 << QStringLiteral("0.50") << QStringLiteral("¥0.50");
    QTest::newRow("cents") << 12.345 << QStringLiteral("12.35") << QStringLiteral("¥12.35");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0") << QStringLiteral("¥0.00");
}

void TestCustomerDisplayScreen::texts()
{
    QFETCH(double, value);
    QFETCH(QString, qty);
    QFETCH(QString, money);
    QCOMPARE(CustomerDisplayText::fmtQty(value), qty);
    QCOMPARE(CustomerDisplayText::money(value), money);
    QCOMPARE(CustomerDisplayText::num(Json(value)), value);
    // Only a JSON number counts: the text "3" and a null both read as 0, so a malformed frame
    // cannot put a stray figure on the screen.
    QCOMPARE(CustomerDisplayText::num(Json("3")), 0.0);
    QCOMPARE(CustomerDisplayText::num(Json()), 0.0);
}

// No frame is sent at all, so this pins the state a freshly opened display starts in: the idle
// view with the built-in greeting, no shop name and no slides.
void TestCustomerDisplayScreen::beforeAnyFrameShowsWelcome()
{
    CustomerDisplayHost host({}, nullptr, _loader.get(), &_clock);
    host.resize(1280, 720);
    QCOMPARE(host.screen()->view(), CustomerDisplayScreen::View::idle);
    QCOMPARE(labelText(&host, "customerDisplayWelcome"), QStringLiteral("欢迎光临"));
    QVERIFY(!shown(&host, "customerDisplayShopName"));
    QVERIFY(!host.screen()->carousel()->isVisibleTo(&host));
}

void TestCustomerDisplayScreen::cartView()
{
    CustomerDisplayHost host({}, nullptr, _loader.get(), &_clock);
    host.resize(1280, 720);
    host.show();
    // A frame without total, paid or pay_qr is valid. The total falls back to ¥0.00, and the paid
    // line and the code stay hidden rather than showing empty values.
    host.onFrame(frame(R"({"status":"shopping","items":[]})"));
    QCOMPARE(host.screen()->view(), CustomerDisplayScreen::View::cart);
    QVERIFY(shown(&host, "customerDisplayEmpty"));
    QCOMPARE(labelText(&host, "customerDisplayEmpty"), QStringLiteral("请扫码或选择商品"));
    QCOMPARE(labelText(&host, "customerDisplayTotal"), QStringLiteral("¥0.00"));
    QVERIFY(!shown(&host, "customerDisplayCode"));
    QVERIFY(!shown(&host, "customerDisplayPaidLine"));

    // Sent to the same host, so this also shows that a later frame takes the empty hint away and
    // brings in the rows, the paid line and the code.
    host.onFrame(frame(R"({"status":"shopping","total":12.5,"paid":20,"pay_qr":"file:///etc/passwd",
                           "items":[{"name":"矿泉水","qty":2,"amount":7.6},{"name":"袜子","qty":0.5,"amount":4.9}]})"));
    QVERIFY(!shown(&host, "customerDisplayEmpty"));
    QCOMPARE(host.screen()->items()->rowCount(), 2);
    // The list model hands its delegate finished text: UserRole is the quantity with its "x "
    // prefix and UserRole + 1 the amount. Row 1 has 0.5 of an item, hence two decimals.
    QCOMPARE(host.screen()->items()->index(1, 0).data(Qt::UserRole).toString(), QStringLiteral("x 0.50"));
    QCOMPARE(host.screen()->items()->index(0, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("¥7.60"));
    QVERIFY(shown(&host, "customerDisplayPaidLine"));
    // The paid figure is shown as the frame gives it, 20, even though it exceeds the total of
    // 12.5.
    QCOMPARE(labelText(&host, "customerDisplayPaidLine"), QStringLiteral("已付 ¥20.00"));
    // A payment code that is no web address is never read; its placeholder says so.
    QVERIFY(shown(&host, "customerDisplayCode"));
    QCOMPARE(labelText(&host, "customerDisplayCodeCaption"), QStringLiteral("请扫码支付"));
    QCOMPARE(labelText(&host, "customerDisplayCode"), QStringLiteral("收款码加载失败"));
}

void TestCustomerDisplayScreen::paidView()
{
    CustomerDisplayHost host({}, nullptr, _loader.get(), &_clock);
    host.onFrame(frame(R"({"status":"paid","total":12.5,"items":[]})"));
    QCOMPARE(host.screen()->view(), CustomerDisplayScreen::View::paid);
    QCOMPARE(labelText(&host, "customerDisplayPaidAmount"), QStringLiteral("¥12.50"));
    QVERIFY(!shown(&host, "customerDisplayPaidChange"));
    // A cash sale: the customer sees the change to expect.
    host.onFrame(frame(R"({"status":"paid","total":37.5,"change":62.5,"items":[]})"));
    QVERIFY(shown(&host, "customerDisplayPaidChange"));
    QCOMPARE(labelText(&host, "customerDisplayPaidChange"), QStringLiteral("找零 ¥62.50"));
}

void TestCustomerDisplayScreen::hostKeepsValuesBetweenFrames()
{
    CustomerDisplayHost host({}, nullptr, _loader.get(), &_clock);
    host.onFrame(frame(R"({"status":"idle","shop_name":"科技园店","welcome":"您好","ad_interval":8.9,
                           "ad_images":["http://a/1.jpg",2]})"));
    QCOMPARE(host.shopName(), QStringLiteral("科技园店"));
    QCOMPARE(host.welcome(), QStringLiteral("您好"));
    // The fraction is cut off, not rounded: 8.9 seconds becomes 8.
    QCOMPARE(host.adInterval(), 8);
    // A list entry that is no text is kept in its text form, so the number 2 becomes "2". Dropping
    // entries that are no web address is the carousel's job, not the host's.
    QCOMPARE(host.adImages(), (QStringList{QStringLiteral("http://a/1.jpg"), QStringLiteral("2")}));
    QCOMPARE(labelText(&host, "customerDisplayShopName"), QStringLiteral("科技园店"));
    // The paid frame carries none of them: the shop and slides stay, the welcome text goes.
    host.onFrame(frame(R"({"status":"paid","total":1,"items":[],"shop_name":"","ad_interval":"9","ad_images":"x"})"));
    // Unusable values count as absent: an empty shop name, the interval as the text "9" and a
    // plain "x" in place of a list each leave the earlier value standing.
    QCOMPARE(host.shopName(), QStringLiteral("科技园店"));
    QCOMPARE(host.welcome(), QString());
    QCOMPARE(host.adInterval(), 8);
    QCOMPARE(host.adImages().size(), 2);
    // The welcome text was cleared by the paid frame and this one brings none, so the built-in
    // greeting returns instead of the earlier one.
    host.onFrame(frame(R"({"status":"idle"})"));
    QCOMPARE(labelText(&host, "customerDisplayWelcome"), QStringLiteral("欢迎光临"));
}

// One row below the range, one inside it and one above it: the carousel holds a slide for at least
// 3 and at most 30 seconds, whatever the frame asks for.
void TestCustomerDisplayScreen::carouselIntervalIsClamped_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("seconds");
    QTest::newRow("1 → 3") << 1 << 3;
    QTest::newRow("6") << 6 << 6;
    QTest::newRow("100 → 30") << 100 << 30;
}

void TestCustomerDisplayScreen::carouselIntervalIsClamped()
{
    QFETCH(int, interval);
    QFETCH(int, seconds);
    AdCarousel carousel(_loader.get(), &_clock);
    carousel.setImages({slide(1), slide(2)}, interval);
    carousel.restart();
    // Stops one millisecond short of the change to pin the exact moment. With an interval of 1,
    // held to 3 seconds, the first slide still stands at 2999 ms, the second comes at 3000 ms, and
    // at 6000 ms the index wraps back to 0.
    _clock.advance(std::chrono::milliseconds(seconds * 1000 - 1));
    QCOMPARE(carousel.index(), 0);
    _clock.advance(1ms);
    QCOMPARE(carousel.index(), 1);
    _clock.advance(std::chrono::seconds(seconds));
    QCOMPARE(carousel.index(), 0);
}

void TestCustomerDisplayScreen::carouselShrinksOneSlideAndWebOnly()
{
    AdCarousel carousel(_loader.get(), &_clock);
    carousel.setImages({slide(1), slide(2), slide(3)}, 3);
    carousel.restart();
    // Six seconds are two ticks of three, so a single advance has to carry the index from 0 over 1
    // to 2, the last slide.
    _clock.advance(6s);
    QCOMPARE(carousel.index(), 2);
    // Shrinking under the shown slide continues from a valid one.
    carousel.setImages({slide(1), slide(2)}, 3);
    QVERIFY(carousel.index() < 2);
    QVERIFY(!carousel.currentImage().isEmpty());
    // One more tick on the shortened list: the index has to wrap by the new count of two, not the
    // old count of three.
    _clock.advance(3s);
    QVERIFY(carousel.index() < 2);
    // One slide does not tick.
    carousel.setImages({slide(1)}, 3);
    QCOMPARE(carousel.index(), 0);
    // The check waits a whole interval, so a tick still pending from the two-slide list has had
    // its time to run out.
    _clock.advance(3s);
    QVERIFY(!carousel.isTicking());
    // Only web addresses are slides.
    carousel.setImages({QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://x/a.jpg"), slide(4),
                        QStringLiteral("/relative.jpg")},
                       3);
    QCOMPARE(carousel.images(), QStringList{slide(4)});
    // An empty list must give an empty address rather than reach for a slide that is not there.
    carousel.setImages({}, 3);
    QCOMPARE(carousel.currentImage(), QString());
}

void TestCustomerDisplayScreen::leavingIdleStopsTheSlides()
{
    CustomerDisplayHost host({}, nullptr, _loader.get(), &_clock);
    host.resize(800, 450);
    host.onFrame(frame(
        R"({"status":"idle","ad_interval":3,"ad_images":["http://127.0.0.1:9/1.jpg","http://127.0.0.1:9/2.jpg"]})"));
    AdCarousel *carousel = host.screen()->carousel();
    QVERIFY(carousel->isVisibleTo(&host));
    _clock.advance(3s);
    QCOMPARE(carousel->index(), 1);
    host.onFrame(frame(R"({"status":"shopping","items":[]})"));
    QVERIFY(!carousel->isTicking());
    // This frame carries no slides and no interval. The carousel can run again only because the
    // host kept both from the first idle frame; the index was 1 when the cart view took over.
    host.onFrame(frame(R"({"status":"idle"})"));
    // Back to idle: from the first slide.
    QCOMPARE(carousel->index(), 0);
    QVERIFY(carousel->isTicking());
}

void TestCustomerDisplayScreen::bootstrapWithoutWindowManagerSaysSo()
{
    CustomerDisplayApp app(nullptr, &_clock);
    // Bootstrap may fail only once events have run, so the state is polled. After a failure there
    // is no host, and the error text takes its place.
    QTRY_VERIFY(app.bootstrap()->failed());
    QCOMPARE(labelText(&app, "customerDisplayError"),
             QStringLiteral("顾客显示屏初始化失败\n请关闭副屏后在设置中重新开启"));
    QVERIFY(!app.bootstrap()->host());
}

// An ini file that does not exist yet stands for a till where nobody has opened these settings.
// load() has to finish before the widgets are read, since it fills them.
void TestCustomerDisplayScreen::settingsDefaults()
{
    Preferences prefs(_dir.filePath(QStringLiteral("defaults.ini")));
    PosCustomerDisplayServices services(&prefs, nullptr, nullptr);
    CustomerDisplaySettingsDialog dialog(&services);
    await(dialog.load());
    QVERIFY(dialog.findChild<VornSwitch *>(QStringLiteral("cdAdsSwitch"))->isChecked());
    QCOMPARE(dialog.findChild<QSlider *>(QStringLiteral("cdIntervalSlider"))->value(), 6);
    QCOMPARE(labelText(&dialog, "cdIntervalText"), QStringLiteral("6 秒"));
    // The dialog offers at most 20 seconds, less than the 30 the carousel itself would accept.
    QCOMPARE(dialog.findChild<QSlider *>(QStringLiteral("cdIntervalSlider"))->maximum(), 20);
    QVERIFY(dialog.findChild<QPlainTextEdit *>(QStringLiteral("cdAdsEdit"))->toPlainText().isEmpty());
    QVERIFY(dialog.findChild<QLineEdit *>(QStringLiteral("cdWelcomeEdit"))->text().isEmpty());
    // No channel: the note instead of the selector, no placement button.
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("cdNoScreens")));
    QVERIFY(!dialog.findChild<QComboBox *>(QStringLiteral("cdScreenBox")));
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("cdApplyButton")));
}

void TestCustomerDisplayScreen::settingsSaveTrimsAndReopens()
{
    Preferences prefs(_dir.filePath(QStringLiteral("save.ini")));
    PosCustomerDisplayServices services(&prefs, nullptr, nullptr);
    {
        CustomerDisplaySettingsDialog dialog(&services);
        await(dialog.load());
        // Two addresses with blanks around the first, an empty line and a line of blanks: the hint
        // counts 2 at once, before anything is saved, and the saved list holds the two trimmed
        // addresses.
        dialog.findChild<QPlainTextEdit *>(QStringLiteral("cdAdsEdit"))
            ->setPlainText(QStringLiteral("  https://a/1.jpg \n\n   \nhttps://a/2.jpg"));
        QVERIFY(dialog.findChild<VornField *>()->helpLabel()->text().contains(QStringLiteral("已上传 2 张")));
        // A greeting of blanks counts as none. The key is then absent from the preferences instead
        // of holding an empty text.
        dialog.findChild<QLineEdit *>(QStringLiteral("cdWelcomeEdit"))->setText(QStringLiteral("   "));
        dialog.findChild<QSlider *>(QStringLiteral("cdIntervalSlider"))->setValue(20);
        dialog.save();
        QVERIFY(dialog.saved());
        QCOMPARE(dialog.answer(), std::optional<bool>(true));
        QCOMPARE(VornToast::current(&dialog)->message(), QStringLiteral("已保存，副屏会立即刷新"));
    }
    QCOMPARE(services.prefs()->ads(),
             (QStringList{QStringLiteral("https://a/1.jpg"), QStringLiteral("https://a/2.jpg")}));
    QVERIFY(!prefs.contains(PrefKeys::welcomeText));
    QCOMPARE(services.prefs()->intervalSeconds(), 20);
    // The first dialog is already destroyed by its scope, so whatever this one shows can only have
    // come from the preferences.
    CustomerDisplaySettingsDialog again(&services);
    await(again.load());
    QCOMPARE(again.findChild<QPlainTextEdit *>(QStringLiteral("cdAdsEdit"))->toPlainText(),
             QStringLiteral("https://a/1.jpg\nhttps://a/2.jpg"));
    QCOMPARE(again.findChild<QSlider *>(QStringLiteral("cdIntervalSlider"))->value(), 20);
}

void TestCustomerDisplayScreen::settingsApplyToDisplay()
{
    Preferences prefs(_dir.filePath(QStringLiteral("apply.ini")));
    // The first screen has no name and neither has a size. The selector fills the gap with
    // 1920×1080, so the second reads "HDMI（1920×1080）".
    const QVariantList screens{
        QVariantMap{{QStringLiteral("id"), QStringLiteral("screen-0")}, {QStringLiteral("primary"), true}},
        QVariantMap{{QStringLiteral("id"), QStringLiteral("screen-1")},
                    {QStringLiteral("name"), QStringLiteral("HDMI")}},
    };
    PosCustomerDisplayServices services(&prefs, nullptr, listing(screens));
    CustomerDisplaySettingsDialog dialog(&services);
    await(dialog.load());
    auto *box = dialog.findChild<QComboBox *>(QStringLiteral("cdScreenBox"));
    QVERIFY(box);
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(1), QStringLiteral("HDMI（1920×1080）"));
    // Nothing is selected yet. Although one screen is marked primary, the dialog does not pick one
    // by itself and asks for a choice.
    await(dialog.applyToDisplay());
    QCOMPARE(VornToast::current(&dialog)->message(), QStringLiteral("请先选择顾客屏所在的显示器"));
    dialog.selectDisplay(QStringLiteral("screen-1"));
    // No customer window open: the placement fails and nothing is saved.
    await(dialog.applyToDisplay());
    QCOMPARE(VornToast::current(&dialog)->message(), QStringLiteral("投放失败：请先打开副屏窗口"));
    QVERIFY(!services.layoutPrefs()->customerDisplayId());
    // Saving is independent of placing: the chosen screen is remembered even though the placement
    // just failed.
    dialog.save();
    QCOMPARE(services.layoutPrefs()->customerDisplayId(), std::optional<QString>(QStringLiteral("screen-1")));
}

void TestCustomerDisplayScreen::homePushesNewSettingsAfterSaveAndClose()
{
    TillFixture::Options options;
    options.signedIn = true;
    TillFixture till(options);
    auto *home = qobject_cast<PosHome *>(till.gate()->homeStack()->top());
    QVERIFY(home);
    CustomerDisplayBus *bus = till.scope()->customerDisplay()->bus();
    // The home screen pushed its first frame when it started, with no window open.
    QVERIFY(bus->lastFrame());
    QCOMPARE(bus->lastFrame()->idle.welcome, QString());

    home->customerDisplay()->openDisplaySettings();
    auto *dialog = till.waitForDialog<CustomerDisplaySettingsDialog>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isLoaded());
    dialog->findChild<QLineEdit *>(QStringLiteral("cdWelcomeEdit"))->setText(QStringLiteral("新年快乐"));
    // Dismissed after a save: nothing pushed yet.
    dialog->save();
    dialog->reject();
    // Lets pending events run, so that a push set off by the dismissal would have reached the bus
    // before the check.
    testing::settle();
    QCOMPARE(bus->lastFrame()->idle.welcome, QString());

    // The greeting is not typed again. It was stored by the first save, this dialog loads it, and
    // saving and then closing with the button makes the home screen push it.
    home->customerDisplay()->openDisplaySettings();
    dialog = till.waitForDialog<CustomerDisplaySettingsDialog>();
    QTRY_VERIFY(dialog && dialog->isLoaded());
    dialog->save();
    QVERIFY(till.click(QStringLiteral("cdCloseButton")));
    QTRY_COMPARE(bus->lastFrame()->idle.welcome, QStringLiteral("新年快乐"));
}

void TestCustomerDisplayScreen::adsOffSendsNoImages()
{
    TillFixture::Options options;
    options.signedIn = true;
    TillFixture till(options);
    auto *home = qobject_cast<PosHome *>(till.gate()->homeStack()->top());
    PosCustomerDisplayServices *services = till.scope()->customerDisplay();
    services->prefs()->saveAds({QStringLiteral("https://a/1.jpg")});
    // Re-reads the preferences and pushes a new frame. It has to be called after each change here,
    // because the test writes to the preferences directly and no dialog reports the change.
    home->customerDisplay()->loadDisplayPrefs();
    QCOMPARE(services->bus()->lastFrame()->idle.adImages.size(), qsizetype(1));
    // Only the switch changes between the two checks; nothing here clears the saved address, so
    // the empty list in the frame comes from the switch alone.
    services->prefs()->setAdsEnabled(false);
    home->customerDisplay()->loadDisplayPrefs();
    QCOMPARE(services->bus()->lastFrame()->idle.adImages.size(), qsizetype(0));
}

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestCustomerDisplayScreen)
#include "tst_customer_display_screen.moc"
