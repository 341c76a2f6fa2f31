// The late steps of the WinOLS reader: the axis completion of MD1 projects and
// the wide record scan.
#include "importers/OLSParser.h"
#include "importers/OlsAxisRecord.h"
#include "importers/OlsRecordReaders.h"
#include "importers/OlsWideScan.h"

#include "OlsFixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <limits>

namespace {

// Exercises the parser's wide record scan, its axis-record table and the completion of MD1 axes,
// all on byte buffers built with the fixture's writer. Many tests lay out one or two records with
// writeWideRecord, run them through the scan helper and compare the MapDefinitions it returns; the
// byte-order tests also check the flags left in the Result. The scan helper collects conversion
// names before the scan runs, because the scan reads them when it names axes, and S (0x2000 bytes)
// is the firmware size that data ranges are checked against. parseBytes runs the full parse on a
// temporary file, to show which maker and marker texts lead to the wide scan or the MD1
// completion.
constexpr quint32 S = 0x2000;

// A record as the wide scan finds it: four small numbers, u32 10, a skipped
// u32, the name; then, some bytes later, the dimensions, the unit ending at the
// factor, the scaling and the data range; then the axis blocks.
struct WideRecord
{
    // The four u32 values written just before the u32 10. The byte-order tests set them to 0
    // followed by the flag 2, 2, 2 or by a value and then the element size twice; a first value of
    // 33 makes the scan reject the record.
    std::array<quint32, 4> before{{0, 1, 2, 2}};
    // Text written ahead of the header. The scan takes it as the map name and the length-prefixed
    // name as the conversion method; when the label is empty, the name becomes the map name.
    QByteArray label = "Kennfeld Zuendung";
    QByteArray name = "KFZW";
    // Zero bytes between the end of the name and the column count. The rules table accepts 40 and
    // 140 and rejects 39 and 181.
    int gapToDimensions = 40;
    quint32 columns = 4;
    quint32 rows = 2;
    QByteArray unit = "Grad";
    // When false, the unit's bytes run straight into the factor with no terminating zero.
    bool unitZero = true;
    double factor = 0.75;
    double offset = -48.0;
    // Data range in the firmware: 4 x 2 cells over 0x400..0x410 is 16 bytes, so 2 bytes per cell,
    // which the scan reports as zElementSize 2.
    quint32 start = 0x400;
    quint32 end = 0x410;
    // Whether to append an untyped X block at 0x100 and a typed Y block at 0x140 after the record.
    bool xAxis = true;
    bool yAxis = true;
};

// Writes the record and returns the position of its u32 10.
qint64 writeWideRecord(OlsBytesWriter& w, const WideRecord& r)
{
    // 8 zeros, the optional label and 8 more zeros, then the four leading numbers, so the returned
    // position points just past them.
    w.zeros(8);
    if (!r.label.isEmpty())
        w.text(r.label);
    w.zeros(8);
    for (const quint32 v : r.before)
        w.u32(v);
    const qint64 A = w.pos();
    // Header: u32 10, a u32 the scan skips, then the name as a length-prefixed raw string with no
    // terminator.
    w.u32(10).u32(0).u32(quint32(r.name.size())).raw(r.name);
    w.zeros(r.gapToDimensions).u32(r.columns).u32(r.rows);
    w.text(r.unit, r.unitZero);
    // Scaling as two doubles, then the start and end of the data range as u32.
    w.f64(r.factor).f64(r.offset).u32(r.start).u32(r.end);
    // 16 zero bytes separate the range fields from the axis blocks, which the scan looks for in a
    // window after the record.
    w.zeros(16);
    if (r.xAxis)
        writeUntypedAxis(w, "Drehzahl", "1/min", 40.0, 0.0, 0x100, 2);
    if (r.yAxis) {
        // Typed Y block with a 1-byte element and conversion RATIONALFUNCTION_3, whose readable
        // name the scan uses for the Y axis.
        TypedAxis y;
        y.name = "Last";
        y.address = 0x140;
        y.elementSize = 1;
        y.unit = "%";
        y.unitLength = 1;
        y.conversion = "RATIONALFUNCTION_3";
        y.byteOrder = 1;
        writeTypedAxis(w, y);
    }
    // 64 trailing zeros. axisWindowEndsAtNextHeader counts on these 64 bytes, plus the 16 above,
    // to place a block exactly 2048 bytes past the range.
    w.zeros(64);
    return A;
}

} // namespace

// Registers WideRecord with Qt's meta-type system, so QTest::addColumn and QFETCH can carry it in
// data rows; the macro has to stand at global scope.
Q_DECLARE_METATYPE(WideRecord)

