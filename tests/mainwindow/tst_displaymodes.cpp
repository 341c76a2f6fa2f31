// The display controls of the main window: zoom boxes and zoom entries, base
// and width actions, columns, row origin, byte order, the "%", "ORG" and
// "COLOR" modes with their hover previews, and the toolbar following the
// active document.
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ZoomSpinBox.h"
#include "support/FakePrompts.h"
#include "support/HexViewerMouse.h"
#include "support/MainWindowFixture.h"
#include "views/Hex2DView.h"
#include "views/MapWindow.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

using namespace MainWindowFixture;

namespace {

// Looks a zoom box up by object name among the window's children; returns null when no ZoomSpinBox
// has that name, and the tests dereference the result without checking it.
ZoomSpinBox* box(MainWindow& window, const char* name)
{
    return window.findChild<ZoomSpinBox*>(QString::fromLatin1(name));
}

// Gives the widget that the "hexToolBar" toolbar made for the named action;
// QToolBar::widgetForAction returns null when the action is not on that bar.
QWidget* toolButtonOf(MainWindow& window, const char* actionName)
{
    auto* bar = window.findChild<QToolBar*>(QStringLiteral("hexToolBar"));
    return bar->widgetForAction(action(window, actionName));
}

// Sends an enter or leave event straight to the widget with QApplication::sendEvent. The event is
// handled before the call returns, so a check on the next line already sees the hover preview
// turned on or off.
void hover(QWidget* widget, bool enter)
{
    if (enter) {
        // Local, scene and global positions all at (2, 2), a point inside the button.
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
}

// The menu path for "move rows right", written with the tab and shortcut that follow the entry's
// label; several tests trigger it.
const QString RowOriginRight = QStringLiteral("Visualizza > Marcatura a destra\tCtrl+\u2192");

// Reads the color mode from a dynamic property on the table's item delegate; an unset property
// converts to false, so a table that never received the mode counts as light.
bool dark(HexViewer* viewer)
{
    return viewer->table()->itemDelegate()->property("darkColorMode").toBool();
}

// A map window opened from the document's 2D view; it becomes the active sub-window.
MapWindow* openMapWindow(MainWindow& window, DocumentState* record)
{
    // Opening the map makes its window the current sub-window, which the next line depends on.
    record->hex2DView->openMapWindow(mapAt(16, 2, 2));
    QMdiSubWindow* sub = areaOf(window)->currentSubWindow();
    // Null when no sub-window is current or when the current one does not hold a MapWindow.
    return sub ? qobject_cast<MapWindow*>(sub->widget()) : nullptr;
}

} // namespace

// Each slot builds its own TestWindow and opens its own documents. The only state that outlives a
// slot is the "ecuColorMode" and "ecuPercentMode" properties on qApp, which init() clears.
class TestDisplayModes : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function, and before every data row.
    void init();

    void zoomBoxesZoomTheActiveView();
    void zoomEntries_data();
    void zoomEntries();
    void zoomEntriesNeedA2DView();
    void baseActions();
    void widthActions_data();
    void widthActions();
    void columnEntries();
    void rowOriginEntries();
    void rowOriginEntryMovesTheRectangle();
    void rectangleToTheShortLastRowFollowsTheLayout_data();
    void rectangleToTheShortLastRowFollowsTheLayout();
    void byteOrderEntries();
    void byteOrderWithMapWindowActive();

    void percentModeEverywhere();
    void percentAndOriginalExcludeEachOther();
    void originalModeActiveTableOnly();
    void originalOffClearsEveryTable();
    void colorModeEverywhere();
    void modesWithoutDocumentSetTheProperties();
    void newDocumentStartsWithModesOff();
    void mapWindowOpenedLaterTakesTheModes();

    void hoverPreview_data();
    void hoverPreview();
    void hoverPreviewSkippedWhileAModeIsOn();
    void clickWhileHoveringKeepsTheMode();

    void toolbarFollowsActivatedDocument();
    void toolbarFloatAndZoomFallback();
    void mapWindowActivationChangesNothing();
};

// The "%" and "COLOR" actions store their state on qApp, which outlives each test's window.
// Without clearing it, checks like isValid() in hoverPreview and
// modesWithoutDocumentSetTheProperties would see a value left by an earlier test.
void TestDisplayModes::init()
{
    qApp->setProperty("ecuColorMode", QVariant());
    qApp->setProperty("ecuPercentMode", QVariant());
}

