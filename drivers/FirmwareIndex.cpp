/*
 * Answers the driver scanner's searches over one image from tables shared by every index made from
 * it. Tables keeps a copy of the image and, built on first use under their own once_flag, a table
 * of byte-pair positions for long single-pattern searches and six value tables for value-range
 * queries. findAhead fills per-pattern hit lists without locking, so it must run before the tables
 * are shared, and foundAhead reads them afterwards. Only marks and axisPoints belong to one index,
 * and so to one thread.
 */
#include "drivers/FirmwareIndex.h"

#include "drivers/ScanMath.h"

#include <QByteArrayView>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

// Members initialise in declaration order, so data points into this object's own copy of the
// image, which stays alive while any index shares the tables.
FirmwareIndex::Tables::Tables(const QByteArray& bytes)
    : firmware(bytes)
    , data(reinterpret_cast<const uchar*>(firmware.constData()))
    , size(firmware.size())
{
}

FirmwareIndex::FirmwareIndex(const QByteArray& firmware)
    : m_tables(std::make_shared<Tables>(firmware))
{
}

FirmwareIndex::FirmwareIndex(std::shared_ptr<Tables> tables)
    : m_tables(std::move(tables))
{
}

FirmwareIndex::~FirmwareIndex() = default;

std::unique_ptr<FirmwareIndex> FirmwareIndex::forAnotherThread() const
{
    return std::unique_ptr<FirmwareIndex>(new FirmwareIndex(m_tables));
}

namespace {

// Ranges shorter than this are searched directly.
constexpr qint64 PairSearchFrom = 64 * 1024;

} // namespace

qint64 FirmwareIndex::find(const QByteArray& pattern, qint64 from, qint64 lastStart) const
{
    const qint64 length = pattern.size();
    if (length < 1)
        return -1;
    from = qMax<qint64>(from, 0);
    // A match starting at lastStart must still end inside the image; a pattern longer than the
    // image makes lastStart negative, and the next test returns -1.
    lastStart = qMin(lastStart, size() - length);
    if (from > lastStart)
        return -1;
    if (length >= 2 && lastStart - from >= PairSearchFrom) {
        const qint64 at = findByPairs(pattern, from, lastStart);
        if (at != -2)
            return at;
    }
    // The window ends at lastStart + length - 1, so every match it holds starts in [from,
    // lastStart]: a 100-byte image, a 4-byte pattern and from 10 give lastStart 96 and a 90-byte
    // window.
    const QByteArrayView window(firmware().constData() + from, lastStart - from + length);
    const qsizetype at = window.indexOf(QByteArrayView(pattern));
    return at < 0 ? -1 : from + at;
}

namespace {

// Bytes each thread of findAhead searches at a time.
constexpr qint64 AheadChunk = 512 * 1024;

// The patterns of findAhead by their first four bytes: an open-addressing
// table of those, each slot leading to the patterns that start so.
class PatternTable
{
public:
    explicit PatternTable(const QList<QByteArray>& patterns)
        : m_patterns(patterns)
        , m_next(size_t(patterns.size()), -1)
    {
        // The slot count is the smallest power of two, at least 16, that reaches four times the
        // pattern count, so probing always meets an empty slot: 10 patterns need 40, so there are
        // 64 slots.
        int bits = 4;
        while ((qint64(1) << bits) < 4 * qint64(patterns.size()))
            ++bits;
        m_shift = 32 - bits;
        m_mask = (size_t(1) << bits) - 1;
        m_slots.assign(m_mask + 1, Slot());
        m_starts.assign(65536 / 64, 0);
        for (qsizetype i = 0; i < patterns.size(); ++i) {
            const auto* bytes = reinterpret_cast<const uchar*>(patterns[i].constData());
            const quint16 start = qFromUnaligned<quint16>(bytes);
            m_starts[start / 64] |= quint64(1) << (start % 64);
            const quint32 key = prefix(bytes);
            size_t h = hash(key);
            // Linear probing stops at an empty slot or at the one holding this 4-byte prefix;
            // patterns sharing a prefix share that slot, chained through m_next with the newest
            // first.
            while (m_slots[h].first >= 0 && m_slots[h].key != key)
                h = (h + 1) & m_mask;
            if (m_slots[h].first >= 0)
                m_next[size_t(i)] = m_slots[h].first;
            m_slots[h].key = key;
            m_slots[h].first = int(i);
        }
    }

