/*
 * Drives HexViewer through its table with made-up mouse clicks, drags, keys and context-menu
 * events. Each test checks the resulting HexModel state, the signals the viewer emits and the
 * pixels its delegate paints. Every test builds its own viewer on test bytes: makeViewer shows it
 * at a fixed 760 by 420 size so that visualRect, indexAt and grab work on a real layout.
 * FakePrompts answers the boxes and menus the viewer opens with queued replies, and records each
 * call's kind, title, text, initial value, options and parent. Where the main window's handling of
 * rowOriginChangeRequested matters, a test connects it to setRowOrigin itself.
 */
#include "firmware/HexModel.h"
#include "hextable/HexDelegate.h"
#include "hextable/HexViewer.h"
#include "support/FakePrompts.h"
#include "support/HexViewerMouse.h"
#include "support/TestBytes.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// A saved map given only by its first and last offset. Both ends count as inside it: body(0x20,
// 0x2F) holds 0x24 for a double-click.
HexModel::SavedMapRegion body(int start, int end)
{
    HexModel::SavedMapRegion r;
    r.zStart = start;
    r.zEnd = end;
    return r;
}

// loadData runs before show, so the first layout already holds the bytes, and the table has a
// viewport to measure.
std::unique_ptr<HexViewer> makeViewer(const QByteArray& bytes)
{
    auto viewer = std::make_unique<HexViewer>();
    viewer->resize(760, 420);
    viewer->loadData(bytes);
    viewer->show();
    return viewer;
}

// Viewport coordinates, which is what click, sendMouse and rightClick deliver to the viewport.
QPoint centerOf(const HexViewer& v, const QModelIndex& index)
{
    return v.table()->visualRect(index).center();
}

// Sent to the viewport, where an item view receives its mouse events, at the centre of the cell
// for index.
void click(HexViewer& v, const QModelIndex& index, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(v.table()->viewport(), button, Qt::NoModifier, centerOf(v, index));
}

// One raw event, so a drag can be split into press, move and release with checks in between.
// button is the one that changed, and buttons those held after it: a move during a drag passes
// NoButton with LeftButton held.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Runs the queued commit of an inline editor and deletes closed editors.
void settleEditors()
{
    // Lets the editor's queued commit run. Deferred deletions are not delivered by processEvents
    // alone, hence the explicit sendPostedEvents. The last pass handles what the deletion posted,
    // so findChild no longer sees the closed editor.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void key(HexViewer& v, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Sent to the table, not the viewport, since the view handles the keys.
    QTest::keyClick(v.table(), Qt::Key(k), modifiers);
}

void rightClick(HexViewer& v, const QPoint& pos)
{
    // A mouse-reason context-menu event at pos, with the matching global position, delivered where
    // a right click would put it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, v.table()->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(v.table()->viewport(), &event);
}

// Compares red, green and blue only, each within tolerance, since blending and antialiasing move a
// painted channel by a few steps.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestHexViewer : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void clickValueCell();
    void clickTextAndAddressColumns();
    void dragMakesBlockSelection();
    void dragUpToTheRightThenIncrement();
    void dragThenWidthChangeThenIncrement_data();
    void dragThenWidthChangeThenIncrement();
    void rowOriginKeys_data();
    void rowOriginKeys();
    void createMapKey();
    void enterKey();
    void addressPrompt_data();
    void addressPrompt();
    void doubleClickOpensSavedMap();
    void goToOffset();
    void externalSelection();
    void activeSavedMapScrollsQuietly();
    void visibleRange();
    void columnsPerRow();
    void currentCellThroughRelayout_data();
    void currentCellThroughRelayout();
    void formatChanges();
    void percentColumnsFitTheWidestText_data();
    void percentColumnsFitTheWidestText();
    void pasteAtCursor();
    void commands_data();
    void commands();
    void promptTexts();
    void restoreOriginal();
    void commandsReachingTheIncompleteLastValue_data();
    void commandsReachingTheIncompleteLastValue();
    void contextMenu();
    void contextMenuOnAddressColumn();
    void delegateColours();
    void activeMapFrame();
    void darkMode();
    void byteStrip();
    void editorStartsFromShownText();
};

