/*
 * Checks how DisplayInfo is read, labelled and compared, how DisplayService lists screens and
 * moves a window over a method channel, and how two preference classes store their values. The
 * service tests script the channel's answers, call the service and then look at its remembered
 * listing or at the arguments the channel received. The preference tests write to separate files
 * in one temporary directory, sometimes going past the preference class to the store itself.
 */
#include "core/display/display_info.h"
#include "core/display/display_service.h"
#include "platform/method_channel.h"
#include "platform/pref_keys.h"
#include "pos/state/display/customer_display_prefs.h"

#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

using testing::await;

namespace {

QVariantMap screen(const QString &id, bool primary = false)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("primary"), primary}};
}

// A display channel answering each method with a scripted result, counting the calls.
struct ScriptedChannel {
    // The channel is shared with the service under test, while its handler reads the answers from
    // this struct. Changing listing or moving between calls therefore changes the next answer
    // without building a new service.
    std::shared_ptr<MethodChannel> channel = std::make_shared<MethodChannel>(DisplayService::kChannelName);
    MethodResult listing = MethodResult::success(QVariantList{});
    MethodResult moving = MethodResult::success(true);
    QVariant lastMoveArguments;

    ScriptedChannel()
    {
        // The handler captures this, so the struct must stay at its address and outlive every call
        // on the channel; a copy would share a handler still pointing at the first one. The
        // parameters are taken by value so that the coroutine keeps its own copies.
        channel->setHandler([this](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
            if (method == QLatin1String("listDisplays"))
                co_return listing;
            // Every method other than listDisplays lands here, so the arguments are recorded
            // without checking the method name.
            lastMoveArguments = arguments;
            co_return moving;
        });
    }
};

} // namespace

class TestDisplayService final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void infoFromJson_data();
    void infoFromJson();
    void infoLabel_data();
    void infoLabel();
    void infoEqualityAndHash();
    void refreshKeepsTheLastGoodListing();
    void moveSendsTheFourKeysAndReadsTheAnswer_data();
    void moveSendsTheFourKeysAndReadsTheAnswer();
    void withoutChannelNothingIsListedOrMoved();
    void emptyListingNeverCountsAsUnplugged();
    void layoutPrefs();
    void contentPrefs();

private:
    // Shared by the two preference tests, which use different file names so that values saved by
    // one cannot upset the defaults checked by the other. The directory is removed with the test
    // object.
    QTemporaryDir _dir;
};

void TestDisplayService::infoFromJson_data()
{
    QTest::addColumn<QVariantMap>("json");
    QTest::addColumn<QVariantMap>("expected");
    QTest::newRow("empty takes the defaults")
        << QVariantMap{} << DisplayInfo{QString(), QString(), 0, 0, 1920, 1080, 1.0, false}.toJson();
    // Fractions are cut toward zero, not rounded down: -1279.9 becomes -1279 and 1440.5 becomes
    // 1440. The numeric id 7 turns into the text "7", and the height given as text "900" is read
    // as a number.
    QTest::newRow("numbers truncate, texts take their text form")
        << QVariantMap{{QStringLiteral("id"), 7},         {QStringLiteral("name"), QStringLiteral("DELL")},
                       {QStringLiteral("x"), -1279.9},    {QStringLiteral("y"), 10.7},
                       {QStringLiteral("width"), 1440.5}, {QStringLiteral("height"), QStringLiteral("900")},
                       {QStringLiteral("scale"), 2},      {QStringLiteral("primary"), true}}
        << DisplayInfo{QStringLiteral("7"), QStringLiteral("DELL"), -1279, 10, 1440, 900, 2.0, true}.toJson();
}

void TestDisplayService::infoFromJson()
{
    QFETCH(QVariantMap, json);
    QFETCH(QVariantMap, expected);
    // The comparison goes through toJson because DisplayInfo's own equality ignores fields such as
    // name and width, and would let a wrong value there pass.
    QCOMPARE(DisplayInfo::fromJson(json).toJson(), expected);
}

