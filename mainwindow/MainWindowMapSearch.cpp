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
#include "network/ServiceText.h"
#include "online/ApiClient.h"
#include "online/ApiReply.h"
#include "projects/DriverCatalogue.h"
#include "prompts/Prompts.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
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

// Lets the user choose one of `choices`, the first one offered; nothing when
// the user cancels or the search's document has closed meanwhile. Their
// labels, made of the service's names, are shown as entries of a list; the
// choice is known by its place, so that labels that read alike (or that
// start alike and are cut alike) still lead each to its own entry.
template <typename Choice, typename StillOpen>
std::optional<Choice> chooseOne(QWidget* parent, const QString& text, const QList<Choice>& choices,
                                const StillOpen& stillOpen)
{
    QStringList labels;
    for (const Choice& choice : choices)
        labels.append(ServiceText::entry(choice.label));
    const int chosen = Prompts::chooseItem(parent, SearchTitle, text, labels, 0);
    if (chosen < 0 || chosen >= choices.size() || !stillOpen())
        return std::nullopt;
    return choices.at(chosen);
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
    if (!apiClient)
        return;
    if (!apiClient->baseUrl().isEmpty() && !apiClient->customerCodeAllowed()) {
        warn(ApiClient::InsecureCustomerCodeMessage);
        return;
    }

    using Step = ApiClient::DriverSearchStep;
    // The run's own network manager: its requests carry nothing of the
    // client's session, and it ends with the run.
    const std::unique_ptr<QNetworkAccessManager> network = ApiClient::newDriverSearchNetwork();
    // One request, awaited; nothing when the search must end silently (its
    // document closed, or the main window closing abandoned it).
    const auto send = [&](Step step, const QJsonObject& body) -> std::optional<BoundedRequest::Result> {
        if (!documentOpen())
            return std::nullopt;
        const std::unique_ptr<BoundedRequest> call = apiClient->startDriverSearch(*network, step, body);
        driverSearchRequests.append(call.get());
        const QMetaObject::Connection closing =
            connect(this, &MainWindow::documentClosing, call.get(), [&call, document](DocumentState* record) {
                if (record == document)
                    call->abort();
            });
        const BoundedRequest::Result result = call->wait();
        disconnect(closing);
        driverSearchRequests.removeAll(QPointer<BoundedRequest>(call.get()));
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

    // A step's request and what its reply brought; nothing when the search
    // ends here, after the step's warning.
    const auto request = [&](Step step, const QJsonObject& body) -> std::optional<ApiClient::DriverSearchAnswer> {
        const auto reply = send(step, body);
        busy.close(); // it covers the first request only
        if (!reply)
            return std::nullopt;
        ApiClient::DriverSearchAnswer answer = ApiClient::driverSearchAnswer(step, *reply);
        if (!answer.ok) {
            warn(answer.warning);
            return std::nullopt;
        }
        return answer;
    };

    const QJsonObject identity{{QStringLiteral("customer_code"), customerCode},
                               {QStringLiteral("device_hash"), deviceHash},
                               {QStringLiteral("firmware_size"), firmwareSize}};
    const auto catalogue = request(Step::Catalogue, identity);
    if (!catalogue)
        return;
    const QJsonArray families = ApiReply::identityCatalogue(catalogue->object).ecuFamilies;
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
    const auto groupsAnswer = request(Step::Groups, groupsBody);
    if (!groupsAnswer)
        return;
    const QJsonArray groups = ApiReply::vehicleGroups(groupsAnswer->object);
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
                          .arg(ServiceText::excerpt(ecuFamily)),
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
    const auto driversAnswer = request(Step::Drivers, driversBody);
    if (!driversAnswer)
        return;
    const QJsonArray drivers = ApiReply::drivers(driversAnswer->object);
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
            .arg(ServiceText::excerpt(ecuFamily)),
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
    const auto download = request(Step::Download, downloadBody);
    if (!download)
        return;
    const QByteArray& driverBytes = download->file;
    // Written whole or not at all: a failed write leaves an earlier copy of
    // the same driver as it was.
    switch (cache.store(driverId, driverBytes)) {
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
    if (!DriverFile::load(driverBytes, driver, &loadError)) {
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
