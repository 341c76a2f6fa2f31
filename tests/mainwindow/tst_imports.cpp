/*
 * Tests the main window's import and export commands. It covers A2L / DAMOS descriptions parsed in
 * the background into the active document's map list, OLS projects opened as new documents, and
 * map packs written to and read back from .mpk files. Each test opens documents in a TestWindow,
 * queues in FakePrompts the answers that the file dialogs and message boxes will take, triggers a
 * menu entry by its path, and waits with importsDone when a background job is started. It then
 * checks the document's maps, the items under "Mappe", the regions highlighted by the hex model
 * and the 2D view, the modified flag and every prompt recorded. Map lists are compared through
 * their JSON form, and tree items by name, offset and index.
 */
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "importers/A2LParser.h"
#include "importers/MapPack.h"
#include "importers/OLSParser.h"
#include "importers/OlsFixture.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MapItemRoles.h"
#include "mainwindow/Startup.h"
#include "support/FakePrompts.h"
#include "support/FileSizeLimit.h"
#include "support/MainWindowFixture.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"
#include "views/Hex2DView.h"

#include <QFutureWatcher>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTreeWidget>
#include <QtTest>

using namespace MainWindowFixture;

namespace {

// Menu paths as given to trigger, the labels joined by " > "; each must match the menu text
// exactly, accents and ellipsis included, or the lookup finds no action.
const QString A2LEntry = QStringLiteral("File > Importa A2L / DAMOS...");
const QString OlsEntry = QStringLiteral("File > Importa progetto OLS...");
const QString ImportPackEntry = QStringLiteral("File > Importa / Esporta > Importa pacchetto mappe...");
const QString ExportPackEntry = QStringLiteral("File > Importa / Esporta > Esporta pacchetto mappe...");

// Byte i is (i x 7 + seed x 13 + i / 251) mod 256: for seed 0, byte 1 is 7 and byte 251 is (1757 +
// 1) mod 256 = 222. The i / 251 term shifts the pattern every 251 bytes, so it does not simply
// repeat every 256. A different seed adds 13 x seed to every byte, which gives another image of
// the same size, as the "other image, same size" pack refusal needs.
QByteArray varied(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed * 13 + i / 251) % 256);
    return bytes;
}

// The default path has two dots, so the export proposes "stock.ori.mpk" from it, and the default
// 4096 bytes are the size that the region checks pass to regionForMap and regionFromDefinition.
Firmware* image(const QString& path = QStringLiteral("/data/ecu/stock.ori.bin"), const QByteArray& bytes = varied(4096))
{
    return imageOf(bytes, path);
}

// Three saved maps at 0x40, 0x200 and 0x400, in that order, and the order gives each tree item its
// index: 0, 1 and 2. Only the one at 0x40 shares an offset with a2lFixture, so an import replaces
// its region and leaves the other two in place.
QList<MapDefinition> handMadeMaps()
{
    // The second and third arguments of mapAt are the row and column counts:
    // packRegionsWithoutElementSizes measures the Y axis by the first (3 points) and the X axis by
    // the second (5 points).
    MapDefinition withAxes = mapAt(0x200, 4, 6, QStringLiteral("Anticipo"));
    withAxes.xAxisOffset = 0x1E0;
    withAxes.yAxisOffset = 0x1F0;
    withAxes.xElementSize = 1;
    withAxes.yElementSize = 2;
    // A header offset that a saved document keeps: mapPackRoundTrip reads headerStart 0x1DC from
    // this map's region in the source, against -1 in the document that took the pack.
    withAxes.headerOffset = 0x1DC;
    withAxes.factor = 0.75;
    withAxes.offset = -48.0;
    withAxes.unit = QStringLiteral("Grad");
    withAxes.description = QStringLiteral("Anticipo accensione");
    withAxes.xAxis = {1000, 2000, 3000};
    // One row of eight single-byte values, so that a map with a non-default element size also goes
    // through export and import.
    MapDefinition bytes = mapAt(0x400, 1, 8, QStringLiteral("Limitatore"));
    bytes.zElementSize = 1;
    bytes.dataType = 0;
    return {mapAt(0x40, 2, 4, QStringLiteral("Iniezione")), withAxes, bytes};
}

// A small description: a 16-bit value, an 8-bit curve with its axis in the
// record, and a map with both axes and their counts in its record.
QByteArray a2lFixture()
{
    // Three characteristics, high byte first: a 16-bit VALUE at 0x40 (so its region ends at 0x41),
    // a CURVE at 0x300 and a MAP at 0x800. Parsing it directly must give three maps, and the
    // import message reports "Mappe trovate: 3".
    return "/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST /end MOD_COMMON\n"
           "/begin RECORD_LAYOUT RL_W FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n"
           "/begin RECORD_LAYOUT RL_CURVE AXIS_PTS_X 1 UBYTE INDEX_INCR DIRECT\n"
           "  FNC_VALUES 2 UBYTE COLUMN_DIR DIRECT /end RECORD_LAYOUT\n"
           "/begin RECORD_LAYOUT RL_MAP NO_AXIS_PTS_X 1 UWORD NO_AXIS_PTS_Y 2 UWORD\n"
           "  AXIS_PTS_X 3 UWORD INDEX_INCR DIRECT AXIS_PTS_Y 4 UWORD INDEX_INCR DIRECT\n"
           "  FNC_VALUES 5 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n"
           "/begin CHARACTERISTIC KW_VALUE \"valore\" VALUE 0x40 RL_W 0 NO_COMPU_METHOD 0 100\n"
           "/end CHARACTERISTIC\n"
           "/begin CHARACTERISTIC KL_CURVE \"curva\" CURVE 0x300 RL_CURVE 0 NO_COMPU_METHOD 0 100\n"
           "  /begin AXIS_DESCR STD_AXIS n NO_COMPU_METHOD 6 0 100 /end AXIS_DESCR\n"
           "/end CHARACTERISTIC\n"
           "/begin CHARACTERISTIC KF_MAP \"mappa\" MAP 0x800 RL_MAP 0 NO_COMPU_METHOD 0 100\n"
           "  /begin AXIS_DESCR STD_AXIS n NO_COMPU_METHOD 8 0 100 /end AXIS_DESCR\n"
           "  /begin AXIS_DESCR STD_AXIS m NO_COMPU_METHOD 4 0 100 /end AXIS_DESCR\n"
           "/end CHARACTERISTIC\n";
}

// Two characteristics whose values alternate with their axis points, and
// (withPlainMap) one ordinary value.
QByteArray a2lInterleavedFixture(bool withPlainMap)
{
    // Both curves use the FD layout, whose values alternate with the X axis points, so both are
    // left out; the plain VALUE KW with RL_W is the only one taken, which gives "Mappe trovate: 1"
    // and "Mappe escluse: 2".
    QByteArray text = "/begin RECORD_LAYOUT FD AXIS_PTS_X 1 FLOAT32_IEEE INDEX_INCR DIRECT\n"
                      "  FNC_VALUES 2 FLOAT32_IEEE ALTERNATE_WITH_X DIRECT /end RECORD_LAYOUT\n"
                      "/begin RECORD_LAYOUT RL_W FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";
    // Both curves sit at 0x100; since neither is imported, the shared address never reaches a
    // region.
    for (const char* name : {"KL_A", "KL_B"}) {
        text += QByteArray("/begin CHARACTERISTIC ") + name + " \"\" CURVE 0x100 FD 0 NO_COMPU_METHOD 0 100\n"
              + "  /begin AXIS_DESCR STD_AXIS n NO_COMPU_METHOD 4 0 100 /end AXIS_DESCR\n/end CHARACTERISTIC\n";
    }
    if (withPlainMap)
        text += "/begin CHARACTERISTIC KW \"\" VALUE 0x40 RL_W 0 NO_COMPU_METHOD 0 100 /end CHARACTERISTIC\n";
    return text;
}

