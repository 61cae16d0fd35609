#pragma once

#include "core/printing/paper_width.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;

// A network receipt printer on a TCP port: each connection is one job, written when the peer
// closes as job-NNNN.txt (its lines) and job-NNNN.png (the receipt as printed). Numbers go on from
// the highest one already in the folder, so a restart never overwrites an earlier receipt.
class VirtualPrinter final : public QObject {
    Q_OBJECT
public:
    enum class Fault { none, refuse, neverRead, resetAfter };

    VirtualPrinter(QString outDir, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    void setFault(Fault fault, int bytes = 0);
    // The paper loaded; without one, each job's widest line decides.
    void setPaper(std::optional<PaperWidth> paper) { _paper = paper; }
    // Jobs written since this printer started.
    int jobs() const { return _jobs; }
    // The number the next job will get.
    int nextNumber() const { return _lastNumber + 1; }

Q_SIGNALS:
    void jobWritten(const QString &basePath);

private:
    void _accept();
    void _finish(QTcpSocket *socket);
    QString _nextBase();

    QString _outDir;
    QTcpServer *_server;
    QHostAddress _address;
    quint16 _port = 0;
    Fault _fault = Fault::none;
    int _faultBytes = 0;
    std::optional<PaperWidth> _paper;
    int _jobs = 0;
    int _lastNumber = 0;
};
