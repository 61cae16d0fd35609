/*
 * Checks the chip that tells the cashier about sales waiting for upload, and the detail dialog
 * behind it. A real PosOfflineQueue on its own SQLite file talks to a ScriptedServer, whose
 * replies decide whether a sale is delivered, refused or left for another try. Tests put sales in
 * the queue, run a pass by flush or by a tap, and then compare the chip's text, the dialog's rows
 * and the queue's counts. Two tests reach into the database by a second connection, to fill it
 * quickly or to make it unreadable.
 */
#include "core/api/vorn_api_client.h"
#include "core/util/clock.h"
#include "pos/screens/sale/offline_sync_chip.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_theme.h"

#include "scripted_server.h"
#include "test_support.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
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
    void detailsAnswerHowTheyClosed_data();
    void detailsAnswerHowTheyClosed();
    void subtitles();
    void ageOfTheOldestSale_data();
    void ageOfTheOldestSale();
    void ageFollowsTheClockAndThePasses();
    void detailsReadPageByPage();
    void unreadableQueueOffersRetry();
    void keepsItsHeightInATallContainer();

private:
    // One directory for the whole run; the tests stay apart by using different file names in it.
    QTemporaryDir _dir;
    std::unique_ptr<ScriptedServer> _server;
    std::unique_ptr<VornApiClient> _api;
    std::unique_ptr<PosOfflineQueue> _queue;
    std::unique_ptr<QWidget> _window;
    // Owned by _window and gone when cleanup resets it.
    OfflineSyncChip *_chip = nullptr;
};

void TestOfflineSyncChip::initTestCase()
{
    VornTheme::install(VornTheme::light());
}

void TestOfflineSyncChip::init()
{
    // Numbers the database files q1.db, q2.db and so on, so that no test or data row sees the
    // sales of an earlier one.
    static int n = 0;
    _server = std::make_unique<ScriptedServer>();
    _api = std::make_unique<VornApiClient>(_server->baseUrl());
    // Keeps the delay between retries tiny, so dropped connections don't slow the run.
    _api->setRetryBaseDelay(2ms);
    _queue = std::make_unique<PosOfflineQueue>(_api.get(), _dir.filePath(QStringLiteral("q%1.db").arg(++n)));
    _window = std::make_unique<QWidget>();
    _window->resize(800, 600);
    _chip = new OfflineSyncChip(_queue.get(), _window.get());
    _window->show();
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
}

void TestOfflineSyncChip::cleanup()
{
    // The reverse of init: chip, queue and client were each given a pointer to something created
    // before them.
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
    _server->on("POST", "/pos/checkout", ScriptedReply::json(400, R"({"message":"单据格式错误"})"));
    for (int i = 0; i < 5; ++i)
        await(_queue->flush());
    QVERIFY(_chip->isFailedState());
    QCOMPARE(_chip->findChild<QLabel *>(QStringLiteral("offlineSyncText"))->text(),
             QStringLiteral("1 笔离线单同步失败"));
}

void TestOfflineSyncChip::tapWithEverythingDelivered()
{
    VornManualClock clock;
    // The toast clock is set for the whole class, not for one toast, so it must be put back. The
    // guard does so even when a check returns early, and it runs before the local clock is
    // destroyed.
    VornToast::setClock(&clock);
    const auto systemClockAgain = qScopeGuard([] { VornToast::setClock(nullptr); });
    await(_queue->enqueueSale(QStringLiteral("A"), Json{{"client_order_no", "A"}}, 10));
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    // The tap starts a pass that continues after the click returns, hence the polling for the
    // toast.
    QTest::mouseClick(_chip, Qt::LeftButton);
    QTRY_VERIFY(VornToast::current(_window.get()));
    VornToast *toast = VornToast::current(_window.get());
    QCOMPARE(toast->message(), QStringLiteral("离线单已全部同步到服务器"));
    QVERIFY(!_chip->isVisible());
    QVERIFY(!_window->findChild<OfflineSyncDetailDialog *>());
    // Good news stays four seconds, longer than a toast's usual three.
    clock.advance(4s - 1ms);
    QCOMPARE(VornToast::current(_window.get()), toast);
    clock.advance(1ms);
    QCOMPARE(VornToast::current(_window.get()), nullptr);
}

