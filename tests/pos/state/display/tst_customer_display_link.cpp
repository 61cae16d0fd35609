// The customer window across two real (offscreen) screens: the host's display channel, the
// multi-window layer, and the till's F12, frames, paid screen and screen watch end to end.
#include "core/display/display_service.h"
#include "core/util/clock.h"
#include "platform/method_channel.h"
#include "pos/screens/app/desktop_window_manager.h"
#include "pos/screens/app/entry.h"
#include "pos/screens/app/gate.h"
#include "pos/screens/app/pos_host.h"
#include "pos/screens/display/customer_display_screen.h"
#include "pos/screens/display/display_channel.h"
#include "pos/screens/display/pos_home_display.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/display/customer_display_bus.h"
#include "pos/state/display/pos_customer_display_services.h"
#include "pos/state/sale/pos_cart.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_toast.h"
#include "ui/layout/vorn_page_stack.h"

#include "test_support.h"
#include "till_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <set>

using namespace std::chrono_literals;
using namespace testing;

// Runs a till and its customer window in one process against simulated screens, with time moved by
// hand. main() writes the screen layout before the application starts; init() builds the window
// hub, the filtered display channel and the manual clock, and _startTill() ties them into a
// signed-in till. Tests of the channel or the window layer alone use bare windows instead. The
// others change the cart, the bus or the home page's display part, advance the clock and poll the
// customer window until it agrees. That window is found by object name, so cleanup() has to remove
// leftovers between tests.
Q_DECLARE_METATYPE(CustomerDisplayFrame)

namespace {

// Three screens: the till's (primary), one to its right, one above and to the left of it.
const QList<QRect> kScreens = {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}, {-800, -600, 800, 600}};

// The discount is an amount of money, not a rate: price 10, quantity 1 and discount 2.5 give a net
// 7.5. Fields not set here keep the defaults of CartLine.
CartLine line(qint64 id, const QString &name, double price, double quantity, double discount = 0)
{
    CartLine l;
    l.productId = id;
    l.name = name;
    l.price = price;
    l.quantity = quantity;
    l.discount = discount;
    return l;
}

// The host's real channel, listing only the screens still "plugged in".
struct PluggableChannel {
    // Handed to the till's scope in _startTill(). The handler below points back into this struct,
    // so the struct has to outlive the till; cleanup() resets the till first.
    std::shared_ptr<MethodChannel> channel = std::make_shared<MethodChannel>(DisplayService::kChannelName);
    // Read again at each listing, so a test can change it while the till runs. It only thins out
    // the answer to listDisplays: Qt still knows all three screens, and a move to an id named here
    // is still passed on.
    std::set<QString> unplugged;

    PluggableChannel()
    {
        // The parameters are taken by value so that they live in the coroutine's frame across the
        // co_await. The captured this ties the handler to one object: a copy of the struct would
        // share the channel but still filter by the set of the first one.
        channel->setHandler([this](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
            MethodResult result = co_await DisplayChannel::handle(method, arguments);
            if (method == QLatin1String("listDisplays")) {
                QVariantList kept;
                for (const QVariant &d : result.value.toList()) {
                    // Entries that stay keep their order, so the first remaining screen other than
                    // the till's is still the one the till picks by default.
                    if (!unplugged.count(d.toMap().value(QStringLiteral("id")).toString()))
                        kept << d;
                }
                result.value = kept;
            }
            co_return result;
        });
    }
    // Replaces the whole set and leaves screen-0 as the only one listed. It names the ids one by
    // one, so it has to grow with kScreens.
    void onlyTill() { unplugged = {QStringLiteral("screen-1"), QStringLiteral("screen-2")}; }
};

// Looks the window up afresh on each call and gives null when there is none. Tests check for null
// before using it, and hold a QPointer when they need to see one particular window go away.
QWidget *customerWindow()
{
    return DisplayChannel::findCustomerWindow();
}

// Null while the window, its host or the host's screen is absent. A visible window may not have
// its screen yet, so tests poll for this separately.
CustomerDisplayScreen *customerScreen()
{
    QWidget *w = customerWindow();
    auto *host = w ? w->findChild<CustomerDisplayHost *>() : nullptr;
    return host ? host->screen() : nullptr;
}

} // namespace

class TestCustomerDisplayLink final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void listsEveryScreen();
    void moveAnswers_data();
    void moveAnswers();
    void moveFillsTheChosenScreen();
    void moveWithoutCustomerWindowIsFalse();
    void unknownMethodIsNotImplemented();
    void windowsTalkInJsonText();
    void closingTheTillClosesTheCustomerWindow();
    void removedScreenClosesItsWindow();
    void hostRegistersServicesInOrder();
    void f12OpensOneWindowOnTheSecondScreen();
    void framesFollowTheCartWithNetAmounts();
    void discountedCartShowsItsFrame();
    void frameTravelsUnderItsWireKeys_data();
    void frameTravelsUnderItsWireKeys();
    void frameIsKeptWhileNoWindowIsOpen();
    void paidScreenHoldsForTheLatestSale();
    void unpluggedScreenClosesAndReturns();
    void windowClosedBehindTheBus();
    void singleScreenAsksAndPreviewsAsANormalWindow();
    void savedScreenOfTheTillIsNotUsed();
    void badFramesLeaveTheTillSelling();

