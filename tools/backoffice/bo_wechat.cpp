// WeChat Pay, simulated. Pay codes are 18 digits starting 10 to 15; 134xxxxxxxxxxxxxxx fails for
// lack of balance and 139xxxxxxxxxxxxxxx makes the server wait 5 seconds before paying.
#include "backoffice.h"
#include "backoffice_util.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <qrencode.h>

using namespace bo;

namespace {

constexpr qint64 kNativeExpiryMs = 300 * 1000;

// A QR code as SVG squares, with a quiet zone.
QString qrSvg(const QString &text)
{
    QRcode *code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int n = code->width;
    const int size = n + 8;
    QString rects;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                rects += QStringLiteral("<rect x='%1' y='%2' width='1' height='1'/>").arg(x + 4).arg(y + 4);
    QRcode_free(code);
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 %1 %1' shape-rendering='crispEdges'>"
                          "<rect width='%1' height='%1' fill='#fff'/><g fill='#000'>%2</g></svg>")
        .arg(size)
        .arg(rects);
}

} // namespace

Json Backoffice::_wechatState(const QString &outTradeNo)
{
    QSqlQuery q = run(_db, QStringLiteral("SELECT kind, amount, status, created_at FROM wechat WHERE out_trade_no = ?"),
                      {outTradeNo});
    if (!q.next())
        return Json();
    QString status = q.value(2).toString();
    const qint64 age = _now() - q.value(3).toLongLong();
    if (q.value(0).toString() == QLatin1String("native") && status == QLatin1String("waiting")) {
        if (_options.wechatAutoPaySeconds > 0 && age >= _options.wechatAutoPaySeconds * 1000LL)
            status = QStringLiteral("paid");
        else if (age > kNativeExpiryMs)
            status = QStringLiteral("closed");
        run(_db, QStringLiteral("UPDATE wechat SET status = ? WHERE out_trade_no = ?"), {status, outTradeNo});
    }
    const bool paid = status == QLatin1String("paid");
    return Json{{"out_trade_no", outTradeNo.toStdString()},
                {"paid", paid},
                {"trade_state", paid                                ? "SUCCESS"
                                : status == QLatin1String("closed") ? "CLOSED"
                                                                    : "NOTPAY"},
                {"closed", status == QLatin1String("closed")},
                {"amount", q.value(1).toDouble()},
                {"message", paid                                ? "支付成功"
                            : status == QLatin1String("closed") ? "订单已关闭"
                                                                : "等待顾客扫码支付"}};
}

void Backoffice::_wechatRoutes()
{
    const QStringList sell = {QStringLiteral("pos.sell")};
    const auto tradeNo = [this](const Json &body) {
        const QString given = text(body, "out_trade_no", QStringLiteral("out_trade_no"), kMaxCode);
        return given.isEmpty()
                   ? QStringLiteral("WX%1%2").arg(_now()).arg(QRandomGenerator::global()->bounded(1000, 9999))
                   : given;
    };
    _guard("POST", QStringLiteral("/api/pos/wechat/micropay"), sell,
           [this, tradeNo](const HttpRequest &r, const Caller &) {
               const Json body = bodyOf(r);
               const QString code = text(body, "auth_code", QStringLiteral("auth_code"), 32);
               const QString trade = tradeNo(body);
               const double paid = amount(body, "amount", QStringLiteral("amount"));
               static const QRegularExpression valid(QStringLiteral("^1[0-5]\\d{16}$"));
               if (!valid.match(code).hasMatch())
                   return jsonResponse(200, vjson::dump(Json{{"paid", false},
                                                             {"out_trade_no", trade.toStdString()},
                                                             {"message", "付款码无效，请让顾客刷新后重试"}}));
               if (code.startsWith(QLatin1String("134")))
                   return jsonResponse(200, vjson::dump(Json{{"paid", false},
                                                             {"out_trade_no", trade.toStdString()},
                                                             {"message", "顾客零钱余额不足"}}));
               if (!(paid > 0))
                   return fieldErrors({{QStringLiteral("amount"), QStringLiteral("金额必须大于 0")}});
               run(_db, QStringLiteral("INSERT OR REPLACE INTO wechat VALUES (?, 'micropay', ?, 'paid', ?, '{}')"),
                   {trade, paid, _now()});
               HttpResponse answer = jsonResponse(200, vjson::dump(Json{{"paid", true},
                                                                        {"trade_state", "SUCCESS"},
                                                                        {"out_trade_no", trade.toStdString()},
                                                                        {"message", "支付成功"}}));
               if (code.startsWith(QLatin1String("139")))
                   answer.delayMs = 5000; // the customer confirms on the phone first
               return answer;
           });
    _guard("POST", QStringLiteral("/api/pos/wechat/native"), sell,
           [this, tradeNo](const HttpRequest &r, const Caller &) {
               const Json body = bodyOf(r);
               const double due = amount(body, "amount", QStringLiteral("amount"));
               if (!(due > 0))
                   return fieldErrors({{QStringLiteral("amount"), QStringLiteral("金额必须大于 0")}});
               const QString trade = tradeNo(body);
               run(_db, QStringLiteral("INSERT OR REPLACE INTO wechat VALUES (?, 'native', ?, 'waiting', ?, '{}')"),
                   {trade, due, _now()});
               const QString payUrl = _publicUrl() + QStringLiteral("/api/wechat/pay/") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(trade));
               return jsonResponse(200, vjson::dump(Json{{"out_trade_no", trade.toStdString()},
                                                         {"qr_svg", qrSvg(payUrl).toStdString()},
                                                         {"code_url", payUrl.toStdString()},
                                                         {"message", "请顾客使用微信扫码支付"}}));
           });
    for (const char *path : {"/api/pos/wechat/native-query", "/api/pos/wechat/query"}) {
        _guard("POST", QString::fromLatin1(path), sell, [this](const HttpRequest &r, const Caller &) {
            const Json state = _wechatState(text(bodyOf(r), "out_trade_no", QStringLiteral("out_trade_no"), kMaxCode));
            if (state.is_null())
                return message(404, QStringLiteral("支付订单不存在"));
            return jsonResponse(200, vjson::dump(state));
        });
    }
    _guard("POST", QStringLiteral("/api/pos/wechat/native-close"), sell, [this](const HttpRequest &r, const Caller &) {
        run(_db, QStringLiteral("UPDATE wechat SET status = 'closed' WHERE out_trade_no = ? AND status = 'waiting'"),
            {text(bodyOf(r), "out_trade_no", QStringLiteral("out_trade_no"), kMaxCode)});
        return jsonResponse(200, vjson::dump(Json{{"closed", true}}));
    });
    // Opening the QR code's address pays the order: the customer's phone in the demo.
    _open("GET", QStringLiteral("/api/wechat/pay/{}"), [this](const HttpRequest &r) {
        QSqlQuery q =
            run(_db, QStringLiteral("UPDATE wechat SET status = 'paid' WHERE out_trade_no = ? AND status = 'waiting'"),
                {r.args[0]});
        const bool paid = q.numRowsAffected() > 0;
        HttpResponse answer;
        answer.status = paid ? 200 : 404;
        answer.body = (paid ? QStringLiteral("<h2>支付成功</h2><p>收银台会在几秒内确认。</p>")
                            : QStringLiteral("<h2>订单不存在或已关闭</h2>"))
                          .toUtf8();
        answer.contentType = "text/html; charset=utf-8";
        return answer;
    });
}