    // Occurrences starting in [from, to), at most `maxHits` per pattern, in
    // ascending order: (pattern, position).
    std::vector<std::pair<int, qint64>> search(const uchar* data, qint64 size, qint64 from, qint64 to,
                                               int maxHits) const
    {
        std::vector<std::pair<int, qint64>> hits;
        std::vector<int> counts(m_patterns.size(), 0);
        // Stops 3 bytes early so that the 4-byte prefix read stays inside the image; a pattern
        // that would run past the end is refused below.
        to = qMin(to, size - 3);
        for (qint64 pos = from; pos < to; ++pos) {
            // Most positions start with two bytes no pattern starts with.
            const quint16 start = qFromUnaligned<quint16>(data + pos);
            if (!(m_starts[start / 64] >> (start % 64) & 1))
                continue;
            const quint32 key = prefix(data + pos);
            for (size_t h = hash(key); m_slots[h].first >= 0; h = (h + 1) & m_mask) {
                if (m_slots[h].key != key)
                    continue;
                for (int i = m_slots[h].first; i >= 0; i = m_next[size_t(i)]) {
                    const QByteArray& pattern = m_patterns[i];
                    // counts caps each pattern at maxHits within this range; the key already
                    // matched the first 4 bytes, so only the rest is compared.
                    if (counts[size_t(i)] < maxHits && pos + pattern.size() <= size
                        && memcmp(data + pos + 4, pattern.constData() + 4, size_t(pattern.size() - 4)) == 0) {
                        ++counts[size_t(i)];
                        hits.push_back({i, pos});
                    }
                }
                break;
            }
        }
        return hits;
    }

private:
    struct Slot
    {
        quint32 key = 0;
        int first = -1;
    };
    static quint32 prefix(const uchar* p) { return qFromUnaligned<quint32>(p); }
    size_t hash(quint32 key) const { return size_t((key * 2654435761u) >> m_shift); }

    // A reference: the list given to the constructor must outlive the table.
    const QList<QByteArray>& m_patterns;
    std::vector<int> m_next;
    std::vector<Slot> m_slots;
    std::vector<quint64> m_starts; // one bit for each first two bytes of a pattern
    int m_shift = 0;
    size_t m_mask = 0;
};

} // namespace

// Patterns under 4 bytes get no list, so foundAhead answers null for them; each new pattern gets
// an empty list at once, which stays empty when the pattern never occurs.
void FirmwareIndex::findAhead(const QList<QByteArray>& patterns, int maxHits, QThreadPool* pool)
{
    Tables& t = *m_tables;
    QList<QByteArray> distinct;
    for (const QByteArray& pattern : patterns) {
        if (pattern.size() >= 4 && !t.ahead.contains(pattern)) {
            t.ahead.insert(pattern, QList<qint64>());
            distinct.append(pattern);
        }
    }
    t.aheadHits = qMax(maxHits, 1);
    if (distinct.isEmpty())
        return;
    const PatternTable table(distinct);
    using Hits = std::vector<std::pair<int, qint64>>;
    std::vector<qint64> starts;
    for (qint64 from = 0; from < t.size; from += AheadChunk)
        starts.push_back(from);
    const auto search = [&t, &table](qint64 from) {
        return table.search(t.data, t.size, from, qMin(from + AheadChunk, t.size), t.aheadHits);
    };
    std::vector<Hits> found;
    if (pool) {
        found = QtConcurrent::blockingMapped<std::vector<Hits>>(pool, starts, search);
    } else {
        for (const qint64 from : starts)
            found.push_back(search(from));
    }
    // Pointers into the hash are taken only after the last insertion, which could move its values;
    // lists[i] belongs to distinct[i], the index that the hits carry.
    std::vector<QList<qint64>*> lists;
    lists.reserve(size_t(distinct.size()));
    for (const QByteArray& pattern : std::as_const(distinct))
        lists.push_back(&t.ahead[pattern]);
    // Each chunk may hold up to aheadHits hits per pattern, in ascending order; walking the chunks
    // in order and keeping only the first aheadHits leaves each list with the earliest occurrences
    // over the whole image.
    for (const Hits& hits : found) {
        for (const auto& hit : hits) {
            QList<qint64>& list = *lists[size_t(hit.first)];
            if (list.size() < t.aheadHits)
                list.append(hit.second);
        }
    }
}

