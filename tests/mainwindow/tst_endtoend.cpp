// The editor end to end: several documents with map windows from each, edits
// from every view reaching only their own image, undo across views, maps at
// the very end of the image, tiny and odd-sized images in every display, and
// the main window going with map windows open.
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "support/FakePrompts.h"
#include "support/MainWindowFixture.h"
#include "views/Hex2DView.h"
#include "views/MapWindow.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QtTest>

using namespace MainWindowFixture;

namespace {

// `size` bytes (byte i = i x 7 + 3, mod 256) named by `path`.
Firmware* image(int size, const char* path)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(quint8(i * 7 + 3));
    return imageOf(bytes, QString::fromLatin1(path));
}

// The three copies of a document's bytes agree.
void verifyInStep(const DocumentState* record)
{
    const QByteArray model = record->hexViewer->model()->currentData();
    QCOMPARE(bytesOf(*record->firmware), model);
    QCOMPARE(record->hex2DView->currentBytes(), model);
}

// Crea mappa on bytes [start, start + 2 x rows x columns) of the 2D view.
MapWindow* creaMappa(MainWindow& window, DocumentState* record, int start, int rows, int columns)
{
    record->hex2DView->setRowWidth(columns);
    record->hex2DView->setSelection(start, start + 2 * rows * columns - 1);
    record->hex2DView->createMapFromSelection();
    const QList<MapWindow*> windows = mapWindowsOf(window, record);
    return windows.isEmpty() ? nullptr : windows.last();
}

void editWithReturn(MapWindow* mapWindow, FakePrompts& prompts, int row, int column, double value)
{
    prompts.answerDouble(value);
    mapWindow->table()->setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
    QTest::keyClick(mapWindow->table(), Qt::Key_Return);
}

void editAllCells(MapWindow* mapWindow, FakePrompts& prompts, const QString& entry)
{
    mapWindow->table()->selectAll();
    prompts.answerMenu(entry);
    mapWindow->showTableContextMenu(QPoint(1, 1));
}

quint16 wordAt(const QByteArray& bytes, int offset)
{
    return quint16(quint8(bytes.at(offset)) | quint8(bytes.at(offset + 1)) << 8);
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void severalDocumentsWithMapWindows();
    void mapAtTheVeryEnd_data();
    void mapAtTheVeryEnd();
    void tinyAndOddImagesInEveryDisplay_data();
    void tinyAndOddImagesInEveryDisplay();
    void mainWindowGoesWithMapWindowsOpen();
};

void TestEndToEnd::severalDocumentsWithMapWindows()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(image(256, "/ecu/uno.bin"));
    DocumentState* second = window.openDocument(image(256, "/ecu/due.bin"));
    const QByteArray original = bytesOf(*first->firmware);

    MapWindow* firstMap = creaMappa(window, first, 0x10, 2, 2);
    MapWindow* secondMap = creaMappa(window, second, 0x20, 2, 2);
    QVERIFY(firstMap && secondMap);
    QPointer<MapWindow> firstAlive(firstMap);

    // Each window writes into its own document only.
    editWithReturn(firstMap, prompts, 0, 1, 1000);
    prompts.answerInt(0);
    editAllCells(secondMap, prompts, QStringLiteral("Modifica assoluta..."));
    QCOMPARE(wordAt(bytesOf(*first->firmware), 0x12), quint16(1000));
    QCOMPARE(bytesOf(*second->firmware).mid(0x20, 8), QByteArray(8, '\0'));
    QCOMPARE(bytesOf(*first->firmware).mid(0x20, 8), original.mid(0x20, 8));
    QCOMPARE(bytesOf(*second->firmware).mid(0x10, 4), original.mid(0x10, 4));
    verifyInStep(first);
    verifyInStep(second);

    // A typed edit in the first document's table and a word edit in its graph,
    // then undo of all three from the document: the image is back exactly.
    first->hexViewer->model()->setData(first->hexViewer->model()->indexForOffset(0x40), QStringLiteral("AB"));
    first->hex2DView->setSelection(0x50, 0x53);
    first->hex2DView->incrementSelection();
    verifyInStep(first);
    QCOMPARE(first->hexViewer->model()->undoList().size(), 3);
    while (first->hexViewer->model()->undo()) {
    }
    QCOMPARE(bytesOf(*first->firmware), original);
    verifyInStep(first);
    while (first->hexViewer->model()->redo()) {
    }
    QCOMPARE(wordAt(bytesOf(*first->firmware), 0x12), quint16(1000));

    // Closing the first document (its work saved) closes its window only; the
    // second window keeps editing its own document.
    first->modified = false;
    QPointer<QMdiSubWindow> firstSub = subWindowOf(window, first);
    QVERIFY(firstSub);
    QVERIFY(firstSub->close());
    QTRY_VERIFY(firstSub.isNull());
    QTRY_VERIFY(firstAlive.isNull());
    QCOMPARE(mapWindowsOf(window, second).size(), 1);
    editWithReturn(secondMap, prompts, 1, 1, 77);
    QCOMPARE(wordAt(bytesOf(*second->firmware), 0x26), quint16(77));
    verifyInStep(second);
}

void TestEndToEnd::mapAtTheVeryEnd_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("even image") << 100 << false;
    QTest::newRow("odd image") << 101 << false;
    QTest::newRow("odd image, high byte first") << 101 << true;
}

