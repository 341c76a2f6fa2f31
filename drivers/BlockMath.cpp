#include "drivers/BlockMath.h"

#include "drivers/CheckedMath.h"
#include "drivers/ScanMath.h"
#include "firmware/ElementCodec.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace BlockMath {

namespace {

// Sums of up to this many elements of at most 32 bits are exact in an
// integer and in a double alike, whatever the order of the additions.
constexpr qint64 ExactSumCount = qint64(1) << 21;

// The element at p; Size 0 stands for a size that reads as 0.
template<int Size, bool Little>
inline quint32 load(const uchar* p)
{
    if constexpr (Size == 0)
        return 0;
    else
        return ElementCodec::decode<Size, Little>(p);
}

// Calls f(Size, Little) with compile-time constants for the element sizes 1,
// 2 and 4 (Size 0 for any other size, which reads as 0).
template<typename F>
inline auto withElement(int size, bool littleEndian, F f)
{
    using One = std::integral_constant<int, 1>;
    using Two = std::integral_constant<int, 2>;
    using Four = std::integral_constant<int, 4>;
    using Other = std::integral_constant<int, 0>;
    using Le = std::true_type;
    using Be = std::false_type;
    switch (size) {
    case 1:
        return f(One(), Le());
    case 2:
        return littleEndian ? f(Two(), Le()) : f(Two(), Be());
    case 4:
        return littleEndian ? f(Four(), Le()) : f(Four(), Be());
    default:
        return f(Other(), Le());
    }
}

} // namespace

BlockStatistics statistics(const QByteArray& firmware, qint64 offset, qint64 count, int elementSize,
                           bool littleEndian)
{
    BlockStatistics stats;
    if (count < 1 || elementSize < 1 || offset < 0)
        return stats;
    const qint64 bytes = CheckedMath::mul(count, elementSize);
    if (CheckedMath::add(offset, bytes) > firmware.size())
        return stats;
    if (!ScanMath::readableSize(elementSize)) {
        stats.zeroRatio = 1.0;
        stats.valid = true;
        return stats;
    }
    const uchar* block = ScanMath::bytes(firmware) + offset;
    quint32 lo = std::numeric_limits<quint32>::max();
    quint32 hi = 0;
    double sum = 0.0;
    qint64 zeros = 0;
    withElement(elementSize, littleEndian, [&](auto size, auto little) {
        constexpr int Size = decltype(size)::value;
        constexpr bool Little = decltype(little)::value;
        if constexpr (Size != 0) {
            const uchar* p = block;
            if (count <= ExactSumCount) {
                quint64 total = 0;
                for (qint64 i = 0; i < count; ++i, p += Size) {
                    const quint32 v = load<Size, Little>(p);
                    lo = qMin(lo, v);
                    hi = qMax(hi, v);
                    total += v;
                    zeros += v == 0;
                }
                sum = double(total);
            } else {
                for (qint64 i = 0; i < count; ++i, p += Size) {
                    const quint32 v = load<Size, Little>(p);
                    lo = qMin(lo, v);
                    hi = qMax(hi, v);
                    sum += v;
                    zeros += v == 0;
                }
            }
        }
    });
    stats.min = lo;
    stats.max = hi;
    stats.valid = true;
    stats.mean = sum / double(count);
    stats.zeroRatio = double(zeros) / double(count);
    return stats;
}

