/*
 * Qt Test cases for how the main window turns a firmware image into a document: a sub-window with
 * a table page, a 2D page and a 3D label, a branch in the project tree, and a DocumentState record
 * that the tests read directly. Each case builds a TestWindow together with FakePrompts, which
 * records every message box, menu, file dialog and wizard in prompts.calls and answers them from
 * the test. Images come from countingImage, which by default is golf.bin of 4096 bytes. The cases
 * drive a document by emitting its views' signals or triggering menu entries found by path. They
 * then check that the image bytes, the table's model, the 2D view, the map list and the tree items
 * stay in step through edits, undo, map creation, removal, renaming, closing and release.
 */
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "importers/MapPack.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MapItemRoles.h"
#include "mainwindow/Startup.h"
#include "support/FakePrompts.h"
#include "support/MainWindowFixture.h"
#include "support/TestPaths.h"
#include "support/TestProjectsRoot.h"
#include "views/Hex2DView.h"
#include "views/MapWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <climits>

using namespace MainWindowFixture;

namespace {

// Goes through the import wizard's pages and imports with the pre-filled data.
int importThroughWizard(QDialog* wizard)
{
    // The import page is taken to be two pages after the first one, so nextButton is clicked twice
    // before importButton is looked up.
    QPushButton* next = wizard->findChild<QPushButton*>(QStringLiteral("nextButton"));
    next->click();
    next->click();
    wizard->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
    // result() reads the code the dialog was finished with; a QDialog that was never finished
    // keeps its initial result of 0.
    return wizard->result();
}

// Looks the named button up under the active document's widget, so it always follows whichever
// sub-window is current; it returns null when no document widget is active.
QPushButton* pageButton(MainWindow& window, const char* name)
{
    QWidget* widget = window.activeDocumentWidget();
    return widget ? widget->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

// Returns the first QShortcut among all descendants of the document widget whose whole key
// sequence equals keys, or null when none matches.
QShortcut* shortcutOf(QWidget* documentWidget, const QKeySequence& keys)
{
    for (QShortcut* shortcut : documentWidget->findChildren<QShortcut*>()) {
        if (shortcut->key() == keys)
            return shortcut;
    }
    return nullptr;
}

// A sub-window standing in for a map window opened by `view`.
QMdiSubWindow* addMapWindowLike(QMdiArea* area, Hex2DView* view)
{
    auto* mapWindow = new QWidget;
    mapWindow->setAttribute(Qt::WA_DeleteOnClose);
    // The 2D view's address is stored as an integer property, the same form the document widget
    // uses for its image; activeDocumentWithMapWindow shows the main window resolving a document
    // through it.
    mapWindow->setProperty("sourceHex2DViewPtr", qulonglong(quintptr(view)));
    QMdiSubWindow* sub = area->addSubWindow(mapWindow);
    // Both the widget and its sub-window delete themselves on close, so the QPointer checks in the
    // release tests see null once the document closes them.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    // Making it active lets a test ask activeDocument while this window, rather than the document,
    // is current.
    area->setActiveSubWindow(sub);
    return sub;
}

} // namespace

// Each private slot is one Qt Test case, run in declaration order. The two members live for the
// whole run and are shared by every case.
class TestDocuments : public QObject
{
    Q_OBJECT

private:
    // Checked once in initTestCase; every case runs with these settings.
    TestSettings m_settings;
    TestProjectsRoot m_projects; // saves never reach the user's projects

private slots:
    // Qt Test runs this before any other slot, and a failure here skips all the cases.
    void initTestCase();

    void creation();
    void creationPrefillsProjectData();
    void creationWithDuplicateAddresses();
    void twoDocumentsWithTheSameName();
    void emptyImage();
    void navigationBar();

    void oneBufferForTheDocument();
    void editFromHexTableWithUndo();
    void editFrom2DViewWithUndo();
    void editFromMapWindowWithUndo();
    void editOutsideImageDropped();

    void pageSwitching();
    void pendingMapOffsetShownOnText();
    void viewsInStep();
    void valuesPerRow();
    void rowOrigin();
    void axisCursorRequests();
    void creaMappaCommand();

    void addSavedMap();
    void aMapCreatedTwiceAtOneStart_data();
    void aMapCreatedTwiceAtOneStart();
    void removeSavedMap();
    void removeWithDuplicateAddresses();
    void renameSavedMap();
    void updateSavedMap();
    void openMapFromTreeOnlyInOwner();
    void openMapFromTreeWithImportedHugeDimensions();
    void treeContextMenuRemovesMap();
    void hoverInformation();

    void closeUnmodifiedDocument();
    void closeModifiedDocumentRefused();
    void closeEventPrompt_data();
    void closeEventPrompt();

    void releaseKeepsOtherDocuments();
    void releaseClosesMapWindows();
    void deferredOpenAfterRelease();
    void activeDocumentWithMapWindow();
    void destroyedWithDocumentsOpen();

