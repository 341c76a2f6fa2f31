// The automatic map search after an import: the online service names the ECU
// families it has drivers for, the image's own family is found locally, the
// user chooses the vehicle and the driver, the driver file is downloaded into
// the driver cache and loaded, and the driver scan runs in the background;
// its recognised maps are listed under "Driver Maps" of the document that
// started the search. When the service has nothing that fits, a manual driver
// request is offered instead.
//
// The four requests run one after the other, each awaited in a local event
// loop on the GUI thread. The search belongs to its document: when that
// document closes, a request waiting is abandoned and the search ends without
// touching it, and a running scan is stopped between two entries and its
// result dropped. Closing the main window does the same for every search.
#include "mainwindow/MainWindow.h"

#include "drivers/DriverCache.h"
#include "drivers/DriverFile.h"
#include "drivers/DriverMaps.h"
#include "drivers/DriverScanner.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MapItemRoles.h"
#include "mainwindow/MapsJoin.h"
#include "network/BoundedRequest.h"
#include "network/SecureTransport.h"
#include "online/ApiClient.h"
#include "online/ApiReply.h"
#include "online/ServiceText.h"
#include "projects/DriverCatalogue.h"
#include "prompts/Prompts.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProgressDialog>
#include <QPromise>
#include <QThreadPool>
#include <QTreeWidgetItem>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <algorithm>
#include <optional>

namespace {

const QString ScannerTitle = QStringLiteral("Driver Scanner");
const QString SearchTitle = QStringLiteral("Ricerca Mappe");

// Reply limits of the driver endpoints (besides the idle time-out): a JSON
// reply may take a minute and 1 MiB, the driver file five minutes and 64 MiB.
constexpr qint64 JsonReplyCap = qint64(1) << 20;
constexpr int JsonDeadlineMs = 60 * 1000;
constexpr qint64 DriverFileCap = qint64(64) << 20;
constexpr int DownloadDeadlineMs = 5 * 60 * 1000;

// The failure text of a request that was not answered: the status in decimal
// (0 without any HTTP answer) and an excerpt of the body read as UTF-8.
QString notAnswered(const QString& text, const BoundedRequest::Result& result)
{
    return text.arg(QString::number(result.status), ServiceText::excerpt(result.body));
}

// Lets the user choose one of `choices` by its label, the first one offered;
// nothing when the user cancels or the search's document has closed meanwhile.
template <typename Choice, typename StillOpen>
std::optional<Choice> chooseOne(QWidget* parent, const QString& text, const QList<Choice>& choices,
                                const StillOpen& stillOpen)
{
    QStringList labels;
    for (const Choice& choice : choices)
        labels.append(choice.label);
    bool ok = false;
    const QString chosen = Prompts::getItem(parent, SearchTitle, text, labels, 0, false, &ok);
    if (!ok || chosen.isEmpty() || !stillOpen())
        return std::nullopt;
    const auto it =
        std::find_if(choices.cbegin(), choices.cend(), [&chosen](const Choice& c) { return c.label == chosen; });
    if (it == choices.cend())
        return std::nullopt;
    return *it;
}

} // namespace

