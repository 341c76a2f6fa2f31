/*
 * Sends the editor's requests to the online service and reports each one as a signal carrying the
 * id the call returned. Every public call takes a fresh id from newCall and checks the base
 * address. Where a password or token goes out, it also checks that the address is secure. It then
 * builds a BoundedRequest with shared limits and texts, and whenAnswered turns the finished
 * request into an Answer for the call's own handler. The bearer token is shared state: it is
 * loaded from the credential store once, calls that need it wait in a queue until then, and only
 * the latest sign-in may replace it.
 */
#include "online/ApiClient.h"

#include "network/SecureTransport.h"
#include "network/ServiceText.h"
#include "online/ApiReply.h"
#include "online/CredentialStore.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QHttpPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSettings>

// The failure texts shown to the user are Italian and some hold a line break;
// RedirectRefusedMessage keeps a %1 placeholder.
const QString ApiClient::NotConfiguredMessage = QStringLiteral("API URL non configurato");
const QString ApiClient::InsecureConnectionMessage =
    QStringLiteral("Connessione non sicura: la password e il token di accesso vengono inviati solo tramite HTTPS.\n"
                   "Controlla l'indirizzo del server Torvane nelle impostazioni.");
const QString ApiClient::InsecureVersionMessage =
    QStringLiteral("Connessione non sicura: le informazioni sugli aggiornamenti vengono accettate solo tramite "
                   "HTTPS.\nControlla l'indirizzo del server Torvane nelle impostazioni.");
const QString ApiClient::RedirectRefusedMessage =
    QStringLiteral("Connessione non sicura: il server Torvane ha reindirizzato la richiesta a un indirizzo non "
                   "consentito (%1).\nControlla l'indirizzo del server Torvane nelle impostazioni.");
const QString ApiClient::ReplyTooLargeMessage = QStringLiteral("La risposta del server Torvane è troppo grande.");
const QString ApiClient::DeadlineMessage = QStringLiteral("Il server Torvane non ha risposto in tempo.");
const QString ApiClient::IdleMessage =
    QStringLiteral("Il server Torvane non risponde: nessun dato scambiato per troppo tempo.");

namespace {

// These are failures found before any request is sent.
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

// This uses the same organisation and application as the dialogs, so the service root and the last
// customer code come from one settings store.
QSettings editorSettings()
{
    return QSettings(QStringLiteral("Torvane"), QStringLiteral("Torvane"));
}

// The field name is placed inside the quotes as it is, and the shown callers pass fixed ASCII
// names; the value is trimmed and sent as UTF-8.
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
    QUrl url;                 // the address that answered
    bool transportOk = false; // no transport error, no broken limit, HTTP status 200..299
    bool success = false;     // "success"
    // Why the reply failed: the broken limit, the transport's error text, or
    // (for a reply that came whole) the call's own failure text.
    QString failure;
    // "message"; when that is empty and the call did not succeed, `failure`.
    QString message;
};

// The stored token is read when the client is built, and calls that need it wait in
// m_waitingForToken until this answer arrives or setToken is called.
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

// The flag is set before the queued calls run, so anything they start runs directly. The queue is
// moved out first so it is not changed while being walked, and its calls run in order of arrival.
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

// When the token is already known, the call runs synchronously, inside the caller.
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

// For example, 0 or -5 gives 1 ms.
void ApiClient::setTransferTimeout(int msecs)
{
    // Zero would switch the time-out off: every request keeps one.
    m_transferTimeoutMs = qMax(1, msecs);
}

int ApiClient::transferTimeout() const
{
    return m_transferTimeoutMs;
}

// This has the same 1 ms floor as the idle time-out.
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

// The result is empty when nothing is set, which makes baseUrlUsable fail for a client given this
// root.
QString ApiClient::configuredServiceRoot()
{
    return editorSettings().value(QString::fromLatin1(ServiceRootKey)).toString().trimmed();
}

QString ApiClient::lastCustomerCode()
{
    return editorSettings().value(QString::fromLatin1(LastCustomerCodeKey)).toString();
}

bool ApiClient::tokenAllowedFor(const QUrl& url)
{
    return SecureTransport::isSecureAddress(url);
}

// Wraps a name in double quotes for a Content-Disposition header, writing the quote, the
// backslash, control bytes and DEL as uppercase %XX. Other bytes, non-ASCII UTF-8 included, stay
// raw. For example, a"b.bin gives "a%22b.bin", and a tab gives %09.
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

// This check is needed before the password or token leaves: the address must be HTTPS, or HTTP to
// loopback.
bool ApiClient::secretsAllowed() const
{
    return SecureTransport::isSecureAddress(m_baseUrl);
}

// Each call, whether refused at once or sent, gets a new id larger than the one before.
ApiClient::CallId ApiClient::newCall()
{
    return ++m_lastCall;
}

