#include "online/ApiClient.h"

#include "online/CredentialStore.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include <cmath>
#include <limits>

const QString ApiClient::NotConfiguredMessage = QStringLiteral("API URL non configurato");
const QString ApiClient::InsecureConnectionMessage =
    QStringLiteral("Connessione non sicura: la password e il token di accesso vengono inviati solo tramite HTTPS.\n"
                   "Controlla l'indirizzo del server Torvane nelle impostazioni.");

namespace {

const QString MissingToken = QStringLiteral("Token di autenticazione mancante");
const QString NoSession = QStringLiteral("Sessione cliente non disponibile. Effettua nuovamente l'accesso.");
const QString FileNotFound = QStringLiteral("File originale non trovato");
const QString FileNotReadable = QStringLiteral("Impossibile aprire il file originale");

QSettings editorSettings()
{
    return QSettings(QStringLiteral("Torvane"), QStringLiteral("Torvane"));
}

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

// A number member truncated toward zero to 64 bits; 0 when absent, not a
// number, or outside the 64-bit range.
qlonglong integerMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const double number = std::trunc(value.toDouble());
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(number) || number >= limit || number < -limit)
        return 0;
    return static_cast<qlonglong>(number);
}

// "success" and "message" of a reply; an empty message becomes the reply's
// error text, except for a success that came without any transport error
// (whose error text would be a meaningless "Unknown error").
void readOutcome(const QJsonObject& object, QNetworkReply* reply, bool* ok, QString* message)
{
    *ok = boolMember(object, QStringLiteral("success"));
    *message = stringMember(object, QStringLiteral("message"));
    if (message->isEmpty() && (!*ok || reply->error() != QNetworkReply::NoError))
        *message = reply->errorString();
}

bool transportSucceeded(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

QHttpPart textPart(const QByteArray& name, const QString& text)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + '"');
    part.setBody(text.trimmed().toUtf8());
    return part;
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

bool ApiClient::hasToken() const
{
    return !m_token.isEmpty();
}

QString ApiClient::configuredServiceRoot()
{
    return editorSettings().value(QString::fromLatin1(ServiceRootKey)).toString().trimmed();
}

QString ApiClient::lastCustomerCode()
{
    return editorSettings().value(QString::fromLatin1(LastCustomerCodeKey)).toString();
}

bool ApiClient::isSecureAddress(const QUrl& url)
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

bool ApiClient::tokenAllowedFor(const QUrl& url)
{
    return isSecureAddress(url);
}

QByteArray ApiClient::formDataFileName(const QString& fileName)
{
    const QByteArray utf8 = fileName.toUtf8();
    QByteArray quoted;
    quoted.reserve(utf8.size() + 2);
    quoted.append('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || byte < 0x20 || byte == 0x7f) {
            quoted.append('%');
            quoted.append(QByteArray::number(byte, 16).rightJustified(2, '0').toUpper());
        } else {
            quoted.append(c);
        }
    }
    quoted.append('"');
    return quoted;
}

bool ApiClient::baseUrlUsable() const
{
    return m_baseUrl.isValid() && !m_baseUrl.isEmpty();
}

bool ApiClient::secretsAllowed() const
{
    return isSecureAddress(m_baseUrl);
}

QNetworkRequest ApiClient::newRequest(const QString& path) const
{
    QNetworkRequest request(m_baseUrl.resolved(QUrl(path, QUrl::TolerantMode)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Torvane/1.0"));
    request.setTransferTimeout(m_transferTimeoutMs);
    return request;
}

QNetworkRequest ApiClient::newSecretRequest(const QString& path) const
{
    QNetworkRequest request = newRequest(path);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

void ApiClient::setToken(const QString& token)
{
    m_token = token;
    const QString entry = QString::fromLatin1(TokenEntry);
    if (token.isEmpty())
        CredentialStore::current().remove(entry);
    else
        CredentialStore::current().write(entry, token);
}

void ApiClient::checkHealth()
{
    if (!baseUrlUsable()) {
        emit healthCheckFinished(false, NotConfiguredMessage);
        return;
    }
    QNetworkReply* reply = m_network.get(newRequest(QStringLiteral("/api/status")));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const bool ok = transportSucceeded(reply);
        QString message;
        if (ok)
            message = QString::fromUtf8(reply->readAll());
        else
            message = reply->errorString();
        emit healthCheckFinished(ok, message);
        reply->deleteLater();
    });
}

void ApiClient::login(const QString& customerCode, const QString& password)
{
    if (!baseUrlUsable()) {
        emit loginFinished(false, NotConfiguredMessage, 0, QString(), QString());
        return;
    }
    if (!secretsAllowed()) {
        emit loginFinished(false, InsecureConnectionMessage, 0, QString(), QString());
        return;
    }
    QNetworkRequest request = newSecretRequest(QStringLiteral("/api/login"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("customer_code"), customerCode}, {QStringLiteral("password"), password}};
    QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const QJsonObject object = replyObject(reply);
        bool ok = false;
        QString message;
        readOutcome(object, reply, &ok, &message);

        const QString token = stringMember(object, QStringLiteral("token"));
        setToken(ok ? token : QString());

        qlonglong userId = 0;
        QString customerCode;
        QString fullName;
        const QJsonValue user = object.value(QStringLiteral("user"));
        if (user.isObject()) {
            const QJsonObject userObject = user.toObject();
            userId = integerMember(userObject, QStringLiteral("id"));
            customerCode = stringMember(userObject, QStringLiteral("customer_code"));
            fullName = stringMember(userObject, QStringLiteral("full_name"));
        }
        emit loginFinished(ok, message, userId, customerCode, fullName);
        reply->deleteLater();
    });
}

