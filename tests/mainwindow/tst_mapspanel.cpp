#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "importers/MapPack.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MapCharacteristicsDialog.h"
#include "mainwindow/MapFilter.h"
#include "mainwindow/MapFilterDialog.h"
#include "mainwindow/MapItemRoles.h"
#include "mainwindow/Startup.h"
#include "support/FakePrompts.h"
#include "support/HexViewerMouse.h"
#include "support/MainWindowFixture.h"
#include "support/MapTableCells.h"
#include "support/NumberBoxAnswer.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"
#include "support/TestProjectsRoot.h"
#include "views/Hex2DView.h"
#include "views/MapPropertiesDialog.h"
#include "views/MapValues.h"
#include "views/MapWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using namespace MainWindowFixture;

namespace {

// A 1 x 2 map at `offset` with the texts the filter and the characteristics show.
MapDefinition describedMap(int offset, const QString& name, const QString& description = QString(),
                           const QString& unit = QString(), const QString& compuMethod = QString())
{
    MapDefinition map = mapAt(offset, 1, 2, name);
    map.description = description;
    map.unit = unit;
    map.compuMethod = compuMethod;
    return map;
}

// Four maps of an A2L-like import.
QList<MapDefinition> importedMaps()
{
    return {describedMap(16, "RAIL_PRESSURE_SP", "Pressione rail richiesta", "bar", "CM_RAIL"),
            describedMap(64, "TorqueLimit", "Limite di coppia", "Nm", "CM_TORQUE"),
            describedMap(128, "BoostTarget", QString(), "hPa", "CM_BOOST"),
            describedMap(256, "rail_offset", "Correzione rail", "bar", "CM_RAIL_OFS")};
}

QToolButton* filterButtonOf(MainWindow& window)
{
    return window.findChild<QToolButton*>(QStringLiteral("mapFilterButton"));
}

QStringList visibleTexts(const QTreeWidgetItem* parent)
{
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i) {
        if (!parent->child(i)->isHidden())
            texts.append(parent->child(i)->text(0));
    }
    return texts;
}

// Opens the filter of the active document; the dialog it shows, or null.
MapFilterDialog* openFilter(MainWindow& window)
{
    const QList<MapFilterDialog*> before = window.findChildren<MapFilterDialog*>();
    filterButtonOf(window)->click();
    for (MapFilterDialog* dialog : window.findChildren<MapFilterDialog*>()) {
        if (!before.contains(dialog))
            return dialog;
    }
    return nullptr;
}

// A driver-scan branch under "Mappe": group, one category, driver maps for
// the given entries of the document's map list, each labelled with its name
// or, when given, with its entry of `labels` (the scan lists a map without a
// name under its description or its address).
QTreeWidgetItem* addDriverBranch(DocumentState* record, const QList<int>& indexes, const QStringList& labels = {})
{
    auto* group = new QTreeWidgetItem(record->mapsItem, QStringList{QStringLiteral("Driver Maps")});
    auto* category = new QTreeWidgetItem(group, QStringList{QStringLiteral("Coppia")});
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        const int index = indexes.at(i);
        const MapDefinition& map = record->maps.at(index);
        auto* item = new QTreeWidgetItem(category, QStringList{labels.value(i, map.name)});
        item->setData(0, MapOffsetRole, qint64(map.mapOffset));
        item->setData(0, MapIndexRole, index);
        item->setData(0, Qt::UserRole + 20, QStringLiteral("DRIVER_MAP"));
        item->setData(0, Qt::UserRole + 21, 3);
        item->setData(0, Qt::UserRole + 22, 0.9);
    }
    return group;
}

// How the maps of a document are replaced: an A2L import or a map pack.
enum class Replacement { Description, MapPack };

// A description of 16-bit values, each named and at its address, in order;
// each is described by its name in small letters.
QByteArray describedValues(const QList<QPair<QByteArray, int>>& values)
{
    QByteArray text = "/begin RECORD_LAYOUT RL_W FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";
    for (const auto& [name, address] : values)
        text += "/begin CHARACTERISTIC " + name + " \"" + name.toLower() + "\" VALUE 0x" + QByteArray::number(address, 16)
              + " RL_W 0 NO_COMPU_METHOD 0 100\n/end CHARACTERISTIC\n";
    return text;
}

// Imports the file at `path` through the File menu's `entry` and waits for
// its closing box, an information.
void importThroughMenu(MainWindow& window, FakePrompts& prompts, const QString& path, const QString& entry)
{
    const int boxes = prompts.count(QStringLiteral("message"));
    prompts.answerOpenFile(path);
    trigger(window, entry);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.count(QStringLiteral("message")), boxes + 1, 60000);
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
}

const QString ImportA2LEntry = QStringLiteral("File > Importa A2L / DAMOS...");

// Replaces the maps of the active document, `record`, with one 16-bit value
// at 0x40, through the menu entry of `how`, and waits for its closing box.
void replaceMaps(MainWindow& window, FakePrompts& prompts, const QTemporaryDir& folder, const DocumentState* record,
                 Replacement how)
{
    if (how == Replacement::MapPack) {
        const QString path = folder.filePath(QStringLiteral("maps.mpk"));
        QVERIFY(writeMapPack(path, {describedMap(0x40, "KW_PACCHETTO")}, bytesOf(*record->firmware), nullptr));
        importThroughMenu(window, prompts, path,
                          QStringLiteral("File > Importa / Esporta > Importa pacchetto mappe..."));
    } else {
        importThroughMenu(window, prompts,
                          writeFileIn(folder, QStringLiteral("maps.a2l"), describedValues({{"KW_A2L", 0x40}})),
                          ImportA2LEntry);
    }
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(record->maps.size(), 1);
    QCOMPARE(record->maps.first().mapOffset, 0x40);
}

// A point of the 2D view's plot over `offset`; the view is on screen.
QPoint plotPointAt(Hex2DView* view, int offset)
{
    const QRect plot = view->plotRect();
    for (int x = plot.left(); x <= plot.right(); ++x) {
        if (view->offsetAtPixel(x) >= offset)
            return QPoint(x, plot.center().y());
    }
    return QPoint(-1, -1);
}

// Runs a map window's properties dialog: `fill` acts on its fields, then
// OK or Annulla ends it.
void runProperties(MapWindow* mapWindow, FakePrompts& prompts, const std::function<void(MapPropertiesDialog*)>& fill,
                   bool ok = true)
{
    prompts.answerDialog([fill, ok](QDialog* dialog) {
        auto* properties = static_cast<MapPropertiesDialog*>(dialog);
        fill(properties);
        properties->buttons()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        return properties->result();
    });
    mapWindow->showPropertiesDialog();
}

// Runs a map window's properties dialog: a new name and, when given, a new
// factor and the X axis taken from the hex table's cursor ("Come cursore
// Hexdump").
void applyProperties(MapWindow* mapWindow, FakePrompts& prompts, const QString& name, double factor = 0)
{
    runProperties(mapWindow, prompts, [name, factor](MapPropertiesDialog* properties) {
        properties->mapFields().name->setText(name);
        if (factor != 0) {
            properties->mapFields().factor->setValue(factor);
            properties->xAxisFields().fromHexCursor->click();
        }
    });
}

// Shows the window large enough for the 2D page's bands and opens a counting
// image with `maps` in it: its document; null when the window is not shown.
DocumentState* openShown(TestWindow& window, const QList<MapDefinition>& maps = {})
{
    if (!shownOnScreen(window))
        return nullptr;
    return window.openDocument(countingImage(), maps);
}

// The map window of `record` that `open` opens; null when none opens (a
// cell's window opens on the next turn of the event loop).
MapWindow* newMapWindow(MainWindow& window, const DocumentState* record, const std::function<void()>& open)
{
    const QList<MapWindow*> before = mapWindowsOf(window, record);
    open();
    if (!QTest::qWaitFor([&] { return mapWindowsOf(window, record).size() > before.size(); }, 5000))
        return nullptr;
    for (MapWindow* mapWindow : mapWindowsOf(window, record)) {
        if (!before.contains(mapWindow))
            return mapWindow;
    }
    return nullptr;
}

// A point of the 2D page's plot on the band at `offset`, zoomed in so that a
// pixel holds at most one word; (-1, -1) when there is none.
QPoint bandPoint(MainWindow& window, const DocumentState* record, int offset)
{
    pageButtonOf(window, record, "document2DButton")->click();
    Hex2DView* view = record->hex2DView;
    view->setZoomXFactor(16.0);
    view->centerOnOffset(offset);
    const QPoint point = plotPointAt(view, offset);
    return view->offsetAtPixel(point.x()) == offset ? point : QPoint(-1, -1);
}

// The centre of the hex table's cell at `offset`, scrolled into view.
QPoint cellPoint(MainWindow& window, const DocumentState* record, int offset)
{
    pageButtonOf(window, record, "documentTextButton")->click();
    HexViewer* viewer = record->hexViewer;
    const QModelIndex cell = viewer->model()->indexForOffset(offset);
    viewer->table()->scrollTo(cell);
    return viewer->table()->visualRect(cell).center();
}

// The members a map window edits, by the names a map pack stores them under.
const QStringList windowEditedMembers = {
    "name",          "description", "comment",     "unit",      "factor",      "offset",        "decimals",
    "dataType",      "zElementSize", "littleEndian", "xAxisName", "xUnit",       "xFactor",       "xOffsetFactor",
    "xDecimals",     "xAxisSource", "xAxisOffset", "xAxis",     "yAxisName",   "yUnit",         "yFactor",
    "yOffsetFactor", "yDecimals",   "yAxisSource", "yAxisOffset", "yAxis"};

