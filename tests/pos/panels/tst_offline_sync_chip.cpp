/*
 * Checks what the offline sync chip shows and does as sales wait, fail or get delivered. Each test
 * gets a fresh scripted server, API client, queue database and visible window, wired together in
 * that order, with the chip as a child of the window. Tests put sales into the queue, script the
 * answers of the checkout endpoint, then flush the queue or tap the chip and read the labels found
 * by object name. The chip holds a plain pointer to the queue, so the window has to go first when
 * a test ends.
 */
#include "core/api/vorn_api_client.h"
#include "pos/panels/offline_sync_chip.h"
#include "pos/state/pos_offline_queue.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_theme.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace std::chrono_literals;
using testing::await;

class TestOfflineSyncChip final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void statesFollowTheQueue();
    void tapWithEverythingDelivered();
    void tapWithRowsLeftOpensDetails();
    void subtitles();
    void keepsItsHeightInATallContainer();

private:
    QTemporaryDir _dir;
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<PosOfflineQueue> _queue;
    std::unique_ptr<QWidget> _window;
    // Owned by _window as its child; it dangles after cleanup() until init() sets it again.
    OfflineSyncChip *_chip = nullptr;
};

void TestOfflineSyncChip::initTestCase()
{
    VornTheme::install(VornTheme::light());
}

void TestOfflineSyncChip::init()
{
    // Numbers the database files. The directory is shared by all tests, so a reused name would
    // bring back sales left by an earlier test.
    static int n = 0;
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Shortens the wait between retries so that the dropped connections below do not slow the
    // test.
    _api->setRetryBaseDelay(2ms);
    _queue = std::make_unique<PosOfflineQueue>(_api.get(), _dir.filePath(QStringLiteral("q%1.db").arg(++n)));
    _window = std::make_unique<QWidget>();
    _window->resize(800, 600);
    _chip = new OfflineSyncChip(_queue.get(), _window.get());
    _window->show();
    // The tests check isVisible() and send clicks, which need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
}

void TestOfflineSyncChip::cleanup()
{
    // Reverse order of creation: the chip goes with the window while its queue still exists, and
    // the queue goes before the client it sends through.
    _window.reset();
    _queue.reset();
    _api.reset();
    _server.reset();
}

void TestOfflineSyncChip::statesFollowTheQueue()
{
    QVERIFY(!_chip->isVisible());
    await(_queue->enqueueSale(QStringLiteral("A"), Json{{"client_order_no", "A"}}, 10));
    await(_queue->enqueueSale(QStringLiteral("B"), Json{{"client_order_no", "B"}}, 20));
    QVERIFY(_chip->isVisible());
    QVERIFY(!_chip->isFailedState());
    QCOMPARE(_chip->findChild<QLabel *>(QStringLiteral("offlineSyncText"))->text(), QStringLiteral("2 笔离线单待上传"));

    // Five counted failures put a sale out of reach of automatic resending.
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    // The single 200 queued above delivers one sale; from then on each request gets this 400. The
    // other sale fails once per flush, reaching five failures after five flushes, and the text
    // goes from 2 waiting to 1 failed.
    _server->on("POST", "/pos/checkout", ScriptedReply::json(400, R"({"message":"单据格式错误"})"));
    for (int i = 0; i < 5; ++i)
        await(_queue->flush());
    QVERIFY(_chip->isFailedState());
    QCOMPARE(_chip->findChild<QLabel *>(QStringLiteral("offlineSyncText"))->text(),
             QStringLiteral("1 笔离线单同步失败"));
}

void TestOfflineSyncChip::tapWithEverythingDelivered()
{
    await(_queue->enqueueSale(QStringLiteral("A"), Json{{"client_order_no", "A"}}, 10));
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    QTest::mouseClick(_chip, Qt::LeftButton);
    // The click returns before the upload has finished, so the toast has to be waited for.
    QTRY_VERIFY(VornToast::current(_window.get()));
    QCOMPARE(VornToast::current(_window.get())->message(), QStringLiteral("离线单已全部同步到服务器"));
    QVERIFY(!_chip->isVisible());
    QVERIFY(!_window->findChild<OfflineSyncDetailDialog *>());
}

