#include "views/PolylineThinning.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

QPolygonF thinPolyline(const QPolygonF& points, double pixelsPerUnit)
{
    const qsizetype count = points.size();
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

namespace {

// Distance from `p` to the segment a-b.
double distanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    double t = length2 > 0 ? QPointF::dotProduct(p - a, ab) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + t * ab);
    return std::sqrt(QPointF::dotProduct(d, d));
}

} // namespace

QPolygonF simplifyPolyline(const QPolygonF& points, double tolerance)
{
    const qsizetype count = points.size();
    if (count <= 2 || !(tolerance > 0.0))
        return points;
    std::vector<bool> keep(size_t(count), false);
    keep.front() = keep.back() = true;
    // Ranges still to split, as (first, last) point indexes.
    std::vector<std::pair<qsizetype, qsizetype>> ranges{{0, count - 1}};
    while (!ranges.empty()) {
        const auto [first, last] = ranges.back();
        ranges.pop_back();
        double farthest = 0.0;
        qsizetype split = -1;
        for (qsizetype i = first + 1; i < last; ++i) {
            const double distance = distanceToSegment(points.at(i), points.at(first), points.at(last));
            // A distance that is not a number counts as far: such points stay.
            if (std::isnan(distance)) {
                farthest = HUGE_VAL;
                split = i;
                break;
            }
            if (split < 0 || distance > farthest) {
                farthest = distance;
                split = i;
            }
        }
        if (split >= 0 && farthest > tolerance) {
            keep[size_t(split)] = true;
            ranges.emplace_back(first, split);
            ranges.emplace_back(split, last);
        }
    }
    QPolygonF simplified;
    for (qsizetype i = 0; i < count; ++i) {
        if (keep[size_t(i)])
            simplified.append(points.at(i));
    }
    if (simplified.size() == count)
        return points;
    return simplified;
}
