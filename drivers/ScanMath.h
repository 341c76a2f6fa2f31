#pragma once

#include "firmware/ElementCodec.h"

#include <QPair>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <iterator>

// Small helpers shared by the parts of the driver scanner.
namespace ScanMath {

// Limits v to lo..hi; a NaN comes out as lo.
inline double bound(double lo, double v, double hi)
{
    return qMax(lo, qMin(hi, v));
}

inline bool readableSize(int size)
{
    return size == 1 || size == 2 || size == 4;
}

// Unsigned element of 1, 2 or 4 bytes at p; 0 for any other size.
inline quint32 element(const uchar* p, int size, bool littleEndian)
{
    switch (size) {
    case 1:
        return ElementCodec::decode<1, true>(p);
    case 2:
        return littleEndian ? ElementCodec::decode<2, true>(p) : ElementCodec::decode<2, false>(p);
    case 4:
        return littleEndian ? ElementCodec::decode<4, true>(p) : ElementCodec::decode<4, false>(p);
    default:
        return 0;
    }
}

inline const uchar* bytes(const QByteArray& firmware)
{
    return reinterpret_cast<const uchar*>(firmware.constData());
}

// How well a candidate's raw range matches a reference range, 0..100.
inline double rangeScore(double candMin, double candMax, double refMin, double refMax, double lowRatio,
                         double highRatio)
{
    const double refRange = refMax - refMin;
    const double candRange = candMax - candMin;
    if (!(refRange > 0))
        return candRange <= 0 ? 100.0 : 0.0;
    if (candRange <= 0)
        return 0.0;
    const double r = candRange / refRange;
    if (r < lowRatio || r > highRatio)
        return 0.0;
    return r < 1 ? 100.0 * r : 100.0 / r;
}

// The statistics score of a block or an axis against its reference range.
inline double statisticsScore(double candMin, double candMax, double refMin, double refMax)
{
    return rangeScore(candMin, candMax, refMin, refMax, 0.08, 12.0);
}

// An address or a value in lower-case hex digits, without leading zeros, as
// the scan's information lines write it.
inline QString hex(qint64 value)
{
    return QString::number(value, 16);
}

// Whether a byte range a scan reserved, inclusive (start, end), touches the
// bytes [from, to).
inline bool touches(const QPair<qint64, qint64>& reserved, qint64 from, qint64 to)
{
    return reserved.first < to && reserved.second >= from;
}

// Whether any of the reserved ranges touches the bytes [from, to).
template<typename Ranges>
bool touchesAny(const Ranges& reserved, qint64 from, qint64 to)
{
    return std::any_of(std::begin(reserved), std::end(reserved),
                       [from, to](const QPair<qint64, qint64>& range) { return touches(range, from, to); });
}

inline void appendStatus(QString& status, const QString& text)
{
    if (text.isEmpty())
        return;
    if (!status.isEmpty())
        status += QLatin1String(" | ");
    status += text;
}

} // namespace ScanMath
