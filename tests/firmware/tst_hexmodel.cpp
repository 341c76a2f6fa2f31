/*
 * Tests HexModel, the table model of the hex view. Rows of values are laid out from a row origin,
 * with an address column 0, value columns 1 to N and a text column N + 1, and values shown as hex,
 * decimal, float or a percent of the originally loaded bytes. Other slots cover typed edits,
 * linear and block selections, saved map regions, byte-order guessing, undo and redo. The helpers
 * in the anonymous namespace rebuild the expected layout from a Layout's numbers alone. Grid
 * places rows and cells, rectangleCells lists what a block selection covers, and checkRectangle
 * compares display, "+1", selection writes and copy with that list.
 */
#include "firmware/HexModel.h"
#include "firmware/MapDefinition.h"
#include "support/TestBytes.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using Region = HexModel::SavedMapRegion;
// Lets a saved map region serve as a column type in a data table.
Q_DECLARE_METATYPE(Region)

namespace {

Region region(int zs, int ze, int xs = -1, int xe = -1, int ys = -1, int ye = -1, int hs = -1, int he = -1)
{
    // A range whose start is -1 is absent. zStart is also the key by which regions are found,
    // returned by savedMapAt and removed.
    Region r;
    r.zStart = zs;
    r.zEnd = ze;
    r.xStart = xs;
    r.xEnd = xe;
    r.yStart = ys;
    r.yEnd = ye;
    r.headerStart = hs;
    r.headerEnd = he;
    return r;
}

// The width as the buttons set it: 0, 1 and 2 for 8, 16 and 32 bit, 3 for 32-bit float.
void setWidth(HexModel& m, int width)
{
    // Width code 3 means 32 bit with float on. Every other code turns float off, so going back
    // from 3 clears it.
    m.setDataWidth(std::min(width, 2));
    m.setFloat32(width == 3);
}

QString cell(const HexModel& m, int row, int column)
{
    // A cell without display data gives an invalid QVariant, which turns into an empty string.
    return m.data(m.index(row, column)).toString();
}

// The first region in list order with any present range overlapping [a, b].
int bruteSavedMapAt(const QList<Region>& regions, int a, int b)
{
    // A range counts only if it is present (start ≥ 0 and end ≥ start) and it meets [a, b].
    // Example: an x range 0x0F0 to 0x0FF with a = b = 0x0F4 is a hit, so that region's zStart is
    // returned.
    const auto hit = [&](int s, int e) { return s >= 0 && e >= s && s <= b && e >= a; };
    for (const Region& r : regions) {
        if (hit(r.zStart, r.zEnd) || hit(r.xStart, r.xEnd) || hit(r.yStart, r.yEnd)
            || hit(r.headerStart, r.headerEnd))
            return r.zStart;
    }
    return -1;
}

// One layout of the hex table: the width as setWidth takes it (0, 1, 2 for 8,
// 16 and 32 bit, 3 for 32-bit float), the values per row and the row origin.
struct Layout
{
    int width = 0;
    int columns = 8;
    int origin = 0;
};
using Layouts = QList<Layout>;

// Where a layout puts the bytes, worked out from its numbers alone; the row
// origin is the one the model keeps (rounded when it was set in 16 or 32 bit).
struct Grid
{
    // Width code 3 (float) also gets 4 bytes per value. firstRowStart is where row 0 begins, at or
    // below 0: the origin is reduced into 0..rowSize−1, then moved one row back unless it is 0.
    // Example: 8 bit, 8 columns, origin 3 gives lead 3, so row 0 starts at −5; origin −3 reduces
    // to 5 and gives −3, as layout_data expects.
    Grid(const Layout& layout, int rowOrigin)
        : valueSize(layout.width == 0 ? 1 : layout.width == 1 ? 2 : 4)
        , rowSize(valueSize * layout.columns)
    {
        // Adding rowSize makes the remainder non-negative for negative origins, since C++ % keeps
        // the sign of the dividend.
        const qint64 lead = ((rowOrigin % rowSize) + rowSize) % rowSize;
        firstRowStart = lead == 0 ? 0 : lead - rowSize;
    }
    bool operator==(const Grid& other) const
    {
        return valueSize == other.valueSize && rowSize == other.rowSize && firstRowStart == other.firstRowStart;
    }
    // Offsets are at or past firstRowStart, so both divisions round down. Example: with 16-byte
    // rows from −12, offset 5 lies 17 bytes in, giving row 1, column 0.
    qint64 row(qint64 offset) const { return (offset - firstRowStart) / rowSize; }
    qint64 column(qint64 offset) const { return (offset - firstRowStart) % rowSize / valueSize; }

    qint64 valueSize;
    qint64 rowSize;
    qint64 firstRowStart = 0;
};

// The starts of the values in an image of `size` bytes that lie in the
// rectangle between the cells of the bytes a and b: those of its cells that
// begin in the image.
QList<qint64> rectangleCells(const Grid& grid, qint64 a, qint64 b, qint64 size)
{
    // Independent of order, since the rectangle may have been dragged either way.
    const auto between = [](qint64 v, qint64 x, qint64 y) { return std::min(x, y) <= v && v <= std::max(x, y); };
    QList<qint64> cells;
    // Every cell start from row 0 on, in steps of one value. Cells that start below 0 are skipped,
    // so the value before offset 0 that holds byte 0 is never part of a rectangle. A last value
    // that starts inside the image is kept even though it lacks bytes.
    for (qint64 cell = grid.firstRowStart; cell < size; cell += grid.valueSize) {
        if (cell >= 0 && between(grid.row(cell), grid.row(a), grid.row(b))
            && between(grid.column(cell), grid.column(a), grid.column(b)))
            cells.append(cell);
    }
    return cells;
}

// One more on a little-endian value of `size` bytes.
void addOne(char* value, qint64 size)
{
    // Adds with carry from the lowest byte: FF 01 becomes 00 02. The loop stops at the first byte
    // that did not wrap to 0.
    for (qint64 i = 0; i < size; ++i) {
        value[i] = char(uchar(value[i]) + 1);
        if (value[i] != 0)
            break;
    }
}

// "+1" as the value commands apply it to the model's selection: the values
// walked from its start in steps of one value, each whole one in the image
// one higher, then written back through the selection.
bool incrementSelection(HexModel& m)
{
    const qint64 start = m.selectionStart();
    const qint64 end = m.selectionEnd();
    // bytesBetween stops at the image's end, so `inImage` can be shorter than the selection.
    QByteArray values = m.bytesBetween(int(start), int(end));
    const qint64 inImage = values.size();
    // writeSelection accepts only an array of the selection's exact length (see
    // fillAndWriteSelection), hence the zero padding past the end.
    values.resize(end - start + 1, '\0');
    // addOne counts little-endian; the one caller sets its model to little-endian.
    const qint64 size = m.bytesPerValue();
    // Only values whole in the image go up by one. Values between a rectangle's rows are raised
    // here too, and the expected image in checkRectangle shows that writeSelection stores only the
    // rectangle's cells.
    for (qint64 i = 0; i + size <= inImage; i += size)
        addOne(values.data() + i, size);
    return m.writeSelection(values);
}

// The rectangle of `cells` is what the table shows selected, what "+1"
// changes, what a write of the selection changes and what Copy takes: the
// selection runs from the first of those values to the end of the last one.
void checkRectangle(HexModel& m, const Grid& grid, const QList<qint64>& cells)
{
    // An empty list would mean the layout left no whole value in the rectangle;
    // blockSelectionFollowsTheLayout checks that case separately.
    QVERIFY(!cells.isEmpty());
    const QByteArray before = m.currentData();
    const qint64 size = before.size();
    // Each cell from row 0 on must show as selected exactly when it is in the list; the message
    // names the failing cell in hex.
    for (qint64 cell = grid.firstRowStart; cell < size; cell += grid.valueSize)
        QVERIFY2(m.isSelected(int(cell), int(grid.valueSize)) == cells.contains(cell),
                 qPrintable(QString::number(cell, 16)));
    // The selection runs from the first cell's start to the last cell's last byte, which may lie
    // past the image.
    QCOMPARE(m.selectionStart(), cells.first());
    QCOMPARE(m.selectionEnd(), cells.last() + grid.valueSize - 1);
    // Copy stops at the image's end. Example: 16-bit last cell 0x4C in a 0x4D-byte image gives
    // min(0x4E, 0x4D) minus the first cell.
    const qint64 copied = std::min(cells.last() + grid.valueSize, size) - cells.first();
    QCOMPARE(m.bytesBetween(m.selectionStart(), m.selectionEnd()), before.mid(cells.first(), copied));

    // "+1" changes every whole value shown selected, and only those.
    QByteArray incremented = before;
    QByteArray flipped = before;
    for (const qint64 cell : cells) {
        // A last value that lacks bytes is left out of both expected images, as the model leaves
        // it unwritten.
        if (cell + grid.valueSize > size)
            continue;
        addOne(incremented.data() + cell, grid.valueSize);
        for (qint64 i = cell; i < cell + grid.valueSize; ++i)
            flipped[i] = char(~before.at(i));
    }
    QVERIFY(incrementSelection(m));
    QCOMPARE(m.currentData(), incremented);
    // Undo after each write restores the bytes, so the write below starts again from `before`.
    QVERIFY(m.undo());
    QCOMPARE(m.currentData(), before);

    // A write of other bytes over the whole selection changes the same
    // values: neither the cells between the rectangle's rows nor the bytes of
    // a last value that lacks some.
    QByteArray written = m.bytesBetween(m.selectionStart(), m.selectionEnd());
    for (char& byte : written)
        byte = char(~byte);
    // Pads to the selection's length with bytes that fall beyond the image.
    written.resize(qint64(m.selectionEnd()) - m.selectionStart() + 1, '\0');
    QVERIFY(m.writeSelection(written));
    QCOMPARE(m.currentData(), flipped);
    QVERIFY(m.undo());
    QCOMPARE(m.currentData(), before);
}

} // namespace

// Lets a list of layouts serve as a column type.
Q_DECLARE_METATYPE(Layouts)

class TestHexModel : public QObject
{
    Q_OBJECT

private slots:
    void emptyModel();
    void layout_data();
    void layout();
    void rowOriginRounding_data();
    void rowOriginRounding();
    void displayText_data();
    void displayText();
    void textColumnAndAddresses();
    void headers_data();
    void headers();
    void byteOrderGuess_data();
    void byteOrderGuess();
    void guessFollowsEdits();
    void settingsSignals();
    void dataWidthKeepsCurrentByte();
    void selection();
    void selectionLiesOnCells_data();
    void selectionLiesOnCells();
    void blockSelection();
    void selectionBytes();
    void savedMapQueries();
    void savedMapEdges();
    void headerOnlyRegionHasNoFrame();
    void savedMapReplaceAndRemove();
    void savedMapIndexMatchesScan_data();
    void savedMapIndexMatchesScan();
    void regionForMap_data();
    void regionForMap();
    void regionForMapPack();
    void typedEdits_data();
    void typedEdits();
    void originalAndPercentAreReadOnly();
    void modifiedMarks();
    void modifiedMarksOfLargeCompare();
    void compareWithOriginal();
    void applyEdit();
    void writesMatchPlainCopy();
    void fillAndWriteSelection();
    void blockSelectionWrite();
    void blockSelectionDraggedAgainstTheRows_data();
    void blockSelectionDraggedAgainstTheRows();
    void blockSelectionFollowsTheLayout_data();
    void blockSelectionFollowsTheLayout();
    void writeSelectionPastEnd();
    void incompleteLastValueIsNotWritten_data();
    void incompleteLastValueIsNotWritten();
    void undoRedo();
    void setCurrentDataKeepsHistory();
};

