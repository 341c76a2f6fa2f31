#pragma once

#include "network/BoundedRequest.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkRequest;

// The editor's client of the online service (HTTPS, JSON bodies). Its owner
// gives it the service root with setBaseUrl(); every call sends one request,
// returns at once with the call's id and announces its outcome with exactly
// one signal whose first two arguments are `ok` and `message` and whose last
// one is that id. A call that cannot be sent announces its failure through the
// same signal before it returns. Whoever listens for the answer to one call
// keeps its id and drops the answers to other calls (see PendingCall): a
// dialog closed before its answer came never passes it on to the next one.
//
// Calls may overlap: each has its own reply and handler, and the signals come
// in the order in which the replies finish.
//
// Every request gives up after transferTimeout() milliseconds without data
// sent or received, and every call after callDeadline() milliseconds in all
// from the end of its upload, both lengthened while what of its body may
// still be in the system's buffers could be on its way (BoundedRequest); a
// reply body larger than MaximumReplyBytes is refused. The bearer token of
// the last sign-in is
// read from the credential store entry "auth/token" when the client is built
// (without waiting: the calls that need it wait for the store's answer). The
// password and the token are only ever sent over HTTPS (or plain HTTP to this
// machine's loopback address: SecureTransport), and the requests that
// carry them follow no redirect to another host (RedirectRefusedMessage); a
// call that would send them elsewhere fails with InsecureConnectionMessage
// before anything leaves the program. A version answer, which can lead to installing a program, is taken
// only over the same secure transport (InsecureVersionMessage otherwise).
class ApiClient : public QObject
{
    Q_OBJECT

public:
    using CallId = quint64;

    // Settings key (organisation and application "Torvane") of the service root.
    static constexpr const char* ServiceRootKey = "api/baseUrl";
    // Credential store entry of the bearer token.
    static constexpr const char* TokenEntry = "auth/token";
    // Settings key of the customer code of the last accepted sign-in; it
    // identifies the customer to the driver endpoints and the about box shows it.
    static constexpr const char* LastCustomerCodeKey = "account/lastCustomerCode";
    static constexpr int DefaultTransferTimeoutMs = 20000;
    static constexpr int DefaultCallDeadlineMs = 60000;
    static constexpr qint64 MaximumReplyBytes = 1024 * 1024;

    static const QString NotConfiguredMessage;      // "API URL non configurato"
    static const QString InsecureConnectionMessage; // refusal to send a secret without HTTPS
    static const QString InsecureVersionMessage;    // refusal of version information without HTTPS
    static const QString RedirectRefusedMessage;    // a redirect not followed (%1: where it led)
    static const QString ReplyTooLargeMessage;      // a reply body over MaximumReplyBytes
    static const QString DeadlineMessage;           // a call that outlasted callDeadline()
    static const QString IdleMessage;               // no data either way for transferTimeout()
    static const QString InsecureCustomerCodeMessage; // refusal to send the customer code without HTTPS

    explicit ApiClient(QObject* parent = nullptr);

    // The service root, against which every endpoint path is resolved. Sends nothing.
    void setBaseUrl(const QUrl& url);
    QUrl baseUrl() const;

    // Milliseconds a request may go without receiving data before it fails (at least 1).
    void setTransferTimeout(int msecs);
    int transferTimeout() const;
    // Milliseconds a call may last in all before it fails (at least 1).
    void setCallDeadline(int msecs);
    int callDeadline() const;

    // GET "/api/status"; answered by healthCheckFinished.
    CallId checkHealth();
    // POST "/api/login" with the customer code and password exactly as given;
    // answered by loginFinished. The answer to the latest sign-in replaces (or
    // clears) the bearer token; an earlier sign-in answering later does not.
    CallId login(const QString& customerCode, const QString& password);
    // GET "/api/version"; answered by versionCheckFinished.
    CallId checkVersion();
    // GET "/api/customer/me" with the bearer token; answered by customerProfileFinished.
    CallId fetchCustomerProfile();
    // Multipart POST "/api/customer/driver-requests" with the bearer token, the
    // trimmed texts and the file (streamed from disk); answered by driverRequestFinished.
    CallId submitDriverRequest(const QString& originalFilePath, const QString& manufacturer,
                               const QString& ecuFamily, const QString& notes);