// Four values, the second with the given long identifier as written (quotes
// included), one block a line from line 2.
QByteArray a2lFourValues(const QByteArray& secondIdentifier)
{
    QByteArray text = "/begin RECORD_LAYOUT RL_W FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";
    const QList<QByteArray> identifiers = {"\"uno\"", secondIdentifier, "\"tre\"", "\"quattro\""};
    for (int i = 0; i < identifiers.size(); ++i) {
        // QByteArray::number(…, 16) writes lowercase hex without a prefix, so "0x" is added in
        // front: i = 3 gives "0xa0".
        text += "/begin CHARACTERISTIC K" + QByteArray::number(i + 1) + " " + identifiers.at(i) + " VALUE 0x"
              + QByteArray::number(0x40 + 0x20 * i, 16) + " RL_W 0 NO_COMPU_METHOD 0 100 /end CHARACTERISTIC\n";
    }
    return text;
}

// One record of the conversion-method layout of a WinOLS project.
QByteArray olsRecord(const QByteArray& label, quint32 start)
{
    // One map record built field by field with OlsBytesWriter; callers vary only the label and
    // start, which it writes twice as u32, once as start and once as start + 32, after the 0.75
    // and -48.0 pair.
    OlsBytesWriter w;
    w.text(label);
    w.zeros(8);
    w.text("KFZW_MAIN", false);
    w.u32(16).u32(1).zeros(16);
    w.raw("Conversion method").byte(0);
    w.text("Grad");
    w.f64(0.75).f64(-48.0).u32(start).u32(start + 32);
    w.text("Drehzahl").text("1/min").f64(40.0).f64(0.0).u32(0).u32(0x600).u32(2);
    w.zeros(32);
    return w.bytes;
}

// Every QProgressDialog child of the window, that is the busy dialog of each import still under
// way.
QList<QProgressDialog*> busyDialogs(MainWindow& window)
{
    return window.findChildren<QProgressDialog*>();
}

// True when no background import of the window is under way any more.
bool importsDone(MainWindow& window)
{
    // Both must be gone: a job still counts as running while either its progress dialog or its
    // future watcher is a child of the window, so waiting on the dialog alone could check results
    // too early.
    return window.findChildren<QProgressDialog*>().isEmpty() && window.findChildren<QFutureWatcherBase*>().isEmpty();
}

// The map items listed under "Mappe" of a document: name, offset, index.
struct ItemData
{
    // Only name, offset and index are compared; the operator== below lets QCOMPARE compare whole
    // lists of these items.
    QString name;
    int offset;
    int index;
    bool operator==(const ItemData& o) const { return name == o.name && offset == o.offset && index == o.index; }
};

// Reads the children of mapsItem in tree order, with the offset and index taken from MapOffsetRole
// and MapIndexRole as ints.
QList<ItemData> itemsOf(const DocumentState* record)
{
    QList<ItemData> items;
    for (int i = 0; i < record->mapsItem->childCount(); ++i) {
        const QTreeWidgetItem* item = record->mapsItem->child(i);
        items.append({item->text(0), item->data(0, MapOffsetRole).toInt(), item->data(0, MapIndexRole).toInt()});
    }
    return items;
}

// The items that a tree built from maps should hold: for handMadeMaps, {"Iniezione", 0x40, 0},
// {"Anticipo", 0x200, 1}, {"Limitatore", 0x400, 2}.
QList<ItemData> expectedItems(const QList<MapDefinition>& maps)
{
    QList<ItemData> items;
    for (int i = 0; i < maps.size(); ++i)
        items.append({maps.at(i).name, maps.at(i).mapOffset, i});
    return items;
}

// Lists of maps are compared through toJson, so two lists are equal here when every map writes the
// same JSON, in the same order.
QList<QJsonObject> jsonOf(const QList<MapDefinition>& maps)
{
    QList<QJsonObject> objects;
    for (const MapDefinition& map : maps)
        objects.append(map.toJson());
    return objects;
}

// The first region of the hex model that starts at zStart, or nullptr when none does; lookups are
// by start offset only, so two regions at one offset cannot both be reached.
const HexModel::SavedMapRegion* hexRegionAt(const DocumentState* record, int zStart)
{
    for (const HexModel::SavedMapRegion& region : record->hexViewer->model()->savedMaps()) {
        if (region.zStart == zStart)
            return &region;
    }
    return nullptr;
}

// The same lookup in the 2D view's regions, whose type is separate from the hex model's.
const Hex2DView::SavedMapRegion* viewRegionAt(const DocumentState* record, int zStart)
{
    for (const Hex2DView::SavedMapRegion& region : record->hex2DView->savedMapRegions()) {
        if (region.zStart == zStart)
            return &region;
    }
    return nullptr;
}

// Compares just the six start and end bounds of the value, X axis and Y axis ranges.
bool sameRegion(const Hex2DView::SavedMapRegion& a, const Hex2DView::SavedMapRegion& b)
{
    return a.zStart == b.zStart && a.zEnd == b.zEnd && a.xStart == b.xStart && a.xEnd == b.xEnd
        && a.yStart == b.yStart && a.yEnd == b.yEnd;
}


} // namespace

// Shares one set of test settings and one temporary folder across all its slots, and initTestCase
// checks that both could be set up before any test runs.
class TestImports : public QObject
{
    Q_OBJECT

private:
    TestSettings m_settings;
    // Holds the files written by writeFileIn for the whole run, so several tests write into the
    // same folder, each under its own file name.
    QTemporaryDir m_dir;

    // Imports `content` as the description `name` into the window's active
    // document and waits for the outcome.
    void importDescription(TestWindow& window, FakePrompts& prompts, const QString& name, const QByteArray& content)
    {
        // The open-file answer must be queued before the trigger, because the command asks for the
        // file while the trigger runs; the wait then covers the background parse and its result
        // message.
        prompts.answerOpenFile(writeFileIn(m_dir, name, content));
        trigger(window, A2LEntry);
        QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);
    }

private slots:
    // Fails the whole run at once when the settings or the temporary folder are not usable,
    // instead of failing every test one by one.
    void initTestCase();

    void commandsWithoutDocument_data();
    void commandsWithoutDocument();
    void cancelledFileDialogs_data();
    void cancelledFileDialogs();

    void a2lImportReplacesMaps();
    void a2lImportFailures_data();
    void a2lImportFailures();
    void a2lResultGoesToStartingDocument();
    void a2lDocumentClosedWhileParsing();
    void a2lEndingAsItsDocumentClosesIsDropped();
    void a2lRealDescription();
    void a2lLeftOutMapsCounted();
    void a2lUnclosedStrings_data();
    void a2lUnclosedStrings();
    void a2lSmallImportAfterLargeOne();

    void olsImportOpensDocument_data();
    void olsImportOpensDocument();
    void olsRefusals_data();
    void olsRefusals();
    void droppedOlsProject();
    void olsRealProject();
    void windowClosedWhileParsing();

    void mapPackRoundTrip();
    void exportFileNames_data();
    void exportFileNames();
    void exportRefusals();
    void exportWriteFailures();
    void exportOverAnExistingFile_data();
    void exportOverAnExistingFile();
    void importPackRefusals_data();
    void importPackRefusals();
    void packRegionsWithoutElementSizes();
};

void TestImports::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QVERIFY(m_dir.isValid());
}

void TestImports::commandsWithoutDocument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("A2L") << A2LEntry << "Importa A2L" << "Apri prima il firmware associato.";
    QTest::newRow("export pack") << ExportPackEntry << "Esporta pacchetto mappe" << "Apri prima un firmware.";
    QTest::newRow("import pack") << ImportPackEntry << "Importa pacchetto mappe"
                                 << "Apri prima il firmware originale associato.";
}

