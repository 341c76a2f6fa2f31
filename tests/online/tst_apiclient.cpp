/*
 * Exercises ApiClient end to end against FakeService, a local HTTP service that records each
 * request and answers, stalls, redirects or throttles on command. Every test builds a
 * FakeCredentialStore first, and the client takes its token from that store when it is
 * constructed. Each test then points the client at a base URL, starts one call under a QSignalSpy
 * and checks two things: the arguments of the finished signal, and what the service recorded.
 * Refusals such as an unusable URL, a missing token or plain HTTP to another machine are emitted
 * inside the call. Answers from the network arrive later from the event loop, so the helpers
 * accept both.
 */
#include "network/ServiceText.h"
#include "online/ApiClient.h"
#include "online/KeychainCredentialStore.h"
#include "support/AnswerAllowance.h"
#include "support/FakeCredentialStore.h"
#include "support/FakeService.h"
#include "support/TestSettings.h"

#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// Each private slot is a Qt Test case, and a slot ending in _data fills the table of rows that its
// partner of the same name fetches with QFETCH.
class TestApiClient : public QObject
{
    Q_OBJECT

private:
    // Checked once in initTestCase, so that no test runs with settings that are not valid.
    TestSettings m_settings;

    // Mirrors the first six arguments of versionCheckFinished in their emitted order. The defaults
    // are the shape of a refusal: false and empty strings.
    struct VersionAnswer
    {
        bool ok = false;
        QString message;
        QString latestVersion;
        bool mandatory = false;
        QString downloadUrl;
        QString notes;
    };

    // Reads positions 0 to 5 only. versionReplyDigest shows the signal carries eight arguments:
    // position 6 is the digest and the last is the call id, and both are ignored here. QList::at()
    // expects every index to exist, so a shorter list is a hard error, not a quiet default.
    static VersionAnswer answerOf(const QList<QVariant>& arguments)
    {
        VersionAnswer answer;
        answer.ok = arguments.at(0).toBool();
        answer.message = arguments.at(1).toString();
        answer.latestVersion = arguments.at(2).toString();
        answer.mandatory = arguments.at(3).toBool();
        answer.downloadUrl = arguments.at(4).toString();
        answer.notes = arguments.at(5).toString();
        return answer;
    }

    // Runs one version check against the service and returns its single answer.
    static VersionAnswer check(ApiClient& client)
    {
        // The spy has to exist before checkVersion() runs, because a refused call emits inside
        // checkVersion() and a spy made afterwards would miss it.
        QSignalSpy spy(&client, &ApiClient::versionCheckFinished);
        client.checkVersion();
        // QSignalSpy::wait() only waits for a new emission, so this helper suits calls that answer
        // after checkVersion() has returned. An answer emitted inside the call would leave wait()
        // timing out. qFatal is used because QVERIFY returns from the function and cannot be used
        // in one that returns a value.
        if (!spy.wait(AnswerAllowance::apiCall(client)) || spy.count() != 1)
            qFatal("no version answer");
        return answerOf(spy.takeFirst());
    }

private slots:
    void initTestCase();
    void unusableBaseUrlFailsAtOnce_data();
    void unusableBaseUrlFailsAtOnce();
    void versionReply();
    void versionReplyMembersOfOtherTypes();
    void endpointPathReplacesBasePath();
    void bodyThatIsNotJson_data();
    void bodyThatIsNotJson();
    void emptyMessageBecomesErrorText();
    void everyRequestHasTimeOut();
    void stalledServiceTimesOut();
    void twoChecksTwoAnswers();
    void replyAfterClientDestroyed();
    void tokenReadFromCredentialStore();
    void tokenOnlyOverSafeTransport_data();
    void tokenOnlyOverSafeTransport();
    void serviceRootSetting();
    void versionReplyDigest();

    void unusableBaseUrlEveryCall_data();
    void unusableBaseUrlEveryCall();
    void healthCheck_data();
    void healthCheck();
    void healthCheckRefusedConnection();
    void loginRequest();
    void loginReply_data();
    void loginReply();
    void loginTokenServesLaterCalls();
    void secretsOnlyOverSecureTransport_data();
    void secretsOnlyOverSecureTransport();
    void secretsNotRedirectedElsewhere_data();
    void secretsNotRedirectedElsewhere();
    void refusedRedirectInTheCallsWords_data();
    void refusedRedirectInTheCallsWords();
    void profileWithoutToken();
    void profileReply_data();
    void profileReply();
    void driverRequestPreChecks_data();
    void driverRequestPreChecks();
    void driverRequestBody();
    void driverRequestReply_data();
    void driverRequestReply();
    void formDataFileName_data();
    void formDataFileName();
    void successWithoutMessage();

    void callIds();
    void failureWithoutMessage_data();
    void failureWithoutMessage();
    void versionOnlyOverSecureTransport_data();
    void versionOnlyOverSecureTransport();
    void replyLimits_data();
    void replyLimits();
    void replyAtTheLimit();
    void slowUpload_data();
    void slowUpload();
    void latestSignInDecidesToken_data();
    void latestSignInDecidesToken();
    void storeAnswersLater();
    void keychainStoreNeverWaits();
};

// Stops the whole suite early if the settings used by the tests cannot be used.
void TestApiClient::initTestCase()
{
    QVERIFY(m_settings.isValid());
}

void TestApiClient::unusableBaseUrlFailsAtOnce_data()
{
    // Three unusable URLs: a default-constructed QUrl, one built from a null string, and one whose
    // bracketed host never closes and so does not parse.
    QTest::addColumn<QUrl>("url");
    QTest::newRow("never set") << QUrl();
    QTest::newRow("empty") << QUrl(QString());
    QTest::newRow("invalid") << QUrl(QStringLiteral("http://[not-an-address"));
}

void TestApiClient::unusableBaseUrlFailsAtOnce()
{
    // Every row gets the same fixed refusal, whichever way the URL is unusable.
    QFETCH(QUrl, url);
    FakeCredentialStore store;
    ApiClient client;
    client.setBaseUrl(url);
    QSignalSpy spy(&client, &ApiClient::versionCheckFinished);
    client.checkVersion();
    // Announced inside the call, before it returns.
    QCOMPARE(spy.count(), 1);
    // takeFirst() both reads and removes the answer, which leaves the spy empty for the checks
    // that follow.
    const VersionAnswer answer = answerOf(spy.takeFirst());
    QCOMPARE(answer.ok, false);
    // A fixed text comes from the client itself, with no network error text, because no request
    // was ever built.
    QCOMPARE(answer.message, QStringLiteral("API URL non configurato"));
    QVERIFY(answer.latestVersion.isEmpty());
    QCOMPARE(answer.mandatory, false);
    QVERIFY(answer.downloadUrl.isEmpty());
    QVERIFY(answer.notes.isEmpty());
}

void TestApiClient::versionReply()
{
    FakeCredentialStore store;
    FakeService service;
    // Every string value carries extra spaces, so any trimming in the client would show up in the
    // comparisons below.
    service.replyJson("GET", QStringLiteral("/api/version"),
                      QJsonObject{{"success", true},
                                  {"message", "ok"},
                                  {"version", " 1.2.0 "},
                                  {"mandatory", true},
                                  {"download_url", " https://updates.invalid/Torvane.exe "},
                                  {"notes", "  Novità varie  "}});
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    // baseUrl() hands back exactly the URL that was set.
    QCOMPARE(client.baseUrl(), service.baseUrl());

    const VersionAnswer answer = check(client);
    QCOMPARE(answer.ok, true);
    QCOMPARE(answer.message, QStringLiteral("ok"));
    // Strings exactly as received, untrimmed.
    QCOMPARE(answer.latestVersion, QStringLiteral(" 1.2.0 "));
    QCOMPARE(answer.mandatory, true);
    QCOMPARE(answer.downloadUrl, QStringLiteral(" https://updates.invalid/Torvane.exe "));
    QCOMPARE(answer.notes, QStringLiteral("  Novità varie  "));

    // One check makes exactly one request, with no retry and no second request.
    QCOMPARE(service.requests.size(), 1);
    const FakeService::Request& request = service.requests.first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/api/version"));
    // Even the version check carries the fixed User-Agent value.
    QCOMPARE(request.header("User-Agent"), QByteArray("Torvane/1.0"));
    // The store is empty here, so no Authorization header is expected.
    QVERIFY(request.header("Authorization").isEmpty());
}

void TestApiClient::versionReplyMembersOfOtherTypes()
{
    FakeCredentialStore store;
    FakeService service;
    // Every member has the wrong JSON type. Even "success" is the string "true", not a boolean, so
    // nothing is converted and each field falls back to false or empty.
    service.replyJson("GET", QStringLiteral("/api/version"),
                      QJsonObject{{"success", "true"},
                                  {"message", 5},
                                  {"version", 2},
                                  {"mandatory", 1},
                                  {"download_url", QJsonObject()},
                                  {"notes", true}});
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    const VersionAnswer answer = check(client);
    // A "success" that is not a JSON boolean counts as failure.
    QCOMPARE(answer.ok, false);
    QVERIFY(!answer.message.isEmpty()); // the reply's error text stands in for the missing message
    QVERIFY(answer.latestVersion.isEmpty());
    QCOMPARE(answer.mandatory, false);
    QVERIFY(answer.downloadUrl.isEmpty());
    QVERIFY(answer.notes.isEmpty());
}