void TestDisplayService::infoLabel_data()
{
    QTest::addColumn<QVariantMap>("json");
    QTest::addColumn<QString>("label");
    QTest::newRow("primary built-in") << QVariantMap{{QStringLiteral("id"), QStringLiteral("screen-0")},
                                                     {QStringLiteral("name"), QStringLiteral("Built-in")},
                                                     {QStringLiteral("width"), 1440},
                                                     {QStringLiteral("height"), 900},
                                                     {QStringLiteral("primary"), true}}
                                      << QStringLiteral("Built-in（1440×900） · 主屏");
    // With no name the id takes its place, the missing size falls back to 1920×1080, and a screen
    // that is not primary gets no suffix.
    QTest::newRow("no name shows the id")
        << QVariantMap{{QStringLiteral("id"), QStringLiteral("screen-1")}} << QStringLiteral("screen-1（1920×1080）");
}

void TestDisplayService::infoLabel()
{
    QFETCH(QVariantMap, json);
    QFETCH(QString, label);
    QCOMPARE(DisplayInfo::fromJson(json).label(), label);
}

// Name and width do not take part in equality, but the x position does: changing it from 1280 to 0
// makes the two differ. Values that compare equal must also hash equal, or hashed containers would
// lose them.
void TestDisplayService::infoEqualityAndHash()
{
    const DisplayInfo a{QStringLiteral("screen-1"), QStringLiteral("A"), 1280, 0, 1920, 1080, 1.0, false};
    DisplayInfo b = a;
    b.name = QStringLiteral("B");
    b.width = 800;
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    b.x = 0;
    QVERIFY(!(a == b));
}

void TestDisplayService::refreshKeepsTheLastGoodListing()
{
    ScriptedChannel script;
    DisplayService service(script.channel);
    // The entry that is no map is skipped without spoiling the rest, so three entries give two
    // displays.
    script.listing = MethodResult::success(QVariantList{
        screen(QStringLiteral("screen-0"), true), QStringLiteral("not a map"), screen(QStringLiteral("screen-1"))});
    QCOMPARE(await(service.refresh()).size(), 2);
    QCOMPARE(service.displays().size(), 2);

    // An error, "not implemented", an absent answer or an answer that is no list: empty, list kept.
    for (const MethodResult &bad :
         {MethodResult::error(QStringLiteral("1"), QStringLiteral("boom")), MethodResult::notImplemented(),
          MethodResult::success(QVariant()), MethodResult::success(QStringLiteral("screens"))}) {
        script.listing = bad;
        // The returned list and the remembered one part ways on failure: refresh gives back
        // nothing, while displays() still holds the two screens from the good listing.
        QVERIFY(await(service.refresh()).isEmpty());
        QCOMPARE(service.displays().size(), 2);
    }
    // The kept listing still answers here: screen-1 is in it and counts as present, while screen-2
    // was never listed and counts as gone.
    QVERIFY(!service.isDisplayGone(QStringLiteral("screen-1")));
    QVERIFY(service.isDisplayGone(QStringLiteral("screen-2")));

    // A good listing replaces the remembered one rather than adding to it, so screen-1 is gone
    // once only screen-0 is reported.
    script.listing = MethodResult::success(QVariantList{screen(QStringLiteral("screen-0"), true)});
    await(service.refresh());
    QVERIFY(service.isDisplayGone(QStringLiteral("screen-1")));
}

void TestDisplayService::moveSendsTheFourKeysAndReadsTheAnswer_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("moved");
    // Only a success carrying true counts as moved; a success without a value is read as false,
    // just like the two failing kinds.
    QTest::newRow("true") << int(MethodResult::Kind::success) << QVariant(true) << true;
    QTest::newRow("false") << int(MethodResult::Kind::success) << QVariant(false) << false;
    QTest::newRow("absent") << int(MethodResult::Kind::success) << QVariant() << false;
    QTest::newRow("error") << int(MethodResult::Kind::error) << QVariant() << false;
    QTest::newRow("not implemented") << int(MethodResult::Kind::notImplemented) << QVariant() << false;
}

void TestDisplayService::moveSendsTheFourKeysAndReadsTheAnswer()
{
    QFETCH(int, kind);
    QFETCH(QVariant, value);
    QFETCH(bool, moved);
    ScriptedChannel script;
    // The kind travels through the data table as an int and is cast back here. The two texts are
    // filled in on success rows too, where they must not affect the result.
    script.moving = {MethodResult::Kind(kind), value, QStringLiteral("-2"), QStringLiteral("no"), {}};
    DisplayService service(script.channel);
    QCOMPARE(await(service.moveWindowToDisplay(QStringLiteral("1"), QStringLiteral("screen-1"))), moved);
    const QVariantMap sent = script.lastMoveArguments.toMap();
    QCOMPARE(sent.value(QStringLiteral("windowId")).toString(), QStringLiteral("1"));
    QCOMPARE(sent.value(QStringLiteral("displayId")).toString(), QStringLiteral("screen-1"));
    // The caller passes just the two ids; the service adds both flags itself.
    QCOMPARE(sent.value(QStringLiteral("fullscreen")), QVariant(true));
    QCOMPARE(sent.value(QStringLiteral("frameless")), QVariant(true));
}