// Each command checks for a document before asking for a file: exactly one prompt, a warning
// parented to the main window, and no busy dialog.
void TestImports::commandsWithoutDocument()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, text);
    FakePrompts prompts;
    TestWindow window;
    trigger(window, path);
    // Said at once, and no file dialog opens.
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().kind, QStringLiteral("message"));
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, title);
    QCOMPARE(prompts.last().text, text);
    QCOMPARE(prompts.last().parent.data(), &window);
    QVERIFY(busyDialogs(window).isEmpty());
}

void TestImports::cancelledFileDialogs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withDocument");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("initial");
    QTest::newRow("A2L") << A2LEntry << true << "open" << "Importa A2L / DAMOS"
                         << "A2L / DAMOS (*.a2l *.A2L);;Tutti i file (*.*)" << QString();
    QTest::newRow("OLS without document") << OlsEntry << false << "open" << "Importa progetto WinOLS"
                                          << "Progetti WinOLS (*.ols *.OLS);;Tutti i file (*.*)" << QString();
    QTest::newRow("OLS with document") << OlsEntry << true << "open" << "Importa progetto WinOLS"
                                       << "Progetti WinOLS (*.ols *.OLS);;Tutti i file (*.*)" << QString();
    QTest::newRow("import pack") << ImportPackEntry << true << "open" << "Importa pacchetto mappe"
                                 << "Torvane Map Pack (*.mpk)" << QString();
    // The proposed save name comes from the default image path with its last suffix replaced:
    // "stock.ori.bin" becomes "stock.ori.mpk".
    QTest::newRow("export pack") << ExportPackEntry << true << "save" << "Esporta pacchetto mappe"
                                 << "Torvane Map Pack (*.mpk)" << "stock.ori.mpk";
}

// No answer is queued, so the file dialog returns as cancelled; the test checks the dialog's
// caption, filter, proposed name and parent, and then that nothing else moves.
void TestImports::cancelledFileDialogs()
{
    QFETCH(QString, path);
    QFETCH(bool, withDocument);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    QFETCH(QString, initial);
    FakePrompts prompts;
    TestWindow window;
    // The OLS row without a document needs no record; only the sub-window count is then checked.
    DocumentState* record = withDocument ? window.openDocument(image(), handMadeMaps()) : nullptr;
    const QList<ItemData> itemsBefore = record ? itemsOf(record) : QList<ItemData>();
    const int subWindows = window.findChild<QMdiArea*>()->subWindowList().size();

    trigger(window, path);
    QCOMPARE(prompts.calls.size(), 1);
    const PromptCall call = prompts.last();
    QCOMPARE(call.kind, kind);
    QCOMPARE(call.title, caption);
    QCOMPARE(call.text, filter);
    QCOMPARE(call.initial, initial);
    QCOMPARE(call.parent.data(), &window);

    // Cancelled: nothing else happens.
    QVERIFY(busyDialogs(window).isEmpty());
    // Runs any queued events, so a job or message set off late by the cancel would show up in the
    // counts below.
    QCoreApplication::processEvents();
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(window.findChild<QMdiArea*>()->subWindowList().size(), subWindows);
    if (record) {
        QCOMPARE(jsonOf(record->maps), jsonOf(handMadeMaps()));
        QCOMPARE(itemsOf(record), itemsBefore);
        QVERIFY(!record->modified);
    }
}

// An A2L import replaces the document's whole map list with the description's maps, while regions
// at offsets the description does not use stay highlighted.
void TestImports::a2lImportReplacesMaps()
{
    FakePrompts prompts;
    TestWindow window;
    // Earlier maps: one at an offset the description also uses (0x40), one elsewhere.
    DocumentState* record = window.openDocument(image(), handMadeMaps());
    QVERIFY(record);
    // Copies of the region at 0x200 taken before the import, since the later lookups must match
    // the state as it was.
    const HexModel::SavedMapRegion oldElsewhere = *hexRegionAt(record, 0x200);
    const Hex2DView::SavedMapRegion oldElsewhereInView = *viewRegionAt(record, 0x200);
    // Collapsed first, so that isExpanded afterwards proves that the import expands it.
    record->mapsItem->setExpanded(false);

    const QString path = writeFileIn(m_dir, QStringLiteral("small.a2l"), a2lFixture());
    A2LParser::Result parsed;
    // Parsed here directly so the window's result can be compared map by map with the parser's
    // own.
    QVERIFY(A2LParser::parse(path, parsed));
    QCOMPARE(parsed.maps.size(), 3);

    prompts.answerOpenFile(path);
    trigger(window, A2LEntry);

    // While the parse runs: a busy dialog that blocks the window.
    const QList<QProgressDialog*> dialogs = busyDialogs(window);
    QCOMPARE(dialogs.size(), 1);
    QProgressDialog* dialog = dialogs.first();
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Torvane"));
    QCOMPARE(dialog->labelText(),
             QStringLiteral("Analisi file A2L / DAMOS...\n\nLettura struttura file...\nRicerca mappe e assi..."));
    // A range of 0 to 0 makes QProgressDialog show a busy indicator with no percentage.
    QCOMPARE(dialog->minimum(), 0);
    QCOMPARE(dialog->maximum(), 0);
    QCOMPARE(dialog->minimumWidth(), 420);
    QVERIFY(dialog->findChildren<QPushButton*>().isEmpty()); // no cancel button
    // Still only the open-file prompt: the result message waits for the parse to end.
    QCOMPARE(prompts.calls.size(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().kind, QStringLiteral("message"));
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QCOMPARE(prompts.last().title, QStringLiteral("A2L caricato"));
    QCOMPARE(prompts.last().text, QStringLiteral("File analizzato correttamente.\n\nMappe trovate: 3"));
    QCOMPARE(prompts.last().parent.data(), &window);

    // The list and the tree hold exactly the description's maps.
    QCOMPARE(jsonOf(record->maps), jsonOf(parsed.maps));
    for (const MapDefinition& map : record->maps)
        QCOMPARE(map.importSource, 1);
    QCOMPARE(itemsOf(record), expectedItems(parsed.maps));
    QVERIFY(record->mapsItem->isExpanded());
    QVERIFY(record->modified);

    // Both views highlight the new maps; the 16-bit value takes two bytes.
    const HexModel::SavedMapRegion* value = hexRegionAt(record, 0x40);
    QVERIFY(value);
    // The 16-bit value at 0x40 takes two bytes, 0x40 and 0x41; xStart -1 marks an absent X axis
    // range, as headerStart -1 does later for a header.
    QCOMPARE(value->zEnd, 0x41);
    QCOMPARE(value->xStart, -1);
    for (const MapDefinition& map : parsed.maps) {
        const HexModel::SavedMapRegion* inModel = hexRegionAt(record, map.mapOffset);
        QVERIFY(inModel);
        // 4096 is the image size given by image(), which the region rules take so that ranges do
        // not run past the end.
        QCOMPARE(*inModel, HexModel::regionForMap(map, 4096));
        const Hex2DView::SavedMapRegion* inView = viewRegionAt(record, map.mapOffset);
        QVERIFY(inView);
        QVERIFY(sameRegion(*inView, Hex2DView::regionFromDefinition(map, 4096)));
    }
    // The earlier map elsewhere keeps its highlight in both views.
    QCOMPARE(*hexRegionAt(record, 0x200), oldElsewhere);
    QVERIFY(sameRegion(*viewRegionAt(record, 0x200), oldElsewhereInView));
    // Five regions: the description's three (0x40, 0x300, 0x800) plus the hand-made ones at 0x200
    // and 0x400, the one at 0x40 now the description's own instead of a sixth.
    QCOMPARE(record->hexViewer->model()->savedMaps().size(), 5);
    QCOMPARE(record->hex2DView->savedMapRegions().size(), 5);

    // A second import replaces the list again, without doubling anything.
    prompts.answerOpenFile(path);
    trigger(window, A2LEntry);
    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);
    QCOMPARE(record->maps.size(), 3);
    QCOMPARE(itemsOf(record), expectedItems(parsed.maps));
    QCOMPARE(record->hexViewer->model()->savedMaps().size(), 5);
}

