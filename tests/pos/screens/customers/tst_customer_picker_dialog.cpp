/*
 * Tests the customer picker against a scripted server and a clock moved by hand, so the pause
 * before a search passes only when a test advances it. A search goes from the dialog through the
 * catalogue API and the client to the server; the tests check the query that arrives and the rows
 * that come back. Where the chosen customer matters, ask runs in a coroutine that stores its
 * answer for the test to poll. The detail text and the reading of list bodies are tested without a
 * dialog.
 */
#include "core/api/vorn_api_client.h"
#include "core/catalogue/vorn_catalogue_copy.h"
#include "core/util/clock.h"
#include "pos/screens/customers/pos_customer_picker_dialog.h"
#include "ui/tokens/vorn_theme.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

// Builds a customer list body with ids counted from 1. Braced initialisers are evaluated left to
// right, so the member number sees the id after it was raised: the first row has id 1 and "M2".
QByteArray listOf(std::initializer_list<const char *> names)
{
    Json rows = Json::array();
    qint64 id = 1;
    for (const char *name : names)
        rows.push_back(Json{{"id", id++}, {"name", name}, {"member_no", "M" + std::to_string(id)}});
    return vjson::dump(Json{{"data", rows}});
}

// The default answer, three customers with different fields: one with points and a level, one with
// an empty member number, a debt sent as text and a balance, and one with only available_points.
// Tests rely on the order too: id 7 is row 1, id 9 is row 2.
const QByteArray kThree = R"({"data":[
 {"id":3,"name":"王芳","phone":"13800000001","member_no":"M000003","points":880,"level_name":"金卡","discount_rate":5},
 {"id":7,"name":"李伟","phone":"13800000002","member_no":"","debt_amount":"50","balance":10},
 {"id":9,"name":"张敏","available_points":120}]})";

// queryItemValue on the result gives percent-decoded text, so a search for 王 can be compared as it
// was typed.
QUrlQuery queryOf(const ReceivedRequest &r)
{
    return QUrlQuery(QString::fromUtf8(r.query));
}

// Waits for a task that answers a customer or nothing, without blocking the widgets it drives.
struct Asked {
    // Kept apart from the answer, because an empty answer is a valid result and can't also mean
    // "still waiting".
    bool done = false;
    std::optional<PosCustomer> answer;
};

// Takes the task by value, so the coroutine frame owns it while it runs. The Asked object belongs
// to the caller and has to outlive the task.
QCoro::Task<> collect(QCoro::Task<std::optional<PosCustomer>> task, Asked *into)
{
    into->answer = co_await std::move(task);
    // Set last: a test that sees done can read the answer.
    into->done = true;
}

} // namespace

class TestCustomerPickerDialog final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithTheFirstCustomers();
    void typingSendsOneSearchAfterThePause();
    void clearedSearchSendsNoSearchKey();
    void onlyTheNewestSearchFillsTheList();
    void failureShowsMessageAndRetry();
    void membersFromTheCopyWhileTheServerIsDown();
    void answers_data();
    void answers();
    void enterPicksTheOnlyMatch();
    void detailLines_data();
    void detailLines();
    void listShapes_data();
    void listShapes();

private:
    PosCustomerPickerDialog *_open(std::optional<qint64> current = std::nullopt);
    QList<ReceivedRequest> _searches() const { return _server->requestsTo("GET", "/pos/customers"); }

    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<VornManualClock> _clock;
    std::unique_ptr<QWidget> _window;
};

void TestCustomerPickerDialog::initTestCase()
{
    // Installed once, before the first widget is created.
    VornTheme::install(VornTheme::light());
}

void TestCustomerPickerDialog::init()
{
    _server = std::make_unique<ScriptedServer>();
    // Stands until a test scripts another reply for the same path; replies given with enqueue are
    // used up in order instead.
    _server->on("GET", "/pos/customers", ScriptedReply::json(200, kThree));
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Keeps the client's retries from slowing the tests that script failures.
    _api->setRetryBaseDelay(std::chrono::milliseconds(1));
    _clock = std::make_unique<VornManualClock>();
    _window = std::make_unique<QWidget>();
    _window->resize(800, 600);
    _window->show();
}

