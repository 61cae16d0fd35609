// The back office's HTTP layer against clients that misbehave: raw sockets, real listeners, time
// moved by hand.
#include "backoffice.h"
#include "core/util/clock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

struct Answer {
    int status = 0;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
};

// A client that writes whatever bytes a test gives it and reads answers off the wire.
class RawClient {
public:
    // connectToHost() only starts the connection; connected() or send() waits for it.
    explicit RawClient(quint16 port) { _socket.connectToHost(QStringLiteral("127.0.0.1"), port); }

    bool connected()
    {
        return QTest::qWaitFor([this] { return _socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    bool closed()
    {
        return QTest::qWaitFor([this] { return _socket.state() == QAbstractSocket::UnconnectedState; }, 5000);
    }
    bool isOpen() const { return _socket.state() == QAbstractSocket::ConnectedState; }
    // Waits up to five seconds for the connection, then queues the bytes, which leave as the event
    // loop runs. If the connection never comes up, nothing is sent and a later read() returns
    // nothing.
    void send(const QByteArray &bytes)
    {
        if (!connected())
            return;
        _socket.write(bytes);
    }
    void abort() { _socket.abort(); }

    // The next answer, or nothing when none comes (the connection closed, or five seconds passed).
    std::optional<Answer> read()
    {
        // Woken by each event rather than polling, so a long run of answers reads quickly.
        QDeadlineTimer deadline(5000);
        // Each round drains the socket and tries to parse before looking at the state or the
        // deadline. That order returns an answer even when the server closed the connection right
        // after sending it, as the refusal tests need.
        for (;;) {
            _buffer += _socket.readAll();
            if (std::optional<Answer> answer = _take())
                return answer;
            if (_socket.state() == QAbstractSocket::UnconnectedState || deadline.hasExpired())
                return std::nullopt;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
    }

private:
    // Cuts one complete answer off the front of _buffer. Until the whole body has arrived the
    // buffer is left untouched, so read() can try again; bytes of a following answer stay for the
    // next call. A 40-byte head with Content-Length 5 needs 40 + 4 + 5 = 49 bytes, the 4 being the
    // separator.
    std::optional<Answer> _take()
    {
        const qsizetype end = _buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        Answer a;
        const QList<QByteArray> lines = _buffer.left(end).split('\n');
        a.status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                a.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing Content-Length reads as 0: the answer then has an empty body and ends at the
        // blank line.
        const qsizetype length = a.headers.value("content-length").toLongLong();
        if (_buffer.size() < end + 4 + length)
            return std::nullopt;
        a.body = _buffer.mid(end + 4, length);
        _buffer.remove(0, end + 4 + length);
        return a;
    }

    QTcpSocket _socket;
    QByteArray _buffer;
};

// extra must be whole header lines, each ending in CRLF; the CRLF added after it is the blank line
// that ends the head.
QByteArray get(const QByteArray &path, const QByteArray &extra = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

QByteArray post(const QByteArray &path, const QByteArray &body, const QByteArray &extra = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
}

const QByteArray kLogin = R"({"account":"cashier","password":"demo1234"})";

} // namespace

// Runs each test against its own Backoffice on a loopback port. init() makes a fresh folder, a
// clock that a test advances, and a server with default limits; a test that needs other limits
// calls _start() again. Timeouts are tested without waiting them out, while socket traffic still
// runs in real time.
class TestBackofficeHttp final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void keepAliveAnswersSeveral();
    void longPipelineIsAnsweredInOrder();
    void ambiguousRequestsAreRefused_data();
    void ambiguousRequestsAreRefused();
    void silentConnectionsTimeOut_data();
    void silentConnectionsTimeOut();
    void capEvictsIdleConnections();
    void unfinishedBodiesAreBounded();
    void callerGoneBeforeTheAnswer();

private:
    void _start(const HttpLimits &limits);
    QByteArray _token();

    QTemporaryDir _template; // one seeded database, copied for each test
    // Declared so that destruction runs server, clock, folder, the same order as cleanup(): the
    // server is given a bare pointer to the clock and has its database in the folder.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<VornManualClock> _clock;
    std::unique_ptr<Backoffice> _office;
};

// Opening a Backoffice on the empty template folder creates the seeded backoffice.db once;
// _start() copies it for each test. The local object is destroyed before the first copy is made.
void TestBackofficeHttp::initTestCase()
{
    Backoffice::Options options;
    options.dataDir = _template.path();
    options.seedFile = QStringLiteral(VORN_SEED_FILE);
    Backoffice seeded(options);
    QString error;
    QVERIFY2(seeded.open(&error), qPrintable(error));
}

void TestBackofficeHttp::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    _clock = std::make_unique<VornManualClock>(QDateTime::currentMSecsSinceEpoch());
    _start(HttpLimits{});
}

void TestBackofficeHttp::cleanup()
{
    _office.reset();
    _clock.reset();
    _dir.reset();
}

// Replaces the running server, destroying the old one before the new one opens the same database.
// A second call within a test keeps folder, data and clock, but the port may change, so clients
// must ask port() again.
void TestBackofficeHttp::_start(const HttpLimits &limits)
{
    _office.reset();
    Backoffice::Options options;
    options.dataDir = _dir->filePath(QStringLiteral("office"));
    const QString db = QDir(options.dataDir).filePath(QStringLiteral("backoffice.db"));
    if (!QFile::exists(db)) {
        QDir().mkpath(options.dataDir);
        QVERIFY(QFile::copy(_template.filePath(QStringLiteral("backoffice.db")), db));
    }
    options.seedFile = QStringLiteral(VORN_SEED_FILE);
    options.clock = _clock.get();
    options.limits = limits;
    _office = std::make_unique<Backoffice>(options);
    QString error;
    QVERIFY2(_office->open(&error), qPrintable(error));
    QVERIFY(_office->listen(QStringLiteral("127.0.0.1"), 0));
}

QByteArray TestBackofficeHttp::_token()
{
    RawClient client(_office->port());
    client.send(post("/api/login", kLogin));
    const std::optional<Answer> answer = client.read();
    return answer ? vjson::textOf(vjson::parse(answer->body)["token"]).toLatin1() : QByteArray();
}

void TestBackofficeHttp::keepAliveAnswersSeveral()
{
    RawClient client(_office->port());
    client.send(get("/api/categories"));
    std::optional<Answer> first = client.read();
    QVERIFY(first);
    QCOMPARE(first->status, 401);
    QCOMPARE(first->headers.value("connection"), QByteArray("keep-alive"));
    client.send(post("/api/login", kLogin));
    const std::optional<Answer> login = client.read();
    QVERIFY(login);
    QCOMPARE(login->status, 200);
    const QByteArray token = vjson::textOf(vjson::parse(login->body)["token"]).toLatin1();
    QVERIFY(!token.isEmpty());

    // Two requests sent at once are answered in order on the same connection.
    client.send(get("/api/categories", "Authorization: Bearer " + token + "\r\n") + get("/api/nowhere"));
    const std::optional<Answer> a = client.read();
    const std::optional<Answer> b = client.read();
    QVERIFY(a && b);
    QCOMPARE(a->status, 200);
    // The second request carries no token and still gets 404, not 401: an unknown path is reported
    // as such without a login.
    QCOMPARE(b->status, 404);
    QVERIFY(client.isOpen());

    // Asked to close, the server answers and closes.
    client.send(get("/api/categories", "Connection: close\r\n"));
    const std::optional<Answer> last = client.read();
    QVERIFY(last);
    QCOMPARE(last->headers.value("connection"), QByteArray("close"));
    QVERIFY(client.closed());
}

// Even requests expect 401 and odd ones 404, so an answer lost, doubled or swapped with its
// neighbour shows as a wrong status at that index.
void TestBackofficeHttp::longPipelineIsAnsweredInOrder()
{
    RawClient client(_office->port());
    QByteArray burst;
    for (int i = 0; i < 2000; ++i)
        burst += get(i % 2 ? "/api/nowhere" : "/api/categories");
    client.send(burst);
    for (int i = 0; i < 2000; ++i) {
        const std::optional<Answer> answer = client.read();
        QVERIFY2(answer, qPrintable(QString::number(i)));
        QCOMPARE(answer->status, i % 2 ? 404 : 401);
    }
    QVERIFY(client.isOpen());
}

// Each row pairs a request with the status it must get. Two equal lengths are refused just as two
// different ones are, and 1e3 must not pass as 1 or 1000.
void TestBackofficeHttp::ambiguousRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::newRow("two lengths") << QByteArray("POST /api/login HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: "
                                               "40\r\n\r\n{}")
                                 << 400;
    QTest::newRow("two equal lengths")
        << QByteArray("POST /api/login HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}") << 400;
    QTest::newRow("chunked") << QByteArray("POST /api/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0"
                                           "\r\n\r\n")
                             << 400;
    QTest::newRow("negative length") << QByteArray("POST /api/login HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 400;
    QTest::newRow("length not a number") << QByteArray("POST /api/login HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n")
                                         << 400;
    QTest::newRow("too large") << QByteArray("POST /api/login HTTP/1.1\r\nContent-Length: 9000000\r\n\r\n") << 413;
    // This head never reaches its blank line, so the 431 has to come from its size alone.
    QTest::newRow("head too large") << "GET /api/categories HTTP/1.1\r\nX-Pad: " + QByteArray(20000, 'a') << 431;
    QTest::newRow("not http") << QByteArray("HELLO\r\n\r\n") << 400;
}

// Each refusal must also close the connection: without a sure length, the server cannot tell where
// a next request would start.
void TestBackofficeHttp::ambiguousRequestsAreRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    RawClient client(_office->port());
    client.send(request);
    const std::optional<Answer> answer = client.read();
    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    QVERIFY(client.closed());
    // And the server goes on answering others.
    RawClient next(_office->port());
    next.send(post("/api/login", kLogin));
    QCOMPARE(next.read()->status, 200);
}

// The limits come from a default HttpLimits, as init() uses for the server. Each row stops the
// client at a different stage, and the stage decides which timeout applies.
void TestBackofficeHttp::silentConnectionsTimeOut_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("limitMs");
    const HttpLimits limits;
    QTest::newRow("nothing sent") << QByteArray() << int(limits.headerTimeoutMs);
    QTest::newRow("half a head") << QByteArray("GET /api/categories HTTP/1.1\r\nHost:") << int(limits.headerTimeoutMs);
    QTest::newRow("half a body") << QByteArray("POST /api/login HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"a\"")
                                 << int(limits.bodyTimeoutMs);
    QTest::newRow("kept alive, idle") << get("/api/nowhere") << int(limits.idleTimeoutMs);
}