// The paths given here start with a slash, so under the usual URL resolution they replace the
// base's path: a base path of /app/ with /api/status gives /api/status.
QUrl ApiClient::endpoint(const QString& path) const
{
    return m_baseUrl.resolved(QUrl(path, QUrl::TolerantMode));
}

// Every request carries the same fixed user agent.
QNetworkRequest ApiClient::newRequest(const QString& path) const
{
    QNetworkRequest request(endpoint(path));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Torvane/1.0"));
    return request;
}

// MaximumReplyBytes caps the body, and the two time-outs come from the setters above.
BoundedRequest::Limits ApiClient::limits(BoundedRequest::Redirects redirects) const
{
    BoundedRequest::Limits limits;
    limits.maxBodyBytes = MaximumReplyBytes;
    limits.idleTimeoutMs = m_transferTimeoutMs;
    limits.deadlineMs = m_callDeadlineMs;
    // Each call checks its address itself, with its own words.
    limits.secureOnly = false;
    limits.redirects = redirects;
    return limits;
}

// Only the refused-redirect text differs between calls: the version check passes its own insecure
// message.
BoundedRequest::Texts ApiClient::texts(const QString& redirectRefused)
{
    BoundedRequest::Texts texts;
    texts.tooLarge = ReplyTooLargeMessage;
    texts.idle = IdleMessage;
    texts.deadline = DeadlineMessage;
    texts.insecureRedirect = redirectRefused;
    return texts;
}

// The handler runs once per request, when it finishes, and the request is deleted only after the
// handler returns, later in the event loop.
void ApiClient::whenAnswered(BoundedRequest* call, const QString& failureText,
                             std::function<void(const Answer&)> handle)
{
    connect(call, &BoundedRequest::finished, this, [call, failureText, handle] {
        const BoundedRequest::Result& result = call->result();
        Answer answer;
        answer.body = result.body;
        answer.object = ApiReply::object(answer.body);
        answer.url = result.url;
        answer.transportOk = result.answered();
        // The framework's "Unknown error" would stand for a reply that came
        // whole and said no more than "no": the call's own text says it.
        answer.failure = result.failure.isEmpty() ? failureText : result.failure;
        answer.success = ApiReply::boolMember(answer.object, QStringLiteral("success"));
        // Shown as it is in boxes and labels: never more than an excerpt.
        answer.message = ServiceText::excerpt(ApiReply::stringMember(answer.object, QStringLiteral("message")));
        // For example, an HTTP error whose body has no message member shows the transport's text.
        // A whole 200 reply with success false and no message shows failureText.
        if (answer.message.isEmpty() && (!answer.success || !answer.transportOk))
            answer.message = answer.failure;
        handle(answer);
        call->deleteLater();
    });
}

// This also marks the token as loaded, so the constructor's later store answer does not overwrite
// it and queued calls run now with this token.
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

// No secret is sent, so any usable address is asked, plain HTTP included, and the framework's own
// redirects are followed.
ApiClient::CallId ApiClient::checkHealth()
{
    const CallId id = newCall();
    if (!baseUrlUsable()) {
        emit healthCheckFinished(false, NotConfiguredMessage, id);
        return id;
    }
    auto* call = new BoundedRequest(m_network, newRequest(QStringLiteral("/api/status")), "GET", QByteArray(),
                                    limits(BoundedRequest::Redirects::Framework), texts(RedirectRefusedMessage), this);
    whenAnswered(call, HealthCheckFailed, [this, id](const Answer& answer) {
        // The body is not JSON: it is the message as it is.
        const bool ok = answer.transportOk;
        // On failure the text is the transport's reason or HealthCheckFailed, never the body.
        emit healthCheckFinished(ok, ok ? ServiceText::excerpt(answer.body) : answer.failure, id);
    });
    return id;
}

