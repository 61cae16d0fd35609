// WeChat Pay, simulated. Pay codes are 18 digits starting 10 to 15:
//   134… is refused for lack of balance;
//   139… answers "user paying" (the customer enters a password) and is paid kUserPayingMs later;
//   136… answers "user paying" and then fails (the customer gave up);
//   137… is charged but answered 500, 138… is charged and answered only after 65 s (longer than
//   the till waits): outcomes the till must resolve by asking about the order;
//   any other valid code pays at once.
// A charge repeated with the same out_trade_no is not charged again: it answers the order's state.
// Closing a paid order is refused, as WeChat does ("paid just before it was closed").
#include "backoffice.h"
#include "backoffice_util.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <qrencode.h>

using namespace bo;

namespace {

// How long a native order may stay "waiting" before _wechatState turns it into "closed".
constexpr qint64 kNativeExpiryMs = 300 * 1000;
// The time after which _wechatState settles a "paying" order as paid or failed.
constexpr qint64 kUserPayingMs = 5 * 1000;

// A QR code as SVG squares, with a quiet zone.
QString qrSvg(const QString &text)
{
    // Version 0 lets the library pick the smallest symbol that fits, and the last argument keeps
    // upper and lower case apart, which matters for an address.
    QRcode *code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    // The library returns null when it cannot encode the text. The caller then sends an empty
    // picture, but still sends the address itself.
    if (!code)
        return {};
    const int n = code->width;
    // Four modules of margin on each side: a code 25 modules wide gets a picture of 33, and every
    // square is shifted by 4.
    const int size = n + 8;
    // The modules lie row by row, one byte each, and only the lowest bit says whether a module is
    // dark. The other bits carry the library's own marks and must be masked off.
    QString rects;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                rects += QStringLiteral("<rect x='%1' y='%2' width='1' height='1'/>").arg(x + 4).arg(y + 4);
    // The library allocated the code, so it has to be freed here, after the last read of its data.
    // The width was copied beforehand.
    QRcode_free(code);
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 %1 %1' shape-rendering='crispEdges'>"
                          "<rect width='%1' height='%1' fill='#fff'/><g fill='#000'>%2</g></svg>")
        .arg(size)
        .arg(rects);
}

} // namespace

// Brings an order up to date and describes it. No timer runs: a due payment, failure or expiry is
// worked out from the order's age when somebody asks, and written back. Charging, querying and
// closing all go through here, so they see the same state.
Json Backoffice::_wechatState(const QString &outTradeNo)
{
    QSqlQuery q =
        run(_db, QStringLiteral("SELECT kind, amount, status, created_at, data FROM wechat WHERE out_trade_no = ?"),
            {outTradeNo});
    // Null means the order is unknown. The micropay route takes that as leave to charge, and the
    // query routes as a 404.
    if (!q.next())
        return Json();
    QString status = q.value(2).toString();
    // Counted from the order's creation, so asking often does not push a payment or an expiry
    // back.
    const qint64 age = _now() - q.value(3).toLongLong();
    if (status == QLatin1String("paying") && age >= kUserPayingMs) {
        // The customer finished on the phone: paid, or gave up.
        const Json data = vjson::parse(q.value(4).toString().toUtf8());
        // The outcome was fixed when the order was charged and is only revealed now: "then" set to
        // "failed" ends in failure, anything else in payment.
        status = vjson::at(data, "then") == "failed" ? QStringLiteral("failed") : QStringLiteral("paid");
        run(_db, QStringLiteral("UPDATE wechat SET status = ? WHERE out_trade_no = ?"), {status, outTradeNo});
    }
    if (q.value(0).toString() == QLatin1String("native") && status == QLatin1String("waiting")) {
        // Automatic payment is tested before expiry, so it wins when both are due. A setting of 10
        // pays at 10000 ms or later; 0 turns it off, and the order closes once it is older than
        // 300000 ms.
        if (_options.wechatAutoPaySeconds > 0 && age >= _options.wechatAutoPaySeconds * 1000LL)
            status = QStringLiteral("paid");
        else if (age > kNativeExpiryMs)
            status = QStringLiteral("closed");
        run(_db, QStringLiteral("UPDATE wechat SET status = ? WHERE out_trade_no = ?"), {status, outTradeNo});
    }
    // Read after the steps above, so the flags show the settled status. A status that matches none
    // of the four, such as "waiting", is reported as NOTPAY.
    const bool paid = status == QLatin1String("paid");
    const bool closed = status == QLatin1String("closed");
    const bool paying = status == QLatin1String("paying");
    const bool failed = status == QLatin1String("failed");
    return Json{{"out_trade_no", outTradeNo.toStdString()},
                {"paid", paid},
                {"trade_state", paid     ? "SUCCESS"
                                : closed ? "CLOSED"
                                : paying ? "USERPAYING"
                                : failed ? "PAYERROR"
                                         : "NOTPAY"},
                {"closed", closed},
                {"amount", q.value(1).toDouble()},
                {"message", paid     ? "支付成功"
                            : closed ? "订单已关闭"
                            : paying ? "顾客正在输入支付密码"
                            : failed ? "顾客取消了支付"
                                     : "等待顾客扫码支付"}};
}

