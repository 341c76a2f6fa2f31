#include "firmware/HexModel.h"

#include "firmware/ElementCodec.h"
#include "firmware/MapDefinition.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace {

// The first bytes that the byte-order guess reads: words below min(size - 3, 4096).
constexpr qint64 GuessWindow = 4096 + 3;

bool fits(const QByteArray& bytes, qint64 offset, qint64 length)
{
    return ElementCodec::fits(bytes.size(), offset, length);
}

QString padded(quint64 value, int width, int base)
{
    return QStringLiteral("%1").arg(value, width, base, QLatin1Char('0')).toUpper();
}

bool present(int start, int end)
{
    return start >= 0 && end >= start;
}

bool overlaps(int start, int end, qint64 first, qint64 last)
{
    return present(start, end) && start <= last && end >= first;
}

// What one reading of a 4-byte word adds to the score of its byte order:
// calibration data holds mostly small numbers, so a reading that gives a small
// 32-bit number, or small 16-bit halves, is the likelier one.
int wordScore(quint32 value)
{
    int score = 0;
    if (value != 0 && value <= 0xFFFF)
        score += 2;
    const quint32 high = value >> 16;
    const quint32 low = value & 0xFFFF;
    if (high != 0 && high <= 0xFF)
        score += 1;
    if (low != 0 && low <= 0xFF)
        score += 1;
    return score;
}

// An inclusive range of count elements of elementSize bytes from start, cut to
// the image. Counts that are not positive, and ranges that lie wholly outside
// the image, give an absent range.
void clippedRange(qint64 start, qint64 count, qint64 elementSize, qint64 imageSize, int* outStart, int* outEnd)
{
    *outStart = -1;
    *outEnd = -1;
    if (start < 0 || start >= imageSize || count <= 0 || elementSize <= 0)
        return;
    // Anything longer than the image is cut anyway; capping first keeps the
    // product far from overflowing.
    count = std::min(count, imageSize + 1);
    elementSize = std::min(elementSize, imageSize + 1);
    const qint64 end = std::min(start + count * elementSize - 1, imageSize - 1);
    *outStart = int(start);
    *outEnd = int(end);
}

qint64 usableImageSize(qint64 imageSize)
{
    return std::clamp<qint64>(imageSize, 0, INT_MAX);
}

HexModel::SavedMapRegion buildRegion(const MapDefinition& map, qint64 imageSize, int bodyElement, int xElement,
                                     int yElement, bool withHeader)
{
    const qint64 size = usableImageSize(imageSize);
    HexModel::SavedMapRegion region;
    const qint64 cells = (map.rows > 0 && map.columns > 0) ? qint64(map.rows) * qint64(map.columns) : 0;
    clippedRange(map.mapOffset, cells, bodyElement, size, &region.zStart, &region.zEnd);
    // The map offset stays the region's key even when its values lie outside the image.
    region.zStart = map.mapOffset;
    if (!present(region.zStart, region.zEnd))
        region.zEnd = -1;
    if (map.xAxisSource == 1 && map.xAxisOffset >= 0)
        clippedRange(map.xAxisOffset, map.columns, xElement, size, &region.xStart, &region.xEnd);
    if (map.yAxisSource == 1 && map.yAxisOffset >= 0)
        clippedRange(map.yAxisOffset, map.rows, yElement, size, &region.yStart, &region.yEnd);
    if (withHeader && map.headerOffset >= 0)
        clippedRange(map.headerOffset, 2, bodyElement, size, &region.headerStart, &region.headerEnd);
    return region;
}

} // namespace

HexModel::HexModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// ---------------------------------------------------------------------------
// Layout

int HexModel::bytesPerValue() const
{
    switch (m_dataWidth) {
    case 1: return 2;
    case 2: return 4;
    default: return 1;
    }
}

int HexModel::bytesPerRow() const
{
    return m_columnsPerRow * bytesPerValue();
}

qint64 HexModel::firstRowStart() const
{
    const qint64 rowSize = bytesPerRow();
    if (rowSize < 1)
        return 0;
    const qint64 lead = ((m_rowOrigin % rowSize) + rowSize) % rowSize;
    return lead == 0 ? 0 : lead - rowSize;
}

qint64 HexModel::rowStartOf(int row) const
{
    return firstRowStart() + qint64(row) * bytesPerRow();
}

int HexModel::rowCount(const QModelIndex&) const
{
    const qint64 rowSize = bytesPerRow();
    if (rowSize < 1 || m_current.isEmpty())
        return 0;
    const qint64 rows = (m_current.size() - firstRowStart() + rowSize - 1) / rowSize;
    return int(std::min<qint64>(rows, INT_MAX));
}

