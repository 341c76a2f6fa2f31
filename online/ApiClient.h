#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;

// The editor's client of the online service (HTTPS, JSON bodies). Its owner
// gives it the service root with setBaseUrl(); every call sends one request,
// returns at once and announces its outcome with exactly one signal whose first
// two arguments are `ok` and `message`. A call that cannot be sent announces its
// failure through the same signal before it returns.
//
// Calls may overlap: each has its own reply and handler, and the signals come
// in the order in which the replies finish.
//
// Every request gives up after transferTimeout() milliseconds without data.
// The bearer token of the last sign-in is read from the credential store entry
// "auth/token" when the client is built. The password and the token are only
// ever sent over HTTPS (or plain HTTP to this machine's loopback address, see
// isSecureAddress()), and the requests that carry them follow no redirect to
// another host; a call that would send them elsewhere fails with
// InsecureConnectionMessage before anything leaves the program.
class ApiClient : public QObject
{
    Q_OBJECT

public:
    // Settings key (organisation and application "Torvane") of the service root.
    static constexpr const char* ServiceRootKey = "api/baseUrl";
    // Credential store entry of the bearer token.
    static constexpr const char* TokenEntry = "auth/token";
    // Settings key of the customer code of the last accepted sign-in; it
    // identifies the customer to the driver endpoints and the about box shows it.
    static constexpr const char* LastCustomerCodeKey = "account/lastCustomerCode";
    static constexpr int DefaultTransferTimeoutMs = 20000;

    static const QString NotConfiguredMessage;     // "API URL non configurato"
    static const QString InsecureConnectionMessage; // refusal to send a secret without HTTPS

    explicit ApiClient(QObject* parent = nullptr);

    // The service root, against which every endpoint path is resolved. Sends nothing.
    void setBaseUrl(const QUrl& url);
    QUrl baseUrl() const;

    // Milliseconds a request may go without receiving data before it fails (at least 1).
    void setTransferTimeout(int msecs);
    int transferTimeout() const;

    // GET "/api/status"; answered by healthCheckFinished.
    void checkHealth();
    // POST "/api/login" with the customer code and password exactly as given;
    // answered by loginFinished. Replaces (or clears) the bearer token.
    void login(const QString& customerCode, const QString& password);
    // GET "/api/version"; answered by versionCheckFinished.
    void checkVersion();
    // GET "/api/customer/me" with the bearer token; answered by customerProfileFinished.
    void fetchCustomerProfile();
    // Multipart POST "/api/customer/driver-requests" with the bearer token, the
    // trimmed texts and the file (streamed from disk); answered by driverRequestFinished.
    void submitDriverRequest(const QString& originalFilePath, const QString& manufacturer, const QString& ecuFamily,
                             const QString& notes);

    // Whether a bearer token is held (never the token itself).
    bool hasToken() const;

    // The service root stored in the settings; empty when none is configured.
    static QString configuredServiceRoot();
    // The customer code of the last accepted sign-in stored in the settings; empty when none.
    static QString lastCustomerCode();
    // HTTPS with a host, or plain HTTP to a loopback address only.
    static bool isSecureAddress(const QUrl& url);
    // Whether the password or the bearer token may be sent to this address (isSecureAddress).
    static bool tokenAllowedFor(const QUrl& url);
    // The file name as a quoted form-data parameter value: a double quote, a
    // backslash and control characters (line breaks among them) are
    // percent-encoded, as RFC 7578 describes.
    static QByteArray formDataFileName(const QString& fileName);

signals:
    void healthCheckFinished(bool ok, const QString& message);
    void loginFinished(bool ok, const QString& message, qlonglong userId, const QString& customerCode,
                       const QString& fullName);
    // `packageSha256` is the optional "sha256" member of the reply (the digest
    // of the package at downloadUrl), as received; empty when absent.
    void versionCheckFinished(bool ok, const QString& message, const QString& latestVersion, bool mandatory,
                              const QString& downloadUrl, const QString& notes, const QString& packageSha256);
    void customerProfileFinished(bool ok, const QString& message, const QString& customerCode,
                                 const QString& fullName, const QString& email, bool accountActive);
    void driverRequestFinished(bool ok, const QString& message, qlonglong requestId);

private:
    bool baseUrlUsable() const;
    bool secretsAllowed() const;
    QNetworkRequest newRequest(const QString& path) const;
    // A request that carries the password or the token: redirects stay on the same host.
    QNetworkRequest newSecretRequest(const QString& path) const;
    void setToken(const QString& token);

    QNetworkAccessManager m_network{this};
    QUrl m_baseUrl;
    QString m_token;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
};