namespace {

// Fills r.maps in place and returns a copy of it. Conversion names come from the same buffer
// first, because the scan uses them to name axes, as the Giri check in the first test shows.
QList<MapDefinition> scan(const QByteArray& bytes, OLSParser::Result& r)
{
    OLSParser::collectConversionNames(bytes);
    OLSParser::wideRecordScan(bytes, S, r);
    return r.maps;
}

// Same scan, starting from a default Result with no maker and no maps.
QList<MapDefinition> scan(const QByteArray& bytes)
{
    OLSParser::Result r;
    return scan(bytes, r);
}

OLSParser::Result parseBytes(const QByteArray& bytes)
{
    // The temporary directory and the file in it are removed when dir goes out of scope, which
    // happens only after parse has returned.
    QTemporaryDir dir;
    const QString path = writeTempFile(dir, QStringLiteral("p.ols"), bytes);
    if (path.isEmpty())
        qFatal("cannot write fixture");
    return OLSParser::parse(path);
}

} // namespace

// QtTest runs the private slots in the order they are declared; each _data slot supplies the rows
// for the slot of the same name without the suffix.
class TestOlsWideScan : public QObject
{
    Q_OBJECT

private slots:
    void wideScanBuildsMaps();
    void wideScanRules_data();
    void wideScanRules();
    void nearestMatchWins();
    void byteOrder_data();
    void byteOrder();
    void duplicateStillDecidesByteOrder();
    void axisWindowEndsAtNextHeader();
    void wideScanThroughParse();
    void axisRecordTable();
    void axisRecordTableEqualScores();
    void genericAxisNames_data();
    void genericAxisNames();
    void completeMd1Axes_data();
    void completeMd1Axes();
    void md1CompletionThroughParse();
};

void TestOlsWideScan::wideScanBuildsMaps()
{
    OlsBytesWriter w;
    // A conversion entry: the readable text Giri, u32 10, a zero, then the conversion name. The
    // scan later gives this readable name to the Y axis that uses RATIONALFUNCTION_3.
    w.text("Giri").zeros(4).u32(10).u32(0).text("RATIONALFUNCTION_3").zeros(32);
    writeWideRecord(w, WideRecord());
    WideRecord value;
    value.label.clear();
    value.name = "CWKONFZ";
    // One cell over the 4 bytes 0x500..0x504 makes a VALUE with 32-bit cells, which the scan
    // reports as dataType 3.
    value.columns = value.rows = 1;
    value.start = 0x500;
    value.end = 0x504;
    value.unit.clear();
    value.unitZero = false;
    w.zeros(400); // the first record's texts are too far to name the second
    writeWideRecord(w, value);

    OLSParser::Result r;
    const QList<MapDefinition> maps = scan(w.bytes, r);
    QCOMPARE(maps.size(), 2);
    const MapDefinition& m = maps[0];
    QCOMPARE(m.importSource, 2);
    QCOMPARE(m.name, QStringLiteral("Kennfeld Zuendung"));
    QCOMPARE(m.compuMethod, QStringLiteral("KFZW"));
    QVERIFY(m.description.isEmpty());
    QCOMPARE(m.characteristicType, QStringLiteral("MAP"));
    QCOMPARE(m.columns, 4);
    QCOMPARE(m.rows, 2);
    QCOMPARE(m.mapOffset, 0x400);
    QCOMPARE(m.zElementSize, 2);
    // dataType 1 belongs to 16-bit little-endian cells; byteOrder expects 2 for the same size when
    // the order is big-endian.
    QCOMPARE(m.dataType, 1);
    // The default leading numbers 1, 2, 2 before 16-bit data mean little-endian, and the scan
    // copies this to the map and to both axes.
    QVERIFY(m.littleEndian && m.xLittleEndian && m.yLittleEndian);
    QCOMPARE(m.unit, QStringLiteral("Grad"));
    QCOMPARE(m.factor, 0.75);
    QCOMPARE(m.offset, -48.0);
    QCOMPARE(m.xAxisSource, 1);
    QCOMPARE(m.xAxisOffset, 0x100);
    QCOMPARE(m.xAxisName, QStringLiteral("Drehzahl"));
    QCOMPARE(m.xAxisDescription, QStringLiteral("Drehzahl"));
    QVERIFY(m.xCompuMethod.isEmpty());
    QCOMPARE(m.xUnit, QStringLiteral("1/min"));
    QCOMPARE(m.xFactor, 40.0);
    QCOMPARE(m.xElementSize, 2);
    QCOMPARE(m.xDataType, 1);
    QCOMPARE(m.yAxisOffset, 0x140);
    QCOMPARE(m.yAxisName, QStringLiteral("Giri")); // the conversion's readable name
    QCOMPARE(m.yAxisDescription, QStringLiteral("Last"));
    QCOMPARE(m.yCompuMethod, QStringLiteral("RATIONALFUNCTION_3"));
    QCOMPARE(m.yUnit, QStringLiteral("%"));
    QCOMPARE(m.yElementSize, 1);
    // The 8-bit Y axis gets dataType 0, whatever the byte order.
    QCOMPARE(m.yDataType, 0);

    const MapDefinition& v = maps[1];
    QCOMPARE(v.name, QStringLiteral("CWKONFZ"));
    QCOMPARE(v.characteristicType, QStringLiteral("VALUE"));
    QCOMPARE(v.zElementSize, 4);
    QCOMPARE(v.dataType, 3);
    QVERIFY(v.unit.isEmpty());
    // A single-cell VALUE gets no axes even though blocks follow it, so the X offset stays -1
    // while xElementSize reads 2.
    QCOMPARE(v.xAxisOffset, -1);
    QCOMPARE(v.xElementSize, 2);

    // The order counts as known because at least one 16-bit record was seen.
    QVERIFY(r.byteOrderKnown);
    QVERIFY(r.littleEndian);
}

