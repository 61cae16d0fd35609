/*
 * Runs the sale screen's product panel against a scripted HTTP server and checks what the cashier
 * sees, what lands in the cart and which requests go out. init() builds a fresh server, app scope,
 * manual clock and empty window before each test row. makePanel() then creates the panel, waits
 * for its first load and clears the request log, so later counts cover only what the test itself
 * caused. Key presses go in as real events while the manual clock supplies the time between them,
 * so scanning, slow typing and delays are exact. Network answers still arrive through the event
 * loop, which is why checks on them wait with QTRY_ macros or await().
 */
#include "core/api/vorn_api_client.h"
#include "core/catalogue/vorn_catalogue_copy.h"
#include "core/sale/scan_feedback.h"
#include "core/util/clock.h"
#include "platform/credential_store.h"
#include "platform/image_loader.h"
#include "platform/preferences.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/screens/sale/product_panel.h"
#include "pos/screens/sale/variant_picker_dialog.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_scan_intake.h"
#include "ui/components/vorn_debouncer.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_theme.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

// Lets the payCodeScanned argument recorded by QSignalSpy be read back with value<PayCodeInfo>().
// The macro has to stay at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(PayCodeInfo)

namespace {

// Wraps items, which are already JSON objects joined by commas, in the server's data envelope. An
// empty argument gives {"data":[]}, a valid answer with no products.
QByteArray list(const QByteArray &items)
{
    return "{\"data\":[" + items + "]}";
}

// Stands first in most product lists here, so row 0 is id 42 in those tests. Its price and stock
// are JSON numbers, and its image path is compared with the cart line's later.
const QByteArray kCola = R"({"id":42,"name":"可乐","product_code":"P42","barcode":"6901234567892","unit":"瓶",
  "retail_price":2.5,"instock":20,"image_url":"/api/thumbs/42.svg"})";
// Price and stock are text here, so this row also covers numbers sent as strings. It has neither
// product_code nor barcode, which gives the table its dash cell, and its stock of 0 drives the
// out-of-stock tests.
const QByteArray kEmptyShelf = R"({"id":43,"name":"雪碧","unit":"瓶","retail_price":"3","instock":"0"})";
const QByteArray kTea = R"({"id":45,"name":"绿茶","barcode":"6901234567908","unit":"瓶","retail_price":3,"instock":5})";
// Only the red variant has a price of its own, 69 against the product's 59. A cart line at 69
// therefore proves that the variant's price was used.
const QByteArray kShirt = R"({"id":7,"name":"T恤","retail_price":59,"instock":8,"variants":[
  {"id":71,"color":"红","size":"M","retail_price":69},{"id":72,"color":"蓝","size":"M"}]})";

// Returns the search parameter fully decoded, so Chinese text that travels percent-encoded
// compares equal to the typed text. It is empty when the request has no such parameter.
QString searchOf(const ReceivedRequest &r)
{
    return QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded);
}

} // namespace

// Every slot with a _data partner runs once per row, with init() and cleanup() around each row, so
// rows share no cart, log or panel.
class TestProductPanel final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void loadsAndShowsCards();
    void typingSearchesOnceAfterTheDelay();
    void slowOlderAnswerNeverWins();
    void scanBurstAddsOnce_data();
    void scanBurstAddsOnce();
    void enterOnTypedCode_data();
    void enterOnTypedCode();
    void arrowsAndEnterPickFromTheResults_data();
    void arrowsAndEnterPickFromTheResults();
    void scannedOutOfStockIsAddedWithAWarning();
    void payCodesAreNeverLookedUp_data();
    void payCodesAreNeverLookedUp();
    void scanFailureMessages_data();
    void scanFailureMessages();
    void outOfStockTapWarns_data();
    void outOfStockTapWarns();
    void combosAndCategories();
    void variantProductGoesThroughThePicker();
    void failedLoadShowsRetry();
    void answersFromTheCopyWhileTheServerIsDown();
    void variantPickerMarksTheCopysStock_data();
    void variantPickerMarksTheCopysStock();
    void thumbnailsRepaintOnArrival();
    void focusComesBack();

private:
    void makePanel();
    void typeSlowly(const QString &text);
    void scan(const QString &code, int gapMs = 10);
    QString toast() const;
    bool tapProduct(int row);

    // Shared by all test rows and removed with the test object. init() puts a running number in
    // the file names, so no row reads what an earlier one stored.
    QTemporaryDir _dir;
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<AppScope> _scope;
    std::unique_ptr<QWidget> _window;
    std::unique_ptr<VornManualClock> _clock;
    // Owned by _window, which is its parent; this pointer is only valid between makePanel() and
    // cleanup().
    ProductPanel *_panel = nullptr;
    // The body served for GET /products, whatever the search or category. The handler reads it at
    // the time of the request, so a test sets it before makePanel() to shape the first load, or
    // afterwards to shape later ones.
    QByteArray _products;
    // While true, init()'s handler answers 503 on every route, which plays a server outage in the
    // middle of a test.
    bool _down = false;
};

