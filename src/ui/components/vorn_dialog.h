#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame every dialog of the till shares: title, content, and a row of actions at the bottom.
// A dialog that answers something derives from it as a final class with one static awaitable
// ask(...) built on askDialog (dialog_await.h); no caller manages a dialog's lifetime.
class VornDialog : public QDialog {
    Q_OBJECT
public:
    enum class Action { filled, outlined, text, danger };

    VornDialog(const QString &title, QWidget *parent = nullptr);

    // Where the dialog's own content goes.
    QVBoxLayout *body() const { return _body; }
    // Adds a button to the action row, right-aligned unless leading is set.
    QPushButton *addAction(const QString &text, const QString &objectName, Action kind, bool leading = false);
    QLabel *titleLabel() const { return _title; }

    // While an answer is being submitted, Esc, the window's close button and the dismissing
    // actions do nothing, so the dialog cannot vanish under a request that is still running.
    void setSubmitting(bool submitting);
    bool submitting() const { return _submitting; }

    void reject() override;

    // How far above the bottom edge a toast stays so that it leaves the action row free.
    int toastInset() const;

private:
    QLabel *_title;
    QVBoxLayout *_body;
    QHBoxLayout *_actions;
    QList<QPushButton *> _dismissing;
    int _leading = 0;
    bool _submitting = false;
};
