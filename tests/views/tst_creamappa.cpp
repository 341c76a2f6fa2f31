// "Crea mappa" and the map windows of the 2D view: axis detection, the
// refusals, the new definition, opening saved maps, window placement and the
// relays that turn a window's signals into the view's.
#include "support/FakePrompts.h"
#include "support/MapTableCells.h"
#include "support/TestBytes.h"
#include "views/AxisDetection.h"
#include "views/Hex2DView.h"
#include "views/MapPropertiesDialog.h"
#include "views/MapWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <memory>

namespace {

using Values = QList<quint16>;

// Consecutive values from first upward, so counting(3) is {0, 1, 2}; the detection rows use
// counting(3) and counting(2) as the axes a map gets when no header is found.
Values counting(int count, int first = 0)
{
    Values values;
    for (int i = 0; i < count; ++i)
        values.append(quint16(first + i));
    return values;
}

// Only parentless widgets are collected, so a map window placed as an MDI sub-window is not among
// them; placementInTheDocumentArea relies on that when it expects this list to be empty.
QList<MapWindow*> topLevelMapWindows()
{
    QList<MapWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MapWindow*>(widget))
            windows.append(window);
    }
    return windows;
}

// Builds a definition as a saved map would hold it, with the data type following size and order:
// one byte gives 0, four bytes give 3, and two bytes give 1 little-endian or 2 big-endian. So
// savedMap(4, 1, 2) is a 16-bit, low-byte-first map of one row and two columns at byte 4.
MapDefinition savedMap(int mapOffset, int rows, int columns, int elementSize = 2, bool littleEndian = true)
{
    MapDefinition d;
    d.name = QStringLiteral("Mappa salvata");
    d.mapOffset = mapOffset;
    d.rows = rows;
    d.columns = columns;
    d.zElementSize = elementSize;
    d.littleEndian = littleEndian;
    d.dataType = elementSize == 1 ? 0 : elementSize == 4 ? 3 : littleEndian ? 1 : 2;
    return d;
}

// Edits one cell of a window with Return, as the user does.
void editCell(MapWindow* window, FakePrompts& prompts, int row, int column, double value)
{
    // The answer is queued before the key press because Return is what asks for the new value;
    // NoUpdate moves the current cell without touching the selection, so an earlier selection
    // survives.
    prompts.answerDouble(value);
    window->table()->setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
    QTest::keyClick(window->table(), Qt::Key_Return);
}

// Runs the window's properties dialog, sets the values' organisation and presses OK.
void applyOrganisation(MapWindow* window, FakePrompts& prompts, int organisation)
{
    // The callback runs in place of the dialog's own loop: it picks the organisation, presses OK
    // and returns the dialog's result as exec would. In these tests index 0 gives one-byte
    // elements, 2 high byte first and 3 four-byte elements.
    prompts.answerDialog([organisation](QDialog* dialog) {
        auto* properties = static_cast<MapPropertiesDialog*>(dialog);
        properties->mapFields().organisation->setCurrentIndex(organisation);
        properties->buttons()->button(QDialogButtonBox::Ok)->click();
        return properties->result();
    });
    window->showPropertiesDialog();
}

} // namespace

class TestCreaMappa : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void axisRuns_data();
    void axisRuns();
    void axisDetection_data();
    void axisDetection();
    void detectionLooksOnlyAsFarAsTheWindow();
    void refusals_data();
    void refusals();
    void newMapDefinitionAndWindow();
    void secondMapAtOneStart_data();
    void secondMapAtOneStart();
    void bigEndianViewShowsTheCurveValues();

    void openSavedMapValues_data();
    void openSavedMapValues();
    void openRefusesWhatDoesNotFit_data();
    void openRefusesWhatDoesNotFit();
    void placementInTheDocumentArea_data();
    void placementInTheDocumentArea();
    void displayModesFromTheApplication();
    void everyOpenedWindowIsAnnounced();

    void singleValueRelay_data();
    void singleValueRelay();
    void valueRelayFollowsTheWindowsByteOrder();
    void valueRelayFollowsTheDialogsOrganisation_data();
    void valueRelayFollowsTheDialogsOrganisation();
    void originalValuesAfterAnOrganisationChange_data();
    void originalValuesAfterAnOrganisationChange();
    void otherRelays();
    void axisFromHexCursorRoundTrip();
    void windowOutlivesItsView();
};

void TestCreaMappa::initTestCase()
{
    // Registered so that QSignalSpy can store MapWindow* arguments and the tests can read them
    // back with value<MapWindow*>().
    qRegisterMetaType<MapWindow*>();
}

void TestCreaMappa::cleanup()
{
    // Map windows opened without a document area are top-level and are not deleted with their
    // view, so every test's windows are deleted here; otherwise the next test's window counts
    // would include them.
    qDeleteAll(topLevelMapWindows());
    // The display-mode properties set by displayModesFromTheApplication are cleared, so later
    // windows open in the plain modes.
    qApp->setProperty("ecuColorMode", QVariant());
    qApp->setProperty("ecuPercentMode", QVariant());
}

// ---------------------------------------------------------------------------
// Axis detection

void TestCreaMappa::axisRuns_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("axis");
    // These rows expect flat steps between neighbouring words to count for nothing and at least
    // three quarters of the other steps to go one way: {0, 10, 10, 20} (two rises, one flat)
    // passes, {10, 0, 10, 0} (two falls of three) fails, {1, 2, 3, 4, 3} (three rises of four)
    // passes, and an all-flat run fails.
    QTest::newRow("all equal") << QList<int>{5, 5, 5} << 0 << 3 << false;
    QTest::newRow("two rises, one flat") << QList<int>{0, 10, 10, 20} << 0 << 4 << true;
    QTest::newRow("two falls, one rise") << QList<int>{10, 0, 10, 0} << 0 << 4 << false;
    QTest::newRow("falling") << QList<int>{300, 200, 100} << 0 << 3 << true;
    QTest::newRow("three quarters exactly") << QList<int>{1, 2, 3, 4, 3} << 0 << 5 << true;
    QTest::newRow("half and half") << QList<int>{1, 2, 3, 2, 1} << 0 << 5 << false;
    // Read unsigned, 0x7FFF < 0x8000 < 0xFFFF rises; read as signed 16-bit values, the last two
    // would be negative and the run would fall, then rise.
    QTest::newRow("unsigned comparison") << QList<int>{0x7FFF, 0x8000, 0xFFFF} << 0 << 3 << true;
    // A single word has no steps and still counts as an axis, while a count of zero does not.
    QTest::newRow("one word") << QList<int>{7} << 0 << 1 << true;
    QTest::newRow("no words") << QList<int>{1, 2} << 0 << 0 << false;
    // The offset is in bytes and a negative one is refused outright, even though the words it
    // names would partly lie inside the data.
    QTest::newRow("negative offset") << QList<int>{1, 2, 3} << -2 << 2 << false;
    // Offset 2 with three words needs bytes 2 to 7, which a six-byte buffer lacks; the four-word
    // buffer of the next row ends exactly at byte 7, and its words 1, 2, 3 rise.
    QTest::newRow("past the end") << QList<int>{1, 2, 3} << 2 << 3 << false;
    QTest::newRow("ends at the last byte") << QList<int>{9, 1, 2, 3} << 2 << 3 << true;
}

void TestCreaMappa::axisRuns()
{
    QFETCH(QList<int>, values);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(bool, axis);
    // Each row runs on the same values encoded in both byte orders, so the outcome must not depend
    // on the order the words are stored in.
    QCOMPARE(AxisDetection::isAxisRun(words(values), offset, count, true), axis);
    QCOMPARE(AxisDetection::isAxisRun(words(values, false), offset, count, false), axis);
}