// A viewer with no data. Column 0 fits an eight-digit address plus 22 pixels. A value column fits
// the widest byte text plus 18, but is at least 46. The text column, section 9 after eight value
// columns, is 138 wide. cursorOffset starts at 0 while currentOffset is -1, as no cell is current
// yet.
void TestHexViewer::construction()
{
    HexViewer v;
    QTableView* t = v.table();
    QCOMPARE(t->model(), v.model());
    QVERIFY(qobject_cast<HexDelegate*>(t->itemDelegate()));
    QCOMPARE(t->verticalHeader()->defaultSectionSize(), 20);
    QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(t->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    QVERIFY(!t->showGrid());
    QCOMPARE(t->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(t->horizontalHeader()->sectionSize(9), 138);
    const QFontMetrics fm(t->font());
    QCOMPARE(t->horizontalHeader()->sectionSize(0), fm.horizontalAdvance("00000000") + 22);
    QCOMPARE(t->horizontalHeader()->sectionSize(1), std::max(fm.horizontalAdvance("FF") + 18, 46));
    QCOMPARE(v.cursorOffset(), 0);
    QCOMPARE(v.currentOffset(), -1);
    QCOMPARE(v.topVisibleOffset(), 0);
}

void TestHexViewer::clickValueCell()
{
    auto v = makeViewer(wrappingBytes(512));
    HexModel* m = v->model();
    // Width 1 is 16 bit here (0, 1 and 2 are 8, 16 and 32 bit), so a click on 0x44 selects the two
    // bytes 0x44 and 0x45 and makes the map holding them active.
    m->setDataWidth(1);
    m->addSavedMap(body(0x40, 0x5F));
    QSignalSpy active(v.get(), &HexViewer::activeSavedMapChanged);
    QSignalSpy offset(v.get(), &HexViewer::viewOffsetChanged);

    click(*v, m->indexForOffset(0x44));
    QCOMPARE(m->selectionStart(), 0x44);
    QCOMPARE(m->selectionEnd(), 0x45);
    QCOMPARE(v->cursorOffset(), 0x44);
    QCOMPARE(v->currentOffset(), 0x44);
    QCOMPARE(m->activeMapOffset(), 0x40);
    QCOMPARE(active.count(), 1);
    QCOMPARE(active.last().at(0).toInt(), 0x40);
    // viewOffsetChanged may come more than once for one click, so only the last value is checked.
    QVERIFY(offset.count() >= 1);
    QCOMPARE(offset.last().at(0).toInt(), 0x44);

    // 0x70 lies outside every map, so the active map is cleared and signalled as -1.
    click(*v, m->indexForOffset(0x70));
    QCOMPARE(active.last().at(0).toInt(), -1);
    QCOMPARE(m->activeMapOffset(), -1);
    QCOMPARE(v->cursorOffset(), 0x70);
}

void TestHexViewer::clickTextAndAddressColumns()
{
    auto v = makeViewer(wrappingBytes(100));
    HexModel* m = v->model();
    // Default 8 bit with eight values per row: row r starts at r x 8.
    click(*v, m->indexForOffset(0x13));
    QCOMPARE(v->cursorOffset(), 0x13);

    // Text column: the first value of the row.
    click(*v, m->index(2, 9));
    QCOMPARE(m->selectionStart(), 0x10);
    QCOMPARE(m->selectionEnd(), 0x10);
    QCOMPARE(v->cursorOffset(), 0x10);

    // Address column: the whole row, no signal, cursor unchanged.
    QSignalSpy active(v.get(), &HexViewer::activeSavedMapChanged);
    QSignalSpy offset(v.get(), &HexViewer::viewOffsetChanged);
    click(*v, m->index(3, 0));
    QCOMPARE(m->selectionStart(), 0x18);
    QCOMPARE(m->selectionEnd(), 0x1F);
    QCOMPARE(v->cursorOffset(), 0x10);
    QCOMPARE(active.count(), 0);
    QCOMPARE(offset.count(), 0);
    // The current cell is the row's first value cell, not the address cell, and all eight value
    // cells are selected in the table.
    QCOMPARE(v->table()->currentIndex(), m->index(3, 1));
    QCOMPARE(v->table()->selectionModel()->selectedIndexes().size(), 8);

    // The last, shorter row stops at the last byte.
    click(*v, m->index(12, 0));
    QCOMPARE(m->selectionStart(), 0x60);
    QCOMPARE(m->selectionEnd(), 0x63);
}

void TestHexViewer::dragMakesBlockSelection()
{
    // The drag ends at 0x35 (row 6, position 5), while the press sits at 0x12 (row 2, position 2).
    // The block is rows 2 to 6, positions 2 to 5. 0x2A (row 5, position 2) is inside it, while
    // 0x1E (row 3, position 6) is outside, though it lies between the two ends.
    auto v = makeViewer(wrappingBytes(256));
    HexModel* m = v->model();
    QWidget* vp = v->table()->viewport();
    const QPoint from = centerOf(*v, m->indexForOffset(0x12));
    const QPoint to = centerOf(*v, m->indexForOffset(0x35));
    QSignalSpy offset(v.get(), &HexViewer::viewOffsetChanged);

    sendMouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(v->cursorOffset(), 0x12);
    QCOMPARE(m->selectionStart(), 0x12);
    QCOMPARE(offset.last().at(0).toInt(), 0x12);
    sendMouse(vp, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    QVERIFY(m->isBlockSelection());
    QCOMPARE(m->selectionStart(), 0x12);
    QCOMPARE(m->selectionEnd(), 0x35);
    QVERIFY(m->isSelected(0x2A, 1));
    QVERIFY(!m->isSelected(0x1E, 1));
    // The release ends the drag; a later move reporting the button held must not grow the
    // selection.
    sendMouse(vp, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

    // After the release, moves do not select.
    sendMouse(vp, QEvent::MouseMove, centerOf(*v, m->indexForOffset(0x50)), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(m->selectionEnd(), 0x35);
}

void TestHexViewer::dragUpToTheRightThenIncrement()
{
    // A rectangle dragged from its bottom-left value up to its top-right one:
    // "+1" changes every value shown selected, and only those.
    auto v = makeViewer(QByteArray(64, '\0'));
    HexModel* m = v->model();
    HexViewerMouse::drag(*v, 0x19, 0x0C); // from row 3, column 2 to row 1, column 5
    QVERIFY(m->isBlockSelection());
    v->incrementSelection();
    QByteArray expected(64, '\0');
    // Table columns 2 to 5 are value positions 1 to 4, since column 1 holds a row's first value.
    // Each selected byte is therefore row x 8 + position.
    for (int row = 1; row <= 3; ++row) {
        for (int column = 1; column <= 4; ++column)
            expected[row * 8 + column] = 1;
    }
    for (int o = 0; o < 64; ++o)
        QCOMPARE(m->isSelected(o, 1), expected.at(o) == 1);
    QCOMPARE(m->currentData(), expected);
    // One incrementSelection is one undo step, however many bytes it changes.
    QCOMPARE(m->undoList().size(), 1);
}

void TestHexViewer::dragThenWidthChangeThenIncrement_data()
{
    // An image of zero bytes; its rows moved right by Ctrl+Right, then a drag
    // with the mouse, then "8 Bit", "16 Bit" or "32 Bit" in turn. The values
    // shown selected are given by their starts: "+1" makes the first byte of
    // each whole one 01, and Copy takes the bytes from the first to the last.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("shifts"); // Ctrl+Right presses before the drag
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // Widths applied in turn after the drag; only the last decides which cells must show selected.
    QTest::addColumn<QList<int>>("newWidths");
    // Starts of the values shown selected after the last width change.
    QTest::addColumn<QList<int>>("selected");
    // Two words dragged over, then "8 Bit": the four bytes they held.
    QTest::newRow("16 bit, then 8 bit") << 64 << 0 << 1 << 0x02 << 0x04 << QList<int>{0} << QList<int>{2, 3, 4, 5};
    // Two bytes dragged over, then "16 Bit": the word that holds them.
    QTest::newRow("8 bit, then 16 bit") << 64 << 0 << 0 << 0x02 << 0x03 << QList<int>{1} << QList<int>{2};

    // 512 KiB with the rows moved 2 bytes right: the last row 0x7FFFA holds
    // six bytes. The rectangle of the rows 0x7FFEA to 0x7FFFA and the columns
    // of 0x7FFEB to 0x7FFF1 ends there at the image's last byte; in 16 bit it
    // lies between the words 0x7FFEA and 0x7FFFE, in 32 bit between the
    // values 0x7FFEA and 0x7FFFE of the last row, whose last value lacks two
    // bytes.
    const int size = 0x80000;
    const QList<int> words{0x7FFEA, 0x7FFEC, 0x7FFEE, 0x7FFFA, 0x7FFFC, 0x7FFFE};
    const QList<int> values{0x7FFEA, 0x7FFEE, 0x7FFF2, 0x7FFF6, 0x7FFFA, 0x7FFFE};
    QTest::newRow("8 bit up to the short last row's end, then 16 bit")
        << size << 1 << 0 << 0x7FFFB << 0x7FFF1 << QList<int>{1} << words;
    QTest::newRow("8 bit down to the short last row, then 16 bit")
        << size << 1 << 0 << 0x7FFF1 << 0x7FFFB << QList<int>{1} << words;
    QTest::newRow("8 bit up to the short last row's end, then 32 bit")
        << size << 1 << 0 << 0x7FFFB << 0x7FFF1 << QList<int>{2} << values;
    QTest::newRow("8 bit down to the short last row, then 16, 32 and 16 bit")
        << size << 1 << 0 << 0x7FFF1 << 0x7FFFB << QList<int>{1, 2, 1} << words;
    // Back in 8 bit the rectangle lies between the bytes 0x7FFEA and 0x7FFFF.
    QList<int> bytes;
    for (const int row : {0x7FFEA, 0x7FFF2, 0x7FFFA}) {
        for (int o = row; o < row + 6; ++o)
            bytes.append(o);
    }
    QTest::newRow("8 bit up to the short last row's end, then 16, 32 and 8 bit")
        << size << 1 << 0 << 0x7FFFB << 0x7FFF1 << QList<int>{1, 2, 0} << bytes;
}

void TestHexViewer::dragThenWidthChangeThenIncrement()
{
    QFETCH(int, size);
    QFETCH(int, shifts);
    QFETCH(int, width);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, newWidths);
    QFETCH(QList<int>, selected);
    auto v = makeViewer(QByteArray(size, '\0'));
    HexModel* m = v->model();
    // What the main window does with the request.
    connect(v.get(), &HexViewer::rowOriginChangeRequested, m,
            [m](int delta) { m->setRowOrigin(m->rowOrigin() + delta); });
    v->setDataWidth(width);
    for (int i = 0; i < shifts; ++i)
        key(*v, Qt::Key_Right, Qt::ControlModifier);
    HexViewerMouse::drag(*v, from, to);
    // A QVERIFY that fails inside the drag helper only leaves the helper, so the test stops here
    // rather than checking a broken state.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m->isBlockSelection());
    for (const int newWidth : newWidths)
        v->setDataWidth(newWidth);

    // Bytes per value after the last width change: 1, 2 or 4.
    const int valueSize = m->bytesPerValue();
    const int first = selected.first();
    // Last selected byte, cut at the image's end. In 32 bit the value at 0x7FFFE would run to
    // 0x80001, so last becomes 0x7FFFF.
    const int last = std::min(selected.last() + valueSize, size) - 1;
    // Walks every cell on the grid of first, from 64 bytes before it to the end. 64 is a multiple
    // of each value size, so first - 64 stays on that grid. When first - 64 is negative, first %
    // valueSize is the grid's first cell. Every cell not in selected must show unselected,
    // including the incomplete last one.
    for (int cell = std::max(first - 64, first % valueSize); cell < size; cell += valueSize)
        QCOMPARE(m->isSelected(cell, valueSize), selected.contains(cell));
    v->incrementSelection();
    QByteArray expected(size, '\0');
    // A selected value that runs past the image's end is left unchanged, so the 32-bit value at
    // 0x7FFFE expects no 01.
    for (const int cell : selected) {
        if (cell + valueSize <= size)
            expected[cell] = 1;
    }
    QCOMPARE(m->currentData().mid(first, last - first + 1), expected.mid(first, last - first + 1));
    QCOMPARE(m->currentData(), expected);
    // Copy takes every byte from the first to the last selected one, including unselected bytes
    // between the rectangle's rows.
    QCOMPARE(v->selectedBytes(), expected.mid(first, last - first + 1));
}

void TestHexViewer::rowOriginKeys_data()
{
    // Ctrl+Right and Ctrl+Left ask to move the row origin by the width's step: 2 bytes in 8 and 16
    // bit, 4 in 32 bit.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("step");
    QTest::newRow("8 bit") << 0 << 2;
    QTest::newRow("16 bit") << 1 << 2;
    QTest::newRow("32 bit") << 2 << 4;
}

void TestHexViewer::rowOriginKeys()
{
    QFETCH(int, width);
    QFETCH(int, step);
    auto v = makeViewer(wrappingBytes(256));
    HexModel* m = v->model();
    v->setDataWidth(width);
    // What the main window does with the request.
    connect(v.get(), &HexViewer::rowOriginChangeRequested, m,
            [m](int delta) { m->setRowOrigin(m->rowOrigin() + delta); });
    QSignalSpy spy(v.get(), &HexViewer::rowOriginChangeRequested);

    key(*v, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(spy.last().at(0).toInt(), step);
    QCOMPARE(m->rowOrigin(), step);
    key(*v, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(m->rowOrigin(), 2 * step);
    key(*v, Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(spy.last().at(0).toInt(), -step);
    QCOMPARE(m->rowOrigin(), step);
    // Three presses, three requests, one each.
    QCOMPARE(spy.count(), 3);
}

void TestHexViewer::createMapKey()
{
    // K asks for a new map only over a selection of more than one byte. With no selection, or with
    // 5..5, nothing is asked. With 5..20 it asks, Shift held or not, and passes both ends.
    auto v = makeViewer(wrappingBytes(256));
    HexModel* m = v->model();
    QSignalSpy spy(v.get(), &HexViewer::createMapRequested);
    key(*v, Qt::Key_K);
    QCOMPARE(spy.count(), 0);
    m->setSelection(5, 5);
    key(*v, Qt::Key_K);
    QCOMPARE(spy.count(), 0);
    m->setSelection(5, 20);
    key(*v, Qt::Key_K, Qt::ShiftModifier);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last(), (QList<QVariant>{5, 20}));
}

void TestHexViewer::enterKey()
{
    FakePrompts prompts;
    auto v = makeViewer(wrappingBytes(256));
    HexModel* m = v->model();
    // In 16 bit with this byte order, values are read and written low byte first. The bytes 10 11
    // show as 1110, and ABCD typed over two words writes CD AB to each.
    v->setDataWidth(1);
    m->setByteOrderSet(1);

    // No current cell: nothing.
    key(*v, Qt::Key_Return);
    QCOMPARE(prompts.calls.size(), 0);
    QVERIFY(!v->table()->findChild<QLineEdit*>());

    // One 16-bit value: the inline editor.
    click(*v, m->indexForOffset(0x10));
    QCOMPARE(m->selectionEnd() - m->selectionStart(), 1);
    v->focusTable();
    key(*v, Qt::Key_Return);
    QLineEdit* editor = v->table()->findChild<QLineEdit*>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("1110"));
    QCOMPARE(prompts.calls.size(), 0);
    QTest::keyClick(editor, Qt::Key_Escape);
    // Escape closes the editor without writing. settleEditors removes it, so findChild finds none.
    settleEditors();
    QVERIFY(!v->table()->findChild<QLineEdit*>());

    // Two values: "Modifica selezione".
    m->setSelection(0x10, 0x13);
    v->focusTable();
    prompts.answerText(QStringLiteral("ABCD"));
    key(*v, Qt::Key_Enter);
    QCOMPARE(prompts.count("text"), 1);
    QCOMPARE(prompts.last("text").title, QStringLiteral("Modifica selezione"));
    QCOMPARE(prompts.last("text").text, QStringLiteral("Nuovo valore:"));
    QCOMPARE(m->bytesBetween(0x10, 0x13), hex("cdabcdab"));
    QCOMPARE(m->undoList().size(), 1);
}

void TestHexViewer::addressPrompt_data()
{
    // Double-clicking the address column asks for an address, starting from that row's start. The
    // text is read as a hexadecimal int. Text that is not such a number warns "Indirizzo non
    // valido.". A number outside the image warns that it lies outside the firmware. Blank text or
    // Cancel does nothing at all.
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("warning");
    QTest::newRow("0X prefix") << "0X1a" << false << 0x1A << "";
    QTest::newRow("plain") << "1A" << false << 0x1A << "";
    QTest::newRow("spaces") << "  0x40 " << false << 0x40 << "";
    QTest::newRow("no digits") << "xyz" << false << -1 << "Indirizzo non valido.";
    QTest::newRow("past the end") << "1000" << false << -1 << "L'indirizzo è fuori dal firmware.";
    QTest::newRow("negative") << "-5" << false << -1 << "L'indirizzo è fuori dal firmware.";
    // Read as an int: past its range the text is no address at all.
    QTest::newRow("largest int") << "7FFFFFFF" << false << -1 << "L'indirizzo è fuori dal firmware.";
    QTest::newRow("smallest int") << "-80000000" << false << -1 << "L'indirizzo è fuori dal firmware.";
    // 80000000 does not fit an int, so it is not read as an address at all; the same holds for the
    // two rows after it.
    QTest::newRow("past the largest int") << "80000000" << false << -1 << "Indirizzo non valido.";
    QTest::newRow("past 32 bits") << "100000000" << false << -1 << "Indirizzo non valido.";
    QTest::newRow("below the smallest int") << "-80000001" << false << -1 << "Indirizzo non valido.";
    QTest::newRow("empty") << "   " << false << -1 << "";
    QTest::newRow("cancel") << "" << true << -1 << "";
}

void TestHexViewer::addressPrompt()
{
    QFETCH(QString, input);
    QFETCH(bool, cancel);
    QFETCH(int, target);
    QFETCH(QString, warning);

    FakePrompts prompts;
    auto v = makeViewer(wrappingBytes(0x800));
    HexModel* m = v->model();
    if (cancel)
        prompts.answerCancel(QStringLiteral("text"));
    else
        prompts.answerText(input);
    QSignalSpy offset(v.get(), &HexViewer::viewOffsetChanged);
    const QModelIndex address = m->index(4, 0);
    // A double-click on an address cell opens the prompt, not an editor.
    HexViewerMouse::doubleClick(*v, centerOf(*v, address));

    QCOMPARE(prompts.count("text"), 1);
    const PromptCall asked = prompts.last("text");
    QCOMPARE(asked.title, QStringLiteral("Vai all'indirizzo"));
    QCOMPARE(asked.text, QStringLiteral("Indirizzo:"));
    // Row 4 starts at 4 x 8 = 0x20, offered as eight hex digits.
    QCOMPARE(asked.initial, QStringLiteral("00000020"));
    QCOMPARE(asked.parent.data(), v.get());
    if (warning.isEmpty()) {
        QCOMPARE(prompts.count("message"), 0);
    } else {
        QCOMPARE(prompts.count("message"), 1);
        QCOMPARE(prompts.last("message").title, QStringLiteral("Vai all'indirizzo"));
        QCOMPARE(prompts.last("message").text, warning);
        QCOMPARE(prompts.last("message").icon, QMessageBox::Warning);
    }
    if (target >= 0) {
        QCOMPARE(m->selectionStart(), target);
        QCOMPARE(v->currentOffset(), target);
        QCOMPARE(offset.last().at(0).toInt(), target);
    } else {
        // A rejected, blank or cancelled address moves nothing, so viewOffsetChanged stays silent.
        QVERIFY(offset.isEmpty());
    }
}

void TestHexViewer::doubleClickOpensSavedMap()
{
    // A double-click on a value inside a saved map asks to open that map by its start. Outside any
    // map, or on the text column even in the map's row 4 (0x20..0x27), nothing is asked.
    auto v = makeViewer(wrappingBytes(256));
    HexModel* m = v->model();
    m->addSavedMap(body(0x20, 0x2F));
    QSignalSpy open(v.get(), &HexViewer::openSavedMapRequested);
    HexViewerMouse::doubleClick(*v, centerOf(*v, m->indexForOffset(0x50)));
    QCOMPARE(open.count(), 0);
    HexViewerMouse::doubleClick(*v, centerOf(*v, m->indexForOffset(0x24)));
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.last().at(0).toInt(), 0x20);
    HexViewerMouse::doubleClick(*v, centerOf(*v, m->index(4, 9)));
    QCOMPARE(open.count(), 1);
}

void TestHexViewer::goToOffset()
{
    // goToOffset selects the one value at the offset (two bytes in 16 bit), makes it current and
    // centres its row. It leaves cursorOffset, the paste position, at 0.
    auto v = makeViewer(wrappingBytes(0x10000));
    HexModel* m = v->model();
    v->setDataWidth(1);
    QSignalSpy offset(v.get(), &HexViewer::viewOffsetChanged);
    v->goToOffset(0x8000);
    QCOMPARE(m->selectionStart(), 0x8000);
    QCOMPARE(m->selectionEnd(), 0x8001);
    QCOMPARE(v->currentOffset(), 0x8000);
    QCOMPARE(v->cursorOffset(), 0);
    QCOMPARE(offset.last().at(0).toInt(), 0x8000);
    // Centred: the row lies in the middle of the viewport.
    const QRect r = v->table()->visualRect(m->indexForOffset(0x8000));
    // Within 20 pixels, one row's height, of the viewport's middle.
    QVERIFY(std::abs(r.center().y() - v->table()->viewport()->height() / 2) <= 20);

    const int before = offset.count();
    // 0x10000 equals the image size, so it and -1 are outside the image and are ignored with no
    // signal and no change of selection.
    v->goToOffset(0x10000);
    v->goToOffset(-1);
    QCOMPARE(offset.count(), before);
    QCOMPARE(m->selectionStart(), 0x8000);
}

void TestHexViewer::externalSelection()
{
    // setSelectionRange applies a range chosen elsewhere: the model selection, cursor and current
    // cell follow. The table does not scroll, and neither view signal goes out.
    auto v = makeViewer(wrappingBytes(0x10000));
    HexModel* m = v->model();
    QSignalSpy offset(v.get(), &HexViewer::viewOffsetChanged);
    QSignalSpy range(v.get(), &HexViewer::viewRangeChanged);
    QSignalSpy selection(m, &HexModel::selectionChanged);
    const int scroll = v->table()->verticalScrollBar()->value();

    v->setSelectionRange(0x9000, 0x9010);
    QCOMPARE(m->selectionStart(), 0x9000);
    QCOMPARE(m->selectionEnd(), 0x9010);
    QCOMPARE(v->cursorOffset(), 0x9000);
    QCOMPARE(v->currentOffset(), 0x9000);
    QCOMPARE(v->table()->verticalScrollBar()->value(), scroll);
    QCOMPARE(offset.count(), 0);
    QCOMPARE(range.count(), 0);
    QCOMPARE(selection.count(), 1);

    // The echo of the same range does nothing.
    v->setSelectionRange(0x9000, 0x9010);
    QCOMPARE(selection.count(), 1);
    v->setSelectionRange(5, 2);
    v->setSelectionRange(-1, 3);
    v->setSelectionRange(0x10000, 0x10001);
    QCOMPARE(selection.count(), 1);

    // Both ends are included: 0x9000..0x9010 is 0x11 bytes.
    QCOMPARE(v->selectedBytes(), wrappingBytes(0x10000).mid(0x9000, 0x11));
    // The middle of the selection, 0x9008, is what centring puts in the viewport's middle.
    v->centerOnSelection();
    const QRect r = v->table()->visualRect(m->indexForOffset(0x9008));
    QVERIFY(std::abs(r.center().y() - v->table()->viewport()->height() / 2) <= 20);
    // Centring scrolls, and the 2D page follows.
    QCOMPARE(range.count(), 1);
}

void TestHexViewer::activeSavedMapScrollsQuietly()
{
    auto v = makeViewer(wrappingBytes(0x10000));
    HexModel* m = v->model();
    m->addSavedMap(body(0xC000, 0xC0FF));
    QSignalSpy offset(v.get(), &HexViewer::viewOffsetChanged);
    QSignalSpy range(v.get(), &HexViewer::viewRangeChanged);
    // Making a map active scrolls it into the table's middle without viewOffsetChanged or
    // viewRangeChanged. A later scroll by the scroll bar emits both again.
    v->setActiveSavedMap(0xC000);
    QCOMPARE(m->activeMapOffset(), 0xC000);
    QCOMPARE(offset.count(), 0);
    QCOMPARE(range.count(), 0);
    // The table really shows the map in its middle.
    const QModelIndex middle = v->table()->indexAt(QPoint(60, v->table()->viewport()->height() / 2));
    QVERIFY(std::abs(middle.row() - m->indexForOffset(0xC000).row()) <= 1);
    // topVisibleOffset is the first value of the row at the viewport's top-left corner.
    QCOMPARE(v->topVisibleOffset(), m->offsetForIndex(m->index(v->table()->indexAt(QPoint(0, 0)).row(), 1)));

    // Later scrolling reports again.
    v->table()->verticalScrollBar()->setValue(0);
    QCOMPARE(offset.count(), 1);
    QCOMPARE(range.count(), 1);
    v->setActiveSavedMap(-1);
    QCOMPARE(m->activeMapOffset(), -1);
}

void TestHexViewer::visibleRange()
{
    auto v = makeViewer(wrappingBytes(1000));
    HexModel* m = v->model();
    QSignalSpy offset(v.get(), &HexViewer::viewOffsetChanged);
    QSignalSpy range(v.get(), &HexViewer::viewRangeChanged);
    // emitViewRange reports the top offset through viewOffsetChanged and the range through
    // viewRangeChanged, both on demand.
    v->emitViewRange();
    QCOMPARE(offset.count(), 1);
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.last().at(0).toInt(), 0);
    const int visibleRows = v->table()->viewport()->height() / 20;
    // At least every fully visible row; one row of 8 bytes is allowed off, for a row cut by the
    // viewport's edge.
    QVERIFY(range.last().at(1).toInt() >= visibleRows * 8 - 8);

    // Scrolled to the end: the range ends after the first value of the
    // bottom row.
    QScrollBar* bar = v->table()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCOMPARE(range.count(), 2);
    // 1000 bytes are 125 rows; the bottom row starts at 992, so the range ends at 993.
    QCOMPARE(range.last().at(1).toInt(), 993);
    QCOMPARE(offset.last().at(0).toInt(), range.last().at(0).toInt());
    QCOMPARE(range.last().at(0).toInt(), v->topVisibleOffset());

    // Below the last row: the range stops at the size, never past it.
    auto small = makeViewer(wrappingBytes(10));
    QSignalSpy smallRange(small.get(), &HexViewer::viewRangeChanged);
    small->emitViewRange();
    // 10 bytes fill two rows, far less than the viewport, so the range is 0 to 10.
    QCOMPARE(smallRange.last(), (QList<QVariant>{0, 10}));

    // An empty model reports nothing.
    HexViewer empty;
    QSignalSpy none(&empty, &HexViewer::viewRangeChanged);
    empty.emitViewRange();
    QCOMPARE(none.count(), 0);
    Q_UNUSED(m);
}

void TestHexViewer::columnsPerRow()
{
    // setColumnsPerRow resets the model, keeps the given offset at the top, and gives each value
    // column the width of the first (61, set by hand). The text column follows them, section 17
    // for 16 columns. The same count again does not reset. 0 and negative counts become 1, so 0
    // resets once and -3, already 1, does not.
    auto v = makeViewer(wrappingBytes(0x4000));
    HexModel* m = v->model();
    QHeaderView* header = v->table()->horizontalHeader();
    header->resizeSection(1, 61);
    QSignalSpy reset(m, &HexModel::modelReset);
    QSignalSpy range(v.get(), &HexViewer::viewRangeChanged);

    v->setColumnsPerRow(16, 0x1000);
    QCOMPARE(m->columnsPerRow(), 16);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(v->topVisibleOffset(), 0x1000);
    QCOMPARE(header->sectionSize(1), 61);
    QCOMPARE(header->sectionSize(16), 61);
    QCOMPARE(header->sectionSize(17), 138);
    // The relayout itself sends no viewRangeChanged.
    QCOMPARE(range.count(), 0);

    v->setColumnsPerRow(16, 0);
    QCOMPARE(reset.count(), 1);
    v->setColumnsPerRow(0, 0);
    QCOMPARE(m->columnsPerRow(), 1);
    v->setColumnsPerRow(-3, 0);
    QCOMPARE(reset.count(), 2);
}

// Another number of values per row or another row origin keeps the current
// cell on the byte it held, selected in the table only when it was, and the
// table where it was.
void TestHexViewer::currentCellThroughRelayout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("clicked");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("origin");
    QTest::addColumn<int>("current");
    QTest::newRow("values per row, a clicked cell") << 1 << true << 16 << 0 << 0x1230;
    QTest::newRow("values per row, the cursor only") << 1 << false << 5 << 0 << 0x1230;
    QTest::newRow("row origin, a clicked cell") << 1 << true << 8 << 2 << 0x1230;
    // Current stays 0x1230, though with origin 6 the 32-bit values start at 0x122E and 0x1232.
    QTest::newRow("row origin, 32 bit") << 2 << true << 8 << 6 << 0x1230;
    QTest::newRow("row origin, 8 bit") << 0 << false << 8 << -3 << 0x1230;
}

void TestHexViewer::currentCellThroughRelayout()
{
    QFETCH(int, width);
    QFETCH(bool, clicked);
    QFETCH(int, columns);
    QFETCH(int, origin);
    QFETCH(int, current);
    auto v = makeViewer(wrappingBytes(0x4000));
    HexModel* m = v->model();
    QTableView* t = v->table();
    v->setDataWidth(width);
    t->scrollTo(m->indexForOffset(0x1230), QAbstractItemView::PositionAtTop);
    if (clicked)
        click(*v, m->indexForOffset(0x1230));
    else
        t->selectionModel()->setCurrentIndex(m->indexForOffset(0x1230), QItemSelectionModel::NoUpdate);
    QCOMPARE(v->currentOffset(), 0x1230);
    // Scrolled away from the cell, so a scroll back to it would show in topVisibleOffset.
    t->scrollTo(m->indexForOffset(0x1000), QAbstractItemView::PositionAtTop);
    const int top = v->topVisibleOffset();

    v->setColumnsPerRow(columns, top);
    m->setRowOrigin(origin);
    // Lets the events posted by the relayout run before the checks.
    QCoreApplication::processEvents();
    QCOMPARE(v->currentOffset(), current);
    QCOMPARE(t->selectionModel()->isSelected(t->currentIndex()), clicked);
    // No scrolling to the cell.
    QVERIFY(std::abs(v->topVisibleOffset() - top) < m->bytesPerRow());
}

void TestHexViewer::formatChanges()
{
    // Width, decimal and float changes keep the top row's start and the header count in step with
    // the model, with no view signals. Value columns widen for the widest text: FFFF in 16-bit
    // hex, 65535 in decimal, -123456.78 in float. The 46-pixel floor is not applied to the float
    // width.
    auto v = makeViewer(wrappingBytes(0x4000));
    HexModel* m = v->model();
    v->goToOffset(0x2000);
    const int top = v->topVisibleOffset();
    QSignalSpy offset(v.get(), &HexViewer::viewOffsetChanged);
    QSignalSpy range(v.get(), &HexViewer::viewRangeChanged);
    const QFontMetrics fm(v->table()->font());

    // Maps an offset to the first value of its row after a relayout.
    const auto rowStartOf = [m](int offset) { return m->offsetForIndex(m->index(m->indexForOffset(offset).row(), 1)); };
    v->setDataWidth(1);
    QCOMPARE(m->dataWidth(), 1);
    QCOMPARE(v->topVisibleOffset(), rowStartOf(top));
    QCOMPARE(v->table()->verticalHeader()->count(), m->rowCount());
    QCOMPARE(v->table()->horizontalHeader()->sectionSize(1), std::max(fm.horizontalAdvance("FFFF") + 18, 46));
    v->setDecimalMode(true);
    QVERIFY(m->isDecimalMode());
    QCOMPARE(v->table()->horizontalHeader()->sectionSize(3), std::max(fm.horizontalAdvance("65535") + 18, 46));
    v->setFloatMode(true);
    // Float mode switches to 32 bit (width 2), and leaving it keeps 32 bit.
    QCOMPARE(m->dataWidth(), 2);
    QVERIFY(m->isFloat32());
    QCOMPARE(v->table()->horizontalHeader()->sectionSize(2), fm.horizontalAdvance("-123456.78") + 18);
    QCOMPARE(v->topVisibleOffset(), rowStartOf(top));
    QCOMPARE(v->table()->verticalHeader()->count(), m->rowCount());
    v->setFloatMode(false);
    QCOMPARE(m->dataWidth(), 2);
    QVERIFY(!m->isFloat32());
    QCOMPARE(offset.count(), 0);
    QCOMPARE(range.count(), 0);
}

void TestHexViewer::percentColumnsFitTheWidestText_data()
{
    // Percent mode shows each value's change from its original. 1 raised to 255 is (255 - 1) / 1 x
    // 100 = 25400.0%, and the second value falling to 0 is -100.0%. Each row uses its width's
    // largest value, so the first text is the widest possible.
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QString>("widest"); // shown by the first value
    // Values low byte first; the first value rises from 1 to the largest one,
    // the second falls to 0.
    QTest::newRow("8 bit") << 0 << hex("01ff") << hex("ff00") << "25400.0%";
    QTest::newRow("16 bit") << 1 << hex("0100ffff") << hex("ffff0000") << "6553400.0%";
    QTest::newRow("32 bit") << 2 << hex("01000000ffffffff") << hex("ffffffff00000000") << "429496729400.0%";
}

void TestHexViewer::percentColumnsFitTheWidestText()
{
    QFETCH(int, width);
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, current);
    QFETCH(QString, widest);
    auto v = makeViewer(original + QByteArray(64, '\0'));
    HexModel* m = v->model();
    // applyEdit changes the current bytes while the originals stay, which is what the percentages
    // compare.
    QVERIFY(m->applyEdit(0, current));
    m->setByteOrderSet(1);
    m->setBigEndian(0);
    v->setDataWidth(width);
    // Width in plain mode, which must come back when percent mode ends.
    const int plainWidth = v->table()->columnWidth(1);

    v->setPercentMode(true);
    QVERIFY(m->isPercentMode());
    QCOMPARE(m->data(m->index(0, 1)).toString(), widest);
    QCOMPARE(m->data(m->index(0, 2)).toString(), QStringLiteral("-100.0%"));
    // The two texts are shown whole: the columns are as wide as the cells want.
    QStyleOptionViewItem option;
    option.initFrom(v->table()->viewport());
    option.font = v->table()->font();
    option.fontMetrics = QFontMetrics(option.font);
    for (int c = 1; c <= 2; ++c) {
        // The delegate's own size hint is the width needed to paint the cell's text whole.
        const int wanted = v->table()->itemDelegate()->sizeHint(option, m->index(0, c)).width();
        QVERIFY2(v->table()->columnWidth(c) >= wanted, qPrintable(QStringLiteral("%1 < %2")
                                                                         .arg(v->table()->columnWidth(c))
                                                                         .arg(wanted)));
    }
    const QFontMetrics fm(v->table()->font());
    // Plus 18 pixels, the same padding as the other value columns.
    QVERIFY(v->table()->columnWidth(1) >= fm.horizontalAdvance(widest) + 18);

    v->setPercentMode(false);
    QCOMPARE(v->table()->columnWidth(1), plainWidth);
}

void TestHexViewer::pasteAtCursor()
{
    // writeBytesAtCursor writes at cursorOffset and refuses bytes that would run past the end.
    // Three bytes at 0x3E of 64 would need 0x40, but two fit. Each write that succeeds is one
    // dataModified.
    auto v = makeViewer(QByteArray(64, '\0'));
    HexModel* m = v->model();
    QSignalSpy modified(m, &HexModel::dataModified);
    QVERIFY(v->writeBytesAtCursor(hex("0aff10")));
    QCOMPARE(m->bytesBetween(0, 2), hex("0aff10"));
    click(*v, m->indexForOffset(0x3E));
    QVERIFY(!v->writeBytesAtCursor(hex("010203")));
    QVERIFY(v->writeBytesAtCursor(hex("0102")));
    QCOMPARE(m->bytesBetween(0x3E, 0x3F), hex("0102"));
    QCOMPARE(modified.count(), 2);
    // A jump does not move the paste offset.
    v->goToOffset(0x10);
    QCOMPARE(v->cursorOffset(), 0x3E);
    // With no selection, (-1, -1), selectedBytes is empty.
    m->setSelection(-1, -1);
    QVERIFY(v->selectedBytes().isEmpty());
}

void TestHexViewer::commands_data()
{
    // Each row gives bytes, width (0, 1, 2 for 8, 16, 32 bit), byte order (1 big endian), decimal
    // mode, command, prompt answer and the bytes after the command over a whole-image selection.
    // Results stop at 0 and at the width's maximum instead of wrapping, as the saturating rows
    // show.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("+1 16 LE saturates") << hex("ffff1000") << 1 << 0 << false << "+1" << QVariant()
                                        << hex("ffff1100");
    QTest::newRow("-1 16 at zero") << hex("00000500") << 1 << 0 << false << "-1" << QVariant() << hex("00000400");
    // Big endian 0102 becomes 0103; the third byte is an incomplete value and stays.
    QTest::newRow("+1 16 over 3 bytes") << hex("010203") << 1 << 1 << false << "+1" << QVariant() << hex("010303");
    QTest::newRow("+1 32 BE") << hex("000000ff") << 2 << 1 << false << "+1" << QVariant() << hex("00000100");
    QTest::newRow("-1 8") << hex("0001ff") << 0 << 0 << false << "-1" << QVariant() << hex("0000fe");
    // Plus 50%: 0x10 becomes 0x18, 0x20 becomes 0x30, and 0x30 becomes 0x48.
    QTest::newRow("percent 50") << hex("102030") << 0 << 0 << false << "%" << QVariant(50.0) << hex("183048");
    QTest::newRow("percent -100") << hex("102030") << 0 << 0 << false << "%" << QVariant(-100.0)
                                  << hex("000000");
    QTest::newRow("percent 1000 saturates") << hex("30") << 0 << 0 << false << "%" << QVariant(1000.0) << hex("ff");
    // 3 x 1.5 = 4.5, which rounds to 5.
    QTest::newRow("percent rounds half away") << hex("00000003") << 2 << 1 << false << "%" << QVariant(50.0)
                                              << hex("00000005");
    QTest::newRow("percent 32 top saturates") << hex("ffffffff") << 2 << 1 << false << "%" << QVariant(5.0)
                                              << hex("ffffffff");
    // 0xF0000000 x 1.1 exceeds 32 bits and stops at FFFFFFFF.
    QTest::newRow("percent 32 near top") << hex("f0000000") << 2 << 1 << false << "%" << QVariant(10.0)
                                         << hex("ffffffff");
    // 0x03E8 is 1000; minus 12.5% gives 875, 0x036B, written low byte first as 6B 03.
    QTest::newRow("percent 16 LE") << hex("e803") << 1 << 0 << false << "%" << QVariant(-12.5) << hex("6b03");
    QTest::newRow("absolute 8") << hex("000000") << 0 << 0 << false << "abs" << QVariant(7) << hex("070707");
    QTest::newRow("absolute 16 BE") << hex("00000000") << 1 << 1 << false << "abs" << QVariant(0x1234)
                                    << hex("12341234");
    // The last value lacks its second byte: only the whole one is written.
    QTest::newRow("absolute 16 over 3 bytes") << hex("000000") << 1 << 1 << false << "abs" << QVariant(1)
                                              << hex("000100");
    // 1FF is larger than a byte, so each byte becomes FF.
    QTest::newRow("typed hex clamps") << hex("0000") << 0 << 0 << false << "typed" << QVariant("1FF")
                                      << hex("ffff");
    // In decimal mode hex letters are rejected, and nothing changes.
    QTest::newRow("typed decimal rejects hex") << hex("0000") << 0 << 0 << true << "typed" << QVariant("1FF")
                                               << hex("0000");
    QTest::newRow("typed decimal") << hex("0000") << 0 << 0 << true << "typed" << QVariant("200") << hex("c8c8");
    QTest::newRow("typed 32 FFFFFFFF") << hex("00000000") << 2 << 0 << false << "typed" << QVariant("FFFFFFFF")
                                       << hex("ffffffff");
    // 100000000 is past 32 bits and is ignored, unlike the clamped rows.
    QTest::newRow("typed 33 bits ignored") << hex("00000000") << 2 << 0 << false << "typed"
                                           << QVariant("100000000") << hex("00000000");
    // 12345 read as hex is 0x12345, above FFFF, so it clamps.
    QTest::newRow("typed 16 clamps") << hex("0000") << 1 << 1 << false << "typed" << QVariant("12345")
                                     << hex("ffff");
}

void TestHexViewer::commands()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, width);
    QFETCH(int, order);
    QFETCH(bool, decimal);
    QFETCH(QString, command);
    QFETCH(QVariant, answer);
    QFETCH(QByteArray, after);

    FakePrompts prompts;
    HexViewer v;
    v.loadData(bytes);
    HexModel* m = v.model();
    v.setDataWidth(width);
    v.setDecimalMode(decimal);
    m->setByteOrderSet(1);
    m->setBigEndian(order);
    // Ends are inclusive, so the whole image is 0 to size - 1.
    m->setSelection(0, int(bytes.size()) - 1);
    QSignalSpy modified(m, &HexModel::dataModified);

    if (command == "+1") {
        v.incrementSelection();
    } else if (command == "-1") {
        v.decrementSelection();
    } else if (command == "%") {
        prompts.answerDouble(answer.toDouble());
        v.modifyPercent();
    } else if (command == "abs") {
        prompts.answerInt(answer.toInt());
        v.modifyAbsolute();
    } else {
        prompts.answerText(answer.toString());
        v.editSelectionValue();
    }
    QCOMPARE(m->currentData(), after);
    // Every command that changes something is one undo step.
    QCOMPARE(m->undoList().size(), modified.count());
    QVERIFY(modified.count() <= 1);
    // A change must be one undo step that gives back the input exactly.
    if (after != bytes) {
        QVERIFY(m->undo());
        QCOMPARE(m->currentData(), bytes);
    }
}