private:
    void _startTill();
    // Needs _startTill() first, and gives null when the top page of the home stack is not a
    // PosHome. _display() uses the result without a check.
    PosHome *_home() const;
    PosHomeDisplay *_display() const { return _home()->customerDisplay(); }
    CustomerDisplayBus *_bus() const { return _fixture->scope()->customerDisplay()->bus(); }
    void _openCustomerWindow();

    std::unique_ptr<DesktopWindowManager> _hub;
    std::unique_ptr<PluggableChannel> _plugs;
    std::unique_ptr<TillFixture> _fixture;
    // The till's display part receives this as a raw pointer, so the clock has to outlive
    // _fixture. Member order alone would destroy it first, which is why cleanup() resets the
    // members explicitly.
    std::unique_ptr<VornManualClock> _clock;
};

void TestCustomerDisplayLink::init()
{
    // Scripted answers are shared by the whole process. One left over from an earlier test would
    // answer the first question of the next.
    VornMessageBox::clearScript();
    _clock = std::make_unique<VornManualClock>();
    _hub = std::make_unique<DesktopWindowManager>();
    // Each new window is filled by the same runApp() entry, given its own arguments and its own
    // view of the hub. The customer window therefore lives in this process, and tests can inspect
    // its widgets directly.
    _hub->setLauncher([](QMainWindow *window, QStringList arguments, std::shared_ptr<WindowManager> view) {
        AppServices services;
        services.windowManager = std::move(view);
        runApp(std::move(arguments), window, std::move(services));
    });
    _plugs = std::make_unique<PluggableChannel>();
}

void TestCustomerDisplayLink::cleanup()
{
    // The till goes first because it uses the hub's view, the channel and the clock.
    _fixture.reset();
    _hub.reset();
    _plugs.reset();
    _clock.reset();
    // A test that stops at a failed check can leave its customer window behind, and the next
    // lookup by name could then find the wrong one. topLevelWidgets() returns its own list, so
    // deleting inside the loop does not disturb the iteration.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == DisplayChannel::kCustomerWindowName)
            delete w;
    }
}

// Has to run before any of _home(), _display() or _bus() is used. A failed check in here leaves
// only this helper, and the calling test carries on.
void TestCustomerDisplayLink::_startTill()
{
    TillFixture::Options options;
    options.signedIn = true;
    options.prepare = [this](AppScope *scope, QWidget *window) {
        // The real host gives its main window this same name, as hostRegistersServicesInOrder()
        // checks, so the fixture's window has to carry it too.
        window->setObjectName(DisplayChannel::kMainWindowName);
        // A point well inside the first screen, 1280 by 800 from the origin. The tests count on
        // the till standing there, which makes screen-1 the first screen free for the customer.
        window->move(100, 100);
        scope->setWindowManager(_hub->attachMain(window));
        scope->setDisplayChannel(_plugs->channel);
    };
    _fixture = std::make_unique<TillFixture>(options);
    QVERIFY(_fixture->gate()->showsHome());
    QCOMPARE(_fixture->window()->screen(), QGuiApplication::screens().at(0));
    auto view = _hub->viewFor(DesktopWindowManager::kMainWindowId);
    // The bus has to be given the controller of the till's own window. It is fetched through the
    // hub's main view, which exists only once prepare has attached the window.
    await(_bus()->attachMainWindow(await(view->currentController())));
    // From here the paid screen's hold and the screen watch move on when a test advances the
    // clock, so no test has to sit through them in real time.
    _display()->setClock(_clock.get());
}

PosHome *TestCustomerDisplayLink::_home() const
{
    return qobject_cast<PosHome *>(_fixture->gate()->homeStack()->top());
}

// With a single screen listed, opening asks a question first, so the caller has to queue the
// answer with VornMessageBox::answerNext() before calling this.
void TestCustomerDisplayLink::_openCustomerWindow()
{
    await(_display()->openCustomerDisplay());
    QVERIFY(_bus()->hasWindow());
    // The window exists by now but is still hidden: it is shown only after this delay. Without the
    // step the poll below would run into its timeout.
    _clock->advance(CustomerDisplayBus::kShowDelay);
    QTRY_VERIFY(customerWindow() && customerWindow()->isVisible());
    QTRY_VERIFY(customerScreen());
}

// The expected ids are "screen-" plus the position in kScreens, and the coordinates are those of
// the shared desktop, so they can be negative.
void TestCustomerDisplayLink::listsEveryScreen()
{
    const QVariantList list = DisplayChannel::listDisplays();
    QCOMPARE(list.size(), 3);
    const QVariantMap first = list.at(0).toMap();
    QCOMPARE(first.value(QStringLiteral("id")).toString(), QStringLiteral("screen-0"));
    QCOMPARE(first.value(QStringLiteral("x")).toInt(), 0);
    QCOMPARE(first.value(QStringLiteral("y")).toInt(), 0);
    QCOMPARE(first.value(QStringLiteral("primary")).toBool(), true);
    // Follows from the "dpr":1 that main() writes for every screen.
    QCOMPARE(first.value(QStringLiteral("scale")).toDouble(), 1.0);
    const QVariantMap right = list.at(1).toMap();
    QCOMPARE(right.value(QStringLiteral("id")).toString(), QStringLiteral("screen-1"));
    QCOMPARE(right.value(QStringLiteral("x")).toInt(), 1280);
    QCOMPARE(right.value(QStringLiteral("width")).toInt(), 1920);
    QCOMPARE(right.value(QStringLiteral("height")).toInt(), 1080);
    QCOMPARE(right.value(QStringLiteral("primary")).toBool(), false);
    // Above and to the left of the first screen: both negative.
    const QVariantMap above = list.at(2).toMap();
    QCOMPARE(above.value(QStringLiteral("x")).toInt(), -800);
    QCOMPARE(above.value(QStringLiteral("y")).toInt(), -600);
}