void ApiClient::checkVersion()
{
    if (!baseUrlUsable()) {
        emit versionCheckFinished(false, NotConfiguredMessage, QString(), false, QString(), QString(), QString());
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
                                  stringMember(object, QStringLiteral("notes")),
                                  stringMember(object, QStringLiteral("sha256")));
        reply->deleteLater();
    });
}

void ApiClient::fetchCustomerProfile()
{
    if (!baseUrlUsable()) {
        emit customerProfileFinished(false, NotConfiguredMessage, QString(), QString(), QString(), false);
        return;
    }
    if (m_token.isEmpty()) {
        emit customerProfileFinished(false, MissingToken, QString(), QString(), QString(), false);
        return;
    }
    if (!secretsAllowed()) {
        emit customerProfileFinished(false, InsecureConnectionMessage, QString(), QString(), QString(), false);
        return;
    }
    QNetworkRequest request = newSecretRequest(QStringLiteral("/api/customer/me"));
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    QNetworkReply* reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const QJsonObject object = replyObject(reply);
        bool ok = false;
        QString message;
        readOutcome(object, reply, &ok, &message);
        QString customerCode;
        QString fullName;
        QString email;
        bool active = false;
        const QJsonValue customer = object.value(QStringLiteral("customer"));
        if (customer.isObject()) {
            const QJsonObject customerObject = customer.toObject();
            customerCode = stringMember(customerObject, QStringLiteral("customer_code"));
            fullName = stringMember(customerObject, QStringLiteral("full_name"));
            email = stringMember(customerObject, QStringLiteral("email"));
            active = boolMember(customerObject, QStringLiteral("active"));
        }
        emit customerProfileFinished(ok, message, customerCode, fullName, email, active);
        reply->deleteLater();
    });
}

void ApiClient::submitDriverRequest(const QString& originalFilePath, const QString& manufacturer,
                                    const QString& ecuFamily, const QString& notes)
{
    if (!baseUrlUsable()) {
        emit driverRequestFinished(false, NotConfiguredMessage, 0);
        return;
    }
    if (m_token.isEmpty()) {
        emit driverRequestFinished(false, NoSession, 0);
        return;
    }
    if (!secretsAllowed()) {
        emit driverRequestFinished(false, InsecureConnectionMessage, 0);
        return;
    }
    const QFileInfo info(originalFilePath);
    if (originalFilePath.isEmpty() || !info.exists() || !info.isFile()) {
        emit driverRequestFinished(false, FileNotFound, 0);
        return;
    }

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto* file = new QFile(info.absoluteFilePath(), multiPart);
    if (!file->open(QIODevice::ReadOnly)) {
        delete multiPart;
        emit driverRequestFinished(false, FileNotReadable, 0);
        return;
    }
    multiPart->append(textPart("manufacturer", manufacturer));
    multiPart->append(textPart("ecu_family", ecuFamily));
    multiPart->append(textPart("notes", notes));
    QHttpPart firmwarePart;
    firmwarePart.setRawHeader("Content-Type", "application/octet-stream");
    firmwarePart.setRawHeader("Content-Disposition",
                              "form-data; name=\"firmware\"; filename=" + formDataFileName(info.fileName()));
    firmwarePart.setBodyDevice(file); // streamed while the request is sent
    multiPart->append(firmwarePart);

    QNetworkRequest request = newSecretRequest(QStringLiteral("/api/customer/driver-requests"));
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    QNetworkReply* reply = m_network.post(request, multiPart);
    multiPart->setParent(reply); // the file and the parts go with the reply
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const QJsonObject object = replyObject(reply);
        bool success = false;
        QString message;
        readOutcome(object, reply, &success, &message);
        const bool ok = transportSucceeded(reply) && success;
        const QJsonValue requestValue = object.value(QStringLiteral("request"));
        const qlonglong requestId = requestValue.isObject()
                                        ? integerMember(requestValue.toObject(), QStringLiteral("id"))
                                        : integerMember(object, QStringLiteral("request_id"));
        emit driverRequestFinished(ok, message, requestId);
        reply->deleteLater();
    });
}