// What the document, its project and its map windows keep of a map, as a
// line: every member a map window edits.
QString summaryOf(const MapDefinition& map)
{
    const QJsonObject stored = map.toJson();
    QStringList members;
    for (const QString& key : windowEditedMembers) {
        const QJsonValue value = stored.value(key);
        QString text = value.toVariant().toString();
        if (value.isArray()) {
            QStringList numbers;
            for (const QJsonValue element : value.toArray())
                numbers.append(QString::number(element.toInt()));
            text = QLatin1Char('[') + numbers.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        members.append(key + QLatin1Char(' ') + text);
    }
    return members.join(QStringLiteral(" | "));
}

// The first map of `record` is `expected` wherever it shows: in the map list,
// in the highlights of both pages, in a window opened again from its item
// (which reads its values and axes as the map says) and in the map pack that
// "File > Salva" writes.
void agreesEverywhere(TestWindow& window, DocumentState* record, const MapDefinition& expected)
{
    QCOMPARE(summaryOf(record->maps.first()), summaryOf(expected));

    const qint64 size = record->hexViewer->model()->currentData().size();
    const Hex2DView::SavedMapRegion band = Hex2DView::regionFromDefinition(expected, size);
    QList<QList<int>> bands;
    for (const auto& region : record->hex2DView->savedMapRegions()) {
        if (region.zStart == expected.mapOffset)
            bands.append({region.zStart, region.zEnd, region.xStart, region.xEnd, region.yStart, region.yEnd});
    }
    QCOMPARE(bands, (QList<QList<int>>{{band.zStart, band.zEnd, band.xStart, band.xEnd, band.yStart, band.yEnd}}));
    QList<HexModel::SavedMapRegion> regions;
    for (const auto& region : record->hexViewer->model()->savedMaps()) {
        if (region.zStart == expected.mapOffset)
            regions.append(region);
    }
    QCOMPARE(regions, (QList<HexModel::SavedMapRegion>{HexModel::regionForMap(expected, size)}));

    QPointer<MapWindow> again = newMapWindow(window, record, [&] {
        emit treeOf(window)->itemDoubleClicked(record->mapsItem->child(0), 0);
    });
    QVERIFY(again);
    QCOMPARE(summaryOf(again->definition()), summaryOf(expected));
    const int organisation = MapValues::valueOrganisation(expected.zElementSize, expected.littleEndian);
    QCOMPARE(again->valueFormat(), organisation);
    QList<quint16> values;
    QVERIFY(MapValues::readElements(bytesOf(*record->firmware), expected.mapOffset,
                                    qint64(expected.rows) * expected.columns, organisation, &values));
    QCOMPARE(again->currentValues(), values);
    QCOMPARE(again->xAxisValues(), expected.xAxis);
    QCOMPARE(again->yAxisValues(), expected.yAxis);
    again->parentWidget()->close();

    trigger(window, QStringLiteral("File > Salva"));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Progetto salvato"));
    MapPack pack;
    QVERIFY(readMapPack(record->projectPath + QStringLiteral("/Originale/maps.mpk"), &pack));
    QCOMPARE(pack.maps.size(), 1);
    QCOMPARE(summaryOf(pack.maps.first()), summaryOf(expected));
}

// Each map of a list as "name xfactor (description)".
QStringList namesAndFactors(const QList<MapDefinition>& maps)
{
    QStringList texts;
    for (const MapDefinition& map : maps)
        texts.append(QStringLiteral("%1 x%2 (%3)").arg(map.name).arg(map.factor).arg(map.description));
    return texts;
}

// The map offsets of the highlights whose X axis starts at `xStart`, in the
// 2D page and in the hex table.
QList<int> bandsWithXAxisAt(const DocumentState* record, int xStart)
{
    QList<int> starts;
    for (const auto& region : record->hex2DView->savedMapRegions()) {
        if (region.xStart == xStart)
            starts.append(region.zStart);
    }
    for (const auto& region : record->hexViewer->model()->savedMaps()) {
        if (region.xStart == xStart)
            starts.append(region.zStart);
    }
    return starts;
}

} // namespace

Q_DECLARE_METATYPE(Replacement)

class TestMapsPanel : public QObject
{
    Q_OBJECT

private:
    TestSettings m_settings;
    QTemporaryDir m_dir;

private slots:
    void initTestCase();

    void filterMatches_data();
    void filterMatches();

    void filterNeedsDocumentWithMaps();
    void filterDialogLayout();
    void filterHidesAndClosingRestores();
    void filterKeepsItsDocument();
    void filterClosedWithItsDocument();
    void filterReachesDriverMaps();
    void filterOnManyMaps();

    void characteristics();
    void characteristicsWithoutAxes();
    void characteristicsOfUnknownMap();

    void driverMapsFollowRemoval();
    void driverMapsRenameHoverAndMenu();

    void creaMappaOverTheBandOfAReplacedMap_data();
    void creaMappaOverTheBandOfAReplacedMap();
    void hoverLeavesWithItsMap_data();
    void hoverLeavesWithItsMap();
    void hoverOfHugeTextsFitsTheScreen();
    void mapsSharingAnAddress_data();
    void mapsSharingAnAddress();
    void twoWindowsOfOneMap_data();
    void twoWindowsOfOneMap();
    void oneOrganisationFromTwoWindows_data();
    void oneOrganisationFromTwoWindows();
    void labelOfAMapWithoutName_data();
    void labelOfAMapWithoutName();
    void secondWindowKeepsWhatItsBoxesCannotShow();
    void nameBoxLeftAsShown_data();
    void valueBoxLeftAsShownOnARealMap();
    void nameBoxLeftAsShown();
};

void TestMapsPanel::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QVERIFY(m_dir.isValid());
}

void TestMapsPanel::filterMatches_data()
{
    QTest::addColumn<QStringList>("texts"); // name, description, unit, COMPU_METHOD
    QTest::addColumn<bool>("matches");
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << true;
    QTest::newRow("spaces only count as empty") << QStringList{"   ", "\t", " ", ""} << true;
    QTest::newRow("small letters find capitals") << QStringList{"rail", "", "", ""} << true;
    QTest::newRow("capitals find small letters") << QStringList{"", "PRESSIONE", "", ""} << true;
    QTest::newRow("surrounding spaces trimmed") << QStringList{"  pressure ", "", "", ""} << true;
    QTest::newRow("every field must match") << QStringList{"rail", "", "Nm", ""} << false;
    QTest::newRow("all four") << QStringList{"_sp", "rail", "BAR", "cm_rail"} << true;
    QTest::newRow("no wild cards") << QStringList{"RAIL*", "", "", ""} << false;
    QTest::newRow("inner space kept") << QStringList{"", "rail richiesta", "", ""} << true;
    QTest::newRow("compu method") << QStringList{"", "", "", "TORQUE"} << false;
}

void TestMapsPanel::filterMatches()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, matches);
    const MapDefinition map = describedMap(16, "RAIL_PRESSURE_SP", "Pressione rail richiesta", "bar", "CM_RAIL");
    const MapFilter filter = MapFilter::fromTexts(texts.at(0), texts.at(1), texts.at(2), texts.at(3));
    QCOMPARE(filter.matches(map), matches);

    // A map without a description fails as soon as the description filter holds text.
    const MapDefinition bare = describedMap(32, "RAIL_PRESSURE_SP");
    QCOMPARE(MapFilter::fromTexts(QString(), QStringLiteral("x"), QString(), QString()).matches(bare), false);
    QCOMPARE(MapFilter::fromTexts(QString(), QStringLiteral("  "), QString(), QString()).matches(bare), true);
}

void TestMapsPanel::filterNeedsDocumentWithMaps()
{
    FakePrompts prompts;
    TestWindow window;
    filterButtonOf(window)->click();
    QCOMPARE(prompts.count(QStringLiteral("message")), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Filtro mappe"));
    QCOMPARE(prompts.last().text, QStringLiteral("Apri prima un firmware con mappe A2L / DAMOS."));
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QCOMPARE(prompts.last().parent.data(), &window);

    window.openDocument(countingImage());
    filterButtonOf(window)->click();
    QCOMPARE(prompts.last().title, QStringLiteral("Filtro mappe"));
    QCOMPARE(prompts.last().text, QStringLiteral("Non sono presenti mappe da filtrare."));
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QVERIFY(window.findChildren<MapFilterDialog*>().isEmpty());
}

void TestMapsPanel::filterDialogLayout()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage(), importedMaps());
    MapFilterDialog* dialog = openFilter(window);
    QVERIFY(dialog);
    QCOMPARE(prompts.calls.size(), 0); // not a modal prompt
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->parentWidget(), &window);
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Filtro mappe - Torvane"));
    QCOMPARE(dialog->minimumWidth(), 420);
    QVERIFY(dialog->findChildren<QAbstractButton*>().isEmpty());

    auto* form = qobject_cast<QFormLayout*>(dialog->layout());
    QVERIFY(form);
    QCOMPARE(form->rowCount(), 4);
    const QStringList labels = {"Nome:", "Descrizione:", "Unità:", "COMPU_METHOD:"};
    const QList<QLineEdit*> fields = {dialog->nameField(), dialog->descriptionField(), dialog->unitField(),
                                      dialog->compuMethodField()};
    const QStringList placeholders = {"es. Rail, Torque, Boost...", "Testo contenuto nella descrizione",
                                      "es. Nm, bar, rpm, mg/ciclo...", "COMPU_METHOD / ID"};
    for (int row = 0; row < 4; ++row) {
        auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), labels.at(row));
        QCOMPARE(form->itemAt(row, QFormLayout::FieldRole)->widget(), fields.at(row));
        QCOMPARE(fields.at(row)->placeholderText(), placeholders.at(row));
    }
    dialog->close();
}

