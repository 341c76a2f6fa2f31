/*
 * Unit tests, run by Qt Test, for the map value helpers, cell selection rectangles, value ranges
 * and polyline thinning. Each table-driven case pairs a _data slot, which adds named rows of typed
 * columns, with a test slot that QFETCHes each row and compares one helper's result with the
 * expected value. The cases pin down the width and byte order of map elements, bounds handling
 * when reading, writing and composing byte blocks, and raw/physical conversion with rounding and
 * saturation. They also cover number, percent and colour output, and the coverage and
 * point-keeping rules of the geometry helpers. The slots share no state, so they can run in any
 * order.
 */
#include "views/CellSelection.h"
#include "views/MapValues.h"
#include "views/PolylineThinning.h"
#include "views/ValueRange.h"

#include <QtTest>

#include <climits>
#include <cmath>
#include <random>

using namespace MapValues;

// Qt Test runs each private slot as a test, and a slot named X_data supplies the rows that slot X
// fetches.
class TestMapValues : public QObject
{
    Q_OBJECT

private slots:
    void organisations_data();
    void organisations();
    void readElementByOrganisation_data();
    void readElementByOrganisation();
    void readElementsChecksTheRangeIn64Bit_data();
    void readElementsChecksTheRangeIn64Bit();
    void cellOrder();
    void editElementSizes();
    void valueOrganisationsOfElementSizes();
    void rawToPhysical_data();
    void rawToPhysical();
    void physicalToRaw_data();
    void physicalToRaw();
    void numberTexts();
    void percentTexts_data();
    void percentTexts();
    void heatColours();
    void writeElementAsRead_data();
    void writeElementAsRead();
    void composeBlockKeepsUntouchedBytes_data();
    void composeBlockKeepsUntouchedBytes();
    void composeBlockEdges();
    void valueRanges_data();
    void valueRanges();
    void valueRangeNeverEmptyPastTwoToThe53();
    void cellRectangles_data();
    void cellRectangles();
    void cellRectanglesCoverExactlyTheMask();
    void sparsePolylinesStayWhole();
    void densePolylinesKeepTheirExtremes();
};

void TestMapValues::organisations_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("axis");
    QTest::newRow("8 bit") << 1 << true << int(Bits8) << int(Bits8);
    QTest::newRow("16 LoHi") << 2 << true << int(Bits16LoHi) << int(Bits16LoHi);
    QTest::newRow("16 HiLo") << 2 << false << int(Bits16HiLo) << int(Bits16HiLo);
    // A 4-byte element reads as Bits32 for values, but its axis organisation drops back to
    // Bits16LoHi.
    QTest::newRow("32 bit") << 4 << false << int(Bits32) << int(Bits16LoHi);
    // In these rows, sizes other than 1, 2 and 4, including 0, fall back to Bits16LoHi for both,
    // whatever the byte order.
    QTest::newRow("3 bytes") << 3 << false << int(Bits16LoHi) << int(Bits16LoHi);
    QTest::newRow("0 bytes") << 0 << true << int(Bits16LoHi) << int(Bits16LoHi);
}

void TestMapValues::organisations()
{
    QFETCH(int, size);
    QFETCH(bool, littleEndian);
    QFETCH(int, value);
    QFETCH(int, axis);
    QCOMPARE(valueOrganisation(size, littleEndian), value);
    QCOMPARE(axisOrganisation(size, littleEndian), axis);
}

void TestMapValues::readElementByOrganisation_data()
{
    QTest::addColumn<int>("organisation");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("expected");
    // bytes 12 34 56 78 at position 0
    QTest::newRow("8 bit") << int(Bits8) << 1 << 0x12;
    QTest::newRow("16 LoHi") << int(Bits16LoHi) << 2 << 0x3412;
    QTest::newRow("16 HiLo") << int(Bits16HiLo) << 2 << 0x1234;
    // Bits32 is four bytes wide yet yields only the low 16 bits of the little-endian word
    // 0x78563412, that is 0x3412.
    QTest::newRow("32 bit: low half of the little-endian word") << int(Bits32) << 4 << 0x3412;
}

