/*
 * Asks the user a question in a dialog and gives back the index of the clicked button to the
 * awaiting coroutine. Answers queued beforehand are used up first, in order; while one is left, no
 * dialog is built and the question is recorded instead.
 */
#include "ui/components/vorn_message_box.h"

#include "ui/components/dialog_await.h"

#include <QLabel>
#include <QPushButton>
#include <QQueue>
#include <QVBoxLayout>

namespace {

// An entry may itself be empty, which confirm() takes as a no.
QQueue<std::optional<int>> g_script;
QList<VornMessageBox::Spec> g_scriptedAsks;

} // namespace

VornMessageBox::VornMessageBox(const Spec &spec, QWidget *parent)
    : VornDialog(spec.title, parent)
{
    setObjectName(spec.objectName);
    setMinimumWidth(420);
    auto *text = new QLabel(spec.text, this);
    text->setObjectName(spec.textObjectName);
    text->setWordWrap(true);
    if (spec.selectable)
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body()->addWidget(text);
    for (int i = 0; i < spec.buttons.size(); ++i) {
        // The last button is the confirming one: it gets the filled or danger look and answers
        // Enter. A lone button is therefore confirming too.
        const bool confirming = i + 1 == spec.buttons.size();
        const Action kind = !confirming ? Action::outlined : spec.danger ? Action::danger : Action::filled;
        QPushButton *b = addAction(spec.buttons[i], QStringLiteral("vornMessageButton%1").arg(i), kind);
        if (confirming)
            b->setDefault(true);
        connect(b, &QPushButton::clicked, this, [this, i] {
            _answer = i;
            accept();
        });
    }
}

QCoro::Task<std::optional<int>> VornMessageBox::ask(QWidget *parent, Spec spec)
{
    if (!g_script.isEmpty()) {
        g_scriptedAsks << spec;
        co_return g_script.dequeue();
    }
    co_return co_await askDialog(new VornMessageBox(spec, parent));
}

QCoro::Task<bool> VornMessageBox::confirm(QWidget *parent, const QString &title, const QString &text,
                                          const QString &confirmText, bool danger)
{
    Spec spec;
    spec.title = title;
    spec.text = text;
    spec.buttons = {QStringLiteral("取消"), confirmText};
    spec.danger = danger;
    const std::optional<int> answer = co_await ask(parent, spec);
    // Index 1 is confirmText; 0 (取消) and an empty answer both compare unequal, giving false.
    co_return answer == 1;
}

void VornMessageBox::answerNext(std::optional<int> answer)
{
    g_script.enqueue(answer);
}

QList<VornMessageBox::Spec> VornMessageBox::scriptedAsks()
{
    return g_scriptedAsks;
}

void VornMessageBox::clearScript()
{
    // Leftover answers would otherwise be handed to the next ask().
    g_script.clear();
    g_scriptedAsks.clear();
}