void TestHexModel::emptyModel()
{
    // With no bytes there are no rows but still 10 columns: 8 values by default plus the address
    // and text columns. Mode changes emit no dataChanged, yet they are stored.
    HexModel m;
    QCOMPARE(m.rowCount(), 0);
    QCOMPARE(m.columnCount(), 10);
    QVERIFY(!m.data(m.index(0, 1)).isValid());
    QSignalSpy changed(&m, &HexModel::dataChanged);
    m.setDecimalMode(true);
    m.setFloat32(true);
    m.setPercentMode(true);
    QCOMPARE(changed.count(), 0);
    QVERIFY(m.isDecimalMode());
}

void TestHexModel::layout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("origin");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("firstRowStart");
    QTest::addColumn<int>("rows");

    // Rows follow from firstRowStart and the size. "8 bit origin 3": row 0 runs from −5 to 2, then
    // rows start at 3, 11 and 19, which makes four rows for 20 bytes.
    QTest::newRow("8 bit plain") << 0 << 8 << 0 << 20 << 0 << 3;
    QTest::newRow("8 bit origin 3") << 0 << 8 << 3 << 20 << -5 << 4;
    QTest::newRow("8 bit origin -3") << 0 << 8 << -3 << 20 << -3 << 3;
    // 16 is a multiple of the 8-byte row, so rows start at 0 as with no origin.
    QTest::newRow("8 bit origin 16") << 0 << 8 << 16 << 20 << 0 << 3;
    QTest::newRow("16 bit origin 4") << 1 << 8 << 4 << 40 << -12 << 4;
    // 16-byte rows at 0, 16 and 32 hold 33 bytes; the last row has one byte.
    QTest::newRow("32 bit 4 columns") << 2 << 4 << 0 << 33 << 0 << 3;
    QTest::newRow("one column") << 0 << 1 << 0 << 5 << 0 << 5;
}

void TestHexModel::layout()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(int, origin);
    QFETCH(int, size);
    QFETCH(int, firstRowStart);
    QFETCH(int, rows);

    HexModel m;
    m.setDataWidth(width);
    m.setColumnsPerRow(columns);
    m.setRowOrigin(origin);
    m.loadData(wrappingBytes(size));
    QCOMPARE(m.rowCount(), rows);
    QCOMPARE(m.columnCount(), columns + 2);
    // The address, first value and text column of row 0 all report the row's start, even when it
    // is negative.
    QCOMPARE(m.offsetForIndex(m.index(0, 1)), firstRowStart);
    QCOMPARE(m.offsetForIndex(m.index(0, 0)), firstRowStart);
    QCOMPARE(m.offsetForIndex(m.index(0, columns + 1)), firstRowStart);

    // Every byte maps to the cell of its value and back.
    const int vs = m.bytesPerValue();
    // Each byte, mapped to an index and back, lands on the first byte of the value that holds it,
    // and never on the address or text column.
    for (int o = 0; o < size; ++o) {
        const QModelIndex idx = m.indexForOffset(o);
        QVERIFY(idx.isValid());
        QVERIFY(idx.column() >= 1 && idx.column() <= columns);
        const int start = m.offsetForIndex(idx);
        QVERIFY2(start <= o && o < start + vs, qPrintable(QString::number(o)));
    }
    // Offsets outside the image have no index, and an invalid index maps to −1.
    QVERIFY(!m.indexForOffset(-1).isValid());
    QVERIFY(!m.indexForOffset(size).isValid());
    QCOMPARE(m.offsetForIndex(QModelIndex()), -1);
}

void TestHexModel::rowOriginRounding_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("origin");
    QTest::addColumn<int>("stored");
    // An origin set in 16 or 32 bit is rounded towards zero to a multiple of the value size: 7
    // becomes 6 or 4, and −3 becomes −2, not −4.
    QTest::newRow("8 bit 7") << 0 << 7 << 7;
    QTest::newRow("16 bit 5") << 1 << 5 << 4;
    QTest::newRow("16 bit 7") << 1 << 7 << 6;
    QTest::newRow("32 bit 7") << 2 << 7 << 4;
    QTest::newRow("16 bit -3") << 1 << -3 << -2;
    QTest::newRow("32 bit -6") << 2 << -6 << -4;
}

void TestHexModel::rowOriginRounding()
{
    QFETCH(int, width);
    QFETCH(int, origin);
    QFETCH(int, stored);
    HexModel m;
    m.setDataWidth(width);
    m.setRowOrigin(origin);
    QCOMPARE(m.rowOrigin(), stored);
    // A later change of width keeps the stored origin.
    m.setDataWidth(0);
    QCOMPARE(m.rowOrigin(), stored);
}

void TestHexModel::displayText_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<bool>("float32");
    QTest::addColumn<int>("order"); // -1 auto, 0 little, 1 big
    QTest::addColumn<bool>("percent");
    QTest::addColumn<bool>("showOriginal");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");

    const QByteArray b = hex("0001");
    QTest::newRow("8 hex") << hex("ab") << hex("ab") << 0 << false << false << 0 << false << false << 1 << "AB";
    // In decimal, integers are zero-padded to the widest value of their width: 3 digits for 8 bit,
    // 5 for 16 and 10 for 32.
    QTest::newRow("8 dec") << hex("07") << hex("07") << 0 << true << false << 0 << false << false << 1 << "007";
    QTest::newRow("8 dec max") << hex("ff") << hex("ff") << 0 << true << false << 0 << false << false << 1 << "255";
    QTest::newRow("16 hex LE") << b << b << 1 << false << false << 0 << false << false << 1 << "0100";
    QTest::newRow("16 hex BE") << b << b << 1 << false << false << 1 << false << false << 1 << "0001";
    QTest::newRow("16 dec LE") << b << b << 1 << true << false << 0 << false << false << 1 << "00256";
    QTest::newRow("16 dec max") << hex("ffff") << hex("ffff") << 1 << true << false << 0 << false << false << 1
                                << "65535";
    // Column 2 is the 16-bit value at byte 2, which has only one byte in the image, so it stays
    // blank.
    QTest::newRow("16 second byte past end") << hex("0102") << hex("010203") << 1 << false << false << 0 << false
                                             << false << 2 << "";
    QTest::newRow("32 hex LE") << hex("78563412") << hex("78563412") << 2 << false << false << 0 << false << false
                               << 1 << "12345678";
    QTest::newRow("32 hex BE") << hex("12345678") << hex("12345678") << 2 << false << false << 1 << false << false
                               << 1 << "12345678";
    QTest::newRow("32 dec max") << hex("ffffffff") << hex("ffffffff") << 2 << true << false << 0 << false << false
                                << 1 << "4294967295";
    QTest::newRow("32 dec small") << hex("05000000") << hex("05000000") << 2 << true << false << 0 << false
                                  << false << 1 << "0000000005";
    QTest::newRow("32 three bytes") << hex("010203") << hex("010203") << 2 << false << false << 0 << false << false
                                    << 1 << "";
    // Floats in decimal mode show two decimals, and the words +Inf, −Inf and NaN for the special
    // values.
    QTest::newRow("float +Inf") << hex("7f800000") << hex("7f800000") << 2 << true << true << 1 << false << false
                                << 1 << "+Inf";
    QTest::newRow("float -Inf") << hex("ff800000") << hex("ff800000") << 2 << true << true << 1 << false << false
                                << 1 << "-Inf";
    QTest::newRow("float NaN") << hex("7fc00000") << hex("7fc00000") << 2 << true << true << 1 << false << false
                               << 1 << "NaN";
    QTest::newRow("float 1.5 LE") << hex("0000c03f") << hex("0000c03f") << 2 << true << true << 0 << false << false
                                  << 1 << "1.50";
    QTest::newRow("float negative") << hex("c0490fdb") << hex("c0490fdb") << 2 << true << true << 1 << false
                                    << false << 1 << "-3.14";
    // In hex mode a float shows its raw bits.
    QTest::newRow("float hex shows bits") << hex("3f800000") << hex("3f800000") << 2 << false << true << 1 << false
                                          << false << 1 << "3F800000";
    // Percent is (current − original) / original with one decimal. 200 to 250 gives 50 / 200 =
    // 25.0%. 16 bit big-endian 0x0100 to 0x0180 gives 128 / 256 = 50.0%.
    QTest::newRow("percent 0 to 0") << hex("00") << hex("00") << 0 << false << false << 0 << true << false << 1
                                    << "0.0%";
    // An original of 0 with a changed value gives "--" rather than a division by zero.
    QTest::newRow("percent 0 to 5") << hex("00") << hex("05") << 0 << false << false << 0 << true << false << 1
                                    << "--";
    QTest::newRow("percent 200 to 250") << hex("c8") << hex("fa") << 0 << false << false << 0 << true << false << 1
                                        << "25.0%";
    QTest::newRow("percent 200 to 150") << hex("c8") << hex("96") << 0 << false << false << 0 << true << false << 1
                                        << "-25.0%";
    QTest::newRow("percent unchanged") << hex("c8") << hex("c8") << 0 << false << false << 0 << true << false << 1
                                       << "0.0%";
    QTest::newRow("percent 16 BE") << hex("0100") << hex("0180") << 1 << false << false << 1 << true << false << 1
                                   << "50.0%";
    QTest::newRow("percent float") << hex("3f800000") << hex("40000000") << 2 << false << true << 1 << true << false
                                   << 1 << "100.0%";
    // Column 2 lies past the original's end, so there is nothing to compare and the cell is blank.
    QTest::newRow("percent past original end") << hex("01") << hex("0102") << 0 << false << false << 0 << true
                                               << false << 2 << "";
    QTest::newRow("original shown") << hex("11") << hex("22") << 0 << false << false << 0 << false << true << 1
                                    << "11";
    QTest::newRow("current shown") << hex("11") << hex("22") << 0 << false << false << 0 << false << false << 1
                                   << "22";
    // Width code 7 is none of the known widths, and nothing is shown.
    QTest::newRow("unknown width blank") << hex("11") << hex("11") << 7 << false << false << 0 << false << false
                                         << 1 << "";
}

void TestHexModel::displayText()
{
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, current);
    QFETCH(int, width);
    QFETCH(bool, decimal);
    QFETCH(bool, float32);
    QFETCH(int, order);
    QFETCH(bool, percent);
    QFETCH(bool, showOriginal);
    QFETCH(int, column);
    QFETCH(QString, text);

    HexModel m;
    m.loadData(original);
    // loadData sets both the original and the current bytes; only a differing current image is set
    // on top.
    if (current != original)
        m.setCurrentData(current);
    m.setDataWidth(width);
    m.setDecimalMode(decimal);
    m.setFloat32(float32);
    // Order −1 leaves the byte order to the guess made from the loaded bytes.
    if (order >= 0) {
        m.setByteOrderSet(1);
        m.setBigEndian(order);
    }
    m.setPercentMode(percent);
    m.setShowOriginal(showOriginal);
    QCOMPARE(cell(m, 0, column), text);
    if (text.isEmpty())
        QVERIFY(!m.data(m.index(0, column)).isValid());
    // No cell gives an EditRole value.
    QVERIFY(!m.data(m.index(0, column), Qt::EditRole).isValid());
}

