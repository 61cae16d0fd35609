/*
 * Tests the till's stock, customer, product and purchase modules, from parsing single rows up to
 * working the finished pages. For each test init makes a new scripted server and a client for it;
 * the test sets up the answers, builds a controller or page on that client, and checks both what
 * is shown and what was requested. Tests that call _startOffice use a demo back office through a
 * signed-in till instead, and compare its stock or debts before and after. Pages go into a real
 * window through _window, since focus, clicks and scrolling depend on one. Answers arrive through
 * the event loop, so results are awaited or polled.
 */
#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"
#include "core/modules/module_records.h"
#include "core/session/vorn_session.h"
#include "core/util/clock.h"
#include "core/util/num_parse.h"
#include "office_fixture.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "pos/screens/app/gate.h"
#include "pos/screens/modules/customer_list_view.h"
#include "pos/screens/modules/module_detail_dialog.h"
#include "pos/screens/modules/module_list_controller.h"
#include "pos/screens/modules/module_list_scaffold.h"
#include "pos/screens/modules/product_form_dialog.h"
#include "pos/screens/modules/product_manage_view.h"
#include "pos/screens/modules/purchase_create_view.h"
#include "pos/screens/modules/purchase_list_view.h"
#include "pos/screens/modules/stock_query_view.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"
#include "scripted_server.h"
#include "test_support.h"
#include "till_fixture.h"
#include "ui/components/vorn_debouncer.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_toast.h"
#include "ui/layout/vorn_page_stack.h"
#include "ui/tokens/vorn_theme.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

namespace {

// A list answer of `count` rows named from `first`, with its paging.
QByteArray pageBody(int first, int count, int page, int last, int total)
{
    // Nothing checks that the rows and the paging agree, and tests use that to build contradictory
    // answers: pageBody(31, 0, 2, 9, 270) is an empty page 2 that promises nine pages. Ids and
    // names run together, so a name tells which answer a row came from: 客户501 is the first row of
    // pageBody(501, ...).
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(Json{{"id", first + i}, {"name", "客户" + std::to_string(first + i)}});
    return vjson::dump(
        Json{{"data", {{"items", rows}, {"meta", {{"current_page", page}, {"last_page", last}, {"total", total}}}}}});
}

QString queryValue(const ReceivedRequest &r, const QString &key)
{
    // Decodes the query fully, so tests compare with the text as it was typed. A key that is
    // absent gives an empty string.
    return QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(key, QUrl::FullyDecoded);
}

// Pages of 30 out of `total` rows, answered from the query's page.
ScriptedServer::Handler pagedHandler(int total)
{
    return [total](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        // A missing or unreadable page number converts to 0 and is raised to 1, so a request
        // without paging gets the first page.
        const int page = std::max(1, queryValue(r, QStringLiteral("page")).toInt());
        // Rounds up to whole pages and never goes below one: 60 rows give 2 pages, 3 rows give (3
        // + 29) / 30 = 1.
        const int last = std::max(1, (total + 29) / 30);
        const int first = (page - 1) * 30;
        // The clamp keeps the row count between 0 and 30, so a page past the end is answered
        // empty: with 60 rows, page 3 would otherwise ask for no rows and page 4 for -30.
        return ScriptedReply::json(200, pageBody(first + 1, std::clamp(total - first, 0, 30), page, last, total));
    };
}

// Parses the seed data of the demo back office, so a test can pick a value that is sure to exist
// there. VORN_SEED_FILE must be a string literal defined by the build, as QStringLiteral takes
// nothing else.
Json seed()
{
    QFile f(QStringLiteral(VORN_SEED_FILE));
    f.open(QIODevice::ReadOnly);
    return vjson::parse(f.readAll());
}

} // namespace

// Qt Test calls init before and cleanup after each test, and for a test with data around each row,
// so rows never share a server or its queued answers.
class TestModules final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void numOrZero_data();
    void numOrZero();
    void customerDebt_data();
    void customerDebt();
    void rowRecords();

    void paging_data();
    void paging();
    void refreshDuringLoadMoreKeepsListsApart();
    void olderSearchAnswerIsDropped();
    void typingSendsOneRequest();

    void scaffoldStates();
    void overLimitWarningHasItsTooltip();
    void tappedRowShowsItsRecord();
    void scrollingLoadsNextPageOnce();
    void fiveThousandRows();

    void purchaseScanAddsOncePerEnter();
    void purchaseReadsFieldsAsShown();
    void purchaseOptionsAreReadAgainOnRetry();

    void productFormShowsTheProduct();
    void productFormErrorKeepsPairsInLine();
    void productFormNeedsStore();

    void officeProductFieldErrors();
    void officePurchaseBooksTheLinesShown_data();
    void officePurchaseBooksTheLinesShown();
    void officeListsPageAndSearch();
    void customerListShowsDebtOfACreditSale();

    void homeMenuPushesModules();

private:
    void _startOffice();
    // Takes ownership of content, so tests create their pages with new and never delete them. The
    // returned window must be held until the end of the test.
    std::unique_ptr<QWidget> _window(QWidget *content);

    // The client is built from this server's address and must go before it.
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    // The demo back office and a till signed in to it as the manager, for the tests against it.
    std::unique_ptr<testing::OfficeFixture> _office;
    // Comes from _office and is declared after it, so it is also destroyed before it.
    std::unique_ptr<AppScope> _officeTill;
};

void TestModules::initTestCase()
{
    // Sends the standard paths to test locations. It has to come before anything that looks up
    // such a path, or the tests would write among the user's real files.
    QStandardPaths::setTestModeEnabled(true);
    VornTheme::install(VornTheme::light());
    testing::OfficeFixture::seededTemplate();
}

void TestModules::init()
{
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Failed requests are retried after a pause; 5 ms keeps tests that answer with errors, such as
    // scaffoldStates, short.
    _api->setRetryBaseDelay(5ms);
}

// Takes things down in reverse order of dependence: the till before the back office that made it,
// the client before the server it talks to. Resetting an empty pointer does nothing, so tests that
// never started the back office need no special case.
void TestModules::cleanup()
{
    _officeTill.reset();
    _office.reset();
    _api.reset();
    _server.reset();
}

// After this call a test passes _officeTill->api() to its pages in place of _api, which still
// points at the scripted server.
void TestModules::_startOffice()
{
    _office = std::make_unique<testing::OfficeFixture>();
    _officeTill = _office->till(QStringLiteral("till"));
    QVERIFY(testing::OfficeFixture::signIn(_officeTill.get(), QStringLiteral("manager")));
}

std::unique_ptr<QWidget> TestModules::_window(QWidget *content)
{
    auto window = std::make_unique<QWidget>();
    window->resize(1100, 760);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the window the parent of content, which is what hands over its ownership.
    layout->addWidget(content);
    window->show();
    // Leaving a field only counts in an active window.
    QApplication::setActiveWindow(window.get());
    (void)QTest::qWaitForWindowActive(window.get());
    return window;
}