// Checks that the client discards whatever path the base URL has and sends the absolute endpoint
// path on the same origin.
void TestApiClient::endpointPathReplacesBasePath()
{
    FakeCredentialStore store;
    FakeService service;
    service.replyJson("GET", QStringLiteral("/api/version"), QJsonObject{{"success", true}, {"version", "1.1.6"}});
    ApiClient client;
    QUrl base = service.baseUrl();
    // A trailing slash is used on purpose: even a base that looks like a directory prefix is not
    // joined to "/api/version".
    base.setPath(QStringLiteral("/prefix/ignored/"));
    client.setBaseUrl(base);
    const VersionAnswer answer = check(client);
    QCOMPARE(answer.ok, true);
    QCOMPARE(answer.latestVersion, QStringLiteral("1.1.6"));
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(service.requests.first().path, QStringLiteral("/api/version"));
}

void TestApiClient::bodyThatIsNotJson_data()
{
    // messagePart is the text the failure message must contain. It is empty where only a non-empty
    // message is required.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("messagePart");
    // A 500 with an HTML page: the message is expected to carry the status's reason phrase, not
    // the page body.
    QTest::newRow("html error page") << 500 << QByteArray("<html><body>Internal error</body></html>")
                                     << QByteArray("text/html") << QStringLiteral("Internal Server Error");
    // Valid JSON that is not an object counts the same as unparsable text.
    QTest::newRow("json array") << 200 << QByteArray("[1,2,3]") << QByteArray("application/json") << QString();
    // An empty body with a 200 still fails, because there is no object to read "success" from.
    QTest::newRow("empty body") << 200 << QByteArray() << QByteArray("application/json") << QString();
}

void TestApiClient::bodyThatIsNotJson()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, messagePart);
    FakeCredentialStore store;
    FakeService service;
    FakeService::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    // setReply gives full control over status, body and content type, where replyJson only builds
    // a JSON object reply.
    service.setReply("GET", QStringLiteral("/api/version"), reply);
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    const VersionAnswer answer = check(client);
    QCOMPARE(answer.ok, false);
    QVERIFY(!answer.message.isEmpty());
    if (!messagePart.isEmpty())
        QVERIFY2(answer.message.contains(messagePart), qPrintable(answer.message));
    QVERIFY(answer.latestVersion.isEmpty());
}

void TestApiClient::emptyMessageBecomesErrorText()
{
    FakeCredentialStore store;
    // A refused connection: nothing listens on this port any more.
    QTcpServer probe;
    // Port 0 lets the system pick a free port, which is known once listen() returns.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    // Closing right after listening leaves a port that nothing serves, so the connection attempt
    // is refused at once and does not time out.
    probe.close();
    ApiClient client;
    client.setBaseUrl(closed);
    const VersionAnswer answer = check(client);
    QCOMPARE(answer.ok, false);
    QVERIFY(!answer.message.isEmpty());
    // The answer must come from the network error, not from the unconfigured-URL path.
    QVERIFY(answer.message != QStringLiteral("API URL non configurato"));
}

void TestApiClient::everyRequestHasTimeOut()
{
    FakeCredentialStore store;
    ApiClient client;
    // A new client already has a positive time-out, equal to the published default constant.
    QVERIFY(client.transferTimeout() > 0);
    QCOMPARE(client.transferTimeout(), int(ApiClient::DefaultTransferTimeoutMs));
    // Both zero and negative values are held at a minimum of 1 ms instead of being stored as
    // given.
    client.setTransferTimeout(0); // would switch the time-out off
    QVERIFY(client.transferTimeout() >= 1);
    client.setTransferTimeout(-5);
    QVERIFY(client.transferTimeout() >= 1);
}

void TestApiClient::stalledServiceTimesOut()
{
    FakeCredentialStore store;
    FakeService service;
    // stall keeps the connection open and never replies, so only the client's idle time-out can
    // end the call.
    service.stall("GET", QStringLiteral("/api/version"));
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    // 300 ms keeps the test short. The client then gives up with IdleMessage, not a generic
    // network text.
    client.setTransferTimeout(300);
    QElapsedTimer timer;
    timer.start();
    const VersionAnswer answer = check(client);
    QCOMPARE(answer.ok, false);
    QCOMPARE(answer.message, ApiClient::IdleMessage);
    QCOMPARE(service.requests.size(), 1);
    // An upper bound of 9 s leaves room for slow machines while still showing that the client did
    // not wait forever.
    QVERIFY(timer.elapsed() < 9000);
}

void TestApiClient::twoChecksTwoAnswers()
{
    FakeCredentialStore store;
    FakeService service;
    service.replyJson("GET", QStringLiteral("/api/version"), QJsonObject{{"success", true}, {"version", "2.0"}});
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    QSignalSpy spy(&client, &ApiClient::versionCheckFinished);
    client.checkVersion();
    // A second call while the first is still running is not merged into it: two requests, two
    // answers.
    client.checkVersion();
    // ANSWER_COMPARE keeps checking until the value matches or the allowance runs out, so the two
    // answers may arrive in any order.
    ANSWER_COMPARE(spy.count(), 2, AnswerAllowance::apiCall());
    QCOMPARE(service.requests.size(), 2);
}

void TestApiClient::replyAfterClientDestroyed()
{
    FakeCredentialStore store;
    FakeService service;
    service.stall("GET", QStringLiteral("/api/version"));
    // Heap-allocated so it can be deleted while its reply is still open.
    auto* client = new ApiClient;
    client->setBaseUrl(service.baseUrl());
    client->checkVersion();
    // Waits until the service has really received the request, so the delete happens mid-flight
    // and not before sending.
    ANSWER_COMPARE(service.requests.size(), 1, AnswerAllowance::apiCall());
    delete client; // its running reply goes with it, unanswered
    // Gives the event loop a moment, so any event still aimed at the deleted client would fire now
    // and bring the test down.
    QTest::qWait(50);
}

void TestApiClient::tokenReadFromCredentialStore()
{
    FakeCredentialStore store;
    // The key "auth/token" is the only entry the client is expected to read.
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("secret-token"));
    {
        // The inner scope destroys the client before the settings are searched, so whatever it
        // would write on destruction is already written.
        ApiClient client;
        // Construction alone reads the store, once, and reads only the token key.
        QCOMPARE(store.reads, QStringList{QStringLiteral("auth/token")});
    }
    // The token never reaches the plain settings.
    QSettings settings = editorSettings();
    // Searches every value, not just the key, so a token stored under any other name would still
    // be caught.
    for (const QString& key : settings.allKeys())
        QVERIFY(!settings.value(key).toString().contains(QStringLiteral("secret-token")));
    QVERIFY(!settings.contains(QStringLiteral("auth/token")));
}

void TestApiClient::tokenOnlyOverSafeTransport_data()
{
    // allowed is the expected result of tokenAllowedFor for that URL.
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    // HTTPS is accepted whatever the letter case of the scheme.
    QTest::newRow("https") << "https://service.invalid/" << true;
    QTest::newRow("https upper-case scheme") << "HTTPS://service.invalid/" << true;
    QTest::newRow("http remote") << "http://service.invalid/" << false;
    // A private LAN address still counts as another machine, so plain HTTP to it is refused.
    QTest::newRow("http private address") << "http://192.168.1.10:8080/" << false;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/" << true;
    QTest::newRow("http loopback v4 range") << "http://127.5.6.7/" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:8080/" << true;
    QTest::newRow("http localhost") << "http://localhost:8080/" << true;
    // Only the exact host name "localhost" is accepted. A host that merely starts with it is
    // remote.
    QTest::newRow("http localhost lookalike") << "http://localhost.service.invalid/" << false;
    // ftp is refused even to loopback, so only http and https are ever considered.
    QTest::newRow("ftp") << "ftp://127.0.0.1/" << false;
    QTest::newRow("empty") << "" << false;
}

void TestApiClient::tokenOnlyOverSafeTransport()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // A static function, so the rules are tested without creating a client or sending anything.
    QCOMPARE(ApiClient::tokenAllowedFor(QUrl(url)), allowed);
}

void TestApiClient::serviceRootSetting()
{
    QSettings settings = editorSettings();
    // Removing the key first keeps the test independent of values left behind by earlier runs.
    settings.remove(QString::fromLatin1(ApiClient::ServiceRootKey));
    settings.sync();
    // With no value stored, the result is a null QString, not a default address.
    QCOMPARE(ApiClient::configuredServiceRoot(), QString());
    settings.setValue(QString::fromLatin1(ApiClient::ServiceRootKey), QStringLiteral("  https://service.invalid/  "));
    settings.sync();
    // Spaces around the stored value are trimmed; the scheme and the trailing slash are kept.
    QCOMPARE(ApiClient::configuredServiceRoot(), QStringLiteral("https://service.invalid/"));
    // Restores the shared settings so that later tests start without a configured root.
    settings.remove(QString::fromLatin1(ApiClient::ServiceRootKey));
}