void TestHexViewer::promptTexts()
{
    // Without a selection the absolute, percent and typed commands still open their boxes, three
    // calls in all. +1, -1 and restore ask nothing, and nothing changes. The absolute box's range
    // follows the width. The percent box runs from -1000 to 1000 and starts at 5.
    FakePrompts prompts;
    HexViewer v;
    v.loadData(QByteArray(8, '\0'));
    HexModel* m = v.model();

    // Without a selection the boxes still run; nothing changes.
    v.modifyAbsolute();
    v.modifyPercent();
    v.editSelectionValue();
    v.incrementSelection();
    v.decrementSelection();
    v.restoreOriginalValues();
    QVERIFY(m->undoList().isEmpty());
    QCOMPARE(prompts.calls.size(), 3);

    const PromptCall absolute = prompts.calls.at(0);
    QCOMPARE(absolute.kind, QStringLiteral("int"));
    QCOMPARE(absolute.title, QStringLiteral("Modifica assoluta"));
    QCOMPARE(absolute.text, QStringLiteral("Nuovo valore:"));
    QCOMPARE(absolute.initial, QStringLiteral("0"));
    QCOMPARE(absolute.options, (QStringList{"0", "255"}));
    QCOMPARE(absolute.parent.data(), &v);
    const PromptCall percent = prompts.calls.at(1);
    QCOMPARE(percent.kind, QStringLiteral("double"));
    QCOMPARE(percent.title, QStringLiteral("Modifica in percentuale"));
    QCOMPARE(percent.text, QStringLiteral("Percentuale:"));
    QCOMPARE(percent.initial, QStringLiteral("5"));
    QCOMPARE(percent.options, (QStringList{"-1000", "1000"}));
    const PromptCall typed = prompts.calls.at(2);
    QCOMPARE(typed.title, QStringLiteral("Modifica selezione"));
    QVERIFY(typed.initial.isEmpty());

    v.setDataWidth(1);
    v.modifyAbsolute();
    QCOMPARE(prompts.last().options.last(), QStringLiteral("65535"));
    v.setFloatMode(true);
    v.modifyAbsolute();
    // Float mode is 32 bit, yet the box stops at the int maximum.
    QCOMPARE(prompts.last().options.last(), QStringLiteral("2147483647"));

    // A cancelled box changes nothing.
    m->setSelection(0, 3);
    // Cancels the next box asking for a double, so the percent command ends with no step.
    prompts.answerCancel(QStringLiteral("double"));
    v.modifyPercent();
    QVERIFY(m->undoList().isEmpty());
}

