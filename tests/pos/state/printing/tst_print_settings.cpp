/*
 * Checks how the printer settings are stored, used and edited, from the preferences file up to the
 * dialog. Every test and data row starts with a fresh preferences file and a PosPrintConfig loaded
 * from it, and the dialog tests open their dialog on that same config. Jobs travel over real local
 * TCP to Receiver, which plays the printer and keeps the bytes of each connection as one job.
 * Dialog tests find widgets by object name, click them, then compare toast, config and store.
 * Results that arrive through the event loop are polled with the QTRY macros.
 */
#include "core/printing/retail_receipt.h"
#include "platform/pref_keys.h"
#include "pos/screens/printing/pos_print_settings_dialog.h"
#include "pos/state/printing/pos_print_config.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_theme.h"

#include "test_support.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testing::await;

namespace {

// Treats one connection as one job: bytes are gathered while the socket is open and land in jobs
// when the peer disconnects. A job still being sent is therefore not visible yet, which is why
// tests wait for jobs.size() to reach a count.
class Receiver final : public QObject {
public:
    Receiver()
    {
        // Port 0 lets the system pick a free port; tests read it back with serverPort() and store
        // it in the endpoint.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = server.nextPendingConnection();
            // The buffer outlives this slot and is shared by the two lambdas below, so it lives on
            // the heap until the disconnect handler deletes it.
            auto *job = new QByteArray;
            connect(s, &QTcpSocket::readyRead, this, [s, job] { *job += s->readAll(); });
            // The last readAll() takes bytes that arrived together with the close, so the end of a
            // job is not lost.
            connect(s, &QTcpSocket::disconnected, this, [this, s, job] {
                *job += s->readAll();
                jobs << *job;
                delete job;
                // The socket is still emitting its signal here, so it is deleted later from the
                // event loop and not on the spot.
                s->deleteLater();
            });
        });
    }
    QTcpServer server;
    QList<QByteArray> jobs;
};

} // namespace

class TestPrintSettings final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void defaultsAndStoredValues();
    void damagedStoreFallsBackToDefault_data();
    void damagedStoreFallsBackToDefault();
    void operationsOnInvalidEndpoint();
    void printWithDrawerAndLastMessage();
    void portField_data();
    void portField();
    void testPageWithoutIpShowsError();
    void testPageAfterPrinterComesBack();
    void saveWarnsByChannel();
    void cupsScanOnceAndKeepsTypedQueue();

private:
    PosPrintSettingsDialog *_openDialog();

    QTemporaryDir _dir;
    // The config holds a raw pointer to the preferences, and the dialog in the window one to the
    // config. Declaring them in this order lets the destructor also tear them down users first.
    std::unique_ptr<Preferences> _prefs;
    std::unique_ptr<PosPrintConfig> _config;
    std::unique_ptr<QWidget> _window;
};

void TestPrintSettings::initTestCase()
{
    VornTheme::install(VornTheme::light());
}

void TestPrintSettings::init()
{
    // The counter gives every test and data row its own file (p1.ini, p2.ini and so on), so
    // nothing saved by an earlier one can leak in.
    static int n = 0;
    _prefs = std::make_unique<Preferences>(_dir.filePath(QStringLiteral("p%1.ini").arg(++n)));
    _config = std::make_unique<PosPrintConfig>(_prefs.get());
    _config->load();
}

void TestPrintSettings::cleanup()
{
    // Users go before what they use: the window takes the dialog with it, then the config goes,
    // then the preferences.
    _window.reset();
    _config.reset();
    _prefs.reset();
}

PosPrintSettingsDialog *TestPrintSettings::_openDialog()
{
    _window = std::make_unique<QWidget>();
    _window->resize(900, 800);
    _window->show();
    // The window is the dialog's parent and owns it, so callers must not delete the returned
    // pointer. It stays valid until cleanup() or the next _openDialog().
    auto *dialog = new PosPrintSettingsDialog(_config.get(), _window.get());
    dialog->open();
    return dialog;
}

