#include "virtual_printer.h"

#include "receipt_interpreter.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

VirtualPrinter::VirtualPrinter(QString outDir, QObject *parent)
    : QObject(parent)
    , _outDir(std::move(outDir))
    , _server(new QTcpServer(this))
{
    QDir().mkpath(_outDir);
    connect(_server, &QTcpServer::newConnection, this, &VirtualPrinter::_accept);
}

bool VirtualPrinter::listen(const QHostAddress &address, quint16 port)
{
    if (!_server->listen(address, port))
        return false;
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
                socket->abort();
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, job] {
            job->append(socket->readAll());
            socket->setProperty("vornJob", *job);
            delete job;
            _finish(socket);
        });
    }
}

void VirtualPrinter::_finish(QTcpSocket *socket)
{
    const QByteArray bytes = socket->property("vornJob").toByteArray();
    socket->deleteLater();
    if (bytes.isEmpty())
        return;
    ++_jobs;
    const QString base = QDir(_outDir).filePath(QStringLiteral("job-%1").arg(_jobs, 4, 10, QLatin1Char('0')));
    const ReceiptInterpreter receipt(bytes);
    QFile text(base + QStringLiteral(".txt"));
    if (text.open(QIODevice::WriteOnly | QIODevice::Truncate))
        text.write(receipt.transcript().join(QLatin1Char('\n')).toUtf8() + '\n');
    QFile raw(base + QStringLiteral(".bin"));
    if (raw.open(QIODevice::WriteOnly | QIODevice::Truncate))
        raw.write(bytes);
    if (!receipt.lines().isEmpty())
        receipt.render(_columns ? _columns : receipt.columns()).save(base + QStringLiteral(".png"));
    qInfo("job %d: %lld bytes, %lld lines, %d drawer pulse(s) -> %s", _jobs, qlonglong(bytes.size()),
          qlonglong(receipt.lines().size()), receipt.drawerPulses(), qPrintable(base));
    Q_EMIT jobWritten(base);
}
