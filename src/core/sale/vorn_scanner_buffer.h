#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class VornClock;
class VornClockTimer;

// Watches a text field and tells a scanner's burst from typing by the time between changes: a
// scan started in an empty field, came at most 80 ms per character and reached 6 characters.
class VornScannerBuffer final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds maxGap{80};
    static constexpr int minLength = 6;
    static constexpr std::chrono::milliseconds resetAfter{600};

    // Without a clock the system clock is used.
    explicit VornScannerBuffer(VornClock *clock = nullptr, QObject *parent = nullptr);

    // Called on every change of the field with the last character of its new text (empty when the
    // text is empty) and the text's new length. Returns isScan() after the update.
    bool feed(const QString &chunk, int fieldLength);
    bool isScan() const;
    // The scanned code trimmed when isScan(), else nothing; the buffer is reset either way.
    std::optional<QString> takeScanned();
    void reset();
    // Stops the reset timer.
    void dispose();

    QString buffer() const { return _buffer; }

private:
    VornClock *_clock;
    VornClockTimer *_resetTimer;
    QString _buffer;
    std::optional<qint64> _lastMs;
    bool _typedFlag = false;
};
