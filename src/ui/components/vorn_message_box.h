#pragma once

#include "ui/components/vorn_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <optional>

// A message box only asks: a question whose answer decides what happens next. It never tells an
// error. A transient outcome is a toast (VornToast), a problem with a field an inline line under
// it, a load that failed an error state with "重试" in its place (VornEmptyState). The one box
// that shows an error is the printer test's "连接失败", whose "复制错误" copies the message.
//
// A title, a text and a row of buttons; the answer is the index of the button pressed, or nothing
// when the box was dismissed.
class VornMessageBox final : public VornDialog {
    Q_OBJECT
public:
    enum class Kind { confirm, error };

    struct Spec {
        Kind kind = Kind::confirm;
        QString title;
        QString text;
        // Left to right; the last one is the confirming button.
        QStringList buttons;
        // Draws the confirming button in the danger colour (deleting, voiding, signing out).
        bool danger = false;
        // The text can be selected and copied (error messages).
        bool selectable = false;
        QString objectName = QStringLiteral("vornMessageBox");
        QString textObjectName = QStringLiteral("vornMessageText");
    };

    static QCoro::Task<std::optional<int>> ask(QWidget *parent, Spec spec);

    // A yes-or-no question: true only when the confirming button was pressed.
    static QCoro::Task<bool> confirm(QWidget *parent, const QString &title, const QString &text,
                                     const QString &confirmText, bool danger = false);

    // Test seam: the next boxes are answered with these, in order, without being shown; each
    // scripted answer records the box it answered.
    static void answerNext(std::optional<int> answer);
    static QList<Spec> scriptedAsks();
    static void clearScript();

    // Screens ask(); building one directly is for the gallery.
    VornMessageBox(const Spec &spec, QWidget *parent);

    std::optional<int> answer() const { return _answer; }

private:
    std::optional<int> _answer;
};