// Two kinds of refusal are told apart: arguments that are not a map give an error, while a map
// whose id leads to no usable screen is a success carrying false.
void TestCustomerDisplayLink::moveAnswers_data()
{
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("moved");
    // Wrapped in a QVariant explicitly because a value in a test row has to have exactly the type
    // of its column. The rows cast the result kind to int for the same reason.
    const auto to = [](const QVariant &id) { return QVariant(QVariantMap{{QStringLiteral("displayId"), id}}); };
    QTest::newRow("absent arguments") << QVariant() << int(MethodResult::Kind::error) << false;
    QTest::newRow("a list") << QVariant(QVariantList{QStringLiteral("screen-1")}) << int(MethodResult::Kind::error)
                            << false;
    QTest::newRow("a text") << QVariant(QStringLiteral("screen-1")) << int(MethodResult::Kind::error) << false;
    // Well formed, but only positions 0 to 2 exist. The next row reads as -1, which is no position
    // either.
    QTest::newRow("screen-99") << to(QStringLiteral("screen-99")) << int(MethodResult::Kind::success) << false;
    QTest::newRow("screen--1") << to(QStringLiteral("screen--1")) << int(MethodResult::Kind::success) << false;
    // Too large for a 32-bit int. It has to end as a refusal and not wrap round to a screen that
    // exists.
    QTest::newRow("huge") << to(QStringLiteral("screen-99999999999999")) << int(MethodResult::Kind::success) << false;
    // Not a number reads as screen 0, the till's own screen: refused.
    QTest::newRow("garbage is the till's screen")
        << to(QStringLiteral("left")) << int(MethodResult::Kind::success) << false;
    QTest::newRow("the till's screen") << to(QStringLiteral("screen-0")) << int(MethodResult::Kind::success) << false;
    // A display id of the wrong kind takes the default, screen-0.
    QTest::newRow("id of the wrong kind") << to(5) << int(MethodResult::Kind::success) << false;
    QTest::newRow("second screen") << to(QStringLiteral("screen-1")) << int(MethodResult::Kind::success) << true;
    // "+2" reads as the number 2, so this names the screen above and to the left.
    QTest::newRow("plus sign") << to(QStringLiteral("screen-+2")) << int(MethodResult::Kind::success) << true;
}

void TestCustomerDisplayLink::moveAnswers()
{
    QFETCH(QVariant, arguments);
    QFETCH(int, kind);
    QFETCH(bool, moved);
    QMainWindow till;
    till.setObjectName(DisplayChannel::kMainWindowName);
    // The till has to be up on the first screen before the call, because the rows that lead to
    // screen-0 expect a refusal on its account.
    till.show();
    QVERIFY(QTest::qWaitForWindowExposed(&till));
    // The test never shows this window itself, so it is visible afterwards only if the move showed
    // it.
    QMainWindow customer;
    customer.setObjectName(DisplayChannel::kCustomerWindowName);
    const MethodResult result = await(DisplayChannel::handle(QStringLiteral("moveWindowToDisplay"), arguments));
    QCOMPARE(int(result.kind), kind);
    if (result.kind == MethodResult::Kind::error) {
        QCOMPARE(result.code, QStringLiteral("-2"));
        QCOMPARE(result.message, QStringLiteral("arguments must be a map"));
        // The refused arguments come back unchanged as the details of the error.
        QCOMPARE(result.details, arguments);
        QVERIFY(!customer.isVisible());
        return;
    }
    QCOMPARE(result.value.toBool(), moved);
    QCOMPARE(customer.isVisible(), moved);
}

