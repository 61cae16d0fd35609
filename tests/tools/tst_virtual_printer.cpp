/*
 * Drives the virtual printer over a real loopback socket and checks what it leaves on disk. Each
 * test gives a VirtualPrinter its own temporary folder, listens, then sends job bytes through
 * ThermalPrinter or PrinterEndpoint. A finished job is announced by jobWritten with a base path,
 * to which .txt and .png are added to find the output. Some tests also feed the same kind of bytes
 * straight to ReceiptInterpreter, to check line attributes and counts that the files don't expose
 * directly.
 */
#include "core/printing/printer_endpoint.h"
#include "core/printing/retail_receipt.h"
#include "core/printing/thermal_printer.h"
#include "receipt_interpreter.h"
#include "virtual_printer.h"

#include "test_support.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using testing::await;

class TestVirtualPrinter final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void printsReceiptAsTextAndPicture();
    void faults();
    void numbersContinueFromTheFolder();
    // Qt Test runs the slot with the _data suffix first, then calls pictureHeightIsBounded once
    // per row, so the two names must stay paired.
    void pictureHeightIsBounded_data();
    void pictureHeightIsBounded();

private:
    // Kept out of the slots section so that Qt Test does not run it as a test. Returns the base
    // path of the written job, or an empty string if the send fails or nothing is written in time.
    static QString printOne(VirtualPrinter &printer, const QByteArray &job);
};

QString TestVirtualPrinter::printOne(VirtualPrinter &printer, const QByteArray &job)
{
    // The spy must exist before the send, or a job written while await is running would be missed.
    QSignalSpy written(&printer, &VirtualPrinter::jobWritten);
    ThermalPrinter client(QStringLiteral("127.0.0.1"), printer.port());
    if (await(client.send(job)).has_value())
        return {};
    // Waiting when the signal has already arrived would look for a second one and time out after
    // 10 seconds, hence the isEmpty check first.
    if (written.isEmpty() && !written.wait(10000))
        return {};
    return written.first().first().toString();
}

void TestVirtualPrinter::printsReceiptAsTextAndPicture()
{
    QTemporaryDir out;
    VirtualPrinter printer(out.path());
    // Port 0 lets the system pick a free port, so port() is meaningful only after listen has
    // succeeded.
    QVERIFY(printer.listen(QHostAddress::LocalHost, 0));
    QSignalSpy written(&printer, &VirtualPrinter::jobWritten);

    RetailReceiptData d;
    d.shopName = QStringLiteral("翎岫便利店");
    d.orderNo = QStringLiteral("S1");
    d.time = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 2));
    d.cashier = QStringLiteral("王小明");
    d.items = {{QStringLiteral("农夫山泉 550ml"), 2, 2, 4, QStringLiteral("瓶"), QString()}};
    d.subtotal = d.payable = 4;
    d.change = 6;
    d.payments = {{10, QStringLiteral("现金")}};
    PrinterEndpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = printer.port();
    QCOMPARE(await(e.send(buildCashDrawerKick(0) + buildRetailReceipt(d, e))), std::nullopt);
    QTRY_COMPARE(written.size(), 1);

    const QString base = written.first().first().toString();
    QFile text(base + QStringLiteral(".txt"));
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(text.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("[钱箱脉冲 针脚 2，100 ms / 500 ms]"));
    QCOMPARE(lines.value(1), QStringLiteral("翎岫便利店"));
    QVERIFY(lines.contains(QStringLiteral("零售小票")));
    QVERIFY(lines.contains(QStringLiteral("  2 x 2瓶                   4.00")));
    QVERIFY(lines.contains(QStringLiteral("谢谢惠顾，欢迎再次光临")));
    QVERIFY(!text.readAll().contains("[图片只画出"));

    const QImage png(base + QStringLiteral(".png"));
    // 32 columns of 12 dots plus a margin of 24 on both sides gives 432 dots.
    QCOMPARE(png.width(), 32 * 12 + 48);
    QVERIFY(png.height() > 30 * lines.size() / 2);

    // The interpreter keeps what the commands said about each line.
    const ReceiptInterpreter receipt(buildRetailReceipt(d, 48));
    QCOMPARE(receipt.columns(), 48);
    QCOMPARE(receipt.lines().first().height, 2);
    QVERIFY(receipt.lines().first().bold);
    QCOMPARE(receipt.lines().first().align, 1);
}

void TestVirtualPrinter::faults()
{
    QTemporaryDir out;
    VirtualPrinter printer(out.path());
    QVERIFY(printer.listen(QHostAddress::LocalHost, 0));
    // The port is read once, before a fault is set, so the last send works only if the printer is
    // reachable on that same port after refusing.
    ThermalPrinter client(QStringLiteral("127.0.0.1"), printer.port());

    printer.setFault(VirtualPrinter::Fault::refuse);
    auto message = await(client.send("x"));
    QVERIFY(message && message->startsWith(QStringLiteral("连接打印机失败：")));

    printer.setFault(VirtualPrinter::Fault::resetAfter, 1024);
    // The job is far larger than the 1024-byte limit, so the client is still sending when the
    // reset comes; a tiny job could be handed to the system before that.
    message = await(client.send(QByteArray(4 * 1024 * 1024, 'x')));
    QVERIFY(message.has_value());

    printer.setFault(VirtualPrinter::Fault::none);
    QCOMPARE(await(client.send("\x1B@ok\n")), std::nullopt);
    // Neither failed send may count as a job, so the total is 1 after three sends.
    QTRY_COMPARE(printer.jobs(), 1);
}

