// Printing benchmarks: GBK encoding against iconv's CP936 on the same UTF-16 text, as a ratio
// measured in the same run, and the cost of laying out a 100-item receipt. Figures are medians of
// several rounds. Run: build/bench/bench_print
#include "core/printing/esc_pos_builder.h"
#include "core/printing/paper_width.h"
#include "core/printing/retail_receipt.h"

#include <QCoreApplication>

#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRounds = 9;

// Nanoseconds per call over one round of calls.
double perCall(int calls, const std::function<void()> &f)
{
    // The call through std::function is timed too, but both encoders pay it alike.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / calls;
}

// Takes a copy because it sorts, leaving the caller's order alone. An even count averages the two
// middle values: 1, 2, 4, 9 gives 3. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// iconv from the text's own UTF-16, as the encoder gets it.
class IconvGbk {
public:
    // iconv_open takes the target encoding first and the source second.
    IconvGbk()
        : _cd(iconv_open("CP936", "UTF-16LE"))
    {
    }
    ~IconvGbk() { iconv_close(_cd); }
    // Not copyable: two objects holding one descriptor would both close it.
    IconvGbk(const IconvGbk &) = delete;
    IconvGbk &operator=(const IconvGbk &) = delete;

    QByteArray encode(const QString &text)
    {
        // Two bytes per UTF-16 unit is enough, since CP936 uses one or two bytes for a character.
        QByteArray out(text.size() * 2, Qt::Uninitialized);
        // iconv's signature wants a non-const input pointer although it only reads the text, hence
        // the cast.
        char *in = reinterpret_cast<char *>(const_cast<QChar *>(text.constData()));
        size_t inLeft = size_t(text.size()) * 2;
        char *o = out.data();
        size_t outLeft = size_t(out.size());
        // Puts the descriptor back in its initial state, so that nothing carries over from the
        // previous call.
        iconv(_cd, nullptr, nullptr, nullptr, nullptr);
        iconv(_cd, &in, &inLeft, &o, &outLeft);
        // iconv lowers outLeft by what it wrote. For "A中" the buffer is 4 bytes, 1 + 2 are
        // written, outLeft ends at 1 and the result is cut to 3.
        out.truncate(out.size() - qsizetype(outLeft));
        return out;
    }

private:
    iconv_t _cd;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("农夫山泉饮用天然水 550ml × 2 瓶 ￥4.00 会员价·九五折 ");

    IconvGbk iconvGbk;
    const bool same = GbkEncoder::encode(text) == iconvGbk.encode(text); // also builds the lookup once
    // Writes to a volatile must be carried out, so the compiler cannot drop the encoding calls as
    // unused work.
    volatile qsizetype sink = 0;
    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < kRounds; ++r) {
        // Alternate which side goes first so that neither always gets the warmer cache.
        const auto runOurs = [&] { return perCall(200, [&] { sink = sink + GbkEncoder::encode(text).size(); }); };
        const auto runIconv = [&] { return perCall(200, [&] { sink = sink + iconvGbk.encode(text).size(); }); };
        double a = 0;
        double b = 0;
        if (r % 2) {
            b = runIconv();
            a = runOurs();
        } else {
            a = runOurs();
            b = runIconv();
        }
        ours.push_back(a);
        theirs.push_back(b);
        // The ratio is taken within each round, where both sides ran back to back under similar
        // load. Its median may therefore differ slightly from the ratio of the two printed
        // medians.
        ratios.push_back(a / b);
    }
    std::printf("GBK encode, %d UTF-16 units, median of %d rounds: ours %.2f us, iconv CP936 %.2f us; "
                "ours/iconv time = %.2f (same output: %s)\n",
                int(text.size()), kRounds, median(ours) / 1e3, median(theirs) / 1e3, median(ratios),
                same ? "yes" : "NO");

    // The sums fit together: each item is 1.5 × 12.8 = 19.2, a hundred of them make 1920, and 2000
    // in cash leaves 80 change.
    RetailReceiptData d;
    d.shopName = QStringLiteral("翎岫便利店");
    d.orderNo = QStringLiteral("POS20241216-000128");
    d.time = QDateTime::currentDateTime();
    d.cashier = QStringLiteral("王小明");
    for (int i = 0; i < 100; ++i)
        d.items << RetailReceiptItem{QStringLiteral("商品 %1 得力中性笔 0.5mm 黑色").arg(i),
                                     1.5,
                                     12.8,
                                     19.2,
                                     QStringLiteral("支"),
                                     QStringLiteral("规格 %1").arg(i % 7)};
    d.subtotal = d.payable = 1920;
    d.payments = {{2000, QStringLiteral("现金")}};
    d.change = 80;
    // Each paper width gets its own rounds, since the column count changes the layout work: 9
    // rounds of 50 receipts each.
    for (const PaperWidth paper : PaperWidth::all()) {
        std::vector<double> rounds;
        for (int r = 0; r < kRounds; ++r)
            rounds.push_back(perCall(50, [&] { sink = sink + buildRetailReceipt(d, paper).size(); }));
        std::printf("100-item receipt, %s (%d columns), median of %d rounds: %.1f us\n", qPrintable(paper.label()),
                    paper.columns(), kRounds, median(rounds) / 1e3);
    }
    return 0;
}