void TestOlsWideScan::wideScanRules_data()
{
    QTest::addColumn<WideRecord>("record");
    QTest::addColumn<bool>("accepted");

    const WideRecord base;
    // Copies the plain record and applies one change, so each row differs from the plain record in
    // one respect only.
    auto with = [&base](auto change) {
        WideRecord r = base;
        change(r);
        return r;
    };
    QTest::newRow("plain") << base << true;
    // A range that starts below 0x100 is rejected, and a start of 0x100 itself is accepted.
    QTest::newRow("start 0xF0") << with([](WideRecord& r) { r.start = 0xF0, r.end = 0x100; }) << false;
    QTest::newRow("start 0x100") << with([](WideRecord& r) { r.start = 0x100, r.end = 0x110; }) << true;
    // 256 columns pass and 257 fail; both rows keep one byte per cell.
    QTest::newRow("X 256") << with([](WideRecord& r) { r.columns = 256, r.rows = 1, r.end = r.start + 256; })
                           << true;
    QTest::newRow("X 257") << with([](WideRecord& r) { r.columns = 257, r.rows = 1, r.end = r.start + 257; })
                           << false;
    // Zero rows are rejected.
    QTest::newRow("Y 0") << with([](WideRecord& r) { r.rows = 0; }) << false;
    // The range must end within the S-byte firmware; an end exactly at S is allowed.
    QTest::newRow("end beyond the firmware") << with([](WideRecord& r) { r.start = S - 8, r.end = S + 8; }) << false;
    QTest::newRow("ends at the firmware's end") << with([](WideRecord& r) { r.start = S - 16, r.end = S; }) << true;
    // 24 bytes for 4 x 2 cells is 3 bytes per cell, which is not accepted as an element size.
    QTest::newRow("3 bytes per cell") << with([](WideRecord& r) { r.end = r.start + 24; }) << false;
    // A factor of exactly 0 passes, while the tiny non-zero 5e-13, a NaN and an offset of 2e12 are
    // all rejected.
    QTest::newRow("factor 0") << with([](WideRecord& r) { r.factor = 0.0; }) << true;
    QTest::newRow("factor 5e-13") << with([](WideRecord& r) { r.factor = 5e-13; }) << false;
    QTest::newRow("factor NaN") << with([](WideRecord& r) { r.factor = std::nan(""); }) << false;
    QTest::newRow("offset 2e12") << with([](WideRecord& r) { r.offset = 2e12; }) << false;
    // Units pass with or without the terminating zero, when empty, and up to 120 bytes long; 121
    // bytes is too long.
    QTest::newRow("unit ends at the factor") << with([](WideRecord& r) { r.unitZero = false; }) << true;
    QTest::newRow("empty unit") << with([](WideRecord& r) { r.unit.clear(); }) << true;
    QTest::newRow("unit of 120") << with([](WideRecord& r) { r.unit = QByteArray(120, 'u'); }) << true;
    QTest::newRow("unit of 121") << with([](WideRecord& r) { r.unit = QByteArray(121, 'u'); }) << false;
    // Latin-1 and UTF-8 bytes are both accepted in a unit, but a C0 or C1 control byte rejects the
    // record.
    QTest::newRow("Latin-1 unit") << with([](WideRecord& r) { r.unit = "\xB0" "C"; }) << true;
    QTest::newRow("UTF-8 unit") << with([](WideRecord& r) { r.unit = "\xC2\xB0" "KW"; }) << true;
    QTest::newRow("control byte in the unit") << with([](WideRecord& r) { r.unit = "\x01" "C"; }) << false;
    QTest::newRow("C1 control byte in the unit") << with([](WideRecord& r) { r.unit = "\x85" "C"; }) << false;
    QTest::newRow("dimensions 140 after the name") << with([](WideRecord& r) { r.gapToDimensions = 140; }) << true;
    QTest::newRow("dimensions 39 after the name") << with([](WideRecord& r) { r.gapToDimensions = 39; }) << false;
    QTest::newRow("dimensions 181 after the name") << with([](WideRecord& r) { r.gapToDimensions = 181; }) << false;
    // A first leading number of 33 is rejected, as are a one-letter name and an all-digit name.
    QTest::newRow("header number 33") << with([](WideRecord& r) { r.before[0] = 33; }) << false;
    QTest::newRow("one-letter name") << with([](WideRecord& r) { r.name = "K"; }) << false;
    QTest::newRow("digit name") << with([](WideRecord& r) { r.name = "12"; }) << false;
}

