#pragma once

#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QWidget;

// The cashier's commands on the selling screen, one QAction each, all made here from one table:
// the text, the key, the icon, whether a held key repeats it and when it is enabled. The app bar's
// buttons show these actions, the "更多功能" menu lists them, the status bar's hint and every
// tooltip are read from them, and a key reaches its command through its action alone. The screen
// connects each action to the flow it starts.
class PosCommands final : public QObject {
    Q_OBJECT
public:
    enum class Id {
        member,
        adjust,
        hold,
        holds,
        checkout,
        drawer,
        reprint,
        shift,
        pendingPayments,
        signOut,
        stock,
        customers,
        products,
        purchases,
        returns,
        printSettings,
        customerDisplay,
        displaySettings,
        fullScreen,
    };

    struct Spec {
        Id id;
        // Object names: "command_" + name for the action, "moduleEntry_" + name for its menu row.
        QString name;
        QString text;
        QKeySequence key = {};
        // Drawn in the app bar's ink; empty for a command without a button.
        QString icon = {};
        int iconSize = 22;
        // A held key runs the command again. Keys that move money or drive hardware act once per press.
        bool autoRepeat = true;
        // Listed in the "更多功能" menu, with this second line under the text when it has one.
        bool inMenu = false;
        QString detail = {};
        // Its word in the status bar's key hint; not listed there when empty.
        QString hint = {};
        // What the tooltip says when it is more than the text.
        QString toolTip = {};
    };

    // Every command, in the order the menu and the hint list them.
    static const QList<Spec> &table();
    static const Spec &spec(Id id);
    // A key as the cashier reads it on this platform.
    static QString keyText(const QKeySequence &key);

    // Makes every action; their keys work anywhere in host's window while host is shown.
    explicit PosCommands(QWidget *host);

    QAction *action(Id id) const { return _actions.value(id); }
    // Enabled only while rule says so, from the next sync() on; a command without one always is.
    void setEnabledWhen(Id id, std::function<bool()> rule);
    // Asks every rule again (after a change of the cart, the session or the sale).
    void sync();
    // The key hint of the status bar: "F4 挂单 · F7 取单 · F8 结算".
    static QString hintText();

private:
    QMap<Id, QAction *> _actions;
    QMap<Id, std::function<bool()>> _rules;
};
