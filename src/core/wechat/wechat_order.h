#pragma once

#include "core/util/json.h"

#include <QString>

#include <optional>

enum class WechatPayState { paid, waiting, closed, failed };

// Which WeChat Pay call an answer belongs to: each reads the same keys a little differently.
enum class WechatPayCall { micropay, native, queryNative, resync };

// Where a WeChat order stands after one call to the back office.
struct WechatPayResult {
    WechatPayState state = WechatPayState::waiting;
    QString outTradeNo;
    std::optional<QString> message;
    // The QR code's markup, for a QR order only.
    std::optional<QString> qrSvg;
    // The address inside the QR code, for a QR order only: drawn on the till when no markup came.
    std::optional<QString> codeUrl;
    // False when the server gave no answer about the order (no connection, time-out, 5xx): nothing
    // can be concluded from the state.
    bool reached = true;

    // Reads the answer of a call that went through. sentOutTradeNo is the number the till sent; it
    // stands in when the answer names none.
    static WechatPayResult fromJson(const Json &answer, WechatPayCall call, const QString &sentOutTradeNo);

    // "paid": true, or "trade_state" "SUCCESS", or "status" true or "SUCCESS" (case ignored).
    static bool readPaid(const Json &answer);
    // The order is over without payment: "closed" true, or "trade_state" CLOSED, REVOKED or PAYERROR.
    static bool readEndedUnpaid(const Json &answer);
    // A charge still being decided ("trade_state" USERPAYING, SYSTEMERROR, BANKERROR or UNKNOWN):
    // nothing final, its order must be asked about.
    static bool readPending(const Json &answer);

    bool operator==(const WechatPayResult &) const = default;
};
