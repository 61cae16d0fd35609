/*
 * Charges, opens, queries and closes WeChat Pay orders through the back office, and turns each
 * answer or error into a state the till can act on. The calls share one shape: stop early without
 * a client, build a JSON body, post it with a repeat rule and a time-out, await the answer, then
 * treat errors apart from answers that WechatPayResult reads. The order number ties them together:
 * the caller makes it first and passes the same one to the charge, to later queries and to the
 * close. The class itself keeps no state about an order.
 */
#include "core/wechat/wechat_pay_api.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"

#include <QRandomGenerator>

#include <atomic>

namespace {

Json body(std::initializer_list<std::pair<const char *, Json>> fields)
{
    // Starts as an explicit object, so an empty field list would give {} and not null.
    Json b = Json::object();
    for (const auto &[key, value] : fields)
        b[key] = value;
    return b;
}

// idempotent tells the client whether it may repeat the call on its own; the charge passes false,
// and so do polls.
ApiPostOptions postOptions(bool idempotent, std::chrono::milliseconds timeout)
{
    ApiPostOptions o;
    o.idempotent = idempotent;
    o.timeout = timeout;
    return o;
}

WechatPayResult result(WechatPayState state, const QString &outTradeNo, std::optional<QString> message)
{
    // reached keeps its default of true here; only unreached() clears it.
    WechatPayResult r;
    r.state = state;
    r.outTradeNo = outTradeNo;
    r.message = std::move(message);
    return r;
}

// A failure that says nothing about the order: no answer, or the server failing.
WechatPayResult unreached(const QString &outTradeNo, const ApiException &e)
{
    // waiting is the one state that claims nothing; the cleared reached flag tells it apart from a
    // waiting the server itself reported.
    WechatPayResult r = result(WechatPayState::waiting, outTradeNo, e.userMessage());
    r.reached = false;
    return r;
}

// The refusal of a close because the order is paid: in its text, as the back office and WeChat
// word it, or as a paid state in the answer.
bool refusedAsPaid(const ApiException &e)
{
    // Only a 4xx is a refusal. Without a status, or with a 5xx whose text happens to hold
    // ORDERPAID, the order's fate is open and closeNative answers failed.
    if (!e.status || *e.status < 400 || *e.status >= 500)
        return false;
    return e.message.contains(QStringLiteral("已支付")) || e.message.contains(QLatin1String("ORDERPAID")) ||
           e.message.contains(QLatin1String("SUCCESS"));
}

} // namespace

WechatPayApi::WechatPayApi(VornApiClient *api)
    : _api(api)
{
}

QString WechatPayApi::newOutTradeNo(const QString &tillId, qint64 nowMs)
{
    QString till;
    // Keeps ASCII letters and digits only, upper-cased, and stops at 8: "shop-3/till-12" becomes
    // "SHOP3TIL".
    for (QChar c : tillId)
        if (c.isLetterOrNumber() && c.unicode() < 128 && till.size() < 8)
            till += c.toUpper();
    // Random digits alone collide now and then (a 6-digit draw did, 200 numbers in one millisecond);
    // a random starting point keeps restarts apart, the step keeps this process's numbers apart.
    static constexpr quint64 kSpan = 10'000'000'000ULL;
    static std::atomic<quint64> sequence{QRandomGenerator::global()->bounded(kSpan)};
    // Relaxed order is enough: the numbers only have to differ, and no other data depends on them.
    // The remainder keeps the serial within ten digits, so 9999999999 is followed by 0.
    const quint64 serial = sequence.fetch_add(1, std::memory_order_relaxed) % kSpan;
    const QString number = QStringLiteral("P") + till + QString::number(nowMs) +
                           QStringLiteral("%1").arg(serial, 10, 10, QLatin1Char('0'));
    // With a full till id the parts fill the limit exactly: 1 + 8 + 13 digits of milliseconds + 10
    // = 32, so nothing is cut. A longer clock value would push out the last serial digits, the
    // ones that keep numbers apart.
    return number.left(kMaxOutTradeNo);
}

// The strings are taken by value, as in the other calls, because the coroutine still needs them
// after its caller's arguments may be gone.
QCoro::Task<WechatPayResult> WechatPayApi::micropay(QString authCode, QString description, double amount,
                                                    QString outTradeNo)
{
    if (!_api)
        co_return result(WechatPayState::failed, outTradeNo, QStringLiteral("未连接服务器"));
    const Json b = body({{"auth_code", authCode.toStdString()},
                         {"amount", amount},
                         {"out_trade_no", outTradeNo.toStdString()},
                         {"description", description.toStdString()}});
    // Never repeated by the client: a repeat could charge the customer twice.
    auto call = _api->post(ApiPaths::wechatMicropay, b, postOptions(false, kMicropayTimeout));
    const ApiResult answer = co_await std::move(call);
    if (!answer.ok()) {
        const ApiException &e = *answer.error();
        // Only an error with a known outcome counts as a refusal; after a time-out the customer
        // may have been charged, so the order stays waiting.
        co_return result(e.outcomeUnknown() ? WechatPayState::waiting : WechatPayState::failed, outTradeNo,
                         e.userMessage());
    }
    const Json &data = answer.data();
    WechatPayResult r = WechatPayResult::fromJson(data, WechatPayCall::micropay, outTradeNo);
    if (r.state == WechatPayState::paid)
        co_return r;
    // A refusal names its reason; an answer with neither payment nor reason, or one still being
    // decided on the customer's phone, is not an answer.
    const bool hasReason = vjson::at(data, "message").is_string();
    // Three cases: USERPAYING is waiting even if a message comes with it; an empty {} is waiting
    // too; an answer with a message, or one that says CLOSED, keeps the state fromJson gave it.
    if (WechatPayResult::readPending(data) || (!hasReason && !WechatPayResult::readEndedUnpaid(data)))
        r.state = WechatPayState::waiting;
    co_return r;
}

