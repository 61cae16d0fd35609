#pragma once

#include <QString>
#include <QUrl>

// Every back-office operation the till calls, in one place. Paths are relative to the base URL,
// which ends in "/api".
namespace ApiPaths {

inline QString withId(const QString &prefix, qint64 id)
{
    return prefix + QString::number(id);
}

// Session
inline const QString login = QStringLiteral("/login");
inline const QString logout = QStringLiteral("/logout");
inline const QString refresh = QStringLiteral("/refresh");
inline const QString bootstrap = QStringLiteral("/desktop/bootstrap");

// Catalogue
inline const QString warehouses = QStringLiteral("/warehouses");
inline const QString products = QStringLiteral("/products");
inline QString product(qint64 id)
{
    return withId(QStringLiteral("/products/"), id);
}
inline const QString productByCode = QStringLiteral("/products/by-code");
inline const QString categories = QStringLiteral("/categories");
inline const QString productCombos = QStringLiteral("/product-combos");

// Selling
inline const QString posInit = QStringLiteral("/pos/init");
inline const QString checkout = QStringLiteral("/pos/checkout");
// The sale booked under the till's own order number, when a checkout's answer was lost.
inline QString checkoutByClientNo(const QString &clientOrderNo)
{
    return QStringLiteral("/pos/checkout/") + QString::fromLatin1(QUrl::toPercentEncoding(clientOrderNo));
}
inline const QString couponValidate = QStringLiteral("/pos/coupon/validate");
inline const QString posCustomers = QStringLiteral("/pos/customers");
inline const QString hold = QStringLiteral("/pos/hold");
inline const QString holds = QStringLiteral("/pos/holds");
// Hold keys are texts of the server's or the till's making: encoded as one path segment.
inline QString holdByKey(const QString &holdKey)
{
    return QStringLiteral("/pos/holds/") + QString::fromLatin1(QUrl::toPercentEncoding(holdKey));
}
inline const QString recentOrders = QStringLiteral("/pos/recent-orders");
inline QString saleReturn(qint64 id)
{
    return withId(QStringLiteral("/pos/sales/"), id) + QStringLiteral("/return");
}
inline QString sale(qint64 id)
{
    return withId(QStringLiteral("/sales/"), id);
}

// Receipts and printers
inline QString receiptPush(qint64 id)
{
    return withId(QStringLiteral("/pos/receipt/push/"), id);
}
inline QString receiptUrl(qint64 id)
{
    return withId(QStringLiteral("/pos/receipt/url/"), id);
}
inline const QString systemPrinters = QStringLiteral("/system/printers");

// WeChat Pay
inline const QString wechatMicropay = QStringLiteral("/pos/wechat/micropay");
inline const QString wechatQuery = QStringLiteral("/pos/wechat/query");
inline const QString wechatNative = QStringLiteral("/pos/wechat/native");
inline const QString wechatNativeQuery = QStringLiteral("/pos/wechat/native-query");
inline const QString wechatNativeClose = QStringLiteral("/pos/wechat/native-close");

// Shifts
inline const QString shiftStatus = QStringLiteral("/attendance/shift-status");
inline const QString shiftOpen = QStringLiteral("/attendance/shift/open");
inline const QString shiftClose = QStringLiteral("/attendance/shift/close");

// Back-office lists
inline const QString customers = QStringLiteral("/customers");
inline const QString stock = QStringLiteral("/stock");
inline const QString purchases = QStringLiteral("/purchases");
inline const QString suppliers = QStringLiteral("/suppliers");

// A POST to one of these moves money or stock: it leaves the till once per attempt, and an answer
// that points elsewhere (3xx) leaves its outcome unknown.
inline bool movesMoney(const QString &path)
{
    const QString p = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    for (const QString *exact :
         {&checkout, &wechatMicropay, &wechatNative, &hold, &shiftOpen, &shiftClose, &purchases}) {
        if (p == *exact)
            return true;
    }
    // "/pos/sales/{id}/return"
    return p.startsWith(QLatin1String("/pos/sales/")) && p.endsWith(QLatin1String("/return"));
}

} // namespace ApiPaths