void TestCreaMappa::axisDetection_data()
{
    // A map of `rows` x `columns` words directly after `header` (after `lead`
    // filler words), selected in a view of the given byte order.
    QTest::addColumn<QList<int>>("header");
    QTest::addColumn<int>("lead");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<int>("headerOffset"); // relative to the header's start; -1 none
    // The axis offsets, like headerOffset, are bytes from the header's first word, with -1 where
    // no such axis is expected; absolute() below turns them into image offsets.
    QTest::addColumn<int>("xOffset");
    QTest::addColumn<int>("yOffset");
    QTest::addColumn<Values>("xAxis");
    QTest::addColumn<Values>("yAxis");

    // The axes a 2 x 3 map gets when no header is found: {0, 1, 2} for X and {0, 1} for Y.
    const Values defaultX = counting(3);
    const Values defaultY = counting(2);
    // Layout A: both counts, then both axes. The first count is 3, the columns, so X comes first
    // at byte 4, after the two count words, and Y follows at 4 + 3 * 2 = 10.
    QTest::newRow("A, columns first") << QList<int>{3, 2, 10, 20, 30, 100, 200} << 0 << 2 << 3 << true << 0 << 4 << 10
                                      << Values{10, 20, 30} << Values{100, 200};
    // With the row count first, the first axis read is Y: two words at byte 4, then the three X
    // words at byte 8, which here are 30, 100 and 200.
    QTest::newRow("A, rows first") << QList<int>{2, 3, 10, 20, 30, 100, 200} << 0 << 2 << 3 << true << 0 << 8 << 4
                                   << Values{30, 100, 200} << Values{10, 20};
    // Layout B: each count sits right before its own axis, so X starts at byte 2 and Y at byte 10,
    // after X's three words and the second count at byte 8.
    QTest::newRow("B, columns first") << QList<int>{3, 10, 20, 30, 2, 100, 200} << 0 << 2 << 3 << true << 0 << 2 << 10
                                      << Values{10, 20, 30} << Values{100, 200};
    // Layout B with the row count first: Y's count and words come first, Y at byte 2, X's count at
    // 6 and X at 8.
    QTest::newRow("B, rows first") << QList<int>{2, 100, 200, 3, 10, 20, 30} << 0 << 2 << 3 << true << 0 << 8 << 2
                                   << Values{10, 20, 30} << Values{100, 200};
    // Five filler words shift everything by ten bytes; the expected offsets stay relative to the
    // header, and absolute() adds that base.
    QTest::newRow("A after filler") << QList<int>{3, 2, 10, 20, 30, 100, 200} << 5 << 2 << 3 << true << 0 << 4 << 10
                                    << Values{10, 20, 30} << Values{100, 200};
    // With equal counts the order cannot tell the axes apart, and the first one is expected to be
    // Y: Y {1, 2} at byte 4, X {50, 60} at byte 8.
    QTest::newRow("A, square map: first axis is Y")
        << QList<int>{2, 2, 1, 2, 50, 60} << 0 << 2 << 2 << true << 0 << 8 << 4 << Values{50, 60} << Values{1, 2};
    // Falling axes are taken as readily as rising ones.
    QTest::newRow("A, falling axis") << QList<int>{3, 2, 30, 20, 10, 200, 100} << 0 << 2 << 3 << true << 0 << 4 << 10
                                     << Values{30, 20, 10} << Values{200, 100};
    // Values such as 300, 1000 and 2000 use both bytes, so reading in the wrong byte order would
    // give other numbers.
    QTest::newRow("A, big endian") << QList<int>{3, 2, 10, 20, 300, 1000, 2000} << 0 << 2 << 3 << false << 0 << 4
                                   << 10 << Values{10, 20, 300} << Values{1000, 2000};
    QTest::newRow("B, big endian") << QList<int>{3, 10, 20, 300, 2, 1000, 2000} << 0 << 2 << 3 << false << 0 << 2
                                   << 10 << Values{10, 20, 300} << Values{1000, 2000};
    // Layout C, a one-row curve: one count and the X words only, so Y has no offset (-1) and its
    // axis is {0}. Two filler words put the header at byte 4 and the map at byte 12.
    QTest::newRow("C, curve") << QList<int>{3, 10, 20, 30} << 2 << 1 << 3 << true << 0 << 2 << -1
                              << Values{10, 20, 30} << Values{0};
    QTest::newRow("C, curve big endian") << QList<int>{3, 10, 20, 300} << 0 << 1 << 3 << false << 0 << 2 << -1
                                         << Values{10, 20, 300} << Values{0};
    // A curve whose header also carries a Y count of 1 reads as layout A: counts 1 and 3, Y {7} at
    // byte 4 and X at byte 6.
    QTest::newRow("curve with a Y count of 1 (layout A)")
        << QList<int>{1, 3, 7, 10, 20, 30} << 0 << 1 << 3 << true << 0 << 6 << 4 << Values{10, 20, 30} << Values{7};
    // Rejected headers report -1 for all three offsets and fall back to the default axes: equal
    // axis values, a zigzag, or a count (4) that matches neither side of the map.
    QTest::newRow("rejected: all equal") << QList<int>{3, 2, 5, 5, 5, 100, 200} << 0 << 2 << 3 << true << -1 << -1
                                         << -1 << defaultX << defaultY;
    QTest::newRow("rejected: zigzag") << QList<int>{3, 2, 10, 0, 10, 100, 200} << 0 << 2 << 3 << true << -1 << -1 << -1
                                      << defaultX << defaultY;
    QTest::newRow("rejected: wrong counts") << QList<int>{4, 2, 10, 20, 30, 100, 200} << 0 << 2 << 3 << true << -1
                                            << -1 << -1 << defaultX << defaultY;
    // Negative entries are byte-swapped by the test below, so this header reads correctly only
    // little-endian while the view reads big-endian, and it must not be found.
    QTest::newRow("rejected: header of the other byte order")
        << QList<int>{-3, -2, -10, -20, -30, -100, -200} << 0 << 2 << 3 << false << -1 << -1 << -1 << defaultX
        << defaultY;
    // Only four words precede the map at byte 8, while a 2 x 3 header needs fourteen bytes, so it
    // would have to start at byte -6.
    QTest::newRow("header would start before byte 0")
        << QList<int>{20, 30, 100, 200} << 0 << 2 << 3 << true << -1 << -1 << -1 << defaultX << defaultY;
    // A 1 x 1 map is not searched at all, and both of its axes are the single value 0.
    QTest::newRow("one word: no search") << QList<int>{1, 1, 5} << 0 << 1 << 1 << true << -1 << -1 << -1 << Values{0}
                                         << Values{0};
}

