#include "drivers/FirmwareIndex.h"

#include "drivers/ScanMath.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <limits>

FirmwareIndex::FirmwareIndex(const QByteArray& firmware)
    : m_firmware(firmware)
    , m_data(reinterpret_cast<const uchar*>(m_firmware.constData()))
    , m_size(m_firmware.size())
{
}

FirmwareIndex::~FirmwareIndex() = default;

namespace {

// Ranges shorter than this are searched directly.
constexpr qint64 PairSearchFrom = 64 * 1024;

} // namespace

qint64 FirmwareIndex::find(const QByteArray& pattern, qint64 from, qint64 lastStart)
{
    const qint64 length = pattern.size();
    if (length < 1)
        return -1;
    from = qMax<qint64>(from, 0);
    lastStart = qMin(lastStart, m_size - length);
    if (from > lastStart)
        return -1;
    if (length >= 2 && lastStart - from >= PairSearchFrom) {
        const qint64 at = findByPairs(pattern, from, lastStart);
        if (at != -2)
            return at;
    }
    const QByteArrayView window(m_firmware.constData() + from, lastStart - from + length);
    const qsizetype at = window.indexOf(QByteArrayView(pattern));
    return at < 0 ? -1 : from + at;
}

void FirmwareIndex::buildPairs()
{
    m_pairsBuilt = true;
    if (m_size < 2 || m_size > qint64(std::numeric_limits<quint32>::max()))
        return;
    m_pairsUsable = true;
    const qint64 pairs = m_size - 1;
    m_pairStart.assign(65537, 0);
    for (qint64 i = 0; i < pairs; ++i)
        ++m_pairStart[(size_t(m_data[i]) << 8 | m_data[i + 1]) + 1];
    for (size_t v = 1; v <= 65536; ++v)
        m_pairStart[v] += m_pairStart[v - 1];
    m_pairPositions.resize(size_t(pairs));
    std::vector<quint32> next(m_pairStart.begin(), m_pairStart.end() - 1);
    for (qint64 i = 0; i < pairs; ++i)
        m_pairPositions[next[size_t(m_data[i]) << 8 | m_data[i + 1]]++] = quint32(i);
}

// -2 when the pairs do not help (the table cannot be made, or even the
// rarest pair of the pattern is too common).
qint64 FirmwareIndex::findByPairs(const QByteArray& pattern, qint64 from, qint64 lastStart)
{
    if (!m_pairsBuilt)
        buildPairs();
    if (!m_pairsUsable)
        return -2;
    const auto* p = reinterpret_cast<const uchar*>(pattern.constData());
    const qint64 length = pattern.size();
    qint64 rarest = 0;
    quint32 rarestCount = std::numeric_limits<quint32>::max();
    for (qint64 j = 0; j + 1 < length; ++j) {
        const size_t pair = size_t(p[j]) << 8 | p[j + 1];
        const quint32 count = m_pairStart[pair + 1] - m_pairStart[pair];
        if (count < rarestCount) {
            rarestCount = count;
            rarest = j;
        }
    }
    if (qint64(rarestCount) > m_size / 16)
        return -2;
    const size_t pair = size_t(p[rarest]) << 8 | p[rarest + 1];
    const auto begin = m_pairPositions.begin() + m_pairStart[pair];
    const auto end = m_pairPositions.begin() + m_pairStart[pair + 1];
    for (auto it = std::lower_bound(begin, end, quint32(from + rarest)); it != end; ++it) {
        const qint64 start = qint64(*it) - rarest;
        if (start > lastStart)
            break;
        if (memcmp(m_data + start, p, size_t(length)) == 0)
            return start;
    }
    return -1;
}

FirmwareIndex::ValueTable& FirmwareIndex::table(int elementSize, bool littleEndian)
{
    const int kind = elementSize == 1 ? 0 : elementSize == 2 ? 1 : 2;
    ValueTable& t = m_tables[size_t(kind * 2 + (littleEndian ? 0 : 1))];
    if (!t.built) {
        t.built = true;
        build(t, elementSize, littleEndian);
    }
    return t;
}

void FirmwareIndex::build(ValueTable& t, int elementSize, bool littleEndian) const
{
    const qint64 count = m_size / elementSize;
    if (count < 1 || count > qint64(std::numeric_limits<quint32>::max()))
        return;
    t.usable = true;
    t.elements.resize(size_t(count));
    if (elementSize <= 2) {
        // Counting sort: one run of element numbers per value, in position order.
        const size_t values = elementSize == 1 ? 256 : 65536;
        t.bucketStart.assign(values + 1, 0);
        for (qint64 k = 0; k < count; ++k)
            ++t.bucketStart[ScanMath::element(m_data + k * elementSize, elementSize, littleEndian) + 1];
        for (size_t v = 1; v <= values; ++v)
            t.bucketStart[v] += t.bucketStart[v - 1];
        std::vector<quint32> next(t.bucketStart.begin(), t.bucketStart.end() - 1);
        for (qint64 k = 0; k < count; ++k) {
            const quint32 v = ScanMath::element(m_data + k * elementSize, elementSize, littleEndian);
            t.elements[next[v]++] = quint32(k);
        }
        return;
    }
    std::vector<std::pair<quint32, quint32>> pairs(static_cast<size_t>(count));
    for (qint64 k = 0; k < count; ++k)
        pairs[size_t(k)] = {ScanMath::element(m_data + k * 4, 4, littleEndian), quint32(k)};
    std::sort(pairs.begin(), pairs.end());
    t.sortedValues.resize(size_t(count));
    for (size_t i = 0; i < pairs.size(); ++i) {
        t.sortedValues[i] = pairs[i].first;
        t.elements[i] = pairs[i].second;
    }
}

bool FirmwareIndex::valueRange(int elementSize, bool littleEndian, quint32 lo, quint32 hi, Range& range)
{
    range = Range();
    if (!ScanMath::readableSize(elementSize))
        return false;
    const ValueTable& t = table(elementSize, littleEndian);
    if (!t.usable)
        return false;
    if (lo > hi)
        return true;
    if (elementSize <= 2) {
        const quint32 top = elementSize == 1 ? 255u : 65535u;
        if (lo > top)
            return true;
        hi = qMin(hi, top);
        range.begin = t.bucketStart[lo];
        range.end = t.bucketStart[size_t(hi) + 1];
        return true;
    }
    range.begin = size_t(std::lower_bound(t.sortedValues.begin(), t.sortedValues.end(), lo) - t.sortedValues.begin());
    range.end = size_t(std::upper_bound(t.sortedValues.begin(), t.sortedValues.end(), hi) - t.sortedValues.begin());
    return true;
}

const std::vector<quint32>& FirmwareIndex::elementNumbers(int elementSize, bool littleEndian)
{
    return table(elementSize, littleEndian).elements;
}

std::vector<uchar>& FirmwareIndex::counters(size_t count)
{
    if (m_counters.size() < count)
        m_counters.resize(count, 0);
    return m_counters;
}
