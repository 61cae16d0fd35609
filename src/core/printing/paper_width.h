#pragma once

#include <QList>
#include <QString>

#include <optional>

// The two receipt papers: 58 mm prints 32 columns of Font A, 80 mm prints 48. Everything that
// depends on the paper asks this type instead of spelling the numbers.
class PaperWidth {
public:
    static constexpr PaperWidth mm58() { return PaperWidth(58, 32); }
    static constexpr PaperWidth mm80() { return PaperWidth(80, 48); }
    static QList<PaperWidth> all() { return {mm58(), mm80()}; }

    // Stored settings and older callers give columns: anything narrower than 80 mm's is 58 mm.
    static constexpr PaperWidth fromColumns(int columns) { return columns < mm80().columns() ? mm58() : mm80(); }
    static constexpr std::optional<PaperWidth> fromMillimetres(int mm)
    {
        if (mm == 58)
            return mm58();
        if (mm == 80)
            return mm80();
        return std::nullopt;
    }

    constexpr int millimetres() const { return _mm; }
    constexpr int columns() const { return _columns; }
    // Printable dots across at 12 dots a column: 384 on 58 mm, 576 on 80 mm.
    constexpr int dots() const { return _columns * kDotsPerColumn; }
    // "58mm" or "80mm", as the settings show it.
    QString label() const { return QString::number(_mm) + QStringLiteral("mm"); }

    constexpr bool operator==(const PaperWidth &) const = default;

    static constexpr int kDotsPerColumn = 12;

private:
    constexpr PaperWidth(int mm, int columns)
        : _mm(mm)
        , _columns(columns)
    {
    }
    int _mm;
    int _columns;
};
