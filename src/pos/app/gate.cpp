#include "pos/app/gate.h"

#include "core/state/vorn_session.h"
#include "pos/app/app_scope.h"
#include "pos/screens/login_screen.h"
#include "pos/screens/pos_home.h"
#include "pos/state/pos_offline_queue.h"
#include "pos/state/sale_session.h"
#include "ui/layout/vorn_page_stack.h"

#include <QGuiApplication>
#include <QStackedLayout>
#include <QTimer>

Gate::Gate(AppScope *scope, QWidget *parent)
    : QWidget(parent)
    , _scope(scope)
    , _stack(new QStackedLayout(this))
    , _flushTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("gate"));
    _stack->setContentsMargins(0, 0, 0, 0);
    connect(_scope->session(), &VornSession::changed, this, &Gate::_sync);
    _sync();

    _flushTimer->setInterval(kFlushPeriod);
    connect(_flushTimer, &QTimer::timeout, this, &Gate::flushQuietly);
    _flushTimer->start();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &Gate::_onApplicationStateChanged);
}

Gate::~Gate() = default;

void Gate::_sync()
{
    const bool home = _scope->session()->isLoggedIn();
    if (_built && home == _showsHome)
        return;
    const bool signedIn = _built && home;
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
    // Signed in just now (not restored at start, where the first pass waits past the first
    // frame): sales queued meanwhile go at once instead of at the next tick.
    if (home && signedIn)
        _scope->offlineQueue()->flush();
}

VornPageStack *Gate::homeStack() const
{
    return _showsHome ? qobject_cast<VornPageStack *>(_page.data()) : nullptr;
}

void Gate::_onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        return;
    // Without a queue yet, the first flush is put off by kFirstFlushDelay, as it would also have
    // to create the queue.
    if (!_scope->hasOfflineQueue()) {
        QTimer::singleShot(kFirstFlushDelay, this, &Gate::flushQuietly);
        return;
    }
    flushQuietly();
}

void Gate::flushQuietly()
{
    // Signed out, every resend would only be answered 401; signing in starts the next pass.
    if (!isVisible() || !_scope->session()->isLoggedIn())
        return;
    PosOfflineQueue *queue = _scope->offlineQueue();
    if (queue->pendingCount() != 0)
        queue->flush(); // errors stay inside the queue
    // Charges whose outcome nobody knows yet are asked about whenever the till may be back online.
    if (_showsHome)
        _scope->saleSession()->resolvePending();
}
