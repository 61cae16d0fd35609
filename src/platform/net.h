#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// The till's network: HTTP to the back office, pictures, raw TCP to a receipt printer. Qt Network
// and everything it maps (Kerberos, proxy support) live in a module of their own, loaded on the
// first request, so the login screen is up before any of it is loaded.

struct OutgoingRequest {
    enum class Verb { get, post, put, del };
    Verb verb = Verb::get;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds timeout{30000};
    // An answer larger than this is cut off; 0 for no limit.
    qint64 maxBodyBytes = 0;
    // The request moves money: it leaves the till once per send(), whatever the connection does.
    // Other requests may go a second time, on a fresh connection, when a kept-alive one turns out
    // to have been closed before any byte of the answer came.
    bool sendOnce = false;
};

struct HttpAnswer {
    enum class Failure {
        none,
        timedOut,
        tooLarge,
        // No connection, or it broke (refused, reset, host unknown, proxy): another try may succeed.
        connection,
        // Anything else without an HTTP status (TLS, bad address, aborted, module missing).
        other,
    };
    Failure failure = Failure::none;
    QString errorString;
    // The HTTP status; answers with a failure have none (0). Redirects are never followed: a 3xx
    // is an answer like any other.
    int status = 0;
    QString contentType;
    QByteArray body;
};

// Sends HTTP requests. Every send() ends in exactly one answer; none throws. Redirects are never
// followed.
class HttpTransport : public QObject {
public:
    using QObject::QObject;
    virtual QCoro::Task<HttpAnswer> send(OutgoingRequest request) = 0;
    // Ends every request in flight now; each answers Failure::other.
    virtual void abortAll() = 0;
};

// Fetches pictures by GET: a disk cache that the server's cache headers govern, safe redirects
// only, a size and a time limit. done runs once, later, on this thread: the body, or the error.
class PictureFetcher : public QObject {
public:
    using QObject::QObject;
    using Done = std::function<void(QByteArray body, QString error)>;
    virtual void fetch(const QUrl &url, qint64 maxBytes, std::chrono::milliseconds transferLimit, Done done) = 0;
};

// What the network module's backend does.
class VornNetBackend {
public:
    virtual ~VornNetBackend() = default;
    virtual HttpTransport *createTransport(QObject *parent) = 0;
    virtual PictureFetcher *createPictureFetcher(const QString &cacheDir, QObject *parent) = 0;
    // Connects (bounded), writes everything, closes. Nothing on success, else the message to show.
    virtual QCoro::Task<std::optional<QString>> sendRaw(QString host, quint16 port, QByteArray bytes,
                                                        std::chrono::milliseconds connectLimit,
                                                        std::chrono::milliseconds stallLimit) = 0;
};

// What the network module exports. Its plug-in id carries the version of this interface and of
// the types it hands out: raise it with any change to them, so that a module built before is refused.
class VornNetModule {
public:
    virtual ~VornNetModule() = default;
    // The module's one backend, for the rest of the run.
    virtual VornNetBackend *backend() = 0;
};
#define VornNetModule_iid "com.quorvel.pos.NetBackend/1"
Q_DECLARE_INTERFACE(VornNetModule, VornNetModule_iid)

namespace VornNet {

// The module's backend, loaded on the first call; null (with the reason) when it cannot be loaded.
VornNetBackend *backend(QString *why = nullptr);

// The module's transport, or one whose every request fails with the reason it could not be loaded.
HttpTransport *createTransport(QObject *parent);
// Likewise for pictures.
PictureFetcher *createPictureFetcher(const QString &cacheDir, QObject *parent);

} // namespace VornNet
