/*
 * Reads a small subset of SVG into painter paths and paints them in one colour. VornSvgIcon::read
 * walks the tags with MarkupScanner, takes the view box from svg and hands the d of each path to
 * parsePath, which pulls commands and numbers from PathScanner; paint then maps the view box onto
 * the target. Failure is all or nothing: a bad number, an unknown command or broken markup gives
 * null rather than a partly read icon. Both scanners hold views of the text, which must outlive
 * them.
 */
#include "ui/components/vorn_svg_icon.h"

#include <QPainter>

#include <cmath>

namespace {

// ASCII digits only: QChar::isDigit also accepts the digits of other scripts, for which digit()
// below would give wrong values.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int digit(QChar c)
{
    return c.unicode() - u'0';
}

class PathScanner {
public:
    explicit PathScanner(QStringView text)
        : _text(text)
    {
    }

    void skipSeparators()
    {
        while (_at < _text.size() && (_text[_at].isSpace() || _text[_at] == u','))
            ++_at;
    }
    bool atEnd()
    {
        skipSeparators();
        return _at >= _text.size();
    }
    // The next command letter, if the next token is one.
    std::optional<QChar> command()
    {
        // Takes a single letter without checking it; parsePath refuses those it does not know.
        // When the next token is a number the position stays before it, which is how parsePath
        // notices a repeated command.
        skipSeparators();
        if (_at < _text.size() && _text[_at].isLetter())
            return _text[_at++];
        return std::nullopt;
    }
    bool nextIsNumber()
    {
        skipSeparators();
        if (_at >= _text.size())
            return false;
        const QChar c = _text[_at];
        return isDigit(c) || c == u'-' || c == u'+' || c == u'.';
    }
    // One number: sign, digits, a fraction, an exponent; "-" and a second "." also end it, so
    // "9.5-24.5" and ".5.5" are two numbers each. Read here digit by digit: a path holds hundreds
    // of numbers, and a general conversion per number was most of an icon's cost.
    std::optional<qreal> number()
    {
        skipSeparators();
        bool negative = false;
        if (_at < _text.size() && (_text[_at] == u'-' || _text[_at] == u'+'))
            negative = _text[_at++] == u'-';
        // The digits go into one whole number and scale counts the decimal places: "-12.5" becomes
        // 125 with scale -1, then 125 / 10, negated.
        double mantissa = 0;
        int scale = 0;
        bool digits = false;
        while (_at < _text.size() && isDigit(_text[_at])) {
            mantissa = mantissa * 10 + digit(_text[_at++]);
            digits = true;
        }
        if (_at < _text.size() && _text[_at] == u'.') {
            ++_at;
            while (_at < _text.size() && isDigit(_text[_at])) {
                mantissa = mantissa * 10 + digit(_text[_at++]);
                --scale;
                digits = true;
            }
        }
        if (!digits)
            return std::nullopt;
        if (_at < _text.size() && (_text[_at] == u'e' || _text[_at] == u'E')) {
            // A separate position, so that an "e" with no digits after it is left unread and ends
            // the number.
            qsizetype e = _at + 1;
            bool negativeExponent = false;
            if (e < _text.size() && (_text[e] == u'-' || _text[e] == u'+'))
                negativeExponent = _text[e++] == u'-';
            if (e < _text.size() && isDigit(_text[e])) {
                int exponent = 0;
                while (e < _text.size() && isDigit(_text[e])) {
                    // Capped at 400, past what a double can hold, so a long run of digits cannot
                    // overflow the int.
                    exponent = std::min(exponent * 10 + digit(_text[e++]), 400);
                }
                scale += negativeExponent ? -exponent : exponent;
                _at = e;
            }
        }
        // Exact for the short decimals of icon files: both parts are whole numbers a double holds.
        const double value = scale < 0 ? mantissa / std::pow(10.0, -scale) : mantissa * std::pow(10.0, scale);
        // "1e400" becomes infinite and is refused here, while "1e-400" divides by infinity and
        // gives 0.
        if (!std::isfinite(value))
            return std::nullopt;
        return negative ? -value : value;
    }

private:
    QStringView _text;
    qsizetype _at = 0;
};

// The markup of a small SVG file, tag by tag: elements with their attributes, comments,
// processing instructions and a document type, each element closed in order. Text between tags is
// skipped. Enough for the kit's icons without a general XML reader.
class MarkupScanner {
public:
    struct Attribute {
        QByteArrayView name;
        QString value;
    };
    struct Tag {
        // Without a namespace prefix.
        QByteArrayView name;
        QList<Attribute> attributes;