void TestCreaMappa::axisDetection()
{
    QFETCH(QList<int>, header);
    QFETCH(int, lead);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(bool, littleEndian);
    QFETCH(int, headerOffset);
    QFETCH(int, xOffset);
    QFETCH(int, yOffset);
    QFETCH(Values, xAxis);
    QFETCH(Values, yAxis);

    // Negative header words are written in the other byte order.
    QList<int> all(lead, 0x4141);
    // For a negative entry the magnitude's two bytes are swapped, -3 becoming 0x0300, so after
    // encoding in the view's order the word reads as 3 only in the other order.
    for (int word : header)
        all.append(word >= 0 ? word : ((-word & 0xFF) << 8) | ((-word >> 8) & 0xFF));
    // The map's byte offset, right after the filler and the header words.
    const int start = int(all.size()) * 2;
    for (int i = 0; i < rows * columns; ++i)
        all.append(500 + i);
    // The map does not end the data, so detection cannot count on the map reaching the last byte.
    all += {9, 9}; // something after the map
    const QByteArray bytes = words(all, littleEndian);
    const int base = lead * 2;
    // Keeps -1 as -1, so rows with no header or no axis compare directly with what is found.
    auto absolute = [base](int relative) { return relative < 0 ? -1 : base + relative; };

    const AxisDetection::Result found = AxisDetection::detect(bytes, start, rows, columns, littleEndian);
    QCOMPARE(found.found, headerOffset >= 0);
    QCOMPARE(int(found.headerOffset), absolute(headerOffset));
    QCOMPARE(int(found.xOffset), absolute(xOffset));
    QCOMPARE(int(found.yOffset), absolute(yOffset));

    // The same through "Crea mappa".
    FakePrompts prompts;
    // The same bytes go through "Crea mappa", whose definition and window must carry the offsets
    // the detector reported.
    Hex2DView view;
    view.setData(bytes);
    view.setLittleEndian(littleEndian);
    view.setRowWidth(columns);
    // Selection ends are inclusive: rows * columns words from start end at byte start + 2 * rows *
    // columns - 1.
    view.setSelection(start, start + 2 * rows * columns - 1);
    QSignalSpy created(&view, &Hex2DView::mapDefinitionCreated);
    view.createMapFromSelection();
    // No prompt appears even for rejected headers: a failed detection is not a refusal, and the
    // map is still made with the default axes.
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(created.size(), 1);
    const auto d = created.first().first().value<MapDefinition>();
    QCOMPARE(d.headerOffset, absolute(headerOffset));
    QCOMPARE(d.xAxisOffset, absolute(xOffset));
    QCOMPARE(d.yAxisOffset, absolute(yOffset));
    QCOMPARE(d.xAxis, xAxis);
    QCOMPARE(d.yAxis, yAxis);
    QCOMPARE(d.rows, rows);
    QCOMPARE(d.columns, columns);

    // Exactly one window, and it is top-level because the view is not in a document area.
    const QList<MapWindow*> windows = topLevelMapWindows();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first()->headerAddress(), absolute(headerOffset));
    QCOMPARE(windows.first()->xAxisAddress(), absolute(xOffset));
    QCOMPARE(windows.first()->yAxisAddress(), absolute(yOffset));
}

void TestCreaMappa::detectionLooksOnlyAsFarAsTheWindow()
{
    // The only header position that can match is S - 4 - 2 (rows + columns);
    // words beyond it, even a perfect-looking header, are not taken.
    QList<int> all = {3, 2, 10, 20, 30, 100, 200, 0x1111};
    const int start = int(all.size()) * 2;
    all += {1, 2, 3, 4, 5, 6};
    const QByteArray bytes = words(all);
    // The header sits at byte 0 and the map at byte 16, so 16 - 14 = 2 is the only position looked
    // at and nothing matches there; with the map taken to start at byte 14, that position becomes
    // 0.
    QVERIFY(!AxisDetection::detect(bytes, start, 2, 3, true).found);
    // The same header right before the map is found.
    QVERIFY(AxisDetection::detect(bytes, start - 2, 2, 3, true).found);
    // Start offsets before the data or empty bytes find nothing and never read outside.
    QVERIFY(!AxisDetection::detect(QByteArray(), 14, 2, 3, true).found);
    QVERIFY(!AxisDetection::detect(bytes, -2, 2, 3, true).found);
    // A start far beyond the data, past any int, must also find nothing.
    QVERIFY(!AxisDetection::detect(bytes, qint64(INT_MAX) * 4, 2, 3, true).found);
    // wordAt returns 0 unless both bytes of the word lie inside the data; the last whole word, at
    // byte size - 2, is 6.
    QCOMPARE(AxisDetection::wordAt(bytes, -1, true), quint16(0));
    QCOMPARE(AxisDetection::wordAt(bytes, bytes.size() - 1, true), quint16(0));
    QCOMPARE(AxisDetection::wordAt(bytes, bytes.size() - 2, true), quint16(6));
}

// ---------------------------------------------------------------------------
// Crea mappa

void TestCreaMappa::refusals_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("start"); // -1: no selection made
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("rowWidth");
    QTest::addColumn<QString>("message"); // empty: a map is made
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");

    const QString noZone = QStringLiteral("Prima seleziona una zona valida nel 2D.");
    const QString noWords = QStringLiteral("La selezione non contiene un numero intero di WORD 16-bit.");
    const QString noRows = QStringLiteral("La selezione non contiene un numero intero di righe.");
    // The first three rows lack a usable zone: no selection, a single byte, or an empty view.
    QTest::newRow("no selection") << 64 << -1 << -1 << 8 << noZone << 0 << 0;
    QTest::newRow("one byte") << 64 << 5 << 5 << 8 << noZone << 0 << 0;
    QTest::newRow("empty view") << 0 << -1 << -1 << 8 << noZone << 0 << 0;
    // Bytes 4 to 6 are three bytes, not whole words, and that is reported before any row check.
    QTest::newRow("three bytes") << 64 << 4 << 6 << 8 << noWords << 0 << 0;
    // Bytes 8 to 31 are 24 bytes, twelve words; the row width counts words, so twelve words fill
    // three rows of 4 but not rows of 5.
    QTest::newRow("24 bytes, 5 per row") << 64 << 8 << 31 << 5 << noRows << 0 << 0;
    QTest::newRow("24 bytes, 4 per row") << 64 << 8 << 31 << 4 << QString() << 3 << 4;
    // A one-word selection makes a 1 x 1 map whatever the row width is.
    QTest::newRow("one word, any row width") << 64 << 8 << 9 << 5 << QString() << 1 << 1;
    // The selection's end is clamped to the image: bytes 60 to 63 are two words, one row of two.
    QTest::newRow("selection running past the end") << 64 << 60 << 200 << 2 << QString() << 1 << 2;
    // In a 63-byte image the end is clamped to byte 62, so 59 to 62 is still four bytes, two whole
    // words.
    QTest::newRow("odd end clamped to the image") << 63 << 59 << 200 << 2 << QString() << 1 << 2;
    // A map window holds at most 1024 rows and 1024 columns: a larger selection
    // (a whole image selected, then K) is refused before anything is built.
    const QString tooLarge = QStringLiteral("La selezione darebbe una mappa di %1 righe e %2 colonne: il massimo è "
                                            "1024 per lato.");
    // Bytes 0 to 2047 are 1024 words, one per row, the largest side allowed; 0 to 2049 gives 1025.
    QTest::newRow("1024 rows") << 4096 << 0 << 2047 << 1 << QString() << 1024 << 1;
    QTest::newRow("1025 rows") << 4096 << 0 << 2049 << 1 << tooLarge.arg(1025).arg(1) << 0 << 0;
    QTest::newRow("1025 columns") << 4096 << 0 << 2049 << 1025 << tooLarge.arg(1).arg(1025) << 0 << 0;
    // 8 MB is 4194304 words, which at 8 per row is 524288 rows, and the refusal names that count.
    QTest::newRow("whole 8 MB image") << 8 * 1024 * 1024 << 0 << 8 * 1024 * 1024 - 1 << 8
                                      << tooLarge.arg(524288).arg(8) << 0 << 0;
}