// Two documents are opened, so the second one is active when the boxes change.
void TestDisplayModes::zoomBoxesZoomTheActiveView()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage());
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")));

    // 200 % on the X box gives the active view an X factor of 2.0. The view also keeps the typed
    // percent as a dynamic property, which the toolbar tests read back later.
    box(window, "zoomXSpinBox")->setValue(200);
    box(window, "zoomYSpinBox")->setValue(300);
    QCOMPARE(second->hex2DView->zoomXFactor(), 2.0);
    // The Y box uses another scale: 300 % is expected to give a Y zoom of 6.0, not 3.0.
    QCOMPARE(second->hex2DView->zoomY(), 6.0);
    QCOMPARE(second->hex2DView->property("userZoomXPercent").toInt(), 200);
    QCOMPARE(second->hex2DView->property("userZoomYPercent").toInt(), 300);
    // The other document keeps its own zoom.
    QCOMPARE(first->hex2DView->zoomXFactor(), 1.0);
    QCOMPARE(first->hex2DView->property("userZoomXPercent").toInt(), 100);
    // FakePrompts records any dialog that would have been shown; zero calls means the zoom ran
    // without asking anything.
    QCOMPARE(prompts.calls.size(), 0);
}

// Each row gives the X box values expected after each successive trigger of one zoom entry.
void TestDisplayModes::zoomEntries_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<int>>("visited");
    // The values run about 1.35 times apart, rounded (100 → 135 → 182 → 246), and stop at 6400.
    // The last trigger repeats 6400 because the value is already at the cap.
    QTest::newRow("Zoom avanti") << "Visualizza > Zoom avanti"
                                 << QList<int>{135,  182,  246,  332,  448,  605,  817,  1103,
                                               1489, 2010, 2714, 3664, 4946, 6400, 6400};
    // Going down: 100 → 74 → 55 → 41 → 30, and then 25 twice. 30 / 1.35 would be about 22, so the
    // box holds at its 25 % floor.
    QTest::newRow("Zoom indietro") << "Visualizza > Zoom indietro" << QList<int>{74, 55, 41, 30, 25, 25};
}

void TestDisplayModes::zoomEntries()
{
    QFETCH(QString, path);
    QFETCH(QList<int>, visited);
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    Hex2DView* view = window.activeHex2DView();
    ZoomSpinBox* zoomX = box(window, "zoomXSpinBox");
    for (int expected : visited) {
        trigger(window, path);
        QCOMPARE(zoomX->value(), expected);
        // The box's own change zooms the view.
        QCOMPARE(view->property("userZoomXPercent").toInt(), expected);
        // The 0.25 floor matches the box's 25 % floor. Every listed value is at least 25, so the
        // expected factor is always expected / 100, for example 1103 → 11.03.
        QCOMPARE(view->zoomXFactor(), std::max(0.25, expected / 100.0));
    }
}

// The zoom entries act only when the active sub-window is a document with a 2D view.
void TestDisplayModes::zoomEntriesNeedA2DView()
{
    FakePrompts prompts;
    TestWindow window;
    // No document is open, so "Zoom avanti" leaves the box at its 100 default.
    trigger(window, QStringLiteral("Visualizza > Zoom avanti"));
    QCOMPARE(box(window, "zoomXSpinBox")->value(), 100);

    window.openDocument(countingImage());
    MapWindow* mapWindow = openMapWindow(window, window.activeDocument());
    QVERIFY(mapWindow);
    // With a map window active the entry has no 2D view to act on, so the box stays at 100.
    trigger(window, QStringLiteral("Visualizza > Zoom indietro"));
    QCOMPARE(box(window, "zoomXSpinBox")->value(), 100);
}

void TestDisplayModes::baseActions()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    HexModel* model = window.activeHexViewer()->model();
    // The same cell shows a three-digit decimal "001" and a two-digit hex "01" for the same byte.
    action(window, "decAction")->trigger();
    QVERIFY(model->isDecimalMode());
    QCOMPARE(model->data(model->index(0, 2)).toString(), QStringLiteral("001"));
    action(window, "hexAction")->trigger();
    QVERIFY(!model->isDecimalMode());
    QCOMPARE(model->data(model->index(0, 2)).toString(), QStringLiteral("01"));
    QCOMPARE(prompts.calls.size(), 0);
}

// width is the model's dataWidth index (0, 1, 2 for 8, 16, 32 bit), while elementSize is the 2D
// view's value size in bytes (1, 2, 4). The float action shares index 2 and only sets the float
// flags.
void TestDisplayModes::widthActions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("float32");
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("floatValues");
    QTest::newRow("8 Bit") << "width8Action" << 0 << false << 1 << false;
    QTest::newRow("16 Bit") << "width16Action" << 1 << false << 2 << false;
    QTest::newRow("32 Bit") << "width32Action" << 2 << false << 4 << false;
    QTest::newRow("32 Bit Float") << "float32Action" << 2 << true << 4 << true;
}