        QString value(QByteArrayView attribute) const
        {
            // A missing attribute and an empty one both give an empty string; of two with the same
            // local name the first wins.
            for (const Attribute &a : attributes) {
                if (a.name == attribute)
                    return a.value;
            }
            return {};
        }
    };

    explicit MarkupScanner(QByteArrayView text)
        : _text(text)
    {
    }

    // The next start tag; null at the end of the text or on malformed markup (see wellFormed()).
    std::optional<Tag> next()
    {
        // Each pass moves _at forward, returns or sets _failed, so the loop ends. The comment test
        // must come before the one for "<!", since a comment may contain ">".
        while (!_failed) {
            const qsizetype open = _text.indexOf('<', _at);
            if (open < 0) {
                // Text after the last tag counts as read, or wellFormed() would fail on a trailing
                // newline.
                _at = _text.size();
                return std::nullopt;
            }
            _at = open;
            const QByteArrayView rest = _text.sliced(open);
            if (rest.startsWith("<!--")) {
                _skipPast("-->");
            } else if (rest.startsWith("<?")) {
                _skipPast("?>");
            } else if (rest.startsWith("<!")) {
                // A "[" before the first ">" opens a block of declarations that may hold ">" of
                // its own, so skipping to the first one could stop too early.
                const qsizetype end = _text.indexOf('>', _at);
                const qsizetype subset = _text.indexOf('[', _at);
                if (subset >= 0 && (end < 0 || subset < end))
                    _failed = true; // a document type with its own declarations: not an icon
                else
                    _skipPast(">");
            } else if (rest.startsWith("</")) {
                _closeTag();
            } else if (std::optional<Tag> tag = _startTag()) {
                return tag;
            }
        }
        return std::nullopt;
    }

    // True once the whole text was read with every element closed.
    bool wellFormed() const { return !_failed && _at >= _text.size() && _open.isEmpty() && _elements > 0; }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool endsName(char c) { return isSpace(c) || c == '/' || c == '>' || c == '='; }

    void _skipSpaces()
    {
        while (_at < _text.size() && isSpace(_text[_at]))
            ++_at;
    }
    void _skipPast(QByteArrayView end)
    {
        const qsizetype found = _text.indexOf(end, _at);
        if (found < 0)
            _failed = true;
        else
            _at = found + end.size();
    }
    QByteArrayView _name()
    {
        const qsizetype start = _at;
        while (_at < _text.size() && !endsName(_text[_at]))
            ++_at;
        return _text.sliced(start, _at - start);
    }
    static QByteArrayView localName(QByteArrayView name)
    {
        const qsizetype colon = name.lastIndexOf(':');
        return colon < 0 ? name : name.sliced(colon + 1);
    }
    void _closeTag()
    {
        _at += 2;
        const QByteArrayView name = _name();
        _skipSpaces();
        // Compared with the last opened element, prefix included, so elements closed in the wrong
        // order fail.
        if (name.isEmpty() || _open.isEmpty() || _open.last() != name || _at >= _text.size() || _text[_at] != '>') {
            _failed = true;
            return;
        }
        ++_at;
        _open.removeLast();
    }
    std::optional<Tag> _startTag()
    {
        ++_at;
        const QByteArrayView name = _name();
        if (name.isEmpty()) {
            _failed = true;
            return std::nullopt;
        }
        Tag tag;
        tag.name = localName(name);
        // Each break out of this loop means malformed markup and lands on the failure below; good
        // tags return from inside.
        while (true) {
            _skipSpaces();
            if (_at >= _text.size())
                break;
            if (_text[_at] == '>') {
                ++_at;
                // Kept with its prefix, as the closing tag has to repeat it; an element ended by
                // "/>" is not added, since no closing tag follows.
                _open.append(name);
                ++_elements;
                return tag;
            }
            if (_text.sliced(_at).startsWith("/>")) {
                _at += 2;
                ++_elements;
                return tag;
            }
            const QByteArrayView attribute = _name();
            _skipSpaces();
            if (attribute.isEmpty() || _at >= _text.size() || _text[_at] != '=')
                break;
            ++_at;
            _skipSpaces();
            if (_at >= _text.size() || (_text[_at] != '"' && _text[_at] != '\''))
                break;
            const char quote = _text[_at++];
            const qsizetype end = _text.indexOf(quote, _at);
            if (end < 0)
                break;
            std::optional<QString> value = decode(_text.sliced(_at, end - _at));
            if (!value)
                break;
            tag.attributes.append({localName(attribute), *value});
            _at = end + 1;
        }
        _failed = true;
        return std::nullopt;
    }
    // An attribute value with its character references replaced; null for "<" or an unknown entity.
    static std::optional<QString> decode(QByteArrayView raw)
    {
        if (raw.contains('<'))
            return std::nullopt;
        if (!raw.contains('&'))
            return QString::fromUtf8(raw);
        QString out;
        qsizetype at = 0;
        while (at < raw.size()) {
            const qsizetype amp = raw.indexOf('&', at);
            if (amp < 0) {
                out += QString::fromUtf8(raw.sliced(at));
                break;
            }
            out += QString::fromUtf8(raw.sliced(at, amp - at));
            const qsizetype semi = raw.indexOf(';', amp);
            if (semi < 0)
                return std::nullopt;
            // In "a&amp;b" the ampersand is at 1 and the semicolon at 5, which leaves "amp";
            // reading goes on at 6.
            const QByteArrayView entity = raw.sliced(amp + 1, semi - amp - 1);
            if (entity == "lt")
                out += u'<';
            else if (entity == "gt")
                out += u'>';
            else if (entity == "amp")
                out += u'&';
            else if (entity == "quot")
                out += u'"';
            else if (entity == "apos")
                out += u'\'';
            else if (entity.startsWith('#')) {
                bool ok = false;
                // "&#x41;" and "&#65;" both give A. Zero, a value above 0x10FFFF and text that is
                // not a number are refused.
                const uint code = entity.startsWith("#x") ? entity.sliced(2).toByteArray().toUInt(&ok, 16)
                                                          : entity.sliced(1).toByteArray().toUInt(&ok, 10);
                if (!ok || code == 0 || code > 0x10FFFF)
                    return std::nullopt;
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
            } else {
                return std::nullopt;
            }
            at = semi + 1;
        }
        return out;
    }

