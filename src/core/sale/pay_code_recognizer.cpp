/*
 * Sorts a scanned text into a payment code family or a product code by its length and first two
 * digits alone. The checks run in order and the first match wins; whatever matches none is a
 * product code.
 */
#include "core/sale/pay_code_recognizer.h"

namespace {

// Accepts ASCII digits only, which prefix2 needs for its subtraction.
bool allDigits(const QString &s)
{
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The first two digits as a number, e.g. "134…" gives 13.
int prefix2(const QString &s)
{
    return (s.at(0).unicode() - '0') * 10 + (s.at(1).unicode() - '0');
}

} // namespace

QString PayCodeInfo::label() const
{
    switch (kind) {
    case PayCodeKind::wechat: return QStringLiteral("微信付款码");
    case PayCodeKind::alipay: return QStringLiteral("支付宝付款码");
    case PayCodeKind::unionPay: return QStringLiteral("云闪付付款码");
    case PayCodeKind::aggregate: return QStringLiteral("聚合支付码");
    case PayCodeKind::none: break;
    }
    return QStringLiteral("商品条码");
}

PayCodeInfo PayCodeRecognizer::recognize(const QString &text)
{
    const QString code = text.trimmed();
    const qsizetype n = code.size();
    // The length check also guarantees the two characters prefix2 reads.
    if (n < 10 || n > 32 || !allDigits(code))
        return {};
    const int head = prefix2(code);
    if (n == 19 && head == 62)
        return {PayCodeKind::unionPay};
    // Comes before the aggregate check, which also lists 28: with 16 to 24 digits such a code is
    // Alipay, with 25 or more aggregate.
    if (n >= 16 && n <= 24 && head >= 25 && head <= 30)
        return {PayCodeKind::alipay};
    // WeChat codes are exactly 18 digits; a 13-digit EAN that happens to begin 10–15 is a product.
    if (n == 18 && head >= 10 && head <= 15)
        return {PayCodeKind::wechat};
    if (n < 18)
        return {};
    if (head == 18 || head == 28 || head == 88 || head == 51 || head == 66)
        return {PayCodeKind::aggregate};
    return {};
}