void TestImports::a2lImportFailures_data()
{
    // Empty content means no file is written, so the path names a file that does not exist.
    QTest::addColumn<QByteArray>("content"); // empty: no such file
    QTest::addColumn<QString>("text");
    QTest::newRow("no characteristic") << QByteArray("/begin MODULE M \"\"\n/end MODULE\n")
                                       << "Nessuna CHARACTERISTIC compatibile trovata.";
    QTest::newRow("missing file") << QByteArray() << "Impossibile aprire il file A2L.";
    // Every characteristic stores its values alternating with its axis points.
    QTest::newRow("only interleaved maps")
        << a2lInterleavedFixture(false)
        << "Nessuna CHARACTERISTIC compatibile trovata.\n\nMappe escluse: 2 (valori alternati ai punti degli assi, "
           "ALTERNATE_WITH_X, ALTERNATE_WITH_Y o ALTERNATE_CURVES: una mappa non può descriverli).";
    // The only characteristic's long identifier has no closing quote.
    QTest::newRow("unclosed string in the only characteristic")
        << QByteArray("/begin CHARACTERISTIC K \"valore VALUE 0x40 RL_W 0 NO_COMPU_METHOD 0 100 /end CHARACTERISTIC\n"
                      "/end MODULE\n")
        << "Nessuna CHARACTERISTIC compatibile trovata.\n\nStringa senza virgolette di chiusura alla riga 1: "
           "controllare il file: le mappe vicine possono mancare o avere nomi e descrizioni errati.";
}

void TestImports::a2lImportFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(image(), handMadeMaps());
    const QList<ItemData> itemsBefore = itemsOf(record);
    const QList<HexModel::SavedMapRegion> regionsBefore = record->hexViewer->model()->savedMaps();

    // The missing case builds the path in m_dir without ever writing to it.
    const QString path = content.isEmpty() ? QDir(m_dir.path()).filePath(QStringLiteral("missing.a2l"))
                                           : writeFileIn(m_dir, QStringLiteral("empty.a2l"), content);
    prompts.answerOpenFile(path);
    trigger(window, A2LEntry);
    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);

    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Errore A2L"));
    QCOMPARE(prompts.last().text, text);
    // A failed import changes nothing: maps, items and regions as before, and the document still
    // unmodified.
    QCOMPARE(jsonOf(record->maps), jsonOf(handMadeMaps()));
    QCOMPARE(itemsOf(record), itemsBefore);
    QCOMPARE(record->hexViewer->model()->savedMaps(), regionsBefore);
    QVERIFY(!record->modified);
}

// The result goes to the document that was active when the command was triggered, not the one
// active when the parse ends.
void TestImports::a2lResultGoesToStartingDocument()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(image(QStringLiteral("first.bin")));
    const QString path = writeFileIn(m_dir, QStringLiteral("start.a2l"), a2lFixture());
    prompts.answerOpenFile(path);
    trigger(window, A2LEntry);

    // Another document becomes the active one before the result arrives.
    DocumentState* second = window.openDocument(image(QStringLiteral("second.bin")), handMadeMaps());
    QVERIFY(second != first);
    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);

    QCOMPARE(first->maps.size(), 3);
    QCOMPARE(first->mapsItem->childCount(), 3);
    // The first document had no maps, so its three regions all come from the description.
    QCOMPARE(first->hexViewer->model()->savedMaps().size(), 3);
    QCOMPARE(jsonOf(second->maps), jsonOf(handMadeMaps()));
    QCOMPARE(itemsOf(second), expectedItems(handMadeMaps()));
    QCOMPARE(prompts.last().title, QStringLiteral("A2L caricato"));
}

// A document closed while its description is parsed takes nothing, and the result never reaches a
// document opened in its place.
void TestImports::a2lDocumentClosedWhileParsing()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(image(QStringLiteral("closing.bin")));
    QPointer<QMdiSubWindow> closing = window.findChild<QMdiArea*>()->currentSubWindow();
    const QString path = writeFileIn(m_dir, QStringLiteral("closed.a2l"), a2lFixture());
    prompts.answerOpenFile(path);
    trigger(window, A2LEntry);
    QCOMPARE(busyDialogs(window).size(), 1);

    // The document goes while its description is parsed; another one opens
    // (its record may even take the same address).
    delete closing.data();
    QVERIFY(!window.activeDocument());
    DocumentState* other = window.openDocument(image(QStringLiteral("other.bin")));
    QVERIFY(other);

    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);
    // The result is dropped: no box, and the other document keeps its (empty) maps.
    QCOMPARE(prompts.calls.size(), 1);
    QVERIFY(other->maps.isEmpty());
    QCOMPARE(other->mapsItem->childCount(), 0);
    QVERIFY(other->hexViewer->model()->savedMaps().isEmpty());
    QVERIFY(other->hex2DView->savedMapRegions().isEmpty());
    QVERIFY(!other->modified);
}

// The window learns of the parse's end only after the sub-window's close went ahead, while the
// sub-window and record still exist.
void TestImports::a2lEndingAsItsDocumentClosesIsDropped()
{
    // The parse ends, and the document's sub-window closes before the window
    // hears of it: the sub-window and record go only later, but the document
    // takes nothing more once its close went ahead.
    FakePrompts prompts;
    TestWindow window;
    DocumentState* document = window.openDocument(image(QStringLiteral("closing.bin")));
    QPointer<QMdiSubWindow> subWindow = window.findChild<QMdiArea*>()->currentSubWindow();
    const QString path = writeFileIn(m_dir, QStringLiteral("closing.a2l"), a2lFixture());
    prompts.answerOpenFile(path);
    trigger(window, A2LEntry);
    // The single watcher of the A2L job; waitForFinished blocks until the parse thread ends, but
    // QFutureWatcher signals arrive through posted events, so the result stays queued until events
    // are delivered.
    const QList<QFutureWatcher<A2LParser::Result>*> watchers =
        window.findChildren<QFutureWatcher<A2LParser::Result>*>();
    QCOMPARE(watchers.size(), 1);
    watchers.first()->future().waitForFinished();
    // Cleared so that any prompt counted below can only come from the delivered result.
    prompts.clear();

    QVERIFY(subWindow->close());
    QVERIFY(subWindow); // deleted a moment later, and the record with it
    // Delivers only the watcher's pending events, now that the close has been accepted but before
    // the deferred deletion of the sub-window.
    QCoreApplication::sendPostedEvents(watchers.first()); // the parse's end arrives now
    QVERIFY(document->maps.isEmpty());
    QCOMPARE(document->mapsItem->childCount(), 0);
    QVERIFY(!document->modified);
    QCOMPARE(prompts.calls.size(), 0);
    // Then the remaining events run: the sub-window and its record go, and still no prompt
    // appears.
    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);
    QTRY_VERIFY(!subWindow);
    QVERIFY(!window.activeDocument());
    QCOMPARE(prompts.calls.size(), 0);
}

