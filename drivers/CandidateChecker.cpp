/*
 * Checks one candidate values block against a driver entry in a fixed order: geometry and image
 * bounds, raw statistics against the reference block, value profiles, a search for each axis near
 * its expected offset, a test for axes running past their declared length, overlaps, and which
 * side of the values each axis lies on. The first failed test returns the candidate with only its
 * reason and the scores reached so far. The constructor fills the two axis references that
 * `searchAxis` uses and empties the optional position cache.
 */
#include "drivers/CandidateChecker.h"

#include "drivers/BlockMath.h"
#include "drivers/CheckedMath.h"
#include "drivers/ScanMath.h"

#include <cmath>

namespace {

// Axis positions within 96 bytes of the expected start, either way.
constexpr qint64 AxisWindow = 96;

} // namespace

CandidateChecker::CandidateChecker(const QByteArray& firmware, const DriverEntry& entry, AxisPointCache* cache)
    : m_firmware(firmware)
    , m_entry(entry)
    , m_cache(cache)
{
    // The cached points are scored against this checker's axis references, so any points kept from
    // earlier are dropped.
    if (m_cache)
        m_cache->reset();
    // Index 0 is the X axis, which has one element per column, and index 1 is the Y axis, with one
    // per row. The element size is at least 1, so the position loop of `AxisSearch::choose` always
    // advances.
    AxisSearch::Reference& x = m_axes[0];
    x.count = entry.columns;
    x.elementSize = qMax(1, entry.xElementSize);
    x.fingerprint = entry.xFingerprint;
    x.refMin = entry.xMin;
    x.refMax = entry.xMax;
    x.factor = entry.xFactor;
    x.offset = entry.xOffset;
    x.refDirection = entry.xDirection;
    AxisSearch::Reference& y = m_axes[1];
    y.count = entry.rows;
    y.elementSize = qMax(1, entry.yElementSize);
    y.fingerprint = entry.yFingerprint;
    y.refMin = entry.yMin;
    y.refMax = entry.yMax;
    y.factor = entry.yFactor;
    y.offset = entry.yOffset;
    y.refDirection = entry.yDirection;
}

// Axes are scored only with the entry's own count and fingerprint (another
// geometry drops the fingerprint), so a position's score can be kept.
AxisMatch CandidateChecker::searchAxis(int axis, qint64 expectedStart, bool littleEndian)
{
    const AxisSearch::Reference& reference = m_axes[axis];
    const qint64 size = m_firmware.size();
    const auto score = [&](qint64 p) { return AxisSearch::score(m_firmware, p, reference, littleEndian); };
    // The window the search visits: its positions scored at once, or found
    // scored by an earlier search.
    const AxisSearch::Span span = AxisSearch::positions(size, expectedStart, reference, AxisWindow);
    // With no cache, or with an empty window, each visited position is scored directly.
    if (!m_cache || span.lo > span.hi)
        return AxisSearch::choose(size, expectedStart, reference, AxisWindow, score);
    // The cache slot is axis × 2 plus byte order: X big-endian 0, X little-endian 1, Y big-endian
    // 2, Y little-endian 3. The returned array is read at p - span.lo.
    const AxisSearch::Point* points =
        m_cache->run(axis * 2 + (littleEndian ? 1 : 0), span.lo, span.hi, reference.elementSize, score);
    return AxisSearch::choose(size, expectedStart, reference, AxisWindow,
                              [&](qint64 p) -> const AxisSearch::Point& { return points[p - span.lo]; });
}

