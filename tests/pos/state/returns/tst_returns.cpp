/*
 * Checks returns at three levels: the spoken refund announcement, the return flow that validates
 * quantities and posts them, and the page and dialog that put both to use. Voice tests swap the
 * sound device for a recording player and often the time for a manual clock, so waiting is
 * provoked rather than endured. Flow and page tests talk either to a scripted server with fixed
 * replies or to an office fixture that really books a sale first. Tests that go through the page
 * with sound install a process-wide announcer, which has to be taken away again after each of
 * them.
 */
#include "core/api/api_paths.h"
#include "core/sale/voice_announcer.h"
#include "core/util/clock.h"
#include "platform/audio_player.h"
#include "pos/screens/returns/return_dialog.h"
#include "pos/screens/returns/sales_return_page.h"
#include "pos/state/returns/pos_return_flow.h"
#include "pos/state/sale/pos_cart.h"
#include "pos/state/sale/pos_payment_ledger.h"
#include "pos/state/sale/pos_sale_session.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_theme.h"

#include "office_fixture.h"
#include "scripted_server.h"
#include "test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using testing::await;
using testing::OfficeFixture;

namespace {

// Stands in for the sound device: records what it was asked to play and ends each clip as told.
class RecordingPlayer final : public VornAudioPlayer {
public:
    // How a clip turns out: `ends` reports the finish from the event loop, `fails` reports an
    // error while play() is still running, and `hangs` reports nothing, so only the announcer's
    // own limit can move it on.
    enum class Mode { ends, fails, hangs };
    // The log is borrowed, not owned: the list has to outlive the player, which is why the tests
    // declare it before the announcer that creates players.
    RecordingPlayer(Mode mode, QList<QUrl> *log, QObject *parent)
        : VornAudioPlayer(parent)
        , _mode(mode)
        , _log(log)
    {
    }
    // Logs the clip before deciding its fate, so failed and hanging clips count as played too.
    void play(const QUrl &source) override
    {
        *_log << source;
        // The zero timer delivers finished() only after play() has returned. With the player as
        // its context, the timer is dropped if the player is destroyed first.
        if (_mode == Mode::ends)
            QTimer::singleShot(0, this, [this] { Q_EMIT finished(); });
        else if (_mode == Mode::fails)
            Q_EMIT failed(QStringLiteral("no device"));
    }
    // Emits no signal, so a hanging clip stays silent even when it is told to stop.
    void stop() override {}

private:
    Mode _mode;
    QList<QUrl> *_log;
};

// Drops the last four characters, the length of ".mp3", so "refund_ok.mp3" becomes "refund_ok". A
// shorter file name would break the precondition of chopped().
QStringList clipNames(const QList<QUrl> &played)
{
    QStringList names;
    for (const QUrl &u : played)
        names << u.fileName().chopped(4);
    return names;
}

RecentOrder orderOf(const char *json)
{
    return RecentOrder::fromJson(vjson::parse(QByteArray(json)));
}

// A sale of three bottles and two packs at a tenth off, booked on the office for returns.
qint64 sellForReturn(AppScope *till)
{
    // The one line is 3 × 10 = 30, and 3 off the order leaves 27, paid exactly. Each bottle
    // therefore refunds 9, which the callers rely on: two give 18.00 and one gives 9.00.
    PosCart *cart = till->cart();
    PosSaleSession *sale = till->saleSession();
    CartLine water;
    water.productId = 6;
    water.name = QStringLiteral("水");
    water.price = 10;
    water.quantity = 3;
    cart->add(water);
    cart->setOrderDiscount(3);
    PosSubmitOptions options;
    options.receivedAmount = 27;
    // A set result is an error. Zero then marks the failure, and lastSaleId() is dereferenced only
    // after a sale went through.
    if (await(sale->submit(PosPayMethod::cash, options)))
        return 0;
    return *sale->lastSaleId();
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in `_data` fills the table
// for its namesake, which then runs once for each row, with cleanup() following every run.
class TestReturns final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void amountToClips_data();
    void amountToClips();
    void announcementsQueueInOrder();
    void failingOrSilentClipsCostNoWaiting();
    void hangingClipIsBoundedByTheClock();
    void realPlayerWithoutOutputGoesOn();
    void quantitiesAreChecked_data();
    void quantitiesAreChecked();
    void refundTotalUsesDiscountFactor();
    void lostAnswerIsRefundedOnce();
    void unknownOutcomeReloadsAndResendsTheSameReturn();
    void partialReturnIsSpokenWithoutWaiting();
    void refundSaysWhereTheMoneyWent_data();
    void refundSaysWhereTheMoneyWent();
    void pageStates();
    void cancelAfterAnUnknownOutcomeReloads_data();
    void cancelAfterAnUnknownOutcomeReloads();
};

void TestReturns::initTestCase()
{
    // A theme that is already installed stays in place.
    if (!VornTheme::installed())
        VornTheme::install(VornTheme::light());
    OfficeFixture::seededTemplate();
}

// Runs even when a check made the test return early. The installed announcer's player factory
// refers to a list local to the test, so it must not be left for the next test to use.
void TestReturns::cleanup()
{
    VoiceAnnouncer::setInstanceForTest(nullptr);
}

// Each row pairs an amount with its clips, in speaking order and separated by spaces. A trailing
// zero in the cents is not spoken: 3.10 ends in "dot n1".
void TestReturns::amountToClips_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("clips");
    QTest::newRow("0") << 0.0 << "n0";
    QTest::newRow("0.004") << 0.004 << "n0";
    // Amounts are rounded to cents: 0.005 goes up to 0.01 and is read with both decimals, while
    // 0.004 above falls to zero and loses the decimal part altogether.
    QTest::newRow("0.005") << 0.005 << "n0 dot n0 n1";
    QTest::newRow("0.05") << 0.05 << "n0 dot n0 n5";
    QTest::newRow("3.10") << 3.10 << "n3 dot n1";
    QTest::newRow("12.5") << 12.5 << "ten n2 dot n5";
    QTest::newRow("10") << 10.0 << "ten";
    QTest::newRow("15") << 15.0 << "ten n5";
    QTest::newRow("100") << 100.0 << "n1 hundred";
    // A run of zeros inside the number is read as a single n0, whether one digit long as here or
    // two as in 1001. Zeros at the end are not read, as 110 shows.
    QTest::newRow("101") << 101.0 << "n1 hundred n0 n1";
    QTest::newRow("110") << 110.0 << "n1 hundred n1 ten";
    QTest::newRow("1001") << 1001.0 << "n1 thousand n0 n1";
    // "n1" is left out before "ten" only when the ten leads the number: 10 is "ten", but 1010 ends
    // in "n1 ten".
    QTest::newRow("1010") << 1010.0 << "n1 thousand n0 n1 ten";
    QTest::newRow("10005") << 10005.0 << "n1 wan n0 n5";
    QTest::newRow("20300") << 20300.0 << "n2 wan n0 n3 hundred";
    QTest::newRow("99999.99") << 99999.99 << "n9 wan n9 thousand n9 hundred n9 ten n9 dot n9 n9";
    // From 10000 up, the digits split into groups of four, and the upper group is read as a number
    // of its own before "wan": 120000 is 12 and 0000, giving "ten n2 wan".
    QTest::newRow("120000") << 120000.0 << "ten n2 wan";
    // The groups are 100 and 0001. The zeros that open the lower group still give one n0, after
    // "wan".
    QTest::newRow("1000001") << 1000001.0 << "n1 hundred wan n0 n1";
    QTest::newRow("3050000") << 3050000.0 << "n3 hundred n0 n5 wan";
    QTest::newRow("100010") << 100010.0 << "ten wan n0 n1 ten";
    // Amounts that make no sense as a refund are read as zero instead of producing odd clips.
    QTest::newRow("negative") << -5.0 << "n0";
    QTest::newRow("not a number") << qQNaN() << "n0";
}