void TestMapsPanel::filterHidesAndClosingRestores()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(), importedMaps());
    QPointer<MapFilterDialog> dialog = openFilter(window);
    QVERIFY(dialog);

    dialog->nameField()->setText(QStringLiteral("rail"));
    QCOMPARE(visibleTexts(record->mapsItem), (QStringList{"RAIL_PRESSURE_SP", "rail_offset"}));
    dialog->unitField()->setText(QStringLiteral(" BAR "));
    QCOMPARE(visibleTexts(record->mapsItem), (QStringList{"RAIL_PRESSURE_SP", "rail_offset"}));
    dialog->compuMethodField()->setText(QStringLiteral("ofs"));
    QCOMPARE(visibleTexts(record->mapsItem), QStringList{"rail_offset"});
    // Clearing a field widens the list again.
    dialog->compuMethodField()->clear();
    dialog->unitField()->clear();
    dialog->nameField()->setText(QStringLiteral("   "));
    QCOMPARE(visibleTexts(record->mapsItem).size(), 4);
    // The map without a description goes as soon as the description filter holds text.
    dialog->descriptionField()->setText(QStringLiteral("e"));
    QCOMPARE(visibleTexts(record->mapsItem), (QStringList{"RAIL_PRESSURE_SP", "TorqueLimit", "rail_offset"}));
    dialog->nameField()->setText(QStringLiteral("nothing like it"));
    QVERIFY(visibleTexts(record->mapsItem).isEmpty());
    // The branch itself is never hidden, and filtering changes nothing of the document.
    QVERIFY(!record->mapsItem->isHidden());
    QVERIFY(!record->treeRoot->isHidden());
    QVERIFY(!record->modified);
    QCOMPARE(record->maps.size(), 4);

    // Escape ends the dialog: every map shows again.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCOMPARE(visibleTexts(record->mapsItem).size(), 4);
    QTRY_VERIFY(dialog.isNull()); // deleted on close

    // Closing the window does the same.
    dialog = openFilter(window);
    dialog->nameField()->setText(QStringLiteral("torque"));
    QCOMPARE(visibleTexts(record->mapsItem), QStringList{"TorqueLimit"});
    dialog->close();
    QCOMPARE(visibleTexts(record->mapsItem).size(), 4);
    QVERIFY(!record->modified);
}

void TestMapsPanel::filterKeepsItsDocument()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage(QStringLiteral("a.bin")), importedMaps());
    MapFilterDialog* firstDialog = openFilter(window);
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")), importedMaps());
    QVERIFY(first != second);
    MapFilterDialog* secondDialog = openFilter(window);
    QVERIFY(firstDialog && secondDialog && firstDialog != secondDialog);

    // Each dialog filters the document that was active when it opened.
    firstDialog->nameField()->setText(QStringLiteral("boost"));
    QCOMPARE(visibleTexts(first->mapsItem), QStringList{"BoostTarget"});
    QCOMPARE(visibleTexts(second->mapsItem).size(), 4);
    secondDialog->unitField()->setText(QStringLiteral("nm"));
    QCOMPARE(visibleTexts(second->mapsItem), QStringList{"TorqueLimit"});
    QCOMPARE(visibleTexts(first->mapsItem), QStringList{"BoostTarget"});
    firstDialog->close();
    QCOMPARE(visibleTexts(first->mapsItem).size(), 4);
    QCOMPARE(visibleTexts(second->mapsItem), QStringList{"TorqueLimit"});
    secondDialog->close();
}

void TestMapsPanel::filterClosedWithItsDocument()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage(QStringLiteral("a.bin")), importedMaps());
    QMdiSubWindow* firstSub = areaOf(window)->currentSubWindow();
    QPointer<MapFilterDialog> dialog = openFilter(window);
    dialog->nameField()->setText(QStringLiteral("rail"));
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")), importedMaps());

    // The document goes: its filter dialog goes with it and never reaches the
    // released record (AddressSanitizer watches).
    delete firstSub;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
    QCOMPARE(treeOf(window)->topLevelItemCount(), 1);
    QCOMPARE(visibleTexts(second->mapsItem).size(), 4);

    // A dialog still open when the window goes is no trouble either.
    auto* other = new TestWindow;
    other->createDocumentFromFirmware(countingImage(), importedMaps());
    QPointer<MapFilterDialog> left = openFilter(*other);
    QVERIFY(left);
    left->nameField()->setText(QStringLiteral("x"));
    delete other;
    QVERIFY(left.isNull());
}

void TestMapsPanel::filterReachesDriverMaps()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(), importedMaps());
    record->maps.append(describedMap(512, "DRV_Rail_Max", QString(), "bar"));
    record->maps.append(describedMap(600, "DRV_Torque", QString(), "Nm"));
    QTreeWidgetItem* group = addDriverBranch(record, {4, 5});
    QTreeWidgetItem* category = group->child(0);

    MapFilterDialog* dialog = openFilter(window);
    dialog->nameField()->setText(QStringLiteral("rail"));
    // Group and category carry no map: never hidden. The driver maps are filtered too.
    QCOMPARE(visibleTexts(record->mapsItem), (QStringList{"RAIL_PRESSURE_SP", "rail_offset", "Driver Maps"}));
    QCOMPARE(visibleTexts(group), QStringList{"Coppia"});
    QCOMPARE(visibleTexts(category), QStringList{"DRV_Rail_Max"});
    dialog->close();
    QCOMPARE(visibleTexts(category).size(), 2);
    QCOMPARE(visibleTexts(record->mapsItem).size(), 5);
}

void TestMapsPanel::filterOnManyMaps()
{
    FakePrompts prompts;
    TestWindow window;
    QList<MapDefinition> maps;
    for (int i = 0; i < 10000; ++i)
        maps.append(describedMap(i * 6, QStringLiteral("Mappa_%1").arg(i), QString(), i % 2 ? "bar" : "Nm"));
    DocumentState* record = window.openDocument(countingImage(QStringLiteral("big.bin"), 65536), maps);
    MapFilterDialog* dialog = openFilter(window);
    dialog->nameField()->setText(QStringLiteral("mappa_999"));
    QCOMPARE(visibleTexts(record->mapsItem),
             (QStringList{"Mappa_999", "Mappa_9990", "Mappa_9991", "Mappa_9992", "Mappa_9993", "Mappa_9994",
                          "Mappa_9995", "Mappa_9996", "Mappa_9997", "Mappa_9998", "Mappa_9999"}));
    dialog->nameField()->clear();
    dialog->unitField()->setText(QStringLiteral("NM"));
    QCOMPARE(visibleTexts(record->mapsItem).size(), 5000);
    dialog->close();
    QCOMPARE(visibleTexts(record->mapsItem).size(), 10000);
}

void TestMapsPanel::characteristics()
{
    FakePrompts prompts;
    TestWindow window;
    MapDefinition map = describedMap(0xab12, "Coppia max", "Limite di coppia", "Nm", "CM_TORQUE");
    map.rows = 12;
    map.columns = 16;
    map.xAxisOffset = 0xab00;
    map.yAxisOffset = 0;
    DocumentState* record =
        window.openDocument(countingImage(QStringLiteral("a.bin"), 65536), {describedMap(0xab12, "Ombra"), map});
    // The first map in list order with the address is the one shown.
    record->maps[0] = map;

    QStringList seen;
    prompts.answerDialog([&seen](QDialog* dialog) {
        auto* sheet = qobject_cast<MapCharacteristicsDialog*>(dialog);
        if (!sheet)
            return int(QDialog::Rejected);
        seen << QString::number(sheet->width()) + "x" + QString::number(sheet->height());
        seen << QString(sheet->isModal() ? "modal" : "modeless");
        for (const char* label : {"Nome:", "Descrizione:", "Unità:", "COMPU_METHOD:", "Indirizzo Z:", "Indirizzo X:",
                                  "Indirizzo Y:", "Dimensione:"}) {
            QLineEdit* field = sheet->field(QString::fromUtf8(label));
            seen << (field ? field->text() + (field->isReadOnly() ? "" : " (editable)") : QStringLiteral("?"));
        }
        auto* buttons = sheet->findChild<QDialogButtonBox*>();
        seen << QString::number(buttons ? int(buttons->standardButtons()) : 0);
        if (buttons)
            buttons->button(QDialogButtonBox::Ok)->click();
        return sheet->result();
    });
    emit record->hex2DView->mapPropertiesRequested(0xab12);
    QCOMPARE(prompts.count(QStringLiteral("dialog")), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Caratteristiche mappa"));
    QCOMPARE(prompts.last().parent.data(), &window);
    QCOMPARE(seen, (QStringList{"560x360", "modal", "Coppia max", "Limite di coppia", "Nm", "CM_TORQUE", "0X0000AB12",
                                "0X0000AB00", "0X00000000", "12 x 16", QString::number(int(QDialogButtonBox::Ok))}));
    QCOMPARE(prompts.calls.size(), 1);
    QVERIFY(!record->modified);
    QCOMPARE(record->maps.at(0).name, QStringLiteral("Coppia max"));
}

void TestMapsPanel::characteristicsWithoutAxes()
{
    MapDefinition map = describedMap(0x10, "Senza assi");
    map.xAxisOffset = -1;
    map.yAxisOffset = -1;
    MapCharacteristicsDialog sheet(map);
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Caratteristiche mappa"));
    QCOMPARE(sheet.field(QStringLiteral("Indirizzo Z:"))->text(), QStringLiteral("0X00000010"));
    QCOMPARE(sheet.field(QStringLiteral("Indirizzo X:"))->text(), QStringLiteral("-"));
    QCOMPARE(sheet.field(QStringLiteral("Indirizzo Y:"))->text(), QStringLiteral("-"));
    QCOMPARE(sheet.field(QStringLiteral("Dimensione:"))->text(), QStringLiteral("1 x 2"));
    QVERIFY(!sheet.field(QStringLiteral("Nessuna:")));
}

void TestMapsPanel::characteristicsOfUnknownMap()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage(), {describedMap(16, "A")});
    emit window.activeHex2DView()->mapPropertiesRequested(17);
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().kind, QStringLiteral("message"));
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Caratteristiche"));
    QCOMPARE(prompts.last().text, QStringLiteral("Definizione mappa non trovata."));
    QCOMPARE(prompts.last().parent.data(), &window);
}