void TestHexModel::textColumnAndAddresses()
{
    HexModel m;
    QByteArray bytes;
    // Bytes 0x20 to 0x7E show as characters and all others as dots: 00 and 1F are dots, 20 is a
    // space, and 7F, 80 and FF are dots.
    for (int v : {0x00, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xFF, 0x61, 0x62})
        bytes.append(char(v));
    m.loadData(bytes);
    QCOMPARE(cell(m, 0, 9), QStringLiteral(".. A~..."));
    QCOMPARE(cell(m, 1, 9), QStringLiteral("ab"));
    QCOMPARE(cell(m, 0, 0), QStringLiteral("00000000"));
    QCOMPARE(cell(m, 1, 0), QStringLiteral("00000008"));

    // Row origin 3: row 0 starts 5 bytes before the image.
    m.setRowOrigin(3);
    // A negative address keeps eight characters: the minus sign and seven digits.
    QCOMPARE(cell(m, 0, 0), QStringLiteral("-0000005"));
    for (int c = 1; c <= 5; ++c)
        QVERIFY(!m.data(m.index(0, c)).isValid());
    QCOMPARE(cell(m, 0, 6), QStringLiteral("00"));
    // Five blanks stand for the bytes before offset 0, then come 00, 1F and 20.
    QCOMPARE(cell(m, 0, 9), QStringLiteral("     .. "));
    // Byte 3 begins row 1, which runs from 3 to 10.
    QCOMPARE(m.indexForOffset(3), m.index(1, 1));
    QCOMPARE(cell(m, 1, 0), QStringLiteral("00000003"));

    // Large addresses: eight upper-case digits.
    HexModel big;
    big.loadData(QByteArray(0x20000, 'x'));
    // Row 0x3FFE of 8-byte rows starts at 0x3FFE · 8 = 0x1FFF0.
    QCOMPARE(cell(big, 0x3FFE, 0), QStringLiteral("0001FFF0"));
}

void TestHexModel::headers_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("texts");
    // Headers name each value's offset inside the row in hex, stepping by the value size; the text
    // column's header is empty.
    QTest::newRow("8") << 0 << QStringList{"Offset", "00", "01", "02", "03", ""};
    QTest::newRow("16") << 1 << QStringList{"Offset", "00", "02", "04", "06", ""};
    QTest::newRow("32") << 2 << QStringList{"Offset", "00", "04", "08", "0C", ""};
}

void TestHexModel::headers()
{
    QFETCH(int, width);
    QFETCH(QStringList, texts);
    HexModel m;
    m.setColumnsPerRow(4);
    m.setDataWidth(width);
    for (int s = 0; s < texts.size(); ++s)
        QCOMPARE(m.headerData(s, Qt::Horizontal).toString(), texts.at(s));
    // No vertical header and no tooltips.
    QVERIFY(!m.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!m.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

void TestHexModel::byteOrderGuess_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("bigEndian");

    // In these patterns the high bytes are zero. be16 puts the zero first in each pair and le16
    // second; the 32-bit ones keep two zero bytes at the high end.
    QByteArray be16;
    QByteArray le16;
    QByteArray be32;
    QByteArray le32;
    for (int i = 1; i <= 200; ++i) {
        be16 += char(0) + QByteArray(1, char(i));
        le16 += QByteArray(1, char(i)) + char(0);
        be32 += QByteArray(2, '\0') + char(i >> 8) + char(i * 7);
        le32 += QByteArray(1, char(i * 7)) + char(i >> 8) + QByteArray(2, '\0');
    }
    // Images that are too short or empty, and a tie of all zeros, fall back to little-endian.
    QTest::newRow("short") << hex("000001") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("zeros tie") << QByteArray(64, '\0') << false;
    QTest::newRow("16 bit big") << be16 << true;
    QTest::newRow("16 bit little") << le16 << false;
    QTest::newRow("32 bit big") << be32 << true;
    QTest::newRow("32 bit little") << le32 << false;
    // Only the first 4096 bytes count.
    QTest::newRow("tail ignored") << QByteArray(4100, '\0') + be16 << false;
}

void TestHexModel::byteOrderGuess()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, bigEndian);
    // The static guess and the model's effective order after loadData must agree.
    QCOMPARE(HexModel::guessBigEndian(bytes), bigEndian);

    HexModel m;
    m.loadData(bytes);
    QCOMPARE(m.effectiveBigEndian(), bigEndian);
    // A chosen order wins over the guess; "Auto" brings the guess back and
    // leaves the chosen flag as it was.
    m.setByteOrderSet(1);
    m.setBigEndian(!bigEndian);
    QCOMPARE(m.effectiveBigEndian(), !bigEndian);
    m.setByteOrderSet(0);
    QCOMPARE(m.effectiveBigEndian(), bigEndian);
    // isBigEndian keeps reporting the chosen order while Auto is in force.
    QCOMPARE(m.isBigEndian(), !bigEndian);
}

void TestHexModel::guessFollowsEdits()
{
    QByteArray le;
    for (int i = 1; i <= 64; ++i)
        le += QByteArray(1, char(i)) + char(0);
    HexModel m;
    m.setDataWidth(1);
    m.loadData(le);
    QVERIFY(!m.effectiveBigEndian());
    // Under the guess the first 16-bit value reads 0x0001 whichever way the bytes lie: 01 00
    // little-endian now, 00 01 big-endian after the edit.
    QCOMPARE(cell(m, 0, 1), QStringLiteral("0001"));

    QByteArray be;
    for (int i = 1; i <= 64; ++i)
        be += char(0) + QByteArray(1, char(i));
    // A whole-image edit, its undo, setCurrentData and loadData each redo the guess.
    QVERIFY(m.applyEdit(0, be));
    QVERIFY(m.effectiveBigEndian());
    QCOMPARE(cell(m, 0, 1), QStringLiteral("0001"));
    QVERIFY(m.undo());
    QVERIFY(!m.effectiveBigEndian());
    m.setCurrentData(be);
    QVERIFY(m.effectiveBigEndian());
    m.loadData(le);
    QVERIFY(!m.effectiveBigEndian());
}

void TestHexModel::settingsSignals()
{
    HexModel m;
    m.loadData(wrappingBytes(64));
    QSignalSpy changed(&m, &HexModel::dataChanged);
    QSignalSpy layout(&m, &HexModel::layoutChanged);
    QSignalSpy reset(&m, &HexModel::modelReset);

    m.setDecimalMode(true);
    QCOMPARE(changed.count(), 1);
    // Decimal mode repaints the whole table. 64 bytes make 8 rows, so the range is (0, 0) to (7,
    // 9); setting the same mode again emits nothing.
    QCOMPARE(changed.last().at(0).value<QModelIndex>(), m.index(0, 0));
    QCOMPARE(changed.last().at(1).value<QModelIndex>(), m.index(7, 9));
    m.setDecimalMode(true);
    QCOMPARE(changed.count(), 1);

    // Setting the order emits layoutChanged together with a repaint. Setting the same order again,
    // and then Auto, emits no layoutChanged here; choosing the order again emits one.
    m.setBigEndian(1);
    QCOMPARE(layout.count(), 1);
    QCOMPARE(changed.count(), 2);
    m.setBigEndian(1);
    m.setByteOrderSet(0);
    QCOMPARE(layout.count(), 1);
    m.setByteOrderSet(1);
    QCOMPARE(layout.count(), 2);

    // Counts below 1 are clamped to 1 and reset the model. −5 clamps to the same 1 and changes
    // nothing, so there is no second reset.
    m.setColumnsPerRow(0);
    QCOMPARE(m.columnsPerRow(), 1);
    QCOMPARE(reset.count(), 1);
    m.setColumnsPerRow(-5);
    QCOMPARE(reset.count(), 1);
    // A new row origin also resets the model, since every row moves.
    m.setRowOrigin(2);
    QCOMPARE(reset.count(), 2);

    QSignalSpy modified(&m, &HexModel::dataModified);
    // loadData is not an edit, so it emits no dataModified.
    m.loadData(wrappingBytes(8));
    QCOMPARE(modified.count(), 0);
}

void TestHexModel::dataWidthKeepsCurrentByte()
{
    HexModel m;
    m.loadData(wrappingBytes(256));
    // 0x86 lies in the 32-bit value 0x84..0x87. The persistent index moves to that cell, and back
    // in 8 bit it stays on 0x84 rather than returning to 0x86.
    QPersistentModelIndex current = m.indexForOffset(0x86);
    m.setDataWidth(2);
    QVERIFY(current.isValid());
    QCOMPARE(QModelIndex(current), m.indexForOffset(0x84));
    m.setDataWidth(0);
    QCOMPARE(QModelIndex(current), m.indexForOffset(0x84));
}

void TestHexModel::selection()
{
    HexModel m;
    m.loadData(wrappingBytes(32));
    QSignalSpy spy(&m, &HexModel::selectionChanged);
    QSignalSpy changed(&m, &HexModel::dataChanged);
    // The ends come in either order and are stored sorted, and the signal carries start and end.
    // Setting the same range again emits nothing, and a linear selection sends no dataChanged.
    m.setSelection(5, 2);
    QCOMPARE(m.selectionStart(), 2);
    QCOMPARE(m.selectionEnd(), 5);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last(), (QList<QVariant>{2, 5}));
    m.setSelection(2, 5);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(changed.count(), 0);

    // isSelected(offset, length) asks whether [offset, offset + length) meets the selection: (0,
    // 3) reaches byte 2, while (0, 2) stops at byte 1.
    QVERIFY(m.isSelected(5, 1));
    QVERIFY(m.isSelected(0, 3));
    QVERIFY(!m.isSelected(6, 2));
    QVERIFY(!m.isSelected(0, 2));
    // −1, −1 clears the selection.
    m.setSelection(-1, -1);
    QVERIFY(!m.isSelected(3, 1));
    QCOMPARE(spy.count(), 2);
}

void TestHexModel::selectionLiesOnCells_data()
{
    QTest::addColumn<int>("width");      // data width code when the selection is set
    QTest::addColumn<int>("origin");     // row origin, set in 8 bit
    QTest::addColumn<int>("size");       // image size
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("laterWidth"); // the width then chosen, -1: none
    QTest::addColumn<int>("laterOrigin"); // the row origin then set, -1: none
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // The ends grow to the cells of the width in force. A later width change or origin change
    // moves them onto the new cells.
    QTest::newRow("on the cells") << 1 << 0 << 0x400 << 0x150 << 0x159 << -1 << -1 << 0x150 << 0x159;
    QTest::newRow("8 bit") << 0 << 0 << 0x400 << 0x41 << 0x44 << -1 << -1 << 0x41 << 0x44;
    // 0x41 lies in 0x40..0x41 and 0x44 in 0x44..0x45, so the range is 0x40..0x45.
    QTest::newRow("odd start and end, 16 bit") << 1 << 0 << 0x400 << 0x44 << 0x41 << -1 << -1 << 0x40 << 0x45;
    QTest::newRow("inside cells, 32 bit") << 2 << 0 << 0x400 << 0x152 << 0x159 << -1 << -1 << 0x150 << 0x15B;
    // With origin 1 the 16-bit cells start at odd bytes: 0x42 lies in 0x41..0x42 and 0x44 in
    // 0x43..0x44.
    QTest::newRow("rows that start at odd bytes") << 1 << 1 << 0x400 << 0x42 << 0x44 << -1 << -1 << 0x41 << 0x44;
    // The cell before offset 0 holds only byte 0: no whole value.
    QTest::newRow("from the cell before offset 0") << 1 << 1 << 0x400 << 0 << 3 << -1 << -1 << 1 << 4;
    // A selection wholly inside the cell that holds only byte 0 stays at byte 0.
    QTest::newRow("only the cell before offset 0") << 1 << 1 << 0x400 << 0 << 0 << -1 << -1 << 0 << 0;
    // In a 0x41-byte image the cell 0x40..0x41 lacks its second byte, yet the selection ends at
    // 0x41.
    QTest::newRow("a last value that lacks bytes") << 1 << 0 << 0x41 << 0x30 << 0x40 << -1 << -1 << 0x30 << 0x41;
    // Widening to 32 bit takes in the cells 0x150..0x153 and 0x158..0x15B.
    QTest::newRow("16 bit, then 32 bit") << 1 << 0 << 0x400 << 0x152 << 0x159 << 2 << -1 << 0x150 << 0x15B;
    QTest::newRow("8 bit, then 16 bit") << 0 << 0 << 0x400 << 0x41 << 0x44 << 1 << -1 << 0x40 << 0x45;
    // Origin 1 set in 8 bit is kept, so the 16-bit cells start at odd bytes: 0x40 lies in
    // 0x3F..0x40 and 0x43 in 0x43..0x44.
    QTest::newRow("8 bit, then 16 bit on odd rows") << 0 << 1 << 0x400 << 0x40 << 0x43 << 1 << -1 << 0x3F << 0x44;
    QTest::newRow("32 bit, then 8 bit") << 2 << 0 << 0x400 << 0x152 << 0x159 << 0 << -1 << 0x150 << 0x15B;
    // The new origin 2 is even, so the cells return to even starts: 0x40..0x45.
    QTest::newRow("odd rows, then even rows") << 1 << 1 << 0x400 << 0x41 << 0x44 << -1 << 2 << 0x40 << 0x45;
}

