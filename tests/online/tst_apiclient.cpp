#include "online/ApiClient.h"
#include "support/FakeCredentialStore.h"
#include "support/FakeService.h"

#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestApiClient : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;

    struct VersionAnswer
    {
        bool ok = false;
        QString message;
        QString latestVersion;
        bool mandatory = false;
        QString downloadUrl;
        QString notes;
    };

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
        QSignalSpy spy(&client, &ApiClient::versionCheckFinished);
        client.checkVersion();
        if (!spy.wait(10000) || spy.count() != 1)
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
};

void TestApiClient::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
}

void TestApiClient::unusableBaseUrlFailsAtOnce_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::newRow("never set") << QUrl();
    QTest::newRow("empty") << QUrl(QString());
    QTest::newRow("invalid") << QUrl(QStringLiteral("http://[not-an-address"));
}

void TestApiClient::unusableBaseUrlFailsAtOnce()
{
    QFETCH(QUrl, url);
    FakeCredentialStore store;
    ApiClient client;
    client.setBaseUrl(url);
    QSignalSpy spy(&client, &ApiClient::versionCheckFinished);
    client.checkVersion();
    // Announced inside the call, before it returns.
    QCOMPARE(spy.count(), 1);
    const VersionAnswer answer = answerOf(spy.takeFirst());
    QCOMPARE(answer.ok, false);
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
    service.replyJson("GET", QStringLiteral("/api/version"),
                      QJsonObject{{"success", true},
                                  {"message", "ok"},
                                  {"version", " 1.2.0 "},
                                  {"mandatory", true},
                                  {"download_url", " https://updates.invalid/Torvane.exe "},
                                  {"notes", "  Novità varie  "}});
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    QCOMPARE(client.baseUrl(), service.baseUrl());

    const VersionAnswer answer = check(client);
    QCOMPARE(answer.ok, true);
    QCOMPARE(answer.message, QStringLiteral("ok"));
    // Strings exactly as received, untrimmed.
    QCOMPARE(answer.latestVersion, QStringLiteral(" 1.2.0 "));
    QCOMPARE(answer.mandatory, true);
    QCOMPARE(answer.downloadUrl, QStringLiteral(" https://updates.invalid/Torvane.exe "));
    QCOMPARE(answer.notes, QStringLiteral("  Novità varie  "));

    QCOMPARE(service.requests.size(), 1);
    const FakeService::Request& request = service.requests.first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/api/version"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Torvane/1.0"));
    QVERIFY(request.header("Authorization").isEmpty());
}

void TestApiClient::versionReplyMembersOfOtherTypes()
{
    FakeCredentialStore store;
    FakeService service;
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
    QCOMPARE(answer.ok, false);
    QVERIFY(!answer.message.isEmpty()); // the reply's error text stands in for the missing message
    QVERIFY(answer.latestVersion.isEmpty());
    QCOMPARE(answer.mandatory, false);
    QVERIFY(answer.downloadUrl.isEmpty());
    QVERIFY(answer.notes.isEmpty());
}

void TestApiClient::endpointPathReplacesBasePath()
{
    FakeCredentialStore store;
    FakeService service;
    service.replyJson("GET", QStringLiteral("/api/version"), QJsonObject{{"success", true}, {"version", "1.1.6"}});
    ApiClient client;
    QUrl base = service.baseUrl();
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
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("html error page") << 500 << QByteArray("<html><body>Internal error</body></html>")
                                     << QByteArray("text/html") << QStringLiteral("Internal Server Error");
    QTest::newRow("json array") << 200 << QByteArray("[1,2,3]") << QByteArray("application/json") << QString();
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
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    ApiClient client;
    client.setBaseUrl(closed);
    const VersionAnswer answer = check(client);
    QCOMPARE(answer.ok, false);
    QVERIFY(!answer.message.isEmpty());
    QVERIFY(answer.message != QStringLiteral("API URL non configurato"));
}

void TestApiClient::everyRequestHasTimeOut()
{
    FakeCredentialStore store;
    ApiClient client;
    QVERIFY(client.transferTimeout() > 0);
    QCOMPARE(client.transferTimeout(), int(ApiClient::DefaultTransferTimeoutMs));
    client.setTransferTimeout(0); // would switch the time-out off
    QVERIFY(client.transferTimeout() >= 1);
    client.setTransferTimeout(-5);
    QVERIFY(client.transferTimeout() >= 1);
}

void TestApiClient::stalledServiceTimesOut()
{
    FakeCredentialStore store;
    FakeService service;
    service.stall("GET", QStringLiteral("/api/version"));
    ApiClient client;
    client.setBaseUrl(service.baseUrl());
    client.setTransferTimeout(300);
    QElapsedTimer timer;
    timer.start();
    const VersionAnswer answer = check(client);
    QCOMPARE(answer.ok, false);
    QVERIFY(!answer.message.isEmpty());
    QCOMPARE(service.requests.size(), 1);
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
    client.checkVersion();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
    QCOMPARE(service.requests.size(), 2);
}

void TestApiClient::replyAfterClientDestroyed()
{
    FakeCredentialStore store;
    FakeService service;
    service.stall("GET", QStringLiteral("/api/version"));
    auto* client = new ApiClient;
    client->setBaseUrl(service.baseUrl());
    client->checkVersion();
    QTRY_COMPARE_WITH_TIMEOUT(service.requests.size(), 1, 10000);
    delete client; // its running reply goes with it, unanswered
    QTest::qWait(50);
}

void TestApiClient::tokenReadFromCredentialStore()
{
    FakeCredentialStore store;
    store.entries.insert(QStringLiteral("auth/token"), QStringLiteral("secret-token"));
    {
        ApiClient client;
        QCOMPARE(store.reads, QStringList{QStringLiteral("auth/token")});
    }
    // The token never reaches the plain settings.
    QSettings settings(QStringLiteral("Torvane"), QStringLiteral("Torvane"));
    for (const QString& key : settings.allKeys())
        QVERIFY(!settings.value(key).toString().contains(QStringLiteral("secret-token")));
    QVERIFY(!settings.contains(QStringLiteral("auth/token")));
}

void TestApiClient::tokenOnlyOverSafeTransport_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://service.invalid/" << true;
    QTest::newRow("https upper-case scheme") << "HTTPS://service.invalid/" << true;
    QTest::newRow("http remote") << "http://service.invalid/" << false;
    QTest::newRow("http private address") << "http://192.168.1.10:8080/" << false;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/" << true;
    QTest::newRow("http loopback v4 range") << "http://127.5.6.7/" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:8080/" << true;
    QTest::newRow("http localhost") << "http://localhost:8080/" << true;
    QTest::newRow("http localhost lookalike") << "http://localhost.service.invalid/" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/" << false;
    QTest::newRow("empty") << "" << false;
}

void TestApiClient::tokenOnlyOverSafeTransport()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(ApiClient::tokenAllowedFor(QUrl(url)), allowed);
}

void TestApiClient::serviceRootSetting()
{
    QSettings settings(QStringLiteral("Torvane"), QStringLiteral("Torvane"));
    settings.remove(QString::fromLatin1(ApiClient::ServiceRootKey));
    settings.sync();
    QCOMPARE(ApiClient::configuredServiceRoot(), QString());
    settings.setValue(QString::fromLatin1(ApiClient::ServiceRootKey), QStringLiteral("  https://service.invalid/  "));
    settings.sync();
    QCOMPARE(ApiClient::configuredServiceRoot(), QStringLiteral("https://service.invalid/"));
    settings.remove(QString::fromLatin1(ApiClient::ServiceRootKey));
}

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