void TestEndToEnd::mapAtTheVeryEnd()
{
    QFETCH(int, size);
    QFETCH(bool, bigEndian);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(image(size, "/ecu/fine.bin"));
    const QByteArray original = bytesOf(*record->firmware);
    record->hex2DView->setLittleEndian(!bigEndian);

    // The last whole words of the image: 2 rows of 2.
    const int start = (size - 8) & ~1;
    MapWindow* mapWindow = creaMappa(window, record, start, 2, 2);
    QVERIFY(mapWindow);
    QCOMPARE(record->maps.size(), 1);

    editWithReturn(mapWindow, prompts, 1, 1, 0x1234);
    prompts.answerDouble(50);
    editAllCells(mapWindow, prompts, QStringLiteral("Modifica in percentuale..."));
    verifyInStep(record);
    const QByteArray edited = bytesOf(*record->firmware);
    QCOMPARE(edited.left(start), original.left(start));
    QCOMPARE(edited.mid(start + 8), original.mid(start + 8)); // the odd last byte is untouched
    const QByteArray last = edited.mid(start + 6, 2);
    const quint16 lastWord = bigEndian ? quint16(quint8(last.at(0)) << 8 | quint8(last.at(1)))
                                       : quint16(quint8(last.at(0)) | quint8(last.at(1)) << 8);
    QCOMPARE(lastWord, quint16(0x1B4E)); // 0x1234 + 50 %

    // "Valore originale" puts every cell back; the history undoes to the original.
    editAllCells(mapWindow, prompts, QStringLiteral("Valore originale"));
    QCOMPARE(bytesOf(*record->firmware), original);
    while (record->hexViewer->model()->undo()) {
    }
    QCOMPARE(bytesOf(*record->firmware), original);
    verifyInStep(record);
}

void TestEndToEnd::tinyAndOddImagesInEveryDisplay_data()
{
    QTest::addColumn<int>("size");
    for (int size : {0, 1, 2, 3, 5, 4097})
        QTest::addRow("%d bytes", size) << size;
}

void TestEndToEnd::tinyAndOddImagesInEveryDisplay()
{
    // Every view and edit on images too small for a value, or ending in part
    // of one: nothing reads or writes outside the image (AddressSanitizer),
    // the three copies of the bytes stay equal and undo restores them exactly.
    QFETCH(int, size);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(image(size, "/ecu/piccolo.bin"));
    QVERIFY(record);
    const QByteArray original = bytesOf(*record->firmware);
    Hex2DView* view = record->hex2DView;
    HexViewer* viewer = record->hexViewer;
    QImage canvas(900, 500, QImage::Format_ARGB32);
    view->resize(canvas.size());
    viewer->resize(canvas.size());

    for (int elementSize : {1, 2, 4}) {
        for (bool littleEndian : {true, false}) {
            view->setElementSize(elementSize);
            view->setLittleEndian(littleEndian);
            view->setFloatValues(elementSize == 4 && !littleEndian);
            view->render(&canvas);
            view->setSelection(0, size);
            view->incrementSelection();
            view->goToEnd();
            view->render(&canvas);
            view->restoreOriginalSelection();
            view->decrementSelection();
            view->render(&canvas);
        }
    }
    for (int width : {0, 1, 2}) {
        viewer->setDataWidth(width);
        viewer->setFloatMode(width == 2);
        viewer->setDecimalMode(width == 2);
        viewer->model()->setByteOrderSet(1);
        viewer->model()->setBigEndian(width == 1 ? 0 : 1);
        viewer->render(&canvas);
        for (int start : {size - 1, size - 3, 0}) {
            viewer->model()->setSelection(start, size + 2);
            viewer->incrementSelection();
            prompts.answerInt(7);
            viewer->modifyAbsolute();
            prompts.answerDouble(1000);
            viewer->modifyPercent();
            viewer->restoreOriginalValues();
            viewer->render(&canvas);
        }
        viewer->model()->setPercentMode(true);
        viewer->render(&canvas);
        viewer->model()->setPercentMode(false);
    }
    verifyInStep(record);
    while (viewer->model()->undo()) {
    }
    QCOMPARE(bytesOf(*record->firmware), original);
    verifyInStep(record);
}

void TestEndToEnd::mainWindowGoesWithMapWindowsOpen()
{
    // Map windows of two documents, one in the middle of its properties
    // dialog's previews: the main window goes with everything open and
    // nothing reaches a freed document afterwards (AddressSanitizer).
    FakePrompts prompts;
    auto* window = new TestWindow;
    window->createDocumentFromFirmware(image(512, "/ecu/uno.bin"), {});
    DocumentState* first = window->activeDocument();
    window->createDocumentFromFirmware(image(512, "/ecu/due.bin"), {});
    DocumentState* second = window->activeDocument();
    QPointer<MapWindow> firstMap = creaMappa(*window, first, 0x40, 2, 3);
    QPointer<MapWindow> secondMap = creaMappa(*window, second, 0x80, 3, 2);
    QVERIFY(firstMap && secondMap);
    editWithReturn(firstMap, prompts, 0, 0, 5);
    QPointer<Hex2DView> view = first->hex2DView;
    delete window;
    QVERIFY(firstMap.isNull());
    QVERIFY(secondMap.isNull());
    QVERIFY(view.isNull());
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