void TestHexModel::selectionLiesOnCells()
{
    QFETCH(int, width);
    QFETCH(int, origin);
    QFETCH(int, size);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, laterWidth);
    QFETCH(int, laterOrigin);
    QFETCH(int, start);
    QFETCH(int, end);
    HexModel m;
    m.loadData(wrappingBytes(size));
    // The origin is set before the width, so it is taken in 8 bit and stays odd; set in 16 bit it
    // would be rounded (see rowOriginRounding).
    m.setRowOrigin(origin);
    m.setDataWidth(width);
    QSignalSpy spy(&m, &HexModel::selectionChanged);
    m.setSelection(a, b);
    if (laterWidth >= 0)
        m.setDataWidth(laterWidth);
    if (laterOrigin >= 0)
        m.setRowOrigin(laterOrigin);
    QCOMPARE(m.selectionStart(), start);
    QCOMPARE(m.selectionEnd(), end);
    QVERIFY(!m.isBlockSelection());
    // Every change reached the other views.
    QVERIFY(!spy.isEmpty());
    QCOMPARE(spy.last(), (QList<QVariant>{start, end}));
}

void TestHexModel::blockSelection()
{
    HexModel m;
    m.setDataWidth(1);
    m.loadData(wrappingBytes(0x60));
    QSignalSpy spy(&m, &HexModel::selectionChanged);
    QSignalSpy changed(&m, &HexModel::dataChanged);
    // 16-bit rows hold 16 bytes. 0x12 lies in row 1 and 0x2B in row 2, which makes the rectangle's
    // cells 0x12..0x1B and 0x22..0x2B. Unlike a linear selection, it also emits one dataChanged.
    m.setBlockSelection(0x12, 0x2B);
    QCOMPARE(m.selectionStart(), 0x12);
    QCOMPARE(m.selectionEnd(), 0x2C);
    QVERIFY(m.isBlockSelection());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(changed.count(), 1);
    // Rows 1 and 2, columns 2 to 6.
    QVERIFY(m.isSelected(0x12, 2));
    QVERIFY(m.isSelected(0x1A, 2));
    QVERIFY(m.isSelected(0x2A, 2));
    QVERIFY(m.isSelected(0x22, 2));
    QVERIFY(!m.isSelected(0x1E, 2));
    QVERIFY(!m.isSelected(0x10, 2));
    QVERIFY(!m.isSelected(0x2C, 2));
    QVERIFY(!m.isSelected(0x30 + 2, 2));
    // Emitted every time, even unchanged.
    m.setBlockSelection(0x12, 0x2B);
    QCOMPARE(spy.count(), 2);
    // Outside the bytes: nothing happens.
    m.setBlockSelection(0x12, 0x60);
    QCOMPARE(spy.count(), 2);
    // A linear selection with the same ends stays a block.
    m.setSelection(0x12, 0x2C);
    QVERIFY(m.isBlockSelection());
    // Any other end turns the selection linear, which now takes in 0x1E between the rows.
    m.setSelection(0x12, 0x2D);
    QVERIFY(!m.isBlockSelection());
    QVERIFY(m.isSelected(0x1E, 2));
}

void TestHexModel::selectionBytes()
{
    HexModel m;
    m.loadData(wrappingBytes(16));
    // Either order works, and the range is clipped at both ends of the image. A range wholly past
    // the end gives nothing.
    QCOMPARE(m.bytesBetween(5, 2), hex("02030405"));
    QCOMPARE(m.bytesBetween(-3, 1), hex("0001"));
    QCOMPARE(m.bytesBetween(14, 40), hex("0e0f"));
    QVERIFY(m.bytesBetween(20, 30).isEmpty());

    // Without a selection there are no original bytes.
    QVERIFY(m.originalSelectionBytes().isEmpty());
    QVERIFY(m.applyEdit(3, hex("ff")));
    m.setSelection(3, 3);
    // The original byte 03 comes back though the current one is FF. Later ranges are clipped at
    // the original's end.
    QCOMPARE(m.originalSelectionBytes(), hex("03"));
    m.setSelection(14, 20);
    QCOMPARE(m.originalSelectionBytes(), hex("0e0f"));
    m.setSelection(16, 20);
    QVERIFY(m.originalSelectionBytes().isEmpty());
}

void TestHexModel::savedMapQueries()
{
    HexModel m;
    m.loadData(QByteArray(0x400, '\0'));
    // A body 0x100..0x13F plus an X axis 0x0F0..0x0FF. savedMapAt returns the key 0x100 for a hit
    // in either.
    m.addSavedMap(region(0x100, 0x13F, 0x0F0, 0x0FF));
    QCOMPARE(m.savedMapAt(0x0F4, 1), 0x100);
    QCOMPARE(m.savedMapAt(0x13F, 1), 0x100);
    QCOMPARE(m.savedMapAt(0x140, 1), -1);
    // 0x0EF with length 2 reaches 0x0F0; 0x0EE with length 2 does not.
    QCOMPARE(m.savedMapAt(0x0EF, 2), 0x100);
    QCOMPARE(m.savedMapAt(0x0EE, 2), -1);
    QVERIFY(m.overlapsSavedMap(0x120, 1));
    QVERIFY(!m.overlapsSavedMap(0x200, 4));

    // List order decides between overlapping regions, not the start offset.
    m.addSavedMap(region(0x080, 0x1FF));
    // The earlier region 0x100 still wins at 0x120 though 0x080 starts lower. After its removal
    // the wider region answers everywhere.
    QCOMPARE(m.savedMapAt(0x120, 1), 0x100);
    QCOMPARE(m.savedMapAt(0x1A0, 1), 0x080);
    m.removeSavedMap(0x100);
    QCOMPARE(m.savedMapAt(0x120, 1), 0x080);
    QCOMPARE(m.savedMapAt(0x0F4, 1), 0x080);
}

void TestHexModel::savedMapEdges()
{
    HexModel m;
    m.loadData(QByteArray(0x400, '\0'));
    // 8 columns of 8 bit: the X axis row 0x0F8..0x0FF lies right above the body's first row.
    m.addSavedMap(region(0x100, 0x13F, 0x0F0, 0x0FF));

    // An edge marks a side whose neighbour cell lies outside the same block. 0x100 is the body's
    // top-left corner: its upper neighbour 0x0F8 belongs to the axis, so it gets a top edge, while
    // 0x101 to its right and 0x108 below are body.
    HexModel::MapCellEdges e = m.savedMapEdgesAt(0x100, 1);
    QVERIFY(e.inMap);
    QVERIFY(e.top); // the upper neighbour lies in the axis, not in the body
    QVERIFY(e.left);
    QVERIFY(!e.right);
    QVERIFY(!e.bottom);

    e = m.savedMapEdgesAt(0x13F, 1);
    // 0x13F is in the last column and the last body row.
    QVERIFY(e.bottom && e.right && !e.top && !e.left);

    // Axis cells: the two axis rows form one outline; the row below them is the body.
    e = m.savedMapEdgesAt(0x0F8, 1);
    // The lower neighbour of 0x0F8 is the body at 0x100, another block, so 0x0F8 gets a bottom
    // edge. 0x0F0 above it shares the axis block.
    QVERIFY(e.inMap && e.left && e.bottom && !e.top && !e.right);
    e = m.savedMapEdgesAt(0x0F0, 1);
    QVERIFY(e.inMap && e.top && e.left && !e.bottom);

    e = m.savedMapEdgesAt(0x200, 1);
    QVERIFY(!e.inMap && !e.top && !e.bottom && !e.left && !e.right);
    // Past the image nothing is marked.
    e = m.savedMapEdgesAt(0x400, 1);
    QVERIFY(!e.inMap);

    // The top row of the image has no upper neighbour.
    HexModel top;
    top.loadData(QByteArray(64, '\0'));
    top.addSavedMap(region(0, 15));
    e = top.savedMapEdgesAt(3, 1);
    // Region 0..15 is two full rows. Byte 3 has neighbours to the left, to the right and below
    // (11), but none above.
    QVERIFY(e.inMap && e.top && !e.bottom && !e.left && !e.right);
}

void TestHexModel::headerOnlyRegionHasNoFrame()
{
    HexModel m;
    m.loadData(QByteArray(0x200, '\0'));
    // Only a header 0x0F0..0x0F3 besides the body, with no axes.
    m.addSavedMap(region(0x100, 0x10F, -1, -1, -1, -1, 0x0F0, 0x0F3));
    QCOMPARE(m.savedMapAt(0x0F1, 1), 0x100);
    QVERIFY(m.overlapsSavedMap(0x0F2, 1));
    const HexModel::MapCellEdges e = m.savedMapEdgesAt(0x0F1, 1);
    QVERIFY(!e.inMap && !e.top && !e.bottom && !e.left && !e.right);

    // With an axis the header joins the axis block.
    m.addSavedMap(region(0x100, 0x10F, 0x0F4, 0x0F7, -1, -1, 0x0F0, 0x0F3));
    const HexModel::MapCellEdges withAxis = m.savedMapEdgesAt(0x0F1, 1);
    QVERIFY(withAxis.inMap);
    QVERIFY(!withAxis.right);
}

void TestHexModel::savedMapReplaceAndRemove()
{
    HexModel m;
    m.loadData(QByteArray(0x100, '\0'));
    QSignalSpy changed(&m, &HexModel::dataChanged);
    m.addSavedMap(region(0x10, 0x1F));
    m.addSavedMap(region(0x40, 0x4F));
    // A region whose key is already present replaces the old one in its place, at index 0, so
    // 0x18, covered only by the old body, is free. Each add emits one dataChanged.
    m.addSavedMap(region(0x10, 0x13));
    QCOMPARE(m.savedMaps().size(), 2);
    QCOMPARE(m.savedMaps().at(0), region(0x10, 0x13));
    QCOMPARE(m.savedMapAt(0x18, 1), -1);
    QCOMPARE(changed.count(), 3);

    m.setActiveMapOffset(0x40);
    QCOMPARE(m.activeMapOffset(), 0x40);
    // Removing the active map clears the active offset to −1.
    m.removeSavedMap(0x40);
    QCOMPARE(m.activeMapOffset(), -1);
    QCOMPARE(m.savedMapAt(0x44, 1), -1);
    m.removeSavedMap(0x10);
    QVERIFY(m.savedMaps().isEmpty());
    QCOMPARE(m.savedMapAt(0x10, 1), -1);
    // Re-adding after removals keeps the key lookup right.
    m.addSavedMap(region(0x20, 0x2F));
    // Same key, so this replaces rather than adds.
    m.addSavedMap(region(0x20, 0x21));
    QCOMPARE(m.savedMaps().size(), 1);
}

void TestHexModel::savedMapIndexMatchesScan_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    QTest::newRow("few") << 1u << 5;
    QTest::newRow("many overlapping") << 7u << 200;
    QTest::newRow("with removals") << 42u << 120;
}

