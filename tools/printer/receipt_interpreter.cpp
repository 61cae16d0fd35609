/*
 * Turns a captured ESC/POS byte stream into styled lines, a readable transcript and a picture. The
 * constructor makes one pass over the job: commands change the running style or log a note, other
 * bytes collect as pending text, and a line feed has _flush() decode that text and store it with
 * the current style. The const methods then work from the stored lines alone, measuring them in
 * columns where a non-ASCII character takes two.
 */
#include "receipt_interpreter.h"

#include "core/printing/gbk_table.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>

namespace {

constexpr int kDot = PaperWidth::kDotsPerColumn; // Font A: 12 × 24 dots per column
constexpr int kLineHeight = 30;
constexpr int kMargin = 24;

// Built on the first call and then shared. Each run gives a first code and zero-terminated text
// whose characters take consecutive codes, so the third character of a run gets start + 2.
const QHash<quint16, char32_t> &reverseGbk()
{
    static const QHash<quint16, char32_t> map = [] {
        QHash<quint16, char32_t> m;
        const GbkRun *runs = gbk_table::runs();
        for (int i = 0; i < gbk_table::kRunCount; ++i) {
            quint16 code = runs[i].start;
            for (const char16_t *p = runs[i].text; *p; ++p)
                m.insert(code++, *p);
        }
        return m;
    }();
    return map;
}

QString decodeGbk(const QByteArray &bytes)
{
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += QLatin1Char(char(b));
            continue;
        }
        // A pair is consumed only when the table knows it. Otherwise the lead byte alone becomes
        // U+FFFD and the next byte is decoded afresh, so an ASCII character after a stray byte
        // survives.
        if (i + 1 < bytes.size()) {
            const quint16 code = quint16(b << 8 | static_cast<unsigned char>(bytes[i + 1]));
            if (const auto it = reverseGbk().constFind(code); it != reverseGbk().cend()) {
                out += QChar(char16_t(*it));
                ++i;
                continue;
            }
        }
        out += QChar(0xFFFD);
    }
    return out;
}

} // namespace

ReceiptInterpreter::ReceiptInterpreter(const QByteArray &job)
{
    // Reads past the end give 0, so a command cut short at the end of the job acts as if its
    // parameters were zero.
    const auto byteAt = [&job](qsizetype i) { return i < job.size() ? static_cast<unsigned char>(job[i]) : 0; };
    for (qsizetype i = 0; i < job.size(); ++i) {
        const unsigned char b = byteAt(i);
        if (b == 0x1B) {
            const unsigned char cmd = byteAt(i + 1);
            switch (cmd) {
            case 0x40:
                _state = Line();
                i += 1;
                break;
            case 0x61:
                // Accepts both the number and its ASCII digit: 1 and '1' (49) each give 1. Other
                // remainders are capped at 2.
                _state.align = qBound(0, int(byteAt(i + 2)) % 48, 2);
                i += 2;
                break;
            case 0x45:
                _state.bold = byteAt(i + 2) & 1;
                i += 2;
                break;
            case 0x70:
                ++_pulses;
                _transcript << QStringLiteral("[钱箱脉冲 针脚 %1，%2 ms / %3 ms]")
                                   .arg(byteAt(i + 2) == 1 ? 5 : 2)
                                   .arg(byteAt(i + 3) * 2)
                                   .arg(byteAt(i + 4) * 2);
                // Each branch skips the bytes after ESC that it used; the loop's own increment
                // steps past ESC itself.
                i += 4;
                break;
            default:
                _transcript << QStringLiteral("[未知指令 ESC %1]").arg(cmd, 2, 16, QLatin1Char('0'));
                i += 1;
                break;
            }
        } else if (b == 0x1D && byteAt(i + 1) == 0x21) {
            const unsigned char n = byteAt(i + 2);
            // The low four bits hold height minus one and the high four width minus one, so 0x10
            // is double width at normal height.
            _state.height = (n & 0x0F) + 1;
            _state.width = ((n >> 4) & 0x0F) + 1;
            i += 2;
        } else if (b == 0x0A) {
            _flush();
        } else {
            _pending.append(char(b));
        }
    }
    // Text without a final line feed still becomes a line, while a job ending in one gains no
    // extra blank line.
    if (!_pending.isEmpty())
        _flush();
}

void ReceiptInterpreter::_flush()
{
    // Style is taken when the line ends, so it covers the whole line, and it carries over to the
    // next.
    Line line = _state;
    line.text = decodeGbk(_pending);
    _pending.clear();
    _lines << line;
    _transcript << line.text;
}

int ReceiptInterpreter::columnsOf(const QString &text)
{
    int n = 0;
    for (QChar c : text)
        n += c.unicode() > 127 ? 2 : 1;
    return n;
}

PaperWidth ReceiptInterpreter::paper() const
{
    for (const Line &l : _lines) {
        if (columnsOf(l.text) > PaperWidth::mm58().columns())
            return PaperWidth::mm80();
    }
    return PaperWidth::mm58();
}

int ReceiptInterpreter::linesInPicture() const
{
    int height = kMargin * 2;
    for (qsizetype i = 0; i < _lines.size(); ++i) {
        height += kLineHeight * _lines[i].height;
        // The line that would pass the limit is left out whole. With plain lines, 48 + 531 × 30 =
        // 15978 fits and one more would not, so the result is 531.
        if (height > kMaxPictureHeight)
            return int(i);
    }
    return int(_lines.size());
}

QImage ReceiptInterpreter::render(PaperWidth paperWidth) const
{
    const int margin = kMargin;
    const int paper = paperWidth.dots();
    const int shown = linesInPicture();
    int height = margin * 2;
    for (int i = 0; i < shown; ++i)
        height += kLineHeight * _lines[i].height;
    QImage image(paper + 2 * margin, height, QImage::Format_RGB32);
    image.fill(QColor(0xFFFDFDFB));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor(0xFF1A1A1A));
    int y = margin;
    for (const Line &l : _lines.first(shown)) {
        QFont font(QStringLiteral("WenQuanYi Micro Hei Mono"));
        font.setFamilies({QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("WenQuanYi Micro Hei"),
                          QStringLiteral("monospace")});
        font.setPixelSize(22);
        font.setBold(l.bold);
        const int lineWidth = columnsOf(l.text) * kDot * l.width;
        // A centred or right-aligned line wider than the paper gets a negative x and starts left
        // of the picture.
        int x = margin + (l.align == 1 ? (paper - lineWidth) / 2 : l.align == 2 ? paper - lineWidth : 0);
        p.save();
        // Translate comes before scale so that x and y stay in picture dots, while cx and the text
        // box below are in unenlarged dots.
        p.translate(x, y);
        p.scale(l.width, l.height);
        p.setFont(font);
        int cx = 0;
        for (QChar c : l.text) {
            const int w = c.unicode() > 127 ? 2 * kDot : kDot;
            if (x + (cx + w) * l.width > image.width())
                break; // off the paper: a long line costs no more than a full one
            // Characters wholly left of the picture are not drawn, but still advance cx so later
            // ones keep their place.
            if (x + (cx + w) * l.width > 0)
                p.drawText(QRect(cx, 0, w, kLineHeight), Qt::AlignHCenter | Qt::AlignVCenter, QString(c));
            cx += w;
        }
        p.restore();
        y += kLineHeight * l.height;
    }
    // The torn edge at the bottom.
    p.setPen(QPen(QColor(0xFFCCCCCC), 1, Qt::DashLine));
    p.drawLine(0, height - 1, image.width(), height - 1);
    return image;
}
