/*
 * Drives the three ways of reaching a printer against local substitutes: loopback listeners for
 * the network, ordinary files for device nodes, and shell scripts for the CUPS programs. Each send
 * or print is awaited and yields nothing on success or a message for the user on failure, and the
 * tests check both that result and what the other side received. The listeners share the test's
 * thread, so they handle connections only while its event loop runs. PATH is the one piece of
 * process-wide state, changed for the length of a test and then restored.
 */
#include "core/printing/local_printer_channel.h"
#include "core/printing/printer_endpoint.h"
#include "core/printing/thermal_printer.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testing::await;
using namespace std::chrono_literals;

namespace {

// Collects everything each connection sends until it closes.
class Receiver final : public QObject {
public:
    // Listens on a port chosen by the system, so parallel runs do not collide. One buffer serves
    // all connections, which means that jobs have to arrive one after another; two open at once
    // would be mixed together.
    Receiver()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { current += s->readAll(); });
            // A job is complete only when the sender closes, so it is recorded here and not on
            // arrival of data. The last read collects bytes that came in together with the close.
            QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                current += s->readAll();
                jobs << current;
                current.clear();
                s->deleteLater();
            });
        });
    }
    QTcpServer server;
    QByteArray current;
    QList<QByteArray> jobs;
};

// A stand-in program put first on PATH for the duration of a test.
class FakeTools {
public:
    // The folder goes in front of the old PATH rather than replacing it, so the scripts win over
    // installed programs but can still call tools such as cp themselves.
    FakeTools()
        : _oldPath(qgetenv("PATH"))
    {
        qputenv("PATH", _dir.path().toUtf8() + ':' + _oldPath);
    }
    // Child processes inherit PATH, so it has to be put back or later tests would look for
    // programs in a deleted folder.
    ~FakeTools() { qputenv("PATH", _oldPath); }
    // Writes or overwrites a script, so a test can change a program's behaviour halfway. A failed
    // check in here returns from this helper only; the calling test carries on.
    void script(const QString &name, const QByteArray &body)
    {
        QFile f(_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        // The file must be closed before it is run: that flushes the text, and Linux refuses to
        // execute a file still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path(const QString &name) const { return _dir.filePath(name); }
    // Leaves just the folder's own programs to be found. The scripts' interpreter is given by
    // absolute path and still starts, but commands like cp are out of their reach.
    void onlyThisFolder() { qputenv("PATH", _dir.path().toUtf8()); }

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
};

// An unreadable file gives an empty string, so a missing result shows up as a failed comparison in
// the test.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestPrinterTransports final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tcpDelivers();
    void tcpRefused();
    void tcpClosedBeforeTakingTheJob_data();
    void tcpClosedBeforeTakingTheJob();
    void tcpClosedAfterReading_data();
    void tcpClosedAfterReading();
    void tcpConnectTimesOut();
    void deviceWrite();
    void cupsPrint();
    void cupsFailures_data();
    void cupsFailures();
    void cupsQueues();
    void devices();
};

void TestPrinterTransports::tcpDelivers()
{
    Receiver receiver;
    PrinterEndpoint endpoint;
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = receiver.server.serverPort();
    // The explicit length keeps the literal's ten bytes without its terminator. The 64 KiB tail
    // makes it likely that the job arrives in several pieces, which must be joined without loss.
    const QByteArray job = QByteArray("\x1B@receipt\n", 10) + QByteArray(64 * 1024, 'x');
    QCOMPARE(await(endpoint.send(job)), std::nullopt);
    QCOMPARE(await(endpoint.openCashDrawer(0)), std::nullopt);
    // The receiver may notice the close after the sender has already reported success, so the
    // count is polled. Two entries also show that each call used and closed a connection of its
    // own.
    QTRY_COMPARE(receiver.jobs.size(), 2);
    QCOMPARE(receiver.jobs[0], job);
    QCOMPARE(receiver.jobs[1], QByteArray::fromHex("1b401b700032fa"));
}

void TestPrinterTransports::tcpRefused()
{
    // The listener lives just long enough to reserve a port. When the block ends the port is
    // closed again, so connecting to it is refused at once.
    quint16 port = 0;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    const auto message = await(ThermalPrinter(QStringLiteral("127.0.0.1"), port).send("x"));
    QVERIFY(message.has_value());
    QVERIFY2(message->startsWith(QStringLiteral("连接打印机失败：")), qPrintable(*message));
    // The advice names the address and port that were tried, so the user can compare them with the
    // printer's settings.
    QVERIFY(message->endsWith(QStringLiteral("\n请检查打印机电源、网线和 IP（当前 127.0.0.1:%1）").arg(port)));
}

// The short job fits into the system's send buffer and can look written although nobody reads it.
// The long one can still be on its way when the connection closes. Both must be reported as
// failures.
void TestPrinterTransports::tcpClosedBeforeTakingTheJob_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("a short job") << 64;
    QTest::newRow("a long job") << 256 * 1024;
}

