/*
 * Gives the min, max, mean and zero ratio of a block of elements, reading the whole block unless
 * it follows on from the previous call's block in the same image with the same count, element size
 * and byte order. The first follow-on turns the block into a window over element numbers counted
 * from m_origin. Later follow-ons slide that window, updating a running sum, a zero count and two
 * ring-buffer monotonic queues whose fronts hold the smallest and largest values. Any other call
 * drops the window.
 */
#include "drivers/SlidingStatistics.h"

#include "drivers/BlockMath.h"
#include "drivers/CheckedMath.h"
#include "drivers/ScanMath.h"

namespace {

// Larger blocks are read whole every time (their queues would be large).
constexpr qint64 MostSlidingElements = 65536;

} // namespace

// Grows only; a capacity of count is enough, since each queue never holds more than the block's
// elements.
void SlidingStatistics::Queue::reset(size_t capacity)
{
    if (values.size() < capacity) {
        values.resize(capacity);
        numbers.resize(capacity);
    }
    head = 0;
    size = 0;
}

void SlidingStatistics::Queue::popFront()
{
    head = (head + 1) % values.size();
    --size;
}

void SlidingStatistics::Queue::pushBack(qint64 number, quint32 value)
{
    const size_t at = (head + size) % values.size();
    numbers[at] = number;
    values[at] = value;
    ++size;
}

quint32 SlidingStatistics::valueOf(qint64 number) const
{
    return ScanMath::element(m_data + m_origin + number * m_elementSize, m_elementSize, m_littleEndian);
}

void SlidingStatistics::push(qint64 number)
{
    // Dropping back entries not larger (lows) or not smaller (highs) than v keeps m_lows rising
    // and m_highs falling, so their fronts are the block's smallest and largest values.
    const quint32 v = valueOf(number);
    m_sum += v;
    m_zeros += v == 0;
    while (!m_lows.empty() && m_lows.back() >= v)
        m_lows.popBack();
    m_lows.pushBack(number, v);
    while (!m_highs.empty() && m_highs.back() <= v)
        m_highs.popBack();
    m_highs.pushBack(number, v);
}

void SlidingStatistics::rebuild(qint64 offset)
{
    m_last = offset;
    m_origin = offset;
    m_first = 0;
    m_sum = 0;
    m_zeros = 0;
    m_lows.reset(size_t(m_count));
    m_highs.reset(size_t(m_count));
    for (qint64 j = 0; j < m_count; ++j)
        push(j);
    m_valid = true;
}

BlockStatistics SlidingStatistics::at(const QByteArray& firmware, qint64 offset, qint64 count, int elementSize,
                                      bool littleEndian)
{
    // Such a block is read whole and drops the state; m_size -1 makes sameBlocks false on the next
    // call.
    if (count < 1 || count > MostSlidingElements || !ScanMath::readableSize(elementSize) || offset < 0
        || CheckedMath::add(offset, CheckedMath::mul(count, elementSize)) > firmware.size()) {
        m_valid = false;
        m_size = -1;
        return BlockMath::statistics(firmware, offset, count, elementSize, littleEndian);
    }
    const uchar* data = ScanMath::bytes(firmware);
    const bool sameBlocks = data == m_data && firmware.size() == m_size && count == m_count
        && elementSize == m_elementSize && littleEndian == m_littleEndian;
    // The block before, moved forward by less than its length.
    const auto followsOn = [&](qint64 start) {
        return sameBlocks && offset >= start && (offset - start) % elementSize == 0
            && (offset - start) / elementSize < count;
    };
    // A valid window starts at its first element's address; otherwise the last block read whole is
    // the one to follow on from.
    const qint64 start = m_valid ? m_origin + m_first * elementSize : m_last;
    if (m_valid && followsOn(start)) {
        // Each step drops the leaving element from the sum, the zero count and the queue fronts,
        // then pushes the entering one: a block of 4 two-byte elements moving from 100 to 104
        // takes 2 steps, with m_first going from 0 to 2 and elements 4 and 5 pushed.
        for (qint64 steps = (offset - start) / elementSize; steps > 0; --steps) {
            const quint32 leaving = valueOf(m_first);
            m_sum -= leaving;
            m_zeros -= leaving == 0;
            ++m_first;
            while (m_lows.frontNumber() < m_first)
                m_lows.popFront();
            while (m_highs.frontNumber() < m_first)
                m_highs.popFront();
            push(m_first + count - 1);
        }
    } else if (followsOn(start)) {
        // A second block in a row: from here on the block moves.
        rebuild(offset);
    } else {
        // A block on its own (so far): read whole, which costs less than
        // setting up the queues.
        m_data = data;
        m_size = firmware.size();
        m_count = count;
        m_elementSize = elementSize;
        m_littleEndian = littleEndian;
        m_valid = false;
        m_last = offset;
        return BlockMath::statistics(firmware, offset, count, elementSize, littleEndian);
    }
    BlockStatistics stats;
    stats.min = m_lows.front();
    stats.max = m_highs.front();
    // m_sum cannot overflow: at most 65536 elements of at most 4294967295 stay below 2^48.
    stats.mean = double(m_sum) / double(count);
    stats.zeroRatio = double(m_zeros) / double(count);
    stats.valid = true;
    return stats;
}