void TestDisplayModes::widthActions()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(bool, float32);
    QFETCH(int, elementSize);
    QFETCH(bool, floatValues);
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    HexModel* model = window.activeHexViewer()->model();
    Hex2DView* view = window.activeHex2DView();

    // From float values and from 16-bit values alike.
    for (const char* start : {"float32Action", "width16Action"}) {
        action(window, start)->trigger();
        // findChild is used here instead of the action() helper, with the name taken from the data
        // row.
        window.findChild<QAction*>(name)->trigger();
        QCOMPARE(model->dataWidth(), width);
        QCOMPARE(model->isFloat32(), float32);
        QCOMPARE(view->elementSize(), elementSize);
        QCOMPARE(view->floatValues(), floatValues);
    }
    QCOMPARE(prompts.calls.size(), 0);
}

// The counting document starts at 8 values per row. One "more" gives 9, and eight "less" take it
// down to 9 − 8 = 1.
void TestDisplayModes::columnEntries()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    HexModel* model = window.activeHexViewer()->model();
    Hex2DView* view = window.activeHex2DView();

    // Entries are named by their full menu text, including the tab and the single-key shortcut.
    trigger(window, QStringLiteral("Visualizza > Più colonne\tM"));
    QCOMPARE(model->columnsPerRow(), 9);
    QCOMPARE(view->rowWidth(), 9);
    for (int i = 0; i < 8; ++i)
        trigger(window, QStringLiteral("Visualizza > Meno colonne\tW"));
    QCOMPARE(model->columnsPerRow(), 1);
    QCOMPARE(view->rowWidth(), 1);
    // One value per row is the least.
    trigger(window, QStringLiteral("Visualizza > Meno colonne\tW"));
    QCOMPARE(model->columnsPerRow(), 1);
    QCOMPARE(view->rowWidth(), 1);
}

// Each entry moves the row start by 2: one step right gives 2, and two steps left give 2 − 4 = −2.
// Negative origins are allowed, and the hex table and 2D view are both expected to follow.
void TestDisplayModes::rowOriginEntries()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    HexModel* model = window.activeHexViewer()->model();
    Hex2DView* view = window.activeHex2DView();
    const QString left = QStringLiteral("Visualizza > Marcatura a sinistra\tCtrl+\u2190");
    trigger(window, RowOriginRight);
    QCOMPARE(view->rowOrigin(), 2);
    QCOMPARE(model->rowOrigin(), 2);
    trigger(window, left);
    trigger(window, left);
    QCOMPARE(view->rowOrigin(), -2);
    QCOMPARE(model->rowOrigin(), -2);
}

void TestDisplayModes::rowOriginEntryMovesTheRectangle()
{
    // A rectangle dragged over bytes 2 to 5; the rows then start 2 bytes
    // later, and the rectangle follows its bytes onto the next row.
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    HexViewer* viewer = window.activeHexViewer();
    HexModel* model = viewer->model();
    // The block is set directly on the model, with inclusive byte offsets 2 and 5.
    model->setBlockSelection(0x02, 0x05);
    trigger(window, RowOriginRight);
    QVERIFY(model->isBlockSelection());
    QByteArray expected = model->currentData();
    // Checks the selection byte by byte over the first 16 offsets, one byte at a time, and builds
    // the data expected after "+1" by adding one to each selected byte.
    for (int o = 0; o < 16; ++o) {
        const bool inside = o >= 2 && o <= 5;
        QCOMPARE(model->isSelected(o, 1), inside);
        if (inside)
            expected[o] = char(expected.at(o) + 1);
    }
    // Adds one to each selected byte through the viewer, so the data and selectedBytes can be
    // compared with the expected copy.
    viewer->incrementSelection();
    QCOMPARE(model->currentData(), expected);
    // mid(2, 4) is bytes 2 to 5, the four bytes of the block.
    QCOMPARE(viewer->selectedBytes(), expected.mid(2, 4));
    // The 2D page selects the same bytes.
    QCOMPARE(window.activeHex2DView()->selectionStart(), 2);
    QCOMPARE(window.activeHex2DView()->selectionEnd(), 5);
}

