// The record readers of Bosch WinOLS projects: the anchor pass, the extended,
// generic, DFC and DINH records, and the axis blocks that give maps their axes.
#include "importers/OLSParser.h"
#include "importers/OlsAxisRecord.h"
#include "importers/OlsRecordReaders.h"

#include "OlsFixture.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <utility>

// Builds small WinOLS project byte images with the fixture's OlsBytesWriter and checks what each
// OLSParser record reader makes of them: the anchor pass, the Bosch extended, generic, DFC and
// DINH readers, the axis-block readers, recordScore and mergeAxisRecords. Writer helpers lay out
// one record of each kind, and recordOf picks the right one for a Reader value. runReader always
// calls collectConversionNames on the same bytes before the chosen reader and appends into a
// caller-owned Result. read wraps that with a fresh Result, while identityKeys reuses one Result
// across readers to show later readers skipping maps already found. The metatype declaration lets
// TypedAxis serve as a data-driven test column.
Q_DECLARE_METATYPE(TypedAxis)

namespace {

// Firmware size handed to every reader and axis-block call. Data ranges ending past it and axis
// addresses at or above it are refused, as the dataChecks and typedAxisBlock rows show.
constexpr quint32 S = 0x2000;
// The explicit length of 16 is needed because the literal holds zero bytes, and the QByteArray
// constructor without a length would stop at the first of them.
const QByteArray anchorBytes("\x02\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00\x0A\x00\x00\x00", 16);

// The enum value is the int stored in data columns and, in dataChecks, the number that prefixes
// each row name.
enum Reader { Anchor, Extended, Generic, Dfc, Dinh };

// Appends to r rather than replacing it, so calling this several times with one Result lets later
// readers see the maps earlier readers already added.
void runReader(int reader, const QByteArray& bytes, OLSParser::Result& r)
{
    // Must run before the reader: the generic reader names a typed axis after the readable text
    // stored before its conversion identifier, and genericRecordTypedAxes only passes if those
    // names were collected first.
    OLSParser::collectConversionNames(bytes);
    switch (reader) {
    case Anchor: OLSParser::readAnchorRecords(bytes, S, r); break;
    case Extended: OLSParser::readBoschExtendedRecords(bytes, S, r); break;
    case Generic: OLSParser::readGenericRecords(bytes, S, r); break;
    case Dfc: OLSParser::readDfcRecords(bytes, S, r); break;
    case Dinh: OLSParser::readDinhRecords(bytes, S, r); break;
    }
}

// A fresh Result per call, so maps from other readers never suppress a record here; only the map
// list is returned.
QList<MapDefinition> read(int reader, const QByteArray& bytes)
{
    OLSParser::Result r;
    runReader(reader, bytes, r);
    return r.maps;
}

// Anchor record: a label, the 16-byte anchor, a skipped u32, the name and the tail.
void writeAnchorRecord(OlsBytesWriter& w, const QByteArray& name, const TailData& t, bool longForm = false,
                       qint32 unitLength = -1)
{
    // The label is reported as the map's name by the anchor pass, as anchorRecordWithAxes checks.
    w.zeros(8).text("Z\xFCndwinkel Grundkennfeld").zeros(4); // Latin-1, as WinOLS stores it
    // The zero u32 is the skipped field; the name after it becomes the map's compuMethod, not its
    // name.
    w.raw(anchorBytes).u32(0).text(name);
    // The long form takes an explicit unit length; -1 gives a map without unit, as
    // anchorRecordLongForm checks.
    if (longForm)
        writeLongTail(w, t, unitLength);
    else
        writeShortTail(w, t);
}

// Extended record: label, u32 10, skipped u32, name, zero byte, long tail.
void writeExtendedRecord(OlsBytesWriter& w, const QByteArray& name, const TailData& t, bool label = true)
{
    // Without the label the extended reader falls back to the record name and a fixed description,
    // as the second map in extendedRecord shows.
    w.zeros(8);
    if (label)
        w.text("Coppia massima");
    // The u32 10 is the marker the reader looks for; the u32 0 after it is skipped.
    w.zeros(4).u32(10).u32(0).text(name);
    // An empty unit is written with length -1 rather than 0.
    writeLongTail(w, t, t.unit.isEmpty() ? -1 : qint32(t.unit.size()));
}

// Generic record: label, u32 10, skipped u32, name, then its own layout from the name's end.
void writeGenericRecord(OlsBytesWriter& w, const QByteArray& name, const TailData& t,
                        const QByteArray& comment = "Pressione nominale", quint32 flags = 3,
                        qint32 commentLength = -1)
{
    // The generic layout is counted from the name's end, so the position after the name is taken
    // as the base for the fixed offsets below.
    w.zeros(8).text("Pressione rail").zeros(4).u32(10).u32(0).text(name, false);
    const qint64 t0 = w.pos();
    // Columns sit 117 bytes past the name's end, rows right after them at 121, and the flags u32
    // at 133; padTo fills the gaps.
    w.padTo(t0 + 117).u32(t.columns).u32(t.rows).padTo(t0 + 133).u32(flags);
    // A non-negative commentLength overrides the real size, so a row can claim more comment bytes
    // than the file holds.
    w.u32(commentLength >= 0 ? quint32(commentLength) : quint32(comment.size())).raw(comment);
    // As in the extended record, an empty unit is stored with length -1.
    w.i32(t.unit.isEmpty() ? -1 : qint32(t.unit.size())).raw(t.unit);
    // Scaling comes as two doubles, then the data range's start and end addresses.
    w.f64(t.factor).f64(t.offset).u32(t.start).u32(t.end);
}

// The DFC text is written before the record, separated from its u32 10 marker by gap zero bytes,
// so dfcRecords can move it nearer or farther.
void writeDfcRecord(OlsBytesWriter& w, const QByteArray& dfc, const QByteArray& name, const TailData& t,
                    int gap = 8)
{
    w.zeros(8).raw(dfc).zeros(gap).u32(10).u32(0).text(name);
    writeShortTail(w, t);
}

// The marker is a parameter so dinhRecords can show that a value other than 10 stops the reader.
void writeDinhRecord(OlsBytesWriter& w, const QByteArray& name, const TailData& t, quint32 marker = 10)
{
    w.zeros(8).u32(marker).u32(0).text(name);
    writeShortTail(w, t);
}

// Builds a tail whose data range fits the cells exactly; for example tail(16, 12, 2) with the
// default start gives end 0x100 + 16 * 12 * 2 = 0x280.
TailData tail(quint32 columns, quint32 rows, int elementSize, quint32 start = 0x100)
{
    TailData t;
    t.columns = columns;
    t.rows = rows;
    t.start = start;
    t.end = start + columns * rows * quint32(elementSize);
    // Unit Nm, factor 0.5 and offset -10 are the defaults that dataChecks expects back unchanged.
    t.unit = "Nm";
    t.factor = 0.5;
    t.offset = -10.0;
    return t;
}

// One record of the reader's kind with the given tail.
QByteArray recordOf(int reader, const TailData& t)
{
    OlsBytesWriter w;
    switch (reader) {
    case Anchor: writeAnchorRecord(w, "KFZW", t); break;
    case Extended: writeExtendedRecord(w, "KFMDMAX", t); break;
    case Generic: writeGenericRecord(w, "KFPRAIL", t); break;
    case Dfc: writeDfcRecord(w, "DFC_Misfire", "Misfire record", t); break;
    case Dinh: writeDinhRecord(w, "DINH_FId.Inhibit", t); break;
    }
    // Trailing zero bytes keep the record from ending flush with the file, leaving room for what
    // the readers look at after the tail.
    w.zeros(64);
    return w.bytes;
}

} // namespace