void TestMapValues::readElementByOrganisation()
{
    QFETCH(int, organisation);
    QFETCH(int, width);
    QFETCH(int, expected);
    const QByteArray bytes = QByteArray::fromHex("12345678");
    QCOMPARE(elementWidth(organisation), width);
    QCOMPARE(int(readElement(bytes, 0, organisation)), expected);
    // An element cut off by the end reads as 0.
    QCOMPARE(int(readElement(bytes, 4 - width + 1, organisation)), 0);
    // A negative position reads 0 as well.
    QCOMPARE(int(readElement(bytes, -1, organisation)), 0);
}

void TestMapValues::readElementsChecksTheRangeIn64Bit_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("organisation");
    QTest::addColumn<bool>("fits");
    // The array holds 16 bytes of 0x01: start 8 plus 4 elements of 2 bytes ends exactly at byte
    // 16, so it fits, while start 9 would end at 17.
    QTest::newRow("exactly to the end") << qint64(8) << qint64(4) << int(Bits16LoHi) << true;
    QTest::newRow("one byte past") << qint64(9) << qint64(4) << int(Bits16LoHi) << false;
    // Bits32 counts 4 bytes per element: 5 + 3 * 4 = 17, which is past 16.
    QTest::newRow("32 bit past") << qint64(5) << qint64(3) << int(Bits32) << false;
    QTest::newRow("negative start") << qint64(-2) << qint64(1) << int(Bits8) << false;
    // Even a zero count fails when the start lies beyond the array.
    QTest::newRow("start past the end") << qint64(17) << qint64(0) << int(Bits8) << false;
    // int arithmetic would wrap here and accept the range
    QTest::newRow("start near INT_MAX") << qint64(INT_MAX - 1) << qint64(2) << int(Bits16LoHi) << false;
    // INT_MAX * 4 elements of 4 bytes each need far more bytes than 32 bits can count.
    QTest::newRow("huge count") << qint64(0) << qint64(INT_MAX) * 4 << int(Bits32) << false;
}

void TestMapValues::readElementsChecksTheRangeIn64Bit()
{
    QFETCH(qint64, start);
    QFETCH(qint64, count);
    QFETCH(int, organisation);
    QFETCH(bool, fits);
    const QByteArray bytes(16, '\x01');
    // The list is seeded with one element so the test can see that a failed read leaves it
    // untouched and a successful one replaces it, its size becoming exactly count.
    QList<quint16> values{7};
    QCOMPARE(readElements(bytes, start, count, organisation, &values), fits);
    if (fits)
        QCOMPARE(values.size(), count);
    else
        QCOMPARE(values, QList<quint16>{7});
}

void TestMapValues::cellOrder()
{
    // 2 rows, 3 columns
    QCOMPARE(cellIndex(1, 2, 2, 3, false), qint64(5));
    // With the flag false the index is row-major, row * columns + column, so (1, 0) gives 1 * 3 +
    // 0 = 3. With it true it is column-major, column * rows + row, so (1, 0) gives 1 and (0, 2)
    // gives 2 * 2 + 0 = 4. (1, 2) gives 5 either way.
    QCOMPARE(cellIndex(1, 0, 2, 3, false), qint64(3));
    QCOMPARE(cellIndex(1, 2, 2, 3, true), qint64(5));
    QCOMPARE(cellIndex(1, 0, 2, 3, true), qint64(1));
    QCOMPARE(cellIndex(0, 2, 2, 3, true), qint64(4));
}

void TestMapValues::valueOrganisationsOfElementSizes()
{
    // Only these sizes are read where an edit of them writes.
    for (int size : {1, 2, 4})
        QVERIFY2(hasValueOrganisation(size), qPrintable(QString::number(size)));
    // Odd widths, zero, negatives and widths beyond four bytes have no value organisation.
    for (int size : {-3, 0, 3, 5, 8, 16})
        QVERIFY2(!hasValueOrganisation(size), qPrintable(QString::number(size)));
}