    // The automatic map search's requests, in their order: the identity
    // catalogue, the vehicle groups of an ECU family, the drivers of a vehicle
    // and the download of a driver file. Each is a JSON POST carrying the
    // customer code, awaited by the map search in its own event loop. Unlike
    // the client's other calls they carry one header of their own,
    // Content-Type "application/json": no User-Agent and no bearer token.
    // They go through a network manager of the search's own run
    // (newDriverSearchNetwork), so they carry nothing of the client's
    // session either: no cookie that a sign-in's answer set.
    enum class DriverSearchStep { Catalogue, Groups, Drivers, Download };
    // The network manager of one run of the map search: the run keeps it
    // until it ends, and it goes with it.
    static std::unique_ptr<QNetworkAccessManager> newDriverSearchNetwork();
    // Whether the customer code may be sent to the service root: only over
    // HTTPS (or plain HTTP to this machine's loopback address).
    bool customerCodeAllowed() const;
    // Starts a step's request through the run's `network` with the client's
    // idle time-out: a JSON reply may take callDeadline() and 1 MiB, a driver
    // file five times as long and 64 MiB. Refused, like every call without
    // HTTPS, when the customer code may not go there. The caller waits for it
    // and owns it, and keeps `network` until it is gone.
    std::unique_ptr<BoundedRequest> startDriverSearch(QNetworkAccessManager& network, DriverSearchStep step,
                                                      const QJsonObject& body);
    // What a step's finished reply brought: the JSON object of a JSON step
    // (the catalogue's only when it says "success"), the bytes of the driver
    // file, or else the warning the search shows in the step's own words,
    // with the status and an excerpt of the body.
    struct DriverSearchAnswer
    {
        bool ok = false;
        QJsonObject object;
        QByteArray file;
        QString warning;
    };
    static DriverSearchAnswer driverSearchAnswer(DriverSearchStep step, const BoundedRequest::Result& result);

    // Whether a bearer token is held (never the token itself).
    bool hasToken() const;

    // The service root stored in the settings; empty when none is configured.
    static QString configuredServiceRoot();
    // The customer code of the last accepted sign-in stored in the settings; empty when none.
    static QString lastCustomerCode();
    // Whether the password or the bearer token may be sent to this address (SecureTransport).
    static bool tokenAllowedFor(const QUrl& url);
    // The file name as a quoted form-data parameter value: a double quote, a
    // backslash and control characters (line breaks among them) are
    // percent-encoded, as RFC 7578 describes.
    static QByteArray formDataFileName(const QString& fileName);

signals:
    // `call` is the id the call returned.
    void healthCheckFinished(bool ok, const QString& message, quint64 call = 0);
    void loginFinished(bool ok, const QString& message, qlonglong userId, const QString& customerCode,
                       const QString& fullName, quint64 call = 0);
    // `packageSha256` is the optional "sha256" member of the reply (the digest
    // of the package at downloadUrl), as received; empty when absent.
    void versionCheckFinished(bool ok, const QString& message, const QString& latestVersion, bool mandatory,
                              const QString& downloadUrl, const QString& notes, const QString& packageSha256,
                              quint64 call = 0);
    void customerProfileFinished(bool ok, const QString& message, const QString& customerCode,
                                 const QString& fullName, const QString& email, bool accountActive, quint64 call = 0);
    void driverRequestFinished(bool ok, const QString& message, qlonglong requestId, quint64 call = 0);

private:
    struct Answer;

    bool baseUrlUsable() const;
    bool secretsAllowed() const;
    CallId newCall();
    // The address of an endpoint of the service: its absolute path on the service root.
    QUrl endpoint(const QString& path) const;
    // The request to an endpoint of the service, with the client's User-Agent.
    QNetworkRequest newRequest(const QString& path) const;
    // The limits of every call (reply size, idle time-out, deadline) and
    // where its redirects may lead; a request that carries the password or
    // the token stays on the same host.
    BoundedRequest::Limits limits(BoundedRequest::Redirects redirects) const;
    // The client's words for a reply over the size limit and a call over its
    // deadline, with the call's own for a redirect it does not follow.
    static BoundedRequest::Texts texts(const QString& redirectRefused);
    // Calls `handle` with the answer of a call just sent (the client owns it)
    // once it has finished; `failureText` is the call's own text for a failure
    // nobody explained.
    void whenAnswered(BoundedRequest* call, const QString& failureText, std::function<void(const Answer&)> handle);
    // Runs `call` once the token has been read from the credential store (at once when it has).
    void afterTokenLoaded(std::function<void()> call);
    void tokenLoaded();
    void sendProfileRequest(CallId id);
    void sendDriverRequest(CallId id, const QString& originalFilePath, const QString& manufacturer,
                           const QString& ecuFamily, const QString& notes);
    void setToken(const QString& token);

    QNetworkAccessManager m_network{this};
    QUrl m_baseUrl;
    QString m_token;
    bool m_tokenLoaded = false;
    QList<std::function<void()>> m_waitingForToken;
    CallId m_lastCall = 0;
    CallId m_latestLogin = 0;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
    int m_callDeadlineMs = DefaultCallDeadlineMs;
};
