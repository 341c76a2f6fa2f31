#include "online/ApiClient.h"

#include "online/CredentialStore.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

namespace {

const QString NotConfigured = QStringLiteral("API URL non configurato");

// The reply's body as a JSON object; a body that is not a JSON object reads as an empty one.
QJsonObject replyObject(QNetworkReply* reply)
{
    // A reply aborted by its time-out is closed and has no body.
    const QByteArray body = reply->isReadable() ? reply->readAll() : QByteArray();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? document.object() : QJsonObject();
}

QString stringMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

bool boolMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

// "success" and "message" of a reply; an empty message becomes the reply's error text.
void readOutcome(const QJsonObject& object, QNetworkReply* reply, bool* ok, QString* message)
{
    *ok = boolMember(object, QStringLiteral("success"));
    *message = stringMember(object, QStringLiteral("message"));
    if (message->isEmpty())
        *message = reply->errorString();
}

} // namespace

ApiClient::ApiClient(QObject* parent)
    : QObject(parent)
{
    CredentialStore::current().read(QString::fromLatin1(TokenEntry), &m_token);
}

void ApiClient::setBaseUrl(const QUrl& url)
{
    m_baseUrl = url;
}

QUrl ApiClient::baseUrl() const
{
    return m_baseUrl;
}

void ApiClient::setTransferTimeout(int msecs)
{
    // Zero would switch the time-out off: every request keeps one.
    m_transferTimeoutMs = qMax(1, msecs);
}

int ApiClient::transferTimeout() const
{
    return m_transferTimeoutMs;
}

QString ApiClient::configuredServiceRoot()
{
    QSettings settings(QStringLiteral("Torvane"), QStringLiteral("Torvane"));
    return settings.value(QString::fromLatin1(ServiceRootKey)).toString().trimmed();
}

bool ApiClient::tokenAllowedFor(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool ApiClient::baseUrlUsable() const
{
    return m_baseUrl.isValid() && !m_baseUrl.isEmpty();
}

QNetworkRequest ApiClient::newRequest(const QString& path) const
{
    QNetworkRequest request(m_baseUrl.resolved(QUrl(path, QUrl::TolerantMode)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Torvane/1.0"));
    request.setTransferTimeout(m_transferTimeoutMs);
    return request;
}

void ApiClient::checkVersion()
{
    if (!baseUrlUsable()) {
        emit versionCheckFinished(false, NotConfigured, QString(), false, QString(), QString());
        return;
    }
    QNetworkReply* reply = m_network.get(newRequest(QStringLiteral("/api/version")));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const QJsonObject object = replyObject(reply);
        bool ok = false;
        QString message;
        readOutcome(object, reply, &ok, &message);
        emit versionCheckFinished(ok, message, stringMember(object, QStringLiteral("version")),
                                  boolMember(object, QStringLiteral("mandatory")),
                                  stringMember(object, QStringLiteral("download_url")),
                                  stringMember(object, QStringLiteral("notes")));
        reply->deleteLater();
    });
}