void TestMapValues::editElementSizes()
{
    // Without the flag the edit size is 2 bytes even for a 4-byte element. With it the element
    // size is used, and sizes of 0 and below become 1.
    QCOMPARE(editElementSize(false, 4), 2);
    QCOMPARE(editElementSize(true, 4), 4);
    QCOMPARE(editElementSize(true, 1), 1);
    QCOMPARE(editElementSize(true, 0), 1);
    QCOMPARE(editElementSize(true, -3), 1);
    // The largest raw value follows the width, but 4-byte elements stop at 65535 because raw
    // values are quint16.
    QCOMPARE(int(maximumRaw(1)), 255);
    QCOMPARE(int(maximumRaw(2)), 65535);
    QCOMPARE(int(maximumRaw(4)), 65535);
}

void TestMapValues::rawToPhysical_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("reciprocal");
    QTest::addColumn<double>("expected");
    QTest::newRow("identity") << 1234 << 1.0 << 0.0 << false << 1234.0;
    // Physical = raw * factor + offset: 100 * 0.5 - 10 = 40.
    QTest::newRow("factor and offset") << 100 << 0.5 << -10.0 << false << 40.0;
    // The reciprocal is taken after scaling: 4 * 1 + 0 = 4, then 1 / 4.
    QTest::newRow("reciprocal") << 4 << 1.0 << 0.0 << true << 0.25;
    // 10 * 1 - 10 = 0, and a zero result is returned as 0 instead of being inverted.
    QTest::newRow("reciprocal of 0 stays 0") << 10 << 1.0 << -10.0 << true << 0.0;
    // A zero factor leaves only the offset.
    QTest::newRow("factor 0") << 999 << 0.0 << 3.0 << false << 3.0;
}

void TestMapValues::rawToPhysical()
{
    QFETCH(int, raw);
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(bool, reciprocal);
    QFETCH(double, expected);
    QCOMPARE(MapValues::rawToPhysical(quint16(raw), factor, offset, reciprocal), expected);
}

void TestMapValues::physicalToRaw_data()
{
    QTest::addColumn<double>("physical");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("reciprocal");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("expected");
    // The inverse is raw = (physical - offset) / factor, rounded half up and clamped to
    // 0..maximum.
    QTest::newRow("identity") << 1234.0 << 1.0 << 0.0 << false << 65535 << 1234;
    // The quotient is rounded, so any small floating-point error around 1234 still gives 1234.
    QTest::newRow("scaled") << 12.34 << 0.01 << 0.0 << false << 65535 << 1234;
    // (40 + 10) / 0.5 = 100, the reverse of the matching rawToPhysical row.
    QTest::newRow("offset") << 40.0 << 0.5 << -10.0 << false << 65535 << 100;
    QTest::newRow("half rounds up") << 2.5 << 1.0 << 0.0 << false << 65535 << 3;
    QTest::newRow("below half rounds down") << 2.49 << 1.0 << 0.0 << false << 65535 << 2;
    QTest::newRow("negative saturates to 0") << -5.0 << 1.0 << 0.0 << false << 65535 << 0;
    QTest::newRow("-0.5 gives 0") << -0.5 << 1.0 << 0.0 << false << 65535 << 0;
    QTest::newRow("above the range") << 70000.0 << 1.0 << 0.0 << false << 65535 << 65535;
    // Any input far above the range saturates at the maximum.
    QTest::newRow("far above the range") << 1e300 << 1.0 << 0.0 << false << 65535 << 65535;
    QTest::newRow("8-bit saturates at 255") << 275.0 << 1.0 << 0.0 << false << 255 << 255;
    // 254.6 rounds to 255, which is the 8-bit maximum itself.
    QTest::newRow("8-bit inside") << 254.6 << 1.0 << 0.0 << false << 255 << 255;
    // With factor 0 the result is 0.
    QTest::newRow("factor 0") << 1234.0 << 0.0 << 0.0 << false << 65535 << 0;
    // The reciprocal comes first: 1 / 0.25 = 4, then (4 - 0) / 1 = 4.
    QTest::newRow("reciprocal") << 0.25 << 1.0 << 0.0 << true << 65535 << 4;
    // A physical 0 inverts to 0, then (0 + 7) / 1 = 7.
    QTest::newRow("reciprocal of 0") << 0.0 << 1.0 << -7.0 << true << 65535 << 7;
    // -20 / -2 = 10: a negative factor is divided through like any other.
    QTest::newRow("negative factor") << -20.0 << -2.0 << 0.0 << false << 65535 << 10;
}

