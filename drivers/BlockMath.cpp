#include "drivers/BlockMath.h"

#include "drivers/CheckedMath.h"
#include "drivers/DriverScanner.h"
#include "drivers/ScanMath.h"

namespace BlockMath {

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
    const uchar* p = ScanMath::bytes(firmware) + offset;
    quint32 lo = ScanMath::element(p, elementSize, littleEndian);
    quint32 hi = lo;
    double sum = 0.0;
    qint64 zeros = 0;
    for (qint64 i = 0; i < count; ++i, p += elementSize) {
        const quint32 v = ScanMath::element(p, elementSize, littleEndian);
        lo = qMin(lo, v);
        hi = qMax(hi, v);
        sum += v;
        if (v == 0)
            ++zeros;
    }
    stats.min = lo;
    stats.max = hi;
    stats.valid = true;
    stats.mean = sum / double(count);
    stats.zeroRatio = double(zeros) / double(count);
    return stats;
}

QByteArray meanProfile(const QByteArray& firmware, qint64 zStart, int rows, int columns, int elementSize,
                       bool littleEndian, bool byRows)
{
    const uchar* base = ScanMath::bytes(firmware) + zStart;
    const bool readable = ScanMath::readableSize(elementSize);
    const int outer = byRows ? rows : columns;
    const int inner = byRows ? columns : rows;
    QList<double> means;
    means.reserve(outer);
    for (int o = 0; o < outer; ++o) {
        double sum = 0.0;
        if (readable) {
            for (int i = 0; i < inner; ++i) {
                const qint64 r = byRows ? o : i;
                const qint64 c = byRows ? i : o;
                sum += ScanMath::element(base + (r * columns + c) * elementSize, elementSize, littleEndian);
            }
        }
        means.append(sum / inner);
    }
    return DriverScanner::quantizeProfile(means);
}

} // namespace BlockMath