void TestOlsWideScan::wideScanRules()
{
    QFETCH(WideRecord, record);
    QFETCH(bool, accepted);
    OlsBytesWriter w;
    writeWideRecord(w, record);
    const QList<MapDefinition> maps = scan(w.bytes);
    QCOMPARE(maps.size(), accepted ? 1 : 0);
    if (accepted) {
        // On acceptance the map's offset is the range start.
        QCOMPARE(maps[0].mapOffset, int(record.start));
        // Mirrors the scan's decoding: valid UTF-8 is read as UTF-8 and anything else as Latin-1,
        // so the one-byte and two-byte unit rows both compare equal.
        const QString unit = QByteArrayView(record.unit).isValidUtf8() ? QString::fromUtf8(record.unit)
                                                                        : QString::fromLatin1(record.unit);
        QCOMPARE(maps[0].unit, unit);
        QCOMPARE(maps[0].factor, record.factor);
    }
}

void TestOlsWideScan::nearestMatchWins()
{
    // Two dimension pairs both lead to a data range; the one whose start field
    // lies nearer to the name wins, although its dimensions come later.
    OlsBytesWriter w;
    w.zeros(8).text("Etichetta").zeros(8).u32(0).u32(1).u32(2).u32(2);
    // The name KFZW with its length 4; nameEnd marks the point from which the dimension search
    // runs.
    w.u32(10).u32(0).u32(4).raw("KFZW");
    const qint64 nameEnd = w.pos();
    // First pair, 40 bytes after the name: 3 x 1 cells.
    w.zeros(40).u32(3).u32(1); // 3 cells
    w.zeros(12).u32(4).u32(1); // 4 cells, at nameEnd + 60
    w.u32(0);                  // empty unit
    // The nearer pair's range: 0x300..0x308 is 8 bytes, two per cell for its 4 cells.
    w.f64(2.0).f64(0.0).u32(0x300).u32(0x308); // 4 words
    w.zeros(20);
    // A unit with a length prefix of 2 and no terminator, right before the first pair's scaling.
    w.u32(2).raw("kg");
    // 0x200..0x206 is 6 bytes, two per cell for the first pair's 3 cells.
    w.f64(3.0).f64(0.0).u32(0x200).u32(0x206); // 3 words
    w.zeros(200);
    const QList<MapDefinition> maps = scan(w.bytes);
    QCOMPARE(maps.size(), 1);
    QCOMPARE(maps[0].columns, 4);
    QCOMPARE(maps[0].mapOffset, 0x300);
    QCOMPARE(maps[0].factor, 2.0);
    QVERIFY(maps[0].unit.isEmpty());
    Q_UNUSED(nameEnd);

    // Without the nearer one, the first pair's range is taken.
    QByteArray farOnly = w.bytes;
    // Zeroing the column count at nameEnd + 60 (40 zeros + 8 bytes of the first pair + 12 zeros)
    // spoils the nearer pair, so the first pair has to match.
    putU32(farOnly, nameEnd + 60, 0);
    const QList<MapDefinition> far = scan(farOnly);
    QCOMPARE(far.size(), 1);
    QCOMPARE(far[0].columns, 3);
    QCOMPARE(far[0].mapOffset, 0x200);
    QCOMPARE(far[0].unit, QStringLiteral("kg"));
}

void TestOlsWideScan::byteOrder_data()
{
    QTest::addColumn<quint32>("firstFlag");   // the three numbers before the first record
    QTest::addColumn<quint32>("firstSize");   // its element size
    QTest::addColumn<quint32>("secondFlag");
    QTest::addColumn<quint32>("secondSize");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("littleEndian");

    // The leading numbers of the first 16-bit record decide the order: 2, 2, 2 means big-endian,
    // and a value followed by 2, 2 means little-endian.
    QTest::newRow("2 2 2 before 16-bit data") << 2u << 2u << 1u << 2u << true << false;
    QTest::newRow("1 2 2 before 16-bit data") << 1u << 2u << 2u << 2u << true << true;
    // Records of 8- and 32-bit data say nothing about the byte order: the
    // first 16-bit record decides.
    QTest::newRow("8-bit record first") << 1u << 1u << 2u << 2u << true << false;
    QTest::newRow("32-bit record first") << 4u << 4u << 2u << 2u << true << false;
    QTest::newRow("8-bit, then 16-bit little-endian") << 2u << 1u << 1u << 2u << true << true;
    // With no 16-bit record the order stays unknown, and littleEndian keeps its initial true.
    QTest::newRow("no 16-bit record") << 2u << 1u << 4u << 4u << false << true;
}

