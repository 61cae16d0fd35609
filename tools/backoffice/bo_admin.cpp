// Fault injection for tests and demos; only from this machine.
#include "backoffice.h"
#include "backoffice_util.h"

using namespace bo;

// Adds and clears fault rules on the running HTTP server: a POST turns its JSON body into one
// FaultRule and hands it to _http, a DELETE takes rules away again. Both handlers test the
// loopback flag before they read anything else, so a remote caller gets 403 whatever it sent.
void Backoffice::_adminRoutes()
{
    _open("POST", QStringLiteral("/api/__admin/faults"), [this](const HttpRequest &r) {
        if (!r.fromLoopback)
            return message(403, QStringLiteral("仅限本机"));
        const Json body = bodyOf(r);
        FaultRule rule;
        rule.path = text(body, "path", QStringLiteral("path"), 256);
        // An absent count becomes 1, and the int cast drops a fraction, so 2.9 is stored as 2.
        rule.remaining = int(std::min(amount(body, "count", QStringLiteral("count"), 1, 1e6), 1e6));
        rule.status = int(amount(body, "status", QStringLiteral("status"), 0, 599));
        rule.waitMs = int(amount(body, "wait_ms", QStringLiteral("wait_ms"), 0, 600'000));
        rule.drop = flag(body, "drop", QStringLiteral("drop"));
        rule.dropAfter = flag(body, "drop_after", QStringLiteral("drop_after"));
        if (rule.path.isEmpty())
            return fieldErrors({{QStringLiteral("path"), QStringLiteral("缺少 path")}});
        _http.addFault(rule);
        return jsonResponse(200, ok(Json::object()));
    });
    // Without a path every rule goes; with ?path= only that route's.
    _open("DELETE", QStringLiteral("/api/__admin/faults"), [this](const HttpRequest &r) {
        if (!r.fromLoopback)
            return message(403, QStringLiteral("仅限本机"));
        const QString path = r.queryValue(QStringLiteral("path"));
        if (path.isEmpty())
            _http.clearFaults();
        else
            _http.clearFaults(path);
        return jsonResponse(200, ok(Json::object()));
    });
}
