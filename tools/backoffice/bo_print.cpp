// Printers, receipt pushes and signed receipt links.
#include "backoffice.h"
#include "backoffice_util.h"

#include "core/checkout/pay_method_facts.h"
#include "core/printing/paper_width.h"
#include "core/printing/printer_endpoint.h"
#include "core/printing/retail_receipt.h"
#include "core/util/clock.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QUrl>

using namespace bo;

namespace {

// Lists the printers, pushes a sale's receipt to network printers and issues short-lived links to
// a printable receipt page. The push route copies all it needs from the sale and the printer list,
// then leaves the sending to the _pushReceipt coroutine through answer.later. The link route and
// the page route meet in _receiptSignature: one signs the sale id, paper and expiry, and the other
// computes the signature again from the query and compares. A link is valid for the time set here,
// 900 seconds.
constexpr qint64 kReceiptUrlSeconds = 15 * 60;

// A seeded printer's paper is given in millimetres.
PaperWidth paperOf(const Json &printer)
{
    // Falls back to 58 mm twice: when the printer has no paper_width and when its width is one
    // PaperWidth does not accept.
    return PaperWidth::fromMillimetres(jsonInt(vjson::at(printer, "paper_width"), 58)).value_or(PaperWidth::mm58());
}

HttpResponse html(int status, const QString &page)
{
    // The receipt page and its error pages are read by a person in a browser, so they go out as
    // HTML and not as JSON.
    HttpResponse answer;
    answer.status = status;
    answer.body = page.toUtf8();
    answer.contentType = "text/html; charset=utf-8";
    return answer;
}

} // namespace

QByteArray Backoffice::_receiptSignature(qint64 saleId, const QString &paper, qint64 expires)
{
    // The secret is kept as hex text and decoded to raw bytes for the key.
    const QByteArray secret = vjson::textOf(_meta(QStringLiteral("receipt_secret"))).toLatin1();
    // Sale 42 on 58mm paper with expiry 1700000000 signs the text 42|58mm|1700000000. Since all
    // three values are in it, changing one in the link breaks the signature. A change to the
    // order, the separator or the hash also voids links already handed out.
    return QMessageAuthenticationCode::hash(QStringLiteral("%1|%2|%3").arg(saleId).arg(paper).arg(expires).toUtf8(),
                                            QByteArray::fromHex(secret), QCryptographicHash::Sha256)
        .toHex();
}

// Runs while the server goes on serving others; everything it needs is in its own frame.
QCoro::Task<HttpResponse> Backoffice::_pushReceipt(RetailReceiptData data, QList<PrinterEndpoint> endpoints,
                                                   QStringList names)
{
    Json results = Json::array();
    // Becomes true once a single printer has succeeded, so one failure among several does not make
    // the whole push fail.
    bool any = false;
    // The same index is used for endpoints and names, so both lists must have equal length and
    // order.
    for (qsizetype i = 0; i < endpoints.size(); ++i) {
        const PrinterEndpoint endpoint = endpoints[i];
        // Built anew for each printer, because the layout depends on the endpoint's paper width.
        const QByteArray bytes = buildRetailReceipt(data, endpoint);
        // Printers are served one after another, and a slow one delays those behind it. An outcome
        // that holds a value is the error text; an empty one means the receipt was sent.
        const PrintOutcome outcome = co_await endpoint.send(bytes);
        any = any || !outcome;
        results.push_back(Json{{"printer", names[i].toStdString()},
                               {"status", outcome ? "failed" : "ok"},
                               {"message", outcome ? outcome->toStdString() : std::string("已打印")}});
    }
    // The HTTP status is 200 even when nothing was printed; the caller has to read ok. An empty
    // printer list gives ok false with no results.
    co_return jsonResponse(
        200, ok(Json{{"ok", any}, {"message", any ? "已推送" : "没有可用的打印机"}, {"results", results}}));
}