// Registers the routes of the simulated payment. The charge and native routes create rows in the
// wechat table, the query routes report them through _wechatState, and the last route plays the
// customer's phone.
void Backoffice::_wechatRoutes()
{
    const QStringList sell = {QStringLiteral("pos.sell")};
    // The till's own number is used if it sends one. Otherwise one is made from the clock and a
    // random number from 1000 to 9998. A charge repeated without a number gets a new one each
    // time, so only tills that send theirs are protected from a second charge.
    const auto tradeNo = [this](const Json &body) {
        const QString given = text(body, "out_trade_no", QStringLiteral("out_trade_no"), kMaxCode);
        return given.isEmpty()
                   ? QStringLiteral("WX%1%2").arg(_now()).arg(QRandomGenerator::global()->bounded(1000, 9999))
                   : given;
    };
    // tradeNo is captured by copy because the handler runs long after this function has returned.
    _guard("POST", QStringLiteral("/api/pos/wechat/micropay"), sell,
           [this, tradeNo](const HttpRequest &r, const Caller &) {
               const Json body = bodyOf(r);
               const QString code = text(body, "auth_code", QStringLiteral("auth_code"), 32);
               const QString trade = tradeNo(body);
               // The amount asked for, not a sign that anything has been paid yet. It is checked
               // further down, after the order's known state and the code.
               const double paid = amount(body, "amount", QStringLiteral("amount"));
               // The same order again is never a second charge: its state is the answer.
               if (const Json known = _wechatState(trade); !known.is_null())
                   return jsonResponse(200, vjson::dump(known));
               // A 1, then a digit from 0 to 5, then 16 more make the 18 digits. Being static, the
               // pattern is compiled once.
               static const QRegularExpression valid(QStringLiteral("^1[0-5]\\d{16}$"));
               // Neither this refusal nor the next stores a row, so the till can try again with
               // the same order number and a new code.
               if (!valid.match(code).hasMatch())
                   return jsonResponse(200, vjson::dump(Json{{"paid", false},
                                                             {"out_trade_no", trade.toStdString()},
                                                             {"message", "付款码无效，请让顾客刷新后重试"}}));
               if (code.startsWith(QLatin1String("134")))
                   return jsonResponse(200, vjson::dump(Json{{"paid", false},
                                                             {"out_trade_no", trade.toStdString()},
                                                             {"message", "顾客零钱余额不足"}}));
               // The negated form refuses NaN as well as zero and negative amounts.
               if (!(paid > 0))
                   return fieldErrors({{QStringLiteral("amount"), QStringLiteral("金额必须大于 0")}});
               // Both prefixes begin as "paying"; the data stored below decides which of them
               // fails in the end.
               const bool paying = code.startsWith(QLatin1String("139")) || code.startsWith(QLatin1String("136"));
               // Only the outcome is kept, never the customer's code.
               const QString data = code.startsWith(QLatin1String("136")) ? QStringLiteral(R"({"then":"failed"})")
                                                                          : QStringLiteral("{}");
               // Written before any answer is chosen, so a charge whose answer is an error or
               // comes late is already on record and a query finds it paid.
               run(_db, QStringLiteral("INSERT INTO wechat VALUES (?, 'micropay', ?, ?, ?, ?)"),
                   {trade, paid, paying ? QStringLiteral("paying") : QStringLiteral("paid"), _now(), data});
               // The order was created just now, so its state is still USERPAYING. The till has to
               // ask again to learn the outcome.
               if (paying)
                   return jsonResponse(200, vjson::dump(_wechatState(trade)));
               // The row above already says "paid", so a till that took this 500 for a refusal
               // would be wrong. It learns the truth from a query.
               if (code.startsWith(QLatin1String("137")))
                   return message(500, QStringLiteral("微信支付系统繁忙"));
               HttpResponse answer = jsonResponse(200, vjson::dump(Json{{"paid", true},
                                                                        {"trade_state", "SUCCESS"},
                                                                        {"out_trade_no", trade.toStdString()},
                                                                        {"message", "支付成功"}}));
               if (code.startsWith(QLatin1String("138")))
                   answer.delayMs = 65000; // charged, but the answer comes after the till gave up
               return answer;
           });
    _guard("POST", QStringLiteral("/api/pos/wechat/native"), sell,
           [this, tradeNo](const HttpRequest &r, const Caller &) {
               const Json body = bodyOf(r);
               const double due = amount(body, "amount", QStringLiteral("amount"));
               if (!(due > 0))
                   return fieldErrors({{QStringLiteral("amount"), QStringLiteral("金额必须大于 0")}});
               const QString trade = tradeNo(body);
               // Expiry and automatic payment are both counted from the creation time written
               // here.
               run(_db, QStringLiteral("INSERT OR REPLACE INTO wechat VALUES (?, 'native', ?, 'waiting', ?, '{}')"),
                   {trade, due, _now()});
               // Encoding the number keeps characters such as "/" from splitting it into several
               // path segments, which the one-argument route below would not match.
               const QString payUrl = _publicUrl() + QStringLiteral("/api/wechat/pay/") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(trade));
               return jsonResponse(200, vjson::dump(Json{{"out_trade_no", trade.toStdString()},
                                                         {"qr_svg", qrSvg(payUrl).toStdString()},
                                                         {"code_url", payUrl.toStdString()},
                                                         {"message", "请顾客使用微信扫码支付"}}));
           });
    // Both addresses get the same handler, since _wechatState covers orders of either kind.
    for (const char *path : {"/api/pos/wechat/native-query", "/api/pos/wechat/query"}) {
        _guard("POST", QString::fromLatin1(path), sell, [this](const HttpRequest &r, const Caller &) {
            const Json state = _wechatState(text(bodyOf(r), "out_trade_no", QStringLiteral("out_trade_no"), kMaxCode));
            if (state.is_null())
                return message(404, QStringLiteral("支付订单不存在"));
            return jsonResponse(200, vjson::dump(state));
        });
    }
    _guard("POST", QStringLiteral("/api/pos/wechat/native-close"), sell, [this](const HttpRequest &r, const Caller &) {
        const QString trade = text(bodyOf(r), "out_trade_no", QStringLiteral("out_trade_no"), kMaxCode);
        const Json state = _wechatState(trade); // settles an expiry or a finished "user paying" first
        if (vjson::at(state, "paid") == true)
            return message(400, QStringLiteral("订单已支付，不能关闭"));
        // The status list leaves a failed order as it is and cannot undo a payment. The answer
        // reports closed even when no row changed, so closing twice does no harm.
        run(_db,
            QStringLiteral(
                "UPDATE wechat SET status = 'closed' WHERE out_trade_no = ? AND status IN ('waiting', 'paying')"),
            {trade});
        return jsonResponse(200, vjson::dump(Json{{"closed", true}}));
    });
    // Opening the QR code's address pays the order: the customer's phone in the demo.
    _open("GET", QStringLiteral("/api/wechat/pay/{}"), [this](const HttpRequest &r) {
        // Test and change happen in one statement, so of two openings of the address only one can
        // pay the order.
        QSqlQuery q =
            run(_db, QStringLiteral("UPDATE wechat SET status = 'paid' WHERE out_trade_no = ? AND status = 'waiting'"),
                {r.args[0]});
        // One row changed means this opening paid the order. None means the order is unknown or no
        // longer waiting, so a second opening of a paid order also gets the 404 page.
        const bool paid = q.numRowsAffected() > 0;
        HttpResponse answer;
        answer.status = paid ? 200 : 404;
        answer.body = (paid ? QStringLiteral("<h2>支付成功</h2><p>收银台会在几秒内确认。</p>")
                            : QStringLiteral("<h2>订单不存在或已关闭</h2>"))
                          .toUtf8();
        // The charset matches the UTF-8 bytes written above; without it a browser may garble the
        // Chinese text.
        answer.contentType = "text/html; charset=utf-8";
        return answer;
    });
}
