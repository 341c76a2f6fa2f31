// The main window's commands on the active document: value edits by page,
// undo across pages, copy and paste, "Crea selezione...", the value search,
// "Vai a offset...", "Esporta firmware..." and "Calcolatrice...".
#include "firmware/ElementCodec.h"
#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/Calculator.h"
#include "mainwindow/CreateSelectionDialog.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ValueSearchDialog.h"
#include "prompts/Prompts.h"
#include "support/FakePrompts.h"
#include "support/FileSizeLimit.h"
#include "support/HexViewerMouse.h"
#include "support/MainWindowFixture.h"
#include "views/Hex2DView.h"
#include "views/MapPropertiesDialog.h"
#include "views/MapWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace MainWindowFixture;

namespace {

// `size` zero bytes with `bytes` written at each offset of `at`.
Firmware* patternImage(int size, const QByteArray& bytes, const QList<int>& at)
{
    // Starts from `size` zero bytes and copies `bytes` over the image at each offset in `at`. An
    // empty `at` gives an all-zero image, and where two places overlap the later one wins. As long
    // as every place fits, the size stays the same: size 64, bytes 34 12 and at {5, 10} change
    // bytes 5, 6, 10 and 11 only.
    QByteArray data(size, '\0');
    for (int offset : at)
        data.replace(offset, bytes.size(), bytes);
    return imageOf(data, QStringLiteral("pattern.bin"));
}

// Records what the main window would start instead of starting it.
class LaunchRecordingWindow : public MainWindow
{
public:
    // programs and arguments grow together, one entry for each launch the window asks for, so the
    // tests compare them as parallel lists.
    QStringList programs;
    QList<QStringList> arguments;
    // The value launchDetached reports back. A test sets it to false to send the window down its
    // path for a launch that fails.
    bool launchSucceeds = true;

protected:
    // Records the launch instead of starting a process. The recorded program is the one the window
    // chose, such as the full path of a calculator found on PATH.
    bool launchDetached(const QString& program, const QStringList& args) override
    {
        programs.append(program);
        arguments.append(args);
        return launchSucceeds;
    }
};

// Sets PATH for its lifetime.
class PathOverride
{
public:
    // Keeps the previous PATH in m_old before replacing it, so the destructor can put it back when
    // the object leaves scope. That still happens when a QVERIFY returns early from the test.
    explicit PathOverride(const QString& path)
        : m_old(qgetenv("PATH"))
    {
        qputenv("PATH", path.toLocal8Bit());
    }
    // Restores the saved value. The tests declare the override before the window, so PATH stays
    // replaced for as long as the window exists.
    ~PathOverride() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

// Writes a shell script that exits with 0 and gives only its owner read, write and execute rights,
// so a lookup that checks the execute bit takes it as a program. Its QVERIFYs return from this
// helper only, not from the calling test.
void makeExecutable(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// The title every search message must carry. searchSteps checks it on each message, together with
// the message's parent.
const QString SearchTitle = QStringLiteral("Ricerca");

// Triggers the table width action "8 Bit", "16 Bit" or "32 Bit" by its value size.
void chooseWidth(MainWindow& window, int valueSize)
{
    // Any size other than 2 or 4 falls back to the 8-bit action, so a value size of 1 triggers
    // width8Action.
    const char* name = valueSize == 4 ? "width32Action" : valueSize == 2 ? "width16Action" : "width8Action";
    QAction* width = action(window, name);
    QVERIFY(width);
    width->trigger();
}

// Selects DA `from` A `to` through "Selezione > Crea selezione...".
void createSelection(MainWindow& window, const QString& from, const QString& to)
{
    // Opens the modeless dialog, types both addresses as hexadecimal text and presses OK. The
    // caller sees only the selection that follows. Invalid text would raise a warning and leave
    // the dialog open.
    trigger(window, QStringLiteral("Selezione > Crea selezione..."));
    auto* dialog = window.findChild<CreateSelectionDialog*>();
    QVERIFY(dialog);
    dialog->fromEdit()->setText(from);
    dialog->toEdit()->setText(to);
    dialog->okButton()->click();
}

// A click on the 2D page's plot over the word at `offset`, zoomed in so that a
// pixel holds at most one word; then back to the "Text" page.
void clickWordOn2DPage(MainWindow& window, const DocumentState* record, int offset)
{
    pageButtonOf(window, record, "document2DButton")->click();
    Hex2DView* view = record->hex2DView;
    // A zoom factor of 16 spreads each word over several pixels. The scan walks the plot from the
    // left and stops at the first pixel whose offset is `offset`, such as 0x152 on a view centred
    // there.
    view->setZoomXFactor(16.0);
    view->centerOnOffset(offset);
    const QRect plot = view->plotRect();
    int x = plot.left();
    while (x <= plot.right() && view->offsetAtPixel(x) != offset)
        ++x;
    // Fails the helper when no pixel maps to the word. The caller checks QTest::currentTestFailed
    // before going on.
    QVERIFY(x <= plot.right());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(x, plot.center().y()));
    // Returns to the table page so the commands triggered next act on the table.
    // commandsActOnTheCellsShown checks this through currentIndex 0.
    pageButtonOf(window, record, "documentTextButton")->click();
}

// The value cells from `from` to `to` that the table shows selected.
QList<int> cellsShownSelected(const HexModel* model, int from, int to)
{
    // Walks from the start of the cell holding `from` up to `to`, in steps of the value size, and
    // keeps each cell the model reports selected. The 64-bit counter and the check for negative
    // starts skip cells before offset 0. With 32-bit cells and from 0x140, to 0x168, the walk
    // visits 0x140, 0x144 and so on up to 0x168.
    QList<int> cells;
    const int size = model->bytesPerValue();
    for (qint64 cell = model->cellStartOf(from); cell <= to; cell += size) {
        if (cell >= 0 && model->isSelected(int(cell), size))
            cells.append(int(cell));
    }
    return cells;
}

// Presses the search dialog's forward button; whether the step found a value
// (it told nothing but, at most, the wrap).
bool stepForward(ValueSearchDialog* dialog, const FakePrompts& prompts)
{
    const qsizetype before = prompts.calls.size();
    dialog->forwardButton()->click();
    // Any prompt other than the end-of-file wrap notice counts as a miss. A wrap followed by a hit
    // counts as found; a wrap followed by "Valore non trovato nel firmware." counts as a miss.
    for (qsizetype i = before; i < prompts.calls.size(); ++i) {
        if (prompts.calls.at(i).text != QLatin1String("Raggiunta la fine del file.\nLa ricerca riparte dall'inizio."))
            return false;
    }
    return true;
}

} // namespace

// Each slot builds its own TestWindow and FakePrompts. Most slots count prompts.calls to prove
// that no other message, input box or dialog was shown.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void valueEditsByPage_data();
    void valueEditsByPage();
    void valueEditsWithMapWindowActive();
    void undoAcrossPages();

    void copySelection();
    void copyAndPasteOfEveryByte();
    void pasteBytes_data();
    void pasteBytes();
    void pasteKeepsItsOffsetAfterJumps();
    void commandsActOnTheCellsShown_data();
    void commandsActOnTheCellsShown();
    void pasteAtTheCellShownAfterAWidthChange_data();
    void pasteAtTheCellShownAfterAWidthChange();
    void valueCommandsWhileOriginalsShow_data();
    void valueCommandsWhileOriginalsShow();

    void createSelectionDialogLayout();
    void createSelectionSelects_data();
    void createSelectionSelects();
    void createSelectionRefusesBadAddresses_data();
    void createSelectionRefusesBadAddresses();
    void createSelectionFromCursor();
    void createSelectionCancelAndSeveral();
    void createSelectionWithoutDocument();

    void searchWithoutFirmware();
    void searchDialogLayout();
    void searchSteps_data();
    void searchSteps();
    void searchInputMessages_data();
    void searchInputMessages();
    void searchOkClosesWhenFound();
    void searchAnchorFollowsTheCursor();
    void searchWithShiftedRows_data();
    void searchWithShiftedRows();
    void searchTakesTheWidthOfItsDocument_data();
    void searchTakesTheWidthOfItsDocument();
    void searchImageShorterThanValue();
    void searchAfterDocumentClosed();
    void currentCellThroughRelayout_data();
    void currentCellThroughRelayout();
    void modelessDialogLeavesWindowsUsable();

    void goToOffsetWithoutDocument();
    void goToOffset_data();
    void goToOffset();
    void goToOffsetFromMapWindowAnd2DPage();

    void exportWithoutFirmware();
    void exportWritesCurrentBytes();
    void exportReopensAsTheSameBytes_data();
    void exportReopensAsTheSameBytes();
    void exportFailureIsReported();
    void exportSuggestsDefaultName();

    void calculatorProgram();
    void calculatorStarted();
    void calculatorMissing();
    void calculatorStartFails();
};

// ---------------------------------------------------------------------------
// Value edits by page

void TestCommands::valueEditsByPage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("answerKind");
    QTest::addColumn<double>("answer");
    QTest::addColumn<QByteArray>("expected");
    // The counting image holds 10 11 12 13 at 0x10..0x13, since each byte is its offset modulo 251
    // (as the paste test notes). This is what a command leaves when it writes nothing.
    const QByteArray untouched = QByteArray::fromHex("10111213");
    // The table's selection 0x10..0x13; on the 2D page the same range as two
    // 16-bit words, low byte first.
    QTest::newRow("+1 text") << "Modifica > +1" << 0 << "" << 0.0 << QByteArray::fromHex("11121314");
    // On the 2D page the words 0x1110 and 0x1312 each go up by one, giving 0x1111 and 0x1313.
    // Stored low byte first, they read 11 11 13 13.
    QTest::newRow("+1 2D") << "Modifica > +1" << 1 << "" << 0.0 << QByteArray::fromHex("11111313");
    QTest::newRow("+1 3D") << "Modifica > +1" << 2 << "" << 0.0 << untouched;
    QTest::newRow("-1 text") << "Modifica > -1" << 0 << "" << 0.0 << QByteArray::fromHex("0f101112");
    // 0x1110 - 1 = 0x110f and 0x1312 - 1 = 0x1311, written back low byte first as 0f 11 11 13.
    QTest::newRow("-1 2D") << "Modifica > -1" << 1 << "" << 0.0 << QByteArray::fromHex("0f111113");
    QTest::newRow("assoluto text") << "Modifica > Modifica in assoluto..." << 0 << "int" << double(0x55)
                                   << QByteArray::fromHex("55555555");
    // 0x5566 fills both 16-bit words, low byte first: 66 55 66 55.
    QTest::newRow("assoluto 2D") << "Modifica > Modifica in assoluto..." << 1 << "int" << double(0x5566)
                                 << QByteArray::fromHex("66556655");
    QTest::newRow("assoluto 3D") << "Modifica > Modifica in assoluto..." << 2 << "int" << double(0x55) << untouched;
    // 50 percent multiplies each byte by 1.5. 0x10 gives 24 (0x18), 0x11 gives 25.5 and is
    // expected as 0x1a, 0x12 gives 27 (0x1b), and 0x13 gives 28.5, expected as 0x1d. The halves
    // round up in these rows.
    QTest::newRow("percentuale text") << "Modifica > Modifica in percentuale..." << 0 << "double" << 50.0
                                      << QByteArray::fromHex("181a1b1d");
    // The words grow by half: 0x1110 (4368) becomes 6552 = 0x1998, and 0x1312 (4882) becomes 7323
    // = 0x1c9b. Stored low byte first they read 98 19 9b 1c.
    QTest::newRow("percentuale 2D") << "Modifica > Modifica in percentuale..." << 1 << "double" << 50.0
                                    << QByteArray::fromHex("98199b1c");
}

