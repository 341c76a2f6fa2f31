#pragma once

#include <QByteArray>
#include <QtGlobal>

// One byte pattern found near a map in the reference image. A hit of the
// pattern at position p votes for the values block at p + delta.
struct DriverAnchor
{
    QByteArray bytes;
    qint64 delta = 0;
    // How often the pattern is expected in an image: a hit weighs
    // 1 / expectedHits when it is at least 1, else 1.
    qint32 expectedHits = 0;
    qint32 reserved = 0; // carried and written back

    friend bool operator==(const DriverAnchor& a, const DriverAnchor& b)
    {
        return a.bytes == b.bytes && a.delta == b.delta && a.expectedHits == b.expectedHits
            && a.reserved == b.reserved;
    }
    friend bool operator!=(const DriverAnchor& a, const DriverAnchor& b) { return !(a == b); }
};