void TestOlsWideScan::byteOrder()
{
    QFETCH(quint32, firstFlag);
    QFETCH(quint32, firstSize);
    QFETCH(quint32, secondFlag);
    QFETCH(quint32, secondSize);
    QFETCH(bool, known);
    QFETCH(bool, littleEndian);

    // Numbers before a record: the first is free, the other three are the flag
    // (2, 2, 2) or carry the element size (x, e, e) as WinOLS writes them.
    auto record = [](quint32 flag, quint32 size, quint32 start) {
        WideRecord r;
        r.before = {{0, flag, size, size}};
        r.start = start;
        // The range length follows the element size: 4 x 2 cells of 4 bytes end 32 bytes after
        // start.
        r.end = start + r.columns * r.rows * size;
        return r;
    };
    OlsBytesWriter w;
    writeWideRecord(w, record(firstFlag, firstSize, 0x400));
    writeWideRecord(w, record(secondFlag, secondSize, 0x800));

    // A Bosch project's order is overridden by the scan when it adds maps.
    OLSParser::Result r;
    r.byteOrderKnown = true;
    r.littleEndian = true;
    r.manufacturer = QStringLiteral("Bosch");
    const QList<MapDefinition> maps = scan(w.bytes, r);
    QCOMPARE(maps.size(), 2);
    QCOMPARE(r.byteOrderKnown, true); // already known from the maker here
    QCOMPARE(r.littleEndian, littleEndian);
    for (const MapDefinition& m : maps) {
        QCOMPARE(m.littleEndian, littleEndian);
        QCOMPARE(m.xLittleEndian, littleEndian);
        QCOMPARE(m.yLittleEndian, littleEndian);
        if (m.zElementSize == 2)
            QCOMPARE(m.dataType, littleEndian ? 1 : 2);
        QCOMPARE(m.xDataType, littleEndian ? 1 : 2); // 16-bit X axis
        QCOMPARE(m.yDataType, 0);                    // 8-bit Y axis
    }

    // Without a maker, the scan alone makes the order known.
    OLSParser::Result plain;
    // A fresh Result with no maker and no earlier order.
    scan(w.bytes, plain);
    QCOMPARE(plain.byteOrderKnown, known);
    QCOMPARE(plain.littleEndian, littleEndian);
}

void TestOlsWideScan::duplicateStillDecidesByteOrder()
{
    WideRecord first;
    // Leading numbers 2, 2, 2 make the first record big-endian.
    first.before = {{0, 2, 2, 2}};
    WideRecord second;
    second.start = 0x800;
    second.end = 0x810;
    OlsBytesWriter w;
    writeWideRecord(w, first);
    writeWideRecord(w, second);

    OLSParser::Result r;
    // An existing map at the first record's offset and dimensions. The scan treats that record as
    // already found and adds no map for it, although the element sizes differ.
    MapDefinition existing = OLSParser::mapTemplate();
    existing.mapOffset = 0x400;
    existing.rows = 2;
    existing.columns = 4;
    existing.zElementSize = 1; // the scan's key has no element size
    existing.name = QStringLiteral("Esistente");
    r.maps.append(existing);
    const QList<MapDefinition> maps = scan(w.bytes, r);
    QCOMPARE(maps.size(), 2);
    QCOMPARE(maps[0].name, QStringLiteral("Esistente"));
    QCOMPARE(maps[0].dataType, 1); // maps found before the scan are left alone
    QCOMPARE(maps[1].mapOffset, 0x800);
    // The second record's own numbers 1, 2, 2 would mean little-endian, so big-endian here shows
    // that the duplicate still decided the order first.
    QVERIFY(!maps[1].littleEndian);
    QCOMPARE(maps[1].dataType, 2);
    QVERIFY(r.byteOrderKnown);
    QVERIFY(!r.littleEndian);
}

void TestOlsWideScan::axisWindowEndsAtNextHeader()
{
    WideRecord first;
    // The first record gets no blocks and covers 4 x 1 cells of 2 bytes.
    first.xAxis = first.yAxis = false;
    first.rows = 1;
    first.end = first.start + 8;
    WideRecord second;
    second.start = 0x800;
    second.end = 0x810;
    OlsBytesWriter w;
    writeWideRecord(w, first);
    writeWideRecord(w, second);
    const QList<MapDefinition> maps = scan(w.bytes);
    QCOMPARE(maps.size(), 2);
    // Because the window ends at the next header, the second record's blocks are not given to the
    // first.
    QCOMPARE(maps[0].xAxisOffset, -1); // the second record's blocks are its own
    QCOMPARE(maps[1].xAxisOffset, 0x100);

    // With no next header the window reaches 2048 bytes past the data range.
    OlsBytesWriter far;
    writeWideRecord(far, first);
    const QByteArray nearBlock = far.bytes;
    // The record ends 16 + 64 bytes after its range fields, so 2048 - 64 - 16 more zeros put the
    // block exactly 2048 bytes past the range, just outside the window.
    far.zeros(2048 - 64 - 16);
    writeUntypedAxis(far, "Lontano", "", 1.0, 0.0, 0x100, 2);
    far.zeros(64);
    QCOMPARE(scan(far.bytes)[0].xAxisOffset, -1);
    OlsBytesWriter close;
    // 80 bytes earlier, 1968 bytes past the range, the block falls inside the window.
    close.raw(nearBlock).zeros(2048 - 64 - 16 - 80);
    writeUntypedAxis(close, "Vicino", "", 1.0, 0.0, 0x100, 2);
    close.zeros(64);
    QCOMPARE(scan(close.bytes)[0].xAxisOffset, 0x100);
}