void TestProductPanel::initTestCase()
{
    // Points the standard paths at Qt's test locations, so a run does not touch the settings or
    // data of the user who starts it.
    QStandardPaths::setTestModeEnabled(true);
    VornTheme::install(VornTheme::light());
}

void TestProductPanel::init()
{
    // Counts test rows rather than test functions, because init() runs again for each data row.
    static int n = 0;
    ++n;
    _server = std::make_unique<ScriptedServer>();
    _products = list(kCola + "," + kEmptyShelf);
    _down = false;
    // Captures this rather than copies, so changes to _products and _down take effect on the next
    // request without installing a new handler.
    _server->setHandler([this](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        if (_down)
            return ScriptedReply::json(503, R"({"message":"维护中"})");
        if (r.method == "GET" && r.route == "/pos/customers")
            return ScriptedReply::json(200, R"({"data":[]})");
        if (r.method == "GET" && r.route == "/products")
            return ScriptedReply::json(200, _products);
        // The second id is text on purpose: the chip must still be named categoryChip_2 and the
        // reload must ask for category_id=2.
        if (r.method == "GET" && r.route == "/categories")
            return ScriptedReply::json(200, R"({"data":[{"id":1,"name":"饮料"},{"id":"2","name":"日用"}]})");
        // Three entries, of which two are usable: the first gives no sellable count, the second
        // has 0, and the bare string has to be dropped.
        if (r.method == "GET" && r.route == "/product-combos")
            return ScriptedReply::json(
                200, R"({"data":{"items":[{"id":5,"name":"早餐套餐","combo_price":10,"original_price":12.5},
                     {"id":6,"name":"缺料套餐","combo_price":8,"sellable":0},"junk"]}})");
        // By default no code matches. Tests that need a match set their own answer for this route
        // with on().
        if (r.method == "POST" && r.route == "/products/by-code")
            return ScriptedReply::json(200, R"({"data":{"matched":false}})");
        return std::nullopt;
    });
    auto api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Keeps the waits between retries tiny, so tests with failing answers do not spend real time
    // on them.
    api->setRetryBaseDelay(2ms);
    _scope = std::make_unique<AppScope>(std::make_unique<Preferences>(_dir.filePath(QStringLiteral("p%1.ini").arg(n))),
                                        std::make_unique<MemoryCredentialStore>(), std::move(api));
    _scope->setOfflineQueuePath(_dir.filePath(QStringLiteral("q%1.db").arg(n)));
    _scope->setImageCachePath(_dir.filePath(QStringLiteral("images%1").arg(n)));
    _clock = std::make_unique<VornManualClock>();
    // Replaces the shared instance with one that holds a plain pointer to _clock. cleanup() must
    // therefore take this instance away before it destroys the clock.
    ScanFeedback::setInstanceForTest(std::make_unique<ScanFeedback>(_clock.get()));
    _window = std::make_unique<QWidget>();
    _window->resize(1000, 720);
    new QVBoxLayout(_window.get());
    _window->layout()->setContentsMargins(0, 0, 0, 0);
}

// The order matters: the window goes first because its panel uses the scope and the clock, then
// the scope, then the ScanFeedback instance that points to the clock, and only then the clock. The
// server goes last, after its clients.
void TestProductPanel::cleanup()
{
    _window.reset();
    _panel = nullptr;
    _scope.reset();
    ScanFeedback::setInstanceForTest(nullptr);
    _clock.reset();
    _server.reset();
}

// Call it once per test, after setting _products or any route the first load needs. On return the
// panel is loaded, the search field has been given the focus and the server's log is empty.
void TestProductPanel::makePanel()
{
    // The home screen's own picker, over the panel.
    _panel = new ProductPanel(
        PosHome::productPanelParts(_scope.get()),
        [this](ProductRow product, std::optional<QDateTime> stockAsOf) {
            return VariantPickerDialog::ask(_panel, product, std::move(stockAsOf));
        },
        _window.get());
    // Set before the window is shown, so the panel's delays run on the manual clock and pass only
    // when a test advances it.
    _panel->setClock(_clock.get());
    _window->layout()->addWidget(_panel);
    _window->show();
    _window->activateWindow();
    // Focus checks need an active window. A desktop that refuses activation only gives a warning
    // here, so a later hasFocus() failure may have its cause in this step.
    if (!QTest::qWaitForWindowActive(_window.get()))
        qWarning("window not active");
    QTRY_VERIFY_WITH_TIMEOUT(!_panel->loading(), 5000);
    _panel->searchField()->setFocus();
    // Drops the requests of the first load. Without this, checks such as "no GET /products" or
    // "exactly one" would count the panel's own start.
    _server->clearLog();
}

