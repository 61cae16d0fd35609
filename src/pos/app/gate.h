#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>

class AppScope;
class QStackedLayout;
class VornPageStack;
class QTimer;

// Root screen of the till: the login screen while logged out, the home screen's page stack while
// logged in, switching at once when the session changes. It also paces the resending of offline sales.
class Gate final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFlushPeriod{60000};
    // The first return to the foreground comes as the window is first shown; the queue's database
    // is opened this long after it, not on the way to the first frame.
    static constexpr std::chrono::milliseconds kFirstFlushDelay{1000};

    explicit Gate(AppScope *scope, QWidget *parent = nullptr);
    ~Gate() override;

    bool showsHome() const { return _showsHome; }
    // The home screen's page stack while logged in, else null.
    VornPageStack *homeStack() const;

    // The periodic tick and the return to the foreground both land here: pending offline sales
    // are resent, quietly.
    void flushQuietly();

private:
    void _sync();
    void _onApplicationStateChanged(Qt::ApplicationState state);

    AppScope *_scope;
    QStackedLayout *_stack;
    QPointer<QWidget> _page;
    QTimer *_flushTimer;
    bool _showsHome = false;
    bool _built = false;
};