// A real description and its image, checked by the count of maps and by one region per distinct
// offset.
void TestImports::a2lRealDescription()
{
    REALDATA_OR_SKIP(description, "bmw_mss54_v508_a2l_bin/52_V508_big_endian.A2L");
    REALDATA_OR_SKIP(binary, "bmw_mss54_v508_a2l_bin/52_508a2lform.bin");
    FakePrompts prompts;
    TestWindow window;
    auto* firmware = new Firmware;
    QVERIFY(firmware->load(binary.toStdString()));
    DocumentState* record = window.openDocument(firmware);

    prompts.answerOpenFile(description);
    trigger(window, A2LEntry);
    // Five minutes for the parse of a large description, against one minute for the small
    // fixtures.
    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 300000);

    QCOMPARE(prompts.last().title, QStringLiteral("A2L caricato"));
    QCOMPARE(prompts.last().text, QStringLiteral("File analizzato correttamente.\n\nMappe trovate: 2385"));
    QCOMPARE(record->maps.size(), 2385);
    QCOMPARE(record->mapsItem->childCount(), 2385);
    QCOMPARE(itemsOf(record), expectedItems(record->maps));

    // One highlighted region per map offset in each view, the last map with
    // that offset giving it.
    QHash<int, MapDefinition> lastAt;
    for (const MapDefinition& map : record->maps)
        lastAt.insert(map.mapOffset, map);
    QCOMPARE(record->hexViewer->model()->savedMaps().size(), lastAt.size());
    QCOMPARE(record->hex2DView->savedMapRegions().size(), lastAt.size());
    // The regions are measured against the real image size, not the 4096 bytes of the fixtures.
    const qint64 size = qint64(firmware->size());
    for (auto it = lastAt.cbegin(); it != lastAt.cend(); ++it) {
        QCOMPARE(*hexRegionAt(record, it.key()), HexModel::regionForMap(it.value(), size));
        QVERIFY(sameRegion(*viewRegionAt(record, it.key()), Hex2DView::regionFromDefinition(it.value(), size)));
    }
}

// Maps left out are counted in the success message too, after the maps found, when at least one
// map is imported.
void TestImports::a2lLeftOutMapsCounted()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(image());
    prompts.answerOpenFile(writeFileIn(m_dir, QStringLiteral("interleaved.a2l"), a2lInterleavedFixture(true)));
    trigger(window, A2LEntry);
    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);

    QCOMPARE(prompts.last().title, QStringLiteral("A2L caricato"));
    QCOMPARE(prompts.last().text,
             QStringLiteral("File analizzato correttamente.\n\nMappe trovate: 1\n\nMappe escluse: 2 (valori alternati "
                            "ai punti degli assi, ALTERNATE_WITH_X, ALTERNATE_WITH_Y o ALTERNATE_CURVES: una mappa "
                            "non può descriverli)."));
    QCOMPARE(record->maps.size(), 1);
    QCOMPARE(record->maps.at(0).name, QStringLiteral("KW"));
}

// Each row gives the maps expected by name, showing which characteristics an unclosed string
// costs.
void TestImports::a2lUnclosedStrings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");

    const QString check = QStringLiteral("controllare il file: le mappe vicine possono mancare o avere nomi e "
                                         "descrizioni errati.");
    QTest::newRow("every string closed") << a2lFourValues("\"due\"") << QMessageBox::Information
                                         << "File analizzato correttamente.\n\nMappe trovate: 4"
                                         << QStringList{"K1", "K2", "K3", "K4"};
    // The reading goes on after the string: the later maps are all there,
    // and the message does not call the file read correctly.
    QTest::newRow("backslash before the closing quote")
        << a2lFourValues("\"C:\\temp\\\"") << QMessageBox::Warning
        << "File analizzato con errori.\n\nMappe trovate: 4\n\nStringa senza virgolette di chiusura alla riga 3: "
               + check
        << QStringList{"K1", "K2", "K3", "K4"};
    QTest::newRow("no closing quote") << a2lFourValues("\"due") << QMessageBox::Warning
                                      << "File analizzato con errori.\n\nMappe trovate: 3\n\nStringa senza "
                                         "virgolette di chiusura alla riga 3: "
                                             + check
                                      << QStringList{"K1", "K3", "K4"};
    QByteArray two = a2lFourValues("\"due");
    two.replace("\"quattro\"", "\"quattro");
    QTest::newRow("two without closing quote")
        << two << QMessageBox::Warning
        << "File analizzato con errori.\n\nMappe trovate: 2\n\nStringhe senza virgolette di chiusura: 2 (righe 3, 5): "
               + check
        << QStringList{"K1", "K3"};
}

void TestImports::a2lUnclosedStrings()
{
    QFETCH(QByteArray, content);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(image());
    importDescription(window, prompts, QStringLiteral("strings.a2l"), content);

    // The title stays "A2L caricato" even when the text reports errors; only the icon and text
    // change.
    QCOMPARE(prompts.last().title, QStringLiteral("A2L caricato"));
    QCOMPARE(prompts.last().icon, icon);
    QCOMPARE(prompts.last().text, text);
    QStringList found;
    for (const MapDefinition& map : record->maps)
        found.append(map.name);
    QCOMPARE(found, names);
}

// A 2000-entry list replaced by a 3-entry one must also give back its storage: capacity under 2000
// shows the list was rebuilt rather than only emptied.
void TestImports::a2lSmallImportAfterLargeOne()
{
    // The document keeps nothing of a large map list that a small import replaced.
    QByteArray large = "/begin RECORD_LAYOUT RL_W FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";
    for (int i = 0; i < 2000; ++i) {
        // Offsets 0, 2, 4 and so on up to 0xf9e, all inside the 4096-byte image.
        large += "/begin CHARACTERISTIC K" + QByteArray::number(i) + " \"\" VALUE 0x" + QByteArray::number(i * 2, 16)
               + " RL_W 0 NO_COMPU_METHOD 0 100 /end CHARACTERISTIC\n";
    }
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(image());
    importDescription(window, prompts, QStringLiteral("large.a2l"), large);
    QCOMPARE(record->maps.size(), 2000);

    importDescription(window, prompts, QStringLiteral("small.a2l"), a2lFixture());
    QCOMPARE(record->maps.size(), 3);
    QCOMPARE(record->mapsItem->childCount(), 3);
    QVERIFY2(record->maps.capacity() < 2000, "the storage of the large list is still held");
}

// The maker text in the project decides whether the byte order is known and which one; a text that
// matches no known maker leaves the order unset.
void TestImports::olsImportOpensDocument_data()
{
    QTest::addColumn<QByteArray>("maker");
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("littleEndian");
    QTest::newRow("Marelli: high byte first") << QByteArray("Magneti Marelli IAW") << 2 << true << false;
    QTest::newRow("Bosch: low byte first") << QByteArray("ECU Bosch EDC17") << 0 << true << true;
    QTest::newRow("maker unknown") << QByteArray("Siemens") << 1 << false << true;
    QTest::newRow("Marelli without maps") << QByteArray("Magneti Marelli IAW") << 0 << true << false;
}