    void openFirmwareFromDisk();
    void dropRealFirmware();
};

void TestDocuments::initTestCase()
{
    QVERIFY(m_settings.isValid());
}

void TestDocuments::creation()
{
    FakePrompts prompts;
    TestWindow window;
    // Without arguments countingImage gives golf.bin, the name that the sub-window title, the
    // status message and the tree root all show below.
    Firmware* firmware = countingImage();
    // Copied before the document exists, so originalData can be compared with the bytes exactly as
    // they were handed over.
    const QByteArray bytes = bytesOf(*firmware);
    const QList<MapDefinition> maps = {mapAt(16, 2, 4, "Coppia"), mapAt(256, 1, 8, "Rail")};
    // The document keeps the very Firmware object passed in: record->firmware compares equal as a
    // pointer, not only by content.
    window.createDocumentFromFirmware(firmware, maps);
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(record->firmware, firmware);
    QCOMPARE(record->originalData, bytes);
    QCOMPARE(record->versionName, QStringLiteral("Originale"));
    QVERIFY(!record->modified);
    QVERIFY(record->projectPath.isEmpty());
    QVERIFY(record->firmwarePath.isEmpty());
    QCOMPARE(record->maps.size(), 2);
    QCOMPARE(record->hexViewer, window.activeHexViewer());
    QCOMPARE(record->hex2DView, window.activeHex2DView());
    QCOMPARE(window.activeFirmware(), firmware);
    // The document widget carries the image's address as an integer property, the same form the
    // map windows use to name their 2D view.
    QCOMPARE(window.activeDocumentWidget()->property("firmwarePtr").toULongLong(), qulonglong(quintptr(firmware)));

    // Sub-window, status bar.
    QMdiSubWindow* sub = areaOf(window)->currentSubWindow();
    QVERIFY(sub);
    QCOMPARE(sub->windowTitle(), QStringLiteral("golf.bin"));
    QVERIFY(sub->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Firmware caricato: golf.bin"));

    // Tree branch: top item, "Mappe", one item per map with its roles.
    QTreeWidget* tree = treeOf(window);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(record->treeRoot, tree->topLevelItem(0));
    QCOMPARE(record->treeRoot->text(0), QStringLiteral("golf.bin"));
    QCOMPARE(record->treeRoot->childCount(), 1);
    QCOMPARE(record->mapsItem, record->treeRoot->child(0));
    QCOMPARE(record->mapsItem->text(0), QStringLiteral("Mappe"));
    QVERIFY(record->treeRoot->isExpanded());
    QVERIFY(record->mapsItem->isExpanded());
    QCOMPARE(childTexts(record->mapsItem), (QStringList{"Coppia", "Rail"}));
    // Map items keep their address under MapOffsetRole; 256 is the offset given to mapAt for Rail.
    QCOMPARE(record->mapsItem->child(1)->data(0, MapOffsetRole).toInt(), 256);
    // The indexes held by the items follow the order of record->maps: 0 for Coppia, 1 for Rail.
    QCOMPARE(childIndexes(record->mapsItem), (QList<int>{0, 1}));
    // Items built from the definitions passed at creation carry no MapRowsRole, unlike an item
    // added later through mapDefinitionCreated, which does.
    QVERIFY(!record->mapsItem->child(0)->data(0, MapRowsRole).isValid());
    QCOMPARE(tree->contextMenuPolicy(), Qt::CustomContextMenu);

    // Both views hold the bytes and the saved-map highlights.
    HexViewer* viewer = record->hexViewer;
    Hex2DView* view = record->hex2DView;
    QCOMPARE(viewer->model()->currentData(), bytes);
    QCOMPARE(view->currentBytes(), bytes);
    QCOMPARE(viewer->model()->savedMaps().size(), 2);
    QCOMPARE(viewer->model()->savedMaps().at(0).zStart, 16);
    // Coppia is 2 rows by 4 columns of two-byte values at 16, so its region ends at 16 + 2 * 4 * 2
    // - 1 = 31.
    QCOMPARE(viewer->model()->savedMaps().at(0).zEnd, 16 + 2 * 4 * 2 - 1);
    QCOMPARE(view->savedMapRegions().size(), 2);
    QCOMPARE(view->savedMapRegions().at(1).zStart, 256);

    // The default display, the page shown, the per-view properties.
    QCOMPARE(stackOf(window)->currentIndex(), 0);
    // Three pages: 0 is the table, 1 the 2D view and 2 a label that takes the place of the 3D
    // page.
    QCOMPARE(stackOf(window)->count(), 3);
    QVERIFY(pageButton(window, "documentTextButton")->isChecked());
    QVERIFY(!viewer->model()->isDecimalMode());
    // A data width of 0 with width8Action checked is the default 8-bit display; the 2D view
    // matches it with an element size of 1.
    QCOMPARE(viewer->model()->dataWidth(), 0);
    QCOMPARE(view->elementSize(), 1);
    QVERIFY(window.findChild<QAction*>(QStringLiteral("hexAction"))->isChecked());
    QVERIFY(window.findChild<QAction*>(QStringLiteral("width8Action"))->isChecked());
    QCOMPARE(view->property("userZoomXPercent").toInt(), 100);
    QCOMPARE(view->property("userZoomYPercent").toInt(), 100);
    QCOMPARE(view->zoomXFactor(), 1.0);
    // The zoom defaults to an X factor of 1 and a Y of 2, while the user percentages both read
    // 100.
    QCOMPARE(view->zoomY(), 2.0);
    QCOMPARE(view->rowWidth(), viewer->model()->columnsPerRow());
    // -1 means no map is waiting to be shown on the next switch to the text page;
    // initial2DSyncDone being false means the first click on 2D will still align the 2D view with
    // the table.
    QCOMPARE(viewer->property("pending2DMapOffset").toInt(), -1);
    QVERIFY(!viewer->property("initial2DSyncDone").toBool());
    auto* placeholder = qobject_cast<QLabel*>(stackOf(window)->widget(2));
    QVERIFY(placeholder);
    QCOMPARE(placeholder->text(), QStringLiteral("Visualizzazione 3D\n\nModulo 3D non ancora implementato."));
    // Creating a document raises no prompt of any kind.
    QCOMPARE(prompts.calls.size(), 0);
}

void TestDocuments::creationPrefillsProjectData()
{
    FakePrompts prompts;
    TestWindow window;
    Firmware* firmware = countingImage(QStringLiteral("C:\\tuning\\golf.stage.BIN"), 256);
    // 62 bytes of text framed by zero bytes, written at offset 100 of the 256-byte image; the
    // fields below are filled from the words in this order.
    const QByteArray text("\x00" "EDC17C46 1037501961P391L30N 0281011728 03G906016AA 5568 ABCD\x00", 62);
    QByteArray bytes = firmware->bytes();
    bytes.replace(100, text.size(), text);
    firmware->setBytes(bytes);
    window.createDocumentFromFirmware(firmware, {});
    const ProjectInfo& info = window.activeDocument()->info;
    QCOMPARE(info.ecu, QStringLiteral("EDC17C46"));
    QCOMPARE(info.software, QStringLiteral("1037501961"));
    QCOMPARE(info.calibration, QStringLiteral("P391L30N"));
    QCOMPARE(info.hardware, QStringLiteral("0281011728"));
    // No word is left over for upgrade, so it stays empty.
    QVERIFY(info.upgrade.isEmpty());
    QCOMPARE(info.ecuNumber, QStringLiteral("03G906016AA 5568"));
    QCOMPARE(info.engineCode, QStringLiteral("ABCD"));
    // fileName keeps both dots, while the extension is only the part after the last one.
    QCOMPARE(info.fileName, QStringLiteral("golf.stage.BIN"));
    QCOMPARE(info.fileExtension, QStringLiteral("BIN")); // as the image gives it, not lower-cased
    QCOMPARE(info.fileSize, qint64(256));
    QVERIFY(info.customer.isEmpty() && info.vehicleBrand.isEmpty() && info.notes.isEmpty());
    QCOMPARE(areaOf(window)->currentSubWindow()->windowTitle(), QStringLiteral("golf.stage.BIN"));
}

void TestDocuments::creationWithDuplicateAddresses()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record =
        window.openDocument(countingImage(), {mapAt(32, 1, 2, "Prima"), mapAt(32, 2, 2, "Seconda")});
    // Both maps keep their tree items and indexes even though they share the address 32.
    QCOMPARE(childIndexes(record->mapsItem), (QList<int>{0, 1}));
    // Each view keeps one highlight for the address: the later map's.
    QCOMPARE(record->hexViewer->model()->savedMaps().size(), 1);
    // Seconda is 2 by 2 two-byte values, so the region kept ends at 32 + 8 - 1 = 39; Prima's would
    // have ended at 35.
    QCOMPARE(record->hexViewer->model()->savedMaps().at(0).zEnd, 32 + 2 * 2 * 2 - 1);
    QCOMPARE(record->hex2DView->savedMapRegions().size(), 1);
    QCOMPARE(record->hex2DView->savedMapRegions().at(0).zEnd, 32 + 2 * 2 * 2 - 1);
}

void TestDocuments::twoDocumentsWithTheSameName()
{
    FakePrompts prompts;
    TestWindow window;
    // The same file name in two folders gives two documents, each with its own sub-window, tree
    // root and 2D view; titles show the file name alone.
    DocumentState* first = window.openDocument(countingImage(QStringLiteral("/a/ecu.bin")), {mapAt(0, 1, 1, "A")});
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("/b/ecu.bin")));
    QVERIFY(first && second && first != second);
    QCOMPARE(areaOf(window)->subWindowList().size(), 2);
    for (QMdiSubWindow* sub : areaOf(window)->subWindowList())
        QCOMPARE(sub->windowTitle(), QStringLiteral("ecu.bin"));
    QTreeWidget* tree = treeOf(window);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0), first->treeRoot);
    QCOMPARE(tree->topLevelItem(1), second->treeRoot);
    QCOMPARE(first->mapsItem->childCount(), 1);
    QCOMPARE(second->mapsItem->childCount(), 0);
    QVERIFY(first->hex2DView != second->hex2DView);

    // Activating the first sub-window makes the first record active again, so the lookup follows
    // the sub-window and not the name.
    areaOf(window)->setActiveSubWindow(areaOf(window)->subWindowList().first());
    QCOMPARE(window.activeDocument(), first);
}

void TestDocuments::emptyImage()
{
    FakePrompts prompts;
    TestWindow window;
    // A Firmware with only a path and no bytes: the document must still be built, with zero table
    // rows and an empty 2D view.
    auto* firmware = new Firmware;
    firmware->setFilePath("empty.bin");
    DocumentState* record = window.openDocument(firmware);
    QVERIFY(record);
    QVERIFY(record->originalData.isEmpty());
    QCOMPARE(record->hexViewer->model()->rowCount(), 0);
    QVERIFY(record->hex2DView->currentBytes().isEmpty());
    // The pages switch without data.
    pageButton(window, "document2DButton")->click();
    pageButton(window, "documentTextButton")->click();
    QCOMPARE(stackOf(window)->currentIndex(), 0);
}