void TestReturns::amountToClips()
{
    QFETCH(double, amount);
    QFETCH(QString, clips);
    QCOMPARE(VoiceAnnouncer::amountToClips(amount).join(QLatin1Char(' ')), clips);
}

void TestReturns::announcementsQueueInOrder()
{
    QList<QUrl> played;
    VoiceAnnouncer announcer(
        [&played](QObject *p) { return new RecordingPlayer(RecordingPlayer::Mode::ends, &played, p); });
    // Both announcements start before either is awaited, and they are awaited in reverse. The
    // clips must still follow the order of the calls, without mixing.
    auto first = announcer.announceRefund(12.5);
    auto second = announcer.announceRefund(3);
    await(std::move(second));
    await(std::move(first));
    // An announcement is three fixed clips around the amount: refund_ok, amount_is, the amount,
    // yuan. So 12.5 takes seven clips and 3 takes four.
    QCOMPARE(clipNames(played).join(QLatin1Char(' ')),
             QStringLiteral("refund_ok amount_is ten n2 dot n5 yuan refund_ok amount_is n3 yuan"));
    QCOMPARE(played.first(), QUrl(QStringLiteral("qrc:/vorn/voice/refund_ok.mp3")));
    // Every clip the announcer names is among the application's resources.
    for (const QString &clip : clipNames(played))
        QVERIFY2(QFile::exists(QStringLiteral(":/vorn/voice/") + clip + QStringLiteral(".mp3")), qPrintable(clip));
}