void TestMapValues::physicalToRaw()
{
    QFETCH(double, physical);
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(bool, reciprocal);
    QFETCH(int, maximum);
    QFETCH(int, expected);
    QCOMPARE(int(MapValues::physicalToRaw(physical, factor, offset, reciprocal, quint16(maximum))), expected);
}

void TestMapValues::numberTexts()
{
    // The text is fixed-point with the given number of decimals and rounds: 12.344 becomes 12.34,
    // 12.4 becomes 12, and -0.24 becomes -0.2 with its sign kept.
    QCOMPARE(numberText(12.344, 2), QStringLiteral("12.34"));
    QCOMPARE(numberText(12.4, 0), QStringLiteral("12"));
    QCOMPARE(numberText(3, 3), QStringLiteral("3.000"));
    QCOMPARE(numberText(-0.24, 1), QStringLiteral("-0.2"));
}

void TestMapValues::percentTexts_data()
{
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("original");
    QTest::addColumn<QString>("text");
    // The change is (current - original) / |original| * 100 with one decimal: (112.5 - 100) / 100
    // gives 12.5%.
    QTest::newRow("increase") << 112.5 << 100.0 << QStringLiteral("12.5%");
    QTest::newRow("decrease") << 97.0 << 100.0 << QStringLiteral("-3.0%");
    // The divisor is the magnitude: (-50 + 100) / 100 = 50%, not -50%.
    QTest::newRow("negative original") << -50.0 << -100.0 << QStringLiteral("50.0%");
    QTest::newRow("unchanged") << 100.0 << 100.0 << QStringLiteral("0.0%");
    QTest::newRow("tiny change") << 100.00000001 << 100.0 << QStringLiteral("0.0%");
    // Both zero counts as no change, while a nonzero value over a zero original has no percentage
    // and shows --.
    QTest::newRow("both 0") << 0.0 << 0.0 << QStringLiteral("0.0%");
    QTest::newRow("original 0") << 5.0 << 0.0 << QStringLiteral("--");
}

void TestMapValues::percentTexts()
{
    QFETCH(double, current);
    QFETCH(double, original);
    QFETCH(QString, text);
    QCOMPARE(percentText(current, original), text);
}

void TestMapValues::heatColours()
{
    QVERIFY(!heatColor(100, 100, 100)); // no range
    QVERIFY(!heatColor(0, 0, 100));
    QVERIFY(!heatColor(8, 0, 100)); // lowest 8 % never coloured
    // In the checked colours, saturation 0.72, value 0.96 and alpha 0.58 stay fixed and only the
    // hue moves, from green at the threshold to red (hue 0) at the maximum.
    const auto top = heatColor(100, 0, 100);
    QVERIFY(top);
    QCOMPARE(*top, QColor::fromHsvF(0.0f, 0.72f, 0.96f, 0.58f)); // red
    const auto low = heatColor(9, 0, 100);
    QVERIFY(low);
    // Hue 120 degrees is 0.333, so a value just past 8 must still be nearly green.
    QVERIFY(low->hsvHueF() > 0.3f); // green just above the threshold
    const auto middle = heatColor(54, 0, 100);
    QVERIFY(middle);
    // 54 lies halfway between the threshold (8) and the top: halfway from green
    // (120 degrees) to red, yellow.
    QCOMPARE(*middle, QColor::fromHsvF(60.0f / 360.0f, 0.72f, 0.96f, 0.58f));
}

void TestMapValues::writeElementAsRead_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<QByteArray>("expected");
    // 0x1234 is written over AA BB CC DD at position 0, and an 8-bit element takes only the low
    // byte 0x34.
    QTest::newRow("8 bit: low byte") << 1 << true << QByteArray::fromHex("34BBCCDD");
    QTest::newRow("16 LoHi") << 2 << true << QByteArray::fromHex("3412CCDD");
    QTest::newRow("16 HiLo") << 2 << false << QByteArray::fromHex("1234CCDD");
    // A 4-byte element is written as its low 16 bits, little-endian, and bytes 2 and 3 keep their
    // old CC DD.
    QTest::newRow("32 bit keeps the upper half") << 4 << true << QByteArray::fromHex("3412CCDD");
    // The byte order flag makes no difference at size 4, matching valueOrganisation(4, false)
    // being Bits32, which reads the low little-endian half.
    QTest::newRow("32 bit big-endian definition still as read") << 4 << false << QByteArray::fromHex("3412CCDD");
    // Size 3 maps to Bits16LoHi, so two bytes are written low byte first.
    QTest::newRow("3 bytes: as read, low byte first") << 3 << false << QByteArray::fromHex("3412CCDD");
}