QCoro::Task<WechatPayResult> WechatPayApi::native(QString description, double amount, QString outTradeNo)
{
    if (!_api)
        co_return result(WechatPayState::failed, outTradeNo, QStringLiteral("未连接服务器"));
    const Json b = body(
        {{"amount", amount}, {"out_trade_no", outTradeNo.toStdString()}, {"description", description.toStdString()}});
    auto call = _api->post(ApiPaths::wechatNative, b, postOptions(true, kCallTimeout));
    const ApiResult answer = co_await std::move(call);
    // Unlike micropay, an unclear outcome is also failed here: there is no QR code to show, and
    // opening an order takes no money by itself.
    if (!answer.ok())
        co_return result(WechatPayState::failed, outTradeNo, answer.error()->userMessage());
    co_return WechatPayResult::fromJson(answer.data(), WechatPayCall::native, outTradeNo);
}

QCoro::Task<WechatPayResult> WechatPayApi::queryNative(QString outTradeNo, bool poll)
{
    if (!_api)
        co_return result(WechatPayState::waiting, outTradeNo, QStringLiteral("未连接服务器"));
    const Json b = body({{"out_trade_no", outTradeNo.toStdString()}});
    auto call = _api->post(ApiPaths::wechatNativeQuery, b, postOptions(!poll, poll ? kPollTimeout : kCallTimeout));
    const ApiResult answer = co_await std::move(call);
    // A 404 gets no special treatment here, unlike in query(): any error leaves the order
    // undecided.
    if (!answer.ok())
        co_return unreached(outTradeNo, *answer.error());
    WechatPayResult r = WechatPayResult::fromJson(answer.data(), WechatPayCall::queryNative, outTradeNo);
    // Checked only while the state is waiting, so a paid answer is never turned into closed.
    if (r.state == WechatPayState::waiting && WechatPayResult::readEndedUnpaid(answer.data())) {
        r.state = WechatPayState::closed;
        if (!r.message)
            r.message = QStringLiteral("订单已关闭");
    }
    co_return r;
}

QCoro::Task<WechatPayResult> WechatPayApi::query(QString outTradeNo, WechatQueryMode mode, bool poll)
{
    if (!_api)
        co_return result(WechatPayState::waiting, outTradeNo, QStringLiteral("未连接服务器"));
    const Json b = body({{"out_trade_no", outTradeNo.toStdString()}});
    auto call = _api->post(ApiPaths::wechatQuery, b, postOptions(!poll, poll ? kPollTimeout : kCallTimeout));
    const ApiResult answer = co_await std::move(call);
    if (!answer.ok()) {
        const ApiException &e = *answer.error();
        // The server did answer, so reached stays true. The mode decides: before a close the
        // charge may still be recorded late, after it an unknown order was never charged.
        if (e.kind == ApiErrorKind::notFound)
            co_return result(mode == WechatQueryMode::afterClose ? WechatPayState::failed : WechatPayState::waiting,
                             outTradeNo, e.userMessage());
        co_return unreached(outTradeNo, e);
    }
    WechatPayResult r = WechatPayResult::fromJson(answer.data(), WechatPayCall::resync, outTradeNo);
    // An order that ended unpaid is failed here, where queryNative calls it closed.
    if (r.state == WechatPayState::waiting && WechatPayResult::readEndedUnpaid(answer.data()))
        r.state = WechatPayState::failed;
    co_return r;
}

QCoro::Task<WechatCloseOutcome> WechatPayApi::closeNative(QString outTradeNo)
{
    if (!_api)
        co_return WechatCloseOutcome::failed;
    const Json b = body({{"out_trade_no", outTradeNo.toStdString()}});
    auto call = _api->post(ApiPaths::wechatNativeClose, b, postOptions(true, kCallTimeout));
    const ApiResult answer = co_await std::move(call);
    // A successful answer may still report the order as paid, so it is read before the order
    // counts as closed.
    if (answer.ok())
        co_return WechatPayResult::readPaid(answer.data()) ? WechatCloseOutcome::alreadyPaid
                                                           : WechatCloseOutcome::closed;
    // failed also covers time-outs, so it does not prove that the order is still open.
    co_return refusedAsPaid(*answer.error()) ? WechatCloseOutcome::alreadyPaid : WechatCloseOutcome::failed;
}