RecognitionCandidate CandidateChecker::check(qint64 zStart, const CandidateRegion& region, bool littleEndian,
                                             int rows, int columns)
{
    const QByteArray& firmware = m_firmware;
    const DriverEntry& entry = m_entry;
    // The row and column profiles and the axis fingerprints apply only to the entry's own
    // geometry. For other sizes they become the empty `none`, and the tests that use them are
    // skipped.
    const bool ownRows = rows == entry.rows;
    const bool ownColumns = columns == entry.columns;
    static const QByteArray none;
    const QByteArray& rowProfile = ownRows ? entry.rowProfile : none;
    const QByteArray& columnProfile = ownColumns ? entry.columnProfile : none;
    const QByteArray& xFingerprint = ownColumns ? entry.xFingerprint : none;
    const QByteArray& yFingerprint = ownRows ? entry.yFingerprint : none;

    RecognitionCandidate c;
    c.zStart = zStart;
    c.anchorVotes = region.anchorVotes;
    c.axisVotes = region.axisVotes;
    // Copies the candidate with the reason set. Scores filled before the refusal stay in the copy.
    const auto refuse = [&c](const QString& reason) {
        c.reason = reason;
        return c;
    };

    // Geometry and place.
    if (zStart < 0 || rows < 1 || columns < 1 || entry.zElementSize < 1)
        return refuse(QStringLiteral("geometria Z non valida"));
    const qint64 elementCount = qint64(rows) * columns;
    const qint64 zBytes = CheckedMath::mul(elementCount, entry.zElementSize);
    const qint64 zEnd = CheckedMath::add(zStart, zBytes);
    if (zEnd > firmware.size())
        return refuse(QStringLiteral("Z fuori firmware"));

    // Statistics against the reference block.
    const BlockStatistics stats = m_blocks.at(firmware, zStart, elementCount, entry.zElementSize, littleEndian);
    const double refRange = entry.zMax - entry.zMin;
    const double candRange = stats.max - stats.min;
    if (!stats.valid)
        return refuse(QStringLiteral("statistiche Z incompatibili"));
    // Applies only when under 35% of the reference values are zero. For example, a reference ratio
    // of 0.1 with a candidate ratio of 0.65 is refused, while a reference ratio of 0.2 with 0.65
    // passes, since the candidate stays under 0.8.
    if (entry.zZeroRatio < 0.35
        && (stats.zeroRatio > 0.8 || (entry.zZeroRatio < 0.15 && stats.zeroRatio > 0.6)))
        return refuse(QStringLiteral("statistiche Z incompatibili"));
    // The candidate range must be 0.05 to 20 times the reference range. With a reference range of
    // 1000, a candidate range of 40 gives 0.04 and is refused.
    if (refRange > 0 && (candRange <= 0 || candRange / refRange < 0.05 || candRange / refRange > 20))
        return refuse(QStringLiteral("statistiche Z incompatibili"));
    // Refuses a nearly empty block, whose mean is under 1.5% of the reference mean and whose range
    // is under a tenth of the reference range.
    if (entry.zMean > 0 && stats.mean < 0.015 * entry.zMean && candRange < 0.1 * refRange)
        return refuse(QStringLiteral("statistiche Z incompatibili"));
    c.statisticsScore = ScanMath::statisticsScore(stats.min, stats.max, entry.zMin, entry.zMax);

    // Value profiles.
    c.fingerprintScore = BlockMath::profileSimilarityAt(entry.zFingerprint, firmware, zStart, zBytes,
                                                        entry.zElementSize, littleEndian, stats);
    // An empty entry fingerprint scores 0 but is not refused. The statistics are passed so that
    // the profile of a block of at most 128 elements is leveled between the block's own min and
    // max.
    if (!entry.zFingerprint.isEmpty() && c.fingerprintScore < 68)
        return refuse(QStringLiteral("fingerprint Z bassa"));
    if (!rowProfile.isEmpty()) {
        c.rowScore = BlockMath::meanProfileSimilarity(rowProfile, firmware, zStart, rows, columns, entry.zElementSize,
                                                      littleEndian, true);
        if (c.rowScore < 58)
            return refuse(QStringLiteral("profilo righe Z basso"));
    }
    if (!columnProfile.isEmpty()) {
        c.columnScore = BlockMath::meanProfileSimilarity(columnProfile, firmware, zStart, rows, columns,
                                                         entry.zElementSize, littleEndian, false);
        if (c.columnScore < 58)
            return refuse(QStringLiteral("profilo colonne Z basso"));
    }

    // Axes.
    const int xElement = qMax(1, entry.xElementSize);
    const int yElement = qMax(1, entry.yElementSize);
    bool xScored = false;
    bool yScored = false;
    // Without a fingerprint, the expected offset is taken as it is, provided it lies inside the
    // image. With one, the searched position must be plausible, score at least 62 and lie within
    // 96 bytes.
    if (entry.hasXAxis) {
        const qint64 expected = CheckedMath::add(zStart, entry.xOffsetFromZ);
        if (xFingerprint.isEmpty()) {
            if (expected >= 0 && expected < firmware.size())
                c.xStart = expected;
        } else {
            const AxisMatch m = searchAxis(0, expected, littleEndian);
            if (!(m.plausible && m.score >= 62 && m.distance <= 96))
                return refuse(QStringLiteral("asse X incompatibile"));
            c.xStart = m.offset;
            c.xScore = m.score;
            xScored = true;
        }
    }
    if (entry.hasYAxis) {
        const qint64 expected = CheckedMath::add(zStart, entry.yOffsetFromZ);
        if (yFingerprint.isEmpty()) {
            if (expected >= 0 && expected < firmware.size())
                c.yStart = expected;
        } else {
            const AxisMatch m = searchAxis(1, expected, littleEndian);
            if (!(m.plausible && m.score >= 62 && m.distance <= 96))
                return refuse(QStringLiteral("asse Y incompatibile"));
            c.yStart = m.offset;
            c.yScore = m.score;
            yScored = true;
        }
    }

    // Both axes longer than declared: a bigger map lies here.
    const bool xLonger = entry.hasXAxis && c.xStart >= 0 && entry.xDirection != 0
        && BlockMath::runsLonger(firmware, c.xStart, columns, xElement, littleEndian, entry.xDirection);
    const bool yLonger = entry.hasYAxis && c.yStart >= 0 && entry.yDirection != 0
        && BlockMath::runsLonger(firmware, c.yStart, rows, yElement, littleEndian, entry.yDirection);
    // Refused only when both axes continue. An axis taken unsearched at its expected offset is
    // tested as well.
    if (entry.hasXAxis && entry.hasYAxis && xLonger && yLonger)
        return refuse(QStringLiteral("geometria 2D oltre +/-1: X e Y piu lunghi di almeno 2 elementi"));

    // Overlaps.
    const qint64 xBytes = qint64(xElement) * columns;
    const qint64 yBytes = qint64(yElement) * rows;
    // Half-open ranges: an X axis over 100..110 and values starting at 110 do not intersect.
    const auto intersects = [](qint64 a, qint64 aEnd, qint64 b, qint64 bEnd) { return a < bEnd && b < aEnd; };
    const qint64 xEnd = CheckedMath::add(c.xStart, xBytes);
    const qint64 yEnd = CheckedMath::add(c.yStart, yBytes);
    if (entry.hasXAxis && c.xStart >= 0 && intersects(c.xStart, xEnd, zStart, zEnd))
        return refuse(QStringLiteral("Z sovrapposta all'asse X"));
    if (entry.hasYAxis && c.yStart >= 0 && intersects(c.yStart, yEnd, zStart, zEnd))
        return refuse(QStringLiteral("Z sovrapposta all'asse Y"));
    if (entry.hasXAxis && entry.hasYAxis && c.xStart >= 0 && c.yStart >= 0
        && intersects(c.xStart, xEnd, c.yStart, yEnd))
        return refuse(QStringLiteral("assi X/Y sovrapposti"));

    // The axes on the same side of the values as in the reference image.
    if (c.xStart >= 0 && entry.referenceX >= 0 && (entry.referenceX < entry.referenceZ) != (c.xStart < zStart))
        return refuse(QStringLiteral("ordine X/Z incoerente"));
    // A negative reference position skips the order test for that axis.
    if (c.yStart >= 0 && entry.referenceY >= 0 && (entry.referenceY < entry.referenceZ) != (c.yStart < zStart))
        return refuse(QStringLiteral("ordine Y/Z incoerente"));

    // Confidence.
    double confidence = 0.34 * c.fingerprintScore;
    // A missing profile adds a flat 10, against at most 15 for a matching one, so entries without
    // profiles are not held below the threshold.
    confidence += rowProfile.isEmpty() ? 10.0 : 0.15 * c.rowScore;
    confidence += columnProfile.isEmpty() ? 10.0 : 0.15 * c.columnScore;
    confidence += 0.08 * c.statisticsScore;
    confidence += xScored ? 0.1 * c.xScore : 7.0;
    confidence += yScored ? 0.1 * c.yScore : 7.0;
    // Votes are capped. For example, 3 anchor votes add min(8, 6) = 6, and 5 axis votes add min(4,
    // 10) = 4.
    confidence += qMin(8, 2 * qMax(0, region.anchorVotes)) + qMin(4, 2 * qMax(0, region.axisVotes));
    // A zero-ratio difference of 0.2 takes off 4 points. The penalty is capped at 10, reached from
    // a difference of 0.5.
    confidence -= qMin(10.0, 20.0 * std::abs(entry.zZeroRatio - stats.zeroRatio));
    // Perfect scores with full votes sum to 104 before the penalty, hence the bound to 0..100.
    c.confidence = ScanMath::bound(0.0, confidence, 100.0);
    // Candidates below 74 are kept, with their confidence and the reason, but are not accepted.
    c.accepted = c.confidence >= 74;
    if (!c.accepted)
        c.reason = QStringLiteral("confidence finale bassa");
    return c;
}