void TestHexViewer::restoreOriginal()
{
    // restoreOriginalValues copies the loaded bytes back over the selection. 1..1 restores 20,
    // 2..9 restores 30 40, and 0..3 restores all four. With the edit, that makes four undo steps.
    HexViewer v;
    v.loadData(hex("10203040"));
    HexModel* m = v.model();
    QVERIFY(m->applyEdit(0, hex("aabbccdd")));
    m->setSelection(1, 1);
    v.restoreOriginalValues();
    QCOMPARE(m->currentData(), hex("aa20ccdd"));
    m->setSelection(2, 9);
    v.restoreOriginalValues(); // longer than the bytes: the part inside them is restored
    QCOMPARE(m->currentData(), hex("aa203040"));
    m->setSelection(0, 3);
    v.restoreOriginalValues();
    QCOMPARE(m->currentData(), hex("10203040"));
    QCOMPARE(m->undoList().size(), 4);
}

void TestHexViewer::commandsReachingTheIncompleteLastValue_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("after"); // bytes 0x30 to 0x40
    // 16-bit values, low byte first, over an image of 0x41 bytes (byte i = i):
    // the value at 0x40 lacks its second byte. The selection 0x30..0x41 takes
    // the eight whole values before it and leaves it alone.
    const QByteArray before = hex("303132333435363738393a3b3c3d3e3f40");
    QTest::newRow("+1") << "+1" << 0x30 << hex("313133333535373739393b3b3d3d3f3f40");
    QTest::newRow("-1") << "-1" << 0x30 << hex("2f313133333535373739393b3b3d3d3f40");
    // Plus 50% of 0x3130 is 0x49C8, written low byte first as C8 49.
    QTest::newRow("percent") << "%" << 0x30 << hex("c849cb4cce4fd152d455d758da5bdd5e40");
    // 0x1234 low byte first gives 34 12 for each whole value.
    QTest::newRow("absolute") << "abs" << 0x30 << hex("3412341234123412341234123412341240");
    // "Valore originale" after every byte from 0x30 on was set to FF.
    QTest::newRow("original value") << "orig" << 0x30 << before.left(16) + hex("ff");
    // Only the incomplete value selected ("Vai a offset..." to 0x40): nothing to change.
    QTest::newRow("+1 on the incomplete value") << "+1" << 0x40 << before;
    // Restoring the incomplete value alone changes nothing: all 17 bytes stay FF.
    QTest::newRow("original value of the incomplete value") << "orig" << 0x40 << QByteArray(17, char(0xFF));
}

