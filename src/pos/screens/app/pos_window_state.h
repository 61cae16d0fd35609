#pragma once

#include <QObject>
#include <QString>

class Preferences;
class QWidget;

// How the till's window stands on its screen: maximised unless the cashier made it smaller, or full
// screen when the shop chose that; remembered across restarts. Lives as a child of the window.
class PosWindowState final : public QObject {
    Q_OBJECT
public:
    PosWindowState(Preferences *preferences, QWidget *window);

    // The window's state object, when it has one.
    static PosWindowState *of(const QWidget *window);

    // Puts the window into the remembered state (maximised the first time); call before showing.
    void apply();
    bool fullScreen() const;
    void setFullScreen(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _remember();

    Preferences *_preferences;
    QWidget *_window;
    bool _applying = false;
};
