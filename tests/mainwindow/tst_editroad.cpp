// The whole road of a document: a map made with "Crea mappa", opened in its
// window from the 2D view, edited there, in the 2D graph and in the table,
// every edit reaching the image with one undo step each.
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MapItemRoles.h"
#include "support/FakePrompts.h"
#include "support/MainWindowFixture.h"
#include "support/MapTableCells.h"
#include "views/Hex2DView.h"
#include "views/MapWindow.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QTreeWidget>
#include <QtTest>

using namespace MainWindowFixture;

namespace {

// 256 bytes of zero with a counted axis header in front of a 2 x 3 map of
// 16-bit words (little endian) at 0x40: counts 3, 2, X 10 20 30, Y 100 200.
Firmware* imageWithMap()
{
    auto* firmware = new Firmware;
    std::vector<std::uint8_t> bytes(256, 0);
    const quint16 header[] = {3, 2, 10, 20, 30, 100, 200};
    int at = 0x40 - int(sizeof(header));
    for (quint16 word : header) {
        bytes[size_t(at)] = std::uint8_t(word & 0xFF);
        bytes[size_t(at + 1)] = std::uint8_t(word >> 8);
        at += 2;
    }
    for (int i = 0; i < 6; ++i)
        bytes[size_t(0x40 + 2 * i)] = std::uint8_t(0x10 + i);
    firmware->setData(bytes);
    firmware->setFilePath("/data/ecu/edc.bin");
    return firmware;
}

// A document of imageWithMap() that holds its map as the saved map
// "Anticipo", with a double click on the map in the maps tree.
DocumentState* openSavedMapFromTree(MainWindow& window)
{
    window.createDocumentFromFirmware(imageWithMap(), {mapAt(0x40, 2, 3, QStringLiteral("Anticipo"))});
    DocumentState* record = window.activeDocument();
    emit treeOf(window)->itemDoubleClicked(record->mapsItem->child(0), 0);
    return record;
}

} // namespace

class TestEditRoad : public QObject
{
    Q_OBJECT

private slots:
    void creaMappaEditAndUndo();
    void savedMapWindowFromTreeClosesWithItsDocument();
    void graphWordEditWithUndo();
    void mapWindowFollowsTheDocument_data();
    void mapWindowFollowsTheDocument();
};

void TestEditRoad::creaMappaEditAndUndo()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(imageWithMap());
    QVERIFY(record);
    const QByteArray original = bytesOf(*record->firmware);

    // Three values per row in the 2D view, the six words selected, CREA MAPPA.
    record->hex2DView->setRowWidth(3);
    record->hexViewer->setSelectionRange(0x40, 0x4B);
    QAction* creaMappa = entry(window, QStringLiteral("Visualizza > CREA MAPPA\tK"));
    QVERIFY(creaMappa);
    creaMappa->trigger();
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);

    // The map is in the document, its tree and the hex model, with its axes found.
    QCOMPARE(record->maps.size(), 1);
    const MapDefinition map = record->maps.first();
    QCOMPARE(map.name, QStringLiteral("Mappa 3 x 2"));
    QCOMPARE(map.mapOffset, 0x40);
    QCOMPARE(map.xAxis, (QList<quint16>{10, 20, 30}));
    QCOMPARE(map.yAxis, (QList<quint16>{100, 200}));
    QCOMPARE(record->mapsItem->childCount(), 1);
    QCOMPARE(record->mapsItem->child(0)->data(0, MapOffsetRole).toInt(), 0x40);
    QVERIFY(record->modified); // a new saved map is a change to keep
    QCOMPARE(record->hexViewer->model()->savedMapAt(0x40, 1), 0x40);

    // Its window opened in the document area, on the map.
    const QList<MapWindow*> windows = mapWindowsOf(window);
    QCOMPARE(windows.size(), 1);
    MapWindow* mapWindow = windows.first();
    QCOMPARE(mapWindow->property("sourceHex2DViewPtr").toULongLong(), qulonglong(quintptr(record->hex2DView)));
    QCOMPARE(window.activeDocument(), record);
    QCOMPARE(mapWindow->currentValues().value(4), quint16(0x14));

    // An absolute edit of two far-apart cells in the window: one edit of the
    // document with one undo step, the cells between them untouched even
    // though the table changed one of them after the window opened.
    record->hexViewer->model()->applyEdit(0x42, QByteArray("\x77\x00", 2));
    MapTableView* table = mapWindow->table();
    table->clearSelection();
    MapTableCells::setSelected(table, 0, 0);
    MapTableCells::setSelected(table, 1, 2);
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(1234);
    mapWindow->showTableContextMenu(QPoint(1, 1));
    QByteArray expected = original;
    expected[0x42] = 0x77;
    expected[0x40] = char(0xD2);
    expected[0x41] = char(0x04);
    expected[0x4A] = char(0xD2);
    expected[0x4B] = char(0x04);
    QCOMPARE(bytesOf(*record->firmware), expected);
    QCOMPARE(record->hex2DView->currentBytes(), expected);
    QCOMPARE(record->hexViewer->model()->undoList().size(), 2);

    // Undo from the document's own sub-window takes the window's edit back whole.
    QMdiArea* area = window.findChild<QMdiArea*>(QStringLiteral("mdiArea"));
    area->setActiveSubWindow(area->subWindowList().first());
    entry(window, QStringLiteral("Modifica > Undo"))->trigger();
    QByteArray afterUndo = original;
    afterUndo[0x42] = 0x77;
    QCOMPARE(bytesOf(*record->firmware), afterUndo);
    entry(window, QStringLiteral("Modifica > Redo"))->trigger();
    QCOMPARE(bytesOf(*record->firmware), expected);
}

