/*
 * Prints raw bytes on printers attached to this machine and lists the printers it can find. A
 * device job is written straight to its device file, while a CUPS job goes into a temporary file
 * that the lp program is given. Both return nothing on success or a message for the cashier.
 * External programs go through start(), a limited wait and then releaseProcess(), after which the
 * QProcess must not be touched. Listing problems give an empty list, not a message.
 */
#include "core/printing/local_printer_channel.h"

#include "core/util/async.h"

#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace LocalPrinterChannel {

namespace {

// A process still running when its wait runs out is left to finish on its own.
void releaseProcess(QProcess *process)
{
    // Destroying a QProcess kills a program that is still running, so only a stopped one is
    // deleted here. This branch also covers a program that failed to start, for which finished is
    // never emitted.
    if (process->state() == QProcess::NotRunning) {
        delete process;
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

// Starts a program and waits until it runs or fails to start: a missing program must not cost the
// whole start-up wait.
QCoro::Task<bool> start(QProcess *process, const QString &program, const QStringList &arguments)
{
    AsyncLatch settled;
    QObject::connect(process, &QProcess::started, &settled, &AsyncLatch::release);
    QObject::connect(process, &QProcess::errorOccurred, &settled, &AsyncLatch::release);
    process->start(program, arguments);
    // Either signal can fire inside start(), so the wait is entered only while the outcome is
    // still open.
    if (!settled.isReleased() && process->state() == QProcess::Starting)
        co_await qCoro(&settled, &AsyncLatch::released);
    // Only a failed start counts here. A program that started and crashed at once gives true, and
    // the callers judge it by its exit status.
    co_return process->error() != QProcess::FailedToStart;
}

} // namespace

QCoro::Task<std::optional<QString>> writeDevice(QString rawPath, QByteArray bytes)
{
    const QString path = rawPath.trimmed();
    if (path.isEmpty())
        co_return QStringLiteral("未填写打印机设备路径");
    // Besides giving the hint, this keeps a mistyped path from being created: opening for writing
    // would make an ordinary file there and the job would seem printed.
    if (!QFileInfo::exists(path))
        co_return QStringLiteral("找不到打印机设备 ") + path +
            QStringLiteral("\n请确认 USB 已插好；Linux 可用 ls /dev/usb/lp* 查看");

    QFile device(path);
    const auto fileFailure = [&path](const QString &reason) -> QString {
        // Goes by the English wording, so "Permission denied" gives the rights hint; a message in
        // other words gets the general text with the reason.
        const QString lower = reason.toLower();
        if (lower.contains(QLatin1String("denied")) || lower.contains(QLatin1String("permission")))
            return QStringLiteral("没有权限写入 ") + path +
                   QStringLiteral("\n请执行安装包附带的 udev 规则，或临时：sudo chmod 666 ") + path;
        return QStringLiteral("写入打印机失败：") + reason;
    };
    // Append keeps WriteOnly from truncating, and Unbuffered hands the bytes over during write(),
    // so its count shows what the device took.
    if (!device.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        co_return fileFailure(device.errorString());
    const qint64 written = device.write(bytes);
    const bool flushed = device.flush();
    // Taken before close(), which resets the error string.
    const QString reason = device.errorString();
    device.close();
    if (written != bytes.size() || !flushed)
        co_return fileFailure(reason);
    co_return std::nullopt;
}

QString classifyLpFailure(const QString &queue, const QString &standardError, const QString &standardOutput)
{
    if (standardError.contains(QLatin1String("No such file")) || standardError.contains(QLatin1String("not found")))
        return QStringLiteral("系统未安装 CUPS 打印命令 lp\nUbuntu 请执行：sudo apt install cups-client");
    // Lower case makes these tests ignore capitals: "The printer Does Not Exist" still gives the
    // queue message.
    const QString lower = standardError.toLower();
    if (lower.contains(QLatin1String("not found")) || lower.contains(QLatin1String("unknown printer")) ||
        lower.contains(QLatin1String("does not exist")))
        return QStringLiteral("打印队列 \"") + queue + QStringLiteral("\" 不存在\n本机队列可用 lpstat -a 查看");
    // Standard output is used only when standard error is empty; with both empty the message is
    // the bare prefix.
    return QStringLiteral("打印失败：") + (standardError.isEmpty() ? standardOutput : standardError);
}

QCoro::Task<std::optional<QString>> printViaCups(QString rawQueue, QByteArray bytes)
{
    const QString queue = rawQueue.trimmed();
    if (queue.isEmpty())
        co_return QStringLiteral("未填写 CUPS 打印队列名");

    // Removed with its contents when this call ends, whatever happened.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvel_print_XXXXXX"));
    if (!dir.isValid())
        co_return QStringLiteral("打印失败：") + dir.errorString();
    // The directory object lives in the coroutine, so the file stays in place through the waits
    // below.
    const QString file = dir.filePath(QStringLiteral("receipt.bin"));
    {
        // The inner scope closes the file before lp reads it. flush() belongs to the check because
        // write() may only have filled the buffer, and a full disk would show up later.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
            co_return QStringLiteral("打印失败：") + out.errorString();
    }

    // Kept on the heap because the process may outlive this call; each way out from here passes it
    // to releaseProcess() once. The raw option makes CUPS pass the bytes on unfiltered, so the
    // printer commands arrive unchanged.
    auto *lp = new QProcess;
    // Arguments as a list, never through a shell.
    const QStringList arguments = {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("raw"), file};
    const bool started = co_await start(lp, QStringLiteral("lp"), arguments);
    if (!started) {
        // Copied first, since releaseProcess() may delete the process at once.
        const QString reason = lp->errorString();
        releaseProcess(lp);
        co_return QStringLiteral("调用打印命令失败：") + reason;
    }
    const bool finished = co_await qCoro(lp).waitForFinished(kLpLimit);
    if (!finished) {
        releaseProcess(lp);
        // The 12 seconds are written into the text; change them together with kLpLimit.
        co_return QStringLiteral("打印超时（12 秒未返回），请检查打印机是否卡纸");
    }
    // After a crash the exit code means nothing, so -1 stands in and leads to the failure path.
    const int code = lp->exitStatus() == QProcess::NormalExit ? lp->exitCode() : -1;
    const QString standardError = QString::fromLocal8Bit(lp->readAllStandardError()).trimmed();
    const QString standardOutput = QString::fromLocal8Bit(lp->readAllStandardOutput()).trimmed();
    releaseProcess(lp);
    if (code == 0)
        co_return std::nullopt;
    co_return classifyLpFailure(queue, standardError, standardOutput);
}

QStringList parseLpstat(const QString &output)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    QStringList names;
    for (const QString &raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // The queue name is the first word of its line: "kitchen accepting requests since Monday"
        // gives "kitchen".
        const QString name = line.section(space, 0, 0);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QCoro::Task<QStringList> listCupsQueues()
{
    auto *lpstat = new QProcess;
    const QStringList arguments = {QStringLiteral("-a")};
    const bool started = co_await start(lpstat, QStringLiteral("lpstat"), arguments);
    if (!started) {
        releaseProcess(lpstat);
        co_return QStringList();
    }
    const bool finished = co_await qCoro(lpstat).waitForFinished(kLpstatLimit);
    // The wait's result is tested first because exit status and code count only once the program
    // has ended. No CUPS, a timeout and an error exit all look like having no queues.
    if (!finished || lpstat->exitStatus() != QProcess::NormalExit || lpstat->exitCode() != 0) {
        releaseProcess(lpstat);
        co_return QStringList();
    }
    const QStringList names = parseLpstat(QString::fromLocal8Bit(lpstat->readAllStandardOutput()));
    releaseProcess(lpstat);
    co_return names;
}

QStringList listDevices(const QString &devRoot)
{
    QStringList paths;
    // Serial and USB-serial printers (macOS names them cu.*), then Linux USB printer class devices.
    const QDir dev(devRoot);
    if (dev.exists()) {
        // QDir::System is needed because device nodes are not regular files and would be missing
        // from the listing without it.
        for (const QString &entry : dev.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.startsWith(QLatin1String("cu.")))
                paths << devRoot + QLatin1Char('/') + entry;
        }
    }
    // On a system without this directory the step adds nothing; otherwise an entry "lp0" becomes
    // "/dev/usb/lp0" under the default root.
    const QDir usb(devRoot + QStringLiteral("/usb"));
    if (usb.exists()) {
        for (const QString &entry : usb.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.startsWith(QLatin1String("lp")))
                paths << usb.path() + QLatin1Char('/') + entry;
        }
    }
    // Sorts both groups together as plain text, so "lp10" comes before "lp2".
    paths.sort();
    return paths;
}

} // namespace LocalPrinterChannel