void TestImports::olsImportOpensDocument()
{
    QFETCH(QByteArray, maker);
    QFETCH(int, records);
    QFETCH(bool, known);
    QFETCH(bool, littleEndian);
    FakePrompts prompts;
    TestWindow window;
    // An open document whose order was chosen by hand keeps it.
    DocumentState* earlier = window.openDocument(image());
    earlier->hexViewer->model()->setByteOrderSet(1);
    earlier->hexViewer->model()->setBigEndian(1);

    OlsBytesWriter body;
    // Each record starts 0x40 after the last: two records at 0x400 and 0x440.
    for (int i = 0; i < records; ++i)
        body.raw(olsRecord("Anticipo " + QByteArray::number(i), 0x400 + 0x40 * quint32(i)));
    body.zeros(64);
    const QByteArray project = olsProject(maker, body.bytes);
    const QString path = writeFileIn(m_dir, QStringLiteral("progetto.ols"), project);
    // Parsed directly to know the expected image, maps and byte-order flag before the menu command
    // runs.
    const OLSParser::Result parsed = OLSParser::parse(path);
    QVERIFY(parsed.isWinOls);
    QCOMPARE(parsed.maps.size(), records);
    QCOMPARE(parsed.byteOrderKnown, known);

    prompts.answerOpenFile(path);
    trigger(window, OlsEntry);
    QCOMPARE(busyDialogs(window).size(), 1);
    QCOMPARE(busyDialogs(window).first()->labelText(),
             QStringLiteral("Analisi progetto WinOLS...\n\nLettura e identificazione mappe in corso."));
    QCOMPARE(busyDialogs(window).first()->windowModality(), Qt::WindowModal);
    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);

    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QCOMPARE(prompts.last().title, QStringLiteral("OLS caricato"));
    QCOMPARE(prompts.last().text, QStringLiteral("Progetto WinOLS analizzato.\n\nRecord mappa trovati: %1").arg(records));

    // A new document, active, named after the project, with its image and maps.
    DocumentState* record = window.activeDocument();
    QVERIFY(record && record != earlier);
    // Two sub-windows: the earlier document and the one made from the project.
    QCOMPARE(window.findChild<QMdiArea*>()->subWindowList().size(), 2);
    // The document is named after the file name without its suffix: "progetto.ols" gives
    // "progetto".
    QCOMPARE(record->treeRoot->text(0), QStringLiteral("progetto"));
    QCOMPARE(window.findChild<QMdiArea*>()->currentSubWindow()->windowTitle(), QStringLiteral("progetto"));
    QCOMPARE(bytesOf(*record->firmware), parsed.firmware);
    QCOMPARE(record->hexViewer->model()->currentData(), parsed.firmware);
    QCOMPARE(jsonOf(record->maps), jsonOf(parsed.maps));
    QCOMPARE(itemsOf(record), expectedItems(parsed.maps));
    QCOMPARE(record->hexViewer->model()->savedMaps().size(), records);
    // A document opened from a project starts unmodified, unlike an A2L import into an open one.
    QVERIFY(!record->modified);

    // The byte order only when the project knows it.
    HexModel* model = record->hexViewer->model();
    // With an unknown order the hex model's order stays unset, while the 2D view still has an
    // order: the "maker unknown" row expects little endian there.
    QCOMPARE(model->isByteOrderSet(), known);
    if (known)
        QCOMPARE(model->isBigEndian(), !littleEndian);
    QCOMPARE(record->hex2DView->littleEndian(), littleEndian);
    QVERIFY(earlier->hexViewer->model()->isByteOrderSet());
    QVERIFY(earlier->hexViewer->model()->isBigEndian());
}

void TestImports::olsRefusals_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    // 4096 bytes of 'x', with nothing a project starts with, are refused before anything else is
    // read.
    QTest::newRow("not a project") << QByteArray(4096, 'x') << "Firma OLS non valida.";
    OlsBytesWriter noSize;
    // A signature with no valid image after it, padded to 0x20000 bytes.
    noSize.raw(olsSignature()).zeros(4).text("FFFF");
    noSize.padTo(0x20000);
    QTest::newRow("no firmware") << noSize.bytes << "Il progetto OLS non contiene un firmware valido.";
}

void TestImports::olsRefusals()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);
    FakePrompts prompts;
    TestWindow window;
    const QString path = writeFileIn(m_dir, QStringLiteral("refused.ols"), content);
    prompts.answerOpenFile(path);
    trigger(window, OlsEntry);
    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Errore OLS"));
    QCOMPARE(prompts.last().text, text);
    // A refused project opens no sub-window.
    QVERIFY(window.findChild<QMdiArea*>()->subWindowList().isEmpty());
}

// A dropped project file goes through the same job as the menu command, an upper-case suffix
// included, with no file dialog.
void TestImports::droppedOlsProject()
{
    FakePrompts prompts;
    TestWindow window;
    OlsBytesWriter body;
    body.raw(olsRecord("Anticipo", 0x400)).zeros(64);
    const QString path = writeFileIn(m_dir, QStringLiteral("DROPPED.OLS"), olsProject("Marelli", body.bytes));

    QVERIFY(drop(window, path));
    // The same job as the menu command: busy dialog, no file dialog.
    QCOMPARE(busyDialogs(window).size(), 1);
    QCOMPARE(prompts.calls.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 60000);

    QCOMPARE(prompts.last().title, QStringLiteral("OLS caricato"));
    QCOMPARE(prompts.last().text, QStringLiteral("Progetto WinOLS analizzato.\n\nRecord mappa trovati: 1"));
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    // The name drops the ".OLS" suffix whatever its case.
    QCOMPARE(record->treeRoot->text(0), QStringLiteral("DROPPED"));
    QCOMPARE(record->maps.size(), 1);
    QVERIFY(record->hexViewer->model()->isByteOrderSet());
    QVERIFY(record->hexViewer->model()->isBigEndian());
    QVERIFY(!record->hex2DView->littleEndian());
}

void TestImports::olsRealProject()
{
    REALDATA_OR_SKIP(path, "bmw_mss60_winols/BMW M3 - SIEMENS MSS60.ols");
    FakePrompts prompts;
    TestWindow window;
    prompts.answerOpenFile(path);
    trigger(window, OlsEntry);
    QTRY_VERIFY_WITH_TIMEOUT(importsDone(window), 300000);

    QCOMPARE(prompts.last().title, QStringLiteral("OLS caricato"));
    QCOMPARE(prompts.last().text, QStringLiteral("Progetto WinOLS analizzato.\n\nRecord mappa trovati: 3041"));
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(record->treeRoot->text(0), QStringLiteral("BMW M3 - SIEMENS MSS60"));
    QCOMPARE(record->firmware->size(), size_t(2228224));
    QCOMPARE(record->maps.size(), 3041);
    QCOMPARE(record->mapsItem->childCount(), 3041);
    QVERIFY(record->hexViewer->model()->isByteOrderSet());
    QVERIFY(record->hexViewer->model()->isBigEndian());
    QVERIFY(!record->hex2DView->littleEndian());
}

// Closing the main window while an A2L and an OLS parse both run must leave no message for later.
void TestImports::windowClosedWhileParsing()
{
    FakePrompts prompts;
    const QString olsPath = writeFileIn(m_dir, QStringLiteral("gone.ols"), olsProject("Marelli", QByteArray(64, '\0')));
    const QString a2lPath = writeFileIn(m_dir, QStringLiteral("gone.a2l"), a2lFixture());
    {
        TestWindow window;
        window.openDocument(image());
        prompts.answerOpenFile(a2lPath);
        trigger(window, A2LEntry);
        prompts.answerOpenFile(olsPath);
        trigger(window, OlsEntry);
        // Two busy dialogs at once: the A2L parse is still running when the OLS import starts.
        QCOMPARE(busyDialogs(window).size(), 2);
    }
    // The jobs end with nobody to tell; nothing reaches the gone window.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
}