namespace {

// The profile samples of a block: at most MaxProfileLength evenly spread
// elements, the first and the last included. Returns their number, 0 when
// the block is unreadable.
int profileSamples(const QByteArray& firmware, qint64 offset, qint64 byteLength, int elementSize, bool littleEndian,
                   quint32* samples)
{
    if (byteLength < 1 || elementSize < 1 || offset < 0 || CheckedMath::add(offset, byteLength) > firmware.size())
        return 0;
    const qint64 n = byteLength / elementSize;
    if (n == 0)
        return 0;
    const int m = int(qMin<qint64>(n, MaxProfileLength));
    const uchar* base = ScanMath::bytes(firmware) + offset;
    withElement(elementSize, littleEndian, [&](auto size, auto little) {
        constexpr int Size = decltype(size)::value;
        constexpr bool Little = decltype(little)::value;
        if constexpr (Size == 0) {
            for (int i = 0; i < m; ++i)
                samples[i] = 0;
        } else if (n <= MaxProfileLength) {
            // Every element.
            for (int i = 0; i < m; ++i)
                samples[i] = load<Size, Little>(base + qint64(i) * Size);
        } else {
            // Element (i x (n - 1)) / (m - 1) for sample i (m - 1 is a constant here).
            for (int i = 0; i < MaxProfileLength; ++i)
                samples[i] = load<Size, Little>(base + (qint64(i) * (n - 1)) / (MaxProfileLength - 1) * Size);
        }
    });
    return m;
}

// The levels 0..15 of m samples whose smallest is lo and largest hi:
// ((v - lo) x 15 + range / 2) / range, rounded to nearest in integers; 8
// for all when the samples are equal.
void levelsOf(const quint32* samples, int m, quint32 lo, quint32 hi, uchar* levels)
{
    if (lo == hi) {
        memset(levels, 8, size_t(m));
        return;
    }
    const quint32 range = hi - lo;
    if (range < 65536) {
        // Numerators below 2^20, divisors below 2^16: both are exact floats,
        // and the float quotient, rounded to nearest, stays within 2^-21 of
        // the true one, which is either a whole number or at least 1 / range
        // away from one. Truncated, it is the integer quotient.
        const float divisor = float(range);
        const qint32 half = qint32(range / 2);
        for (int i = 0; i < m; ++i)
            levels[i] = uchar(qint32(float(qint32(samples[i] - lo) * 15 + half) / divisor));
        return;
    }
    // Wider values: the quotient through a reciprocal, then made exact.
    const quint64 wide = range;
    const double inverse = 1.0 / double(range);
    for (int i = 0; i < m; ++i) {
        const quint64 numerator = quint64(samples[i] - lo) * 15 + wide / 2;
        quint64 l = quint64(double(numerator) * inverse);
        if (l * wide > numerator)
            --l;
        else if ((l + 1) * wide <= numerator)
            ++l;
        levels[i] = uchar(qMin<quint64>(l, 15));
    }
}

void levelsOf(const quint32* samples, int m, uchar* levels)
{
    quint32 lo = samples[0];
    quint32 hi = samples[0];
    for (int i = 1; i < m; ++i) {
        lo = qMin(lo, samples[i]);
        hi = qMax(hi, samples[i]);
    }
    levelsOf(samples, m, lo, hi, levels);
}

} // namespace

int profileLevels(const QByteArray& firmware, qint64 offset, qint64 byteLength, int elementSize, bool littleEndian,
                  uchar* levels)
{
    quint32 samples[MaxProfileLength];
    const int m = profileSamples(firmware, offset, byteLength, elementSize, littleEndian, samples);
    if (m > 0)
        levelsOf(samples, m, levels);
    return m;
}

void quantize(const double* values, qint64 count, uchar* levels)
{
    if (count < 1)
        return;
    double lo = values[0];
    double hi = values[0];
    for (qint64 i = 1; i < count; ++i) {
        if (values[i] < lo)
            lo = values[i];
        if (hi < values[i])
            hi = values[i];
    }
    if (lo >= hi) {
        memset(levels, 8, size_t(count));
        return;
    }
    // The level is the whole part of (v - lo) / (hi - lo) x 15 + 0.5, limited
    // to 0..15. A product with the reciprocal lands within far less than
    // 1e-9 of that value; only when it lies that close to a whole number is
    // the exact expression worked out.
    const double range = hi - lo;
    const double inverse = 1.0 / range;
    for (qint64 i = 0; i < count; ++i) {
        const double near = (values[i] - lo) * inverse * 15.0 + 0.5;
        if (near > 0 && near < 15) {
            const int whole = int(near);
            const double fraction = near - whole;
            if (fraction > 1e-9 && fraction < 1 - 1e-9) {
                levels[i] = uchar(whole);
                continue;
            }
        }
        levels[i] = uchar(int(ScanMath::bound(0.0, (values[i] - lo) / range * 15.0 + 0.5, 15.0)));
    }
}