// Trace for 8 bit: rows of 8 start at offsets ≡ 2 mod 8, so the last row starts at 0x7FFFA =
// 0x80000 − 6 and holds six bytes. Column 1 of that row is 0x7FFFB, and 0x7FFF1 is column 7 of row
// 0x7FFEA.
void TestDisplayModes::rectangleToTheShortLastRowFollowsTheLayout_data()
{
    // A 512 KiB image in 8 bit with its rows moved 2 bytes right: the last
    // row 0x7FFFA holds six bytes. A drag from 0x7FFFB up to 0x7FFF1 selects
    // the rows 0x7FFEA to 0x7FFFA and the columns of 0x7FFEB to 0x7FFF1, and
    // ends at the image's last byte; then the entries given, in turn. The
    // values shown selected are given by their starts.
    QTest::addColumn<QStringList>("entries"); // toolbar actions by name, or menu paths
    QTest::addColumn<QList<int>>("selected");
    // Value starts expected after switching to 16 bit; there are three in each of two rows.
    const QList<int> words{0x7FFEA, 0x7FFEC, 0x7FFEE, 0x7FFFA, 0x7FFFC, 0x7FFFE};
    // The last value of the last 32-bit row, 0x7FFFE, lacks two bytes.
    const QList<int> values{0x7FFEA, 0x7FFEE, 0x7FFF2, 0x7FFF6, 0x7FFFA, 0x7FFFE};
    QTest::newRow("16 Bit") << QStringList{QStringLiteral("width16Action")} << words;
    QTest::newRow("32 Bit") << QStringList{QStringLiteral("width32Action")} << values;
    QTest::newRow("32 Bit Float") << QStringList{QStringLiteral("float32Action")} << values;
    QTest::newRow("32 Bit, 16 Bit") << QStringList{QStringLiteral("width32Action"), QStringLiteral("width16Action")}
                                    << words;
    // After 16 bit, float and back to 8 bit, the rectangle covers the first six bytes of rows
    // 0x7FFEA, 0x7FFF2 and 0x7FFFA: 18 single bytes.
    QList<int> bytes;
    for (const int row : {0x7FFEA, 0x7FFF2, 0x7FFFA}) {
        for (int o = row; o < row + 6; ++o)
            bytes.append(o);
    }
    QTest::newRow("16 Bit, 32 Bit Float, 8 Bit")
        << QStringList{QStringLiteral("width16Action"), QStringLiteral("float32Action"), QStringLiteral("width8Action")}
        << bytes;
    // Nine bytes per row from 2 on: the rows 0x7FFE5, 0x7FFEE and 0x7FFF7, whose last column holds the last byte.
    QTest::newRow("Più colonne") << QStringList{QStringLiteral("Visualizza > Più colonne\tM")}
                                 << QList<int>{0x7FFEB, 0x7FFEC, 0x7FFED, 0x7FFF4, 0x7FFF5, 0x7FFF6, 0x7FFFD, 0x7FFFE,
                                               0x7FFFF};
}

void TestDisplayModes::rectangleToTheShortLastRowFollowsTheLayout()
{
    QFETCH(QStringList, entries);
    QFETCH(QList<int>, selected);
    FakePrompts prompts;
    TestWindow window;
    // The drag is done with the mouse on real cells, so the window must be shown on screen first.
    QVERIFY(shownOnScreen(window));
    const int size = 0x80000;
    // The 0x80000-byte image is the 512 KiB one from the data comments; its last byte is 0x7FFFF.
    window.openDocument(countingImage(QStringLiteral("/data/ecu/astra.bin"), size));
    areaOf(window)->currentSubWindow()->showMaximized();
    HexViewer* viewer = window.activeHexViewer();
    HexModel* model = viewer->model();
    // Fixes the byte order before the drag, so the width switches keep one stated order.
    trigger(window, QStringLiteral("Byte Order > Little Endian"));
    // Row origin 2 is what makes the last row short; the next line checks that it took effect
    // before relying on it.
    trigger(window, RowOriginRight);
    QCOMPARE(model->rowOrigin(), 2);
    HexViewerMouse::drag(*viewer, 0x7FFFB, 0x7FFF1);
    // The drag helper reports its own failures through QTest; stop here so the checks below do not
    // run on a selection that was never made.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(model->isBlockSelection());
    // Entries containing " > " are menu paths and the rest are action object names, applied in the
    // listed order.
    for (const QString& entry : entries) {
        if (entry.contains(QStringLiteral(" > ")))
            trigger(window, entry);
        else
            action(window, qPrintable(entry))->trigger();
    }

    QVERIFY(model->isBlockSelection());
    const int valueSize = model->bytesPerValue();
    const int first = selected.first();
    // Last byte of the last selected value, clipped to the image. For 32 bit: 0x7FFFE + 4 =
    // 0x80002, clipped to 0x80000, minus 1 gives 0x7FFFF.
    const int last = std::min(selected.last() + valueSize, size) - 1;
    // Steps over value starts from 64 bytes before the first selected one to the end. Each start
    // must be selected exactly when it is listed, which also catches cells selected outside the
    // expected set; the hex offset names the failing cell.
    for (int cell = first - 64; cell < size; cell += valueSize)
        QVERIFY2(model->isSelected(cell, valueSize) == selected.contains(cell), qPrintable(QString::number(cell, 16)));
    // "+1" adds one to the low byte of each whole value shown selected.
    QByteArray expected = model->currentData();
    for (const int cell : selected) {
        // A value that runs past the end is left unchanged. In 32 bit, 0x7FFFE + 4 > 0x80000, so
        // it is skipped. In 16 bit, 0x7FFFE + 2 = 0x80000 fits, so it is incremented.
        if (cell + valueSize <= size)
            expected[cell] = char(expected.at(cell) + 1);
    }
    trigger(window, QStringLiteral("Modifica > +1"));
    // Comparing the tail first keeps a failure's printed data short before the full-image
    // comparison.
    QCOMPARE(model->currentData().mid(first - 64), expected.mid(first - 64));
    QCOMPARE(model->currentData(), expected);
    // Copy takes the bytes from the first value shown selected to the last.
    trigger(window, QStringLiteral("Modifica > Copy"));
    // Inclusive range first..last, so its length is last − first + 1. The clipboard holds it as
    // hex pairs separated by spaces.
    const QByteArray copied = expected.mid(first, last - first + 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(copied.toHex(' ')));
    // The 2D page selects the same bytes.
    QCOMPARE(window.activeHex2DView()->selectionStart(), first);
    QCOMPARE(window.activeHex2DView()->selectionEnd(), last);
}