// Qt Test class; each private slot is one test, and each slot ending in _data supplies the rows
// for the slot of the same name without that suffix.
class TestOlsRecordReaders : public QObject
{
    Q_OBJECT

private slots:
    void anchorRecordWithAxes();
    void anchorRecordLongForm();
    void anchorRecordsKeepDuplicates();
    void anchorPassTakesAxesInsideTheData();
    void countLimits_data();
    void countLimits();
    void dataChecks_data();
    void dataChecks();
    void scalingChecks_data();
    void scalingChecks();
    void extendedRecord();
    void extendedRecordSkipsOverlappingAxes();
    void extendedWindowEndsAtNextRecord();
    void genericRecordTypedAxes();
    void genericRecordFallsBackToUntypedAxes();
    void genericRecordFields_data();
    void genericRecordFields();
    void identityKeys();
    void dfcRecords_data();
    void dfcRecords();
    void dinhRecords_data();
    void dinhRecords();
    void typedAxisBlock_data();
    void typedAxisBlock();
    void typedNumbersAfterAZeroByte();
    void untypedAxisBlock();
    void axisBlockWindow();
    void axisBlockOutside();
    void recordScore_data();
    void recordScore();
    void mergeAxisRecords();
};

// An anchor record followed by two untyped axis blocks: the first block becomes the X axis, the
// second the Y axis.
void TestOlsRecordReaders::anchorRecordWithAxes()
{
    OlsBytesWriter w;
    TailData t = tail(16, 12, 2);
    t.unit = "Grad";
    t.factor = 0.75;
    t.offset = -48.0;
    writeAnchorRecord(w, "KFZW", t);
    // X axis block: factor 40, offset 0, data at 0x300 with 2-byte elements.
    writeUntypedAxis(w, "Drehzahl", "1/min", 40.0, 0.0, 0x300, 2);
    // Y axis block with 1-byte elements, which the map reports as data type 0.
    writeUntypedAxis(w, "Last", "%", 0.5, 1.0, 0x340, 1);
    w.zeros(32);

    // The map's own element size 2 follows from (0x280 - 0x100) / (16 * 12) = 2 bytes per cell.
    const QList<MapDefinition> maps = read(Anchor, w.bytes);
    QCOMPARE(maps.size(), 1);
    const MapDefinition& m = maps.first();
    QCOMPARE(m.importSource, 2);
    QCOMPARE(m.name, QStringLiteral("Zündwinkel Grundkennfeld"));
    QCOMPARE(m.compuMethod, QStringLiteral("KFZW"));
    QVERIFY(m.description.isEmpty());
    QCOMPARE(m.characteristicType, QStringLiteral("MAP"));
    QCOMPARE(m.columns, 16);
    QCOMPARE(m.rows, 12);
    QCOMPARE(m.mapOffset, 0x100);
    QCOMPARE(m.zElementSize, 2);
    // Data type follows element size: 1 gives 0, 2 gives 1 and 4 gives 3, the same rule dataChecks
    // uses.
    QCOMPARE(m.dataType, 1);
    QVERIFY(m.littleEndian && m.xLittleEndian && m.yLittleEndian);
    QCOMPARE(m.unit, QStringLiteral("Grad"));
    QCOMPARE(m.factor, 0.75);
    QCOMPARE(m.offset, -48.0);

    QCOMPARE(m.xAxisSource, 1);
    QCOMPARE(m.xAxisOffset, 0x300);
    QCOMPARE(m.xAxisName, QStringLiteral("Drehzahl"));
    // An untyped block has no separate description, so the axis name is reused for it.
    QCOMPARE(m.xAxisDescription, QStringLiteral("Drehzahl"));
    QVERIFY(m.xCompuMethod.isEmpty());
    QCOMPARE(m.xUnit, QStringLiteral("1/min"));
    QCOMPARE(m.xFactor, 40.0);
    QCOMPARE(m.xElementSize, 2);
    QCOMPARE(m.xDataType, 1);

    QCOMPARE(m.yAxisOffset, 0x340);
    QCOMPARE(m.yAxisName, QStringLiteral("Last"));
    QCOMPARE(m.yUnit, QStringLiteral("%"));
    QCOMPARE(m.yFactor, 0.5);
    QCOMPARE(m.yOffsetFactor, 1.0);
    QCOMPARE(m.yElementSize, 1);
    QCOMPARE(m.yDataType, 0);
    // No header and no axis values are read here; only the axis offsets and scaling are recorded.
    QCOMPARE(m.headerOffset, -1);
    QVERIFY(m.xAxis.isEmpty() && m.yAxis.isEmpty());
}

void TestOlsRecordReaders::anchorRecordLongForm()
{
    // The short form's X count is 0: the long form gives a curve without unit.
    OlsBytesWriter w;
    // Eight columns and one row make a curve.
    TailData t = tail(8, 1, 2);
    t.factor = 0.25;
    writeAnchorRecord(w, "KLAF", t, true, -1);
    w.zeros(64);
    const QList<MapDefinition> maps = read(Anchor, w.bytes);
    QCOMPARE(maps.size(), 1);
    QCOMPARE(maps[0].characteristicType, QStringLiteral("CURVE"));
    QCOMPARE(maps[0].columns, 8);
    QCOMPARE(maps[0].rows, 1);
    QVERIFY(maps[0].unit.isEmpty());
    QCOMPARE(maps[0].factor, 0.25);
    QCOMPARE(maps[0].offset, -10.0);
    // Nothing follows the record but zeros, so no axis offset is set.
    QCOMPARE(maps[0].xAxisOffset, -1);

    // A long-form unit of 2 bytes.
    OlsBytesWriter u;
    t.unit = "Nm";
    // A unit length of 2 matching the two bytes of Nm gives the unit back, with the factor
    // unchanged.
    writeAnchorRecord(u, "KLAF", t, true, 2);
    u.zeros(64);
    const QList<MapDefinition> withUnit = read(Anchor, u.bytes);
    QCOMPARE(withUnit.size(), 1);
    QCOMPARE(withUnit[0].unit, QStringLiteral("Nm"));
    QCOMPARE(withUnit[0].factor, 0.25);
}

void TestOlsRecordReaders::anchorRecordsKeepDuplicates()
{
    OlsBytesWriter w;
    // Both records have the same start 0x100 and the same 4 by 4 by 2 shape, yet the anchor pass
    // keeps both, unlike the generic reader in identityKeys.
    writeAnchorRecord(w, "KFZW", tail(4, 4, 2));
    writeAnchorRecord(w, "KFZW2", tail(4, 4, 2));
    w.zeros(64);
    const QList<MapDefinition> maps = read(Anchor, w.bytes);
    QCOMPARE(maps.size(), 2);
    QCOMPARE(maps[0].compuMethod, QStringLiteral("KFZW"));
    QCOMPARE(maps[1].compuMethod, QStringLiteral("KFZW2"));
}