void TestCommands::valueEditsByPage()
{
    QFETCH(QString, path);
    QFETCH(int, page);
    QFETCH(QString, answerKind);
    QFETCH(double, answer);
    QFETCH(QByteArray, expected);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // The selection is set on the table first. The assertion that follows shows it has reached the
    // 2D view before the page changes, so the 2D rows edit the same range.
    record->hexViewer->setSelectionRange(0x10, 0x13);
    QCOMPARE(record->hex2DView->selectionStart(), 0x10);
    // The page shown decides which view the edit commands act on: 0 the table, 1 the 2D graph, 2
    // the 3D page.
    stackOf(record)->setCurrentIndex(page);
    // Only the answer of the kind the row's command asks for is queued. Rows with an empty kind
    // queue nothing.
    if (answerKind == QLatin1String("int"))
        prompts.answerInt(int(answer));
    else if (answerKind == QLatin1String("double"))
        prompts.answerDouble(answer);

    trigger(window, path);
    QCOMPARE(bytesOf(*record->firmware).mid(0x10, 4).toHex(), expected.toHex());
    // The 3D page neither writes nor records an undo step. Every other row adds exactly one step,
    // however many bytes change.
    QCOMPARE(record->hexViewer->model()->undoList().size(), page == 2 ? 0 : 1);
    // Only the commands with an input box ask, and only on the pages that edit.
    QCOMPARE(prompts.calls.size(), (answerKind.isEmpty() || page == 2) ? 0 : 1);
}

// With a map window as the current subwindow, neither "+1" nor "Valore originale" touches the
// document. The bytes stay 10 11 12 13 and no undo step is taken, even though the table has a
// selection.
void TestCommands::valueEditsWithMapWindowActive()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    record->hexViewer->setSelectionRange(0x10, 0x13);
    record->hex2DView->openMapWindow(mapAt(0x40, 2, 2));
    // The map window opened from the 2D view becomes the current subwindow. The rest of the test
    // depends on this.
    QVERIFY(qobject_cast<MapWindow*>(areaOf(window)->currentSubWindow()->widget()));
    trigger(window, QStringLiteral("Modifica > +1"));
    trigger(window, QStringLiteral("Modifica > Valore originale"));
    QCOMPARE(bytesOf(*record->firmware).mid(0x10, 4), QByteArray::fromHex("10111213"));
    QVERIFY(record->hexViewer->model()->undoList().isEmpty());
}

void TestCommands::undoAcrossPages()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // The two bytes start as 10 11. The table's +1 gives 11 12. The 2D page's +1 then reads them
    // as the word 0x1211 and makes it 0x1212, so both bytes end as 12.
    record->hexViewer->setSelectionRange(0x10, 0x11);
    trigger(window, QStringLiteral("Modifica > +1")); // an edit of the table
    stackOf(record)->setCurrentIndex(1);
    trigger(window, QStringLiteral("Modifica > +1")); // an edit of the 2D graph
    QCOMPARE(bytesOf(*record->firmware).mid(0x10, 2), QByteArray::fromHex("1212"));

    // Undo on the 2D page undoes the last edit of either view, then the one before.
    trigger(window, QStringLiteral("Modifica > Undo"));
    QCOMPARE(bytesOf(*record->firmware).mid(0x10, 2), QByteArray::fromHex("1112"));
    stackOf(record)->setCurrentIndex(0);
    trigger(window, QStringLiteral("Modifica > Undo"));
    QCOMPARE(bytesOf(*record->firmware).mid(0x10, 2), QByteArray::fromHex("1011"));
    // Redo puts back the table's edit, 11 12, and the 2D view's copy of the bytes follows the
    // firmware.
    trigger(window, QStringLiteral("Modifica > Redo"));
    QCOMPARE(bytesOf(*record->firmware).mid(0x10, 2), QByteArray::fromHex("1112"));
    QCOMPARE(record->hex2DView->currentBytes().mid(0x10, 2), QByteArray::fromHex("1112"));
    // The document stays modified after undoing and redoing.
    QVERIFY(record->modified);
    QCOMPARE(prompts.calls.size(), 0);
}

// ---------------------------------------------------------------------------
// Copy and paste

void TestCommands::copySelection()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // Writes three known bytes so the copied text has letters, a leading zero and a plain pair of
    // digits.
    record->hexViewer->model()->applyEdit(0x20, QByteArray::fromHex("0aff10"));
    QClipboard* clipboard = QGuiApplication::clipboard();

    record->hexViewer->setSelectionRange(0x20, 0x22);
    trigger(window, QStringLiteral("Modifica > Copy"));
    // Copy writes lower-case pairs separated by single spaces.
    QCOMPARE(clipboard->text(), QStringLiteral("0a ff 10"));

    // Without a selection the clipboard receives an empty text.
    record->hexViewer->model()->setSelection(-1, -1);
    clipboard->setText(QStringLiteral("old"));
    trigger(window, QStringLiteral("Modifica > Copy"));
    QCOMPARE(clipboard->text(), QString());

    // Without a document the clipboard is left alone.
    delete areaOf(window)->currentSubWindow();
    // Once the only subwindow is deleted there is no active document. Copy must then leave this
    // text in place.
    clipboard->setText(QStringLiteral("kept"));
    trigger(window, QStringLiteral("Modifica > Copy"));
    QCOMPARE(clipboard->text(), QStringLiteral("kept"));
    QCOMPARE(prompts.calls.size(), 0);
}

// Copy writes what the plain hexadecimal form of the bytes gives, and Paste
// of that text writes the same bytes back.
void TestCommands::copyAndPasteOfEveryByte()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // 512 bytes counting down from 255, twice over, so every byte value from 0x00 to 0xff appears
    // twice in the copied text.
    QByteArray every(512, Qt::Uninitialized);
    for (int i = 0; i < every.size(); ++i)
        every[i] = char(255 - i % 256);
    record->hexViewer->model()->applyEdit(0x100, every);
    record->hexViewer->setSelectionRange(0x100, 0x100 + 511);
    trigger(window, QStringLiteral("Modifica > Copy"));
    // The clipboard must equal QByteArray::toHex with a space separator: two lower-case digits per
    // byte and one space between bytes.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(every.toHex(' ')));

    // A one-byte selection at 0x800 marks where the paste starts. The 512 bytes run to 0x9ff,
    // inside the 4096-byte image.
    record->hexViewer->setSelectionRange(0x800, 0x800);
    trigger(window, QStringLiteral("Modifica > Paste"));
    QCOMPARE(bytesOf(*record->firmware).mid(0x800, 512), every);

    // Paste takes the text the clipboard gives, in whatever form it is held.
    const QString plainText = QStringLiteral("text/plain");
    // Holds two plain-text forms with different contents. The comparison that follows fixes which
    // one QClipboard::text gives, fe ff, and Paste must use that same text.
    auto* both = new QMimeData;
    both->setData(plainText, "0a 0b");
    both->setData(QStringLiteral("text/plain;charset=utf-8"), "fe ff");
    QGuiApplication::clipboard()->setMimeData(both);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("fe ff"));
    record->hexViewer->setSelectionRange(0x900, 0x900);
    trigger(window, QStringLiteral("Modifica > Paste"));
    QCOMPARE(bytesOf(*record->firmware).mid(0x900, 2), QByteArray::fromHex("feff"));
    auto* utf8 = new QMimeData;
    // A UTF-8 no-break space sits between the pairs. Paste must take it as a separator and write
    // 0c 0d over the fe ff written before.
    utf8->setData(plainText, QStringLiteral("0c\u00a0""0d").toUtf8());
    QGuiApplication::clipboard()->setMimeData(utf8);
    trigger(window, QStringLiteral("Modifica > Paste"));
    QCOMPARE(bytesOf(*record->firmware).mid(0x900, 2), QByteArray::fromHex("0c0d"));
    QCOMPARE(prompts.calls.size(), 0);
}

void TestCommands::pasteBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QByteArray>("written"); // empty: nothing written
    QTest::addColumn<bool>("refused");       // answered with a message
    // Each row gives the clipboard text, the cursor, the bytes expected at the cursor, and whether
    // a warning must answer the paste.
    QTest::newRow("pairs") << "0a ff 10" << 0x20 << QByteArray::fromHex("0aff10") << false;
    QTest::newRow("no spaces, upper case") << "0AFF10" << 0x20 << QByteArray::fromHex("0aff10") << false;
    QTest::newRow("line breaks and tabs") << "\n0a\tff\r\n10 " << 0x20 << QByteArray::fromHex("0aff10") << false;
    // White space beyond ASCII separates pairs too.
    QTest::newRow("no-break and em spaces") << QStringLiteral("0a\u00a0ff\u2003""10") << 0x20
                                            << QByteArray::fromHex("0aff10") << false;
    // Text of any other form writes nothing: no byte of it is guessed.
    QTest::newRow("a letter beyond ASCII") << QStringLiteral("0a \u00e9 10") << 0x20 << QByteArray() << true;
    // A comma is neither a hexadecimal digit nor white space, so the whole text is refused, even
    // its valid pairs.
    QTest::newRow("other characters refused") << "0a\nff,10" << 0x20 << QByteArray() << true;
    QTest::newRow("words") << "hello world" << 0x20 << QByteArray() << true;
    QTest::newRow("a pair that is no byte") << "12 zz 34" << 0x20 << QByteArray() << true;
    // Refusal is all or nothing: the valid 0a ff is not written when a later pair is short.
    QTest::newRow("odd digit count") << "0a ff 1" << 0x20 << QByteArray() << true;
    QTest::newRow("split pair") << "0a f f" << 0x20 << QByteArray() << true;
    QTest::newRow("prefix") << "0x0a" << 0x20 << QByteArray() << true;
    QTest::newRow("no hexadecimal digit") << "xyz" << 0x20 << QByteArray() << true;
    QTest::newRow("blanks only") << " \n " << 0x20 << QByteArray() << true;
    QTest::newRow("empty") << "" << 0x20 << QByteArray() << true;
    // Two bytes at 4095 would run one byte past the 4096-byte image. Nothing is written, and
    // unlike the malformed rows no message is shown.
    QTest::newRow("does not fit") << "01 02" << 4095 << QByteArray() << false;
    QTest::newRow("fits at the end") << "01 02" << 4094 << QByteArray::fromHex("0102") << false;
    // Longer than the room first made for the text (a third of its length).
    QByteArray together(1500, Qt::Uninitialized);
    // i * 13 % 256 gives neighbouring bytes different values, so a chunk written twice or in the
    // wrong place shows up in the comparison.
    for (int i = 0; i < together.size(); ++i)
        together[i] = char(i * 13 % 256);
    QTest::newRow("many pairs written together")
        << QString::fromLatin1(together.toHex()) << 0x20 << together << false;
    // Dropping the last digit leaves an odd count, so all 1500 bytes are refused, not just the
    // last one.
    QTest::newRow("many pairs, one cut off at the end")
        << QString::fromLatin1(together.toHex()).chopped(1) << 0x20 << QByteArray() << true;
}

void TestCommands::pasteBytes()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(QByteArray, written);
    QFETCH(bool, refused);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // The snapshot taken before the paste. The expected image is this snapshot with `written` laid
    // over it at the cursor; for the empty rows it stays unchanged.
    const QByteArray before = bytesOf(*record->firmware);
    record->hexViewer->setSelectionRange(cursor, cursor);
    QCOMPARE(record->hexViewer->cursorOffset(), cursor);
    QGuiApplication::clipboard()->setText(text);

    trigger(window, QStringLiteral("Modifica > Paste"));
    QByteArray expected = before;
    expected.replace(cursor, written.size(), written);
    QCOMPARE(bytesOf(*record->firmware).toHex(), expected.toHex());
    // One paste is one undo step whatever its length, and the modified flag follows whether
    // anything was written.
    QCOMPARE(record->hexViewer->model()->undoList().size(), written.isEmpty() ? 0 : 1);
    QCOMPARE(record->modified, !written.isEmpty());
    QCOMPARE(prompts.calls.size(), refused ? 1 : 0);
    if (refused) {
        QCOMPARE(prompts.last().icon, QMessageBox::Warning);
        QCOMPARE(prompts.last().title, QStringLiteral("Incolla"));
        QCOMPARE(prompts.last().text,
                 QStringLiteral("Gli appunti non contengono byte in esadecimale (coppie di cifre separate da spazi, "
                                "come le copia \"Copy\"): non è stato incollato nulla."));
        // The refusal message is parented to the main window.
        QCOMPARE(prompts.last().parent.data(), &window);
    }
}

