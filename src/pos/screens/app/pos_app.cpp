/*
 * Takes over the scope and fills itself with one gate built on it.
 */
#include "pos/screens/app/pos_app.h"

#include "pos/screens/app/gate.h"
#include "pos/state/app/app_scope.h"

#include <QVBoxLayout>

PosApp::PosApp(std::unique_ptr<AppScope> scope, QWidget *parent)
    : QWidget(parent)
    , _scope(std::move(scope))
    , _gate(new Gate(_scope.get(), this))
{
    setObjectName(QStringLiteral("posApp"));
    setWindowTitle(kWindowTitle);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_gate);
}

// Left to QWidget, the gate would be deleted after the members, and so after the scope its screens
// use.
PosApp::~PosApp()
{
    // Screens go before the objects they read.
    delete _gate;
    _scope.reset();
}