void TestDocuments::navigationBar()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    QWidget* documentWidget = window.activeDocumentWidget();
    QPushButton* text = pageButton(window, "documentTextButton");
    // The Text button's parent is the navigation bar; its direct push buttons come in the order
    // they were created.
    QWidget* bar = text->parentWidget();
    QStringList texts;
    for (QPushButton* button : bar->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        texts.append(button->text());
    QCOMPARE(texts, (QStringList{"Text", "2D", "3D", QStringLiteral("|\u25C0"), QStringLiteral("\u25C0\u25C0"),
                                 QStringLiteral("\u25C0"), QStringLiteral("\u25B6"), QStringLiteral("\u25B6\u25B6"),
                                 QStringLiteral("\u25B6|")}));
    const QList<QPushButton*> buttons = bar->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    // The first three are the checkable page buttons; the six after them move the 2D view.
    for (int i = 0; i < 3; ++i)
        QVERIFY(buttons.at(i)->isCheckable());
    for (int i = 3; i < 9; ++i) {
        QCOMPARE(buttons.at(i)->minimumWidth(), 42);
        QCOMPARE(buttons.at(i)->maximumWidth(), 42);
        // Of the six motion buttons only indexes 4 and 7 repeat while held down.
        QCOMPARE(buttons.at(i)->autoRepeat(), i == 4 || i == 7);
    }
    QCOMPARE(buttons.at(4)->autoRepeatDelay(), 150);
    QCOMPARE(buttons.at(4)->autoRepeatInterval(), 16);
    QCOMPARE(buttons.at(5)->toolTip(), QStringLiteral("Parte precedente"));
    QCOMPARE(buttons.at(6)->toolTip(), QStringLiteral("Parte successiva"));

    // "▶|" moves the 2D view to the end; "|◀" back to the start.
    Hex2DView* view = window.activeHex2DView();
    // A real size and an X zoom of 8 leave part of the 4096 bytes out of sight, so going to the
    // end has room to move the centre.
    view->resize(800, 400);
    view->setZoomXFactor(8.0);
    buttons.at(3)->click();
    const double start = view->viewCenter();
    buttons.at(8)->click();
    QVERIFY(view->viewCenter() > start);
    buttons.at(3)->click();
    // Going back to the start gives exactly the first centre, so "|◀" goes to a fixed position and
    // is not a step.
    QCOMPARE(view->viewCenter(), start);

    // M, W and Ctrl+Left/Right belong to the document widget with a widget-with-children context,
    // so each document's keys act only while focus is inside that document.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_M), QKeySequence(Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Left),
          QKeySequence(Qt::CTRL | Qt::Key_Right)}) {
        QShortcut* shortcut = shortcutOf(documentWidget, keys);
        QVERIFY2(shortcut, qPrintable(keys.toString()));
        QCOMPARE(shortcut->context(), Qt::WidgetWithChildrenShortcut);
    }
}

// The image, the originals and both pages hold one buffer of bytes; an
// edit gives the current bytes a buffer of their own, again one for the
// image and both pages, while the originals keep theirs.
void TestDocuments::oneBufferForTheDocument()
{
    FakePrompts prompts;
    TestWindow window;
    Firmware* firmware = countingImage();
    const QByteArray bytes = firmware->bytes();
    DocumentState* record = window.openDocument(firmware);
    const HexModel* model = record->hexViewer->model();
    const Hex2DView* view = record->hex2DView;
    // Comparing constData pointers tests sharing, not content: equal pointers mean every holder
    // refers to the same implicitly shared QByteArray data.
    const char* buffer = bytes.constData();
    QCOMPARE(record->firmware->bytes().constData(), buffer);
    QCOMPARE(record->originalData.constData(), buffer);
    QCOMPARE(model->currentData().constData(), buffer);
    QCOMPARE(model->originalData().constData(), buffer);
    QCOMPARE(view->currentBytes().constData(), buffer);
    QCOMPARE(view->originalBytes().constData(), buffer);

    record->hexViewer->setSelectionRange(10, 10);
    record->hexViewer->incrementSelection();
    QByteArray edited = bytes;
    edited[10] = char(bytes.at(10) + 1);
    const char* current = model->currentData().constData();
    // The edit detaches the current bytes from the original buffer by copy-on-write; the image and
    // the 2D view then point at that same new buffer.
    QVERIFY(current != buffer);
    QCOMPARE(record->firmware->bytes().constData(), current);
    QCOMPARE(view->currentBytes().constData(), current);
    QCOMPARE(model->currentData(), edited);
    // The originals in the record, the model and the 2D view all stay on the first buffer, which
    // the edit left untouched.
    QCOMPARE(record->originalData.constData(), buffer);
    QCOMPARE(model->originalData().constData(), buffer);
    QCOMPARE(view->originalBytes().constData(), buffer);
    QCOMPARE(record->originalData, bytes);
    QCOMPARE(prompts.calls.size(), 0);
}

void TestDocuments::editFromHexTableWithUndo()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    const QByteArray original = record->originalData;

    // "+1" of the table on the byte at 10: one undo step through the model.
    record->hexViewer->setSelectionRange(10, 10);
    record->hexViewer->incrementSelection();
    QByteArray edited = original;
    edited[10] = char(original.at(10) + 1);
    QCOMPARE(bytesOf(*record->firmware), edited);
    QCOMPARE(record->hex2DView->currentBytes(), edited);
    QVERIFY(record->hex2DView->isModified(10));
    QVERIFY(record->modified);
    QCOMPARE(record->originalData, original);

    // Undo is reached through the Modifica menu action, as a user would reach it, not by calling
    // the model.
    entry(window, QStringLiteral("Modifica > Undo"))->trigger();
    QCOMPARE(bytesOf(*record->firmware), original);
    QCOMPARE(record->hex2DView->currentBytes(), original);
    QVERIFY(record->modified); // undoing every edit still leaves the document modified

    entry(window, QStringLiteral("Modifica > Redo"))->trigger();
    QCOMPARE(bytesOf(*record->firmware), edited);
    // Nothing more to redo: nothing happens, no message.
    entry(window, QStringLiteral("Modifica > Redo"))->trigger();
    // A second redo with an empty redo list leaves the bytes as they were.
    QCOMPARE(bytesOf(*record->firmware), edited);
    QCOMPARE(prompts.calls.size(), 0);
}

void TestDocuments::editFrom2DViewWithUndo()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    const QByteArray original = record->originalData;
    pageButton(window, "document2DButton")->click();
    QCOMPARE(stackOf(window)->currentIndex(), 1);

    // dataEditRequested(offset, bytes) is how the 2D view asks for a change; the document applies
    // it through the table's model, which is why it shows up as one entry on the model's undo
    // list.
    emit record->hex2DView->dataEditRequested(20, QByteArray("\xAA\xBB", 2));
    QByteArray edited = original;
    edited[20] = char(0xAA);
    edited[21] = char(0xBB);
    QCOMPARE(record->hexViewer->model()->currentData(), edited);
    QCOMPARE(bytesOf(*record->firmware), edited);
    QCOMPARE(record->hex2DView->currentBytes(), edited);
    QVERIFY(record->modified);
    QCOMPARE(record->hexViewer->model()->undoList().size(), 1);

    // Undo on the 2D page undoes the edit made there.
    entry(window, QStringLiteral("Modifica > Undo"))->trigger();
    QCOMPARE(bytesOf(*record->firmware), original);
    QCOMPARE(record->hex2DView->currentBytes(), original);
}

void TestDocuments::editFromMapWindowWithUndo()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(), {mapAt(64, 1, 2, "Curva")});
    Hex2DView* view = record->hex2DView;
    const QByteArray original = record->originalData;

    // A map window as its 2D view opens it: its own sub-window, naming the
    // view, its block edits relayed by the view as edit requests.
    auto* mapWindow = new MapWindow(1, 2, {0, 1}, {0}, {0x4140, 0x4342}, {0x4140, 0x4342}, original, 64, -1, -1, -1,
                                    nullptr, QStringLiteral("Curva"), &record->maps.first());
    mapWindow->setAttribute(Qt::WA_DeleteOnClose);
    mapWindow->setProperty("sourceHex2DViewPtr", qulonglong(quintptr(view)));
    // The lambda relays only blocks with a non-negative start and at least one byte, as edit
    // requests of the 2D view.
    connect(mapWindow, &MapWindow::mapBlockChanged, view, [view](int start, const QByteArray& data) {
        if (start >= 0 && !data.isEmpty())
            emit view->dataEditRequested(start, data);
    });
    QMdiSubWindow* sub = areaOf(window)->addSubWindow(mapWindow);
    sub->show();
    areaOf(window)->setActiveSubWindow(sub);
    // The map window names the 2D view by address, and the main window resolves that address to
    // this record.
    QCOMPARE(window.activeDocument(), record);

    emit mapWindow->mapBlockChanged(64, QByteArray("\x01\x02\x03\x04", 4));
    QByteArray edited = original;
    edited.replace(64, 4, QByteArray("\x01\x02\x03\x04", 4));
    QCOMPARE(bytesOf(*record->firmware), edited);
    QCOMPARE(record->hexViewer->model()->currentData(), edited);
    QCOMPARE(view->currentBytes(), edited);
    QVERIFY(record->modified);

    // Undo acts on the document in the current sub-window: with the map
    // window current there is no table to undo in.
    entry(window, QStringLiteral("Modifica > Undo"))->trigger();
    // With the map window current the undo has no table to act on, so the edited bytes remain.
    QCOMPARE(bytesOf(*record->firmware), edited);
    areaOf(window)->setActiveSubWindow(areaOf(window)->subWindowList().first());
    entry(window, QStringLiteral("Modifica > Undo"))->trigger();
    QCOMPARE(bytesOf(*record->firmware), original);
    QCOMPARE(view->currentBytes(), original);
}