void TestMapValues::writeElementAsRead()
{
    QFETCH(int, size);
    QFETCH(bool, littleEndian);
    QFETCH(QByteArray, expected);
    QByteArray bytes = QByteArray::fromHex("AABBCCDD");
    writeElement(bytes, 0, 0x1234, size, littleEndian);
    QCOMPARE(bytes.toHex(), expected.toHex());
    // And it reads back the same way.
    QCOMPARE(int(readElement(bytes, 0, valueOrganisation(size, littleEndian))), size == 1 ? 0x34 : 0x1234);
    // An element that does not lie wholly inside the array is not written at all.
    QByteArray shortBytes = QByteArray::fromHex("AA");
    // In one byte only an 8-bit element fits. Wider sizes leave AA as it is, and the array is
    // never grown.
    writeElement(shortBytes, 0, 0x1234, size, littleEndian);
    QCOMPARE(shortBytes.size(), 1);
    // toHex gives lower-case digits, hence the literals 34 and aa.
    const QByteArray afterFirst = size == 1 ? QByteArray("34") : QByteArray("aa");
    QCOMPARE(shortBytes.toHex(), afterFirst);
    // A negative position writes nothing either.
    writeElement(shortBytes, -1, 0x1234, size, littleEndian);
    QCOMPARE(shortBytes.size(), 1);
    QCOMPARE(shortBytes.toHex(), afterFirst);
}

void TestMapValues::composeBlockKeepsUntouchedBytes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<QByteArray>("expected");
    // Base bytes 00 01 02 ... ; map at offset 2; edits at index 1 (0x1234) and 3 (0xABCD).
    QTest::newRow("8 bit") << 1 << true << QByteArray::fromHex("3404CD");
    // At 16 bit, index 1 covers bytes 4-5 and index 3 covers bytes 8-9, with base bytes 06 07
    // between them.
    QTest::newRow("16 LoHi") << 2 << true << QByteArray::fromHex("34120607CDAB");
    QTest::newRow("16 HiLo") << 2 << false << QByteArray::fromHex("12340607ABCD");
    // At 32 bit each edit writes only its low half, so base bytes 08 09 and 10 11 stay inside the
    // edited elements.
    QTest::newRow("32 bit") << 4 << true << QByteArray::fromHex("341208090A0B0C0DCDAB1011");
}

void TestMapValues::composeBlockKeepsUntouchedBytes()
{
    QFETCH(int, size);
    QFETCH(bool, littleEndian);
    QFETCH(QByteArray, expected);
    QByteArray base;
    for (int i = 0; i < 64; ++i)
        base.append(char(i));
    // The edits are given out of order, yet the block still starts at the lowest edited element
    // and ends after the highest.
    const Block block = composeBlock(base, 2, size, littleEndian, {{3, 0xABCD}, {1, 0x1234}});
    // 2 + size is the byte position of element 1.
    QCOMPARE(block.start, qint64(2 + size));
    QCOMPARE(block.data.toHex(), expected.toHex());
}

void TestMapValues::composeBlockEdges()
{
    // With no edits there is no block, which a negative start marks.
    QVERIFY(composeBlock(QByteArray(8, 0), 0, 2, true, {}).start < 0);
    // A base shorter than the block: the missing bytes are 0.
    const Block block = composeBlock(QByteArray::fromHex("AABBCC"), 0, 2, true, {{0, 0x0101}, {2, 0x0202}});
    QCOMPARE(block.start, qint64(0));
    // The block spans bytes 0 to 5: an edit, base CC, 00 for byte 3 beyond the base, then another
    // edit.
    QCOMPARE(block.data.toHex(), QByteArray("0101cc000202"));
    // A start before the image reads nothing out of bounds.
    const Block before = composeBlock(QByteArray::fromHex("AABBCC"), -2, 2, true, {{0, 0x0101}, {2, 0x0303}});
    QCOMPARE(before.start, qint64(-2));
    // Element 0 covers bytes -2 and -1 and is filled only from the edit. Base bytes 0 and 1 (AA
    // BB) follow, and element 2 overwrites CC at byte 2.
    QCOMPARE(before.data.toHex(), QByteArray("0101aabb0303"));
}

