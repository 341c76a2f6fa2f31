#pragma once

// Synthetic firmware images with planted maps, and driver entries made from
// them the way a driver is built from a reference image (fingerprints,
// profiles, statistics, signatures, anchors). Shared by the driver tests and
// the driver benchmark.
#include "drivers/DriverEntry.h"
#include "drivers/DriverScanner.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <functional>

namespace DriverFixtures {

// Deterministic pseudo-random bytes (a plain LCG), so images are the same on every run.
inline QByteArray noise(qint64 size, quint32 seed = 12345)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed;
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 16);
    }
    return bytes;
}

inline void putValue(QByteArray& image, qint64 at, quint32 value, int size, bool littleEndian)
{
    for (int i = 0; i < size; ++i) {
        const int shift = littleEndian ? 8 * i : 8 * (size - 1 - i);
        image[at + i] = char((value >> shift) & 0xFF);
    }
}

inline void putValues(QByteArray& image, qint64 at, const QList<quint32>& values, int size, bool littleEndian)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        putValue(image, at + i * size, values[i], size, littleEndian);
}

// A map as stored in an image: values row after row, an X axis of `columns`
// elements and a Y axis of `rows` elements.
struct Map
{
    int rows = 8;
    int columns = 8;
    int zSize = 2;
    int xSize = 2;
    int ySize = 2;
    bool littleEndian = true;
    bool hasX = true;
    bool hasY = true;
    QList<quint32> z;
    QList<quint32> x;
    QList<quint32> y;
    qint64 zAt = -1;
    qint64 xAt = -1;
    qint64 yAt = -1;

    qint64 zBytes() const { return qint64(rows) * columns * zSize; }
    qint64 xBytes() const { return qint64(columns) * xSize; }
    qint64 yBytes() const { return qint64(rows) * ySize; }
};

// A smooth, distinctive map: values rise along both axes with a twist given
// by `seed`. The Y axis lies above the X axis and the X axis above the first
// values, so with the usual layout no axis seems to run on into the next block.
inline Map makeMap(int rows, int columns, quint32 seed = 1, int size = 2)
{
    Map m;
    m.rows = rows;
    m.columns = columns;
    m.zSize = m.xSize = m.ySize = size;
    const quint32 top = size == 1 ? 250 : 60000;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const quint32 v = 20 + (seed * 7 % 40) + quint32(r) * (30 + seed % 13) + quint32(c) * (11 + seed % 7)
                + quint32((r * c * (seed % 5 + 1)) % 23);
            m.z.append(qMin(v * (size == 1 ? 1 : 9), top));
        }
    }
    for (int c = 0; c < columns; ++c)
        m.x.append(size == 1 ? quint32(10 + c * 12) : quint32(600 + c * (250 + seed % 50)));
    for (int r = 0; r < rows; ++r)
        m.y.append(size == 1 ? quint32(200 + r * 3) : quint32(3000 + r * (80 + seed % 30)));
    return m;
}

// Writes the map with the Y axis, then the X axis, then the values, back to
// back from `yAt` (the usual layout); returns the first byte after the values.
inline qint64 plant(QByteArray& image, Map& m, qint64 yAt)
{
    m.yAt = m.hasY ? yAt : -1;
    const qint64 xAt = m.hasY ? yAt + m.yBytes() : yAt;
    m.xAt = m.hasX ? xAt : -1;
    m.zAt = m.hasX ? xAt + m.xBytes() : xAt;
    if (m.hasY)
        putValues(image, m.yAt, m.y, m.ySize, m.littleEndian);
    if (m.hasX)
        putValues(image, m.xAt, m.x, m.xSize, m.littleEndian);
    putValues(image, m.zAt, m.z, m.zSize, m.littleEndian);
    return m.zAt + m.zBytes();
}

// Writes the map's blocks at the given addresses.
inline void plantAt(QByteArray& image, Map& m, qint64 zAt, qint64 xAt, qint64 yAt)
{
    m.zAt = zAt;
    m.xAt = m.hasX ? xAt : -1;
    m.yAt = m.hasY ? yAt : -1;
    if (m.hasY)
        putValues(image, m.yAt, m.y, m.ySize, m.littleEndian);
    if (m.hasX)
        putValues(image, m.xAt, m.x, m.xSize, m.littleEndian);
    putValues(image, m.zAt, m.z, m.zSize, m.littleEndian);
}