void TestReturns::failingOrSilentClipsCostNoWaiting()
{
    QList<QUrl> played;
    // A manual clock that never moves: had the announcer waited for its limit, this never ends.
    VornManualClock clock(0);
    // This player fails inside play(), so the announcer has to be listening before it starts the
    // clip. A signal missed here would leave it waiting on a clock that stands still.
    VoiceAnnouncer announcer(
        [&played](QObject *p) { return new RecordingPlayer(RecordingPlayer::Mode::fails, &played, p); }, &clock);
    testing::LogCapture log;
    await(announcer.announceRefund(1), 10000);
    // The amount 1 is one clip, so the total is 3 + 1 = 4. A failure skips only its own clip: all
    // four are tried and each leaves one log line.
    QCOMPARE(played.size(), 4);
    QCOMPARE(log.count(QStringLiteral("[VoiceAnnouncer] 切片 ")), 4);
}

void TestReturns::hangingClipIsBoundedByTheClock()
{
    QList<QUrl> played;
    VornManualClock clock(0);
    VoiceAnnouncer announcer(
        [&played](QObject *p) { return new RecordingPlayer(RecordingPlayer::Mode::hangs, &played, p); }, &clock);
    bool done = false;
    // The lambda captures nothing and takes pointers as parameters, because parameters are copied
    // into the coroutine while captures would die with the temporary lambda. The coroutine runs on
    // although its task is discarded, leaving the test free to move the clock.
    [](VoiceAnnouncer *a, bool *d) -> QCoro::Task<> {
        auto announcing = a->announceRefund(2);
        co_await std::move(announcing);
        *d = true;
    }(&announcer, &done);
    // Four clips for the amount 2. Each must have started before the clock moves, or the advance
    // would not count against its limit. The exact size also shows that one limit releases just
    // one clip, and `done` stays false until the last has run out.
    for (int clip = 1; clip <= 4; ++clip) {
        QTRY_COMPARE(played.size(), clip);
        QVERIFY(!done);
        clock.advance(VoiceAnnouncer::kClipLimit);
    }
    QTRY_VERIFY(done);
}

void TestReturns::realPlayerWithoutOutputGoesOn()
{
    // The platform's own player: with no sound device it fails each clip at once, and with one it
    // plays them to their end. Either way the clock that bounds a clip never has to move.
    VornManualClock clock(0);
    // The empty factory leaves the choice of player to the announcer.
    VoiceAnnouncer announcer({}, &clock);
    testing::LogCapture log;
    bool done = false;
    [](VoiceAnnouncer *a, bool *d) -> QCoro::Task<> {
        auto announcing = a->announceRefund(0.5);
        co_await std::move(announcing);
        *d = true;
    }(&announcer, &done);
    // Real time, unlike the manual clock: with a sound device the clips play at their natural
    // length.
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    // Every clip was ended by the player itself: all of them played, or each refused at once.
    const int clips = 3 + int(VoiceAnnouncer::amountToClips(0.5).size());
    const int failed = log.count(QStringLiteral("[VoiceAnnouncer] 切片 "));
    // A mixed count would mean the device worked for some clips and not for others, which neither
    // of the two accepted cases explains.
    QVERIFY2(failed == 0 || failed == clips, qPrintable(log.lines().join(QLatin1Char('\n'))));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(QStringLiteral("no end within")) && !line.contains(QStringLiteral("player gone")),
                 qPrintable(line));
    QCOMPARE(log.count(QStringLiteral("[VoiceAnnouncer] 播放失败")), 0);
}