void TestHexModel::savedMapIndexMatchesScan()
{
    QFETCH(quint32, seed);
    QFETCH(int, count);
    // Seeded generator: each row builds the same regions on every run, so a failure can be
    // replayed.
    QRandomGenerator rng(seed);
    const int size = 2048;
    HexModel m;
    m.loadData(QByteArray(size, '\0'));
    const auto randomRange = [&](int* s, int* e) {
        // A third of the axis and header ranges are absent. The rest run from s − 4 to s + 59, so
        // a few come out with end < start and count as absent too.
        if (rng.bounded(3) == 0) {
            *s = *e = -1;
            return;
        }
        *s = int(rng.bounded(size));
        *e = *s + int(rng.bounded(64)) - 4; // sometimes end < start: absent
    };
    for (int i = 0; i < count; ++i) {
        Region r;
        r.zStart = int(rng.bounded(size));
        // zEnd is never below zStart, so every body is present, and it may reach past the 2048
        // bytes.
        r.zEnd = r.zStart + int(rng.bounded(100));
        randomRange(&r.xStart, &r.xEnd);
        randomRange(&r.yStart, &r.yEnd);
        randomRange(&r.headerStart, &r.headerEnd);
        m.addSavedMap(r);
        // Removes a region chosen among those present, by its key.
        if (QTest::currentDataTag() == QByteArray("with removals") && rng.bounded(4) == 0)
            m.removeSavedMap(m.savedMaps().at(int(rng.bounded(int(m.savedMaps().size())))).zStart);
    }
    // Every offset from just before the image to just past it, at several lengths, is checked
    // against the brute-force scan.
    for (int o = -4; o < size + 8; ++o) {
        for (int len : {1, 2, 4, 33}) {
            const int expected = bruteSavedMapAt(m.savedMaps(), o, o + len - 1);
            QCOMPARE(m.savedMapAt(o, len), expected);
            QCOMPARE(m.overlapsSavedMap(o, len), expected >= 0);
        }
    }
}

void TestHexModel::regionForMap_data()
{
    QTest::addColumn<int>("mapOffset");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("zSize");
    QTest::addColumn<int>("xOffset");
    QTest::addColumn<int>("xSource");
    QTest::addColumn<int>("yOffset");
    QTest::addColumn<int>("headerOffset");
    QTest::addColumn<qint64>("imageSize");
    QTest::addColumn<Region>("expected");

    const qint64 mb = 1 << 20;
    // 4 rows × 8 columns × 2 bytes = 64 bytes: 0x100..0x13F. The X axis is 8 × 2 bytes
    // (xElementSize 2 below): 0x0F0..0x0FF. The Y axis is 4 × 1 byte: 0x0E0..0x0E3.
    QTest::newRow("plain map") << 0x100 << 4 << 8 << 2 << 0x0F0 << 1 << 0x0E0 << 0x0DC << mb
                               << region(0x100, 0x13F, 0x0F0, 0x0FF, 0x0E0, 0x0E3, 0x0DC, 0x0DF);
    // An X axis source of 0 gives no X range, and there is no Y axis or header either.
    QTest::newRow("numbered X axis") << 0x100 << 1 << 8 << 1 << 0x0F0 << 0 << -1 << -1 << mb
                                     << region(0x100, 0x107);
    // 2 × 2 × 1 byte = 4 bytes: 0x10..0x13.
    QTest::newRow("element size 0 counts as 1") << 0x10 << 2 << 2 << 0 << -1 << 1 << -1 << 0x08 << mb
                                                 << region(0x10, 0x13, -1, -1, -1, -1, 0x08, 0x09);
    // Imported sizes that overflow 32-bit arithmetic are cut at the image's end.
    QTest::newRow("overflowing body") << 0x7FFF0000 << 40000 << 40000 << 4 << -1 << 1 << -1 << -1
                                      << qint64(0x7FFFFFFF) << region(0x7FFF0000, 0x7FFFFFFE);
    // Every range that reaches past 0x1000 ends at 0xFFF, the last byte.
    QTest::newRow("huge body clipped") << 0x100 << 65535 << 65535 << 4 << 0x80 << 1 << 0x90 << -1 << qint64(0x1000)
                                       << region(0x100, 0xFFF, 0x80, 0xFFF, 0x90, 0xFFF);
    // A body past the end keeps its start as the key with end −1. The X axis at 0x3000 and the
    // header at 0x1FFF lie past 0x1000 too, and are absent.
    QTest::newRow("past the image keeps its key") << 0x2000 << 2 << 2 << 2 << 0x3000 << 1 << -1 << 0x1FFF
                                                  << qint64(0x1000) << region(0x2000, -1);
    // 0xFF8 plus 32 bytes is clipped to 0xFFF.
    QTest::newRow("cut at the end") << 0xFF8 << 4 << 4 << 2 << -1 << 1 << -1 << -1 << qint64(0x1000)
                                    << region(0xFF8, 0xFFF);
    // With no rows there is no body and no Y axis, while the X axis keeps its 4 × 2 bytes.
    QTest::newRow("no rows") << 0x40 << 0 << 4 << 2 << 0x30 << 1 << 0x20 << -1 << mb
                             << region(0x40, -1, 0x30, 0x37);
    QTest::newRow("negative counts") << 0x40 << -2 << -3 << 2 << -1 << 1 << -1 << -1 << mb << region(0x40, -1);
    // In an empty image every range is absent; only the key 0 remains.
    QTest::newRow("empty image") << 0 << 2 << 2 << 2 << 0 << 1 << 0 << 0 << qint64(0) << region(0, -1);
}

void TestHexModel::regionForMap()
{
    QFETCH(int, mapOffset);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, zSize);
    QFETCH(int, xOffset);
    QFETCH(int, xSource);
    QFETCH(int, yOffset);
    QFETCH(int, headerOffset);
    QFETCH(qint64, imageSize);
    QFETCH(Region, expected);

    MapDefinition map;
    map.mapOffset = mapOffset;
    map.rows = rows;
    map.columns = columns;
    map.zElementSize = zSize;
    map.xAxisOffset = xOffset;
    map.xAxisSource = xSource;
    map.yAxisOffset = yOffset;
    map.headerOffset = headerOffset;
    // Fixed axis element sizes for every row: 2 bytes for X and 1 byte for Y.
    map.xElementSize = 2;
    map.yElementSize = 1;
    const Region r = HexModel::regionForMap(map, imageSize);
    QCOMPARE(r.zStart, expected.zStart);
    QCOMPARE(r.zEnd, expected.zEnd);
    QCOMPARE(r.xStart, expected.xStart);
    QCOMPARE(r.xEnd, expected.xEnd);
    QCOMPARE(r.yStart, expected.yStart);
    QCOMPARE(r.yEnd, expected.yEnd);
    QCOMPARE(r.headerStart, expected.headerStart);
    QCOMPARE(r.headerEnd, expected.headerEnd);
}

void TestHexModel::regionForMapPack()
{
    MapDefinition map;
    map.mapOffset = 0x100;
    map.rows = 2;
    map.columns = 4;
    map.zElementSize = 0;  // falls back to 2
    map.xAxisOffset = 0x80;
    map.xElementSize = -1; // falls back to the values' size
    map.yAxisOffset = 0x90;
    map.yElementSize = 4;
    map.headerOffset = 0x70;
    Region r = HexModel::regionForMapPack(map, 0x1000);
    // The body is 2 × 4 × 2 = 16 bytes, the X axis 4 values of 2 bytes and the Y axis 2 rows × 4
    // bytes. No header range appears here.
    QCOMPARE(r, region(0x100, 0x10F, 0x80, 0x87, 0x90, 0x97));
    map.zElementSize = 1;
    r = HexModel::regionForMapPack(map, 0x1000);
    // With 1-byte values the X axis falls back to 1 byte: 4 bytes, 0x80..0x83. Unlike
    // regionForMap, which counts size 0 as 1, a size of 0 here gave 2.
    QCOMPARE(r, region(0x100, 0x107, 0x80, 0x83, 0x90, 0x97));
    // The ordinary rule adds the header.
    QCOMPARE(HexModel::regionForMap(map, 0x1000).headerEnd, 0x71);
}

void TestHexModel::typedEdits_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("after");

    const QByteArray start = hex("1122334455667788");
    // Accepted text must parse in the current base and fit the width, and it is stored in the
    // chosen byte order.
    QTest::newRow("8 FF") << 0 << false << 0 << 1 << "FF" << true << hex("ff22334455667788");
    QTest::newRow("8 lower case") << 0 << false << 0 << 2 << "ab" << true << hex("11ab334455667788");
    QTest::newRow("8 1FF refused") << 0 << false << 0 << 1 << "1FF" << false << start;
    QTest::newRow("8 negative refused") << 0 << false << 0 << 1 << "-1" << false << start;
    QTest::newRow("8 not a number") << 0 << false << 0 << 1 << "zz" << false << start;
    // Text equal to the current value is refused and leaves no undo step, unlike applyEdit with
    // equal bytes.
    QTest::newRow("8 same value") << 0 << false << 0 << 1 << "11" << false << start;
    QTest::newRow("8 decimal 255") << 0 << true << 0 << 1 << "255" << true << hex("ff22334455667788");
    QTest::newRow("8 decimal 256 refused") << 0 << true << 0 << 1 << "256" << false << start;
    QTest::newRow("8 decimal hex text refused") << 0 << true << 0 << 1 << "1F" << false << start;
    // ABCD as a 16-bit value at byte 2: low first gives CD AB, high first AB CD.
    QTest::newRow("16 LE") << 1 << false << 0 << 2 << "ABCD" << true << hex("1122cdab55667788");
    QTest::newRow("16 BE") << 1 << false << 1 << 2 << "ABCD" << true << hex("1122abcd55667788");
    QTest::newRow("16 too big") << 1 << false << 0 << 1 << "10000" << false << start;
    QTest::newRow("32 FFFFFFFF") << 2 << false << 0 << 1 << "FFFFFFFF" << true << hex("ffffffff55667788");
    // Column 2 in 32 bit covers bytes 4..7.
    QTest::newRow("32 decimal max") << 2 << true << 1 << 2 << "4294967295" << true << hex("11223344ffffffff");
    QTest::newRow("32 33 bits refused") << 2 << false << 0 << 1 << "100000000" << false << start;
    // The address and text columns take no typed values.
    QTest::newRow("address column") << 0 << false << 0 << 0 << "00" << false << start;
    QTest::newRow("text column") << 0 << false << 0 << 9 << "00" << false << start;
}

void TestHexModel::typedEdits()
{
    QFETCH(int, width);
    QFETCH(bool, decimal);
    QFETCH(int, order);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, after);

    HexModel m;
    m.loadData(hex("1122334455667788"));
    m.setDataWidth(width);
    m.setDecimalMode(decimal);
    m.setByteOrderSet(1);
    m.setBigEndian(order);
    QSignalSpy modified(&m, &HexModel::dataModified);
    QSignalSpy changed(&m, &HexModel::dataChanged);
    const QModelIndex idx = m.index(0, column);
    QCOMPARE(m.setData(idx, text, Qt::EditRole), accepted);
    QCOMPARE(m.currentData(), after);
    // An accepted edit makes one undo step, one dataModified that carries the new image, and one
    // dataChanged for the edited cell alone.
    QCOMPARE(m.undoList().size(), accepted ? 1 : 0);
    QCOMPARE(modified.count(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(modified.last().at(0).toByteArray(), after);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).value<QModelIndex>(), idx);
        QCOMPARE(changed.last().at(1).value<QModelIndex>(), idx);
    }
    // Only the edit role writes.
    QVERIFY(!m.setData(m.index(0, 1), QStringLiteral("00"), Qt::DisplayRole));
}