void TestOlsWideScan::wideScanThroughParse()
{
    WideRecord rec;
    // Leading numbers 2, 2, 2 make the parse report big-endian.
    rec.before = {{0, 2, 2, 2}};
    OlsBytesWriter body;
    writeWideRecord(body, rec);

    // A project of no known maker without "Conversion method": the wide scan.
    const OLSParser::Result plain = parseBytes(olsProject(QByteArray(), body.bytes));
    QVERIFY(plain.error.isEmpty());
    QCOMPARE(plain.maps.size(), 1);
    QVERIFY(plain.byteOrderKnown);
    QVERIFY(!plain.littleEndian);

    // A Bosch project whose readers find nothing, also with "MD1" in it.
    body.raw("MD1");
    const OLSParser::Result bosch = parseBytes(olsProject("Bosch", body.bytes));
    QVERIFY(bosch.error.isEmpty());
    QCOMPARE(bosch.maps.size(), 1);
    QCOMPARE(bosch.manufacturer, QStringLiteral("Bosch"));
    QVERIFY(!bosch.littleEndian); // the scan overrides the maker's order

    // With "Conversion method" somewhere the wide scan does not run.
    body.raw("Conversion method");
    const OLSParser::Result cm = parseBytes(olsProject("Marelli", body.bytes));
    // No maps and no error: with that marker the scan is skipped rather than failed.
    QVERIFY(cm.maps.isEmpty());
    QVERIFY(cm.error.isEmpty());
}

void TestOlsWideScan::axisRecordTable()
{
    // Richest block wins at each address, completed from the others; blocks at
    // or after the end are not read.
    for (const bool richFirst : {true, false}) {
        OlsBytesWriter w;
        TypedAxis rich;
        rich.address = 0x100;
        rich.conversion = "RATIONALFUNCTION_1";
        rich.byteOrder = -1;
        // A poorer untyped block at the same address, with a 1-byte element.
        auto writePoor = [&w] { writeUntypedAxis(w, "Nome povero", "", 2.0, 0.0, 0x100, 1); };
        auto writeRich = [&w, &rich] {
            w.zeros(4);
            writeTypedAxis(w, rich);
            w.zeros(4);
        };
        if (richFirst) {
            writeRich();
            writePoor();
        } else {
            writePoor();
            writeRich();
        }
        // A block at 0x180 before the end position, and one at 0x1C0 after it that must be left
        // out.
        writeUntypedAxis(w, "Altro", "kg", 1.0, 0.0, 0x180, 2);
        const qint64 end = w.pos();
        writeUntypedAxis(w, "Dopo", "kg", 1.0, 0.0, 0x1C0, 2);
        w.zeros(40);

        // The table is keyed by axis address and reads only the bytes before end.
        const QHash<quint32, OlsAxisRecord> table = OLSParser::buildAxisRecordTable(w.bytes, end, S);
        QCOMPARE(table.size(), 2);
        const OlsAxisRecord r = table.value(0x100);
        // The typed block sets neither a name nor a unit here, so these are the values TypedAxis
        // writes by default, and they win over the poorer block.
        QCOMPARE(r.name, QStringLiteral("Motordrehzahl"));
        QCOMPARE(r.conversion, QStringLiteral("RATIONALFUNCTION_1"));
        QCOMPARE(r.unit, QStringLiteral("Upm"));
        QCOMPARE(r.typeCode, 2);
        QCOMPARE(r.factor, 1.0); // scaling is never merged
        QCOMPARE(table.value(0x180).name, QStringLiteral("Altro"));
        QVERIFY(!table.contains(0x1C0));
    }
    // An all-zero buffer gives no records, and an empty buffer with an end beyond its size gives
    // an empty table.
    QVERIFY(OLSParser::buildAxisRecordTable(QByteArray(100, '\0'), 0, S).isEmpty());
    QVERIFY(OLSParser::buildAxisRecordTable(QByteArray(), 100, S).isEmpty());
}

