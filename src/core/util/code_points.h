#pragma once

#include <QString>

// Walks a text by code points: a high surrogate followed by a low one is joined, any other unit
// (a lone surrogate too) stands for itself. f(rune, start, units) may return false to stop.
template <typename F>
void forEachCodePoint(const QString &text, F &&f)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t u = text[i].unicode();
        char32_t rune = u;
        qsizetype units = 1;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            rune = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            units = 2;
        }
        if constexpr (std::is_same_v<decltype(f(rune, i, units)), bool>) {
            if (!f(rune, i, units))
                return;
        } else {
            f(rune, i, units);
        }
        i += units;
    }
}
