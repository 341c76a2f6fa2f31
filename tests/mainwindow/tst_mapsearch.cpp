/*
 * Runs the main window's automatic map search from start to finish against a local fake HTTP
 * service. The fixture is a generated 65536-byte image that names its ECU family and holds seven
 * planted maps, plus a driver file built from them. Each test builds a Session, which writes the
 * image to disk, stores a customer code in the settings, scripts prompt answers through
 * FakePrompts and points the window's ApiClient at the service. The test then opens a document and
 * calls runAutomaticMapSearch, which sends up to four JSON POSTs: family catalogue, vehicle
 * groups, drivers, and driver download. The download is cached under a temporary folder that
 * initTestCase moves into the test's own directory through TMPDIR, then scanned on Qt's global
 * pool behind a busy dialog. cleanup clears the settings, the cache folder and the pool after each
 * test, so no test sees another's state.
 */
#include "drivers/DriverFile.h"
#include "drivers/DriverScanner.h"
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "importers/MapPack.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MapItemRoles.h"
#include "mainwindow/Startup.h"
#include "online/ApiClient.h"
#include "network/ServiceText.h"
#include "projects/DriverCatalogue.h"
#include "projects/ImportWizard.h"
#include "support/AnswerAllowance.h"
#include "support/DriverFixtures.h"
#include "support/FakePrompts.h"
#include "support/FakeService.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/MainWindowFixture.h"
#include "support/ModalPromptWatcher.h"
#include "support/TestFiles.h"
#include "support/TestProjectsRoot.h"
#include "views/Hex2DView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QScreen>
#include <QPushButton>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTreeWidgetItem>
#include <QtTest>

#include <unistd.h>

using namespace DriverFixtures;
using namespace MainWindowFixture;

// Registers the reply type with Qt's meta-type system so failures_data and
// choiceListsOfLongNames_data can use it as a QTest data column.
Q_DECLARE_METATYPE(FakeService::Reply)

