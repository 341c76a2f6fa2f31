// The automatic map search's requests to the service: the identity
// catalogue, the vehicle groups, the drivers and the download of a driver
// file, and the words for each that does not bring what the search needs.
#include "online/ApiClient.h"

#include "network/SecureTransport.h"
#include "network/ServiceText.h"
#include "online/ApiReply.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <climits>

const QString ApiClient::InsecureCustomerCodeMessage =
    QStringLiteral("Connessione non sicura: il codice cliente viene inviato solo tramite HTTPS.\n"
                   "Controlla l'indirizzo del server Torvane nelle impostazioni.");

namespace {

using Step = ApiClient::DriverSearchStep;

// A JSON reply may take a minute and 1 MiB (the client's deadline and cap),
// a driver file five times as long and 64 MiB.
constexpr qint64 DriverFileCap = qint64(64) << 20;
constexpr int DownloadDeadlineFactor = 5;

QString pathOf(Step step)
{
    switch (step) {
    case Step::Catalogue: return QStringLiteral("/api/drivers/identity-catalog");
    case Step::Groups: return QStringLiteral("/api/drivers/groups");
    case Step::Drivers: return QStringLiteral("/api/drivers/available");
    case Step::Download: return QStringLiteral("/api/drivers/download");
    }
    return QString();
}

// The warning of a step whose request was not answered; %1 the status in
// decimal (0 without any HTTP answer), %2 an excerpt of the body.
QString notAnsweredText(Step step)
{
    switch (step) {
    case Step::Catalogue: return QStringLiteral("Identificazione ECU non riuscita.\n\nHTTP: %1\nRisposta: %2");
    case Step::Groups: return QStringLiteral("Ricerca gruppo veicolo non riuscita.\n\nHTTP: %1\nRisposta: %2");
    case Step::Drivers: return QStringLiteral("Ricerca Driver non riuscita.\n\nHTTP: %1\nRisposta: %2");
    case Step::Download: return QStringLiteral("Download driver dalla VPS non riuscito.\n\nHTTP: %1\nRisposta: %2");
    }
    return QString();
}

// The warning of a JSON step whose body is not a JSON object.
QString invalidReplyText(Step step)
{
    switch (step) {
    case Step::Catalogue: return QStringLiteral("Risposta identificazione ECU non valida.");
    case Step::Groups: return QStringLiteral("Risposta gruppo veicolo non valida.");
    case Step::Drivers: return QStringLiteral("Risposta ricerca Driver non valida.");
    case Step::Download: break;
    }
    return QString();
}

} // namespace

bool ApiClient::customerCodeAllowed() const
{
    return SecureTransport::isSecureAddress(m_baseUrl);
}

std::unique_ptr<QNetworkAccessManager> ApiClient::newDriverSearchNetwork()
{
    return std::make_unique<QNetworkAccessManager>();
}

std::unique_ptr<BoundedRequest> ApiClient::startDriverSearch(QNetworkAccessManager& network, DriverSearchStep step,
                                                             const QJsonObject& body)
{
    // The one header of the search's own.
    QNetworkRequest request(endpoint(pathOf(step)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    BoundedRequest::Limits limits = this->limits(BoundedRequest::Redirects::SameOrigin);
    limits.secureOnly = true; // the customer code goes nowhere else
    if (step == Step::Download) {
        limits.maxBodyBytes = DriverFileCap;
        limits.deadlineMs = m_callDeadlineMs > INT_MAX / DownloadDeadlineFactor ? INT_MAX
                                                                                : m_callDeadlineMs * DownloadDeadlineFactor;
    }
    return std::make_unique<BoundedRequest>(network, request, QByteArrayLiteral("POST"),
                                            QJsonDocument(body).toJson(QJsonDocument::Compact), limits);
}

ApiClient::DriverSearchAnswer ApiClient::driverSearchAnswer(DriverSearchStep step,
                                                            const BoundedRequest::Result& result)
{
    DriverSearchAnswer answer;
    const auto notAnswered = [&] {
        answer.warning = notAnsweredText(step).arg(QString::number(result.status), ServiceText::excerpt(result.body));
        return answer;
    };
    if (!result.answered())
        return notAnswered();
    if (step == Step::Download) {
        if (result.body.isEmpty())
            return notAnswered();
        answer.ok = true;
        answer.file = result.body;
        return answer;
    }
    bool isObject = false;
    answer.object = ApiReply::object(result.body, &isObject);
    if (!isObject) {
        answer.warning = invalidReplyText(step);
        return answer;
    }
    if (step == Step::Catalogue) {
        const ApiReply::IdentityCatalogue identified = ApiReply::identityCatalogue(answer.object);
        if (!identified.success) {
            answer.warning = identified.message.isEmpty() ? QStringLiteral("Identificazione ECU non riuscita.")
                                                          : ServiceText::excerpt(identified.message);
            return answer;
        }
    }
    answer.ok = true;
    return answer;
}
