#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QWidget;
class VornClock;
class VornClockTimer;

// Catches a barcode scanner's bursts on the hardware keyboard: a code typed with at most maxGap
// between keys, at least minLength characters long and ended by Enter goes to onScan. The first
// characters of a burst still reach the focused control (a human may be typing); from the
// minLength-th on, and the final Enter, they are swallowed. A burst that lands in a line edit of
// the screen (the cart's search, say) is a scan all the same: the field gets back the text it had
// before the burst, so no part of the code stays typed in it. The scan target (VornFocus) watches
// its own bursts when they start it afresh; one typed after a text it holds is the scanner's.
//
// It watches every key event of the application (an event filter on qApp) but acts only on keys
// meant for the wrapped widget's window, while that window is active, no modal dialog is open and
// isTop (when given) says the wrapped screen is the one shown. Otherwise, and while another kind
// of editable field (a multi-line text, a spin box, an editable combo box) has the focus, it stands
// aside: its buffer is emptied and every key passes.
class VornGlobalScanner final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinLength = 6;
    static constexpr std::chrono::milliseconds kMaxGap{80};
    static constexpr std::chrono::milliseconds kIdleReset{400};

    using ScanHandler = std::function<void(const QString &code)>;

    // Owned by child; clock null means the system clock.
    VornGlobalScanner(QWidget *child, ScanHandler onScan, VornClock *clock = nullptr);
    ~VornGlobalScanner() override;

    void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    void setMinLength(int minLength) { _minLength = minLength; }
    void setMaxGap(std::chrono::milliseconds maxGap) { _maxGap = maxGap.count(); }
    // Whether the wrapped screen is the top page; without one it always is.
    void setIsTop(std::function<bool()> isTop) { _isTop = std::move(isTop); }

    // The characters of the burst so far.
    QString buffer() const { return _buffer; }

    // Whether the focused widget takes typed text: a non-read-only line, text, plain-text or spin
    // box, an editable combo box, or a widget inside one.
    static bool editableFocused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Verdict { pass, standAside, mine };

    Verdict _classify(QObject *receiver) const;
    bool _wouldConsume(const QKeyEvent *event, qint64 now) const;
    bool _onKey(QKeyEvent *event);
    void _reset();
    void _startBurst();
    // The burst's field gets back the text it had before the burst.
    void _restoreField();

    QPointer<QWidget> _child;
    ScanHandler _onScan;
    VornClock *_clock;
    VornClockTimer *_idle;
    std::function<bool()> _isTop;
    bool _enabled = true;
    int _minLength = kMinLength;
    qint64 _maxGap = kMaxGap.count();
    QString _buffer;
    std::optional<qint64> _last;
    // The line edit the burst is landing in, and its text and cursor before the burst began.
    QPointer<QLineEdit> _field;
    QString _fieldText;
    int _fieldCursor = 0;
    // The burst is the scan target's own to catch.
    bool _aside = false;
};