// An empty error means the quantities are accepted. The order has no unit field: water has the
// whole quantity 3 and is expected to go by the piece, rice has 1.5 and is expected to go by
// weight.
void TestReturns::quantitiesAreChecked_data()
{
    QTest::addColumn<QString>("bottles");
    QTest::addColumn<QString>("rice");
    QTest::addColumn<QString>("error");
    // Text that is not a number counts as nothing entered, so this row gets the general message
    // and not one about the rice.
    QTest::newRow("nothing") << "0"
                             << "abc"
                             << "请至少填写一个产品的退货数量";
    QTest::newRow("negative") << "-1"
                              << "0"
                              << "「水」的退货数量不能为负数";
    QTest::newRow("fraction of a piece") << "1.5"
                                         << "0"
                                         << "「水」按件退货，数量须为整数";
    QTest::newRow("above returnable") << "4"
                                      << "0"
                                      << "「水」最多可退 3";
    QTest::newRow("weighed goods take a fraction") << "0"
                                                   << "0.75"
                                                   << "";
    QTest::newRow("above by weight") << "0"
                                     << "1.6"
                                     << "「大米」最多可退 1.5";
}

void TestReturns::quantitiesAreChecked()
{
    QFETCH(QString, bottles);
    QFETCH(QString, rice);
    QFETCH(QString, error);
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    PosReturnFlow flow(&api, orderOf(R"({"id":7,"items":[{"id":71,"name":"水","quantity":3,"unit_price":2},
        {"id":72,"name":"大米","quantity":1.5,"unit_price":6}]})"));
    const QHash<qint64, QString> quantities = {{71, bottles}, {72, rice}};
    // No error comes back as an empty optional, turned into an empty string here to match the
    // table.
    QCOMPARE(flow.validate(quantities).value_or(QString()), error);
    // An accepted row stops here, since submitting it would need a reply that the server has not
    // been given.
    if (error.isEmpty())
        return;
    // submit() repeats the validation itself: it gives the same message and sends no request.
    const PosReturnFlow::Outcome outcome = await(flow.submit(quantities));
    QCOMPARE(outcome.error, std::optional<QString>(error));
    QCOMPARE(server.requests().size(), qsizetype(0));
}

void TestReturns::refundTotalUsesDiscountFactor()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    PosReturnFlow flow(&api, orderOf(R"({"id":7,"discount_factor":0.9,
        "items":[{"id":71,"name":"水","quantity":3,"unit_price":10},{"name":"赠品","quantity":1}]})"));
    // The second item has neither an id nor a price and is not offered for return.
    QCOMPARE(flow.order().returnableItems().size(), qsizetype(1));
    // 3 × 10 × 0.9 = 27. Unreadable text counts as zero, so the total can be shown while the
    // cashier is still typing.
    QCOMPARE(flow.refundTotal({{71, QStringLiteral("3")}}), 27.0);
    QCOMPARE(flow.refundTotal({{71, QStringLiteral("x")}}), 0.0);
}