void TestHexViewer::commandsReachingTheIncompleteLastValue()
{
    QFETCH(QString, command);
    QFETCH(int, start);
    QFETCH(QByteArray, after);
    FakePrompts prompts;
    HexViewer v;
    v.loadData(wrappingBytes(0x41));
    HexModel* m = v.model();
    v.setDataWidth(1);
    m->setByteOrderSet(1);
    m->setBigEndian(0);
    if (command == "orig")
        QVERIFY(m->applyEdit(0x30, QByteArray(0x11, char(0xFF))));
    if (start == 0x40)
        v.goToOffset(0x40);
    else
        m->setSelection(start, 0x41);
    QCOMPARE(m->selectionEnd(), 0x41);
    const QByteArray before = m->currentData();

    if (command == "+1") {
        v.incrementSelection();
    } else if (command == "-1") {
        v.decrementSelection();
    } else if (command == "%") {
        prompts.answerDouble(50.0);
        v.modifyPercent();
    } else if (command == "abs") {
        prompts.answerInt(0x1234);
        v.modifyAbsolute();
    } else {
        v.restoreOriginalValues();
    }
    QCOMPARE(m->currentData().mid(0x30).toHex(), after.toHex());
    QCOMPARE(m->currentData().left(0x30), before.left(0x30));
    if (after != before.mid(0x30)) {
        // One step, undone whole.
        QVERIFY(m->undo());
        QCOMPARE(m->currentData(), before);
    }
}

