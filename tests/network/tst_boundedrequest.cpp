/*
 * Tests BoundedRequest against a local FakeService. Each case gives the service a canned reply for
 * a verb and path, builds a request against the service's base URL, constructs a BoundedRequest
 * with Limits (and sometimes Texts), blocks in wait(), and checks the Result's outcome, status,
 * body, answered() and failure text. Most test slots read their rows from a matching _data table
 * through QTest columns. Some cases also check elapsed time, how often finished is emitted, and
 * what the service recorded as received. SecureTransport::isSecureAddress is checked on its own,
 * without any request.
 */
#include "network/BoundedRequest.h"

#include "network/SecureTransport.h"
#include "support/FakeService.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Outcome = BoundedRequest::Outcome;

// Sets only the cap, the idle time-out and the overall deadline; every other Limits field keeps
// its default. The generous defaults of 20 s idle and 60 s overall let most rows exercise the cap
// alone.
BoundedRequest::Limits limits(qint64 cap, int idleMs = 20000, int deadlineMs = 60000)
{
    BoundedRequest::Limits l;
    l.maxBodyBytes = cap;
    l.idleTimeoutMs = idleMs;
    l.deadlineMs = deadlineMs;
    return l;
}

// An answer without a length: the body ends when the connection closes.
QByteArray unsizedAnswer(const QByteArray& body)
{
    // With Connection: close and no Content-Length, the end of the body is known only when the
    // connection closes. The cap therefore has to be enforced as bytes arrive rather than from a
    // header.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// These declarations let Outcome, Limits and Reply be used as QTest::addColumn and QFETCH types;
// without them those templates do not compile for these types.
Q_DECLARE_METATYPE(BoundedRequest::Outcome)
Q_DECLARE_METATYPE(BoundedRequest::Limits)
Q_DECLARE_METATYPE(FakeService::Reply)

class TestBoundedRequest : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void idleRuleAroundTheBody_data();
    void idleRuleAroundTheBody();
    void steadyReaderAnswered_data();
    void steadyReaderAnswered();
    void abortWhileWaiting();
    void secureAddresses_data();
    void secureAddresses();
    void insecureAddressRefused();
    void noRedirectToAnotherOrigin();
    void failureInTheCallersWords_data();
    void failureInTheCallersWords();
    void serviceWordsExcerpted_data();
    void serviceWordsExcerpted();
};

// Every row posts the same body to /api/test, so rows differ only in the reply and the limits. The
// answered column is the expected answered(), kept separate from the outcome because a Finished
// call is not necessarily answered.
void TestBoundedRequest::outcomes_data()
{
    QTest::addColumn<FakeService::Reply>("reply");
    QTest::addColumn<BoundedRequest::Limits>("limits");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("answered");

    FakeService::Reply json;
    json.body = R"({"ok":true})";
    QTest::newRow("answered") << json << limits(1000) << Outcome::Finished << 200 << json.body << true;

    FakeService::Reply error;
    error.status = 500;
    error.body = "guasto";
    // A 500 reply still ends Finished with its status and body kept, but answered() must be false,
    // so answered() depends on more than completion.
    QTest::newRow("HTTP error, body kept") << error << limits(1000) << Outcome::Finished << 500 << error.body
                                           << false;

    FakeService::Reply exact;
    exact.body = QByteArray(1000, 'x');
    // A body of exactly 1000 bytes against a cap of 1000 must finish, so the cap is inclusive.
    QTest::newRow("exactly the cap") << exact << limits(1000) << Outcome::Finished << 200 << exact.body << true;
    // Announced longer than the cap: refused at once, nothing kept.
    FakeService::Reply announced;
    announced.body = QByteArray(1001, 'x');
    QTest::newRow("announced over the cap") << announced << limits(1000) << Outcome::TooLarge << 200 << QByteArray()
                                            << false;
    // The real driver-file cap, announced by a length the service never sends.
    FakeService::Reply huge;
    // 67108865 is one more than qint64(64) << 20 = 67108864, and only four body bytes follow. The
    // refusal must therefore come from the announced length before any body arrives.
    huge.raw = "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\nECUD";
    QTest::newRow("64 MiB + 1 announced") << huge << limits(qint64(64) << 20) << Outcome::TooLarge << 200
                                          << QByteArray() << false;
    // No length: the cap holds while the body is read.
    FakeService::Reply unsized;
    unsized.raw = unsizedAnswer(QByteArray(200000, 'y'));
    // 200000 bytes against a cap of 1000 must yield TooLarge with an empty body, so no partial
    // body is handed back.
    QTest::newRow("read over the cap") << unsized << limits(1000) << Outcome::TooLarge << 200 << QByteArray()
                                       << false;
    FakeService::Reply unsizedExact;
    unsizedExact.raw = unsizedAnswer(QByteArray(1000, 'y'));
    QTest::newRow("read up to the cap") << unsizedExact << limits(1000) << Outcome::Finished << 200
                                        << QByteArray(1000, 'y') << true;

    // The body has gone and no answer comes: the deadline ends the call,
    // whatever the idle time-out (see idleRuleAroundTheBody).
    FakeService::Reply stalled;
    stalled.stall = true;
    // A 200 ms deadline is far below the 20000 ms idle time-out, so only the deadline can end this
    // row. Status 0 shows that no headers arrived.
    QTest::newRow("no answer: overall deadline") << stalled << limits(1000, 20000, 200)
                                                 << Outcome::DeadlineExceeded << 0 << QByteArray() << false;
}

