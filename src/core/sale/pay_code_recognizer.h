#pragma once

#include <QString>

// Which mobile payment a scanned code belongs to; none means a product code.
enum class PayCodeKind { none, wechat, alipay, unionPay, aggregate };

struct PayCodeInfo {
    PayCodeKind kind = PayCodeKind::none;

    bool isPayCode() const { return kind != PayCodeKind::none; }
    // "商品条码", "微信付款码", …
    QString label() const;
};

// Tells a customer's payment code from a product barcode. Pure: a pay code is a credential, so the
// caller must never send one to the product look-up.
class PayCodeRecognizer final {
public:
    static PayCodeInfo recognize(const QString &text);
};
