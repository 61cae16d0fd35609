#pragma once

#include <QByteArray>
#include <QString>

enum class PrintAlign { left, center, right };

// Turns one piece of text into printer bytes: ASCII as it is, anything else as GBK.
namespace PrinterTextEncoder {
QByteArray encode(const QString &text);
}

// GBK bytes of a text; a character GBK cannot hold becomes "?". The yen sign U+00A5, which GBK
// lacks, is written as the full-width yuan sign A3 A4.
namespace GbkEncoder {
QByteArray encode(const QString &text);
}

// Collects ESC/POS commands and text lines for one print job.
class EscPosBuilder {
public:
    explicit EscPosBuilder(int columns);

    int columns() const { return _columns; }

    EscPosBuilder &init();
    EscPosBuilder &align(PrintAlign align);
    EscPosBuilder &bold(bool on);
    EscPosBuilder &size(int h = 1);
    // The text cut to the line width, encoded, then LF. Control characters are printed as spaces:
    // text from the server must never reach the printer as a command.
    EscPosBuilder &line(const QString &text);
    EscPosBuilder &divider(const QString &character);
    EscPosBuilder &openCashDrawer(int pin);
    QByteArray build() const { return _bytes; }

    // C0 and C1 control characters (U+0000–U+001F, U+007F–U+009F) as spaces: text from a server
    // or a cashier never reaches the printer as a command.
    static QString withoutControls(QString text);

    // The text cut so that its width, counting every non-ASCII character as two, fits columns.
    static QString truncate(const QString &text, int columns);

private:
    int _columns;
    QByteArray _bytes;
};

// The stand-alone drawer pulse: reset, then ESC p on the pin. The one place these bytes are made,
// for a pulse on its own and for one sent ahead of a receipt.
QByteArray buildCashDrawerKick(int pin);
