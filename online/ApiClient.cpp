#include "online/ApiClient.h"

#include "network/ReplyLimits.h"
#include "network/SecureTransport.h"
#include "online/CredentialStore.h"

#include <QFile>
#include <QFileInfo>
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
const QString ApiClient::InsecureVersionMessage =
    QStringLiteral("Connessione non sicura: le informazioni sugli aggiornamenti vengono accettate solo tramite "
                   "HTTPS.\nControlla l'indirizzo del server Torvane nelle impostazioni.");
const QString ApiClient::ReplyTooLargeMessage = QStringLiteral("La risposta del server Torvane è troppo grande.");
const QString ApiClient::DeadlineMessage = QStringLiteral("Il server Torvane non ha risposto in tempo.");

namespace {

const QString MissingToken = QStringLiteral("Token di autenticazione mancante");
const QString NoSession = QStringLiteral("Sessione cliente non disponibile. Effettua nuovamente l'accesso.");
const QString FileNotFound = QStringLiteral("File originale non trovato");
const QString FileNotReadable = QStringLiteral("Impossibile aprire il file originale");
// What a call reports when it failed and neither the service nor the transport said why.
const QString LoginFailed = QStringLiteral("Accesso non riuscito.");
const QString VersionCheckFailed = QStringLiteral("Controllo versione non riuscito.");
const QString ProfileFailed = QStringLiteral("Lettura del profilo cliente non riuscita.");
const QString DriverRequestFailed = QStringLiteral("Invio della richiesta non riuscito.");
const QString HealthCheckFailed = QStringLiteral("Server Torvane non raggiungibile.");

QSettings editorSettings()
{
    return QSettings(QStringLiteral("Torvane"), QStringLiteral("Torvane"));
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

QHttpPart textPart(const QByteArray& name, const QString& text)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + '"');
    part.setBody(text.trimmed().toUtf8());
    return part;
}

} // namespace

// What one finished reply brought, read once.
struct ApiClient::Answer
{
    QByteArray body;          // empty when a limit was broken
    QJsonObject object;       // the body as a JSON object; empty when it is not one
    bool transportOk = false; // no transport error, no broken limit, HTTP status 200..299
    bool success = false;     // "success"
    // Why the reply failed: the broken limit, the transport's error text, or
    // (for a reply that came whole) the call's own failure text.
    QString failure;
    // "message"; when that is empty and the call did not succeed, `failure`.
    QString message;
};

ApiClient::ApiClient(QObject* parent)
    : QObject(parent)
{
    CredentialStore::current().read(QString::fromLatin1(TokenEntry), this, [this](bool, const QString& token) {
        // A sign-in that answered first has the newer token.
        if (!m_tokenLoaded)
            m_token = token;
        tokenLoaded();
    });
}

void ApiClient::tokenLoaded()
{
    if (m_tokenLoaded)
        return;
    m_tokenLoaded = true;
    const QList<std::function<void()>> waiting = std::move(m_waitingForToken);
    m_waitingForToken.clear();
    for (const auto& call : waiting)
        call();
}

