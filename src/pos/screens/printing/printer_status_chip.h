#pragma once

#include <QCoroTask>
#include <QWidget>

class PosPrintConfig;
class QLabel;
class QPushButton;

// The app bar's lasting printer state: "打印机未连接" from a failed job until one prints, or the
// receipts still waiting once the printer is back, with "重试" that prints the failed receipts.
class PrinterStatusChip final : public QWidget {
    Q_OBJECT
public:
    explicit PrinterStatusChip(PosPrintConfig *config, QWidget *parent = nullptr);

    QString text() const;
    // "重试": prints what failed, oldest first, until one fails again.
    QCoro::Task<> retry();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _sync();

    PosPrintConfig *_config;
    QLabel *_icon;
    QLabel *_text;
    QPushButton *_retry;
};
