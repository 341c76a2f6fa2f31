#pragma once

#include <QPolygonF>

// Thins a dense polyline for drawing: of every run of consecutive points that
// fall into the same pixel column (the same whole part of x * pixelsPerUnit),
// only the first, the highest, the lowest and the last stay, in their order.
// Drawn at pixel resolution the thinned line covers the same pixels; a polyline
// whose points lie at least a pixel apart comes back unchanged.
QPolygonF thinPolyline(const QPolygonF& points, double pixelsPerUnit = 1.0);