void TestPrintSettings::defaultsAndStoredValues()
{
    // On an empty store the three switches are on, yet the default endpoint does not count as
    // configured.
    QVERIFY(!_config->isConfigured());
    QVERIFY(_config->autoPrint());
    QVERIFY(_config->autoDrawer());
    QVERIFY(_config->offlineReceipt());
    QVERIFY(_config->endpoint() == PrinterEndpoint::defaults());

    PrinterEndpoint e;
    e.host = QStringLiteral("printer.test");
    e.paperWidth = 48;
    _config->saveEndpoint(e);
    _config->setAutoPrint(false);
    _config->setAutoDrawer(false);
    _config->setOfflineReceipt(false);
    // A second config over the same preferences proves that the values come from the store and not
    // from the memory of the first object.
    PosPrintConfig reloaded(_prefs.get());
    reloaded.load();
    QVERIFY(reloaded.endpoint() == e);
    QVERIFY(reloaded.isConfigured());
    QVERIFY(!reloaded.autoPrint());
    QVERIFY(!reloaded.autoDrawer());
    QVERIFY(!reloaded.offlineReceipt());
}

void TestPrintSettings::damagedStoreFallsBackToDefault_data()
{
    QTest::addColumn<QString>("stored");
    // Three kinds of damage: text that does not parse, valid JSON that is not an object, and an
    // object whose port is text where a number is expected. The last one also loses its good host,
    // because the endpoint is taken whole or not at all.
    QTest::newRow("not json") << QStringLiteral("{host:");
    QTest::newRow("array") << QStringLiteral(R"(["printer.test"])");
    QTest::newRow("wrong kind") << QStringLiteral(R"({"host":"printer.test","port":"9100"})");
}

void TestPrintSettings::damagedStoreFallsBackToDefault()
{
    QFETCH(QString, stored);
    // init() has already loaded the config, so the damaged text is put in behind its back and
    // load() is called again.
    _prefs->set(PrefKeys::printerEndpoint, stored);
    _config->load();
    QVERIFY(_config->endpoint() == PrinterEndpoint::defaults());
    // Falling back must not write the defaults over the stored text.
    QCOMPARE(_prefs->get(PrefKeys::printerEndpoint), stored);
}

void TestPrintSettings::operationsOnInvalidEndpoint()
{
    // No endpoint has been saved, so each operation answers with its own hint.
    QCOMPARE(await(_config->printRetail("x", true)),
             std::optional<QString>(QStringLiteral("未配置小票打印机，请到设置里填写 IP")));
    QCOMPARE(await(_config->kickDrawer()),
             std::optional<QString>(QStringLiteral("请先配置打印机（钱箱接在打印机上）")));
    QCOMPARE(await(_config->testConnection()), std::optional<QString>(QStringLiteral("请先填写打印机 IP")));
    // A refusal for lack of settings is not a print failure, so it leaves no remembered message.
    QVERIFY(!_config->lastMessage().has_value());
}

void TestPrintSettings::printWithDrawerAndLastMessage()
{
    Receiver receiver;
    PrinterEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = receiver.server.serverPort();
    e.kickPin = 1;
    _config->saveEndpoint(e);
    // An empty outcome means the job went out; a string is the error to show.
    QCOMPARE(await(_config->printRetail("RECEIPT", true)), std::nullopt);
    QCOMPARE(await(_config->printRetail("AGAIN", false)), std::nullopt);
    // The till can finish a job before the receiver has handled the disconnect, so the count is
    // polled.
    QTRY_COMPARE(receiver.jobs.size(), 2);
    // With true as second argument the drawer command goes ahead of the receipt in the same job;
    // with false the payload arrives unchanged.
    QCOMPARE(receiver.jobs[0], QByteArray::fromHex("1b401b700132fa") + "RECEIPT");
    QCOMPARE(receiver.jobs[1], QByteArray("AGAIN"));

    // A failure is remembered until a later job gets through.
    receiver.server.close();
    // The listener is closed by now, so connecting fails and the same text must come back both as
    // result and as lastMessage().
    const auto failed = await(_config->testConnection());
    QVERIFY(failed.has_value());
    QCOMPARE(_config->lastMessage(), failed);
    // It has to be the old port again, since the saved endpoint still points there.
    receiver.server.listen(QHostAddress::LocalHost, quint16(e.port));
    QCOMPARE(await(_config->testConnection()), std::nullopt);
    QVERIFY(!_config->lastMessage().has_value());
    QTRY_COMPARE(receiver.jobs.size(), 3);
    // Index 2 is the third job: two receipts came before it, and the failed attempt delivered
    // nothing.
    QCOMPARE(receiver.jobs[2], PosPrintConfig::testPage(e));
}