void TestPrinterTransports::tcpClosedBeforeTakingTheJob()
{
    QFETCH(int, size);
    // A printer that accepts the connection and hangs up at once, reading nothing.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            s->close();
            s->deleteLater();
        }
    });
    // The printer closes without reading, so success here would mean that the sender trusted its
    // own write instead of delivery.
    const auto message =
        await(ThermalPrinter(QStringLiteral("127.0.0.1"), server.serverPort()).send(QByteArray(size, 'x')));
    QVERIFY(message.has_value());
    QVERIFY2(message->startsWith(QStringLiteral("连接打印机失败：")), qPrintable(*message));
}

// Closing right after the last byte is how some printers end a job, so it counts as printed if
// everything was read. A status byte from the printer must not change that, while a close at half
// the job must be an error.
void TestPrinterTransports::tcpClosedAfterReading_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("reads");   // bytes the printer reads before it hangs up
    QTest::addColumn<bool>("speaks"); // sends a status byte first
    QTest::addColumn<bool>("printed");
    QTest::newRow("a short job read whole") << 64 << 64 << false << true;
    QTest::newRow("a long job read whole") << 256 * 1024 << 256 * 1024 << false << true;
    QTest::newRow("read whole after a status byte") << 64 << 64 << true << true;
    QTest::newRow("half a long job read") << 256 * 1024 << 128 * 1024 << false << false;
}

void TestPrinterTransports::tcpClosedAfterReading()
{
    QFETCH(int, size);
    QFETCH(int, reads);
    QFETCH(bool, speaks);
    QFETCH(bool, printed);
    // A printer that reads until it has what it wants, then closes its end at once.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    connect(&server, &QTcpServer::newConnection, &server, [&server, &received, reads, speaks] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            // A printer's buffer is small: what it has not read stays with its system, as on a
            // real one, and is not all taken into this socket's buffer before the printer hangs up.
            s->setReadBufferSize(16 * 1024);
            if (speaks)
                s->write("\x12");
            connect(s, &QTcpSocket::readyRead, s, [s, &received, reads] {
                // Reading at most what is still wanted keeps the total from passing the limit; in
                // the half-read case the rest stays unread.
                received += s->read(reads - received.size());
                if (received.size() >= reads) {
                    // Closing with unread data waiting makes the system reset the connection
                    // instead of ending it in order, and this lets the sender tell half a job from
                    // a whole one.
                    s->close();
                    s->deleteLater();
                }
            });
        }
    });
    const QByteArray job(size, 'x');
    const auto message = await(ThermalPrinter(QStringLiteral("127.0.0.1"), server.serverPort()).send(job));
    if (printed) {
        QCOMPARE(message, std::nullopt);
        // Success alone is not enough: the bytes are compared as well, so a job reported as
        // printed has to have arrived complete.
        QCOMPARE(received, job);
    } else {
        QVERIFY(message.has_value());
        QVERIFY2(message->startsWith(QStringLiteral("连接打印机失败：")), qPrintable(*message));
    }
}