// ---------------------------------------------------------------- records

void TestModules::numOrZero_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("expected");
    // Numbers may arrive as text, and blanks around them are ignored.
    QTest::newRow("text with spaces") << QByteArray(R"(" 12.5 ")") << 12.5;
    QTest::newRow("letters") << QByteArray(R"("abc")") << 0.0;
    QTest::newRow("number") << QByteArray("3") << 3.0;
    // 1e309 is beyond the range of a double and would turn into infinity, which would spoil any
    // sum it entered; it has to count as 0.
    QTest::newRow("overflowing text") << QByteArray(R"("1e309")") << 0.0;
    QTest::newRow("null") << QByteArray("null") << 0.0;
    // true must not slip through as 1: only numbers and numeric text have a value.
    QTest::newRow("boolean") << QByteArray("true") << 0.0;
}

void TestModules::numOrZero()
{
    QFETCH(QByteArray, json);
    QFETCH(double, expected);
    QCOMPARE(num_parse::numOrZero(vjson::parse(json)), expected);
}

void TestModules::customerDebt_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<double>("debt");
    QTest::addColumn<bool>("owes");
    QTest::addColumn<bool>("credit");
    QTest::addColumn<bool>("overLimit");
    // The shop owes this customer: a credit balance, never money owed.
    QTest::newRow("negative total") << QByteArray(R"({"total_debt": -120.5})") << -120.5 << false << true << false;
    // A total of 0 does not settle the matter: the row falls back to debt_amount, here 30, and the
    // customer counts as owing.
    QTest::newRow("zero total, debt amount")
        << QByteArray(R"({"total_debt": 0, "debt_amount": 30})") << 30.0 << true << false << false;
    QTest::newRow("textual total") << QByteArray(R"({"total_debt": "45.5"})") << 45.5 << true << false << false;
    // 600 owed against a limit of 500 is over the limit. The row below owes the same 600 with a
    // limit of 0, which means no limit, so nothing is exceeded.
    QTest::newRow("over the limit") << QByteArray(R"({"total_debt": 600, "credit_limit": 500})") << 600.0 << true
                                    << false << true;
    QTest::newRow("no limit") << QByteArray(R"({"total_debt": 600, "credit_limit": 0})") << 600.0 << true << false
                              << false;
}

void TestModules::customerDebt()
{
    QFETCH(QByteArray, row);
    const CustomerRow c = CustomerRow::fromJson(vjson::parse(row));
    // QTEST compares with the data column of that name, so the strings must match the ones in
    // customerDebt_data exactly.
    QTEST(c.debt, "debt");
    QTEST(c.owes(), "owes");
    QTEST(c.hasCredit(), "credit");
    QTEST(c.overLimit(), "overLimit");
    // None of the rows has a name, so each of them also checks the placeholder.
    QCOMPARE(c.name, QStringLiteral("未命名客户"));
    const auto lines = CustomerListView::detailLines(c);
    // With a total of -120.5 the debt line stays at ¥0.00 and the amount moves to the balance line
    // without its sign. The lines are found by position, so a line added above them in detailLines
    // shifts these indexes.
    if (c.hasCredit()) {
        QCOMPARE(lines[3].second, QStringLiteral("¥0.00"));
        QCOMPARE(lines[4], qMakePair(QStringLiteral("账户余额"), QStringLiteral("¥120.50")));
        QVERIFY(!CustomerListView::summaryText({c}).contains(QStringLiteral("有欠款")));
    } else {
        QVERIFY(CustomerListView::summaryText({c}).contains(QStringLiteral("1 位有欠款")));
    }
    QCOMPARE(lines.last().second, c.creditLimit > 0 ? QStringLiteral("¥500.00") : QStringLiteral("无限制"));
}

void TestModules::rowRecords()
{
    const auto stock = [](const char *json) { return StockRow::fromJson(vjson::parse(QByteArray(json))); };
    // Low and out exclude each other: 3 left with an alert level of 5 is low, 0 left is out and no
    // longer low. An alert level of 0 switches the low warning off.
    QVERIFY(stock(R"({"quantity": 3, "product": {"alert_quantity": 5}})").isLow());
    QVERIFY(stock(R"({"quantity": 0, "product": {"alert_quantity": 5}})").isOut());
    QVERIFY(!stock(R"({"quantity": 0, "product": {"alert_quantity": 5}})").isLow());
    QVERIFY(!stock(R"({"quantity": 3, "product": {"alert_quantity": 0}})").isLow());
    QCOMPARE(stock(R"({"product_id": 7})").name, QStringLiteral("商品 #7"));
    // The summary counts both kinds as needing restock: one row is out, the other low, which makes
    // 2.
    QVERIFY(StockQueryView::summaryText(
                {stock(R"({"quantity": 0})"), stock(R"({"quantity": 3, "product": {"alert_quantity": 5}})")})
                .contains(QStringLiteral("2 项需补货")));

    // "done" counts as completed, yet its label is the raw word, since only known states such as
    // draft get a translation here. There is no item_count, so the two entries of items are
    // counted.
    const PurchaseRow done = PurchaseRow::fromJson(vjson::parse(
        QByteArray(R"({"status": "done", "created_at": "2025-1-2", "items": [{}, {}], "supplier_name": "华南"})")));
    QVERIFY(done.isCompleted());
    QCOMPARE(done.statusText(), QStringLiteral("done"));
    QCOMPARE(done.itemCount, qint64(2));
    // Only the count is left: the order number is missing and the unpadded date 2025-1-2 is left
    // out. The draft below, with a padded date, shows just the day 2025-01-02 and drops the time.
    QCOMPARE(PurchaseListView::secondLine(done), QStringLiteral("2 项"));
    const PurchaseRow draft = PurchaseRow::fromJson(vjson::parse(QByteArray(
        R"({"status": "draft", "order_no": "CG1", "supplier": {"name": "鹏城"}, "created_at": "2025-01-02 09:30:00", "item_count": "3"})")));
    QCOMPARE(draft.statusText(), QStringLiteral("草稿"));
    QCOMPARE(draft.supplierName, QStringLiteral("鹏城"));
    QCOMPARE(PurchaseListView::secondLine(draft), QStringLiteral("CG1 · 3 项 · 2025-01-02"));

    // The stock is the sum over the list, with text allowed: 2 + "3.5" = 5.5. An empty unit falls
    // back to 件, and the remark is read from desc_cn.
    const ManagedProductRow p = ManagedProductRow::fromJson(vjson::parse(QByteArray(
        R"({"id": 9, "stock": [{"quantity": 2}, {"quantity": "3.5"}], "status": false, "unit": "", "desc_cn": "冷藏"})")));
    QCOMPARE(p.stock, 5.5);
    QVERIFY(!p.enabled);
    QCOMPARE(p.unit, QStringLiteral("件"));
    QCOMPARE(p.remark, QStringLiteral("冷藏"));
    // Only a real false disables a product; the number 0 does not.
    QVERIFY(ManagedProductRow::fromJson(vjson::parse(QByteArray(R"({"status": 0})"))).enabled);
}