void TestPrintSettings::portField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("port");
    // Input that is not a port from the valid range falls back to 9100: 70000 exceeds the 16-bit
    // limit of 65535, and 0 cannot be connected to. Spaces around a good number are dropped, so "
    // 9101 " gives 9101.
    QTest::newRow("letters") << QStringLiteral("abc") << 9100;
    QTest::newRow("zero") << QStringLiteral("0") << 9100;
    QTest::newRow("too large") << QStringLiteral("70000") << 9100;
    QTest::newRow("spaces around") << QStringLiteral(" 9101 ") << 9101;
}

void TestPrintSettings::portField()
{
    QFETCH(QString, typed);
    QFETCH(int, port);
    PosPrintSettingsDialog *dialog = _openDialog();
    // The host is typed with spaces on both sides and must be saved without them, like the port.
    dialog->findChild<QLineEdit *>(QStringLiteral("hostField"))->setText(QStringLiteral(" printer-2.test "));
    dialog->findChild<QLineEdit *>(QStringLiteral("portField"))->setText(typed);
    dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    QCOMPARE(_config->endpoint().port, port);
    QCOMPARE(_config->endpoint().host, QStringLiteral("printer-2.test"));
    QCOMPARE(VornToast::current(dialog)->message(), QStringLiteral("已保存"));
}

void TestPrintSettings::testPageWithoutIpShowsError()
{
    PosPrintSettingsDialog *dialog = _openDialog();
    dialog->findChild<QPushButton *>(QStringLiteral("testButton"))->click();
    QDialog *error = nullptr;
    // The error dialog opens from the event loop after the click, so it is polled for. The
    // assignment inside the macro keeps the pointer for the checks below.
    QTRY_VERIFY((error = dialog->findChild<QDialog *>(QStringLiteral("printErrorDialog"))));
    QCOMPARE(error->windowTitle(), QStringLiteral("连接失败"));
    QCOMPARE(error->findChild<QLabel *>(QStringLiteral("printErrorText"))->text(), QStringLiteral("请先填写打印机 IP"));
    // The empty endpoint was saved all the same.
    QVERIFY(_prefs->contains(PrefKeys::printerEndpoint));
    QVERIFY(!_config->isConfigured());
    // The button must be usable again after a failure, or the user could not retry.
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("testButton"))->isEnabled());
}

// Failing and succeeding in turn is what used to corrupt the heap: the dialog's result of the await
// was destroyed once too often and took the configuration's remembered message with it.
void TestPrintSettings::testPageAfterPrinterComesBack()
{
    Receiver receiver;
    // Listening briefly and closing again yields a port number that nobody answers on now but that
    // the test can open later.
    const quint16 port = receiver.server.serverPort();
    receiver.server.close();
    PrinterEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = port;
    _config->saveEndpoint(e);
    PosPrintSettingsDialog *dialog = _openDialog();
    auto *test = dialog->findChild<QPushButton *>(QStringLiteral("testButton"));
    auto *last = dialog->findChild<QLabel *>(QStringLiteral("lastPrintMessage"));

    // Each round fails once and then succeeds once, so after round 2, for example, the receiver
    // holds exactly two jobs.
    for (int round = 1; round <= 3; ++round) {
        test->click();
        QDialog *error = nullptr;
        QTRY_VERIFY((error = dialog->findChild<QDialog *>(QStringLiteral("printErrorDialog"))));
        const QString message = error->findChild<QLabel *>(QStringLiteral("printErrorText"))->text();
        QVERIFY(message.startsWith(QStringLiteral("连接打印机失败：")));
        // One message has to show up in three places: the error dialog, the config, and the label
        // in the settings dialog.
        QCOMPARE(_config->lastMessage(), std::optional<QString>(message));
        QCOMPARE(last->text(), message);
        QVERIFY(last->isVisibleTo(dialog));
        error->findChild<QPushButton *>(QStringLiteral("vornMessageButton1"))->click(); // "知道了"
        // The old error dialog must be gone before the next round, or findChild would return it
        // instead of a new one.
        QTRY_VERIFY(!dialog->findChild<QDialog *>(QStringLiteral("printErrorDialog")));

        QVERIFY(receiver.server.listen(QHostAddress::LocalHost, port));
        // click() on a disabled button does nothing, so the test waits until the failed run has
        // released it.
        QTRY_VERIFY(test->isEnabled());
        test->click();
        QTRY_COMPARE(receiver.jobs.size(), round);
        QTRY_VERIFY(test->isEnabled());
        QCOMPARE(VornToast::current(dialog)->message(), QStringLiteral("打印测试已发出，请查看打印机"));
        QCOMPARE(_config->lastMessage(), std::nullopt);
        // isVisibleTo() asks whether the label itself is hidden inside the dialog, whatever the
        // state of the window around it.
        QVERIFY(!last->isVisibleTo(dialog));
        QCOMPARE(receiver.jobs.last(), PosPrintConfig::testPage(e));
        // Closing the listener makes the first click of the next round fail again.
        receiver.server.close();
    }
}