void TestHexViewer::contextMenu()
{
    // The menu opens only over a selection or a saved map. Its entries act on the selection.
    // "Elimina mappa" asks to delete the map under the pointer, passing its start.
    FakePrompts prompts;
    auto v = makeViewer(wrappingBytes(256));
    HexModel* m = v->model();
    m->addSavedMap(body(0x20, 0x2F));
    QSignalSpy deleted(v.get(), &HexViewer::deleteMapRequested);

    // Neither a selection nor a map under the pointer: no menu.
    rightClick(*v, centerOf(*v, m->indexForOffset(0x50)));
    QCOMPARE(prompts.count("menu"), 0);

    // On a saved map without a selection: every entry, "Elimina mappa" enabled.
    prompts.answerMenu(QStringLiteral("Elimina mappa"));
    rightClick(*v, centerOf(*v, m->indexForOffset(0x24)));
    QCOMPARE(prompts.count("menu"), 1);
    QCOMPARE(prompts.last("menu").options,
             (QStringList{"Modifica assoluta...", "Modifica in percentuale...", "---", "+1", "-1", "---",
                          "Valore originale", "---", "Elimina mappa"}));
    QCOMPARE(prompts.last("menu").parent.data(), v.get());
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.last().at(0).toInt(), 0x20);

    // Edit entries without a selection change nothing.
    prompts.answerMenu(QStringLiteral("+1"));
    rightClick(*v, centerOf(*v, m->indexForOffset(0x24)));
    QVERIFY(m->undoList().isEmpty());

    // Commands through the menu on a selection.
    m->setSelection(0x50, 0x52);
    prompts.answerMenu(QStringLiteral("+1"));
    rightClick(*v, centerOf(*v, m->indexForOffset(0x50)));
    QCOMPARE(m->bytesBetween(0x50, 0x52), hex("515253"));
    prompts.answerMenu(QStringLiteral("-1"));
    rightClick(*v, centerOf(*v, m->indexForOffset(0x50)));
    QCOMPARE(m->bytesBetween(0x50, 0x52), hex("505152"));
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(9);
    rightClick(*v, centerOf(*v, m->indexForOffset(0x50)));
    QCOMPARE(m->bytesBetween(0x50, 0x52), hex("090909"));
    prompts.answerMenu(QStringLiteral("Modifica in percentuale..."));
    prompts.answerDouble(100.0);
    rightClick(*v, centerOf(*v, m->indexForOffset(0x50)));
    // 100% doubles 09 to 12 in hex.
    QCOMPARE(m->bytesBetween(0x50, 0x52), hex("121212"));
    prompts.answerMenu(QStringLiteral("Valore originale"));
    rightClick(*v, centerOf(*v, m->indexForOffset(0x50)));
    // "Valore originale" brings back the loaded bytes 50 51 52.
    QCOMPARE(m->bytesBetween(0x50, 0x52), hex("505152"));
    // Five commands that changed bytes, five undo steps.
    QCOMPARE(m->undoList().size(), 5);

    // Closed without a choice: nothing.
    rightClick(*v, centerOf(*v, m->indexForOffset(0x50)));
    QCOMPARE(m->undoList().size(), 5);
    QCOMPARE(deleted.count(), 1);
}