void TestOlsRecordReaders::anchorPassTakesAxesInsideTheData()
{
    OlsBytesWriter w;
    writeAnchorRecord(w, "KFZW", tail(4, 1, 2, 0x100));
    // The axis address 0x102 lies inside the map's data 0x100 to 0x108, and the anchor pass still
    // takes it.
    writeUntypedAxis(w, "Inside", "", 1.0, 0.0, 0x102, 2);
    w.zeros(64);
    const QList<MapDefinition> maps = read(Anchor, w.bytes);
    QCOMPARE(maps.size(), 1);
    QCOMPARE(maps[0].xAxisOffset, 0x102);
}

// The anchor, extended and generic readers accept up to 4096 cells along one dimension, while DFC
// and DINH stop at 512.
void TestOlsRecordReaders::countLimits_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("anchor 513") << int(Anchor) << 513u << true;
    QTest::newRow("anchor 4096") << int(Anchor) << 4096u << true;
    QTest::newRow("anchor 4097") << int(Anchor) << 4097u << false;
    QTest::newRow("extended 513") << int(Extended) << 513u << true;
    QTest::newRow("extended 4096") << int(Extended) << 4096u << true;
    QTest::newRow("extended 4097") << int(Extended) << 4097u << false;
    QTest::newRow("generic 513") << int(Generic) << 513u << true;
    QTest::newRow("generic 4096") << int(Generic) << 4096u << true;
    QTest::newRow("generic 4097") << int(Generic) << 4097u << false;
    QTest::newRow("DFC 512") << int(Dfc) << 512u << true;
    QTest::newRow("DFC 513") << int(Dfc) << 513u << false;
    QTest::newRow("DINH 512") << int(Dinh) << 512u << true;
    QTest::newRow("DINH 513") << int(Dinh) << 513u << false;
}

void TestOlsRecordReaders::countLimits()
{
    QFETCH(int, reader);
    QFETCH(quint32, count);
    QFETCH(bool, accepted);
    for (const bool asColumns : {true, false}) {
        // Start 0 and 1-byte cells make the end equal the count, so 4097 ends at 0x1001, inside S
        // = 0x2000; a refusal there comes from the count, not the range.
        const TailData t = asColumns ? tail(count, 1, 1, 0) : tail(1, count, 1, 0);
        const QList<MapDefinition> maps = read(reader, recordOf(reader, t));
        QCOMPARE(maps.size(), accepted ? 1 : 0);
        if (accepted) {
            // With one dimension of 1 the record is a curve whichever dimension holds the count.
            QCOMPARE(maps[0].characteristicType, QStringLiteral("CURVE"));
            QCOMPARE(asColumns ? maps[0].columns : maps[0].rows, int(count));
        }
    }
}

// Each reader derives the element size as (end - start) / cells; for example, 4 by 2 cells over
// 0x10 to 0x30 give 32 / 8 = 4 bytes.
void TestOlsRecordReaders::dataChecks_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<quint32>("columns");
    QTest::addColumn<quint32>("rows");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("end");
    // Only sizes 1, 2 and 4 are accepted: 12 bytes over 4 cells gives 3 and is refused, and 9
    // bytes over 4 cells is not a whole size.
    QTest::addColumn<int>("elementSize"); // 0: refused
    QTest::addColumn<QString>("type");

    for (const int reader : {int(Anchor), int(Extended), int(Generic), int(Dfc), int(Dinh)}) {
        // Without the reader prefix the row names would repeat for each of the five readers.
        const QByteArray tag = QByteArray::number(reader) + " ";
        QTest::newRow(tag + "value of 1 byte") << reader << 1u << 1u << 0x10u << 0x11u << 1 << "VALUE";
        QTest::newRow(tag + "map of longs") << reader << 4u << 2u << 0x10u << 0x30u << 4 << "MAP";
        QTest::newRow(tag + "curve of words") << reader << 1u << 6u << 0x10u << 0x1Cu << 2 << "CURVE";
        QTest::newRow(tag + "3 bytes per cell") << reader << 4u << 1u << 0x10u << 0x1Cu << 0 << "";
        QTest::newRow(tag + "not a multiple") << reader << 4u << 1u << 0x10u << 0x19u << 0 << "";
        QTest::newRow(tag + "empty range") << reader << 1u << 1u << 0x10u << 0x10u << 0 << "";
        // An end of S + 1 runs one byte past the firmware and is refused.
        QTest::newRow(tag + "end beyond the firmware") << reader << 1u << 1u << S - 1 << S + 1 << 0 << "";
        // An end equal to S is allowed: 2 bytes for one cell give a 2-byte value.
        QTest::newRow(tag + "ends at the firmware's end") << reader << 1u << 1u << S - 2 << S << 2 << "VALUE";
        QTest::newRow(tag + "start after end") << reader << 1u << 1u << 0x12u << 0x10u << 0 << "";
        // A range of 0xFFFFFFFF bytes for one cell is refused.
        QTest::newRow(tag + "huge range") << reader << 1u << 1u << 0u << 0xFFFFFFFFu << 0 << "";
    }
}

void TestOlsRecordReaders::dataChecks()
{
    QFETCH(int, reader);
    QFETCH(quint32, columns);
    QFETCH(quint32, rows);
    QFETCH(quint32, start);
    QFETCH(quint32, end);
    QFETCH(int, elementSize);
    QFETCH(QString, type);

    TailData t = tail(columns, rows, 1, start);
    // The end is overwritten so the row's own range is tested rather than the one tail() derives.
    t.end = end;
    const QList<MapDefinition> maps = read(reader, recordOf(reader, t));
    QCOMPARE(maps.size(), elementSize ? 1 : 0);
    if (elementSize) {
        const MapDefinition& m = maps[0];
        QCOMPARE(m.mapOffset, int(start));
        QCOMPARE(m.zElementSize, elementSize);
        QCOMPARE(m.dataType, elementSize == 1 ? 0 : elementSize == 2 ? 1 : 3);
        QCOMPARE(m.characteristicType, type);
        QCOMPARE(m.unit, QStringLiteral("Nm"));
        QCOMPARE(m.factor, 0.5);
        QCOMPARE(m.offset, -10.0);
        QVERIFY(m.littleEndian);
    }
}