// Export a document's maps, import them into a second document with the same bytes, and get
// identical maps, items and regions.
void TestImports::mapPackRoundTrip()
{
    FakePrompts prompts;
    TestWindow window;
    const QByteArray bytes = varied(4096);
    DocumentState* source =
        window.openDocument(image(QStringLiteral("/data/ecu/stock.ori.bin"), bytes), handMadeMaps());

    // The chosen name has no suffix, and the written file is that name with ".mpk" added.
    const QString chosen = QDir(m_dir.path()).filePath(QStringLiteral("roundtrip"));
    const QString written = chosen + QStringLiteral(".mpk");
    prompts.answerSaveFile(chosen);
    trigger(window, ExportPackEntry);
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QCOMPARE(prompts.last().title, QStringLiteral("Torvane"));
    QCOMPARE(prompts.last().text,
             QStringLiteral("Pacchetto mappe esportato correttamente.\n\nMappe salvate: 3\nFile: %1").arg(written));
    QVERIFY(QFileInfo::exists(written));
    // Exporting does not mark the document as modified.
    QVERIFY(!source->modified);

    MapPack pack;
    QVERIFY(readMapPack(written, &pack));
    QCOMPARE(pack.firmwareSize, qint64(4096));
    // The pack records the image's size and SHA-256, which the import checks against the open
    // document.
    QCOMPARE(pack.firmwareSha256, sha256Bytes(bytes));

    // The same image opened again without maps takes the pack.
    DocumentState* target = window.openDocument(image(QStringLiteral("/data/ecu/copy.bin"), bytes));
    QVERIFY(target != source);
    // Collapsed so that isExpanded afterwards shows the import expands the tree, as the A2L import
    // does.
    target->mapsItem->setExpanded(false);
    prompts.clear();
    prompts.answerOpenFile(written);
    trigger(window, ImportPackEntry);
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QCOMPARE(prompts.last().title, QStringLiteral("Torvane"));
    QCOMPARE(prompts.last().text, QStringLiteral("Pacchetto mappe importato correttamente.\n\nMappe caricate: 3"));

    QCOMPARE(jsonOf(target->maps), jsonOf(source->maps));
    QCOMPARE(itemsOf(target), expectedItems(source->maps));
    QVERIFY(target->mapsItem->isExpanded());
    QVERIFY(target->modified);
    for (const MapDefinition& map : source->maps) {
        // Pack imports are measured with regionForMapPack, a separate rule from regionForMap,
        // while the 2D view applies the same rule as for any other definition.
        QCOMPARE(*hexRegionAt(target, map.mapOffset), HexModel::regionForMapPack(map, 4096));
        QVERIFY(sameRegion(*viewRegionAt(target, map.mapOffset), Hex2DView::regionFromDefinition(map, 4096)));
    }
    // No header range from a pack.
    QCOMPARE(hexRegionAt(target, 0x200)->headerStart, -1);
    QCOMPARE(hexRegionAt(source, 0x200)->headerStart, 0x1DC);

    // An edit exported with the image: the pack follows the current bytes.
    QVERIFY(source->hexViewer->model()->applyEdit(0x10, QByteArray("\x55\xAA", 2)));
    const QString edited = QDir(m_dir.path()).filePath(QStringLiteral("edited.MPK"));
    prompts.answerSaveFile(edited);
    // The target document opened last is active; the source's sub-window, the first in the list,
    // is activated so that the export takes its maps and bytes.
    window.findChild<QMdiArea*>()->setActiveSubWindow(window.findChild<QMdiArea*>()->subWindowList().first());
    QCOMPARE(window.activeDocument(), source);
    trigger(window, ExportPackEntry);
    QVERIFY(readMapPack(edited, &pack));
    QVERIFY(mapPackMatchesFirmware(pack, bytesOf(*source->firmware)));
    QVERIFY(!mapPackMatchesFirmware(pack, bytes));
}

void TestImports::exportFileNames_data()
{
    QTest::addColumn<QString>("firmwarePath");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // The proposed name swaps only the last suffix, and a path with backslashes works too; a
    // chosen name keeps its own suffix when it ends in .mpk in any case, otherwise .mpk is added:
    // "pack.mpk.bak" becomes "pack.mpk.bak.mpk".
    QTest::newRow("last dot only") << "/data/ecu/stock.ori.bin" << "stock.ori.mpk" << "a.mpk" << "a.mpk";
    QTest::newRow("backslashes") << "C:\\ecu\\golf.bin" << "golf.mpk" << "pack.MPK" << "pack.MPK";
    QTest::newRow("no extension") << "/data/ecu/dump" << "dump.mpk" << "pack" << "pack.mpk";
    // An image without a path gets the default name proposed.
    QTest::newRow("no file name") << "" << "Torvane_MapPack.mpk" << "pack.mpk.bak" << "pack.mpk.bak.mpk";
}

void TestImports::exportFileNames()
{
    QFETCH(QString, firmwarePath);
    QFETCH(QString, proposed);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(image(firmwarePath), handMadeMaps());
    QTemporaryDir dir;
    prompts.answerSaveFile(QDir(dir.path()).filePath(chosen));
    trigger(window, ExportPackEntry);
    QCOMPARE(prompts.calls.first().kind, QStringLiteral("save"));
    QCOMPARE(prompts.calls.first().initial, proposed);
    QCOMPARE(prompts.last().title, QStringLiteral("Torvane"));
    QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(written)));
    // Exactly one file in the fresh folder: the export leaves nothing else behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
}

// Both refusals come before any file dialog: one prompt each, first for a document with no maps,
// then for an empty image with maps.
void TestImports::exportRefusals()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(image());
    trigger(window, ExportPackEntry);
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Esporta pacchetto mappe"));
    QCOMPARE(prompts.last().text, QStringLiteral("Il firmware non contiene mappe salvate."));

    prompts.clear();
    // An empty image still opens as a document and takes the hand-made maps, so only its emptiness
    // is refused.
    window.openDocument(image(QStringLiteral("empty.bin"), QByteArray()), handMadeMaps());
    trigger(window, ExportPackEntry);
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Esporta pacchetto mappe"));
    QCOMPARE(prompts.last().text, QStringLiteral("Il firmware è vuoto."));
}

void TestImports::exportWriteFailures()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(image(), handMadeMaps());

    // A folder that does not exist.
    prompts.answerSaveFile(QDir(m_dir.path()).filePath(QStringLiteral("no/such/folder/pack.mpk")));
    trigger(window, ExportPackEntry);
    QCOMPARE(prompts.last().icon, QMessageBox::Critical);
    QCOMPARE(prompts.last().title, QStringLiteral("Esporta pacchetto mappe"));
    QCOMPARE(prompts.last().text, QStringLiteral("Impossibile creare il pacchetto mappe."));

    // A full disk: the failure is reported and the earlier pack stays whole.
    QTemporaryDir dir;
    const QString path = writeFileIn(dir, QStringLiteral("kept.mpk"), QByteArray("earlier pack"));
    prompts.clear();
    prompts.answerSaveFile(path);
    {
        // The export runs only while this limit object exists, and the test is skipped when the
        // limit is not active. The check on kept.mpk afterwards shows that a failed write leaves
        // the earlier file as it was.
        FileSizeLimit limit(64);
        if (!limit.active())
            QSKIP("file size limit not available");
        trigger(window, ExportPackEntry);
    }
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().icon, QMessageBox::Critical);
    QCOMPARE(prompts.last().title, QStringLiteral("Esporta pacchetto mappe"));
    QCOMPARE(prompts.last().text, QStringLiteral("Errore durante la scrittura del pacchetto mappe."));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier pack"));
}

// The replacement question comes only when the typed name lacked the suffix and "pack.mpk" exists,
// because the save dialog already asked about the name it returned.
void TestImports::exportOverAnExistingFile_data()
{
    // The folder holds `present` (an earlier "pack.mpk" or "pack"); the name
    // typed in the save dialog is `typed`, and a question about replacing
    // "pack.mpk" is answered `answer` when it comes.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("written");
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    // Asked and answered No: nothing written, the earlier pack kept. With Sì the pack replaces it.
    QTest::newRow("without its suffix over a pack, No") << QStringList{"pack.mpk"} << "pack" << no << true << false;
    QTest::newRow("without its suffix over a pack, Sì") << QStringList{"pack.mpk"} << "pack" << yes << true << true;
    QTest::newRow("without its suffix, a new file") << QStringList{} << "pack" << no << false << true;
    // A file named "pack" is not the target "pack.mpk", so no question is asked and that file is
    // left untouched.
    QTest::newRow("without its suffix, beside a file of that name")
        << QStringList{"pack"} << "pack" << no << false << true;
    // The dialog asked about the very file written.
    QTest::newRow("with its suffix over a pack") << QStringList{"pack.mpk"} << "pack.mpk" << no << false << true;
    QTest::newRow("with its suffix in capitals over a pack")
        << QStringList{"pack.MPK"} << "pack.MPK" << no << false << true;
}