// ---------------------------------------------------------------- controller

void TestModules::paging_data()
{
    // Each row is the second answer to a list that already holds 30 rows. The page is 2
    // throughout, because the page asked for counts and not the one the answer names.
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<qint64>("page");
    QTest::addColumn<bool>("more");
    QTest::addColumn<int>("rows");
    // The replacement needs the exact compact text that vjson::dump writes. If the spacing or the
    // key order changed, replace would find nothing and the row would test an ordinary answer
    // without failing.
    const QByteArray rows = pageBody(31, 30, 2, 3, 90).replace(R"("current_page":2)", R"("current_page":0)");
    QTest::newRow("page 0 counts as asked") << rows << qint64(2) << true << 60;
    QTest::newRow("textual paging") << pageBody(31, 30, 2, 3, 90)
                                           .replace(R"("current_page":2,"last_page":3)",
                                                    R"("current_page":"2","last_page":"3")")
                                    << qint64(2) << true << 60;
    // An empty page ends the list even when the paging promises more.
    QTest::newRow("empty page ends") << pageBody(31, 0, 2, 9, 270) << qint64(2) << false << 30;
    QTest::newRow("answer names an older page") << pageBody(31, 30, 1, 3, 90) << qint64(2) << true << 60;
    // A bare array carries no paging, so its single row is added, 30 + 1 = 31, and the list ends
    // there.
    QTest::newRow("no pagination") << QByteArray(R"({"data": [{"name": "x"}]})") << qint64(2) << false << 31;
    // Without an items key there is nothing to add. The list ends at 30 rows although the paging
    // speaks of a third page, just as with an empty page.
    QTest::newRow("no items key") << QByteArray(R"({"data": {"meta": {"current_page": 2, "last_page": 3}}})")
                                  << qint64(2) << false << 30;
}

void TestModules::paging()
{
    QFETCH(QByteArray, second);
    // Queued answers are given out in order, so the first load always gets page 1 of 3 and only
    // the second answer varies with the row.
    _server->enqueue("GET", "/customers", ScriptedReply::json(200, pageBody(1, 30, 1, 3, 90)));
    _server->enqueue("GET", "/customers", ScriptedReply::json(200, second));
    ModuleListController<CustomerRow> list(
        ModuleListApi<CustomerRow>(_api.get(), &CustomerRow::fromJson, ApiPaths::customers));
    await(list.refresh());
    QCOMPARE(list.count(), 30);
    QVERIFY(list.hasMore());
    await(list.loadMore());
    QTEST(list.page(), "page");
    QTEST(list.hasMore(), "more");
    QTEST(list.count(), "rows");
    QVERIFY(!list.error());
    const auto asked = _server->requestsTo("GET", "/customers");
    // What is asked does not depend on the answers: the second request names page 2 with 30 rows
    // in each data row.
    QCOMPARE(queryValue(asked[1], QStringLiteral("page")), QStringLiteral("2"));
    QCOMPARE(queryValue(asked[1], QStringLiteral("per_page")), QStringLiteral("30"));
}

void TestModules::refreshDuringLoadMoreKeepsListsApart()
{
    _server->enqueue("GET", "/customers", ScriptedReply::json(200, pageBody(1, 30, 1, 3, 90)));
    // Held back for 300 ms, so the refresh started after it overtakes it. The queue is served in
    // order, which gives this answer to loadMore and the one with rows 501 to 530 to the refresh.
    ScriptedReply slow = ScriptedReply::json(200, pageBody(31, 30, 2, 3, 90));
    slow.delayMs = 300;
    _server->enqueue("GET", "/customers", slow);
    _server->enqueue("GET", "/customers", ScriptedReply::json(200, pageBody(501, 30, 1, 2, 60)));
    ModuleListController<CustomerRow> list(
        ModuleListApi<CustomerRow>(_api.get(), &CustomerRow::fromJson, ApiPaths::customers));
    await(list.refresh());
    // Deliberately not awaited yet: the request has to be under way when the refresh starts.
    auto more = list.loadMore();
    await(list.refresh());
    // Waits for the overtaken answer, so the checks below run after it has arrived. Its rows 31 to
    // 60 must not be added to the new list, nor may it move the page to 2 or leave loadingMore
    // set.
    await(std::move(more));
    QCOMPARE(list.count(), 30);
    QCOMPARE(list.items().first().name, QStringLiteral("客户501"));
    QCOMPARE(list.items().last().name, QStringLiteral("客户530"));
    QCOMPARE(list.page(), qint64(1));
    QVERIFY(!list.loadingMore());
}

void TestModules::olderSearchAnswerIsDropped()
{
    // The unfiltered load is the slow one here, so its five rows arrive after the two rows of the
    // search that replaced it.
    ScriptedReply slow = ScriptedReply::json(200, pageBody(1, 5, 1, 1, 5));
    slow.delayMs = 300;
    _server->enqueue("GET", "/customers", slow);
    _server->enqueue("GET", "/customers", ScriptedReply::json(200, pageBody(100, 2, 1, 1, 2)));
    ModuleListController<CustomerRow> list(
        ModuleListApi<CustomerRow>(_api.get(), &CustomerRow::fromJson, ApiPaths::customers));
    auto first = list.refresh();
    // Blanks around the text are cut off before it is stored and sent, so the server is asked for
    // 王 alone.
    list.searchNow(QStringLiteral(" 王 "));
    QTRY_VERIFY(!list.loading());
    // The search has finished, but the older answer may still be on its way. Only after waiting
    // for it does the count of 2 prove that it was dropped.
    await(std::move(first));
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.searchText(), QStringLiteral("王"));
    QCOMPARE(queryValue(_server->requestsTo("GET", "/customers").last(), QStringLiteral("search")),
             QStringLiteral("王"));
}

void TestModules::typingSendsOneRequest()
{
    _server->setHandler(pagedHandler(3));
    VornManualClock clock;
    ModuleListController<CustomerRow> list(
        ModuleListApi<CustomerRow>(_api.get(), &CustomerRow::fromJson, ApiPaths::customers));
    list.setClock(&clock);
    for (const QString &typed : {QStringLiteral("1"), QStringLiteral("13"), QStringLiteral("139")}) {
        list.search(typed);
        // One millisecond short of the pause after each entry. Over the three entries more than
        // one full delay passes, so this holds only if each new text starts the pause afresh.
        clock.advance(VornDebouncer::kDefaultDelay - 1ms);
        QVERIFY(!list.loading());
    }
    clock.advance(1ms);
    QVERIFY(list.loading());
    QTRY_VERIFY(!list.loading() && list.count() == 3);
    // Another full pause must bring nothing: the search has fired once and no older text is still
    // waiting for its turn.
    clock.advance(VornDebouncer::kDefaultDelay);
    QVERIFY(!list.loading());
    QCOMPARE(_server->countOf("GET", "/customers"), 1);
    QCOMPARE(queryValue(_server->requests().first(), QStringLiteral("search")), QStringLiteral("139"));
}