void TestDisplayModes::byteOrderEntries()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    HexModel* model = window.activeHexViewer()->model();
    Hex2DView* view = window.activeHex2DView();
    // 16 bit, so cell (0, 1) shows two bytes, and their order shows in the text: big endian
    // "0001", little endian "0100".
    action(window, "width16Action")->trigger();

    trigger(window, QStringLiteral("Byte Order > Big Endian"));
    QVERIFY(model->isByteOrderSet());
    QVERIFY(model->isBigEndian());
    QVERIFY(!view->littleEndian());
    QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("0001"));

    // "Auto" leaves the chosen flag and the 2D view's order alone.
    trigger(window, QStringLiteral("Byte Order > Auto"));
    // "Auto" only clears the "set" flag. isBigEndian and the 2D view keep the last explicit
    // choice, here big endian.
    QVERIFY(!model->isByteOrderSet());
    QVERIFY(model->isBigEndian());
    QVERIFY(!view->littleEndian());

    trigger(window, QStringLiteral("Byte Order > Little Endian"));
    QVERIFY(model->isByteOrderSet());
    QVERIFY(!model->isBigEndian());
    QVERIFY(view->littleEndian());
    QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("0100"));
}

// Opening the map makes it the active sub-window, so the entry finds no hex table and no 2D view.
void TestDisplayModes::byteOrderWithMapWindowActive()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    QVERIFY(openMapWindow(window, record));
    trigger(window, QStringLiteral("Byte Order > Big Endian"));
    // Neither view is found while a map window is active.
    QVERIFY(!record->hexViewer->model()->isByteOrderSet());
    // The 2D view stays in its little-endian default.
    QVERIFY(record->hex2DView->littleEndian());
}

void TestDisplayModes::percentModeEverywhere()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage());
    MapWindow* mapWindow = openMapWindow(window, first);
    QVERIFY(mapWindow);
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")));

    // One trigger reaches every document's table and the map window, whichever sub-window is
    // active, and stores true on qApp.
    action(window, "percentAction")->trigger();
    QVERIFY(first->hexViewer->model()->isPercentMode());
    QVERIFY(second->hexViewer->model()->isPercentMode());
    QVERIFY(mapWindow->percentMode());
    QCOMPARE(qApp->property("ecuPercentMode"), QVariant(true));
    QCOMPARE(first->hexViewer->model()->data(first->hexViewer->model()->index(0, 2)).toString(),
             QStringLiteral("0.0%"));

    // Turning the mode off stores false explicitly; the property does not go back to unset.
    action(window, "percentAction")->trigger();
    QVERIFY(!first->hexViewer->model()->isPercentMode());
    QVERIFY(!second->hexViewer->model()->isPercentMode());
    QVERIFY(!mapWindow->percentMode());
    QCOMPARE(qApp->property("ecuPercentMode"), QVariant(false));
    QCOMPARE(prompts.calls.size(), 0);
}