// The window goes first, since it owns any dialog still open, and those hold plain pointers to the
// client and the clock. The client goes before the server it talks to.
void TestCustomerPickerDialog::cleanup()
{
    _window.reset();
    _api.reset();
    _server.reset();
    _clock.reset();
}

// Shows the dialog without ask, for tests that look at its contents and not at the answer. It
// deletes itself when closed, and otherwise goes with the parent window.
PosCustomerPickerDialog *TestCustomerPickerDialog::_open(std::optional<qint64> current)
{
    auto *dialog = new PosCustomerPickerDialog(CatalogueApi(_api.get()), current, _window.get(), _clock.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

void TestCustomerPickerDialog::opensWithTheFirstCustomers()
{
    // Customer 7 stands for the one already on the cart and is the second in the answer, hence row
    // 1 below.
    PosCustomerPickerDialog *dialog = _open(7);
    auto *list = dialog->findChild<QListView *>(QStringLiteral("customerList"));
    QTRY_COMPARE(list->model()->rowCount(), 3);
    QCOMPARE(_searches().size(), 1);
    const QUrlQuery q = queryOf(_searches().first());
    // Without a search text the key is left out of the query altogether, while the limit of 30 is
    // still sent.
    QVERIFY(!q.hasQueryItem(QStringLiteral("search")));
    QCOMPARE(q.queryItemValue(QStringLiteral("limit")), QStringLiteral("30"));
    QCOMPARE(dialog->findChild<QStackedWidget *>(QStringLiteral("customerStates"))->currentWidget(), list);
    // The cart's customer is the one shown selected.
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 1);
    QCOMPARE(dialog->customers().at(1).id, 7);
    // Retried because focus arrives through the event loop. The field has it from the start, so
    // the cashier can type at once.
    QTRY_COMPARE(QApplication::focusWidget(), dialog->findChild<QLineEdit *>(QStringLiteral("customerSearchField")));
}

void TestCustomerPickerDialog::typingSendsOneSearchAfterThePause()
{
    PosCustomerPickerDialog *dialog = _open();
    QTRY_COMPARE(dialog->customers().size(), 3);
    _server->clearLog();
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("customerSearchField"));
    // Each key must restart the pause. With 100 ms after every key, a pause counted from the first
    // key alone would end at 250 ms, between the third and fourth, and send "138".
    for (const char c : {'1', '3', '8', '0'}) {
        QTest::keyClick(field, c);
        _clock->advance(std::chrono::milliseconds(100));
    }
    _clock->advance(std::chrono::milliseconds(149)); // 249 ms after the last key
    // Gives a request sent too early the chance to show before the log is checked for none.
    QCoreApplication::processEvents();
    QCOMPARE(_searches().size(), 0);
    _clock->advance(std::chrono::milliseconds(1));
    // The last millisecond makes it 250 since the last key, and one request leaves with all four
    // digits.
    QTRY_COMPARE(_searches().size(), 1);
    QCOMPARE(queryOf(_searches().first()).queryItemValue(QStringLiteral("search")), QStringLiteral("1380"));
}

void TestCustomerPickerDialog::clearedSearchSendsNoSearchKey()
{
    PosCustomerPickerDialog *dialog = _open();
    QTRY_COMPARE(dialog->customers().size(), 3);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("customerSearchField"));
    field->setText(QStringLiteral("  王  "));
    _clock->advance(PosCustomerPickerDialog::kSearchDelay);
    // Two in all: the load on opening and this search. The spaces around the name are trimmed
    // before sending.
    QTRY_COMPARE(_searches().size(), 2);
    QCOMPARE(queryOf(_searches().last()).queryItemValue(QStringLiteral("search")), QStringLiteral("王"));
    field->clear();
    _clock->advance(PosCustomerPickerDialog::kSearchDelay);
    QTRY_COMPARE(_searches().size(), 3);
    // An emptied field brings back the plain first list, asked for as on opening, with no empty
    // search value in the query.
    QVERIFY(!queryOf(_searches().last()).hasQueryItem(QStringLiteral("search")));
    QCOMPARE(queryOf(_searches().last()).queryItemValue(QStringLiteral("limit")), QStringLiteral("30"));
}

