#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame every dialog of the till shares: title, content, and a row of actions at the bottom.
class VornDialog : public QDialog {
    Q_OBJECT
public:
    enum class Action { filled, outlined, text };

    VornDialog(const QString &title, QWidget *parent = nullptr);

    // Where the dialog's own content goes.
    QVBoxLayout *body() const { return _body; }
    // Adds a button to the action row, right-aligned unless leading is set.
    QPushButton *addAction(const QString &text, const QString &objectName, Action kind, bool leading = false);
    QLabel *titleLabel() const { return _title; }

private:
    QLabel *_title;
    QVBoxLayout *_body;
    QHBoxLayout *_actions;
    int _leading = 0;
};