void TestOlsWideScan::axisRecordTableEqualScores()
{
    // Equal scores: the first block stays and is completed from the second.
    OlsBytesWriter w;
    TypedAxis first;
    first.name = "Prima";
    // Neither block has a unit and both share an address, so neither outranks the other.
    first.unitLength = 0;
    first.address = 0x100;
    writeTypedAxis(w, first);
    w.zeros(4);
    TypedAxis second;
    second.name = "Seconda";
    second.unitLength = 0;
    second.address = 0x100;
    // Only the second block gives byte order 0. The kept first record takes it over, so
    // hasByteOrder is set and littleEndian is false.
    second.byteOrder = 0;
    writeTypedAxis(w, second);
    w.zeros(40);
    const QHash<quint32, OlsAxisRecord> table = OLSParser::buildAxisRecordTable(w.bytes, w.bytes.size(), S);
    QCOMPARE(table.size(), 1);
    const OlsAxisRecord r = table.value(0x100);
    QCOMPARE(r.name, QStringLiteral("Prima"));
    QVERIFY(r.hasByteOrder);
    QVERIFY(!r.littleEndian);
}

void TestOlsWideScan::genericAxisNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("generic");
    // Blank names, and Asse or Axis followed by X or Y in any case and with padding, count as
    // generic; a Z axis or a real name does not.
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blank") << "  " << true;
    QTest::newRow("Asse X") << "Asse X" << true;
    QTest::newRow("asse y, padded") << " asse y " << true;
    QTest::newRow("AXIS X") << "AXIS X" << true;
    QTest::newRow("Axis Y") << "Axis Y" << true;
    QTest::newRow("Axis Z") << "Axis Z" << false;
    QTest::newRow("Drehzahl") << "Drehzahl" << false;
}

void TestOlsWideScan::genericAxisNames()
{
    QFETCH(QString, name);
    QFETCH(bool, generic);
    QCOMPARE(OLSParser::isGenericAxisName(name), generic);
}

void TestOlsWideScan::completeMd1Axes_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("xAxisOffset");
    QTest::addColumn<QString>("xAxisName");
    QTest::addColumn<QString>("xUnit");
    QTest::addColumn<QString>("xDescription");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedUnit");
    QTest::addColumn<QString>("expectedDescription");
    QTest::addColumn<QString>("expectedCompu");

    // Table: 0x100 has conversion RATIONALFUNCTION_1 (readable "Giri motore"),
    // unit "Upm", name "Motordrehzahl"; 0x180 has conversion RATIONALFUNCTION_9
    // (no readable name) and name "Temperatur".
    QTest::newRow("no axis offset") << 8 << -1 << "axis x" << "" << "" << "axis x" << "" << "" << "";
    QTest::newRow("offset not in the table") << 8 << 0x120 << "axis x" << "" << "" << "axis x" << "" << "" << "";
    // A single column gets no X completion, even with a matching offset.
    QTest::newRow("single column") << 1 << 0x100 << "axis x" << "" << "" << "axis x" << "" << "" << "";
    // A generic name is replaced by the conversion's readable name, and the unit and description
    // come from the table.
    QTest::newRow("generic name, known conversion")
        << 8 << 0x100 << "axis x" << "" << "" << "Giri motore" << "Upm" << "Motordrehzahl" << "RATIONALFUNCTION_1";
    // With no readable name, the table's name serves as both name and description.
    QTest::newRow("empty name, unknown conversion")
        << 8 << 0x180 << "" << "" << "" << "Temperatur" << "" << "Temperatur" << "RATIONALFUNCTION_9";
    // Texts that are not generic stay, but the conversion method is still filled in.
    QTest::newRow("own texts stay") << 8 << 0x100 << "Drehzahl" << "1/min" << "Eigene" << "Drehzahl" << "1/min"
                                    << "Eigene" << "RATIONALFUNCTION_1";
    // A generic name with a description of its own takes that description as its name.
    QTest::newRow("generic name, own description")
        << 8 << 0x180 << "Asse X" << "" << "Eigene" << "Eigene" << "" << "Eigene" << "RATIONALFUNCTION_9";
}