void TestCustomerPickerDialog::onlyTheNewestSearchFillsTheList()
{
    PosCustomerPickerDialog *dialog = _open();
    QTRY_COMPARE(dialog->customers().size(), 3);
    _server->clearLog();
    // The older search answers last.
    ScriptedReply slow = ScriptedReply::json(200, listOf({"旧结果"}));
    slow.delayMs = 300;
    // Queued replies go out in the order requests arrive, so the first load gets the slow answer
    // and the second the quick one.
    _server->enqueue("GET", "/pos/customers", slow);
    _server->enqueue("GET", "/pos/customers", ScriptedReply::json(200, listOf({"新结果甲", "新结果乙"})));
    QSignalSpy answered(_server.get(), &ScriptedServer::answered);
    dialog->load();
    // The first request must have reached the server before the second load starts, or it might
    // not be the one that takes the slow reply.
    QTRY_COMPARE(_searches().size(), 1);
    dialog->load();
    // Both answers are on their way, the older one last; the client reads it on the next pass.
    QTRY_COMPARE(answered.size(), 2);
    QTRY_VERIFY(!dialog->isLoading());
    QCoreApplication::processEvents();
    // Two rows are the newer answer. Had the late one been accepted, there would be one, "旧结果".
    QCOMPARE(dialog->customers().size(), 2);
    QCOMPARE(dialog->customers().first().name, QStringLiteral("新结果甲"));
}

void TestCustomerPickerDialog::failureShowsMessageAndRetry()
{
    PosCustomerPickerDialog *dialog = _open();
    QTRY_COMPARE(dialog->customers().size(), 3);
    _server->on("GET", "/pos/customers", ScriptedReply::json(403, R"({"message":"没有查看客户的权限"})"));
    dialog->load();
    QTRY_VERIFY(dialog->errorMessage().has_value());
    auto *states = dialog->findChild<QStackedWidget *>(QStringLiteral("customerStates"));
    auto *text = dialog->findChild<QLabel *>(QStringLiteral("customerErrorText"));
    // The server's own message is shown as it came.
    QCOMPARE(text->text(), QStringLiteral("没有查看客户的权限"));
    QVERIFY(text->isVisible());
    // The message sits on a page of the stack, so the check is that this page is the current one.
    QVERIFY(states->currentWidget()->isAncestorOf(text));
    // The list before the failure is kept behind the message.
    QCOMPARE(dialog->customers().size(), 3);

    // Replaced before the click, so the retry is the first request to get the new answer.
    _server->on("GET", "/pos/customers", ScriptedReply::json(200, listOf({"赵杰"})));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("customerRetryButton")), Qt::LeftButton);
    QTRY_COMPARE(dialog->customers().size(), 1);
    QVERIFY(!dialog->errorMessage());
    QCOMPARE(states->currentWidget(), dialog->findChild<QListView *>(QStringLiteral("customerList")));
}

// The dialog falls back to the local catalogue copy when the server can't answer, says how old
// that copy is, and returns to live data on the next load that succeeds.
void TestCustomerPickerDialog::membersFromTheCopyWhileTheServerIsDown()
{
    QTemporaryDir dir;
    // Declared after the folder, so the copy is destroyed before its folder is removed.
    VornCatalogueCopy copy(dir.filePath(QStringLiteral("pos_catalogue.db")));
    _server->on("GET", "/categories", ScriptedReply::json(200, R"({"data":[]})"));
    _server->on("GET", "/product-combos", ScriptedReply::json(200, R"({"data":[]})"));
    _server->on("GET", "/products", ScriptedReply::json(200, R"({"data":[]})"));
    // Filling the copy reads the customers as well, from the default answer set in init. It has to
    // be done before that path is switched to 502 below.
    QVERIFY(testing::await(copy.copyFrom(_api.get())).ok);
    const QDateTime copiedAt = *copy.copiedAt();
    _server->on("GET", "/pos/customers", ScriptedReply::json(502, "{}"));

    auto *dialog =
        new PosCustomerPickerDialog(CatalogueApi(_api.get(), &copy), std::nullopt, _window.get(), _clock.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QTRY_COMPARE(dialog->customers().size(), 3);
    QVERIFY(!dialog->errorMessage());
    // The time shown is when the copy was made, not when the server failed.
    QCOMPARE(dialog->offlineAsOf(), std::optional<QDateTime>(copiedAt));
    auto *note = dialog->findChild<QLabel *>(QStringLiteral("customerOfflineNote"));
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), CatalogueApi::offlineNote(copiedAt));
    dialog->findChild<QLineEdit *>(QStringLiteral("customerSearchField"))->setText(QStringLiteral("王芳"));
    // Loads at once. The hand-moved clock stands still here, so the pause started by the new text
    // never ends by itself.
    dialog->load();
    // The search is applied to the copy as well: one of its three customers matches, with points
    // intact.
    QTRY_COMPARE(dialog->customers().size(), 1);
    QCOMPARE(dialog->customers().first().points, 880);

    // Back on the server: the note goes.
    _server->on("GET", "/pos/customers", ScriptedReply::json(200, kThree));
    dialog->load();
    QTRY_VERIFY(!dialog->offlineAsOf());
    QVERIFY(!note->isVisible());
    // The dialog was given the address of the copy, a local of this test, so it is closed while
    // that still exists.
    dialog->close();
}

