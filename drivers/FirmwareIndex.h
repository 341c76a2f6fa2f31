#pragma once

#include "drivers/AxisPointCache.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <vector>

// Look-up help over one firmware image for the driver scanner, built once per
// scan and used by every entry: bounded signature searches and, made on first
// use, tables of element-aligned positions sorted by element value (for the
// raw axis search). Not shared between threads.
class FirmwareIndex
{
public:
    explicit FirmwareIndex(const QByteArray& firmware);
    ~FirmwareIndex();
    FirmwareIndex(const FirmwareIndex&) = delete;
    FirmwareIndex& operator=(const FirmwareIndex&) = delete;

    const QByteArray& firmware() const { return m_firmware; }
    const uchar* data() const { return m_data; }
    qint64 size() const { return m_size; }

    // First occurrence of the pattern whose start lies in [from, lastStart];
    // -1 when there is none. Only bytes the range needs are searched; long
    // ranges go through a table of the positions of every byte pair, made on
    // first use, and look only where the pattern's rarest pair occurs.
    qint64 find(const QByteArray& pattern, qint64 from, qint64 lastStart);

    // Positions p = k x elementSize (k >= 0) of the elements whose value lies
    // in [lo, hi], sorted by value then position: a contiguous run of
    // positions(). False when no table can be made for this element size.
    struct Range
    {
        size_t begin = 0;
        size_t end = 0;
        size_t count() const { return end - begin; }
    };
    bool valueRange(int elementSize, bool littleEndian, quint32 lo, quint32 hi, Range& range);
    // Element numbers (position / elementSize) of the table of the last valueRange call's kind.
    const std::vector<quint32>& elementNumbers(int elementSize, bool littleEndian);

    // A zeroed scratch array of at least `count` counters; whoever raises a
    // counter sets it back to zero before the next call.
    std::vector<uchar>& counters(size_t count);

    // Axis position scores of the entry being checked.
    AxisPointCache& axisPoints() { return m_axisPoints; }

private:
    struct ValueTable
    {
        bool built = false;
        bool usable = false;
        std::vector<quint32> bucketStart;  // element sizes 1 and 2: start of each value's run
        std::vector<quint32> sortedValues; // element size 4: the values in sorted order
        std::vector<quint32> elements;     // element numbers sorted by value, then position
    };
    qint64 findByPairs(const QByteArray& pattern, qint64 from, qint64 lastStart);
    void buildPairs();
    ValueTable& table(int elementSize, bool littleEndian);
    void build(ValueTable& table, int elementSize, bool littleEndian) const;

    QByteArray m_firmware;
    const uchar* m_data = nullptr;
    qint64 m_size = 0;
    std::array<ValueTable, 6> m_tables;
    // Positions of every byte pair (first byte << 8 | second byte), grouped
    // by pair in ascending order of position.
    bool m_pairsBuilt = false;
    bool m_pairsUsable = false;
    std::vector<quint32> m_pairStart;
    std::vector<quint32> m_pairPositions;
    std::vector<uchar> m_counters;
    AxisPointCache m_axisPoints;
};