void TestCommands::pasteKeepsItsOffsetAfterJumps()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // The one-byte selection at 0x30 is where the paste must land.
    record->hexViewer->setSelectionRange(0x30, 0x30);
    prompts.answerText(QStringLiteral("200"));
    trigger(window, QStringLiteral("Cerca > Vai a offset..."));
    // The jump moves the table's current cell to 0x200, yet the paste below writes at 0x30. The
    // bytes at 0x200 keep their counting values.
    QCOMPARE(record->hexViewer->currentOffset(), 0x200);
    QGuiApplication::clipboard()->setText(QStringLiteral("ab cd"));
    trigger(window, QStringLiteral("Modifica > Paste"));
    QCOMPARE(bytesOf(*record->firmware).mid(0x30, 2), QByteArray::fromHex("abcd"));
    QCOMPARE(bytesOf(*record->firmware).mid(0x200, 2), QByteArray::fromHex("0a0b")); // 0x200 % 251 = 10
}

// A selection made off the grid of the cells shown (in another width, from
// an odd start, on the 2D page) is acted on as the cells that show it
// selected: +1 and a value fill change those cells whole and nothing else,
// Copy takes the bytes from the first of them to the end of the last.
void TestCommands::commandsActOnTheCellsShown_data()
{
    // making names the way the selection is made; cells lists the starts of the cells the table
    // must then show selected, in the width chosen last.
    QTest::addColumn<QString>("making");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("cells"); // the cells shown selected
    // In 32 Bit the range 0x150..0x158 shows as the cells at 0x150, 0x154 and 0x158, the last
    // ending at 0x15b.
    const QList<int> words = {0x150, 0x154, 0x158};
    // In 16 Bit a selection from 0x41 to 0x44 shows as the cells at 0x40, 0x42 and 0x44: the odd
    // start widens down to 0x40 and the end up to 0x45.
    const QList<int> halves = {0x40, 0x42, 0x44};
    const QList<std::pair<const char*, QList<int>>> makings = {
        {"aligned in 32 Bit", words},
        {"Crea selezione in 16 Bit, then 32 Bit", words},
        {"Crea selezione in 8 Bit, then 16 Bit", halves},
        {"odd start typed in 16 Bit", halves},
        {"2D click in 32 Bit", {0x150, 0x154}},
        {"five words, then 32 Bit", words},
    };
    // Each way of making the selection is crossed with the three commands, which gives eighteen
    // rows.
    for (const auto& [making, cells] : makings) {
        for (const char* command : {"+1", "fill", "Copy"})
            QTest::addRow("%s, %s", making, command) << QString::fromLatin1(making) << command << cells;
    }
}

void TestCommands::commandsActOnTheCellsShown()
{
    QFETCH(QString, making);
    QFETCH(QString, command);
    QFETCH(QList<int>, cells);
    FakePrompts prompts;
    TestWindow window;
    QVERIFY(shownOnScreen(window));
    DocumentState* record = window.openDocument(countingImage());
    const HexModel* model = record->hexViewer->model();
    if (making == QLatin1String("aligned in 32 Bit")) {
        chooseWidth(window, 4);
        createSelection(window, QStringLiteral("150"), QStringLiteral("158"));
    } else if (making == QLatin1String("Crea selezione in 16 Bit, then 32 Bit")) {
        chooseWidth(window, 2);
        // In 16 Bit, 0x152..0x158 selects through 0x159. After the switch to 32 Bit, the cells at
        // 0x150, 0x154 and 0x158 hold that range.
        createSelection(window, QStringLiteral("152"), QStringLiteral("158"));
        chooseWidth(window, 4);
    } else if (making == QLatin1String("Crea selezione in 8 Bit, then 16 Bit")) {
        createSelection(window, QStringLiteral("41"), QStringLiteral("44"));
        chooseWidth(window, 2);
    } else if (making == QLatin1String("odd start typed in 16 Bit")) {
        chooseWidth(window, 2);
        createSelection(window, QStringLiteral("41"), QStringLiteral("44"));
    } else if (making == QLatin1String("2D click in 32 Bit")) {
        chooseWidth(window, 4);
        clickWordOn2DPage(window, record, 0x152);
    } else {
        chooseWidth(window, 2);
        // Five 16-bit words, 0x150 through 0x159, which 32 Bit shows as three cells.
        createSelection(window, QStringLiteral("150"), QStringLiteral("158"));
        chooseWidth(window, 4);
    }
    // The helpers fail through QVERIFY, which returns only from the helper. This check stops the
    // test before it compares against a selection that was never made.
    if (QTest::currentTestFailed())
        return;
    const int size = model->bytesPerValue();
    // Widening the window by 16 bytes on each side checks that no neighbouring cell shows
    // selected.
    QCOMPARE(cellsShownSelected(model, cells.first() - 16, cells.last() + 16), cells);
    // Every making must end on the table page, the 2D click included, since its helper switches
    // back.
    QCOMPARE(stackOf(record)->currentIndex(), 0);

    const QByteArray before = bytesOf(*record->firmware);
    // The expected bytes are built with the codec in the model's effective byte order, so the test
    // holds whatever order Auto resolves to.
    const bool littleEndian = !model->effectiveBigEndian();
    QByteArray expected = before;
    if (command == QLatin1String("+1")) {
        trigger(window, QStringLiteral("Modifica > +1"));
        // Each cell shown selected goes up by one as a whole value of the current width, carries
        // included. Bytes outside those cells keep the snapshot's values.
        for (int cell : cells)
            ElementCodec::write(expected, cell, ElementCodec::read(before, cell, size, littleEndian) + 1, size,
                                littleEndian);
    } else if (command == QLatin1String("fill")) {
        prompts.answerInt(7);
        trigger(window, QStringLiteral("Modifica > Modifica in assoluto..."));
        QCOMPARE(prompts.count(QStringLiteral("int")), 1);
        for (int cell : cells)
            ElementCodec::write(expected, cell, 7, size, littleEndian);
    } else {
        trigger(window, QStringLiteral("Modifica > Copy"));
        // Copy spans from the first cell to the end of the last one: for the words that is 0x158 +
        // 4 - 0x150 = 12 bytes.
        const QByteArray copied = before.mid(cells.first(), cells.last() + size - cells.first());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(copied.toHex(' ')));
    }
    // The first 0x200 bytes are compared as spaced hexadecimal so a failure shows which byte
    // differs. The whole image is compared next.
    QCOMPARE(bytesOf(*record->firmware).mid(0, 0x200).toHex(' '), expected.mid(0, 0x200).toHex(' '));
    QCOMPARE(bytesOf(*record->firmware), expected);
}

// Paste writes from the start of the cell shown as the cursor, also when the
// byte last clicked lies inside a wider cell.
void TestCommands::pasteAtTheCellShownAfterAWidthChange_data()
{
    QTest::addColumn<int>("clickedIn"); // value size when the byte was clicked
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("pastedIn");
    QTest::addColumn<int>("written");
    // A click on 0x81 in 8 Bit, then a switch to 16 Bit: the cursor moves to 0x80, the start of
    // the cell holding the byte, and the paste writes ab cd at 0x80 and 0x81.
    QTest::newRow("8 Bit, then 16 Bit") << 1 << 0x81 << 2 << 0x80;
    QTest::newRow("8 Bit, then 32 Bit") << 1 << 0x83 << 4 << 0x80;
    QTest::newRow("16 Bit, then 32 Bit") << 2 << 0x82 << 4 << 0x80;
    // A switch to a narrower width keeps the clicked byte, 0x82, as the cell.
    QTest::newRow("16 Bit, then 8 Bit") << 2 << 0x82 << 1 << 0x82;
}

void TestCommands::pasteAtTheCellShownAfterAWidthChange()
{
    QFETCH(int, clickedIn);
    QFETCH(int, clicked);
    QFETCH(int, pastedIn);
    QFETCH(int, written);
    FakePrompts prompts;
    TestWindow window;
    QVERIFY(shownOnScreen(window));
    DocumentState* record = window.openDocument(countingImage());
    HexViewer* viewer = record->hexViewer;
    chooseWidth(window, clickedIn);
    // scrollTo brings the cell into view, so its visual rect lies in the viewport and the click
    // lands on it.
    const QModelIndex cell = viewer->model()->indexForOffset(clicked);
    viewer->table()->scrollTo(cell);
    QTest::mouseClick(viewer->table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      viewer->table()->visualRect(cell).center());
    QCOMPARE(viewer->currentOffset(), clicked);
    chooseWidth(window, pastedIn);
    // The width change alone moves the current offset to the start of the cell, before anything is
    // pasted.
    QCOMPARE(viewer->currentOffset(), written);

    const QByteArray before = bytesOf(*record->firmware);
    QGuiApplication::clipboard()->setText(QStringLiteral("ab cd"));
    trigger(window, QStringLiteral("Modifica > Paste"));
    QByteArray expected = before;
    expected.replace(written, 2, QByteArray::fromHex("abcd"));
    // The 16 bytes from 0x78 around the paste are compared first, as spaced hexadecimal, so a
    // failure is readable. The whole image follows.
    QCOMPARE(bytesOf(*record->firmware).mid(0x78, 0x10).toHex(' '), expected.mid(0x78, 0x10).toHex(' '));
    QCOMPARE(bytesOf(*record->firmware), expected);
    QCOMPARE(prompts.calls.size(), 0);
}

// While "ORG" shows the original bytes, the value commands write nothing and
// ask nothing, on every road (as typing into a cell is refused then);
// "Valore originale" writes what the table shows and stays as it is.
void TestCommands::valueCommandsWhileOriginalsShow_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("original");
    // Ten ways to reach the value commands, each tried once with ORG off and once with it on:
    // twenty rows.
    const QStringList roads = {
        "Modifica > +1",
        "Modifica > -1",
        "Modifica > Modifica in assoluto...",
        "Modifica > Modifica in percentuale...",
        "Modifica > Paste",
        "Return",
        "context menu > +1",
        "context menu > -1",
        "context menu > Modifica assoluta...",
        "context menu > Modifica in percentuale...",
    };
    for (const QString& road : roads) {
        QTest::addRow("%s, ORG off", qPrintable(road)) << road << false;
        QTest::addRow("%s, ORG on", qPrintable(road)) << road << true;
    }
}

void TestCommands::valueCommandsWhileOriginalsShow()
{
    QFETCH(QString, road);
    QFETCH(bool, original);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    HexViewer* viewer = record->hexViewer;
    HexModel* model = viewer->model();
    chooseWidth(window, 2);
    // Writes bytes that differ from the counting originals. Showing the originals then changes
    // what the table displays, and any write would differ from the snapshot.
    model->applyEdit(0x10, QByteArray::fromHex("6a6f555c"));
    // The undo count after this setup edit is the base the final checks compare against.
    const int steps = int(model->undoList().size());
    viewer->setSelectionRange(0x10, 0x13);
    action(window, "originalAction")->setChecked(original);
    QCOMPARE(model->isShowOriginal(), original);

    // An answer of every kind is queued in advance, so whichever road asks for a number, a
    // percentage or a text gets one. With ORG on, none of them may be taken.
    prompts.answerInt(0x1234);
    prompts.answerDouble(10.0);
    prompts.answerText(QStringLiteral("1234"));
    QGuiApplication::clipboard()->setText(QStringLiteral("ab cd"));
    const QByteArray before = bytesOf(*record->firmware);
    const QString menuPrefix = QStringLiteral("context menu > ");
    // Return on the table opens the edit for the selection. The context-menu roads pick their item
    // by its text.
    if (road == QLatin1String("Return")) {
        QTest::keyClick(viewer->table(), Qt::Key_Return);
    } else if (road.startsWith(menuPrefix)) {
        prompts.answerMenu(road.mid(menuPrefix.size()));
        // The menu opens at the centre of cell 0x10, inside the selection.
        viewer->showContextMenu(viewer->table()->visualRect(model->indexForOffset(0x10)).center());
    } else {
        trigger(window, road);
    }

    const QByteArray after = bytesOf(*record->firmware);
    if (original) {
        QCOMPARE(after.toHex(' '), before.toHex(' '));
        QCOMPARE(model->undoList().size(), steps);
        // With ORG on, the only prompt allowed is the context menu itself. Any input box or
        // message would make the calls outnumber the menus.
        QCOMPARE(prompts.calls.size(), prompts.count(QStringLiteral("menu")));
    } else {
        // With ORG off, every road writes inside the selection, leaves everything from 0x14 on
        // unchanged, and records one undo step.
        QVERIFY(after.mid(0x10, 4) != before.mid(0x10, 4));
        QCOMPARE(after.mid(0x14), before.mid(0x14));
        QCOMPARE(model->undoList().size(), steps + 1);
    }
}

