#pragma once

#include <QtGlobal>

#include <limits>

// Arithmetic on 64-bit addresses and sizes that come from files: results
// that do not fit saturate at the type's limits instead of overflowing, so a
// later bounds check refuses them.
namespace CheckedMath {

constexpr qint64 Max = std::numeric_limits<qint64>::max();
constexpr qint64 Min = std::numeric_limits<qint64>::min();

inline qint64 add(qint64 a, qint64 b)
{
    if (b > 0 && a > Max - b)
        return Max;
    if (b < 0 && a < Min - b)
        return Min;
    return a + b;
}

inline qint64 sub(qint64 a, qint64 b)
{
    if (b < 0 && a > Max + b)
        return Max;
    if (b > 0 && a < Min + b)
        return Min;
    return a - b;
}

inline qint64 mul(qint64 a, qint64 b)
{
    if (a == 0 || b == 0)
        return 0;
    const bool negative = (a < 0) != (b < 0);
    const quint64 ua = a < 0 ? quint64(0) - quint64(a) : quint64(a);
    const quint64 ub = b < 0 ? quint64(0) - quint64(b) : quint64(b);
    const quint64 limit = negative ? quint64(Max) + 1 : quint64(Max);
    if (ua > limit / ub)
        return negative ? Min : Max;
    const quint64 product = ua * ub;
    if (negative)
        return product == quint64(Max) + 1 ? Min : -qint64(product);
    return qint64(product);
}

inline qint64 mul(qint64 a, qint64 b, qint64 c)
{
    return mul(mul(a, b), c);
}

// |a - b| saturated.
inline qint64 distance(qint64 a, qint64 b)
{
    const qint64 d = sub(a, b);
    if (d == Min)
        return Max;
    return d < 0 ? -d : d;
}

} // namespace CheckedMath