// A real key press and release for one character, Chinese included.
static void typeKey(QWidget *field, QChar c)
{
    // Chinese characters have no key code, so the key is Key_unknown and the field takes the
    // character from the event's text.
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Types at 150 ms per character, the pace of a person. That is shorter than the search delay, so
// each key restarts the wait and no search goes out between characters.
void TestProductPanel::typeSlowly(const QString &text)
{
    for (const QChar c : text) {
        _clock->advance(150ms);
        typeKey(_panel->searchField(), c);
    }
}

// Plays a barcode scanner: characters at a fixed short gap, ended by Enter after the same gap. At
// the default 10 ms a 13-digit code and its Enter take 140 ms on the manual clock. The field is
// addressed directly, so the keys reach it wherever the focus is.
void TestProductPanel::scan(const QString &code, int gapMs)
{
    for (const QChar c : code) {
        _clock->advance(std::chrono::milliseconds(gapMs));
        typeKey(_panel->searchField(), c);
    }
    _clock->advance(std::chrono::milliseconds(gapMs));
    QTest::keyClick(_panel->searchField(), Qt::Key_Return);
}

// Returns the text of the toast now showing for the panel, or an empty string when there is none,
// so tests can wait for it to become non-empty.
QString TestProductPanel::toast() const
{
    VornToast *t = VornToast::current(_panel);
    return t ? t->message() : QString();
}

// Clicks the centre of a row's first column in whichever view is in use, cards or table. It
// returns false without clicking when that view is hidden or the row has no area on screen, so
// callers wrap it in QVERIFY.
bool TestProductPanel::tapProduct(int row)
{
    QAbstractItemView *view =
        _panel->tableMode()
            ? static_cast<QAbstractItemView *>(_panel->findChild<QTableView *>(QStringLiteral("productTable")))
            : _panel->findChild<QListView *>(QStringLiteral("productGrid"));
    if (!view || !view->isVisible())
        return false;
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    if (rect.isEmpty())
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

void TestProductPanel::loadsAndShowsCards()
{
    _server->clearLog();
    makePanel();
    QCOMPARE(_panel->products().size(), 2);
    QCOMPARE(_panel->categories().size(), 2);
    QCOMPARE(_panel->combos().size(), 2); // the text entry is dropped
    auto *body = _panel->findChild<QStackedWidget *>(QStringLiteral("productBody"));
    QCOMPARE(body->currentWidget()->objectName(), QStringLiteral("productGrid"));
    QVERIFY(_panel->findChild<QAbstractButton *>(QStringLiteral("categoryChipCombo")));
    QVERIFY(_panel->findChild<QAbstractButton *>(QStringLiteral("categoryChip_2")));
    _panel->findChild<QAbstractButton *>(QStringLiteral("viewToggleTable"))->click();
    QVERIFY(_panel->tableMode());
    QCOMPARE(body->currentWidget()->objectName(), QStringLiteral("productTable"));
    auto *table = _panel->findChild<QTableView *>(QStringLiteral("productTable"));
    // The price 2.5 is shown with two decimals, and the second product, which has no code at all,
    // shows a dash in column 1.
    QCOMPARE(table->model()->index(0, 4).data().toString(), QStringLiteral("¥2.50"));
    QCOMPARE(table->model()->index(1, 1).data().toString(), QStringLiteral("—"));
}

void TestProductPanel::typingSearchesOnceAfterTheDelay()
{
    makePanel();
    typeSlowly(QStringLiteral("abc"));
    // The search waits for the typing to stop, on the panel's clock.
    _clock->advance(VornDebouncer::kDefaultDelay - 1ms);
    testing::settle();
    QCOMPARE(_server->countOf("GET", "/products"), 0);
    _clock->advance(1ms);
    QTRY_COMPARE(_server->countOf("GET", "/products"), 1);
    QCOMPARE(searchOf(_server->requestsTo("GET", "/products").first()), QStringLiteral("abc"));
    // The delay is over and nothing else is waiting to be sent.
    QVERIFY(!_panel->findChild<VornDebouncer *>()->isPending());
    QCOMPARE(_server->countOf("GET", "/products"), 1);
}

// Starts a search whose answer takes 400 ms, then a second one that is answered at once. The late
// answer must be discarded, or the list would show results for text that is no longer in the
// field.
void TestProductPanel::slowOlderAnswerNeverWins()
{
    makePanel();
    _server->setHandler([](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        if (r.route != "/products")
            return std::nullopt;
        const bool old = searchOf(r) == QStringLiteral("old");
        ScriptedReply reply = ScriptedReply::json(
            200, list(old ? R"({"id":1,"name":"旧","instock":1})" : R"({"id":2,"name":"新","instock":1})"));
        reply.delayMs = old ? 400 : 0;
        return reply;
    });
    _panel->searchField()->setText(QStringLiteral("old"));
    auto first = _panel->refresh();
    _panel->searchField()->setText(QStringLiteral("new"));
    await(_panel->refresh());
    QCOMPARE(_panel->products().first().name, QStringLiteral("新"));
    // The older refresh is waited for as well; checking before its answer has arrived would prove
    // nothing.
    await(std::move(first));
    QCOMPARE(_panel->products().size(), 1);
    QCOMPARE(_panel->products().first().name, QStringLiteral("新"));
}

void TestProductPanel::scanBurstAddsOnce_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("price");
    QTest::addColumn<qint64>("variantId");
    // Left open after the product object. Each row adds its own fields and the closing braces.
    const QByteArray match = R"({"data":{"matched":true,"product":)" + kCola;
    QTest::newRow("13 digits") << "6901234567892" << match + "}}"
                               << "瓶" << 2.5 << qint64(0);
    QTest::newRow("8 digits") << "69012345" << match + "}}"
                              << "瓶" << 2.5 << qint64(0);
    // A case of 12 bottles at 2.5 each: the line must carry the case's unit name and the price 2.5
    // × 12 = 30.
    QTest::newRow("case code") << "16901234567899" << match + R"(,"unit_name":"箱","unit_rate":12}})"
                               << "箱" << 30.0 << qint64(0);
    // The variant's id and price are text, and no variant id stands beside the object. The line
    // must still get variant 88 at 3.0, not the product's 2.5.
    QTest::newRow("variant named only inside its object")
        << "6901234567001" << match + R"(,"variant":{"id":"88","color":"红","retail_price":"3"}}})"
        << "瓶" << 3.0 << qint64(88);
}

void TestProductPanel::scanBurstAddsOnce()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, answer);
    makePanel();
    _server->on("POST", "/products/by-code", ScriptedReply::json(200, answer));
    scan(code);
    QTRY_COMPARE(_scope->cart()->lines().size(), 1);
    QCOMPARE(_server->countOf("POST", "/products/by-code"), 1);
    // The whole body is compared, so an extra field in the lookup request fails the test too.
    QCOMPARE(_server->requestsTo("POST", "/products/by-code").first().body,
             QByteArray(R"({"barcode":")") + code.toUtf8() + "\"}");
    const CartLine line = _scope->cart()->lines().first();
    QTEST(line.unitName, "unit");
    QTEST(line.price, "price");
    QTEST(line.variantId, "variantId");
    QCOMPARE(line.imageUrl, std::optional<QString>(QStringLiteral("/api/thumbs/42.svg")));
    QVERIFY(_panel->searchField()->text().isEmpty());
    // No search for the code, neither now nor once the typing delay has passed.
    QTRY_VERIFY(!_panel->findChild<VornDebouncer *>()->isPending());
    for (const ReceivedRequest &r : _server->requestsTo("GET", "/products"))
        QVERIFY2(searchOf(r).size() <= 5, qPrintable(searchOf(r)));
}

