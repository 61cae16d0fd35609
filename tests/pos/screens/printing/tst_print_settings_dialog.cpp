/*
 * Drives the print settings dialog inside a whole till window and checks three things: the print
 * configuration, the message boxes and the layout. init() builds a fresh till for each test and
 * borrows the configuration from its scope, so the test and the dialog work on the same object. A
 * test first puts that configuration into the state it needs, then calls _open() and acts on the
 * widgets by their object names.
 */
#include "pos/screens/printing/pos_print_settings_dialog.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/printing/pos_print_config.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_toast.h"

#include "test_support.h"
#include "till_fixture.h"

#include <QComboBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTcpServer>
#include <QTest>

// The print settings dialog as the till opens it, over the till window.
class TestPrintSettingsDialog final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void switchesSetTheFlagsAtOnce();
    void failedTestPageAsksTheErrorBox();
    void newFailureScrollsIntoView();
    void toastLeavesTheButtonsFree();

private:
    PosPrintSettingsDialog *_open();

    std::unique_ptr<testing::TillFixture> _till;
    // Owned by the till's scope. It is valid only between init() and cleanup(), because resetting
    // _till ends its life.
    PosPrintConfig *_config = nullptr;
};

void TestPrintSettingsDialog::init()
{
    _till = std::make_unique<testing::TillFixture>();
    _config = _till->scope()->printConfig();
}

void TestPrintSettingsDialog::cleanup()
{
    _till.reset();
}

// Looks the dialog up by object name after asking for it, since ask() is not used for its result
// here. Callers check the pointer before using it.
PosPrintSettingsDialog *TestPrintSettingsDialog::_open()
{
    PosPrintSettingsDialog::ask(_config, _till->window());
    return _till->waitForDialog<PosPrintSettingsDialog>(QStringLiteral("printSettingsDialog"));
}

void TestPrintSettingsDialog::switchesSetTheFlagsAtOnce()
{
    PosPrintSettingsDialog *dialog = _open();
    QVERIFY(dialog);
    auto *autoPrint = dialog->findChild<VornSwitch *>(QStringLiteral("autoPrintSwitch"));
    auto *autoDrawer = dialog->findChild<VornSwitch *>(QStringLiteral("autoDrawerSwitch"));
    QVERIFY(autoPrint && autoDrawer);
    // Both flags start on in a new till, so the clicks below turn them off. No save button is
    // pressed anywhere in this test.
    QVERIFY(autoPrint->isChecked() && autoDrawer->isChecked());
    QTest::mouseClick(autoPrint, Qt::LeftButton);
    QVERIFY(!_config->autoPrint());
    // The neighbouring flag must stay on, which shows that the two switches are not wired to the
    // same setting.
    QVERIFY(_config->autoDrawer());
    // The row's text flips it as well.
    QTest::mouseClick(autoDrawer->parentWidget(), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!_config->autoDrawer());

    // Receipts of sales queued offline: on until the shop turns them off, and kept for the next start.
    auto *offline = dialog->findChild<VornSwitch *>(QStringLiteral("offlineReceiptSwitch"));
    QVERIFY(offline);
    QVERIFY(offline->isChecked());
    QTest::mouseClick(offline, Qt::LeftButton);
    QVERIFY(!_config->offlineReceipt());
    // A second configuration over the same preferences stands in for the next start: it can know
    // the new value only if the click stored it, not just changed it in memory.
    PosPrintConfig reloaded(_till->scope()->preferences());
    reloaded.load();
    QVERIFY(!reloaded.offlineReceipt());
    QTest::mouseClick(offline, Qt::LeftButton);
    // Loading again into the same object also proves that load() replaces a value read earlier,
    // here false by true.
    reloaded.load();
    QVERIFY(reloaded.offlineReceipt());
}

void TestPrintSettingsDialog::failedTestPageAsksTheErrorBox()
{
    PosPrintSettingsDialog *dialog = _open();
    QVERIFY(dialog);
    // No IP: the test page fails before anything is sent.
    testing::TillFixture::answerNextConfirmation(1); // "知道了"
    // The answer has to be scripted before this click, because the failure opens its error box
    // from here. Index 1 is the second entry of the button list compared below.
    QVERIFY(_till->click(QStringLiteral("testButton")));
    QTRY_COMPARE(VornMessageBox::scriptedAsks().size(), 1);
    const VornMessageBox::Spec asked = VornMessageBox::scriptedAsks().first();
    QCOMPARE(asked.title, QStringLiteral("连接失败"));
    QCOMPARE(asked.text, QStringLiteral("请先填写打印机 IP"));
    QCOMPARE(asked.buttons, (QStringList{QStringLiteral("复制错误"), QStringLiteral("知道了")}));
    // A scripted ask is recorded and answered without building a box, so none may be found under
    // the dialog.
    QVERIFY(!dialog->findChild<VornMessageBox *>());
    // The button comes back only after the failed run has ended, hence the wait.
    QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("testButton"))->isEnabled());
}

void TestPrintSettingsDialog::newFailureScrollsIntoView()
{
    // A loopback port where nothing listens.
    QTcpServer probe;
    // Listening without a port number makes the system choose a free one. Closing the probe then
    // leaves a port that refuses connections quickly instead of running into a timeout.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    PrinterEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = probe.serverPort();
    probe.close();
    _config->saveEndpoint(e);

    PosPrintSettingsDialog *dialog = _open();
    QVERIFY(dialog);
    dialog->resize(520, 420); // short enough that the red box lies below the fold
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("lastPrintMessage"));
    QVERIFY(message->isHidden());
    // The job is started on the configuration, not through a button, so the dialog has to notice a
    // failure that it did not cause itself. A value in the result is the error text, an empty
    // optional means success.
    const std::optional<QString> failure = testing::await(_config->printRetail(QByteArrayLiteral("x"), false));
    QVERIFY(failure.has_value());
    QTRY_VERIFY(message->isVisible());
    QCOMPARE(message->text(), *failure);
    // The visible region is clipped by the scroll area, so it equals the label's full rectangle
    // only when no edge is cut off. The scrolling may follow the label's appearance, so this is
    // retried.
    QTRY_COMPARE(message->visibleRegion().boundingRect(), message->rect());
}

void TestPrintSettingsDialog::toastLeavesTheButtonsFree()
{
    PosPrintSettingsDialog *dialog = _open();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("hostField"))->setText(QStringLiteral("192.168.1.50"));
    QVERIFY(_till->click(QStringLiteral("saveButton")));
    VornToast *toast = VornToast::current(dialog);
    QVERIFY(toast);
    QCOMPARE(toast->message(), QStringLiteral("已保存"));
    for (const char *name : {"saveButton", "closeButton", "testButton", "kickButton"}) {
        auto *button = dialog->findChild<QPushButton *>(QLatin1String(name));
        // The buttons may sit in nested widgets, where geometry() would be relative to their own
        // parent. Mapping the corner to the dialog puts them in the same coordinates as the toast.
        const QRect onDialog(button->mapTo(dialog, QPoint(0, 0)), button->size());
        // The button's name is the failure message, since the loop would otherwise not tell which
        // one is covered.
        QVERIFY2(!toast->geometry().intersects(onDialog), name);
    }
}

QTEST_MAIN(TestPrintSettingsDialog)
#include "tst_print_settings_dialog.moc"