void TestOlsWideScan::completeMd1Axes()
{
    QFETCH(int, columns);
    QFETCH(int, xAxisOffset);
    QFETCH(QString, xAxisName);
    QFETCH(QString, xUnit);
    QFETCH(QString, xDescription);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedUnit);
    QFETCH(QString, expectedDescription);
    QFETCH(QString, expectedCompu);

    OlsBytesWriter w;
    // Conversion entry: RATIONALFUNCTION_1 gets the readable name Giri motore.
    w.text("Giri motore").zeros(4).u32(10).u32(0).text("RATIONALFUNCTION_1").zeros(16);
    TypedAxis a;
    a.address = 0x100;
    a.conversion = "RATIONALFUNCTION_1";
    writeTypedAxis(w, a);
    w.zeros(8);
    TypedAxis b;
    b.name = "Temperatur";
    b.unitLength = -1;
    b.address = 0x180;
    b.conversion = "RATIONALFUNCTION_9";
    writeTypedAxis(w, b);
    w.zeros(40);
    // The axis blocks end here; S bytes of firmware follow.
    const qint64 firmwareStart = w.pos();
    w.raw(firmwareBytes(S));
    // Completion reads these names, so they must be collected first.
    OLSParser::collectConversionNames(w.bytes);

    OLSParser::Result r;
    MapDefinition m = OLSParser::mapTemplate();
    m.columns = columns;
    m.rows = 8;
    m.xAxisOffset = xAxisOffset;
    m.xAxisName = xAxisName;
    m.xUnit = xUnit;
    m.xAxisDescription = xDescription;
    // The factor must stay 3: completion fills in texts and the conversion, never the scaling.
    m.xFactor = 3.0;
    m.yAxisOffset = 0x100; // Y completed by the same table
    m.yAxisName = QStringLiteral("Asse Y");
    r.maps.append(m);
    // Completes the axes of every map in r from the axis table read from the bytes before
    // firmwareStart.
    OLSParser::completeMd1Axes(w.bytes, firmwareStart, S, r);
    const MapDefinition& c = r.maps[0];
    QCOMPARE(c.xAxisName, expectedName);
    QCOMPARE(c.xUnit, expectedUnit);
    QCOMPARE(c.xAxisDescription, expectedDescription);
    QCOMPARE(c.xCompuMethod, expectedCompu);
    QCOMPARE(c.xAxisOffset, xAxisOffset);
    QCOMPARE(c.xFactor, 3.0);
    QCOMPARE(c.yAxisName, QStringLiteral("Giri motore"));
    QCOMPARE(c.yUnit, QStringLiteral("Upm"));

    // The blocks must lie before the firmware.
    OLSParser::Result early;
    early.maps.append(m);
    // With the firmware said to start at byte 8, the blocks lie after it, so the map must come
    // back unchanged, compared through its JSON form.
    OLSParser::completeMd1Axes(w.bytes, 8, S, early);
    QCOMPARE(early.maps[0].toJson(), m.toJson());
}

void TestOlsWideScan::md1CompletionThroughParse()
{
    // An extended record whose X block has a generic name; the project also
    // holds a richer block for the same address.
    auto body = [](const QByteArray& family) {
        OlsBytesWriter w;
        // Conversion entry: RATIONALFUNCTION_5 gets the readable name Giri motore.
        w.text("Giri motore").zeros(4).u32(10).u32(0).text("RATIONALFUNCTION_5").zeros(16);
        TypedAxis rich;
        // A typed block at 0x300 with a generic name but with a conversion and a unit.
        rich.name = "Axis X";
        rich.address = 0x300;
        rich.conversion = "RATIONALFUNCTION_5";
        writeTypedAxis(w, rich);
        // Name text, then the map name and conversion of an extended record.
        w.zeros(64).text("Coppia massima").zeros(4).u32(10).u32(0).text("KFMDMAX");
        TailData t;
        t.columns = 8;
        t.rows = 1;
        t.unit = "Nm";
        t.start = 0x100;
        t.end = 0x110;
        // The record's tail: 8 x 1 cells, unit Nm, range 0x100..0x110.
        writeLongTail(w, t, 2);
        // The record's own X block at 0x300: generic name, no unit.
        writeUntypedAxis(w, "Axis X", "", 1.0, 0.0, 0x300, 2);
        // The family text comes last; only the MD1 family gets its X axis completed from the
        // richer block.
        w.zeros(64).raw(family).zeros(16);
        return w.bytes;
    };
    const OLSParser::Result md1 = parseBytes(olsProject("Bosch", body("MD1CS001")));
    QCOMPARE(md1.maps.size(), 1);
    QCOMPARE(md1.maps[0].xAxisOffset, 0x300);
    QCOMPARE(md1.maps[0].xAxisName, QStringLiteral("Giri motore"));
    QCOMPARE(md1.maps[0].xUnit, QStringLiteral("Upm"));
    QCOMPARE(md1.maps[0].xCompuMethod, QStringLiteral("RATIONALFUNCTION_5"));

    // Another family keeps the record's own generic texts, with no unit and no conversion.
    const OLSParser::Result other = parseBytes(olsProject("Bosch", body("EDC17C46")));
    QCOMPARE(other.maps.size(), 1);
    QCOMPARE(other.maps[0].xAxisName, QStringLiteral("Axis X"));
    QVERIFY(other.maps[0].xUnit.isEmpty());
    QVERIFY(other.maps[0].xCompuMethod.isEmpty());
}

// Creates a QCoreApplication without a GUI and runs every slot of the test class.
QTEST_GUILESS_MAIN(TestOlsWideScan)
#include "tst_olswidescan.moc"