// ---------------------------------------------------------------- scaffold

void TestModules::scaffoldStates()
{
    // Queued three times, so that the client's retries meet the same 503 and the failure really
    // reaches the page.
    _server->enqueue("GET", "/customers", ScriptedReply::json(503, R"({"message":"维护中"})"));
    _server->enqueue("GET", "/customers", ScriptedReply::json(503, R"({"message":"维护中"})"));
    _server->enqueue("GET", "/customers", ScriptedReply::json(503, R"({"message":"维护中"})"));
    auto *view = new CustomerListView(_api.get());
    auto window = _window(view);
    ModuleListScaffold *scaffold = view->scaffold();
    QTRY_COMPARE(scaffold->shownState(), QStringLiteral("error"));
    auto *error = view->findChild<VornEmptyState *>(QStringLiteral("moduleError"));
    QVERIFY(error);
    // For a 503 the page shows its own general wording and not the server's message, 维护中.
    QCOMPARE(error->findChild<QLabel *>(QStringLiteral("vornEmptyDescription"))->text(),
             QStringLiteral("服务暂时不可用，请稍后重试"));

    // "重试" loads again; a search that matches nothing offers "清除筛选".
    _server->setHandler([](const ReceivedRequest &r) -> std::optional<ScriptedReply> {
        if (queryValue(r, QStringLiteral("search")).isEmpty())
            return ScriptedReply::json(200, pageBody(1, 4, 1, 1, 4));
        return ScriptedReply::json(200, pageBody(1, 0, 1, 1, 0));
    });
    error->findChild<QPushButton *>(QStringLiteral("vornEmptyAction"))->click();
    QTRY_COMPARE(scaffold->shownState(), QStringLiteral("rows"));
    QCOMPARE(scaffold->model()->rowCount(), 4);
    QVERIFY(view->findChild<QLabel *>(QStringLiteral("moduleSummary"))->text().contains(QStringLiteral("当前页 4 位")));

    // Quotes, semicolons, spaces and dashes have to reach the server exactly as typed, which tests
    // the encoding of the query as much as the search itself.
    QTest::keyClicks(scaffold->searchField(), QStringLiteral("'; DROP TABLE customers; --"));
    QTest::keyClick(scaffold->searchField(), Qt::Key_Return);
    QTRY_COMPARE(scaffold->shownState(), QStringLiteral("noMatch"));
    QCOMPARE(queryValue(_server->requests().last(), QStringLiteral("search")),
             QStringLiteral("'; DROP TABLE customers; --"));
    auto *noMatch = view->findChild<VornEmptyState *>(QStringLiteral("moduleNoMatch"));
    // Clearing the filter does two things: it empties the field and it loads the list again
    // without a search term.
    noMatch->findChild<QPushButton *>(QStringLiteral("vornEmptyAction"))->click();
    QVERIFY(scaffold->searchField()->text().isEmpty());
    QTRY_COMPARE(scaffold->shownState(), QStringLiteral("rows"));
    QVERIFY(queryValue(_server->requests().last(), QStringLiteral("search")).isEmpty());
}

void TestModules::overLimitWarningHasItsTooltip()
{
    // 620 against a limit of 500 gets the warning icon, 80 against the same limit gets none.
    const Json rows = Json::array({Json{{"id", 1}, {"name", "王女士"}, {"total_debt", 620}, {"credit_limit", 500}},
                                   Json{{"id", 2}, {"name", "李先生"}, {"total_debt", 80}, {"credit_limit", 500}}});
    _server->on(
        "GET", "/customers",
        ScriptedReply::json(
            200, vjson::dump(Json{
                     {"data", {{"items", rows}, {"meta", {{"current_page", 1}, {"last_page", 1}, {"total", 2}}}}}})));
    auto *view = new CustomerListView(_api.get());
    auto window = _window(view);
    QTRY_COMPARE(view->scaffold()->shownState(), QStringLiteral("rows"));
    QListView *list = view->scaffold()->listView();
    // The icon is placed relative to a row rectangle drawn in by 16 pixels on the left and right,
    // so the test computes the same rectangle before asking where the icon is.
    const auto rowRect = [list](int row) {
        return list->visualRect(list->model()->index(row, 0)).adjusted(16, 0, -16, 0);
    };
    QVERIFY(!view->warningIconRect(rowRect(1), 1));
    const std::optional<QRect> icon = view->warningIconRect(rowRect(0), 0);
    QVERIFY(icon);
    // Sends the tooltip event straight to the viewport, where the list receives it, so the test
    // needs neither a real mouse nor the system's hover delay. The event wants both the local and
    // the global position.
    const auto hover = [list](const QPoint &at) {
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
    };
    hover(icon->center());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), CustomerListView::kOverLimitTip);
    // Elsewhere on the row, no tooltip.
    hover(QPoint(rowRect(0).left() + 60, icon->center().y()));
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestModules::tappedRowShowsItsRecord()
{
    const Json rows = Json::array({Json{{"id", 1}, {"name", "王女士"}, {"phone", "13800000000"}, {"total_debt", 620}}});
    _server->on(
        "GET", "/customers",
        ScriptedReply::json(
            200, vjson::dump(Json{
                     {"data", {{"items", rows}, {"meta", {{"current_page", 1}, {"last_page", 1}, {"total", 1}}}}}})));
    auto *view = new CustomerListView(_api.get());
    auto window = _window(view);
    QTRY_COMPARE(view->scaffold()->shownState(), QStringLiteral("rows"));
    QListView *list = view->scaffold()->listView();
    // A list view receives its mouse events on the viewport, and visualRect is given in viewport
    // coordinates, so the click goes there and not to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    // QPointer turns null when the dialog is deleted, which is how the last check sees that the
    // dialog is gone and not merely hidden.
    QPointer<ModuleDetailDialog> detail;
    // The search is part of the polled condition, so it is repeated until the dialog exists and is
    // visible.
    QTRY_VERIFY((detail = view->findChild<ModuleDetailDialog *>()) && detail->isVisible());
    QCOMPARE(detail->windowTitle(), QStringLiteral("王女士"));
    QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("detailValue_0"))->text(), QStringLiteral("13800000000"));
    detail->findChild<QPushButton *>(QStringLiteral("detailClose"))->click();
    // Closed and gone: nobody but ask looks after it.
    QTRY_VERIFY(!detail);
}