void TestDocuments::editOutsideImageDropped()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(QStringLiteral("small.bin"), 16));
    // The image is 16 bytes long: two bytes at 15 would run past the end, and -1 is before the
    // start. Both requests are dropped whole; byte 15 is not written either.
    emit record->hex2DView->dataEditRequested(15, QByteArray("\x01\x02", 2));
    emit record->hex2DView->dataEditRequested(-1, QByteArray("\x01", 1));
    QCOMPARE(bytesOf(*record->firmware), record->originalData);
    // A dropped request leaves the document unmodified and shows no message.
    QVERIFY(!record->modified);
    QCOMPARE(prompts.calls.size(), 0);
}

void TestDocuments::pageSwitching()
{
    FakePrompts prompts;
    TestWindow window;
    // The window is shown and sized so the table has real visible rows whose offsets can be
    // measured.
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // 65536 bytes, so scrolling to the bottom puts the top visible offset well past 32768.
    DocumentState* record = window.openDocument(countingImage(QStringLiteral("big.bin"), 65536));
    HexViewer* viewer = record->hexViewer;
    Hex2DView* view = record->hex2DView;
    areaOf(window)->currentSubWindow()->showMaximized();
    QCoreApplication::processEvents();

    // The first "2D" brings the 2D view to the text page's visible range.
    viewer->table()->scrollToBottom();
    QCoreApplication::processEvents();
    const int top = viewer->topVisibleOffset();
    QVERIFY(top > 32768);
    view->centerOnOffset(0); // a setter: announces nothing
    QVERIFY(view->visibleEnd() < top);
    // The first click on 2D sets initial2DSyncDone and moves the 2D view so that it covers the
    // table's top visible offset.
    pageButton(window, "document2DButton")->click();
    QCOMPARE(stackOf(window)->currentIndex(), 1);
    QVERIFY(pageButton(window, "document2DButton")->isChecked());
    QVERIFY(viewer->property("initial2DSyncDone").toBool());
    QVERIFY(view->visibleStart() <= top && view->visibleEnd() > top);
    // The switch hands focus to the 2D view itself.
    QCOMPARE(QApplication::focusWidget(), view);

    // Later clicks leave the 2D view where it is.
    view->centerOnOffset(0);
    pageButton(window, "documentTextButton")->click();
    QCOMPARE(stackOf(window)->currentIndex(), 0);
    pageButton(window, "document2DButton")->click();
    // After the first alignment, switching to Text and back leaves the 2D view at offset 0 where
    // centerOnOffset put it.
    QCOMPARE(view->visibleStart(), 0);

    // "3D" is checked but shows nothing else.
    pageButton(window, "document3DButton")->click();
    QVERIFY(pageButton(window, "document3DButton")->isChecked());
    QVERIFY(!pageButton(window, "document2DButton")->isChecked());
    // The 3D button is checked and 2D unchecked, but the stack stays on page 1.
    QCOMPARE(stackOf(window)->currentIndex(), 1);

    // "Text" without a pending map centres the selection, keeps it and focuses the table.
    viewer->setSelectionRange(40000, 40003);
    viewer->table()->scrollToTop();
    pageButton(window, "documentTextButton")->click();
    QCOMPARE(stackOf(window)->currentIndex(), 0);
    QCOMPARE(viewer->model()->selectionStart(), 40000);
    QCOMPARE(viewer->model()->selectionEnd(), 40003);
    // Scrolled to the top first, the table comes back to the selection at 40000, past 32768, once
    // Text is clicked.
    QVERIFY(viewer->topVisibleOffset() > 32768);
    QCOMPARE(QApplication::focusWidget(), viewer->table());
}

void TestDocuments::pendingMapOffsetShownOnText()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(), {mapAt(512, 2, 2, "Mappa")});
    HexViewer* viewer = record->hexViewer;
    pageButton(window, "document2DButton")->click();

    // A map made active in the 2D page is highlighted in the table at once
    // and remembered for the next "Text".
    emit record->hex2DView->activeSavedMapChanged(512);
    QCOMPARE(viewer->model()->activeMapOffset(), 512);
    QCOMPARE(viewer->property("pending2DMapOffset").toInt(), 512);
    // Counts viewRangeChanged emitted during the switch to Text; the count must stay at 0.
    QSignalSpy ranges(viewer, &HexViewer::viewRangeChanged);
    pageButton(window, "documentTextButton")->click();
    QCOMPARE(viewer->model()->selectionStart(), 512);
    QCOMPARE(viewer->currentOffset(), 512);
    // The pending offset is used once and then reset to -1.
    QCOMPARE(viewer->property("pending2DMapOffset").toInt(), -1);
    QCOMPARE(ranges.count(), 0); // the jump is made with the viewer's signals blocked

    // The other way: a map made active in the table is framed in 2D.
    emit viewer->activeSavedMapChanged(512);
    QCOMPARE(record->hex2DView->activeSavedMapOffset(), 512);
}

void TestDocuments::viewsInStep()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    HexViewer* viewer = record->hexViewer;
    Hex2DView* view = record->hex2DView;

    // Text selection shown in 2D.
    viewer->setSelectionRange(100, 107);
    // A table selection of 100..107 is copied to the 2D view unchanged.
    QCOMPARE(view->selectionStart(), 100);
    QCOMPARE(view->selectionEnd(), 107);

    // 2D selection shown in the text page.
    emit view->selectionChanged(200, 215);
    QCOMPARE(viewer->model()->selectionStart(), 200);
    QCOMPARE(viewer->model()->selectionEnd(), 215);

    // A new 2D view offset: both pages select the one value there; the viewer
    // reports nothing back.
    QSignalSpy ranges(viewer, &HexViewer::viewRangeChanged);
    emit view->viewOffsetChanged(300);
    QCOMPARE(viewer->model()->selectionStart(), 300);
    QCOMPARE(viewer->model()->selectionEnd(), 300);
    QCOMPARE(view->selectionStart(), 300);
    QCOMPARE(view->selectionEnd(), 300);
    QCOMPARE(ranges.count(), 0);

    // The text page's range reaches the 2D view.
    view->resize(800, 400);
    view->setZoomXFactor(16.0);
    view->goToStart();
    emit viewer->viewRangeChanged(3000, 3200);
    QVERIFY(view->visibleStart() <= 3000 && view->visibleEnd() >= 3200);
}

void TestDocuments::valuesPerRow()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    QWidget* documentWidget = window.activeDocumentWidget();
    HexModel* model = record->hexViewer->model();
    const int start = model->columnsPerRow();

    // Each shortcut logs the new column count on qDebug; ignoreMessage expects that exact line and
    // silences it, and the case fails if it never comes.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("M -> COLONNE = %1").arg(start + 1)));
    // activated is emitted by hand, so no key press or focus is needed.
    emit shortcutOf(documentWidget, QKeySequence(Qt::Key_M))->activated();
    QCOMPARE(model->columnsPerRow(), start + 1);
    QCOMPARE(record->hex2DView->rowWidth(), start + 1);

    // W removes one column at a time: starting from start + 1 it takes start presses to reach 1.
    for (int n = start; n >= 1; --n) {
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("W -> COLONNE = %1").arg(n)));
        emit shortcutOf(documentWidget, QKeySequence(Qt::Key_W))->activated();
    }
    QCOMPARE(model->columnsPerRow(), 1);
    QCOMPARE(record->hex2DView->rowWidth(), 1);
    // One value per row: W does nothing.
    emit shortcutOf(documentWidget, QKeySequence(Qt::Key_W))->activated();
    QCOMPARE(model->columnsPerRow(), 1);
}

