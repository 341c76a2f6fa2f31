#include "importers/OlsWideScan.h"

#include "importers/OlsBytes.h"
#include "importers/OlsRecordReaders.h"

#include <QSet>

#include <utility>

using namespace OlsBytes;

namespace {


bool hasText(const QString& text)
{
    return !text.trimmed().isEmpty();
}

// A u32 10 at A with four small numbers before it and a plausible name after
// it. `nameMayEndAtEnd` lets the name end exactly at the end of the file.
// `bigEndianFlag` tells whether the three numbers just before A are all 2.
bool isRecordHeader(const QByteArray& file, qint64 A, bool nameMayEndAtEnd, quint32& nameLength,
                    bool& bigEndianFlag)
{
    const qint64 size = file.size();
    if (A <= 15 || A + 12 >= size)
        return false;
    quint32 before[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        if (!u32(file, A - 16 + 4 * i, before[i]) || before[i] > 32)
            return false;
    }
    quint32 n = 0;
    if (!u32(file, A + 8, n) || n < 2 || n > kMaxNameLength)
        return false;
    const qint64 nameEnd = A + 12 + qint64(n);
    if (nameMayEndAtEnd ? nameEnd > size : nameEnd >= size)
        return false;
    if (!OLSParser::isPlausibleName(view(file, A + 12, n)))
        return false;
    nameLength = n;
    bigEndianFlag = before[1] == 2 && before[2] == 2 && before[3] == 2;
    return true;
}

qint64 nextRecordHeader(const QByteArray& file, qint64 from)
{
    for (qint64 k = findRecordStart(file, from); k >= 0; k = findRecordStart(file, k + 4)) {
        quint32 n = 0;
        bool flag = false;
        if (isRecordHeader(file, k, true, n, flag))
            return k;
    }
    return -1;
}

struct WideCandidate
{
    bool found = false;
    qint64 distance = 0;
    quint32 rows = 0;
    quint32 columns = 0;
    quint32 start = 0;
    quint32 end = 0;
    int elementSize = 0;
    qint64 factorPos = 0;
    double factor = 1.0;
    double offset = 0.0;
    QString unit;
};

// The unit text whose length prefix lies between max(f - 140, from) and f - 4
// and whose bytes end at f (or at f - 1 followed by a zero byte). Its bytes
// are text without control bytes, Latin-1 (such as "\xB0C") or UTF-8, as the
// other texts of a project.
bool unitBefore(const QByteArray& file, qint64 f, qint64 from, QString& unit)
{
    for (qint64 t = qMax(f - 140, from); t <= f - 4; ++t) {
        quint32 m = 0;
        if (!u32(file, t, m) || m > 120)
            continue;
        const qint64 textEnd = t + 4 + qint64(m);
        if (!(textEnd == f || (textEnd == f - 1 && byteAt(file, f - 1) == 0)))
            continue;
        const QByteArrayView text = view(file, t + 4, m);
        if (!isPrintableText(text))
            continue;
        unit = decodeText(text);
        return true;
    }
    return false;
}

// The nearest dimension pair after a record's name followed by scaling and a
// data range that fits it.
WideCandidate findCandidate(const QByteArray& file, qint64 nameEnd, quint32 firmwareSize)
{
    const qint64 size = file.size();
    WideCandidate best;
    const qint64 qFirst = qMin(nameEnd + 40, size - 8);
    const qint64 qLast = qMin(nameEnd + 180, size - 8);
    for (qint64 q = qFirst; q <= qLast; ++q) {
        // A match at q lies at f >= q + 8, so no later q can come nearer.
        if (best.found && (q + 8 + 16) - nameEnd >= best.distance)
            break;
        quint32 x = 0, y = 0;
        if (q < 0 || !u32(file, q, x) || !u32(file, q + 4, y) || x < 1 || x > 256 || y < 1 || y > 256)
            continue;
        const qint64 limit = qMin(q + 180, size - 8);
        if (limit < q + 24)
            continue;
        const quint64 cells = quint64(x) * y;
        for (qint64 f = q + 8; f <= limit - 16; ++f) {
            if (best.found && (f + 16) - nameEnd >= best.distance)
                break;
            quint32 start = 0, end = 0;
            if (!inFile(file, f, 24))
                break;
            u32(file, f + 16, start);
            u32(file, f + 20, end);
            if (start <= 255 || end > firmwareSize || start >= end)
                continue;
            const quint64 length = end - start;
            if (length % cells != 0)
                continue;
            const quint64 e = length / cells;
            if (e != 1 && e != 2 && e != 4)
                continue;
            double factor = 0, offset = 0;
            f64(file, f, factor);
            f64(file, f + 8, offset);
            if (!OLSParser::passesScalingChecks(factor, offset))
                continue;
            QString unit;
            if (!unitBefore(file, f, q + 8, unit))
                continue;
            best.found = true;
            best.distance = (f + 16) - nameEnd;
            best.columns = x;
            best.rows = y;
            best.start = start;
            best.end = end;
            best.elementSize = int(e);
            best.factorPos = f;
            best.factor = factor;
            best.offset = offset;
            best.unit = unit;
            break;
        }
    }
    return best;
}

// Byte-order flags and data types of a map of the wide scan; its axes are
// present exactly when their offsets are set.
void setScanByteOrder(MapDefinition& map, bool littleEndian)
{
    map.littleEndian = map.xLittleEndian = map.yLittleEndian = littleEndian;
    map.dataType = OLSParser::dataTypeFor(map.zElementSize, true, littleEndian);
    if (map.xAxisOffset >= 0)
        map.xDataType = OLSParser::dataTypeFor(map.xElementSize, true, littleEndian);
    if (map.yAxisOffset >= 0)
        map.yDataType = OLSParser::dataTypeFor(map.yElementSize, true, littleEndian);
}

QString wideKey(int mapOffset, int rows, int columns)
{
    return QStringLiteral("%1:%2:%3").arg(mapOffset).arg(rows).arg(columns);
}

// Conversion, unit, description and readable name of one axis from its table entry.
void completeAxis(const OlsAxisRecord& record, QString& compuMethod, QString& unit, QString& description,
                  QString& name)
{
    if (!hasText(compuMethod) && hasText(record.conversion))
        compuMethod = record.conversion;
    if (!hasText(unit) && hasText(record.unit))
        unit = record.unit;
    if (!hasText(description) && hasText(record.name))
        description = record.name;
    if (OLSParser::isGenericAxisName(name)) {
        const QString axisDescription = hasText(description) ? description : record.name;
        const QString conversion = hasText(compuMethod) ? compuMethod : record.conversion;
        const QString readable = OLSParser::conversionDisplayName(conversion, axisDescription);
        if (hasText(readable))
            name = readable;
    }
}

} // namespace