void TestImports::exportOverAnExistingFile()
{
    QFETCH(QStringList, present);
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, written);
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(image(), handMadeMaps());
    QTemporaryDir dir;
    for (const QString& name : present)
        writeFileIn(dir, name, QByteArray("earlier file"));
    // The file expected to be written: the typed name as it is when it ends in .mpk in any case,
    // otherwise with .mpk added.
    const QString target = dir.filePath(typed.endsWith(QLatin1String(".mpk"), Qt::CaseInsensitive)
                                            ? typed
                                            : typed + QStringLiteral(".mpk"));
    prompts.answerSaveFile(dir.filePath(typed));
    // Queued in every row, but used only when the question is asked.
    prompts.answerMessage(QMessageBox::StandardButton(answer));
    trigger(window, ExportPackEntry);

    QStringList kinds;
    for (const PromptCall& call : std::as_const(prompts.calls))
        kinds.append(call.kind);
    // Asked and Yes: save, question, success message; asked and No: save and question only; not
    // asked: save and success message.
    QCOMPARE(kinds, QStringList({"save", "message"}) + (asked && written ? QStringList{"message"} : QStringList()));
    if (asked) {
        const PromptCall& question = prompts.calls.at(1);
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.title, QStringLiteral("Esporta pacchetto mappe"));
        QCOMPARE(question.text, QStringLiteral("Il file \"pack.mpk\" esiste già.\nVuoi sostituirlo?"));
        // No is the default button, so confirming without a choice keeps the earlier file.
        QCOMPARE(question.defaultOption, QStringLiteral("No"));
    }
    if (written) {
        QCOMPARE(prompts.last().title, QStringLiteral("Torvane"));
        MapPack pack;
        QVERIFY(readMapPack(target, &pack));
        QCOMPARE(pack.maps.size(), handMadeMaps().size());
    } else {
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("earlier file"));
    }
    // Nothing else is written; a file named as typed stays as it was.
    QStringList names = present;
    if (written && !names.contains(QFileInfo(target).fileName()))
        names.append(QFileInfo(target).fileName());
    names.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), names);
    // When a file named as typed is not the target, it must still hold its earlier content.
    if (present.contains(typed) && target != dir.filePath(typed)) {
        QFile other(dir.filePath(typed));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("earlier file"));
    }
}

// Every way a pack can be refused; the document must stay as it was in each case.
void TestImports::importPackRefusals_data()
{
    QTest::addColumn<QString>("kind"); // how the pack is made
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const int critical = QMessageBox::Critical;
    const QString title = QStringLiteral("Importa pacchetto mappe");
    const QString foreign = QStringLiteral("Il pacchetto mappe non appartiene al firmware attualmente aperto.\n\n"
                                           "Dimensione o SHA-256 del firmware non corrispondono.");
    QTest::newRow("missing file") << "missing" << critical << title << "Impossibile aprire il pacchetto mappe.";
    QTest::newRow("not JSON") << "garbage" << critical << title << "Pacchetto mappe non valido o danneggiato.";
    // A different image of the same size, a shorter image and an image edited after the export all
    // fail the size or hash check, with the same title and text.
    QTest::newRow("other image, same size") << "other" << critical << "Pacchetto non compatibile" << foreign;
    QTest::newRow("other size") << "shorter" << critical << "Pacchetto non compatibile" << foreign;
    QTest::newRow("image edited after export") << "edited" << critical << "Pacchetto non compatibile" << foreign;
    QTest::newRow("no maps") << "empty" << int(QMessageBox::Warning) << title << "Il pacchetto non contiene mappe.";
}

void TestImports::importPackRefusals()
{
    QFETCH(QString, kind);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(QString, text);
    FakePrompts prompts;
    TestWindow window;
    const QByteArray bytes = varied(4096);
    DocumentState* record = window.openDocument(image(QStringLiteral("doc.bin"), bytes), handMadeMaps());

    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("pack.mpk"));
    const QList<MapDefinition> packMaps = {mapAt(0x900, 2, 4, QStringLiteral("Estranea"))};
    QString error;
    // The "missing" kind writes nothing, so the path does not exist.
    if (kind == QLatin1String("garbage"))
        QVERIFY(!writeFileIn(dir, QStringLiteral("pack.mpk"), QByteArray("{ not json")).isEmpty());
    else if (kind == QLatin1String("other"))
        QVERIFY(writeMapPack(path, packMaps, varied(4096, 1), &error));
    else if (kind == QLatin1String("shorter"))
        QVERIFY(writeMapPack(path, packMaps, bytes.left(4095), &error));
    else if (kind == QLatin1String("edited")) {
        // The pack matches the bytes until this one-byte edit changes its hash; modified is reset
        // so the final check looks at the import alone.
        QVERIFY(writeMapPack(path, packMaps, bytes, &error));
        QVERIFY(record->hexViewer->model()->applyEdit(0x20, QByteArray(1, '\x7F')));
        record->modified = false;
    } else if (kind == QLatin1String("empty"))
        QVERIFY(writeMapPack(path, {}, bytes, &error));

    const QList<ItemData> itemsBefore = itemsOf(record);
    const QList<HexModel::SavedMapRegion> regionsBefore = record->hexViewer->model()->savedMaps();
    prompts.answerOpenFile(path);
    trigger(window, ImportPackEntry);
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(int(prompts.last().icon), icon);
    QCOMPARE(prompts.last().title, title);
    QCOMPARE(prompts.last().text, text);
    QCOMPARE(prompts.last().parent.data(), &window);
    QCOMPARE(jsonOf(record->maps), jsonOf(handMadeMaps()));
    QCOMPARE(itemsOf(record), itemsBefore);
    QCOMPARE(record->hexViewer->model()->savedMaps(), regionsBefore);
    QVERIFY(!record->modified);
}

// A pack map with zero element sizes gets sizes filled in when its regions are measured, and the
// hex model and the 2D view measure it differently.
void TestImports::packRegionsWithoutElementSizes()
{
    FakePrompts prompts;
    TestWindow window;
    const QByteArray bytes = varied(4096);
    DocumentState* record = window.openDocument(image(QStringLiteral("doc.bin"), bytes));

    MapDefinition map = mapAt(0x100, 3, 5, QStringLiteral("Senza dimensioni"));
    map.zElementSize = 0;
    map.xElementSize = 0;
    map.yElementSize = 4;
    map.xAxisOffset = 0x80;
    map.yAxisOffset = 0xC0;
    map.headerOffset = 0x7C;
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("sizes.mpk"));
    QString error;
    QVERIFY(writeMapPack(path, {map}, bytes, &error));
    prompts.answerOpenFile(path);
    trigger(window, ImportPackEntry);
    QCOMPARE(prompts.last().text, QStringLiteral("Pacchetto mappe importato correttamente.\n\nMappe caricate: 1"));

    // Values of 2 bytes, the X axis as wide as the values, no header.
    const HexModel::SavedMapRegion* region = hexRegionAt(record, 0x100);
    QVERIFY(region);
    // 3 rows of 5 values at 2 bytes each: 0x100 + 30 - 1 = 0x11D.
    QCOMPARE(region->zEnd, 0x100 + 3 * 5 * 2 - 1);
    QCOMPARE(region->xStart, 0x80);
    // The X axis has 5 points as wide as the values, 2 bytes: 0x80 + 10 - 1 = 0x89.
    QCOMPARE(region->xEnd, 0x80 + 5 * 2 - 1);
    QCOMPARE(region->yStart, 0xC0);
    // The Y axis keeps its given 4 bytes for 3 points: 0xC0 + 12 - 1 = 0xCB.
    QCOMPARE(region->yEnd, 0xC0 + 3 * 4 - 1);
    // No header range from a pack, even with headerOffset 0x7C set on the map.
    QCOMPARE(region->headerStart, -1);
    // The 2D view measures the same map with its own rule: one byte per value.
    QCOMPARE(viewRegionAt(record, 0x100)->zEnd, 0x100 + 3 * 5 - 1);
}

// Makes the main function, which creates the application object and runs the private slots in the
// order they are declared; the .moc include that follows supplies the meta-object code Q_OBJECT
// needs for a class declared in a .cpp file.
QTEST_MAIN(TestImports)
#include "tst_imports.moc"
