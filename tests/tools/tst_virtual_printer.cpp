#include "core/print/printer_endpoint.h"
#include "core/print/retail_receipt.h"
#include "core/print/thermal_printer.h"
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
};

void TestVirtualPrinter::printsReceiptAsTextAndPicture()
{
    QTemporaryDir out;
    VirtualPrinter printer(out.path());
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

    const QImage png(base + QStringLiteral(".png"));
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
    ThermalPrinter client(QStringLiteral("127.0.0.1"), printer.port());

    printer.setFault(VirtualPrinter::Fault::refuse);
    auto message = await(client.send("x"));
    QVERIFY(message && message->startsWith(QStringLiteral("连接打印机失败：")));

    printer.setFault(VirtualPrinter::Fault::resetAfter, 1024);
    message = await(client.send(QByteArray(4 * 1024 * 1024, 'x')));
    QVERIFY(message.has_value());

    printer.setFault(VirtualPrinter::Fault::none);
    QCOMPARE(await(client.send("\x1B@ok\n")), std::nullopt);
    QTRY_COMPARE(printer.jobs(), 1);
}

QTEST_MAIN(TestVirtualPrinter)
#include "tst_virtual_printer.moc"