void TestDocuments::rowOrigin()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    QWidget* documentWidget = window.activeDocumentWidget();
    HexModel* model = record->hexViewer->model();
    Hex2DView* view = record->hex2DView;

    // The 2D view's shift reaches the text rows through its rowOriginChanged.
    QSignalSpy announced(view, &Hex2DView::rowOriginChanged);
    // Each Ctrl+Left moves the origin by -2 and each Ctrl+Right by +2: two lefts give -4, one
    // right brings it back to -2.
    emit shortcutOf(documentWidget, QKeySequence(Qt::CTRL | Qt::Key_Left))->activated();
    emit shortcutOf(documentWidget, QKeySequence(Qt::CTRL | Qt::Key_Left))->activated();
    QCOMPARE(view->rowOrigin(), -4);
    QCOMPARE(model->rowOrigin(), -4);
    // Each shortcut makes the 2D view announce once, and the model follows through that signal.
    QCOMPARE(announced.count(), 2);
    emit shortcutOf(documentWidget, QKeySequence(Qt::CTRL | Qt::Key_Right))->activated();
    QCOMPARE(view->rowOrigin(), -2);
    QCOMPARE(model->rowOrigin(), -2);

    // The viewer's own request: the model rounds, the 2D view takes the
    // unrounded value, and nothing is announced.
    record->hexViewer->setDataWidth(1);
    announced.clear();
    // A request for 3 at data width 1 leaves the model at 0 and the 2D view at 1, so the two row
    // origins can differ after a viewer request.
    emit record->hexViewer->rowOriginChangeRequested(3);
    QCOMPARE(view->rowOrigin(), 1);
    QCOMPARE(model->rowOrigin(), 0);
    QCOMPARE(announced.count(), 0);
}

void TestDocuments::axisCursorRequests()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    MapDefinition map = mapAt(1024, 2, 2, "Mappa");
    // A MapWindow built on the stack and never placed in the area; it serves only as the target of
    // the axis requests.
    MapWindow mapWindow(2, 2, {0, 1}, {0, 1}, {1, 2, 3, 4}, {1, 2, 3, 4}, record->originalData, 1024, -1, -1, -1,
                        nullptr, map.name, &map);

    // No current cell in the table: nothing.
    emit record->hex2DView->xAxisHexCursorRequested(&mapWindow);
    QCOMPARE(mapWindow.xAxisAddress(), -1);
    // A null target must be ignored without a crash.
    emit record->hex2DView->xAxisHexCursorRequested(nullptr);

    // goToOffset gives the table a current cell, and its offset becomes the map window's X axis
    // address.
    record->hexViewer->goToOffset(600);
    emit record->hex2DView->xAxisHexCursorRequested(&mapWindow);
    QCOMPARE(mapWindow.xAxisAddress(), 600);
    record->hexViewer->goToOffset(700);
    emit record->hex2DView->yAxisHexCursorRequested(&mapWindow);
    QCOMPARE(mapWindow.yAxisAddress(), 700);
    // Setting the Y axis leaves the X axis address as it was.
    QCOMPARE(mapWindow.xAxisAddress(), 600);
}

void TestDocuments::creaMappaCommand()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // The menu text holds a tab and the K shortcut, so the entry is looked up by that whole text.
    QAction* creaMappa = entry(window, QStringLiteral("Visualizza > CREA MAPPA\tK"));
    QVERIFY(creaMappa);

    // Text page: the table's selection becomes the 2D view's.
    record->hexViewer->setSelectionRange(40, 55);
    // The 2D selection is reset first, so the copy from the table can be seen.
    record->hex2DView->setSelection(0, 1);
    creaMappa->trigger();
    QCOMPARE(record->hex2DView->selectionStart(), 40);
    QCOMPARE(record->hex2DView->selectionEnd(), 55);

    // A one-value selection in 8-bit mode does nothing.
    record->hexViewer->setSelectionRange(60, 60);
    record->hex2DView->setSelection(0, 1);
    creaMappa->trigger();
    QCOMPARE(record->hex2DView->selectionStart(), 0);
    QCOMPARE(record->hex2DView->selectionEnd(), 1);

    // The table's own "K" request takes the same road.
    emit record->hexViewer->createMapRequested(80, 95);
    QCOMPARE(record->hex2DView->selectionStart(), 80);
    QCOMPARE(record->hex2DView->selectionEnd(), 95);
    QCOMPARE(prompts.calls.size(), 0);
}

void TestDocuments::addSavedMap()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(), {mapAt(16, 1, 2, "Esistente")});
    QVERIFY(!record->modified);

    MapDefinition created = mapAt(1000, 3, 4, "Mappa 4 x 3");
    // Axis addresses set on the definition reach both the tree item roles and the model's region.
    created.xAxisOffset = 980;
    created.yAxisOffset = 990;
    // The 2D view's mapDefinitionCreated adds the map to the list, gives it a tree item and
    // highlights it in both views.
    emit record->hex2DView->mapDefinitionCreated(created);
    QCOMPARE(record->maps.size(), 2);
    QCOMPARE(record->maps.last().name, QStringLiteral("Mappa 4 x 3"));
    QVERIFY(record->modified); // a new map is not lost silently on close
    QTreeWidgetItem* item = record->mapsItem->child(1);
    QCOMPARE(item->text(0), QStringLiteral("Mappa 4 x 3"));
    QCOMPARE(item->data(0, MapOffsetRole).toInt(), 1000);
    QCOMPARE(item->data(0, MapRowsRole).toInt(), 3);
    QCOMPARE(item->data(0, MapColumnsRole).toInt(), 4);
    QCOMPARE(item->data(0, MapXAxisAddressRole).toInt(), 980);
    QCOMPARE(item->data(0, MapYAxisAddressRole).toInt(), 990);
    QCOMPARE(item->data(0, MapIndexRole).toInt(), 1);
    QVERIFY(record->mapsItem->isExpanded());
    const QList<HexModel::SavedMapRegion> regions = record->hexViewer->model()->savedMaps();
    QCOMPARE(regions.size(), 2);
    QCOMPARE(regions.last().zStart, 1000);
    // 3 rows by 4 columns of two-byte values from 1000 are 24 bytes, so the region ends at 1023.
    QCOMPARE(regions.last().zEnd, 1000 + 3 * 4 * 2 - 1);
    QCOMPARE(regions.last().xStart, 980);

    // A map whose address is listed already changes nothing.
    record->modified = false;
    emit record->hex2DView->mapDefinitionCreated(mapAt(1000, 1, 1, "Doppione"));
    QCOMPARE(record->maps.size(), 2);
    QCOMPARE(record->mapsItem->childCount(), 2);
    // A duplicate address is dropped before anything is marked, so modified stays false.
    QVERIFY(!record->modified);
}

void TestDocuments::aMapCreatedTwiceAtOneStart_data()
{
    // 8 x 16 words at 0x400 are listed, made with K at a row width of 16 or
    // imported; then 4 x 4 words at 0x400 are selected at a row width of 4
    // and K is pressed again.
    QTest::addColumn<bool>("imported");
    QTest::newRow("made with K") << false;
    QTest::newRow("imported") << true;
}

void TestDocuments::aMapCreatedTwiceAtOneStart()
{
    QFETCH(bool, imported);
    TestProjectsRoot root;
    FakePrompts prompts;
    TestWindow window;
    MapDefinition listed = mapAt(0x400, 8, 16, QStringLiteral("Anticipo"));
    DocumentState* record =
        window.openDocument(countingImage(QStringLiteral("/data/ecu/golf.bin"), 0x2000),
                            imported ? QList<MapDefinition>{listed} : QList<MapDefinition>{});
    Hex2DView* view = record->hex2DView;
    // At row width 16, 0x400..0x4FF is 256 bytes, 8 rows of 16 two-byte values: the same map that
    // the imported row lists.
    if (!imported) {
        view->setRowWidth(16);
        view->setSelection(0x400, 0x4FF);
        view->createMapFromSelection();
        // The created map is read back from the list so its name can be compared later.
        listed = record->maps.value(0);
    }
    QCOMPARE(record->maps.size(), 1);
    const int windowsBefore = int(areaOf(window)->subWindowList().size());

    // Prompts from the first creation are cleared, so only the refusal is counted.
    prompts.clear();
    view->setRowWidth(4);
    // At row width 4, 0x400..0x41F is 32 bytes, 4 rows of 4 two-byte values starting where the
    // listed map starts.
    view->setSelection(0x400, 0x41F);
    view->createMapFromSelection();
    // The refusal is one information box; the rest of the case checks that nothing else changed.
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QCOMPARE(prompts.last().title, QStringLiteral("Crea mappa"));
    QCOMPARE(prompts.last().text, QStringLiteral("All'indirizzo 0x00000400 c'è già una mappa.\n\n"
                                                 "Per crearne un'altra in quel punto elimina prima quella esistente."));

    // Every view and the document keep the listed map, and no window opens.
    QCOMPARE(int(areaOf(window)->subWindowList().size()), windowsBefore);
    QCOMPARE(record->maps.size(), 1);
    QCOMPARE(record->maps.first().rows, 8);
    QCOMPARE(record->maps.first().columns, 16);
    QCOMPARE(record->mapsItem->childCount(), 1);
    QCOMPARE(record->mapsItem->child(0)->text(0), listed.name);
    QCOMPARE(view->savedMapRegions().size(), 1);
    QCOMPARE(view->savedMapRegions().first().zEnd, 0x4FF);
    QCOMPARE(record->hexViewer->model()->savedMaps().size(), 1);
    QCOMPARE(record->hexViewer->model()->savedMaps().first().zEnd, 0x4FF);

    // And so does the saved project.
    entry(window, QStringLiteral("File > Salva"))->trigger();
    QCOMPARE(prompts.count(QStringLiteral("message")), 1);
    MapPack pack;
    // The map pack saved for the Originale version holds only the listed 8 by 16 map.
    QVERIFY(readMapPack(record->projectPath + QStringLiteral("/Originale/maps.mpk"), &pack));
    QCOMPARE(pack.maps.size(), 1);
    QCOMPARE(pack.maps.first().mapOffset, 0x400);
    QCOMPARE(pack.maps.first().rows, 8);
    QCOMPARE(pack.maps.first().columns, 16);
}