void TestVirtualPrinter::numbersContinueFromTheFolder()
{
    QTemporaryDir out;
    const auto put = [&out](const QString &name, const QByteArray &content) {
        QFile f(out.filePath(name));
        // The file is closed when f goes out of scope, so its content is on disk before a printer
        // looks at the folder.
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    };
    QVERIFY(put(QStringLiteral("job-0003.txt"), "old three\n"));
    QVERIFY(put(QStringLiteral("job-0007.png"), "old seven"));
    QVERIFY(put(QStringLiteral("job-0042-notes.md"), "not a job"));
    QVERIFY(put(QStringLiteral("readme.txt"), "x"));
    {
        VirtualPrinter printer(out.path());
        QVERIFY(printer.listen(QHostAddress::LocalHost, 0));
        // The highest job number is 7, taken from a .png, so the next is 8: the gap from 4 to 6 is
        // not filled, and job-0042-notes.md does not count.
        QCOMPARE(printer.nextNumber(), 8);
        QCOMPARE(printOne(printer, "\x1B@first\n"), out.filePath(QStringLiteral("job-0008")));
    }
    // A restart on the same folder goes on after the last job.
    VirtualPrinter printer(out.path());
    QVERIFY(printer.listen(QHostAddress::LocalHost, 0));
    QCOMPARE(printOne(printer, "\x1B@second\n"), out.filePath(QStringLiteral("job-0009")));
    // jobs() counts what this instance has printed, not the file number, which is already 9.
    QCOMPARE(printer.jobs(), 1);
    // A number taken behind this printer's back is skipped, not overwritten.
    QVERIFY(put(QStringLiteral("job-0010.bin"), "someone else"));
    // The .bin file appeared after listen, so the number has to be checked against the folder
    // again when a job is written; any extension can occupy it.
    QCOMPARE(printOne(printer, "\x1B@third\n"), out.filePath(QStringLiteral("job-0011")));

    const auto read = [&out](const QString &name) {
        QFile f(out.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QCOMPARE(read(QStringLiteral("job-0003.txt")), QByteArray("old three\n"));
    QCOMPARE(read(QStringLiteral("job-0007.png")), QByteArray("old seven"));
    QCOMPARE(read(QStringLiteral("job-0010.bin")), QByteArray("someone else"));
    QCOMPARE(read(QStringLiteral("job-0008.txt")), QByteArray("first\n"));
    QCOMPARE(read(QStringLiteral("job-0009.txt")), QByteArray("second\n"));
}

void TestVirtualPrinter::pictureHeightIsBounded_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<int>("lines");
    // The expected count is (16000 - 48) / line height, rounded down: 15952 / 30 gives 531, and
    // 15952 / 480 gives 33.
    QTest::addColumn<int>("shown");
    // 30 dots a line between margins of 24: 531 plain lines fit under 16,000 dots.
    QTest::newRow("100 KB of line feeds") << QByteArray(100 * 1024, '\n') << 100 * 1024 << 531;
    // GS ! 0xFF: sixteen times as wide and as tall, 480 dots a line.
    QTest::newRow("10 KB at 16x size") << QByteArray("\x1D!\xFF") + QByteArray(10 * 1024, '\n') << 10 * 1024 << 33;
    // The literal is split because "\x1Ba" would be read as one hex escape. The long run of W
    // stays a single line, as it is not wrapped.
    QTest::newRow("one long enlarged line") << QByteArray("\x1D!\xFF\x1B"
                                                          "a\x02") +
                                                   QByteArray(100 * 1024, 'W') + '\n'
                                            << 1 << 1;
}

void TestVirtualPrinter::pictureHeightIsBounded()
{
    QFETCH(QByteArray, job);
    QFETCH(int, lines);
    QFETCH(int, shown);
    QTemporaryDir out;
    VirtualPrinter printer(out.path());
    QVERIFY(printer.listen(QHostAddress::LocalHost, 0));
    const QString base = printOne(printer, job);
    QVERIFY(!base.isEmpty());

    const ReceiptInterpreter receipt(job);
    QCOMPARE(receipt.lines().size(), lines);
    QCOMPARE(receipt.linesInPicture(), shown);
    const QImage png(base + QStringLiteral(".png"));
    QVERIFY(!png.isNull());
    QVERIFY(png.height() <= ReceiptInterpreter::kMaxPictureHeight);
    QFile text(base + QStringLiteral(".txt"));
    QVERIFY(text.open(QIODevice::ReadOnly));
    // Trimming drops the thousands of blank lines that a job of line feeds leaves, so the last
    // section is the closing note if there is one.
    const QString last = QString::fromUtf8(text.readAll()).trimmed().section(QLatin1Char('\n'), -1);
    if (shown < lines)
        QCOMPARE(last, QStringLiteral("[图片只画出前 %1 行（共 %2 行）：高度上限 16000 点]").arg(shown).arg(lines));
    else
        QVERIFY(!last.startsWith(QStringLiteral("[图片只画出")));
}

// The Q_OBJECT class is declared in this source file, so the generated moc code has to be included
// after it.
QTEST_MAIN(TestVirtualPrinter)
#include "tst_virtual_printer.moc"