void TestCreaMappa::refusals()
{
    QFETCH(int, size);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, rowWidth);
    QFETCH(QString, message);
    QFETCH(int, rows);
    QFETCH(int, columns);

    FakePrompts prompts;
    Hex2DView view;
    view.setData(QByteArray(size, '\x01'));
    view.setRowWidth(rowWidth);
    if (start >= 0)
        view.setSelection(start, end);
    // The selection is read back from the view rather than taken from the row, since the view may
    // have clamped it or have none at all.
    const int selectionStart = view.selectionStart();
    const int selectionEnd = view.selectionEnd();
    QSignalSpy created(&view, &Hex2DView::mapDefinitionCreated);
    view.createMapFromSelection();

    // The selection stays as it was.
    QCOMPARE(view.selectionStart(), selectionStart);
    QCOMPARE(view.selectionEnd(), selectionEnd);
    // An empty message means a map is made; otherwise exactly one information box appears and
    // nothing is built.
    if (!message.isEmpty()) {
        QCOMPARE(prompts.calls.size(), 1);
        QCOMPARE(prompts.last().kind, QStringLiteral("message"));
        QCOMPARE(prompts.last().icon, QMessageBox::Information);
        QCOMPARE(prompts.last().title, QStringLiteral("Crea mappa"));
        QCOMPARE(prompts.last().text, message);
        QVERIFY(created.isEmpty());
        // No highlight band is added for a refused selection.
        QVERIFY(view.savedMapRegions().isEmpty());
        QVERIFY(topLevelMapWindows().isEmpty());
        return;
    }
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(created.size(), 1);
    const auto d = created.first().first().value<MapDefinition>();
    QCOMPARE(d.rows, rows);
    QCOMPARE(d.columns, columns);
    // The default name puts the column count before the row count, "Mappa 4 x 3" for three rows of
    // four.
    QCOMPARE(d.name, QStringLiteral("Mappa %1 x %2").arg(columns).arg(rows));
    QCOMPARE(topLevelMapWindows().size(), 1);
}

void TestCreaMappa::newMapDefinitionAndWindow()
{
    // Three rising X values and two Y values in layout A, then a 2 x 3 map.
    const QByteArray loaded = words({0x4242, 3, 2, 10, 20, 30, 100, 200, 1, 2, 3, 4, 5, 6, 0x4343});
    // Word 0 is filler; the header at byte 2 holds counts 3 and 2, X is at bytes 6 to 11, Y at 12
    // to 15, the six map words at 16 to 27 and a trailing 0x4343 at 28.
    QByteArray edited = loaded;
    edited[20] = char(0x55); // the map's third word (offset 16 + 4), low byte
    FakePrompts prompts;
    Hex2DView view;
    view.setData(loaded);
    // The loaded bytes stay the originals and the edited copy becomes the current data; the
    // window's two value lists below are read from these two sources.
    view.setCurrentData(edited);
    view.setRowWidth(3);
    // Bytes 16 to 27 at three words per row give two rows of three.
    view.setSelection(16, 27);
    QSignalSpy created(&view, &Hex2DView::mapDefinitionCreated);
    view.createMapFromSelection();

    QCOMPARE(created.size(), 1);
    const auto d = created.first().first().value<MapDefinition>();
    QCOMPARE(d.name, QStringLiteral("Mappa 3 x 2"));
    QCOMPARE(d.importSource, 0);
    QCOMPARE(d.mapOffset, 16);
    QCOMPARE(d.rows, 2);
    QCOMPARE(d.columns, 3);
    // Header and axis offsets are absolute image offsets, not relative to the map.
    QCOMPARE(d.headerOffset, 2);
    QCOMPARE(d.xAxisOffset, 6);
    QCOMPARE(d.yAxisOffset, 12);
    QCOMPARE(d.xAxis, (Values{10, 20, 30}));
    QCOMPARE(d.yAxis, (Values{100, 200}));
    QVERIFY(d.littleEndian && d.xLittleEndian && d.yLittleEndian);
    QCOMPARE(d.dataType, 1);
    QCOMPARE(d.xDataType, 1);
    QCOMPARE(d.yDataType, 1);
    QCOMPARE(d.zElementSize, 2);
    QCOMPARE(d.xElementSize, 2);
    // Both axis sources are 1 for axes found in a header.
    QCOMPARE(d.xAxisSource, 1);
    QCOMPARE(d.yAxisSource, 1);
    QCOMPARE(d.factor, 1.0);
    QCOMPARE(d.decimals, 0);

    // Highlighted: values, X and Y axes.
    QCOMPARE(view.savedMapRegions().size(), 1);
    const Hex2DView::SavedMapRegion region = view.savedMapRegions().first();
    // Region ends are inclusive: Z 16 + 12 - 1 = 27, X 6 + 6 - 1 = 11, Y 12 + 4 - 1 = 15.
    QCOMPARE(region.zStart, 16);
    QCOMPARE(region.zEnd, 27);
    QCOMPARE(region.xStart, 6);
    QCOMPARE(region.xEnd, 11);
    QCOMPARE(region.yStart, 12);
    QCOMPARE(region.yEnd, 15);

    // A top-level window on the new definition, current and original values apart.
    const QList<MapWindow*> windows = topLevelMapWindows();
    QCOMPARE(windows.size(), 1);
    MapWindow* window = windows.first();
    QVERIFY(window->isVisible());
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    // Without a document area the window carries no sourceHex2DViewPtr property;
    // placementInTheDocumentArea checks the opposite case.
    QVERIFY(!window->property("sourceHex2DViewPtr").isValid());
    QCOMPARE(window->windowTitle(), QStringLiteral("Mappa 3 x 2"));
    QVERIFY(window->hasDefinition());
    QCOMPARE(window->definition().mapOffset, 16);
    // Only the third value shows the edit: 0x55 with a zero high byte.
    QCOMPARE(window->currentValues(), (Values{1, 2, 0x55, 4, 5, 6}));
    QCOMPARE(window->originalValues(), (Values{1, 2, 3, 4, 5, 6}));
    QCOMPARE(window->xAxisValues(), (Values{10, 20, 30}));
    // firmwareBytes holds the current data, not the loaded bytes.
    QCOMPARE(window->firmwareBytes(), edited);
}

void TestCreaMappa::secondMapAtOneStart_data()
{
    QTest::addColumn<bool>("withList");
    QTest::addColumn<bool>("listed"); // the list holds the first map
    QTest::newRow("listed") << true << true;
    QTest::newRow("only its band left") << true << false;
    QTest::newRow("no list") << false << false;
}

void TestCreaMappa::secondMapAtOneStart()
{
    QFETCH(bool, withList);
    QFETCH(bool, listed);
    FakePrompts prompts;
    Hex2DView view;
    view.setData(words(QList<int>(32, 7)));
    QList<int> list;
    // The map-list callback is how the view asks whether a map at an offset is still listed; it
    // captures list by reference, so appending after the first map changes later answers.
    if (withList)
        view.setMapList([&list](int mapOffset) { return list.contains(mapOffset); });
    QSignalSpy created(&view, &Hex2DView::mapDefinitionCreated);

    // 2 x 4 words at 16, then 1 x 4 words at the same start.
    view.setRowWidth(4);
    // At four words per row, bytes 16 to 31 are two rows of four; the list is still empty when
    // this first map is made.
    view.setSelection(16, 31);
    view.createMapFromSelection();
    QCOMPARE(created.size(), 1);
    if (listed)
        list.append(16);
    // The second selection, bytes 16 to 23, is one row of four at the same start.
    view.setSelection(16, 23);
    view.createMapFromSelection();

    if (listed) {
        // Refused before anything changes: the listed map keeps its band, and
        // no second one is announced or opened.
        QCOMPARE(prompts.calls.size(), 1);
        QCOMPARE(prompts.last().icon, QMessageBox::Information);
        QCOMPARE(prompts.last().title, QStringLiteral("Crea mappa"));
        // The address is shown as eight hex digits, 16 being 0x00000010.
        QCOMPARE(prompts.last().text, QStringLiteral("All'indirizzo 0x00000010 c'è già una mappa.\n\n"
                                                     "Per crearne un'altra in quel punto elimina prima quella "
                                                     "esistente."));
        QCOMPARE(created.size(), 1);
        QCOMPARE(view.savedMapRegions().size(), 1);
        // zEnd still 31: the first map's band is left as it was.
        QCOMPARE(view.savedMapRegions().first().zEnd, 31);
        QCOMPARE(topLevelMapWindows().size(), 1);
        return;
    }
    // The band left at the start becomes the new map's.
    QCOMPARE(prompts.calls.size(), 0);
    QCOMPARE(created.size(), 2);
    const auto d = created.last().first().value<MapDefinition>();
    QCOMPARE(d.mapOffset, 16);
    QCOMPARE(d.rows, 1);
    QCOMPARE(d.columns, 4);
    // Still one band: the new map's bytes 16 to 23 have replaced the first map's 16 to 31, while
    // both windows stay open.
    QCOMPARE(view.savedMapRegions().size(), 1);
    QCOMPARE(view.savedMapRegions().first().zStart, 16);
    QCOMPARE(view.savedMapRegions().first().zEnd, 23);
    QCOMPARE(topLevelMapWindows().size(), 2);
}