// ---------------------------------------------------------------------------
// "Crea selezione..."

void TestCommands::createSelectionDialogLayout()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    trigger(window, QStringLiteral("Selezione > Crea selezione..."));
    auto* dialog = window.findChild<CreateSelectionDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), &window);
    // The dialog is modeless and deletes itself when closed. createSelectionSelects checks the
    // deletion after OK.
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Crea selezione"));
    QCOMPARE(dialog->fromCursorButton()->text(), QStringLiteral("Come da cursore"));
    QCOMPARE(dialog->toCursorButton()->text(), QStringLiteral("Come da cursore"));
    // The texts of all QLabel children are gathered, so their order in the layout does not matter.
    QStringList labels;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        labels.append(label->text());
    QVERIFY(labels.contains(QStringLiteral("DA:")));
    QVERIFY(labels.contains(QStringLiteral("A:")));
    QVERIFY(labels.contains(QStringLiteral("Modalità: Continua")));
    QVERIFY(dialog->okButton());
    QVERIFY(dialog->cancelButton());
    // The command does not wait for the dialog.
    QCOMPARE(prompts.calls.size(), 0);
}

void TestCommands::createSelectionSelects_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // Reversed addresses are swapped, and the end widens to the end of its 16-bit cell: 0x200
    // becomes 0x201, so the selection is 0x100..0x201.
    QTest::newRow("16 bit, reversed") << "width16Action" << "200" << "100" << 0x100 << 0x201;
    // Blanks around an address are ignored.
    QTest::newRow("8 bit") << "width8Action" << " 10 " << "1f" << 0x10 << 0x1F;
    // In 32 Bit the end 0x20 widens to the end of its cell, 0x23.
    QTest::newRow("32 bit") << "width32Action" << "10" << "20" << 0x10 << 0x23;
    QTest::newRow("16 bit, last byte") << "width16Action" << "F00" << "FFF" << 0xF00 << 0xFFF;
    // An end past the image is cut back to its last byte, 0xFFF, in the 4096-byte counting image.
    QTest::newRow("past the end") << "width8Action" << "F00" << "7FFFFFFF" << 0xF00 << 0xFFF;
    QTest::newRow("one byte") << "width8Action" << "0" << "0" << 0 << 0;
}

void TestCommands::createSelectionSelects()
{
    QFETCH(QString, width);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, start);
    QFETCH(int, end);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // The width column holds the object name of the action to trigger.
    window.findChild<QAction*>(width)->trigger();
    trigger(window, QStringLiteral("Selezione > Crea selezione..."));
    QPointer<CreateSelectionDialog> dialog = window.findChild<CreateSelectionDialog*>();
    QVERIFY(dialog);
    dialog->fromEdit()->setText(from);
    dialog->toEdit()->setText(to);
    dialog->okButton()->click();

    QCOMPARE(record->hexViewer->model()->selectionStart(), start);
    QCOMPARE(record->hexViewer->model()->selectionEnd(), end);
    QCOMPARE(record->hex2DView->selectionStart(), start);
    QCOMPARE(record->hex2DView->selectionEnd(), end);
    // The cursor goes to the selection's start, and the 2D view gets the same range.
    QCOMPARE(record->hexViewer->cursorOffset(), start);
    QCOMPARE(prompts.calls.size(), 0);
    QVERIFY(!dialog->isVisible());
    // The dialog is hidden at once and deleted on a later turn of the event loop, so QTRY_VERIFY
    // waits on the QPointer.
    QTRY_VERIFY(dialog.isNull()); // deleted once closed
}

void TestCommands::createSelectionRefusesBadAddresses_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("empty") << "" << "10";
    QTest::newRow("not hexadecimal") << "10" << "xyz";
    QTest::newRow("negative") << "-10" << "20";
    // 0x100000000 is 2^32, more than an int can hold.
    QTest::newRow("beyond an int") << "0" << "100000000";
    QTest::newRow("beyond 64 bit") << "0" << "1ffffffffffffffffff";
    // The lower address lies past the image: no byte of it can be selected.
    QTest::newRow("wholly past the image") << "1000" << "2000";
}

void TestCommands::createSelectionRefusesBadAddresses()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // An earlier selection, 4..5, that a refused OK must leave alone.
    record->hexViewer->setSelectionRange(4, 5);
    trigger(window, QStringLiteral("Selezione > Crea selezione..."));
    auto* dialog = window.findChild<CreateSelectionDialog*>();
    dialog->fromEdit()->setText(from);
    dialog->toEdit()->setText(to);
    dialog->okButton()->click();

    QCOMPARE(prompts.calls.size(), 1);
    const PromptCall call = prompts.last();
    QCOMPARE(call.icon, QMessageBox::Warning);
    QCOMPARE(call.title, QStringLiteral("Crea selezione"));
    QCOMPARE(call.text, QStringLiteral("Inserire indirizzi HEX validi."));
    // The warning is parented to the dialog, not to the main window.
    QCOMPARE(call.parent.data(), dialog);
    // The dialog stays open and nothing is selected.
    QVERIFY(dialog->isVisible());
    QCOMPARE(record->hexViewer->model()->selectionStart(), 4);
    QCOMPARE(record->hex2DView->selectionStart(), 4);
    QCOMPARE(record->hex2DView->selectionEnd(), 5);
}

void TestCommands::createSelectionFromCursor()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    trigger(window, QStringLiteral("Selezione > Crea selezione..."));
    auto* dialog = window.findChild<CreateSelectionDialog*>();

    // The 2D view's cursor (its selection start, followed from the table).
    record->hexViewer->setSelectionRange(0x1A0, 0x1A3);
    dialog->fromCursorButton()->click();
    // The button reads the 2D view's cursor, which has followed the table's selection start. The
    // address is written in upper-case hexadecimal without a prefix, and only into DA.
    QCOMPARE(dialog->fromEdit()->text(), QStringLiteral("1A0"));
    QVERIFY(dialog->toEdit()->text().isEmpty());

    // Without a 2D cursor, the table's current cell.
    record->hex2DView->setSelection(-1, -1);
    // goToOffset selects in the table, and the 2D view takes that as its cursor.
    record->hexViewer->goToOffset(0xB0C);
    QCOMPARE(record->hex2DView->cursorOffset(), 0xB0C); // the table's selection reaches the 2D view
    // The A field gets the cursor address, while DA keeps 1A0.
    dialog->toCursorButton()->click();
    QCOMPARE(dialog->toEdit()->text(), QStringLiteral("B0C"));

    // With a map window active there is no cursor: the field stays as it was.
    record->hex2DView->openMapWindow(mapAt(0x40, 2, 2));
    // The map window becomes active, so there is no active 2D view and the buttons have no cursor
    // to read.
    QVERIFY(!window.activeHex2DView());
    dialog->fromCursorButton()->click();
    QCOMPARE(dialog->fromEdit()->text(), QStringLiteral("1A0"));
    // OK then selects in no document and closes.
    dialog->okButton()->click();
    QCOMPARE(prompts.calls.size(), 0);
    QVERIFY(!dialog->isVisible());
    // The selection made by goToOffset stays. OK with no active document selected nothing and
    // raised no warning.
    QCOMPARE(record->hexViewer->model()->selectionStart(), 0xB0C);
}

void TestCommands::createSelectionCancelAndSeveral()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* first = window.openDocument(countingImage());
    // The first document's subwindow is kept so it can be made active again later.
    QMdiSubWindow* firstSub = areaOf(window)->currentSubWindow();
    trigger(window, QStringLiteral("Selezione > Crea selezione..."));
    // A second trigger opens a second dialog instead of reusing the first.
    trigger(window, QStringLiteral("Selezione > Crea selezione..."));
    QList<CreateSelectionDialog*> dialogs = window.findChildren<CreateSelectionDialog*>();
    QCOMPARE(dialogs.size(), 2);
    QPointer<CreateSelectionDialog> cancelled = dialogs.at(0);
    cancelled->cancelButton()->click();
    QVERIFY(!cancelled->isVisible());
    // Cancel hides and then deletes only the dialog it belongs to; the other one stays open.
    QTRY_VERIFY(cancelled.isNull());

    // OK acts on the document that is active when it is pressed.
    DocumentState* second = window.openDocument(countingImage(QStringLiteral("b.bin")));
    CreateSelectionDialog* dialog = dialogs.at(1);
    dialog->fromEdit()->setText(QStringLiteral("40"));
    dialog->toEdit()->setText(QStringLiteral("50"));
    dialog->okButton()->click();
    QCOMPARE(second->hexViewer->model()->selectionStart(), 0x40);
    QCOMPARE(first->hexViewer->model()->selectionStart(), -1);
    areaOf(window)->setActiveSubWindow(firstSub);
    // Making the first document active again does not apply the selection to it after the fact.
    QCOMPARE(first->hexViewer->model()->selectionStart(), -1);
}

void TestCommands::createSelectionWithoutDocument()
{
    FakePrompts prompts;
    TestWindow window;
    trigger(window, QStringLiteral("Selezione > Crea selezione..."));
    QVERIFY(!window.findChild<CreateSelectionDialog*>());
    QCOMPARE(prompts.calls.size(), 0);

    // parseAddress refuses a sign, even when called with a null output pointer. It trims blanks
    // and takes 0x7FFFFFFF whole.
    QVERIFY(!CreateSelectionDialog::parseAddress(QStringLiteral("-1"), nullptr));
    qint64 address = 0;
    QVERIFY(CreateSelectionDialog::parseAddress(QStringLiteral(" 7FFFFFFF "), &address));
    QCOMPARE(address, qint64(0x7FFFFFFF));
}

// ---------------------------------------------------------------------------
// The value search

void TestCommands::searchWithoutFirmware()
{
    // Three states each get their own message and no dialog: no document, a map window active, and
    // an empty image. The call count grows by exactly one each time.
    FakePrompts prompts;
    TestWindow window;
    trigger(window, QStringLiteral("Cerca > Trova..."));
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, SearchTitle);
    QCOMPARE(prompts.last().text, QStringLiteral("Nessun firmware attivo."));
    QCOMPARE(prompts.last().parent.data(), &window);

    // A map window is no firmware either.
    window.openDocument(countingImage());
    window.activeDocument()->hex2DView->openMapWindow(mapAt(0x40, 2, 2));
    trigger(window, QStringLiteral("Cerca > Trova..."));
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().text, QStringLiteral("Nessun firmware attivo."));

    // A Firmware with no bytes. Its path only gives the document a name.
    auto* empty = new Firmware;
    empty->setFilePath("empty.bin");
    window.openDocument(empty);
    trigger(window, QStringLiteral("Cerca > Trova..."));
    QCOMPARE(prompts.calls.size(), 3);
    QCOMPARE(prompts.last().title, SearchTitle);
    QCOMPARE(prompts.last().text, QStringLiteral("Il firmware è vuoto."));
}

