#pragma once

#include "platform/net.h"

#include <QHash>
#include <QList>
#include <QSet>

class QAbstractSocket;

namespace vornnet {

class Exchange;

// HTTP/1.1 to the back office on the till's own thread, over kept-alive connections.
//
// Written for what the till needs and no more: it never follows a redirect (a 3xx is an answer
// like any other), never sends a request again by itself once its first byte may have reached the
// server, stops reading an answer past the caller's size limit, and bounds every exchange, connect
// included, by the caller's time limit. A request with no byte answered on a kept-alive
// connection the server had dropped is sent again on a fresh one, unless it is marked sendOnce.
class ConnectionTransport final : public HttpTransport {
public:
    explicit ConnectionTransport(QObject *parent);
    ~ConnectionTransport() override;

    QCoro::Task<HttpAnswer> send(OutgoingRequest request) override;
    void abortAll() override;

    // Idle connections kept per server; more are closed once their answer is read.
    static constexpr int kIdlePerOrigin = 4;

private:
    QAbstractSocket *_takeIdle(const QString &origin);
    void _putBack(QAbstractSocket *socket, const QString &origin, bool reusable);
    void _forget(QAbstractSocket *socket);

    QHash<QString, QList<QAbstractSocket *>> _idle;
    QSet<Exchange *> _inFlight;
};

} // namespace vornnet