void MainWindow::runAutomaticMapSearch(DocumentState* document)
{
    QWidget* widget = document ? documents.key(document, nullptr) : nullptr;
    if (!widget)
        return;
    // The document is known by its widget, which the record cannot outlive;
    // the search ends as soon as the document's sub-window closes.
    const QPointer<QWidget> documentWidget(widget);
    const auto documentOpen = [this, documentWidget, document] { return documentStillOpen(documentWidget, document); };
    const auto warn = [this](const QString& text) { Prompts::warning(this, ScannerTitle, text); };

    const QString customerCode = ApiClient::lastCustomerCode();
    if (customerCode.isEmpty()) {
        warn(QStringLiteral("Codice cliente non disponibile.\nEffettua prima l'accesso."));
        return;
    }
    const QString deviceHash = DriverCatalogue::currentDeviceHash();
    const qint64 firmwareSize = document->originalData.size();
    if (firmwareSize < 1) {
        warn(QStringLiteral("Firmware originale non disponibile."));
        return;
    }
    // The customer code travels only over HTTPS (or plain HTTP to this machine).
    const QUrl serviceRoot = apiClient ? apiClient->baseUrl() : QUrl();
    if (!serviceRoot.isEmpty() && !SecureTransport::isSecureAddress(serviceRoot)) {
        warn(QStringLiteral("Connessione non sicura: il codice cliente viene inviato solo tramite HTTPS.\n"
                            "Controlla l'indirizzo del server Torvane nelle impostazioni."));
        return;
    }

    QNetworkAccessManager network;
    // One request, awaited; nothing when the search must end silently (its
    // document closed, or the main window closing abandoned it).
    const auto send = [&](const QString& path, const QJsonObject& body, qint64 cap,
                          int deadlineMs) -> std::optional<BoundedRequest::Result> {
        if (!documentOpen())
            return std::nullopt;
        QNetworkRequest request(serviceRoot.resolved(QUrl(path, QUrl::TolerantMode)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        BoundedRequest::Limits limits;
        limits.idleTimeoutMs = driverRequestIdleTimeoutMs;
        limits.deadlineMs = driverRequestDeadlineMs > 0 ? qMin(deadlineMs, driverRequestDeadlineMs) : deadlineMs;
        limits.maxBodyBytes = cap;
        limits.secureOnly = true;
        BoundedRequest call(network, request, QByteArrayLiteral("POST"),
                            QJsonDocument(body).toJson(QJsonDocument::Compact), limits);
        driverSearchRequests.append(&call);
        const QMetaObject::Connection closing =
            connect(this, &MainWindow::documentClosing, &call, [&call, document](DocumentState* record) {
                if (record == document)
                    call.abort();
            });
        const BoundedRequest::Result result = call.wait();
        disconnect(closing);
        driverSearchRequests.removeAll(QPointer<BoundedRequest>(&call));
        if (result.outcome == BoundedRequest::Outcome::Aborted || !documentOpen())
            return std::nullopt;
        return result;
    };

    // The identity catalogue, behind a busy dialog of its own.
    QProgressDialog busy(this);
    busy.setWindowTitle(SearchTitle);
    busy.setLabelText(QStringLiteral("Identificazione rapida ECU..."));
    busy.setRange(0, 0);
    busy.setCancelButton(nullptr);
    busy.setWindowModality(Qt::WindowModal);
    busy.setMinimumDuration(0);
    busy.show();
    QCoreApplication::processEvents();

    // A JSON request and its reply's object; nothing when the search ends
    // here, after the warning of a reply that did not come or is not a JSON
    // object (`failed` is filled with the status and the body).
    const auto requestObject = [&](const QString& path, const QJsonObject& body, const QString& failed,
                                   const QString& invalid) -> std::optional<QJsonObject> {
        const auto reply = send(path, body, JsonReplyCap, JsonDeadlineMs);
        busy.close(); // it covers the first request only
        if (!reply)
            return std::nullopt;
        if (!reply->answered()) {
            warn(notAnswered(failed, *reply));
            return std::nullopt;
        }
        bool isObject = false;
        const QJsonObject object = ApiReply::object(reply->body, &isObject);
        if (!isObject) {
            warn(invalid);
            return std::nullopt;
        }
        return object;
    };

    const QJsonObject identity{{QStringLiteral("customer_code"), customerCode},
                               {QStringLiteral("device_hash"), deviceHash},
                               {QStringLiteral("firmware_size"), firmwareSize}};
    const std::optional<QJsonObject> catalogue =
        requestObject(QStringLiteral("/api/drivers/identity-catalog"), identity,
                      QStringLiteral("Identificazione ECU non riuscita.\n\nHTTP: %1\nRisposta: %2"),
                      QStringLiteral("Risposta identificazione ECU non valida."));
    if (!catalogue)
        return;
    const ApiReply::IdentityCatalogue identified = ApiReply::identityCatalogue(*catalogue);
    if (!identified.success) {
        warn(identified.message.isEmpty() ? QStringLiteral("Identificazione ECU non riuscita.")
                                          : ServiceText::excerpt(identified.message));
        return;
    }
    const QJsonArray& families = identified.ecuFamilies;
    if (families.isEmpty()) {
        offerManualDriverRequest(document);
        return;
    }

    // The image's own family, found here without the service.
    const QStringList hits = DriverCatalogue::matchEcuFamilies(
        document->originalData, QFileInfo(document->firmwarePath).fileName(), families);
    qDebug() << "ECU Identifier V6 - firmware:" << firmwareSize << "famiglie rilevate:" << hits;
    if (hits.size() != 1) {
        offerManualDriverRequest(document);
        return;
    }
    const QString ecuFamily = hits.first();

    // The vehicle.
    QJsonObject groupsBody = identity;
    groupsBody.insert(QStringLiteral("ecu_family"), ecuFamily);
    const std::optional<QJsonObject> groupsObject =
        requestObject(QStringLiteral("/api/drivers/groups"), groupsBody,
                      QStringLiteral("Ricerca gruppo veicolo non riuscita.\n\nHTTP: %1\nRisposta: %2"),
                      QStringLiteral("Risposta gruppo veicolo non valida."));
    if (!groupsObject)
        return;
    const QJsonArray groups = ApiReply::vehicleGroups(*groupsObject);
    if (groups.isEmpty()) {
        offerManualDriverRequest(document);
        return;
    }
    QString vehicleBrand;
    QString vehicleModel;
    if (groups.size() == 1) {
        const QJsonObject group = groups.first().toObject();
        vehicleBrand = group.value(QStringLiteral("vehicle_brand")).toString();
        vehicleModel = group.value(QStringLiteral("vehicle_model")).toString();
    } else {
        const QList<DriverCatalogue::VehicleChoice> choices = DriverCatalogue::vehicleChoices(groups, ecuFamily);
        if (choices.isEmpty()) {
            offerManualDriverRequest(document);
            return;
        }
        const std::optional<DriverCatalogue::VehicleChoice> vehicle =
            chooseOne(this,
                      QStringLiteral("ECU identificata: %1\n\nSono presenti piu' veicoli per questa ECU.\n"
                                     "Seleziona marca/modello:")
                          .arg(ecuFamily),
                      choices, documentOpen);
        if (!vehicle)
            return;
        vehicleBrand = vehicle->brand;
        vehicleModel = vehicle->model;
    }

    // The driver.
    QJsonObject driversBody = identity;
    driversBody.insert(QStringLiteral("vehicle_brand"), vehicleBrand);
    driversBody.insert(QStringLiteral("vehicle_model"), vehicleModel);
    driversBody.insert(QStringLiteral("ecu_family"), ecuFamily);
    const std::optional<QJsonObject> driversObject =
        requestObject(QStringLiteral("/api/drivers/available"), driversBody,
                      QStringLiteral("Ricerca Driver non riuscita.\n\nHTTP: %1\nRisposta: %2"),
                      QStringLiteral("Risposta ricerca Driver non valida."));
    if (!driversObject)
        return;
    const QJsonArray drivers = ApiReply::drivers(*driversObject);
    if (drivers.isEmpty()) {
        offerManualDriverRequest(document);
        return;
    }
    const QList<DriverCatalogue::DriverChoice> driverChoices = DriverCatalogue::driverChoices(drivers, ecuFamily);
    if (driverChoices.isEmpty()) {
        offerManualDriverRequest(document);
        return;
    }
    const std::optional<DriverCatalogue::DriverChoice> chosenDriver = chooseOne(
        this,
        QStringLiteral("ECU identificata automaticamente: %1\n\nSeleziona il Driver corretto per marca/modello:")
            .arg(ecuFamily),
        driverChoices, documentOpen);
    if (!chosenDriver)
        return;
    const qint64 driverId = chosenDriver->id;

    // The download, into the driver cache. A folder that cannot be made, or
    // that is not the user's own, shows up when the cache file is written.
    const DriverCache cache;
    cache.prepare();
    const QJsonObject downloadBody{{QStringLiteral("customer_code"), customerCode},
                                   {QStringLiteral("device_hash"), deviceHash},
                                   {QStringLiteral("driver_id"), driverId}};
    const auto download =
        send(QStringLiteral("/api/drivers/download"), downloadBody, DriverFileCap, DownloadDeadlineMs);
    if (!download)
        return;
    if (!download->answered() || download->body.isEmpty()) {
        warn(notAnswered(QStringLiteral("Download driver dalla VPS non riuscito.\n\nHTTP: %1\nRisposta: %2"),
                         *download));
        return;
    }
    // Written whole or not at all: a failed write leaves an earlier copy of
    // the same driver as it was.
    switch (cache.store(driverId, download->body)) {
    case DriverCache::Stored::NotCreated:
        warn(QStringLiteral("Impossibile creare la cache locale del driver."));
        return;
    case DriverCache::Stored::NotWritten:
        warn(QStringLiteral("Errore durante il salvataggio temporaneo del driver."));
        return;
    case DriverCache::Stored::Done:
        break;
    }

    // Read from the downloaded bytes, not back from the cache file, which is
    // only a copy kept for later.
    Driver driver;
    QString loadError;
    if (!DriverFile::load(download->body, driver, &loadError)) {
        warn(QStringLiteral("Impossibile caricare il driver:\n%1").arg(loadError));
        return;
    }
    if (!documentOpen())
        return;

    // The scan, in the background, on copies of the image as loaded and of the driver.
    auto* scanDialog = new QProgressDialog(this);
    scanDialog->setWindowTitle(ScannerTitle);
    scanDialog->setLabelText(QStringLiteral("Scansione driver in corso...\n\nRicerca e confronto mappe ECU."));
    scanDialog->setRange(0, 0);
    scanDialog->setCancelButton(nullptr);
    scanDialog->setWindowModality(Qt::NonModal);
    scanDialog->setMinimumDuration(0);
    scanDialog->setMinimumWidth(420);
    scanDialog->show();

    auto* watcher = new QFutureWatcher<DriverScanResult>(this);
    const QPointer<QProgressDialog> dialog(scanDialog);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, dialog, documentWidget, document] {
        onDriverScanFinished(watcher, dialog, documentWidget, document);
    });
    driverScans.append(watcher);
    watcher->setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [](QPromise<DriverScanResult>& promise, QByteArray bytes, Driver scanned) {
            DriverScanResult result = DriverScanner::scanCancellable(std::move(bytes), std::move(scanned),
                                                                     [&promise] { return promise.isCanceled(); });
            if (!promise.isCanceled())
                promise.addResult(std::move(result));
        },
        document->originalData, driver));
    // Closing the document stops its scan between two entries.
    connect(this, &MainWindow::documentClosing, watcher, [watcher, document](DocumentState* record) {
        if (record == document)
            watcher->cancel();
    });
}