// For the extended and generic readers the rows mark the bounds: a factor of exactly 0 or of 1e-12
// passes, 5e-13 fails; -1e9 passes, 2e9 fails; an offset of 1e12 passes, -2e12 fails; NaN and
// infinities fail.
void TestOlsRecordReaders::scalingChecks_data()
{
    QTest::addColumn<int>("reader");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("accepted");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const int reader : {int(Extended), int(Generic)}) {
        const QByteArray tag = reader == Extended ? "extended " : "generic ";
        QTest::newRow(tag + "factor 0") << reader << 0.0 << 0.0 << true;
        QTest::newRow(tag + "factor 1e-12") << reader << 1e-12 << 0.0 << true;
        QTest::newRow(tag + "factor 5e-13") << reader << 5e-13 << 0.0 << false;
        QTest::newRow(tag + "factor -1e9") << reader << -1e9 << 0.0 << true;
        QTest::newRow(tag + "factor 2e9") << reader << 2e9 << 0.0 << false;
        QTest::newRow(tag + "offset 1e12") << reader << 1.0 << 1e12 << true;
        QTest::newRow(tag + "offset -2e12") << reader << 1.0 << -2e12 << false;
        QTest::newRow(tag + "factor NaN") << reader << nan << 0.0 << false;
        QTest::newRow(tag + "offset infinite") << reader << 1.0 << -inf << false;
    }
    // The anchor pass and the DFC and DINH readers take the scaling as it is.
    QTest::newRow("anchor factor 2e9") << int(Anchor) << 2e9 << 0.0 << true;
    QTest::newRow("DFC factor NaN") << int(Dfc) << nan << 0.0 << true;
    QTest::newRow("DINH offset -2e12") << int(Dinh) << 1.0 << -2e12 << true;
}

void TestOlsRecordReaders::scalingChecks()
{
    QFETCH(int, reader);
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(bool, accepted);
    // A two-cell curve of 2-byte words, so only the scaling differs between rows.
    TailData t = tail(2, 1, 2);
    t.factor = factor;
    t.offset = offset;
    const QList<MapDefinition> maps = read(reader, recordOf(reader, t));
    QCOMPARE(maps.size(), accepted ? 1 : 0);
}

void TestOlsRecordReaders::extendedRecord()
{
    OlsBytesWriter w;
    writeExtendedRecord(w, "KFMDMAX", tail(8, 1, 2));
    w.zeros(400); // the first record's texts are too far to name the second
    // Written without its label, after 400 zero bytes.
    writeExtendedRecord(w, "KFMDMIN", tail(8, 1, 2, 0x200), false);
    w.zeros(32);
    const QList<MapDefinition> maps = read(Extended, w.bytes);
    QCOMPARE(maps.size(), 2);
    QCOMPARE(maps[0].name, QStringLiteral("Coppia massima"));
    QCOMPARE(maps[0].description, QStringLiteral("Coppia massima"));
    QCOMPARE(maps[0].compuMethod, QStringLiteral("KFMDMAX"));
    // When no axis block is found, both axis element sizes stay 1.
    QCOMPARE(maps[0].xElementSize, 1); // no axis found
    QCOMPARE(maps[0].yElementSize, 1);
    QCOMPARE(maps[0].xAxisOffset, -1);
    // Without a label: the record name and the generic description.
    QCOMPARE(maps[1].name, QStringLiteral("KFMDMIN"));
    QCOMPARE(maps[1].description, QStringLiteral("Bosch extended object"));

    // A unit with a control byte refuses the record.
    OlsBytesWriter bad;
    TailData t = tail(8, 1, 2);
    // The byte 0x01 inside the unit is enough for the extended reader to drop the whole record.
    t.unit = "N\x01m";
    writeExtendedRecord(bad, "KFMDMAX", t);
    bad.zeros(32);
    QVERIFY(read(Extended, bad.bytes).isEmpty());
}

void TestOlsRecordReaders::extendedRecordSkipsOverlappingAxes()
{
    OlsBytesWriter w;
    writeExtendedRecord(w, "KFMDMAX", tail(4, 3, 2, 0x100)); // data 0x100 .. 0x118
    writeUntypedAxis(w, "Inside", "", 1.0, 0.0, 0x110, 2);
    writeUntypedAxis(w, "Touching", "", 1.0, 0.0, 0xF8, 2); // 0xF8 + 4 * 2 = 0x100: no overlap
    writeUntypedAxis(w, "Overlapping", "", 1.0, 0.0, 0xFC, 2); // 3 rows: 0xFC .. 0x102
    writeUntypedAxis(w, "After", "", 1.0, 0.0, 0x118, 2);
    w.zeros(32);
    // The X search needs 4 elements: Inside (0x110 to 0x118) overlaps the data and is skipped,
    // Touching ends at 0x100 and is taken. The Y search needs 3 elements and continues after it:
    // Overlapping (0xFC to 0x102) is skipped, After is taken.
    const QList<MapDefinition> maps = read(Extended, w.bytes);
    QCOMPARE(maps.size(), 1);
    QCOMPARE(maps[0].xAxisOffset, 0xF8);
    QCOMPARE(maps[0].xAxisName, QStringLiteral("Touching"));
    QCOMPARE(maps[0].xElementSize, 2);
    QCOMPARE(maps[0].yAxisOffset, 0x118);
    QCOMPARE(maps[0].yAxisName, QStringLiteral("After"));
}

void TestOlsRecordReaders::extendedWindowEndsAtNextRecord()
{
    OlsBytesWriter w;
    writeExtendedRecord(w, "KFMDMAX", tail(4, 1, 2, 0x100));
    // The second record follows only 16 zero bytes later, and the axis block comes after it.
    w.zeros(16);
    writeExtendedRecord(w, "KFMDMIN", tail(1, 1, 2, 0x200));
    writeUntypedAxis(w, "Later", "", 1.0, 0.0, 0x300, 2);
    w.zeros(32);
    const QList<MapDefinition> maps = read(Extended, w.bytes);
    QCOMPARE(maps.size(), 2);
    // The first record's search window ends at the next record, so the axis after it is not found
    // for the first map.
    QCOMPARE(maps[0].xAxisOffset, -1);
}

void TestOlsRecordReaders::genericRecordTypedAxes()
{
    OlsBytesWriter w;
    // The conversion's readable name, stored as WinOLS does before the identifier.
    w.text("Giri motore").zeros(4).u32(10).u32(0).text("RATIONALFUNCTION_2").zeros(16);
    writeGenericRecord(w, "KFPRAIL", tail(6, 5, 2, 0x100));
    TypedAxis y; // typed 1 first: the two searches both start after the record
    y.name = "Carico";
    y.type = 1;
    y.address = 0x740;
    // A unit length of -3 makes the block's unit read as %, the same as the matching
    // typedAxisBlock row.
    y.unitLength = -3;
    writeTypedAxis(w, y);
    TypedAxis x;
    x.type = 3;
    x.address = 0x700;
    x.elementSize = 1;
    x.conversion = "RATIONALFUNCTION_2";
    // Byte order 0 is read as big-endian by readAxisBlock, as typedNumbersAfterAZeroByte shows.
    x.byteOrder = 0;
    writeTypedAxis(w, x);
    w.zeros(64);

    // The typed 3 block gives X and the typed 1 block gives Y, although the Y block comes first in
    // the file.
    const QList<MapDefinition> maps = read(Generic, w.bytes);
    QCOMPARE(maps.size(), 1);
    const MapDefinition& m = maps[0];
    QCOMPARE(m.name, QStringLiteral("Pressione rail"));
    QCOMPARE(m.description, QStringLiteral("Pressione nominale"));
    QCOMPARE(m.compuMethod, QStringLiteral("KFPRAIL"));
    QCOMPARE(m.xAxisOffset, 0x700);
    // X takes its name from the readable text collected for RATIONALFUNCTION_2, while its
    // description keeps the block's own name.
    QCOMPARE(m.xAxisName, QStringLiteral("Giri motore"));
    QCOMPARE(m.xAxisDescription, QStringLiteral("Motordrehzahl"));
    QCOMPARE(m.xCompuMethod, QStringLiteral("RATIONALFUNCTION_2"));
    QCOMPARE(m.xUnit, QStringLiteral("Upm"));
    QCOMPARE(m.xElementSize, 1);
    QCOMPARE(m.xDataType, 0);
    QVERIFY(m.xLittleEndian); // the block's own byte-order byte is not applied
    QCOMPARE(m.yAxisOffset, 0x740);
    QCOMPARE(m.yAxisName, QStringLiteral("Carico"));
    QCOMPARE(m.yUnit, QStringLiteral("%"));
    QCOMPARE(m.yElementSize, 2);
    QCOMPARE(m.yDataType, 1);
}