// Each row must end TimedOut, and allowanceMs is a lower bound on the elapsed time. The test sets
// no upper bound.
void TestBoundedRequest::idleRuleAroundTheBody_data()
{
    // The idle time-out holds while nothing is sent or received; after a
    // body, once what of it may still be in the system's buffers has had time
    // to go at the steady rate (here 1 MiB/s instead of 16 KB/s).
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<bool>("answerStarts"); // the headers of the answer come, then nothing
    QTest::addColumn<int>("allowanceMs");   // how long the silence lasts at least beyond the idle time
    // GET with an empty body and no answer: the idle time-out applies from the start, with no
    // extra allowance.
    QTest::newRow("GET, no answer: idle time-out") << QByteArray("GET") << 0 << false << 0;
    // The map search's identification: nothing of it can be on its way for long.
    QTest::newRow("POST of a small body, no answer: idle time-out") << QByteArray("POST") << 122 << false << 0;
    // The headers arrive, and then the body stops short (see the reply built in the test). The
    // idle rule must also cover silence in the middle of the answer.
    QTest::newRow("POST, answer stalls: idle time-out") << QByteArray("POST") << 122 << true << 0;
    // 2 MiB at the 1 MiB/s steadyReadRate set in the test gives about 2 s for the buffered
    // remainder to go, hence the 2000 ms allowance.
    QTest::newRow("POST of a large body, no answer: idle time-out once its remainder had time to go")
        << QByteArray("POST") << 2 * 1024 * 1024 << false << 2000;
}