void TestMapValues::valueRanges_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    // Empty input gives 0..1.
    QTest::newRow("empty") << QList<double>{} << 0.0 << 1.0;
    QTest::newRow("spread") << QList<double>{3.0, -2.0, 7.5} << -2.0 << 7.5;
    // Equal values widen the range upward by 1 so it never has zero width, and a single 0 gives
    // 0..1 the same way.
    QTest::newRow("all equal") << QList<double>{4.0, 4.0} << 4.0 << 5.0;
    QTest::newRow("zeros") << QList<double>{0.0} << 0.0 << 1.0;
    // Values 1e-7 apart at 1e6 count as equal and get the same +1 widening.
    QTest::newRow("fuzzily equal") << QList<double>{1e6, 1e6 + 1e-7} << 1e6 << 1e6 + 1;
}

void TestMapValues::valueRanges()
{
    QFETCH(QList<double>, values);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    // Both outputs start at -99, so a case that failed to write them would show.
    double low = -99;
    double high = -99;
    valueRange(values, low, high);
    QCOMPARE(low, minimum);
    QCOMPARE(high, maximum);
}

void TestMapValues::valueRangeNeverEmptyPastTwoToThe53()
{
    // From 2^53 up, adding 1 to a double can change nothing (at 2^54 neighbouring doubles are 4
    // apart). The test requires only that high exceeds low and that 1 / (high - low) is finite.
    for (double big : {std::ldexp(1.0, 54), 1e17, -1e20, 1e300}) {
        double low = 0;
        double high = 0;
        valueRange({big, big}, low, high);
        QCOMPARE(low, big);
        QVERIFY2(high > low, qPrintable(QString::number(big)));
        QVERIFY((high - low) > 0.0);
        QVERIFY(std::isfinite(1.0 / (high - low)));
    }
}

void TestMapValues::cellRectangles_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("cells"); // row by row, '#' marked
    QTest::addColumn<int>("rectangles");
    QTest::newRow("none") << 2 << 3 << QStringLiteral("......") << 0;
    QTest::newRow("all") << 3 << 3 << QStringLiteral("#########") << 1;
    QTest::newRow("one cell") << 2 << 2 << QStringLiteral("...#") << 1;
    QTest::newRow("two runs in a row") << 1 << 5 << QStringLiteral("##.##") << 2;
    // Rows ##., ##., ### give 2 rectangles, so the cells are not just split into one rectangle per
    // row run, which would give 3.
    QTest::newRow("a block and a tail") << 3 << 3 << QStringLiteral("##.##.###") << 2;
    // Equal runs separated by an empty row do not share a rectangle.
    QTest::newRow("same run again after a gap") << 3 << 2 << QStringLiteral("##..##") << 2;
    // Diagonal cells touch only at corners and need one rectangle each.
    QTest::newRow("checkerboard") << 2 << 2 << QStringLiteral("#..#") << 2;
}

void TestMapValues::cellRectangles()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(QString, cells);
    QFETCH(int, rectangles);
    CellSelection::Mask mask;
    for (QChar cell : cells)
        mask.push_back(cell == QLatin1Char('#') ? 1 : 0);
    // Rectangles are in cell coordinates, with x the column and y the row, and QRect's right() and
    // bottom() are inclusive.
    const QList<QRect> result = CellSelection::rectangles(mask, rows, columns);
    QCOMPARE(result.size(), rectangles);
    // Each cell's cover count is compared with the 0/1 mask, which proves every marked cell is
    // covered once and no unmarked cell at all.
    CellSelection::Mask covered(mask.size(), 0);
    for (const QRect& rect : result) {
        for (int r = rect.top(); r <= rect.bottom(); ++r) {
            for (int c = rect.left(); c <= rect.right(); ++c)
                ++covered[size_t(r * columns + c)];
        }
    }
    QCOMPARE(covered, mask);
}

