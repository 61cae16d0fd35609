/*
 * Plays the part of a network receipt printer by turning what each TCP connection sends into files
 * on disk. Bytes gather in a per-connection buffer until the peer disconnects, then pass through a
 * socket property to the step that interprets and writes them. A fault setting can close the port,
 * leave connections unread or cut them off partway. The job counter is seeded from the output
 * folder at construction, before any connection can be accepted.
 */
#include "virtual_printer.h"

#include "receipt_interpreter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

VirtualPrinter::VirtualPrinter(QString outDir, QObject *parent)
    : QObject(parent)
    , _outDir(std::move(outDir))
    , _server(new QTcpServer(this))
{
    QDir().mkpath(_outDir);
    // At most nine digits keeps the number within int range. A folder holding job-0007.txt and
    // job-0012.png gives 12, so the next job tries 13.
    static const QRegularExpression jobFile(QStringLiteral("^job-(\\d{1,9})\\."));
    for (const QString &name : QDir(_outDir).entryList(QDir::Files)) {
        if (const auto match = jobFile.match(name); match.hasMatch())
            _lastNumber = qMax(_lastNumber, match.captured(1).toInt());
    }
    connect(_server, &QTcpServer::newConnection, this, &VirtualPrinter::_accept);
}

bool VirtualPrinter::listen(const QHostAddress &address, quint16 port)
{
    if (!_server->listen(address, port))
        return false;
    // Port 0 lets the system choose, so the actual port is kept here; setFault needs it to reopen
    // the same one after a refusal.
    _address = _server->serverAddress();
    _port = _server->serverPort();
    return true;
}

quint16 VirtualPrinter::port() const
{
    return _port;
}

void VirtualPrinter::setFault(Fault fault, int bytes)
{
    _fault = fault;
    _faultBytes = bytes;
    // Refusing means the port is closed: the operating system answers every attempt with a reset.
    if (fault == Fault::refuse)
        _server->close();
    else if (!_server->isListening() && _port != 0)
        _server->listen(_address, _port);
}

void VirtualPrinter::_accept()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        if (_fault == Fault::neverRead) {
            // With a tiny read buffer and no reader, the system's buffers fill up and the peer's
            // sends eventually stall.
            socket->setReadBufferSize(1);
            socket->setParent(this);
            continue;
        }
        auto *job = new QByteArray;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, job] {
            job->append(socket->readAll());
            if (_fault == Fault::resetAfter && job->size() >= _faultBytes) {
                // A cut-off job is not a receipt: nothing is written for it.
                job->clear();
                // Aborting emits disconnected at once, which deletes job, so nothing may touch job
                // after this call.
                socket->abort();
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, job] {
            // Picks up bytes still buffered at the close.
            job->append(socket->readAll());
            socket->setProperty("vornJob", *job);
            delete job;
            _finish(socket);
        });
    }
}

QString VirtualPrinter::_nextBase()
{
    // Another printer on the same folder may have written meanwhile: never reuse a taken number.
    const QDir dir(_outDir);
    QString base;
    do {
        // Padded to four digits but not limited to them: 7 gives job-0007, 12345 gives job-12345.
        base = dir.filePath(QStringLiteral("job-%1").arg(++_lastNumber, 4, 10, QLatin1Char('0')));
    } while (QFile::exists(base + QStringLiteral(".txt")) || QFile::exists(base + QStringLiteral(".bin")) ||
             QFile::exists(base + QStringLiteral(".png")));
    return base;
}

void VirtualPrinter::_finish(QTcpSocket *socket)
{
    const QByteArray bytes = socket->property("vornJob").toByteArray();
    socket->deleteLater();
    // An empty connection, or one cut off by resetAfter, uses up no number.
    if (bytes.isEmpty())
        return;
    ++_jobs;
    const QString base = _nextBase();
    const ReceiptInterpreter receipt(bytes);
    QFile text(base + QStringLiteral(".txt"));
    QStringList transcript = receipt.transcript();
    if (receipt.linesInPicture() < receipt.lines().size())
        transcript << QStringLiteral("[图片只画出前 %1 行（共 %2 行）：高度上限 %3 点]")
                          .arg(receipt.linesInPicture())
                          .arg(receipt.lines().size())
                          .arg(ReceiptInterpreter::kMaxPictureHeight);
    if (text.open(QIODevice::WriteOnly | QIODevice::Truncate))
        text.write(transcript.join(QLatin1Char('\n')).toUtf8() + '\n');
    QFile raw(base + QStringLiteral(".bin"));
    if (raw.open(QIODevice::WriteOnly | QIODevice::Truncate))
        raw.write(bytes);
    // A loaded paper width overrides the one taken from the job.
    if (!receipt.lines().isEmpty())
        receipt.render(_paper.value_or(receipt.paper())).save(base + QStringLiteral(".png"));
    qInfo("job %d: %lld bytes, %lld lines, %d drawer pulse(s) -> %s", _lastNumber, qlonglong(bytes.size()),
          qlonglong(receipt.lines().size()), receipt.drawerPulses(), qPrintable(base));
    Q_EMIT jobWritten(base);
}