void TestBackofficeHttp::silentConnectionsTimeOut()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, limitMs);
    RawClient client(_office->port());
    QVERIFY(client.connected());
    // connected() speaks only for the client's side. The server must have taken the connection up
    // before the clock moves, or its time would start too late.
    QTRY_COMPARE(_office->http().connectionCount(), 1);
    if (!sent.isEmpty())
        client.send(sent);
    // The server must also have reached the stage under test. A complete request is answered
    // first, so that idle time begins; otherwise the partial bytes must be buffered, which holds
    // at once when nothing was sent.
    if (sent.endsWith("\r\n\r\n"))
        QVERIFY(client.read());
    else
        QTRY_VERIFY(_office->http().bufferedBytes() >= sent.size());
    // Checks both sides of the limit: for a limit of 10,000 ms the clock first moves 9,500 with
    // the connection still open, then to 10,500, where it must close.
    _clock->advance(std::chrono::milliseconds(limitMs - 500));
    QCoreApplication::processEvents();
    QCOMPARE(_office->http().connectionCount(), 1);
    QVERIFY(client.isOpen());
    _clock->advance(1000ms);
    QVERIFY(client.closed());
    QCOMPARE(_office->http().connectionCount(), 0);
}

void TestBackofficeHttp::capEvictsIdleConnections()
{
    HttpLimits limits;
    limits.maxConnections = 16;
    _start(limits);
    // Many connections that never send a thing, the oldest first.
    std::vector<std::unique_ptr<RawClient>> idle;
    // The count climbs to 16 and stays there while 32 more clients arrive, each pushing out
    // another connection. Ten milliseconds between arrivals give each one a distinct age, so which
    // is the oldest is not left to chance.
    for (int i = 0; i < 48; ++i) {
        idle.push_back(std::make_unique<RawClient>(_office->port()));
        QVERIFY(idle.back()->connected());
        QTRY_COMPARE(_office->http().connectionCount(), std::min(i + 1, 16));
        _clock->advance(10ms);
    }
    QVERIFY(idle.front()->closed());
    QVERIFY(idle.back()->isOpen());
    // A real client still gets its answer.
    RawClient client(_office->port());
    client.send(post("/api/login", kLogin));
    const std::optional<Answer> answer = client.read();
    QVERIFY(answer);
    QCOMPARE(answer->status, 200);
    QVERIFY(_office->http().connectionCount() <= 16);
}

