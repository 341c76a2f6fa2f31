/*
 * Walks the polyline once, cutting it into runs of consecutive points in one pixel column and
 * keeping at most four points per run.
 */
#include "views/PolylineThinning.h"

#include <algorithm>
#include <cmath>

QPolygonF thinPolyline(const QPolygonF& points, double pixelsPerUnit)
{
    const qsizetype count = points.size();
    // A run keeps up to four points, so four or fewer can never shrink; a non-positive or NaN
    // scale also returns the input.
    if (count <= 4 || !(pixelsPerUnit > 0.0))
        return points;
    QPolygonF thinned;
    qsizetype first = 0;
    while (first < count) {
        const double column = std::floor(points.at(first).x() * pixelsPerUnit);
        qsizetype last = first;
        qsizetype lowest = first;
        qsizetype highest = first;
        while (last + 1 < count && std::floor(points.at(last + 1).x() * pixelsPerUnit) == column) {
            ++last;
            // Smaller y counts as higher, as in screen coordinates.
            if (points.at(last).y() < points.at(highest).y())
                highest = last;
            if (points.at(last).y() > points.at(lowest).y())
                lowest = last;
        }
        qsizetype kept[4] = {first, highest, lowest, last};
        std::sort(kept, kept + 4);
        for (int k = 0; k < 4; ++k) {
            if (k == 0 || kept[k] != kept[k - 1])
                thinned.append(points.at(kept[k]));
        }
        first = last + 1;
    }
    if (thinned.size() == count)
        return points;
    return thinned;
}