void TestDocuments::removeSavedMap()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(
        countingImage(), {mapAt(16, 1, 2, "A"), mapAt(64, 1, 2, "B"), mapAt(128, 1, 2, "C"), mapAt(256, 1, 2, "D")});

    // Removing B at 64 leaves A, C and D and renumbers the items 0..2, so each item still indexes
    // its own map in record->maps.
    emit record->hexViewer->deleteMapRequested(64);
    QCOMPARE(record->maps.size(), 3);
    QCOMPARE(childTexts(record->mapsItem), (QStringList{"A", "C", "D"}));
    QCOMPARE(childIndexes(record->mapsItem), (QList<int>{0, 1, 2}));
    QVERIFY(record->modified);
    QCOMPARE(record->hexViewer->model()->savedMaps().size(), 3);
    QCOMPARE(record->hex2DView->savedMapRegions().size(), 3);
    for (const auto& region : record->hex2DView->savedMapRegions())
        QVERIFY(region.zStart != 64);

    // The maps after it still open the right map: a double click on "D"
    // selects D's bytes in the 2D view.
    emit treeOf(window)->itemDoubleClicked(record->mapsItem->child(2), 0);
    // D is 1 row of 2 two-byte values, so its bytes run from 256 to 259.
    QCOMPARE(record->hex2DView->selectionStart(), 256);
    QCOMPARE(record->hex2DView->selectionEnd(), 259);

    // From the 2D page too; an unknown address removes nothing.
    emit record->hex2DView->deleteMapRequested(16);
    QCOMPARE(childTexts(record->mapsItem), (QStringList{"C", "D"}));
    QCOMPARE(childIndexes(record->mapsItem), (QList<int>{0, 1}));
    // No map lies at 4000, so the list keeps its two maps.
    emit record->hex2DView->deleteMapRequested(4000);
    QCOMPARE(record->maps.size(), 2);
}

void TestDocuments::removeWithDuplicateAddresses()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record =
        window.openDocument(countingImage(), {mapAt(32, 1, 2, "Prima"), mapAt(32, 2, 2, "Seconda")});
    // The first map with the address goes, and with it its own item: the item
    // left names the map left.
    emit record->hexViewer->deleteMapRequested(32);
    // Only the first map at the address is removed, even though two share it.
    QCOMPARE(record->maps.size(), 1);
    QCOMPARE(record->maps.first().name, QStringLiteral("Seconda"));
    QCOMPARE(childTexts(record->mapsItem), QStringList{"Seconda"});
    QCOMPARE(childIndexes(record->mapsItem), QList<int>{0});
}

void TestDocuments::renameSavedMap()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(), {mapAt(16, 1, 2, "A"), mapAt(64, 1, 2, "B")});
    // Renaming goes by address: 64 is B, the second map.
    emit record->hex2DView->mapNameChanged(64, QStringLiteral("Boost"), nullptr);
    QCOMPARE(record->maps.at(1).name, QStringLiteral("Boost"));
    QCOMPARE(record->mapsItem->child(1)->text(0), QStringLiteral("Boost"));
    QVERIFY(record->modified);

    // A list entry without an item is renamed, but the document is not changed.
    record->modified = false;
    // The first tree item is deleted, which leaves A in the list without an item.
    delete record->mapsItem->takeChild(0);
    emit record->hex2DView->mapNameChanged(16, QStringLiteral("Senza voce"), nullptr);
    QCOMPARE(record->maps.at(0).name, QStringLiteral("Senza voce"));
    QVERIFY(!record->modified);
    // No map lies at 9999, so nothing is renamed and the document stays unmodified.
    emit record->hex2DView->mapNameChanged(9999, QStringLiteral("Nessuna"), nullptr);
    QVERIFY(!record->modified);
}

void TestDocuments::updateSavedMap()
{
    FakePrompts prompts;
    TestWindow window;
    MapDefinition original = mapAt(16, 2, 2, "A");
    original.compuMethod = QStringLiteral("CM_A");
    original.xElementSize = 2;
    DocumentState* record = window.openDocument(countingImage(), {original});
    MapDefinition changed = mapAt(16, 9, 9, "Nuovo nome");
    changed.factor = 0.5;
    changed.unit = QStringLiteral("bar");
    changed.xAxisOffset = 8;
    changed.xAxis = {10, 20};
    // The data organisation and the axes' names and units, as the map's
    // properties dialog sets them.
    changed.dataType = 2;
    changed.zElementSize = 2;
    changed.littleEndian = false;
    changed.xAxisName = QStringLiteral("Giri");
    changed.xUnit = QStringLiteral("rpm");
    changed.yAxisName = QStringLiteral("Carico");
    changed.yUnit = QStringLiteral("%");
    // What no map window changes.
    changed.headerOffset = 4;
    changed.xElementSize = 1;
    changed.compuMethod = QStringLiteral("CM_B");
    changed.maximum = 9;
    // The map window's change is merged field by field: the fields named above are taken, and the
    // others keep their stored values.
    emit record->hex2DView->mapDefinitionChanged(changed, nullptr);
    const MapDefinition& stored = record->maps.first();
    QCOMPARE(stored.name, QStringLiteral("Nuovo nome"));
    QCOMPARE(stored.factor, 0.5);
    QCOMPARE(stored.unit, QStringLiteral("bar"));
    QCOMPARE(stored.xAxisOffset, 8);
    QCOMPARE(stored.xAxis, (QList<quint16>{10, 20}));
    QCOMPARE(stored.dataType, 2);
    QCOMPARE(stored.zElementSize, 2);
    QCOMPARE(stored.littleEndian, false);
    QCOMPARE(stored.xAxisName, QStringLiteral("Giri"));
    QCOMPARE(stored.xUnit, QStringLiteral("rpm"));
    QCOMPARE(stored.yAxisName, QStringLiteral("Carico"));
    QCOMPARE(stored.yUnit, QStringLiteral("%"));
    // Geometry, header, the axes' element sizes, COMPU_METHOD and limits stay as stored.
    QCOMPARE(stored.rows, 2);
    QCOMPARE(stored.columns, 2);
    // -1 is the header offset that mapAt gave; the 4 in the change is ignored.
    QCOMPARE(stored.headerOffset, -1);
    QCOMPARE(stored.xElementSize, 2);
    QCOMPARE(stored.compuMethod, QStringLiteral("CM_A"));
    // The stored maximum of 0 stays; the 9 in the change is ignored.
    QCOMPARE(stored.maximum, 0.0);
    QVERIFY(record->modified);
    // The tree shows the map's new name; the model takes the new region.
    QCOMPARE(record->mapsItem->child(0)->text(0), QStringLiteral("Nuovo nome"));
    // The model's highlight for the map takes the new X axis offset of 8.
    QCOMPARE(record->hexViewer->model()->savedMaps().first().xStart, 8);

    // An 8-bit organisation chosen in the dialog is kept too.
    changed.dataType = 0;
    changed.zElementSize = 1;
    emit record->hex2DView->mapDefinitionChanged(changed, nullptr);
    QCOMPARE(record->maps.first().dataType, 0);
    QCOMPARE(record->maps.first().zElementSize, 1);
}