void TestMapValues::cellRectanglesCoverExactlyTheMask()
{
    // A fixed seed keeps the 50 random masks the same on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 50; ++round) {
        // Each grid has 1 to 12 rows and 1 to 12 columns.
        const int rows = 1 + int(random() % 12);
        const int columns = 1 + int(random() % 12);
        CellSelection::Mask mask(size_t(rows * columns));
        for (auto& cell : mask)
            cell = (random() % 3) != 0 ? 1 : 0;
        CellSelection::Mask covered(mask.size(), 0);
        for (const QRect& rect : CellSelection::rectangles(mask, rows, columns)) {
            for (int r = rect.top(); r <= rect.bottom(); ++r) {
                for (int c = rect.left(); c <= rect.right(); ++c)
                    ++covered[size_t(r * columns + c)];
            }
        }
        QCOMPARE(covered, mask); // every marked cell exactly once, nothing else
    }
}

void TestMapValues::sparsePolylinesStayWhole()
{
    // The points are at least one unit apart in x, so at the default density each lands in its own
    // pixel column and none is dropped.
    const QPolygonF line({{0, 0}, {1.5, 9}, {3, 2}, {4.2, 7}, {9, 1}, {10, 10}});
    QCOMPARE(thinPolyline(line), line);
    // Three points in one column are its first (also the smallest y), its largest y and its last,
    // so all of them stay.
    const QPolygonF shortLine({{0, 0}, {0.1, 5}, {0.2, 1}});
    QCOMPARE(thinPolyline(shortLine), shortLine);
}

void TestMapValues::densePolylinesKeepTheirExtremes()
{
    // Pixel column 5: first (5.0, 3), highest (5.2, -4), lowest (5.6, 12), last (5.9, 6).
    const QPolygonF line({{4.5, 0}, {5.0, 3}, {5.1, 2}, {5.2, -4}, {5.3, 1}, {5.6, 12}, {5.8, 7}, {5.9, 6},
                          {6.1, 6}, {7.5, 1}});
    const QPolygonF thinned = thinPolyline(line);
    // Of column 5, the first, smallest-y, largest-y and last points remain in input order, and
    // (5.1, 2), (5.3, 1) and (5.8, 7) go. The lone points of the other columns stay.
    QCOMPARE(thinned, QPolygonF({{4.5, 0}, {5.0, 3}, {5.2, -4}, {5.6, 12}, {5.9, 6}, {6.1, 6}, {7.5, 1}}));
    // Negative x columns, and the lowest before the highest.
    const QPolygonF left({{-2.9, 0}, {-2.5, 9}, {-2.4, 5}, {-2.2, -3}, {-2.1, 1}, {-0.5, 1}});
    // x -2.9 to -2.1 share one column. (-2.4, 5) is dropped, and the largest y (9) stays ahead of
    // the smallest (-3) because the output follows input order.
    QCOMPARE(thinPolyline(left), QPolygonF({{-2.9, 0}, {-2.5, 9}, {-2.2, -3}, {-2.1, 1}, {-0.5, 1}}));
    // Pixel columns follow the device density: ten pixels per unit keep every point.
    const QPolygonF fine({{0, 0}, {0.2, 5}, {0.4, 1}, {0.6, 7}, {0.8, 2}, {1.0, 3}});
    // At the default density x 0 to 0.8 share a column. (0, 0) is both first and smallest y, (0.6,
    // 7) is the largest y and (0.8, 2) the last, so (0.2, 5) and (0.4, 1) go.
    QCOMPARE(thinPolyline(fine), QPolygonF({{0, 0}, {0.6, 7}, {0.8, 2}, {1.0, 3}}));
    // At 10 pixels per unit the points, 0.2 apart, each land in a column of their own.
    QCOMPARE(thinPolyline(fine, 10.0), fine);
}

// The macro builds a main() that runs every test slot without a GUI application. The .moc include
// supplies the meta-object code for the Q_OBJECT class defined in this .cpp file.
QTEST_GUILESS_MAIN(TestMapValues)
#include "tst_mapvalues.moc"