namespace {

// Starts the named call and returns a spy on its signal.
QSignalSpy* startCall(ApiClient& client, const QString& call, const QString& file = QString())
{
    QSignalSpy* spy = nullptr;
    if (call == QLatin1String("health")) {
        spy = new QSignalSpy(&client, &ApiClient::healthCheckFinished);
        client.checkHealth();
    } else if (call == QLatin1String("login")) {
        spy = new QSignalSpy(&client, &ApiClient::loginFinished);
        // Fixed credentials: the tests that use this helper only look at how the answer is shaped,
        // never at what the code and password contain.
        client.login(QStringLiteral("C001"), QStringLiteral("pw"));
    } else if (call == QLatin1String("version")) {
        spy = new QSignalSpy(&client, &ApiClient::versionCheckFinished);
        client.checkVersion();
    } else if (call == QLatin1String("profile")) {
        spy = new QSignalSpy(&client, &ApiClient::customerProfileFinished);
        client.fetchCustomerProfile();
    } else {
        spy = new QSignalSpy(&client, &ApiClient::driverRequestFinished);
        // Empty notes and fixed manufacturer and ECU strings. The pre-checks under test depend
        // only on the token and the file.
        client.submitDriverRequest(file, QStringLiteral("Fiat"), QStringLiteral("EDC17"), QString());
    }
    return spy;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    // The file lives inside dir, so it disappears along with the QTemporaryDir.
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too. Otherwise a test could upload fewer bytes than it
    // later compares against.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return path;
}

// The single answer `spy` receives, waited for as long as `allowanceMs`
// (the answer of a call of a client with the default limits and a small body).
QList<QVariant> waitForOne(QSignalSpy& spy, int allowanceMs = AnswerAllowance::apiCall())
{
    // An answer already emitted inside the call is in the spy, so wait() is skipped. Otherwise
    // wait() has to see it arrive within the allowance.
    if (spy.isEmpty() && !spy.wait(allowanceMs))
        qFatal("no answer");
    // A second answer to one call is an error. This only catches duplicates that have already
    // arrived, because there is no further wait once one answer is in.
    if (spy.count() != 1)
        qFatal("more than one answer");
    // Removes the answer, so the same spy can serve a further call, as versionReplyDigest does.
    return spy.takeFirst();
}

} // namespace

void TestApiClient::versionReplyDigest()
{
    FakeCredentialStore store;
    FakeService service;
    // Mixed-case text with spaces on both sides: the client must pass it through as it stands.
    const QString digest = QStringLiteral("  ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789 ");
    service.replyJson("GET", QStringLiteral("/api/version"),
                      QJsonObject{{"success", true}, {"version", "2.0"}, {"sha256", digest}});
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    QSignalSpy spy(&client, &ApiClient::versionCheckFinished);
    client.checkVersion();
    const QList<QVariant> answer = waitForOne(spy);
    // The argument count is pinned at eight, which fixes where the digest and the call id sit.
    QCOMPARE(answer.size(), 8);
    QCOMPARE(answer.at(6).toString(), digest); // as received; the updater checks its form

    // A second replyJson on the same route replaces the first reply. A number where text is
    // expected gives an empty digest.
    service.replyJson("GET", QStringLiteral("/api/version"), QJsonObject{{"success", true}, {"sha256", 5}});
    client.checkVersion();
    QVERIFY(waitForOne(spy).at(6).toString().isEmpty());
}

void TestApiClient::unusableBaseUrlEveryCall_data()
{
    // Five calls times two URLs give ten rows, named "call, case" through addRow's printf-style
    // format.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QUrl>("url");
    for (const char* call : {"health", "login", "version", "profile", "driver"}) {
        QTest::addRow("%s, never set", call) << QString::fromLatin1(call) << QUrl();
        // An unclosed IPv6 bracket makes the URL invalid, not just empty.
        QTest::addRow("%s, invalid", call) << QString::fromLatin1(call) << QUrl(QStringLiteral("http://[bad"));
    }
}

void TestApiClient::unusableBaseUrlEveryCall()
{
    QFETCH(QString, call);
    QFETCH(QUrl, url);
    FakeCredentialStore store;
    // With a stored token and a real file, only the URL is left to fail, even for calls that check
    // those first.
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("ori.bin"), QByteArray(64, 'x'));
    ApiClient client;
    client.setBaseUrl(url);
    std::unique_ptr<QSignalSpy> spy(startCall(client, call, file));
    // Announced inside the call, before it returns, with empty or zero further arguments.
    QCOMPARE(spy->count(), 1);
    const QList<QVariant> answer = spy->takeFirst();
    QCOMPARE(answer.at(0).toBool(), false);
    QCOMPARE(answer.at(1).toString(), QStringLiteral("API URL non configurato"));
    // The last argument is the call's id.
    QVERIFY(answer.last().toULongLong() > 0);
    // Skips positions 0 and 1 (checked above) and the id at the end. Every other argument must be
    // empty, 0 or false, whatever its type. QVariant turns false into "false" and 0 into "0".
    for (int i = 2; i < answer.size() - 1; ++i) {
        const QVariant value = answer.at(i);
        QVERIFY2(value.toString().isEmpty() || value.toString() == QLatin1String("0") ||
                     value.toString() == QLatin1String("false"),
                 qPrintable(value.toString()));
    }
    // The token is left alone.
    QCOMPARE(store.entries.value(QStringLiteral("auth/token")), QStringLiteral("tok"));
}

void TestApiClient::healthCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    // An empty message column means the message comes from the reply's error text and is only
    // checked to be non-empty.
    QTest::addColumn<QString>("message"); // empty: the reply's error text
    QTest::newRow("200 with text") << 200 << QByteArray("Servizio attivo – ok") << true
                                   << QStringLiteral("Servizio attivo – ok");
    // A 2xx health reply is returned as raw text, so a JSON body saying success:false is still ok.
    QTest::newRow("200 with json, not parsed") << 200 << QByteArray("{\"success\":false}") << true
                                               << QStringLiteral("{\"success\":false}");
    // A 204 has no body, and an empty QString is what the column holds and what the answer must
    // match.
    QTest::newRow("204 empty") << 204 << QByteArray() << true << QString();
    // A failing status decides the result even when the body claims success.
    QTest::newRow("500 whatever the body") << 500 << QByteArray("{\"success\":true,\"message\":\"ok\"}") << false
                                           << QString();
    QTest::newRow("404") << 404 << QByteArray("nope") << false << QString();
}

void TestApiClient::healthCheck()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    FakeCredentialStore store;
    // A token is present so the test can show that the health check still sends no Authorization
    // header.
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    FakeService service;
    FakeService::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "text/plain; charset=utf-8";
    service.setReply("GET", QStringLiteral("/api/status"), reply);
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    QSignalSpy spy(&client, &ApiClient::healthCheckFinished);
    client.checkHealth();
    // Nothing yet right after checkHealth(): a valid URL means the answer always comes from the
    // event loop.
    QCOMPARE(spy.count(), 0);
    const QList<QVariant> answer = waitForOne(spy);
    QCOMPARE(answer.at(0).toBool(), ok);
    if (ok) {
        QCOMPARE(answer.at(1).toString(), message);
    } else {
        QVERIFY(!answer.at(1).toString().isEmpty());
        // On failure the message must not repeat the body, which contains the word "success".
        QVERIFY(!answer.at(1).toString().contains(QLatin1String("success")));
    }
    QCOMPARE(service.requests.size(), 1);
    const FakeService::Request& request = service.requests.first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/api/status"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Torvane/1.0"));
    QVERIFY(request.header("Authorization").isEmpty());
}

void TestApiClient::healthCheckRefusedConnection()
{
    FakeCredentialStore store;
    QTcpServer probe;
    // Same refused-port method as emptyMessageBecomesErrorText: listen on a system-chosen port,
    // then close it.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    ApiClient client;
    client.setBaseUrl(closed);
    QSignalSpy spy(&client, &ApiClient::healthCheckFinished);
    client.checkHealth();
    const QList<QVariant> answer = waitForOne(spy);
    QCOMPARE(answer.at(0).toBool(), false);
    // A refused connection still yields a non-empty message for the caller to display.
    QVERIFY(!answer.at(1).toString().isEmpty());
}

void TestApiClient::loginRequest()
{
    FakeCredentialStore store;
    FakeService service;
    service.replyJson("POST", QStringLiteral("/api/login"), QJsonObject{{"success", true}, {"token", "t1"}});
    ApiClient client;
    QUrl base = service.baseUrl();
    // The base has a path, but login still goes to /api/login, like the version check.
    base.setPath(QStringLiteral("/some/prefix"));
    client.setBaseUrl(base);
    QSignalSpy spy(&client, &ApiClient::loginFinished);
    // Both strings exactly as given: the caller trims the code, never the password.
    client.login(QStringLiteral(" C 01 "), QStringLiteral("  pa\"ss  "));
    waitForOne(spy);
    QCOMPARE(service.requests.size(), 1);
    const FakeService::Request& request = service.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/api/login"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Torvane/1.0"));
    // Login sends JSON, marked by its Content-Type.
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(request.header("Authorization").isEmpty());
    // The exact bytes sent: both values keep their spaces, and the double quote in the password is
    // escaped as \" in the JSON text.
    QCOMPARE(request.body, QByteArray("{\"customer_code\":\" C 01 \",\"password\":\"  pa\\\"ss  \"}"));
}