void TestCreaMappa::bigEndianViewShowsTheCurveValues()
{
    FakePrompts prompts;
    Hex2DView view;
    // Four words stored high byte first; at two per row they form a 2 x 2 map starting at byte 0,
    // with no room for a header before it, so both axes are the default {0, 1}.
    view.setData(words({0x1234, 0x0102, 0xFF00, 0x0001}, false));
    view.setLittleEndian(false);
    view.setRowWidth(2);
    view.setSelection(0, 7);
    QSignalSpy created(&view, &Hex2DView::mapDefinitionCreated);
    view.createMapFromSelection();
    QCOMPARE(created.size(), 1);
    const auto d = created.first().first().value<MapDefinition>();
    QVERIFY(!d.littleEndian);
    QVERIFY(!d.xLittleEndian);
    QVERIFY(!d.yLittleEndian);
    // Type 2, high byte first, for the values and both axes alike.
    QCOMPARE(d.dataType, 2);
    QCOMPARE(d.xDataType, 2);
    QCOMPARE(d.yDataType, 2);
    QCOMPARE(d.xAxis, (Values{0, 1}));
    QCOMPARE(d.yAxis, (Values{0, 1}));
    MapWindow* window = topLevelMapWindows().value(0);
    QVERIFY(window);
    QCOMPARE(window->currentValues(), (Values{0x1234, 0x0102, 0xFF00, 0x0001}));
    // The cell shows the value in decimal, 4660 for 0x1234.
    QCOMPARE(MapTableCells::text(window->table(), 0, 0), QString::number(0x1234));
}

// ---------------------------------------------------------------------------
// Saved maps

void TestCreaMappa::openSavedMapValues_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<int>("dataType");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<Values>("currents");
    QTest::addColumn<Values>("originals");
    QTest::addColumn<QByteArray>("restored"); // the map's bytes after "Valore originale" on every cell
    // Map 1 x 2 at offset 2; original bytes 00 11 | 01 02 03 04 05 06 07 08 | 99,
    // current bytes 00 11 | 21 22 23 24 25 26 27 28 | 99.
    QTest::newRow("8 bit") << 1 << 0 << true << Values{0x21, 0x22} << Values{0x01, 0x02}
                           << QByteArray::fromHex("0102232425262728");
    // Two 16-bit elements cover bytes 2 to 5: low byte first, 21 22 reads as 0x2221; high byte
    // first, as 0x2122.
    QTest::newRow("16 LoHi") << 2 << 1 << true << Values{0x2221, 0x2423} << Values{0x0201, 0x0403}
                             << QByteArray::fromHex("0102030425262728");
    QTest::newRow("16 HiLo") << 2 << 2 << false << Values{0x2122, 0x2324} << Values{0x0102, 0x0304}
                             << QByteArray::fromHex("0102030425262728");
    // The values and the originals are read alike, by element size and byte
    // order, whatever the data type says.
    QTest::newRow("8-bit type in 2-byte elements") << 2 << 0 << true << Values{0x2221, 0x2423}
                                                   << Values{0x0201, 0x0403}
                                                   << QByteArray::fromHex("0102030425262728");
    // Four-byte elements cover bytes 2 to 9, and each value is the low word of its element read
    // low byte first: bytes 2 and 3 give 0x2221, bytes 6 and 7 give 0x2625, and restoring puts
    // back only those four bytes.
    QTest::newRow("32 bit: low word of each element") << 4 << 3 << true << Values{0x2221, 0x2625}
                                                      << Values{0x0201, 0x0605}
                                                      << QByteArray::fromHex("0102232405062728");
    // The big-endian flag does not change the 32-bit reading.
    QTest::newRow("32 bit, big-endian flag") << 4 << 3 << false << Values{0x2221, 0x2625} << Values{0x0201, 0x0605}
                                             << QByteArray::fromHex("0102232405062728");
}

void TestCreaMappa::openSavedMapValues()
{
    QFETCH(int, elementSize);
    QFETCH(int, dataType);
    QFETCH(bool, littleEndian);
    QFETCH(Values, currents);
    QFETCH(Values, originals);
    QFETCH(QByteArray, restored);
    FakePrompts prompts;
    Hex2DView view;
    view.setData(QByteArray::fromHex("0011010203040506070899"));
    QByteArray current = QByteArray::fromHex("0011212223242526272899");
    view.setCurrentData(current);
    // The data type is overridden after savedMap, so a row can pair a type with an element size
    // savedMap would not choose.
    MapDefinition d = savedMap(2, 1, 2, elementSize, littleEndian);
    d.dataType = dataType;
    // The padded name shows trimmed in the title while the definition keeps it as given.
    d.name = QStringLiteral("  Anticipo  ");
    view.openMapWindow(d);
    QCOMPARE(prompts.calls.size(), 0);
    const QList<MapWindow*> windows = topLevelMapWindows();
    QCOMPARE(windows.size(), 1);
    MapWindow* window = windows.first();
    QCOMPARE(window->currentValues(), currents);
    QCOMPARE(window->originalValues(), originals);
    QCOMPARE(window->windowTitle(), QStringLiteral("Anticipo"));
    QCOMPARE(window->definition().name, d.name);

    // "Valore originale" puts the original bytes back.
    connect(&view, &Hex2DView::dataEditRequested, &view, [&current](int offset, const QByteArray& bytes) {
        current.replace(offset, bytes.size(), bytes);
    });
    // With every cell selected, the context menu's "Valore originale" entry, chosen through the
    // fake prompts, applies to the whole map.
    window->table()->selectAll();
    prompts.answerMenu(QStringLiteral("Valore originale"));
    window->showTableContextMenu(QPoint(1, 1));
    // Bytes 2 to 9 are compared, which covers the map in every element size.
    QCOMPARE(current.mid(2, 8).toHex(), restored.toHex());
}

void TestCreaMappa::openRefusesWhatDoesNotFit_data()
{
    QTest::addColumn<int>("mapOffset");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("opened");
    // Image of 64 bytes.
    QTest::newRow("no offset") << -1 << 2 << 2 << 2 << false << false;
    QTest::newRow("no rows") << 0 << 0 << 2 << 2 << false << false;
    QTest::newRow("no columns") << 0 << 2 << -3 << 2 << false << false;
    // 48 + 2 * 4 * 2 = 64 ends on the image's last byte; at offset 49 the map would need byte 64.
    QTest::newRow("fits exactly") << 48 << 2 << 4 << 2 << false << true;
    QTest::newRow("one byte past the end") << 49 << 2 << 4 << 2 << true << false;
    // Offset 64 is itself outside the 64-byte image, even for one byte.
    QTest::newRow("offset past the end") << 64 << 1 << 1 << 1 << true << false;
    // INT_MAX - 1 plus the map's four bytes overflows int, as does a size of 2 * 2 * INT_MAX in
    // the next row; both must be refused, not wrapped around.
    QTest::newRow("offset near INT_MAX") << INT_MAX - 1 << 1 << 2 << 2 << true << false;
    QTest::newRow("huge element size") << 0 << 2 << 2 << INT_MAX << true << false;
    // The 1024-per-side limit of "Crea mappa" holds for saved maps too.
    QTest::newRow("rows above 1024") << 0 << 1025 << 1 << 1 << true << false;
    QTest::newRow("columns above 1024") << 0 << 1 << 1025 << 1 << true << false;
    // 65536 * 65536 is 2^32, which does not fit an int and would wrap to 0 if multiplied in int.
    QTest::newRow("rows x columns overflow int") << 0 << 65536 << 65536 << 2 << true << false;
}

