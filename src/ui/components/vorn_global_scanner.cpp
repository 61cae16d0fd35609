#include "ui/components/vorn_global_scanner.h"

#include "core/util/clock.h"
#include "ui/components/vorn_focus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

// Digits, ASCII letters, hyphen, underscore and full stop: what a scanner types.
bool isCodeChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'-' || u == u'_' ||
           u == u'.';
}

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool takesText(const QWidget *w)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(w))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
        return !spin->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        return combo->isEditable();
    return false;
}

// A line edit of its own, not the editor inside a spin box or a combo box.
QLineEdit *plainLineEdit(QWidget *w)
{
    auto *line = qobject_cast<QLineEdit *>(w);
    if (!line || line->isReadOnly())
        return nullptr;
    QWidget *owner = line->parentWidget();
    if (qobject_cast<QAbstractSpinBox *>(owner) || qobject_cast<QComboBox *>(owner))
        return nullptr;
    return line;
}

} // namespace

VornGlobalScanner::VornGlobalScanner(QWidget *child, ScanHandler onScan, VornClock *clock)
    : QObject(child)
    , _child(child)
    , _onScan(std::move(onScan))
    , _clock(clock ? clock : &VornClock::system())
    , _idle(_clock->createTimer(this))
{
    _idle->setSingleShot(true);
    connect(_idle, &VornClockTimer::timeout, this, &VornGlobalScanner::_reset);
    qApp->installEventFilter(this);
}

VornGlobalScanner::~VornGlobalScanner()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void VornGlobalScanner::setEnabled(bool enabled)
{
    _enabled = enabled;
    if (!enabled)
        _reset();
}

bool VornGlobalScanner::editableFocused()
{
    for (const QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (takesText(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

VornGlobalScanner::Verdict VornGlobalScanner::_classify(QObject *receiver) const
{
    // A real key press reaches the window first and its focused widget next: act on the widget.
    if (!receiver->isWidgetType() || !_child)
        return Verdict::pass;
    auto *target = static_cast<QWidget *>(receiver);
    QWidget *window = _child->window();
    // Keys of another window (the customer display, a dialog) are not ours to look at.
    if (target->window() != window)
        return Verdict::pass;
    // An unaccepted key climbs from the focused widget through its parents: only its first stop counts.
    QWidget *focus = QApplication::focusWidget();
    if (focus ? target != focus : target != window)
        return Verdict::pass;
    if (!_enabled || QApplication::activeWindow() != window || QApplication::activeModalWidget() ||
        (_isTop && !_isTop()))
        return Verdict::standAside;
    // A burst in a line edit is taken back out of it; other editors keep what is typed.
    if (editableFocused() && !plainLineEdit(focus))
        return Verdict::standAside;
    return Verdict::mine;
}

bool VornGlobalScanner::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    switch (_classify(watched)) {
    case Verdict::pass: return false;
    case Verdict::standAside: _reset(); return false;
    case Verdict::mine: break;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->isAutoRepeat() || type == QEvent::KeyRelease)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Asked just before the press: a key that will be swallowed must not fire a shortcut either.
        if (!_wouldConsume(key, _clock->steadyMs()))
            return false;
        key->accept();
        return true;
    }
    return _onKey(key);
}

bool VornGlobalScanner::_wouldConsume(const QKeyEvent *event, qint64 now) const
{
    const bool stale = _last && now - *_last > kIdleReset.count();
    const qsizetype held = stale ? 0 : _buffer.size();
    if (_aside && held > 0)
        return false;
    if (isEnter(event))
        return held >= _minLength;
    const QString text = event->text();
    if (text.size() != 1 || !isCodeChar(text.front()))
        return false;
    const bool fast = !stale && _last && now - *_last <= _maxGap;
    return (fast || held == 0 ? held + 1 : 1) >= _minLength;
}

bool VornGlobalScanner::_onKey(QKeyEvent *event)
{
    const qint64 now = _clock->steadyMs();
    // The idle timer may not have run yet when the loop was busy; the burst is over all the same.
    if (_last && now - *_last > kIdleReset.count())
        _reset();
    const bool fast = _last && now - *_last <= _maxGap;

    if (isEnter(event)) {
        const QString code = _aside ? QString() : _buffer.trimmed();
        if (code.size() >= _minLength)
            _restoreField();
        _reset();
        if (code.size() < _minLength)
            return false;
        // After the handler returns, so that nobody else sees this Enter.
        QMetaObject::invokeMethod(
            this,
            [this, code] {
                if (_onScan)
                    _onScan(code);
            },
            Qt::QueuedConnection);
        return true;
    }

    const QString text = event->text();
    if (text.isEmpty()) // modifiers, function keys
        return false;
    if (text.size() == 1 && isCodeChar(text.front())) {
        if (!fast && !_buffer.isEmpty())
            _buffer.clear();
        if (_buffer.isEmpty())
            _startBurst();
        _buffer.append(text.front());
        _last = now;
        _idle->start(kIdleReset);
        return !_aside && _buffer.size() >= _minLength;
    }
    // A stray character inside a burst is skipped; typed slowly it ends the burst.
    if (!fast)
        _reset();
    return false;
}

void VornGlobalScanner::_startBurst()
{
    // What the field holds now is the cashier's own.
    _field = plainLineEdit(QApplication::focusWidget());
    _aside = false;
    if (!_field)
        return;
    _fieldText = _field->text();
    _fieldCursor = _field->cursorPosition();
    // The scan target watches its own bursts when they start it afresh (empty, or all of it
    // selected and about to be replaced); one typed after what it holds is the scanner's.
    _aside = VornFocus::isScanTarget(_field) && (_fieldText.isEmpty() || _field->selectedText() == _fieldText);
}

void VornGlobalScanner::_reset()
{
    _buffer.clear();
    _last.reset();
    _idle->stop();
    _field.clear();
    _aside = false;
}

void VornGlobalScanner::_restoreField()
{
    if (!_field || _field != QApplication::focusWidget() || _field->text() == _fieldText)
        return;
    _field->setText(_fieldText);
    _field->setCursorPosition(_fieldCursor);
}