namespace {

// The one family whose name is written into the image, so it is the catalogue entry the search
// must match; the other catalogue names in serveAll do not occur in the image.
const QString Family = QStringLiteral("EDC17C46");
// Session stores this as the last customer code in the settings, and endToEnd expects it in the
// body of every request the search sends.
const QString CustomerCode = QStringLiteral("CLI-7");
// The id in the oneDriver reply: the download request must carry it, and cachePath builds the
// cached file's name from it (driver_42.ecudrv).
const qint64 DriverId = 42;
// The label the driver choice shows for the oneDriver entry, built from brand, model, family,
// version, map count and name. FakePrompts answers the driver choice by matching this exact text,
// so it must track the window's label format.
const QString DriverLabel = QStringLiteral("VW | Golf | EDC17C46 | v1.2 | 7 mappe | Golf EDC17");
// A marker used only in the choices column of failures: a choice equal to it makes the test cancel
// that item prompt instead of answering it with text.
const QString Cancel = QStringLiteral("<annulla>");

// What each planted map's driver entry says about itself.
struct PlantedEntry
{
    // Rows and columns given to makeMap for this entry's map.
    int rows;
    int columns;
    // Raw category number that the tree groups by. In endToEnd, 2 and 9 get named groups, while -1
    // and 0 both show as "Unknown" yet stay in separate groups.
    int category;
    // An entry with autoLoad false, or excluded true, is still recognised by the scan but never
    // loaded. That is why the summary reads 7 recognised and 5 loaded.
    bool autoLoad;
    bool excluded;
    // When the display name is empty the tree label falls back to the description, and when both
    // are empty it falls back to an offset label (entry 2 in endToEnd).
    const char* displayName;
    const char* description;
};

// Seven maps: five to load (two sharing a category, categories -1 and 0 apart),
// one excluded, one not marked for loading.
const PlantedEntry PlantedEntries[] = {
    {8, 8, 2, true, false, "Coppia massima", "Limitatore coppia"},
    {6, 10, 9, true, false, "", "Limitatore rail"},
    {4, 6, -1, true, false, "", ""},
    {5, 5, 0, true, false, "Mappa base", ""},
    {4, 4, 2, true, false, "Coppia per marcia", ""},
    {6, 6, 6, true, true, "Esclusa", ""},
    {5, 6, 7, false, false, "Non caricata", ""},
};
// The loaded entries are the first five of PlantedEntries, so endToEnd can use the same index i
// for PlantedEntries, m_planted.maps and document->maps.
constexpr int LoadedCount = 5;

// A generated image that names its ECU family and holds seven known maps,
// and the driver made from it.
struct Planted
{
    // 0x10000 bytes, which is the firmware_size of 65536 that endToEnd expects in the first three
    // request bodies.
    QByteArray image;
    // Where each map was planted, with its z, x and y offsets, in PlantedEntries order.
    QList<Map> maps;
    // One entry per planted map, in the same order.
    Driver driver;
    // The serialised driver, both served as the download and compared byte for byte with the
    // cached file.
    QByteArray driverBytes;
};

// Serialises a driver by saving it through DriverFile into a throwaway folder and reading the file
// back. The folder and file go away when dir leaves scope, which happens after readAll has
// returned. A failed save stops the whole run with qFatal, since no test can do anything without
// the driver bytes.
QByteArray driverFileBytes(const Driver& driver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.ecudrv"));
    QString error;
    if (!DriverFile::save(driver, path, &error))
        qFatal("cannot write the test driver");
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Builds the fixture once: a noise image with the family text and seven maps planted in it, one
// driver entry per map, and the driver's file bytes.
Planted planted()
{
    Planted p;
    p.image = noise(0x10000, 2024);
    // Overwrites 16 bytes at 0x40 with the family text padded with spaces. replace of 16 bytes by
    // 16 bytes keeps the image at 65536 bytes.
    p.image.replace(0x40, 16, QByteArray("Bosch EDC17C46  "));
    for (int i = 0; i < int(std::size(PlantedEntries)); ++i) {
        const PlantedEntry& wanted = PlantedEntries[i];
        Map m = makeMap(wanted.rows, wanted.columns, quint32(i + 3));
        // Maps start 0x1800 bytes apart from 0x1000, so the seventh starts at 0x1000 + 6 * 0x1800
        // = 0xA000, well inside the 0x10000 image.
        plant(p.image, m, 0x1000 + i * 0x1800);
        // entryFor describes the map as it lies in the image. The fields set after it give each
        // entry a distinct identifier and compu method, so endToEnd can check that each field
        // reaches its MapDefinition.
        DriverEntry e = entryFor(p.image, m);
        e.identifier = QStringLiteral("MAP_%1").arg(i);
        e.displayName = QString::fromUtf8(wanted.displayName);
        e.description = QString::fromUtf8(wanted.description);
        e.unit = QStringLiteral("Nm");
        e.compuMethod = QStringLiteral("CM_%1").arg(i);
        e.category = wanted.category;
        e.autoLoad = wanted.autoLoad;
        e.excluded = wanted.excluded;
        p.maps.append(m);
        p.driver.entries.append(e);
    }
    // Serialised once here, so the served download, the cache check and the failure rows all use
    // the same bytes.
    p.driverBytes = driverFileBytes(p.driver);
    return p;
}

// A reply whose body is the object as compact JSON; status and content type stay at the Reply
// defaults.
FakeService::Reply json(const QJsonObject& object)
{
    FakeService::Reply reply;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

// A reply with any body, status and content type, used for HTTP errors, bodies that are not JSON
// and raw driver payloads.
FakeService::Reply text(const QByteArray& body, int status = 200, const QByteArray& type = "text/plain")
{
    FakeService::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = type;
    return reply;
}

// A reply the service never sends, so only the client's transfer timeout, its call deadline or a
// close can end the request.
FakeService::Reply stalled()
{
    FakeService::Reply reply;
    reply.stall = true;
    return reply;
}

// A successful catalogue reply. The search keeps only the families whose names appear in the
// image, which is why a row with none, or with two, ends in a manual request.
FakeService::Reply catalogueOf(const QJsonArray& families)
{
    return json({{"success", true}, {"ecu_families", families}});
}

// A single vehicle group, so the search asks no vehicle question. openAndSearch relies on this and
// queues only the driver answer.
FakeService::Reply oneGroup()
{
    return json({{"groups", QJsonArray{QJsonObject{{"vehicle_brand", "VW"}, {"vehicle_model", "Golf"}}}}});
}

// A single driver. Even so, the driver choice is shown: endToEnd finds a one-item list holding
// DriverLabel.
FakeService::Reply oneDriver()
{
    return json({{"drivers", QJsonArray{QJsonObject{{"id", DriverId},
                                                    {"driver_name", "Golf EDC17"},
                                                    {"driver_version", "1.2"},
                                                    {"map_count", 7},
                                                    {"vehicle_brand", "VW"},
                                                    {"vehicle_model", "Golf"}}}}});
}

// A body that is not JSON, or not an object, parses to an empty object, so the comparisons fail
// instead of crashing.
QJsonObject bodyOf(const FakeService::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A request's headers, names in lower case, sorted; its Host and
// Content-Length, which tell where it went and how long its body was, left out.
QList<QPair<QByteArray, QByteArray>> headersOf(const FakeService::Request& request)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto& [name, value] : request.headers) {
        // Header names are case-insensitive in HTTP, so they are lower-cased before comparison.
        const QByteArray lower = name.toLower();
        if (lower != "host" && lower != "content-length")
            headers.append({lower, value});
    }
    // Pairs are sorted so two requests compare equal whatever order their headers were sent in.
    std::sort(headers.begin(), headers.end());
    return headers;
}

// The headers of a JSON POST that sets nothing but its Content-Type, as
// they reach the service: what the network stack adds by itself.
QList<QPair<QByteArray, QByteArray>> plainJsonPostHeaders()
{
    // A service and network manager of its own, apart from the session's. They record what a bare
    // QNetworkAccessManager sends for a JSON POST, so any header the search adds, such as a token,
    // user agent or cookie, shows up as a difference.
    FakeService service;
    QNetworkAccessManager network;
    QNetworkRequest request(service.baseUrl().resolved(QUrl(QStringLiteral("/plain"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArrayLiteral("{}")));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // A timeout or an unexpected request count gives an empty list, which endToEnd rejects before
    // comparing.
    if (!finished.wait(10000) || service.requests.size() != 1)
        return {};
    return headersOf(service.requests.first());
}

// Searches only the direct children, by column-0 text. A null parent or no match gives nullptr,
// which tests use to assert that no "Driver Maps" group was added.
QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

// The entries a scan has taken so far: each writes one line.
int entriesTaken(const LogCapture& log)
{
    // Filters the captured lines by the scanner's tag; windowPaintsDuringALongScan uses the count
    // to see that the scan started and that it stopped long before its end.
    return int(log.lines().filter(QStringLiteral("[DriverScanner V8]")).size());
}

// A paint that Qt's raster engine spreads over the threads of Qt's global
// pool: a gradient over a large image.
void paintLargeGradient()
{
    // 2048 by 2048 pixels; the fill is done once fillRect returns.
    QImage canvas(2048, 2048, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    QLinearGradient gradient(0, 0, canvas.width(), canvas.height());
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(canvas.rect(), gradient);
}

// Counts only progress dialogs that are visible, so one that is hidden but not yet deleted does
// not make a search look unfinished.
int visibleBusyDialogs(QWidget& window)
{
    int n = 0;
    for (QProgressDialog* dialog : window.findChildren<QProgressDialog*>())
        n += dialog->isVisible() ? 1 : 0;
    return n;
}

} // namespace

// Each private slot is a test. QtTest runs initTestCase once before all of them and cleanup after
// each one.
class TestMapSearch : public QObject
{
    Q_OBJECT

private:
    // Settings kept apart for the test run; editorSettings() is cleared after each test, which
    // removes the stored customer code.
    TestSettings m_settings;
    // Becomes the process's temporary folder through TMPDIR, so the cache, the victim folders and
    // QTemporaryDir folders all live inside it.
    QTemporaryDir m_tempDir;
    // Built once in initTestCase and shared read-only by every test.
    Planted m_planted;

    // The window's online client and the driver requests reach the fake service.
    static void useService(MainWindow& window, const FakeService& service)
    {
        // Only the base URL changes. insecureServiceRefused later replaces it with a plain HTTP
        // URL to another host.
        window.apiClient->setBaseUrl(service.baseUrl());
    }
    static void serveAll(FakeService& service, const Planted& p)
    {
        // The catalogue lists three families, and only Family occurs in the image, so exactly one
        // matches.
        service.setReply("POST", FakeService::DriverCataloguePath, catalogueOf({"MED17", Family, "SIMOS18"}));
        service.setReply("POST", FakeService::DriverGroupsPath, oneGroup());
        service.setReply("POST", FakeService::DriversPath, oneDriver());
        // Served at the download path. windowPaintsDuringALongScan and scanWithoutMapsToLoad call
        // serveDriverFile again with other drivers.
        service.serveDriverFile(p.driverBytes);
    }
    // A new document of the planted image, as the open road leaves it.
    static DocumentState* openDocument(MainWindow& window, const QByteArray& bytes, const QString& path)
    {
        // The new document becomes the active one, which is what activeDocument returns on the
        // next line.
        window.createDocumentFromFirmware(imageOf(bytes, path), {});
        DocumentState* document = window.activeDocument();
        // Set by hand to the file's path; the manual driver request in failures shows this path in
        // its pathEdit field.
        document->firmwarePath = path;
        return document;
    }
    static QString cachePath(qint64 id)
    {
        // Built from QDir::tempPath at call time, so it follows the TMPDIR set in initTestCase.
        // For id 42 it ends in /drivers/driver_42.ecudrv.
        return QDir::tempPath() + QStringLiteral("/Torvane/drivers/driver_%1.ecudrv").arg(id);
    }
    // No request waits, no scan runs, no busy dialog shows.
    static bool searchesOver(MainWindow& window)
    {
        // Used as a QTRY condition after each search: every pending request, every scan watcher
        // and every visible busy dialog must be gone.
        return window.driverSearchRequests.isEmpty() && window.driverScans.isEmpty()
            && visibleBusyDialogs(window) == 0;
    }
    static QFuture<DriverScanResult> runningScan(MainWindow& window)
    {
        // Any count other than one, or a null first entry, gives an invalid QFuture, which the
        // tests check with isValid. The cast assumes every entry watches a DriverScanResult
        // future.
        if (window.driverScans.size() != 1 || !window.driverScans.first())
            return {};
        return static_cast<QFutureWatcher<DriverScanResult>*>(window.driverScans.first().data())->future();
    }

    // What one search runs in: the image on disk, a customer signed in
    // before, prompts answered without showing them, the service serving the
    // whole road with the planted driver, and a main window talking to it.
    struct Session
    {
        // Members are built in declaration order, folder before path, so path can use folder here.
        // An empty customer code leaves the settings key unset, which is the "no customer code"
        // row. A failed image write stops the run with qFatal.
        Session(const Planted& p, const QByteArray& image, const QString& customerCode = CustomerCode)
            : path(folder.filePath(QStringLiteral("golf.bin")))
        {
            if (!writeFile(path, image))
                qFatal("cannot write the test image");
            if (!customerCode.isEmpty())
                editorSettings().setValue(QString::fromLatin1(ApiClient::LastCustomerCodeKey), customerCode);
            serveAll(service, p);
            useService(window, service);
        }
        // A new document of the image on disk, the active one.
        DocumentState* open() { return openDocument(window, readFile(path), path); }
        // Such a document, with its search run as far as it goes at once
        // (the driver chosen; the prompts before the search forgotten).
        DocumentState* openAndSearch()
        {
            // The driver answer is queued before clear(). clear drops the calls recorded so far
            // and leaves the queued answer for the driver choice, as failures relies on when it
            // counts prompts after the same order.
            DocumentState* document = open();
            prompts.answerItem(DriverLabel);
            prompts.clear();
            window.runAutomaticMapSearch(document);
            return document;
        }

        // Removed with the session, taking the image file with it.
        QTemporaryDir folder;
        QString path;
        FakePrompts prompts;
        FakeService service;
        // Declared last, so it is destroyed first, while the service and prompts it talks to still
        // exist.
        TestWindow window;
    };

private slots:
    void initTestCase();
    void cleanup();

    void endToEnd();
    void failures_data();
    void failures();
    void choiceListsOfLongNames_data();
    void choiceListsOfLongNames();
    void cacheFailures();
    void cacheNotTheUsersOwn_data();
    void cacheNotTheUsersOwn();
    void cacheFileLinkNotFollowed_data();
    void cacheFileLinkNotFollowed();
    void closingTheDocumentEndsAWaitingRequest_data();
    void closingTheDocumentEndsAWaitingRequest();
    void closingTheMainWindowEndsAWaitingRequest();
    void closingTheDocumentStopsTheScan();
    void closingTheMainWindowStopsTheScan();
    void windowPaintsDuringALongScan();
    void scanEndingAsItsDocumentClosesIsDropped();
    void scanWithoutMapsToLoad();
    void insecureServiceRefused();
    void searchCarriesNothingOfTheSession();
};

void TestMapSearch::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QVERIFY(m_tempDir.isValid());
    // Closing a main window must not end the application's event loops.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The driver cache lives in the temporary folder: this test's own.
    qputenv("TMPDIR", QFile::encodeName(m_tempDir.path()));
    // QDir::tempPath returns a canonical path, so the test folder is compared in canonical form;
    // without that, a temporary folder reached through a link would fail here.
    QCOMPARE(QDir::tempPath(), QDir(m_tempDir.path()).canonicalPath());
    // Built after TMPDIR is set, because driverFileBytes uses a QTemporaryDir.
    m_planted = planted();
    // Every map is recognised where it was planted.
    const DriverScanResult direct = DriverScanner::scan(m_planted.image, m_planted.driver);
    QCOMPARE(direct.recognisedCount, int(std::size(PlantedEntries)));
    for (int i = 0; i < int(std::size(PlantedEntries)); ++i)
        QCOMPARE(direct.items[i].foundZ, m_planted.maps[i].zAt);
}

void TestMapSearch::cleanup()
{
    // Removes the stored customer code and anything else the test wrote.
    editorSettings().clear();
    // A link is removed, never what it leads to.
    const QString top = QDir::tempPath() + QStringLiteral("/Torvane");
    // A link left by cacheNotTheUsersOwn must not be walked into, or the folder it points at would
    // be emptied; only a real folder is removed recursively.
    if (!QFileInfo(top).isSymLink())
        QDir(top).removeRecursively();
    // Removes the link itself, or nothing when the folder was real and has already gone.
    QFile::remove(top);
    // The victim folders made by the cache tests.
    QDir(QDir::tempPath() + QStringLiteral("/victim")).removeRecursively();
    // A stopped scan's task may still be ending its entry on the global pool:
    // the next test starts with the pool idle.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(120000));
}

void TestMapSearch::endToEnd()
{
    // Gives saveProject a project folder of the test's own; the saved map pack is looked for under
    // document->projectPath.
    TestProjectsRoot projects;
    // An earlier download of the same driver is replaced.
    QVERIFY(writeFile(cachePath(DriverId), "stale"));
    Session session(m_planted, m_planted.image);
    const QString& path = session.path;
    FakePrompts& prompts = session.prompts;
    FakeService& service = session.service;
    MainWindow& window = session.window;
    // Two vehicles (and an element that is not one) for the family: a choice.
    service.setReply("POST", FakeService::DriverGroupsPath,
                     json({{"groups", QJsonArray{QJsonObject{{"vehicle_brand", "VW"}, {"vehicle_model", "Golf"}},
                                                 "not a group",
                                                 QJsonObject{{"vehicle_brand", "Seat"}, {"vehicle_model", ""}}}}}));

    // Scripts the import wizard: two pages forward, tick the automatic search box, click import.
    // Returning the wizard's result tells openFirmwareThroughWizard how the dialog ended. The
    // ticked box is what starts the search after the import.
    prompts.answerDialog([](QDialog* dialog) {
        auto* wizard = qobject_cast<ImportWizard*>(dialog);
        wizard->wizardNextPage();
        wizard->wizardNextPage();
        dialog->findChild<QCheckBox*>(QStringLiteral("autoSearchCheckBox"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
        return wizard->result();
    });
    // Answers are taken in order: this one picks the second vehicle, and the next one picks the
    // driver.
    prompts.answerItem(QStringLiteral("Seat | - | EDC17C46"));
    prompts.answerItem(DriverLabel);
    // The family identification logs this debug line with the image size and the families found.
    // ignoreMessage keeps it out of the output and fails the test if it is never logged.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("^ECU Identifier V6 - firmware: 65536 famiglie rilevate: "
                                                           ".*\"EDC17C46\"")));
    // Returns while the scan still runs in the background, which is why the busy dialog is checked
    // as visible and no maps are in the document yet.
    window.openFirmwareThroughWizard(path);

    DocumentState* document = window.activeDocument();
    QVERIFY(document);
    QCOMPARE(document->firmwarePath, path);
    // The scan runs in the background behind a busy dialog that leaves the window usable.
    const QList<QProgressDialog*> busy = window.findChildren<QProgressDialog*>();
    QCOMPARE(busy.size(), 1);
    QCOMPARE(busy[0]->windowTitle(), QStringLiteral("Driver Scanner"));
    QCOMPARE(busy[0]->labelText(), QStringLiteral("Scansione driver in corso...\n\nRicerca e confronto mappe ECU."));
    // Non-modal, so the user can keep working in the window during the scan.
    QCOMPARE(busy[0]->windowModality(), Qt::NonModal);
    QVERIFY(busy[0]->isVisible());
    QVERIFY(document->maps.isEmpty());

    // Another document becomes the active one meanwhile: the maps still go
    // to the document that started the search.
    DocumentState* other =
        openDocument(window, QByteArray(4096, '\x11'), session.folder.filePath(QStringLiteral("other.bin")));
    QCOMPARE(window.activeDocument(), other);
    // The generous timeout allows for slow machines, since the scan runs on a pool thread.
    QTRY_VERIFY_WITH_TIMEOUT(window.driverScans.isEmpty(), 120000);
    QTRY_VERIFY(window.findChildren<QProgressDialog*>().isEmpty());

    // The requests: four JSON POSTs, each with its members, no token and no
    // header of its own but the Content-Type: the headers of a plain JSON POST.
    QCOMPARE(service.requests.size(), 4);
    // The reference headers come from a bare JSON POST, so the comparison below fails on any
    // header the search adds.
    const QList<QPair<QByteArray, QByteArray>> plainHeaders = plainJsonPostHeaders();
    QVERIFY(!plainHeaders.isEmpty());
    const QStringList paths{FakeService::DriverCataloguePath, FakeService::DriverGroupsPath,
                            FakeService::DriversPath, FakeService::DriverDownloadPath};
    // Every request body carries this device hash next to the customer code.
    const QString deviceHash = DriverCatalogue::currentDeviceHash();
    for (int i = 0; i < 4; ++i) {
        const FakeService::Request& request = service.requests[i];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, paths[i]);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(headersOf(request), plainHeaders);
        // The client does not set a user agent of its own on these requests.
        QVERIFY(request.header("User-Agent") != QByteArray("Torvane/1.0"));
        QVERIFY(request.header("Authorization").isEmpty());
        // Compact JSON has no line breaks, so a newline would mean indented output.
        QVERIFY(!request.body.contains('\n')); // compact
        QCOMPARE(bodyOf(request).value("customer_code").toString(), CustomerCode);
        QCOMPARE(bodyOf(request).value("device_hash").toString(), deviceHash);
    }
    // The catalogue request sends only who is asking and the image size, 65536 for the 0x10000
    // image.
    QCOMPARE(bodyOf(service.requests[0]),
             (QJsonObject{{"customer_code", CustomerCode}, {"device_hash", deviceHash}, {"firmware_size", 65536}}));
    // The groups request adds the family matched in the image.
    QCOMPARE(bodyOf(service.requests[1]), (QJsonObject{{"customer_code", CustomerCode},
                                                       {"device_hash", deviceHash},
                                                       {"firmware_size", 65536},
                                                       {"ecu_family", Family}}));
    // The drivers request adds the chosen vehicle: the second group, with its empty model sent as
    // an empty string.
    QCOMPARE(bodyOf(service.requests[2]), (QJsonObject{{"customer_code", CustomerCode},
                                                       {"device_hash", deviceHash},
                                                       {"firmware_size", 65536},
                                                       {"vehicle_brand", "Seat"},
                                                       {"vehicle_model", ""},
                                                       {"ecu_family", Family}}));
    // The download request carries the driver id and no firmware size.
    QCOMPARE(bodyOf(service.requests[3]),
             (QJsonObject{{"customer_code", CustomerCode}, {"device_hash", deviceHash}, {"driver_id", DriverId}}));

    // The prompts: the wizard, the two choices, the summary.
    QCOMPARE(prompts.calls.size(), 4);
    const PromptCall vehicle = prompts.calls[1];
    QCOMPARE(vehicle.kind, QStringLiteral("item"));
    QCOMPARE(vehicle.title, QStringLiteral("Ricerca Mappe"));
    QCOMPARE(vehicle.text, QStringLiteral("ECU identificata: EDC17C46\n\nSono presenti piu' veicoli per questa ECU.\n"
                                          "Seleziona marca/modello:"));
    // The string element is left out, group order is kept, and the first entry is preselected.
    QCOMPARE(vehicle.options, (QStringList{"VW | Golf | EDC17C46", "Seat | - | EDC17C46"}));
    QCOMPARE(vehicle.initial, QStringLiteral("VW | Golf | EDC17C46"));
    const PromptCall driverChoice = prompts.calls[2];
    QCOMPARE(driverChoice.kind, QStringLiteral("item"));
    QCOMPARE(driverChoice.text, QStringLiteral("ECU identificata automaticamente: EDC17C46\n\nSeleziona il Driver "
                                               "corretto per marca/modello:"));
    QCOMPARE(driverChoice.options, QStringList{DriverLabel});
    QCOMPARE(driverChoice.parent.data(), &window);

    // The same scan run directly gives the average confidence, which the summary prints with one
    // decimal.
    const DriverScanResult direct = DriverScanner::scan(m_planted.image, m_planted.driver);
    const PromptCall summary = prompts.calls[3];
    QCOMPARE(summary.kind, QStringLiteral("message"));
    QCOMPARE(summary.icon, QMessageBox::Information);
    QCOMPARE(summary.title, QStringLiteral("Driver Scanner"));
    // Seven entries in the driver, seven recognised (the excluded and the non-loading ones too),
    // five loaded.
    QCOMPARE(summary.text, QStringLiteral("Scansione completata.\n\nMappe nel driver: 7\nMappe riconosciute: 7\n"
                                          "Mappe caricate: 5\nConfidence media: %1%")
                               .arg(QString::number(direct.averageConfidence, 'f', 1)));
    QCOMPARE(summary.parent.data(), &window);

    // The cache holds the downloaded driver.
    QCOMPARE(readFile(cachePath(DriverId)), m_planted.driverBytes);

    // The maps, in driver order, defined as found.
    QCOMPARE(document->maps.size(), LoadedCount);
    // The loaded entries are indexes 0 to 4 of the driver, kept in driver order.
    const int loadedEntries[LoadedCount] = {0, 1, 2, 3, 4};
    for (int i = 0; i < LoadedCount; ++i) {
        const Map& m = m_planted.maps[loadedEntries[i]];
        const MapDefinition& map = document->maps[i];
        QCOMPARE(map.name, QString::fromUtf8(PlantedEntries[i].displayName));
        QCOMPARE(map.description, QString::fromUtf8(PlantedEntries[i].description));
        QCOMPARE(map.unit, QStringLiteral("Nm"));
        QCOMPARE(map.compuMethod, QStringLiteral("CM_%1").arg(i));
        // The map and axis offsets come from where the scan found them, which initTestCase showed
        // to be where they were planted.
        QCOMPARE(map.mapOffset, int(m.zAt));
        QCOMPARE(map.rows, m.rows);
        QCOMPARE(map.columns, m.columns);
        // Element size, data type, axis sources, import source and factor are the fixed values the
        // window gives every map it loads from a driver.
        QCOMPARE(map.zElementSize, 2);
        QCOMPARE(map.xAxisOffset, int(m.xAt));
        QCOMPARE(map.yAxisOffset, int(m.yAt));
        QCOMPARE(map.xAxisSource, 0);
        QCOMPARE(map.yAxisSource, 0);
        QCOMPARE(map.importSource, 0);
        QCOMPARE(map.dataType, 1);
        QCOMPARE(map.factor, 1.0);
    }
    // New maps mark the document modified, unlike scanWithoutMapsToLoad, where nothing is loaded.
    QVERIFY(document->modified);

    // The tree: "Driver Maps" last under "Mappe", one child per raw category in
    // order of first use (-1 and 0 both "Unknown", apart), maps in driver order.
    QTreeWidgetItem* group = document->mapsItem->child(document->mapsItem->childCount() - 1);
    QCOMPARE(group->text(0), QStringLiteral("Driver Maps"));
    QVERIFY(document->mapsItem->isExpanded());
    QVERIFY(group->isExpanded());
    QVERIFY(!group->data(0, MapIndexRole).isValid());
    QStringList categories;
    for (int i = 0; i < group->childCount(); ++i) {
        categories << group->child(i)->text(0);
        QVERIFY(!group->child(i)->isExpanded());
        QVERIFY(!group->child(i)->data(0, MapOffsetRole).isValid());
    }
    // Categories in order of first use: 2 gives "Torque Limiters", 9 gives "Rail Limiters", then
    // -1 and 0 each get their own "Unknown". Entry 4, also category 2, joins the first group
    // instead of starting a new one.
    QCOMPARE(categories, (QStringList{"Torque Limiters", "Rail Limiters", "Unknown", "Unknown"}));
    // Where loaded entry i sits: the index of its category item, then its row inside that item.
    // Entry 4 is row 1 of category item 0.
    const QList<QPair<int, int>> placement{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}; // (category item, row)
    const QStringList labels{"Coppia massima", "Limitatore rail",
                             QStringLiteral("MAP 0X%1").arg(m_planted.maps[2].zAt, 8, 16, QLatin1Char('0')).toUpper(),
                             "Mappa base", "Coppia per marcia"};
    for (int i = 0; i < LoadedCount; ++i) {
        QTreeWidgetItem* item = group->child(placement[i].first)->child(placement[i].second);
        QVERIFY(item);
        QCOMPARE(item->text(0), labels[i]);
        // Qt::UserRole holds the offset as a qlonglong, and the type is checked as well as the
        // value. UserRole+10 is the index into document->maps, +20 a tag marking a driver map, +21
        // the raw category and +22 the scan's confidence.
        QCOMPARE(item->data(0, Qt::UserRole).typeId(), int(QMetaType::LongLong));
        QCOMPARE(item->data(0, Qt::UserRole).toLongLong(), m_planted.maps[i].zAt);
        QCOMPARE(item->data(0, Qt::UserRole + 10).toInt(), i);
        QCOMPARE(item->data(0, Qt::UserRole + 20).toString(), QStringLiteral("DRIVER_MAP"));
        QCOMPARE(item->data(0, Qt::UserRole + 21).toInt(), PlantedEntries[i].category);
        QCOMPARE(item->data(0, Qt::UserRole + 22).toDouble(), direct.items[i].confidence);
    }
    // Two children under the first category item confirm that entry 4 joined entry 0's group.
    QCOMPARE(group->child(0)->childCount(), 2);

    // Highlighted at once in the hex table and the 2D page.
    QList<int> highlighted;
    for (const HexModel::SavedMapRegion& region : document->hexViewer->model()->savedMaps())
        highlighted << region.zStart;
    QList<int> drawn;
    for (const auto& region : document->hex2DView->savedMapRegions())
        drawn << region.zStart;
    for (int i = 0; i < LoadedCount; ++i) {
        QVERIFY(highlighted.contains(int(m_planted.maps[i].zAt)));
        QVERIFY(drawn.contains(int(m_planted.maps[i].zAt)));
    }
    // Exactly five regions are highlighted, so the excluded and the non-loading maps are not
    // highlighted.
    QCOMPARE(highlighted.size(), LoadedCount);

    // The other document is untouched.
    QVERIFY(other->maps.isEmpty());
    // The second document, opened during the scan, got no maps, no group and no change mark.
    QVERIFY(!other->modified);
    QVERIFY(!childNamed(other->mapsItem, QStringLiteral("Driver Maps")));

    // The maps are saved with the project.
    QVERIFY(window.saveProject(document));
    // Saving clears the modified mark; the maps are written to a single .mpk file under the
    // project folder, in document order.
    QVERIFY(!document->modified);
    QStringList packs;
    for (QDirIterator it(document->projectPath, {QStringLiteral("*.mpk")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        packs << it.next();
    QCOMPARE(packs.size(), 1);
    MapPack pack;
    QVERIFY(readMapPack(packs[0], &pack));
    QCOMPARE(pack.maps.size(), LoadedCount);
    for (int i = 0; i < LoadedCount; ++i) {
        QCOMPARE(pack.maps[i].mapOffset, document->maps[i].mapOffset);
        QCOMPARE(pack.maps[i].name, document->maps[i].name);
    }
}

void TestMapSearch::failures_data()
{
    QTest::addColumn<QString>("customerCode");
    QTest::addColumn<bool>("emptyImage");
    QTest::addColumn<FakeService::Reply>("catalogue");
    QTest::addColumn<FakeService::Reply>("groups");
    QTest::addColumn<FakeService::Reply>("drivers");
    QTest::addColumn<FakeService::Reply>("download");
    QTest::addColumn<QStringList>("choices"); // answers of the choices, in order
    QTest::addColumn<QString>("warning");     // empty: none
    // True when the search finds no identifiable driver, tells the user so, and opens the driver
    // request dialog.
    QTest::addColumn<bool>("manualRequest");
    // How many requests reach the service before the search stops; 0 means it stopped before the
    // catalogue, 4 means it got as far as the download.
    QTest::addColumn<int>("requestCount");

    const QString code = CustomerCode;
    const FakeService::Reply catalogue = catalogueOf({"MED17", Family});
    const FakeService::Reply groups = oneGroup();
    const FakeService::Reply drivers = oneDriver();
    FakeService::Reply file;
    file.body = m_planted.driverBytes;
    file.contentType = "application/octet-stream";
    // The reply for steps a row never reaches; it is set but never asked for.
    const FakeService::Reply none;
    const QStringList driver{DriverLabel};
    const FakeService::Reply notJson = text("<html>Manutenzione</html>", 200, "text/html");
    // A raw response that announces 67108865 bytes, one byte over 64 MiB (67108864), yet sends
    // only four. The client must refuse from the header alone, so the warning shows status 200 and
    // an empty response text.
    FakeService::Reply announcedHuge;
    announcedHuge.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 67108865\r\n\r\n"
                        "ECUD";

    // Without a customer code the search stops before sending anything.
    QTest::newRow("no customer code") << QString() << false << none << none << none << none << QStringList()
                                      << "Codice cliente non disponibile.\nEffettua prima l'accesso." << false << 0;
    // An empty image stops the search before the first request.
    QTest::newRow("empty image") << code << true << none << none << none << none << QStringList()
                                 << "Firmware originale non disponibile." << false << 0;

    QTest::newRow("catalogue: HTTP error")
        << code << false << text("guasto interno", 500) << none << none << none << QStringList()
        << "Identificazione ECU non riuscita.\n\nHTTP: 500\nRisposta: guasto interno" << false << 1;
    // A stalled request shows status 0 with an empty response once the shortened limits in
    // failures end it.
    QTest::newRow("catalogue: no answer in time")
        << code << false << stalled() << none << none << none << QStringList()
        << "Identificazione ECU non riuscita.\n\nHTTP: 0\nRisposta: " << false << 1;
    QTest::newRow("catalogue: not JSON") << code << false << notJson << none << none << none << QStringList()
                                         << "Risposta identificazione ECU non valida." << false << 1;
    QTest::newRow("catalogue: not an object")
        << code << false << text("[1,2]", 200, "application/json") << none << none << none << QStringList()
        << "Risposta identificazione ECU non valida." << false << 1;
    // A refusal that carries a message shows that message as it is.
    QTest::newRow("catalogue: refused with a message")
        << code << false << json({{"success", false}, {"message", "Abbonamento scaduto"}}) << none << none << none
        << QStringList() << "Abbonamento scaduto" << false << 1;
    QTest::newRow("catalogue: refused without a message")
        << code << false << json({{"success", false}, {"ecu_families", QJsonArray{Family}}}) << none << none << none
        << QStringList() << "Identificazione ECU non riuscita." << false << 1;
    // A success field holding the string "true" is not a boolean, so the reply counts as a
    // refusal.
    QTest::newRow("catalogue: success not a bool")
        << code << false << json({{"success", "true"}, {"ecu_families", QJsonArray{Family}}}) << none << none
        << none << QStringList() << "Identificazione ECU non riuscita." << false << 1;
    // No family at all, no family found in the image, and two families found in the image all end
    // in the manual driver request after the catalogue call alone.
    QTest::newRow("catalogue: no family") << code << false << catalogueOf({}) << none << none << none
                                          << QStringList() << QString() << true << 1;
    QTest::newRow("catalogue: no family in the image") << code << false << catalogueOf({"SIMOS18"}) << none << none
                                                       << none << QStringList() << QString() << true << 1;
    // "EDC17" is a prefix of the family text in the image, so two catalogue names match and the
    // search cannot tell which one is meant.
    QTest::newRow("catalogue: two families in the image")
        << code << false << catalogueOf({"EDC17", Family}) << none << none << none << QStringList() << QString()
        << true << 1;

    QTest::newRow("groups: HTTP error")
        << code << false << catalogue << text("non trovato", 404) << none << none << QStringList()
        << "Ricerca gruppo veicolo non riuscita.\n\nHTTP: 404\nRisposta: non trovato" << false << 2;
    QTest::newRow("groups: no answer in time")
        << code << false << catalogue << stalled() << none << none << QStringList()
        << "Ricerca gruppo veicolo non riuscita.\n\nHTTP: 0\nRisposta: " << false << 2;
    QTest::newRow("groups: not JSON") << code << false << catalogue << notJson << none << none << QStringList()
                                      << "Risposta gruppo veicolo non valida." << false << 2;
    QTest::newRow("groups: none") << code << false << catalogue << json({{"groups", QJsonArray{}}}) << none << none
                                  << QStringList() << QString() << true << 2;
    // An array that has no object elements counts the same as an empty one.
    QTest::newRow("groups: none an object")
        << code << false << catalogue << json({{"groups", QJsonArray{1, "VW"}}}) << none << none << QStringList()
        << QString() << true << 2;
    // Two groups lead to a vehicle choice; cancelling it ends the search with no message, after
    // two requests.
    QTest::newRow("groups: vehicle choice cancelled")
        << code << false << catalogue
        << json({{"groups", QJsonArray{QJsonObject{{"vehicle_brand", "VW"}}, QJsonObject{{"vehicle_brand", "Seat"}}}}})
        << none << none << QStringList{Cancel} << QString() << false << 2;

    QTest::newRow("drivers: HTTP error") << code << false << catalogue << groups << text("errore", 500) << none
                                         << QStringList() << "Ricerca Driver non riuscita.\n\nHTTP: 500\nRisposta: errore"
                                         << false << 3;
    QTest::newRow("drivers: not JSON") << code << false << catalogue << groups << notJson << none << QStringList()
                                       << "Risposta ricerca Driver non valida." << false << 3;
    QTest::newRow("drivers: none") << code << false << catalogue << groups << json({{"drivers", QJsonArray{}}})
                                   << none << QStringList() << QString() << true << 3;
    // Ids of 0 and -5, a missing id and a non-object element are all unusable, which leaves no
    // driver and leads to the manual request.
    QTest::newRow("drivers: no usable id")
        << code << false << catalogue << groups
        << json({{"drivers", QJsonArray{QJsonObject{{"id", 0}}, QJsonObject{{"id", -5}}, QJsonObject{{"x", 1}}, 3}}})
        << none << QStringList() << QString() << true << 3;
    // Cancelling the driver choice ends the search before any download.
    QTest::newRow("drivers: choice cancelled") << code << false << catalogue << groups << drivers << none
                                               << QStringList{Cancel} << QString() << false << 3;

    QTest::newRow("download: HTTP error")
        << code << false << catalogue << groups << drivers << text("negato", 403) << driver
        << "Download driver dalla VPS non riuscito.\n\nHTTP: 403\nRisposta: negato" << false << 4;
    // A 200 response with an empty body still counts as a failed download.
    QTest::newRow("download: empty") << code << false << catalogue << groups << drivers
                                     << text("", 200, "application/octet-stream") << driver
                                     << "Download driver dalla VPS non riuscito.\n\nHTTP: 200\nRisposta: " << false << 4;
    QTest::newRow("download: no answer in time")
        << code << false << catalogue << groups << drivers << stalled() << driver
        << "Download driver dalla VPS non riuscito.\n\nHTTP: 0\nRisposta: " << false << 4;
    QTest::newRow("download: over 64 MiB")
        << code << false << catalogue << groups << drivers << announcedHuge << driver
        << "Download driver dalla VPS non riuscito.\n\nHTTP: 200\nRisposta: " << false << 4;
    // A broken service's long or binary answer shows as a short excerpt with its size.
    QByteArray longBody;
    // Repeats the phrase past 6 MiB and then cuts the body to exactly 6291456 bytes. The warning
    // shows the first 300 characters, an ellipsis and the full size.
    while (longBody.size() < 6 * 1024 * 1024)
        longBody += "errore interno del server ";
    longBody.truncate(6 * 1024 * 1024);
    QTest::newRow("download: HTTP error, 6 MB body")
        << code << false << catalogue << groups << drivers << text(longBody, 500) << driver
        << "Download driver dalla VPS non riuscito.\n\nHTTP: 500\nRisposta: " + QString::fromLatin1(longBody.left(300)) +
               QStringLiteral("…\n(risposta di 6291456 byte)")
        << false << 4;
    QTest::newRow("download: HTTP error, binary body")
        << code << false << catalogue << groups << drivers
        << text(QByteArray("ECU\x00\x01\xff\xfe\x1b[2Jfine", 15), 502) << driver
        << QStringLiteral("Download driver dalla VPS non riuscito.\n\nHTTP: 502\nRisposta: ECU\uFFFD\uFFFD\uFFFD\uFFFD"
                          "\uFFFD[2Jfine")
        << false << 4;
    // A 500000-character message appears as five lines of 50 characters, then an ellipsis and the
    // full length.
    QTest::newRow("catalogue: refused with a long message")
        << code << false << json({{"success", false}, {"message", QString(500000, QLatin1Char('m'))}}) << none
        << none << none << QStringList()
        << QStringList(5, QString(50, QLatin1Char('m'))).join(QLatin1Char('\n')) +
               QStringLiteral("…\n(testo di 500000 caratteri)")
        << false << 1;
    // A body that is not a driver file, and the first 300 bytes of a real one, fail at loading
    // with different messages, after all four requests.
    QTest::newRow("download: not a driver")
        << code << false << catalogue << groups << drivers << text("questo non e' un driver") << driver
        << "Impossibile caricare il driver:\nFile non riconosciuto come driver Torvane." << false << 4;
    QTest::newRow("download: damaged driver")
        << code << false << catalogue << groups << drivers << text(m_planted.driverBytes.left(300)) << driver
        << "Impossibile caricare il driver:\nDriver danneggiato o incompleto." << false << 4;
}

void TestMapSearch::failures()
{
    QFETCH(QString, customerCode);
    QFETCH(bool, emptyImage);
    QFETCH(FakeService::Reply, catalogue);
    QFETCH(FakeService::Reply, groups);
    QFETCH(FakeService::Reply, drivers);
    QFETCH(FakeService::Reply, download);
    QFETCH(QStringList, choices);
    QFETCH(QString, warning);
    QFETCH(bool, manualRequest);
    QFETCH(int, requestCount);

    // The "empty image" row writes an empty file, so the opened document holds no image.
    Session session(m_planted, emptyImage ? QByteArray() : m_planted.image, customerCode);
    const QString& path = session.path;
    FakePrompts& prompts = session.prompts;
    FakeService& service = session.service;
    MainWindow& window = session.window;
    service.setReply("POST", FakeService::DriverCataloguePath, catalogue);
    service.setReply("POST", FakeService::DriverGroupsPath, groups);
    service.setReply("POST", FakeService::DriversPath, drivers);
    service.setReply("POST", FakeService::DriverDownloadPath, download);
    // Short limits only where a reply never comes: elsewhere a busy machine
    // must not make a slow answer look like none.
    const bool stalls = catalogue.stall || groups.stall || drivers.stall || download.stall;
    window.apiClient->setTransferTimeout(stalls ? 300 : 20000);
    window.apiClient->setCallDeadline(stalls ? 600 : int(ApiClient::DefaultCallDeadlineMs));
    // A preset left from elsewhere: the manual request never keeps it.
    window.pendingDriverRequestBrand = QStringLiteral("vecchio");
    window.pendingDriverRequestEcuFamily = QStringLiteral("vecchia");
    // Answers are queued in the order the prompts are expected.
    for (const QString& choice : choices) {
        if (choice == Cancel)
            prompts.answerCancel(QStringLiteral("item"));
        else
            prompts.answerItem(choice);
    }
    QStringList preset;
    // Records what the driver request dialog's three fields show, then rejects it, so the manual
    // request sends nothing.
    prompts.answerDialog([&preset](QDialog* dialog) {
        for (const char* name : {"pathEdit", "brandEdit", "ecuFamilyEdit"})
            preset << dialog->findChild<QLineEdit*>(QLatin1String(name))->text();
        return int(QDialog::Rejected);
    });

    DocumentState* document = session.open();
    // Drops the calls recorded while opening, so the counts below see only the search's own
    // prompts.
    prompts.clear();
    window.runAutomaticMapSearch(document);

    QCOMPARE(service.requests.size(), requestCount);
    // Each scripted choice must be used by exactly one item prompt, no more and no fewer.
    QCOMPARE(prompts.count(QStringLiteral("item")), int(choices.size()));
    QList<PromptCall> messages;
    for (const PromptCall& call : prompts.calls) {
        if (call.kind == QLatin1String("message"))
            messages << call;
    }
    if (manualRequest) {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Information);
        QCOMPARE(messages[0].title, QStringLiteral("Driver Scanner"));
        QCOMPARE(messages[0].text, QStringLiteral("Nel database non e' presente un Driver identificabile per questo "
                                                  "firmware.\n\nProcediamo con una richiesta manuale."));
        QCOMPARE(messages[0].parent.data(), &window);
        // The driver request dialog opens with the firmware file only.
        QCOMPARE(prompts.count(QStringLiteral("dialog")), 1);
        QCOMPARE(prompts.last(QStringLiteral("dialog")).title, QStringLiteral("Richiesta Driver"));
        // The dialog shows only the firmware path, in native separators; the leftover brand and
        // family are not offered.
        QCOMPARE(preset, (QStringList{QDir::toNativeSeparators(path), QString(), QString()}));
        QVERIFY(window.pendingDriverRequestFile.isEmpty());
        QVERIFY(window.pendingDriverRequestBrand.isEmpty());
    } else if (warning.isEmpty()) {
        QVERIFY(messages.isEmpty());
        QCOMPARE(prompts.count(QStringLiteral("dialog")), 0);
    } else {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, QMessageBox::Warning);
        QCOMPARE(messages[0].title, QStringLiteral("Driver Scanner"));
        QCOMPARE(messages[0].text, warning);
        QCOMPARE(messages[0].parent.data(), &window);
        QCOMPARE(prompts.count(QStringLiteral("dialog")), 0);
    }

    // The document stays open and as it was; no scan, no busy dialog left.
    QCOMPARE(window.activeDocument(), document);
    QVERIFY(document->maps.isEmpty());
    QVERIFY(!document->modified);
    QVERIFY(!childNamed(document->mapsItem, QStringLiteral("Driver Maps")));
    QVERIFY(searchesOver(window));
}

void TestMapSearch::choiceListsOfLongNames_data()
{
    // The vehicle and driver lists of a service that names its entries at
    // any length: entries that start alike over hundreds of kilobytes, and
    // a driver named with 900 KB.
    QTest::addColumn<FakeService::Reply>("groups");
    QTest::addColumn<FakeService::Reply>("drivers");
    QTest::addColumn<int>("chosen");           // the place of the entry chosen in the last list
    QTest::addColumn<QString>("followingPath"); // the request that follows the choice
    QTest::addColumn<QJsonObject>("carries");   // members that request carries for that entry
    // 400000 identical characters before the final letter. Entries that differ only past the point
    // where the window shortens its labels must still be picked by place, not by their text.
    const QString alike(400000, QLatin1Char('N'));
    // Builds one drivers-list element with a given id, name and brand; version, map count and
    // model are fixed.
    const auto driver = [](qint64 id, const QString& name, const QString& brand) {
        return QJsonObject{{"id", id},           {"driver_name", name},   {"driver_version", "1"},
                           {"map_count", 7},     {"vehicle_brand", brand}, {"vehicle_model", "Golf"}};
    };
    // Choosing place 1 must send the second group's brand and model to the drivers request.
    QTest::newRow("vehicles alike")
        << json({{"groups", QJsonArray{QJsonObject{{"vehicle_brand", alike + "A"}, {"vehicle_model", "Golf"}},
                                       QJsonObject{{"vehicle_brand", alike + "B"}, {"vehicle_model", "Polo"}}}}})
        << oneDriver() << 1 << FakeService::DriversPath
        << QJsonObject{{"vehicle_brand", alike + "B"}, {"vehicle_model", "Polo"}};
    QTest::newRow("drivers alike")
        << oneGroup()
        << json({{"drivers", QJsonArray{driver(41, alike + "A", "VW"), driver(42, alike + "B", "VW")}}}) << 1
        << FakeService::DriverDownloadPath << QJsonObject{{"driver_id", 42}};
    QTest::newRow("drivers of brands alike")
        << oneGroup()
        << json({{"drivers", QJsonArray{driver(41, "Golf", alike), driver(42, "Golf", alike)}}}) << 1
        << FakeService::DriverDownloadPath << QJsonObject{{"driver_id", 42}};
    // A single driver whose name is 900 * 1024 characters long, chosen at place 0.
    QTest::newRow("a driver named with 900 KB")
        << oneGroup() << json({{"drivers", QJsonArray{driver(DriverId, QString(900 * 1024, QLatin1Char('W')), "VW")}}})
        << 0 << FakeService::DriverDownloadPath << QJsonObject{{"driver_id", DriverId}};
}

void TestMapSearch::choiceListsOfLongNames()
{
    QFETCH(FakeService::Reply, groups);
    QFETCH(FakeService::Reply, drivers);
    QFETCH(int, chosen);
    QFETCH(QString, followingPath);
    QFETCH(QJsonObject, carries);
    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    FakeService& service = session.service;
    service.setReply("POST", FakeService::DriverGroupsPath, groups);
    service.setReply("POST", FakeService::DriversPath, drivers);
    // The download is refused, so each search ends with a warning after the choice instead of
    // starting a scan.
    service.setReply("POST", FakeService::DriverDownloadPath, text("negato", 403));
    // In the vehicle row, the list under test is the vehicle list and the driver list follows it;
    // that driver list is cancelled.
    const bool vehicles = followingPath == FakeService::DriversPath;
    // Answers the next choice by its index in the list, not by its text.
    prompts.answerItemAt(chosen);
    if (vehicles)
        prompts.answerCancel(QStringLiteral("item")); // the driver choice that follows
    DocumentState* document = session.open();
    prompts.clear();
    session.window.runAutomaticMapSearch(document);

    // The entry chosen by its place is the one asked for next.
    const QList<FakeService::Request> following = service.requestsTo(followingPath);
    QCOMPARE(following.size(), 1);
    const QJsonObject body = bodyOf(following.first());
    for (auto it = carries.begin(); it != carries.end(); ++it)
        QVERIFY2(body.value(it.key()) == it.value(), qPrintable(it.key()));

    // Each list's entries are short single lines, and its dialog, shown for
    // real, fits the screen with the entry at that place chosen.
    const PromptCall list = prompts.calls.value(0);
    QCOMPARE(list.kind, QStringLiteral("item"));
    for (const QString& entry : list.options) {
        // Every entry stays within MaxEntryCharacters plus one character and fits on one line,
        // whatever the length of the name it shows.
        QVERIFY(entry.size() <= ServiceText::MaxEntryCharacters + 1);
        QVERIFY(!entry.contains(QLatin1Char('\n')));
    }
    QRect dialogRect;
    QRect screenRect;
    // When the real modal dialog appears, events are processed once so its geometry is final, the
    // frame and the screen's free area are recorded, and the entry at the chosen place is selected
    // and accepted.
    ModalPromptWatcher<QDialog> watcher([&](QDialog* dialog) {
        QCoreApplication::processEvents();
        dialogRect = dialog->frameGeometry();
        screenRect = dialog->screen()->availableGeometry();
        dialog->findChild<QComboBox*>()->setCurrentIndex(chosen);
        dialog->accept();
    });
    QtPromptHandler shown;
    // Shows the same list through the real prompt handler with place 0 preselected; it must return
    // the chosen place.
    QCOMPARE(shown.item(list.parent, list.title, list.text, list.options, 0), chosen);
    QVERIFY(watcher.seen());
    // The dialog must fit both the screen's free area and 1920 by 1080, whichever is smaller.
    QVERIFY2(dialogRect.width() <= qMin(1920, screenRect.width())
                 && dialogRect.height() <= qMin(1080, screenRect.height()),
             qPrintable(QStringLiteral("%1 x %2").arg(dialogRect.width()).arg(dialogRect.height())));
    // The refused download ends the search; waiting for it lets the session be destroyed with
    // nothing pending.
    QTRY_VERIFY(searchesOver(session.window));
}

void TestMapSearch::cacheFailures()
{
    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    MainWindow& window = session.window;
    DocumentState* document = session.open();

    // A cache folder that cannot be made.
    QVERIFY(writeFile(QDir::tempPath() + QStringLiteral("/Torvane/drivers"), "a file, not a folder"));
    prompts.answerItem(DriverLabel);
    prompts.clear();
    window.runAutomaticMapSearch(document);
    QCOMPARE(prompts.last().text, QStringLiteral("Impossibile creare la cache locale del driver."));
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Driver Scanner"));
    // The file is removed so the second half of the test can create the folder.
    QVERIFY(QFile::remove(QDir::tempPath() + QStringLiteral("/Torvane/drivers")));

    // A write that fails (a full disk) leaves the earlier copy of the driver whole.
    const QByteArray earlier = driverFileBytes(Driver());
    QVERIFY(writeFile(cachePath(DriverId), earlier));
    prompts.answerItem(DriverLabel);
    {
        // The file size limit is half the new driver's size, so writing the new copy fails midway.
        // The block scope lifts the limit before the checks below read files.
        FileSizeLimit limit(rlim_t(m_planted.driverBytes.size() / 2));
        if (!limit.active())
            QSKIP("file size limits are not available here");
        window.runAutomaticMapSearch(document);
    }
    QCOMPARE(prompts.last().text, QStringLiteral("Errore durante il salvataggio temporaneo del driver."));
    // The earlier copy is unchanged, and the folder holds just that one file, so nothing partial
    // is left beside it.
    QCOMPARE(readFile(cachePath(DriverId)), earlier);
    QCOMPARE(QDir(QDir::tempPath() + QStringLiteral("/Torvane/drivers")).entryList(QDir::Files),
             QStringList{QStringLiteral("driver_42.ecudrv")});
    QVERIFY(document->maps.isEmpty());
    // A failed cache write starts no scan.
    QVERIFY(window.driverScans.isEmpty());
}

void TestMapSearch::cacheNotTheUsersOwn_data()
{
    // How another user of the machine may have left the cache folder (or the
    // "Torvane" folder above it) in the shared temporary folder.
    // A folder of the user's own that others may write into (an earlier
    // version under a lenient umask) becomes the user's alone and is used.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("refused");
    for (const char* folder : {"Torvane", "Torvane/drivers"}) {
        for (const char* state : {"a link to another folder", "writable by others", "writable by its group",
                                  "another user's"}) {
            // A link, or a folder owned by someone else, is refused. A folder of the user's own
            // that the group or others can write into is used after its permissions are narrowed.
            // Two folders times four states make eight rows.
            const bool refused = QByteArray(state).startsWith("a link") || QByteArray(state).startsWith("another");
            QTest::addRow("%s: %s", folder, state) << QString::fromLatin1(folder) << QString::fromLatin1(state)
                                                   << refused;
        }
    }
}

void TestMapSearch::cacheNotTheUsersOwn()
{
    QFETCH(QString, folder);
    QFETCH(QString, state);
    QFETCH(bool, refused);
    // A folder of someone else's that the link leads to.
    const QString victim = QDir::tempPath() + QStringLiteral("/victim");
    QVERIFY(QDir().mkpath(victim));
    QVERIFY(writeFile(victim + QStringLiteral("/keep.txt"), "untouched"));
    const QString path = QDir::tempPath() + QLatin1Char('/') + folder;
    // Makes the parent of the folder under test: the top folder when the drivers folder is tested.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (state == QLatin1String("a link to another folder")) {
        // A link sits in the place of the folder.
        QVERIFY(QFile::link(victim, path));
    } else {
        QVERIFY(QDir().mkpath(path));
        // Starts from owner read, write and search with read and search for group and others
        // (0755). "Writable by others" adds group and other write (0777); "writable by its group"
        // adds group write only (0775).
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        if (state == QLatin1String("writable by others"))
            permissions |= QFile::WriteGroup | QFile::WriteOther;
        else if (state == QLatin1String("writable by its group"))
            permissions |= QFile::WriteGroup;
        QVERIFY(QFile::setPermissions(path, permissions));
        if (state == QLatin1String("another user's")) {
            // Only the superuser can give a folder away.
            if (::geteuid() != 0 || ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
                QSKIP("a folder can be given to another user only by the superuser");
        }
    }

    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    DocumentState* document = session.openAndSearch();
    // In every row the victim folder still holds only its one file, unchanged.
    QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("keep.txt")});
    QCOMPARE(readFile(victim + QStringLiteral("/keep.txt")), QByteArray("untouched"));
    if (!refused) {
        QVERIFY(!prompts.texts().contains(QStringLiteral("Impossibile creare la cache locale del driver.")));
        QCOMPARE(readFile(cachePath(DriverId)), m_planted.driverBytes);
        // After use, the folder must grant nothing to group or others, leaving only the owner's
        // bits.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(path).permissions() & others, QFile::Permissions());
        // The accepted rows go on to a scan, which must end before the session goes.
        QTRY_VERIFY_WITH_TIMEOUT(searchesOver(session.window), 60000);
        return;
    }
    QCOMPARE(prompts.last().text, QStringLiteral("Impossibile creare la cache locale del driver."));
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Driver Scanner"));
    // A refused folder leaves no cached driver behind, and no scan starts.
    QVERIFY(!QFileInfo::exists(cachePath(DriverId)));
    QVERIFY(document->maps.isEmpty());
    QVERIFY(searchesOver(session.window));
}

