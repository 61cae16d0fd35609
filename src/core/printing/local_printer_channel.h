#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Printers on this machine: a device file (USB, serial) or a CUPS queue printed raw through "lp".
namespace LocalPrinterChannel {

inline constexpr std::chrono::milliseconds kLpLimit{12000};
inline constexpr std::chrono::milliseconds kLpstatLimit{5000};

QCoro::Task<std::optional<QString>> writeDevice(QString path, QByteArray bytes);
QCoro::Task<std::optional<QString>> printViaCups(QString queue, QByteArray bytes);
// Queue names from "lpstat -a"; empty on any problem.
QCoro::Task<QStringList> listCupsQueues();
// Printer device files, sorted.
QStringList listDevices(const QString &devRoot = QStringLiteral("/dev"));

// How "lp" output reads: exposed for tests.
QString classifyLpFailure(const QString &queue, const QString &standardError, const QString &standardOutput);
QStringList parseLpstat(const QString &output);

} // namespace LocalPrinterChannel