// The limits are a cap of 1000, 300 ms idle and a 3000 ms deadline. The deadline lies beyond the
// largest 2000 ms allowance, so a TimedOut outcome shows the idle rule fired and not the deadline,
// which would give DeadlineExceeded.
void TestBoundedRequest::idleRuleAroundTheBody()
{
    QFETCH(QByteArray, verb);
    QFETCH(int, bodyBytes);
    QFETCH(bool, answerStarts);
    QFETCH(int, allowanceMs);
    FakeService service;
    FakeService::Reply reply;
    if (answerStarts) {
        // Content-Length announces 100 bytes, but only 3 are sent and the connection stays open.
        // The only thing that can end the call is silence.
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"; // and nothing more
        reply.keepOpen = true;
    } else
        reply.stall = true;
    service.setReply(verb, QStringLiteral("/api/test"), reply);
    QNetworkAccessManager network;
    QNetworkRequest request(service.baseUrl().resolved(QUrl(QStringLiteral("/api/test"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    BoundedRequest::Limits limits = ::limits(1000, 300, 3000);
    limits.steadyReadRate = 1024 * 1024;
    QElapsedTimer timer;
    timer.start();
    // The body is bodyBytes copies of '{'. With zero bytes, the GET row sends no body.
    BoundedRequest call(network, request, verb, QByteArray(bodyBytes, '{'), limits);
    const BoundedRequest::Result result = call.wait();
    QCOMPARE(result.outcome, Outcome::TimedOut);
    QVERIFY2(timer.elapsed() >= allowanceMs, qPrintable(QString::number(timer.elapsed())));
}

// Both rows expect the call to be answered even though their idle time or deadline, on its own,
// would end it before the service has read the whole body.
void TestBoundedRequest::steadyReaderAnswered_data()
{
    // A service that reads a large body at a steady pace (1 MiB/s, twice the
    // rate the call waits for) while the system's own buffers take megabytes
    // of it at once: the call learns of its upload only when those buffers
    // have drained by about a third, and hands over the last byte long before
    // the service has read it.
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("deadlineMs");
    // 6 MiB with a 400 ms idle time-out: the upload reports come further apart than 400 ms, so the
    // steady read allowance has to keep the call alive.
    QTest::newRow("reports of the upload further apart than the idle time") << 6 * 1024 * 1024 << 400 << 20000;
    // 3 MiB with a 500 ms deadline: at about 1 MiB/s the service needs roughly 3 s to read the
    // body, yet an answer is still expected.
    QTest::newRow("the body read after the deadline") << 3 * 1024 * 1024 << 20000 << 500;
}

void TestBoundedRequest::steadyReaderAnswered()
{
    QFETCH(int, bodyBytes);
    QFETCH(int, idleMs);
    QFETCH(int, deadlineMs);
    FakeService service;
    service.replyJson("POST", QStringLiteral("/api/test"), QJsonObject{{"ok", true}});
    // The throttle reads 52 KiB every 50 ms, that is 52 × 1024 × 20 = 1064960 bytes/s, about 1
    // MiB/s. This is twice the 512 KiB/s steadyReadRate below.
    service.throttleUploads(52 * 1024, 50, false);
    QNetworkAccessManager network;
    QNetworkRequest request(service.baseUrl().resolved(QUrl(QStringLiteral("/api/test"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    BoundedRequest::Limits limits = ::limits(1000, idleMs, deadlineMs);
    limits.steadyReadRate = 512 * 1024;
    QByteArray body(bodyBytes, Qt::Uninitialized);
    // Fills the body with i*7 % 251, a varying pattern that repeats every 251 bytes. A lost or
    // reordered chunk then shows in the comparison against what the service received.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 % 251);
    BoundedRequest call(network, request, "POST", body, limits);
    const BoundedRequest::Result result = call.wait();
    // On failure, the message carries the Result's failure text.
    QVERIFY2(result.answered(), qPrintable(result.failure));
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(service.requests.first().body, body);
}

// Beyond the outcome, every row must emit finished exactly once and report isFinished. The service
// must receive exactly one request, with the posted body and Content-Type intact, even when the
// call ends TooLarge or past the deadline.
void TestBoundedRequest::outcomes()
{
    QFETCH(FakeService::Reply, reply);
    QFETCH(BoundedRequest::Limits, limits);
    QFETCH(Outcome, outcome);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, answered);
    FakeService service;
    service.setReply("POST", QStringLiteral("/api/test"), reply);
    QNetworkAccessManager network;
    QNetworkRequest request(service.baseUrl().resolved(QUrl(QStringLiteral("/api/test"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    BoundedRequest call(network, request, "POST", R"({"q":1})", limits);
    QSignalSpy finished(&call, &BoundedRequest::finished);
    const BoundedRequest::Result result = call.wait();
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, body);
    QCOMPARE(result.answered(), answered);
    QCOMPARE(finished.size(), 1);
    QVERIFY(call.isFinished());
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(service.requests[0].body, QByteArray(R"({"q":1})"));
    QCOMPARE(service.requests[0].header("Content-Type"), QByteArray("application/json"));
}

// The abort is queued with a zero-delay timer from the service's request callback. It therefore
// runs inside wait()'s event loop only after the request has reached the service.
void TestBoundedRequest::abortWhileWaiting()
{
    FakeService service;
    service.stall("POST", QStringLiteral("/api/test"));
    QNetworkAccessManager network;
    QNetworkRequest request(service.baseUrl().resolved(QUrl(QStringLiteral("/api/test"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    BoundedRequest call(network, request, "POST", "{}", limits(1000));
    service.requestReceived = [&call](const FakeService::Request&) {
        QTimer::singleShot(0, &call, &BoundedRequest::abort);
    };
    QSignalSpy finished(&call, &BoundedRequest::finished);
    QCOMPARE(call.wait().outcome, Outcome::Aborted);
    QCOMPARE(finished.size(), 1);
    // A second abort after the call has finished must neither emit finished again nor change the
    // stored result.
    call.abort(); // nothing more happens
    QCOMPARE(finished.size(), 1);
    QCOMPARE(call.result().outcome, Outcome::Aborted);
}

void TestBoundedRequest::secureAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("secure");
    QTest::newRow("https") << "https://service.example/api/x" << true;
    QTest::newRow("http to loopback") << "http://127.0.0.1:8080/api/x" << true;
    QTest::newRow("http to localhost") << "http://localhost/api/x" << true;
    QTest::newRow("http elsewhere") << "http://service.example/api/x" << false;
    QTest::newRow("other scheme") << "ftp://service.example/x" << false;
    QTest::newRow("relative") << "/api/x" << false;
    QTest::newRow("empty") << "" << false;
}

void TestBoundedRequest::secureAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, secure);
    QCOMPARE(SecureTransport::isSecureAddress(QUrl(url)), secure);
}

// The address uses plain HTTP to a host that is not this machine. The call must end Refused with
// status 0, and the request never reaches the network.
void TestBoundedRequest::insecureAddressRefused()
{
    QNetworkAccessManager network;
    // Plain HTTP elsewhere than this machine: nothing leaves the program.
    BoundedRequest call(network, QNetworkRequest(QUrl(QStringLiteral("http://service.invalid/api/x"))), "POST",
                        R"({"customer_code":"C-1"})", limits(1000));
    QSignalSpy finished(&call, &BoundedRequest::finished);
    // The refusal may already be settled when the constructor returns, so this accepts either
    // state.
    QVERIFY(!call.isFinished() || call.result().outcome == Outcome::Refused);
    const BoundedRequest::Result result = call.wait();
    QCOMPARE(result.outcome, Outcome::Refused);
    QCOMPARE(result.status, 0);
    QVERIFY(!result.answered());
    // The spy is attached after construction and still sees one emission. The refusal's finished
    // signal must therefore not be emitted inside the constructor.
    QCOMPARE(finished.size(), 1);
}

// The 307 points at the same port with the host changed to localhost. The call must not be
// answered, and /api/other must receive nothing.
void TestBoundedRequest::noRedirectToAnotherOrigin()
{
    FakeService service;
    QUrl elsewhere = service.baseUrl();
    elsewhere.setHost(QStringLiteral("localhost")); // same machine, another origin
    elsewhere.setPath(QStringLiteral("/api/other"));
    service.redirect("POST", QStringLiteral("/api/test"), elsewhere, 307);
    service.replyJson("POST", QStringLiteral("/api/other"), QJsonObject{{"ok", true}});
    QNetworkAccessManager network;
    QNetworkRequest request(service.baseUrl().resolved(QUrl(QStringLiteral("/api/test"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    BoundedRequest call(network, request, "POST", "{}", limits(1000));
    const BoundedRequest::Result result = call.wait();
    QVERIFY(!result.answered());
    QCOMPARE(service.requestsTo(QStringLiteral("/api/other")).size(), 0);
}

// Each row checks the outcome and whether the failure text contains the expected words. The words
// come from the Texts templates set in the test or, for the HTTP error, from the transport.
void TestBoundedRequest::failureInTheCallersWords_data()
{
    QTest::addColumn<FakeService::Reply>("reply");
    QTest::addColumn<QString>("address"); // where the call goes: a path of the service, or a whole address
    QTest::addColumn<int>("redirects");   // BoundedRequest::Redirects
    QTest::addColumn<Outcome>("outcome");
    // LOCALHOST is replaced at run time because the service's port is known only then.
    QTest::addColumn<QString>("failure"); // LOCALHOST: the service's address by the name "localhost"
    QTest::addColumn<qint64>("cap");

    // The Redirects policy travels through the table as an int and is cast back in the test.
    const int secure = int(BoundedRequest::Redirects::Secure);
    const int sameOrigin = int(BoundedRequest::Redirects::SameOrigin);
    FakeService::Reply whole;
    whole.body = "{}";
    // An empty expected failure means answered() must be true and the failure must be empty.
    QTest::newRow("answered") << whole << "/api/test" << sameOrigin << Outcome::Finished << "" << qint64(1000);
    QTest::newRow("refused address") << whole << "http://service.invalid/x" << sameOrigin << Outcome::Refused
                                     << "rifiutato http://service.invalid/x" << qint64(1000);
    FakeService::Reply large;
    large.body = QByteArray(2000, 'x');
    QTest::newRow("too large") << large << "/api/test" << sameOrigin << Outcome::TooLarge << "troppo grande"
                               << qint64(1000);
    FakeService::Reply drip;
    drip.dripMs = 20;
    // The cap of 2000000 is not reached, and the row expects the 1000 ms deadline set in the test
    // to end the call, not the idle time-out.
    QTest::newRow("deadline") << drip << "/api/test" << sameOrigin << Outcome::DeadlineExceeded << "scaduto"
                              << qint64(2000000);
    FakeService::Reply stalled;
    stalled.stall = true;
    QTest::newRow("no data: idle time-out") << stalled << "/api/test" << sameOrigin << Outcome::TimedOut
                                            << "nessun dato" << qint64(1000);
    FakeService::Reply closed;
    closed.raw = "HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n" + QByteArray(300, 'y');
    // 300 of 500 announced bytes arrive, and then the connection closes. The outcome is still
    // Finished, but the incomplete template reports received and announced counts, and answered()
    // is false.
    QTest::newRow("broken off") << closed << "/api/test" << sameOrigin << Outcome::Finished << "300 di 500"
                                << qint64(1000);
    FakeService::Reply open = closed;
    open.keepOpen = true;
    // The same short body on an open connection ends by the 500 ms idle time-out, yet the failure
    // still carries the byte counts.
    QTest::newRow("broken off, kept open") << open << "/api/test" << sameOrigin << Outcome::TimedOut << "300 di 500"
                                           << qint64(1000);
    FakeService::Reply error;
    error.status = 500;
    error.body = "guasto";
    // No template covers HTTP errors, so the failure holds the transport's text with the reason
    // phrase.
    QTest::newRow("HTTP error: the transport's words") << error << "/api/test" << sameOrigin << Outcome::Finished
                                                       << "Internal Server Error" << qint64(1000);
    FakeService::Reply toPlain;
    toPlain.status = 302;
    toPlain.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://updates.invalid/x")));
    // Under the Secure policy, a 302 to plain HTTP elsewhere is Refused, and the insecureRedirect
    // template names the target.
    QTest::newRow("redirect to plain http elsewhere") << toPlain << "/api/test" << secure << Outcome::Refused
                                                      << "non seguito http://updates.invalid/x" << qint64(1000);
    FakeService::Reply toLocalhost;
    toLocalhost.status = 307;
    toLocalhost.headers.append(qMakePair(QByteArray("Location"), QByteArray("LOCALHOST/api/other")));
    // Under SameOrigin, a 307 to another origin ends Finished on the redirect reply itself. The
    // failure still names the address that was not followed.
    QTest::newRow("redirect to another origin") << toLocalhost << "/api/test" << sameOrigin << Outcome::Finished
                                                << "non seguito LOCALHOST/api/other" << qint64(1000);
}

void TestBoundedRequest::failureInTheCallersWords()
{
    QFETCH(FakeService::Reply, reply);
    QFETCH(QString, address);
    QFETCH(int, redirects);
    QFETCH(Outcome, outcome);
    QFETCH(QString, failure);
    QFETCH(qint64, cap);
    FakeService service;
    QUrl localhost = service.baseUrl(); // same machine, another origin
    localhost.setHost(QStringLiteral("localhost"));
    // Headers receive the encoded URL and the expected failure receives toString(), matching the
    // form in which each is compared.
    for (auto& header : reply.headers)
        header.second.replace("LOCALHOST", localhost.toEncoded());
    failure.replace(QLatin1String("LOCALHOST"), localhost.toString());
    service.setReply("GET", QStringLiteral("/api/test"), reply);
    QNetworkAccessManager network;
    // An address starting with '/' is a path on the service; anything else is used as a whole URL.
    const QUrl url = address.startsWith(QLatin1Char('/')) ? service.baseUrl().resolved(QUrl(address)) : QUrl(address);
    // Idle 500 ms and deadline 1000 ms keep the time-out rows short. The deadline row relies on
    // the deadline coming before the reply completes.
    BoundedRequest::Limits limits = ::limits(cap, 500, 1000);
    limits.redirects = BoundedRequest::Redirects(redirects);
    BoundedRequest::Texts texts;
    texts.refused = QStringLiteral("rifiutato %1");
    texts.insecureRedirect = QStringLiteral("non seguito %1");
    texts.tooLarge = QStringLiteral("troppo grande");
    texts.idle = QStringLiteral("nessun dato");
    texts.deadline = QStringLiteral("scaduto");
    texts.incomplete = QStringLiteral("%1 di %2");
    BoundedRequest call(network, QNetworkRequest(url), "GET", QByteArray(), limits, texts);
    const BoundedRequest::Result result = call.wait();
    QCOMPARE(result.outcome, outcome);
    QVERIFY2(failure.isEmpty() ? result.failure.isEmpty() : result.failure.contains(failure),
             qPrintable(result.failure));
    QCOMPARE(result.answered(), failure.isEmpty());
}

// Each row gives only the expected start of the failure. The test then bounds its length and line
// count.
void TestBoundedRequest::serviceWordsExcerpted_data()
{
    // The service's words and addresses that come with a failure (the
    // transport's error text carries the reason phrase) are told only as
    // their excerpt, so that the failure goes to a box as it is.
    QTest::addColumn<FakeService::Reply>("reply");
    QTest::addColumn<QString>("address"); // where the call goes: a path of the service, or a whole address
    QTest::addColumn<int>("redirects");   // BoundedRequest::Redirects
    QTest::addColumn<QString>("failure"); // its start
    const int secure = int(BoundedRequest::Redirects::Secure);
    const int sameOrigin = int(BoundedRequest::Redirects::SameOrigin);
    // The expected start of the long redirect target, as FakeService provides it.
    const QString elsewhere = FakeService::LongRedirectStart;
    QTest::newRow("HTTP error with a 1 MiB reason phrase") << FakeService::longReasonPhrase() << "/api/test"
                                                           << sameOrigin << "server replied: " + FakeService::LongReasonPhraseStart;
    QTest::newRow("redirect to a 60 KB address, refused") << FakeService::longRedirect() << "/api/test" << secure
                                                          << "non seguito " + elsewhere;
    QTest::newRow("redirect to a 60 KB address, not followed by the framework")
        << FakeService::longRedirect() << "/api/test" << sameOrigin << "non seguito " + elsewhere;
    // A 60 KiB path of 'a' characters: the excerpt must keep the start of the address, including
    // at least ten of them.
    QTest::newRow("refused 60 KB address")
        << FakeService::Reply() << "http://service.invalid/" + QString(60 * 1024, 'a') << sameOrigin
        << "rifiutato http://service.invalid/aaaaaaaaaa";
}

void TestBoundedRequest::serviceWordsExcerpted()
{
    QFETCH(FakeService::Reply, reply);
    QFETCH(QString, address);
    QFETCH(int, redirects);
    QFETCH(QString, failure);
    FakeService service;
    service.setReply("GET", QStringLiteral("/api/test"), reply);
    QNetworkAccessManager network;
    const QUrl url = address.startsWith(QLatin1Char('/')) ? service.baseUrl().resolved(QUrl(address)) : QUrl(address);
    BoundedRequest::Limits limits = ::limits(1000);
    limits.redirects = BoundedRequest::Redirects(redirects);
    BoundedRequest::Texts texts;
    texts.refused = QStringLiteral("rifiutato %1");
    texts.insecureRedirect = QStringLiteral("non seguito %1");
    BoundedRequest call(network, QNetworkRequest(url), "GET", QByteArray(), limits, texts);
    const BoundedRequest::Result result = call.wait();
    QVERIFY(!result.answered());
    // Printing only the first 1000 characters keeps a mismatch message readable even if the
    // failure is huge.
    QVERIFY2(result.failure.contains(failure), qPrintable(result.failure.left(1000)));
    // Whether the source is a 1 MiB reason phrase or a 60 KB address, the failure must stay under
    // 500 characters and 10 line breaks.
    QVERIFY2(result.failure.size() < 500 && result.failure.count(QLatin1Char('\n')) < 10,
             qPrintable(QString::number(result.failure.size())));
}

// QTEST_GUILESS_MAIN gives a core application without a GUI. Its event loop is what wait(), the
// timers and the local service run on.
QTEST_GUILESS_MAIN(TestBoundedRequest)
#include "tst_boundedrequest.moc"
