#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Runs the latest action once the delay has passed since the latest run(); cancel() drops it.
class VornDebouncer final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDelay{300};

    explicit VornDebouncer(std::chrono::milliseconds delay = kDefaultDelay, QObject *parent = nullptr);

    void run(std::function<void()> action);
    void cancel();
    bool isPending() const { return _timer.isActive(); }

private:
    QTimer _timer;
    std::function<void()> _action;
};
