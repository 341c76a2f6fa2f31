/*
 * Finds map definitions in a WinOLS project's bytes with several record readers, each scanning for
 * its own start pattern and reading a record name plus a tail of dimensions, unit, scaling and
 * firmware data range. A tail that passes the range checks fills a map built from mapTemplate,
 * named from the record or a label before it. Its X and Y axes come from axis blocks found by
 * scanning the bytes after the tail. Except for the anchor reader, each reader seeds a key set
 * from maps already in the result and skips maps whose identity is listed, so the order in which
 * the readers run decides which reader names a shared map.
 */
#include "importers/OlsRecordReaders.h"

#include "importers/OlsBytes.h"

#include <QSet>

#include <cmath>
#include <optional>
#include <utility>

using namespace OlsBytes;

namespace {

// The anchor reader searches for these 16 bytes as a whole; the record's name length lies 4 bytes
// after them.
const QByteArray anchorBytes = QByteArray("\x02\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00\x0A\x00\x00\x00", 16);
const QByteArray dfcText = QByteArrayLiteral("DFC_");
// readDinhRecords takes this text as the start of a record name preceded by a u32 10 and the
// name's length.
const QByteArray dinhText = QByteArrayLiteral("DINH_FId.");

// The fields that follow a record's name: dimensions, unit, scaling and the
// data range in the firmware (end exclusive).
struct RecordTail
{
    quint32 columns = 0;
    quint32 rows = 0;
    QByteArrayView unit;
    qint64 factorPos = 0;
    double factor = 1.0;
    double offset = 0.0;
    quint32 start = 0;
    quint32 end = 0;
};

// ShortOrLong tries the short layout first and falls back to the long one only when the short
// layout's counts or unit length do not fit.
enum class TailForms { ShortOrLong, LongOnly };

bool countInRange(quint32 count, quint32 limit)
{
    return count >= 1 && count <= limit;
}

// Factor, offset, start and end from the factor position on.
bool readTailNumbers(const QByteArray& file, qint64 f, RecordTail& tail)
{
    // One range test covers all four reads, so their results need no checking.
    if (!inFile(file, f, 24))
        return false;
    f64(file, f, tail.factor);
    f64(file, f + 8, tail.offset);
    u32(file, f + 16, tail.start);
    u32(file, f + 20, tail.end);
    tail.factorPos = f;
    return true;
}

// The unit whose signed length is the i32 at `at` (kMinUnitLength to
// kMaxUnitLength; 0 and below: no unit) and whose bytes follow it, printable
// text when asked; `after` is the position after them.
bool readSignedUnit(const QByteArray& file, qint64 at, bool printable, QByteArrayView& unit, qint64& after)
{
    qint32 length = 0;
    if (!i32(file, at, length) || length < kMinUnitLength || length > kMaxUnitLength)
        return false;
    after = at + 4;
    unit = QByteArrayView();
    // A negative length in range reads no bytes and leaves the unit empty, so `after` is just past
    // the length.
    if (length > 0) {
        if (!inFile(file, after, length))
            return false;
        unit = view(file, after, length);
        if (printable && !isPrintableText(unit))
            return false;
        after += length;
    }
    return true;
}

// The record tail in its short or long form, from the end of the record's name.
bool readRecordTail(const QByteArray& file, qint64 nameEnd, quint32 countLimit, TailForms forms,
                    bool printableUnit, RecordTail& tail)
{
    qint64 p = nameEnd;
    // A single zero byte after the name is skipped when present.
    if (byteAt(file, p) == 0)
        ++p;

    if (forms == TailForms::ShortOrLong) {
        quint32 x = 0, y = 0, unitLength = 0;
        // Short layout: counts at 61 and 65 after p, an unsigned unit length at 85 and the unit
        // bytes from 89.
        if (u32(file, p + 61, x) && u32(file, p + 65, y) && u32(file, p + 85, unitLength)
            && countInRange(x, countLimit) && countInRange(y, countLimit) && unitLength <= quint32(kMaxUnitLength)) {
            // Once the short counts fit, a unit running past the file fails the whole tail without
            // trying the long layout.
            if (!inFile(file, p + 89, unitLength))
                return false;
            tail.columns = x;
            tail.rows = y;
            tail.unit = view(file, p + 89, unitLength);
            if (printableUnit && !isPrintableText(tail.unit))
                return false;
            // The numbers follow the unit after one optional zero byte; e.g. a 3-byte unit puts
            // them at p + 92 or p + 93.
            qint64 f = p + 89 + unitLength;
            if (byteAt(file, f) == 0)
                ++f;
            return readTailNumbers(file, f, tail);
        }
    }

    // Long layout: counts at 116 and 120 after p and a signed unit length at 140, with the numbers
    // right after the unit.
    quint32 x = 0, y = 0;
    if (!u32(file, p + 116, x) || !u32(file, p + 120, y) || !countInRange(x, countLimit)
        || !countInRange(y, countLimit))
        return false;
    qint64 f = 0;
    if (!readSignedUnit(file, p + 140, printableUnit, tail.unit, f))
        return false;
    tail.columns = x;
    tail.rows = y;
    return readTailNumbers(file, f, tail);
}

// The data range must lie in the firmware and hold X x Y elements of 1, 2 or 4 bytes.
bool passesDataChecks(const RecordTail& tail, quint32 firmwareSize, int& elementSize)
{
    // start must lie below end, so an empty range fails; end may equal the firmware size because
    // it is exclusive.
    if (tail.end > firmwareSize || tail.start >= firmwareSize || tail.start >= tail.end)
        return false;
    // Taken in 64 bits, so two counts of 4096 cannot overflow. E.g. 8 columns, 4 rows, start
    // 0x1000 and end 0x1040 give 64 bytes over 32 cells, element size 2; end 0x1030 leaves 48 / 32
    // with a remainder and fails.
    const quint64 cells = quint64(tail.columns) * tail.rows;
    const quint64 length = tail.end - tail.start;
    if (cells == 0 || length % cells != 0)
        return false;
    const quint64 e = length / cells;
    if (e != 1 && e != 2 && e != 4)
        return false;
    elementSize = int(e);
    return true;
}

QString characteristicTypeFor(quint32 columns, quint32 rows)
{
    // 1 x 1 is a VALUE, 1 x 16 or 16 x 1 a CURVE, anything wider in both directions a MAP.
    if (columns == 1 && rows == 1)
        return QStringLiteral("VALUE");
    if (columns == 1 || rows == 1)
        return QStringLiteral("CURVE");
    return QStringLiteral("MAP");
}

// Dimensions, data range, encoding (low byte first) and scaling from the tail.
void fillFromTail(MapDefinition& map, const RecordTail& tail, int elementSize)
{
    map.columns = int(tail.columns);
    map.rows = int(tail.rows);
    map.mapOffset = int(tail.start);
    map.zElementSize = elementSize;
    map.dataType = OLSParser::dataTypeFor(elementSize);
    map.factor = tail.factor;
    map.offset = tail.offset;
    // The unit bytes are decoded as Latin-1 here.
    map.unit = QString::fromLatin1(tail.unit);
    map.characteristicType = characteristicTypeFor(tail.columns, tail.rows);
}

// Maps count as the same when offset, rows, columns and element size match, e.g. "4096|4|8|2";
// names and scaling play no part.
QString identityKey(const MapDefinition& map)
{
    return QStringLiteral("%1|%2|%3|%4").arg(map.mapOffset).arg(map.rows).arg(map.columns).arg(map.zElementSize);
}

// The map a record's tail describes, read as every record reader reads it:
// nothing when the tail fails the data checks (or, with `checkScaling`, the
// scaling checks), or when a map of the same identity is listed already.
std::optional<MapDefinition> unlistedMapOf(const RecordTail& tail, quint32 firmwareSize, bool checkScaling,
                                           const QSet<QString>& keys)
{
    int elementSize = 0;
    // Scaling is tested before the data range when asked; the map is built only to form its key.
    if ((checkScaling && !OLSParser::passesScalingChecks(tail.factor, tail.offset))
        || !passesDataChecks(tail, firmwareSize, elementSize))
        return std::nullopt;
    MapDefinition map = OLSParser::mapTemplate();
    fillFromTail(map, tail, elementSize);
    if (keys.contains(identityKey(map)))
        return std::nullopt;
    return map;
}

// Lists a map read from a record, and its identity with the listed ones.
void listMap(MapDefinition&& map, OLSParser::Result& result, QSet<QString>& keys)
{
    // The key is added as the map is listed, so later records in the same scan see it as listed.
    keys.insert(identityKey(map));
    result.maps.append(std::move(map));
}

QSet<QString> identityKeys(const OLSParser::Result& result)
{
    // Seeds a reader's key set with the maps that earlier readers appended.
    QSet<QString> keys;
    for (const MapDefinition& map : result.maps)
        keys.insert(identityKey(map));
    return keys;
}

// The record name that follows a u32 10 at A (length at A + 8, bytes at A + 12):
// minLength to kMaxNameLength bytes, a plausible name or else printable ASCII.
bool recordNameAt(const QByteArray& file, qint64 A, quint32 minLength, bool plausible, quint32& n)
{
    // The 12-byte test covers the marker, the 4 bytes after it and the length; the marker itself
    // is not tested here because every caller takes A from findRecordStart.
    if (!inFile(file, A, 12) || !u32(file, A + 8, n) || n < minLength || n > kMaxNameLength
        || !inFile(file, A + 12, n))
        return false;
    const QByteArrayView bytes = view(file, A + 12, n);
    return plausible ? OLSParser::isPlausibleName(bytes) : isPrintableAscii(bytes);
}

// Where the next record starts: a u32 10 followed by a plausible name of 2 bytes or more.
// How a kind of record that ends in a record tail names itself, and what its tail must pass.
struct RecordKind
{
    quint32 minNameLength;
    bool plausibleName;
    quint32 countLimit;
    TailForms forms;
    bool printableUnit;
    bool checkScaling;
};
// Extended records: a plausible name of 2 bytes or more, counts up to 4096, long layout only,
// printable unit and scaling checks.
constexpr RecordKind ExtendedRecord{2, true, 4096, TailForms::LongOnly, true, true};
// DFC records: a printable ASCII name of 1 byte or more, counts up to 512, either layout, no unit
// or scaling checks.
constexpr RecordKind DfcRecord{1, false, 512, TailForms::ShortOrLong, false, false};

// A record's name, its tail and the map the tail describes.
struct RecordMap
{
    QString recordName;
    RecordTail tail;
    MapDefinition map;
};

// The record at A read as a record of `kind`; nothing when its name or tail
// does not read, or its map is listed already.
std::optional<RecordMap> recordMapAt(const QByteArray& file, qint64 A, const RecordKind& kind,
                                     quint32 firmwareSize, const QSet<QString>& keys)
{
    quint32 n = 0;
    if (!recordNameAt(file, A, kind.minNameLength, kind.plausibleName, n))
        return std::nullopt;
    RecordMap record;
    // The tail starts right after the name bytes at A + 12 + n.
    if (!readRecordTail(file, A + 12 + n, kind.countLimit, kind.forms, kind.printableUnit, record.tail))
        return std::nullopt;
    std::optional<MapDefinition> map = unlistedMapOf(record.tail, firmwareSize, kind.checkScaling, keys);
    if (!map)
        return std::nullopt;
    record.map = std::move(*map);
    // The name is decoded last, only for a record that yields a new map.
    record.recordName = QString::fromLatin1(view(file, A + 12, n));
    return record;
}

// Ends axis search windows: the next u32 10 followed by a plausible name, skipping markers that
// only look like record starts.
qint64 nextRecordStart(const QByteArray& file, qint64 from)
{
    for (qint64 k = findRecordStart(file, from); k >= 0; k = findRecordStart(file, k + 4)) {
        quint32 n = 0;
        if (recordNameAt(file, k, 2, true, n))
            return k;
    }
    return -1;
}

// A typed block's numbers at P; `out` is filled when they are accepted.
bool readTypedNumbers(const QByteArray& file, qint64 P, qint64 hi, quint32 firmwareSize, bool allowType1,
                      OlsAxisRecord& out)
{
    // Needs 32 bytes before hi: factor, offset, a word k, address, type and element size.
    if (!(hi > P + 31) || P < 0 || !inFile(file, P, 32))
        return false;
    double factor = 0, offset = 0;
    quint32 k = 0, address = 0, type = 0, elementSize = 0;
    f64(file, P, factor);
    f64(file, P + 8, offset);
    u32(file, P + 16, k);
    u32(file, P + 20, address);
    u32(file, P + 24, type);
    u32(file, P + 28, elementSize);
    // Accepted pairs: k 1 with type 2 or 3, k 1 with type 1 only when allowType1, or k 384 with
    // type 2.
    const bool typeAccepted = (k == 1 && (type == 2 || type == 3)) || (k == 1 && type == 1 && allowType1)
                              || (k == 384 && type == 2);
    if (!typeAccepted || address >= firmwareSize || (elementSize != 1 && elementSize != 2 && elementSize != 4)
        || !std::isfinite(factor) || !std::isfinite(offset))
        return false;
    out.found = true;
    out.address = address;
    out.elementSize = int(elementSize);
    out.typeCode = int(type);
    out.factor = factor;
    out.offset = offset;
    out.endPos = P + 32;

    // Byte order and conversion that may follow the block.
    quint32 marker = 0;
    // An optional trailer starts with a u32 10 right after the numbers: its byte 22 gives the byte
    // order (1 for little endian), and a length at 35 from 2 to 128 gives a printable conversion
    // from 39; e.g. length 20 moves endPos from P + 32 to P + 91.
    if (hi > P + 70 && u32(file, P + 32, marker) && marker == kRecordStart) {
        const int order = byteAt(file, P + 54);
        // Any other byte leaves hasByteOrder false.
        if (order == 0 || order == 1) {
            out.hasByteOrder = true;
            out.littleEndian = order == 1;
        }
        quint32 m = 0;
        if (inFile(file, P, 71) && u32(file, P + 67, m) && m >= 2 && m <= 128 && P + 71 + qint64(m) <= hi
            && isPrintableText(view(file, P + 71, m))) {
            out.conversion = QString::fromLatin1(view(file, P + 71, m));
            out.endPos = P + 71 + m;
        }
    }
    return true;
}

// The typed form of a block whose name bytes end at t.
bool readTypedBlock(const QByteArray& file, qint64 t, qint64 hi, quint32 firmwareSize, bool allowType1,
                    QByteArrayView name, OlsAxisRecord& out)
{
    qint64 q = t;
    if (byteAt(file, t) == 0)
        ++q;
    if (!(hi > q + 15) || !inFile(file, q, 16))
        return false;
    quint32 a = 0, b = 0, c = 0;
    qint32 d = 0;
    u32(file, q, a);
    u32(file, q + 4, b);
    u32(file, q + 8, c);
    i32(file, q + 12, d);
    // The 16-byte header must hold 2, 2 or 1, 1, then a zero, then a signed unit length d.
    if (!((a == 2 && b == 2) || (a == 1 && b == 1)) || c != 0)
        return false;
    qint64 pos = q + 16;
    QString unit;
    // d from 0 to kMaxUnitLength counts unit bytes after the header; a negative d in range reads
    // no bytes, d of -3 giving the unit %; anything else rejects the block.
    if (d >= 0 && d <= kMaxUnitLength) {
        pos = q + 16 + d;
    } else if (d >= kMinUnitLength && d <= -1) {
        if (d == -3)
            unit = QStringLiteral("%");
    } else {
        return false;
    }
    if (hi <= pos + 31)
        return false;
    if (d > 0) {
        // hi > pos + 31 keeps the unit bytes inside the file.
        const QByteArrayView unitBytes = view(file, q + 16, d);
        if (!isPrintableText(unitBytes))
            return false;
        unit = QString::fromLatin1(unitBytes);
    }
    OlsAxisRecord block;
    // When the numbers fail at pos but a zero byte lies there, they are tried once more one byte
    // later.
    if (!readTypedNumbers(file, pos, hi, firmwareSize, allowType1, block)) {
        if (!(byteAt(file, pos) == 0 && pos < hi)
            || !readTypedNumbers(file, pos + 1, hi, firmwareSize, allowType1, block))
            return false;
    }
    block.name = QString::fromLatin1(name);
    block.unit = unit;
    // out is written only once the block is fully read, so a failed attempt leaves it untouched.
    out = block;
    return true;
}

// The untyped form at p: name, unit, then factor, offset, address and element size.
bool readUntypedBlock(const QByteArray& file, qint64 p, qint64 hi, quint32 firmwareSize, OlsAxisRecord& out)
{
    TextSpan name, unit;
    // Name and unit are two length-prefixed texts from p; the 32 bytes of numbers follow, of which
    // the words at 16, 24 and beyond are not used as type fields.
    if (!spanLengthPrefixed(file, p, name) || !spanLengthPrefixed(file, name.next, unit))
        return false;
    const qint64 P = unit.next;
    if (!(hi > P + 31) || P < 0 || !inFile(file, P, 32))
        return false;
    double factor = 0, offset = 0;
    quint32 address = 0, elementSize = 0;
    f64(file, P, factor);
    f64(file, P + 8, offset);
    u32(file, P + 20, address);
    u32(file, P + 28, elementSize);
    // Only address and element size are tested here; scaling is taken as read.
    if (address >= firmwareSize || (elementSize != 1 && elementSize != 2 && elementSize != 4))
        return false;
    out.found = true;
    out.address = address;
    out.elementSize = int(elementSize);
    out.typeCode = 0;
    out.name = textAt(file, name);
    out.unit = textAt(file, unit);
    out.factor = factor;
    out.offset = offset;
    out.endPos = P + 32;
    return true;
}

void applyAxisRecord(const OlsAxisRecord& record, MapDefinition::AxisMembers axis)
{
    OLSParser::fillAxisFromRecord(axis, record);
    // Set to little endian whatever byte order the record read, and the data type follows the
    // element size.
    axis.littleEndian = true;
    axis.dataType = OLSParser::dataTypeFor(record.elementSize);
}

bool readAnchorRecord(const QByteArray& file, qint64 A, quint32 firmwareSize, OLSParser::Result& result)
{
    quint32 n = 0;
    // Name length at A + 20 and name bytes from A + 24, which must be printable ASCII.
    if (!inFile(file, A, 24) || !u32(file, A + 20, n) || n < 1 || n > kMaxNameLength || !inFile(file, A + 24, n))
        return false;
    const QByteArrayView nameBytes = view(file, A + 24, n);
    if (!isPrintableAscii(nameBytes))
        return false;
    RecordTail tail;
    int elementSize = 0;
    // Anchor tails allow counts up to 4096, any unit bytes and no scaling checks.
    if (!readRecordTail(file, A + 24 + n, 4096, TailForms::ShortOrLong, false, tail)
        || !passesDataChecks(tail, firmwareSize, elementSize))
        return false;

    const QString recordName = QString::fromLatin1(nameBytes);
    MapDefinition map = OLSParser::mapTemplate();
    // A label found in the 512 bytes before A replaces the record name as map name; the record
    // name stays as compuMethod.
    const QString label = OLSParser::findNameBefore(file, A, qMax<qint64>(A - 512, 0), recordName);
    map.name = label.isEmpty() ? recordName : label;
    map.compuMethod = recordName;
    fillFromTail(map, tail, elementSize);

    // Axis blocks are searched up to the next anchor, or 2048 bytes past the factor when none
    // follows.
    const qint64 nextAnchor = file.indexOf(anchorBytes, A + 16);
    const qint64 windowEnd = nextAnchor >= 0 ? nextAnchor : qMin<qint64>(tail.factorPos + 2048, file.size());
    // Axis blocks start after the 24 bytes of factor, offset, start and end.
    qint64 cursor = tail.factorPos + 24;
    if (map.columns > 1) {
        OlsAxisRecord x;
        if (OLSParser::readAxisBlock(file, cursor, windowEnd, firmwareSize, x, false)) {
            OLSParser::applyXAxisRecord(map, x);
            // The Y search continues after the X block; when no X block reads, it starts at the
            // same place.
            cursor = x.endPos;
        }
    }
    if (map.rows > 1) {
        OlsAxisRecord y;
        if (OLSParser::readAxisBlock(file, cursor, windowEnd, firmwareSize, y, false))
            OLSParser::applyYAxisRecord(map, y);
    }
    // Appended even without axes and without testing identity keys, so each anchor that reads
    // yields a map.
    result.maps.append(std::move(map));
    return true;
}

// The X axis (more than one column) and then the Y axis (more than one row)
// from the first untyped or typed blocks after `cursor` that lie outside the
// map's data, each search taking up to `tries` blocks.
void readAxesInTurn(const QByteArray& file, qint64 cursor, qint64 windowEnd, quint32 firmwareSize,
                    const RecordTail& tail, int tries, MapDefinition& map)
{
    // cursor is shared: readAxisBlockOutside advances it, so the Y search starts where the X
    // search stopped.
    if (map.columns > 1) {
        OlsAxisRecord x;
        if (OLSParser::readAxisBlockOutside(file, cursor, windowEnd, firmwareSize, tail.columns, tail.start, tail.end,
                                            tries, false, 0, x))
            OLSParser::applyXAxisRecord(map, x);
    }
    if (map.rows > 1) {
        OlsAxisRecord y;
        if (OLSParser::readAxisBlockOutside(file, cursor, windowEnd, firmwareSize, tail.rows, tail.start, tail.end,
                                            tries, false, 0, y))
            OLSParser::applyYAxisRecord(map, y);
    }
}

void readExtendedRecord(const QByteArray& file, qint64 A, quint32 firmwareSize, OLSParser::Result& result,
                        QSet<QString>& keys)
{
    std::optional<RecordMap> record = recordMapAt(file, A, ExtendedRecord, firmwareSize, keys);
    if (!record)
        return;
    MapDefinition& map = record->map;
    const RecordTail& tail = record->tail;
    const QString& recordName = record->recordName;
    // Labels are looked for up to 512 bytes back; with none, the record name is the map name and
    // the description is a fixed text.
    const QString label = OLSParser::findNameBefore(file, A, qMax<qint64>(A - 512, 0), recordName);
    map.name = label.isEmpty() ? recordName : label;
    map.description = label.isEmpty() ? QStringLiteral("Bosch extended object") : label;
    map.compuMethod = recordName;
    map.xElementSize = map.yElementSize = 1;

    // The window ends at the next plausible record, or 4096 bytes past the factor, capped at the
    // file's end.
    const qint64 next = nextRecordStart(file, A + 4);
    const qint64 windowEnd = next >= 0 ? next : qMin<qint64>(tail.factorPos + 4096, file.size());
    // Up to 16 blocks are tried per axis; the map is listed whether or not axes are found.
    readAxesInTurn(file, tail.factorPos + 24, windowEnd, firmwareSize, tail, 16, map);
    listMap(std::move(map), result, keys);
}

void readGenericRecord(const QByteArray& file, qint64 A, quint32 firmwareSize, OLSParser::Result& result,
                       QSet<QString>& keys)
{
    quint32 n = 0;
    if (!recordNameAt(file, A, 2, true, n))
        return;
    const qint64 t = A + 12 + n;
    // These 141 bytes reach the comment length, so the four reads below cannot fail.
    if (!inFile(file, t, 141))
        return;
    RecordTail tail;
    quint32 flags = 0, commentLength = 0;
    u32(file, t + 117, tail.columns);
    u32(file, t + 121, tail.rows);
    u32(file, t + 133, flags);
    u32(file, t + 137, commentLength);
    // Counts 1 to 4096, flags up to 32 and a comment of 1 to 256 printable bytes, which becomes
    // the description.
    if (!countInRange(tail.columns, 4096) || !countInRange(tail.rows, 4096) || flags > 32 || commentLength < 1
        || commentLength > 256 || !inFile(file, t + 141, commentLength))
        return;
    const QByteArrayView comment = view(file, t + 141, commentLength);
    if (!isPrintableText(comment))
        return;
    qint64 f = 0;
    // A signed unit follows the comment, then the scaling numbers.
    if (!readSignedUnit(file, t + 141 + commentLength, true, tail.unit, f))
        return;
    if (!readTailNumbers(file, f, tail))
        return;
    std::optional<MapDefinition> unlisted = unlistedMapOf(tail, firmwareSize, true, keys);
    if (!unlisted)
        return;
    MapDefinition& map = *unlisted;
    const QString recordName = QString::fromLatin1(view(file, A + 12, n));
    // Labels are looked for up to 768 bytes back here.
    const QString label = OLSParser::findNameBefore(file, A, qMax<qint64>(A - 768, 0), recordName);
    map.name = label.isEmpty() ? recordName : label;
    map.description = QString::fromLatin1(comment);
    map.compuMethod = recordName;
    map.xElementSize = map.yElementSize = 1;

    const qint64 next = nextRecordStart(file, A + 4);
    const qint64 windowEnd = next >= 0 ? next : qMin<qint64>(tail.factorPos + 4096, file.size());
    const qint64 start = tail.factorPos + 24;

    bool typedAxes = false;
    // For a 2-D map, typed blocks are tried first: type 3 for X and type 1 for Y, each from the
    // start with its own cursor and up to 24 blocks; both must be found or neither is used.
    if (map.columns > 1 && map.rows > 1) {
        qint64 xCursor = start, yCursor = start;
        OlsAxisRecord x, y;
        if (OLSParser::readAxisBlockOutside(file, xCursor, windowEnd, firmwareSize, tail.columns, tail.start,
                                            tail.end, 24, true, 3, x)
            && OLSParser::readAxisBlockOutside(file, yCursor, windowEnd, firmwareSize, tail.rows, tail.start,
                                               tail.end, 24, true, 1, y)) {
            OLSParser::applyXAxisRecord(map, x);
            OLSParser::applyYAxisRecord(map, y);
            typedAxes = true;
        }
    }
    // Otherwise both axes come, in turn, from the first blocks outside the map data.
    if (!typedAxes)
        readAxesInTurn(file, start, windowEnd, firmwareSize, tail, 24, map);
    listMap(std::move(map), result, keys);
}

bool isDfcNameChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

void readDfcRecord(const QByteArray& file, qint64 A, qint64 dfc, quint32 firmwareSize, OLSParser::Result& result,
                   QSet<QString>& keys)
{
    // The DFC_ text must start within the 512 bytes before A.
    if (dfc < 0 || dfc < qMax<qint64>(A - 512, 0) || dfc >= A)
        return;
    qint64 nameEnd = dfc;
    // The name runs over digits, letters and underscores, stopping at A.
    while (nameEnd < A && isDfcNameChar(file.at(nameEnd)))
        ++nameEnd;
    // A bare DFC_ with nothing after it is rejected.
    if (nameEnd - dfc <= dfcText.size())
        return;
    std::optional<RecordMap> record = recordMapAt(file, A, DfcRecord, firmwareSize, keys);
    if (!record)
        return;
    MapDefinition& map = record->map;
    // E.g. DFC_Xyz before a record named ABC gives the map name "DFC_Xyz - ABC".
    map.name = QString::fromLatin1(view(file, dfc, nameEnd - dfc)) + QStringLiteral(" - ") + record->recordName;
    map.description = record->recordName;
    map.xElementSize = map.yElementSize = 1;
    listMap(std::move(map), result, keys);
}

} // namespace