// No till window exists here, and the move works without one. The two booleans switch the
// frameless and stay-on-top hints.
void TestCustomerDisplayLink::moveFillsTheChosenScreen()
{
    QMainWindow customer;
    customer.setObjectName(DisplayChannel::kCustomerWindowName);
    QVERIFY(DisplayChannel::moveWindow(QStringLiteral("screen-1"), true, true));
    QTRY_COMPARE(customer.screen(), QGuiApplication::screens().at(1));
    QCOMPARE(customer.geometry(), kScreens.at(1));
    QVERIFY(customer.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(customer.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Without frameless the title bar stays, and the window still fills the screen.
    QVERIFY(DisplayChannel::moveWindow(QStringLiteral("screen-2"), false, false));
    // The same window was frameless and on top a moment ago, so the second move has to clear both
    // hints and not merely leave them unset.
    QVERIFY(!customer.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!customer.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QTRY_COMPARE(customer.geometry(), kScreens.at(2));
}

void TestCustomerDisplayLink::moveWithoutCustomerWindowIsFalse()
{
    // Another visible window (a dialog, say) is never taken for the customer window.
    QMainWindow till;
    till.setObjectName(DisplayChannel::kMainWindowName);
    till.show();
    QWidget other;
    other.setObjectName(QStringLiteral("someDialog"));
    other.show();
    QVERIFY(!DisplayChannel::moveWindow(QStringLiteral("screen-1"), true, true));
    // The dialog is still where it opened: the refused move did not fall back to some other
    // visible window.
    QCOMPARE(other.screen(), QGuiApplication::screens().at(0));
}

void TestCustomerDisplayLink::unknownMethodIsNotImplemented()
{
    // A name the channel does not know gets a result kind of its own, apart from the error kind
    // used for bad arguments.
    const MethodResult result = await(DisplayChannel::handle(QStringLiteral("rotate"), {}));
    QCOMPARE(result.kind, MethodResult::Kind::notImplemented);
}

void TestCustomerDisplayLink::windowsTalkInJsonText()
{
    QMainWindow till;
    std::shared_ptr<WindowManager> tillView = _hub->attachMain(&till);
    QStringList launched;
    std::shared_ptr<WindowManager> customerView;
    // Replaces the launcher from init(), so no customer screen is built and the test holds the raw
    // arguments and the view. It captures locals by reference, so the hub must not create windows
    // after this test returns; init() makes a new hub for the next one.
    _hub->setLauncher([&](QMainWindow *, QStringList arguments, std::shared_ptr<WindowManager> view) {
        launched = arguments;
        customerView = view;
    });
    // The second argument creates the window hidden. closingTheTillClosesTheCustomerWindow()
    // passes false and sees the window appear without any further call.
    const WindowController created = await(tillView->createWindow(CustomerDisplayBus::kWindowArguments, true));
    // The new window is told, in this order, that it is a secondary window, its own id, and the
    // text passed to createWindow().
    QCOMPARE(launched,
             (QStringList{QStringLiteral("multi_window"), created.windowId, CustomerDisplayBus::kWindowArguments}));
    auto *window = qobject_cast<QWidget *>(created.window.data());
    QVERIFY(window && !window->isVisible());
    // The customer window never takes the keyboard from the till.
    QVERIFY(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));

    QStringList received;
    customerView->setMethodHandler([&](const QString &method, const QString &arguments) {
        received << method + QLatin1Char(' ') + arguments;
        return QStringLiteral("42");
    });
    // The task is kept and not awaited yet, so the test can look at the moment between sending and
    // delivery.
    auto sending = tillView->invokeMethod(created.windowId, QStringLiteral("display.update"), QStringLiteral("{}"));
    // Delivered through the event loop, not inside the caller's call.
    QVERIFY(received.isEmpty());
    // What the receiving window's handler returns travels back as the result of the sender's call.
    QCOMPARE(await(std::move(sending)), QStringLiteral("42"));
    QCOMPARE(received, QStringList{QStringLiteral("display.update {}")});

    // Both views look at the same hub, so the customer side also sees the till's window, listed
    // first.
    const QList<WindowController> all = await(customerView->allWindows());
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).windowId, DesktopWindowManager::kMainWindowId);

    QPointer<QWidget> guard(window);
    // No customer screen was built and the handler above only records, so it is the window layer
    // itself that acts on the close message.
    await(tillView->invokeMethod(created.windowId, CustomerDisplayBus::kClose, QString()));
    QTRY_VERIFY(!guard);
    // Once the window is gone its id is no longer valid, and a call to it throws instead of
    // returning an empty text.
    QVERIFY_THROWS_EXCEPTION(WindowManagerError,
                             await(tillView->invokeMethod(created.windowId, CustomerDisplayBus::kUpdate, {})));
}

void TestCustomerDisplayLink::closingTheTillClosesTheCustomerWindow()
{
    auto till = std::make_unique<QMainWindow>();
    std::shared_ptr<WindowManager> view = _hub->attachMain(till.get());
    till->show();
    const WindowController created = await(view->createWindow(CustomerDisplayBus::kWindowArguments, false));
    QPointer<QObject> customer = created.window;
    QTRY_VERIFY(customerWindow() && customerWindow()->isVisible());
    // close() only; the till object still exists at this point. The customer window has to be
    // deleted in answer to the till closing, not as a side effect of the till's destruction.
    till->close();
    QTRY_VERIFY(!customer);
}

void TestCustomerDisplayLink::removedScreenClosesItsWindow()
{
    QMainWindow till;
    std::shared_ptr<WindowManager> view = _hub->attachMain(&till);
    const WindowController created = await(view->createWindow(CustomerDisplayBus::kWindowArguments, true));
    QPointer<QObject> customer = created.window;
    QVERIFY(DisplayChannel::moveWindow(QStringLiteral("screen-1"), true, true));
    QTRY_COMPARE(customerWindow()->screen(), QGuiApplication::screens().at(1));
    // Another screen going away leaves it alone.
    Q_EMIT qGuiApp->screenRemoved(QGuiApplication::screens().at(2));
    QVERIFY(customer);
    Q_EMIT qGuiApp->screenRemoved(QGuiApplication::screens().at(1));
    QTRY_VERIFY(!customer);
}

void TestCustomerDisplayLink::hostRegistersServicesInOrder()
{
    // Declared before the host, so it is destroyed after it and the preferences file stays valid
    // for the host's whole life.
    QTemporaryDir dir;
    AppServices services;
    services.preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("p.ini")));
    PosHost host(std::move(services));
    // Compares whole lists, so a change in the order fails as surely as a missing entry.
    QCOMPARE(host.registeredPlugins(), PosHost::kPluginOrder);
    QCOMPARE(host.mainWindow()->objectName(), DisplayChannel::kMainWindowName);
    // The name is spelled out here, so changing it in the code fails this check even when both
    // ends of the channel change together.
    QCOMPARE(host.displayChannel()->name(), QStringLiteral("quorvel/display"));
    // Asks through the channel, as the till does. This host has no PluggableChannel in between, so
    // all three screens are listed.
    const MethodResult listing = await(host.displayChannel()->call(QStringLiteral("listDisplays")));
    QCOMPARE(listing.value.toList().size(), 3);
}