void TestCustomerPickerDialog::answers_data()
{
    // "row" and "field" are handled on their own by the test; other values are object names of
    // buttons to click.
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint64>("answerId"); // 0: nothing
    QTest::newRow("tap a row") << QStringLiteral("row") << qint64(9);
    QTest::newRow("cancel") << QStringLiteral("customerCancelButton") << qint64(0);
    QTest::newRow("walk-in button") << QStringLiteral("customerWalkInButton") << qint64(0);
    QTest::newRow("walk-in in the field") << QStringLiteral("field") << qint64(0);
}

void TestCustomerPickerDialog::answers()
{
    QFETCH(QString, how);
    QFETCH(qint64, answerId);
    Asked asked;
    // Starts the question and comes back at the first wait, leaving the test free to operate the
    // dialog.
    collect(PosCustomerPickerDialog::ask(_window.get(), _api.get(), std::nullopt, _clock.get()), &asked);
    PosCustomerPickerDialog *dialog = nullptr;
    // Assigns on each try until ask has created the dialog. The inner parentheses mark the
    // assignment as meant.
    QTRY_VERIFY((dialog = _window->findChild<PosCustomerPickerDialog *>()));
    auto *list = dialog->findChild<QListView *>(QStringLiteral("customerList"));
    QTRY_COMPARE(list->model()->rowCount(), 3);
    if (how == QLatin1String("row")) {
        const QRect row = list->visualRect(list->model()->index(2, 0));
        // Item views take mouse events on their viewport, and visualRect gives its position in
        // viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    } else if (how == QLatin1String("field")) {
        dialog->findChild<QAction *>(QStringLiteral("customerWalkInFieldAction"))->trigger();
    } else {
        QTest::mouseClick(dialog->findChild<QPushButton *>(how), Qt::LeftButton);
    }
    QTRY_VERIFY(asked.done);
    // Cancelling and both ways of choosing a walk-in customer give the same empty answer.
    QCOMPARE(asked.answer.has_value(), answerId != 0);
    if (answerId != 0) {
        QCOMPARE(asked.answer->id, answerId);
        // Customer 9 has only available_points in the answer, so this also shows that they stand
        // in for missing points.
        QCOMPARE(asked.answer->points, 120);
    }
}

void TestCustomerPickerDialog::enterPicksTheOnlyMatch()
{
    Asked asked;
    collect(PosCustomerPickerDialog::ask(_window.get(), _api.get(), std::nullopt, _clock.get()), &asked);
    PosCustomerPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = _window->findChild<PosCustomerPickerDialog *>()));
    QTRY_COMPARE(dialog->customers().size(), 3);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("customerSearchField"));
    // Three listed: Enter picks none, and presses no button of the dialog either.
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(!asked.done);
    QVERIFY(dialog->isVisible());

    // Typed and Enter at once, before the search has gone out: the one match is the answer.
    _server->on("GET", "/pos/customers", ScriptedReply::json(200, listOf({"张敏"})));
    // A Chinese character has no key code, so the event is sent as an unknown key that carries the
    // text, as an input method might deliver it.
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QStringLiteral("张"), Qt::NoModifier);
    // The clock isn't advanced, so the pause never ends in this test: Enter itself has to start
    // the search and then wait for its result. Picking from the old list would find three rows and
    // choose none.
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(asked.done);
    QVERIFY(asked.answer);
    QCOMPARE(asked.answer->name, QStringLiteral("张敏"));
    // Shows that the match came from a search for the typed text.
    QCOMPARE(queryOf(_searches().last()).queryItemValue(QStringLiteral("search")), QStringLiteral("张"));
}