void TestReturns::lostAnswerIsRefundedOnce()
{
    OfficeFixture office;
    auto till = office.till(QStringLiteral("a"));
    QVERIFY(OfficeFixture::signIn(till.get()));
    const qint64 saleId = sellForReturn(till.get());
    QVERIFY(saleId > 0);
    VornApiClient *api = till->api();
    const ApiResult listed = await(api->get(ApiPaths::recentOrders));
    const RecentOrder order = RecentOrder::fromJson(VornApiClient::extractList(listed.data()).first());
    QCOMPARE(order.id, saleId);
    const qint64 item = order.items.first().id;

    // The office books the return, then the connection drops before its answer.
    QVERIFY(await(api->post(QStringLiteral("/__admin/faults"),
                            Json{{"path", QString(QStringLiteral("/api") + ApiPaths::saleReturn(saleId)).toStdString()},
                                 {"count", 1},
                                 {"drop_after", true}}))
                .ok());
    // A client of its own, so the return is the first request on a new connection: a dropped
    // connection that had served earlier requests would be retried by the network layer itself.
    VornApiClient fresh(api->baseUrl());
    // Token and store are carried over so that the new client acts as the same signed-in till.
    fresh.setToken(api->token());
    fresh.setStoreId(api->storeId());
    PosReturnFlow flow(&fresh, order);
    const QHash<qint64, QString> two = {{item, QStringLiteral("2")}};
    // The network layer may send the same request again by itself; either way the return number
    // makes it one refund.
    const PosReturnFlow::Outcome first = await(flow.submit(two));
    // Both courses are valid: either the first call already has the refund after a silent resend,
    // or it ends in an error and the same flow submits again.
    const PosReturnFlow::Outcome settled = first.refund ? first : await(flow.submit(two));
    // 2 × 10 × 0.9 = 18, the same sum whichever request brought the answer.
    QCOMPARE(settled.refund, std::optional<double>(18.0));
    QVERIFY(await(flow.reload()));
    // An order item's quantity is what can still be returned: 3 - 2 = 1. This is the proof that
    // the return was booked once.
    QCOMPARE(flow.order().items.first().quantity, 1.0);
}

void TestReturns::unknownOutcomeReloadsAndResendsTheSameReturn()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    // The queued 503 is used up by the first return; the standing reply set next answers the
    // second.
    server.enqueue("POST", "/pos/sales/7/return", ScriptedReply::json(503, R"({"message":"服务暂不可用"})"));
    server.on("POST", "/pos/sales/7/return", ScriptedReply::json(200, R"({"refund_amount":4})"));
    server.on(
        "GET", "/pos/recent-orders",
        ScriptedReply::json(200, R"({"data":[{"id":7,"items":[{"id":71,"name":"水","quantity":1,"unit_price":2}]}]})"));
    PosReturnFlow flow(&api, orderOf(R"({"id":7,"items":[{"id":71,"name":"水","quantity":3,"unit_price":2}]})"));
    const QHash<qint64, QString> two = {{71, QStringLiteral("2")}};
    const PosReturnFlow::Outcome lost = await(flow.submit(two));
    // After a 503 the return may or may not be booked. The flow marks itself unsettled and reads
    // the orders again on its own, which takes the quantity from 3 to 1.
    QVERIFY(lost.error);
    QVERIFY(flow.unsettled());
    QCOMPARE(server.countOf("GET", "/pos/recent-orders"), 1);
    QCOMPARE(flow.order().items.first().quantity, 1.0);
    // Above what is left now, yet the same return goes out unchanged: the server knows what it did.
    const PosReturnFlow::Outcome again = await(flow.submit(two));
    QCOMPARE(again.refund, std::optional<double>(4.0));
    const QList<ReceivedRequest> posts = server.requestsTo("POST", "/pos/sales/7/return");
    QCOMPARE(posts.size(), qsizetype(2));
    // The return number must survive the failed attempt, as it is what lets the server recognise a
    // repeat. A new number would make this a second return.
    QVERIFY(vjson::parse(posts.at(0).body)["return_no"] == vjson::parse(posts.at(1).body)["return_no"]);
}

void TestReturns::partialReturnIsSpokenWithoutWaiting()
{
    QList<QUrl> played;
    // The sound never ends: the page must not wait for it.
    VoiceAnnouncer::setInstanceForTest(std::make_unique<VoiceAnnouncer>(
        [&played](QObject *p) { return new RecordingPlayer(RecordingPlayer::Mode::hangs, &played, p); },
        &VornClock::system()));
    OfficeFixture office;
    auto till = office.till(QStringLiteral("a"));
    QVERIFY(OfficeFixture::signIn(till.get()));
    const qint64 saleId = sellForReturn(till.get());
    QWidget window;
    window.resize(900, 700);
    auto *page = new SalesReturnPage(till->api(), &window);
    page->resize(window.size());
    window.show();
    await(page->load());
    QCOMPARE(page->orders().first().id, saleId);

    // Not awaited, because the call finishes only after the dialog has closed, and the test has to
    // fill the dialog in first.
    page->openReturnDialog(page->orders().first());
    ReturnDialog *dialog = nullptr;
    // The dialog may appear a few event loop turns later, so the macro repeats the assignment
    // until it finds one.
    QTRY_VERIFY((dialog = window.findChild<ReturnDialog *>()) != nullptr);
    const qint64 item = page->orders().first().items.first().id;
    dialog->quantityField(item)->setText(QStringLiteral("1"));
    await(dialog->submit());

    QTRY_VERIFY(VornToast::current(&window));
    QCOMPARE(VornToast::current(&window)->message(), QStringLiteral("退货完成，已退款 ¥9.00"));
    // Exactly one clip: the first never ends, so the second cannot have started yet.
    QTRY_COMPARE(clipNames(played), QStringList{QStringLiteral("refund_ok")});
    // The list was read again while the first clip still plays.
    QTRY_COMPARE(page->orders().first().items.first().quantity, 2.0);
}