void TestCreaMappa::openRefusesWhatDoesNotFit()
{
    QFETCH(int, mapOffset);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, elementSize);
    QFETCH(bool, warned);
    QFETCH(bool, opened);
    FakePrompts prompts;
    Hex2DView view;
    view.setData(QByteArray(64, '\0'));
    MapDefinition d = savedMap(mapOffset, rows, columns, elementSize);
    d.name = QStringLiteral("Limitatore coppia");
    view.openMapWindow(d);
    QCOMPARE(topLevelMapWindows().size(), opened ? 1 : 0);
    QCOMPARE(prompts.calls.size(), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(prompts.last().icon, QMessageBox::Warning);
        QCOMPARE(prompts.last().title, QStringLiteral("Apri mappa"));
        // The warning names the map in quotes.
        QVERIFY2(prompts.last().text.contains(QStringLiteral("\"Limitatore coppia\"")), qPrintable(prompts.last().text));
    }
}

void TestCreaMappa::placementInTheDocumentArea_data()
{
    QTest::addColumn<bool>("documentMaximised");
    QTest::newRow("maximised document") << true;
    QTest::newRow("normal document") << false;
}

void TestCreaMappa::placementInTheDocumentArea()
{
    QFETCH(bool, documentMaximised);
    FakePrompts prompts;
    QMdiArea area;
    area.resize(1000, 700);
    // The view sits inside a document widget that is itself an MDI sub-window, so its map windows
    // are expected to join the same area.
    auto* document = new QWidget;
    auto* view = new Hex2DView(document);
    view->setData(words({1, 2, 3, 4, 5, 6, 7, 8}));
    QMdiSubWindow* documentWindow = area.addSubWindow(document);
    area.show();
    if (documentMaximised)
        documentWindow->showMaximized();
    else
        documentWindow->show();
    area.setActiveSubWindow(documentWindow);

    view->openMapWindow(savedMap(4, 1, 2));
    // No top-level window: the map opens as a second sub-window and becomes the active one,
    // maximised only if the document is.
    QVERIFY(topLevelMapWindows().isEmpty());
    QCOMPARE(area.subWindowList().size(), 2);
    QMdiSubWindow* sub = area.activeSubWindow();
    QVERIFY(sub && sub != documentWindow);
    auto* window = qobject_cast<MapWindow*>(sub->widget());
    QVERIFY(window);
    QCOMPARE(sub->isMaximized(), documentMaximised);
    QVERIFY(sub->isVisible());
    QCOMPARE(sub->windowTitle(), QStringLiteral("Mappa salvata"));
    QVERIFY(sub->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    // The property holds the view's address as an integer, tying the window to the view it came
    // from.
    QCOMPARE(window->property("sourceHex2DViewPtr").toULongLong(), qulonglong(quintptr(view)));

    // "Crea mappa" places its window the same way.
    view->setRowWidth(2);
    // Bytes 8 to 11 at two words per row give one row of two, hence "Mappa 2 x 1".
    view->setSelection(8, 11);
    view->createMapFromSelection();
    QCOMPARE(area.subWindowList().size(), 3);
    auto* created = qobject_cast<MapWindow*>(area.activeSubWindow()->widget());
    QVERIFY(created && created != window);
    QCOMPARE(created->property("sourceHex2DViewPtr").toULongLong(), qulonglong(quintptr(view)));
    QCOMPARE(area.activeSubWindow()->windowTitle(), QStringLiteral("Mappa 2 x 1"));

    // Closing the sub-window deletes it with its window.
    QPointer<MapWindow> closing(window);
    QPointer<QMdiSubWindow> closingSub(sub);
    // Closing with WA_DeleteOnClose deletes the widgets later, so the check waits until both
    // guarded pointers become null.
    sub->close();
    QTRY_VERIFY(closing.isNull() && closingSub.isNull());
    QCOMPARE(area.subWindowList().size(), 2);
}

void TestCreaMappa::displayModesFromTheApplication()
{
    FakePrompts prompts;
    Hex2DView view;
    view.setData(words({1, 2, 3, 4}));
    view.openMapWindow(savedMap(0, 1, 2));
    MapWindow* plain = topLevelMapWindows().value(0);
    QVERIFY(plain);
    // With the application properties unset, a window opens with the colour and percent modes off.
    QVERIFY(!plain->colorMode());
    QVERIFY(!plain->percentMode());
    // The first window is deleted so that value(0) below can only find the new one.
    qDeleteAll(topLevelMapWindows());

    // The properties are read when a window opens, so the window opened after setting them starts
    // in both modes.
    qApp->setProperty("ecuColorMode", true);
    qApp->setProperty("ecuPercentMode", true);
    view.openMapWindow(savedMap(0, 1, 2));
    MapWindow* window = topLevelMapWindows().value(0);
    QVERIFY(window);
    QVERIFY(window->colorMode());
    QVERIFY(window->percentMode());
}

void TestCreaMappa::everyOpenedWindowIsAnnounced()
{
    // The document binds each window to the map it shows as the window opens:
    // a "Crea mappa" window only once its map is announced (and listed).
    FakePrompts prompts;
    Hex2DView view;
    view.setData(words({1, 2, 3, 4, 5, 6, 7, 8}));
    QStringList events;
    QList<MapWindow*> announced;
    // Both signals are logged in a single list, so the test sees whether a definition is announced
    // before its window.
    connect(&view, &Hex2DView::mapDefinitionCreated, &view,
            [&events](const MapDefinition& map) { events << QStringLiteral("created %1").arg(map.mapOffset); });
    connect(&view, &Hex2DView::mapWindowOpened, &view, [&](MapWindow* window) {
        events << QStringLiteral("opened %1").arg(window->mapOffset());
        announced << window;
    });

    MapWindow* saved = view.openMapWindow(savedMap(4, 1, 2));
    QVERIFY(saved);
    // savedMap(14, 1, 2) needs bytes 14 to 17 of a 16-byte image, so no window is returned and
    // nothing is announced.
    QVERIFY(!view.openMapWindow(savedMap(14, 1, 2))); // past the end: no window
    view.setRowWidth(2);
    view.setSelection(8, 11);
    view.createMapFromSelection();
    // Bytes 8 to 10 are three bytes, not whole words: refused, with no signal.
    view.setSelection(8, 10); // refused: an odd number of bytes
    view.createMapFromSelection();

    // The saved map is only opened; the "Crea mappa" map is first created, then opened, and the
    // refused one leaves no trace.
    QCOMPARE(events, (QStringList{"opened 4", "created 8", "opened 8"}));
    const QList<MapWindow*> windows = topLevelMapWindows();
    QCOMPARE(windows.size(), 2);
    QCOMPARE(announced.first(), saved);
    QVERIFY(windows.contains(announced.last()) && announced.last() != saved);
}

// ---------------------------------------------------------------------------
// Relays

void TestCreaMappa::singleValueRelay_data()
{
    QTest::addColumn<int>("elementSize");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    // Saved 1 x 2 map at offset 4; the second cell becomes 0x0123.
    QTest::newRow("16 LoHi") << 2 << true << 6 << QByteArray::fromHex("2301");
    QTest::newRow("16 HiLo") << 2 << false << 6 << QByteArray::fromHex("0123");
    // 0x0123 does not fit in one byte and is written as 0xff.
    QTest::newRow("8 bit: the low byte, saturated") << 1 << true << 5 << QByteArray::fromHex("ff");
    QTest::newRow("32 bit: low 16 bits at the element") << 4 << true << 8 << QByteArray::fromHex("2301");
    // In four-byte elements only the low 16 bits are written, low byte first whatever the flag
    // says, as two bytes at the element's start.
    QTest::newRow("32 bit, big-endian flag: still low byte first") << 4 << false << 8 << QByteArray::fromHex("2301");
}

void TestCreaMappa::singleValueRelay()
{
    QFETCH(int, elementSize);
    QFETCH(bool, littleEndian);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    FakePrompts prompts;
    Hex2DView view;
    view.setData(QByteArray(32, '\0'));
    view.openMapWindow(savedMap(4, 1, 2, elementSize, littleEndian));
    MapWindow* window = topLevelMapWindows().value(0);
    QVERIFY(window);
    QSignalSpy edits(&view, &Hex2DView::dataEditRequested);
    editCell(window, prompts, 0, 1, 0x0123);
    QCOMPARE(edits.size(), 1);
    // A single edit, holding only the bytes of the changed element.
    QCOMPARE(edits.first().at(0).toInt(), offset);
    QCOMPARE(edits.first().at(1).toByteArray().toHex(), bytes.toHex());
}

void TestCreaMappa::valueRelayFollowsTheWindowsByteOrder()
{
    // A "Crea mappa" window of a high-byte-first view keeps writing high byte
    // first after the view's byte order is switched: the window's values were
    // read that way.
    FakePrompts prompts;
    Hex2DView view;
    view.setData(QByteArray(16, '\0'));
    view.setLittleEndian(false);
    view.setRowWidth(2);
    // Bytes 4 to 7 at two words per row: one row of two, the first cell at byte 4 and the second
    // at byte 6.
    view.setSelection(4, 7);
    view.createMapFromSelection();
    MapWindow* window = topLevelMapWindows().value(0);
    QVERIFY(window);
    QSignalSpy edits(&view, &Hex2DView::dataEditRequested);
    editCell(window, prompts, 0, 0, 0x0A0B);
    // The view's byte order changes after the window exists; the second edit is still written high
    // byte first.
    view.setLittleEndian(true);
    editCell(window, prompts, 0, 1, 0x0C0D);
    QCOMPARE(edits.size(), 2);
    QCOMPARE(edits.at(0).at(0).toInt(), 4);
    QCOMPARE(edits.at(0).at(1).toByteArray().toHex(), QByteArray("0a0b"));
    QCOMPARE(edits.at(1).at(0).toInt(), 6);
    QCOMPARE(edits.at(1).at(1).toByteArray().toHex(), QByteArray("0c0d"));
}

void TestCreaMappa::valueRelayFollowsTheDialogsOrganisation_data()
{
    QTest::addColumn<bool>("createdHere"); // "Crea mappa" window, else a saved map
    QTest::addColumn<int>("organisation");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("elementSize");
    // 16-bit little-endian map of 1 x 2 at offset 4; the second cell becomes 0x0123 after the change.
    QTest::newRow("created, to 8 bit") << true << 0 << 5 << QByteArray::fromHex("ff") << 1;
    QTest::newRow("created, to HiLo") << true << 2 << 6 << QByteArray::fromHex("0123") << 2;
    QTest::newRow("created, to 32 bit") << true << 3 << 8 << QByteArray::fromHex("2301") << 4;
    QTest::newRow("saved, to 8 bit") << false << 0 << 5 << QByteArray::fromHex("ff") << 1;
    QTest::newRow("saved, to HiLo") << false << 2 << 6 << QByteArray::fromHex("0123") << 2;
}

void TestCreaMappa::valueRelayFollowsTheDialogsOrganisation()
{
    QFETCH(bool, createdHere);
    QFETCH(int, organisation);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, elementSize);
    FakePrompts prompts;
    Hex2DView view;
    view.setData(QByteArray(32, '\0'));
    if (createdHere) {
        view.setRowWidth(2);
        view.setSelection(4, 7);
        view.createMapFromSelection();
    } else {
        view.openMapWindow(savedMap(4, 1, 2));
    }
    MapWindow* window = topLevelMapWindows().value(0);
    QVERIFY(window);
    QSignalSpy edits(&view, &Hex2DView::dataEditRequested);
    QSignalSpy definitions(&view, &Hex2DView::mapDefinitionChanged);
    applyOrganisation(window, prompts, organisation);
    // One definition change, sent when OK is pressed, carries the new element size, which the
    // window also uses for its edits.
    QCOMPARE(definitions.size(), 1);
    QCOMPARE(definitions.last().first().value<MapDefinition>().zElementSize, elementSize);
    QCOMPARE(window->editElementSize(), elementSize);

    editCell(window, prompts, 0, 1, 0x0123);
    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits.first().at(0).toInt(), offset);
    QCOMPARE(edits.first().at(1).toByteArray().toHex(), bytes.toHex());
}

