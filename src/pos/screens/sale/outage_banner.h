#pragma once

#include <QWidget>

class PosOfflineQueue;
class QLabel;
class VornServerReachability;

// The app bar's warning while the server does not answer: how long the till has been offline and
// how many sales wait to go up. It shows itself on the first failure and goes on the first answer.
class OutageBanner final : public QWidget {
    Q_OBJECT
public:
    OutageBanner(VornServerReachability *reachability, PosOfflineQueue *queue, QWidget *parent = nullptr);

    static QString textFor(int minutes, int pending);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _sync();

    VornServerReachability *_reachability;
    PosOfflineQueue *_queue;
    QLabel *_icon;
    QLabel *_text;
};