// Each sale is 3 × 10 = 30 with no discount and is returned in full. The money goes back the way
// it came: with 10 paid in cash and 20 owed, the refund is 10 in cash and 20 off the debt.
void TestReturns::refundSaysWhereTheMoneyWent_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<qint64>("customer");
    QTest::addColumn<double>("received"); // 0: none handed over
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("spoken");

    // 孙丽 pays from her stored balance; 何超伟 buys on account.
    QTest::newRow("member balance") << int(PosPayMethod::memberBalance) << qint64(42) << 0.0
                                    << QStringLiteral("退货完成，已退回会员余额 ¥30.00") << false;
    QTest::newRow("on credit") << int(PosPayMethod::credit) << qint64(1) << 0.0
                               << QStringLiteral("退货完成，已冲减欠款 ¥30.00") << false;
    QTest::newRow("cash short, the rest on account")
        << int(PosPayMethod::cash) << qint64(1) << 10.0 << QStringLiteral("退货完成，已退款 ¥10.00，已冲减欠款 ¥20.00")
        << true;
}

void TestReturns::refundSaysWhereTheMoneyWent()
{
    QFETCH(int, method);
    QFETCH(qint64, customer);
    QFETCH(double, received);
    QFETCH(QString, toast);
    QFETCH(bool, spoken);
    QList<QUrl> played;
    VoiceAnnouncer::setInstanceForTest(std::make_unique<VoiceAnnouncer>(
        [&played](QObject *p) { return new RecordingPlayer(RecordingPlayer::Mode::ends, &played, p); },
        &VornClock::system()));
    OfficeFixture office;
    auto till = office.till(QStringLiteral("a"));
    QVERIFY(OfficeFixture::signIn(till.get()));
    CartLine water;
    water.productId = 6;
    water.name = QStringLiteral("水");
    water.price = 10;
    water.quantity = 3;
    till->cart()->add(water);
    till->cart()->applyCustomer(customer, QStringLiteral("客户"), 0, 0);
    PosSubmitOptions options;
    // Without cash handed over the option stays unset, which differs from stating that zero was
    // received.
    if (received > 0)
        options.receivedAmount = received;
    QCOMPARE(await(till->saleSession()->submit(PosPayMethod(method), options)), std::nullopt);

    QWidget window;
    window.resize(900, 700);
    auto *page = new SalesReturnPage(till->api(), &window);
    page->resize(window.size());
    window.show();
    await(page->load());
    // A copy, because the page replaces its list when it reads the orders again after the return.
    const RecentOrder order = page->orders().first();
    QCOMPARE(order.id, *till->saleSession()->lastSaleId());
    page->openReturnDialog(order);
    ReturnDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = window.findChild<ReturnDialog *>()) != nullptr);
    dialog->quantityField(order.items.first().id)->setText(QStringLiteral("3"));
    await(dialog->submit());
    QTRY_VERIFY(VornToast::current(&window));
    QCOMPARE(VornToast::current(&window)->message(), toast);
    // Read again after the return: nothing is left to return, and only a cash refund was spoken.
    QTRY_VERIFY(!page->orders().first().canReturn);
    // Only the first clip is compared, as the others may still be playing. Silence is checked
    // after the toast and the second read, when a clip started by mistake would be in the log.
    if (spoken)
        QTRY_COMPARE(clipNames(played).value(0), QStringLiteral("refund_ok"));
    else
        QVERIFY(played.isEmpty());
}