void TestMapsPanel::driverMapsFollowRemoval()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(), {describedMap(16, "A"), describedMap(64, "B")});
    record->maps.append(describedMap(512, "DRV_1"));
    record->maps.append(describedMap(600, "DRV_2"));
    QTreeWidgetItem* category = addDriverBranch(record, {2, 3})->child(0);

    // Removing a map listed before them: the driver maps keep naming their own entries.
    emit record->hexViewer->deleteMapRequested(16);
    QCOMPARE(childIndexes(category), (QList<int>{1, 2}));
    QCOMPARE(record->maps.at(1).name, QStringLiteral("DRV_1"));
    emit treeOf(window)->itemDoubleClicked(category->child(1), 0);
    QCOMPARE(record->hex2DView->selectionStart(), 600);

    // Removing a driver map removes its own item.
    emit record->hex2DView->deleteMapRequested(512);
    QCOMPARE(record->maps.size(), 2);
    QCOMPARE(category->childCount(), 1);
    QCOMPARE(category->child(0)->text(0), QStringLiteral("DRV_2"));
    QCOMPARE(childIndexes(category), QList<int>{1});
    QCOMPARE(record->mapsItem->child(0)->text(0), QStringLiteral("B"));
    QCOMPARE(record->mapsItem->child(0)->data(0, MapIndexRole).toInt(), 0);
}

void TestMapsPanel::driverMapsRenameHoverAndMenu()
{
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DocumentState* record = window.openDocument(countingImage(), {describedMap(16, "A")});
    record->maps.append(describedMap(512, "DRV_1", QStringLiteral("Driver"), QStringLiteral("bar")));
    QTreeWidgetItem* group = addDriverBranch(record, {1});
    QTreeWidgetItem* driverItem = group->child(0)->child(0);

    // A rename reaches the driver map's own item.
    emit record->hex2DView->mapNameChanged(512, QStringLiteral("Rail massimo"), nullptr);
    QCOMPARE(driverItem->text(0), QStringLiteral("Rail massimo"));
    QVERIFY(record->modified);

    // Hover: the driver map shows its information, group and category nothing.
    QLabel* label = hoverLabel();
    QVERIFY(label);
    label->hide();
    emit treeOf(window)->itemEntered(group, 0);
    emit treeOf(window)->itemEntered(group->child(0), 0);
    QVERIFY(label->isHidden());
    emit treeOf(window)->itemEntered(driverItem, 0);
    QVERIFY(label->isVisible());
    QVERIFY(label->text().contains(QStringLiteral("0x00000200")));
    QVERIFY(label->text().contains(QStringLiteral("Rail massimo")));
    label->hide();

    // The group gets the menu but removes nothing; the driver map is removed.
    QTreeWidget* tree = treeOf(window);
    tree->expandAll();
    prompts.answerMenu(QStringLiteral("Elimina mappa"));
    emit tree->customContextMenuRequested(tree->visualItemRect(group).center());
    QCOMPARE(prompts.count(QStringLiteral("menu")), 1);
    QCOMPARE(record->maps.size(), 2);
    // A category is no map and not listed under "Mappe": no menu.
    emit tree->customContextMenuRequested(tree->visualItemRect(group->child(0)).center());
    QCOMPARE(prompts.count(QStringLiteral("menu")), 1);
    prompts.answerMenu(QStringLiteral("Elimina mappa"));
    emit tree->customContextMenuRequested(tree->visualItemRect(driverItem).center());
    QCOMPARE(prompts.count(QStringLiteral("menu")), 2);
    QCOMPARE(record->maps.size(), 1);
    QCOMPARE(group->child(0)->childCount(), 0);
}

void TestMapsPanel::hoverOfHugeTextsFitsTheScreen()
{
    // A description file, a driver or a map pack may name a map with any
    // text: the hover window shows each on one bounded line.
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString name = QStringLiteral("KF_") + QString(900 * 1024, QLatin1Char('N'));
    const QString description = QString(300, QChar(QChar::ParagraphSeparator)) + QString(100000, QLatin1Char('d'));
    DocumentState* record = window.openDocument(countingImage(), {describedMap(16, name, description, "<b>bar</b>")});
    QLabel* label = hoverLabel();
    QVERIFY(label);
    emit treeOf(window)->itemEntered(record->mapsItem->child(0), 0);
    QVERIFY(label->isVisible());
    QVERIFY(label->text().contains(QStringLiteral("KF_NNNN")));
    QVERIFY(label->text().contains(QStringLiteral("…")));
    QVERIFY(label->text().contains(QStringLiteral("&lt;b&gt;bar&lt;/b&gt;")));
    // Shown whole (not cut by the window's size) and within the screen.
    const QSize needed = label->sizeHint();
    const QSize screen = label->screen()->availableGeometry().size();
    QVERIFY2(needed.width() <= screen.width() && needed.height() <= screen.height() && label->width() >= needed.width()
                 && label->height() >= needed.height(),
             qPrintable(QStringLiteral("%1 x %2 shown, %3 x %4 needed")
                            .arg(label->width())
                            .arg(label->height())
                            .arg(needed.width())
                            .arg(needed.height())));
    label->hide();
}

void TestMapsPanel::creaMappaOverTheBandOfAReplacedMap_data()
{
    QTest::addColumn<Replacement>("how");
    QTest::newRow("after an A2L import") << Replacement::Description;
    QTest::newRow("after a map pack") << Replacement::MapPack;
}

void TestMapsPanel::creaMappaOverTheBandOfAReplacedMap()
{
    QFETCH(Replacement, how);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = openShown(window);
    QVERIFY(record);
    pageButtonOf(window, record, "document2DButton")->click();
    Hex2DView* view = record->hex2DView;
    view->setRowWidth(8);
    const auto creaMappa = [view] {
        view->setSelection(0x100, 0x10F);
        QTest::keyClick(view, Qt::Key_K);
    };

    // Eight words made a map with K; then an import replaces the maps and
    // leaves the map's band.
    creaMappa();
    QCOMPARE(record->maps.size(), 1);
    QCOMPARE(record->maps.first().name, QStringLiteral("Mappa 8 x 1"));
    replaceMaps(window, prompts, m_dir, record, how);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(childTexts(record->mapsItem).size(), 1);
    QCOMPARE(view->savedMapRegions().size(), 2);
    const int windows = int(mapWindowsOf(window, record).size());

    // K again over the band: the map is made, listed, highlighted and opened.
    prompts.clear();
    creaMappa();
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(record->maps.size(), 2);
    QCOMPARE(record->maps.last().mapOffset, 0x100);
    QCOMPARE(record->maps.last().name, QStringLiteral("Mappa 8 x 1"));
    QCOMPARE(childTexts(record->mapsItem).last(), QStringLiteral("Mappa 8 x 1"));
    QCOMPARE(int(mapWindowsOf(window, record).size()), windows + 1);
    QCOMPARE(view->savedMapRegions().size(), 2);
    QCOMPARE(record->hexViewer->model()->savedMapAt(0x100, 1), 0x100);

    // The band's menu reaches the new map: its characteristics, then its removal.
    view->centerOnOffset(0x108);
    const QPoint onBand = plotPointAt(view, 0x100);
    QVERIFY(onBand.x() >= 0);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, onBand); // takes the selection away
    QCOMPARE(view->activeSavedMapOffset(), 0x100);
    QString shown;
    prompts.answerMenu(QStringLiteral("Caratteristiche..."));
    prompts.answerDialog([&shown](QDialog* dialog) {
        if (auto* sheet = qobject_cast<MapCharacteristicsDialog*>(dialog))
            shown = sheet->field(QStringLiteral("Nome:"))->text() + " "
                  + sheet->field(QStringLiteral("Indirizzo Z:"))->text();
        return int(QDialog::Accepted);
    });
    view->showContextMenu(onBand);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
    QCOMPARE(shown, QStringLiteral("Mappa 8 x 1 0X00000100"));

    prompts.answerMenu(QStringLiteral("Elimina mappa"));
    view->showContextMenu(onBand);
    QCOMPARE(record->maps.size(), 1);
    QCOMPARE(record->maps.first().mapOffset, 0x40);
    QCOMPARE(record->mapsItem->childCount(), 1);
    QCOMPARE(view->savedMapRegions().size(), 1);
    QCOMPARE(record->hexViewer->model()->savedMapAt(0x100, 1), -1);
}

void TestMapsPanel::hoverLeavesWithItsMap_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("maps tree menu") << "tree";
    QTest::newRow("2D view") << "view";
    QTest::newRow("A2L import") << "a2l";
    QTest::newRow("map pack") << "pack";
    QTest::newRow("document closed") << "close";
}