void ApiClient::afterTokenLoaded(std::function<void()> call)
{
    if (m_tokenLoaded)
        call();
    else
        m_waitingForToken.append(std::move(call));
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

void ApiClient::setCallDeadline(int msecs)
{
    m_callDeadlineMs = qMax(1, msecs);
}

int ApiClient::callDeadline() const
{
    return m_callDeadlineMs;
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
    return SecureTransport::isSecureAddress(url);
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

ApiClient::CallId ApiClient::newCall()
{
    return ++m_lastCall;
}

QNetworkRequest ApiClient::newRequest(const QString& path, bool secureRedirectsOnly) const
{
    QNetworkRequest request(m_baseUrl.resolved(QUrl(path, QUrl::TolerantMode)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Torvane/1.0"));
    ReplyLimits::prepare(&request, limits(secureRedirectsOnly));
    return request;
}

QNetworkRequest ApiClient::newSecretRequest(const QString& path) const
{
    QNetworkRequest request = newRequest(path);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

ReplyLimits::Limits ApiClient::limits(bool secureRedirectsOnly) const
{
    ReplyLimits::Limits limits;
    limits.maximumBytes = MaximumReplyBytes;
    limits.idleTimeoutMs = m_transferTimeoutMs;
    limits.deadlineMs = m_callDeadlineMs;
    limits.secureRedirectsOnly = secureRedirectsOnly;
    return limits;
}

void ApiClient::whenAnswered(QNetworkReply* reply, bool secureRedirectsOnly, const QString& failureText,
                             std::function<void(const Answer&)> handle)
{
    ReplyLimits* watcher = ReplyLimits::watch(reply, limits(secureRedirectsOnly));
    connect(reply, &QNetworkReply::finished, this, [reply, watcher, failureText, handle] {
        Answer answer;
        const bool withinLimits = watcher->readBody(&answer.body);
        const QJsonDocument document = QJsonDocument::fromJson(answer.body);
        if (document.isObject())
            answer.object = document.object();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.transportOk =
            withinLimits && reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
        switch (watcher->breach()) {
        case ReplyLimits::Breach::TooLarge: answer.failure = ReplyTooLargeMessage; break;
        case ReplyLimits::Breach::Deadline: answer.failure = DeadlineMessage; break;
        case ReplyLimits::Breach::InsecureRedirect: answer.failure = InsecureVersionMessage; break;
        case ReplyLimits::Breach::None:
            // The framework's "Unknown error" would stand for a reply that
            // came whole and said no more than "no".
            answer.failure = reply->error() != QNetworkReply::NoError ? reply->errorString() : failureText;
            break;
        }
        answer.success = boolMember(answer.object, QStringLiteral("success"));
        answer.message = stringMember(answer.object, QStringLiteral("message"));
        if (answer.message.isEmpty() && (!answer.success || !answer.transportOk))
            answer.message = answer.failure;
        handle(answer);
        reply->deleteLater();
    });
}

void ApiClient::setToken(const QString& token)
{
    m_token = token;
    // The store's answer is not waited for: the token serves this client at once.
    const QString entry = QString::fromLatin1(TokenEntry);
    if (token.isEmpty())
        CredentialStore::current().remove(entry);
    else
        CredentialStore::current().write(entry, token);
    tokenLoaded();
}

ApiClient::CallId ApiClient::checkHealth()
{
    const CallId id = newCall();
    if (!baseUrlUsable()) {
        emit healthCheckFinished(false, NotConfiguredMessage, id);
        return id;
    }
    QNetworkReply* reply = m_network.get(newRequest(QStringLiteral("/api/status")));
    whenAnswered(reply, false, HealthCheckFailed, [this, id](const Answer& answer) {
        // The body is not JSON: it is the message as it is.
        const bool ok = answer.transportOk;
        emit healthCheckFinished(ok, ok ? QString::fromUtf8(answer.body) : answer.failure, id);
    });
    return id;
}

ApiClient::CallId ApiClient::login(const QString& customerCode, const QString& password)
{
    const CallId id = newCall();
    if (!baseUrlUsable()) {
        emit loginFinished(false, NotConfiguredMessage, 0, QString(), QString(), id);
        return id;
    }
    if (!secretsAllowed()) {
        emit loginFinished(false, InsecureConnectionMessage, 0, QString(), QString(), id);
        return id;
    }
    m_latestLogin = id;
    QNetworkRequest request = newSecretRequest(QStringLiteral("/api/login"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("customer_code"), customerCode}, {QStringLiteral("password"), password}};
    QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    whenAnswered(reply, false, LoginFailed, [this, id](const Answer& answer) {
        const QJsonObject& object = answer.object;
        const bool ok = answer.success;
        // Only the latest sign-in decides the token: an earlier one that
        // answers later (its dialog long closed) does not replace it.
        if (id == m_latestLogin) {
            const QString token = stringMember(object, QStringLiteral("token"));
            setToken(ok ? token : QString());
        }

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
        emit loginFinished(ok, answer.message, userId, customerCode, fullName, id);
    });
    return id;
}

ApiClient::CallId ApiClient::checkVersion()
{
    const CallId id = newCall();
    if (!baseUrlUsable()) {
        emit versionCheckFinished(false, NotConfiguredMessage, QString(), false, QString(), QString(), QString(), id);
        return id;
    }
    // An answer over an open connection could be forged on the way and offer
    // any program as an update: it is not asked for.
    if (!isSecureAddress(m_baseUrl)) {
        emit versionCheckFinished(false, InsecureVersionMessage, QString(), false, QString(), QString(), QString(),
                                  id);
        return id;
    }
    QNetworkReply* reply = m_network.get(newRequest(QStringLiteral("/api/version"), true));
    whenAnswered(reply, true, VersionCheckFailed, [this, id, reply](const Answer& answer) {
        // Redirects were followed only to secure addresses; the answer's
        // address is checked once more all the same.
        if (!isSecureAddress(reply->url())) {
            emit versionCheckFinished(false, InsecureVersionMessage, QString(), false, QString(), QString(),
                                      QString(), id);
            return;
        }
        const QJsonObject& object = answer.object;
        emit versionCheckFinished(answer.success, answer.message, stringMember(object, QStringLiteral("version")),
                                  boolMember(object, QStringLiteral("mandatory")),
                                  stringMember(object, QStringLiteral("download_url")),
                                  stringMember(object, QStringLiteral("notes")),
                                  stringMember(object, QStringLiteral("sha256")), id);
    });
    return id;
}

ApiClient::CallId ApiClient::fetchCustomerProfile()
{
    const CallId id = newCall();
    if (!baseUrlUsable()) {
        emit customerProfileFinished(false, NotConfiguredMessage, QString(), QString(), QString(), false, id);
        return id;
    }
    afterTokenLoaded([this, id] { sendProfileRequest(id); });
    return id;
}

void ApiClient::sendProfileRequest(CallId id)
{
    if (m_token.isEmpty()) {
        emit customerProfileFinished(false, MissingToken, QString(), QString(), QString(), false, id);
        return;
    }
    if (!secretsAllowed()) {
        emit customerProfileFinished(false, InsecureConnectionMessage, QString(), QString(), QString(), false, id);
        return;
    }
    QNetworkRequest request = newSecretRequest(QStringLiteral("/api/customer/me"));
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    QNetworkReply* reply = m_network.get(request);
    whenAnswered(reply, false, ProfileFailed, [this, id](const Answer& answer) {
        QString customerCode;
        QString fullName;
        QString email;
        bool active = false;
        const QJsonValue customer = answer.object.value(QStringLiteral("customer"));
        if (customer.isObject()) {
            const QJsonObject customerObject = customer.toObject();
            customerCode = stringMember(customerObject, QStringLiteral("customer_code"));
            fullName = stringMember(customerObject, QStringLiteral("full_name"));
            email = stringMember(customerObject, QStringLiteral("email"));
            active = boolMember(customerObject, QStringLiteral("active"));
        }
        emit customerProfileFinished(answer.success, answer.message, customerCode, fullName, email, active, id);
    });
}

ApiClient::CallId ApiClient::submitDriverRequest(const QString& originalFilePath, const QString& manufacturer,
                                                 const QString& ecuFamily, const QString& notes)
{
    const CallId id = newCall();
    if (!baseUrlUsable()) {
        emit driverRequestFinished(false, NotConfiguredMessage, 0, id);
        return id;
    }
    afterTokenLoaded([this, id, originalFilePath, manufacturer, ecuFamily, notes] {
        sendDriverRequest(id, originalFilePath, manufacturer, ecuFamily, notes);
    });
    return id;
}

void ApiClient::sendDriverRequest(CallId id, const QString& originalFilePath, const QString& manufacturer,
                                  const QString& ecuFamily, const QString& notes)
{
    if (m_token.isEmpty()) {
        emit driverRequestFinished(false, NoSession, 0, id);
        return;
    }
    if (!secretsAllowed()) {
        emit driverRequestFinished(false, InsecureConnectionMessage, 0, id);
        return;
    }
    const QFileInfo info(originalFilePath);
    if (originalFilePath.isEmpty() || !info.exists() || !info.isFile()) {
        emit driverRequestFinished(false, FileNotFound, 0, id);
        return;
    }

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto* file = new QFile(info.absoluteFilePath(), multiPart);
    if (!file->open(QIODevice::ReadOnly)) {
        delete multiPart;
        emit driverRequestFinished(false, FileNotReadable, 0, id);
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
    whenAnswered(reply, false, DriverRequestFailed, [this, id](const Answer& answer) {
        const bool ok = answer.transportOk && answer.success;
        const QJsonValue requestValue = answer.object.value(QStringLiteral("request"));
        const qlonglong requestId = requestValue.isObject()
                                        ? integerMember(requestValue.toObject(), QStringLiteral("id"))
                                        : integerMember(answer.object, QStringLiteral("request_id"));
        emit driverRequestFinished(ok, answer.message, requestId, id);
    });
}
