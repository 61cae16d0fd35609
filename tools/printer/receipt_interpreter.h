#pragma once

#include "core/printing/paper_width.h"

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
    // The paper the job was laid out for: 80 mm when any line is wider than 58 mm's columns.
    PaperWidth paper() const;
    int columns() const { return paper().columns(); }

    // Tallest picture render() makes, in dots: about two metres of paper. A job of blank or
    // enlarged lines would otherwise ask for gigabytes.
    static constexpr int kMaxPictureHeight = 16000;
    // How many lines, from the top, the picture shows.
    int linesInPicture() const;

    // The receipt as it would come out, as many dots wide as the paper; cut off below
    // kMaxPictureHeight.
    QImage render(PaperWidth paper) const;
    QImage render(int columns) const { return render(PaperWidth::fromColumns(columns)); }

    static int columnsOf(const QString &text);

private:
    void _flush();
    QList<Line> _lines;
    QStringList _transcript;
    QByteArray _pending;
    Line _state;
    int _pulses = 0;
};