int HexModel::columnCount(const QModelIndex&) const
{
    return m_columnsPerRow + 2;
}

QModelIndex HexModel::cellIndexForOffset(int offset) const
{
    const qint64 rowSize = bytesPerRow();
    const qint64 d = qint64(offset) - firstRowStart();
    if (rowSize < 1 || d < 0)
        return QModelIndex();
    const qint64 row = d / rowSize;
    const qint64 column = 1 + (d % rowSize) / bytesPerValue();
    if (row > INT_MAX)
        return QModelIndex();
    return index(int(row), int(column));
}

QModelIndex HexModel::indexForOffset(int offset) const
{
    if (offset < 0 || offset >= m_current.size())
        return QModelIndex();
    return cellIndexForOffset(offset);
}

qint64 HexModel::cellStartOf(int offset) const
{
    const qint64 first = firstRowStart();
    const qint64 size = bytesPerValue();
    return first + (qint64(offset) - first) / size * size;
}

int HexModel::offsetForIndex(const QModelIndex& index) const
{
    if (!index.model() || index.row() < 0 || index.column() < 0)
        return -1;
    const qint64 rowStart = rowStartOf(index.row());
    qint64 offset = rowStart;
    if (index.column() > 0 && index.column() <= m_columnsPerRow)
        offset = rowStart + qint64(index.column() - 1) * bytesPerValue();
    return int(std::clamp<qint64>(offset, INT_MIN, INT_MAX));
}

// ---------------------------------------------------------------------------
// Display

QVariant HexModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.model() != this)
        return QVariant();
    const QByteArray& source = m_showOriginal ? m_original : m_current;
    const qint64 rowStart = rowStartOf(index.row());
    const int column = index.column();

    if (column == 0) {
        if (rowStart < 0)
            return QString(QLatin1Char('-') + padded(quint64(-rowStart), 7, 16));
        return padded(quint64(rowStart), 8, 16);
    }

    if (column == m_columnsPerRow + 1) {
        const qint64 rowSize = bytesPerRow();
        QString text;
        text.reserve(int(rowSize));
        const auto* bytes = reinterpret_cast<const uchar*>(source.constData());
        for (qint64 i = 0; i < rowSize; ++i) {
            const qint64 p = rowStart + i;
            if (p >= source.size())
                break;
            if (p < 0) {
                text.append(QLatin1Char(' '));
                continue;
            }
            const uchar b = bytes[p];
            text.append(b >= 32 && b <= 126 ? QLatin1Char(char(b)) : QLatin1Char('.'));
        }
        return text;
    }

    if (column < 1 || column > m_columnsPerRow)
        return QVariant();
    const qint64 offset = rowStart + qint64(column - 1) * bytesPerValue();
    if (offset < 0 || offset >= source.size())
        return QVariant();
    const QString text = m_percentMode ? percentText(offset) : valueText(source, offset);
    return text.isNull() ? QVariant() : QVariant(text);
}

QString HexModel::valueText(const QByteArray& source, qint64 offset) const
{
    const bool decimal = m_decimalMode != 0;
    switch (m_dataWidth) {
    case 0: {
        const quint32 v = uchar(source.at(offset));
        return decimal ? padded(v, 3, 10) : padded(v, 2, 16);
    }
    case 1: {
        if (!fits(source, offset, 2))
            return QString();
        const quint32 v = ElementCodec::read(source, offset, 2, !effectiveBigEndian());
        return decimal ? padded(v, 5, 10) : padded(v, 4, 16);
    }
    case 2: {
        if (!fits(source, offset, 4))
            return QString();
        const quint32 v = ElementCodec::read(source, offset, 4, !effectiveBigEndian());
        if (m_float32) {
            if (!decimal)
                return padded(v, 8, 16);
            const float f = ElementCodec::floatFromBits(v);
            if (std::isnan(f))
                return QStringLiteral("NaN");
            if (std::isinf(f))
                return f > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
            return QString::number(double(f), 'f', 2);
        }
        return decimal ? padded(v, 10, 10) : padded(v, 8, 16);
    }
    default:
        return QString();
    }
}