void TestModules::scrollingLoadsNextPageOnce()
{
    _server->setHandler(pagedHandler(60));
    auto *view = new CustomerListView(_api.get());
    auto window = _window(view);
    ModuleListScaffold *scaffold = view->scaffold();
    QTRY_COMPARE(scaffold->shownState(), QStringLiteral("rows"));
    // 30 rows and the "load more" row; the view is shorter than the rows.
    QCOMPARE(scaffold->model()->rowCount(), 31);
    QVERIFY(scaffold->model()->isMoreRow(30));
    QCOMPARE(_server->countOf("GET", "/customers"), 1);
    QScrollBar *bar = scaffold->listView()->verticalScrollBar();
    // The scroll range exists only after the list has been laid out. Setting the bar earlier would
    // leave it at 0 and load nothing.
    QTRY_VERIFY(bar->maximum() > 0);
    // Reaching the bottom is what asks for page 2. The count then goes from 30 to 60, and the
    // extra row disappears with the last page.
    bar->setValue(bar->maximum());
    QTRY_COMPARE(view->controller()->count(), 60);
    // The last page: no more row, no more requests however far it scrolls.
    QCOMPARE(scaffold->model()->rowCount(), 60);
    bar->setValue(bar->maximum());
    QCOMPARE(_server->countOf("GET", "/customers"), 2);
    QVERIFY(!view->controller()->hasMore());
}

void TestModules::fiveThousandRows()
{
    // A plain array without paging, so all 5000 rows come in one answer and no "load more" row is
    // added. The quantities are text and still have to add up: 5000 × 12 = 60000.
    Json rows = Json::array();
    for (int i = 0; i < 5000; ++i)
        rows.push_back(Json{{"product_name", "商品" + std::to_string(i)}, {"quantity", "12"}});
    _server->on("GET", "/stock", ScriptedReply::json(200, vjson::dump(Json{{"data", rows}})));
    auto *view = new StockQueryView(_api.get());
    auto window = _window(view);
    QTRY_COMPARE(view->scaffold()->shownState(), QStringLiteral("rows"));
    QCOMPARE(view->scaffold()->model()->rowCount(), 5000);
    QCOMPARE(view->controller()->items()[4999].quantity, 12.0);
    QVERIFY(
        view->findChild<QLabel *>(QStringLiteral("moduleSummary"))->text().contains(QStringLiteral("合计 60000 件")));
}

// ---------------------------------------------------------------- purchase creation

void TestModules::purchaseScanAddsOncePerEnter()
{
    _server->on("GET", "/warehouses", ScriptedReply::json(200, R"({"data":[{"id":1,"name":"科技园店仓"}]})"));
    _server->on("GET", "/suppliers", ScriptedReply::json(200, R"({"data":[{"id":3,"name":"鹏城日化"}]})"));
    _server->on(
        "GET", "/products",
        ScriptedReply::json(
            200,
            R"({"data":[{"id":8,"name":"洗衣液","barcode":"6900000000809","cost_price":0,"retail_price":"19.9","unit":"瓶"}]})"));
    VornManualClock clock;
    auto *page = new PurchaseCreateView(_api.get(), &clock);
    auto window = _window(page);
    const PosPurchaseFlow *flow = page->flow();
    QTRY_VERIFY(!flow->loading());
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("purchaseSearch"));
    // A scanner types the code and presses Enter. The first round creates the line, the second
    // raises its quantity to 2 instead of adding a second line, and the field is emptied each time
    // for the next scan.
    for (int round = 1; round <= 2; ++round) {
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("6900000000809"));
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_COMPARE(flow->lines().size(), 1);
        QTRY_COMPARE(flow->lines()[0].quantity, double(round));
        QTRY_VERIFY(search->text().isEmpty());
    }
    // Cost 0: the line takes the retail price. The searches typed letter by letter never ran.
    QCOMPARE(flow->lines()[0].price, 19.9);
    QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("purchasePrice_0"))->text(), QStringLiteral("19.90"));
    QCOMPARE(page->findChild<QLineEdit *>(QStringLiteral("purchaseQty_0"))->text(), QStringLiteral("2"));
    // Typing the codes started the delayed search as well. Enter has to cancel it, so a full pause
    // later there are still only two product requests, one for each Enter.
    clock.advance(VornDebouncer::kDefaultDelay);
    QVERIFY(!flow->searching());
    // Gives a request that was started by mistake the time to reach the server before the requests
    // are counted.
    testing::settle();
    QCOMPARE(_server->countOf("GET", "/products"), 2);
    QCOMPARE(flow->lines()[0].quantity, 2.0);
    QVERIFY(flow->results().isEmpty());
    QVERIFY(!page->findChild<QListWidget *>(QStringLiteral("purchaseResults"))->isVisible());

    // A name typed shows its hits after the pause; a click takes one.
    QTest::keyClicks(search, QStringLiteral("xiyi"));
    clock.advance(VornDebouncer::kDefaultDelay - 1ms);
    QVERIFY(!flow->searching());
    clock.advance(1ms);
    QVERIFY(flow->searching());
    auto *results = page->findChild<QListWidget *>(QStringLiteral("purchaseResults"));
    QTRY_VERIFY(results->isVisible());
    QCOMPARE(results->count(), 1);
    QCOMPARE(results->item(0)->text(), QStringLiteral("洗衣液"));
    // The list of hits shows the product's real cost of 0, although the order line took the retail
    // price of 19.9 for the same product.
    QCOMPARE(results->item(0)->data(Qt::UserRole).toString(), QStringLiteral("进价 ¥0.00"));
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->item(0)).center());
    QTRY_COMPARE(flow->lines()[0].quantity, 3.0);
    QVERIFY(search->text().isEmpty());
    QVERIFY(!results->isVisible());
}

void TestModules::purchaseOptionsAreReadAgainOnRetry()
{
    // Only one of the two option lists fails. The message names the list that failed and adds the
    // server's own reason.
    _server->on("GET", "/warehouses", ScriptedReply::json(403, R"({"message":"没有仓库权限"})"));
    _server->on("GET", "/suppliers", ScriptedReply::json(200, R"({"data":[{"id":3,"name":"鹏城日化"}]})"));
    auto *page = new PurchaseCreateView(_api.get());
    auto window = _window(page);
    QTRY_VERIFY(!page->flow()->loading());
    auto *error = page->findChild<QLabel *>(QStringLiteral("purchaseError"));
    auto *retry = page->findChild<QPushButton *>(QStringLiteral("purchaseOptionsRetry"));
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("仓库加载失败：没有仓库权限"));
    QVERIFY(retry->isVisible());
    auto *warehouses = page->findChild<QComboBox *>(QStringLiteral("purchaseWarehouse"));
    QCOMPARE(warehouses->count(), 0);

    // Replaces the earlier answer for the same path, so the retry button finds a server that now
    // agrees.
    _server->on("GET", "/warehouses", ScriptedReply::json(200, R"({"data":[{"id":1,"name":"科技园店仓"}]})"));
    retry->click();
    QTRY_COMPARE(warehouses->count(), 1);
    QTRY_VERIFY(!error->isVisible());
    QVERIFY(!retry->isVisible());
    QCOMPARE(warehouses->currentText(), QStringLiteral("科技园店仓"));
    // One request for the first load and one for the retry; the 403 was not repeated by the client
    // on its own.
    QCOMPARE(_server->countOf("GET", "/warehouses"), 2);
}