void TestDisplayModes::percentAndOriginalExcludeEachOther()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    MapWindow* mapWindow = openMapWindow(window, record);
    QVERIFY(mapWindow);
    // Re-activates the first sub-window, the document, because opening the map window had made the
    // map active. "ORG" acts on the active table only.
    areaOf(window)->setActiveSubWindow(areaOf(window)->subWindowList().first());
    HexModel* model = record->hexViewer->model();
    QAction* percent = action(window, "percentAction");
    QAction* original = action(window, "originalAction");

    original->trigger();
    QVERIFY(original->isChecked());
    QVERIFY(model->isShowOriginal());
    QVERIFY(mapWindow->showOriginal());

    // "%" turns the original display off first, then the percent display on.
    percent->trigger();
    QVERIFY(percent->isChecked());
    QVERIFY(!original->isChecked());
    QVERIFY(!model->isShowOriginal());
    QVERIFY(!mapWindow->showOriginal());
    QVERIFY(model->isPercentMode());
    QVERIFY(mapWindow->percentMode());

    // And the reverse.
    original->trigger();
    QVERIFY(!percent->isChecked());
    QVERIFY(!model->isPercentMode());
    QVERIFY(!mapWindow->percentMode());
    // When "ORG" turns percent off, the percent property on qApp is also set back to false.
    QCOMPARE(qApp->property("ecuPercentMode"), QVariant(false));
    QVERIFY(model->isShowOriginal());
    QVERIFY(mapWindow->showOriginal());
}

void TestDisplayModes::originalModeActiveTableOnly()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage());
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")));
    // An edit, so that the original bytes differ from the current ones.
    second->hexViewer->model()->applyEdit(1, QByteArray("\x7F", 1));

    action(window, "originalAction")->trigger();
    QVERIFY(second->hexViewer->model()->isShowOriginal());
    // With "ORG" on, the edited cell is expected to show the unedited "01" instead of the written
    // 7F.
    QCOMPARE(second->hexViewer->model()->data(second->hexViewer->model()->index(0, 2)).toString(),
             QStringLiteral("01"));
    // The first, inactive document is untouched.
    QVERIFY(!first->hexViewer->model()->isShowOriginal());
    // No application property for "ORG".
    QVERIFY(!qApp->property("ecuOriginalMode").isValid());
}

void TestDisplayModes::originalOffClearsEveryTable()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage());
    QMdiSubWindow* firstSub = areaOf(window)->currentSubWindow();
    action(window, "originalAction")->trigger();
    QVERIFY(first->hexViewer->model()->isShowOriginal());

    // Another document is active when "ORG" goes off: the first one does not
    // keep showing its original bytes.
    window.openDocument(countingImage(QStringLiteral("b.bin")));
    action(window, "originalAction")->trigger();
    QVERIFY(!action(window, "originalAction")->isChecked());
    QVERIFY(!first->hexViewer->model()->isShowOriginal());
    areaOf(window)->setActiveSubWindow(firstSub);
    // Activating the first document again does not bring its original display back.
    QVERIFY(!first->hexViewer->model()->isShowOriginal());
}

// "COLOR" reaches each table's delegate and the map window regardless of which sub-window is
// active, like "%". The map window pointer is not checked for null here.
void TestDisplayModes::colorModeEverywhere()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage());
    MapWindow* mapWindow = openMapWindow(window, first);
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")));
    QAction* color = action(window, "colorAction");

    color->trigger();
    QVERIFY(dark(first->hexViewer));
    QVERIFY(dark(second->hexViewer));
    QVERIFY(mapWindow->colorMode());
    QCOMPARE(qApp->property("ecuColorMode"), QVariant(true));
    color->trigger();
    QVERIFY(!dark(first->hexViewer));
    QVERIFY(!dark(second->hexViewer));
    QVERIFY(!mapWindow->colorMode());
    QCOMPARE(qApp->property("ecuColorMode"), QVariant(false));
}

// With no document open, the mode actions still write the qApp properties. Every other display
// action must run without showing a prompt.
void TestDisplayModes::modesWithoutDocumentSetTheProperties()
{
    FakePrompts prompts;
    TestWindow window;
    QVERIFY(!qApp->property("ecuPercentMode").isValid());
    QVERIFY(!qApp->property("ecuColorMode").isValid());
    action(window, "percentAction")->trigger();
    action(window, "colorAction")->trigger();
    QCOMPARE(qApp->property("ecuPercentMode"), QVariant(true));
    QCOMPARE(qApp->property("ecuColorMode"), QVariant(true));
    for (const char* name : {"hexAction", "decAction", "width8Action", "width16Action", "width32Action",
                             "float32Action", "originalAction"})
        action(window, name)->trigger();
    QCOMPARE(prompts.calls.size(), 0);
}

