/*
 * Translates between the server's printing endpoints and the till's own types. A single table,
 * kPapers, backs the paper lookups, and VornPrinter::fromJson() turns one server entry into a
 * printer with a channel and a paper. The three PrintApi requests share a pattern: a failed answer
 * becomes a text in the result, and a good one is unpacked tolerantly, with or without a "data"
 * wrapper where the code allows both.
 */
#include "pos/state/printing/pos_print_api.h"

#include "core/api/api_paths.h"
#include "core/api/vorn_api_client.h"

namespace {

struct PaperFacts {
    VornPaperSize paper;
    // The code is the form exchanged with the server: it is matched against a printer's "paper"
    // and sent as the "paper" query value.
    const char *code;
    const char16_t *label;
    const char16_t *hint;
    bool escPos;
};

// Row order matters: papers() lists the sizes in this order, and factsOf() falls back to index 1,
// which must stay the 80mm row.
constexpr PaperFacts kPapers[] = {
    {VornPaperSize::thermal58, "58mm", u"58mm 热敏小票", u"热敏小票机", true},
    {VornPaperSize::thermal80, "80mm", u"80mm 热敏小票", u"热敏小票机", true},
    {VornPaperSize::dotMatrix, "241x140", u"241×140 针式多联", u"针式打印机", false},
    {VornPaperSize::a4, "A4", u"A4 普通纸", u"激光 / 喷墨打印机", false},
    {VornPaperSize::a5, "A5", u"A5 普通纸", u"激光 / 喷墨打印机", false},
};

const PaperFacts &factsOf(VornPaperSize paper)
{
    for (const PaperFacts &f : kPapers)
        if (f.paper == paper)
            return f;
    return kPapers[1];
}

// Returns a reference into body, not a copy, so body must outlive the result.
const Json &payloadOf(const Json &body)
{
    const Json &data = vjson::at(body, "data");
    return data.is_null() ? body : data;
}

// A key that must hold a value of one kind or be absent.
void requireKind(const Json &map, const char *key, bool number)
{
    // An explicit null counts as absent.
    const Json &v = vjson::at(map, key);
    if (v.is_null())
        return;
    if (number ? !v.is_number() : !v.is_string())
        throw JsonFormatError(std::string("printer entry: ") + key);
}

} // namespace

