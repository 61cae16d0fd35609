#pragma once

#include <QString>

#include <array>
#include <optional>

// How a sale was paid, in the order the till offers the methods.
enum class PosPayMethod { cash, wechat, alipay, bankCard, memberBalance, credit, mixed };

// What the till and the back office must agree on for each method, kept in one table: the value
// sent as "payment_method", the code of the pay tile that offers it, and its label.
struct PayMethodFact {
    PosPayMethod method;
    const char *wireValue;
    const char *tileCode;
    const char16_t *label;

    QString wire() const { return QString::fromLatin1(wireValue); }
    QString tile() const { return QString::fromLatin1(tileCode); }
    QString text() const { return QString::fromUtf16(label); }
};

// The server books member balance as cash and credit as a cheque, so two wire values repeat:
// a wire value alone does not name a method, a tile code does.
inline constexpr std::array<PayMethodFact, 7> kPayMethodFacts{{
    {PosPayMethod::cash, "cash", "cash", u"现金"},
    {PosPayMethod::wechat, "wechat", "wechat", u"微信"},
    {PosPayMethod::alipay, "alipay", "alipay", u"支付宝"},
    {PosPayMethod::bankCard, "bank", "card", u"银行卡"},
    {PosPayMethod::memberBalance, "cash", "member", u"会员余额"},
    {PosPayMethod::credit, "check", "credit", u"赊账"},
    {PosPayMethod::mixed, "mixed", "mixed", u"组合支付"},
}};

inline const PayMethodFact &payMethodFact(PosPayMethod method)
{
    for (const PayMethodFact &fact : kPayMethodFacts) {
        if (fact.method == method)
            return fact;
    }
    return kPayMethodFacts.front(); // every member is in the table; the test checks it
}

inline std::optional<PosPayMethod> payMethodForTile(const QString &tileCode)
{
    for (const PayMethodFact &fact : kPayMethodFacts) {
        if (tileCode == QLatin1String(fact.tileCode))
            return fact.method;
    }
    return std::nullopt;
}

// Whether the server accepts the text as a "payment_method".
inline bool isPaymentMethodWireValue(const QString &value)
{
    for (const PayMethodFact &fact : kPayMethodFacts) {
        if (value == QLatin1String(fact.wireValue))
            return true;
    }
    return false;
}

// The label of a booked "payment_method": where two methods share a wire value, the first in the
// table names it (member balance is booked as cash). An unknown value is shown as it is.
inline QString payMethodLabelForWire(const QString &value)
{
    for (const PayMethodFact &fact : kPayMethodFacts) {
        if (value == QLatin1String(fact.wireValue))
            return fact.text();
    }
    return value;
}