// A maxHits beyond what findAhead kept could have been cut short, so it gets null, as does a
// pattern that was never searched.
const QList<qint64>* FirmwareIndex::foundAhead(const QByteArray& pattern, int maxHits) const
{
    const Tables& t = *m_tables;
    if (maxHits > t.aheadHits)
        return nullptr;
    const auto it = t.ahead.constFind(pattern);
    return it == t.ahead.cend() ? nullptr : &it.value();
}

// Positions are stored as quint32, so an image over 4294967295 bytes, or under two bytes, gets no
// table.
void FirmwareIndex::buildPairs(Tables& t)
{
    if (t.size < 2 || t.size > qint64(std::numeric_limits<quint32>::max()))
        return;
    t.pairsUsable = true;
    const uchar* data = t.data;
    const qint64 pairs = t.size - 1;
    // Counting sort: each pair is counted one slot on, and the running sum then makes pairStart[v]
    // the start of pair v's run and pairStart[65536] the number of pairs.
    t.pairStart.assign(65537, 0);
    for (qint64 i = 0; i < pairs; ++i)
        ++t.pairStart[(size_t(data[i]) << 8 | data[i + 1]) + 1];
    for (size_t v = 1; v <= 65536; ++v)
        t.pairStart[v] += t.pairStart[v - 1];
    // Every position is written below: no need to clear them first.
    t.pairPositions.reset(new quint32[size_t(pairs)]);
    // Filling in ascending i keeps each run in position order: in ABAB, the pair AB gets the run
    // 0, 2 and BA gets 1.
    std::vector<quint32> next(t.pairStart.begin(), t.pairStart.end() - 1);
    for (qint64 i = 0; i < pairs; ++i)
        t.pairPositions[next[size_t(data[i]) << 8 | data[i + 1]]++] = quint32(i);
}

// -2 when the pairs do not help (the table cannot be made, or even the
// rarest pair of the pattern is too common).
qint64 FirmwareIndex::findByPairs(const QByteArray& pattern, qint64 from, qint64 lastStart) const
{
    Tables& t = *m_tables;
    std::call_once(t.pairsOnce, [&t] { buildPairs(t); });
    if (!t.pairsUsable)
        return -2;
    const auto* p = reinterpret_cast<const uchar*>(pattern.constData());
    const qint64 length = pattern.size();
    qint64 rarest = 0;
    quint32 rarestCount = std::numeric_limits<quint32>::max();
    for (qint64 j = 0; j + 1 < length; ++j) {
        const size_t pair = size_t(p[j]) << 8 | p[j + 1];
        const quint32 count = t.pairStart[pair + 1] - t.pairStart[pair];
        if (count < rarestCount) {
            rarestCount = count;
            rarest = j;
        }
    }
    // If even the rarest pair, the first one on ties, occurs more than once per 16 bytes, a direct
    // search costs less: in a 1 MiB image, that means more than 65536 times.
    if (qint64(rarestCount) > t.size / 16)
        return -2;
    const size_t pair = size_t(p[rarest]) << 8 | p[rarest + 1];
    const quint32* begin = t.pairPositions.get() + t.pairStart[pair];
    const quint32* end = t.pairPositions.get() + t.pairStart[pair + 1];
    // Positions from from + rarest on give starts from from on; the runs ascend, so a start past
    // lastStart ends the loop, and the first full match is the earliest one.
    for (auto it = std::lower_bound(begin, end, quint32(from + rarest)); it != end; ++it) {
        const qint64 start = qint64(*it) - rarest;
        if (start > lastStart)
            break;
        if (memcmp(t.data + start, p, size_t(length)) == 0)
            return start;
    }
    return -1;
}

