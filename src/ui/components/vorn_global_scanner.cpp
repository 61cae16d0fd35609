#include "ui/components/vorn_global_scanner.h"

#include "core/util/clock.h"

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
        (_isTop && !_isTop()) || editableFocused())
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
        const QString code = _buffer.trimmed();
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
        _buffer.append(text.front());
        _last = now;
        _idle->start(kIdleReset);
        return _buffer.size() >= _minLength;
    }
    // A stray character inside a burst is skipped; typed slowly it ends the burst.
    if (!fast)
        _reset();
    return false;
}

void VornGlobalScanner::_reset()
{
    _buffer.clear();
    _last.reset();
    _idle->stop();
}