void TestBackofficeHttp::unfinishedBodiesAreBounded()
{
    HttpLimits limits;
    limits.maxBodyBytes = 200'000;
    limits.maxBufferedBytes = 300'000;
    _start(limits);
    RawClient slow(_office->port());
    slow.send("POST /api/login HTTP/1.1\r\nContent-Length: 180000\r\n\r\n" + QByteArray(1000, ' '));
    // Only 1,000 body bytes were sent, yet 180,000 are counted: the declared length is charged
    // once the head is read.
    QTRY_VERIFY(_office->http().bufferedBytes() >= 180'000);
    // A second large body would go past the bound: refused before a byte of it is kept.
    RawClient second(_office->port());
    second.send("POST /api/login HTTP/1.1\r\nContent-Length: 180000\r\n\r\n");
    const std::optional<Answer> refused = second.read();
    QVERIFY(refused);
    // 180,000 is under the 200,000 allowed for one body, so this is not a 413; the two together,
    // 360,000, would pass the shared bound of 300,000.
    QCOMPARE(refused->status, 503);
    QVERIFY(_office->http().bufferedBytes() <= limits.maxBufferedBytes);
    // Small requests still pass, and the slow body is answered once it is complete.
    RawClient small(_office->port());
    small.send(post("/api/login", kLogin));
    QCOMPARE(small.read()->status, 200);
    // 1,000 + 179,000 completes the declared 180,000. The body is nothing but spaces, so the full
    // request ends in a 422.
    slow.send(QByteArray(179'000, ' '));
    const std::optional<Answer> done = slow.read();
    QVERIFY(done);
    QCOMPARE(done->status, 422);
}

void TestBackofficeHttp::callerGoneBeforeTheAnswer()
{
    const QByteArray token = _token();
    QVERIFY(!token.isEmpty());
    const QByteArray auth = "Authorization: Bearer " + token + "\r\n";
    _office->http().addFault(FaultRule{QStringLiteral("/api/categories"), 2, 0, 100, false, false});
    // Callers that hang up while their answer is held back, or while a receipt is pushed.
    RawClient gone(_office->port());
    gone.send(get("/api/categories", auth));
    RawClient pushGone(_office->port());
    pushGone.send(post("/api/pos/receipt/push/1", "{}", auth));
    // Both callers must be accepted before they hang up. The comparison is >= because the
    // connection _token() used may still be counted.
    QTRY_VERIFY(_office->http().connectionCount() >= 2);
    gone.abort();
    pushGone.abort();
    QTRY_COMPARE(_office->http().connectionCount(), 0);
    // The second held-back request is answered after the first one's time has passed.
    RawClient next(_office->port());
    next.send(get("/api/categories", auth));
    const std::optional<Answer> answer = next.read();
    QVERIFY(answer);
    QCOMPARE(answer->status, 200);
}

QTEST_GUILESS_MAIN(TestBackofficeHttp)
#include "tst_backoffice_http.moc"