// The password goes into a JSON body only after the address has passed the secure check.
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
    // The id is recorded only once the checks pass, so a refused call never takes the token
    // decision from a call that was sent.
    m_latestLogin = id;
    QNetworkRequest request = newRequest(QStringLiteral("/api/login"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("customer_code"), customerCode}, {QStringLiteral("password"), password}};
    auto* call = new BoundedRequest(m_network, request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
                                    limits(BoundedRequest::Redirects::SameOrigin), texts(RedirectRefusedMessage),
                                    this);
    whenAnswered(call, LoginFailed, [this, id](const Answer& answer) {
        const QJsonObject& object = answer.object;
        // Success comes from the body's success member alone, not from the HTTP status.
        const bool ok = answer.success;
        // Only the latest sign-in decides the token: an earlier one that
        // answers later (its dialog long closed) does not replace it.
        if (id == m_latestLogin) {
            const QString token = ApiReply::stringMember(object, QStringLiteral("token"));
            // A failed latest sign-in clears the token and removes it from the store.
            setToken(ok ? token : QString());
        }
        const ApiReply::User user = ApiReply::user(object);
        emit loginFinished(ok, answer.message, user.id, user.customerCode, user.fullName, id);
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
    if (!SecureTransport::isSecureAddress(m_baseUrl)) {
        emit versionCheckFinished(false, InsecureVersionMessage, QString(), false, QString(), QString(), QString(),
                                  id);
        return id;
    }
    // Redirects are limited to secure addresses, and a refused redirect reports the
    // insecure-version text.
    auto* call = new BoundedRequest(m_network, newRequest(QStringLiteral("/api/version")), "GET", QByteArray(),
                                    limits(BoundedRequest::Redirects::Secure), texts(InsecureVersionMessage), this);
    whenAnswered(call, VersionCheckFailed, [this, id](const Answer& answer) {
        // Redirects were followed only to secure addresses; the answer's
        // address is checked once more all the same.
        if (!SecureTransport::isSecureAddress(answer.url)) {
            emit versionCheckFinished(false, InsecureVersionMessage, QString(), false, QString(), QString(),
                                      QString(), id);
            return;
        }
        // The version and notes are cut to excerpts, and success is the body's own flag, whatever
        // the HTTP status.
        const ApiReply::Version version = ApiReply::version(answer.object);
        // The version and the notes are only ever shown; the package's
        // address and digest go to the updater as they came.
        emit versionCheckFinished(answer.success, answer.message, ServiceText::excerpt(version.latestVersion),
                                  version.mandatory, version.downloadUrl, ServiceText::excerpt(version.notes),
                                  version.packageSha256, id);
    });
    return id;
}

// The address is checked now, but the token check waits for the store, so the signal may come
// after this call returns.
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
    // The token is checked before the address, so a client without a session hears MissingToken
    // even on an insecure root.
    if (m_token.isEmpty()) {
        emit customerProfileFinished(false, MissingToken, QString(), QString(), QString(), false, id);
        return;
    }
    if (!secretsAllowed()) {
        emit customerProfileFinished(false, InsecureConnectionMessage, QString(), QString(), QString(), false, id);
        return;
    }
    QNetworkRequest request = newRequest(QStringLiteral("/api/customer/me"));
    // The token is sent only to an address that passed secretsAllowed, and redirects stay on the
    // same origin.
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    auto* call = new BoundedRequest(m_network, request, "GET", QByteArray(),
                                    limits(BoundedRequest::Redirects::SameOrigin), texts(RedirectRefusedMessage),
                                    this);
    whenAnswered(call, ProfileFailed, [this, id](const Answer& answer) {
        const ApiReply::Customer customer = ApiReply::customer(answer.object);
        emit customerProfileFinished(answer.success, answer.message, customer.customerCode, customer.fullName,
                                     customer.email, customer.active, id);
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
    // The arguments are copied into the queued call, since it may run after the caller's strings
    // are gone.
    afterTokenLoaded([this, id, originalFilePath, manufacturer, ecuFamily, notes] {
        sendDriverRequest(id, originalFilePath, manufacturer, ecuFamily, notes);
    });
    return id;
}

void ApiClient::sendDriverRequest(CallId id, const QString& originalFilePath, const QString& manufacturer,
                                  const QString& ecuFamily, const QString& notes)
{
    // The order matches the profile call: session first, then the secure address, then the file.
    if (m_token.isEmpty()) {
        emit driverRequestFinished(false, NoSession, 0, id);
        return;
    }
    if (!secretsAllowed()) {
        emit driverRequestFinished(false, InsecureConnectionMessage, 0, id);
        return;
    }
    const QFileInfo info(originalFilePath);
    // An empty path, a missing file and a directory are all refused before anything is built.
    if (originalFilePath.isEmpty() || !info.exists() || !info.isFile()) {
        emit driverRequestFinished(false, FileNotFound, 0, id);
        return;
    }

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // The file is a child of the multipart, so deleting the multipart on failure also closes and
    // frees the file.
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

    QNetworkRequest request = newRequest(QStringLiteral("/api/customer/driver-requests"));
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    // The file and the parts go with the call.
    auto* call = new BoundedRequest(m_network, request, multiPart, limits(BoundedRequest::Redirects::SameOrigin),
                                    texts(RedirectRefusedMessage), this);
    whenAnswered(call, DriverRequestFailed, [this, id](const Answer& answer) {
        // Unlike the profile call, success here needs both a whole reply and the body's success
        // flag.
        const bool ok = answer.transportOk && answer.success;
        emit driverRequestFinished(ok, answer.message, ApiReply::driverRequestId(answer.object), id);
    });
}