void TestOlsRecordReaders::genericRecordFallsBackToUntypedAxes()
{
    // No block of type 1: the untyped search takes the blocks in file order.
    OlsBytesWriter w;
    writeGenericRecord(w, "KFPRAIL", tail(6, 5, 2, 0x100));
    TypedAxis x;
    x.type = 3;
    x.address = 0x700;
    // The type 3 block comes first, so the untyped search takes it as X and the type 2 block after
    // it as Y.
    writeTypedAxis(w, x);
    TypedAxis y;
    y.name = "Carico";
    y.type = 2;
    y.address = 0x740;
    writeTypedAxis(w, y);
    w.zeros(64);
    const QList<MapDefinition> maps = read(Generic, w.bytes);
    QCOMPARE(maps.size(), 1);
    QCOMPARE(maps[0].xAxisOffset, 0x700);
    QCOMPARE(maps[0].yAxisOffset, 0x740);
    QCOMPARE(maps[0].yAxisName, QStringLiteral("Carico"));

    // A curve never takes the typed road.
    OlsBytesWriter c;
    // Six columns and one row: a curve.
    writeGenericRecord(c, "KLPRAIL", tail(6, 1, 2, 0x100));
    writeTypedAxis(c, y);
    c.zeros(64);
    const QList<MapDefinition> curve = read(Generic, c.bytes);
    QCOMPARE(curve.size(), 1);
    // The curve's only axis is the first block after the record, whatever its type.
    QCOMPARE(curve[0].xAxisOffset, 0x740);
    QCOMPARE(curve[0].yAxisOffset, -1);
}

// Comments of 1 to 256 bytes pass, empty and 257-byte ones fail; flags up to 32 pass; a Latin-1
// letter passes but a C1 control byte does not.
void TestOlsRecordReaders::genericRecordFields_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<qint32>("commentLength");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QByteArray("Pressione nominale") << 3u << -1 << true;
    QTest::newRow("Latin-1 comment") << QByteArray("Pression\xE9") << 3u << -1 << true;
    QTest::newRow("flags 32") << QByteArray("c") << 32u << -1 << true;
    QTest::newRow("flags 33") << QByteArray("c") << 33u << -1 << false;
    QTest::newRow("no comment") << QByteArray() << 3u << -1 << false;
    QTest::newRow("comment of 257") << QByteArray(257, 'c') << 3u << -1 << false;
    QTest::newRow("comment of 256") << QByteArray(256, 'c') << 3u << -1 << true;
    // The literal is split so that b is not taken into the hex escape, which would otherwise run
    // on as one escape.
    QTest::newRow("control byte") << QByteArray("a\x90" "b") << 3u << -1 << false;
    // The declared 200 bytes exceed the 33 that follow the length field (3 comment, 4 unit length,
    // 2 unit, 16 scaling, 8 range).
    QTest::newRow("comment length beyond the file") << QByteArray("abc") << 3u << 200 << false;
}

void TestOlsRecordReaders::genericRecordFields()
{
    QFETCH(QByteArray, comment);
    QFETCH(quint32, flags);
    QFETCH(qint32, commentLength);
    QFETCH(bool, accepted);
    OlsBytesWriter w;
    writeGenericRecord(w, "KFPRAIL", tail(2, 1, 2), comment, flags, commentLength);
    // No padding in that row, so the declared comment really runs past the end of the buffer.
    if (commentLength < 0)
        w.zeros(32);
    const QList<MapDefinition> maps = read(Generic, w.bytes);
    QCOMPARE(maps.size(), accepted ? 1 : 0);
    if (accepted)
        QCOMPARE(maps[0].description, QString::fromLatin1(comment));
}

void TestOlsRecordReaders::identityKeys()
{
    // The generic reader adds nothing for a record that the extended reader
    // already gave: same start, dimensions and element size.
    OlsBytesWriter w;
    writeExtendedRecord(w, "KFMDMAX", tail(8, 1, 2, 0x100));
    writeGenericRecord(w, "KFMDMAX_G", tail(8, 1, 2, 0x100));
    writeGenericRecord(w, "KFMDMAX_H", tail(4, 2, 2, 0x100)); // other dimensions: a new map
    writeGenericRecord(w, "KFMDMAX_I", tail(4, 2, 2, 0x100)); // its own duplicate
    w.zeros(32);
    OLSParser::Result r;
    runReader(Extended, w.bytes, r);
    // The extended reader alone gives one map, from KFMDMAX.
    QCOMPARE(r.maps.size(), 1);
    runReader(Generic, w.bytes, r);
    // KFMDMAX_G matches the extended map's start, shape and element size and is skipped, KFMDMAX_H
    // is new, and KFMDMAX_I duplicates H.
    QCOMPARE(r.maps.size(), 2);
    QCOMPARE(r.maps[1].compuMethod, QStringLiteral("KFMDMAX_H"));
    // And the DINH reader skips a record the earlier readers gave.
    OlsBytesWriter d;
    writeDinhRecord(d, "DINH_FId.Inhibit", tail(8, 1, 2, 0x100));
    d.zeros(32);
    // Start 0x100 and 8 by 1 two-byte cells match the extended map, so the count stays at 2.
    runReader(Dinh, d.bytes, r);
    QCOMPARE(r.maps.size(), 2);
}

// The map name joins the DFC text, cut at the first dash, with the record name. A DFC text with
// nothing after the prefix gives no map.
void TestOlsRecordReaders::dfcRecords_data()
{
    QTest::addColumn<QByteArray>("dfc");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QByteArray("DFC_MisfireCyl1") << 8 << "DFC_MisfireCyl1 - Misfire record";
    QTest::newRow("cut at a dash") << QByteArray("DFC_Ab-cd") << 8 << "DFC_Ab - Misfire record";
    QTest::newRow("DFC_ alone") << QByteArray("DFC_") << 8 << "";
    QTest::newRow("DFC_ then a dash") << QByteArray("DFC_-x") << 8 << "";
    // DFC_Far is 7 bytes, so a gap of 505 puts its first byte 512 bytes before the marker and it
    // is still found; one byte farther and the record is dropped.
    QTest::newRow("512 bytes before") << QByteArray("DFC_Far") << 512 - 7 << "DFC_Far - Misfire record";
    QTest::newRow("513 bytes before") << QByteArray("DFC_Far") << 513 - 7 << "";
    // With no gap the text is followed directly by the record's marker, and the name still ends
    // after DFC_Run.
    QTest::newRow("name runs into the record") << QByteArray("DFC_Run") << 0 << "DFC_Run - Misfire record";
}

