// Printing benchmarks: GBK encoding against iconv's CP936 on the same text, as a ratio, and the
// cost of laying out a 100-item receipt. Run: build/bench/bench_print
#include "core/print/esc_pos_builder.h"
#include "core/print/retail_receipt.h"

#include <QCoreApplication>

#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// Best of several rounds, in nanoseconds per call.
double bestOf(int rounds, int calls, const std::function<void()> &f)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            f();
        const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, ns / calls);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("农夫山泉饮用天然水 550ml × 2 瓶 ￥4.00 会员价·九五折 ");
    const QByteArray utf8 = text.toUtf8();

    GbkEncoder::encode(text); // builds the lookup once
    volatile qsizetype sink = 0;
    const double ours = bestOf(7, 200, [&] { sink = sink + GbkEncoder::encode(text).size(); });

    iconv_t cd = iconv_open("CP936", "UTF-8");
    QByteArray out(utf8.size() * 2, '\0');
    const double reference = bestOf(7, 200, [&] {
        char *in = const_cast<char *>(utf8.constData());
        size_t inLeft = size_t(utf8.size());
        char *o = out.data();
        size_t outLeft = size_t(out.size());
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        iconv(cd, &in, &inLeft, &o, &outLeft);
        sink = sink + qsizetype(out.size() - qsizetype(outLeft));
    });
    iconv_close(cd);
    const double mb = utf8.size() / 1e6;
    std::printf(
        "GBK encode, %d characters: ours %.1f us (%.0f MB/s of UTF-8), iconv CP936 %.1f us; ours/iconv time = %.2f\n",
        int(text.size()), ours / 1e3, mb / (ours / 1e9), reference / 1e3, ours / reference);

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
    for (const int columns : {32, 48}) {
        const double receipt = bestOf(5, 50, [&] { sink = sink + buildRetailReceipt(d, columns).size(); });
        std::printf("100-item receipt, %d columns: %.1f us\n", columns, receipt / 1e3);
    }
    return 0;
}
