/*
 * Collects characters that reach the field one at a time and in quick succession. feed() extends
 * or drops the run, and takeScanned() or 600 ms without a change empties it.
 */
#include "core/sale/vorn_scanner_buffer.h"

#include "core/util/clock.h"

VornScannerBuffer::VornScannerBuffer(VornClock *clock, QObject *parent)
    : QObject(parent)
    , _clock(clock ? clock : &VornClock::system())
    , _resetTimer(_clock->createTimer(this))
{
    _resetTimer->setSingleShot(true);
    connect(_resetTimer, &VornClockTimer::timeout, this, &VornScannerBuffer::reset);
}

bool VornScannerBuffer::feed(const QString &chunk, int fieldLength)
{
    const qint64 now = _clock->steadyMs();
    // A gap of exactly 80 ms still counts as fast. The first character after reset() has no
    // earlier time to be measured against.
    const bool slow = _lastMs && now - *_lastMs > maxGap.count();
    // The field did not grow by exactly one character (paste, deletion, cleared): out of step.
    if (fieldLength != _buffer.size() + 1) {
        // Text already in the field keeps the two lengths apart: with "ab" there first, the buffer
        // never grows past one character.
        _buffer.clear();
        _typedFlag = false;
    }
    if (slow) {
        _buffer.clear();
        _typedFlag = true;
    }
    _buffer += chunk;
    _lastMs = now;
    _resetTimer->stop();
    _resetTimer->start(resetAfter);
    return isScan();
}

bool VornScannerBuffer::isScan() const
{
    return _buffer.size() >= minLength && !_typedFlag;
}

std::optional<QString> VornScannerBuffer::takeScanned()
{
    std::optional<QString> code;
    if (isScan())
        code = _buffer.trimmed();
    reset();
    return code;
}

void VornScannerBuffer::reset()
{
    _buffer.clear();
    _lastMs.reset();
    _typedFlag = false;
    _resetTimer->stop();
}

void VornScannerBuffer::dispose()
{
    _resetTimer->stop();
}