void TestApiClient::loginReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message"); // empty: the reply's error text, not empty
    // userId is compared with toLongLong(). The service's JSON number is truncated toward zero,
    // and an id that is not a number or lies out of range gives 0.
    QTest::addColumn<qlonglong>("userId");
    QTest::addColumn<QString>("customerCode");
    QTest::addColumn<QString>("fullName");
    // An empty token column means the client and the store end with no token at all.
    QTest::addColumn<QString>("token"); // what the client and the store keep; empty: none

    // An id of 42.9 becomes 42, and the token "tok-9" replaces the "old-token" the test seeds.
    QTest::newRow("accepted")
        << 200
        << QByteArray(R"({"success":true,"message":"Benvenuto","token":"tok-9",)"
                      R"("user":{"id":42.9,"customer_code":"C-7","full_name":"Mario Rossi"}})")
        << true << "Benvenuto" << 42LL << "C-7" << "Mario Rossi" << "tok-9";
    // A successful login without a token still clears the old one, so the session that was there
    // before does not survive a new sign-in.
    QTest::newRow("accepted without token")
        << 200 << QByteArray(R"({"success":true,"message":"ok","user":{"id":3}})") << true << "ok" << 3LL << ""
        << "" << "";
    // On refusal the token in the body is ignored and the old one is cleared as well.
    QTest::newRow("refused with a token") << 200
                                          << QByteArray(R"({"success":false,"message":"Credenziali errate",)"
                                                        R"("token":"ignored"})")
                                          << false << "Credenziali errate" << 0LL << "" << "" << "";
    // "user" as an array gives empty user fields but keeps the token, because the token sits
    // outside "user".
    QTest::newRow("user not an object")
        << 200 << QByteArray(R"({"success":true,"token":"t","user":[1,2],"message":"m"})") << true << "m" << 0LL
        << "" << "" << "t";
    // A string id gives 0 and a numeric customer_code gives empty text. Only full_name, a real
    // string, comes through.
    QTest::newRow("id as a string") << 200
                                    << QByteArray(R"({"success":true,"token":"t","message":"m",)"
                                                  R"("user":{"id":"42","customer_code":5,"full_name":"N"}})")
                                    << true << "m" << 0LL << "" << "N" << "t";
    // -7.8 becomes -7, not -8: the conversion truncates and does not round down.
    QTest::newRow("negative id truncated toward zero")
        << 200 << QByteArray(R"({"success":true,"token":"t","message":"m","user":{"id":-7.8}})") << true << "m"
        << -7LL << "" << "" << "t";
    // 1e300 cannot fit in a qlonglong, so the id is 0 and not some clamped value.
    QTest::newRow("id beyond 64 bits") << 200
                                       << QByteArray(R"({"success":true,"token":"t","message":"m",)"
                                                     R"("user":{"id":1e300}})")
                                       << true << "m" << 0LL << "" << "" << "t";
    QTest::newRow("html error page") << 500 << QByteArray("<html>boom</html>") << false << "" << 0LL << "" << ""
                                     << "";
    // An empty token string counts as no token.
    QTest::newRow("empty token string") << 200 << QByteArray(R"({"success":true,"token":"","message":"m"})") << true
                                        << "m" << 0LL << "" << "" << "";
}

void TestApiClient::loginReply()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(qlonglong, userId);
    QFETCH(QString, customerCode);
    QFETCH(QString, fullName);
    QFETCH(QString, token);
    FakeCredentialStore store;
    // A token is seeded first, so every row shows the old one being replaced or removed.
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("old-token"));
    FakeService service;
    FakeService::Reply reply;
    reply.status = status;
    reply.body = body;
    service.setReply("POST", QStringLiteral("/api/login"), reply);
    // The profile route is armed in advance for the rows where a token should remain.
    service.replyJson("GET", QStringLiteral("/api/customer/me"), QJsonObject{{"success", true}});

    ApiClient client;
    QVERIFY(client.hasToken());
    client.setBaseUrl(service.baseUrl());
    QSignalSpy spy(&client, &ApiClient::loginFinished);
    client.login(QStringLiteral("C"), QStringLiteral("p"));
    const QList<QVariant> answer = waitForOne(spy);
    QCOMPARE(answer.at(0).toBool(), ok);
    // Rows with an empty message expect a network or parse failure, for which any non-empty text
    // will do.
    if (message.isEmpty())
        QVERIFY(!answer.at(1).toString().isEmpty());
    else
        QCOMPARE(answer.at(1).toString(), message);
    QCOMPARE(answer.at(2).toLongLong(), userId);
    QCOMPARE(answer.at(3).toString(), customerCode);
    QCOMPARE(answer.at(4).toString(), fullName);

    // The token is replaced, or cleared with its stored entry.
    QCOMPARE(client.hasToken(), !token.isEmpty());
    QCOMPARE(store.entries.contains(QStringLiteral("auth/token")), !token.isEmpty());
    // A profile call shows the kept token is really the one sent, as "Bearer <token>".
    if (!token.isEmpty()) {
        QCOMPARE(store.entries.value(QStringLiteral("auth/token")), token);
        QSignalSpy profile(&client, &ApiClient::customerProfileFinished);
        client.fetchCustomerProfile();
        waitForOne(profile);
        QCOMPARE(service.requests.last().header("Authorization"), "Bearer " + token.toUtf8());
    }
    // Never in the plain settings.
    QSettings settings = editorSettings();
    for (const QString& key : settings.allKeys())
        QVERIFY(!settings.value(key).toString().contains(QStringLiteral("tok")));
}

void TestApiClient::loginTokenServesLaterCalls()
{
    FakeCredentialStore store;
    FakeService service;
    service.replyJson("POST", QStringLiteral("/api/login"), QJsonObject{{"success", true}, {"token", "fresh"}});
    service.replyJson("POST", QStringLiteral("/api/customer/driver-requests"),
                      QJsonObject{{"success", true}, {"request_id", 4}});
    QTemporaryDir dir;
    // Ten bytes is enough, because only the Authorization header matters here.
    const QString file = writeFile(dir, QStringLiteral("ori.bin"), QByteArray(10, 'a'));

    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    // The store starts empty, so the only token can come from the login.
    QVERIFY(!client.hasToken());
    QSignalSpy login(&client, &ApiClient::loginFinished);
    client.login(QStringLiteral("C"), QStringLiteral("p"));
    waitForOne(login);

    QSignalSpy request(&client, &ApiClient::driverRequestFinished);
    client.submitDriverRequest(file, QStringLiteral("Fiat"), QStringLiteral("EDC"), QString());
    const QList<QVariant> answer = waitForOne(request);
    QCOMPARE(answer.at(0).toBool(), true);
    // request_id from the reply comes back as the third argument.
    QCOMPARE(answer.at(2).toLongLong(), 4LL);
    QCOMPARE(service.requests.last().header("Authorization"), QByteArray("Bearer fresh"));

    // A client built afterwards starts with the stored token.
    ApiClient later;
    // The login also wrote the token to the store, which the next client reads when it is
    // constructed.
    QVERIFY(later.hasToken());
}

void TestApiClient::secretsOnlyOverSecureTransport_data()
{
    QTest::addColumn<QString>("call");
    // Only the calls that carry a password or the token are tested here. Health and version have
    // their own cases.
    for (const char* call : {"login", "profile", "driver"})
        QTest::newRow(call) << QString::fromLatin1(call);
}

void TestApiClient::secretsOnlyOverSecureTransport()
{
    QFETCH(QString, call);
    FakeCredentialStore store;
    // A stored token gives the profile and driver calls something they would send.
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("ori.bin"), QByteArray(10, 'a'));
    ApiClient client;
    // Plain HTTP to another machine: refused before anything is sent.
    client.setBaseUrl(QUrl(QStringLiteral("http://service.invalid/")));
    std::unique_ptr<QSignalSpy> spy(startCall(client, call, file));
    // Count 1 straight after the call: the refusal was emitted before any connection was
    // attempted.
    QCOMPARE(spy->count(), 1);
    const QList<QVariant> answer = spy->takeFirst();
    QCOMPARE(answer.at(0).toBool(), false);
    QCOMPARE(answer.at(1).toString(), ApiClient::InsecureConnectionMessage);
    QVERIFY(answer.at(1).toString().contains(QLatin1String("HTTPS")));
    // Refusing for the transport leaves the stored token in place.
    QCOMPARE(store.entries.value(QStringLiteral("auth/token")), QStringLiteral("tok"));

    // The health and version checks carry no secret and are sent.
    QSignalSpy health(&client, &ApiClient::healthCheckFinished);
    client.checkHealth();
    // Count 0 straight after the call: this URL does not refuse the health check, which is still
    // waiting on the network.
    QCOMPARE(health.count(), 0);
}

void TestApiClient::secretsNotRedirectedElsewhere_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("login") << "login" << "/api/login" << QByteArray("POST");
    QTest::newRow("profile") << "profile" << "/api/customer/me" << QByteArray("GET");
}

void TestApiClient::secretsNotRedirectedElsewhere()
{
    QFETCH(QString, call);
    QFETCH(QString, path);
    QFETCH(QByteArray, method);
    FakeCredentialStore store;
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    FakeService service;
    // Both services run on this machine, so only the port makes a different origin. The redirect
    // does not cross to another host.
    FakeService elsewhere; // another origin (another port)
    // If the redirect were followed, elsewhere would answer with a token that the client must
    // never receive.
    elsewhere.replyJson(method, path, QJsonObject{{"success", true}, {"token", "stolen"}});
    QUrl target = elsewhere.baseUrl();
    target.setPath(path);
    // A 307 keeps the method and body, so following it would send the credentials or Bearer token
    // on to elsewhere.
    service.redirect(method, path, target, 307);
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    std::unique_ptr<QSignalSpy> spy(startCall(client, call));
    const QList<QVariant> answer = waitForOne(*spy);
    QCOMPARE(answer.at(0).toBool(), false);
    // One request reached the first service, and none was re-sent anywhere.
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(elsewhere.requests.size(), 0);
}

