#pragma once

#include <QtGlobal>

#include <algorithm>

// Truncation toward zero of a computed coordinate or offset, safe for any
// input: NaN gives 0 and values beyond the target range are clamped first.
namespace Truncation {

inline qint64 toInt64(double v)
{
    if (!(v == v))
        return 0;
    return qint64(std::clamp(v, -4.0e18, 4.0e18));
}

// Into an int, clamped to +-2e9.
inline int toInt(double v)
{
    if (!(v == v))
        return 0;
    return int(std::clamp(v, -2.0e9, 2.0e9));
}

} // namespace Truncation