void TestOlsRecordReaders::dfcRecords()
{
    QFETCH(QByteArray, dfc);
    QFETCH(int, gap);
    QFETCH(QString, name);
    OlsBytesWriter w;
    writeDfcRecord(w, dfc, "Misfire record", tail(1, 1, 2), gap);
    w.zeros(32);
    const QList<MapDefinition> maps = read(Dfc, w.bytes);
    QCOMPARE(maps.size(), name.isEmpty() ? 0 : 1);
    if (!name.isEmpty()) {
        QCOMPARE(maps[0].name, name);
        QCOMPARE(maps[0].description, QStringLiteral("Misfire record"));
        // DFC maps carry no compuMethod, and no axis is looked for.
        QVERIFY(maps[0].compuMethod.isEmpty());
        QCOMPARE(maps[0].xElementSize, 1);
        QCOMPARE(maps[0].yElementSize, 1);
        QCOMPARE(maps[0].xAxisOffset, -1);
    }
}

void TestOlsRecordReaders::dinhRecords_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<quint32>("marker");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QByteArray("DINH_FId.FuelCut") << 10u << true;
    // The bare DINH_FId. prefix is enough for a map.
    QTest::newRow("prefix only") << QByteArray("DINH_FId.") << 10u << true;
    QTest::newRow("no u32 10") << QByteArray("DINH_FId.FuelCut") << 11u << false;
    QTest::newRow("control byte") << QByteArray("DINH_FId.Fu\x01") << 10u << false;
}

void TestOlsRecordReaders::dinhRecords()
{
    QFETCH(QByteArray, name);
    QFETCH(quint32, marker);
    QFETCH(bool, accepted);
    OlsBytesWriter w;
    writeDinhRecord(w, name, tail(4, 1, 1), marker);
    w.zeros(32);
    const QList<MapDefinition> maps = read(Dinh, w.bytes);
    QCOMPARE(maps.size(), accepted ? 1 : 0);
    if (accepted) {
        // The whole DINH text becomes the map name, decoded as Latin-1.
        QCOMPARE(maps[0].name, QString::fromLatin1(name));
        QCOMPARE(maps[0].description, QStringLiteral("DINH / INH Bosch"));
        QCOMPARE(maps[0].xElementSize, 1);
        QCOMPARE(maps[0].xAxisOffset, -1);
    }

    // The DINH text at the very start of the file has no room for its header.
    QVERIFY(read(Dinh, QByteArray("DINH_FId.x") + QByteArray(200, '\0')).isEmpty());
}

// The default TypedAxis reads as a type 2 block named Motordrehzahl with unit Upm; each row
// changes one or two fields of it. A typeCode of 0 means the block must not be taken as typed.
void TestOlsRecordReaders::typedAxisBlock_data()
{
    QTest::addColumn<TypedAxis>("block");
    QTest::addColumn<bool>("allowType1");
    QTest::addColumn<int>("typeCode"); // 0: not read as a typed block
    QTest::addColumn<QString>("unit");

    const TypedAxis base;
    // Copies the default block and applies the change, so a row shows the effect of one
    // difference.
    auto with = [&base](auto change) {
        TypedAxis t = base;
        change(t);
        return t;
    };
    QTest::newRow("K 1, T 2") << base << false << 2 << "Upm";
    QTest::newRow("K 1, T 3") << with([](TypedAxis& t) { t.type = 3; }) << false << 3 << "Upm";
    QTest::newRow("K 1, T 1 allowed") << with([](TypedAxis& t) { t.type = 1; }) << true << 1 << "Upm";
    QTest::newRow("K 1, T 1 not allowed") << with([](TypedAxis& t) { t.type = 1; }) << false << 0 << "";
    QTest::newRow("K 384, T 2") << with([](TypedAxis& t) { t.k = 384; }) << false << 2 << "Upm";
    // The comma operator sets both fields in one expression statement.
    QTest::newRow("K 384, T 3") << with([](TypedAxis& t) { t.k = 384, t.type = 3; }) << true << 0 << "";
    QTest::newRow("K 2") << with([](TypedAxis& t) { t.k = 2; }) << true << 0 << "";
    QTest::newRow("a b 1 1") << with([](TypedAxis& t) { t.a = 1, t.b = 1; }) << false << 2 << "Upm";
    QTest::newRow("a b 2 1") << with([](TypedAxis& t) { t.a = 2, t.b = 1; }) << false << 0 << "";
    QTest::newRow("c 1") << with([](TypedAxis& t) { t.c = 1; }) << false << 0 << "";
    // Unit lengths of -1, -16 and 0 give an empty unit, -3 gives %, and -17 is refused.
    QTest::newRow("unit length -3") << with([](TypedAxis& t) { t.unitLength = -3; }) << false << 2 << "%";
    QTest::newRow("unit length -1") << with([](TypedAxis& t) { t.unitLength = -1; }) << false << 2 << "";
    QTest::newRow("unit length -16") << with([](TypedAxis& t) { t.unitLength = -16; }) << false << 2 << "";
    QTest::newRow("unit length -17") << with([](TypedAxis& t) { t.unitLength = -17; }) << false << 0 << "";
    QTest::newRow("unit length 0") << with([](TypedAxis& t) { t.unitLength = 0; }) << false << 2 << "";
    // A 100-byte unit is read, a 101-byte one refuses the block.
    QTest::newRow("unit of 100") << with([](TypedAxis& t) { t.unit = QByteArray(100, 'u'), t.unitLength = 100; })
                                 << false << 2 << QString(100, 'u');
    QTest::newRow("unit of 101") << with([](TypedAxis& t) { t.unit = QByteArray(101, 'u'), t.unitLength = 101; })
                                 << false << 0 << "";
    // The literal is split so that C stays outside the hex escape; the byte 0xB0 is read as
    // Latin-1.
    QTest::newRow("Latin-1 unit") << with([](TypedAxis& t) { t.unit = "\xB0" "C", t.unitLength = 2; }) << false << 2
                                  << QString::fromLatin1("\xB0" "C");
    QTest::newRow("unit with control byte") << with([](TypedAxis& t) { t.unit = "U\x9Fm"; }) << false << 0 << "";
    // The address must lie below S: S itself is refused, S - 1 accepted.
    QTest::newRow("address at S") << with([](TypedAxis& t) { t.address = S; }) << false << 0 << "";
    QTest::newRow("address below S") << with([](TypedAxis& t) { t.address = S - 1; }) << false << 2 << "Upm";
    QTest::newRow("element size 3") << with([](TypedAxis& t) { t.elementSize = 3; }) << false << 0 << "";
    QTest::newRow("element size 4") << with([](TypedAxis& t) { t.elementSize = 4; }) << false << 2 << "Upm";
    QTest::newRow("factor NaN") << with([](TypedAxis& t) { t.factor = std::nan(""); }) << false << 0 << "";
    QTest::newRow("offset infinite")
        << with([](TypedAxis& t) { t.offset = std::numeric_limits<double>::infinity(); }) << false << 0 << "";
}