void TestPrintSettings::saveWarnsByChannel()
{
    PosPrintSettingsDialog *dialog = _openDialog();
    auto *channel = dialog->findChild<QComboBox *>(QStringLiteral("channelSelector"));
    const QStringList warnings = {QStringLiteral("请填写打印机 IP 地址"), QStringLiteral("请选择或填写打印机设备路径"),
                                  QStringLiteral("请选择或填写 CUPS 打印队列")};
    // The selector index doubles as the index into warnings, so both must keep the order network,
    // device path, CUPS queue.
    for (int i = 0; i < 3; ++i) {
        channel->setCurrentIndex(i);
        QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->isEnabled());
        dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        QCOMPARE(VornToast::current(dialog)->message(), warnings[i]);
        QCOMPARE(VornToast::current(dialog)->kind(), VornToast::Kind::warning);
    }
    // None of the three refused saves may touch the store. The test page button differs: it stores
    // even an empty endpoint.
    QVERIFY(!_prefs->contains(PrefKeys::printerEndpoint));
}

void TestPrintSettings::cupsScanOnceAndKeepsTypedQueue()
{
    QTemporaryDir tools;
    // A small shell script named lpstat stands in for the CUPS tool and reports two queues, so the
    // test does not depend on the printers of the machine.
    QFile lpstat(tools.filePath(QStringLiteral("lpstat")));
    QVERIFY(lpstat.open(QIODevice::WriteOnly));
    lpstat.write("#!/bin/sh\nprintf 'POS58 accepting requests\\nKitchen accepting requests\\n'\n");
    lpstat.close();
    // The script needs the execute bit, and it is closed first because Linux refuses to run a file
    // that is still open for writing.
    lpstat.setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The directory goes in front of the old PATH, so this lpstat is found first while sh and
    // other tools stay reachable.
    qputenv("PATH", tools.path().toUtf8() + ':' + oldPath);

    PosPrintSettingsDialog *dialog = _openDialog();
    QSignalSpy scanned(dialog, &PosPrintSettingsDialog::scanFinished);
    auto *channel = dialog->findChild<QComboBox *>(QStringLiteral("channelSelector"));
    auto *queue = dialog->findChild<QLineEdit *>(QStringLiteral("queueField"));
    // Typed before the scan starts, so a scan that filled in its first hit would be noticed.
    queue->setText(QStringLiteral("Typed"));
    channel->setCurrentIndex(2);
    QTRY_COMPARE(scanned.size(), 1);
    QCOMPARE(queue->text(), QStringLiteral("Typed"));
    // One chip for each queue the script prints, POS58 and Kitchen.
    QCOMPARE(dialog->findChildren<QPushButton *>(QStringLiteral("queueChip")).size(), 2);
    // Leaving the CUPS channel and coming back must not start a second scan.
    channel->setCurrentIndex(0);
    channel->setCurrentIndex(2);
    // No signal tells that a scan did not happen, so the event loop gets time to start one before
    // the counter is read.
    testing::settle();
    QCOMPARE(dialog->scans(), 1);
    // A chip fills the field; the scan button scans on demand.
    dialog->findChildren<QPushButton *>(QStringLiteral("queueChip")).first()->click();
    QCOMPARE(queue->text(), QStringLiteral("POS58"));
    dialog->findChild<QPushButton *>(QStringLiteral("scanQueuesButton"))->click();
    QTRY_COMPARE(scanned.size(), 2);
    // The environment belongs to the whole process, so the old PATH is put back.
    qputenv("PATH", oldPath);
}

QTEST_MAIN(TestPrintSettings)
#include "tst_print_settings.moc"