void TestCreaMappa::originalValuesAfterAnOrganisationChange_data()
{
    QTest::addColumn<bool>("createdHere");
    QTest::addColumn<int>("organisation");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("created, to HiLo") << true << 2 << true;
    QTest::newRow("created, to 8 bit") << true << 0 << true;
    QTest::newRow("created, to 32 bit") << true << 3 << true;
    QTest::newRow("saved, to HiLo") << false << 2 << true;
    QTest::newRow("saved, HiLo previewed, then cancelled") << false << 2 << false;
}

void TestCreaMappa::originalValuesAfterAnOrganisationChange()
{
    // A map read in another data organisation (a Crea mappa made in the wrong
    // byte order, then set right in "Caratteristiche mappa") compares with,
    // and restores, the original values read the same way: "Valore originale"
    // puts the image's original bytes back instead of writing the old reading.
    QFETCH(bool, createdHere);
    QFETCH(int, organisation);
    QFETCH(bool, accepted);
    FakePrompts prompts;
    Hex2DView view;
    QByteArray original(64, '\0');
    // Byte i is 0x11 * (i % 15) + 1, running from 0x01 to 0xEF, so no byte is zero, neighbouring
    // bytes differ and each organisation reads other values from the same bytes.
    for (int i = 0; i < original.size(); ++i)
        original[i] = char(0x11 * (i % 15) + 1);
    view.setData(original);
    // The road of a document: edits come back to the view.
    connect(&view, &Hex2DView::dataEditRequested, &view, [&view](int offset, const QByteArray& bytes) {
        QByteArray current = view.currentBytes();
        current.replace(offset, bytes.size(), bytes);
        view.setCurrentData(current);
    });
    if (createdHere) {
        view.setRowWidth(2);
        // Bytes 8 to 15 at two words per row: a 2 x 2 map at byte 8, the same as savedMap(8, 2,
        // 2).
        view.setSelection(8, 15);
        view.createMapFromSelection();
    } else {
        view.openMapWindow(savedMap(8, 2, 2));
    }
    MapWindow* window = topLevelMapWindows().value(0);
    QVERIFY(window);
    // This edit is made in the first reading, before the organisation changes.
    editCell(window, prompts, 0, 0, 0x4242);
    if (accepted) {
        applyOrganisation(window, prompts, organisation);
    } else {
        // The cancelled case picks the organisation in the dialog, then presses Cancel instead of
        // OK.
        prompts.answerDialog([organisation](QDialog* dialog) {
            auto* properties = static_cast<MapPropertiesDialog*>(dialog);
            properties->mapFields().organisation->setCurrentIndex(organisation);
            properties->buttons()->button(QDialogButtonBox::Cancel)->click();
            return properties->result();
        });
        window->showPropertiesDialog();
    }
    // A second edit, made in whichever reading is now in force.
    editCell(window, prompts, 1, 1, 0x01);
    // The originals are read in the same organisation as the current values, so both lists have
    // the same length.
    QCOMPARE(window->originalValues().size(), window->currentValues().size());
    window->table()->selectAll();
    prompts.answerMenu(QStringLiteral("Valore originale"));
    window->showTableContextMenu(QPoint(1, 1));
    // After every cell is restored, the whole image equals the original bytes, including every
    // byte either edit wrote.
    QCOMPARE(view.currentBytes().toHex(), original.toHex());
    QCOMPARE(window->currentValues(), window->originalValues());
}