double similarity(const QByteArray& profile, const uchar* levels, qint64 count)
{
    if (profile.isEmpty() || count < 1 || profile.size() != count)
        return 0.0;
    const auto* p = reinterpret_cast<const uchar*>(profile.constData());
    qint64 sum = 0;
    // In pieces whose sum fits an int (at most 15 a level).
    for (qint64 from = 0; from < count; from += 1 << 24) {
        const qint64 to = qMin<qint64>(count, from + (1 << 24));
        int part = 0;
        for (qint64 i = from; i < to; ++i)
            part += std::abs(int(p[i]) - int(levels[i]));
        sum += part;
    }
    return ScanMath::bound(0.0, 100.0 * (1.0 - double(sum) / (15.0 * double(count))), 100.0);
}

double profileSimilarityAt(const QByteArray& profile, const QByteArray& firmware, qint64 offset, qint64 byteLength,
                           int elementSize, bool littleEndian)
{
    if (profile.isEmpty())
        return 0.0;
    uchar levels[MaxProfileLength];
    const int count = profileLevels(firmware, offset, byteLength, elementSize, littleEndian, levels);
    return similarity(profile, levels, count);
}

double profileSimilarityAt(const QByteArray& profile, const QByteArray& firmware, qint64 offset, qint64 byteLength,
                           int elementSize, bool littleEndian, const BlockStatistics& stats)
{
    // Up to MaxProfileLength elements every element is a sample: the
    // smallest and largest sample are those of the block.
    if (!stats.valid || !ScanMath::readableSize(elementSize) || byteLength < 1 || offset < 0
        || byteLength / elementSize > MaxProfileLength || CheckedMath::add(offset, byteLength) > firmware.size())
        return profileSimilarityAt(profile, firmware, offset, byteLength, elementSize, littleEndian);
    const int m = int(byteLength / elementSize);
    if (profile.isEmpty() || m == 0 || profile.size() != m)
        return 0.0;
    quint32 samples[MaxProfileLength];
    profileSamples(firmware, offset, byteLength, elementSize, littleEndian, samples);
    uchar levels[MaxProfileLength];
    levelsOf(samples, m, quint32(stats.min), quint32(stats.max), levels);
    return similarity(profile, levels, m);
}

double meanProfileSimilarity(const QByteArray& profile, const QByteArray& firmware, qint64 zStart, int rows,
                             int columns, int elementSize, bool littleEndian, bool byRows)
{
    const int outer = byRows ? rows : columns;
    const int inner = byRows ? columns : rows;
    if (outer < 1 || inner < 1 || profile.size() != outer)
        return 0.0;
    const uchar* base = ScanMath::bytes(firmware) + zStart;
    QVarLengthArray<double, 256> means(outer);
    withElement(elementSize, littleEndian, [&](auto size, auto little) {
        constexpr int Size = decltype(size)::value;
        constexpr bool Little = decltype(little)::value;
        if constexpr (Size == 0) {
            for (int o = 0; o < outer; ++o)
                means[o] = 0.0;
        } else if (inner <= ExactSumCount) {
            // Whole sums, row after row (element (r, c) at (r x columns + c) x size).
            QVarLengthArray<quint64, 256> sums(outer);
            std::fill(sums.begin(), sums.end(), 0);
            for (int r = 0; r < rows; ++r) {
                const uchar* row = base + qint64(r) * columns * Size;
                if (byRows) {
                    quint64 total = 0;
                    for (int c = 0; c < columns; ++c)
                        total += load<Size, Little>(row + qint64(c) * Size);
                    sums[r] = total;
                } else {
                    for (int c = 0; c < columns; ++c)
                        sums[c] += load<Size, Little>(row + qint64(c) * Size);
                }
            }
            for (int o = 0; o < outer; ++o)
                means[o] = double(sums[o]) / inner;
        } else {
            const qint64 innerStep = (byRows ? 1 : qint64(columns)) * Size;
            const qint64 outerStep = (byRows ? qint64(columns) : 1) * Size;
            for (int o = 0; o < outer; ++o) {
                const uchar* p = base + o * outerStep;
                double sum = 0.0;
                for (int i = 0; i < inner; ++i, p += innerStep)
                    sum += load<Size, Little>(p);
                means[o] = sum / inner;
            }
        }
    });
    QVarLengthArray<uchar, 256> levels(outer);
    quantize(means.constData(), outer, levels.data());
    return similarity(profile, levels.constData(), outer);
}