FirmwareIndex::ValueTable& FirmwareIndex::table(int elementSize, bool littleEndian) const
{
    // Six tables: element size 1, 2 or any other, each in both byte orders, each built on first
    // use.
    const int kind = elementSize == 1 ? 0 : elementSize == 2 ? 1 : 2;
    const Tables& tables = *m_tables;
    ValueTable& t = m_tables->values[size_t(kind * 2 + (littleEndian ? 0 : 1))];
    std::call_once(t.once, [&] { build(tables, t, elementSize, littleEndian); });
    return t;
}

void FirmwareIndex::build(const Tables& tables, ValueTable& t, int elementSize, bool littleEndian)
{
    const uchar* data = tables.data;
    // Trailing bytes past the last whole element are left out; more elements than quint32 can
    // number leave the table unusable.
    const qint64 count = tables.size / elementSize;
    if (count < 1 || count > qint64(std::numeric_limits<quint32>::max()))
        return;
    t.usable = true;
    t.elements.resize(size_t(count));
    if (elementSize <= 2) {
        // Counting sort: one run of element numbers per value, in position order.
        const size_t values = elementSize == 1 ? 256 : 65536;
        t.bucketStart.assign(values + 1, 0);
        for (qint64 k = 0; k < count; ++k)
            ++t.bucketStart[ScanMath::element(data + k * elementSize, elementSize, littleEndian) + 1];
        for (size_t v = 1; v <= values; ++v)
            t.bucketStart[v] += t.bucketStart[v - 1];
        std::vector<quint32> next(t.bucketStart.begin(), t.bucketStart.end() - 1);
        for (qint64 k = 0; k < count; ++k) {
            const quint32 v = ScanMath::element(data + k * elementSize, elementSize, littleEndian);
            t.elements[next[v]++] = quint32(k);
        }
        return;
    }
    // Four-byte values are too many for buckets, so (value, element number) pairs are sorted,
    // which puts equal values in position order, and then split into two parallel arrays.
    std::vector<std::pair<quint32, quint32>> pairs(static_cast<size_t>(count));
    for (qint64 k = 0; k < count; ++k)
        pairs[size_t(k)] = {ScanMath::element(data + k * 4, 4, littleEndian), quint32(k)};
    std::sort(pairs.begin(), pairs.end());
    t.sortedValues.resize(size_t(count));
    for (size_t i = 0; i < pairs.size(); ++i) {
        t.sortedValues[i] = pairs[i].first;
        t.elements[i] = pairs[i].second;
    }
}

bool FirmwareIndex::valueRange(int elementSize, bool littleEndian, quint32 lo, quint32 hi, Range& range) const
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
        // For 1-byte elements, lo 16 and hi 300 clip hi to 255 and take the run from
        // bucketStart[16] to bucketStart[256], the element count.
        range.begin = t.bucketStart[lo];
        range.end = t.bucketStart[size_t(hi) + 1];
        return true;
    }
    range.begin = size_t(std::lower_bound(t.sortedValues.begin(), t.sortedValues.end(), lo) - t.sortedValues.begin());
    range.end = size_t(std::upper_bound(t.sortedValues.begin(), t.sortedValues.end(), hi) - t.sortedValues.begin());
    return true;
}

const std::vector<quint32>& FirmwareIndex::elementNumbers(int elementSize, bool littleEndian) const
{
    return table(elementSize, littleEndian).elements;
}

// Grows only, with new words zeroed, and is returned whole, possibly longer than count; older
// words are zero only if callers cleared the marks they set.
std::vector<quint64>& FirmwareIndex::marks(size_t count)
{
    if (m_marks.size() < count)
        m_marks.resize(count, 0);
    return m_marks;
}