void TestModules::purchaseReadsFieldsAsShown()
{
    _server->on("GET", "/warehouses", ScriptedReply::json(200, R"({"data":[{"id":1,"name":"科技园店仓"}]})"));
    _server->on("GET", "/suppliers", ScriptedReply::json(200, R"({"data":[{"id":3,"name":"鹏城日化"}]})"));
    _server->on("POST", "/purchases", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    auto *page = new PurchaseCreateView(_api.get());
    auto window = _window(page);
    QSignalSpy finished(page, &VornStackedPage::finished);
    PosPurchaseFlow *flow = page->flow();
    QTRY_VERIFY(!flow->loading());
    // The cost arrives as text here and as a number for the next product. Lines keep the order in
    // which they were added, so this one is row 0 in the field names below.
    flow->add(PurchaseProduct::fromJson(
        vjson::parse(QByteArray(R"({"id":8,"name":"洗衣液","cost_price":"12.5","unit":"件"})"))));
    flow->add(PurchaseProduct::fromJson(vjson::parse(QByteArray(R"({"id":9,"name":"牙膏","cost_price":4})"))));
    // Typed without Enter: leaving the field is enough, and saving reads what is shown.
    auto *qty = page->findChild<QLineEdit *>(QStringLiteral("purchaseQty_0"));
    qty->setFocus();
    qty->selectAll();
    QTest::keyClicks(qty, QStringLiteral("3"));
    // Moving the focus away is what hands the typed 3 to the flow, and the subtotal follows: 3 ×
    // 12.5 = 37.50.
    page->findChild<QLineEdit *>(QStringLiteral("purchasePrice_1"))->setFocus();
    QCOMPARE(flow->lines()[0].quantity, 3.0);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("purchaseSubtotal_0"))->text(), QStringLiteral("¥37.50"));
    auto *price = page->findChild<QLineEdit *>(QStringLiteral("purchasePrice_1"));
    price->selectAll();
    QTest::keyClicks(price, QStringLiteral("4.25"));
    // The price field still has the focus when save is pressed, so the 4.25 must be taken over
    // before the order is built.
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("purchaseSave")), Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), true);
    const auto posted = _server->requestsTo("POST", "/purchases");
    QCOMPARE(posted.size(), 1);
    const Json body = vjson::parse(posted[0].body);
    QStringList keys;
    for (const auto &item : body.items())
        keys << QString::fromStdString(item.key());
    // Compares the keys as an ordered list, so a field that is added, dropped or moved in the
    // request fails this check.
    QCOMPARE(keys,
             QStringList({QStringLiteral("warehouse_id"), QStringLiteral("supplier_id"), QStringLiteral("total_amount"),
                          QStringLiteral("notes"), QStringLiteral("items"), QStringLiteral("client_purchase_no")}));
    QCOMPARE(body["items"][0]["quantity"].get<double>(), 3.0);
    QCOMPARE(body["items"][1]["unit_price"].get<double>(), 4.25);
    // 3 × 12.5 + 1 × 4.25 = 41.75; the second line keeps the quantity of 1 it was added with.
    QCOMPARE(body["total_amount"].get<double>(), 41.75);
    QVERIFY(!body["items"][0].contains("unit_name"));
    // The order sent carries the number the flow holds, and the flow still has the same number
    // after the save.
    QVERIFY(vjson::textOf(body["client_purchase_no"]) == flow->clientPurchaseNo());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("purchaseTotal"))->text(), QStringLiteral("¥41.75"));
}

// ---------------------------------------------------------------- product form

void TestModules::productFormShowsTheProduct()
{
    _server->on("GET", "/categories",
                ScriptedReply::json(200, R"({"data":[{"id":1,"name":"饮料"},{"id":2,"name":"日化"}]})"));
    _server->on("PUT", "/products/12", ScriptedReply::json(200, R"({"data":{}})"));
    const ManagedProductRow product = ManagedProductRow::fromJson(vjson::parse(QByteArray(
        R"({"id":12,"name":"洗衣液","unit":"瓶","cost_price":2,"retail_price":12.345,"category_id":2,"status":false,
            "desc_cn":"常温保存"})")));
    ProductFormDialog form(product, 1, _api.get());
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("编辑商品"));
    QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("productField_name"))->text(), QStringLiteral("洗衣液"));
    QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("productField_unit"))->text(), QStringLiteral("瓶"));
    // The price keeps its third decimal in the field. Shown as 12.35 it would be sent back rounded
    // by a save that never touched it; the last check of this test expects 12.345 in the request.
    QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("productField_retail_price"))->text(),
             QStringLiteral("12.345"));
    QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("productField_cost_price"))->text(), QStringLiteral("2.00"));
    QCOMPARE(form.findChild<QPlainTextEdit *>(QStringLiteral("productRemark"))->toPlainText(),
             QStringLiteral("常温保存"));
    QVERIFY(!form.findChild<VornSwitch *>(QStringLiteral("productEnabled"))->isChecked());
    // The categories arrive after the form is shown, so the selection is polled. It is matched by
    // id 2, not by position.
    QTRY_COMPARE(form.categoryBox()->currentText(), QStringLiteral("日化"));

    // What is typed and switched goes to the flow; a category chosen is sent.
    form.findChild<QLineEdit *>(QStringLiteral("productField_name"))->setText(QStringLiteral("洗衣液 大瓶"));
    QTest::mouseClick(form.findChild<VornSwitch *>(QStringLiteral("productEnabled")), Qt::LeftButton);
    form.categoryBox()->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
    // the test emits it to stand for that choice.
    Q_EMIT form.categoryBox()->activated(0);
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("productSave")), Qt::LeftButton);
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(form.answer(), std::optional<bool>(true));
    const Json body = vjson::parse(_server->requestsTo("PUT", "/products/12").first().body);
    QCOMPARE(vjson::textOf(body["name"]), QStringLiteral("洗衣液 大瓶"));
    // The product came in disabled and one click on the switch turned it on, so true proves that
    // the click reached the request.
    QVERIFY(body["status"] == true);
    QVERIFY(body["category_id"] == 1);
    QVERIFY(body["retail_price"] == 12.345);
}