void TestMapSearch::cacheFileLinkNotFollowed_data()
{
    QTest::addColumn<bool>("victimExists");
    QTest::newRow("to a file") << true;
    QTest::newRow("to a file not there yet") << false;
}

void TestMapSearch::cacheFileLinkNotFollowed()
{
    // The cache folder is the user's own, but a link sits in the place of
    // the driver's file: the link goes, what it leads to stays as it was.
    QFETCH(bool, victimExists);
    const QString victim = QDir::tempPath() + QStringLiteral("/victim/settings.conf");
    QVERIFY(QDir().mkpath(QFileInfo(victim).path()));
    if (victimExists)
        QVERIFY(writeFile(victim, "the victim's own"));
    // The cache folder and the folder above it are created and limited to the owner (0700), so
    // they pass the folder checks and only the link in the file's place is under test.
    QVERIFY(QDir().mkpath(QFileInfo(cachePath(DriverId)).path()));
    QVERIFY(QFile::setPermissions(QDir::tempPath() + QStringLiteral("/Torvane"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(QFileInfo(cachePath(DriverId)).path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // In the "not there yet" row the link points at a file that does not exist.
    QVERIFY(QFile::link(victim, cachePath(DriverId)));

    Session session(m_planted, m_planted.image);
    session.openAndSearch();
    // The search completes through the scan, so the link did not stop it.
    QTRY_VERIFY_WITH_TIMEOUT(session.window.driverScans.isEmpty(), 120000);
    QVERIFY(session.prompts.last().text.startsWith(QStringLiteral("Scansione completata.")));

    if (victimExists)
        QCOMPARE(readFile(victim), QByteArray("the victim's own"));
    else
        QVERIFY(!QFileInfo::exists(victim));
    // The link has been replaced by a regular file holding the downloaded driver.
    QVERIFY(!QFileInfo(cachePath(DriverId)).isSymLink());
    QCOMPARE(readFile(cachePath(DriverId)), m_planted.driverBytes);
}

void TestMapSearch::closingTheDocumentEndsAWaitingRequest_data()
{
    QTest::addColumn<QString>("waiting");
    // How many item prompts show before the stalled request. Only the download comes after one:
    // the driver choice.
    QTest::addColumn<int>("choicesShown");
    QTest::newRow("catalogue") << FakeService::DriverCataloguePath << 0;
    QTest::newRow("groups") << FakeService::DriverGroupsPath << 0;
    QTest::newRow("drivers") << FakeService::DriversPath << 0;
    QTest::newRow("download") << FakeService::DriverDownloadPath << 1;
}

void TestMapSearch::closingTheDocumentEndsAWaitingRequest()
{
    QFETCH(QString, waiting);
    QFETCH(int, choicesShown);
    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    FakeService& service = session.service;
    MainWindow& window = session.window;
    // The request to this path gets no answer.
    service.stall("POST", waiting);
    DocumentState* document = session.open();
    // A second document, 512 bytes, which must come out unchanged and stay as the only document.
    DocumentState* other =
        openDocument(window, QByteArray(512, '\x22'), session.folder.filePath(QStringLiteral("b.bin")));
    QMdiSubWindow* subWindow = subWindowOf(window, document);
    QVERIFY(subWindow);
    // The user closes the document while its request waits (the idle
    // time-out stays at its 20 s: only the close can end the wait here).
    service.requestReceived = [&waiting, subWindow](const FakeService::Request& request) {
        if (request.path == waiting)
            QTimer::singleShot(0, subWindow, &QWidget::close);
    };
    prompts.answerItem(DriverLabel);
    prompts.clear();
    // Returns once the close has ended the wait, well before the 20 s idle time-out.
    window.runAutomaticMapSearch(document);

    // The search ended with the close, without a word and without touching
    // anything else; the closed document goes a moment later.
    QCOMPARE(service.requests.last().path, waiting);
    QCOMPARE(prompts.count(QStringLiteral("item")), choicesShown);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
    QCOMPARE(prompts.count(QStringLiteral("dialog")), 0);
    // The closed document's record goes on a later turn of the event loop, hence the QTRY.
    QTRY_COMPARE(window.documents.size(), 1);
    QCOMPARE(window.documents.values().first(), other);
    QVERIFY(other->maps.isEmpty());
    QVERIFY(searchesOver(window));
}

void TestMapSearch::closingTheMainWindowEndsAWaitingRequest()
{
    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    FakeService& service = session.service;
    MainWindow& window = session.window;
    // Stalls the groups request. With the catalogue answered and no choice shown yet, closing the
    // window must end the search with no prompt at all.
    service.stall("POST", FakeService::DriverGroupsPath);
    window.show();
    DocumentState* document = session.open();
    service.requestReceived = [&window](const FakeService::Request& request) {
        if (request.path == FakeService::DriverGroupsPath)
            QTimer::singleShot(0, &window, &QWidget::close);
    };
    prompts.clear();
    window.runAutomaticMapSearch(document);
    // The close really happened: the shown window is now hidden.
    QVERIFY(!window.isVisible());
    // The catalogue and the stalled groups request, nothing after them.
    QCOMPARE(service.requests.size(), 2);
    QVERIFY(prompts.calls.isEmpty());
    QVERIFY(searchesOver(window));
    QVERIFY(document->maps.isEmpty());
}

void TestMapSearch::closingTheDocumentStopsTheScan()
{
    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    MainWindow& window = session.window;
    DocumentState* document = session.open();
    // A second document of the very same image, so the check below shows that results are not
    // handed to another document with matching content.
    DocumentState* other =
        openDocument(window, m_planted.image, session.folder.filePath(QStringLiteral("same.bin")));
    prompts.answerItem(DriverLabel);
    prompts.clear();
    window.runAutomaticMapSearch(document);
    // The download was answered, so the scan is running when runAutomaticMapSearch returns.
    const QFuture<DriverScanResult> scan = runningScan(window);
    QVERIFY(scan.isValid());
    QCOMPARE(visibleBusyDialogs(window), 1);

    // The document goes while its scan runs: the scan is told to stop, and
    // whatever it found reaches no document, not even one of the same image.
    delete subWindowOf(window, document);
    // Cancellation is asked for at once, before the scan's task has ended.
    QVERIFY(scan.isCanceled());
    // The watcher goes once the task ends; the busy dialog goes with it.
    QTRY_VERIFY_WITH_TIMEOUT(window.driverScans.isEmpty(), 120000);
    QTRY_VERIFY(window.findChildren<QProgressDialog*>().isEmpty());
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
    QCOMPARE(window.documents.size(), 1);
    QVERIFY(other->maps.isEmpty());
    QVERIFY(!other->modified);
    QVERIFY(!childNamed(other->mapsItem, QStringLiteral("Driver Maps")));
}

void TestMapSearch::closingTheMainWindowStopsTheScan()
{
    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    MainWindow& window = session.window;
    window.show();
    DocumentState* document = session.open();
    prompts.answerItem(DriverLabel);
    prompts.clear();
    window.runAutomaticMapSearch(document);
    const QFuture<DriverScanResult> scan = runningScan(window);
    QVERIFY(scan.isValid());

    // The document is unmodified, so the close is accepted and the running scan is cancelled.
    QVERIFY(window.close());
    QVERIFY(scan.isCanceled());
    QTRY_VERIFY_WITH_TIMEOUT(window.driverScans.isEmpty(), 120000);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
    QVERIFY(document->maps.isEmpty());
    QVERIFY(!childNamed(document->mapsItem, QStringLiteral("Driver Maps")));

    // Destroying the window stops a scan as well.
    auto second = std::make_unique<TestWindow>();
    useService(*second, session.service);
    DocumentState* again = openDocument(*second, m_planted.image, session.path);
    prompts.answerItem(DriverLabel);
    second->runAutomaticMapSearch(again);
    QFuture<DriverScanResult> running = runningScan(*second);
    QVERIFY(running.isValid());
    // Destroys the window while its scan runs.
    second.reset();
    QVERIFY(running.isCanceled());
    // Waits for the cancelled task to end before the test returns; cleanup waits on the whole pool
    // as well.
    running.waitForFinished();
}

void TestMapSearch::windowPaintsDuringALongScan()
{
    // A driver of the planted maps over and over: thousands of entries, a
    // scan far longer than what this test does while it runs.
    Driver driver;
    // 5000 rounds of the seven entries make 35000 entries, with the round number added to each
    // identifier. The loop copies each entry, so m_planted stays as it is.
    for (int round = 0; round < 5000; ++round) {
        for (DriverEntry entry : std::as_const(m_planted.driver.entries)) {
            entry.identifier += QStringLiteral("_%1").arg(round);
            driver.entries.append(entry);
        }
    }
    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    MainWindow& window = session.window;
    // Replaces the served driver with the large one before the search downloads it.
    session.service.serveDriverFile(driverFileBytes(driver));
    window.resize(1600, 1000);
    window.show();
    // Started before the search so it captures the scanner's first lines.
    LogCapture log;
    DocumentState* document = session.openAndSearch();
    const QFuture<DriverScanResult> scan = runningScan(window);
    QVERIFY(scan.isValid());
    // At least one logged entry shows the scan is really working and not just queued.
    QTRY_VERIFY_WITH_TIMEOUT(entriesTaken(log) > 0, 60000);

    // Qt's global pool holds the scan's task alone: the threads that
    // recognise the entries are the scan's own. Looked at while the GUI
    // thread paints nothing; a thread that just helped Qt paint may still be
    // counted for a moment, so the pool is seen at its quietest.
    QThreadPool* global = QThreadPool::globalInstance();
    // Samples the pool's active threads 20 times, 5 ms apart, and keeps the lowest count. A
    // minimum of exactly 1 means the scan's own task is the only job on the global pool, even
    // though a thread that just helped paint may show up in some samples.
    int leastBusy = global->maxThreadCount();
    for (int i = 0; i < 20; ++i) {
        leastBusy = qMin(leastBusy, global->activeThreadCount());
        QThread::msleep(5);
    }
    QCOMPARE(leastBusy, 1);

    // Large paints on the GUI thread end while the scan goes on.
    paintLargeGradient();
    // Renders the whole window on the GUI thread while the scan goes on.
    QVERIFY(!window.grab().isNull());
    // The scan is still running, so the close below cancels it midway.
    QVERIFY(!scan.isFinished());

    // Closing the document stops the scan at once, long before it has taken
    // its entries.
    QVERIFY(subWindowOf(window, document)->close());
    QVERIFY(scan.isCanceled());
    QTRY_VERIFY(scan.isFinished());
    // Fewer than half of the 35000 entries, that is under 17500, were taken before the cancel took
    // hold.
    QVERIFY(entriesTaken(log) < driver.entries.size() / 2);
    QTRY_VERIFY(window.driverScans.isEmpty());
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
}

void TestMapSearch::scanEndingAsItsDocumentClosesIsDropped()
{
    // The scan ends, and the document's sub-window closes before the window
    // hears of it: its sub-window and record go only later, but the search
    // ended with the close. Nothing reaches the closing document and no
    // summary shows.
    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    MainWindow& window = session.window;
    DocumentState* document = session.openAndSearch();
    QFuture<DriverScanResult> scan = runningScan(window);
    QVERIFY(scan.isValid());
    // The watcher is kept now because it leaves driverScans once its end is handled.
    QFutureWatcherBase* watcher = window.driverScans.first();
    // The scan finishes uncancelled, but no event loop runs here, so the watcher's end
    // notification stays posted and undelivered.
    scan.waitForFinished();
    QVERIFY(!scan.isCanceled());

    // The sub-window closes, while the document's record is still present.
    QVERIFY(subWindowOf(window, document)->close());
    QVERIFY(window.documents.values().contains(document));
    // Delivers the posted end to the watcher. The window must drop the result because its document
    // is closing: no maps, no group, no change mark, no summary.
    QCoreApplication::sendPostedEvents(watcher); // the scan's end arrives now
    QVERIFY(window.driverScans.isEmpty());
    QVERIFY(document->maps.isEmpty());
    QVERIFY(!childNamed(document->mapsItem, QStringLiteral("Driver Maps")));
    QVERIFY(!document->modified);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);

    // The record and sub-window go on a later turn of the event loop, and no summary appears then
    // either.
    QTRY_VERIFY(window.documents.isEmpty());
    QTRY_VERIFY(searchesOver(window));
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
}

void TestMapSearch::scanWithoutMapsToLoad()
{
    // A driver whose entries are never loaded (as every entry of an old
    // driver): the group comes all the same, empty, and the summary says so;
    // nothing new to keep, so the document stays unmodified.
    Driver driver = m_planted.driver;
    // Copies the planted driver and turns loading off for every entry.
    for (DriverEntry& entry : driver.entries)
        entry.autoLoad = false;
    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    MainWindow& window = session.window;
    session.service.serveDriverFile(driverFileBytes(driver));
    DocumentState* document = session.open();
    prompts.answerItem(DriverLabel);
    // No clear here: only the last prompt, the summary, is checked.
    window.runAutomaticMapSearch(document);
    QTRY_VERIFY_WITH_TIMEOUT(window.driverScans.isEmpty(), 120000);
    QTreeWidgetItem* group = childNamed(document->mapsItem, QStringLiteral("Driver Maps"));
    QVERIFY(group);
    // The group is added anyway: empty and expanded.
    QCOMPARE(group->childCount(), 0);
    QVERIFY(group->isExpanded());
    QVERIFY(document->maps.isEmpty());
    QVERIFY(!document->modified);
    // All seven entries are recognised, and none is loaded.
    QVERIFY(prompts.last().text.contains(QStringLiteral("Mappe nel driver: 7\nMappe riconosciute: 7\nMappe caricate: 0")));
    // A second scan adds a second group.
    prompts.answerItem(DriverLabel);
    window.runAutomaticMapSearch(document);
    QTRY_VERIFY_WITH_TIMEOUT(window.driverScans.isEmpty(), 120000);
    int groups = 0;
    for (int i = 0; i < document->mapsItem->childCount(); ++i)
        groups += document->mapsItem->child(i)->text(0) == QLatin1String("Driver Maps") ? 1 : 0;
    QCOMPARE(groups, 2);
}

void TestMapSearch::insecureServiceRefused()
{
    // The customer code is never sent over plain HTTP to another machine.
    Session session(m_planted, m_planted.image);
    FakePrompts& prompts = session.prompts;
    MainWindow& window = session.window;
    // A plain HTTP URL to another host, which the client must refuse before sending the customer
    // code.
    window.apiClient->setBaseUrl(QUrl(QStringLiteral("http://service.invalid/")));
    DocumentState* document = session.open();
    prompts.clear();
    window.runAutomaticMapSearch(document);
    // The refusal is the only prompt: no choice and no summary follow.
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Driver Scanner"));
    QVERIFY(prompts.last().text.startsWith(QStringLiteral("Connessione non sicura")));
    QVERIFY(document->maps.isEmpty());
}

void TestMapSearch::searchCarriesNothingOfTheSession()
{
    // A sign-in whose answer sets a session cookie: the client's own calls
    // carry it from then on, the search's four requests do not.
    Session session(m_planted, m_planted.image);
    MainWindow& window = session.window;
    FakeService& service = session.service;
    // A sign-in reply that sets a session cookie, so the client's later calls carry it.
    FakeService::Reply login;
    login.body = QJsonDocument(QJsonObject{{"success", true}, {"token", "t1"}})
                     .toJson(QJsonDocument::Compact);
    login.headers = {{"Set-Cookie", "sessione=abc123; Path=/; HttpOnly"}};
    service.setReply("POST", QStringLiteral("/api/login"), login);
    service.replyJson("GET", QStringLiteral("/api/customer/me"), QJsonObject{{"success", true}});
    QSignalSpy signedIn(window.apiClient, &ApiClient::loginFinished);
    // Signs in, then fetches the profile, to show that the client's own calls send the cookie
    // before the search runs.
    window.apiClient->login(CustomerCode, QStringLiteral("segreta"));
    QVERIFY(signedIn.wait(AnswerAllowance::apiCall()));
    QVERIFY(signedIn.first().at(0).toBool());
    QSignalSpy profile(window.apiClient, &ApiClient::customerProfileFinished);
    window.apiClient->fetchCustomerProfile();
    QVERIFY(profile.wait(AnswerAllowance::apiCall()));
    QCOMPARE(service.requests.last().header("Cookie"), QByteArray("sessione=abc123"));

    // Requests made before the search are skipped, so only the search's four requests are checked.
    const qsizetype before = service.requests.size();
    session.openAndSearch();
    QTRY_VERIFY_WITH_TIMEOUT(searchesOver(window), 120000);
    const QList<FakeService::Request> search = service.requests.mid(before);
    QCOMPARE(search.size(), 4);
    for (const FakeService::Request& request : search) {
        // All four requests go under /api/drivers/ and carry neither the cookie nor an
        // Authorization header.
        QVERIFY(request.path.startsWith(QStringLiteral("/api/drivers/")));
        QVERIFY2(request.header("Cookie").isEmpty(), qPrintable(request.path));
        QVERIFY2(request.header("Authorization").isEmpty(), qPrintable(request.path));
    }
    // The client keeps its session.
    window.apiClient->fetchCustomerProfile();
    QVERIFY(profile.wait(AnswerAllowance::apiCall()));
    QCOMPARE(service.requests.last().header("Cookie"), QByteArray("sessione=abc123"));
}

// Creates the application object and runs every private slot of TestMapSearch as a test.
QTEST_MAIN(TestMapSearch)
#include "tst_mapsearch.moc"
