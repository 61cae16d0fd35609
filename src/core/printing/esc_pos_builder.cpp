#include "core/printing/esc_pos_builder.h"

#include "core/printing/gbk_table.h"
#include "core/printing/paper_width.h"
#include "core/util/code_points.h"

namespace {

// GBK has no half-width yen sign; prices and remarks written with "¥" print as the full-width sign
// the printer has, the same yuan sign a cashier expects, never as "?".
constexpr char16_t kYenSign = 0x00A5;
constexpr char16_t kFullWidthYen = 0xFFE5;

} // namespace

QString EscPosBuilder::withoutControls(QString text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            c = QLatin1Char(' ');
    }
    return text;
}

QByteArray GbkEncoder::encode(const QString &text)
{
    const quint16 *const index = gbk_table::index();
    const auto *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    // At most two bytes a unit; the buffer is cut to what was written.
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    char *o = out.data();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            *o++ = char(u);
            continue;
        }
        if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            ++p; // GBK holds nothing beyond the basic plane
            *o++ = '?';
            continue;
        }
        // A lone surrogate stands for itself and is then not found.
        if (const quint16 code = index[u == kYenSign ? kFullWidthYen : u]) {
            *o++ = char(code >> 8);
            *o++ = char(code & 0xFF);
        } else {
            *o++ = '?';
        }
    }
    out.truncate(o - out.constData());
    return out;
}

QByteArray PrinterTextEncoder::encode(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 127)
            return GbkEncoder::encode(text);
    }
    return text.toLatin1();
}

EscPosBuilder::EscPosBuilder(int columns)
    : _columns(columns)
{
}

EscPosBuilder &EscPosBuilder::init()
{
    _bytes.append("\x1B\x40", 2);
    return *this;
}

EscPosBuilder &EscPosBuilder::align(PrintAlign align)
{
    _bytes.append("\x1B\x61", 2);
    _bytes.append(char(static_cast<int>(align)));
    return *this;
}

EscPosBuilder &EscPosBuilder::bold(bool on)
{
    _bytes.append("\x1B\x45", 2);
    _bytes.append(char(on ? 1 : 0));
    return *this;
}

EscPosBuilder &EscPosBuilder::size(int h)
{
    _bytes.append("\x1D\x21", 2);
    _bytes.append(char((h - 1) & 0x0F));
    return *this;
}

QString EscPosBuilder::truncate(const QString &text, int columns)
{
    int used = 0;
    qsizetype keep = text.size();
    forEachCodePoint(text, [&](char32_t rune, qsizetype start, qsizetype) {
        used += rune > 127 ? 2 : 1;
        if (used <= columns)
            return true;
        keep = start;
        return false;
    });
    return text.left(keep);
}

EscPosBuilder &EscPosBuilder::line(const QString &text)
{
    _bytes.append(PrinterTextEncoder::encode(truncate(withoutControls(text), _columns)));
    _bytes.append('\n');
    return *this;
}

EscPosBuilder &EscPosBuilder::divider(const QString &character)
{
    return line(character.repeated(_columns));
}

QByteArray buildCashDrawerKick(int pin)
{
    // The pulse prints nothing, so the paper width does not matter.
    return EscPosBuilder(PaperWidth::mm58().columns()).init().openCashDrawer(pin).build();
}

EscPosBuilder &EscPosBuilder::openCashDrawer(int pin)
{
    _bytes.append("\x1B\x70", 2);
    _bytes.append(char(pin == 1 ? 1 : 0));
    _bytes.append("\x32\xFA", 2);
    return *this;
}