void TestMapsPanel::hoverLeavesWithItsMap()
{
    QFETCH(QString, how);
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DocumentState* record = window.openDocument(countingImage(), importedMaps());
    QTreeWidget* tree = treeOf(window);
    QLabel* label = hoverLabel();
    QVERIFY(label);

    // The pointer rests on the second map.
    QTreeWidgetItem* hovered = record->mapsItem->child(1);
    emit tree->itemEntered(hovered, 0);
    QVERIFY(label->isVisible());
    QVERIFY(label->text().contains(QStringLiteral("TorqueLimit")));

    // Another map going leaves it shown.
    emit record->hexViewer->deleteMapRequested(16);
    QVERIFY(label->isVisible());
    QVERIFY(label->text().contains(QStringLiteral("TorqueLimit")));

    if (how == QLatin1String("tree")) {
        prompts.answerMenu(QStringLiteral("Elimina mappa"));
        emit tree->customContextMenuRequested(tree->visualItemRect(hovered).center());
        QCOMPARE(prompts.count(QStringLiteral("menu")), 1);
    } else if (how == QLatin1String("view")) {
        emit record->hex2DView->deleteMapRequested(64);
    } else if (how == QLatin1String("a2l") || how == QLatin1String("pack")) {
        replaceMaps(window, prompts, m_dir, record,
                    how == QLatin1String("a2l") ? Replacement::Description : Replacement::MapPack);
        if (QTest::currentTestFailed())
            return;
    } else {
        QPointer<QMdiSubWindow> sub = subWindowOf(window, record);
        QVERIFY(sub->close());
        QTRY_VERIFY(sub.isNull());
        QVERIFY(!window.activeDocument());
    }
    QVERIFY(label->isHidden());

    // A map still listed shows again.
    if (DocumentState* open = window.activeDocument()) {
        QTreeWidgetItem* listed = open->mapsItem->child(0);
        emit tree->itemEntered(listed, 0);
        QVERIFY(label->isVisible());
        QVERIFY(label->text().contains(open->maps.at(0).name.toHtmlEscaped()));
    }
}

void TestMapsPanel::mapsSharingAnAddress_data()
{
    // K_PRIMA and K_SECONDA share 0x40, K_ALTRA is at 0x80. A map window opens
    // (from K_SECONDA's item, from the band or a cell at 0x40, which show the
    // first map there, or with "Crea mappa"), a map goes (through its item's
    // menu, the band's or the hex table's "Elimina mappa"), then the window
    // takes a new name and, with factor 2, the X axis at the hex cursor. The
    // maps listed afterwards, as "name xfactor (description)".
    QTest::addColumn<QString>("opened");  // how the window opens; empty: no window
    QTest::addColumn<QString>("shown");   // the window's title
    QTest::addColumn<QString>("removed"); // which menu removes a map; empty: none
    QTest::addColumn<int>("item");        // the tree item whose menu is used
    QTest::addColumn<double>("factor");   // 0: a new name only
    QTest::addColumn<QStringList>("listed");
    const QString prima = QStringLiteral("K_PRIMA x1 (k_prima)");
    const QString seconda = QStringLiteral("K_SECONDA x1 (k_seconda)");
    const QString altra = QStringLiteral("K_ALTRA x1 (k_altra)");

    QTest::newRow("deleted from its item's menu") << "" << "" << "tree" << 1 << 0.0 << QStringList{prima, altra};
    QTest::newRow("band's Elimina mappa") << "" << "" << "band" << -1 << 0.0 << QStringList{seconda, altra};
    QTest::newRow("hex table's Elimina mappa") << "" << "" << "hex" << -1 << 0.0 << QStringList{seconda, altra};

    // A window of an item changes that item's map, and no other once it is gone.
    QTest::newRow("item's window, renamed")
        << "tree" << "K_SECONDA" << "" << -1 << 0.0 << QStringList{prima, "K_NUOVA x1 (k_seconda)", altra};
    QTest::newRow("item's window, properties")
        << "tree" << "K_SECONDA" << "" << -1 << 2.0 << QStringList{prima, "K_NUOVA x2 (k_seconda)", altra};
    QTest::newRow("item's window, deleted from the tree")
        << "tree" << "K_SECONDA" << "tree" << 1 << 2.0 << QStringList{prima, altra};

    // A window of a band or a cell is bound to the first map there as it opens.
    for (const char* opened : {"band", "cell"}) {
        const QString from = QString::fromLatin1(opened);
        QTest::addRow("%s window, renamed", opened)
            << from << "K_PRIMA" << "" << -1 << 0.0 << QStringList{"K_NUOVA x1 (k_prima)", seconda, altra};
        QTest::addRow("%s window, properties", opened)
            << from << "K_PRIMA" << "" << -1 << 2.0 << QStringList{"K_NUOVA x2 (k_prima)", seconda, altra};
        for (const char* removed : {"tree", "band", "hex"}) {
            QTest::addRow("%s window, its map deleted through the %s menu, renamed", opened, removed)
                << from << "K_PRIMA" << removed << 0 << 0.0 << QStringList{seconda, altra};
            QTest::addRow("%s window, its map deleted through the %s menu, properties", opened, removed)
                << from << "K_PRIMA" << removed << 0 << 2.0 << QStringList{seconda, altra};
        }
        // The other map at the address goes: the window's map is still listed.
        QTest::addRow("%s window, the other map deleted", opened)
            << from << "K_PRIMA" << "tree" << 1 << 2.0 << QStringList{"K_NUOVA x2 (k_prima)", altra};
    }

    // A "Crea mappa" window is bound to the map it made.
    QTest::newRow("Crea mappa window, properties")
        << "crea mappa" << "Mappa 1 x 1" << "" << -1 << 2.0 << QStringList{prima, seconda, altra, "K_NUOVA x2 ()"};
    QTest::newRow("Crea mappa window, its map replaced by an import")
        << "crea mappa, then the import" << "Mappa 1 x 1" << "" << -1 << 2.0 << QStringList{prima, seconda, altra};
    QTest::newRow("Crea mappa window, its map replaced by an import, renamed")
        << "crea mappa, then the import" << "Mappa 1 x 1" << "" << -1 << 0.0 << QStringList{prima, seconda, altra};
    QTest::newRow("Crea mappa window, its map deleted through the band menu")
        << "crea mappa" << "Mappa 1 x 1" << "band" << -1 << 2.0 << QStringList{prima, seconda, altra};
}

void TestMapsPanel::mapsSharingAnAddress()
{
    QFETCH(QString, opened);
    QFETCH(QString, shown);
    QFETCH(QString, removed);
    QFETCH(int, item);
    QFETCH(double, factor);
    QFETCH(QStringList, listed);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = openShown(window);
    QVERIFY(record);
    Hex2DView* view = record->hex2DView;
    HexViewer* viewer = record->hexViewer;
    QTreeWidget* tree = treeOf(window);
    // "Crea mappa" makes its map at 0x40 before the import, at 0xC0 after it.
    const bool madeFirst = opened == QLatin1String("crea mappa, then the import");
    const int made = madeFirst ? 0x40 : 0xC0;

    const auto newWindow = [&](const std::function<void()>& open) { return newMapWindow(window, record, open); };
    const auto creaMappa = [&] {
        pageButtonOf(window, record, "document2DButton")->click();
        view->setSelection(made, made + 1);
        QTest::keyClick(view, Qt::Key_K);
    };

    QPointer<MapWindow> mapWindow;
    if (madeFirst)
        mapWindow = newWindow(creaMappa);
    // K_PRIMA and K_SECONDA both at 0x40, K_ALTRA at 0x80.
    importThroughMenu(window, prompts,
                      writeFileIn(m_dir, QStringLiteral("condivise.a2l"),
                                  describedValues({{"K_PRIMA", 0x40}, {"K_SECONDA", 0x40}, {"K_ALTRA", 0x80}})),
                      ImportA2LEntry);
    if (QTest::currentTestFailed())
        return;
    const QStringList imported = {QStringLiteral("K_PRIMA x1 (k_prima)"), QStringLiteral("K_SECONDA x1 (k_seconda)"),
                                  QStringLiteral("K_ALTRA x1 (k_altra)")};
    QCOMPARE(namesAndFactors(record->maps), imported);
    QCOMPARE(record->mapsItem->child(1)->text(0), QStringLiteral("K_SECONDA"));

    if (opened == QLatin1String("tree")) {
        mapWindow = newWindow([&] { emit tree->itemDoubleClicked(record->mapsItem->child(1), 0); });
    } else if (opened == QLatin1String("band")) {
        const QPoint point = bandPoint(window, record, 0x40);
        QVERIFY(point.x() >= 0);
        mapWindow = newWindow([&] { QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, point); });
    } else if (opened == QLatin1String("cell")) {
        const QPoint point = cellPoint(window, record, 0x40);
        mapWindow = newWindow([&] { HexViewerMouse::doubleClick(*viewer, point); });
    } else if (opened == QLatin1String("crea mappa")) {
        mapWindow = newWindow(creaMappa);
    }
    if (QTest::currentTestFailed())
        return;
    if (!opened.isEmpty()) {
        QVERIFY(mapWindow);
        QCOMPARE(mapWindow->windowTitle(), shown);
    }

    // The map goes through the menu of the row; the band's and the hex
    // table's name the address of the window's map (0x40 without a window).
    const int address = mapWindow ? mapWindow->mapOffset() : 0x40;
    const int before = int(record->maps.size());
    if (removed == QLatin1String("tree")) {
        QTreeWidgetItem* chosen = record->mapsItem->child(item);
        tree->scrollToItem(chosen);
        prompts.answerMenu(QStringLiteral("Elimina mappa"));
        emit tree->customContextMenuRequested(tree->visualItemRect(chosen).center());
    } else if (removed == QLatin1String("band")) {
        const QPoint point = bandPoint(window, record, address);
        QVERIFY(point.x() >= 0);
        prompts.answerMenu(QStringLiteral("Elimina mappa"));
        view->showContextMenu(point);
    } else if (removed == QLatin1String("hex")) {
        const QPoint point = cellPoint(window, record, address);
        prompts.answerMenu(QStringLiteral("Elimina mappa"));
        viewer->showContextMenu(point);
    }
    if (!removed.isEmpty())
        QCOMPARE(int(record->maps.size()), before - 1);

    if (mapWindow) {
        // The window stays open; its change reaches its own map while it is
        // listed, and nothing (the highlights neither) once it is gone.
        viewer->goToOffset(0x100);
        QCOMPARE(viewer->currentOffset(), 0x100);
        applyProperties(mapWindow, prompts, QStringLiteral("K_NUOVA"), factor);
        QVERIFY(mapWindow);
        QCOMPARE(mapWindow->windowTitle(), QStringLiteral("K_NUOVA"));
        if (factor != 0) {
            const bool reached = listed.join(QLatin1Char(' ')).contains(QStringLiteral("K_NUOVA"));
            QCOMPARE(bandsWithXAxisAt(record, 0x100), reached ? (QList<int>{address, address}) : QList<int>());
        }
    }

    // The list, the tree and the items' indexes agree.
    QCOMPARE(namesAndFactors(record->maps), listed);
    QStringList names;
    for (const QString& entry : listed)
        names.append(entry.section(QLatin1Char(' '), 0, 0));
    QCOMPARE(childTexts(record->mapsItem), names);
    QList<int> indexes;
    for (int i = 0; i < listed.size(); ++i)
        indexes.append(i);
    QCOMPARE(childIndexes(record->mapsItem), indexes);
    QVERIFY(record->modified);
    // A map still starts at 0x40: both views keep its band.
    QCOMPARE(record->hexViewer->model()->savedMapAt(0x40, 1), 0x40);
    bool banded = false;
    for (const auto& region : record->hex2DView->savedMapRegions())
        banded = banded || region.zStart == 0x40;
    QVERIFY(banded);

    // The exported pack holds the maps as listed.
    const QString written = m_dir.filePath(QStringLiteral("condivise.mpk"));
    QFile::remove(written);
    prompts.answerSaveFile(written);
    trigger(window, QStringLiteral("File > Importa / Esporta > Esporta pacchetto mappe..."));
    MapPack pack;
    QVERIFY(readMapPack(written, &pack));
    QCOMPARE(namesAndFactors(pack.maps), listed);
}

