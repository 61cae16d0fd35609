#pragma once

#include <QWidget>

#include <memory>

class AppScope;
class Gate;

// The till's application shell: owns the shared objects and shows the gate.
class PosApp final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kWindowTitle = QStringLiteral("翎岫 · 收银台");

    explicit PosApp(std::unique_ptr<AppScope> scope, QWidget *parent = nullptr);
    ~PosApp() override;

    AppScope *scope() const { return _scope.get(); }
    Gate *gate() const { return _gate; }

private:
    std::unique_ptr<AppScope> _scope;
    Gate *_gate;
};
