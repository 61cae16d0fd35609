#pragma once

#include "core/wechat/wechat_order.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>

class VornApiClient;

// What a query may conclude from the server not knowing the order (404). While the charge may
// still be on its way, nothing: the server can record it late. Only after the order was closed
// does "unknown" mean it was never charged.
enum class WechatQueryMode { whileOpen, afterClose };

// How closing an order ended: closed (no charge can land any more), refused because it is paid,
// or no clear answer.
enum class WechatCloseOutcome { closed, alreadyPaid, failed };

// The back office's five WeChat Pay calls. The till never talks to WeChat itself. Every call names
// its order by an out-trade number the caller made (newOutTradeNo) and kept, so an unclear answer
// can be resolved by asking about that order instead of charging again.
class WechatPayApi final {
public:
    static constexpr std::chrono::milliseconds kMicropayTimeout{60000};
    static constexpr std::chrono::milliseconds kCallTimeout{30000};
    // A poll that hangs is dropped quickly: the next tick asks again.
    static constexpr std::chrono::milliseconds kPollTimeout{8000};
    static constexpr int kMaxOutTradeNo = 32;

    explicit WechatPayApi(VornApiClient *api);

    // Unique across tills and time: "P", the till's id (at most 8 letters or digits), the clock's
    // milliseconds and a 10-digit sequence that starts at a random point in each process, so two
    // numbers made by one process never repeat even within one millisecond; never more than
    // kMaxOutTradeNo characters.
    static QString newOutTradeNo(const QString &tillId, qint64 nowMs);

    // Charges a customer's pay code. paid; failed only for a definite refusal (an answer that says
    // so); waiting when the outcome is unknown (no answer, time-out, 5xx, an unreadable or
    // non-final answer): the order must then be asked about, never charged again.
    QCoro::Task<WechatPayResult> micropay(QString authCode, QString description, double amount, QString outTradeNo);
    // Opens a QR order: waiting with its QR markup or address; failed with the reason.
    QCoro::Task<WechatPayResult> native(QString description, double amount, QString outTradeNo);
    // A QR order's state: paid, closed (ended unpaid) or waiting (also when the server cannot be
    // reached). poll: a single short attempt, as polling asks again anyway.
    QCoro::Task<WechatPayResult> queryNative(QString outTradeNo, bool poll = false);
    // Any order's state: paid; failed when it ended unpaid, or (afterClose) when the server does not
    // know it; waiting otherwise, the reason in the message.
    QCoro::Task<WechatPayResult> query(QString outTradeNo, WechatQueryMode mode = WechatQueryMode::whileOpen,
                                       bool poll = false);
    // Closes an order so that no charge can land on it any more. A close refused because the
    // customer has paid is alreadyPaid: the money is there.
    QCoro::Task<WechatCloseOutcome> closeNative(QString outTradeNo);

private:
    QPointer<VornApiClient> _api;
};