void TestApiClient::refusedRedirectInTheCallsWords_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("method");
    // ELSEWHERE is replaced at run time by a second local service's root, which is not known until
    // that service starts.
    QTest::addColumn<QString>("target"); // ELSEWHERE: another origin of this machine
    QTest::addColumn<QString>("message");
    // The rows for the secret-carrying calls share a single redirect message.
    const QString elsewhere = ApiClient::RedirectRefusedMessage;
    QTest::newRow("login") << "login" << "/api/login" << QByteArray("POST") << "ELSEWHERE/api/login" << elsewhere;
    QTest::newRow("profile") << "profile" << "/api/customer/me" << QByteArray("GET") << "ELSEWHERE/api/customer/me"
                             << elsewhere;
    QTest::newRow("driver request") << "driver" << "/api/customer/driver-requests" << QByteArray("POST")
                                    << "ELSEWHERE/api/customer/driver-requests" << elsewhere;
    // Only the version check speaks of update information.
    QTest::newRow("version") << "version" << "/api/version" << QByteArray("GET")
                             << "http://updates.invalid/api/version" << ApiClient::InsecureVersionMessage;
}

void TestApiClient::refusedRedirectInTheCallsWords()
{
    QFETCH(QString, call);
    QFETCH(QString, path);
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QString, message);
    FakeCredentialStore store;
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    FakeService service;
    FakeService elsewhere;
    // The placeholder is filled from a live service, so every row points at a real, reachable
    // origin.
    target.replace(QLatin1String("ELSEWHERE"), elsewhere.baseUrl().toString());
    service.redirect(method, path, QUrl(target), 307);
    QTemporaryDir dir;
    // Only the driver row uses this file. The other calls ignore it.
    const QString file = writeFile(dir, QStringLiteral("ori.bin"), QByteArray(10, 'a'));
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    std::unique_ptr<QSignalSpy> spy(startCall(client, call, file));
    const QList<QVariant> answer = waitForOne(*spy);
    QCOMPARE(answer.at(0).toBool(), false);
    // The address came from the service: it is told as its excerpt.
    QCOMPARE(answer.at(1).toString(),
             message.contains(QLatin1String("%1")) ? message.arg(ServiceText::excerpt(target)) : message);
    QCOMPARE(elsewhere.requests.size(), 0);
}

void TestApiClient::profileWithoutToken()
{
    // An empty store: the client has no token from the start.
    FakeCredentialStore store;
    FakeService service;
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    QSignalSpy spy(&client, &ApiClient::customerProfileFinished);
    client.fetchCustomerProfile();
    // No token: the refusal is emitted inside the call.
    QCOMPARE(spy.count(), 1);
    const QList<QVariant> answer = spy.takeFirst();
    QCOMPARE(answer.at(0).toBool(), false);
    QCOMPARE(answer.at(1).toString(), QStringLiteral("Token di autenticazione mancante"));
    // Nothing reached the service, not even a request without a header.
    QVERIFY(service.requests.isEmpty());
}

void TestApiClient::profileReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    // The three expected strings: customer code, full name and e-mail, in that order.
    QTest::addColumn<QStringList>("texts"); // code, name, e-mail
    QTest::addColumn<bool>("active");
    QTest::newRow("customer")
        << QByteArray(R"({"success":true,"message":"m","customer":{"customer_code":"C1","full_name":"Anna",)"
                      R"("email":"a@b.invalid","active":true}})")
        << true << QStringList{"C1", "Anna", "a@b.invalid"} << true;
    // "customer" as a plain string is not an object, so every field is empty and active is false,
    // although ok is still true.
    QTest::newRow("customer not an object") << QByteArray(R"({"success":true,"message":"m","customer":"C1"})")
                                            << true << QStringList{"", "", ""} << false;
    QTest::newRow("refused") << QByteArray(R"({"success":false,"message":"Sessione scaduta"})") << false
                             << QStringList{"", "", ""} << false;
    // active as the string "yes" is not a JSON boolean and reads as false.
    QTest::newRow("active of another type")
        << QByteArray(R"({"success":true,"message":"m","customer":{"active":"yes"}})") << true
        << QStringList{"", "", ""} << false;
}

void TestApiClient::profileReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QStringList, texts);
    QFETCH(bool, active);
    FakeCredentialStore store;
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("abc"));
    FakeService service;
    FakeService::Reply reply;
    // Only the body is set, and the test depends on the reply's default status counting as success
    // in the ok rows.
    reply.body = body;
    service.setReply("GET", QStringLiteral("/api/customer/me"), reply);
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    QSignalSpy spy(&client, &ApiClient::customerProfileFinished);
    client.fetchCustomerProfile();
    const QList<QVariant> answer = waitForOne(spy);
    QCOMPARE(answer.at(0).toBool(), ok);
    QCOMPARE(answer.at(2).toString(), texts.at(0));
    QCOMPARE(answer.at(3).toString(), texts.at(1));
    QCOMPARE(answer.at(4).toString(), texts.at(2));
    // active is the sixth argument.
    QCOMPARE(answer.at(5).toBool(), active);
    const FakeService::Request& request = service.requests.first();
    QCOMPARE(request.path, QStringLiteral("/api/customer/me"));
    // The stored token goes out as "Bearer abc".
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer abc"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Torvane/1.0"));
}

void TestApiClient::driverRequestPreChecks_data()
{
    QTest::addColumn<bool>("withToken");
    // A keyword naming the path to build: a real file, the temp directory itself, a name never
    // created, or an empty path.
    QTest::addColumn<QString>("file"); // "file", "folder", "missing", "empty path"
    QTest::addColumn<QString>("message");
    const QString noSession = QStringLiteral("Sessione cliente non disponibile. Effettua nuovamente l'accesso.");
    const QString notFound = QStringLiteral("File originale non trovato");
    // The token is checked first: with none, the message asks the user to sign in again even
    // though the file is also missing.
    QTest::newRow("no token, missing file") << false << "missing" << noSession;
    QTest::newRow("no token, good file") << false << "file" << noSession;
    QTest::newRow("missing file") << true << "missing" << notFound;
    // A directory is not a file and is reported the same way as a missing one.
    QTest::newRow("folder") << true << "folder" << notFound;
    QTest::newRow("empty path") << true << "empty path" << notFound;
}

void TestApiClient::driverRequestPreChecks()
{
    QFETCH(bool, withToken);
    QFETCH(QString, file);
    QFETCH(QString, message);
    FakeCredentialStore store;
    if (withToken)
        store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    FakeService service;
    QTemporaryDir dir;
    QString path;
    // "empty path" matches no branch, so path stays an empty QString.
    if (file == QLatin1String("file"))
        path = writeFile(dir, QStringLiteral("ori.bin"), QByteArray(10, 'a'));
    else if (file == QLatin1String("folder"))
        path = dir.path();
    else if (file == QLatin1String("missing"))
        path = dir.filePath(QStringLiteral("gone.bin"));
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    QSignalSpy spy(&client, &ApiClient::driverRequestFinished);
    client.submitDriverRequest(path, QStringLiteral("Fiat"), QStringLiteral("EDC"), QString());
    // Every pre-check failure is emitted inside the call.
    QCOMPARE(spy.count(), 1);
    const QList<QVariant> answer = spy.takeFirst();
    QCOMPARE(answer.at(0).toBool(), false);
    QCOMPARE(answer.at(1).toString(), message);
    // A refused request reports id 0.
    QCOMPARE(answer.at(2).toLongLong(), 0LL);
    // A short wait gives any request sent by mistake time to arrive before the service's log is
    // checked.
    QTest::qWait(20);
    QVERIFY(service.requests.isEmpty());
}