inline QList<double> meansOf(const QByteArray& image, const Map& m, bool byRows)
{
    QList<double> means;
    const int outer = byRows ? m.rows : m.columns;
    const int inner = byRows ? m.columns : m.rows;
    for (int o = 0; o < outer; ++o) {
        double sum = 0;
        for (int i = 0; i < inner; ++i) {
            const int r = byRows ? o : i;
            const int c = byRows ? i : o;
            sum += DriverScanner::readValue(image, m.zAt + (qint64(r) * m.columns + c) * m.zSize, m.zSize,
                                            m.littleEndian);
        }
        means.append(sum / inner);
    }
    return means;
}

// An entry describing the map as it lies in `reference`: geometry, reference
// addresses, V5 data, signatures of every block and an anchor on the 8 bytes
// that precede the map.
inline DriverEntry entryFor(const QByteArray& reference, const Map& m, const QString& name = QStringLiteral("Map"))
{
    DriverEntry e;
    e.identifier = name;
    e.displayName = name;
    e.autoLoad = true;
    e.rows = m.rows;
    e.columns = m.columns;
    e.zElementSize = m.zSize;
    e.xElementSize = m.xSize;
    e.yElementSize = m.ySize;
    e.byteOrder = m.littleEndian ? 1 : 2;
    e.hasXAxis = m.hasX;
    e.hasYAxis = m.hasY;
    e.referenceZ = m.zAt;
    e.referenceX = m.xAt;
    e.referenceY = m.yAt;
    e.xOffsetFromZ = m.hasX ? m.xAt - m.zAt : 0;
    e.yOffsetFromZ = m.hasY ? m.yAt - m.zAt : 0;

    const BlockStatistics z = DriverScanner::zStatistics(reference, m.zAt, m.rows * m.columns, m.zSize, m.littleEndian);
    e.zMin = z.min;
    e.zMax = z.max;
    e.zMean = z.mean;
    e.zZeroRatio = z.zeroRatio;
    e.zFingerprint = DriverScanner::extractProfile(reference, m.zAt, m.zBytes(), m.zSize, m.littleEndian);
    e.rowProfile = DriverScanner::quantizeProfile(meansOf(reference, m, true));
    e.columnProfile = DriverScanner::quantizeProfile(meansOf(reference, m, false));
    if (m.hasX) {
        const BlockStatistics x = DriverScanner::zStatistics(reference, m.xAt, m.columns, m.xSize, m.littleEndian);
        e.xMin = x.min;
        e.xMax = x.max;
        e.xDirection = DriverScanner::axisDirection(reference, m.xAt, m.columns, m.xSize, m.littleEndian);
        e.xFingerprint = DriverScanner::extractProfile(reference, m.xAt, m.xBytes(), m.xSize, m.littleEndian);
        e.xSignature = reference.mid(m.xAt, m.xBytes());
    }
    if (m.hasY) {
        const BlockStatistics y = DriverScanner::zStatistics(reference, m.yAt, m.rows, m.ySize, m.littleEndian);
        e.yMin = y.min;
        e.yMax = y.max;
        e.yDirection = DriverScanner::axisDirection(reference, m.yAt, m.rows, m.ySize, m.littleEndian);
        e.yFingerprint = DriverScanner::extractProfile(reference, m.yAt, m.yBytes(), m.ySize, m.littleEndian);
        e.ySignature = reference.mid(m.yAt, m.yBytes());
    }
    e.zHeadSignature = reference.mid(m.zAt, qMin<qint64>(16, m.zBytes()));
    e.zTailSignature = reference.mid(m.zAt + m.zBytes() - qMin<qint64>(16, m.zBytes()), qMin<qint64>(16, m.zBytes()));
    qint64 first = m.zAt;
    if (m.hasX)
        first = qMin(first, m.xAt);
    if (m.hasY)
        first = qMin(first, m.yAt);
    if (first >= 8) {
        DriverAnchor anchor;
        anchor.bytes = reference.mid(first - 8, 8);
        anchor.delta = m.zAt - (first - 8);
        anchor.expectedHits = 1;
        e.anchors.append(anchor);
    }
    e.hasV5Data = true;
    e.signaturesValid = true;
    return e;
}

} // namespace DriverFixtures