void TestReturns::pageStates()
{
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    // Keeps any retries from slowing the test down.
    api.setRetryBaseDelay(1ms);
    SalesReturnPage page(&api);
    page.resize(800, 600);
    page.show();
    server.on("GET", "/pos/recent-orders", ScriptedReply::json(403, R"({"message":"没有退货权限"})"));
    await(page.load());
    QVERIFY(page.findChild<QLabel *>(QStringLiteral("returnErrorText")));
    // Takes the place of the 403 set above for the same path, so the same page goes from its error
    // state to a list.
    server.on("GET", "/pos/recent-orders",
              ScriptedReply::json(200, R"({"data":[{"id":1,"order_no":"XS1","can_return":true,"return_expired":true,
                  "created_at":"昨天","items":[{"id":11,"name":"水","quantity":1,"unit_price":2,"subtotal":2}]},
                  {"id":2,"order_no":"XS2","items":[]}]})"));
    await(page.load());
    QCOMPARE(page.orders().size(), qsizetype(2));
    // Past the window yet still offered by the server: the tag says so, the button stays.
    QWidget *first = page.findChild<QWidget *>(QStringLiteral("returnOrder_1"));
    QVERIFY(first->findChild<QPushButton *>(QStringLiteral("returnButton_1")));
    bool expiredTag = false;
    // Several tags can share the object name, so it is enough that one of them carries the text.
    for (QLabel *l : first->findChildren<QLabel *>(QStringLiteral("returnTag")))
        expiredTag = expiredTag || l->text() == QStringLiteral("已超退货时限");
    QVERIFY(expiredTag);
    // The second order has no items and no can_return, so it is listed without a button.
    QVERIFY(!page.findChild<QPushButton *>(QStringLiteral("returnButton_2")));
    // A time that cannot be read as a date is shown as it came, and a missing one as a dash.
    QCOMPARE(SalesReturnPage::formatTime(QStringLiteral("昨天")), QStringLiteral("昨天"));
    QCOMPARE(SalesReturnPage::formatTime(std::nullopt), QStringLiteral("-"));
}

// A 503 leaves open whether the return was booked, so the list may be out of date. A 422 is a
// clear refusal: nothing changed and no new read is needed.
void TestReturns::cancelAfterAnUnknownOutcomeReloads_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("outcome unknown") << 503 << true;
    QTest::newRow("refused") << 422 << false;
}

void TestReturns::cancelAfterAnUnknownOutcomeReloads()
{
    QFETCH(int, status);
    QFETCH(bool, reloads);
    ScriptedServer server;
    VornApiClient api(server.baseUrl());
    api.setRetryBaseDelay(1ms);
    server.on("GET", "/pos/recent-orders",
              ScriptedReply::json(200, R"({"data":[{"id":7,"order_no":"XS7","can_return":true,
                  "items":[{"id":71,"name":"水","quantity":3,"unit_price":2,"subtotal":6}]}]})"));
    server.on("POST", "/pos/sales/7/return", ScriptedReply::json(status, R"({"message":"暂不可用"})"));
    QWidget window;
    window.resize(900, 700);
    auto *page = new SalesReturnPage(&api, &window);
    page->resize(window.size());
    window.show();
    await(page->load());
    // The task is kept so that the test can wait for the page to finish its work after the dialog
    // is cancelled.
    auto opening = page->openReturnDialog(page->orders().first());
    ReturnDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = window.findChild<ReturnDialog *>()) != nullptr);
    dialog->quantityField(71)->setText(QStringLiteral("1"));
    await(dialog->submit());
    QCOMPARE(dialog->flow()->unsettled(), status == 503);
    // Counted after submit(), so the read the flow makes itself on an unknown outcome is already
    // included and only later reads are measured.
    const int before = server.countOf("GET", "/pos/recent-orders");
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("returnCancel")), Qt::LeftButton);
    await(std::move(opening));
    // The list is read again exactly when the return may have been booked; a read of our own
    // after it shows how many there were.
    await(page->load());
    // The test's own load() adds one read in both rows. The page adds another only after the 503,
    // giving two against one.
    QTRY_COMPARE(server.countOf("GET", "/pos/recent-orders"), before + (reloads ? 2 : 1));
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestReturns)
#include "tst_returns.moc"