void TestOfflineSyncChip::tapWithRowsLeftOpensDetails()
{
    await(_queue->enqueueSale(QStringLiteral("POS-1"), Json{{"client_order_no", "POS-1"}}, 12.5));
    await(_queue->enqueueSale(QStringLiteral("POS-2"), Json{{"client_order_no", "POS-2"}}, 3));
    // POS-1 gets the one queued reply, a refusal, and after that connections are dropped for
    // POS-2. One pass so leaves both kinds of undelivered sale.
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(422, R"({"message":"商品已下架"})"));
    _server->on("POST", "/pos/checkout", ScriptedReply::dropped());
    // Called directly instead of clicked, so that the pass can be awaited.
    await(_chip->onTap());
    OfflineSyncDetailDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = _window->findChild<OfflineSyncDetailDialog *>()));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("离线单同步明细"));
    QStringList titles, subtitles, amounts;
    QList<bool> blocked;
    OfflineSyncRowsModel *model = dialog->rows();
    QCOMPARE(dialog->list()->model(), model);
    // Two rows fit on the first page, so the loop below sees the whole queue.
    QVERIFY(!model->canFetchMore({}));
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        titles << index.data().toString();
        subtitles << index.data(OfflineSyncRowsModel::subtitleRole).toString();
        amounts << index.data(OfflineSyncRowsModel::amountRole).toString();
        blocked << index.data(OfflineSyncRowsModel::blockedRole).toBool();
    }
    QCOMPARE(titles, (QStringList{QStringLiteral("POS-1"), QStringLiteral("POS-2")}));
    // A 422 blocks the sale because sending it again would not help, while a dropped connection,
    // shown as HTTP 0, leaves it open for another try.
    QCOMPARE(subtitles[0], QStringLiteral("商品已下架（HTTP 422）"));
    QCOMPARE(subtitles[1], QStringLiteral("网络连接失败，请检查网络后重试（HTTP 0）"));
    QCOMPARE(blocked, (QList<bool>{true, false}));
    QCOMPARE(amounts, (QStringList{QStringLiteral("¥12.50"), QStringLiteral("¥3.00")}));

    // "再次尝试" resends and closes.
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    // The dialog may delete itself after closing, so the check accepts either a null guard or a
    // hidden dialog.
    QPointer<OfflineSyncDetailDialog> guard(dialog);
    dialog->findChild<QPushButton *>(QStringLiteral("offlineSyncRetry"))->click();
    QTRY_VERIFY(!guard || !guard->isVisible());
    // The server now accepts everything, yet one failed sale remains: the retry resends POS-2 and
    // leaves the blocked POS-1 alone.
    QCOMPARE(_queue->pendingCount(), 0);
    QCOMPARE(_queue->failedCount(), 1);
}

void TestOfflineSyncChip::detailsAnswerHowTheyClosed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("retried");
    QTest::newRow("再次尝试") << "offlineSyncRetry" << true;
    QTest::newRow("关闭") << "offlineSyncClose" << false;
}

void TestOfflineSyncChip::detailsAnswerHowTheyClosed()
{
    QFETCH(QString, button);
    QFETCH(bool, retried);
    await(_queue->enqueueSale(QStringLiteral("A"), Json{{"client_order_no", "A"}}, 10));
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    // The dialog is already open when ask returns; the awaited value says later how it was closed,
    // true for a retry and false for close.
    auto asking = OfflineSyncDetailDialog::ask(_queue.get(), _window.get());
    QPointer<OfflineSyncDetailDialog> dialog = _window->findChild<OfflineSyncDetailDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    dialog->findChild<QPushButton *>(button)->click();
    QCOMPARE(await(std::move(asking)), retried);
    // The server would accept the sale in both rows, so the one still pending after close shows
    // that closing sends nothing.
    QCOMPARE(_queue->pendingCount(), retried ? 0 : 1);
    // The caller never deletes it.
    QTRY_VERIFY(!dialog);
}

void TestOfflineSyncChip::subtitles()
{
    // Without an error the subtitle tells the number of attempts. With one it is the error text,
    // and no HTTP code is added when none was recorded.
    PosQueuedSale waiting;
    waiting.attempts = 2;
    QCOMPARE(OfflineSyncDetailDialog::subtitleOf(waiting), QStringLiteral("第 2 次尝试，等待重试"));
    PosQueuedSale refused;
    refused.lastError = QStringLiteral("x");
    QCOMPARE(OfflineSyncDetailDialog::subtitleOf(refused), QStringLiteral("x"));
}