void TestDisplayModes::newDocumentStartsWithModesOff()
{
    FakePrompts prompts;
    TestWindow window;
    // Modes and byte order are chosen before any document exists.
    action(window, "percentAction")->trigger();
    action(window, "colorAction")->trigger();
    trigger(window, QStringLiteral("Byte Order > Big Endian"));
    window.openDocument(countingImage());
    HexViewer* viewer = window.activeHexViewer();
    // A new document starts plain, whatever the toolbar shows.
    QVERIFY(!viewer->model()->isPercentMode());
    QVERIFY(!dark(viewer));
    QVERIFY(!viewer->model()->isByteOrderSet());
    QVERIFY(window.activeHex2DView()->littleEndian());
    // The action stays checked even though the new document did not take the mode.
    QVERIFY(action(window, "percentAction")->isChecked());
}

// Modes turned on first are picked up by a map window opened afterwards. "ORG" was never turned
// on, so the map window does not show originals.
void TestDisplayModes::mapWindowOpenedLaterTakesTheModes()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    action(window, "percentAction")->trigger();
    action(window, "colorAction")->trigger();
    MapWindow* mapWindow = openMapWindow(window, record);
    QVERIFY(mapWindow);
    QVERIFY(mapWindow->percentMode());
    QVERIFY(mapWindow->colorMode());
    QVERIFY(!mapWindow->showOriginal());
}

void TestDisplayModes::hoverPreview_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::newRow("%") << "percentAction";
    QTest::newRow("ORG") << "originalAction";
}

// Runs once for "%" and once for "ORG", with the same checks chosen by the percent flag.
void TestDisplayModes::hoverPreview()
{
    QFETCH(QString, actionName);
    const bool percent = actionName == QLatin1String("percentAction");
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage());
    MapWindow* mapWindow = openMapWindow(window, first);
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")));
    QWidget* button = toolButtonOf(window, qPrintable(actionName));
    QVERIFY(button);

    const auto shown = [percent](HexViewer* viewer) {
        return percent ? viewer->model()->isPercentMode() : viewer->model()->isShowOriginal();
    };
    const auto shownInWindow = [percent, mapWindow] {
        return percent ? mapWindow->percentMode() : mapWindow->showOriginal();
    };

    // Hovering previews the mode on every table and on the map window, including the inactive
    // first document. A click on "ORG" would reach only the active table.
    hover(button, true);
    QVERIFY(shown(first->hexViewer));
    QVERIFY(shown(second->hexViewer));
    QVERIFY(shownInWindow());
    // The preview changes neither the action nor the application properties.
    QVERIFY(!window.findChild<QAction*>(actionName)->isChecked());
    // init() cleared the property, so it must still be unset and not just false.
    QVERIFY(!qApp->property("ecuPercentMode").isValid());

    // Leaving the button turns the preview off everywhere.
    hover(button, false);
    QVERIFY(!shown(first->hexViewer));
    QVERIFY(!shown(second->hexViewer));
    QVERIFY(!shownInWindow());
    QCOMPARE(prompts.calls.size(), 0);
}

void TestDisplayModes::hoverPreviewSkippedWhileAModeIsOn()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage());
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")));

    // The only "ORG" target is the second, active table; the first never shows originals.
    action(window, "originalAction")->trigger(); // the active (second) table shows its original bytes
    // With a mode already on, hovering "%" gives no preview on either table.
    hover(toolButtonOf(window, "percentAction"), true);
    QVERIFY(!first->hexViewer->model()->isPercentMode());
    QVERIFY(!second->hexViewer->model()->isPercentMode());
    // Hovering "ORG" while it is on does not spread it to the first table.
    hover(toolButtonOf(window, "originalAction"), true);
    QVERIFY(!first->hexViewer->model()->isShowOriginal());
    // Leaving the "ORG" button does not turn off the mode that was set by the click.
    hover(toolButtonOf(window, "originalAction"), false);
    QVERIFY(second->hexViewer->model()->isShowOriginal());
}

void TestDisplayModes::clickWhileHoveringKeepsTheMode()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    HexModel* model = window.activeHexViewer()->model();
    QWidget* button = toolButtonOf(window, "percentAction");
    hover(button, true);
    // The click happens between enter and leave; the leave must not undo the mode the click turned
    // on.
    action(window, "percentAction")->trigger();
    hover(button, false);
    QVERIFY(model->isPercentMode());
    QCOMPARE(qApp->property("ecuPercentMode"), QVariant(true));
}

