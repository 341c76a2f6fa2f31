#pragma once

#include "drivers/AxisPointCache.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;

// Look-up help over one firmware image for the driver scanner, built once per
// scan and used by every entry: bounded signature searches and, made on first
// use, tables of element-aligned positions sorted by element value (for the
// raw axis search). One index serves one thread at a time; the threads of a
// parallel scan each take their own with forAnotherThread(), and share the
// tables.
class FirmwareIndex
{
public:
    explicit FirmwareIndex(const QByteArray& firmware);
    ~FirmwareIndex();
    FirmwareIndex(const FirmwareIndex&) = delete;
    FirmwareIndex& operator=(const FirmwareIndex&) = delete;

    // An index over the same image for another thread: the tables are shared
    // (made once, by whichever thread needs one first), the scratch space
    // (marks, axis scores) is its own.
    std::unique_ptr<FirmwareIndex> forAnotherThread() const;

    const QByteArray& firmware() const { return m_tables->firmware; }
    const uchar* data() const { return m_tables->data; }
    qint64 size() const { return m_tables->size; }

    // First occurrence of the pattern whose start lies in [from, lastStart];
    // -1 when there is none. Only bytes the range needs are searched; long
    // ranges go through a table of the positions of every byte pair, made on
    // first use, and look only where the pattern's rarest pair occurs.
    qint64 find(const QByteArray& pattern, qint64 from, qint64 lastStart) const;

    // Looks for many patterns of at least 4 bytes at once, in one pass over
    // the image (its parts searched on the pool's threads and this one; on
    // this one alone without a pool), and keeps the first `maxHits`
    // occurrences of each, ascending. Call before the index is shared.
    void findAhead(const QList<QByteArray>& patterns, int maxHits, QThreadPool* pool);
    // The first min(maxHits, all) occurrences of the pattern as findAhead
    // kept them; null when it did not look for this many.
    const QList<qint64>* foundAhead(const QByteArray& pattern, int maxHits) const;

    // Positions p = k x elementSize (k >= 0) of the elements whose value lies
    // in [lo, hi], sorted by value then position: a contiguous run of
    // positions(). False when no table can be made for this element size.
    struct Range
    {
        size_t begin = 0;
        size_t end = 0;
        size_t count() const { return end - begin; }
    };
    bool valueRange(int elementSize, bool littleEndian, quint32 lo, quint32 hi, Range& range) const;
    // Element numbers (position / elementSize) of the table of the last valueRange call's kind.
    const std::vector<quint32>& elementNumbers(int elementSize, bool littleEndian) const;

    // A zeroed scratch array of at least `count` words of marks; whoever sets
    // a mark clears it before the next call.
    std::vector<quint64>& marks(size_t count);

    // Axis position scores of the entry being checked.
    AxisPointCache& axisPoints() { return m_axisPoints; }

private:
    struct ValueTable
    {
        std::once_flag once;
        bool usable = false;
        std::vector<quint32> bucketStart;  // element sizes 1 and 2: start of each value's run
        std::vector<quint32> sortedValues; // element size 4: the values in sorted order
        std::vector<quint32> elements;     // element numbers sorted by value, then position
    };
    // What every thread of a scan reads; each table is made once and then
    // only read.
    struct Tables
    {
        explicit Tables(const QByteArray& bytes);
        QByteArray firmware;
        const uchar* data = nullptr;
        qint64 size = 0;
        std::array<ValueTable, 6> values;
        // Positions of every byte pair (first byte << 8 | second byte), grouped
        // by pair in ascending order of position.
        std::once_flag pairsOnce;
        bool pairsUsable = false;
        std::vector<quint32> pairStart;
        std::unique_ptr<quint32[]> pairPositions;
        // What findAhead found: the first occurrences of each pattern.
        QHash<QByteArray, QList<qint64>> ahead;
        int aheadHits = 0;
    };
    explicit FirmwareIndex(std::shared_ptr<Tables> tables);
    qint64 findByPairs(const QByteArray& pattern, qint64 from, qint64 lastStart) const;
    static void buildPairs(Tables& tables);
    ValueTable& table(int elementSize, bool littleEndian) const;
    static void build(const Tables& tables, ValueTable& table, int elementSize, bool littleEndian);

    std::shared_ptr<Tables> m_tables;
    std::vector<quint64> m_marks;
    AxisPointCache m_axisPoints;
};