void TestCustomerDisplayLink::f12OpensOneWindowOnTheSecondScreen()
{
    _startTill();
    // Something in the cart makes the new window open on the cart view; an empty cart would show
    // the idle one.
    _fixture->scope()->cart()->add(line(1, QStringLiteral("矿泉水"), 3.8, 2));
    // The checks further down compare the active window, so the till has to be active before the
    // key is pressed.
    _fixture->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_fixture->window()));
    // Twice while the first open is under way: one window.
    QTest::keyClick(_fixture->window(), Qt::Key_F12);
    QTest::keyClick(_fixture->window(), Qt::Key_F12);
    QTRY_VERIFY(_bus()->hasWindow());
    // Waits for the opening to finish before counting windows, since a second one would otherwise
    // turn up too late to be noticed. The count of 2 is the till plus one customer window.
    QTRY_VERIFY(!_display()->isOpening());
    QCOMPARE(_hub->windowIds().size(), 2);
    QCOMPARE(VornToast::current(_home())->message(), QStringLiteral("顾客副屏已投放到第二块显示器"));
    // Opening also stores the screen it chose, which later openings prefer while that screen is
    // usable.
    QCOMPARE(_fixture->scope()->customerDisplay()->layoutPrefs()->customerDisplayId(),
             std::optional<QString>(QStringLiteral("screen-1")));
    _clock->advance(CustomerDisplayBus::kShowDelay);
    QTRY_VERIFY(customerWindow()->isVisible());
    QTRY_COMPARE(customerWindow()->geometry(), kScreens.at(1));
    QTRY_VERIFY(customerScreen() && customerScreen()->view() == CustomerDisplayScreen::View::cart);
    // The till keeps the keyboard: a scan typed now lands in the till.
    QTRY_COMPARE(QApplication::activeWindow(), _fixture->window());
    // Gives a late activation time to arrive, then checks again. The poll above could have passed
    // before the new window took the focus.
    testing::settle();
    QCOMPARE(QApplication::activeWindow(), _fixture->window());

    // A third F12 once it is open says so and opens nothing more.
    QTest::keyClick(_fixture->window(), Qt::Key_F12);
    QTRY_COMPARE(VornToast::current(_home())->message(), QStringLiteral("顾客副屏已打开"));
    QCOMPARE(_hub->windowIds().size(), 2);
}

void TestCustomerDisplayLink::framesFollowTheCartWithNetAmounts()
{
    _startTill();
    _openCustomerWindow();
    PosCart *cart = _fixture->scope()->cart();
    cart->add(line(1, QStringLiteral("矿泉水"), 3.8, 2));
    cart->add(line(2, QStringLiteral("面包"), 10, 1));
    // Lines are addressed by their merge key, not by position. The bread line becomes 10 - 2.5 =
    // 7.50 and the total 3.8 × 2 + 7.50 = 15.10.
    cart->setLineDiscount(cart->lines().at(1).mergeKey(), 2.5);
    QTRY_COMPARE(customerScreen()->items()->rowCount(), 2);
    const QModelIndex bread = customerScreen()->items()->index(1, 0);
    // In this model Qt::UserRole + 1 holds the amount text, Qt::UserRole the quantity text and the
    // display role the name. The amount is polled because two rows can already be there before the
    // discount's frame arrives.
    QTRY_COMPARE(bread.data(Qt::UserRole + 1).toString(), QStringLiteral("¥7.50"));
    QCOMPARE(customerScreen()->items()->index(0, 0).data(Qt::UserRole).toString(), QStringLiteral("x 2"));
    QCOMPARE(customerWindow()->findChild<QLabel *>(QStringLiteral("customerDisplayTotal"))->text(),
             QStringLiteral("¥") + QStringLiteral("15.10"));
    cart->clear();
    // Emptying the cart is enough to bring the idle view back; no separate call is made.
    QTRY_COMPARE(customerScreen()->view(), CustomerDisplayScreen::View::idle);
}

