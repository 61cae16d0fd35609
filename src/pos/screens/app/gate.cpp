#include "pos/screens/app/gate.h"

#include "core/session/vorn_session.h"
#include "pos/screens/sale/pos_home.h"
#include "pos/screens/session/login_screen.h"
#include "pos/state/app/app_scope.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "ui/layout/vorn_page_stack.h"

#include <QGuiApplication>
#include <QStackedLayout>

Gate::Gate(AppScope *scope, QWidget *parent)
    : QWidget(parent)
    , _scope(scope)
    , _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("gate"));
    _stack->setContentsMargins(0, 0, 0, 0);
    connect(_scope->session(), &VornSession::changed, this, &Gate::_sync);
    _sync();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &Gate::_onApplicationStateChanged);
}

Gate::~Gate() = default;

void Gate::_sync()
{
    const bool home = _scope->session()->isLoggedIn();
    if (_built && home == _showsHome)
        return;
    _built = true;
    _showsHome = home;
    if (_page) {
        _stack->removeWidget(_page);
        _page->deleteLater();
    }
    // Made inside the gate: a finished screen moved under a parent is styled all over again.
    if (home) {
        _page = new VornPageStack(new PosHome(_scope), this);
    } else {
        _page = new LoginScreen(_scope->session(), this);
    }
    _stack->addWidget(_page);
    _stack->setCurrentWidget(_page);
    // The home screen has made the queue by now; the login screen leaves it unmade, so that its
    // database is not opened on the way to the first frame.
    if (home)
        _scope->offlineQueue()->setSignedIn(true);
    else if (_scope->hasOfflineQueue())
        _scope->offlineQueue()->setSignedIn(false);
}

VornPageStack *Gate::homeStack() const
{
    return _showsHome ? qobject_cast<VornPageStack *>(_page.data()) : nullptr;
}

void Gate::_onApplicationStateChanged(Qt::ApplicationState state)
{
    // No queue yet means nobody has signed in: nothing to resend.
    if (state == Qt::ApplicationActive && _scope->hasOfflineQueue())
        _scope->offlineQueue()->resendNow();
}