void TestEditRoad::savedMapWindowFromTreeClosesWithItsDocument()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = openSavedMapFromTree(window);
    QTreeWidget* tree = window.findChild<QTreeWidget*>(QStringLiteral("mapsTree"));
    QTRY_COMPARE(mapWindowsOf(window).size(), 1);
    QPointer<MapWindow> mapWindow = mapWindowsOf(window).first();
    QCOMPARE(mapWindow->currentValues().value(5), quint16(0x15));

    // A single value edited in the window reaches the image in the map's byte order.
    emit mapWindow->mapValueChanged(0x44, 0xBEEF);
    QCOMPARE(quint8(record->firmware->data()[0x44]), quint8(0xEF));
    QCOMPARE(quint8(record->firmware->data()[0x45]), quint8(0xBE));

    // Closing the document (saved first: nothing to ask) closes its map window too.
    record->modified = false;
    QMdiArea* area = window.findChild<QMdiArea*>(QStringLiteral("mdiArea"));
    for (QMdiSubWindow* sub : area->subWindowList()) {
        if (!qobject_cast<MapWindow*>(sub->widget()))
            sub->close();
    }
    QTRY_VERIFY(mapWindow.isNull());
    QVERIFY(area->subWindowList().isEmpty());
    QCOMPARE(tree->topLevelItemCount(), 0);
}

void TestEditRoad::graphWordEditWithUndo()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(imageWithMap());
    const QByteArray original = bytesOf(*record->firmware);

    // "+1" on two words selected in the graph: one edit, one undo step.
    record->hex2DView->setSelection(0x40, 0x43);
    record->hex2DView->incrementSelection();
    QCOMPARE(quint8(record->firmware->data()[0x40]), quint8(0x11));
    QCOMPARE(quint8(record->firmware->data()[0x42]), quint8(0x12));
    QVERIFY(record->modified);
    QCOMPARE(record->hexViewer->model()->undoList().size(), 1);
    entry(window, QStringLiteral("Modifica > Undo"))->trigger();
    QCOMPARE(bytesOf(*record->firmware), original);
    QCOMPARE(record->hex2DView->currentBytes(), original);
}

void TestEditRoad::mapWindowFollowsTheDocument_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("shown");    // the value at 0x42 after the change
    QTest::addColumn<int>("computed"); // after "Modifica in percentuale..." 100 % in the window
    QTest::newRow("hex table") << "table" << 0x77 << 0xEE;
    QTest::newRow("2D graph") << "graph" << 0x12 << 0x24;
    QTest::newRow("undo of the window's own edit") << "undo" << 0x11 << 0x22;
}

// An open map window shows the document's bytes after every change of them,
// so its later edits compute from the values the document holds.
void TestEditRoad::mapWindowFollowsTheDocument()
{
    QFETCH(QString, change);
    QFETCH(int, shown);
    QFETCH(int, computed);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = openSavedMapFromTree(window);
    QTRY_COMPARE(mapWindowsOf(window).size(), 1);
    MapWindow* mapWindow = mapWindowsOf(window).first();
    MapTableView* table = mapWindow->table();
    QCOMPARE(mapWindow->currentValues().value(1), quint16(0x11));

    if (change == QLatin1String("table")) {
        QVERIFY(record->hexViewer->model()->applyEdit(0x42, QByteArray("\x77\x00", 2)));
    } else if (change == QLatin1String("graph")) {
        record->hex2DView->setSelection(0x42, 0x43);
        record->hex2DView->incrementSelection();
    } else {
        table->setCurrentCell(0, 1);
        prompts.answerDouble(0x50);
        QTest::keyClick(table, Qt::Key_Return);
        QCOMPARE(quint8(record->firmware->data()[0x42]), quint8(0x50));
        QMdiArea* area = window.findChild<QMdiArea*>(QStringLiteral("mdiArea"));
        area->setActiveSubWindow(area->subWindowList().first());
        entry(window, QStringLiteral("Modifica > Undo"))->trigger();
    }
    QCOMPARE(quint8(record->firmware->data()[0x42]), quint8(shown));
    QCOMPARE(mapWindow->currentValues().value(1), quint16(shown));
    QCOMPARE(MapTableCells::text(table, 0, 1), QString::number(shown));
    QCOMPARE(mapWindow->firmwareBytes(), bytesOf(*record->firmware));

    table->clearSelection();
    MapTableCells::setSelected(table, 0, 1);
    prompts.answerMenu(QStringLiteral("Modifica in percentuale..."));
    prompts.answerDouble(100);
    mapWindow->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(quint8(record->firmware->data()[0x42]), quint8(computed));
    QCOMPARE(MapTableCells::text(table, 0, 1), QString::number(computed));
}

QTEST_MAIN(TestEditRoad)
#include "tst_editroad.moc"