void TestCustomerPickerDialog::detailLines_data()
{
    QTest::addColumn<QByteArray>("customer");
    QTest::addColumn<bool>("member");
    QTest::addColumn<QString>("detail");
    // Parts come in a fixed order: phone, points, level, debt, balance. Sums get a thousands
    // separator and two decimals, so 1234.5 reads ¥1,234.50.
    QTest::newRow("member with everything")
        << QByteArray(R"({"id":1,"name":"王芳","phone":"13800000001","member_no":"M1","points":880,
                        "level_name":"金卡","debt_amount":1234.5,"balance":10})")
        << true << QStringLiteral("13800000001 · 880 积分 · 金卡 · 欠 ¥1,234.50 · 余额 ¥10.00");
    // An empty member number counts as none, and with no other field to show the line is empty.
    QTest::newRow("empty member number is no member")
        << QByteArray(R"({"id":2,"name":"李伟","member_no":""})") << false << QString();
    QTest::newRow("available points when points are missing")
        << QByteArray(R"({"id":3,"name":"张敏","member_no":"M3","available_points":120})") << true
        << QStringLiteral("120 积分");
    // Amounts sent as text are read as numbers. Debt and balance are shown side by side, not set
    // off to 40.
    QTest::newRow("owes 50, holds 10") << QByteArray(R"({"id":4,"name":"刘洋","debt_amount":"50","balance":"10"})")
                                       << false << QStringLiteral("欠 ¥50.00 · 余额 ¥10.00");
    QTest::newRow("zero amounts are left out")
        << QByteArray(R"({"id":5,"name":"陈静","phone":"138","points":0,"debt_amount":0,"balance":0})") << false
        << QStringLiteral("138");
}

// Needs no dialog or server: parses one customer and checks the membership and the text made from
// it.
void TestCustomerPickerDialog::detailLines()
{
    QFETCH(QByteArray, customer);
    QFETCH(bool, member);
    QFETCH(QString, detail);
    const PosCustomer c = PosCustomer::fromJson(vjson::parse(customer));
    QCOMPARE(c.isMember(), member);
    QCOMPARE(PosCustomerPickerDialog::detailLine(c), detail);
}

void TestCustomerPickerDialog::listShapes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("data list") << QByteArray(R"({"data":[{"id":1,"name":"甲"},{"id":2,"name":"乙"}]})")
                               << QStringList{QStringLiteral("甲"), QStringLiteral("乙")};
    QTest::newRow("bare list") << QByteArray(R"([{"id":1,"name":"甲"}])") << QStringList{QStringLiteral("甲")};
    // The number, the text and the null are skipped one by one, and the object after them is still
    // read.
    QTest::newRow("entries that are not objects")
        << QByteArray(R"({"data":[1,"x",null,{"id":3,"name":"丙"}]})") << QStringList{QStringLiteral("丙")};
    // A list nested deeper isn't searched for: the result is empty, not an error.
    QTest::newRow("data not a list") << QByteArray(R"({"data":{"items":[{"id":1,"name":"甲"}]}})") << QStringList{};
    // A single customer outside a list isn't taken for a list of one.
    QTest::newRow("object without data") << QByteArray(R"({"id":1,"name":"甲"})") << QStringList{};
}

// Covers how an answer's body becomes customers: decoded as a 200 answer, then read by
// customersOf. Names are compared in order, so both lost and reordered rows would show.
void TestCustomerPickerDialog::listShapes()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    // Read the way the client hands answers over: a bare list arrives as data.
    const ApiResult decoded = VornApiClient::decode(200, QString::fromUtf8(body));
    QStringList got;
    for (const PosCustomer &c : CatalogueApi::customersOf(decoded.data()))
        got << c.name;
    QCOMPARE(got, names);
}

QTEST_MAIN(TestCustomerPickerDialog)
#include "tst_customer_picker_dialog.moc"
