#pragma once

#include "drivers/BlockStatistics.h"

#include <QByteArray>

#include <vector>

// BlockMath::statistics for a block that moves forward through the image a
// few elements at a time, as the window scans of the driver scanner move
// their values block: once two blocks in a row follow on, each step reads
// only the elements that enter and leave the block (the smallest and largest
// through monotonic queues), so a step costs the same whatever the size of
// the block. The results are those of BlockMath::statistics.
class SlidingStatistics
{
public:
    BlockStatistics at(const QByteArray& firmware, qint64 offset, qint64 count, int elementSize,
                       bool littleEndian);

private:
    // Element values with their element numbers, oldest first.
    struct Queue
    {
        std::vector<qint64> numbers;
        std::vector<quint32> values;
        size_t head = 0;
        size_t size = 0;

        void reset(size_t capacity);
        bool empty() const { return size == 0; }
        quint32 front() const { return values[head]; }
        qint64 frontNumber() const { return numbers[head]; }
        quint32 back() const { return values[(head + size - 1) % values.size()]; }
        void popFront();
        void popBack() { --size; }
        void pushBack(qint64 number, quint32 value);
    };

    void rebuild(qint64 offset);
    void push(qint64 number);
    quint32 valueOf(qint64 number) const;

    const uchar* m_data = nullptr;
    qint64 m_size = -1;
    qint64 m_count = 0;
    int m_elementSize = 0;
    bool m_littleEndian = true;
    bool m_valid = false; // the queues and sums hold the block at m_origin + m_first
    qint64 m_last = -1;   // the block of the last call, when it was read whole
    qint64 m_origin = 0;  // address of element number 0
    qint64 m_first = 0;  // element number of the block's first element
    quint64 m_sum = 0;
    qint64 m_zeros = 0;
    Queue m_lows;  // rising values: the smallest first
    Queue m_highs; // falling values: the largest first
};