QString HexModel::percentText(qint64 offset) const
{
    const int size = bytesPerValue();
    if (!fits(m_current, offset, size) || !fits(m_original, offset, size))
        return QString();
    const bool bigEndian = effectiveBigEndian();
    const quint32 currentBits = ElementCodec::read(m_current, offset, size, !bigEndian);
    const quint32 originalBits = ElementCodec::read(m_original, offset, size, !bigEndian);
    double current = currentBits;
    double original = originalBits;
    if (m_dataWidth == 2 && m_float32) {
        current = ElementCodec::floatFromBits(currentBits);
        original = ElementCodec::floatFromBits(originalBits);
    }
    if (std::fabs(original) < 1e-9)
        return std::fabs(current) < 1e-9 ? QStringLiteral("0.0%") : QStringLiteral("--");
    double p = (current - original) / std::fabs(original) * 100.0;
    if (std::fabs(p) < 5e-5)
        p = 0.0;
    return QString::number(p, 'f', 1) + QLatin1Char('%');
}

Qt::ItemFlags HexModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const int column = index.column();
    if (column == 0 || column == m_columnsPerRow + 1)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Original values and percent differences are views of other data: typing
    // over them would write the shown text back as a value.
    if (!showsWrittenValues() || m_percentMode)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QVariant HexModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return QStringLiteral("Offset");
    if (section == m_columnsPerRow + 1)
        return QString(QLatin1String(""));
    if (section < 1 || section > m_columnsPerRow)
        return QVariant();
    return padded(quint64(section - 1) * quint64(bytesPerValue()), 2, 16);
}

// ---------------------------------------------------------------------------
// Data source and settings

void HexModel::loadData(const QByteArray& bytes)
{
    beginResetModel();
    m_current = bytes;
    m_original = bytes;
    m_guessCache = -1;
    endResetModel();
}

void HexModel::emitWholeTable()
{
    const int rows = rowCount();
    const int columns = columnCount();
    if (rows > 0 && columns > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columns - 1), {});
}

void HexModel::setDecimalMode(bool on)
{
    const int value = on ? 1 : 0;
    if (m_decimalMode == value)
        return;
    m_decimalMode = value;
    emitWholeTable();
}

void HexModel::setFloat32(bool on)
{
    if (m_float32 == on)
        return;
    m_float32 = on;
    emitWholeTable();
}

void HexModel::setPercentMode(bool on)
{
    if (m_percentMode == on)
        return;
    m_percentMode = on;
    emitWholeTable();
}

void HexModel::setShowOriginal(bool on)
{
    if (m_showOriginal == on)
        return;
    m_showOriginal = on;
    emitWholeTable();
}

void HexModel::setActiveMapOffset(int mapOffset)
{
    if (m_activeMapOffset == mapOffset)
        return;
    m_activeMapOffset = mapOffset;
    emitWholeTable();
}

void HexModel::setBigEndian(int bigEndian)
{
    const int value = bigEndian != 0 ? 1 : 0;
    if (m_bigEndian == value)
        return;
    emit layoutAboutToBeChanged();
    m_bigEndian = value;
    emit layoutChanged();
    emitWholeTable();
}

void HexModel::setByteOrderSet(int set)
{
    const int value = set != 0 ? 1 : 0;
    if (m_byteOrderSet == value)
        return;
    emit layoutAboutToBeChanged();
    m_byteOrderSet = value;
    emit layoutChanged();
    emitWholeTable();
}