void TestCustomerDisplayLink::discountedCartShowsItsFrame()
{
    _startTill();
    _openCustomerWindow();
    PosCart *cart = _fixture->scope()->cart();
    cart->add(line(1, QStringLiteral("矿泉水"), 3.8, 2));
    cart->add(line(2, QStringLiteral("面包"), 10, 1, 2.5));
    cart->applyCustomer(5, QStringLiteral("孙丽"), 0, 10);
    cart->applyCoupon(QStringLiteral("SAVE3"), 4, 3);
    cart->setRoundOff(0.59);

    const CustomerDisplayFrame frame = _display()->buildFrame();
    QCOMPARE(frame.totals, cart->totals());
    QCOMPARE(frame.totals.memberDiscountAmount, 1.51);
    QCOMPARE(frame.total(), 10.0);
    // A line's amount carries only the discount of that line. Member discount, coupon and rounding
    // lower the total alone, so the lines add up to 15.10 beside a total of 10.00.
    QCOMPARE(frame.lines,
             (QList<CustomerDisplayFrame::Line>{{QStringLiteral("矿泉水"), 2, 7.6}, {QStringLiteral("面包"), 1, 7.5}}));
    // The frame the till pushed on the last change is the one it builds, and the customer sees it.
    QCOMPARE(_bus()->lastFrame(), std::optional<CustomerDisplayFrame>(frame));
    auto *total = customerWindow()->findChild<QLabel *>(QStringLiteral("customerDisplayTotal"));
    // Each cart change above can bring a frame of its own. Waiting for the final total makes sure
    // the last one has arrived before the rows are read.
    QTRY_COMPARE(total->text(), QStringLiteral("¥10.00"));
    QAbstractItemModel *items = customerScreen()->items();
    QCOMPARE(items->rowCount(), int(frame.lines.size()));
    for (int i = 0; i < items->rowCount(); ++i) {
        const QModelIndex row = items->index(i, 0);
        QCOMPARE(row.data().toString(), frame.lines.at(i).name);
        QCOMPARE(row.data(Qt::UserRole).toString(),
                 QStringLiteral("x ") + CustomerDisplayText::fmtQty(frame.lines.at(i).quantity));
        QCOMPARE(row.data(Qt::UserRole + 1).toString(), CustomerDisplayText::money(frame.lines.at(i).amount));
    }
}

// The expected texts are compared byte for byte, so the order of the keys and the ".0" on whole
// numbers count as well.
void TestCustomerDisplayLink::frameTravelsUnderItsWireKeys_data()
{
    QTest::addColumn<CustomerDisplayFrame>("frame");
    QTest::addColumn<QByteArray>("wire");
    // No status is set on this frame or the idle one below. It follows from the lines: with lines
    // the frame says "shopping", without them "idle".
    CustomerDisplayFrame shopping;
    shopping.shopName = QStringLiteral("一号店");
    shopping.lines = {{QStringLiteral("矿泉水"), 2, 7.6}};
    shopping.totals.payable = 7.6;
    shopping.idle = {{QStringLiteral("https://a/1.jpg")}, QStringLiteral("欢迎"), 8};
    QTest::newRow("shopping") << shopping
                              << QByteArray(R"({"status":"shopping","shop_name":"一号店","total":7.6,)"
                                            R"("ad_images":["https://a/1.jpg"],"welcome":"欢迎","ad_interval":8,)"
                                            R"("items":[{"name":"矿泉水","qty":2.0,"amount":7.6}]})");
    // Leaves the idle settings untouched, which shows their defaults: no images, an empty welcome
    // and an interval of 6.
    CustomerDisplayFrame idle;
    idle.totals.payable = 0;
    QTest::newRow("idle") << idle
                          << QByteArray(R"({"status":"idle","shop_name":"","total":0.0,"ad_images":[],"welcome":"",)"
                                        R"("ad_interval":6,"items":[]})");
    // A paid frame carries neither shop name nor idle settings. Its "items" list is still written,
    // though empty, while "change" appears only when an amount for it was given, as in the next
    // row.
    QTest::newRow("paid") << CustomerDisplayFrame::ofPaid(12.5)
                          << QByteArray(R"({"status":"paid","total":12.5,"items":[]})");
    QTest::newRow("paid with change") << CustomerDisplayFrame::ofPaid(37.5, 62.5)
                                      << QByteArray(R"({"status":"paid","total":37.5,"change":62.5,"items":[]})");
}

void TestCustomerDisplayLink::frameTravelsUnderItsWireKeys()
{
    QFETCH(CustomerDisplayFrame, frame);
    QFETCH(QByteArray, wire);
    QCOMPARE(vjson::dump(CustomerDisplayBus::toJson(frame)), wire);
}

void TestCustomerDisplayLink::frameIsKeptWhileNoWindowIsOpen()
{
    _startTill();
    QVERIFY(!_bus()->hasWindow());
    _fixture->scope()->cart()->add(line(1, QStringLiteral("矿泉水"), 3.8, 3));
    QVERIFY(_bus()->lastFrame());
    QCOMPARE(_bus()->lastFrame()->status(), CustomerDisplayFrame::Status::shopping);
    // The cart is not touched after this point, so the row that shows up can only come from the
    // sale already under way.
    _openCustomerWindow();
    QTRY_COMPARE(customerScreen()->items()->rowCount(), 1);
    QCOMPARE(customerScreen()->items()->index(0, 0).data(Qt::UserRole).toString(), QStringLiteral("x 3"));
}

void TestCustomerDisplayLink::paidScreenHoldsForTheLatestSale()
{
    _startTill();
    _openCustomerWindow();
    _display()->showPaid(12.5);
    QTRY_COMPARE(customerScreen()->view(), CustomerDisplayScreen::View::paid);
    QCOMPARE(customerWindow()->findChild<QLabel *>(QStringLiteral("customerDisplayPaidAmount"))->text(),
             QStringLiteral("¥12.50"));
    // On the manual clock the first sale is paid at 0 s and the second at 3 s. The check after the
    // next step falls at 5 s, past the first sale's end at 4 s, and the idle view is due at 3 + 4
    // = 7 s.
    _clock->advance(3s);
    // A second sale 3 s later: its paid screen stays its full 4 s.
    _display()->showPaid(20);
    QTRY_COMPARE(customerWindow()->findChild<QLabel *>(QStringLiteral("customerDisplayPaidAmount"))->text(),
                 QStringLiteral("¥20.00"));
    _clock->advance(2s);
    // Lets a frame from the first sale's expired hold reach the window, if one was sent, before
    // the view is checked.
    testing::settle();
    QCOMPARE(customerScreen()->view(), CustomerDisplayScreen::View::paid);
    _clock->advance(2s);
    QTRY_COMPARE(customerScreen()->view(), CustomerDisplayScreen::View::idle);
}

