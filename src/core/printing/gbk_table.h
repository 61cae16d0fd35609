#pragma once

#include <QtGlobal>

#include <optional>

// GBK (code page 936) as runs of consecutive two-byte codes: each run gives its first code and the
// characters that take that code and the following ones.
struct GbkRun {
    quint16 start;
    const char16_t *text;
};

namespace gbk_table {

inline constexpr int kRunCount = 261;
inline constexpr int kCodeCount = 21791;

const GbkRun *runs();

// The flat lookup, built on first use and kept for the process: the GBK code of each of the
// 65,536 basic-plane code units, 0 where GBK has none (no GBK code is 0).
const quint16 *index();

// The GBK code of a code point.
std::optional<quint16> codeOf(char32_t rune);

} // namespace gbk_table