void TestDisplayModes::toolbarFollowsActivatedDocument()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage());
    QMdiSubWindow* firstSub = areaOf(window)->currentSubWindow();
    // These settings belong to the first document only.
    action(window, "decAction")->trigger();
    action(window, "width16Action")->trigger();
    box(window, "zoomXSpinBox")->setValue(400);
    box(window, "zoomYSpinBox")->setValue(150);

    // A new document shows its own start: HEX, 8 bit, 100 %.
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")));
    QMdiSubWindow* secondSub = areaOf(window)->currentSubWindow();
    QVERIFY(action(window, "hexAction")->isChecked());
    QVERIFY(action(window, "width8Action")->isChecked());
    QCOMPARE(box(window, "zoomXSpinBox")->value(), 100);
    QCOMPARE(box(window, "zoomYSpinBox")->value(), 100);
    // The new document resets the toolbar's display, but not the first document's view.
    QCOMPARE(first->hex2DView->zoomXFactor(), 4.0); // not reset by the new document

    // Back to the first: its settings come back without being applied again.
    first->hex2DView->setZoomXFactor(1.5); // e.g. zoomed with the mouse wheel
    areaOf(window)->setActiveSubWindow(firstSub);
    QVERIFY(action(window, "decAction")->isChecked());
    QVERIFY(!action(window, "hexAction")->isChecked());
    QVERIFY(action(window, "width16Action")->isChecked());
    QCOMPARE(box(window, "zoomXSpinBox")->value(), 400);
    QCOMPARE(box(window, "zoomYSpinBox")->value(), 150);
    QCOMPARE(first->hex2DView->zoomXFactor(), 1.5);

    // The toolbar now acts on the first document only.
    action(window, "width32Action")->trigger();
    // 32 bit is width index 2 with 4-byte elements on the first document; the second stays at 0
    // and 1.
    QCOMPARE(first->hexViewer->model()->dataWidth(), 2);
    QCOMPARE(first->hex2DView->elementSize(), 4);
    QCOMPARE(second->hexViewer->model()->dataWidth(), 0);
    QCOMPARE(second->hex2DView->elementSize(), 1);

    areaOf(window)->setActiveSubWindow(secondSub);
    QVERIFY(action(window, "hexAction")->isChecked());
    QVERIFY(action(window, "width8Action")->isChecked());
    QCOMPARE(box(window, "zoomXSpinBox")->value(), 100);
}

void TestDisplayModes::toolbarFloatAndZoomFallback()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage());
    QMdiSubWindow* firstSub = areaOf(window)->currentSubWindow();
    action(window, "float32Action")->trigger();
    // A zero percent and an unset Y property both make the boxes fall back to 100, not keep the
    // 800 and 400 typed for the other document.
    first->hex2DView->setProperty("userZoomXPercent", 0);
    first->hex2DView->setProperty("userZoomYPercent", QVariant());

    window.openDocument(countingImage(QStringLiteral("b.bin")));
    // The second document gets different zooms, so a leftover value would show up on activation.
    box(window, "zoomXSpinBox")->setValue(800);
    box(window, "zoomYSpinBox")->setValue(400);
    areaOf(window)->setActiveSubWindow(firstSub);
    QVERIFY(action(window, "float32Action")->isChecked());
    QCOMPARE(box(window, "zoomXSpinBox")->value(), 100);
    QCOMPARE(box(window, "zoomYSpinBox")->value(), 100);
}

// A map window becoming active leaves the toolbar showing the document's settings.
void TestDisplayModes::mapWindowActivationChangesNothing()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    action(window, "decAction")->trigger();
    action(window, "width16Action")->trigger();
    box(window, "zoomXSpinBox")->setValue(200);
    MapWindow* mapWindow = openMapWindow(window, record);
    QVERIFY(mapWindow);
    QVERIFY(action(window, "decAction")->isChecked());
    QVERIFY(action(window, "width16Action")->isChecked());
    QCOMPARE(box(window, "zoomXSpinBox")->value(), 200);

    // While the map window is active, the zoom box changes only its own value.
    box(window, "zoomXSpinBox")->setValue(400);
    QCOMPARE(record->hex2DView->property("userZoomXPercent").toInt(), 200);
    QCOMPARE(record->hex2DView->zoomXFactor(), 2.0);
}

QTEST_MAIN(TestDisplayModes)
#include "tst_displaymodes.moc"