void TestCustomerDisplayLink::unpluggedScreenClosesAndReturns()
{
    _startTill();
    _openCustomerWindow();
    QPointer<QWidget> window = customerWindow();
    // Only the listing loses the screen; Qt sends no signal. The closing below is therefore the
    // work of the till's periodic watch.
    _plugs->unplugged = {QStringLiteral("screen-1")};
    _clock->advance(PosHomeDisplay::kWatchPeriod);
    QTRY_VERIFY(!_bus()->hasWindow());
    QTRY_VERIFY(!window);
    QTRY_COMPARE(VornToast::current(_home())->message(), QStringLiteral("顾客副屏已断开，已切回单屏模式"));
    // The till keeps selling.
    _fixture->scope()->cart()->add(line(1, QStringLiteral("矿泉水"), 3.8, 1));
    QCOMPARE(_fixture->scope()->cart()->lines().size(), 1);

    _plugs->unplugged.clear();
    // Nobody presses F12 here: the next turn of the watch finds the screen back and reopens the
    // window by itself.
    _clock->advance(PosHomeDisplay::kWatchPeriod);
    QTRY_VERIFY(_bus()->hasWindow());
    _clock->advance(CustomerDisplayBus::kShowDelay);
    QTRY_VERIFY(customerWindow() && customerWindow()->isVisible());
    QTRY_COMPARE(customerWindow()->geometry(), kScreens.at(1));
    // The one row is the sale added while no window was open.
    QTRY_VERIFY(customerScreen() && customerScreen()->items()->rowCount() == 1);
}

void TestCustomerDisplayLink::windowClosedBehindTheBus()
{
    _startTill();
    _openCustomerWindow();
    // The system closes the placed window for its monitor while the screen list still names that
    // monitor (a flickering output): the till reports it and puts the window back.
    QPointer<QWidget> window = customerWindow();
    // The opposite case to unpluggedScreenClosesAndReturns(): the window is taken away while the
    // listing stays complete, so the watch has to notice the missing window, not a missing screen.
    Q_EMIT qGuiApp->screenRemoved(QGuiApplication::screens().at(1));
    QTRY_VERIFY(!window);
    _clock->advance(PosHomeDisplay::kWatchPeriod);
    QTRY_COMPARE(VornToast::current(_home())->message(), QStringLiteral("顾客副屏已断开，已切回单屏模式"));
    // The turn of the watch that reports the loss does not reopen the window; that takes the next
    // turn.
    QVERIFY(!_bus()->hasWindow());
    _clock->advance(PosHomeDisplay::kWatchPeriod);
    QTRY_VERIFY(_bus()->hasWindow());
    _clock->advance(CustomerDisplayBus::kShowDelay);
    QTRY_VERIFY(customerWindow() && customerWindow()->isVisible());
    QTRY_COMPARE(customerWindow()->geometry(), kScreens.at(1));
    // A deliberate close through the bus, so that the single-screen part starts with no window
    // open.
    await(_bus()->close());
    QTRY_VERIFY(!customerWindow());

    // The cashier closes the preview window of a single screen: no warning, and F12 opens a new one
    // instead of saying one is open.
    _plugs->onlyTill();
    // Answers are button positions counted from 0, so 1 picks the preview button and 0 the cancel
    // button.
    VornMessageBox::answerNext(1);
    _openCustomerWindow();
    customerWindow()->close();
    QTRY_VERIFY(!customerWindow());
    // A warning could only come from a turn of the watch, so one has to pass before its absence
    // means anything.
    _clock->advance(PosHomeDisplay::kWatchPeriod);
    testing::settle();
    QVERIFY(!_bus()->hasWindow());
    const VornToast *shown = VornToast::current(_home());
    // Some other message, or none, may be showing; only the warning about a lost screen is ruled
    // out.
    QVERIFY(!shown || shown->message() != QStringLiteral("顾客副屏已断开，已切回单屏模式"));
    VornMessageBox::answerNext(1);
    _openCustomerWindow();
    QCOMPARE(VornToast::current(_home())->message(), QStringLiteral("顾客副屏已打开，请拖到第二块显示器上"));
}

