#pragma once

#include <QFrame>
#include <QString>

#include <chrono>

class QLabel;
class VornClock;
class VornClockTimer;

// A transient message at the bottom of the window. One at a time: a new toast replaces the shown
// one at once. Without a window to show it in, nothing happens.
class VornToast final : public QFrame {
    Q_OBJECT
public:
    enum class Kind { success, error, warning, info };
    static constexpr std::chrono::milliseconds kDuration{3000};
    // Narrowest a toast gets when it makes room for something at a side of the screen.
    static constexpr int kMinWidth = 320;
    // A widget with this property set true is never covered: toasts in its window sit above it.
    static constexpr const char *kKeepClearProperty = "vornKeepClearOfToasts";

    static VornToast *success(QWidget *context, const QString &message);
    static VornToast *info(QWidget *context, const QString &message);
    static VornToast *warning(QWidget *context, const QString &message);
    static VornToast *error(QWidget *context, const QString &message);

    // The toast shown in the window of context, if any.
    static VornToast *current(QWidget *context);

    // The clock every toast's time runs on: the system clock unless a test puts its own (null puts
    // the system clock back). Toasts already shown keep theirs.
    static void setClock(VornClock *clock);

    Kind kind() const { return _kind; }
    QString message() const;
    // Shown for this long from now, in place of what was left of its duration.
    void keepFor(std::chrono::milliseconds duration);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VornToast(QWidget *host, const QString &message, Kind kind);
    static VornToast *_show(QWidget *context, const QString &message, Kind kind);
    void _place();

    Kind _kind;
    QLabel *_text;
    VornClockTimer *_lifetime;
};
