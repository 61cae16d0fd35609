#pragma once

#include <QPointer>
#include <QWidget>

class AppScope;
class QStackedLayout;
class VornPageStack;

// Root screen of the till: the login screen while logged out, the home screen's page stack while
// logged in, switching at once when the session changes. It tells the offline queue who is signed
// in and when the till comes back to the foreground; the queue paces its resending itself.
class Gate final : public QWidget {
    Q_OBJECT
public:
    explicit Gate(AppScope *scope, QWidget *parent = nullptr);
    ~Gate() override;

    bool showsHome() const { return _showsHome; }
    // The home screen's page stack while logged in, else null.
    VornPageStack *homeStack() const;

private:
    void _sync();
    void _onApplicationStateChanged(Qt::ApplicationState state);

    // The one screen besides the home screen that keeps the whole scope: it is the shell that hands
    // the shared objects out to the screens it shows.
    AppScope *_scope;
    QStackedLayout *_stack;
    QPointer<QWidget> _page;
    bool _showsHome = false;
    bool _built = false;
};
