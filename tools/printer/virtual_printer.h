#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// A network receipt printer on a TCP port: each connection is one job, written when the peer
// closes as job-NNNN.txt (its lines) and job-NNNN.png (the receipt as printed).
class VirtualPrinter final : public QObject {
    Q_OBJECT
public:
    enum class Fault { none, refuse, neverRead, resetAfter };

    VirtualPrinter(QString outDir, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    void setFault(Fault fault, int bytes = 0);
    // Paper width in columns; 0 guesses from the widest line.
    void setColumns(int columns) { _columns = columns; }
    int jobs() const { return _jobs; }

Q_SIGNALS:
    void jobWritten(const QString &basePath);

private:
    void _accept();
    void _finish(QTcpSocket *socket);

    QString _outDir;
    QTcpServer *_server;
    QHostAddress _address;
    quint16 _port = 0;
    Fault _fault = Fault::none;
    int _faultBytes = 0;
    int _columns = 0;
    int _jobs = 0;
};
