/*
 * Reduces the server's answer to a payment call to one state, with the order number and texts that
 * go with it. fromJson settles first whether the answer says paid, then lets the kind of call
 * decide what an unpaid one means. readEndedUnpaid and readPending look at the same answers for
 * finer cases that fromJson does not consult.
 */
#include "core/wechat/wechat_order.h"

#include "core/util/record_fields.h"

using namespace record_fields;

namespace {

bool isSuccessText(const Json &value)
{
    return value.is_string() &&
           vjson::qstr(value.get<std::string>()).compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0;
}

bool tradeStateIn(const Json &answer, std::initializer_list<QLatin1String> states)
{
    const Json &state = vjson::at(answer, "trade_state");
    if (!state.is_string())
        return false;
    const QString s = vjson::qstr(state.get<std::string>());
    for (QLatin1String candidate : states)
        if (s.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool WechatPayResult::readEndedUnpaid(const Json &answer)
{
    return isTrue(vjson::at(answer, "closed")) ||
           tradeStateIn(answer, {QLatin1String("CLOSED"), QLatin1String("REVOKED"), QLatin1String("PAYERROR")});
}

bool WechatPayResult::readPending(const Json &answer)
{
    return tradeStateIn(answer, {QLatin1String("USERPAYING"), QLatin1String("SYSTEMERROR"), QLatin1String("BANKERROR"),
                                 QLatin1String("UNKNOWN")});
}

bool WechatPayResult::readPaid(const Json &answer)
{
    const Json &status = vjson::at(answer, "status");
    // One sign is enough, as status may hold a boolean or a text. Flags must be the JSON value
    // true: the number 1 or the text "true" does not count as paid.
    return isTrue(vjson::at(answer, "paid")) || isSuccessText(vjson::at(answer, "trade_state")) || isTrue(status) ||
           isSuccessText(status);
}

WechatPayResult WechatPayResult::fromJson(const Json &answer, WechatPayCall call, const QString &sentOutTradeNo)
{
    WechatPayResult r;
    r.outTradeNo = textOr(vjson::at(answer, "out_trade_no"), sentOutTradeNo);
    // textOr falls back only on a missing or null number, so an empty one is replaced here.
    if (r.outTradeNo.isEmpty())
        r.outTradeNo = sentOutTradeNo;
    r.message = text(vjson::at(answer, "message"));
    const bool paid = readPaid(answer);
    switch (call) {
    case WechatPayCall::micropay:
        // Unpaid is failed here even when trade_state is USERPAYING; only readPending tells that
        // case apart.
        r.state = paid ? WechatPayState::paid : WechatPayState::failed;
        if (!paid && !r.message)
            r.message = QStringLiteral("收款未成功");
        break;
    case WechatPayCall::native:
        r.state = WechatPayState::waiting;
        // An empty qr_svg still wins over qr_data_url, since only a missing or null one is
        // skipped.
        r.qrSvg = text(first(answer, {"qr_svg", "qr_data_url"}));
        r.codeUrl = text(vjson::at(answer, "code_url"));
        break;
    case WechatPayCall::queryNative:
        // Paid is tested before closed, so an answer carrying both counts as paid. Only the closed
        // flag closes the order here; a trade_state of CLOSED alone leaves it waiting.
        if (paid) {
            r.state = WechatPayState::paid;
        } else if (isTrue(vjson::at(answer, "closed"))) {
            r.state = WechatPayState::closed;
            if (!r.message)
                r.message = QStringLiteral("订单已关闭");
        } else {
            r.state = WechatPayState::waiting;
        }
        break;
    // A resync never ends an order as failed or closed: without a sign of payment it stays
    // waiting.
    case WechatPayCall::resync: r.state = paid ? WechatPayState::paid : WechatPayState::waiting; break;
    }
    return r;
}