void TestOfflineSyncChip::tapWithRowsLeftOpensDetails()
{
    await(_queue->enqueueSale(QStringLiteral("POS-1"), Json{{"client_order_no", "POS-1"}}, 12.5));
    await(_queue->enqueueSale(QStringLiteral("POS-2"), Json{{"client_order_no", "POS-2"}}, 3));
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(422, R"({"message":"商品已下架"})"));
    // The first sale gets the one 422 queued above, and later requests find the connection
    // dropped. That leaves one sale refused by the server and one that got no answer.
    _server->on("POST", "/pos/checkout", ScriptedReply::dropped());
    await(_chip->onTap());
    OfflineSyncDetailDialog *dialog = nullptr;
    // The assignment inside the macro is repeated on each try until the dialog exists, so the
    // pointer is set once the check passes.
    QTRY_VERIFY((dialog = _window->findChild<OfflineSyncDetailDialog *>()));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("离线单同步明细"));
    QStringList titles, subtitles, amounts;
    for (QLabel *l : dialog->findChildren<QLabel *>(QStringLiteral("offlineSyncRowTitle")))
        titles << l->text();
    for (QLabel *l : dialog->findChildren<QLabel *>(QStringLiteral("offlineSyncRowSubtitle")))
        subtitles << l->text();
    for (QLabel *l : dialog->findChildren<QLabel *>(QStringLiteral("offlineSyncRowAmount")))
        amounts << l->text();
    QCOMPARE(titles, (QStringList{QStringLiteral("POS-1"), QStringLiteral("POS-2")}));
    QCOMPARE(subtitles[0], QStringLiteral("商品已下架（HTTP 422）"));
    // Without an answer there is no status code, and the row shows it as HTTP 0.
    QCOMPARE(subtitles[1], QStringLiteral("网络连接失败，请检查网络后重试（HTTP 0）"));
    QCOMPARE(amounts, (QStringList{QStringLiteral("¥12.50"), QStringLiteral("¥3.00")}));

    // "再次尝试" resends and closes.
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    // The dialog may be deleted when it closes. The QPointer then turns null, so the wait below
    // accepts either a deleted or a hidden dialog.
    QPointer<OfflineSyncDetailDialog> guard(dialog);
    dialog->findChild<QPushButton *>(QStringLiteral("offlineSyncRetry"))->click();
    QTRY_VERIFY(!guard || !guard->isVisible());
    QCOMPARE(_queue->pendingCount(), 0);
    // The retry delivered POS-2 but did not resend POS-1: the server now answers 200, so a resent
    // POS-1 would no longer count as failed.
    QCOMPARE(_queue->failedCount(), 1);
}

void TestOfflineSyncChip::subtitles()
{
    PosQueuedSale waiting;
    waiting.attempts = 2;
    // With no error text the row falls back to the number of attempts; an error text, as in the
    // second case, is shown instead.
    QCOMPARE(OfflineSyncDetailDialog::subtitleOf(waiting), QStringLiteral("第 2 次尝试，等待重试"));
    PosQueuedSale refused;
    refused.lastError = QStringLiteral("x");
    QCOMPARE(OfflineSyncDetailDialog::subtitleOf(refused), QStringLiteral("x"));
}

void TestOfflineSyncChip::keepsItsHeightInATallContainer()
{
    // The chip hides itself when the queue is empty, and a hidden widget gets no place in the
    // layout, so one sale is needed.
    await(_queue->enqueueSale(QStringLiteral("A"), Json{{"client_order_no", "A"}}, 10));
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    auto *chip = new OfflineSyncChip(_queue.get(), &column);
    layout->addWidget(chip);
    column.resize(400, 600);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    // The column is 600 pixels high and the chip is its only item. Without a fixed height the
    // layout would stretch it over the whole column.
    QCOMPARE(chip->height(), chip->sizeHint().height());
    QVERIFY(chip->width() <= chip->sizeHint().width());
}

QTEST_MAIN(TestOfflineSyncChip)
#include "tst_offline_sync_chip.moc"