void TestCustomerDisplayLink::singleScreenAsksAndPreviewsAsANormalWindow()
{
    _startTill();
    _plugs->onlyTill();
    // The saved id names a screen that is listed, but it is the till's own. It must not count as a
    // second screen, so the question still comes.
    _fixture->scope()->customerDisplay()->layoutPrefs()->saveCustomerDisplayId(QStringLiteral("screen-0"));
    VornMessageBox::answerNext(0);
    await(_display()->openCustomerDisplay());
    QVERIFY(!_bus()->hasWindow());
    QCOMPARE(VornMessageBox::scriptedAsks().last().title, QStringLiteral("未检测到第二块显示器"));
    QCOMPARE(VornMessageBox::scriptedAsks().last().buttons,
             (QStringList{QStringLiteral("取消"), QStringLiteral("仍然预览")}));

    VornMessageBox::answerNext(1);
    await(_display()->openCustomerDisplay());
    QVERIFY(_bus()->hasWindow());
    QCOMPARE(VornToast::current(_home())->message(), QStringLiteral("顾客副屏已打开，请拖到第二块显示器上"));
    _clock->advance(CustomerDisplayBus::kShowDelay);
    QTRY_VERIFY(customerWindow() && customerWindow()->isVisible());
    // A normal window: framed, not on top, not covering the till's screen.
    QVERIFY(!customerWindow()->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!customerWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(customerWindow()->geometry() != kScreens.at(0));
}

void TestCustomerDisplayLink::savedScreenOfTheTillIsNotUsed()
{
    _startTill();
    PosCustomerDisplayServices *display = _fixture->scope()->customerDisplay();
    // Monitors re-plugged: the saved id now names the till's screen; the second screen is used.
    display->layoutPrefs()->saveCustomerDisplayId(QStringLiteral("screen-0"));
    _openCustomerWindow();
    QTRY_COMPARE(customerWindow()->geometry(), kScreens.at(1));
    QCOMPARE(display->layoutPrefs()->customerDisplayId(), std::optional<QString>(QStringLiteral("screen-1")));
    // The window has to be closed between the cases, since opening while one is up only reports
    // that it is already open.
    await(_bus()->close());
    // A saved id no longer listed falls back to the first other screen.
    display->layoutPrefs()->saveCustomerDisplayId(QStringLiteral("screen-7"));
    _openCustomerWindow();
    QCOMPARE(display->layoutPrefs()->customerDisplayId(), std::optional<QString>(QStringLiteral("screen-1")));
    await(_bus()->close());
    // A usable saved id wins over the first other screen: the window goes to screen-2 although
    // screen-1 is free.
    display->layoutPrefs()->saveCustomerDisplayId(QStringLiteral("screen-2"));
    _openCustomerWindow();
    QTRY_COMPARE(customerWindow()->geometry(), kScreens.at(2));
}

void TestCustomerDisplayLink::badFramesLeaveTheTillSelling()
{
    _startTill();
    _openCustomerWindow();
    const QString id = *_bus()->windowId();
    // Sends raw text through the window layer. Going through the bus would encode a frame, and
    // malformed text could not be produced that way.
    auto view = _hub->viewFor(DesktopWindowManager::kMainWindowId);
    // In turn: broken JSON, a list and a plain string where an object is expected, a total of the
    // wrong type, and an items list whose entries are wrong in different ways.
    for (const QString &bad : {QStringLiteral("{not json"), QStringLiteral("[1,2]"), QStringLiteral("\"paid\""),
                               QStringLiteral(R"({"status":"paid","total":"x"})"),
                               QStringLiteral(R"({"status":"shopping","items":[1,{"qty":"a"},{"name":null}]})")}) {
        await(view->invokeMethod(id, CustomerDisplayBus::kUpdate, bad));
    }
    QTRY_COMPARE(customerScreen()->view(), CustomerDisplayScreen::View::cart);
    // The last text held three items. The bare number is dropped, while the two objects stay as
    // rows even though their fields are unusable.
    QCOMPARE(customerScreen()->items()->rowCount(), 2);
    CustomerDisplayFrame big;
    // Matches the lines built below: 10000 × 100.
    big.totals.payable = 1e6;
    for (int i = 0; i < 10000; ++i)
        big.lines << CustomerDisplayFrame::Line{QStringLiteral("货品"), 1, 100};
    await(_bus()->push(big));
    QTRY_COMPARE(customerScreen()->items()->rowCount(), 10000);
    // Each frame replaces the whole list, so a single cart change brings the window from 10000
    // rows down to 1.
    _fixture->scope()->cart()->add(line(1, QStringLiteral("矿泉水"), 3.8, 1));
    QTRY_COMPARE(customerScreen()->items()->rowCount(), 1);
}

// Written out by hand because the offscreen platform reads its screen layout while QApplication is
// being constructed, so the file and the environment variable have to be ready before that.
int main(int argc, char *argv[])
{
    // Several screens from the offscreen platform, written before the application starts.
    QString config = QStringLiteral(R"({"screens":[)");
    for (qsizetype i = 0; i < kScreens.size(); ++i) {
        const QRect r = kScreens.at(i);
        // Each arg() fills the lowest-numbered marker left, so the calls have to follow the order
        // of the markers. The first is a comma for every entry but the first. A dpr of 1 keeps
        // window geometry directly comparable with kScreens.
        config += QStringLiteral(R"(%1{"name":"screen%2","x":%3,"y":%4,"width":%5,"height":%6,)"
                                 R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1})")
                      .arg(i ? QStringLiteral(",") : QString())
                      .arg(i)
                      .arg(r.x())
                      .arg(r.y())
                      .arg(r.width())
                      .arg(r.height());
    }
    config += QStringLiteral("]}");
    // The process id in the name keeps test runs going on at the same time from overwriting each
    // other's layout.
    const QString path =
        QDir::temp().filePath(QStringLiteral("vorn_screens_%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return 2;
    // Closed now so that buffered text is on disk before the platform opens the file.
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + path.toUtf8());
    int status = 0;
    {
        // The inner block destroys the application before the layout file is removed.
        QApplication app(argc, argv);
        TestCustomerDisplayLink test;
        status = QTest::qExec(&test, argc, argv);
    }
    QFile::remove(path);
    return status;
}

#include "tst_customer_display_link.moc"