void MainWindow::offerManualDriverRequest(DocumentState* document)
{
    const QString firmwarePath = document ? document->firmwarePath : QString();
    Prompts::information(this, ScannerTitle,
                         QStringLiteral("Nel database non e' presente un Driver identificabile per questo firmware."
                                        "\n\nProcediamo con una richiesta manuale."));
    if (!driverRequestAction)
        return;
    // Only the file is preset, never a brand or a family.
    pendingDriverRequestFile = firmwarePath;
    pendingDriverRequestBrand.clear();
    pendingDriverRequestEcuFamily.clear();
    driverRequestAction->activate(QAction::Trigger);
}

void MainWindow::onDriverScanFinished(QFutureWatcher<DriverScanResult>* watcher, QProgressDialog* dialog,
                                      const QPointer<QWidget>& documentWidget, DocumentState* record)
{
    // A stopped scan has no result to take.
    const bool complete = !watcher->isCanceled() && watcher->future().resultCount() > 0;
    const DriverScanResult result = complete ? watcher->result() : DriverScanResult();
    if (dialog) {
        dialog->close();
        dialog->deleteLater();
    }
    watcher->deleteLater();
    driverScans.removeAll(QPointer<QFutureWatcherBase>(watcher));

    // A document whose sub-window is closing takes nothing more, also when its
    // scan ended before the close but is heard of only now.
    if (!complete || !documentStillOpen(documentWidget, record)) {
        qInfo().noquote() << "Driver Scanner: scansione interrotta o documento chiuso, mappe scartate.";
        return;
    }
    if (!record->treeRoot || !record->mapsItem) {
        Prompts::warning(this, QStringLiteral("Driver Maps"), QStringLiteral("Impossibile accedere al database mappe."));
        return;
    }

    auto* group = new QTreeWidgetItem(record->mapsItem, QStringList{QStringLiteral("Driver Maps")});
    QHash<int, QTreeWidgetItem*> categories; // keyed by the raw category number
    QList<MapDefinition> maps;
    MapsJoin found;
    for (const DriverScanItem& item : result.items) {
        if (!DriverMaps::loads(item))
            continue;
        QTreeWidgetItem*& category = categories[item.category];
        if (!category)
            category = new QTreeWidgetItem(group, QStringList{DriverScanner::categoryName(item.category)});
        maps.append(DriverMaps::definition(item));
        // Listed under its category with its label, the address it was found
        // at (64-bit), its source, category and confidence.
        found.items.append({category,
                            DriverMaps::label(item),
                            {{MapOffsetRole, QVariant::fromValue<qint64>(item.foundZ)},
                             {DriverMapSourceRole, DriverMaps::SourceTag},
                             {DriverMapCategoryRole, int(item.category)},
                             {DriverMapConfidenceRole, item.confidence}}});
    }
    // Highlighted at once in both pages, as imported maps are; when any map
    // loads, the document asks before it is closed.
    const int loaded = int(maps.size());
    found.modifies = loaded > 0;
    joinMaps(record, maps, found);
    group->setExpanded(true);

    Prompts::information(this, ScannerTitle, DriverMaps::summary(result, loaded));
}

void MainWindow::stopDriverSearches()
{
    const QList<QPointer<BoundedRequest>> requests = driverSearchRequests;
    for (const QPointer<BoundedRequest>& request : requests) {
        if (request)
            request->abort();
    }
    for (const QPointer<QFutureWatcherBase>& watcher : std::as_const(driverScans)) {
        if (watcher)
            watcher->cancel();
    }
}
