/*
 * Parses WinOLS project files by searching their raw bytes for anchor texts and length-prefixed
 * records. parse reads the whole file, checks the signature text, rebuilds the calling thread's
 * table of conversion names and picks the byte order from the maker named in the header. It then
 * finds the firmware size and takes that many bytes from the end of the file as the firmware
 * image. Projects that are not Bosch projects are read through their "Conversion method" records,
 * or through the wide scan when the file has none. Bosch projects run the record readers in a
 * fixed order, each appending to result.maps. A candidate record counts only when every bound and
 * plausibility test on it holds; a failed test skips the candidate and never stops the parse.
 */
#include "importers/OLSParser.h"

#include "importers/OlsBytes.h"
#include "importers/OlsRecordReaders.h"
#include "importers/OlsWideScan.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <limits>
#include <string_view>
#include <utility>

using namespace OlsBytes;

namespace {

const QByteArray conversionMethodText = QByteArrayLiteral("Conversion method");
constexpr qint64 headerLength = 4096;

// The table lives per thread, so parses running on different threads never see each other's names;
// it holds the names of the last file collected on the calling thread.
QHash<QString, QString>& conversionNames()
{
    thread_local QHash<QString, QString> table;
    return table;
}

bool startsWithRationalFunction(const QString& text)
{
    return text.startsWith(QLatin1String("RATIONALFUNCTION_"), Qt::CaseInsensitive);
}

// Position and length of a length-prefixed text at pos, and the position after
// it (one zero byte skipped), without decoding the text.
struct TextSpan
{
    qint64 begin = 0;
    qint64 length = 0;
    qint64 next = 0;
};

// Unlike readLengthPrefixedString this decodes nothing, and pos is a copy, so a failure leaves
// nothing moved. Example: a count of 3 at pos 10 gives begin 14 and length 3; next is 18 when byte
// 17 is zero, else 17.
bool spanLengthPrefixed(const QByteArray& file, qint64 pos, TextSpan& span)
{
    quint32 n = 0;
    if (!u32(file, pos, n))
        return false;
    pos += 4;
    if (!inFile(file, pos, n))
        return false;
    span.begin = pos;
    span.length = n;
    pos += n;
    if (byteAt(file, pos) == 0)
        ++pos;
    span.next = pos;
    return true;
}

QString textAt(const QByteArray& file, const TextSpan& span)
{
    return decodeText(view(file, span.begin, span.length));
}

// Both letter cases count.
bool isHexDigit(uchar b)
{
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
}

// Firmware size from the eight size texts found anywhere in the file: the
// largest that does not exceed the file. Every text is a hexadecimal count
// ending in "0000", so one pass over the places where "0000" starts finds
// them all (a search per text would read the whole file eight times).
quint32 firmwareSizeFromSizeTexts(const QByteArray& file)
{
    // Each entry pairs the digits that come before "0000" with the size that the whole text
    // spells.
    struct SizeText
    {
        std::string_view lead; // the text is lead + "0000"
        quint32 value;
    };
    static constexpr SizeText texts[] = {{"8", 0x80000},    {"10", 0x100000}, {"18", 0x180000}, {"20", 0x200000},
                                         {"28", 0x280000}, {"30", 0x300000}, {"40", 0x400000}, {"80", 0x800000}};
    const std::string_view bytes(file.constData(), size_t(file.size()));
    quint32 best = 0;
    // The search moves on by one byte, so overlapping runs of zeros are tried at every start.
    // Example: "800000" has "0000" at 1, where the lead "8" gives 0x80000, and at 2, where the
    // lead "80" gives 0x800000; the larger one wins when the file is at least that long.
    for (size_t p = bytes.find("0000"); p != std::string_view::npos; p = bytes.find("0000", p + 1)) {
        for (const SizeText& t : texts) {
            // Only a larger size that still fits in the file replaces the best so far.
            if (t.value > best && qint64(t.value) <= file.size() && p >= t.lead.size()
                && bytes.substr(p - t.lead.size(), t.lead.size()) == t.lead)
                best = t.value;
        }
    }
    return best;
}

// Firmware size from a length-prefixed hexadecimal text of 5 to 8 digits in the header.
quint32 firmwareSizeFromHeaderNumbers(const QByteArray& file)
{
    const qint64 h = qMin<qint64>(headerLength, file.size());
    quint32 best = 0;
    if (h <= 9)
        return 0;
    // p is where the digits would start; their byte count is read from the four bytes before it.
    for (qint64 p = 4; p <= h - 6; ++p) {
        quint32 m = 0;
        if (!u32(file, p - 4, m) || m < 5 || m > 8 || p + m > h)
            continue;
        const QByteArrayView digits = view(file, p, m);
        bool allHex = true;
        for (const char c : digits)
            allHex = allHex && isHexDigit(uchar(c));
        if (!allHex)
            continue;
        bool ok = false;
        const quint32 value = digits.toByteArray().toUInt(&ok, 16);
        // Example: "80000" gives 0x80000 and is kept when the file is at least that long; "12345"
        // is refused because its low byte, 0x45, is not zero. Values of 0xFFFF or less are refused
        // as well.
        if (ok && value > 0xFFFF && qint64(value) <= file.size() && (value & 0xFF) == 0 && value > best)
            best = value;
    }
    return best;
}

// Tries a single candidate at p: a name text of 3 to 120 printable bytes, then a unit text, then a
// 28-byte block holding the factor (f64 at 0), the offset (f64 at 8), the address (u32 at 20) and
// the element size (u32 at 24). Bytes 16 to 19 of the block are never read. ok reports success,
// and cursor points just past the block.
OlsAxisDescriptor descriptorSearchAt(const QByteArray& file, qint64 p, qint64 hi, quint32 firmwareSize,
                                     bool& ok)
{
    ok = false;
    OlsAxisDescriptor out;
    quint32 n = 0;
    if (!u32(file, p, n) || n < 3 || n > 120 || p + 4 + qint64(n) > hi)
        return out;
    if (!isPrintableAscii(view(file, p + 4, n)))
        return out;
    TextSpan name, unit;
    if (!spanLengthPrefixed(file, p, name) || !spanLengthPrefixed(file, name.next, unit))
        return out;
    const qint64 at = unit.next;
    quint32 address = 0, elementSize = 0;
    double factor = 0, offset = 0;
    if (at < 0 || !inFile(file, at, 28) || !f64(file, at, factor) || !f64(file, at + 8, offset)
        || !u32(file, at + 20, address) || !u32(file, at + 24, elementSize))
        return out;
    // The address must lie inside the firmware, and the element size must be 1, 2 or 4.
    if (address >= firmwareSize || (elementSize != 1 && elementSize != 2 && elementSize != 4))
        return out;
    out.found = true;
    out.address = address;
    out.elementSize = int(elementSize);
    out.name = textAt(file, name);
    out.unit = textAt(file, unit);
    out.factor = factor;
    out.offset = offset;
    out.cursor = at + 28;
    ok = true;
    return out;
}

// The text of the record name nearest before a "Conversion method" anchor, and
// the position of its length prefix.
bool conversionRecordName(const QByteArray& file, qint64 anchor, qint64& namePos, QString& name)
{
    if (anchor < 4)
        return false;
    // Walks backwards from the anchor across at most 200 bytes, so the first text found is the one
    // that starts nearest the anchor.
    for (qint64 q = anchor - 4; q >= qMax<qint64>(anchor - 200, 0); --q) {
        quint32 n = 0;
        // The text must end at or before the anchor, so the anchor itself is never read as part of
        // the name.
        if (!u32(file, q, n) || n < 3 || n > 80 || q + 4 + qint64(n) > anchor)
            continue;
        const QByteArrayView text = view(file, q + 4, n);
        if (!isPrintableAscii(text) || text == conversionMethodText)
            continue;
        namePos = q;
        name = QString::fromLatin1(text);
        return true;
    }
    return false;
}

// Builds one map around an anchor. The column and row counts sit 24 and 20 bytes before the
// anchor. After the anchor text and an optional zero byte come the unit text, then the factor and
// offset (f64) and the start and end addresses of the data (u32). Every test that fails drops the
// record, and nothing is appended.
void readConversionMethodRecord(const QByteArray& file, qint64 anchor, quint32 firmwareSize,
                                OLSParser::Result& result)
{
    qint64 namePos = 0;
    QString recordName;
    if (!conversionRecordName(file, anchor, namePos, recordName))
        return;

    MapDefinition map = OLSParser::mapTemplate();
    // The label, if any, is searched in up to 512 bytes before the record name; the record name
    // itself is passed as the fallback that findNameBefore never returns.
    const QString label =
        OLSParser::findNameBefore(file, namePos, qMax<qint64>(namePos - 512, 0), recordName);
    map.name = label.isEmpty() ? recordName : label;
    map.compuMethod = recordName;
    // All three byte-order flags start from the project's byte order, which is little-endian
    // unless the header names Marelli.
    map.littleEndian = map.xLittleEndian = map.yLittleEndian = result.littleEndian;

    qint64 pos = anchor + conversionMethodText.size();
    if (byteAt(file, pos) == 0)
        ++pos;
    QString unit;
    if (!OLSParser::readLengthPrefixedString(file, pos, unit) || pos < 0)
        return;

    double factor = 0, offset = 0;
    quint32 start = 0, end = 0;
    if (!inFile(file, pos, 24) || !f64(file, pos, factor) || !f64(file, pos + 8, offset)
        || !u32(file, pos + 16, start) || !u32(file, pos + 20, end))
        return;
    // start equal to end passes this test but is refused below by the zero-length check.
    if (start >= firmwareSize || start > end || end > firmwareSize)
        return;

    quint32 columns = 0, rows = 0;
    if (anchor - 24 < 0 || !u32(file, anchor - 24, columns) || !u32(file, anchor - 20, rows))
        return;
    if (columns < 1 || columns > 1024 || rows < 1 || rows > 1024)
        return;
    const quint64 cells = quint64(columns) * rows;
    const quint64 dataLength = end - start;
    if (dataLength == 0 || dataLength % cells != 0)
        return;
    // The element size follows from the data span. Example: 16 columns by 8 rows is 128 cells;
    // start 0x1000 and end 0x1100 span 256 bytes, which gives an element size of 2.
    const quint64 elementSize = dataLength / cells;
    if (elementSize != 1 && elementSize != 2 && elementSize != 4)
        return;

    map.mapOffset = int(start);
    map.unit = unit;
    map.factor = factor;
    map.offset = offset;
    map.columns = int(columns);
    map.rows = int(rows);
    map.zElementSize = int(elementSize);
    // followByteOrder is true, so a 2-byte big-endian map gets code 2 instead of 1.
    map.dataType = OLSParser::dataTypeFor(map.zElementSize, true, result.littleEndian);

    const qint64 nextAnchor = file.indexOf(conversionMethodText, anchor + conversionMethodText.size());
    // Axis descriptors are looked for only up to the next anchor, or else within 1500 bytes of
    // this one, clipped to the file.
    const qint64 windowEnd = nextAnchor >= 0 ? nextAnchor : qMin<qint64>(anchor + 1500, file.size());
    qint64 cursor = pos + 24;

    // The x axis is looked for only when the map has more than one column. When one is found, the
    // y search starts after it; otherwise the y search starts at the same cursor.
    if (columns > 1) {
        OlsAxisDescriptor x;
        if (OLSParser::readAxisDescriptor(file, cursor, windowEnd, firmwareSize, x)) {
            map.xAxisOffset = int(x.address);
            map.xAxisName = map.xAxisDescription = x.name;
            map.xUnit = x.unit;
            map.xFactor = x.factor;
            map.xOffsetFactor = x.offset;
            map.xElementSize = x.elementSize;
            map.xDataType = OLSParser::dataTypeFor(x.elementSize, true, result.littleEndian);
            map.xLittleEndian = result.littleEndian;
            cursor = x.cursor;
        }
    }
    if (rows > 1) {
        OlsAxisDescriptor y;
        if (OLSParser::readAxisDescriptor(file, cursor, windowEnd, firmwareSize, y)) {
            map.yAxisOffset = int(y.address);
            map.yAxisName = map.yAxisDescription = y.name;
            map.yUnit = y.unit;
            map.yFactor = y.factor;
            map.yOffsetFactor = y.offset;
            map.yElementSize = y.elementSize;
            map.yDataType = OLSParser::dataTypeFor(y.elementSize, true, result.littleEndian);
            map.yLittleEndian = result.littleEndian;
        }
    }
    // The map is appended even when neither axis was found.
    result.maps.append(std::move(map));
}

} // namespace