void TestDocuments::openMapFromTreeOnlyInOwner()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage(QStringLiteral("a.bin")), {mapAt(100, 2, 3, "A")});
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")), {mapAt(300, 1, 2, "B")});
    second->hex2DView->setSelection(0, 0);

    // Double clicking A selects 100..111 (2 by 3 two-byte values) in the first document only; the
    // second keeps 0..0.
    emit treeOf(window)->itemDoubleClicked(first->mapsItem->child(0), 0);
    QCOMPARE(first->hex2DView->selectionStart(), 100);
    QCOMPARE(first->hex2DView->selectionEnd(), 100 + 2 * 3 * 2 - 1);
    QCOMPARE(second->hex2DView->selectionStart(), 0);
    QCOMPARE(second->hex2DView->selectionEnd(), 0);

    // Items that are no maps open nothing.
    first->hex2DView->setSelection(0, 0);
    emit treeOf(window)->itemDoubleClicked(first->mapsItem, 0);
    emit treeOf(window)->itemDoubleClicked(first->treeRoot, 0);
    QCOMPARE(first->hex2DView->selectionStart(), 0);
}

void TestDocuments::openMapFromTreeWithImportedHugeDimensions()
{
    // Dimensions as an imported file may hold them: the window is refused with
    // its warning, and the map's bytes selected in the 2D view reach to the end
    // of the image (the length is never computed past 64 bits).
    FakePrompts prompts;
    TestWindow window;
    // INT_MAX rows and columns of 3-byte values from 100 give a length far past the image; the
    // selection is cut at 4095, the last byte of the default 4096-byte image.
    MapDefinition map = mapAt(100, INT_MAX, INT_MAX, "Enorme");
    map.zElementSize = 3;
    DocumentState* record = window.openDocument(countingImage(), {map});
    emit treeOf(window)->itemDoubleClicked(record->mapsItem->child(0), 0);
    // The refusal is one message titled "Apri mappa".
    QCOMPARE(prompts.count(QStringLiteral("message")), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Apri mappa"));
    QCOMPARE(record->hex2DView->selectionStart(), 100);
    QCOMPARE(record->hex2DView->selectionEnd(), 4095);
}

void TestDocuments::treeContextMenuRemovesMap()
{
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DocumentState* first =
        window.openDocument(countingImage(QStringLiteral("a.bin")), {mapAt(100, 1, 2, "A"), mapAt(200, 1, 2, "B")});
    window.openDocument(countingImage(QStringLiteral("b.bin")), {mapAt(300, 1, 2, "C")});
    QTreeWidget* tree = treeOf(window);

    // The fake menu answers with this option when it is shown.
    prompts.answerMenu(QStringLiteral("Elimina mappa"));
    const QPoint at = tree->visualItemRect(first->mapsItem->child(0)).center();
    // The point is the centre of A's row, so the request names an item of the first document.
    emit tree->customContextMenuRequested(at);
    // One menu, from the document that owns the item.
    QCOMPARE(prompts.count(QStringLiteral("menu")), 1);
    // The menu offers only "Elimina mappa", and choosing it removes A from the first document.
    QCOMPARE(prompts.last(QStringLiteral("menu")).options, QStringList{"Elimina mappa"});
    QCOMPARE(childTexts(first->mapsItem), QStringList{"B"});
    QCOMPARE(first->maps.size(), 1);

    // A click on "Mappe" shows no menu.
    emit tree->customContextMenuRequested(tree->visualItemRect(first->mapsItem).center());
    QCOMPARE(prompts.count(QStringLiteral("menu")), 1);
}

void TestDocuments::hoverInformation()
{
    FakePrompts prompts;
    TestWindow window;
    // The name and description hold <, > and &, so the check shows that they are escaped as HTML
    // in the rich-text label.
    MapDefinition map = mapAt(0xAB12, 1, 2, "Coppia <max>");
    map.description = QStringLiteral("Limite & soglia");
    map.unit = QStringLiteral("Nm");
    map.compuMethod = QStringLiteral("CM_TORQUE");
    DocumentState* first = window.openDocument(countingImage(QStringLiteral("a.bin"), 65536), {map});
    QLabel* label = hoverLabel();
    QVERIFY(label);
    QTreeWidget* tree = treeOf(window);

    emit tree->itemEntered(first->mapsItem, 0);
    emit tree->itemEntered(first->treeRoot, 0);
    // Entering the Mappe item or the root leaves the label hidden.
    QVERIFY(label->isHidden());

    emit tree->itemEntered(first->mapsItem->child(0), 0);
    QVERIFY(label->isVisible());
    // The address prints as 0x with 8 lower-case hex digits: 0xAB12 gives 0x0000ab12.
    QCOMPARE(label->text(), QStringLiteral("<b>Indirizzo Z:</b> 0x0000ab12<br><b>Nome:</b> Coppia &lt;max&gt;<br>"
                                           "<b>Descrizione:</b> Limite &amp; soglia<br><b>Unità:</b> Nm<br>"
                                           "<b>COMPU_METHOD:</b> CM_TORQUE"));
    label->hide();

    // A map of a document that is not the active one shows nothing.
    window.openDocument(countingImage(QStringLiteral("b.bin")));
    emit tree->itemEntered(first->mapsItem->child(0), 0);
    QVERIFY(label->isHidden());
}

void TestDocuments::closeUnmodifiedDocument()
{
    FakePrompts prompts;
    TestWindow window;
    const QList<MapDefinition> maps = {mapAt(16, 1, 2, "A")};
    window.openDocument(countingImage(), maps);
    QPointer<QMdiSubWindow> sub = areaOf(window)->currentSubWindow();
    QVERIFY(sub->close());
    // QTRY_VERIFY keeps processing events until the sub-window's deferred delete has run.
    QTRY_VERIFY(sub.isNull());
    // The record held a shared copy of this list; once the record is freed, the test's list is its
    // only owner again.
    QVERIFY(maps.isDetached()); // the record is gone
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(treeOf(window)->topLevelItemCount(), 0);
    QVERIFY(!window.activeDocument());
}

void TestDocuments::closeModifiedDocumentRefused()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    emit record->hex2DView->dataEditRequested(0, QByteArray("\x7F", 1));
    QVERIFY(record->modified);
    QPointer<QMdiSubWindow> sub = areaOf(window)->currentSubWindow();

    // The save asks for the name of the modified version; without one it
    // does not save, and the document stays.
    QVERIFY(!sub->close());
    // Runs pending deferred deletes now, so a sub-window scheduled for deletion would already read
    // as null here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!sub.isNull());
    QCOMPARE(prompts.calls.size(), 1);
    // The one prompt is a text box asking for the version name; with no answer the save and the
    // close are refused.
    QCOMPARE(prompts.last().kind, QStringLiteral("text"));
    QCOMPARE(prompts.last().title, QStringLiteral("Salva versione"));
    QCOMPARE(window.activeDocument(), record);
    QVERIFY(record->modified);
    QCOMPARE(treeOf(window)->topLevelItemCount(), 1);
}

void TestDocuments::closeEventPrompt_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("answer"); // -1: the box is dismissed
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("nothing modified") << false << -1 << true << QStringList();
    // The modified document's bytes are its original ones: it is saved as "Originale" without a question.
    QTest::newRow("Salva tutto") << true << 0 << true << QStringList{"Torvane"};
    QTest::newRow("Esci senza salvare") << true << 1 << true << QStringList{"Torvane"};
    QTest::newRow("Annulla") << true << 2 << false << QStringList{"Torvane"};
    QTest::newRow("dismissed") << true << -1 << false << QStringList{"Torvane"};
}

void TestDocuments::closeEventPrompt()
{
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(QStringList, titles);
    FakePrompts prompts;
    TestWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.openDocument(countingImage(QStringLiteral("a.bin")));
    window.openDocument(countingImage(QStringLiteral("b.bin")));
    // Only the document opened last, b.bin, is marked or cleared.
    window.activeDocument()->modified = modified;
    // answerChoice picks a button by its index in the options: 0 Salva tutto, 1 Esci senza
    // salvare, 2 Annulla.
    if (answer >= 0)
        prompts.answerChoice(answer);

    // close() returns whether the window accepted the close, and the window stays visible when it
    // refused.
    QCOMPARE(window.close(), closes);
    QCOMPARE(window.isVisible(), !closes);
    QStringList shown;
    for (const PromptCall& call : prompts.calls)
        shown.append(call.title);
    QCOMPARE(shown, titles);
    if (titles.isEmpty())
        return;
    const PromptCall question = prompts.calls.first();
    QCOMPARE(question.kind, QStringLiteral("choice"));
    QCOMPARE(question.text, QStringLiteral("Ci sono progetti con modifiche non salvate."));
    QCOMPARE(question.options, (QStringList{"Salva tutto", "Esci senza salvare", "Annulla"}));
    QCOMPARE(question.roles, (QList<QMessageBox::ButtonRole>{QMessageBox::AcceptRole, QMessageBox::DestructiveRole,
                                                             QMessageBox::RejectRole}));
    // With three prompts the last one is the message that a project could not be saved.
    if (titles.size() == 3)
        QCOMPARE(prompts.calls.last().text, QStringLiteral("Non è stato possibile salvare uno dei progetti."));
    // Closing the main window closes no document.
    QCOMPARE(areaOf(window)->subWindowList().size(), 2);
}