void TestCommands::searchDialogLayout()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    // ran proves the answer callback ran and received a ValueSearchDialog; a callback that never
    // ran would check nothing.
    bool ran = false;
    // check queues the callback and triggers the search. The callback presses Annulla and returns
    // the dialog's result.
    const auto check = [&](bool hexadecimal) {
        prompts.answerDialog([&, hexadecimal](QDialog* d) {
            auto* dialog = qobject_cast<ValueSearchDialog*>(d);
            ran = dialog != nullptr;
            if (!dialog)
                return int(QDialog::Rejected);
            // On failure QCOMPARE and QVERIFY return with no value, which a callback returning int
            // cannot do. The checks therefore sit in an inner lambda returning void: a failure
            // ends only that lambda, and the test is still marked failed.
            [&] {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Cerca nei valori"));
                QCOMPARE(dialog->size(), QSize(420, 190));
                QCOMPARE(dialog->parentWidget(), &window);
                QVERIFY(!dialog->isModal());
                QCOMPARE(dialog->valueEdit()->placeholderText(), QStringLiteral("Inserisci valore..."));
                QCOMPARE(dialog->decimalButton()->text(), QStringLiteral("Decimale"));
                QCOMPARE(dialog->hexadecimalButton()->text(), QStringLiteral("Esadecimale"));
                // The radio buttons start from the window's display base: hexadecimal by default,
                // decimal once decAction has been triggered.
                QCOMPARE(dialog->hexadecimalButton()->isChecked(), hexadecimal);
                QCOMPARE(dialog->decimalButton()->isChecked(), !hexadecimal);
                QCOMPARE(dialog->backwardButton()->text(), QStringLiteral("\u25C0"));
                QCOMPARE(dialog->forwardButton()->text(), QStringLiteral("\u25B6"));
                QCOMPARE(dialog->backwardButton()->width(), 55);
                QCOMPARE(dialog->okButton()->text(), QStringLiteral("OK"));
                QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Annulla"));
                QVERIFY(!dialog->okButton()->autoDefault());
                QLabel* label = dialog->findChild<QLabel*>();
                QCOMPARE(label->text(), QStringLiteral("Valore da cercare:"));
            }();
            dialog->cancelButton()->click();
            return dialog->result();
        });
        trigger(window, QStringLiteral("Cerca > Trova..."));
    };
    check(true);
    QVERIFY(ran);
    action(window, "decAction")->trigger();
    ran = false;
    check(false);
    QVERIFY(ran);
    // Over both runs: two dialogs and no messages.
    QCOMPARE(prompts.count(QStringLiteral("dialog")), 2);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
}

// Each row: an image, the toolbar settings, the cursor, the typed value and
// the steps; each step gives the direction and what must follow (the offset
// found or -1, and the texts of the messages shown on the way).
struct SearchStep
{
    // Which button the step presses: forward when true, backward otherwise.
    bool forward;
    // The offset of the byte or value the step must find, or -1 when the step must leave the
    // selection where it was.
    int found;
    // The texts of the prompts the step must show, in order; empty when it shows none.
    QStringList messages;
};
// Registers the step and the list of steps with the meta-type system, so QTest::addColumn and
// QFETCH can carry them through the data table.
Q_DECLARE_METATYPE(SearchStep)
Q_DECLARE_METATYPE(QList<SearchStep>)

void TestCommands::searchSteps_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QList<int>>("places");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("hexadecimal");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<SearchStep>>("steps");
    const QString endWrap = QStringLiteral("Raggiunta la fine del file.\nLa ricerca riparte dall'inizio.");
    const QString startWrap = QStringLiteral("Raggiunto l'inizio del file.\nLa ricerca riparte dalla fine.");
    const QString notFound = QStringLiteral("Valore non trovato nel firmware.");

    // In Little Endian, 0x1234 is stored as 34 12. Of the places 5, 10, 33 and 40 only the even
    // ones start a 16-bit cell. The steps find 10, then 40, then wrap to 10, and a backward step
    // from 10 wraps to 40.
    QTest::newRow("16 bit little endian, even offsets only")
        << QByteArray::fromHex("3412") << QList<int>{5, 10, 33, 40} << "width16Action" << "Little Endian" << true << 0
        << "1234" << QList<SearchStep>{{true, 10, {}}, {true, 40, {}}, {true, 10, {endWrap}}, {false, 40, {startWrap}}};
    // A 0X prefix is accepted on a hexadecimal value.
    QTest::newRow("0X prefix")
        << QByteArray::fromHex("3412") << QList<int>{20} << "width16Action" << "Little Endian" << true << 0
        << "0X1234" << QList<SearchStep>{{true, 20, {}}};
    // 4660 in decimal is 0x1234. Big Endian stores it as 12 34, here at 8 and at 12.
    QTest::newRow("16 bit big endian")
        << QByteArray::fromHex("1234") << QList<int>{8, 12} << "width16Action" << "Big Endian" << false << 0
        << "4660" << QList<SearchStep>{{true, 8, {}}, {true, 12, {}}, {true, 8, {endWrap}}};
    // From cursor 20 the only other match lies before the cursor, so the first step wraps and
    // finds 4. The next step finds 20.
    QTest::newRow("8 bit, forward wrap from the last")
        << QByteArray::fromHex("ab") << QList<int>{4, 20} << "width8Action" << "Auto" << true << 20 << "AB"
        << QList<SearchStep>{{true, 4, {endWrap}}, {true, 20, {}}};
    // 171 in decimal is 0xab. Backward from 30 the steps find 20, then 4, then wrap to the end and
    // find 20 again.
    QTest::newRow("8 bit backward")
        << QByteArray::fromHex("ab") << QList<int>{4, 20} << "width8Action" << "Auto" << false << 30 << "171"
        << QList<SearchStep>{{false, 20, {}}, {false, 4, {}}, {false, 20, {startWrap}}};
    // The cursor's own cell does not count. With the only 0xab at the cursor, each direction
    // wraps, reports not found and leaves the selection at 6.
    QTest::newRow("only occurrence is the current value")
        << QByteArray::fromHex("ab") << QList<int>{6} << "width8Action" << "Auto" << true << 6 << "ab"
        << QList<SearchStep>{{true, -1, {endWrap, notFound}}, {false, -1, {startWrap, notFound}}};
    QTest::newRow("absent")
        << QByteArray::fromHex("ab") << QList<int>{} << "width8Action" << "Auto" << true << 0 << "ab"
        << QList<SearchStep>{{true, -1, {endWrap, notFound}}};
    // A value in the last cell, 60..63, is found; the image is 64 bytes long.
    QTest::newRow("32 bit big endian, last value of the image")
        << QByteArray::fromHex("deadbeef") << QList<int>{0, 60} << "width32Action" << "Big Endian" << true << 0
        << "DEADBEEF" << QList<SearchStep>{{true, 60, {}}, {true, 0, {endWrap}}, {false, 60, {startWrap}}};
    // Byte values in 4-byte cells: the cell holding a found value starts
    // before it, and the next step still goes on to the next value.
    QTest::newRow("32 bit float searches bytes")
        << QByteArray::fromHex("7f") << QList<int>{9, 21} << "float32Action" << "Auto" << true << 0 << "7f"
        << QList<SearchStep>{{true, 9, {}}, {true, 21, {}}, {true, 9, {endWrap}}, {false, 21, {startWrap}}};
}

void TestCommands::searchSteps()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QList<int>, places);
    QFETCH(QString, width);
    QFETCH(QString, order);
    QFETCH(bool, hexadecimal);
    QFETCH(int, cursor);
    QFETCH(QString, value);
    QFETCH(QList<SearchStep>, steps);
    FakePrompts prompts;
    TestWindow window;
    // A 64-byte zero image with the pattern at each place. Width, byte order and display base are
    // then set through the window's own actions.
    DocumentState* record = window.openDocument(patternImage(64, pattern, places));
    window.findChild<QAction*>(width)->trigger();
    trigger(window, QStringLiteral("Byte Order > ") + order);
    action(window, hexadecimal ? "hexAction" : "decAction")->trigger();
    // A cursor of 0 leaves the table where it opened.
    if (cursor > 0)
        record->hexViewer->goToOffset(cursor);

    int stepIndex = 0;
    // All steps run inside the dialog's answer callback, since the dialog exists only while the
    // window waits on it. Returning -1 ends the run early, and stepIndex then falls short of the
    // number of steps.
    prompts.answerDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<ValueSearchDialog*>(d);
        dialog->valueEdit()->setText(value);
        for (const SearchStep& step : steps) {
            // The call count and selection taken before the click let each step see only its own
            // messages, and give the selection to expect when nothing is found.
            const int before = prompts.calls.size();
            const int selected = record->hexViewer->model()->selectionStart();
            (step.forward ? dialog->forwardButton() : dialog->backwardButton())->click();
            QStringList shown;
            for (int i = before; i < prompts.calls.size(); ++i) {
                shown.append(prompts.calls.at(i).text);
                // A message with the wrong parent or title adds a marker text, so the comparison
                // of messages fails and shows why.
                if (prompts.calls.at(i).parent.data() != dialog || prompts.calls.at(i).title != SearchTitle)
                    shown.append(QStringLiteral("<wrong parent or title>"));
            }
            if (shown != step.messages) {
                qWarning() << "step" << stepIndex << "messages" << shown;
                return -1;
            }
            // When the step must find nothing, the selection must stay where it was before the
            // click.
            const int expected = step.found >= 0 ? step.found : selected;
            // The cells that hold the found value are selected, and the first
            // of them (which may start before it) is current.
            const int current = record->hexViewer->currentOffset();
            const int cellSize = record->hexViewer->model()->bytesPerValue();
            // The selection must start at the cell holding the expected byte. After a hit the
            // current cell must contain it, current <= found < current + cellSize: found 9 in the
            // 4-byte cell at 8 passes.
            if (record->hexViewer->model()->selectionStart() != record->hexViewer->model()->cellStartOf(expected)
                || (step.found >= 0 && (current > step.found || current + cellSize <= step.found))) {
                qWarning() << "step" << stepIndex << "at" << record->hexViewer->model()->selectionStart();
                return -1;
            }
            ++stepIndex;
        }
        return int(QDialog::Rejected);
    });
    trigger(window, QStringLiteral("Cerca > Trova..."));
    // Equal only if the callback ran and every step passed.
    QCOMPARE(stepIndex, steps.size());
    // The search moves the selection only.
    QCOMPARE(record->hexViewer->model()->undoList().size(), 0);
}

void TestCommands::searchInputMessages_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<bool>("hexadecimal");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // "   " is empty once trimmed.
    QTest::newRow("empty") << "width8Action" << true << "   " << "Inserisci un valore da cercare.";
    QTest::newRow("bad hexadecimal") << "width8Action" << true << "xyz" << "Valore esadecimale non valido.";
    QTest::newRow("bad decimal") << "width8Action" << false << "12a" << "Valore decimale non valido.";
    // A minus sign is not accepted as part of a decimal value.
    QTest::newRow("negative") << "width16Action" << false << "-1" << "Valore decimale non valido.";
    QTest::newRow("300 in 8 bit") << "width8Action" << false << "300"
                                  << "Il valore supera il limite della modalità attiva.\n\nValore massimo: 255";
    // With float32 the limit is a byte's, 255, so hexadecimal 100 (256) is over it.
    QTest::newRow("float counts as 8 bit") << "float32Action" << true << "100"
                                           << "Il valore supera il limite della modalità attiva.\n\nValore massimo: 255";
    QTest::newRow("65536 in 16 bit") << "width16Action" << false << "65536"
                                     << "Il valore supera il limite della modalità attiva.\n\nValore massimo: 65535";
    // A number too large even for 64 bits gets the over-limit message with the 32-bit maximum, not
    // the invalid-number message.
    QTest::newRow("beyond 64 bit in 32 bit") << "width32Action" << false << "99999999999999999999999"
                                             << "Il valore supera il limite della modalità attiva.\n\nValore "
                                                "massimo: 4294967295";
}

void TestCommands::searchInputMessages()
{
    QFETCH(QString, width);
    QFETCH(bool, hexadecimal);
    QFETCH(QString, value);
    QFETCH(QString, message);
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(countingImage());
    window.findChild<QAction*>(width)->trigger();
    QList<PromptCall> seen;
    int result = -2;
    prompts.answerDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<ValueSearchDialog*>(d);
        dialog->setHexadecimal(hexadecimal);
        dialog->valueEdit()->setText(value);
        dialog->okButton()->click();
        // The calls are copied inside the callback, while the dialog still runs. seen holds the
        // dialog first, then the message.
        seen = prompts.calls;
        result = dialog->result();
        return result;
    });
    trigger(window, QStringLiteral("Cerca > Trova..."));
    QCOMPARE(seen.size(), 2); // the dialog, then the message
    QCOMPARE(seen.at(1).icon, QMessageBox::Warning);
    QCOMPARE(seen.at(1).title, SearchTitle);
    QCOMPARE(seen.at(1).text, message);
    // Nothing found: OK leaves the dialog open.
    QCOMPARE(result, int(QDialog::Rejected));
}

