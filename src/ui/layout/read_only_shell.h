#pragma once

#include <QWidget>

// Shows a screen that nobody may operate (the customer display): clicks, drags, wheel and keys
// never reach it, and nothing in it scrolls.
class ReadOnlyShell final : public QWidget {
    Q_OBJECT
public:
    explicit ReadOnlyShell(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _guard(QObject *object);

    QWidget *_child;
    QWidget *_absorber;
};
