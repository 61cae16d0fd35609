#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Reads an ESC/POS job the way a receipt printer would: ESC @, ESC a, ESC E, GS !, ESC p, LF and
// GBK text. Unknown commands are skipped with a note.
class ReceiptInterpreter {
public:
    struct Line {
        QString text;
        int align = 0; // 0 left, 1 centre, 2 right
        bool bold = false;
        int height = 1;
        int width = 1;
    };

    explicit ReceiptInterpreter(const QByteArray &job);

    const QList<Line> &lines() const { return _lines; }
    // One text line per printed line, plus "[钱箱脉冲 …]" for each drawer pulse.
    QStringList transcript() const { return _transcript; }
    int drawerPulses() const { return _pulses; }
    // Columns per line the job was laid out for: 48 when any line is wider than 32, else 32.
    int columns() const;

    // The receipt as it would come out: 384 dots wide for 58 mm paper, 576 for 80 mm.
    QImage render(int columns) const;

    static int columnsOf(const QString &text);

private:
    void _flush();
    QList<Line> _lines;
    QStringList _transcript;
    QByteArray _pending;
    Line _state;
    int _pulses = 0;
};
