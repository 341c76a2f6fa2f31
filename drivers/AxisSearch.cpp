/*
 * Scores candidate axis starts against a reference axis and keeps the best of them. score rates
 * one position from its block statistics, physical range, profile similarity and direction, and
 * returns an empty point when the range is implausible. positions bounds the search window around
 * an expected start so that the whole axis stays in the image. consider turns a point's base score
 * into a final score that falls with distance, and replaces the best match only on a strictly
 * higher score.
 */
#include "drivers/AxisSearch.h"

#include "drivers/BlockMath.h"
#include "drivers/CheckedMath.h"
#include "drivers/ScanMath.h"

#include <cmath>

namespace AxisSearch {

Point score(const QByteArray& firmware, qint64 position, const Reference& reference, bool littleEndian)
{
    Point point;
    const BlockStatistics stats =
        BlockMath::statistics(firmware, position, reference.count, reference.elementSize, littleEndian);
    if (!stats.valid)
        return point;

    // Physical range of the position against the reference axis.
    const double ref1 = reference.refMin * reference.factor + reference.offset;
    const double ref2 = reference.refMax * reference.factor + reference.offset;
    const double refLow = qMin(ref1, ref2);
    const double refHigh = qMax(ref1, ref2);
    const double refW = refHigh - refLow;
    const double refMid = (refLow + refHigh) / 2.0;
    const double cand1 = stats.min * reference.factor + reference.offset;
    const double cand2 = stats.max * reference.factor + reference.offset;
    const double candLow = qMin(cand1, cand2);
    const double candHigh = qMax(cand1, cand2);
    const double candW = candHigh - candLow;
    const double candMid = (candLow + candHigh) / 2.0;
    double physicalScore = 0.0;
    // A zero-width reference range accepts only a flat candidate: 100 when the candidate is flat
    // too, 0 otherwise.
    if (!(refW > 0)) {
        physicalScore = candW <= 0 ? 100.0 : 0.0;
    } else if (candW > 0) {
        const double r = candW / refW;
        // Widths more than ten times apart score 0; for example, candW 50 against refW 100 gives r
        // 0.5 and a width score of 50.
        if (r >= 0.1 && r <= 10) {
            const double widthScore = 100.0 * qMin(r, 1.0 / r);
            // Loses 55 points per reference width (or |refMid|, at least 1) between the two
            // midpoints.
            const double positionScore = ScanMath::bound(
                0.0, 100.0 - 55.0 * std::abs(candMid - refMid) / qMax(qMax(refW, std::abs(refMid)), 1.0), 100.0);
            physicalScore = 0.6 * widthScore + 0.4 * positionScore;
        }
    }
    // A position whose physical range is not plausible is never chosen, so
    // its profile and direction are not needed.
    if (!(physicalScore >= 50))
        return point;

    point.candidate = true;
    point.fingerprintScore =
        BlockMath::profileSimilarityAt(reference.fingerprint, firmware, position,
                                       qint64(reference.count) * reference.elementSize, reference.elementSize,
                                       littleEndian);
    point.rangeScore = ScanMath::statisticsScore(stats.min, stats.max, reference.refMin, reference.refMax);
    point.direction =
        BlockMath::direction(firmware, position, reference.count, reference.elementSize, littleEndian);
    // Direction adds 8 when the reference has none, 15 when it matches, and takes 15 when it is
    // opposite; a flat candidate gets nothing.
    double base = 0.65 * point.fingerprintScore + 0.12 * point.rangeScore + 0.16 * physicalScore;
    if (reference.refDirection == 0)
        base += 8;
    else if (point.direction == reference.refDirection)
        base += 15;
    else if (point.direction != 0)
        base -= 15;
    point.baseScore = ScanMath::bound(0.0, base, 100.0);
    // The final score adds at most 18 for the distance.
    point.finalAtMost = ScanMath::bound(0.0, 0.82 * point.baseScore + 18.0, 100.0) + 1e-9;
    return point;
}

Span positions(qint64 firmwareSize, qint64 expectedStart, const Reference& reference, qint64 window)
{
    Span span;
    if (reference.count < 1 || expectedStart < 0 || reference.elementSize < 1)
        return span;
    const qint64 axisBytes = CheckedMath::mul(reference.count, reference.elementSize);
    span.lo = qMax<qint64>(CheckedMath::sub(expectedStart, window), 0);
    // The cap keeps the whole axis inside the image; hi can end below lo.
    span.hi = qMin(CheckedMath::add(expectedStart, window), CheckedMath::sub(firmwareSize, axisBytes));
    return span;
}

void consider(AxisMatch& best, bool& haveBest, qint64 position, qint64 expectedStart, const Point& point)
{
    const qint64 d = CheckedMath::distance(position, expectedStart);
    // Distance is worth up to 18 points, lost linearly over 96 bytes: a base of 80 at 48 bytes
    // gives 65.6 + 9 = 74.6.
    const double finalScore = ScanMath::bound(0.0, 0.82 * point.baseScore + 18.0 * (1.0 - double(d) / 96.0), 100.0);
    // On equal scores the earlier position is kept.
    if (haveBest && !(finalScore > best.score))
        return;
    haveBest = true;
    best.offset = position;
    best.score = finalScore;
    best.candidateOffset = position;
    best.baseScore = point.baseScore;
    best.fingerprintScore = point.fingerprintScore;
    best.rangeScore = point.rangeScore;
    best.distance = d;
    best.direction = point.direction;
    best.plausible = true;
}

} // namespace AxisSearch