QString VornPrint::channelLabel(VornPrintChannel channel)
{
    switch (channel) {
    case VornPrintChannel::cloud: return QStringLiteral("云打印机");
    case VornPrintChannel::network: return QStringLiteral("网口热敏机");
    case VornPrintChannel::local: return QStringLiteral("本地 USB / 串口");
    case VornPrintChannel::browser: return QStringLiteral("系统打印（A4 / 针式）");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

QList<VornPaperSize> VornPrint::papers()
{
    QList<VornPaperSize> out;
    for (const PaperFacts &f : kPapers)
        out << f.paper;
    return out;
}

QString VornPrint::paperCode(VornPaperSize paper)
{
    return QString::fromLatin1(factsOf(paper).code);
}

QString VornPrint::paperLabel(VornPaperSize paper)
{
    return QString::fromUtf16(factsOf(paper).label);
}

QString VornPrint::deviceHint(VornPaperSize paper)
{
    return QString::fromUtf16(factsOf(paper).hint);
}

bool VornPrint::isEscPos(VornPaperSize paper)
{
    return factsOf(paper).escPos;
}

// The match is exact, including case: "A4" finds a4, while "a4" or an unknown code gives
// thermal80.
VornPaperSize VornPrint::paperFromCode(const QString &code)
{
    for (const PaperFacts &f : kPapers)
        if (code == QLatin1String(f.code))
            return f.paper;
    return VornPaperSize::thermal80;
}

VornPrinter VornPrinter::fromJson(const Json &map)
{
    // These four are checked but not copied into the printer. A "port" sent as text, for example,
    // throws and so rejects the entry.
    requireKind(map, "id", true);
    requireKind(map, "port", true);
    requireKind(map, "ip", false);
    requireKind(map, "message", false);
    VornPrinter p;
    const QString type = vjson::textOf(vjson::at(map, "type"));
    const QString form = vjson::textOf(vjson::at(map, "form"));
    // The type is tried before the form. "network" with form "laser" stays a network printer; a
    // type not named here with form "dot" goes to system printing, and without a known form it
    // counts as local.
    if (type == QLatin1String("yilianyun") || type == QLatin1String("feiyun"))
        p.channel = VornPrintChannel::cloud;
    else if (type == QLatin1String("network") || type == QLatin1String("wifi"))
        p.channel = VornPrintChannel::network;
    else if (form == QLatin1String("laser") || form == QLatin1String("dot"))
        p.channel = VornPrintChannel::browser;
    else
        p.channel = VornPrintChannel::local;
    const Json &name = vjson::at(map, "name");
    p.name = name.is_null() ? QStringLiteral("打印机") : vjson::textOf(name);
    const Json &paper = vjson::at(map, "paper");
    p.paper = VornPrint::paperFromCode(paper.is_null() ? QStringLiteral("80mm") : vjson::textOf(paper));
    p.isDefault = vjson::at(map, "is_default") == true;
    // The flags have opposite defaults: a missing "is_default" means no, while a missing
    // "is_active" means yes, so only an explicit false hides a printer.
    p.isActive = vjson::at(map, "is_active") != false;
    return p;
}

PrintApi::PrintApi(VornApiClient *api)
    : _api(api)
{
}

QCoro::Task<VornPrinterList> PrintApi::printers()
{
    const ApiResult answer = co_await _api->get(ApiPaths::systemPrinters);
    VornPrinterList out;
    if (!answer.ok()) {
        out.error = answer.error()->userMessage();
        co_return out;
    }
    const Json &payload = payloadOf(answer.data());
    // Accepts the list under "items" or bare, either inside "data" or at the top level.
    const Json &list = payload.is_object() ? vjson::at(payload, "items") : payload;
    // Any other shape yields an empty list without an error text, the same as having no printers.
    if (!list.is_array())
        co_return out;
    try {
        for (const Json &row : list) {
            if (!row.is_object())
                continue;
            // Parsed before the active check, so a malformed entry stops the listing even when
            // that printer is switched off. Rows that are not objects were merely skipped above.
            const VornPrinter p = VornPrinter::fromJson(row);
            if (p.isActive)
                out.printers << p;
        }
    } catch (const JsonFormatError &) {
        // A malformed entry ends the listing with a message instead of leaving it loading.
        out.printers.clear();
        out.error = QStringLiteral("打印机列表格式不对，请联系管理员检查打印机配置");
    }
    co_return out;
}

QCoro::Task<VornPrintResult> PrintApi::pushSaleReceipt(qint64 saleId)
{
    const QString path = ApiPaths::receiptPush(saleId);
    const ApiResult answer = co_await _api->post(path);
    VornPrintResult out;
    if (!answer.ok()) {
        out.message = answer.error()->userMessage();
        co_return out;
    }
    const Json &data = vjson::at(answer.data(), "data");
    // An answer without any object becomes an empty one, so the lookups below find nothing and the
    // result is a failure with the default text.
    const Json body = data.is_object() ? data : answer.data().is_object() ? answer.data() : Json::object();
    const Json &results = vjson::at(body, "results");
    if (results.is_array()) {
        for (const Json &r : results) {
            if (!r.is_object())
                continue;
            const Json &printer = vjson::at(r, "printer");
            const QString status = vjson::textOf(vjson::at(r, "status"));
            out.results << VornPrintResult::Line{
                vjson::at(r, "message").is_null() ? QString() : vjson::textOf(vjson::at(r, "message")),
                printer.is_null() ? QStringLiteral("打印机") : vjson::textOf(printer),
                status == QLatin1String("ok") || status == QLatin1String("success")};
        }
    }
    // The overall result comes from the server's own flag, not from the lines: each line may have
    // succeeded and the push still counts as failed if "ok" is missing.
    out.ok = vjson::at(body, "ok") == true;
    const Json &message = vjson::at(body, "message");
    // The server's message takes precedence on success and failure alike; the fixed texts fill in
    // only when it is absent.
    out.message = !message.is_null() ? vjson::textOf(message)
                  : out.ok           ? QStringLiteral("已推送")
                                     : QStringLiteral("推送失败");
    co_return out;
}

QCoro::Task<VornReceiptUrl> PrintApi::signedReceiptUrl(qint64 saleId, VornPaperSize paper)
{
    const QString path = ApiPaths::receiptUrl(saleId);
    const ApiQuery query = {{QStringLiteral("paper"), VornPrint::paperCode(paper)}};
    const ApiResult answer = co_await _api->get(path, query);
    VornReceiptUrl out;
    if (!answer.ok()) {
        out.error = answer.error()->userMessage();
        co_return out;
    }
    const Json &data = vjson::at(answer.data(), "data");
    const Json url = data.is_object() ? vjson::at(data, "url") : Json();
    // The type test must come first, since get<std::string>() throws on a value of another kind. A
    // missing, non-text or empty link ends in the same error text.
    if (!url.is_string() || url.get<std::string>().empty()) {
        out.error = QStringLiteral("未取到打印链接");
        co_return out;
    }
    out.url = vjson::textOf(url);
    co_return out;
}