void TestHexModel::originalAndPercentAreReadOnly()
{
    HexModel m;
    m.loadData(hex("10203040"));
    // Byte 0 becomes 99, so the current and original images now differ there.
    QVERIFY(m.setData(m.index(0, 1), QStringLiteral("99")));
    QVERIFY(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);

    // The original value is shown; an editor opened there would write "10"
    // back over the modified byte.
    m.setShowOriginal(true);
    QCOMPARE(cell(m, 0, 1), QStringLiteral("10"));
    // In the original view cells stay selectable but not editable, and setData refuses there too.
    QVERIFY(!(m.flags(m.index(0, 1)) & Qt::ItemIsEditable));
    QVERIFY(m.flags(m.index(0, 1)) & Qt::ItemIsSelectable);
    QVERIFY(!m.setData(m.index(0, 1), cell(m, 0, 1)));
    QCOMPARE(m.currentData(), hex("99203040"));
    m.setShowOriginal(false);

    m.setPercentMode(true);
    QVERIFY(!(m.flags(m.index(0, 2)) & Qt::ItemIsEditable));
    QVERIFY(!m.setData(m.index(0, 2), QStringLiteral("55")));
    m.setPercentMode(false);
    QVERIFY(m.flags(m.index(0, 2)) & Qt::ItemIsEditable);
    QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsEditable));
    QCOMPARE(m.flags(QModelIndex()), Qt::NoItemFlags);

    // Blank cells of the last row stay editable but refuse the edit.
    QVERIFY(m.flags(m.index(0, 6)) & Qt::ItemIsEditable);
    QVERIFY(!m.setData(m.index(0, 6), QStringLiteral("01")));
    // Blank cells before offset 0 likewise.
    m.setRowOrigin(2);
    // With origin 2, column 1 of row 0 is byte −2.
    QVERIFY(!m.setData(m.index(0, 1), QStringLiteral("01")));
}

void TestHexModel::modifiedMarks()
{
    HexModel m;
    m.loadData(hex("00112233"));
    QVERIFY(!m.isModified(0, 4));
    QVERIFY(m.setData(m.index(0, 2), QStringLiteral("AA")));
    // isModified(offset, length) is true if any byte in the range differs from the original. (0,
    // 2) covers byte 1, (0, 1) does not, and a zero length is never modified.
    QVERIFY(m.isModified(1, 1));
    QVERIFY(m.isModified(0, 2));
    QVERIFY(!m.isModified(0, 1));
    QVERIFY(!m.isModified(1, 0));
    QVERIFY(m.setData(m.index(0, 2), QStringLiteral("11")));
    // Writing the original value back clears the mark, and the undo brings it back.
    QVERIFY(!m.isModified(1, 1));
    QVERIFY(m.undo());
    QVERIFY(m.isModified(1, 1));

    // Bytes past the original's end are modified.
    m.setCurrentData(hex("0011223344") + QByteArray(15, '\0'));
    // The current image now has 20 bytes against 4 original ones. Bytes 4 onwards have no original
    // and count as changed, the 44 as much as the zeros.
    QVERIFY(!m.isModified(0, 1));
    QVERIFY(!m.isModified(2, 2));
    for (int o = 4; o < 20; ++o)
        QVERIFY(m.isModified(o, 1));
    // Past the current end and before 0 nothing is modified.
    QVERIFY(!m.isModified(20, 4));
    QVERIFY(!m.isModified(-4, 4));
}

void TestHexModel::modifiedMarksOfLargeCompare()
{
    // Two 8 MB images that differ in every byte: marks come from the bytes,
    // edits do not rebuild anything.
    const int size = 8 * 1024 * 1024;
    HexModel m;
    // Every byte differs between the two images.
    m.loadData(QByteArray(size, '\x11'));
    m.setCurrentData(QByteArray(size, '\x22'));
    QVERIFY(m.isModified(0, 1));
    QVERIFY(m.isModified(size - 1, 1));
    // Writing the original byte back in the middle clears just that mark; its neighbour stays
    // marked.
    QVERIFY(m.applyEdit(size / 2, QByteArray(1, '\x11')));
    QVERIFY(!m.isModified(size / 2, 1));
    QVERIFY(m.isModified(size / 2 + 1, 1));
}

void TestHexModel::compareWithOriginal()
{
    HexModel m;
    m.loadData(hex("0100ff00"));
    m.setCurrentData(hex("0001ff01"));
    m.setByteOrderSet(1);
    m.setBigEndian(0);
    // compareWithOriginal reads `length` bytes of both images in the effective order and gives the
    // sign of current minus original. Little-endian, two bytes: current 00 01 = 0x0100 is above
    // original 01 00 = 0x0001, giving 1. With one byte, 0x00 is below 0x01, giving −1.
    QCOMPARE(m.compareWithOriginal(0, 2), 1);  // 0x0100 vs 0x0001
    QCOMPARE(m.compareWithOriginal(0, 1), -1);
    QCOMPARE(m.compareWithOriginal(2, 1), 0);
    m.setBigEndian(1);
    QCOMPARE(m.compareWithOriginal(0, 2), -1); // 0x0001 vs 0x0100
    // Four bytes big-endian: 0x0001FF01 is below 0x0100FF00.
    QCOMPARE(m.compareWithOriginal(0, 4), -1);
    // Reads that are out of range or empty compare as equal.
    QCOMPARE(m.compareWithOriginal(2, 4), 0);  // past the end
    QCOMPARE(m.compareWithOriginal(-1, 1), 0);
    QCOMPARE(m.compareWithOriginal(0, 0), 0);
}

void TestHexModel::applyEdit()
{
    HexModel m;
    m.loadData(hex("0011223344"));
    QSignalSpy modified(&m, &HexModel::dataModified);
    // Three bytes from 3 pass the 5-byte end, and a negative offset is refused. Neither leaves a
    // step or a signal.
    QVERIFY(!m.applyEdit(3, hex("aabbcc")));
    QVERIFY(!m.applyEdit(-1, hex("aa")));
    QCOMPARE(modified.count(), 0);
    QVERIFY(m.undoList().isEmpty());

    QVERIFY(m.applyEdit(3, hex("aabb")));
    QCOMPARE(m.currentData(), hex("001122aabb"));
    QCOMPARE(modified.count(), 1);
    // Equal bytes still make a step and a signal.
    QVERIFY(m.applyEdit(0, hex("00")));
    QCOMPARE(modified.count(), 2);
    QCOMPARE(m.undoList().size(), 2);
    // The list runs oldest first, and each step keeps its offset, old bytes and new bytes.
    QCOMPARE(m.undoList().at(0).offset, 3);
    QCOMPARE(m.undoList().at(0).oldBytes, hex("3344"));
    QCOMPARE(m.undoList().at(0).newBytes, hex("aabb"));
}

// Edits write into the current bytes in place when the model holds them
// alone, build a new buffer when they are shared, and take a whole-image
// write as the current bytes themselves: every way gives what writing into a
// plain copy gives, and an array shared before the edit keeps its bytes.
void TestHexModel::writesMatchPlainCopy()
{
    QByteArray image(4099, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 % 256);
    HexModel m;
    m.loadData(image); // current and original bytes shared
    // A plain copy edited with replace gives the expected bytes.
    QByteArray plain = image;
    QList<QByteArray> received;
    // Keeps each dataModified payload, so later checks can show that an edit does not write into
    // an array a receiver still holds.
    connect(&m, &HexModel::dataModified, this, [&received](const QByteArray& data) { received.append(data); });
    auto check = [&] {
        QCOMPARE(m.currentData(), plain);
        QCOMPARE(received.last(), plain);
        // Each byte's mark must match whether it differs from the loaded image.
        for (qsizetype i = 0; i < image.size(); ++i)
            QCOMPARE(m.isModified(int(i), 1), plain.at(i) != image.at(i));
    };

    QVERIFY(m.applyEdit(5, hex("aabbcc"))); // shared with the originals
    plain.replace(5, 3, hex("aabbcc"));
    check();
    // The loaded image that the originals share stays untouched.
    QCOMPARE(m.originalData(), image);

    QVERIFY(m.applyEdit(4095, hex("01020304"))); // shared with the receiver's copy
    plain.replace(4095, 4, hex("01020304"));
    check();
    // The first payload must still show the image as it was after the first edit only.
    const QByteArray heldBefore = received.at(0);
    QCOMPARE(heldBefore.mid(5, 3), hex("aabbcc"));
    QCOMPARE(heldBefore.mid(4095, 4), image.mid(4095, 4)); // an earlier buffer keeps its bytes

    received.clear();
    QVERIFY(m.applyEdit(0, hex("ff"))); // alone: written in place
    plain[0] = char(0xFF);
    check();

    QByteArray whole(image.size(), char(0x5A));
    QVERIFY(m.applyEdit(0, whole)); // the whole image
    plain = whole;
    check();
    // The whole-image write takes over the caller's buffer. The change on the next line makes
    // `whole` detach, leaving the model's bytes as they were.
    QCOMPARE(m.currentData().constData(), whole.constData());
    whole[0] = char(0x11); // the caller's array parts from the model's bytes
    QCOMPARE(m.currentData().at(0), char(0x5A));

    // Undoing the whole-image write brings back the three earlier edits. A second undo removes the
    // byte-0 edit, and redo puts it back.
    QVERIFY(m.undo());
    plain = image;
    plain.replace(5, 3, hex("aabbcc"));
    plain.replace(4095, 4, hex("01020304"));
    plain[0] = char(0xFF);
    check();
    QVERIFY(m.undo());
    plain[0] = image.at(0);
    check();
    QVERIFY(m.redo());
    plain[0] = char(0xFF);
    check();
    QCOMPARE(m.originalData(), image);
}

void TestHexModel::fillAndWriteSelection()
{
    HexModel m;
    m.setDataWidth(1);
    m.setByteOrderSet(1);
    m.loadData(QByteArray(8, '\0'));
    // There is no selection yet, so there is nothing to fill or write.
    QVERIFY(!m.fillSelection(1));
    QVERIFY(!m.writeSelection(hex("00")));

    // Three bytes of 16-bit values: the value of the third byte is selected whole.
    m.setSelection(0, 2);
    // The 16-bit value 2..3 is taken whole, so the end grows from 2 to 3.
    QCOMPARE(m.selectionEnd(), 3);
    QSignalSpy modified(&m, &HexModel::dataModified);
    // The selection is 4 bytes, so 3 bytes are refused, with no change and no signal.
    QVERIFY(!m.writeSelection(hex("123412"))); // not the selection's length
    QCOMPARE(m.currentData(), QByteArray(8, '\0'));
    QCOMPARE(modified.count(), 0);

    m.setSelection(0, 3);
    m.setBigEndian(1);
    // fillSelection writes the value into each value of the selection in the chosen order. 0x1234
    // high first gives 12 34 twice, and 0xABCD1234 low first keeps its low 16 bits, 34 12.
    QVERIFY(m.fillSelection(0x1234));
    QCOMPARE(m.currentData(), hex("1234123400000000"));
    m.setBigEndian(0);
    QVERIFY(m.fillSelection(0xABCD1234));
    QCOMPARE(m.currentData(), hex("3412341200000000"));
    QCOMPARE(modified.count(), 2);

    QVERIFY(!m.writeSelection(hex("010203")));
    QVERIFY(m.writeSelection(hex("01020304")));
    QCOMPARE(m.currentData(), hex("0102030400000000"));

    // A selection that ends inside a value takes that value whole.
    m.setSelection(4, 6);
    QCOMPARE(m.selectionEnd(), 7);
    QVERIFY(m.writeSelection(hex("aabbccdd")));
    QCOMPARE(m.currentData(), hex("01020304aabbccdd"));

    m.setDataWidth(2);
    m.setSelection(0, 7);
    // In 32 bit, 0x01020304 low first is 04 03 02 01 in each of the two values.
    QVERIFY(m.fillSelection(0x01020304));
    QCOMPARE(m.currentData(), hex("0403020104030201"));
}