void TestOfflineSyncChip::ageOfTheOldestSale_data()
{
    // The text starts at five minutes and uses one unit, rounded down: minutes below an hour,
    // hours below 48, then days. So 12 minutes 30 seconds reads 12 minutes, and 47 hours 59
    // minutes 59 seconds still reads 47 hours.
    QTest::addColumn<qint64>("waitedMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("just queued") << qint64(0) << QString();
    QTest::newRow("a moment short of five minutes") << qint64(5 * 60 * 1000 - 1) << QString();
    QTest::newRow("five minutes") << qint64(5 * 60 * 1000) << QStringLiteral("最早一笔已等待 5 分钟");
    QTest::newRow("twelve and a half minutes")
        << qint64(12 * 60 * 1000 + 30 * 1000) << QStringLiteral("最早一笔已等待 12 分钟");
    QTest::newRow("59 minutes") << qint64(59 * 60 * 1000 + 59 * 1000) << QStringLiteral("最早一笔已等待 59 分钟");
    QTest::newRow("an hour") << qint64(60 * 60 * 1000) << QStringLiteral("最早一笔已等待 1 小时");
    QTest::newRow("47 hours") << qint64(47 * 3600 * 1000 + 3599 * 1000) << QStringLiteral("最早一笔已等待 47 小时");
    // The products are computed as int before they are widened; 48 hours are 172,800,000 ms, which
    // fits well.
    QTest::newRow("two days") << qint64(48 * 3600 * 1000) << QStringLiteral("最早一笔已等待 2 天");
    // A clock set back makes the wait negative, which is treated like a sale just queued.
    QTest::newRow("clock set back") << qint64(-60 * 60 * 1000) << QString();
}

void TestOfflineSyncChip::ageOfTheOldestSale()
{
    QFETCH(qint64, waitedMs);
    QFETCH(QString, text);
    QCOMPARE(OfflineSyncChip::ageText(waitedMs), text);
}

// The chip shows the age from five minutes on, moves with the clock without any change in the
// queue, and follows the oldest sale still waiting after a pass.
void TestOfflineSyncChip::ageFollowsTheClockAndThePasses()
{
    VornManualClock clock;
    // The queue and the chip must share one clock, since the age is the chip's current time less
    // the time the queue stored for the sale.
    _queue->setClock(&clock);
    auto *chip = new OfflineSyncChip(_queue.get(), _window.get(), &clock);
    chip->show();
    QLabel *age = chip->findChild<QLabel *>(QStringLiteral("offlineSyncAge"));
    QVERIFY(age);
    await(_queue->enqueueSale(QStringLiteral("A"), Json{{"client_order_no", "A"}}, 10));
    clock.advance(4min);
    await(_queue->enqueueSale(QStringLiteral("B"), Json{{"client_order_no", "B"}}, 10));
    // isHidden() looks at the label's own state, whatever its parents show. A has waited 4 minutes
    // here, one short of the limit.
    QVERIFY(age->isHidden());
    clock.advance(1min);
    QVERIFY(!age->isHidden());
    QCOMPARE(age->text(), QStringLiteral("最早一笔已等待 5 分钟"));
    QCOMPARE(chip->findChild<QLabel *>(QStringLiteral("offlineSyncText"))->text(), QStringLiteral("2 笔离线单待上传"));
    clock.advance(7min);
    // 4 + 1 + 7 minutes since A was queued.
    QCOMPARE(age->text(), QStringLiteral("最早一笔已等待 12 分钟"));

    // A goes through: B, queued 4 minutes later, is now the oldest.
    _server->enqueue("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":1}})"));
    // A takes the one good reply and B's connection is dropped, so B stays pending and its age
    // becomes 12 − 4 = 8 minutes.
    _server->on("POST", "/pos/checkout", ScriptedReply::dropped());
    await(_queue->flush());
    QCOMPARE(_queue->pendingCount(), 1);
    QCOMPARE(age->text(), QStringLiteral("最早一笔已等待 8 分钟"));
    clock.advance(2h);
    // B has now waited 2 hours and 8 minutes, and the minutes are dropped.
    QCOMPARE(age->text(), QStringLiteral("最早一笔已等待 2 小时"));

    // Nothing waits: no age, and the timer stops.
    _server->on("POST", "/pos/checkout", ScriptedReply::json(200, R"({"data":{"id":2}})"));
    await(_queue->flush());
    QVERIFY(!chip->isVisible());
    QVERIFY(age->isHidden());
}

