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
// Every request gives up after transferTimeout() milliseconds without data.
// The bearer token of the last sign-in is read from the credential store entry
// "auth/token" when the client is built; it is only ever sent over HTTPS (or
// plain HTTP to this machine's loopback address), see tokenAllowedFor().
class ApiClient : public QObject
{
    Q_OBJECT

public:
    // Settings key (organisation and application "Torvane") of the service root.
    static constexpr const char* ServiceRootKey = "api/baseUrl";
    // Credential store entry of the bearer token.
    static constexpr const char* TokenEntry = "auth/token";
    static constexpr int DefaultTransferTimeoutMs = 20000;

    explicit ApiClient(QObject* parent = nullptr);

    // The service root, against which every endpoint path is resolved. Sends nothing.
    void setBaseUrl(const QUrl& url);
    QUrl baseUrl() const;

    // Milliseconds a request may go without receiving data before it fails (at least 1).
    void setTransferTimeout(int msecs);
    int transferTimeout() const;

    // GET "/api/version"; answered by versionCheckFinished.
    void checkVersion();

    // The service root stored in the settings; empty when none is configured.
    static QString configuredServiceRoot();
    // Whether the bearer token may be sent to this address: HTTPS, or HTTP to a
    // loopback address only.
    static bool tokenAllowedFor(const QUrl& url);

signals:
    void healthCheckFinished(bool ok, const QString& message);
    void loginFinished(bool ok, const QString& message, qlonglong userId, const QString& customerCode,
                       const QString& fullName);
    void versionCheckFinished(bool ok, const QString& message, const QString& latestVersion, bool mandatory,
                              const QString& downloadUrl, const QString& notes);
    void customerProfileFinished(bool ok, const QString& message, const QString& customerCode,
                                 const QString& fullName, const QString& email, bool accountActive);
    void driverRequestFinished(bool ok, const QString& message, qlonglong requestId);

private:
    bool baseUrlUsable() const;
    QNetworkRequest newRequest(const QString& path) const;

    QNetworkAccessManager m_network{this};
    QUrl m_baseUrl;
    QString m_token;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
};