    QByteArrayView _text;
    qsizetype _at = 0;
    QList<QByteArrayView> _open;
    int _elements = 0;
    bool _failed = false;
};

} // namespace

std::optional<QPainterPath> VornSvgIcon::parsePath(QStringView data)
{
    PathScanner in(data);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill); // SVG's default fill rule is nonzero
    QPointF current;
    QPointF subpathStart;
    // The last control point of a curve, reflected by S and T.
    QPointF lastCubic;
    QPointF lastQuad;
    // Kind of the command just handled, in upper case; S and T reflect only when it was a curve of
    // their own sort.
    QChar previous;
    QChar cmd;
    bool started = false;

    // Reads a pair. Relative pairs count from the given point, which is the start of the segment
    // for control points and end alike, so current may change only after a command's points are
    // all read.
    const auto point = [&in](bool relative, QPointF from) -> std::optional<QPointF> {
        const auto x = in.number();
        if (!x)
            return std::nullopt;
        const auto y = in.number();
        if (!y)
            return std::nullopt;
        return relative ? from + QPointF(*x, *y) : QPointF(*x, *y);
    };

    while (!in.atEnd()) {
        // Without a letter cmd keeps its value, so "L 1 1 2 2" draws two lines.
        if (const auto c = in.command()) {
            cmd = *c;
            // Path data begins with a moveto.
            if (!started && cmd.toUpper() != u'M')
                return std::nullopt;
        } else if (!started || cmd.toUpper() == u'Z') {
            return std::nullopt; // numbers with no command to repeat
        }
        started = true;
        const bool rel = cmd.isLower();
        const QChar kind = cmd.toUpper();
        switch (kind.unicode()) {
        case u'M': {
            const auto p = point(rel, current);
            if (!p)
                return std::nullopt;
            path.moveTo(*p);
            // "m 1 1 2 2" from the origin moves to (1, 1) and, through the change of cmd below,
            // draws a line to (3, 3).
            current = subpathStart = *p;
            // A moveto's further coordinate pairs are linetos.
            cmd = rel ? QChar(u'l') : QChar(u'L');
            break;
        }
        case u'L': {
            const auto p = point(rel, current);
            if (!p)
                return std::nullopt;
            path.lineTo(*p);
            current = *p;
            break;
        }
        case u'H': {
            const auto x = in.number();
            if (!x)
                return std::nullopt;
            current.setX(rel ? current.x() + *x : *x);
            path.lineTo(current);
            break;
        }
        case u'V': {
            const auto y = in.number();
            if (!y)
                return std::nullopt;
            current.setY(rel ? current.y() + *y : *y);
            path.lineTo(current);
            break;
        }
        case u'C': {
            const auto c1 = point(rel, current);
            // Each point is read only if the one before it was, and in its own statement, so the
            // numbers are taken in the order of the text.
            const auto c2 = c1 ? point(rel, current) : std::nullopt;
            const auto end = c2 ? point(rel, current) : std::nullopt;
            if (!end)
                return std::nullopt;
            path.cubicTo(*c1, *c2, *end);
            lastCubic = *c2;
            current = *end;
            break;
        }
        case u'S': {
            // The first control point mirrors the last one through current: with current (10, 0)
            // and lastCubic (8, 3) it is (12, -3). After another kind of command it is current
            // itself.
            const QPointF c1 = (previous == u'C' || previous == u'S') ? 2 * current - lastCubic : current;
            const auto c2 = point(rel, current);
            const auto end = c2 ? point(rel, current) : std::nullopt;
            if (!end)
                return std::nullopt;
            path.cubicTo(c1, *c2, *end);
            lastCubic = *c2;
            current = *end;
            break;
        }
        case u'Q': {
            const auto c = point(rel, current);
            const auto end = c ? point(rel, current) : std::nullopt;
            if (!end)
                return std::nullopt;
            path.quadTo(*c, *end);
            lastQuad = *c;
            current = *end;
            break;
        }
        case u'T': {
            const QPointF c = (previous == u'Q' || previous == u'T') ? 2 * current - lastQuad : current;
            const auto end = point(rel, current);
            if (!end)
                return std::nullopt;
            path.quadTo(c, *end);
            // The computed control point is kept, so a chain of T commands goes on mirroring.
            lastQuad = c;
            current = *end;
            break;
        }
        case u'Z':
            path.closeSubpath();
            // A relative command after Z counts from the start of the closed subpath.
            current = subpathStart;
            break;
        default: return std::nullopt; // arcs and anything unknown
        }
        previous = kind;
        // After Z a new command must follow; a number there is malformed.
        if (kind == u'Z' && in.nextIsNumber())
            return std::nullopt;
    }
    // Empty data is refused, so a path element without d makes the whole icon null.
    if (!started)
        return std::nullopt;
    return path;
}