void TestApiClient::driverRequestBody()
{
    FakeCredentialStore store;
    // A non-ASCII token shows that the header carries its UTF-8 bytes.
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tök"));
    FakeService service;
    service.replyJson("POST", QStringLiteral("/api/customer/driver-requests"),
                      QJsonObject{{"success", true}, {"message", "Ricevuta"}});
    QTemporaryDir dir;
    QByteArray bytes;
    // 70000 bytes, more than 64 KiB. Since 7 and 256 share no factor, i * 7 % 256 steps through
    // every byte value before repeating.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i * 7 % 256));
    // A file name with double quotes and an accented letter, to test how it is written into the
    // form part.
    const QString path = writeFile(dir, QStringLiteral("ori \"giallo\" è.bin"), bytes);

    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    QSignalSpy spy(&client, &ApiClient::driverRequestFinished);
    // Leading and trailing spaces and a newline in the fields, and notes made only of spaces.
    client.submitDriverRequest(path, QStringLiteral("  Alfa Romeo "), QStringLiteral(" Bosch EDC17C69\n"),
                               QStringLiteral("   "));
    // The allowance grows with the size of the upload.
    const QList<QVariant> answer = waitForOne(spy, AnswerAllowance::apiCall(client, bytes.size()));
    QCOMPARE(answer.at(0).toBool(), true);
    QCOMPARE(answer.at(1).toString(), QStringLiteral("Ricevuta"));

    QCOMPARE(service.requests.size(), 1);
    const FakeService::Request& request = service.requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/api/customer/driver-requests"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Torvane/1.0"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer t\xc3\xb6k"));
    // The boundary is generated, so only the fixed prefix of the header can be compared.
    QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));

    const QList<FakeService::FormPart> parts = request.formParts();
    // Exactly four parts, in a fixed order: the three text fields and then the file.
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts.at(0).name, QByteArray("manufacturer"));
    // The text fields are trimmed: "  Alfa Romeo " becomes "Alfa Romeo" and the trailing "\n" is
    // removed.
    QCOMPARE(parts.at(0).body, QByteArray("Alfa Romeo"));
    QCOMPARE(parts.at(0).hasFileName, false);
    QCOMPARE(parts.at(1).name, QByteArray("ecu_family"));
    QCOMPARE(parts.at(1).body, QByteArray("Bosch EDC17C69"));
    QCOMPARE(parts.at(2).name, QByteArray("notes"));
    // Notes of spaces trim to empty, but the part is still sent.
    QCOMPARE(parts.at(2).body, QByteArray()); // sent also when empty
    QCOMPARE(parts.at(3).name, QByteArray("firmware"));
    QCOMPARE(parts.at(3).contentType, QByteArray("application/octet-stream"));
    QCOMPARE(parts.at(3).hasFileName, true);
    // The double quotes become %22 and the è stays as its UTF-8 bytes, as formDataFileName does.
    QCOMPARE(parts.at(3).fileName, QByteArray("ori %22giallo%22 \xc3\xa8.bin"));
    // The file bytes arrive unchanged, including every zero and high byte.
    QCOMPARE(parts.at(3).body, bytes);
}

void TestApiClient::driverRequestReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message"); // empty: the reply's error text, not empty
    QTest::addColumn<qlonglong>("requestId");
    // A "request" object with an id wins over a top-level request_id.
    QTest::newRow("request object wins") << 200
                                         << QByteArray(R"({"success":true,"message":"ok","request":{"id":7},)"
                                                       R"("request_id":9})")
                                         << true << "ok" << 7LL;
    // A "request" that is not an object is skipped, and the top-level request_id is used.
    QTest::newRow("request not an object") << 200
                                           << QByteArray(R"({"success":true,"message":"ok","request":5,)"
                                                         R"("request_id":9})")
                                           << true << "ok" << 9LL;
    // 12.7 is truncated to 12. A 201 status counts as success.
    QTest::newRow("request_id truncated") << 201 << QByteArray(R"({"success":true,"message":"ok","request_id":12.7})")
                                          << true << "ok" << 12LL;
    // Both a 2xx status and success:true are needed. Either one alone is a failure.
    QTest::newRow("200 but success false") << 200 << QByteArray(R"({"success":false,"message":"Dati mancanti"})")
                                           << false << "Dati mancanti" << 0LL;
    // A failing status keeps the service's own message as the failure text.
    QTest::newRow("400 but success true") << 400 << QByteArray(R"({"success":true,"message":"strano"})") << false
                                          << "strano" << 0LL;
    QTest::newRow("500 not json") << 500 << QByteArray("<html/>") << false << "" << 0LL;
    // An empty "request" object and no request_id give 0.
    QTest::newRow("no id") << 200 << QByteArray(R"({"success":true,"message":"ok","request":{}})") << true << "ok"
                           << 0LL;
}

void TestApiClient::driverRequestReply()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    QFETCH(qlonglong, requestId);
    FakeCredentialStore store;
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    FakeService service;
    FakeService::Reply reply;
    reply.status = status;
    reply.body = body;
    service.setReply("POST", QStringLiteral("/api/customer/driver-requests"), reply);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("ori.bin"), QByteArray(100, 'z'));
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    QSignalSpy spy(&client, &ApiClient::driverRequestFinished);
    // Notes are given here, unlike in the other driver tests. The rows check only the reply
    // handling.
    client.submitDriverRequest(path, QStringLiteral("Fiat"), QStringLiteral("EDC"), QStringLiteral("note"));
    const QList<QVariant> answer = waitForOne(spy);
    QCOMPARE(answer.at(0).toBool(), ok);
    if (message.isEmpty())
        QVERIFY(!answer.at(1).toString().isEmpty());
    else
        QCOMPARE(answer.at(1).toString(), message);
    QCOMPARE(answer.at(2).toLongLong(), requestId);
}

void TestApiClient::formDataFileName_data()
{
    QTest::addColumn<QString>("name");
    // The expected header value, including its surrounding double quotes.
    QTest::addColumn<QByteArray>("quoted");
    QTest::newRow("plain") << "ori.bin" << QByteArray("\"ori.bin\"");
    // A double quote becomes %22, so it cannot end the quoted value early.
    QTest::newRow("double quote") << "a\"b" << QByteArray("\"a%22b\"");
    QTest::newRow("backslash") << "a\\b" << QByteArray("\"a%5Cb\"");
    // CR and LF become %0D%0A, so a file name cannot start a new header line.
    QTest::newRow("line breaks") << "a\r\nb" << QByteArray("\"a%0D%0Ab\"");
    // Non-ASCII characters stay as raw UTF-8 bytes and are not percent-encoded.
    QTest::newRow("utf-8 kept") << QStringLiteral("città.bin") << QByteArray("\"citt\xc3\xa0.bin\"");
    // A literal % is left alone, so only the listed characters are escaped and ordinary
    // percent-encoding is not applied.
    QTest::newRow("percent kept") << "100%.bin" << QByteArray("\"100%.bin\"");
}

void TestApiClient::formDataFileName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, quoted);
    // A static function: the escaping is checked without building a multipart body.
    QCOMPARE(ApiClient::formDataFileName(name), quoted);
}

void TestApiClient::successWithoutMessage()
{
    // A success without a message keeps it empty (no "Unknown error" standing in for it).
    FakeCredentialStore store;
    // A stored token lets the profile and driver calls start before the login has run.
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    FakeService service;
    service.replyJson("GET", QStringLiteral("/api/version"), QJsonObject{{"success", true}, {"version", "1.1.6"}});
    // The login in the loop stores "t", which the later calls then send.
    service.replyJson("POST", QStringLiteral("/api/login"), QJsonObject{{"success", true}, {"token", "t"}});
    service.replyJson("GET", QStringLiteral("/api/customer/me"), QJsonObject{{"success", true}});
    service.replyJson("POST", QStringLiteral("/api/customer/driver-requests"), QJsonObject{{"success", true}});
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("ori.bin"), QByteArray(10, 'a'));
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    // One client serves all four calls in turn, and each answer is checked before the next call
    // starts.
    for (const char* call : {"version", "login", "profile", "driver"}) {
        std::unique_ptr<QSignalSpy> spy(startCall(client, QString::fromLatin1(call), file));
        const QList<QVariant> answer = waitForOne(*spy);
        // The call name becomes the failure text, so a failing row shows which call it was.
        QVERIFY2(answer.at(0).toBool(), call);
        QVERIFY2(answer.at(1).toString().isEmpty(), call);
    }
}

void TestApiClient::callIds()
{
    FakeCredentialStore store;
    FakeService service;
    service.replyJson("GET", QStringLiteral("/api/version"), QJsonObject{{"success", true}, {"version", "2.0"}});
    ApiClient client;
    QSignalSpy spy(&client, &ApiClient::versionCheckFinished);
    // Answered inside the call, with the id the call then returns.
    const ApiClient::CallId refused = client.checkVersion();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.takeFirst().last().toULongLong(), refused);
    client.setBaseUrl(service.baseUrl());
    const ApiClient::CallId first = client.checkVersion();
    const ApiClient::CallId second = client.checkVersion();
    // Every call gets its own id, refused calls included.
    QVERIFY(first != second && first != refused && second != refused);
    ANSWER_COMPARE(spy.count(), 2, AnswerAllowance::apiCall());
    // Compared as a set, so the test does not depend on which of the two answers arrives first.
    const QSet<quint64> answered{spy.at(0).last().toULongLong(), spy.at(1).last().toULongLong()};
    QCOMPARE(answered, (QSet<quint64>{first, second}));
}

void TestApiClient::failureWithoutMessage_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");
    // Each call has its own fallback text for a failure that comes without a message. Health is
    // left out because its body is never parsed as JSON.
    QTest::newRow("login") << "login" << "Accesso non riuscito.";
    QTest::newRow("version") << "version" << "Controllo versione non riuscito.";
    QTest::newRow("profile") << "profile" << "Lettura del profilo cliente non riuscita.";
    QTest::newRow("driver") << "driver" << "Invio della richiesta non riuscito.";
}

