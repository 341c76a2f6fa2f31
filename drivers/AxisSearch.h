#pragma once

#include "drivers/AxisMatch.h"

#include <QByteArray>


// The axis search of the driver scanner in two halves: the score of one axis
// position, which does not depend on where the axis was expected, and the
// choice of the best position near the expected start. Callers that search
// many times around nearby starts keep the position scores between searches.
namespace AxisSearch {

// What the search needs of the reference axis.
struct Reference
{
    int count = 0;
    int elementSize = 1;
    QByteArray fingerprint;
    double refMin = 0.0;
    double refMax = 0.0;
    double factor = 1.0;
    double offset = 0.0;
    int refDirection = 0;
};

// Score of the axis starting at one position.
struct Point
{
    bool candidate = false; // readable and of a plausible physical range; others are never chosen
    double fingerprintScore = 0.0;
    double rangeScore = 0.0;
    double baseScore = 0.0;
    int direction = 0;
    // No distance makes the final score higher than this (a little above
    // the best final score of the position, whatever rounding does).
    double finalAtMost = 0.0;
};

Point score(const QByteArray& firmware, qint64 position, const Reference& reference, bool littleEndian);

// Positions p = lo, lo + elementSize, ... up to hi that scoreAxis visits.
struct Span
{
    qint64 lo = 0;
    qint64 hi = -1;
};
Span positions(qint64 firmwareSize, qint64 expectedStart, const Reference& reference, qint64 window);

// Considers a position for the best: the first of the highest final scores wins.
void consider(AxisMatch& best, bool& haveBest, qint64 position, qint64 expectedStart, const Point& point);

// Best position within `window` (and 96) bytes of the expected start;
// `pointAt(p)` gives the score of a position.
template<typename PointAt>
AxisMatch choose(qint64 firmwareSize, qint64 expectedStart, const Reference& reference, qint64 window,
                 PointAt pointAt)
{
    AxisMatch result;
    const Span span = positions(firmwareSize, expectedStart, reference, window);
    bool haveBest = false;
    for (qint64 p = span.lo; p <= span.hi; p += reference.elementSize) {
        // Positions farther than 96 bytes are never chosen.
        if (p < expectedStart - 96)
            continue;
        if (p > expectedStart + 96)
            break;
        const Point& point = pointAt(p);
        if (point.candidate && !(haveBest && point.finalAtMost < result.score))
            consider(result, haveBest, p, expectedStart, point);
    }
    return result;
}

} // namespace AxisSearch