void TestProductPanel::enterOnTypedCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<QByteArray>("found"); // what a search for the text lists
    QTest::addColumn<bool>("added");
    QTest::newRow("product code the server matches") << "P42" << true << list(kCola + "," + kEmptyShelf) << true;
    // Two results and no code match: the choice is ambiguous, so Enter adds nothing and leaves the
    // text and the search results for the cashier.
    QTest::newRow("name fragment") << "可" << false << list(kCola + "," + kEmptyShelf) << false;
    // No code match but one result: Enter adds it, here id 45.
    QTest::newRow("name with exactly one result") << "绿" << false << list(kTea) << true;
}

void TestProductPanel::enterOnTypedCode()
{
    QFETCH(QString, text);
    QFETCH(bool, matched);
    QFETCH(QByteArray, found);
    QFETCH(bool, added);
    makePanel();
    if (matched)
        _server->on("POST", "/products/by-code",
                    ScriptedReply::json(200, R"({"data":{"matched":true,"product":)" + kCola + "}}"));
    // Changed only after the first load, so the panel starts with the two default products. The
    // tea can therefore only come from the search for the typed text.
    _products = found;
    typeSlowly(text);
    QTest::keyClick(_panel->searchField(), Qt::Key_Return);
    QTRY_COMPARE(_server->countOf("POST", "/products/by-code"), 1);
    if (added) {
        QTRY_COMPARE(_scope->cart()->lines().size(), 1);
        QCOMPARE(_scope->cart()->lines().first().productId, matched ? 42 : 45);
        QVERIFY(_panel->searchField()->text().isEmpty());
        QVERIFY(_panel->searchField()->hasFocus());
    } else {
        QTRY_VERIFY(_server->countOf("GET", "/products") >= 1);
        QCOMPARE(searchOf(_server->requestsTo("GET", "/products").last()), text);
        QVERIFY(_scope->cart()->isEmpty());
        QCOMPARE(_panel->searchField()->text(), text);
    }
}

void TestProductPanel::arrowsAndEnterPickFromTheResults_data()
{
    QTest::addColumn<bool>("table");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<qint64>("picked"); // 0: nothing
    // The list is cola (42) then tea (45), so the first Down lands on 42, and one more step, Right
    // in the cards or Down in the table, reaches 45.
    const QList<int> downEnter = {Qt::Key_Down, Qt::Key_Return};
    QTest::newRow("cards: Down then Enter") << false << downEnter << qint64(42);
    QTest::newRow("cards: Down, Right, Enter")
        << false << QList<int>{Qt::Key_Down, Qt::Key_Right, Qt::Key_Return} << qint64(45);
    QTest::newRow("table: Down, Down, Enter")
        << true << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << qint64(45);
    QTest::newRow("Up from the top row is back in the text")
        << false << QList<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Return} << qint64(0);
}