void TestApiClient::failureWithoutMessage()
{
    // {"success":false} and nothing else: the call's own Italian text, not the framework's "Unknown error".
    QFETCH(QString, call);
    QFETCH(QString, message);
    FakeCredentialStore store;
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    FakeService service;
    // All four routes are armed, so whichever call the row starts gets the bare {"success":false}.
    for (const auto& endpoint : {qMakePair(QByteArray("POST"), QStringLiteral("/api/login")),
                                 qMakePair(QByteArray("GET"), QStringLiteral("/api/version")),
                                 qMakePair(QByteArray("GET"), QStringLiteral("/api/customer/me")),
                                 qMakePair(QByteArray("POST"), QStringLiteral("/api/customer/driver-requests"))})
        service.replyJson(endpoint.first, endpoint.second, QJsonObject{{"success", false}});
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("ori.bin"), QByteArray(10, 'a'));
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    std::unique_ptr<QSignalSpy> spy(startCall(client, call, file));
    const QList<QVariant> answer = waitForOne(*spy);
    QCOMPARE(answer.at(0).toBool(), false);
    QCOMPARE(answer.at(1).toString(), message);
}

void TestApiClient::versionOnlyOverSecureTransport_data()
{
    // SERVICE is replaced by the local service's root at run time, after it starts.
    QTest::addColumn<QString>("root");     // SERVICE: the local service
    QTest::addColumn<QString>("redirect"); // where /api/version sends the client; empty: it answers
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("ok");
    // Plain HTTP to a remote host: the version check is refused without sending anything.
    QTest::newRow("plain http elsewhere") << "http://updates.invalid/" << "" << false << false;
    QTest::newRow("plain http, loopback") << "SERVICE" << "" << true << true;
    // The first request to loopback goes out, but the redirect to remote plain HTTP is refused.
    QTest::newRow("redirected to plain http elsewhere") << "SERVICE" << "http://updates.invalid/api/version" << true
                                                        << false;
    // A redirect that stays on loopback is followed, and the answer comes from /api/v2/version.
    QTest::newRow("redirected within the loopback") << "SERVICE" << "SERVICE/api/v2/version" << true << true;
}

void TestApiClient::versionOnlyOverSecureTransport()
{
    QFETCH(QString, root);
    QFETCH(QString, redirect);
    QFETCH(bool, sent);
    QFETCH(bool, ok);
    FakeCredentialStore store;
    FakeService service;
    // The same offer on both routes, so an answered row always reads version 9.9.
    const QJsonObject offer{{"success", true}, {"version", "9.9"}, {"download_url", "https://x.invalid/T"}};
    service.replyJson("GET", QStringLiteral("/api/version"), offer);
    service.replyJson("GET", QStringLiteral("/api/v2/version"), offer);
    // The redirect is set up after both replies, and replaces the plain answer on /api/version.
    if (!redirect.isEmpty())
        service.redirect("GET", QStringLiteral("/api/version"),
                         QUrl(redirect.replace(QLatin1String("SERVICE"), service.baseUrl().toString())));
    ApiClient client;
    client.setBaseUrl(QUrl(root.replace(QLatin1String("SERVICE"), service.baseUrl().toString())));
    QSignalSpy spy(&client, &ApiClient::versionCheckFinished);
    client.checkVersion();
    if (!sent)
        QCOMPARE(spy.count(), 1); // refused before sending
    const VersionAnswer answer = answerOf(waitForOne(spy));
    // Whether a request reached the service tells which of the two refusals happened.
    QCOMPARE(service.requests.isEmpty(), !sent);
    QCOMPARE(answer.ok, ok);
    if (ok) {
        QCOMPARE(answer.latestVersion, QStringLiteral("9.9"));
    } else {
        QCOMPARE(answer.message, ApiClient::InsecureVersionMessage);
        // A refused version check carries no version and no download address, so nothing from an
        // untrusted reply leaks out.
        QVERIFY(answer.latestVersion.isEmpty());
        QVERIFY(answer.downloadUrl.isEmpty());
    }
}

void TestApiClient::replyLimits_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // Five calls times three kinds give fifteen rows, covering every call, health included.
    for (const char* call : {"health", "login", "version", "profile", "driver"}) {
        // "large": the body goes out with its length known in advance.
        QTest::addRow("%s, too large", call) << QString::fromLatin1(call) << "large" << ApiClient::ReplyTooLargeMessage;
        // "large unannounced": the reply has no Content-Length and ends when the connection
        // closes, so the size is only known while reading.
        QTest::addRow("%s, too large, no length", call)
            << QString::fromLatin1(call) << "large unannounced" << ApiClient::ReplyTooLargeMessage;
        // "drip": the reply never stops and never finishes, so only the overall deadline ends it.
        QTest::addRow("%s, dripping", call) << QString::fromLatin1(call) << "drip" << ApiClient::DeadlineMessage;
    }
}

void TestApiClient::replyLimits()
{
    QFETCH(QString, call);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    FakeCredentialStore store;
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    FakeService service;
    const QByteArray big =
        "{\"success\":true,\"message\":\"" + QByteArray(ApiClient::MaximumReplyBytes, 'a') + "\"}";
    FakeService::Reply reply;
    if (kind == QLatin1String("large")) {
        reply.body = big;
    } else if (kind == QLatin1String("large unannounced")) {
        // A hand-written raw response, sent as it stands instead of being built from status and
        // body.
        reply.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + big;
    } else {
        reply.dripMs = 20; // one byte every 20 ms: never idle, never done
    }
    // All five routes get the same reply, so any row's call meets it.
    for (const auto& endpoint : {qMakePair(QByteArray("GET"), QStringLiteral("/api/status")),
                                 qMakePair(QByteArray("POST"), QStringLiteral("/api/login")),
                                 qMakePair(QByteArray("GET"), QStringLiteral("/api/version")),
                                 qMakePair(QByteArray("GET"), QStringLiteral("/api/customer/me")),
                                 qMakePair(QByteArray("POST"), QStringLiteral("/api/customer/driver-requests"))})
        service.setReply(endpoint.first, endpoint.second, reply);
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("ori.bin"), QByteArray(10, 'a'));
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    // A new client starts with the published default deadline.
    QCOMPARE(client.callDeadline(), int(ApiClient::DefaultCallDeadlineMs));
    // 600 ms keeps the drip rows short. A byte every 20 ms keeps the idle time-out from firing
    // first.
    client.setCallDeadline(600);
    std::unique_ptr<QSignalSpy> spy(startCall(client, call, file));
    const QList<QVariant> answer = waitForOne(*spy, AnswerAllowance::apiCall(client));
    QCOMPARE(answer.at(0).toBool(), false);
    QCOMPARE(answer.at(1).toString(), message);
    // A failed login also leaves the client without the token that was stored before.
    if (call == QLatin1String("login"))
        QVERIFY(!client.hasToken());
}

void TestApiClient::replyAtTheLimit()
{
    FakeCredentialStore store;
    FakeService service;
    // Notes start empty, so the padding goes inside that string and the body stays valid JSON.
    QByteArray body = "{\"success\":true,\"version\":\"2.0\",\"notes\":\"\"}";
    // Position size - 2 is the closing quote of notes, so the n's go inside the string. The
    // padding is the limit minus the original length, which makes the total exactly the limit.
    body.insert(body.size() - 2, QByteArray(ApiClient::MaximumReplyBytes - body.size(), 'n'));
    // Exactly at the limit, no more. The test then shows that the limit is inclusive.
    QCOMPARE(body.size(), ApiClient::MaximumReplyBytes);
    FakeService::Reply reply;
    reply.body = body;
    service.setReply("GET", QStringLiteral("/api/version"), reply);
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    const VersionAnswer answer = check(client);
    // The client's message is printed if the reply at the limit is refused.
    QVERIFY2(answer.ok, qPrintable(answer.message));
    QCOMPARE(answer.latestVersion, QStringLiteral("2.0"));
}

void TestApiClient::slowUpload_data()
{
    // 0 means the service takes nothing at all.
    QTest::addColumn<int>("bytesPerTick"); // what the service takes of the upload every 50 ms
    QTest::addColumn<bool>("smallBuffers"); // the machine's socket buffers kept small (else the system's)
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("deadlineMs");
    // The expected failure message. Rows with an empty value expect a successful answer.
    QTest::addColumn<QString>("failure"); // empty: answered
    // About 4 s of sending, twice the deadline: the upload is progress, and
    // the deadline counts from its end.
    QTest::newRow("slow upload, answered") << 64 * 1024 << true << 2000 << 2000 << QString();
    // The system takes the whole file into its buffers at once and then
    // carries it for seconds with nothing to show: only the deadline counts
    // until the answer starts.
    QTest::newRow("slow upload through the system's buffers, answered")
        << 32 * 1024 << false << 4000 << 20000 << QString();
    // A service that takes nothing of a small file, all of which the system
    // has taken: the idle time-out ends the call. (After a large one, once
    // what may still be in the buffers had time to go: see BoundedRequest.)
    QTest::newRow("stalled upload of a small file") << 0 << true << 500 << int(ApiClient::DefaultCallDeadlineMs)
                                                    << ApiClient::IdleMessage;
}