void TestPrinterTransports::tcpConnectTimesOut()
{
    // A listener whose backlog is full drops new handshakes, so the connection attempt hangs
    // until the printer's own bound gives up.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind picks a free one; getsockname reads it back
    // afterwards.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A raw socket is used because nothing may accept from it. QTcpServer would take connections
    // off the queue as events are processed, and the backlog would never stay full.
    QCOMPARE(::listen(fd, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    const quint16 port = ntohs(addr.sin_port);
    QList<QTcpSocket *> fillers;
    // Several connections are started so that the queue stays full even if the system admits
    // slightly more than the requested backlog of 0.
    for (int i = 0; i < 3; ++i) {
        fillers << new QTcpSocket(this);
        fillers.last()->connectToHost(QHostAddress::LocalHost, port);
    }
    // The backlog is full once the first filler's handshake is through.
    QTRY_COMPARE(fillers.first()->state(), QAbstractSocket::ConnectedState);

    QElapsedTimer clock;
    clock.start();
    // Two limits apply: 300 ms is the printer's own, and the much larger one only stops the test
    // from hanging if that fails.
    const auto message = await(ThermalPrinter(QStringLiteral("127.0.0.1"), port, 300ms).send("x"), 20000);
    QVERIFY(message.has_value());
    QVERIFY2(message->startsWith(QStringLiteral("连接打印机失败：")), qPrintable(*message));
    QVERIFY(message->contains(QStringLiteral("127.0.0.1:%1").arg(port)));
    // The bound is generous for slow machines but well below the usual system connect timeout, so
    // it proves that the short limit took effect.
    QVERIFY(clock.elapsed() < 5000);
    qDeleteAll(fillers);
    ::close(fd);
}

void TestPrinterTransports::deviceWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lp0"));
    QFile create(path);
    QVERIFY(create.open(QIODevice::WriteOnly));
    // The file has to exist beforehand, since writing to a device must not create one; the missing
    // path below is reported as an error instead.
    create.close();
    QCOMPARE(await(LocalPrinterChannel::writeDevice(QStringLiteral("  ") + path + QStringLiteral(" "), "one")),
             std::nullopt);
    QCOMPARE(await(LocalPrinterChannel::writeDevice(path, "two")), std::nullopt);
    // The second write lands after the first, so opening the device does not truncate it. The
    // first path had spaces around it and still reached the same file.
    QCOMPARE(readAll(path), QStringLiteral("onetwo"));

    const QString missing = dir.filePath(QStringLiteral("usb/lp9"));
    QCOMPARE(await(LocalPrinterChannel::writeDevice(missing, "x")),
             std::optional<QString>(QStringLiteral("找不到打印机设备 ") + missing +
                                    QStringLiteral("\n请确认 USB 已插好；Linux 可用 ls /dev/usb/lp* 查看")));
    // A path of nothing but spaces counts as not filled in and gets its own message, not the one
    // for a device that cannot be found.
    QCOMPARE(await(LocalPrinterChannel::writeDevice(QStringLiteral("  "), "x")),
             std::optional<QString>(QStringLiteral("未填写打印机设备路径")));
    // A folder exists but cannot be written as a device. Only the start of the message is compared
    // because the rest may depend on the system.
    const auto directory = await(LocalPrinterChannel::writeDevice(dir.path(), "x"));
    QVERIFY(directory && directory->startsWith(QStringLiteral("写入打印机失败：")));
}

void TestPrinterTransports::cupsPrint()
{
    // The script copies its fifth argument: after -d, the queue, -o and raw comes the job file.
    // The copy is needed because the original no longer exists once printing returns.
    FakeTools tools;
    // Records its arguments and the file it was given.
    tools.script(QStringLiteral("lp"), "echo \"$@\" > \"" + tools.path(QStringLiteral("args")).toUtf8() +
                                           "\"\ncp \"$5\" \"" + tools.path(QStringLiteral("copy")).toUtf8() +
                                           "\"\nexit 0\n");
    // The two bytes after "@" are GBK and not valid UTF-8, so a conversion to text on the way to
    // the file would show up as a difference.
    const QByteArray job("\x1B@\xD6\xD0\n", 5);
    // The spaces around the queue name must be gone from the recorded arguments.
    QCOMPARE(await(LocalPrinterChannel::printViaCups(QStringLiteral(" POS58 "), job)), std::nullopt);
    const QString args = readAll(tools.path(QStringLiteral("args"))).trimmed();
    QVERIFY2(args.startsWith(QStringLiteral("-d POS58 -o raw /")), qPrintable(args));
    QVERIFY(args.contains(QStringLiteral("/quorvel_print_")) && args.endsWith(QStringLiteral("/receipt.bin")));
    QFile copy(tools.path(QStringLiteral("copy")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), job);
    // The temporary folder is gone.
    QVERIFY(!QFileInfo::exists(args.section(QLatin1Char(' '), 4)));
    // An empty queue name is answered with a message of its own, so the user is told what to fill
    // in.
    QCOMPARE(await(LocalPrinterChannel::printViaCups(QString(), job)),
             std::optional<QString>(QStringLiteral("未填写 CUPS 打印队列名")));
}

// Each script prints an error and exits with a failure code. Two different wordings lead to the
// same missing-queue message, a missing file is explained as lp not being installed, and other
// output is passed on after trimming. The last row shows that standard output is used when the
// error stream is empty.
void TestPrinterTransports::cupsFailures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("message");
    QTest::newRow("queue missing") << QByteArray("echo 'lp: The printer or class does not exist.' >&2\nexit 1\n")
                                   << QStringLiteral("打印队列 \"POS58\" 不存在\n本机队列可用 lpstat -a 查看");
    QTest::newRow("unknown printer") << QByteArray("echo 'lp: Unknown printer' >&2\nexit 1\n")
                                     << QStringLiteral("打印队列 \"POS58\" 不存在\n本机队列可用 lpstat -a 查看");
    QTest::newRow("lp backend missing")
        << QByteArray("echo 'lp: No such file or directory' >&2\nexit 1\n")
        << QStringLiteral("系统未安装 CUPS 打印命令 lp\nUbuntu 请执行：sudo apt install cups-client");
    QTest::newRow("other error") << QByteArray("echo 'lp: scheduler not responding' >&2\nexit 2\n")
                                 << QStringLiteral("打印失败：lp: scheduler not responding");
    QTest::newRow("only stdout") << QByteArray("echo 'busy'\nexit 3\n") << QStringLiteral("打印失败：busy");
}