void TestProductPanel::arrowsAndEnterPickFromTheResults()
{
    QFETCH(bool, table);
    QFETCH(QList<int>, keys);
    QFETCH(qint64, picked);
    _products = list(kCola + "," + kTea);
    makePanel();
    _panel->setTableMode(table);
    for (const int key : keys)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    if (picked == 0) {
        // The Enter was the empty text's, which picks nothing.
        QVERIFY(_panel->searchField()->hasFocus());
        QVERIFY(_scope->cart()->isEmpty());
        return;
    }
    QTRY_COMPARE(_scope->cart()->lines().size(), 1);
    QCOMPARE(_scope->cart()->lines().first().productId, picked);
    // Ready for the next product.
    QVERIFY(_panel->searchField()->hasFocus());
    QVERIFY(_panel->searchField()->text().isEmpty());
}

void TestProductPanel::scannedOutOfStockIsAddedWithAWarning()
{
    makePanel();
    _server->on("POST", "/products/by-code",
                ScriptedReply::json(200, R"({"data":{"matched":true,"product":)" + kEmptyShelf + "}}"));
    // The product has stock 0. A tap on it would be refused, as outOfStockTapWarns() checks, but a
    // scan adds it.
    scan(QStringLiteral("6901234567915"));
    // The goods are in the cashier's hand: added, and the cashier is told.
    QTRY_COMPARE(_scope->cart()->lines().size(), 1);
    QCOMPARE(_scope->cart()->lines().first().productId, 43);
    QTRY_COMPARE(toast(), PosScanIntake::outOfStock(QStringLiteral("雪碧")));
}

void TestProductPanel::payCodesAreNeverLookedUp_data()
{
    QTest::addColumn<bool>("scanned");
    QTest::newRow("scanned") << true;
    QTest::newRow("typed") << false;
}

void TestProductPanel::payCodesAreNeverLookedUp()
{
    QFETCH(bool, scanned);
    makePanel();
    QSignalSpy spy(_panel, &ProductPanel::payCodeScanned);
    const QString code = QStringLiteral("134567890123456789");
    if (scanned) {
        // Eighteen digits at 60 ms, slower than the other scans, so a pay code must be recognised
        // at this pace as well as when typed at 150 ms.
        scan(code, 60);
    } else {
        typeSlowly(code);
        QTest::keyClick(_panel->searchField(), Qt::Key_Return);
    }
    // Checked without waiting: the signal must be out by the time the Enter key has been handled,
    // with no server answer needed.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(int(spy.first().first().value<PayCodeInfo>().kind), int(PayCodeKind::wechat));
    QVERIFY(_panel->searchField()->text().isEmpty());
    QTRY_VERIFY(!_panel->findChild<VornDebouncer *>()->isPending());
    QCOMPARE(_server->countOf("POST", "/products/by-code"), 0);
    // Searches for a short prefix are let through, but none may contain the first six digits,
    // 134567.
    for (const ReceivedRequest &r : _server->requestsTo("GET", "/products"))
        QVERIFY2(!searchOf(r).contains(code.left(6)), qPrintable(searchOf(r)));
}

void TestProductPanel::scanFailureMessages_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("no match") << 200 << QByteArray(R"({"data":{"matched":false}})")
                              << QStringLiteral("未找到条码 6900000000001 对应的商品");
    // A successful status with data of the wrong shape counts as no match, not as a server
    // failure.
    QTest::newRow("answer not an object")
        << 200 << QByteArray(R"({"data":"nope"})") << QStringLiteral("未找到条码 6900000000001 对应的商品");
    QTest::newRow("server failure") << 503 << QByteArray("{}") << QStringLiteral("服务暂时不可用，请稍后重试");
}

void TestProductPanel::scanFailureMessages()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    makePanel();
    _server->on("POST", "/products/by-code", ScriptedReply::json(status, body));
    scan(QStringLiteral("6900000000001"));
    QTRY_VERIFY(!toast().isEmpty());
    QTEST(toast(), "message");
    QVERIFY(_scope->cart()->isEmpty());
    QVERIFY(_panel->searchField()->text().isEmpty());
}

void TestProductPanel::outOfStockTapWarns_data()
{
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<bool>("table");
    QTest::addColumn<QString>("warning"); // empty: added
    QTest::newRow("card") << kEmptyShelf << false << QStringLiteral("「雪碧」库存不足，请先入库或改从其他仓库出货");
    // The table's warning is shorter than the card's: it does not mention shipping from another
    // warehouse.
    QTest::newRow("table row") << kEmptyShelf << true << QStringLiteral("「雪碧」库存不足，请先入库");
    // 0.00003 + 0.00001 = 0.00004 still counts as no stock, while the next row's 0.00006 + 0.00004
    // = 0.0001 can be sold, so the limit lies between the two. The text entry in the list is
    // skipped, and a quantity given as text is added.
    QTest::newRow("stock list summing to 0.00004")
        << QByteArray(R"({"id":9,"name":"针","stock":[{"quantity":0.00003},{"quantity":"0.00001"},"x"]})") << false
        << QStringLiteral("「针」库存不足，请先入库或改从其他仓库出货");
    QTest::newRow("stock list summing to 0.0001")
        << QByteArray(R"({"id":9,"name":"针","stock":[{"quantity":0.00006},{"quantity":0.00004}]})") << false
        << QString();
    // Stock " 2 " has spaces around it and the id is text; both must be read as numbers for the
    // tap to add product 9.
    QTest::newRow("textual numbers") << QByteArray(R"({"id":"9","name":"针","instock":" 2 ","retail_price":"1.5"})")
                                     << true << QString();
}