// Checks that progress while uploading is not mistaken for an idle connection, that the deadline
// starts once the upload ends, and that a small upload left hanging still ends on the idle
// time-out.
void TestApiClient::slowUpload()
{
    QFETCH(int, bytesPerTick);
    QFETCH(bool, smallBuffers);
    QFETCH(int, idleMs);
    QFETCH(int, deadlineMs);
    QFETCH(QString, failure);
    const bool ok = failure.isEmpty();
    FakeCredentialStore store;
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("tok"));
    FakeService service;
    service.replyJson("POST", QStringLiteral("/api/customer/driver-requests"),
                      QJsonObject{{"success", true}, {"message", "Ricevuta"}, {"request_id", 5}});
    // 50 is the interval in ms. smallBuffers decides whether the socket buffers are shrunk, as the
    // rows describe.
    service.throttleUploads(bytesPerTick, 50, smallBuffers);
    QTemporaryDir dir;
    // 5 MiB for the rows that expect an answer, so the upload outlasts the limits. 100 bytes for
    // the stalled row, which the system's buffers take all at once.
    QByteArray firmware(ok ? 5 * 1024 * 1024 : 100, Qt::Uninitialized);
    // i * 13 % 251 gives bytes that are not one repeated value, so shuffled or lost chunks would
    // show in the comparison.
    for (qsizetype i = 0; i < firmware.size(); ++i)
        firmware[i] = char(i * 13 % 251);
    const QString path = writeFile(dir, QStringLiteral("ori.bin"), firmware);
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    // Called "transfer time-out" here, this is the idle limit of the rows.
    client.setTransferTimeout(idleMs);
    client.setCallDeadline(deadlineMs);
    QSignalSpy spy(&client, &ApiClient::driverRequestFinished);
    QElapsedTimer timer;
    timer.start();
    client.submitDriverRequest(path, QStringLiteral("Fiat"), QStringLiteral("EDC"), QString());
    // The file goes at the service's pace (50 ms a step); the client allows the rest.
    const int uploadMs = bytesPerTick > 0 ? int(firmware.size() / bytesPerTick + 1) * 50 : 0;
    // The allowance adds the expected upload time to the client's limits and the file size.
    QVERIFY(spy.wait(AnswerAllowance::apiCall(client, firmware.size(), uploadMs)));
    const QList<QVariant> answer = spy.takeFirst();
    QVERIFY2(answer.at(0).toBool() == ok, qPrintable(answer.at(1).toString()));
    if (ok) {
        // Only an answer that came after the shorter limit had passed shows that the upload did
        // not trip it.
        QVERIFY(timer.elapsed() > qMin(idleMs, deadlineMs)); // it did outlast a limit
        QCOMPARE(answer.at(1).toString(), QStringLiteral("Ricevuta"));
        QCOMPARE(answer.at(2).toLongLong(), 5LL);
        QCOMPARE(service.requests.size(), 1);
        // value(3) gives an empty part instead of failing if fewer than four parts arrived.
        QCOMPARE(service.requests.first().formParts().value(3).body, firmware);
    } else {
        QCOMPARE(answer.at(1).toString(), failure);
        // A stalled upload must end well before the default deadline. This row sets only the idle
        // limit to something short.
        QVERIFY(timer.elapsed() < 9000);
    }
}

void TestApiClient::latestSignInDecidesToken_data()
{
    // Whether the first login's reply arrives after the second one's.
    QTest::addColumn<bool>("earlierAnswersLast");
    QTest::newRow("earlier sign-in answers first") << false;
    QTest::newRow("earlier sign-in answers last") << true;
}

// Two logins are held open at once, and the test shows that the token kept belongs to the login
// started last, whichever reply comes last.
void TestApiClient::latestSignInDecidesToken()
{
    QFETCH(bool, earlierAnswersLast);
    FakeCredentialStore store;
    FakeService service;
    // Every login is held open until answerStalled releases it, so the test decides the order of
    // the replies.
    service.stall("POST", QStringLiteral("/api/login"));
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    QSignalSpy spy(&client, &ApiClient::loginFinished);
    client.login(QStringLiteral("C-A"), QStringLiteral("a"));
    // Waits until the first request has really arrived. answerStalled's index follows the order of
    // arrival.
    ANSWER_COMPARE(service.requests.size(), 1, AnswerAllowance::apiCall());
    client.login(QStringLiteral("C-B"), QStringLiteral("b"));
    ANSWER_COMPARE(service.requests.size(), 2, AnswerAllowance::apiCall());
    const QJsonObject earlier{{"success", true}, {"token", "tok-A"}};
    const QJsonObject latest{{"success", true}, {"token", "tok-B"}};
    if (earlierAnswersLast) {
        // The later login, index 1, is answered first here, so the earlier one's reply comes last
        // and must not replace its token.
        QVERIFY(service.answerStalled(1, latest));
        ANSWER_COMPARE(spy.count(), 1, AnswerAllowance::apiCall());
        QVERIFY(service.answerStalled(0, earlier));
    } else {
        QVERIFY(service.answerStalled(0, earlier));
        ANSWER_COMPARE(spy.count(), 1, AnswerAllowance::apiCall());
        QVERIFY(service.answerStalled(1, latest));
    }
    ANSWER_COMPARE(spy.count(), 2, AnswerAllowance::apiCall());
    // The store holds tok-B in both orders.
    QCOMPARE(store.entries.value(QStringLiteral("auth/token")), QStringLiteral("tok-B"));
    // The token sent with the next call is the latest sign-in's.
    service.replyJson("GET", QStringLiteral("/api/customer/me"), QJsonObject{{"success", true}});
    QSignalSpy profile(&client, &ApiClient::customerProfileFinished);
    client.fetchCustomerProfile();
    waitForOne(profile);
    // The header shows the client's own token, not just the store's, is the latest sign-in's.
    QCOMPARE(service.requests.last().header("Authorization"), QByteArray("Bearer tok-B"));
}

void TestApiClient::storeAnswersLater()
{
    // The platform store answers from the event loop: nothing waits for it.
    FakeCredentialStore store;
    // deferred keeps each read and write pending until answerPending() is called.
    store.deferred = true;
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("stored"));
    FakeService service;
    service.replyJson("POST", QStringLiteral("/api/customer/driver-requests"), QJsonObject{{"success", true}});
    service.replyJson("POST", QStringLiteral("/api/login"), QJsonObject{{"success", true}, {"token", "fresh"}});
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("ori.bin"), QByteArray(10, 'a'));
    {
        ApiClient client;
        client.setBaseUrl(service.baseUrl());
        // Construction asked for the token, and that read is still pending.
        QCOMPARE(store.pendingCount(), 1);
        // Until the store answers, the client has no token.
        QVERIFY(!client.hasToken());
        // A call that needs the token waits for the store's answer.
        QSignalSpy request(&client, &ApiClient::driverRequestFinished);
        client.submitDriverRequest(file, QStringLiteral("Fiat"), QStringLiteral("EDC"), QString());
        // 100 ms with nothing sent shows the call is held, not refused for lack of a token.
        QTest::qWait(100);
        QCOMPARE(request.count(), 0);
        QVERIFY(service.requests.isEmpty());
        // Delivering the read makes the token available at once and releases the held call.
        store.answerPending();
        QVERIFY(client.hasToken());
        waitForOne(request);
        QCOMPARE(service.requests.last().header("Authorization"), QByteArray("Bearer stored"));
    }
    {
        // A sign-in that answers before the store: its token stays.
        ApiClient client;
        client.setBaseUrl(service.baseUrl());
        QSignalSpy login(&client, &ApiClient::loginFinished);
        client.login(QStringLiteral("C"), QStringLiteral("p"));
        waitForOne(login);
        // Written without waiting: the answer came with the write still pending.
        QCOMPARE(store.entries.value(QStringLiteral("auth/token")), QStringLiteral("stored"));
        // The late read returns "stored", but the client keeps the token from the login, which is
        // newer, as the Bearer check below shows.
        store.answerPending(); // the read at construction, then the write
        QCOMPARE(store.entries.value(QStringLiteral("auth/token")), QStringLiteral("fresh"));
        QSignalSpy request(&client, &ApiClient::driverRequestFinished);
        client.submitDriverRequest(file, QStringLiteral("Fiat"), QStringLiteral("EDC"), QString());
        waitForOne(request);
        QCOMPARE(service.requests.last().header("Authorization"), QByteArray("Bearer fresh"));
    }
    // A client gone before the store answered is not called back.
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("x"));
    // The client is destroyed at once, with its read still pending.
    delete new ApiClient;
    // Delivering the pending read must not call into the destroyed client. A crash here is the
    // failure.
    store.answerPending();
}

void TestApiClient::keychainStoreNeverWaits()
{
    // The platform store, reached for an entry that no one has: the call
    // returns at once and runs no event loop of its own; the answer (found or
    // not, the store may be unreachable here) comes later.
    KeychainCredentialStore keychain;
    // A zero-delay timer fires only when some event loop runs. If it has fired by the time read()
    // returns, read() ran an event loop of its own.
    bool timerRan = false;
    QTimer::singleShot(0, this, [&timerRan] { timerRan = true; });
    int answers = 0;
    bool found = true;
    QString value = QStringLiteral("unset");
    // The key is never written, so the only valid answer is "not found" with empty text.
    keychain.read(QStringLiteral("torvane-tests/never-written"), this, [&](bool isFound, const QString& text) {
        ++answers;
        found = isFound;
        value = text;
    });
    QVERIFY2(!timerRan, "an event loop ran inside the call");
    // Waits for the single callback. The allowance is the one for the credential store, not the
    // one for network calls.
    ANSWER_COMPARE(answers, 1, AnswerAllowance::credentialStore());
    QVERIFY(!found);
    QVERIFY(value.isEmpty());
    // The short wait makes sure the callback is not delivered a second time.
    QTest::qWait(50);
    QCOMPARE(answers, 1);
}

// Builds main() on QCoreApplication, which is enough for networking and timers and needs no
// display.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