int direction(const QByteArray& firmware, qint64 offset, int count, int elementSize, bool littleEndian)
{
    if (count < 2 || elementSize < 1 || offset < 0)
        return 0;
    if (CheckedMath::add(offset, CheckedMath::mul(count, elementSize)) > firmware.size())
        return 0;
    if (!ScanMath::readableSize(elementSize))
        return 0;
    const uchar* p = ScanMath::bytes(firmware) + offset;
    bool rises = false;
    bool falls = false;
    quint32 previous = ScanMath::element(p, elementSize, littleEndian);
    for (int i = 1; i < count; ++i) {
        const quint32 v = ScanMath::element(p + qint64(i) * elementSize, elementSize, littleEndian);
        if (v > previous)
            rises = true;
        else if (v < previous)
            falls = true;
        previous = v;
    }
    if (rises && !falls)
        return 1;
    if (falls && !rises)
        return -1;
    return 0;
}

bool runsLonger(const QByteArray& firmware, qint64 start, int count, int elementSize, bool littleEndian,
                int direction)
{
    if (elementSize < 1 || direction == 0 || count < 4 || start < 0)
        return false;
    if (BlockMath::direction(firmware, start, count, elementSize, littleEndian) != direction)
        return false;
    const qint64 size = firmware.size();
    const qint64 es = elementSize;
    // The element `index` elements from the start (before it when negative); 0 outside the image.
    const auto at = [&](qint64 index) -> qint64 {
        const qint64 offset = start + index * es;
        if (offset < 0 || offset + es > size)
            return 0;
        return ScanMath::element(ScanMath::bytes(firmware) + offset, elementSize, littleEndian);
    };
    std::vector<qint64> steps;
    steps.reserve(size_t(count));
    for (int i = 1; i < count; ++i) {
        const qint64 a = at(i - 1);
        const qint64 b = at(i);
        if (a != b)
            steps.push_back(std::abs(b - a));
    }
    if (steps.empty())
        return false;
    std::sort(steps.begin(), steps.end());
    const qint64 median = steps[steps.size() / 2];
    const qint64 tol = qMax<qint64>(4 * median, 2);
    const auto continues = [&](qint64 a, qint64 b) {
        const qint64 step = direction > 0 ? b - a : a - b;
        return step >= 0 && step <= tol;
    };
    const qint64 first = at(0);
    const qint64 last = at(count - 1);
    if (start + (count + 2) * es <= size) {
        const qint64 e1 = at(count);
        const qint64 e2 = at(count + 1);
        if (continues(last, e1) && continues(e1, e2))
            return true;
    }
    if (start - 2 * es >= 0) {
        const qint64 p1 = at(-1);
        const qint64 p2 = at(-2);
        if (continues(p2, p1) && continues(p1, first))
            return true;
    }
    if (start - es >= 0 && start + (count + 1) * es <= size) {
        const qint64 p1 = at(-1);
        const qint64 e1 = at(count);
        if (continues(p1, first) && continues(last, e1))
            return true;
    }
    return false;
}

} // namespace BlockMath