void TestProductPanel::outOfStockTapWarns()
{
    QFETCH(QByteArray, product);
    QFETCH(bool, table);
    QFETCH(QString, warning);
    _products = list(product);
    makePanel();
    _panel->setTableMode(table);
    QVERIFY(tapProduct(0));
    if (warning.isEmpty()) {
        QTRY_COMPARE(_scope->cart()->lines().size(), 1);
        QCOMPARE(_scope->cart()->lines().first().productId, 9);
    } else {
        QTRY_COMPARE(toast(), warning);
        QVERIFY(_scope->cart()->isEmpty());
    }
}

void TestProductPanel::combosAndCategories()
{
    makePanel();
    auto *body = _panel->findChild<QStackedWidget *>(QStringLiteral("productBody"));
    QTest::mouseClick(_panel->findChild<QAbstractButton *>(QStringLiteral("categoryChipCombo")), Qt::LeftButton);
    QTRY_VERIFY(_panel->comboMode());
    QCOMPARE(body->currentWidget()->objectName(), QStringLiteral("comboGrid"));
    QCOMPARE(_server->countOf("GET", "/products"), 0); // no reload for combos
    // The answer gave no sellable count for this combo. It then counts as 999, unlike an explicit
    // 0, which blocks the tap below.
    QCOMPARE(_panel->combos().first().sellable, 999);

    auto *grid = _panel->findChild<QListView *>(QStringLiteral("comboGrid"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    QTRY_COMPARE(_scope->cart()->lines().size(), 1);
    const CartLine line = _scope->cart()->lines().first();
    QCOMPARE(line.comboId, 5);
    QCOMPARE(line.unitName, QStringLiteral("份"));
    // The combo's own price of 10 is charged, not the original price of 12.5.
    QCOMPARE(line.price, 10.0);
    QCOMPARE(toast(), QStringLiteral("已加入套餐：早餐套餐"));
    // The combo without stock cannot be tapped.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
    // Still the one line from the first tap. The quantity is not looked at here.
    QCOMPARE(_scope->cart()->lines().size(), 1);

    QTest::mouseClick(_panel->findChild<QAbstractButton *>(QStringLiteral("categoryChip_2")), Qt::LeftButton);
    QTRY_COMPARE(_server->countOf("GET", "/products"), 1);
    QVERIFY(QString::fromUtf8(_server->requestsTo("GET", "/products").first().query)
                .contains(QLatin1String("category_id=2")));
    QTRY_VERIFY(!_panel->loading());
    QVERIFY(!_panel->comboMode());
    QCOMPARE(body->currentWidget()->objectName(), QStringLiteral("productGrid"));
    QStringList checked;
    QTRY_VERIFY(_panel->findChild<QAbstractButton *>(QStringLiteral("categoryChip_2")));
    // Collects the chips that are checked, not hidden and still have a parent. The same name can
    // turn up more than once, so duplicates are removed before the comparison.
    for (QAbstractButton *b : _panel->findChildren<QAbstractButton *>()) {
        if (b->objectName().startsWith(QLatin1String("categoryChip")) && b->isChecked() && !b->isHidden() &&
            b->parent())
            checked << b->objectName();
    }
    checked.removeDuplicates();
    QVERIFY2(checked.contains(QStringLiteral("categoryChip_2")), qPrintable(checked.join(QLatin1Char(','))));
    QVERIFY(!checked.contains(QStringLiteral("categoryChipAll")) &&
            !checked.contains(QStringLiteral("categoryChipCombo")));
}

void TestProductPanel::variantProductGoesThroughThePicker()
{
    _products = list(kShirt);
    makePanel();
    // Three rounds: the first and third confirm the red shirt, the second cancels. The cart must
    // end with one line of quantity 2, which shows both that a cancel adds nothing and that the
    // same variant joins its existing line.
    for (int pick = 0; pick < 3; ++pick) {
        QVERIFY(tapProduct(0));
        VariantPickerDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = _window->findChild<VariantPickerDialog *>()) && dialog->isVisible());
        if (pick == 1) {
            // Cancelled: nothing added.
            dialog->reject();
        } else {
            // Only the colour is chosen. Red comes in size M alone, and the line's label "红 / M"
            // shows that the size was settled without a click.
            dialog->pickColor(QStringLiteral("红"));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("variantConfirm")), Qt::LeftButton);
        }
        QTRY_VERIFY(!_window->findChild<VariantPickerDialog *>() ||
                    !_window->findChild<VariantPickerDialog *>()->isVisible());
        // Waits until the dialog object is gone, not just hidden. Otherwise findChild() in the
        // next round could return the old dialog.
        QTRY_VERIFY(!_window->findChild<VariantPickerDialog *>());
    }
    QCOMPARE(_scope->cart()->lines().size(), 1);
    const CartLine line = _scope->cart()->lines().first();
    QCOMPARE(line.quantity, 2.0);
    QCOMPARE(line.variantId, 71);
    QCOMPARE(line.price, 69.0);
    QCOMPARE(line.variantLabel, std::optional<QString>(QStringLiteral("红 / M")));
}