void Backoffice::_printRoutes()
{
    const QStringList sell = {QStringLiteral("pos.sell")};
    _guard("GET", QStringLiteral("/api/system/printers"), {}, [this](const HttpRequest &, const Caller &) {
        Json items = Json::array();
        for (const Json &p : _meta(QStringLiteral("printers"))) {
            const QString channel = vjson::textOf(p["channel"]);
            // A channel other than network or cloud is reported as usb.
            const char *type = channel == QLatin1String("network") ? "network"
                               : channel == QLatin1String("cloud") ? "yilianyun"
                                                                   : "usb";
            Json row = {{"id", p["id"]},
                        {"name", p["name"]},
                        {"type", type},
                        {"paper", paperOf(p).label().toStdString()},
                        {"is_default", p["is_default"]},
                        {"is_active", true}};
            // Address fields are sent just for printers that have a host.
            if (p.contains("host")) {
                row["ip"] = p["host"];
                row["port"] = p["port"];
            }
            items.push_back(row);
        }
        return jsonResponse(200, ok(Json{{"items", items}}));
    });
    _guard("POST", QStringLiteral("/api/pos/receipt/push/{}"), sell, [this](const HttpRequest &r, const Caller &c) {
        bodyOf(r);
        const Json sale = _saleOfStore(r.args[0].toLongLong(), c);
        RetailReceiptData data;
        data.shopName = vjson::textOf(_meta(QStringLiteral("enterprise"))["name"]);
        data.orderNo = vjson::textOf(sale["order_no"]);
        // The format must match how created_at is stored, or the receipt gets an invalid time.
        data.time = QDateTime::fromString(vjson::textOf(sale["created_at"]), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        data.cashier = vjson::textOf(sale["cashier_name"]);
        // The value call supplies an empty spec for items that have none.
        for (const Json &i : sale["items"])
            data.items << RetailReceiptItem{
                vjson::textOf(i["name"]),          jsonDouble(vjson::at(i, "quantity")),
                jsonDouble(vjson::at(i, "price")), jsonDouble(vjson::at(i, "amount")),
                vjson::textOf(i["unit"]),          vjson::textOf(i.value("spec", Json("")))};
        // Older rows kept the goods amount under "total_amount" and had no "subtotal".
        data.subtotal = jsonDouble(vjson::at(sale, sale.contains("subtotal") ? "subtotal" : "total_amount"));
        data.discount = jsonDouble(vjson::at(sale, "discount_amount"));
        data.roundOff = jsonDouble(vjson::at(sale, "round_off"));
        data.payable = jsonDouble(vjson::at(sale, "payable_amount"));
        data.change = jsonDouble(vjson::at(sale, "change_amount"));
        for (const Json &p : sale["payments"])
            data.payments << RetailReceiptPayment{jsonDouble(vjson::at(p, "amount")),
                                                  payMethodLabelForWire(vjson::textOf(p["method"]))};
        // Filled side by side with names in the loop below; an entry added to one needs its
        // partner in the other.
        QList<PrinterEndpoint> endpoints;
        QStringList names;
        for (const Json &p : _meta(QStringLiteral("printers"))) {
            // The demo pushes only to printers on this machine.
            if (p["channel"] != "network" || p["host"] != "127.0.0.1")
                continue;
            PrinterEndpoint endpoint;
            endpoint.host = vjson::textOf(p["host"]);
            endpoint.port = p["port"].get<int>();
            // The receipt builder works with characters per line, so the width in millimetres is
            // turned into columns here.
            endpoint.paperWidth = paperOf(p).columns();
            endpoints << endpoint;
            names << vjson::textOf(p["name"]);
        }
        HttpResponse answer;
        // The lambda captures copies because this handler has returned, and its locals are gone,
        // by the time it runs. It hands them by value to the coroutine, whose frame then owns them
        // across each wait.
        answer.later = [data, endpoints, names] { return _pushReceipt(data, endpoints, names); };
        return answer;
    });
    _guard("GET", QStringLiteral("/api/pos/receipt/url/{}"), {}, [this](const HttpRequest &r, const Caller &c) {
        const qint64 id = r.args[0].toLongLong();
        // The sale is not used here; the lookup ties the id to the caller's store before a link is
        // signed for it.
        _saleOfStore(id, c);
        // Every other value, including none, becomes 80mm. This happens before signing, so the
        // signed paper and the one in the link are the same text.
        const QString paper = r.queryValue(QStringLiteral("paper")) == QLatin1String("58mm") ? QStringLiteral("58mm")
                                                                                             : QStringLiteral("80mm");
        // Counted in seconds: a link made at 1000 carries 1900.
        const qint64 expires = _clock->nowSecs() + kReceiptUrlSeconds;
        // The configured public address, never the caller's Host header.
        QUrl url(_publicUrl() + QStringLiteral("/api/receipts/%1").arg(id));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("paper"), paper);
        q.addQueryItem(QStringLiteral("expires"), QString::number(expires));
        q.addQueryItem(QStringLiteral("sig"), QString::fromLatin1(_receiptSignature(id, paper, expires)));
        url.setQuery(q);
        return jsonResponse(200, ok(Json{{"url", url.toString().toStdString()}, {"expires_at", expires}}));
    });
    // The printable page behind a signed link: no login, but the signature and its time must hold.
    _open("GET", QStringLiteral("/api/receipts/{}"), [this](const HttpRequest &r) {
        const qint64 id = r.args[0].toLongLong();
        // Taken as sent, without the fallback to 80mm, since the signature has to be checked
        // against the exact text in the link.
        const QString paper = r.queryValue(QStringLiteral("paper"));
        const qint64 expires = r.queryValue(QStringLiteral("expires")).toLongLong();
        const QByteArray sig = r.queryValue(QStringLiteral("sig")).toLatin1();
        const QByteArray expected = _receiptSignature(id, paper, expires);
        // Starts non-zero when the lengths differ, so a shortened signature fails even if all its
        // characters match.
        int difference = int(sig.size() ^ expected.size());
        for (qsizetype i = 0; i < std::min(sig.size(), expected.size()); ++i)
            difference |= sig[i] ^ expected[i]; // no early exit: the time says nothing about the secret
        if (sig.isEmpty() || difference != 0)
            return html(403, QStringLiteral("<p>链接无效</p>"));
        // Checked after the signature, when the expiry is known to be the one that was signed. The
        // comparison is strict: a link expiring at 1900 still opens at 1900 and gets 410 at 1901.
        if (expires < _clock->nowSecs())
            return html(410, QStringLiteral("<p>链接已过期，请重新获取</p>"));
        const Json sale = _saleRecord(id);
        if (sale.is_null())
            return html(404, QStringLiteral("<p>订单不存在</p>"));
        QString rows;
        // Product names are escaped, so a name containing < shows as text and does not become
        // markup.
        for (const Json &i : sale["items"])
            rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                        .arg(vjson::textOf(i["name"]).toHtmlEscaped(), vjson::textOf(i["quantity"]),
                             QString::number(jsonDouble(vjson::at(i, "amount")), 'f', 2));
        const QString width = paper == QLatin1String("58mm") ? QStringLiteral("58mm") : QStringLiteral("80mm");
        // The values go in through one arg call, which replaces all places in a single pass. With
        // chained calls, a product name containing %6 would itself be filled in. %1 appears twice,
        // as the title and as the order number.
        const QString page =
            QStringLiteral("<!doctype html><html lang='zh-CN'><meta "
                           "charset='utf-8'><title>%1</title><style>body{font-family:sans-serif;width:%2;margin:0 auto}"
                           "table{width:100%}td:last-child{text-align:right}@media "
                           "print{button{display:none}}</style><h3>%3</h3><p>单号：%1<br>时间：%4</p>"
                           "<table>%5</table><p>应收：¥%6</p><button onclick='print()'>打印</button></html>")
                .arg(vjson::textOf(sale["order_no"]).toHtmlEscaped(), width,
                     vjson::textOf(_meta(QStringLiteral("enterprise"))["name"]).toHtmlEscaped(),
                     vjson::textOf(sale["created_at"]).toHtmlEscaped(), rows,
                     QString::number(jsonDouble(vjson::at(sale, "payable_amount")), 'f', 2));
        return html(200, page);
    });
}