void TestModules::productFormErrorKeepsPairsInLine()
{
    _server->on("GET", "/categories", ScriptedReply::json(200, R"({"data":[{"id":1,"name":"饮料"}]})"));
    // No product is passed, so the form creates a new one; a save would go out as POST.
    ProductFormDialog form(std::nullopt, 1, _api.get());
    form.show();
    form.findChild<QLineEdit *>(QStringLiteral("productField_name"))->setText(QStringLiteral("水"));
    form.findChild<QLineEdit *>(QStringLiteral("productField_retail_price"))->setText(QStringLiteral("5"));
    // As if pasted past the field's filter.
    form.findChild<QLineEdit *>(QStringLiteral("productField_cost_price"))->setText(QStringLiteral("1..2"));
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("productSave")), Qt::LeftButton);
    // Read right after the click without waiting, because the form checks its fields itself. The
    // bad cost keeps the dialog open and no request is sent.
    QCOMPARE(form.field(QStringLiteral("cost_price"))->error(), QStringLiteral("请输入有效的进价"));
    QCOMPARE(form.field(QStringLiteral("retail_price"))->error(), QString());
    QVERIFY(form.isVisible());
    QCOMPARE(_server->countOf("POST", "/products"), 0);
    // An error line under one field of a pair leaves the field beside it where it was.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Measures from the top of the form, so that inputs with different parents can be compared.
    const auto inputTop = [&form](const char *key) {
        return form.field(QLatin1String(key))->input()->mapTo(&form, QPoint()).y();
    };
    QCOMPARE(inputTop("cost_price"), inputTop("retail_price"));
    QCOMPARE(inputTop("barcode"), inputTop("product_code"));
    // The filter keeps letters out of a price field in the first place.
    auto *price = form.findChild<QLineEdit *>(QStringLiteral("productField_cost_price"));
    price->clear();
    // Of the five keys only 1, the point and 5 are accepted, which leaves "1.5".
    QTest::keyClicks(price, QStringLiteral("a1b.5"));
    QCOMPARE(price->text(), QStringLiteral("1.5"));
}

void TestModules::productFormNeedsStore()
{
    // The preferences file is new and the session never signs in, so no store is chosen. openForm
    // must then only show the toast and not create a form.
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.ini")));
    MemoryCredentialStore creds;
    VornSession session(_api.get(), &prefs, &creds);
    auto *view = new ProductManageView(_api.get(), &session);
    auto window = _window(view);
    await(view->openForm());
    QVERIFY(VornToast::current(view));
    QCOMPARE(VornToast::current(view)->message(), QStringLiteral("请先切换到具体门店再维护商品"));
    QVERIFY(!view->findChild<ProductFormDialog *>());
}

// ---------------------------------------------------------------- against the demo back office

void TestModules::officeProductFieldErrors()
{
    _startOffice();
    // The barcode of the second seeded product, so the back office already has it in use.
    const QString taken = vjson::textOf(seed()["products"][1]["barcode"]);
    ProductFormDialog form(std::nullopt, 1, _officeTill->api());
    form.show();
    form.findChild<QLineEdit *>(QStringLiteral("productField_name"))->setText(QStringLiteral("重复条码"));
    form.findChild<QLineEdit *>(QStringLiteral("productField_barcode"))->setText(taken);
    // The form lets this price through, and only the back office refuses it. That way one answer
    // brings two field errors, and each has to end up under its own field.
    form.findChild<QLineEdit *>(QStringLiteral("productField_retail_price"))->setText(QStringLiteral("99999999999"));
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("productSave")), Qt::LeftButton);
    // The button is locked as soon as the save starts, which prevents a second one. The next line
    // uses its release as the sign that the answer has been handled.
    QVERIFY(!form.findChild<QPushButton *>(QStringLiteral("productSave"))->isEnabled());
    QTRY_VERIFY(form.findChild<QPushButton *>(QStringLiteral("productSave"))->isEnabled());
    // A refused save leaves the dialog without an answer, so its caller does not take it for a
    // finished product.
    QVERIFY(!form.answer());
    QVERIFY(form.isVisible());
    QCOMPARE(form.field(QStringLiteral("barcode"))->error(), QStringLiteral("条码已被其他商品使用"));
    QCOMPARE(form.field(QStringLiteral("retail_price"))->error(), QStringLiteral("请填写零售价"));
    auto *errorLine = form.findChild<QLabel *>(QStringLiteral("productFormError"));
    QVERIFY(errorLine->isVisible());
    QCOMPARE(errorLine->text(), form.flow()->error().value_or(QString()));
}

void TestModules::officePurchaseBooksTheLinesShown_data()
{
    QTest::addColumn<int>("removed");
    QTest::addColumn<QList<double>>("quantities"); // per seeded product 5, 6, 7; 0: not on the order
    // A quantity typed into the second line without Enter, then a line removed.
    QTest::newRow("the line above") << 0 << QList<double>{0, 50, 1};
    QTest::newRow("the edited line") << 1 << QList<double>{1, 0, 1};
}

void TestModules::officePurchaseBooksTheLinesShown()
{
    QFETCH(int, removed);
    QFETCH(QList<double>, quantities);
    _startOffice();
    // Reads the stock from the back office anew on each call, for warehouse 1 only, and gives 0
    // when the product has no row there.
    const auto stockOf = [this](qint64 product) {
        const ApiResult answer = await(_officeTill->api()->get(ApiPaths::product(product)));
        for (const Json &row : answer.data()["data"]["stock"])
            if (row["warehouse_id"].get<qint64>() == 1)
                return row["quantity"].get<double>();
        return 0.0;
    };
    const QList<qint64> ids = {5, 6, 7};
    QList<double> before;
    for (const qint64 id : ids)
        before << stockOf(id);
    auto *page = new PurchaseCreateView(_officeTill->api());
    auto window = _window(page);
    QSignalSpy finished(page, &VornStackedPage::finished);
    PosPurchaseFlow *flow = page->flow();
    QTRY_VERIFY(!flow->loading());
    for (const qint64 id : ids)
        flow->add(PurchaseProduct::fromJson(await(_officeTill->api()->get(ApiPaths::product(id))).data()["data"]));
    auto *qty = page->findChild<QLineEdit *>(QStringLiteral("purchaseQty_1"));
    qty->setFocus();
    qty->selectAll();
    QTest::keyClicks(qty, QStringLiteral("50"));
    QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("purchaseRemove_%1").arg(removed)), Qt::LeftButton);
    QTRY_COMPARE(flow->lines().size(), 2);
    // What the page shows is what the lines hold.
    for (int i = 0; i < flow->lines().size(); ++i) {
        // Lines are matched by product id and not by position, because the positions have changed
        // since the products were added.
        const PosPurchaseFlow::Line &line = flow->lines()[i];
        QCOMPARE(line.quantity, quantities[ids.indexOf(line.productId)]);
        QTRY_COMPARE(page->findChild<QLineEdit *>(QStringLiteral("purchaseQty_%1").arg(i))->text(),
                     QString::number(line.quantity));
    }
    await(page->save());
    QTRY_COMPARE(finished.size(), 1);
    // Compares the change and not a fixed stock, so the seeded amounts do not matter. The removed
    // product has an expected quantity of 0 and must be unchanged.
    for (int k = 0; k < ids.size(); ++k)
        QCOMPARE(stockOf(ids[k]), before[k] + quantities[k]);
}