void TestPrinterTransports::cupsFailures()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    FakeTools tools;
    tools.script(QStringLiteral("lp"), script);
    QCOMPARE(await(LocalPrinterChannel::printViaCups(QStringLiteral("POS58"), "x")), std::optional<QString>(message));
}

void TestPrinterTransports::cupsQueues()
{
    FakeTools tools;
    // The output contains a blank line, a line with leading spaces and a wide gap after the name.
    // The list must hold the first word of each line that has one, in the order printed.
    tools.script(QStringLiteral("lpstat"),
                 "printf 'POS58 accepting requests since Mon 01 Jan 2024\\n\\n  Kitchen_80   accepting requests\\n'\n");
    QCOMPARE(await(LocalPrinterChannel::listCupsQueues()),
             (QStringList{QStringLiteral("POS58"), QStringLiteral("Kitchen_80")}));
    // A failing lpstat means no queues, so the caller gets an empty list and no error.
    tools.script(QStringLiteral("lpstat"), "echo 'lpstat: No destinations added.' >&2\nexit 1\n");
    QCOMPARE(await(LocalPrinterChannel::listCupsQueues()), QStringList());
    // Without the programs at all: nothing found, and printing says the command could not start.
    tools.onlyThisFolder();
    // This test never wrote an lp script, so with lpstat removed and PATH narrowed neither program
    // can be found.
    QFile::remove(tools.path(QStringLiteral("lpstat")));
    QCOMPARE(await(LocalPrinterChannel::listCupsQueues()), QStringList());
    // Failing to start the command has a different message from lp starting and then reporting an
    // error, as in cupsFailures.
    const auto message = await(LocalPrinterChannel::printViaCups(QStringLiteral("POS58"), "x"));
    QVERIFY(message && message->startsWith(QStringLiteral("调用打印命令失败：")));
}

void TestPrinterTransports::devices()
{
    QTemporaryDir dev;
    // The files are created out of order, so the sorted result cannot come from creation order.
    // The tty entry for the same adapter and the unrelated name must be left out. Ordinary files
    // suffice, so the listing goes by name and not by device type.
    for (const char *name : {"cu.usbserial-2", "cu.Bluetooth", "tty.usbserial-2", "null"}) {
        QFile f(dev.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(
        LocalPrinterChannel::listDevices(dev.path()),
        (QStringList{dev.filePath(QStringLiteral("cu.Bluetooth")), dev.filePath(QStringLiteral("cu.usbserial-2"))}));
    QDir(dev.path()).mkdir(QStringLiteral("usb"));
    QFile lp(dev.filePath(QStringLiteral("usb/lp0")));
    QVERIFY(lp.open(QIODevice::WriteOnly));
    // The printer node in the usb subfolder is returned with its folder in the path and comes
    // after the serial entries.
    QCOMPARE(LocalPrinterChannel::listDevices(dev.path()).last(), dev.filePath(QStringLiteral("usb/lp0")));
    // A device folder that does not exist gives an empty list, just like one without printers.
    QCOMPARE(LocalPrinterChannel::listDevices(dev.filePath(QStringLiteral("missing"))), QStringList());
}

// The core application created here supplies the event loop that the sockets need.
QTEST_GUILESS_MAIN(TestPrinterTransports)
#include "tst_printer_transports.moc"