// Thousands of queued sales: the dialog opens with one page and reads the next ones as the list is
// scrolled to its end, in the queue's order, until every row is listed once.
void TestOfflineSyncChip::detailsReadPageByPage()
{
    constexpr int kRows = 2000;
    await(_queue->pendingList()); // creates the schema
    {
        // The inner block ends the lives of the query and the database handle before
        // removeDatabase below; Qt warns about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(_queue->databasePath());
        QVERIFY(db.open());
        // One transaction for all rows, because committing 2000 inserts singly would be slow in
        // SQLite.
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral(
            "INSERT INTO queue (local_no, payload, amount, attempts, created_at) VALUES (?, '{}', ?, 0, ?)")));
        for (int i = 0; i < kRows; ++i) {
            // Padded to five digits, from POS00000 to POS01999, so a row's number can be checked
            // against its place in the list.
            q.addBindValue(QStringLiteral("POS%1").arg(i, 5, 10, QLatin1Char('0')));
            q.addBindValue(i);
            // Three neighbouring rows share a time, so time alone doesn't settle the order. If the
            // next page started at the wrong row of such a group, rows would be repeated or
            // skipped.
            q.addBindValue(1000 + i / 3); // ties on created_at across page ends
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));

    auto *dialog = new OfflineSyncDetailDialog(_queue.get(), _window.get());
    QPointer<OfflineSyncDetailDialog> guard(dialog);
    OfflineSyncRowsModel *model = dialog->rows();
    // The first page is there before the dialog is shown, so it is read during construction.
    QCOMPARE(model->rowCount(), OfflineSyncRowsModel::kPageSize);
    QVERIFY(model->canFetchMore({}));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(model->rowCount(), OfflineSyncRowsModel::kPageSize); // a full page fills the view

    QListView *list = dialog->list();
    int previous = model->rowCount();
    while (model->canFetchMore({})) {
        // Reaching the end of the list is what makes the view ask for the next page; the test
        // doesn't call fetchMore itself.
        list->scrollToBottom();
        QTRY_VERIFY(model->rowCount() > previous);
        // The last page may be shorter, which the minimum with the remaining rows allows for.
        QCOMPARE(model->rowCount() - previous,
                 std::min(OfflineSyncRowsModel::kPageSize, kRows - previous)); // one page at a time
        previous = model->rowCount();
    }
    QCOMPARE(model->rowCount(), kRows);
    // Comparing each row with its own number catches gaps, repeats and a wrong order at once.
    for (int row = 0; row < kRows; ++row)
        QCOMPARE(model->index(row).data().toString(), QStringLiteral("POS%1").arg(row, 5, 10, QLatin1Char('0')));
    // Grouped by thousands, as every amount on the till's screens.
    QCOMPARE(model->index(kRows - 1).data(OfflineSyncRowsModel::amountRole).toString(), QStringLiteral("¥1,999.00"));
    // Deleting through the guard is harmless if the dialog has already gone, since deleting null
    // does nothing.
    delete guard.data();
}

void TestOfflineSyncChip::unreadableQueueOffersRetry()
{
    await(_queue->enqueueSale(QStringLiteral("POS-1"), Json{{"client_order_no", "POS-1"}}, 12.5));
    // The queue's table out of reach, as a damaged file would leave it.
    const auto renameTable = [this](const char *from, const char *to) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("side"));
            db.setDatabaseName(_queue->databasePath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            // SQL can't bind table names as parameters, so they are put into the text; both come
            // from literals in this test.
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QLatin1String(from), QLatin1String(to))));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("side"));
    };
    renameTable("queue", "queue_away");
    auto *dialog = new OfflineSyncDetailDialog(_queue.get(), _window.get());
    QPointer<OfflineSyncDetailDialog> guard(dialog);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // No rows together with a failure tells an unreadable queue from an empty one, and the dialog
    // shows the error state with its description.
    QCOMPARE(dialog->rows()->rowCount(), 0);
    QVERIFY(dialog->rows()->failure());
    QWidget *failed = dialog->findChild<QWidget *>(QStringLiteral("offlineSyncError"));
    QVERIFY(failed && failed->isVisible());
    QVERIFY(!failed->findChild<QLabel *>(QStringLiteral("vornEmptyDescription"))->text().isEmpty());

    renameTable("queue_away", "queue");
    // Once the table is back, the action button reads it again in the same dialog, and the failure
    // is cleared.
    failed->findChild<QPushButton *>(QStringLiteral("vornEmptyAction"))->click();
    QCOMPARE(dialog->rows()->rowCount(), 1);
    QCOMPARE(dialog->rows()->index(0).data().toString(), QStringLiteral("POS-1"));
    QVERIFY(!dialog->rows()->failure());
    // The error state may be deleted a little after the rows appear, so its removal is polled.
    QTRY_VERIFY(!dialog->findChild<QWidget *>(QStringLiteral("offlineSyncError")));
    delete guard.data();
}

void TestOfflineSyncChip::keepsItsHeightInATallContainer()
{
    await(_queue->enqueueSale(QStringLiteral("A"), Json{{"client_order_no", "A"}}, 10));
    // A layout 600 pixels high with the chip as its one item would stretch a widget that accepts
    // extra height. The chip has to stay at its size hint, and no wider than the hint either.
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    auto *chip = new OfflineSyncChip(_queue.get(), &column);
    layout->addWidget(chip);
    column.resize(400, 600);
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    QCOMPARE(chip->height(), chip->sizeHint().height());
    QVERIFY(chip->width() <= chip->sizeHint().width());
}

QTEST_MAIN(TestOfflineSyncChip)
#include "tst_offline_sync_chip.moc"