void TestHexModel::blockSelectionWrite()
{
    HexModel m;
    m.setColumnsPerRow(4);
    m.loadData(QByteArray(16, '\0'));
    // With 4 bytes per row, 1 is row 0 column 1 and 10 is row 2 column 2, so the cells are 1, 2,
    // 5, 6, 9 and 10.
    m.setBlockSelection(1, 10); // rows 0-2, columns 2-3
    QCOMPARE(m.selectionStart(), 1);
    QCOMPARE(m.selectionEnd(), 10);
    QVERIFY(m.fillSelection(0xEE));
    QCOMPARE(m.currentData(), hex("00eeee0000eeee0000eeee0000000000"));
    // The undo step spans the ten bytes from 1 to 10, and the unselected bytes between them keep
    // their values.
    QCOMPARE(m.undoList().last().offset, 1);
    QCOMPARE(m.undoList().last().oldBytes.size(), 10);
}

void TestHexModel::blockSelectionDraggedAgainstTheRows_data()
{
    QTest::addColumn<int>("rowOrigin");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("filled");
    // Four values per row. A rectangle dragged from its top-right corner to its
    // bottom-left one (or back) covers every value the delegate paints as
    // selected, also those before the anchor and after the pointer.
    const QByteArray twoColumns = hex("00eeee0000eeee0000eeee0000000000");
    // Anchor 2 (row 0, column 2) to 9 (row 2, column 1) gives the same columns 1 and 2 as the
    // other two drags.
    QTest::newRow("top-right to bottom-left") << 0 << 2 << 9 << 1 << 10 << twoColumns;
    QTest::newRow("bottom-left to top-right") << 0 << 9 << 2 << 1 << 10 << twoColumns;
    QTest::newRow("top-left to bottom-right") << 0 << 1 << 10 << 1 << 10 << twoColumns;
    // Row origin 2: row 0 starts at -2; its blank cells are not part of the range.
    QTest::newRow("first row before offset 0") << 2 << 1 << 6 << 0 << 9 << hex("eeeeeeeeeeeeeeeeeeee000000000000");
}

void TestHexModel::blockSelectionDraggedAgainstTheRows()
{
    QFETCH(int, rowOrigin);
    QFETCH(int, anchor);
    QFETCH(int, offset);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QByteArray, filled);
    HexModel m;
    m.setColumnsPerRow(4);
    m.setRowOrigin(rowOrigin);
    m.loadData(QByteArray(16, '\0'));
    QSignalSpy spy(&m, &HexModel::selectionChanged);
    m.setBlockSelection(anchor, offset);
    QCOMPARE(m.selectionStart(), start);
    QCOMPARE(m.selectionEnd(), end);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toInt(), start);
    QCOMPARE(spy.first().at(1).toInt(), end);
    for (int o = 0; o < 16; ++o)
        QCOMPARE(m.isSelected(o, 1), filled.at(o) != 0);
    QVERIFY(m.fillSelection(0xEE));
    QCOMPARE(m.currentData(), filled);
    // "Valore originale" over the same rectangle puts every value back.
    QCOMPARE(m.originalSelectionBytes().size(), end - start + 1);
    // originalSelectionBytes covers the whole span start..end, so writing it back restores every
    // cell of the rectangle.
    QVERIFY(m.writeSelection(m.originalSelectionBytes()));
    QCOMPARE(m.currentData(), QByteArray(16, '\0'));
}

void TestHexModel::blockSelectionFollowsTheLayout_data()
{
    // A rectangle dragged between two cells of the first layout, then the
    // layout changed to each of the others in turn. The image holds 0x4D
    // bytes, so with most layouts its last row is shorter than the others.
    QTest::addColumn<Layouts>("layouts");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("linear"); // what the last change makes of it
    // The rows differ only in layouts and drag ends. The expected cells come from Grid and
    // rectangleCells in the slot, so every row is checked the same way.
    QTest::newRow("16 to 8 bit") << Layouts{{1, 8, 0}, {0, 8, 0}} << 0x02 << 0x04 << false;
    QTest::newRow("8 to 16 bit") << Layouts{{0, 8, 0}, {1, 8, 0}} << 0x02 << 0x03 << false;
    QTest::newRow("8 to 32 bit") << Layouts{{0, 8, 0}, {2, 8, 0}} << 0x02 << 0x05 << false;
    QTest::newRow("32 to 8 bit, dragged up to the left") << Layouts{{2, 8, 0}, {0, 8, 0}} << 0x24 << 0x08 << false;
    QTest::newRow("32 to 16 bit") << Layouts{{2, 8, 0}, {1, 8, 0}} << 0x0C << 0x24 << false;
    QTest::newRow("16 to 32 bit, dragged up") << Layouts{{1, 8, 0}, {2, 8, 0}} << 0x16 << 0x06 << false;
    // Width code 3 after 8 bit: 32-bit cells with float display.
    QTest::newRow("8 to 32 bit float") << Layouts{{0, 8, 0}, {3, 8, 0}} << 0x0B << 0x21 << false;
    QTest::newRow("32 bit float to 16 bit") << Layouts{{3, 8, 0}, {1, 8, 0}} << 0x08 << 0x2C << false;
    // In 32 bit the cell 0x4C..0x4F holds only byte 0x4C of the 0x4D-byte image.
    QTest::newRow("8 to 32 bit, to the incomplete last value") << Layouts{{0, 8, 0}, {2, 8, 0}} << 0x3A << 0x4C
                                                               << false;
    // Only the values per row change, so the rows move and the rectangle with them.
    QTest::newRow("8 bit, 5 values per row") << Layouts{{0, 8, 0}, {0, 5, 0}} << 0x0A << 0x1D << false;
    QTest::newRow("16 bit, 3 values per row") << Layouts{{1, 8, 0}, {1, 3, 0}} << 0x12 << 0x26 << false;
    QTest::newRow("32 bit, 6 values per row") << Layouts{{2, 8, 0}, {2, 6, 0}} << 0x04 << 0x28 << false;
    QTest::newRow("8 bit, origin 3") << Layouts{{0, 8, 0}, {0, 8, 3}} << 0x02 << 0x1B << false;
    QTest::newRow("16 bit, origin 6") << Layouts{{1, 8, 0}, {1, 8, 6}} << 0x04 << 0x26 << false;
    // −8 is a multiple of 4 and is kept, so row 0 starts at −8 with two blank values.
    QTest::newRow("32 bit, origin -8") << Layouts{{2, 8, 0}, {2, 8, -8}} << 0x08 << 0x24 << false;
    QTest::newRow("8 bit, origin 3 back to 0") << Layouts{{0, 8, 3}, {0, 8, 0}} << 0x01 << 0x0C << false;
    // A width change keeps an origin of odd bytes set in 8 bit: a value starts
    // at -1 and holds byte 0.
    QTest::newRow("8 to 16 bit, origin 3 kept") << Layouts{{0, 8, 3}, {1, 8, 3}} << 0x00 << 0x10 << false;
    // In 32 bit with origin 3 the cells start at −29, …, −1, 3, so byte 0 lies in the value from
    // −1, which is never part of a rectangle.
    QTest::newRow("8 to 32 bit, origin 3 kept") << Layouts{{0, 8, 3}, {2, 8, 3}} << 0x01 << 0x2A << false;
    QTest::newRow("16 bit with origin 3 kept, to 8 bit") << Layouts{{1, 8, 3}, {0, 8, 3}} << 0x0F << 0x05 << false;
    // A 16-bit drag that reaches the incomplete last value 0x4C: the
    // rectangle's last byte is 0x4C, the one byte of that value in the image.
    QTest::newRow("16 bit to the incomplete last value, to 8 bit") << Layouts{{1, 8, 0}, {0, 8, 0}} << 0x3C << 0x4C
                                                                   << false;
    // Five 16-bit values make 10-byte rows, so the last value moves to another row and column.
    QTest::newRow("16 bit to the incomplete last value, 5 values per row")
        << Layouts{{1, 8, 0}, {1, 5, 0}} << 0x3C << 0x4C << false;
    QTest::newRow("16 bit to the incomplete last value, origin 2") << Layouts{{1, 8, 0}, {1, 8, 2}} << 0x3C << 0x4C
                                                                   << false;

    // The last row ends before the rectangle's right column. Rows moved 2
    // bytes right in 8 bit: the last row 0x4A holds three bytes, and the
    // rectangle of the rows 0x3A to 0x4A and the columns of 0x3B to 0x41 ends
    // there at the last byte.
    QTest::newRow("origin 2, up to the right, to 16 bit") << Layouts{{0, 8, 2}, {1, 8, 2}} << 0x4B << 0x41 << false;
    // In 8 bit with origin 2 the rows start at −6, 2, …, 0x42 and 0x4A, so the last row holds only
    // 0x4A..0x4C.
    QTest::newRow("origin 2, up to the right, to 32 bit") << Layouts{{0, 8, 2}, {2, 8, 2}} << 0x4B << 0x41 << false;
    QTest::newRow("origin 2, up to the right, to 32 bit float")
        << Layouts{{0, 8, 2}, {3, 8, 2}} << 0x4B << 0x41 << false;
    QTest::newRow("origin 2, down to the left, to 16 bit") << Layouts{{0, 8, 2}, {1, 8, 2}} << 0x41 << 0x4B << false;
    QTest::newRow("origin 2, down to the left, to 32 bit") << Layouts{{0, 8, 2}, {2, 8, 2}} << 0x41 << 0x4B << false;
    QTest::newRow("origin 2, down to the left, to 32 bit float")
        << Layouts{{0, 8, 2}, {3, 8, 2}} << 0x41 << 0x4B << false;
    QTest::newRow("origin 2, up to the right, 5 values per row")
        << Layouts{{0, 8, 2}, {0, 5, 2}} << 0x4B << 0x41 << false;
    QTest::newRow("origin 2, down to the left, back to origin 0")
        << Layouts{{0, 8, 2}, {0, 8, 0}} << 0x41 << 0x4B << false;
    QTest::newRow("origin 2, up to the right, 16 bit, 32 bit, 32 bit float, 8 bit")
        << Layouts{{0, 8, 2}, {1, 8, 2}, {2, 8, 2}, {3, 8, 2}, {0, 8, 2}} << 0x4B << 0x41 << false;
    QTest::newRow("origin 2, down to the left, 32 bit, 16 bit, 7 values per row")
        << Layouts{{0, 8, 2}, {2, 8, 2}, {1, 8, 2}, {1, 7, 2}} << 0x41 << 0x4B << false;
    // Six values per row in 8 bit: the last row 0x48 holds five bytes.
    QTest::newRow("6 values per row, up to the right, to 16 bit")
        << Layouts{{0, 6, 0}, {1, 6, 0}} << 0x49 << 0x41 << false;
    QTest::newRow("6 values per row, down to the left, to 32 bit")
        << Layouts{{0, 6, 0}, {2, 6, 0}} << 0x41 << 0x49 << false;
    QTest::newRow("6 values per row, up to the right, to 8 values per row")
        << Layouts{{0, 6, 0}, {0, 8, 0}} << 0x49 << 0x41 << false;
    QTest::newRow("6 values per row, down to the left, 16 bit, 32 bit float, 5 values per row")
        << Layouts{{0, 6, 0}, {1, 6, 0}, {3, 6, 0}, {3, 5, 0}} << 0x41 << 0x49 << false;
    // The last row of 16 and of 32 bit values ends with the incomplete value 0x4C.
    QTest::newRow("16 bit, up to the right, to 8 bit") << Layouts{{1, 8, 0}, {0, 8, 0}} << 0x42 << 0x3E << false;
    // 16-byte rows of 16-bit values: the last row 0x40 runs up to 0x4C, whose value has only one
    // byte.
    QTest::newRow("16 bit, down to the left, to 32 bit") << Layouts{{1, 8, 0}, {2, 8, 0}} << 0x3E << 0x42 << false;
    QTest::newRow("32 bit, up to the right, to 16 bit") << Layouts{{2, 8, 0}, {1, 8, 0}} << 0x44 << 0x38 << false;
    QTest::newRow("32 bit float, down to the left, to 8 bit")
        << Layouts{{3, 8, 0}, {0, 8, 0}} << 0x38 << 0x44 << false;
    // A rectangle that reaches past the end of the last row only once it is
    // laid out again: the 8-bit rows 0x38 and 0x40, in 32 bit the rows 0x20
    // and 0x40, the latter with the values 0x44 to 0x4C alone.
    QTest::newRow("laid out once, from the top left") << Layouts{{0, 8, 0}, {2, 8, 0}, {1, 8, 0}} << 0x3A << 0x44
                                                      << false;
    QTest::newRow("laid out once, from the bottom right") << Layouts{{0, 8, 0}, {2, 8, 0}, {0, 8, 0}} << 0x44 << 0x3A
                                                          << false;
    QTest::newRow("laid out once, from the top right") << Layouts{{0, 8, 0}, {2, 8, 0}, {2, 5, 0}} << 0x3C << 0x42
                                                       << false;
    QTest::newRow("laid out once, from the bottom left")
        << Layouts{{0, 8, 0}, {2, 8, 0}, {3, 8, 0}, {1, 8, 0}, {0, 8, 0}} << 0x42 << 0x3C << false;

    // A rectangle that holds only byte 0, in the value that starts at -1:
    // no whole value, so no rectangle of the new layout.
    QTest::newRow("byte 0 alone, to 16 bit with origin 3 kept") << Layouts{{0, 8, 3}, {1, 8, 3}} << 0x00 << 0x00
                                                                << true;
}