void TestCommands::searchOkClosesWhenFound()
{
    FakePrompts prompts;
    TestWindow window;
    // 0x55 at 12 and at 40: OK must stop at the first.
    DocumentState* record = window.openDocument(patternImage(64, QByteArray::fromHex("55"), {12, 40}));
    bool accepted = false;
    bool visibleAfterReturn = true;
    prompts.answerDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<ValueSearchDialog*>(d);
        dialog->show();
        dialog->valueEdit()->setText(QStringLiteral("55"));
        // Return in the value field presses OK. A value found accepts and hides the dialog within
        // that one key press.
        QTest::keyClick(dialog->valueEdit(), Qt::Key_Return);
        accepted = dialog->result() == QDialog::Accepted;
        visibleAfterReturn = dialog->isVisible();
        return dialog->result();
    });
    trigger(window, QStringLiteral("Cerca > Trova..."));
    QVERIFY(accepted);
    QVERIFY(!visibleAfterReturn);
    // One step only: the first occurrence.
    QCOMPARE(record->hexViewer->model()->selectionStart(), 12);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
}

void TestCommands::searchAnchorFollowsTheCursor()
{
    FakePrompts prompts;
    TestWindow window;
    // Three matches: the forward steps and the jump in between decide which of them each step
    // reaches.
    DocumentState* record = window.openDocument(patternImage(64, QByteArray::fromHex("55"), {12, 30, 50}));
    prompts.answerDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<ValueSearchDialog*>(d);
        dialog->valueEdit()->setText(QStringLiteral("55"));
        dialog->forwardButton()->click(); // 12
        // The user moves the table's cursor while the dialog is open.
        record->hexViewer->goToOffset(40);
        dialog->forwardButton()->click(); // from 40: 50
        dialog->backwardButton()->click(); // from 50: 30
        return int(QDialog::Rejected);
    });
    trigger(window, QStringLiteral("Cerca > Trova..."));
    QCOMPARE(record->hexViewer->model()->selectionStart(), 30);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
}

// The search finds the values the cells show: with rows that start between
// two 32-bit values only the values on the cells' grid count.
void TestCommands::searchWithShiftedRows_data()
{
    QTest::addColumn<bool>("shifted");
    QTest::addColumn<QList<int>>("places");
    QTest::addColumn<QList<int>>("found");
    QTest::addColumn<QStringList>("messages");
    const QString endWrap = QStringLiteral("Raggiunta la fine del file.\nLa ricerca riparte dall'inizio.");
    const QString notFound = QStringLiteral("Valore non trovato nel firmware.");
    // With the rows shifted, 32-bit cells start at 2, 6, 10 and so on up to 46. Places 10 and 46
    // are cell starts and 32 is not, so the steps find 10, then 46, then wrap to 10.
    QTest::newRow("rows between cells: the values shown") << true << QList<int>{10, 32, 46} << QList<int>{10, 46, 10}
                                                          << QStringList{endWrap};
    // At 8 the value spans the cells at 6 and 10, so no cell shows it. Each of the three steps
    // wraps and reports not found.
    QTest::newRow("rows between cells: a value across two cells")
        << true << QList<int>{8} << QList<int>{-1, -1, -1}
        << QStringList{endWrap, notFound, endWrap, notFound, endWrap, notFound};
    // With aligned rows the cells start at multiples of 4: 8 and 40 count, 18 does not.
    QTest::newRow("aligned rows") << false << QList<int>{8, 18, 40} << QList<int>{8, 40, 8} << QStringList{endWrap};
}

void TestCommands::searchWithShiftedRows()
{
    QFETCH(bool, shifted);
    QFETCH(QList<int>, places);
    QFETCH(QList<int>, found);
    QFETCH(QStringList, messages);
    FakePrompts prompts;
    TestWindow window;
    // 7c 44 00 00, read as a big-endian 32-bit value, is the 7C440000 typed below.
    DocumentState* record = window.openDocument(patternImage(64, QByteArray::fromHex("7c440000"), places));
    // The row shift is made in 16 Bit and kept through the switch to 32 Bit.
    action(window, "width16Action")->trigger();
    if (shifted)
        trigger(window, QStringLiteral("Visualizza > Marcatura a destra\tCtrl+\u2192"));
    action(window, "width32Action")->trigger();
    trigger(window, QStringLiteral("Byte Order > Big Endian"));
    const HexModel* model = record->hexViewer->model();
    QCOMPARE(model->rowOrigin(), shifted ? 2 : 0); // shifted, 32-bit cells start at 2, 6, 10 ...
    QList<int> steps;
    QStringList shown;
    prompts.answerDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<ValueSearchDialog*>(d);
        dialog->setHexadecimal(true);
        dialog->valueEdit()->setText(QStringLiteral("7C440000"));
        for (int i = 0; i < found.size(); ++i) {
            const int before = model->selectionStart();
            const bool hit = stepForward(dialog, prompts);
            // -1 stands for a miss, so steps can be compared directly with the found column.
            steps.append(hit ? model->selectionStart() : -1);
            // A found value is the cell shown current; nothing found moves nothing.
            const QModelIndex current = record->hexViewer->table()->currentIndex();
            // After a hit, the table's current cell must be the selection start, and that cell
            // must display 7C440000.
            if (hit && (model->offsetForIndex(current) != model->selectionStart()
                        || model->data(current).toString() != QLatin1String("7C440000")))
                shown.append(QStringLiteral("<found value not the cell shown>"));
            if (!hit && model->selectionStart() != before)
                shown.append(QStringLiteral("<selection moved>"));
        }
        return int(QDialog::Rejected);
    });
    trigger(window, QStringLiteral("Cerca > Trova..."));
    QCOMPARE(steps, found);
    // Problems recorded in `shown` are appended to the messages, so any of them fails this
    // comparison with its text in the output.
    QCOMPARE(prompts.texts(QStringLiteral("message")) + shown, messages);
}

// Every step searches the values of the document it was opened on, as its
// table shows them, whatever document or map window is active meanwhile.
void TestCommands::searchTakesTheWidthOfItsDocument_data()
{
    QTest::addColumn<QString>("otherWidth");
    QTest::addColumn<bool>("mapWindow");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("found");
    // Big-endian 16-bit cells make 08 38 at 0x16 the value 0x0838, typed as 838. The other
    // document's width does not change that.
    QTest::newRow("other document at 8 Bit") << "width8Action" << false << "838" << 0x16;
    // 38 matches only the single byte, which the 16-bit cells never show on its own. The step
    // wraps and reports not found.
    QTest::newRow("other document at 8 Bit, a byte's value") << "width8Action" << false << "38" << -1;
    QTest::newRow("other document at 32 Bit") << "width32Action" << false << "838" << 0x16;
    QTest::newRow("map window of the other document") << "width8Action" << true << "838" << 0x16;
}

void TestCommands::searchTakesTheWidthOfItsDocument()
{
    QFETCH(QString, otherWidth);
    QFETCH(bool, mapWindow);
    QFETCH(QString, value);
    QFETCH(int, found);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* searched = window.openDocument(patternImage(64, QByteArray::fromHex("0838"), {0x16}));
    action(window, "width16Action")->trigger();
    trigger(window, QStringLiteral("Byte Order > Big Endian"));
    searched->hexViewer->goToOffset(0);
    QMdiSubWindow* searchedWindow = areaOf(window)->currentSubWindow();
    DocumentState* other = window.openDocument(countingImage(QStringLiteral("b.bin")));
    QMdiSubWindow* otherWindow = areaOf(window)->currentSubWindow();
    window.findChild<QAction*>(otherWidth)->trigger();
    areaOf(window)->setActiveSubWindow(searchedWindow);
    // Making the first document active again puts its 16-bit width back on the toolbar before the
    // search opens.
    QVERIFY(action(window, "width16Action")->isChecked());

    bool hit = false;
    prompts.answerDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<ValueSearchDialog*>(d);
        dialog->setHexadecimal(true);
        dialog->valueEdit()->setText(value);
        // The switch comes after the dialog opened, so the search already belongs to the first
        // document.
        areaOf(window)->setActiveSubWindow(otherWindow);
        if (mapWindow)
            other->hex2DView->openMapWindow(mapAt(0x40, 2, 2));
        hit = stepForward(dialog, prompts);
        return int(QDialog::Rejected);
    });
    trigger(window, QStringLiteral("Cerca > Trova..."));
    QVERIFY(!action(window, "width16Action")->isChecked()); // the toolbar showed the other width
    QCOMPARE(hit, found >= 0);
    const HexModel* model = searched->hexViewer->model();
    if (found >= 0) {
        QCOMPARE(prompts.texts(QStringLiteral("message")), QStringList());
        QCOMPARE(model->selectionStart(), found);
        // selectionEnd is inclusive: a 16-bit cell at 0x16 ends at 0x17.
        QCOMPARE(model->selectionEnd(), found + 1);
        QCOMPARE(searched->hexViewer->currentOffset(), found);
    } else {
        QCOMPARE(prompts.texts(QStringLiteral("message")),
                 (QStringList{QStringLiteral("Raggiunta la fine del file.\nLa ricerca riparte dall'inizio."),
                              QStringLiteral("Valore non trovato nel firmware.")}));
        // After a miss the selection stays at 0, where goToOffset put it.
        QCOMPARE(model->selectionStart(), 0);
    }
    // The document made active in the meantime is never touched.
    QCOMPARE(other->hexViewer->model()->selectionStart(), -1);
}

void TestCommands::searchImageShorterThanValue()
{
    FakePrompts prompts;
    TestWindow window;
    // Three zero bytes hold no whole 32-bit cell, so even a search for 0 finds nothing.
    window.openDocument(patternImage(3, QByteArray(), {}));
    action(window, "width32Action")->trigger();
    prompts.answerDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<ValueSearchDialog*>(d);
        dialog->valueEdit()->setText(QStringLiteral("0"));
        dialog->forwardButton()->click();
        return int(QDialog::Rejected);
    });
    trigger(window, QStringLiteral("Cerca > Trova..."));
    // The dialog and one information message, with no wrap notice before it.
    QCOMPARE(prompts.calls.size(), 2);
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QCOMPARE(prompts.last().text, QStringLiteral("Valore non trovato."));
}

void TestCommands::searchAfterDocumentClosed()
{
    FakePrompts prompts;
    TestWindow window;
    window.openDocument(patternImage(64, QByteArray::fromHex("55"), {12}));
    // The QPointer lets the test see the subwindow go away.
    QPointer<QMdiSubWindow> sub = areaOf(window)->currentSubWindow();
    DocumentState* other = window.openDocument(countingImage(QStringLiteral("b.bin")));
    areaOf(window)->setActiveSubWindow(sub);
    prompts.answerDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<ValueSearchDialog*>(d);
        dialog->valueEdit()->setText(QStringLiteral("55"));
        // Another document becomes active: the search stays with its own.
        areaOf(window)->setActiveSubWindow(areaOf(window)->subWindowList().last());
        dialog->forwardButton()->click();
        // Its document is closed: nothing is read any more.
        delete sub.data();
        dialog->forwardButton()->click();
        return int(QDialog::Rejected);
    });
    trigger(window, QStringLiteral("Cerca > Trova..."));
    QVERIFY(sub.isNull());
    // The first step found 12 without a message. The only message comes from the step after the
    // document was closed.
    QCOMPARE(prompts.texts(QStringLiteral("message")), QStringList{QStringLiteral("Nessun firmware attivo.")});
    QCOMPARE(other->hexViewer->model()->selectionStart(), -1);
}

