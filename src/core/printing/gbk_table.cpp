#include "core/printing/gbk_table.h"

#include <vector>

namespace {

constexpr GbkRun kRuns[] = {
#include "core/printing/gbk_table_data.inc"
};
static_assert(sizeof(kRuns) / sizeof(kRuns[0]) == gbk_table::kRunCount);

// Every character of the table is in the basic plane, so the lookup is a flat array indexed by
// code point (0: not in GBK; no GBK code is 0): one load per character.
std::vector<quint16> buildIndex()
{
    std::vector<quint16> index(0x10000, 0);
    for (const GbkRun &run : kRuns) {
        quint16 code = run.start;
        for (const char16_t *p = run.text; *p; ++p)
            index[*p] = code++;
    }
    return index;
}

} // namespace

namespace gbk_table {

const GbkRun *runs()
{
    return kRuns;
}

const quint16 *index()
{
    static const std::vector<quint16> table = buildIndex();
    return table.data();
}

std::optional<quint16> codeOf(char32_t rune)
{
    if (rune > 0xFFFF || index()[rune] == 0)
        return std::nullopt;
    return index()[rune];
}

} // namespace gbk_table