void TestCreaMappa::otherRelays()
{
    FakePrompts prompts;
    Hex2DView view;
    QByteArray bytes(32, '\0');
    // Byte 20 holds 0x77, which becomes the first X word once the X address is set to 20 below.
    bytes[20] = char(0x77);
    view.setData(bytes);
    MapDefinition d = savedMap(4, 1, 4);
    d.xAxisSource = 0;
    d.yAxisSource = 0;
    MapWindow* window = view.openMapWindow(d);
    QVERIFY(window);
    QCOMPARE(topLevelMapWindows().value(0), window);
    QSignalSpy edits(&view, &Hex2DView::dataEditRequested);
    QSignalSpy names(&view, &Hex2DView::mapNameChanged);
    QSignalSpy definitions(&view, &Hex2DView::mapDefinitionChanged);
    QSignalSpy xRequests(&view, &Hex2DView::xAxisHexCursorRequested);
    QSignalSpy yRequests(&view, &Hex2DView::yAxisHexCursorRequested);

    // A block edit carries the document's bytes between the edited cells.
    QByteArray document = bytes;
    // Byte 8 lies inside the map (bytes 4 to 11) but in a cell that is not selected.
    document[8] = char(0x99);
    view.setCurrentData(document);
    // Cells 0 and 3 are selected, leaving cells 1 and 2 between them.
    MapTableCells::setSelected(window->table(), 0, 0);
    MapTableCells::setSelected(window->table(), 0, 3);
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(0x1234);
    window->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits.first().at(0).toInt(), 4);
    // A single edit covers bytes 4 to 11: 0x1234 low byte first in cells 0 and 3, and the
    // document's current bytes, 00 00 and 99 00, in cells 1 and 2.
    QCOMPARE(edits.first().at(1).toByteArray().toHex(), QByteArray("3412000099003412"));

    // Name and definition pass through with the window they come from; the
    // highlight is the document's to change, which knows whether the window's
    // map is still listed.
    emit window->mapNameChanged(4, QStringLiteral("Nuovo nome"));
    QCOMPARE(names.size(), 1);
    // Three arguments: the map offset, the new name and the window that sent them.
    QCOMPARE(names.first().size(), 3);
    QCOMPARE(names.first().at(0).toInt(), 4);
    QCOMPARE(names.first().at(1).toString(), QStringLiteral("Nuovo nome"));
    QCOMPARE(names.first().at(2).value<MapWindow*>(), window);
    window->setXAxisAddress(20);
    QCOMPARE(definitions.size(), 1);
    QCOMPARE(definitions.first().at(1).value<MapWindow*>(), window);
    const auto sent = definitions.first().first().value<MapDefinition>();
    QCOMPARE(sent.xAxisOffset, 20);
    // The view adds no highlight band of its own for the changed definition.
    QVERIFY(view.savedMapRegions().isEmpty());

    // Axis requests name the window; empty blocks and negative offsets go nowhere.
    emit window->xAxisCursorRequested();
    emit window->yAxisCursorRequested();
    QCOMPARE(xRequests.size(), 1);
    QCOMPARE(xRequests.first().first().value<MapWindow*>(), window);
    QCOMPARE(yRequests.size(), 1);
    QCOMPARE(yRequests.first().first().value<MapWindow*>(), window);
    // A negative offset or an empty block is dropped; a valid block is relayed unchanged, with its
    // offset.
    emit window->mapBlockChanged(-1, QByteArray("x"));
    emit window->mapBlockChanged(0, QByteArray());
    emit window->mapValueChanged(-2, 5);
    QCOMPARE(edits.size(), 1);
    emit window->mapBlockChanged(0, QByteArray("ab"));
    QCOMPARE(edits.size(), 2);
    QCOMPARE(edits.last(), (QList<QVariant>{0, QByteArray("ab")}));
}

void TestCreaMappa::axisFromHexCursorRoundTrip()
{
    // The main window's answer: the hex table's cursor becomes the axis address.
    FakePrompts prompts;
    Hex2DView view;
    // Word i sits at byte 2 * i, so byte 10 holds 50, and a two-word X axis read from there is
    // {50, 60}.
    view.setData(words({1, 2, 3, 4, 40, 50, 60, 70}));
    MapDefinition d = savedMap(0, 1, 2);
    d.xAxisSource = 0;
    view.openMapWindow(d);
    MapWindow* window = topLevelMapWindows().value(0);
    QVERIFY(window);
    int hexCursor = 10;
    // Stands in for the main window: it answers a request by setting the requesting window's X
    // address to the hex cursor, byte 10.
    connect(&view, &Hex2DView::xAxisHexCursorRequested, &view, [&hexCursor](MapWindow* requester) {
        if (requester && hexCursor >= 0)
            requester->setXAxisAddress(hexCursor);
    });
    QSignalSpy definitions(&view, &Hex2DView::mapDefinitionChanged);
    QString addressShown;
    prompts.answerDialog([&addressShown](QDialog* dialog) {
        auto* properties = static_cast<MapPropertiesDialog*>(dialog);
        // The button sends the request through the view, and the dialog then shows the new address
        // as eight hex digits.
        properties->xAxisFields().fromHexCursor->click();
        addressShown = properties->xAxisFields().address->text();
        properties->buttons()->button(QDialogButtonBox::Ok)->click();
        return properties->result();
    });
    window->showPropertiesDialog();
    QCOMPARE(addressShown, QStringLiteral("0000000A"));
    QCOMPARE(window->xAxisAddress(), 10);
    QCOMPARE(window->xAxisValues(), (Values{50, 60}));
    QVERIFY(definitions.size() >= 2); // source change, address, OK
    const auto last = definitions.last().first().value<MapDefinition>();
    QCOMPARE(last.xAxisOffset, 10);
    // Once the address comes from the hex cursor, the X axis source is 1.
    QCOMPARE(last.xAxisSource, 1);
    QCOMPARE(last.xAxis, (Values{50, 60}));
}

void TestCreaMappa::windowOutlivesItsView()
{
    FakePrompts prompts;
    auto view = std::make_unique<Hex2DView>();
    view->setData(words({1, 2, 3, 4}));
    view->openMapWindow(savedMap(0, 1, 2));
    MapWindow* window = topLevelMapWindows().value(0);
    QVERIFY(window);
    // The window is top-level and not owned by the view, so it lives on after the view is deleted.
    view.reset();
    // Its edits reach nobody, and block edits fall back to its own snapshot.
    editCell(window, prompts, 0, 0, 9);
    // Only cell 1 is selected for the block edit.
    MapTableCells::setSelected(window->table(), 0, 1);
    QSignalSpy blocks(window, &MapWindow::mapBlockChanged);
    prompts.answerMenu(QStringLiteral("Modifica assoluta..."));
    prompts.answerInt(7);
    window->showTableContextMenu(QPoint(1, 1));
    QCOMPARE(blocks.size(), 1);
    // The block holds only the selected cell's word; the snapshot now has the first edit's 9, the
    // block's 7, and the untouched 3 and 4.
    QCOMPARE(blocks.first().at(1).toByteArray().toHex(), words({7}).toHex());
    QCOMPARE(window->firmwareBytes().toHex(), words({9, 7, 3, 4}).toHex());
}

QTEST_MAIN(TestCreaMappa)
#include "tst_creamappa.moc"