void TestDisplayService::withoutChannelNothingIsListedOrMoved()
{
    DisplayService none;
    QVERIFY(await(none.refresh()).isEmpty());
    QVERIFY(!await(none.moveWindowToDisplay(QStringLiteral("1"), QStringLiteral("screen-1"))));
    // A channel nobody answers on is the same as none.
    DisplayService silent(std::make_shared<MethodChannel>(DisplayService::kChannelName));
    QVERIFY(await(silent.refresh()).isEmpty());
    QVERIFY(!await(silent.moveWindowToDisplay(QStringLiteral("1"), QStringLiteral("screen-1"))));
}

void TestDisplayService::emptyListingNeverCountsAsUnplugged()
{
    ScriptedChannel script;
    DisplayService service(script.channel);
    // The default scripted answer is a successful empty list, so this is a good listing with no
    // screens, not a failed call. Even so no screen is reported gone, which means a screen counts
    // as gone only against a listing that has at least one entry.
    await(service.refresh());
    QVERIFY(service.displays().isEmpty());
    QVERIFY(!service.isDisplayGone(QStringLiteral("screen-1")));
}

void TestDisplayService::layoutPrefs()
{
    Preferences store(_dir.filePath(QStringLiteral("layout.ini")));
    PosLayoutPrefs prefs(&store);
    QCOMPARE(prefs.customerDisplayId(), std::nullopt);
    prefs.saveCustomerDisplayId(QStringLiteral("screen-1"));
    QCOMPARE(prefs.customerDisplayId(), std::optional<QString>(QStringLiteral("screen-1")));
    // Saving blank text removes the key instead of storing spaces, so the setting reads as never
    // made.
    prefs.saveCustomerDisplayId(QStringLiteral("   "));
    QVERIFY(!store.contains(PrefKeys::customerDisplayId));
    // Written straight to the store, since the save method would not leave an empty value behind.
    // Reading has to treat it as unset too.
    store.set(PrefKeys::customerDisplayId, QString());
    QCOMPARE(prefs.customerDisplayId(), std::nullopt);
}

void TestDisplayService::contentPrefs()
{
    Preferences store(_dir.filePath(QStringLiteral("content.ini")));
    CustomerDisplayPrefs prefs(&store);
    QCOMPARE(prefs.adsEnabled(), true);
    QCOMPARE(prefs.intervalSeconds(), 6);
    QCOMPARE(prefs.welcome(), QString());
    QCOMPARE(prefs.ads(), QStringList());

    // Entries are trimmed and blank ones dropped while the order stays, so these four become two.
    prefs.saveAds(
        {QStringLiteral("  https://a/1.jpg "), QString(), QStringLiteral("   "), QStringLiteral("https://a/2.jpg")});
    QCOMPARE(prefs.ads(), (QStringList{QStringLiteral("https://a/1.jpg"), QStringLiteral("https://a/2.jpg")}));
    // A list of one must come back as a list of one, and it replaces the earlier two entries.
    prefs.saveAds({QStringLiteral("https://a/only.jpg")});
    QCOMPARE(prefs.ads(), QStringList{QStringLiteral("https://a/only.jpg")});
    prefs.saveWelcome(QStringLiteral("  您好 "));
    QCOMPARE(prefs.welcome(), QStringLiteral("您好"));
    prefs.saveWelcome(QStringLiteral("   "));
    QVERIFY(!store.contains(PrefKeys::welcomeText));
    // The interval is held between 3 and 30 seconds: 1 reads back as 3 and 100 as 30.
    prefs.saveIntervalSeconds(1);
    QCOMPARE(prefs.intervalSeconds(), 3);
    prefs.saveIntervalSeconds(100);
    QCOMPARE(prefs.intervalSeconds(), 30);
    prefs.setAdsEnabled(false);
    // Read through a second object over the same store, which shows that the setting does not live
    // only in the object that saved it.
    QCOMPARE(CustomerDisplayPrefs(&store).adsEnabled(), false);
}

QTEST_GUILESS_MAIN(TestDisplayService)
#include "tst_display_service.moc"