namespace OLSParser {

bool passesScalingChecks(double factor, double offset)
{
    // A factor of 0 passes; otherwise its magnitude must lie from 1e-12 to 1e9 (1e-13 fails), and
    // the offset's from 0 to 1e12; NaN or infinity fails.
    if (!std::isfinite(factor) || !std::isfinite(offset))
        return false;
    const double magnitude = std::fabs(factor);
    if (factor != 0.0 && (magnitude < 1e-12 || magnitude > 1e9))
        return false;
    return std::fabs(offset) <= 1e12;
}

bool readAxisBlock(const QByteArray& file, qint64 start, qint64 end, quint32 firmwareSize, OlsAxisRecord& out,
                   bool allowType1)
{
    out = OlsAxisRecord();
    // The range is clipped to the file, and at least 5 bytes are needed for a length and one name
    // byte.
    const qint64 lo = qMax<qint64>(start, 0);
    const qint64 hi = qMin<qint64>(end, file.size());
    if (hi <= lo + 4)
        return false;
    // Every position is tried as a u32 name length from 1 to 200 followed by printable text, the
    // typed form before the untyped one.
    for (qint64 p = lo; p <= hi - 5; ++p) {
        const quint32 n = qFromLittleEndian<quint32>(bytesAt(file, p)); // p + 4 < hi <= file size
        if (n < 1 || n > 200)
            continue;
        const qint64 t = p + 4 + n;
        if (t >= hi)
            continue;
        const QByteArrayView name = view(file, p + 4, n);
        if (!isPrintableText(name))
            continue;
        if (readTypedBlock(file, t, hi, firmwareSize, allowType1, name, out))
            return true;
        if (readUntypedBlock(file, p, hi, firmwareSize, out))
            return true;
    }
    // On failure out is reset to its defaults, with found false.
    out = OlsAxisRecord();
    return false;
}

bool readAxisBlockOutside(const QByteArray& file, qint64& cursor, qint64 windowEnd, quint32 firmwareSize,
                          quint64 count, quint32 mapStart, quint32 mapEnd, int tries, bool allowType1,
                          int requiredType, OlsAxisRecord& out)
{
    for (int i = 0; i < tries; ++i) {
        OlsAxisRecord block;
        if (!readAxisBlock(file, cursor, windowEnd, firmwareSize, block, allowType1))
            return false;
        // The cursor moves at least one byte each try, so the search cannot stall on a block
        // ending before it.
        cursor = qMax(cursor + 1, block.endPos);
        // A block of the wrong type still uses up a try.
        if (requiredType != 0 && block.typeCode != requiredType)
            continue;
        // The axis spans elementSize x count bytes from its address and is taken only when it
        // misses [mapStart, mapEnd); e.g. address 100, size 2, count 8 end at 116, clear of a map
        // from 116.
        const quint64 axisEnd = quint64(block.address) + quint64(block.elementSize) * count;
        if (block.address >= mapEnd || mapStart >= axisEnd) {
            out = block;
            return true;
        }
    }
    return false;
}

void fillAxisFromRecord(MapDefinition::AxisMembers axis, const OlsAxisRecord& record)
{
    axis.source = 1;
    axis.offset = int(record.address);
    // The conversion and block name form the display name; the block's own name becomes the
    // description.
    axis.name = conversionDisplayName(record.conversion, record.name);
    axis.description = record.name;
    axis.compuMethod = record.conversion;
    axis.unit = record.unit;
    axis.factor = record.factor;
    axis.offsetFactor = record.offset;
    axis.elementSize = record.elementSize;
}

void applyXAxisRecord(MapDefinition& map, const OlsAxisRecord& record)
{
    applyAxisRecord(record, map.xAxisMembers());
}

void applyYAxisRecord(MapDefinition& map, const OlsAxisRecord& record)
{
    applyAxisRecord(record, map.yAxisMembers());
}

void readAnchorRecords(const QByteArray& file, quint32 firmwareSize, Result& result)
{
    qint64 from = 0;
    for (qint64 A = file.indexOf(anchorBytes, from); A >= 0; A = file.indexOf(anchorBytes, from))
        from = readAnchorRecord(file, A, firmwareSize, result) ? A + 16 : A + 1;
}

void readBoschExtendedRecords(const QByteArray& file, quint32 firmwareSize, Result& result)
{
    QSet<QString> keys = identityKeys(result);
    // Each u32 10 is tried as an extended record; keys grow as maps are listed, so later
    // duplicates in the scan are skipped.
    for (qint64 A = findRecordStart(file, 0); A >= 0; A = findRecordStart(file, A + 4))
        readExtendedRecord(file, A, firmwareSize, result, keys);
}

void readGenericRecords(const QByteArray& file, quint32 firmwareSize, Result& result)
{
    QSet<QString> keys = identityKeys(result);
    for (qint64 A = findRecordStart(file, 0); A >= 0; A = findRecordStart(file, A + 4))
        readGenericRecord(file, A, firmwareSize, result, keys);
}

void readDfcRecords(const QByteArray& file, quint32 firmwareSize, Result& result)
{
    QSet<QString> keys = identityKeys(result);
    qint64 lastDfc = -1;
    qint64 nextDfc = file.indexOf(dfcText);
    // Record starts and DFC_ positions both only increase, so each list is walked once.
    for (qint64 A = findRecordStart(file, 0); A >= 0; A = findRecordStart(file, A + 4)) {
        // The last "DFC_" that starts before the anchor.
        while (nextDfc >= 0 && nextDfc < A) {
            lastDfc = nextDfc;
            nextDfc = file.indexOf(dfcText, nextDfc + 1);
        }
        readDfcRecord(file, A, lastDfc, firmwareSize, result, keys);
    }
}

void readDinhRecords(const QByteArray& file, quint32 firmwareSize, Result& result)
{
    QSet<QString> keys = identityKeys(result);
    qint64 from = 0;
    for (qint64 A = file.indexOf(dinhText, from); A >= 0; A = file.indexOf(dinhText, from)) {
        quint32 marker = 0, n = 0;
        // A u32 10 at A - 12 and the name length at A - 4, at least 9 and printable ASCII, must
        // precede; A above 11 keeps A - 12 inside the file.
        if (A <= 11 || !u32(file, A - 12, marker) || marker != kRecordStart || !u32(file, A - 4, n) || n < 9
            || n > kMaxNameLength || !inFile(file, A, n) || !isPrintableAscii(view(file, A, n))) {
            from = A + 1;
            continue;
        }
        // Once the name reads, the search resumes after it even when the tail then fails.
        from = A + n;
        RecordTail tail;
        int elementSize = 0;
        // Same tail rules as DFC records: counts up to 512, either layout, no unit or scaling
        // checks.
        if (!readRecordTail(file, A + n, 512, TailForms::ShortOrLong, false, tail)
            || !passesDataChecks(tail, firmwareSize, elementSize))
            continue;
        MapDefinition map = mapTemplate();
        fillFromTail(map, tail, elementSize);
        const QString key = identityKey(map);
        if (keys.contains(key))
            continue;
        map.name = QString::fromLatin1(view(file, A, n));
        map.description = QStringLiteral("DINH / INH Bosch");
        map.xElementSize = map.yElementSize = 1;
        result.maps.append(std::move(map));
        keys.insert(key);
    }
}

} // namespace OLSParser