void TestProductPanel::failedLoadShowsRetry()
{
    makePanel();
    // Fails every route, not just the product list, so nothing the refresh asks for can succeed.
    _server->setHandler(
        [](const ReceivedRequest &) { return std::optional<ScriptedReply>(ScriptedReply::json(500, "{}")); });
    await(_panel->refresh());
    QCOMPARE(_panel->errorMessage(), std::optional<QString>(QStringLiteral("服务暂时不可用，请稍后重试")));
    auto *body = _panel->findChild<QStackedWidget *>(QStringLiteral("productBody"));
    QCOMPARE(body->currentWidget()->objectName(), QStringLiteral("productMessage"));
    QVERIFY(body->currentWidget()->findChild<QWidget *>(QStringLiteral("productErrorState")));
    _products = list("");
    // The server recovers but has no products, so the message page must switch from the error
    // state to the empty state.
    _server->setHandler(
        [this](const ReceivedRequest &) { return std::optional<ScriptedReply>(ScriptedReply::json(200, _products)); });
    QPushButton *retry = nullptr;
    for (QPushButton *b : body->currentWidget()->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("重试"))
            retry = b;
    QVERIFY(retry);
    retry->click();
    QTRY_VERIFY(!_panel->loading());
    QVERIFY(!_panel->errorMessage());
    QTRY_VERIFY(body->currentWidget()->findChild<QWidget *>(QStringLiteral("productEmptyState")));
}

void TestProductPanel::answersFromTheCopyWhileTheServerIsDown()
{
    _products = list(kCola + "," + kShirt);
    makePanel();
    // Fills the local copy while the server still answers. It has to come before _down is set, or
    // there would be nothing to fall back on.
    const CatalogueCopyReport report = await(_scope->catalogueCopy()->copyFrom(_scope->api()));
    QVERIFY2(report.ok, qPrintable(report.error));
    const QDateTime copiedAt = *_scope->catalogueCopy()->copiedAt();
    auto *note = _panel->findChild<QLabel *>(QStringLiteral("productOfflineNote"));
    QVERIFY(note && !note->isVisible());

    _down = true;
    _server->clearLog();
    await(_panel->refresh());
    // At once: one request, no retries, then the copy.
    QCOMPARE(_server->requestsTo("GET", "/products").size(), 1);
    QVERIFY(!_panel->errorMessage());
    // The panel must report the time of the copy, not the time of the failed request, since that
    // is how old the stock figures are.
    QCOMPARE(_panel->offlineAsOf(), std::optional<QDateTime>(copiedAt));
    QCOMPARE(_panel->products().size(), 2);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), CatalogueApi::offlineNote(copiedAt));
    QCOMPARE(_panel->findChild<QLabel *>(QStringLiteral("productOfflineStock"))->text(),
             CatalogueApi::stockNote(copiedAt));

    // A scan resolves from the copy.
    scan(QStringLiteral("6901234567892"));
    QTRY_COMPARE(_scope->cart()->lines().size(), 1);
    QCOMPARE(_scope->cart()->lines().first().price, 2.5);
    // A pay code charges nothing offline, and says so.
    QSignalSpy payCodes(_panel, &ProductPanel::payCodeScanned);
    scan(QStringLiteral("134567890123456789"));
    QTRY_COMPARE(toast(), CatalogueApi::kPayCodeOffline);
    QCOMPARE(payCodes.count(), 0);

    // The server answers again: the next load is the server's.
    _down = false;
    // Lets any load still under way finish, so the refresh that follows is the one being checked.
    QTRY_VERIFY(!_panel->loading());
    await(_panel->refresh());
    QVERIFY(!_panel->offlineAsOf());
    QVERIFY(!note->isVisible());
}

void TestProductPanel::variantPickerMarksTheCopysStock_data()
{
    QTest::addColumn<bool>("scanned");
    QTest::addColumn<bool>("down");
    QTest::newRow("tapped, server down") << false << true;
    QTest::newRow("scanned, server down") << true << true;
    QTest::newRow("tapped, server up") << false << false;
}