void TestHexModel::blockSelectionFollowsTheLayout()
{
    QFETCH(Layouts, layouts);
    QFETCH(int, anchor);
    QFETCH(int, offset);
    QFETCH(bool, linear);
    // 0x4D bytes, so most layouts end with a short row or a value that lacks bytes.
    const QByteArray image = countingBytes(0x4D);
    // A layout as the toolbar and the menus set it: the row origin only when
    // it changes, and before the width, so that a width change keeps it.
    const auto layOut = [&](HexModel& m, int step) {
        const Layout& layout = layouts.at(step);
        // On later steps an unchanged origin is not set again: setRowOrigin resets the model (see
        // settingsSignals), and in 16 or 32 bit it would round the origin.
        if (step == 0 || layout.origin != layouts.at(step - 1).origin)
            m.setRowOrigin(layout.origin);
        m.setColumnsPerRow(layout.columns);
        setWidth(m, layout.width);
    };
    HexModel m;
    m.setByteOrderSet(1); // little-endian
    layOut(m, 0);
    m.loadData(image);
    m.setBlockSelection(anchor, offset);
    // The grid uses the origin the model stored, rounded or not.
    Grid grid(layouts.first(), m.rowOrigin());
    QList<qint64> cells = rectangleCells(grid, anchor, offset, image.size());
    checkRectangle(m, grid, cells);
    // A failed check inside a helper returns only from that helper, so the slot stops here by
    // itself.
    if (QTest::currentTestFailed())
        return;

    // Each change lays the rectangle out again between the cells that now
    // hold its first and its last byte in the image.
    for (int step = 1; step < layouts.size(); ++step) {
        // The first byte of the rectangle and its last byte inside the image. Example: 16 bit with
        // last cell 0x4C gives min(0x4E, 0x4D) − 1 = 0x4C.
        const qint64 firstByte = cells.first();
        const qint64 lastByte = std::min<qint64>(cells.last() + grid.valueSize, image.size()) - 1;
        const int start = m.selectionStart();
        const int end = m.selectionEnd();
        layOut(m, step);
        // In rows marked linear the new layout has no whole value in the rectangle, so it turns
        // into a linear selection that keeps the previous ends.
        if (linear && step == layouts.size() - 1) {
            QVERIFY(!m.isBlockSelection());
            QCOMPARE(m.selectionStart(), start);
            QCOMPARE(m.selectionEnd(), end);
            return;
        }
        QVERIFY2(m.isBlockSelection(), qPrintable(QStringLiteral("change %1").arg(step)));
        // 32-bit float after 32 bit leaves the cells where they are, and the
        // rectangle with them.
        const Grid previous = grid;
        grid = Grid(layouts.at(step), m.rowOrigin());
        // Only a grid that moved the cells needs a new list.
        if (!(grid == previous))
            cells = rectangleCells(grid, firstByte, lastByte, image.size());
        checkRectangle(m, grid, cells);
        if (QTest::currentTestFailed())
            return;
    }

    // Setting the same layout again leaves the selection alone.
    QSignalSpy selection(&m, &HexModel::selectionChanged);
    // Setting the final layout again must emit no selectionChanged.
    layOut(m, int(layouts.size()) - 1);
    QCOMPARE(selection.count(), 0);

    // A drag made now selects as in a model that always had this layout.
    HexModel fresh;
    layOut(fresh, 0);
    fresh.loadData(image);
    for (int step = 1; step < layouts.size(); ++step)
        layOut(fresh, step);
    // offsetForIndex(indexForOffset(x)) snaps a byte to the start of its cell, so both models drag
    // between the same cells.
    const int dragFrom = m.offsetForIndex(m.indexForOffset(0x15));
    const int dragTo = m.offsetForIndex(m.indexForOffset(0x33));
    m.setBlockSelection(dragFrom, dragTo);
    fresh.setBlockSelection(dragFrom, dragTo);
    QCOMPARE(m.selectionStart(), fresh.selectionStart());
    QCOMPARE(m.selectionEnd(), fresh.selectionEnd());
    for (int o = 0; o < image.size(); ++o)
        QCOMPARE(m.isSelected(o, 1), fresh.isSelected(o, 1));
}

void TestHexModel::writeSelectionPastEnd()
{
    HexModel m;
    m.loadData(QByteArray(8, '\0'));
    // The selection 4..7 outlives the shrink to 6 bytes. writeSelection still needs 4 bytes but
    // stores only the 2 inside the image, and the undo step holds just those.
    m.setSelection(4, 7);
    m.setCurrentData(QByteArray(6, '\0'));
    QVERIFY(!m.writeSelection(hex("aabb")));
    QVERIFY(m.writeSelection(hex("aabbccdd")));
    QCOMPARE(m.currentData(), hex("00000000aabb"));
    QCOMPARE(m.undoList().last().newBytes, hex("aabb"));
    QVERIFY(m.undo());
    QCOMPARE(m.currentData(), QByteArray(6, '\0'));
}

void TestHexModel::incompleteLastValueIsNotWritten_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("block");
    QTest::newRow("32 bit little-endian") << 2 << false << false;
    QTest::newRow("32 bit big-endian") << 2 << true << false;
    QTest::newRow("16 bit") << 1 << false << false;
    QTest::newRow("32 bit, rectangle") << 2 << false << true;
}

void TestHexModel::incompleteLastValueIsNotWritten()
{
    // The last cell of a 6-byte image in 32-bit mode holds only two bytes and
    // shows blank; a typed value is refused there, and a fill or selection
    // write leaves those bytes alone too instead of writing part of a value.
    QFETCH(int, width);
    QFETCH(bool, bigEndian);
    QFETCH(bool, block);
    HexModel m;
    m.setDataWidth(width);
    m.setByteOrderSet(1);
    m.setBigEndian(bigEndian ? 1 : 0);
    const QByteArray bytes = hex("111111112222");
    // 16 bit gets 5 bytes: values at 0 and 2, and a one-byte value at 4. 32 bit gets 6: a value at
    // 0 and a two-byte one at 4.
    m.loadData(width == 1 ? bytes.left(5) : bytes);
    // `last` comes out as 4 in both cases, the start of the value that lacks bytes.
    const int last = m.currentData().size() - (width == 1 ? 1 : 2);
    // Either a rectangle from 0 to that cell, or a linear selection stretched to its full length
    // past the end.
    if (block)
        m.setBlockSelection(0, last);
    else
        m.setSelection(0, last + m.bytesPerValue() - 1);
    QVERIFY(m.fillSelection(0x07));
    // The value 7 in the chosen width and order; 16 bit has two whole values, at 0 and 2.
    const QByteArray seven = width == 1 ? (bigEndian ? hex("0007") : hex("0700"))
                                        : (bigEndian ? hex("00000007") : hex("07000000"));
    QByteArray expected = m.originalData();
    expected.replace(0, seven.size(), seven);
    if (width == 1)
        expected.replace(2, 2, seven);
    QCOMPARE(m.currentData(), expected);
    // The bytes of the incomplete value keep their original content.
    QVERIFY(!m.isModified(last, m.currentData().size() - last));
}

void TestHexModel::undoRedo()
{
    const QByteArray loaded = hex("00112233");
    HexModel m;
    m.loadData(loaded);
    QSignalSpy modified(&m, &HexModel::dataModified);
    QVERIFY(!m.undo());
    QVERIFY(!m.redo());
    QCOMPARE(modified.count(), 0);

    QVERIFY(m.applyEdit(0, hex("aa")));
    QVERIFY(m.setData(m.index(0, 3), QStringLiteral("BB")));
    QCOMPARE(m.currentData(), hex("aa11bb33"));
    QVERIFY(m.undo());
    QVERIFY(m.undo());
    QCOMPARE(m.currentData(), loaded);
    QVERIFY(!m.isModified(0, 4));
    QCOMPARE(m.redoList().size(), 2);
    QCOMPARE(m.undoList().size(), 0);
    // Two edits and two undos make four dataModified signals, and the last one carries the loaded
    // bytes.
    QCOMPARE(modified.count(), 4);
    QCOMPARE(modified.last().at(0).toByteArray(), loaded);

    QVERIFY(m.redo());
    QCOMPARE(m.currentData(), hex("aa112233"));
    QCOMPARE(m.redoList().size(), 1);
    // A new edit after a redo clears what was left of the redo list.
    QVERIFY(m.applyEdit(1, hex("cc")));
    QVERIFY(m.redoList().isEmpty());
    QVERIFY(!m.redo());
    // The redo and the edit bring the count to six.
    QCOMPARE(modified.count(), 6);

    // Selection survives edits and history.
    m.setSelection(1, 2);
    // The undo leaves the selection 1..2 as it was.
    QVERIFY(m.undo());
    QCOMPARE(m.selectionStart(), 1);
    QCOMPARE(m.selectionEnd(), 2);
}

void TestHexModel::setCurrentDataKeepsHistory()
{
    HexModel m;
    m.loadData(hex("00112233"));
    QVERIFY(m.applyEdit(0, hex("ff")));
    m.addSavedMap(region(1, 2));
    m.setSelection(0, 1);
    QSignalSpy modified(&m, &HexModel::dataModified);
    QSignalSpy selection(&m, &HexModel::selectionChanged);
    // setCurrentData keeps the history, the saved maps, the selection and the original bytes, and
    // emits neither dataModified nor selectionChanged.
    m.setCurrentData(hex("00112233") + QByteArray(16, '\x55'));
    QCOMPARE(modified.count(), 0);
    QCOMPARE(selection.count(), 0);
    QCOMPARE(m.undoList().size(), 1);
    QCOMPARE(m.savedMaps().size(), 1);
    QCOMPARE(m.originalData(), hex("00112233"));
    // 20 bytes make 3 rows of 8.
    QCOMPARE(m.rowCount(), 3);
    for (int o = 4; o < 20; ++o)
        QVERIFY(m.isModified(o, 1));
    // The first four bytes equal the original again, so the earlier FF edit no longer shows as
    // modified.
    QVERIFY(!m.isModified(0, 4));
}

QTEST_GUILESS_MAIN(TestHexModel)
#include "tst_hexmodel.moc"
