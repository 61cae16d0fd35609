#pragma once

#include "core/api/api_result.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>

class QVBoxLayout;

// The form kit. Every piece is coloured by the theme's style sheet through its role, never by a
// colour of its own, so the light and the dark theme both apply.

// Text in the muted or faint colour of the theme, or a tinted note box.
namespace VornLabels {
enum class Role { muted, faint, danger, infoNote, dangerNote };
QLabel *make(const QString &text, Role role, QWidget *parent = nullptr);
inline QLabel *muted(const QString &text, QWidget *parent = nullptr)
{
    return make(text, Role::muted, parent);
}
inline QLabel *faint(const QString &text, QWidget *parent = nullptr)
{
    return make(text, Role::faint, parent);
}
} // namespace VornLabels

// A labelled field: the label above, the input (with an optional widget at its right), a help
// line and an error line below. The error line replaces the help line while it is shown.
class VornField final : public QWidget {
    Q_OBJECT
public:
    VornField(const QString &label, QWidget *input, QWidget *parent = nullptr, QWidget *trailing = nullptr);

    QWidget *input() const { return _input; }
    QLabel *label() const { return _label; }
    // Made with the first help text: most fields never have one.
    QLabel *helpLabel();
    QLabel *errorLabel() const { return _error; }

    void setHelp(const QString &text);
    // An empty message clears the error.
    void setError(const QString &message);
    QString error() const;

private:
    QWidget *_input;
    QLabel *_label;
    QLabel *_help = nullptr;
    QLabel *_error;
};

// An on/off switch as the settings draw it: a rounded track with a round thumb.
class VornSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit VornSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A settings row: a title, a muted subtitle under it, and a switch at the right end. Clicking
// anywhere on the row flips the switch.
class VornSwitchRow final : public QWidget {
    Q_OBJECT
public:
    VornSwitchRow(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    VornSwitch *toggle() const { return _switch; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    VornSwitch *_switch;
};

// A vertical scroll area that draws nothing of its own: no frame, no fill, no sideways scroll.
class VornScrollArea final : public QScrollArea {
    Q_OBJECT
public:
    explicit VornScrollArea(QWidget *content, QWidget *parent = nullptr);
};

// Puts the server's field errors (a 422 answer) under the fields they name and clears the other
// fields' errors. Gives back the messages of fields the form does not have, for its error box.
QStringList applyFieldErrors(const ApiResult &result, const QHash<QString, VornField *> &fields);