void TestHexViewer::contextMenuOnAddressColumn()
{
    // The whole image is a map, yet on the address column the menu shows its nine entries with
    // "Elimina mappa" unusable.
    FakePrompts prompts;
    auto v = makeViewer(wrappingBytes(256));
    HexModel* m = v->model();
    m->addSavedMap(body(0x00, 0xFF));
    m->setSelection(0x10, 0x11);
    QSignalSpy deleted(v.get(), &HexViewer::deleteMapRequested);
    prompts.answerMenu(QStringLiteral("Elimina mappa"));
    rightClick(*v, centerOf(*v, m->index(2, 0)));
    QCOMPARE(prompts.count("menu"), 1);
    QCOMPARE(prompts.last("menu").options.size(), 9);
    // "Elimina mappa" is disabled there: choosing it does nothing.
    QCOMPARE(deleted.count(), 0);
}

void TestHexViewer::delegateColours()
{
    // Each probe samples a pixel 6 in from a cell's right edge and 5 down from its top, away from
    // the edges. A byte edited above its original paints red, one below it green, and one equal to
    // it the base colour.
    auto v = makeViewer(hex("10101010101010101010101010101010") + QByteArray(64, '\x10'));
    HexModel* m = v->model();
    m->setByteOrderSet(1);
    QVERIFY(m->applyEdit(1, hex("20")));  // higher
    QVERIFY(m->applyEdit(2, hex("05")));  // lower
    QVERIFY(m->applyEdit(3, hex("10")));  // equal to the original
    m->addSavedMap(body(0x08, 0x0B));
    m->setSelection(0x0A, 0x0A);
    // Make the click-selected cell of the view itself harmless.
    v->table()->clearSelection();

    const QImage image = v->table()->viewport()->grab().toImage();
    const auto probe = [&](int offset) {
        const QRect r = v->table()->visualRect(m->indexForOffset(offset));
        return image.pixelColor(r.right() - 6, r.top() + 5);
    };
    const QColor base = v->table()->palette().color(QPalette::Base);
    // The tint below is worked out over a white base.
    QCOMPARE(base, QColor(Qt::white));
    QVERIFY2(near(probe(1), QColor(0xDC, 0x28, 0x28)), qPrintable(probe(1).name()));
    QVERIFY2(near(probe(2), QColor(0x23, 0xA0, 0x46)), qPrintable(probe(2).name()));
    QVERIFY2(near(probe(3), base), qPrintable(probe(3).name()));
    QVERIFY2(near(probe(0), base), qPrintable(probe(0).name()));
    // Saved map: #4682DC at alpha 55 over the white base, each channel
    // c x 55 / 255 + 255 x 200 / 255.
    const QColor tint(0xD7, 0xE4, 0xF7);
    QVERIFY2(near(probe(8), tint), qPrintable(probe(8).name()));
    // Selected inside the map: the selection colour.
    QVERIFY2(near(probe(0x0A), QColor(0x00, 0x78, 0xD7)), qPrintable(probe(0x0A).name()));
    // Selected outside any map.
    m->setSelection(0x20, 0x20);
    const QImage second = v->table()->viewport()->grab().toImage();
    const QRect r = v->table()->visualRect(m->indexForOffset(0x20));
    QVERIFY(near(second.pixelColor(r.right() - 6, r.top() + 5), QColor(0x00, 0x78, 0xD7)));
    // A selected modified value keeps its colour and gets a light frame.
    m->setSelection(1, 1);
    const QImage third = v->table()->viewport()->grab().toImage();
    const QRect r1 = v->table()->visualRect(m->indexForOffset(1));
    QVERIFY(near(third.pixelColor(r1.right() - 6, r1.top() + 5), QColor(0xDC, 0x28, 0x28)));
    // Wider tolerance, as the thin frame line blends with the red fill beneath it.
    QVERIFY2(near(third.pixelColor(r1.center().x(), r1.top() + 1), QColor(0x00, 0xAA, 0xFF), 40),
             qPrintable(third.pixelColor(r1.center().x(), r1.top() + 1).name()));
    // Address column: the double rule at its right edge.
    const QRect a = v->table()->visualRect(m->index(0, 0));
    // Two grey lines, at the address column's right edge and two pixels in.
    QVERIFY(near(third.pixelColor(a.right(), a.center().y()), QColor(0xB9, 0xB9, 0xB9)));
    QVERIFY(near(third.pixelColor(a.right() - 2, a.center().y()), QColor(0xB9, 0xB9, 0xB9)));
}