void TestCommands::modelessDialogLeavesWindowsUsable()
{
    // A plain dialog and the real prompt handler, with no FakePrompts involved.
    QWidget owner;
    owner.show();
    QDialog dialog(&owner);
    bool modalWhileRunning = true;
    // The zero-delay timer fires inside the handler's wait. It records whether the dialog or any
    // other widget was modal then, and accepts the dialog so the wait ends.
    QTimer::singleShot(0, &dialog, [&] {
        modalWhileRunning = dialog.isModal() || QApplication::activeModalWidget() != nullptr;
        dialog.accept();
    });
    QtPromptHandler handler;
    // modelessDialog returns the dialog's result code once the dialog finishes.
    QCOMPARE(handler.modelessDialog(&dialog), int(QDialog::Accepted));
    QVERIFY(!modalWhileRunning);
    QVERIFY(!dialog.isVisible());
}

// ---------------------------------------------------------------------------
// "Vai a offset..."

// After another number of values per row or another row origin the table's
// current cell is the one holding the byte it held, as after a width change:
// Return edits it, "Come cursore Hexdump" takes its address and the search
// starts after it.
void TestCommands::currentCellThroughRelayout_data()
{
    // menu is a menu path to trigger. When menu and width are both empty, key and modifiers are
    // pressed on the given page. width names a width action.
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("width");
    const QString right = QStringLiteral("Visualizza > Marcatura a destra\tCtrl+\u2192");
    const QString left = QStringLiteral("Visualizza > Marcatura a sinistra\tCtrl+\u2190");
    const int none = int(Qt::NoModifier);
    const int control = int(Qt::ControlModifier);
    QTest::newRow("Più colonne") << "Visualizza > Più colonne\tM" << 0 << none << 0 << "";
    QTest::newRow("Meno colonne") << "Visualizza > Meno colonne\tW" << 0 << none << 0 << "";
    QTest::newRow("Marcatura a destra") << right << 0 << none << 0 << "";
    QTest::newRow("Marcatura a sinistra") << left << 0 << none << 0 << "";
    QTest::newRow("M") << "" << int(Qt::Key_M) << none << 0 << "";
    QTest::newRow("W") << "" << int(Qt::Key_W) << none << 0 << "";
    QTest::newRow("Ctrl+Right") << "" << int(Qt::Key_Right) << control << 0 << "";
    QTest::newRow("Ctrl+Left") << "" << int(Qt::Key_Left) << control << 0 << "";
    QTest::newRow("M on the 2D page") << "" << int(Qt::Key_M) << none << 1 << "";
    QTest::newRow("8 Bit") << "" << 0 << none << 0 << "width8Action";
    QTest::newRow("32 Bit") << "" << 0 << none << 0 << "width32Action";
}

void TestCommands::currentCellThroughRelayout()
{
    QFETCH(QString, menu);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, page);
    QFETCH(QString, width);
    FakePrompts prompts;
    TestWindow window;
    QVERIFY(shownOnScreen(window));
    // 0a 40 0a 40 sits at 0x400 and at 0x1300. The map window covers 0x400, and the search later
    // looks for the value shown at 0x1300.
    DocumentState* record = window.openDocument(patternImage(0x2000, QByteArray::fromHex("0a400a40"), {0x400, 0x1300}));
    action(window, "width16Action")->trigger();
    trigger(window, QStringLiteral("Byte Order > Big Endian"));
    MapWindow* mapWindow = record->hex2DView->openMapWindow(mapAt(0x400, 4, 4));
    QVERIFY(mapWindow);
    // The map window became the current subwindow when it opened. The document is made active
    // again so the table receives the commands.
    areaOf(window)->setActiveSubWindow(subWindowOf(window, record));
    HexViewer* viewer = record->hexViewer;
    const HexModel* model = viewer->model();
    // In 16 Bit the byte 0x1230 starts a cell, so the current offset is 0x1230 itself.
    HexViewerMouse::click(*viewer, 0x1230);
    QCOMPARE(viewer->currentOffset(), 0x1230);
    // The layout before the change, so the test can prove below that each road changed something.
    const int columns = model->columnsPerRow();
    const int origin = model->rowOrigin();

    if (!menu.isEmpty()) {
        trigger(window, menu);
    } else if (!width.isEmpty()) {
        action(window, width.toLatin1().constData())->trigger();
    } else {
        // The key goes to the table on page 0, or to the 2D view on page 1, which shows that M
        // relays out the table from there too. The test then returns to page 0.
        stackOf(record)->setCurrentIndex(page);
        QWidget* target = page == 0 ? static_cast<QWidget*>(viewer->table()) : record->hex2DView;
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        stackOf(record)->setCurrentIndex(0);
    }
    // The width rows keep the layout but change the cells, so they pass without a change of
    // layout.
    QVERIFY(model->columnsPerRow() != columns || model->rowOrigin() != origin || !width.isEmpty());

    // The cell holding the byte clicked is current, and selected.
    const int cell = model->offsetForIndex(model->indexForOffset(0x1230));
    // indexForOffset and back gives the start of the cell that now holds 0x1230. In 8 Bit that is
    // 0x1230 itself.
    QCOMPARE(viewer->currentOffset(), cell);
    QVERIFY(model->isSelected(cell, model->bytesPerValue()));

    // Return edits it (a selection of 16 bits in 8-bit cells: as one value).
    QTableView* table = viewer->table();
    table->setFocus();
    const int promptsBefore = int(prompts.calls.size());
    QTest::keyClick(table, Qt::Key_Return);
    // selectionEnd is inclusive. A 16-bit selection 0x1230..0x1231 seen in 8-bit cells gives 1 >=
    // 1 and opens the "Modifica selezione" box; a selection of one cell opens the inline editor
    // instead.
    if (model->selectionEnd() - model->selectionStart() >= model->bytesPerValue()) {
        QCOMPARE(prompts.calls.size(), promptsBefore + 1);
        QCOMPARE(prompts.last().title, QStringLiteral("Modifica selezione"));
    } else {
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor && table->viewport()->isAncestorOf(editor));
        // The editor must sit over the current cell.
        QCOMPARE(table->indexAt(editor->geometry().center()), model->indexForOffset(cell));
        // Escape closes the editor without writing and gives the focus back to the table.
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), table);
    }

    // "Come cursore Hexdump" takes its address.
    QString axisAddress;
    prompts.answerDialog([&](QDialog* d) {
        // The map's properties dialog. Its X-axis button copies the table's cursor address into
        // the address field.
        auto* properties = static_cast<MapPropertiesDialog*>(d);
        properties->xAxisFields().fromHexCursor->click();
        axisAddress = properties->xAxisFields().address->text();
        return int(QDialog::Rejected);
    });
    mapWindow->showPropertiesDialog();
    // addressText formats an offset as the dialog shows it, so only the cell decides the text.
    QCOMPARE(axisAddress, MapPropertiesDialog::addressText(cell));

    // The search starts after it.
    int found = -1;
    prompts.answerDialog([&](QDialog* d) {
        auto* dialog = qobject_cast<ValueSearchDialog*>(d);
        dialog->setHexadecimal(true);
        // The value is taken as the table displays cell 0x1300 in the current width and order, so
        // every row searches for what it shows.
        dialog->valueEdit()->setText(model->data(model->indexForOffset(0x1300)).toString());
        if (stepForward(dialog, prompts))
            found = model->selectionStart();
        return int(QDialog::Rejected);
    });
    trigger(window, QStringLiteral("Cerca > Trova..."));
    // 0x400 holds the same bytes but lies before the cursor, so the forward step reaches 0x1300
    // without wrapping.
    QCOMPARE(found, 0x1300);
    QCOMPARE(prompts.texts(QStringLiteral("message")), QStringList());
}

void TestCommands::goToOffsetWithoutDocument()
{
    FakePrompts prompts;
    TestWindow window;
    // With no document the answer is an information message, not a warning.
    trigger(window, QStringLiteral("Cerca > Vai a offset..."));
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Information);
    QCOMPARE(prompts.last().title, QStringLiteral("Vai a offset"));
    QCOMPARE(prompts.last().text, QStringLiteral("Apri prima un firmware."));
    QCOMPARE(prompts.last().parent.data(), &window);
}

void TestCommands::goToOffset_data()
{
    QTest::addColumn<QString>("typed"); // "<cancel>" cancels the box
    QTest::addColumn<int>("valueSize");
    QTest::addColumn<int>("target"); // the cell selected; -1: an invalid address
    QTest::newRow("plain") << "1a" << 1 << 0x1A;
    QTest::newRow("0X prefix, blanks") << "  0X1A  " << 1 << 0x1A;
    QTest::newRow("last byte") << "FFF" << 1 << 0xFFF;
    // 0x1000 is the image's size, one past its last byte.
    QTest::newRow("image size") << "1000" << 1 << -1;
    QTest::newRow("negative") << "-1" << 1 << -1;
    QTest::newRow("letters") << "zz" << 1 << -1;
    QTest::newRow("empty") << "" << 1 << -1;
    QTest::newRow("beyond 64 bit") << "1ffffffffffffffffff" << 1 << -1;
    // -2 marks a cancelled box: no message and no change.
    QTest::newRow("cancel") << "<cancel>" << 1 << -2;
    // An address inside a wider cell selects that one cell.
    QTest::newRow("16 Bit, a cell's second byte") << "1b" << 2 << 0x1A;
    // 0x1f lies in the 32-bit cell 0x1C..0x1F.
    QTest::newRow("32 Bit, a cell's last byte") << "1f" << 4 << 0x1C;
    QTest::newRow("32 Bit, a cell's start") << "20" << 4 << 0x20;
}

void TestCommands::goToOffset()
{
    QFETCH(QString, typed);
    QFETCH(int, valueSize);
    QFETCH(int, target);
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    chooseWidth(window, valueSize);
    // A starting selection of one cell at 4, which refused or cancelled input must leave alone.
    record->hexViewer->setSelectionRange(4, 4 + valueSize - 1);
    if (typed == QLatin1String("<cancel>"))
        prompts.answerCancel(QStringLiteral("text"));
    else
        prompts.answerText(typed);
    trigger(window, QStringLiteral("Cerca > Vai a offset..."));

    // The input box must be the first prompt whatever follows it.
    const PromptCall box = prompts.calls.first();
    QCOMPARE(box.kind, QStringLiteral("text"));
    QCOMPARE(box.title, QStringLiteral("Vai all'indirizzo"));
    QCOMPARE(box.text, QStringLiteral("Indirizzo:"));
    // The box opens with eight zeros, not with the current offset 4.
    QCOMPARE(box.initial, QStringLiteral("00000000"));
    QCOMPARE(box.parent.data(), &window);
    if (target >= 0) {
        QCOMPARE(prompts.calls.size(), 1);
        QCOMPARE(record->hexViewer->model()->selectionStart(), target);
        // A valid address selects exactly one cell, such as 0x1C..0x1F in 32 Bit.
        QCOMPARE(record->hexViewer->model()->selectionEnd(), target + valueSize - 1);
        QCOMPARE(record->hexViewer->currentOffset(), target);
        QCOMPARE(record->hex2DView->selectionStart(), target);
    } else {
        QCOMPARE(record->hexViewer->model()->selectionStart(), 4);
        if (target == -1) {
            QCOMPARE(prompts.calls.size(), 2);
            QCOMPARE(prompts.last().icon, QMessageBox::Warning);
            QCOMPARE(prompts.last().title, QStringLiteral("Vai all'indirizzo"));
            QCOMPARE(prompts.last().text, QStringLiteral("Indirizzo non valido."));
        } else {
            QCOMPARE(prompts.calls.size(), 1);
        }
    }
}