void TestOlsRecordReaders::typedAxisBlock()
{
    QFETCH(TypedAxis, block);
    QFETCH(bool, allowType1);
    QFETCH(int, typeCode);
    QFETCH(QString, unit);

    OlsBytesWriter w;
    // The block starts four bytes into the window, which itself starts at 0.
    w.zeros(4);
    writeTypedAxis(w, block);
    const qint64 endPos = w.pos();
    w.zeros(40);
    OlsAxisRecord r;
    const bool found = OLSParser::readAxisBlock(w.bytes, 0, w.bytes.size(), S, r, allowType1);
    if (typeCode == 0) {
        // A refused row may either return false or be read as an untyped block with type code 0.
        QVERIFY(!found || r.typeCode == 0);
        return;
    }
    QVERIFY(found);
    QVERIFY(r.found);
    QCOMPARE(r.typeCode, typeCode);
    QCOMPARE(r.name, QStringLiteral("Motordrehzahl"));
    QCOMPARE(r.unit, unit);
    QCOMPARE(r.address, block.address);
    QCOMPARE(r.elementSize, int(block.elementSize));
    QCOMPARE(r.factor, block.factor);
    // The end position is taken before the trailing padding, so endPos must point just past the
    // block.
    QCOMPARE(r.endPos, endPos);
    // The default block yields neither a byte order nor a conversion.
    QVERIFY(!r.hasByteOrder);
    QVERIFY(r.conversion.isEmpty());
}

void TestOlsRecordReaders::typedNumbersAfterAZeroByte()
{
    // The numbers may follow the unit after one zero byte.
    OlsBytesWriter w;
    // Built by hand: name, three u32s and a unit length of 3, the unit, one zero byte, then the
    // two doubles and four u32s whose second holds the address.
    w.zeros(4).text("Motordrehzahl").u32(2).u32(2).u32(0).i32(3).raw("Upm").byte(0);
    w.f64(1.0).f64(0.0).u32(1).u32(0x200).u32(2).u32(2).zeros(40);
    OlsAxisRecord r;
    QVERIFY(OLSParser::readAxisBlock(w.bytes, 0, w.bytes.size(), S, r, false));
    QCOMPARE(r.typeCode, 2);
    QCOMPARE(r.address, 0x200u);
    // The expected end lies past the 32 bytes of numbers, so the extra zero byte is counted in
    // endPos.
    QCOMPARE(r.endPos, qint64(4 + 4 + 13 + 1 + 16 + 3 + 1 + 32));

    // Byte order and conversion after the block.
    for (const int order : {0, 1, 7}) {
        OlsBytesWriter e;
        TypedAxis t;
        t.byteOrder = order;
        t.conversion = "RATIONALFUNCTION_12";
        writeTypedAxis(e, t);
        const qint64 end = e.pos();
        e.zeros(8);
        OlsAxisRecord x;
        QVERIFY(OLSParser::readAxisBlock(e.bytes, 0, e.bytes.size(), S, x, false));
        // Byte order 7 is not taken as a byte order; 0 and 1 are, and only 1 means little-endian.
        QCOMPARE(x.hasByteOrder, order != 7);
        QCOMPARE(x.littleEndian, order == 1);
        QCOMPARE(x.conversion, QStringLiteral("RATIONALFUNCTION_12"));
        QCOMPARE(x.endPos, end);
    }
    // A conversion of one byte, or one that runs past the window, is not read.
    for (const QByteArray& conversion : {QByteArray("R"), QByteArray("RATIONALFUNCTION_12")}) {
        OlsBytesWriter e;
        TypedAxis t;
        t.byteOrder = 1;
        t.conversion = conversion;
        writeTypedAxis(e, t);
        // For R the window reaches 8 bytes past the block, so it is refused for its length alone;
        // the long conversion's window stops one byte short of the block's end.
        const qint64 windowEnd = conversion.size() == 1 ? e.pos() + 8 : e.pos() - 1;
        e.zeros(8);
        OlsAxisRecord x;
        QVERIFY(OLSParser::readAxisBlock(e.bytes, 0, windowEnd, S, x, false));
        QVERIFY(x.hasByteOrder);
        QVERIFY(x.conversion.isEmpty());
        // endPos is the same fixed value for both conversions, so it does not depend on the
        // conversion that was skipped.
        QCOMPARE(x.endPos, qint64(4 + 13 + 1 + 16 + 3 + 32));
    }
}

void TestOlsRecordReaders::untypedAxisBlock()
{
    OlsBytesWriter w;
    // Three leading zero bytes, so the block does not start at the window's start.
    w.zeros(3);
    // UTF-8 texts; no finiteness test for the untyped form.
    writeUntypedAxis(w, "Temperatur \xC2\xB0" "C", "\xC2\xB0" "C", std::nan(""), 0.0, 0x123, 4);
    const qint64 end = w.pos();
    w.zeros(8);
    OlsAxisRecord r;
    QVERIFY(OLSParser::readAxisBlock(w.bytes, 0, w.bytes.size(), S, r, false));
    QCOMPARE(r.typeCode, 0);
    QCOMPARE(r.name, QString::fromUtf8("Temperatur \xC2\xB0" "C"));
    QCOMPARE(r.unit, QString::fromUtf8("\xC2\xB0" "C"));
    // The NaN factor is kept as read.
    QVERIFY(std::isnan(r.factor));
    QCOMPARE(r.address, 0x123u);
    QCOMPARE(r.elementSize, 4);
    QCOMPARE(r.endPos, end);

    // Windows texts that are not UTF-8 are read as Latin-1.
    OlsBytesWriter latin;
    writeUntypedAxis(latin, "Temperatur", "\xB0" "C", 0.1, -40.0, 0x123, 2);
    latin.zeros(8);
    QVERIFY(OLSParser::readAxisBlock(latin.bytes, 0, latin.bytes.size(), S, r, false));
    // The byte 0xB0 alone is not valid UTF-8, so the unit falls back to Latin-1.
    QCOMPARE(r.unit, QString::fromLatin1("\xB0" "C"));

    // Address outside the firmware, element size 3: nothing.
    for (const auto& [address, size] : {std::pair<quint32, quint32>{S, 2}, {0x10, 3}}) {
        OlsBytesWriter b;
        writeUntypedAxis(b, "Asse", "", 1.0, 0.0, address, size);
        b.zeros(8);
        OlsAxisRecord x;
        // Both are refused: the call returns false and found stays false.
        QVERIFY(!OLSParser::readAxisBlock(b.bytes, 0, b.bytes.size(), S, x, false));
        QVERIFY(!x.found);
        QCOMPARE(x.elementSize, 2); // reset to the state before a read
        QCOMPARE(x.factor, 1.0);
    }
}