void TestMapsPanel::twoWindowsOfOneMap_data()
{
    // "Crea mappa" makes "Mappa 8 x 1" and opens its window; a second window
    // of the map opens (from its item, its band or a cell of it). The first
    // window changes `field` through "Caratteristiche mappa" (an axis: from
    // the hex table's cursor, or numbered), then the second window does
    // `second`. "the same field" changes the first window's field again,
    // after which the first window numbers its X axis.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("opened");
    const QStringList seconds = {"X axis from the hex cursor", "X axis from the hex cursor, then Annulla",
                                 "X axis numbered",            "offset",
                                 "the same field",             "Y axis from the hex cursor",
                                 "Y axis numbered"};
    const char* const openings[] = {"tree", "band", "cell"};
    int row = 0;
    for (const char* field : {"name", "description", "factor", "unit", "decimals", "Y axis", "X axis",
                              "X axis numbered", "Y axis numbered"}) {
        for (const QString& second : seconds) {
            const char* opened = openings[row++ % 3];
            QTest::addRow("%s, then %s (window of the %s)", field, qPrintable(second), opened)
                << QString::fromLatin1(field) << second << QString::fromLatin1(opened);
        }
    }
}

void TestMapsPanel::twoWindowsOfOneMap()
{
    QFETCH(QString, field);
    QFETCH(QString, second);
    QFETCH(QString, opened);
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = openShown(window);
    QVERIFY(record);
    Hex2DView* view = record->hex2DView;
    HexViewer* viewer = record->hexViewer;
    QTreeWidget* tree = treeOf(window);

    pageButtonOf(window, record, "document2DButton")->click();
    view->setRowWidth(8);
    QPointer<MapWindow> first = newMapWindow(window, record, [view] {
        view->setSelection(0x100, 0x10F);
        QTest::keyClick(view, Qt::Key_K);
    });
    QVERIFY(first);
    QCOMPARE(record->maps.size(), 1);
    MapDefinition expected = record->maps.first();
    QCOMPARE(expected.name, QStringLiteral("Mappa 8 x 1"));
    QCOMPARE(expected.xAxisSource, 1);

    QPointer<MapWindow> other;
    if (opened == QLatin1String("tree")) {
        other = newMapWindow(window, record, [&] { emit tree->itemDoubleClicked(record->mapsItem->child(0), 0); });
    } else if (opened == QLatin1String("band")) {
        const QPoint point = bandPoint(window, record, 0x100);
        QVERIFY(point.x() >= 0);
        other = newMapWindow(window, record, [&] { QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, point); });
    } else {
        const QPoint point = cellPoint(window, record, 0x100);
        other = newMapWindow(window, record, [&] { HexViewerMouse::doubleClick(*viewer, point); });
    }
    QVERIFY(other);
    QCOMPARE(other->windowTitle(), QStringLiteral("Mappa 8 x 1"));

    // An axis as a window takes it: its source, its address and the values
    // it shows (numbered, or read from the image there).
    const QByteArray image = bytesOf(*record->firmware);
    const auto takeAxis = [&](bool xAxis, int source, int address) {
        MapDefinition::AxisMembers axis = xAxis ? expected.xAxisMembers() : expected.yAxisMembers();
        const int count = xAxis ? expected.columns : expected.rows;
        axis.source = source;
        axis.offset = address;
        if (source == 0)
            axis.values = MapValues::numberedAxis(count);
        else
            QVERIFY(MapValues::readElements(image, address, count,
                                            MapValues::axisOrganisation(axis.elementSize, axis.littleEndian),
                                            &axis.values));
    };
    // "Come cursore Hexdump" of an axis, then OK or Annulla.
    const auto fromHexCursor = [&](MapWindow* mapWindow, bool xAxis, int address, bool ok) {
        viewer->goToOffset(address);
        QCOMPARE(viewer->currentOffset(), address);
        runProperties(
            mapWindow, prompts,
            [xAxis](MapPropertiesDialog* properties) {
                (xAxis ? properties->xAxisFields() : properties->yAxisFields()).fromHexCursor->click();
            },
            ok);
        takeAxis(xAxis, 1, address);
    };
    // "1,2,3,4..." for an axis, which acts at once, then Annulla.
    const auto numberAxis = [&](MapWindow* mapWindow, bool xAxis) {
        runProperties(
            mapWindow, prompts,
            [xAxis](MapPropertiesDialog* properties) {
                (xAxis ? properties->xAxisFields() : properties->yAxisFields())
                    .source->setCurrentText(QStringLiteral("1,2,3,4..."));
            },
            false);
        takeAxis(xAxis, 0, xAxis ? mapWindow->xAxisAddress() : mapWindow->yAxisAddress());
    };

    // The field's two values: the first window's, then the second's.
    const QStringList names = {"Anticipo base", "Anticipo finale"};
    const QStringList descriptions = {"mappa anticipo", "anticipo corretto"};
    const QList<double> factors = {0.75, 0.5};
    const QStringList units = {"gradi", "°"};
    const QList<int> decimals = {2, 3};
    const QList<int> xAxes = {0x40, 0x48};
    const QList<int> yAxes = {0x30, 0x38};
    const auto changeField = [&](MapWindow* mapWindow, int which) {
        if (field == QLatin1String("X axis") || field == QLatin1String("Y axis")) {
            const bool xAxis = field.startsWith(QLatin1Char('X'));
            fromHexCursor(mapWindow, xAxis, (xAxis ? xAxes : yAxes).at(which), true);
            return;
        }
        if (field.endsWith(QLatin1String(" numbered"))) {
            numberAxis(mapWindow, field.startsWith(QLatin1Char('X')));
            return;
        }
        if (field == QLatin1String("name"))
            expected.name = names.at(which);
        else if (field == QLatin1String("description"))
            expected.description = descriptions.at(which);
        else if (field == QLatin1String("factor"))
            expected.factor = factors.at(which);
        else if (field == QLatin1String("unit"))
            expected.unit = units.at(which);
        else
            expected.decimals = decimals.at(which);
        runProperties(mapWindow, prompts, [&](MapPropertiesDialog* properties) {
            const MapPropertiesDialog::MapFields& fields = properties->mapFields();
            if (field == QLatin1String("name"))
                fields.name->setText(names.at(which));
            else if (field == QLatin1String("description"))
                fields.description->setText(descriptions.at(which));
            else if (field == QLatin1String("factor"))
                fields.factor->setValue(factors.at(which));
            else if (field == QLatin1String("unit"))
                fields.unit->setText(units.at(which));
            else
                fields.decimals->setValue(decimals.at(which));
        });
    };

    changeField(first, 0);
    QCOMPARE(summaryOf(record->maps.first()), summaryOf(expected));
    const bool xAxis = second.startsWith(QLatin1Char('X'));
    if (second.contains(QLatin1String("from the hex cursor"))) {
        fromHexCursor(other, xAxis, xAxis ? 0x20 : 0x28, !second.endsWith(QLatin1String("Annulla")));
    } else if (second.endsWith(QLatin1String(" numbered"))) {
        numberAxis(other, xAxis);
    } else if (second == QLatin1String("offset")) {
        runProperties(other, prompts, [](MapPropertiesDialog* properties) { properties->mapFields().offset->setValue(5); });
        expected.offset = 5;
    } else {
        // The later change wins, and stays through the first window's next change.
        changeField(other, 1);
        numberAxis(first, true);
    }
    QVERIFY(first && other);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);

    // The document's map has what each window changed, and the rest as the
    // other window left it.
    QCOMPARE(summaryOf(record->maps.first()), summaryOf(expected));
    QVERIFY(record->modified);
    // Each window keeps its own copy.
    const bool renamedTwice = field == QLatin1String("name") && second == QLatin1String("the same field");
    QCOMPARE(first->windowTitle(), field == QLatin1String("name") ? names.at(0) : QStringLiteral("Mappa 8 x 1"));
    QCOMPARE(other->windowTitle(), renamedTwice ? names.at(1) : QStringLiteral("Mappa 8 x 1"));

    // The tree and the hover window.
    QTreeWidgetItem* item = record->mapsItem->child(0);
    QCOMPARE(item->text(0), expected.name);
    QLabel* label = hoverLabel();
    QVERIFY(label);
    emit tree->itemEntered(item, 0);
    QVERIFY(label->isVisible());
    const QString hover = QStringLiteral("<b>Nome:</b> %1<br><b>Descrizione:</b> %2<br><b>Unità:</b> %3")
                              .arg(expected.name.toHtmlEscaped(), expected.description.toHtmlEscaped(),
                                   expected.unit.toHtmlEscaped());
    QVERIFY2(label->text().contains(hover), qPrintable(label->text()));
    label->hide();

    // Both pages highlight the map as it now is, a window opened again shows
    // it so, and so does the saved map pack.
    agreesEverywhere(window, record, expected);
}