namespace OLSParser {

MapDefinition mapTemplate()
{
    MapDefinition map;
    map.importSource = 2;
    return map;
}

int dataTypeFor(int elementSize, bool followByteOrder, bool littleEndian)
{
    if (elementSize == 1)
        return 0;
    if (elementSize == 4)
        return 3;
    // Every size other than 1 and 4 takes the 2-byte codes. Example: a size of 3 gives 1, or 2 for
    // a big-endian project.
    return (followByteOrder && !littleEndian) ? 2 : 1;
}

bool isPlausibleName(QByteArrayView bytes)
{
    if (bytes.size() < 2 || bytes.size() > 300 || !isPrintableAscii(bytes))
        return false;
    for (const char c : bytes) {
        if (isAsciiLetter(uchar(c)))
            return true;
    }
    return false;
}

// pos is advanced in place, so callers can chain reads; when the text does not fit, pos has
// already moved past the count.
bool readLengthPrefixedString(const QByteArray& file, qint64& pos, QString& out)
{
    quint32 n = 0;
    if (!u32(file, pos, n))
        return false;
    pos += 4;
    if (!inFile(file, pos, n))
        return false;
    out = decodeText(view(file, pos, n));
    pos += n;
    if (byteAt(file, pos) == 0)
        ++pos;
    return true;
}

QString findNameBefore(const QByteArray& file, qint64 end, qint64 start, const QString& fallback)
{
    const qint64 size = file.size();
    const qint64 lo = qMax<qint64>(start, 0);
    const qint64 hi = qMin<qint64>(end, size);
    if (hi <= lo + 3)
        return QString();
    qint64 bestEnd = -1;
    QString best;
    // Every start in the window is tried, with counts of 3 to 200 bytes; the text must end at or
    // before hi and within 320 bytes of it.
    for (qint64 p = lo; p <= hi - 4; ++p) {
        quint32 n = 0;
        if (!u32(file, p, n) || n < 3 || n > 200)
            continue;
        const qint64 textEnd = p + 4 + qint64(n);
        // Only a text that ends later than the best so far can replace it.
        if (textEnd > hi || textEnd > size || hi - textEnd > 320 || textEnd <= bestEnd)
            continue;
        const QByteArrayView bytes = view(file, p + 4, n);
        bool letter = false;
        if (!isPrintableText(bytes))
            continue;
        for (const char c : bytes)
            letter = letter || isAsciiLetter(uchar(c)) || uchar(c) >= 0xC0;
        if (!letter)
            continue;
        // The bytes are decoded as Latin-1 here, not through decodeText.
        const QString text = QString::fromLatin1(bytes).trimmed();
        if (text.isEmpty() || text == fallback)
            continue;
        // Record keywords are never taken as labels.
        if (text == QLatin1String("Conversion method") || text == QLatin1String("Hexdump")
            || text == QLatin1String("Original"))
            continue;
        // "no comment." is skipped only when there is no fallback.
        if (text == QLatin1String("no comment.") && fallback.isEmpty())
            continue;
        // A text that ends at the same place as the current best is skipped, so among texts ending
        // together the first one found, which starts earliest, is kept.
        bestEnd = textEnd;
        best = text;
    }
    return best;
}

void collectConversionNames(const QByteArray& file)
{
    QHash<QString, QString>& table = conversionNames();
    // Clearing first leaves only this file's names in the table.
    table.clear();
    const qint64 size = file.size();
    for (qint64 k = findRecordStart(file, 0); k >= 0; k = findRecordStart(file, k + 4)) {
        quint32 n = 0;
        // At each record start, the identifier's byte count sits at k+8 and its text at k+12.
        if (k + 12 > size || !u32(file, k + 8, n) || n < 2 || n > 160 || k + 12 + qint64(n) > size)
            continue;
        const QByteArrayView bytes = view(file, k + 12, n);
        if (!isPlausibleName(bytes))
            continue;
        const QString id = QString::fromLatin1(bytes);
        // The first record that carries an identifier fixes its label, and later duplicates are
        // ignored.
        if (table.contains(id))
            continue;
        const QString label = findNameBefore(file, k, qMax<qint64>(k - 320, 0), id);
        // A label that is itself an identifier is dropped, so the table never maps one identifier
        // to another.
        if (!label.isEmpty() && !startsWithRationalFunction(label))
            table.insert(id, label);
    }
}

QString conversionDisplayName(const QString& conversionId, const QString& fallback)
{
    if (!conversionId.isEmpty()) {
        const QHash<QString, QString>& table = conversionNames();
        const auto it = table.constFind(conversionId);
        if (it != table.constEnd())
            return it.value();
    }
    // The fallback is refused, whatever its case, when it is just the anchor text.
    if (!fallback.isEmpty() && !startsWithRationalFunction(fallback)
        && fallback.compare(QLatin1String("Conversion method"), Qt::CaseInsensitive) != 0)
        return fallback;
    return QString();
}

bool readAxisDescriptor(const QByteArray& file, qint64 start, qint64 end, quint32 firmwareSize,
                        OlsAxisDescriptor& out)
{
    // out is reset first, so a failed search returns the default descriptor.
    out = OlsAxisDescriptor();
    const qint64 lo = qMax<qint64>(start, 0);
    const qint64 hi = qMin<qint64>(end, file.size());
    if (hi <= lo + 4)
        return false;
    // The first position in the window that holds a full descriptor wins.
    for (qint64 p = lo; p <= hi - 5; ++p) {
        bool ok = false;
        const OlsAxisDescriptor found = descriptorSearchAt(file, p, hi, firmwareSize, ok);
        if (ok) {
            out = found;
            return true;
        }
    }
    return false;
}

void readConversionMethodRecords(const QByteArray& file, quint32 firmwareSize, Result& result)
{
    // Each search restarts past the end of the previous anchor text, so matches never overlap.
    for (qint64 anchor = file.indexOf(conversionMethodText); anchor >= 0;
         anchor = file.indexOf(conversionMethodText, anchor + conversionMethodText.size()))
        readConversionMethodRecord(file, anchor, firmwareSize, result);
}

Result parse(const QString& fileName)
{
    Result result;

    QByteArray file;
    {
        // The inner scope closes the file before parsing starts.
        QFile input(fileName);
        // Devices and pipes have no end to read to; a project larger than the
        // offsets of a map can address is no WinOLS project either.
        if (!input.open(QIODevice::ReadOnly) || input.isSequential()
            || input.size() > std::numeric_limits<int>::max()) {
            result.error = QStringLiteral("Impossibile aprire il file OLS.");
            return result;
        }
        const qint64 expected = input.size();
        file = input.readAll();
        // A read that returns fewer bytes than the file's size is refused.
        if (file.size() != expected || input.error() != QFileDevice::NoError) {
            result.error = QStringLiteral("Impossibile aprire il file OLS.");
            return result;
        }
    }
    const qint64 size = file.size();

    if (size < 16) {
        result.error = QStringLiteral("File OLS troppo piccolo.");
        return result;
    }
    quint32 signatureLength = 0;
    u32(file, 0, signatureLength);
    // The file holds at least 16 bytes, so the count at 0 is always read; a zero or very long
    // count is refused.
    if (signatureLength == 0 || signatureLength > 64) {
        result.error = QStringLiteral("Firma OLS non valida.");
        return result;
    }
    // Bytes beyond the end of a short file are not part of the signature text.
    const QByteArrayView signature = view(file, 4, qMin<qint64>(signatureLength, size - 4));
    // The comparison is exact, so a signature length other than that of "WinOLS File" fails.
    if (signature != QByteArrayView("WinOLS File")) {
        result.error = QStringLiteral("Il file non è un progetto WinOLS valido.");
        return result;
    }

    result.isWinOls = true;
    // The conversion names are collected before any record reader runs, so the table holds this
    // file's names.
    collectConversionNames(file);

    const QByteArrayView header = view(file, 0, qMin<qint64>(headerLength, size));
    // Marelli is checked first, so a header naming both makers reads as Marelli.
    if (header.contains(QByteArrayView("Marelli"))) {
        result.manufacturer = QStringLiteral("Marelli");
        result.byteOrderKnown = true;
        result.littleEndian = false;
    } else if (header.contains(QByteArrayView("Bosch"))) {
        result.manufacturer = QStringLiteral("Bosch");
        result.byteOrderKnown = true;
        result.littleEndian = true;
    }

    // The header numbers are used only when no size text is found.
    quint32 firmwareSize = firmwareSizeFromSizeTexts(file);
    if (firmwareSize == 0)
        firmwareSize = firmwareSizeFromHeaderNumbers(file);
    if (firmwareSize == 0) {
        result.error = QStringLiteral("Impossibile determinare la dimensione del firmware incorporato nel progetto OLS.");
        return result;
    }
    if (qint64(firmwareSize) > size) {
        result.error = QStringLiteral("Blocco firmware OLS non valido.");
        return result;
    }
    // The firmware is taken as the last firmwareSize bytes of the file.
    const qint64 firmwareStart = size - firmwareSize;
    result.firmware = file.mid(firmwareStart);
    result.projectName = QFileInfo(fileName).completeBaseName();

    // Marelli projects and projects with no known maker both take this path.
    if (result.manufacturer != QLatin1String("Bosch")) {
        if (!file.contains(conversionMethodText)) {
            // The error is set only when the wide scan also finds nothing.
            wideRecordScan(file, firmwareSize, result);
            if (result.maps.isEmpty())
                result.error = QStringLiteral("Progetto WinOLS riconosciuto, ma nessun record mappa trovato.");
        } else {
            // No error is set here even when no record gives a map.
            readConversionMethodRecords(file, firmwareSize, result);
        }
        return result;
    }

    // The readers run in this fixed order, each appending to result.maps.
    readAnchorRecords(file, firmwareSize, result);
    readBoschExtendedRecords(file, firmwareSize, result);
    readGenericRecords(file, firmwareSize, result);
    readDfcRecords(file, firmwareSize, result);
    readDinhRecords(file, firmwareSize, result);
    // MD1 axes are completed only when such a text appears in the file and maps were already
    // found.
    if ((file.contains("MD1CP") || file.contains("MD1CS") || file.contains("MD1")) && !result.maps.isEmpty())
        completeMd1Axes(file, firmwareStart, firmwareSize, result);
    // The wide scan runs only as a fallback, when every Bosch reader came up empty.
    if (result.maps.isEmpty())
        wideRecordScan(file, firmwareSize, result);
    if (result.maps.isEmpty())
        result.error = QStringLiteral("Progetto Bosch riconosciuto, ma nessuna mappa valida trovata.");
    return result;
}

} // namespace OLSParser
