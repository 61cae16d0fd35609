#include "svg_icon_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace SvgIconReader {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

struct Point {
    double x = 0;
    double y = 0;
};

Point operator+(Point a, Point b)
{
    return {a.x + b.x, a.y + b.y};
}

// The other side of a control point, as S and T take it.
Point reflect(Point control, Point about)
{
    return {2 * about.x - control.x, 2 * about.y - control.y};
}

class PathScanner {
public:
    explicit PathScanner(std::string_view text)
        : _text(text)
    {
    }

    void skipSeparators()
    {
        while (_at < _text.size() && (isSpace(_text[_at]) || _text[_at] == ','))
            ++_at;
    }
    bool atEnd()
    {
        skipSeparators();
        return _at >= _text.size();
    }
    // The next command letter, if the next token is one.
    std::optional<char> command()
    {
        skipSeparators();
        if (_at < _text.size() && isLetter(_text[_at]))
            return _text[_at++];
        return std::nullopt;
    }
    bool nextIsNumber()
    {
        skipSeparators();
        if (_at >= _text.size())
            return false;
        const char c = _text[_at];
        return isDigit(c) || c == '-' || c == '+' || c == '.';
    }
    // One number: sign, digits, a fraction, an exponent; "-" and a second "." also end it, so
    // "9.5-24.5" and ".5.5" are two numbers each.
    std::optional<double> number()
    {
        skipSeparators();
        bool negative = false;
        if (_at < _text.size() && (_text[_at] == '-' || _text[_at] == '+'))
            negative = _text[_at++] == '-';
        double mantissa = 0;
        int scale = 0;
        bool digits = false;
        while (_at < _text.size() && isDigit(_text[_at])) {
            mantissa = mantissa * 10 + (_text[_at++] - '0');
            digits = true;
        }
        if (_at < _text.size() && _text[_at] == '.') {
            ++_at;
            while (_at < _text.size() && isDigit(_text[_at])) {
                mantissa = mantissa * 10 + (_text[_at++] - '0');
                --scale;
                digits = true;
            }
        }
        if (!digits)
            return std::nullopt;
        if (_at < _text.size() && (_text[_at] == 'e' || _text[_at] == 'E')) {
            std::size_t e = _at + 1;
            bool negativeExponent = false;
            if (e < _text.size() && (_text[e] == '-' || _text[e] == '+'))
                negativeExponent = _text[e++] == '-';
            if (e < _text.size() && isDigit(_text[e])) {
                int exponent = 0;
                while (e < _text.size() && isDigit(_text[e]))
                    exponent = std::min(exponent * 10 + (_text[e++] - '0'), 400);
                scale += negativeExponent ? -exponent : exponent;
                _at = e;
            }
        }
        // Exact for the short decimals of icon files: both parts are whole numbers a double holds.
        const double value = scale < 0 ? mantissa / std::pow(10.0, -scale) : mantissa * std::pow(10.0, scale);
        if (!std::isfinite(value))
            return std::nullopt;
        return negative ? -value : value;
    }

private:
    std::string_view _text;
    std::size_t _at = 0;
};

