#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// A receipt printer on a raw TCP port (usually 9100).
class ThermalPrinter {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    // A printer that takes no byte of a job for this long has hung; the job is given up.
    static constexpr std::chrono::milliseconds kStallLimit{30000};

    ThermalPrinter(QString host, int port, std::chrono::milliseconds connectTimeout = kConnectTimeout);

    const QString &host() const { return _host; }
    int port() const { return _port; }

    // Connects (bounded), writes everything, closes. Nothing on success, else the message to show.
    QCoro::Task<std::optional<QString>> send(QByteArray bytes) const;

private:
    QString _host;
    int _port;
    std::chrono::milliseconds _connectTimeout;
};
