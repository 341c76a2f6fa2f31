#pragma once

// Generated driver scans: an image with many planted maps, some packed back
// to back and some far apart, and a driver whose entries take every path of
// the scan (validation V5 with its own or a neighbouring geometry, raw axis
// values, absolute addresses, both signature fallbacks, no path at all), in a
// shuffled order, with entries that compete for the same bytes. The scanned
// image is the reference moved by a few bytes, with some maps wiped out.
#include "support/DriverFixtures.h"

#include "drivers/Driver.h"

#include <QRandomGenerator>

namespace DriverFixtures {

struct ScanCase
{
    QByteArray image;
    Driver driver;
};

inline ScanCase generatedScanCase(quint32 seed, int mapCount = 24, qint64 imageSize = 0x30000)
{
    QRandomGenerator random(seed);
    QByteArray reference = noise(imageSize, seed * 7 + 1);
    QList<Map> maps;
    qint64 at = 0x400;
    for (int i = 0; i < mapCount; ++i) {
        const int size = random.bounded(5) == 0 ? 1 : 2;
        Map m = makeMap(3 + random.bounded(12), 3 + random.bounded(12), seed * 31 + quint32(i), size);
        m.littleEndian = random.bounded(4) != 0;
        m.hasX = random.bounded(8) != 0;
        m.hasY = random.bounded(8) != 0;
        // A third of the maps right behind the one before; the others after a gap.
        if (random.bounded(3) != 0)
            at += 2 * random.bounded(0xC00);
        const qint64 needed = m.yBytes() + m.xBytes() + m.zBytes();
        if (at + needed + 0x400 > imageSize)
            break;
        at = plant(reference, m, at);
        maps.append(m);
    }

    ScanCase c;
    QList<DriverEntry> entries;
    for (qsizetype i = 0; i < maps.size(); ++i) {
        const Map& m = maps[i];
        DriverEntry e = entryFor(reference, m, QStringLiteral("g%1").arg(i));
        e.category = int(i % 20);
        const int kind = random.bounded(12);
        if (kind == 0) {
            // Validation V5 with a geometry one row or column off.
            if (random.bounded(2) == 0 && e.rows > 3)
                --e.rows;
            else if (e.columns > 3)
                --e.columns;
        } else if (kind == 1 || kind == 2) {
            // Raw axis values only (or with V5 data too).
            e.hasV5Data = kind == 2;
            if (m.hasX) {
                e.rawXEnabled = true;
                for (quint32 v : m.x)
                    e.rawXValues.append(v);
            } else if (m.hasY) {
                e.rawYEnabled = true;
                for (quint32 v : m.y)
                    e.rawYValues.append(v);
            }
        } else if (kind == 3) {
            // Absolute addresses, right or a little off, with V5 data or without.
            e.hasV5Data = random.bounded(2) == 0;
            e.manualAbsolute = true;
            e.manualZ = m.zAt + (random.bounded(2) == 0 ? 0 : 2 * random.bounded(64));
            e.manualX = m.xAt;
            e.manualY = m.yAt;
        } else if (kind == 4) {
            // The anchor-signature fallback.
            e.hasV5Data = false;
            if (!e.anchors.isEmpty()) {
                e.anchorSignature1 = e.anchors.first().bytes;
                e.anchorSignature1Delta = e.anchors.first().delta;
                e.useAnchorSignature1 = true;
            }
        } else if (kind == 5) {
            // The head-signature fallback.
            e.hasV5Data = false;
            e.zFingerprint.clear();
        } else if (kind == 6) {
            // No path at all.
            e.hasV5Data = false;
            e.signaturesValid = false;
        }
        entries.append(e);
        // Every fifth map is claimed by a second entry as well.
        if (random.bounded(5) == 0) {
            DriverEntry twin = entryFor(reference, m, QStringLiteral("g%1-bis").arg(i));
            if (random.bounded(3) == 0) {
                twin.hasV5Data = false;
                twin.manualAbsolute = true;
                twin.manualZ = m.zAt;
            }
            entries.append(twin);
        }
    }
    // Shuffled, so that entries of neighbouring maps do not come one after the other.
    for (qsizetype i = entries.size() - 1; i > 0; --i)
        entries.swapItemsAt(i, random.bounded(qsizetype(i + 1)));
    c.driver.entries = entries;

    const qint64 shift = random.bounded(0x180);
    c.image = noise(shift, seed) + reference.left(imageSize - shift);
    for (const Map& m : std::as_const(maps)) {
        if (random.bounded(10) == 0)
            c.image.replace(m.zAt + shift, m.zBytes(), noise(m.zBytes(), seed + quint32(m.zAt)));
    }
    return c;
}

} // namespace DriverFixtures