void TestMapsPanel::oneOrganisationFromTwoWindows_data()
{
    // A map of 8 values at 0x100, made with "Crea mappa" (16 bit, low byte
    // first) or listed as a description file gives it; two windows of it are
    // open. The first chooses an organisation in "Caratteristiche mappa",
    // then the second chooses `second`, or only gives a new description
    // (its list left as it was shown). The map ends with the later choice,
    // all of it.
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second"); // empty: left as shown
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("littleEndian");
    const QString bits8 = QStringLiteral("8 Bit");
    const QString loHi = QStringLiteral("16 Bit (LoHi)");
    const QString hiLo = QStringLiteral("16 Bit (HiLo)");
    const QString bits32 = QStringLiteral("32 Bit");
    QTest::newRow("made: 8 bit, then high byte first") << "made" << bits8 << hiLo << 2 << 2 << false;
    QTest::newRow("made: high byte first, then 8 bit") << "made" << hiLo << bits8 << 0 << 1 << true;
    QTest::newRow("made: 32 bit, then high byte first") << "made" << bits32 << hiLo << 2 << 2 << false;
    QTest::newRow("made: high byte first, then 32 bit") << "made" << hiLo << bits32 << 3 << 4 << true;
    QTest::newRow("made: 8 bit, then 32 bit") << "made" << bits8 << bits32 << 3 << 4 << true;
    QTest::newRow("made: 32 bit, then 8 bit") << "made" << bits32 << bits8 << 0 << 1 << true;
    QTest::newRow("made: 8 bit, then left as shown") << "made" << bits8 << "" << 0 << 1 << true;
    QTest::newRow("made: high byte first, then low byte first as shown") << "made" << hiLo << loHi << 2 << 2 << false;
    QTest::newRow("word high byte first: 8 bit, then left as shown")
        << "word high byte first" << bits8 << "" << 0 << 1 << false;
    QTest::newRow("word high byte first: 8 bit, then low byte first")
        << "word high byte first" << bits8 << loHi << 1 << 2 << true;
    QTest::newRow("float: high byte first, then 8 bit") << "float" << hiLo << bits8 << 0 << 1 << true;
    QTest::newRow("float: 8 bit, then low byte first") << "float" << bits8 << loHi << 1 << 2 << true;
    QTest::newRow("float: 8 bit, then 32 bit as shown") << "float" << bits8 << bits32 << 0 << 1 << true;
    QTest::newRow("float: 8 bit, then left as shown") << "float" << bits8 << "" << 0 << 1 << true;
    QTest::newRow("float high byte first: low byte first, then 8 bit")
        << "float high byte first" << loHi << bits8 << 0 << 1 << false;
    QTest::newRow("double: 8 bit, then left as shown") << "double" << bits8 << "" << 0 << 1 << true;
    QTest::newRow("double: high byte first, then 8 bit") << "double" << hiLo << bits8 << 0 << 1 << true;
}

void TestMapsPanel::oneOrganisationFromTwoWindows()
{
    QFETCH(QString, listed);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, dataType);
    QFETCH(int, elementSize);
    QFETCH(bool, littleEndian);
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    // Data type, element size and byte order as description files give them:
    // a word of either byte order has the data type of a word.
    const QHash<QString, QList<int>> imports = {{"word high byte first", {1, 2, 0}},
                                                {"float", {3, 4, 1}},
                                                {"float high byte first", {3, 4, 0}},
                                                {"double", {1, 8, 1}}};
    QList<MapDefinition> maps;
    if (listed != QLatin1String("made")) {
        MapDefinition imported = mapAt(0x100, 1, 8, QStringLiteral("KFMSNWDK"));
        imported.importSource = 1;
        imported.dataType = imports.value(listed).at(0);
        imported.zElementSize = imports.value(listed).at(1);
        imported.littleEndian = imports.value(listed).at(2) != 0;
        maps.append(imported);
    }
    DocumentState* record = openShown(window, maps);
    QVERIFY(record);
    QTreeWidget* tree = treeOf(window);
    const auto openFromTree = [&] {
        return newMapWindow(window, record, [&] { emit tree->itemDoubleClicked(record->mapsItem->child(0), 0); });
    };
    QPointer<MapWindow> firstWindow;
    if (listed == QLatin1String("made")) {
        Hex2DView* view = record->hex2DView;
        pageButtonOf(window, record, "document2DButton")->click();
        view->setRowWidth(8);
        firstWindow = newMapWindow(window, record, [view] {
            view->setSelection(0x100, 0x10F);
            QTest::keyClick(view, Qt::Key_K);
        });
    } else {
        firstWindow = openFromTree();
    }
    QPointer<MapWindow> secondWindow = openFromTree();
    QVERIFY(firstWindow && secondWindow && firstWindow != secondWindow);
    QCOMPARE(record->maps.size(), 1);
    MapDefinition expected = record->maps.first();

    const auto choose = [&](MapWindow* mapWindow, const QString& organisation) {
        runProperties(mapWindow, prompts, [&](MapPropertiesDialog* properties) {
            if (organisation.isEmpty())
                properties->mapFields().description->setText(QStringLiteral("anticipo corretto"));
            else
                properties->mapFields().organisation->setCurrentText(organisation);
        });
    };
    choose(firstWindow, first);
    choose(secondWindow, second);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
    if (second.isEmpty())
        expected.description = QStringLiteral("anticipo corretto");
    expected.dataType = dataType;
    expected.zElementSize = elementSize;
    expected.littleEndian = littleEndian;
    agreesEverywhere(window, record, expected);
}

void TestMapsPanel::labelOfAMapWithoutName_data()
{
    // A driver map without a name, listed by the driver scan under its
    // description or, without one, under its address; its window (opened
    // from its item) changes it. Only a rename changes the item's text.
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("shown");
    const QList<QPair<QString, QString>> listings = {{"Limitatore di coppia", "Limitatore di coppia"},
                                                     {"", "MAP 0X00000100"}};
    for (const auto& [description, label] : listings) {
        const char* listedBy = description.isEmpty() ? "address" : "description";
        for (const char* change : {"X axis from the hex cursor", "Y axis numbered"})
            QTest::addRow("listed by its %s, %s", listedBy, change) << description << label << change << label;
        QTest::addRow("listed by its %s, renamed", listedBy)
            << description << label << "renamed" << QStringLiteral("Coppia massima");
        QTest::addRow("listed by its %s, renamed in another window, then X axis from the hex cursor", listedBy)
            << description << label << "renamed in another window" << QStringLiteral("Coppia massima");
    }
}

void TestMapsPanel::labelOfAMapWithoutName()
{
    QFETCH(QString, description);
    QFETCH(QString, label);
    QFETCH(QString, change);
    QFETCH(QString, shown);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = openShown(window);
    QVERIFY(record);
    MapDefinition driverMap = describedMap(0x100, QString(), description, QStringLiteral("Nm"));
    driverMap.columns = 8;
    driverMap.xAxisSource = 0;
    driverMap.yAxisOffset = 0x80;
    record->maps.append(driverMap);
    QTreeWidgetItem* item = addDriverBranch(record, {0}, {label})->child(0)->child(0);
    QCOMPARE(item->text(0), label);
    QTreeWidget* tree = treeOf(window);
    const auto openFromTree = [&] {
        return newMapWindow(window, record, [&] { emit tree->itemDoubleClicked(item, 0); });
    };
    QPointer<MapWindow> mapWindow = openFromTree();
    QVERIFY(mapWindow);
    const auto rename = [&](MapWindow* renaming) {
        runProperties(renaming, prompts, [](MapPropertiesDialog* properties) {
            properties->mapFields().name->setText(QStringLiteral("Coppia massima"));
        });
    };

    if (change == QLatin1String("renamed")) {
        rename(mapWindow);
    } else if (change == QLatin1String("Y axis numbered")) {
        runProperties(
            mapWindow, prompts,
            [](MapPropertiesDialog* properties) {
                properties->yAxisFields().source->setCurrentText(QStringLiteral("1,2,3,4..."));
            },
            false);
        QCOMPARE(record->maps.first().yAxisSource, 0);
    } else {
        if (change == QLatin1String("renamed in another window")) {
            QPointer<MapWindow> renaming = openFromTree();
            QVERIFY(renaming);
            rename(renaming);
            QCOMPARE(item->text(0), shown);
        }
        record->hexViewer->goToOffset(0x40);
        runProperties(
            mapWindow, prompts,
            [](MapPropertiesDialog* properties) { properties->xAxisFields().fromHexCursor->click(); }, false);
        QCOMPARE(record->maps.first().xAxisSource, 1);
        QCOMPARE(record->maps.first().xAxisOffset, 0x40);
    }
    QVERIFY(record->modified);
    QCOMPARE(item->text(0), shown);
    QCOMPARE(record->maps.first().name, shown == label ? QString() : shown);
    QCOMPARE(record->maps.first().description, description);
}