void TestCommands::goToOffsetFromMapWindowAnd2DPage()
{
    FakePrompts prompts;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // Page 1 is the 2D page. The jump must leave it showing.
    stackOf(record)->setCurrentIndex(1);
    prompts.answerText(QStringLiteral("300"));
    trigger(window, QStringLiteral("Cerca > Vai a offset..."));
    QCOMPARE(record->hexViewer->model()->selectionStart(), 0x300);
    QCOMPARE(stackOf(record)->currentIndex(), 1); // whatever page is shown

    record->hex2DView->openMapWindow(mapAt(0x40, 2, 2));
    // With the map window active there is no active table. The jump still reaches the table of the
    // map's document, and reads "0x400" with its lower-case prefix.
    QVERIFY(!window.activeHexViewer());
    prompts.answerText(QStringLiteral("0x400"));
    trigger(window, QStringLiteral("Cerca > Vai a offset..."));
    QCOMPARE(record->hexViewer->model()->selectionStart(), 0x400);
}

// ---------------------------------------------------------------------------
// "Esporta firmware..."

void TestCommands::exportWithoutFirmware()
{
    FakePrompts prompts;
    TestWindow window;
    trigger(window, QStringLiteral("File > Importa / Esporta > Esporta firmware..."));
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Esporta firmware"));
    QCOMPARE(prompts.last().text, QStringLiteral("Nessun firmware attivo."));
    QCOMPARE(prompts.last().parent.data(), &window);
}

void TestCommands::exportWritesCurrentBytes()
{
    FakePrompts prompts;
    QTemporaryDir dir;
    TestWindow window;
    DocumentState* record = window.openDocument(countingImage());
    // The path is set directly only to check the suggested name; no file is read from it.
    record->firmwarePath = QStringLiteral("/data/ecu/golf.bin");
    record->hexViewer->model()->applyEdit(0x10, QByteArray::fromHex("cafe"));
    // modified is cleared by hand after the edit, so the check below shows that export leaves it
    // cleared while the file still gets the edited bytes.
    record->modified = false;
    const QString target = dir.filePath(QStringLiteral("out.ori"));
    prompts.answerSaveFile(target);
    trigger(window, QStringLiteral("File > Importa / Esporta > Esporta firmware..."));

    const PromptCall call = prompts.last(QStringLiteral("save"));
    QCOMPARE(call.title, QStringLiteral("Esporta firmware"));
    // The suggestion is the file name of the document's path, without its folder.
    QCOMPARE(call.initial, QStringLiteral("golf.bin"));
    QCOMPARE(call.text, QStringLiteral("Firmware (*.bin *.ori *.s19 *.mot);;Tutti i file (*.*)"));
    QCOMPARE(call.parent.data(), &window);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytesOf(*record->firmware));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Firmware esportato: ") + target);
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
    // The document's state is its own.
    QVERIFY(!record->modified);
    QCOMPARE(record->firmwarePath, QStringLiteral("/data/ecu/golf.bin"));

    // A cancelled dialog writes nothing.
    prompts.answerCancel(QStringLiteral("save"));
    window.statusBar()->clearMessage();
    trigger(window, QStringLiteral("File > Importa / Esporta > Esporta firmware..."));
    // A cancelled save leaves the status bar empty.
    QCOMPARE(window.statusBar()->currentMessage(), QString());
}

void TestCommands::exportReopensAsTheSameBytes_data()
{
    QTest::addColumn<QString>("source"); // the document's file
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("written");
    // The bytes are written raw: a name read back as Intel HEX is refused.
    QTest::newRow("Intel HEX to .bin") << "ecu.hex" << "ecu.bin" << "copy.bin" << true;
    // The upper-case IHX extension is recognised too, and the suggestion is still ecu.bin.
    QTest::newRow("Intel HEX to .ori") << "ecu.IHX" << "ecu.bin" << "copy.ori" << true;
    // Refused with a warning and no file created. The case of the extension does not matter, as
    // the .HEX row shows.
    QTest::newRow("Intel HEX to .hex") << "ecu.hex" << "ecu.bin" << "copy.hex" << false;
    QTest::newRow("Intel HEX to .HEX") << "ecu.hex" << "ecu.bin" << "copy.HEX" << false;
    QTest::newRow("raw to .ihx") << "ecu.bin" << "ecu.bin" << "copy.ihx" << false;
    QTest::newRow("raw to .bin") << "ecu.bin" << "ecu.bin" << "copy.bin" << true;
}

void TestCommands::exportReopensAsTheSameBytes()
{
    QFETCH(QString, source);
    QFETCH(QString, suggested);
    QFETCH(QString, target);
    QFETCH(bool, written);
    FakePrompts prompts;
    QTemporaryDir dir;
    const QString sourcePath = dir.filePath(source);
    {
        QFile file(sourcePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The source is written in the form its name will be read as: an Intel HEX record for hex
        // names, four raw bytes otherwise. Both must load as 4 bytes.
        file.write(Firmware::readsAsIntelHex(source.toStdString()) ? QByteArray(":0400000001020304F2\n:00000001FF\n")
                                                                    : QByteArray::fromHex("01020304"));
    }
    auto* firmware = new Firmware;
    QVERIFY(firmware->load(sourcePath.toStdString()));
    QCOMPARE(firmware->size(), size_t(4));
    TestWindow window;
    window.openDocument(firmware);
    const QString targetPath = dir.filePath(target);
    prompts.answerSaveFile(targetPath);
    trigger(window, QStringLiteral("File > Importa / Esporta > Esporta firmware..."));
    QCOMPARE(prompts.last(QStringLiteral("save")).initial, suggested);

    QCOMPARE(QFile::exists(targetPath), written);
    if (!written) {
        QCOMPARE(prompts.last().icon, QMessageBox::Warning);
        QCOMPARE(prompts.last().title, QStringLiteral("Esporta firmware"));
        // The refusal must mention .bin; its exact wording is not fixed here.
        QVERIFY2(prompts.last().text.contains(QStringLiteral(".bin")), qPrintable(prompts.last().text));
        return;
    }
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
    // The exported file opens again as the same bytes.
    Firmware reopened;
    QVERIFY(reopened.load(targetPath.toStdString()));
    // Loading the export gives back the document's bytes.
    QCOMPARE(reopened.data(), firmware->data());
}

void TestCommands::exportFailureIsReported()
{
    FakePrompts prompts;
    QTemporaryDir dir;
    TestWindow window;
    window.openDocument(countingImage());

    // A folder that does not exist.
    prompts.answerSaveFile(dir.filePath(QStringLiteral("missing/out.bin")));
    // The parent folder is missing, so the file cannot be created.
    trigger(window, QStringLiteral("File > Importa / Esporta > Esporta firmware..."));
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Esporta firmware"));
    QCOMPARE(prompts.last().text, QStringLiteral("Errore durante l'esportazione del firmware."));
    // The status bar keeps the message from loading; golf.bin is the counting image's name.
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Firmware caricato: golf.bin"));

    // A full disk: the old file stays whole.
    const QString target = dir.filePath(QStringLiteral("old.bin"));
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    {
        // A 1000-byte file size limit makes the 4096-byte write fail partway. Where limits cannot
        // be set, the rest of the test is skipped.
        FileSizeLimit limit(1000);
        if (!limit.active())
            QSKIP("file size limits are not available here");
        prompts.answerSaveFile(target);
        trigger(window, QStringLiteral("File > Importa / Esporta > Esporta firmware..."));
    }
    // The failure is reported, and after the limit's scope has ended old.bin still holds its
    // former contents.
    QCOMPARE(prompts.last().text, QStringLiteral("Errore durante l'esportazione del firmware."));
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old contents"));
}

void TestCommands::exportSuggestsDefaultName()
{
    FakePrompts prompts;
    TestWindow window;
    // An empty path gives no file name to suggest, so firmware.bin is used.
    auto* firmware = countingImage(QString());
    window.openDocument(firmware);
    trigger(window, QStringLiteral("File > Importa / Esporta > Esporta firmware..."));
    QCOMPARE(prompts.last(QStringLiteral("save")).initial, QStringLiteral("firmware.bin"));
    // Backslashes count as separators here, so the suggestion is edc17.ori whatever the platform.
    window.openDocument(countingImage(QStringLiteral("C:\\ecu\\edc17.ori")));
    trigger(window, QStringLiteral("File > Importa / Esporta > Esporta firmware..."));
    QCOMPARE(prompts.last(QStringLiteral("save")).initial, QStringLiteral("edc17.ori"));
    QCOMPARE(prompts.count(QStringLiteral("message")), 0);
}

// ---------------------------------------------------------------------------
// "Calcolatrice..."

void TestCommands::calculatorProgram()
{
#ifdef Q_OS_WIN
    // On Windows the program is a bare name, with no folder lookup.
    QCOMPARE(Calculator::program(), QStringLiteral("calc.exe"));
#else
    QTemporaryDir first;
    QTemporaryDir second;
    // Two folders, each with one runnable candidate, set so that the folders' order and the names'
    // order disagree.
    makeExecutable(second.filePath(QStringLiteral("gnome-calculator")));
    makeExecutable(first.filePath(QStringLiteral("kcalc")));
    // The list's order wins over the search path's.
    QCOMPARE(Calculator::program({first.path(), second.path()}), second.filePath(QStringLiteral("gnome-calculator")));
    // With one folder, the only candidate present is returned with its full path.
    QCOMPARE(Calculator::program({first.path()}), first.filePath(QStringLiteral("kcalc")));
    QTemporaryDir none;
    // A folder with no candidate gives an empty string.
    QCOMPARE(Calculator::program({none.path()}), QString());
    // A file that cannot be run is no calculator.
    QFile plain(none.filePath(QStringLiteral("galculator")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A file named galculator without execute permission is skipped.
    QCOMPARE(Calculator::program({none.path()}), QString());
#endif
}

void TestCommands::calculatorStarted()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows calculator is started by name");
#else
    FakePrompts prompts;
    QTemporaryDir dir;
    makeExecutable(dir.filePath(QStringLiteral("galculator")));
    // PATH holds only this folder for the length of the test, and the window looks the calculator
    // up there.
    PathOverride path(dir.path());
    // TestWindowOf builds the recording subclass in place of the plain window.
    TestWindowOf<LaunchRecordingWindow> window;
    trigger(window, QStringLiteral("Cerca > Calcolatrice..."));
    // The program is the full path that was found, started with no arguments.
    QCOMPARE(window.programs, QStringList{dir.filePath(QStringLiteral("galculator"))});
    QCOMPARE(window.arguments, QList<QStringList>{QStringList()});
    QCOMPARE(prompts.calls.size(), 0);
#endif
}

void TestCommands::calculatorMissing()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows calculator is always there");
#else
    FakePrompts prompts;
    QTemporaryDir dir;
    // An empty folder as PATH leaves no calculator to find. Nothing is launched, and one warning
    // lists the names looked for.
    PathOverride path(dir.path());
    TestWindowOf<LaunchRecordingWindow> window;
    trigger(window, QStringLiteral("Cerca > Calcolatrice..."));
    QVERIFY(window.programs.isEmpty());
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().icon, QMessageBox::Warning);
    QCOMPARE(prompts.last().title, QStringLiteral("Calcolatrice"));
    QCOMPARE(prompts.last().text,
             QStringLiteral("Impossibile avviare la calcolatrice.\n\nNessuna calcolatrice trovata nel sistema "
                            "(gnome-calculator, kcalc, galculator, mate-calc, qalculate-gtk, xcalc)."));
    QCOMPARE(prompts.last().parent.data(), &window);
#endif
}

void TestCommands::calculatorStartFails()
{
    FakePrompts prompts;
    QTemporaryDir dir;
    makeExecutable(dir.filePath(QStringLiteral("kcalc")));
    PathOverride path(dir.path());
    TestWindowOf<LaunchRecordingWindow> window;
    // The launch is recorded once and reported as failed. This message carries no list of names,
    // unlike the one shown when no calculator is found.
    window.launchSucceeds = false;
    trigger(window, QStringLiteral("Cerca > Calcolatrice..."));
    QCOMPARE(window.programs.size(), 1);
    QCOMPARE(prompts.calls.size(), 1);
    QCOMPARE(prompts.last().title, QStringLiteral("Calcolatrice"));
    QCOMPARE(prompts.last().text, QStringLiteral("Impossibile avviare la calcolatrice."));
}

// QTEST_MAIN builds the application object that the window, clipboard and timers need, and runs
// each private slot in turn.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