void TestModules::officeListsPageAndSearch()
{
    _startOffice();
    auto *view = new PurchaseListView(_officeTill->api());
    auto window = _window(view);
    QTRY_COMPARE(view->scaffold()->shownState(), QStringLiteral("rows"));
    // The first page is full at 30 rows, and loading more adds a second full page to it instead of
    // replacing it.
    QCOMPARE(view->controller()->count(), 30);
    QVERIFY(view->controller()->hasMore());
    const PurchaseRow newest = view->controller()->items().first();
    QVERIFY(newest.orderNo.startsWith(QStringLiteral("CG")));
    QVERIFY(newest.supplierName != QStringLiteral("—"));
    QVERIFY(newest.itemCount > 0);
    await(view->controller()->loadMore());
    QCOMPARE(view->controller()->count(), 60);
    // An order number belongs to one purchase, so the 60 loaded rows are replaced by a single one.
    view->controller()->searchNow(newest.orderNo);
    QTRY_VERIFY(!view->controller()->loading());
    QCOMPARE(view->controller()->count(), 1);

    // A search longer than the back office takes is refused with its message, not a blank list.
    view->controller()->searchNow(QString(500, QLatin1Char('x')));
    QTRY_VERIFY(!view->controller()->loading());
    QVERIFY(view->controller()->error().value_or(QString()).contains(QStringLiteral("搜索内容过长")));

    // Never put into a window: the list loads on its own once the view exists, and only the
    // controller is examined.
    CustomerListView customers(_officeTill->api());
    QTRY_VERIFY(customers.controller()->count() == 30);
    QVERIFY(customers.controller()->hasMore());
    customers.controller()->searchNow(QStringLiteral("13900000042"));
    QTRY_VERIFY(!customers.controller()->loading() && customers.controller()->count() == 1);
    // 孙丽 holds a stored balance: a credit, not a debt.
    QVERIFY(customers.controller()->items()[0].hasCredit());
    QCOMPARE(customers.controller()->items()[0].debt, -300.0);
}

void TestModules::customerListShowsDebtOfACreditSale()
{
    _startOffice();
    CustomerListView customers(_officeTill->api());
    // Each call searches anew, so the debt is what the back office holds at that moment and not a
    // row loaded earlier. Unless exactly one customer matches, a blank row is returned and the
    // comparison that follows fails.
    const auto shown = [&customers] {
        customers.controller()->searchNow(QStringLiteral("M000001"));
        (void)QTest::qWaitFor([&customers] { return !customers.controller()->loading(); });
        return customers.controller()->count() == 1 ? customers.controller()->items()[0] : CustomerRow{};
    };
    // 何超伟 owes 120.
    QCOMPARE(shown().debt, 120.0);

    // He takes three bottles at 10 on account at the till.
    PosOfflineQueue queue(_officeTill->api(), _office->dir.filePath(QStringLiteral("queue.db")));
    PosCart cart;
    PosPaymentLedger ledger(&queue);
    PosSaleSession sale(&cart, &queue, &ledger, _officeTill->api());
    CartLine water;
    water.productId = 6;
    water.price = 10;
    water.quantity = 3;
    cart.add(water);
    // The customer has to be on the cart before the credit sale is submitted, as the amount is
    // booked to that customer's account.
    cart.applyCustomer(1, QStringLiteral("何超伟"), 0, 0);
    // An empty result means there was no error. The sale id checked next shows that the back
    // office booked the sale and it did not just wait in the queue.
    QCOMPARE(await(sale.submit(PosPayMethod::credit, {})), std::nullopt);
    QVERIFY(sale.lastSaleId());

    const CustomerRow row = shown();
    // The old debt plus the new sale: 120 + 3 × 10 = 150. The detail lines and the summary have to
    // show the same figure.
    QCOMPARE(row.debt, 150.0);
    QVERIFY(
        CustomerListView::detailLines(row).contains(qMakePair(QStringLiteral("当前欠款"), QStringLiteral("¥150.00"))));
    QVERIFY(CustomerListView::summaryText(customers.controller()->items()).contains(QStringLiteral("合计 ¥150.00")));
}

// ---------------------------------------------------------------- home

void TestModules::homeMenuPushesModules()
{
    testing::TillFixture::Options options;
    options.signedIn = true;
    testing::TillFixture till(options);
    // Answers any path with the same two rows, so each module page finds a list whatever address
    // it asks for.
    till.server().setHandler(pagedHandler(2));
    auto *menu = till.find<QMenu>(QStringLiteral("moduleMenu"));
    QVERIFY(menu);
    const QList<QPair<QString, QString>> entries = {{QStringLiteral("stock"), QStringLiteral("stockQueryView")},
                                                    {QStringLiteral("customer"), QStringLiteral("customerListView")},
                                                    {QStringLiteral("product"), QStringLiteral("productManageView")},
                                                    {QStringLiteral("purchase"), QStringLiteral("purchaseListView")}};
    VornPageStack *stack = till.gate()->homeStack();
    QVERIFY(stack);
    for (const auto &[action, page] : entries) {
        QAction *entry = nullptr;
        // Looks for the action named command_ plus the module, such as command_stock. If none
        // matches, entry stays null and the next check fails with the module's name.
        for (QAction *a : menu->actions())
            entry = a->objectName() == QStringLiteral("command_") + action ? a : entry;
        QVERIFY2(entry, qPrintable(action));
        entry->trigger();
        QTRY_COMPARE(stack->depth(), 1);
        QCOMPARE(stack->top()->objectName(), page);
        // Returns to the home screen before the next entry, so a depth of 1 shows that each entry
        // opened just one page.
        static_cast<VornStackedPage *>(stack->top())->pop();
        QTRY_COMPARE(stack->depth(), 0);
    }
    // The lists come first, then a divider before the entries with a second line.
    QCOMPARE(menu->actions()[4]->isSeparator(), true);
}

// Provides main() with a QApplication for the widgets. The class with Q_OBJECT is declared in this
// .cpp, so its generated .moc has to be included below.
QTEST_MAIN(TestModules)
#include "tst_modules.moc"