void TestMapsPanel::secondWindowKeepsWhatItsBoxesCannotShow()
{
    // An imported map holds a factor and decimals its properties' boxes show
    // rounded. With two windows open, the first changes the factor; the
    // second's "Caratteristiche mappa", OK after a new description, leaves
    // the factor and the decimals as the map holds them.
    FakePrompts prompts;
    TestWindow window;
    MapDefinition imported = mapAt(0x100, 1, 8, QStringLiteral("KFZW"));
    imported.factor = 0.0078125;
    imported.decimals = 10;
    imported.xFactor = 1.0 / 1024;
    DocumentState* record = openShown(window, {imported});
    QVERIFY(record);
    QTreeWidget* tree = treeOf(window);
    const auto openFromTree = [&] {
        return newMapWindow(window, record,
                            [&] { emit tree->itemDoubleClicked(record->mapsItem->child(0), 0); });
    };
    QPointer<MapWindow> first = openFromTree();
    QPointer<MapWindow> second = openFromTree();
    QVERIFY(first && second && first != second);

    runProperties(first, prompts, [](MapPropertiesDialog* properties) { properties->mapFields().factor->setValue(0.75); });
    runProperties(second, prompts, [](MapPropertiesDialog* properties) {
        properties->mapFields().description->setText(QStringLiteral("anticipo base"));
    });
    const MapDefinition& map = record->maps.first();
    QCOMPARE(map.factor, 0.75);
    QCOMPARE(map.decimals, 10);
    QCOMPARE(map.xFactor, 1.0 / 1024);
    QCOMPARE(map.description, QStringLiteral("anticipo base"));
    QCOMPARE(map.name, QStringLiteral("KFZW"));
}

void TestMapsPanel::nameBoxLeftAsShown_data()
{
    // A map pack's map at 0x10, 8 x 1, both axes numbered, named `name`;
    // windows W1 (hex cell 0x10) and W2 (hex cell 0x11) of it. Each step is
    // "Caratteristiche mappa" of a window, OK: "W1 name X" types the name X,
    // "W2 factor" changes only Fattore (0.5), leaving Nome as shown.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("kept");  // the map's name in the end
    QTest::addColumn<QString>("label"); // its tree item's text
    const QString title = QStringLiteral("Mappa 8 x 1");
    QTest::newRow("no name: W1 renames, W2 changes the factor")
        << QString() << QStringList{"W1 name Limitatore rail", "W2 factor"} << "Limitatore rail" << "Limitatore rail";
    QTest::newRow("no name: W2 changes the factor, then W1 renames")
        << QString() << QStringList{"W2 factor", "W1 name Limitatore rail"} << "Limitatore rail" << "Limitatore rail";
    QTest::newRow("no name: W1 renames, W2 types its title back")
        << QString() << QStringList{"W1 name Limitatore rail", "W2 name Mappa 8 x 1"} << "Limitatore rail"
        << "Limitatore rail";
    QTest::newRow("no name: W1 renames, W2 renames too")
        << QString() << QStringList{"W1 name Limitatore rail", "W2 name Limitatore pressione"}
        << "Limitatore pressione" << "Limitatore pressione";
    // The one-window rule: a map without a name takes the window's title.
    QTest::newRow("no name: only W2 changes the factor") << QString() << QStringList{"W2 factor"} << title << title;
    QTest::newRow("padded: W1 renames, W2 changes the factor")
        << " KFZW " << QStringList{"W1 name Anticipo base", "W2 factor"} << "Anticipo base" << "Anticipo base";
    QTest::newRow("padded: only W2 changes the factor") << " KFZW " << QStringList{"W2 factor"} << " KFZW "
                                                         << " KFZW ";
    QTest::newRow("padded: W2 types the trimmed name") << " KFZW " << QStringList{"W2 name KFZW"} << " KFZW "
                                                        << " KFZW ";
}

void TestMapsPanel::nameBoxLeftAsShown()
{
    QFETCH(QString, name);
    QFETCH(QStringList, steps);
    QFETCH(QString, kept);
    QFETCH(QString, label);
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    MapDefinition map = mapAt(0x10, 1, 8, name);
    map.xAxisSource = 0;
    map.yAxisSource = 0;
    map.xAxis = MapValues::numberedAxis(8);
    map.yAxis = MapValues::numberedAxis(1);
    DocumentState* record = openShown(window);
    QVERIFY(record);
    const QString pack = m_dir.filePath(QStringLiteral("unnamed.mpk"));
    QVERIFY(writeMapPack(pack, {map}, bytesOf(*record->firmware), nullptr));
    importThroughMenu(window, prompts, pack, QStringLiteral("File > Importa / Esporta > Importa pacchetto mappe..."));
    QCOMPARE(record->maps.size(), 1);
    QTreeWidgetItem* item = record->mapsItem->child(0);
    QVERIFY(item);
    const QString listed = item->text(0);

    const auto openAt = [&](int offset) {
        const QPoint point = cellPoint(window, record, offset);
        return newMapWindow(window, record, [&] { HexViewerMouse::doubleClick(*record->hexViewer, point); });
    };
    QPointer<MapWindow> w1 = openAt(0x10);
    QPointer<MapWindow> w2 = openAt(0x11);
    QVERIFY(w1 && w2 && w1 != w2);

    MapDefinition expected = record->maps.first();
    for (const QString& step : steps) {
        MapWindow* mapWindow = step.startsWith(QLatin1String("W1")) ? w1.data() : w2.data();
        QVERIFY(mapWindow);
        const QString typed = step.section(QLatin1Char(' '), 2);
        runProperties(mapWindow, prompts, [&](MapPropertiesDialog* properties) {
            if (step.contains(QLatin1String(" name ")))
                properties->mapFields().name->setText(typed);
            else
                properties->mapFields().factor->setValue(0.5);
        });
        if (step.endsWith(QLatin1String(" factor")))
            expected.factor = 0.5;
    }
    QCOMPARE(prompts.count(QStringLiteral("message")), 1); // the import's own box
    expected.name = kept;
    QCOMPARE(record->maps.first().name, kept);
    QCOMPARE(item->text(0), label == name ? listed : label);
    agreesEverywhere(window, record, expected);
}

void TestMapsPanel::valueBoxLeftAsShownOnARealMap()
{
    // KL_DYN_TRIGGER_KR of the MSS54 description (factor 0.001, no decimals)
    // holds 7680 in its first cell, shown as 8. Return, then OK on the real
    // "Modifica valore" as shown, changes nothing in the document; a value
    // typed is written.
    REALDATA_OR_SKIP(description, "bmw_mss54_v508_a2l_bin/52_V508_little_endian.A2L");
    REALDATA_OR_SKIP(binary, "bmw_mss54_v508_a2l_bin/52_508a2lform.bin");
    TestWindow window;
    auto* firmware = new Firmware;
    QVERIFY(firmware->load(binary.toStdString()));
    DocumentState* record = window.openDocument(firmware);
    QVERIFY(record);
    {
        FakePrompts prompts;
        importThroughMenu(window, prompts, description, ImportA2LEntry);
    }
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < record->mapsItem->childCount() && !item; ++i) {
        if (record->mapsItem->child(i)->text(0) == QLatin1String("KL_DYN_TRIGGER_KR"))
            item = record->mapsItem->child(i);
    }
    QVERIFY(item);
    QPointer<MapWindow> mapWindow =
        newMapWindow(window, record, [&] { emit treeOf(window)->itemDoubleClicked(item, 0); });
    QVERIFY(mapWindow);
    QCOMPARE(mapWindow->mapOffset(), 0x369C);
    QCOMPARE(MapTableCells::text(mapWindow->table(), 0, 0), QStringLiteral("8"));
    const QByteArray before = bytesOf(*record->firmware);
    QCOMPARE(quint8(before.at(0x369C)) | quint8(before.at(0x369D)) << 8, 7680);
    const bool modified = record->modified;
    const qsizetype steps = record->hexViewer->model()->undoList().size();

    mapWindow->table()->setCurrentCell(0, 0);
    {
        const NumberBoxAnswer box;
        QTest::keyClick(mapWindow->table(), Qt::Key_Return);
        QVERIFY(box.seen());
        QCOMPARE(box.shown(), QStringLiteral("8"));
    }
    QCOMPARE(bytesOf(*record->firmware), before);
    QCOMPARE(record->modified, modified);
    QCOMPARE(record->hexViewer->model()->undoList().size(), steps);

    {
        const NumberBoxAnswer box(9.0);
        QTest::keyClick(mapWindow->table(), Qt::Key_Return);
        QVERIFY(box.seen());
    }
    const QByteArray after = bytesOf(*record->firmware);
    QCOMPARE(quint8(after.at(0x369C)) | quint8(after.at(0x369D)) << 8, 9000);
    QVERIFY(record->modified);
    QCOMPARE(record->hexViewer->model()->undoList().size(), steps + 1);
}

QTEST_MAIN(TestMapsPanel)
#include "tst_mapspanel.moc"