void TestHexViewer::activeMapFrame()
{
    auto v = makeViewer(QByteArray(256, '\0'));
    HexModel* m = v->model();
    // The active map is framed in red around its outline. A cell gets a top edge only when the map
    // has no cell above it, and a left edge at the map's start. So 0x10 has top and left, 0x13 top
    // only, and row 2 no bottom, as row 3 continues the map.
    m->addSavedMap(body(0x10, 0x1F)); // rows 2 and 3, whole rows
    v->setActiveSavedMap(0x10);
    QVERIFY(m->applyEdit(0x19, hex("01"))); // modified inside the active map
    m->setSelection(-1, -1);
    v->table()->clearSelection();
    const QImage image = v->table()->viewport()->grab().toImage();
    const QColor frame(0xDC, 0x23, 0x23);
    const QRect first = v->table()->visualRect(m->indexForOffset(0x10));
    QVERIFY2(near(image.pixelColor(first.center().x(), first.top() + 1), frame),
             qPrintable(image.pixelColor(first.center().x(), first.top() + 1).name()));
    QVERIFY(near(image.pixelColor(first.left() + 1, first.center().y()), frame));
    QVERIFY(!near(image.pixelColor(first.center().x(), first.bottom() - 1), frame));
    const QRect inner = v->table()->visualRect(m->indexForOffset(0x13));
    QVERIFY(near(image.pixelColor(inner.center().x(), inner.top() + 1), frame));
    QVERIFY(!near(image.pixelColor(inner.left() + 1, inner.center().y()), frame));
    // The modified value shows red without the frame.
    const QRect modified = v->table()->visualRect(m->indexForOffset(0x19));
    QVERIFY(near(image.pixelColor(modified.center().x(), modified.bottom() - 1), QColor(0xDC, 0x28, 0x28)));
    // Another map is not framed.
    m->addSavedMap(body(0x40, 0x47));
    const QImage other = v->table()->viewport()->grab().toImage();
    const QRect o = v->table()->visualRect(m->indexForOffset(0x42));
    // A second map that is not active gets no frame on its top edge.
    QVERIFY(!near(other.pixelColor(o.center().x(), o.top() + 1), frame));
}

void TestHexViewer::darkMode()
{
    auto v = makeViewer(QByteArray(64, '\x10'));
    HexModel* m = v->model();
    v->table()->clearSelection();
    const auto probe = [&]() {
        const QImage image = v->table()->viewport()->grab().toImage();
        const QRect r = v->table()->visualRect(m->indexForOffset(0x11));
        return image.pixelColor(r.right() - 6, r.top() + 5);
    };
    // Dark mode is passed to the delegate as a property. An unmodified, unselected cell paints
    // near black in it and the palette base again when it is turned off.
    v->setDarkColorMode(true);
    QVERIFY(v->table()->itemDelegate()->property("darkColorMode").toBool());
    QVERIFY2(near(probe(), QColor(0x0C, 0x0F, 0x12)), qPrintable(probe().name()));
    v->setDarkColorMode(false);
    QVERIFY(!v->table()->itemDelegate()->property("darkColorMode").toBool());
    QVERIFY(near(probe(), v->table()->palette().color(QPalette::Base)));
}

void TestHexViewer::byteStrip()
{
    // Samples the vertical scroll bar left of its middle, a third of the way down, where the strip
    // coloured from the bytes shows. An image too small for a bar gives an invalid colour. 0x20000
    // bytes are 16384 rows, so the bar is always shown for these images.
    const auto stripColour = [](const QByteArray& bytes) {
        auto v = makeViewer(bytes);
        QScrollBar* bar = v->table()->verticalScrollBar();
        if (!bar->isVisible())
            return QColor();
        const QImage image = bar->grab().toImage();
        return image.pixelColor(image.width() / 2 - 1, image.height() / 3);
    };
    const QColor plain = stripColour(QByteArray(0x20000, '\xFF'));
    QVERIFY(plain.isValid());
    // All FF and all 00 are uniform, and both give the plain F0 grey.
    QCOMPARE(plain, QColor(0xF0, 0xF0, 0xF0));
    QCOMPARE(stripColour(QByteArray(0x20000, '\0')), QColor(0xF0, 0xF0, 0xF0));

    QByteArray mixed(0x20000, '\0');
    for (int i = 1; i < mixed.size(); i += 2)
        mixed[i] = '\xFF';
    const QColor coloured = stripColour(mixed);
    QVERIFY(coloured != QColor(0xF0, 0xF0, 0xF0));
    QVERIFY(coloured != QColor(Qt::white));
    // Range 1 and mean 0.5: v = 0.35 x 0.5 + 0.65 = 0.825, raised to 0.72: 0.8707;
    // hue 0.72 x (1 - 0.8707) = 33.5 degrees, full saturation and value.
    const QColor expected(0xFF, 0x8E, 0x00);
    QVERIFY2(near(coloured, expected, 3), qPrintable(coloured.name() + " " + expected.name()));
}

void TestHexViewer::editorStartsFromShownText()
{
    auto v = makeViewer(hex("10203040"));
    HexModel* m = v->model();
    QVERIFY(m->applyEdit(0, hex("99")));
    // The byte at 0 now shows 99 and its original is 10, and it is the current cell.
    click(*v, m->indexForOffset(0));

    // While the table shows original values no editor opens, so closing one
    // cannot write the original over the modified byte.
    m->setShowOriginal(true);
    v->focusTable();
    key(*v, Qt::Key_Return);
    QVERIFY(!v->table()->findChild<QLineEdit*>());
    HexViewerMouse::doubleClick(*v, centerOf(*v, m->indexForOffset(0)));
    QVERIFY(!v->table()->findChild<QLineEdit*>());
    QCOMPARE(m->currentData(), hex("99203040"));
    m->setShowOriginal(false);

    // Percent mode likewise keeps Return from opening an editor.
    m->setPercentMode(true);
    key(*v, Qt::Key_Return);
    QVERIFY(!v->table()->findChild<QLineEdit*>());
    m->setPercentMode(false);

    // Normal display: the editor starts from the shown text; closing it
    // unchanged writes nothing.
    key(*v, Qt::Key_Return);
    QLineEdit* editor = v->table()->findChild<QLineEdit*>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("99"));
    // The shown text starts selected, so typing replaces it.
    QCOMPARE(editor->selectedText(), QStringLiteral("99"));
    QTest::keyClick(editor, Qt::Key_Return);
    settleEditors();
    QVERIFY(!v->table()->findChild<QLineEdit*>());
    // Still only the applyEdit step: an unchanged editor adds none.
    QCOMPARE(m->undoList().size(), 1);
    QCOMPARE(m->currentData(), hex("99203040"));

    // A typed value goes through the model.
    v->focusTable();
    key(*v, Qt::Key_Return);
    editor = v->table()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("7f"));
    QTest::keyClick(editor, Qt::Key_Return);
    settleEditors();
    // 7f is read as hex and written through the model as one more undo step.
    QCOMPARE(m->currentData(), hex("7f203040"));
    QCOMPARE(m->undoList().size(), 2);
}

// QTEST_MAIN creates the QApplication that the widgets need, where the firmware tests use the
// GUI-less main.
QTEST_MAIN(TestHexViewer)
#include "tst_hexviewer.moc"