// A whole attribute value as one number (a stroke width); null when it is anything else.
std::optional<double> wholeNumber(std::string_view text)
{
    PathScanner in(text);
    const std::optional<double> value = in.number();
    if (!value || !in.atEnd())
        return std::nullopt;
    return value;
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A character reference's number ("32", "x20"); null unless it is a character.
std::optional<char32_t> characterCode(std::string_view digits)
{
    int base = 10;
    if (!digits.empty() && digits.front() == 'x') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    std::uint32_t code = 0;
    for (const char c : digits) {
        int value = -1;
        if (isDigit(c))
            value = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        if (value < 0)
            return std::nullopt;
        code = code * base + value;
        if (code > 0x10FFFF)
            return std::nullopt;
    }
    if (code == 0)
        return std::nullopt;
    return char32_t(code);
}

// The markup of a small SVG file, tag by tag: elements with their attributes, comments,
// processing instructions and a document type, each element closed in order. Text between tags is
// skipped. Enough for the kit's icons without a general XML reader.
class MarkupScanner {
public:
    struct Attribute {
        std::string_view name;
        std::string value;
    };
    struct Tag {
        // Without a namespace prefix.
        std::string_view name;
        std::vector<Attribute> attributes;

        std::string value(std::string_view attribute) const
        {
            for (const Attribute &a : attributes) {
                if (a.name == attribute)
                    return a.value;
            }
            return {};
        }
    };

    explicit MarkupScanner(std::string_view text)
        : _text(text)
    {
    }

    // The next start tag; null at the end of the text or on malformed markup (see wellFormed()).
    std::optional<Tag> next()
    {
        while (!_failed) {
            const std::size_t open = _text.find('<', _at);
            if (open == std::string_view::npos) {
                _at = _text.size();
                return std::nullopt;
            }
            _at = open;
            const std::string_view rest = _text.substr(open);
            if (rest.starts_with("<!--")) {
                _skipPast("-->");
            } else if (rest.starts_with("<?")) {
                _skipPast("?>");
            } else if (rest.starts_with("<!")) {
                const std::size_t end = _text.find('>', _at);
                const std::size_t subset = _text.find('[', _at);
                if (subset != std::string_view::npos && (end == std::string_view::npos || subset < end))
                    _failed = true; // a document type with its own declarations: not an icon
                else
                    _skipPast(">");
            } else if (rest.starts_with("</")) {
                _closeTag();
            } else if (std::optional<Tag> tag = _startTag()) {
                return tag;
            }
        }
        return std::nullopt;
    }

    // True once the whole text was read with every element closed.
    bool wellFormed() const { return !_failed && _at >= _text.size() && _open.empty() && _elements > 0; }

private:
    static bool isMarkupSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool endsName(char c) { return isMarkupSpace(c) || c == '/' || c == '>' || c == '='; }

    void _skipSpaces()
    {
        while (_at < _text.size() && isMarkupSpace(_text[_at]))
            ++_at;
    }
    void _skipPast(std::string_view end)
    {
        const std::size_t found = _text.find(end, _at);
        if (found == std::string_view::npos)
            _failed = true;
        else
            _at = found + end.size();
    }
    std::string_view _name()
    {
        const std::size_t start = _at;
        while (_at < _text.size() && !endsName(_text[_at]))
            ++_at;
        return _text.substr(start, _at - start);
    }
    static std::string_view localName(std::string_view name)
    {
        const std::size_t colon = name.rfind(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }
    void _closeTag()
    {
        _at += 2;
        const std::string_view name = _name();
        _skipSpaces();
        if (name.empty() || _open.empty() || _open.back() != name || _at >= _text.size() || _text[_at] != '>') {
            _failed = true;
            return;
        }
        ++_at;
        _open.pop_back();
    }
    std::optional<Tag> _startTag()
    {
        ++_at;
        const std::string_view name = _name();
        if (name.empty()) {
            _failed = true;
            return std::nullopt;
        }
        Tag tag;
        tag.name = localName(name);
        while (true) {
            _skipSpaces();
            if (_at >= _text.size())
                break;
            if (_text[_at] == '>') {
                ++_at;
                _open.push_back(name);
                ++_elements;
                return tag;
            }
            if (_text.substr(_at).starts_with("/>")) {
                _at += 2;
                ++_elements;
                return tag;
            }
            const std::string_view attribute = _name();
            _skipSpaces();
            if (attribute.empty() || _at >= _text.size() || _text[_at] != '=')
                break;
            ++_at;
            _skipSpaces();
            if (_at >= _text.size() || (_text[_at] != '"' && _text[_at] != '\''))
                break;
            const char quote = _text[_at++];
            const std::size_t end = _text.find(quote, _at);
            if (end == std::string_view::npos)
                break;
            std::optional<std::string> value = decode(_text.substr(_at, end - _at));
            if (!value)
                break;
            tag.attributes.push_back({localName(attribute), std::move(*value)});
            _at = end + 1;
        }
        _failed = true;
        return std::nullopt;
    }
    // An attribute value with its character references replaced; null for "<" or an unknown entity.
    static std::optional<std::string> decode(std::string_view raw)
    {
        if (raw.find('<') != std::string_view::npos)
            return std::nullopt;
        std::string out;
        std::size_t at = 0;
        while (at < raw.size()) {
            const std::size_t amp = raw.find('&', at);
            if (amp == std::string_view::npos) {
                out += raw.substr(at);
                break;
            }
            out += raw.substr(at, amp - at);
            const std::size_t semi = raw.find(';', amp);
            if (semi == std::string_view::npos)
                return std::nullopt;
            const std::string_view entity = raw.substr(amp + 1, semi - amp - 1);
            if (entity == "lt") {
                out += '<';
            } else if (entity == "gt") {
                out += '>';
            } else if (entity == "amp") {
                out += '&';
            } else if (entity == "quot") {
                out += '"';
            } else if (entity == "apos") {
                out += '\'';
            } else if (entity.starts_with('#')) {
                const std::optional<char32_t> code = characterCode(entity.substr(1));
                if (!code)
                    return std::nullopt;
                appendUtf8(out, *code);
            } else {
                return std::nullopt;
            }
            at = semi + 1;
        }
        return out;
    }

    std::string_view _text;
    std::size_t _at = 0;
    std::vector<std::string_view> _open;
    int _elements = 0;
    bool _failed = false;
};

} // namespace

std::optional<Path> parsePath(std::string_view data)
{
    PathScanner in(data);
    Path path;
    Point current;
    Point subpathStart;
    // The last control point of a curve, reflected by S and T.
    Point lastCubic;
    Point lastQuad;
    char previous = 0;
    char cmd = 0;
    bool started = false;

    const auto point = [&in](bool relative, Point from) -> std::optional<Point> {
        const auto x = in.number();
        if (!x)
            return std::nullopt;
        const auto y = in.number();
        if (!y)
            return std::nullopt;
        return relative ? from + Point{*x, *y} : Point{*x, *y};
    };
    const auto add = [&path](VornIconOp op, std::initializer_list<Point> points) {
        path.ops.push_back(op);
        for (const Point &p : points) {
            path.points.push_back(p.x);
            path.points.push_back(p.y);
        }
    };

    while (!in.atEnd()) {
        if (const auto c = in.command()) {
            cmd = *c;
            // Path data begins with a moveto.
            if (!started && upper(cmd) != 'M')
                return std::nullopt;
        } else if (!started || upper(cmd) == 'Z') {
            return std::nullopt; // numbers with no command to repeat
        }
        started = true;
        const bool rel = isLower(cmd);
        const char kind = upper(cmd);
        switch (kind) {
        case 'M': {
            const auto p = point(rel, current);
            if (!p)
                return std::nullopt;
            add(VornIconOp::move, {*p});
            current = subpathStart = *p;
            // A moveto's further coordinate pairs are linetos.
            cmd = rel ? 'l' : 'L';
            break;
        }
        case 'L': {
            const auto p = point(rel, current);
            if (!p)
                return std::nullopt;
            add(VornIconOp::line, {*p});
            current = *p;
            break;
        }
        case 'H': {
            const auto x = in.number();
            if (!x)
                return std::nullopt;
            current.x = rel ? current.x + *x : *x;
            add(VornIconOp::line, {current});
            break;
        }
        case 'V': {
            const auto y = in.number();
            if (!y)
                return std::nullopt;
            current.y = rel ? current.y + *y : *y;
            add(VornIconOp::line, {current});
            break;
        }
        case 'C': {
            const auto c1 = point(rel, current);
            const auto c2 = c1 ? point(rel, current) : std::nullopt;
            const auto end = c2 ? point(rel, current) : std::nullopt;
            if (!end)
                return std::nullopt;
            add(VornIconOp::cubic, {*c1, *c2, *end});
            lastCubic = *c2;
            current = *end;
            break;
        }
        case 'S': {
            const Point c1 = (previous == 'C' || previous == 'S') ? reflect(lastCubic, current) : current;
            const auto c2 = point(rel, current);
            const auto end = c2 ? point(rel, current) : std::nullopt;
            if (!end)
                return std::nullopt;
            add(VornIconOp::cubic, {c1, *c2, *end});
            lastCubic = *c2;
            current = *end;
            break;
        }
        case 'Q': {
            const auto c = point(rel, current);
            const auto end = c ? point(rel, current) : std::nullopt;
            if (!end)
                return std::nullopt;
            add(VornIconOp::quad, {*c, *end});
            lastQuad = *c;
            current = *end;
            break;
        }
        case 'T': {
            const Point c = (previous == 'Q' || previous == 'T') ? reflect(lastQuad, current) : current;
            const auto end = point(rel, current);
            if (!end)
                return std::nullopt;
            add(VornIconOp::quad, {c, *end});
            lastQuad = c;
            current = *end;
            break;
        }
        case 'Z':
            add(VornIconOp::close, {});
            current = subpathStart;
            break;
        default: return std::nullopt; // arcs and anything unknown
        }
        previous = kind;
        // After Z a new command must follow; a number there is malformed.
        if (kind == 'Z' && in.nextIsNumber())
            return std::nullopt;
    }
    if (!started)
        return std::nullopt;
    return path;
}

std::optional<Icon> read(std::string_view svg)
{
    Icon icon;
    bool boxed = false;
    MarkupScanner markup(svg);
    while (const std::optional<MarkupScanner::Tag> tag = markup.next()) {
        if (tag->name == "svg") {
            // Four numbers apart by spaces.
            const std::string box = tag->value("viewBox");
            int count = 0;
            std::size_t at = 0;
            while (at < box.size()) {
                const std::size_t start = box.find_first_not_of(' ', at);
                if (start == std::string::npos)
                    break;
                const std::size_t end = std::min(box.find(' ', start), box.size());
                const std::optional<double> value = wholeNumber(std::string_view(box).substr(start, end - start));
                if (!value || count == 4)
                    return std::nullopt;
                icon.viewBox[count++] = *value;
                at = end;
            }
            if (count != 4)
                return std::nullopt;
            boxed = true;
        } else if (tag->name == "path") {
            std::optional<Path> path = parsePath(tag->value("d"));
            if (!path)
                return std::nullopt;
            Part part;
            part.path = std::move(*path);
            part.filled = tag->value("fill") != "none";
            const std::string stroke = tag->value("stroke");
            if (!stroke.empty() && stroke != "none") {
                const std::string width = tag->value("stroke-width");
                const std::optional<double> strokeWidth = width.empty() ? 1.0 : wholeNumber(width);
                if (!strokeWidth)
                    return std::nullopt;
                part.strokeWidth = *strokeWidth;
                const std::string cap = tag->value("stroke-linecap");
                part.cap = cap == "round" ? Cap::round : cap == "square" ? Cap::square : Cap::flat;
                const std::string join = tag->value("stroke-linejoin");
                part.join = join == "round" ? Join::round : join == "bevel" ? Join::bevel : Join::miter;
            }
            icon.parts.push_back(std::move(part));
        }
    }
    if (!markup.wellFormed() || !boxed || icon.viewBox[2] <= 0 || icon.viewBox[3] <= 0 || icon.parts.empty())
        return std::nullopt;
    return icon;
}

} // namespace SvgIconReader