void TestDocuments::releaseKeepsOtherDocuments()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage(QStringLiteral("a.bin")), {mapAt(16, 1, 2, "A1"), mapAt(32, 1, 2, "A2")});
    QPointer<QMdiSubWindow> firstSub = areaOf(window)->currentSubWindow();
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")), {mapAt(48, 1, 2, "B1")});
    QTreeWidgetItem* secondRoot = second->treeRoot;

    // Closing the first sub-window releases only that document; its tree branch goes and the
    // second one moves to index 0.
    QVERIFY(firstSub->close());
    QTRY_VERIFY(firstSub.isNull());
    QTreeWidget* tree = treeOf(window);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0), secondRoot);
    QCOMPARE(secondRoot->text(0), QStringLiteral("b.bin"));
    QCOMPARE(childTexts(second->mapsItem), QStringList{"B1"});
    QCOMPARE(window.activeDocument(), second);

    // The released document's handlers are gone: a double click on the other
    // document's item reaches only its owner.
    second->hex2DView->setSelection(0, 0);
    emit tree->itemDoubleClicked(second->mapsItem->child(0), 0);
    // Only the remaining document handles the double click, so B1's address 48 becomes its
    // selection.
    QCOMPARE(second->hex2DView->selectionStart(), 48);
}

void TestDocuments::releaseClosesMapWindows()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage(QStringLiteral("a.bin")));
    QMdiSubWindow* firstSub = areaOf(window)->currentSubWindow();
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")));

    // Each map window names a different document's 2D view by address.
    QPointer<QMdiSubWindow> firstMap = addMapWindowLike(areaOf(window), first->hex2DView);
    QPointer<QMdiSubWindow> secondMap = addMapWindowLike(areaOf(window), second->hex2DView);
    QPointer<QMdiSubWindow> document = firstSub;
    QVERIFY(document->close());
    QTRY_VERIFY(document.isNull());
    // Closing the first document also closes the map window tied to its 2D view, and only that
    // one.
    QTRY_VERIFY(firstMap.isNull());
    QVERIFY(!secondMap.isNull());
    QVERIFY(!secondMap->isHidden());
    areaOf(window)->setActiveSubWindow(secondMap);
    // The surviving map window still resolves to the second document.
    QCOMPARE(window.activeDocument(), second);
}

void TestDocuments::deferredOpenAfterRelease()
{
    // A map asked for from the text page opens on the next turn of the event
    // loop; a document closed before then is not reached any more.
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage(), {mapAt(16, 1, 2, "A")});
    QPointer<QMdiSubWindow> sub = areaOf(window)->currentSubWindow();
    emit record->hexViewer->openSavedMapRequested(16);
    emit record->hexViewer->openSavedMapRequested(999); // no such map: nothing is scheduled
    // The sub-window is deleted directly, before the event loop turns, so the document is released
    // while the open is still queued.
    delete sub.data();
    // The queued open runs now; it must find no document and raise no prompt.
    QCoreApplication::processEvents();
    QVERIFY(!window.activeDocument());
    QCOMPARE(prompts.calls.size(), 0);
}

void TestDocuments::activeDocumentWithMapWindow()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage(QStringLiteral("a.bin")));
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")));
    QVERIFY(first != second);

    QMdiSubWindow* map = addMapWindowLike(areaOf(window), first->hex2DView);
    // With a map window current, the active widget is the map window itself, so the table, 2D view
    // and image getters return null while activeDocument still resolves through the property.
    QCOMPARE(window.activeDocumentWidget(), map->widget());
    QCOMPARE(window.activeDocument(), first);
    QVERIFY(!window.activeHexViewer());
    QVERIFY(!window.activeHex2DView());
    QVERIFY(!window.activeFirmware());

    // Any other object's address names no document.
    map->widget()->setProperty("sourceHex2DViewPtr", qulonglong(quintptr(first->hexViewer)));
    QVERIFY(!window.activeDocument());
}

void TestDocuments::destroyedWithDocumentsOpen()
{
    // Every record, tree branch and image is released once, before the
    // table and the tree go; nothing reaches a freed record afterwards
    // (checked under AddressSanitizer).
    FakePrompts prompts;
    auto* window = new TestWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The records share these lists until they are released.
    const QList<MapDefinition> firstMaps = {mapAt(16, 1, 2, "A")};
    const QList<MapDefinition> secondMaps = {mapAt(16, 1, 2, "B")};
    window->createDocumentFromFirmware(countingImage(QStringLiteral("a.bin")), firstMaps);
    DocumentState* first = window->activeDocument();
    window->createDocumentFromFirmware(countingImage(QStringLiteral("b.bin")), secondMaps);
    // The second document is marked modified, yet deleting the window raises no prompt.
    window->activeDocument()->modified = true;
    // Not detached: each record still shares its list with the test.
    QVERIFY(!firstMaps.isDetached() && !secondMaps.isDetached());
    QPointer<QMdiSubWindow> map = addMapWindowLike(areaOf(*window), first->hex2DView);
    QPointer<Hex2DView> view = first->hex2DView;
    // Deleting the window frees both records, which makes the lists detached and removes the map
    // window and the 2D view.
    delete window;
    QVERIFY(firstMaps.isDetached());
    QVERIFY(secondMaps.isDetached());
    QVERIFY(map.isNull());
    QVERIFY(view.isNull());
    QCOMPARE(prompts.calls.size(), 0);
}

void TestDocuments::openFirmwareFromDisk()
{
    FakePrompts prompts;
    TestWindow window;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A non-ASCII file name checks that the path survives opening, reading and display.
    const QString path = folder.filePath(QStringLiteral("città.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 22 bytes holding an ECU word and a hardware number, which the project info must pick up.
    const QByteArray bytes("\x00" "ME7.5 0261208771 \x00\x01\x02\x03", 22);
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    // The fake file dialog returns this path, and importThroughWizard drives the import wizard.
    prompts.answerOpenFile(path);
    prompts.answerDialog(importThroughWizard);
    entry(window, QStringLiteral("File > Apri Firmware..."))->trigger();
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    QCOMPARE(record->firmwarePath, path);
    QCOMPARE(bytesOf(*record->firmware), bytes);
    QCOMPARE(record->info.ecu, QStringLiteral("ME7.5"));
    QCOMPARE(record->info.hardware, QStringLiteral("0261208771"));
    QCOMPARE(record->info.fileName, QStringLiteral("città.bin"));
    QCOMPARE(areaOf(window)->currentSubWindow()->windowTitle(), QStringLiteral("città.bin"));
    // Two prompts: the file dialog and the import wizard.
    QCOMPARE(prompts.calls.size(), 2); // the file dialog and the import wizard
    QVERIFY(!record->modified);
}

void TestDocuments::dropRealFirmware()
{
    // The case is skipped unless this real-data file exists.
    REALDATA_OR_SKIP(path, "opel_z22se_ori_mod/OpelAstraG_Z22SE_GMPT-E15_Stock.bin");
    FakePrompts prompts;
    prompts.answerDialog(importThroughWizard);
    TestWindow window;
    // drop delivers the file to the window as a drag and drop, which goes through the same import
    // wizard.
    QVERIFY(drop(window, path));
    DocumentState* record = window.activeDocument();
    QVERIFY(record);
    // 524288 bytes, that is 512 KiB, reach the image, the table's model and the 2D view alike.
    QCOMPARE(record->firmware->size(), size_t(524288));
    QCOMPARE(record->firmwarePath, path);
    QCOMPARE(record->hexViewer->model()->currentData().size(), 524288);
    QCOMPARE(record->hex2DView->currentBytes().size(), 524288);
    QCOMPARE(areaOf(window)->currentSubWindow()->windowTitle(), QStringLiteral("OpelAstraG_Z22SE_GMPT-E15_Stock.bin"));
    QCOMPARE(prompts.calls.size(), 1); // the import wizard
}

// QTEST_MAIN builds the QApplication and runs every slot of TestDocuments; the moc include
// supplies the meta-object that Q_OBJECT needs for a class declared in this .cpp.
QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