std::optional<VornSvgIcon> VornSvgIcon::read(const QByteArray &svg)
{
    VornSvgIcon icon;
    MarkupScanner markup(svg);
    // Tags other than svg and path are passed over, but paths inside them are still found, as the
    // scanner gives the start tags one after another.
    while (const std::optional<MarkupScanner::Tag> tag = markup.next()) {
        if (tag->name == "svg") {
            // "0 -960 960 960" gives an origin of (0, -960) and a size of 960 by 960. Text that is
            // not a number reads as 0, and a zero width or height is caught by isValid() at the
            // end.
            const QStringList box = tag->value("viewBox").split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (box.size() != 4)
                return std::nullopt;
            icon._viewBox = QRectF(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
        } else if (tag->name == "path") {
            const auto path = parsePath(tag->value("d"));
            if (!path)
                return std::nullopt;
            Part part;
            part.path = *path;
            // A missing fill means filled, as in SVG; a colour named there is not kept, since
            // paint brings its own.
            part.filled = tag->value("fill") != QLatin1String("none");
            const QString stroke = tag->value("stroke");
            if (!stroke.isEmpty() && stroke != QLatin1String("none")) {
                const QString width = tag->value("stroke-width");
                part.strokeWidth = width.isEmpty() ? 1.0 : width.toDouble();
                const QString cap = tag->value("stroke-linecap");
                part.cap = cap == QLatin1String("round")    ? Qt::RoundCap
                           : cap == QLatin1String("square") ? Qt::SquareCap
                                                            : Qt::FlatCap;
                const QString join = tag->value("stroke-linejoin");
                part.join = join == QLatin1String("round")   ? Qt::RoundJoin
                            : join == QLatin1String("bevel") ? Qt::BevelJoin
                                                             : Qt::MiterJoin;
            }
            icon._parts.append(part);
        }
    }
    // next() gives null both at the end and on an error, so wellFormed() has to tell them apart.
    // The view box must have a size because paint divides by it.
    if (!markup.wellFormed() || !icon._viewBox.isValid() || icon._parts.isEmpty())
        return std::nullopt;
    return icon;
}

void VornSvgIcon::paint(QPainter &painter, const QRectF &target, const QColor &color) const
{
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / _viewBox.width(), target.height() / _viewBox.height());
    // The transforms reach a point in reverse order: shift by the view box origin, scale, then
    // move to the target. With a view box of (0, -960, 960, 960) and a 48 pixel target at the
    // origin, (480, -480) becomes (480, 480) and then (24, 24).
    painter.translate(-_viewBox.topLeft());
    for (const Part &part : _parts) {
        if (part.filled)
            painter.fillPath(part.path, color);
        if (part.strokeWidth > 0) {
            // The pen is scaled along with the path: width 2 in a view box 24 wide is 4 pixels on
            // a 48 pixel target.
            QPen pen(color, part.strokeWidth, Qt::SolidLine, part.cap, part.join);
            painter.strokePath(part.path, pen);
        }
    }
    painter.restore();
}