namespace OLSParser {

QHash<quint32, OlsAxisRecord> buildAxisRecordTable(const QByteArray& file, qint64 end, quint32 firmwareSize)
{
    QHash<quint32, OlsAxisRecord> table;
    const qint64 limit = qMax<qint64>(qMin<qint64>(end, file.size()), 0);
    if (limit == 0)
        return table;
    qint64 cursor = 0;
    OlsAxisRecord block;
    while (readAxisBlock(file, cursor, limit, firmwareSize, block, true)) {
        cursor = qMax(cursor + 1, block.endPos);
        if (!block.found || block.address >= firmwareSize)
            continue;
        auto it = table.find(block.address);
        if (it == table.end()) {
            table.insert(block.address, block);
        } else if (recordScore(block) > recordScore(it.value())) {
            OlsAxisRecord richer = block;
            mergeAxisRecords(richer, it.value());
            it.value() = richer;
        } else {
            mergeAxisRecords(it.value(), block);
        }
    }
    return table;
}

bool isGenericAxisName(const QString& name)
{
    const QString text = name.trimmed();
    return text.isEmpty() || text.compare(QLatin1String("Asse X"), Qt::CaseInsensitive) == 0
           || text.compare(QLatin1String("Asse Y"), Qt::CaseInsensitive) == 0
           || text.compare(QLatin1String("Axis X"), Qt::CaseInsensitive) == 0
           || text.compare(QLatin1String("Axis Y"), Qt::CaseInsensitive) == 0;
}

void completeMd1Axes(const QByteArray& file, qint64 firmwareStart, quint32 firmwareSize, Result& result)
{
    const QHash<quint32, OlsAxisRecord> table = buildAxisRecordTable(file, firmwareStart, firmwareSize);
    if (table.isEmpty())
        return;
    for (MapDefinition& map : result.maps) {
        if (map.columns > 1 && map.xAxisOffset >= 0) {
            const auto it = table.constFind(quint32(map.xAxisOffset));
            if (it != table.constEnd())
                completeAxis(it.value(), map.xCompuMethod, map.xUnit, map.xAxisDescription, map.xAxisName);
        }
        if (map.rows > 1 && map.yAxisOffset >= 0) {
            const auto it = table.constFind(quint32(map.yAxisOffset));
            if (it != table.constEnd())
                completeAxis(it.value(), map.yCompuMethod, map.yUnit, map.yAxisDescription, map.yAxisName);
        }
    }
}

void wideRecordScan(const QByteArray& file, quint32 firmwareSize, Result& result)
{
    QSet<QString> keys;
    for (const MapDefinition& map : result.maps)
        keys.insert(wideKey(map.mapOffset, map.rows, map.columns));
    bool littleEndianGuess = true;
    bool byteOrderDecided = false;
    const qsizetype firstNewMap = result.maps.size();
    const qint64 size = file.size();

    for (qint64 A = findRecordStart(file, 0); A >= 0; A = findRecordStart(file, A + 4)) {
        quint32 n = 0;
        bool bigEndianFlag = false;
        if (!isRecordHeader(file, A, false, n, bigEndianFlag))
            continue;
        const qint64 nameEnd = A + 12 + n;
        const WideCandidate candidate = findCandidate(file, nameEnd, firmwareSize);
        if (!candidate.found)
            continue;

        // The first record with 16-bit data that yields a candidate decides the
        // byte order of the whole scan: three u32 2 before its header mean high
        // byte first. Records of 8- or 32-bit data carry their element size in
        // the same numbers (1, 1 or 4, 4), which says nothing about the order.
        if (!byteOrderDecided && candidate.elementSize == 2) {
            littleEndianGuess = !bigEndianFlag;
            byteOrderDecided = true;
        }

        const QString key = wideKey(int(candidate.start), int(candidate.rows), int(candidate.columns));
        if (keys.contains(key))
            continue;

        // Axis blocks after the data range, up to the next record header.
        const qint64 cursorStart = candidate.factorPos + 16 + 24;
        const qint64 next = nextRecordHeader(file, qMax(A + 4, cursorStart));
        const qint64 windowEnd = next >= 0 ? next : qMin(cursorStart + 2048, size);
        qint64 cursor = cursorStart;
        OlsAxisRecord x, y;
        if (candidate.columns > 1)
            readAxisBlockOutside(file, cursor, windowEnd, firmwareSize, candidate.columns, candidate.start,
                                 candidate.end, 16, false, 0, x);
        if (candidate.rows > 1)
            readAxisBlockOutside(file, cursor, windowEnd, firmwareSize, candidate.rows, candidate.start,
                                 candidate.end, 16, false, 0, y);

        const QString recordName = QString::fromLatin1(view(file, A + 12, n));
        const QString label = findNameBefore(file, A, qMax<qint64>(A - 512, 0), recordName);
        MapDefinition map = mapTemplate();
        map.name = label.isEmpty() ? recordName : label;
        map.compuMethod = recordName;
        map.rows = int(candidate.rows);
        map.columns = int(candidate.columns);
        map.mapOffset = int(candidate.start);
        map.unit = candidate.unit;
        map.factor = candidate.factor;
        map.offset = candidate.offset;
        map.zElementSize = candidate.elementSize;
        if (candidate.columns == 1 && candidate.rows == 1)
            map.characteristicType = QStringLiteral("VALUE");
        else if (candidate.columns == 1 || candidate.rows == 1)
            map.characteristicType = QStringLiteral("CURVE");
        else
            map.characteristicType = QStringLiteral("MAP");
        // The axis blocks found; their byte order and data type stay the template's.
        if (x.found)
            fillAxisFromRecord(map.xAxisMembers(), x);
        if (y.found)
            fillAxisFromRecord(map.yAxisMembers(), y);
        result.maps.append(std::move(map));
        keys.insert(key);
    }

    // Every map of the scan takes the decided order, also those of 8-bit records
    // found before the deciding record.
    for (qsizetype i = firstNewMap; i < result.maps.size(); ++i)
        setScanByteOrder(result.maps[i], littleEndianGuess);
    if (byteOrderDecided && !result.maps.isEmpty()) {
        result.byteOrderKnown = true;
        result.littleEndian = littleEndianGuess;
    }
}

} // namespace OLSParser