void TestOlsRecordReaders::axisBlockWindow()
{
    OlsBytesWriter w;
    // The block starts six bytes into the buffer, which the window-start checks below rely on.
    w.zeros(6);
    writeUntypedAxis(w, "Asse", "", 1.0, 0.0, 0x40, 2);
    const qint64 end = w.pos();
    OlsAxisRecord r;
    // The window must hold the numbers (hi > P + 31) ...
    QVERIFY(OLSParser::readAxisBlock(w.bytes, 0, end, S, r, false));
    QVERIFY(!OLSParser::readAxisBlock(w.bytes, 0, end - 1, S, r, false));
    // ... and the name must start inside it.
    QVERIFY(OLSParser::readAxisBlock(w.bytes, 6, end, S, r, false));
    QVERIFY(!OLSParser::readAxisBlock(w.bytes, 7, end, S, r, false));
    // Windows outside the file or too small.
    QVERIFY(!OLSParser::readAxisBlock(w.bytes, -100, -10, S, r, false));
    // A window starting at the buffer's end finds nothing.
    QVERIFY(!OLSParser::readAxisBlock(w.bytes, end, end + 1000, S, r, false));
    // Four bytes from the block's start cannot hold the numbers.
    QVERIFY(!OLSParser::readAxisBlock(w.bytes, 6, 10, S, r, false));
    // An empty buffer finds nothing.
    QVERIFY(!OLSParser::readAxisBlock(QByteArray(), 0, 100, S, r, false));
}

void TestOlsRecordReaders::axisBlockOutside()
{
    OlsBytesWriter w;
    // Sixteen blocks at 0x100 to 0x10F, each of 4 two-byte elements, so every one lies inside the
    // data range.
    for (int i = 0; i < 16; ++i)
        writeUntypedAxis(w, "Inside", "", 1.0, 0.0, 0x100 + quint32(i), 2);
    writeUntypedAxis(w, "Outside", "", 1.0, 0.0, 0x300, 2);
    w.zeros(8);

    // 16 blocks overlap the data [0x100, 0x200): 16 tries are used up, 17 reach the next block.
    OlsAxisRecord r;
    qint64 cursor = 0;
    // The arguments after S are the element count, the data range, the number of tries, the typed
    // flag and the wanted type code.
    QVERIFY(!OLSParser::readAxisBlockOutside(w.bytes, cursor, w.bytes.size(), S, 4, 0x100, 0x200, 16, false, 0, r));
    cursor = 0;
    QVERIFY(OLSParser::readAxisBlockOutside(w.bytes, cursor, w.bytes.size(), S, 4, 0x100, 0x200, 17, false, 0, r));
    QCOMPARE(r.address, 0x300u);
    // The cursor is moved to the found block's end, so a further call continues after it.
    QCOMPARE(cursor, r.endPos);

    // A block ending right at the data's start does not overlap; one byte more does.
    cursor = 0;
    // With 8 elements the block at 0x100 spans 0x100 to 0x110 and ends right at the data's start
    // 0x110, so it is taken on the first try.
    QVERIFY(OLSParser::readAxisBlockOutside(w.bytes, cursor, w.bytes.size(), S, 8, 0x110, 0x200, 16, false, 0, r));
    QCOMPARE(r.address, 0x100u);
    cursor = 0;
    // With 9 elements the first block spans 0x100 to 0x112 and overlaps; the others start later
    // and overlap too, so all 16 are skipped and the 17th try reaches the block at 0x300.
    QVERIFY(OLSParser::readAxisBlockOutside(w.bytes, cursor, w.bytes.size(), S, 9, 0x110, 0x200, 17, false, 0, r));
    QCOMPARE(r.address, 0x300u);

    // The typed variant skips blocks of another type.
    OlsBytesWriter t;
    TypedAxis a;
    a.type = 2;
    a.address = 0x10;
    writeTypedAxis(t, a);
    a.type = 3;
    a.address = 0x20;
    writeTypedAxis(t, a);
    t.zeros(8);
    cursor = 0;
    // Typed search for code 3: the type 2 block at 0x10 is passed over and the one at 0x20 taken.
    QVERIFY(OLSParser::readAxisBlockOutside(t.bytes, cursor, t.bytes.size(), S, 4, 0x100, 0x200, 24, true, 3, r));
    QCOMPARE(r.address, 0x20u);
    QCOMPARE(r.typeCode, 3);
}

// The rows give the weights: a conversion alone 8, a name alone 2, a unit with a type code 5, and
// all together 8 + 5 + 2 = 15. Texts of only whitespace count for nothing.
void TestOlsRecordReaders::recordScore_data()
{
    QTest::addColumn<QString>("conversion");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<int>("score");
    QTest::newRow("nothing") << "" << "" << "" << 0 << 0;
    QTest::newRow("blank texts") << "  " << " " << "\t" << 0 << 0;
    QTest::newRow("everything") << "RATIONALFUNCTION_1" << "Upm" << "Drehzahl" << 3 << 15;
    QTest::newRow("conversion") << "R" << "" << "" << 0 << 8;
    QTest::newRow("unit and type") << "" << "%" << "" << 1 << 5;
    QTest::newRow("name") << "" << "" << "Asse" << 0 << 2;
}

void TestOlsRecordReaders::recordScore()
{
    QFETCH(QString, conversion);
    QFETCH(QString, unit);
    QFETCH(QString, name);
    QFETCH(int, typeCode);
    QFETCH(int, score);
    OlsAxisRecord r;
    r.conversion = conversion;
    r.unit = unit;
    r.name = name;
    r.typeCode = typeCode;
    // The global-namespace qualifier calls the file-scope function rather than the test slot of
    // the same name.
    QCOMPARE(::recordScore(r), score);
}

void TestOlsRecordReaders::mergeAxisRecords()
{
    // into already holds a found flag, element size, factor, a blank unit, a name and an end
    // position.
    OlsAxisRecord into;
    into.found = true;
    into.elementSize = 1;
    into.factor = 2.0;
    into.unit = " ";
    into.name = "Mine";
    into.endPos = 10;
    OlsAxisRecord from;
    from.found = false;
    from.address = 0x40;
    from.elementSize = 4;
    from.typeCode = 3;
    from.conversion = "RATIONALFUNCTION_1";
    from.unit = "Upm";
    from.name = "Theirs";
    from.hasByteOrder = true;
    from.littleEndian = true;
    from.factor = 5.0;
    from.offset = 1.0;
    from.endPos = 99;
    ::mergeAxisRecords(into, from);
    QCOMPARE(into.address, 0x40u);
    QCOMPARE(into.conversion, QStringLiteral("RATIONALFUNCTION_1"));
    QCOMPARE(into.unit, QStringLiteral("Upm"));
    // A non-empty name is kept.
    QCOMPARE(into.name, QStringLiteral("Mine"));
    QCOMPARE(into.typeCode, 3);
    QVERIFY(into.hasByteOrder && into.littleEndian);
    QVERIFY(into.found);
    // Found flag, element size, scaling and end position are not taken from from, even where
    // into's offset is still 0.
    QCOMPARE(into.elementSize, 1);
    QCOMPARE(into.factor, 2.0);
    QCOMPARE(into.offset, 0.0);
    QCOMPARE(into.endPos, qint64(10));

    // What is there stays.
    OlsAxisRecord other;
    other.address = 0x80;
    other.typeCode = 2;
    other.hasByteOrder = true;
    other.littleEndian = false;
    ::mergeAxisRecords(other, from);
    QCOMPARE(other.address, 0x80u);
    QCOMPARE(other.typeCode, 2);
    QVERIFY(other.hasByteOrder && !other.littleEndian);
}

// Builds main without a GUI application; the moc include below supplies the meta-object code for
// the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestOlsRecordReaders)
#include "tst_olsrecordreaders.moc"