void TestProductPanel::variantPickerMarksTheCopysStock()
{
    QFETCH(bool, scanned);
    QFETCH(bool, down);
    // The barcode lets the scanned row find the product in the copy, and the two stock figures
    // give the picker's variants something to show.
    _products = list(R"({"id":7,"name":"T恤","barcode":"6900000000007","retail_price":59,"instock":4,"variants":[
      {"id":71,"color":"红","size":"M","retail_price":69,"stock":4},{"id":72,"color":"蓝","size":"M","stock":0}]})");
    makePanel();
    QVERIFY(await(_scope->catalogueCopy()->copyFrom(_scope->api())).ok);
    const QDateTime copiedAt = *_scope->catalogueCopy()->copiedAt();
    _down = down;
    await(_panel->refresh());
    // Confirms the starting state of the row: a panel working from the copy when the server is
    // down, from the server otherwise.
    QCOMPARE(_panel->offlineAsOf().has_value(), down);
    if (scanned)
        scan(QStringLiteral("6900000000007"));
    else
        QVERIFY(tapProduct(0));
    VariantPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = _window->findChild<VariantPickerDialog *>()) && dialog->isVisible());
    // The stock on the chips is the copy's: the dialog says as of when, as the panel does.
    auto *asOf = dialog->findChild<QLabel *>(QStringLiteral("variantStockAsOf"));
    // The note must exist only when the stock comes from the copy. With the server up the label is
    // not created at all, rather than left empty.
    QCOMPARE(asOf != nullptr, down);
    if (asOf)
        QCOMPARE(asOf->text(), CatalogueApi::stockNote(copiedAt));
    dialog->reject();
    QTRY_VERIFY(!_window->findChild<VariantPickerDialog *>());
}

void TestProductPanel::thumbnailsRepaintOnArrival()
{
    const QByteArray svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40"/></svg>)";
    ScriptedReply picture;
    picture.body = svg;
    picture.headers = {{"Content-Type", "image/svg+xml"}};
    // The product's image path starts with /api, while the scripted server names its routes
    // without that prefix.
    _server->on("GET", "/thumbs/42.svg", picture);
    // Answers 200 with something that is no picture, so the failure has to be noticed when the
    // image is decoded.
    _server->on("GET", "/thumbs/bad.svg", ScriptedReply::json(200, "{}"));
    _products = list(kCola + "," + R"({"id":44,"name":"坏图","instock":3,"image_url":"/api/thumbs/bad.svg"})");
    // Counted through the signal because the pictures may be fetched during makePanel(), which
    // clears the server's log at its end.
    int thumbRequests = 0;
    connect(_server.get(), &ScriptedServer::received, this, [&thumbRequests](const ReceivedRequest &r) {
        if (r.route == "/thumbs/42.svg")
            ++thumbRequests;
    });
    makePanel();
    ImageLoader *loader = _scope->imageLoader();
    QTRY_COMPARE(loader->state(QStringLiteral("/api/thumbs/42.svg")), ImageLoader::State::ready);
    QTRY_COMPARE(loader->state(QStringLiteral("/api/thumbs/bad.svg")), ImageLoader::State::failed);
    QCOMPARE(thumbRequests, 1);
    // Repainting does not fetch again.
    _panel->findChild<QListView *>(QStringLiteral("productGrid"))->viewport()->repaint();
    // Two downloads in all, one per picture. The failed one must not be tried again on a repaint
    // either.
    QCOMPARE(loader->downloadsStarted(), 2);
    QCOMPARE(thumbRequests, 1);
}

void TestProductPanel::focusComesBack()
{
    makePanel();
    auto *button = new QPushButton(QStringLiteral("挂单"), _window.get());
    auto *cartSearch = new QLineEdit(_window.get());
    _window->layout()->addWidget(button);
    _window->layout()->addWidget(cartSearch);
    button->show();
    cartSearch->show();
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    // The field takes the focus back after 800 ms without input: at 799 ms the button still has
    // it, one millisecond later it does not.
    _clock->advance(799ms);
    QVERIFY(!_panel->searchField()->hasFocus());
    _clock->advance(1ms);
    QVERIFY(_panel->searchField()->hasFocus());

    // Another text field of the screen keeps it while the cashier types there, and gives it back
    // 800 ms after the last key.
    cartSearch->setFocus();
    QTRY_VERIFY(cartSearch->hasFocus());
    // Two keys 600 ms apart make 1200 ms in all, but no gap reaches 800 ms, so each key must
    // restart the wait.
    for (const QChar c : QStringLiteral("可乐")) {
        _clock->advance(600ms);
        typeKey(cartSearch, c);
    }
    _clock->advance(799ms);
    QVERIFY(cartSearch->hasFocus());
    _clock->advance(1ms);
    QVERIFY(_panel->searchField()->hasFocus());
    QCOMPARE(cartSearch->text(), QStringLiteral("可乐"));

    // The results the cashier went into with the arrow keys stay theirs.
    QTest::keyClick(_panel->searchField(), Qt::Key_Down);
    QVERIFY(_panel->resultsView()->hasFocus());
    _clock->advance(2000ms);
    QVERIFY(_panel->resultsView()->hasFocus());

    // Nor from a dialog over the screen.
    button->setFocus();
    // Lives on the stack, so it is destroyed and detached from its parent window when the test
    // returns, before cleanup() deletes that window.
    QDialog dialog(_window.get());
    auto *inside = new QPushButton(QStringLiteral("确定"), &dialog);
    dialog.setModal(true);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    inside->setFocus();
    QTRY_VERIFY(inside->hasFocus());
    // Well past the 800 ms after which the field would take the focus back if no dialog were open.
    _clock->advance(2000ms);
    QVERIFY(!_panel->searchField()->hasFocus());
}

QTEST_MAIN(TestProductPanel)
#include "tst_product_panel.moc"