void HexModel::setDataWidth(int code)
{
    if (m_dataWidth == code)
        return;
    // The rows get another length: indexes kept by the views (current cell,
    // selection) move to the cell that holds the same byte.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<int> offsets;
    offsets.reserve(before.size());
    for (const QModelIndex& index : before)
        offsets.append(offsetForIndex(index));
    m_dataWidth = code;
    QModelIndexList after;
    after.reserve(before.size());
    const int rows = rowCount();
    for (int i = 0; i < before.size(); ++i) {
        const int column = before.at(i).column();
        const qint64 offset = std::clamp<qint64>(offsets.at(i), 0, std::max<qint64>(m_current.size() - 1, 0));
        QModelIndex cell = cellIndexForOffset(int(offset));
        if (cell.isValid() && (column == 0 || column > m_columnsPerRow))
            cell = index(cell.row(), column);
        after.append(rows > 0 ? cell : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    relayOutBlockSelection();
    emitWholeTable();
}

void HexModel::setColumnsPerRow(int n)
{
    const int value = std::max(n, 1);
    if (m_columnsPerRow == value)
        return;
    beginResetModel();
    m_columnsPerRow = value;
    endResetModel();
    relayOutBlockSelection();
}

void HexModel::setRowOrigin(int offset)
{
    const int size = bytesPerValue();
    const int value = (m_dataWidth == 1 || m_dataWidth == 2) ? offset - (offset % size) : offset;
    if (m_rowOrigin == value)
        return;
    beginResetModel();
    m_rowOrigin = value;
    endResetModel();
    relayOutBlockSelection();
}

// ---------------------------------------------------------------------------
// Byte order

bool HexModel::guessBigEndian(const QByteArray& bytes)
{
    const qint64 size = bytes.size();
    if (size < 4)
        return false;
    const qint64 limit = std::min<qint64>(size - 3, 4096);
    int little = 0;
    int big = 0;
    for (qint64 o = 0; o < limit; o += 4) {
        little += wordScore(ElementCodec::read(bytes, o, 4, true));
        big += wordScore(ElementCodec::read(bytes, o, 4, false));
    }
    return big > little;
}

bool HexModel::guessBigEndian() const
{
    if (m_guessCache < 0)
        m_guessCache = guessBigEndian(m_current) ? 1 : 0;
    return m_guessCache == 1;
}

bool HexModel::effectiveBigEndian() const
{
    return m_byteOrderSet != 0 ? m_bigEndian != 0 : guessBigEndian();
}

void HexModel::invalidateGuess(qint64 firstOffset)
{
    if (firstOffset < GuessWindow)
        m_guessCache = -1;
}

// ---------------------------------------------------------------------------
// Selection

void HexModel::setSelection(int a, int b)
{
    const int start = std::min(a, b);
    const int end = std::max(a, b);
    // The same two ends keep the selection as it is (a rectangle too).
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    layOutLinearSelection(start, end);
}

// From the first cell that starts in the bytes to the end of the cell that
// holds the last byte; the end of a last value that lacks bytes lies past
// them, as a rectangle's does. A range that lies wholly in the cell before
// offset 0 keeps its start: it holds no whole value.
void HexModel::layOutLinearSelection(int start, int end)
{
    if (start >= 0) {
        const qint64 size = bytesPerValue();
        qint64 first = cellStartOf(start);
        if (first < 0)
            first += size;
        const qint64 last = std::clamp<qint64>(cellStartOf(end) + size - 1, end, INT_MAX);
        if (first <= last)
            start = int(first);
        end = int(last);
    }
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    m_blockSelection = false;
    m_selectionStart = start;
    m_selectionEnd = end;
    emit selectionChanged(start, end);
}

void HexModel::setBlockSelection(int anchor, int offset)
{
    const qint64 size = m_current.size();
    if (anchor < 0 || anchor >= size || offset < 0 || offset >= size)
        return;
    const QModelIndex a = cellIndexForOffset(anchor);
    const QModelIndex b = cellIndexForOffset(offset);
    m_blockSelection = true;
    m_blockRowMin = std::min(a.row(), b.row());
    m_blockRowMax = std::max(a.row(), b.row());
    m_blockColumnMin = std::min(a.column(), b.column());
    m_blockColumnMax = std::max(a.column(), b.column());
    // The linear range runs from the rectangle's top-left value to its
    // bottom-right one: the edits walk it and write the values inside the
    // rectangle, so a rectangle dragged from its top-right corner down to the
    // left must not start at the anchor (its first row's values left of the
    // anchor would be shown selected and never written). Values of the first
    // row that start before offset 0 are blank and left out; the walk steps
    // from the start by whole values, so the start is always a value's start.
    const qint64 valueSize = bytesPerValue();
    const auto valueStart = [&](int row, int column) {
        return rowStartOf(row) + qint64(column - 1) * valueSize;
    };
    qint64 first = valueStart(m_blockRowMin, m_blockColumnMin);
    if (first < 0) {
        first += (-first + valueSize - 1) / valueSize * valueSize;
        // A row origin kept from a narrower width can leave a value that
        // starts before offset 0 and holds the first bytes; when it is the
        // first row's last value inside the rectangle, the rectangle's values
        // begin on its next row.
        if (first > valueStart(m_blockRowMin, m_blockColumnMax) && m_blockRowMin < m_blockRowMax)
            first = valueStart(m_blockRowMin + 1, m_blockColumnMin);
    }
    // The range ends with the last value of the rectangle that lies in the
    // bytes: a last row shorter than the others can end before the
    // rectangle's right column, and its blank cells past the end hold no byte.
    // That value's own end is kept when it lacks bytes, so the range holds
    // whole values; past the bytes it never reaches further.
    qint64 lastValue = valueStart(m_blockRowMax, m_blockColumnMax);
    if (lastValue >= size)
        lastValue = offsetForIndex(cellIndexForOffset(int(size - 1)));
    const qint64 last = lastValue + valueSize - 1;
    m_selectionStart = int(first);
    m_selectionEnd = int(std::min<qint64>(
        std::max(last, std::min(qint64(std::max(anchor, offset)) + valueSize - 1, size - 1)), INT_MAX));
    emit selectionChanged(m_selectionStart, m_selectionEnd);
    emitWholeTable();
}

// A change of the layout moves the bytes under the rectangle's rows and
// columns. It is laid out again between the cells that now hold its first and
// its last byte, as a drag between them would make it, so that the values
// shown selected, the values the edits change and the bytes copied agree
// again. Its last byte is the last one it holds in the bytes: the end of a
// last value that lacks bytes lies past them and has no cell. A rectangle
// whose last byte still has no cell that starts in the bytes (it holds only
// the value that starts before offset 0, so no whole value) becomes the
// linear selection of the same two ends. A linear selection is laid out
// again on the cells that now hold its bytes.
void HexModel::relayOutBlockSelection()
{
    if (m_blockSelection) {
        const auto cellStart = [this](int offset) { return int(cellStartOf(offset)); };
        const int lastByte = int(std::min<qint64>(m_selectionEnd, m_current.size() - 1));
        if (lastByte >= m_selectionStart && cellStart(lastByte) >= 0) {
            setBlockSelection(std::max(cellStart(m_selectionStart), 0), cellStart(lastByte));
            return;
        }
        m_blockSelection = false;
    }
    if (m_selectionStart >= 0)
        layOutLinearSelection(m_selectionStart, m_selectionEnd);
}

bool HexModel::isSelected(int offset, int length) const
{
    if (m_selectionStart < 0 || m_selectionEnd < 0)
        return false;
    if (!m_blockSelection)
        return m_selectionStart < qint64(offset) + length && m_selectionEnd >= offset;
    if (offset < 0 || offset >= m_current.size())
        return false;
    const QModelIndex cell = cellIndexForOffset(offset);
    return cell.row() >= m_blockRowMin && cell.row() <= m_blockRowMax && cell.column() >= m_blockColumnMin
        && cell.column() <= m_blockColumnMax;
}

QByteArray HexModel::bytesBetween(int a, int b) const
{
    const qint64 first = std::max<qint64>(std::min(a, b), 0);
    const qint64 last = std::min<qint64>(std::max(a, b), m_current.size() - 1);
    if (last < first)
        return QByteArray();
    return m_current.mid(first, last - first + 1);
}

QByteArray HexModel::originalSelectionBytes() const
{
    if (m_selectionStart < 0 || m_selectionEnd < 0 || m_selectionStart >= m_original.size())
        return QByteArray();
    const qint64 last = std::min<qint64>(m_selectionEnd, m_original.size() - 1);
    if (last < m_selectionStart)
        return QByteArray();
    return m_original.mid(m_selectionStart, last - m_selectionStart + 1);
}

// ---------------------------------------------------------------------------
// Saved maps

HexModel::SavedMapRegion HexModel::regionForMap(const MapDefinition& map, qint64 imageSize)
{
    const int body = std::max(map.zElementSize, 1);
    return buildRegion(map, imageSize, body, std::max(map.xElementSize, 1), std::max(map.yElementSize, 1), true);
}

HexModel::SavedMapRegion HexModel::regionForMapPack(const MapDefinition& map, qint64 imageSize)
{
    const int body = map.zElementSize < 1 ? 2 : map.zElementSize;
    const int x = map.xElementSize < 1 ? body : map.xElementSize;
    const int y = map.yElementSize < 1 ? body : map.yElementSize;
    return buildRegion(map, imageSize, body, x, y, false);
}

void HexModel::rebuildRegionKeys()
{
    m_regionByStart.clear();
    for (int i = 0; i < m_savedMaps.size(); ++i)
        m_regionByStart.insert(m_savedMaps.at(i).zStart, i);
}

void HexModel::addSavedMap(const SavedMapRegion& region)
{
    const auto it = m_regionByStart.constFind(region.zStart);
    if (it != m_regionByStart.constEnd()) {
        m_savedMaps[it.value()] = region;
    } else {
        m_regionByStart.insert(region.zStart, int(m_savedMaps.size()));
        m_savedMaps.append(region);
    }
    m_regionIndexDirty = true;
    emitWholeTable();
}

void HexModel::removeSavedMap(int mapOffset)
{
    const auto removed = m_savedMaps.removeIf([mapOffset](const SavedMapRegion& r) { return r.zStart == mapOffset; });
    if (removed > 0) {
        rebuildRegionKeys();
        m_regionIndexDirty = true;
    }
    if (m_activeMapOffset == mapOffset)
        m_activeMapOffset = -1;
    emitWholeTable();
}

// The saved maps are looked up for every painted cell; with thousands of maps
// (an A2L import) the ranges are kept as sorted stretches of offsets, each
// with the first region in list order that covers it.
void HexModel::ensureRegionIndex() const
{
    if (!m_regionIndexDirty)
        return;
    m_regionIndexDirty = false;
    m_regionSegments.clear();

    struct Range
    {
        qint64 start;
        qint64 end; // exclusive
        int region;
        bool edge;
    };
    std::vector<Range> ranges;
    ranges.reserve(size_t(m_savedMaps.size()) * 4);
    for (int i = 0; i < m_savedMaps.size(); ++i) {
        const SavedMapRegion& r = m_savedMaps.at(i);
        const bool axisBlock = present(r.xStart, r.xEnd) || present(r.yStart, r.yEnd);
        const auto add = [&](int s, int e, bool edge) {
            if (present(s, e))
                ranges.push_back({s, qint64(e) + 1, i, edge});
        };
        add(r.zStart, r.zEnd, true);
        add(r.xStart, r.xEnd, true);
        add(r.yStart, r.yEnd, true);
        add(r.headerStart, r.headerEnd, axisBlock);
    }
    if (ranges.empty())
        return;

    std::vector<qint64> points;
    points.reserve(ranges.size() * 2);
    for (const Range& r : ranges) {
        points.push_back(r.start);
        points.push_back(r.end);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());

    std::vector<const Range*> byStart;
    std::vector<const Range*> byEnd;
    for (const Range& r : ranges) {
        byStart.push_back(&r);
        byEnd.push_back(&r);
    }
    std::sort(byStart.begin(), byStart.end(), [](const Range* a, const Range* b) { return a->start < b->start; });
    std::sort(byEnd.begin(), byEnd.end(), [](const Range* a, const Range* b) { return a->end < b->end; });

    std::multiset<int> anyActive;
    std::multiset<int> edgeActive;
    size_t nextStart = 0;
    size_t nextEnd = 0;
    m_regionSegments.reserve(points.size());
    for (const qint64 p : points) {
        while (nextEnd < byEnd.size() && byEnd[nextEnd]->end <= p) {
            const Range* r = byEnd[nextEnd++];
            anyActive.erase(anyActive.find(r->region));
            if (r->edge)
                edgeActive.erase(edgeActive.find(r->region));
        }
        while (nextStart < byStart.size() && byStart[nextStart]->start <= p) {
            const Range* r = byStart[nextStart++];
            anyActive.insert(r->region);
            if (r->edge)
                edgeActive.insert(r->region);
        }
        RegionSegment segment;
        segment.start = p;
        segment.anyRegion = anyActive.empty() ? -1 : *anyActive.begin();
        segment.edgeRegion = edgeActive.empty() ? -1 : *edgeActive.begin();
        m_regionSegments.push_back(segment);
    }
}

int HexModel::firstRegionIn(qint64 first, qint64 last, bool edgeOnly) const
{
    if (last < first)
        return -1;
    ensureRegionIndex();
    if (m_regionSegments.empty())
        return -1;
    auto it = std::upper_bound(m_regionSegments.begin(), m_regionSegments.end(), first,
                               [](qint64 value, const RegionSegment& s) { return value < s.start; });
    if (it != m_regionSegments.begin())
        --it;
    int best = -1;
    for (; it != m_regionSegments.end() && it->start <= last; ++it) {
        const int region = edgeOnly ? it->edgeRegion : it->anyRegion;
        if (region >= 0 && (best < 0 || region < best))
            best = region;
    }
    return best;
}

int HexModel::savedMapAt(int offset, int length) const
{
    const int region = firstRegionIn(offset, qint64(offset) + length - 1, false);
    return region >= 0 ? m_savedMaps.at(region).zStart : -1;
}

bool HexModel::overlapsSavedMap(int offset, int length) const
{
    return firstRegionIn(offset, qint64(offset) + length - 1, false) >= 0;
}

HexModel::MapCellEdges HexModel::savedMapEdgesAt(int offset, int length) const
{
    MapCellEdges edges;
    if (offset < 0 || offset >= m_current.size())
        return edges;
    const QModelIndex cell = cellIndexForOffset(offset);
    if (!cell.isValid())
        return edges;
    const qint64 first = offset;
    const qint64 last = qint64(offset) + length - 1;
    const int found = firstRegionIn(first, last, true);
    if (found < 0)
        return edges;
    const SavedMapRegion& r = m_savedMaps.at(found);
    const bool axisBlock = present(r.xStart, r.xEnd) || present(r.yStart, r.yEnd);
    const auto inAxisBlock = [&](qint64 a, qint64 b) {
        return axisBlock
            && (overlaps(r.headerStart, r.headerEnd, a, b) || overlaps(r.xStart, r.xEnd, a, b)
                || overlaps(r.yStart, r.yEnd, a, b));
    };
    const bool inBody = overlaps(r.zStart, r.zEnd, first, last);
    const bool inAxis = inAxisBlock(first, last);
    edges.inMap = true;

    const int rows = rowCount();
    const auto edgeTowards = [&](int row, int column) {
        bool outside = column < 1 || column > m_columnsPerRow || row < 0 || row >= rows;
        qint64 n = 0;
        if (!outside) {
            n = rowStartOf(row) + qint64(column - 1) * bytesPerValue();
            outside = n < 0;
        }
        const qint64 nLast = n + length - 1;
        bool edge = false;
        if (inBody)
            edge = edge || outside || !overlaps(r.zStart, r.zEnd, n, nLast);
        if (inAxis)
            edge = edge || outside || !inAxisBlock(n, nLast);
        return edge;
    };
    edges.top = edgeTowards(cell.row() - 1, cell.column());
    edges.bottom = edgeTowards(cell.row() + 1, cell.column());
    edges.left = edgeTowards(cell.row(), cell.column() - 1);
    edges.right = edgeTowards(cell.row(), cell.column() + 1);
    return edges;
}

// ---------------------------------------------------------------------------
// Modified marks

bool HexModel::isModified(int offset, int length) const
{
    if (length < 1)
        return false;
    const qint64 first = std::max<qint64>(offset, 0);
    const qint64 last = std::min<qint64>(qint64(offset) + length - 1, m_current.size() - 1);
    const qint64 originalSize = m_original.size();
    const char* current = m_current.constData();
    const char* original = m_original.constData();
    for (qint64 i = first; i <= last; ++i) {
        if (i >= originalSize || current[i] != original[i])
            return true;
    }
    return false;
}

int HexModel::compareWithOriginal(int offset, int length) const
{
    if (offset < 0 || length < 1 || !fits(m_current, offset, length) || !fits(m_original, offset, length))
        return 0;
    const bool bigEndian = effectiveBigEndian();
    const auto* current = reinterpret_cast<const uchar*>(m_current.constData()) + offset;
    const auto* original = reinterpret_cast<const uchar*>(m_original.constData()) + offset;
    // From the most significant byte down.
    for (int k = 0; k < length; ++k) {
        const int i = bigEndian ? k : length - 1 - k;
        if (current[i] != original[i])
            return current[i] > original[i] ? 1 : -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Edits and history

QByteArray HexModel::encodeValue(quint32 value) const
{
    return ElementCodec::encoded(value, bytesPerValue(), !effectiveBigEndian());
}

void HexModel::pushStep(const HexEdit& edit)
{
    m_undoList.append(edit);
    m_redoList.clear();
}

void HexModel::writeStep(int offset, const QByteArray& bytes, const QModelIndex& editedIndex)
{
    // Only bytes inside the current bytes are written; the buffer never grows.
    const qint64 first = std::max<qint64>(offset, 0);
    const qint64 last = std::min<qint64>(qint64(offset) + bytes.size() - 1, m_current.size() - 1);
    if (first <= last) {
        const qint64 length = last - first + 1;
        const char* source = bytes.constData() + (first - offset);
        if (offset == 0 && bytes.size() == m_current.size()) {
            // The whole image: the written bytes become the current ones, shared.
            m_current = bytes;
        } else if (!m_current.isDetached()) {
            // The current bytes are shared (with the originals, the image or a
            // view): a new buffer is built once from the old bytes around the
            // written ones, rather than copied whole and then overwritten.
            const qint64 size = m_current.size();
            QByteArray fresh(size, Qt::Uninitialized);
            std::memcpy(fresh.data(), m_current.constData(), size_t(first));
            std::memcpy(fresh.data() + first, source, size_t(length));
            std::memcpy(fresh.data() + last + 1, m_current.constData() + last + 1, size_t(size - last - 1));
            m_current = fresh;
        } else {
            std::memcpy(m_current.data() + first, source, size_t(length));
        }
        invalidateGuess(first);
        if (editedIndex.isValid())
            emit dataChanged(editedIndex, editedIndex, {});
        else
            emit dataChanged(indexForOffset(int(first)), indexForOffset(int(last)), {});
    }
    emit dataModified(m_current);
}

bool HexModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.model() != this || role != Qt::EditRole)
        return false;
    if (index.column() < 1 || index.column() > m_columnsPerRow)
        return false;
    if (!(flags(index) & Qt::ItemIsEditable))
        return false;
    if (m_decimalMode != 0 && m_decimalMode != 1)
        return false;
    bool ok = false;
    // Unsigned 32-bit parse, so that FFFFFFFF is a valid 32-bit value.
    const uint number = value.toString().toUInt(&ok, m_decimalMode == 1 ? 10 : 16);
    if (!ok)
        return false;
    const quint64 maximum = m_dataWidth == 1 ? 0xFFFFu : m_dataWidth == 2 ? 0xFFFFFFFFu : 0xFFu;
    if (number > maximum)
        return false;
    const int offset = offsetForIndex(index);
    const int size = bytesPerValue();
    if (offset < 0 || !fits(m_current, offset, size))
        return false;
    const QByteArray newBytes = encodeValue(number);
    const QByteArray oldBytes = m_current.mid(offset, size);
    if (newBytes == oldBytes)
        return false;
    pushStep({offset, oldBytes, newBytes});
    writeStep(offset, newBytes, index);
    return true;
}

bool HexModel::applyEdit(int offset, const QByteArray& bytes)
{
    if (offset < 0 || !fits(m_current, offset, bytes.size()))
        return false;
    pushStep({offset, m_current.mid(offset, bytes.size()), bytes});
    writeStep(offset, bytes, QModelIndex());
    return true;
}

bool HexModel::writeSelection(const QByteArray& bytes)
{
    if (m_selectionStart < 0 || m_selectionEnd < 0)
        return false;
    const qint64 start = m_selectionStart;
    const qint64 n = qint64(m_selectionEnd) - start + 1;
    if (bytes.size() != n)
        return false;
    // The part of the selection past the end of the bytes is neither taken
    // into the step nor written.
    const qint64 kept = std::clamp<qint64>(m_current.size() - start, 0, n);
    const QByteArray oldBytes = m_current.mid(start, kept);
    QByteArray content = oldBytes;
    const qint64 size = bytesPerValue();
    // Only whole values are written: a shorter tail of the selection, and a
    // last value of the image that lacks bytes (a blank cell), keep their
    // bytes, rather than taking part of a value.
    const qint64 written = std::min(kept, n) / size * size;
    if (!m_blockSelection) {
        if (written > 0)
            std::memcpy(content.data(), bytes.constData(), size_t(written));
    } else {
        for (qint64 i = 0; i + size <= written; i += size) {
            if (isSelected(int(start + i), int(size)))
                std::memcpy(content.data() + i, bytes.constData() + i, size_t(size));
        }
    }
    pushStep({int(start), oldBytes, content});
    writeStep(int(start), content, QModelIndex());
    return true;
}

bool HexModel::fillSelection(uint value)
{
    if (m_selectionStart < 0 || m_selectionEnd < 0)
        return false;
    const QByteArray pattern = encodeValue(value);
    const qint64 size = pattern.size();
    const qint64 count = (qint64(m_selectionEnd) - m_selectionStart) / size + 1;
    if (count <= 0)
        return false;
    QByteArray buffer;
    buffer.reserve(count * size);
    for (qint64 i = 0; i < count; ++i)
        buffer.append(pattern);
    return writeSelection(buffer);
}

bool HexModel::undo()
{
    if (m_undoList.isEmpty())
        return false;
    const HexEdit edit = m_undoList.takeLast();
    m_redoList.append(edit);
    writeStep(edit.offset, edit.oldBytes, QModelIndex());
    return true;
}

bool HexModel::redo()
{
    if (m_redoList.isEmpty())
        return false;
    const HexEdit edit = m_redoList.takeLast();
    m_undoList.append(edit);
    writeStep(edit.offset, edit.newBytes, QModelIndex());
    return true;
}

void HexModel::setCurrentData(const QByteArray& bytes)
{
    beginResetModel();
    m_current = bytes;
    m_guessCache = -1;
    endResetModel();
}
