#include "views/SurfaceMesh.h"

#include "views/BandedStrokes.h"
#include "views/PlotPen.h"
#include "views/PolylineThinning.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <utility>

namespace {

// Average device pixels per patch below which Auto paints the mesh as dense.
constexpr double DensePatchArea = 10.0;

QPen edgePen(SurfaceMesh::Edge edge)
{
    switch (edge) {
    case SurfaceMesh::Edge::Increase:
        return plotPen(QColor(255, 205, 205, 235), 0.85);
    case SurfaceMesh::Edge::Decrease:
        return plotPen(QColor(204, 255, 222, 235), 0.85);
    case SurfaceMesh::Edge::Selected:
        return plotPen(QColor(255, 197, 82, 245), 1.45);
    case SurfaceMesh::Edge::Plain:
        break;
    }
    return plotPen(QColor(212, 235, 255, 210), 0.85);
}

// A tenth of a device pixel in the painter's units.
double simplifyTolerance(const QPainter& painter)
{
    const QTransform device = painter.deviceTransform();
    const double scale = std::sqrt(std::abs(device.m11() * device.m22() - device.m12() * device.m21()));
    return scale > 0 ? 0.1 / scale : 0.0;
}

// Area of the quadrilateral a-b-c-d, positive when it turns from x towards y.
double signedQuadArea(const QPointF& a, const QPointF& b, const QPointF& c, const QPointF& d)
{
    return ((a.x() * b.y() - b.x() * a.y()) + (b.x() * c.y() - c.x() * b.y()) + (c.x() * d.y() - d.x() * c.y())
            + (d.x() * a.y() - a.x() * d.y()))
           / 2.0;
}

double quadArea(const QPointF& a, const QPointF& b, const QPointF& c, const QPointF& d)
{
    return std::abs(signedQuadArea(a, b, c, d));
}

// `pixel` (premultiplied) with each channel times alpha / 255, rounded.
inline quint32 scaled(quint32 pixel, quint32 alpha)
{
    quint32 redBlue = (pixel & 0xff00ff) * alpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 alphaGreen = ((pixel >> 8) & 0xff00ff) * alpha;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return redBlue | alphaGreen;
}

// Premultiplied `source` over premultiplied `destination`.
inline quint32 sourceOver(quint32 destination, quint32 source)
{
    return source + scaled(destination, 255 - qAlpha(source));
}

// The layer's pixels, top row first.
struct Pixels
{
    quint32* bits = nullptr;
    qsizetype stride = 0; // pixels per row
    int width = 0;
    int height = 0;
};

// Lays a patch with its outline over the layer, pixel centre by pixel centre,
// with round joins: a centre inside the quadrilateral of its corners (odd-even
// rule; on a left or top edge counts as inside, on a right or bottom edge as
// outside) takes `rim` where it lies within `reach` of the border and `fill`
// elsewhere; with `outerRim`, a centre outside but within `reach` of the
// border takes `outline`. Colours are premultiplied. For patches that are not
// convex (twisted or folded over), which are rare.
void layPatchRound(const Pixels& layer, const QPointF (&corners)[4], quint32 fill, quint32 rim, quint32 outline,
                   double reach, bool outerRim)
{
    double left = corners[0].x();
    double right = left;
    double top = corners[0].y();
    double bottom = top;
    double perimeter = 0;
    // The border as four segments from `from`, along `along`, with the inverse square length.
    QPointF from[4];
    QPointF along[4];
    double inverse[4];
    for (int k = 0; k < 4; ++k) {
        const QPointF& p = corners[k];
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return;
        left = qMin(left, p.x());
        right = qMax(right, p.x());
        top = qMin(top, p.y());
        bottom = qMax(bottom, p.y());
        from[k] = p;
        along[k] = corners[(k + 1) % 4] - p;
        const double length2 = QPointF::dotProduct(along[k], along[k]);
        inverse[k] = length2 > 0 ? 1.0 / length2 : 0.0;
        perimeter += std::sqrt(length2);
    }
    // No point of a polygon lies farther from its border than area / half
    // perimeter: then the rim covers the whole patch.
    const bool allRim = quadArea(corners[0], corners[1], corners[2], corners[3]) <= reach * perimeter / 2.0;
    const double reach2 = reach * reach;
    auto nearBorder = [&](double x, double y) {
        for (int k = 0; k < 4; ++k) {
            const double px = x - from[k].x();
            const double py = y - from[k].y();
            const double t = qBound(0.0, (px * along[k].x() + py * along[k].y()) * inverse[k], 1.0);
            const double dx = px - t * along[k].x();
            const double dy = py - t * along[k].y();
            if (dx * dx + dy * dy <= reach2)
                return true;
        }
        return false;
    };
    const double margin = outerRim ? reach : 0.0;
    const int firstRow = qMax(0, int(std::ceil(top - margin - 0.5)));
    const int lastRow = qMin(layer.height - 1, int(std::ceil(bottom + margin - 0.5)) - 1);
    const int firstColumn = qMax(0, int(std::ceil(left - margin - 0.5)));
    const int lastColumn = qMin(layer.width - 1, int(std::ceil(right + margin - 0.5)) - 1);
    for (int y = firstRow; y <= lastRow; ++y) {
        const double centre = y + 0.5;
        double crossings[4];
        int count = 0;
        for (int k = 0; k < 4; ++k) {
            if ((from[k].y() <= centre) != (from[k].y() + along[k].y() <= centre))
                crossings[count++] = from[k].x() + (centre - from[k].y()) * along[k].x() / along[k].y();
        }
        for (int k = 1; k < count; ++k) {
            for (int j = k; j > 0 && crossings[j] < crossings[j - 1]; --j)
                std::swap(crossings[j], crossings[j - 1]);
        }
        quint32* line = layer.bits + layer.stride * y;
        // A centre at most `reach` across from a crossing lies near the border.
        auto nearCrossing = [&](double x) {
            for (int k = 0; k < count; ++k) {
                if (std::abs(x - crossings[k]) <= reach)
                    return true;
            }
            return false;
        };
        auto outside = [&](int x) {
            const double cx = x + 0.5;
            if (nearCrossing(cx) || nearBorder(cx, centre))
                line[x] = sourceOver(line[x], outline);
        };
        int x = outerRim ? firstColumn : layer.width;
        for (int k = 0; k + 1 < count; k += 2) {
            const int first = qMax(0, int(std::ceil(crossings[k] - 0.5)));
            const int end = qMin(layer.width, int(std::ceil(crossings[k + 1] - 0.5)));
            for (; x < first && x <= lastColumn; ++x)
                outside(x);
            for (int inside = first; inside < end; ++inside) {
                const double cx = inside + 0.5;
                const bool onRim = allRim || nearCrossing(cx) || nearBorder(cx, centre);
                line[inside] = sourceOver(line[inside], onRim ? rim : fill);
            }
            x = qMax(x, end);
        }
        for (; x <= lastColumn; ++x)
            outside(x);
    }
}

// Lays a patch with its outline over the layer, pixel centre by pixel centre,
// as a fill followed by an outline of width 2 * `reach` with bevel joins
// would cover them: inside the quadrilateral of its corners, `rim` within
// `reach` of its border and `fill` elsewhere; `outline` on the outline's part
// outside the quadrilateral beyond the edges in `outerEdges` (bit k: the edge
// from corner k). Then the outlines of the neighbours painted later that lie
// over its border: `spill[k]` within `spillReach[k]` of edge k (0: none),
// edge 1 first. Colours are premultiplied. A quadrilateral that is not
// convex is laid with round joins instead, its whole outline outside.
void layPatch(const Pixels& layer, const QPointF (&corners)[4], quint32 fill, quint32 rim, quint32 outline,
              double reach, unsigned outerEdges, const quint32 (&spill)[4], const double (&spillReach)[4])
{
    double twiceArea = 0;
    for (int k = 0; k < 4; ++k) {
        const QPointF& p = corners[k];
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return;
        const QPointF& q = corners[(k + 1) % 4];
        twiceArea += p.x() * q.y() - q.x() * p.y();
    }
    // Outward unit normals of the edges, and whether every corner turns the same way.
    const double orientation = twiceArea >= 0 ? 1.0 : -1.0;
    QPointF normals[4];
    bool convex = twiceArea != 0;
    for (int k = 0; k < 4 && convex; ++k) {
        const QPointF d = corners[(k + 1) % 4] - corners[k];
        const QPointF next = corners[(k + 2) % 4] - corners[(k + 1) % 4];
        const double length = std::sqrt(QPointF::dotProduct(d, d));
        convex = length > 0 && (d.x() * next.y() - d.y() * next.x()) * orientation > 0;
        if (convex)
            normals[k] = QPointF(d.y(), -d.x()) * (orientation / length);
    }
    if (!convex) {
        layPatchRound(layer, corners, fill, rim, outline, reach, outerEdges != 0);
        return;
    }
    // Signed distances of a point beyond each edge (negative inside), and
    // beyond the bevel of each corner, which cuts the corner of the edges
    // moved out by `reach`: linear in the point, so stepped along a row.
    double edgeAt[4];
    double bevelAt[4];
    QPointF bevels[4];
    const QPointF start(0.5, 0.5);
    double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
    // The outline's inner and outer edges are antialiased over a pixel: a
    // centre takes the share of the outline that a pixel around it would.
    const double ramp = 0.5;
    const bool outerRim = outerEdges != 0;
    const double grown = outerRim ? reach + ramp : 0.0;
    for (int k = 0; k < 4; ++k) {
        const QPointF& n = normals[k];
        edgeAt[k] = QPointF::dotProduct(n, start - corners[k]);
        for (const QPointF& p : {corners[k] + normals[(k + 3) % 4] * grown, corners[k] + n * grown}) {
            left = qMin(left, p.x());
            right = qMax(right, p.x());
            top = qMin(top, p.y());
            bottom = qMax(bottom, p.y());
        }
        if (outerRim) {
            const QPointF sum = normals[(k + 3) % 4] + n;
            const double length = std::sqrt(QPointF::dotProduct(sum, sum));
            bevels[k] = sum / length;
            bevelAt[k] = QPointF::dotProduct(bevels[k], start - corners[k]) - reach * length / 2.0;
        } else {
            bevels[k] = QPointF();
            bevelAt[k] = 0;
        }
    }
    const int firstRow = qMax(0, int(std::ceil(top - 0.5)));
    const int lastRow = qMin(layer.height - 1, int(std::floor(bottom - 0.5)));
    const int firstColumn = qMax(0, int(std::ceil(left - 0.5)));
    const int lastColumn = qMin(layer.width - 1, int(std::floor(right - 0.5)));
    auto share = [](double coverage) { return quint32(qBound(0.0, coverage, 1.0) * 255.0 + 0.5); };
    for (int y = firstRow; y <= lastRow; ++y) {
        double edge[4];
        double bevel[4];
        for (int k = 0; k < 4; ++k) {
            edge[k] = edgeAt[k] + normals[k].x() * firstColumn + normals[k].y() * y;
            bevel[k] = bevelAt[k] + bevels[k].x() * firstColumn + bevels[k].y() * y;
        }
        quint32* line = layer.bits + layer.stride * y;
        for (int x = firstColumn; x <= lastColumn; ++x) {
            // Inside, minus the distance to the border; outside, at least the distance.
            const double here[4] = {edge[0], edge[1], edge[2], edge[3]};
            const double beyondEdges = qMax(qMax(here[0], here[1]), qMax(here[2], here[3]));
            const double beyondBevels = qMax(qMax(bevel[0], bevel[1]), qMax(bevel[2], bevel[3]));
            for (int k = 0; k < 4; ++k) {
                edge[k] += normals[k].x();
                bevel[k] += bevels[k].x();
            }
            quint32 colour;
            if (beyondEdges < 0) {
                const quint32 outlined = share(reach + ramp + beyondEdges);
                colour = outlined == 255 ? rim
                         : outlined == 0 ? fill
                                         : scaled(rim, outlined) + scaled(fill, 255 - outlined);
                for (int k : {1, 0}) {
                    if (spillReach[k] > 0) {
                        const quint32 spilled = share(spillReach[k] + ramp + here[k]);
                        if (spilled != 0)
                            colour = sourceOver(colour, scaled(spill[k], spilled));
                    }
                }
            } else if (outerRim) {
                int nearest = 0;
                for (int k = 1; k < 4; ++k) {
                    if (here[k] > here[nearest])
                        nearest = k;
                }
                if (!(outerEdges & (1u << nearest)))
                    continue;
                const quint32 outlined = share(qMin(reach + ramp - beyondEdges, ramp - beyondBevels));
                if (outlined == 0)
                    continue;
                colour = scaled(outline, outlined);
            } else {
                continue;
            }
            line[x] = sourceOver(line[x], colour);
        }
    }
}

} // namespace

SurfaceMesh::SurfaceMesh(int rows, int columns)
    : m_rows(qMax(rows, 0))
    , m_columns(qMax(columns, 0))
    , m_points(size_t(m_rows) * size_t(m_columns))
{
    const size_t patches = m_rows > 1 && m_columns > 1 ? size_t(m_rows - 1) * size_t(m_columns - 1) : 0;
    m_fills.assign(patches, 0);
    m_edges.assign(patches, Edge::Plain);
}

void SurfaceMesh::setPatch(int row, int column, QRgb fill, Edge edge)
{
    m_fills[patchIndex(row, column)] = fill;
    m_edges[patchIndex(row, column)] = edge;
}

bool SurfaceMesh::isDense(const QPainter& painter) const
{
    if (m_fills.empty())
        return false;
    const QTransform device = painter.deviceTransform();
    const double scale = std::abs(device.m11() * device.m22() - device.m12() * device.m21());
    double area = 0;
    for (int r = 0; r + 1 < m_rows; ++r) {
        for (int c = 0; c + 1 < m_columns; ++c) {
            area += quadArea(m_points[index(r, c)], m_points[index(r, c + 1)], m_points[index(r + 1, c + 1)],
                             m_points[index(r + 1, c)]);
        }
    }
    return std::isfinite(area) && area * scale < DensePatchArea * double(m_fills.size());
}

void SurfaceMesh::paint(QPainter& painter, const QRectF& bounds, Detail detail) const
{
    bool dense = detail == Detail::Dense || (detail == Detail::Auto && isDense(painter));
    if (!m_fills.empty()) {
        if (!dense || !paintDensePatches(painter, bounds)) {
            dense = false;
            paintEveryPatch(painter);
        }
    }
    paintLines(painter, dense);
}

void SurfaceMesh::paintEveryPatch(QPainter& painter) const
{
    const QPen pens[4] = {edgePen(Edge::Plain), edgePen(Edge::Increase), edgePen(Edge::Decrease),
                          edgePen(Edge::Selected)};
    QRgb brushColour = 0;
    painter.setBrush(QColor::fromRgba(brushColour));
    int penIndex = -1;
    QPointF corners[4];
    for (int r0 = m_rows - 2; r0 >= 0; --r0) {
        for (int c0 = 0; c0 + 1 < m_columns; ++c0) {
            const size_t patch = patchIndex(r0, c0);
            const int edge = int(m_edges[patch]);
            if (edge != penIndex) {
                painter.setPen(pens[edge]);
                penIndex = edge;
            }
            if (m_fills[patch] != brushColour) {
                brushColour = m_fills[patch];
                painter.setBrush(QColor::fromRgba(brushColour));
            }
            corners[0] = m_points[index(r0, c0)];
            corners[1] = m_points[index(r0, c0 + 1)];
            corners[2] = m_points[index(r0 + 1, c0 + 1)];
            corners[3] = m_points[index(r0 + 1, c0)];
            painter.drawPolygon(corners, 4, Qt::OddEvenFill);
        }
    }
    painter.setBrush(Qt::NoBrush);
}

bool SurfaceMesh::paintDensePatches(QPainter& painter, const QRectF& bounds) const
{
    // The fills go into a layer of device pixels laid over the canvas in one go,
    // so the painter must map to device pixels by scale and shift only.
    const QTransform device = painter.deviceTransform();
    painter.save();
    painter.resetTransform();
    const QTransform screen = painter.deviceTransform();
    painter.restore();
    if (device.type() > QTransform::TxScale || screen.type() > QTransform::TxScale || screen.m11() <= 0
        || screen.m11() != screen.m22())
        return false;
    const double ratio = screen.m11();

    std::vector<QPointF> points(m_points.size());
    double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
    for (size_t i = 0; i < m_points.size(); ++i) {
        points[i] = device.map(m_points[i]);
        if (std::isfinite(points[i].x()) && std::isfinite(points[i].y())) {
            left = qMin(left, points[i].x());
            right = qMax(right, points[i].x());
            top = qMin(top, points[i].y());
            bottom = qMax(bottom, points[i].y());
        }
    }
    if (!(left <= right))
        return true;
    // Outlines reach a pen width beyond the points.
    const QRectF extent = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-3, -3, 3, 3);
    const QRect area = (extent & device.mapRect(bounds)).toAlignedRect();
    if (area.isEmpty())
        return true;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return false;
    layer.fill(Qt::transparent);
    const QPointF origin = area.topLeft();
    // Each patch with its outline, in painting order: the outline colour over
    // the fill within half the outline's width of the border.
    quint32 edgeColours[4];
    double edgeReach[4];
    for (int edge = 0; edge < 4; ++edge) {
        const QPen pen = edgePen(Edge(edge));
        edgeColours[edge] = qPremultiply(pen.color().rgba());
        edgeReach[edge] = pen.widthF() / 2.0 * ratio;
    }
    const Pixels pixels{reinterpret_cast<quint32*>(layer.bits()), layer.bytesPerLine() / 4, layer.width(),
                        layer.height()};
    // Which way round each patch lies on screen: a neighbour turned the other
    // way is folded over.
    std::vector<signed char> turn(m_fills.size(), 0);
    for (int r0 = 0; r0 + 1 < m_rows; ++r0) {
        for (int c0 = 0; c0 + 1 < m_columns; ++c0) {
            const double signedArea = signedQuadArea(points[index(r0, c0)], points[index(r0, c0 + 1)],
                                                     points[index(r0 + 1, c0 + 1)], points[index(r0 + 1, c0)]);
            turn[patchIndex(r0, c0)] = signedArea > 0 ? 1 : (signedArea < 0 ? -1 : 0);
        }
    }
    // An outline spilling over an edge onto a neighbour that lies beyond it the
    // same way round falls on that neighbour's own outline, or, being narrower
    // than the lines, under the row or column line along the edge: it shows
    // only where the surface ends or folds over, and for the wider selection
    // outline beside a patch that is not selected.
    auto outerEdges = [&](int r0, int c0) {
        const size_t patch = patchIndex(r0, c0);
        const bool selected = m_edges[patch] == Edge::Selected;
        const int beyond[4][2] = {{r0 - 1, c0}, {r0, c0 + 1}, {r0 + 1, c0}, {r0, c0 - 1}};
        unsigned mask = 0;
        for (int k = 0; k < 4; ++k) {
            const int r = beyond[k][0];
            const int c = beyond[k][1];
            const bool alike = r >= 0 && c >= 0 && r + 1 < m_rows && c + 1 < m_columns
                               && turn[patchIndex(r, c)] == turn[patch] && turn[patch] != 0
                               && (!selected || m_edges[patchIndex(r, c)] == Edge::Selected);
            if (!alike)
                mask |= 1u << k;
        }
        return mask;
    };
    QPointF corners[4];
    for (int r0 = m_rows - 2; r0 >= 0; --r0) {
        for (int c0 = 0; c0 + 1 < m_columns; ++c0) {
            const size_t patch = patchIndex(r0, c0);
            corners[0] = points[index(r0, c0)] - origin;
            corners[1] = points[index(r0, c0 + 1)] - origin;
            corners[2] = points[index(r0 + 1, c0 + 1)] - origin;
            corners[3] = points[index(r0 + 1, c0)] - origin;
            const quint32 fill = qPremultiply(m_fills[patch]);
            const int edge = int(m_edges[patch]);
            // The outlines of the neighbours beyond edge 0 (the next row pair)
            // and edge 1 (the next column pair), painted later, the same way round.
            quint32 spill[4] = {0, 0, 0, 0};
            double spillReach[4] = {0, 0, 0, 0};
            const int later[2][2] = {{r0 - 1, c0}, {r0, c0 + 1}};
            for (int k = 0; k < 2; ++k) {
                const int r = later[k][0];
                const int c = later[k][1];
                if (r < 0 || c + 1 >= m_columns || turn[patchIndex(r, c)] != turn[patch] || turn[patch] == 0)
                    continue;
                const int neighbourEdge = int(m_edges[patchIndex(r, c)]);
                spill[k] = edgeColours[neighbourEdge];
                spillReach[k] = edgeReach[neighbourEdge];
            }
            layPatch(pixels, corners, fill, sourceOver(fill, edgeColours[edge]), edgeColours[edge], edgeReach[edge],
                     outerEdges(r0, c0), spill, spillReach);
        }
    }
    layer.setDevicePixelRatio(ratio);
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(area.x() / ratio, area.y() / ratio), layer);
    painter.restore();
    paintSelectionBorders(painter);
    return true;
}

void SurfaceMesh::paintSelectionBorders(QPainter& painter) const
{
    // The selection outline is wider than the row and column lines: along the
    // border of a selection it shows beside them, antialiased as when every
    // patch is outlined. Each border segment once, as separate segments, which
    // the raster engine strokes far faster than polylines with joins; at the
    // outline's near opacity the overlaps at the joints do not show.
    auto selectedAt = [&](int row, int column) {
        return row >= 0 && column >= 0 && row + 1 < m_rows && column + 1 < m_columns
               && m_edges[patchIndex(row, column)] == Edge::Selected;
    };
    QList<QLineF> segments;
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c + 1 < m_columns; ++c) {
            if (selectedAt(r - 1, c) != selectedAt(r, c))
                segments.append(QLineF(m_points[index(r, c)], m_points[index(r, c + 1)]));
        }
    }
    for (int c = 0; c < m_columns; ++c) {
        for (int r = 0; r + 1 < m_rows; ++r) {
            if (selectedAt(r, c - 1) != selectedAt(r, c))
                segments.append(QLineF(m_points[index(r, c)], m_points[index(r + 1, c)]));
        }
    }
    if (segments.isEmpty())
        return;
    painter.setPen(edgePen(Edge::Selected));
    drawLinesInBands(painter, segments);
}

void SurfaceMesh::paintLines(QPainter& painter, bool dense) const
{
    // A dense mesh's lines lose the points that a tenth of a device pixel
    // would not show.
    const double tolerance = dense ? simplifyTolerance(painter) : 0.0;
    auto line = [&](QPolygonF points) { return simplifyPolyline(points, tolerance); };
    painter.setBrush(Qt::NoBrush);
    if (m_columns >= 2) {
        QList<QPolygonF> rows;
        for (int r = 0; r < m_rows; ++r)
            rows.append(line(QPolygonF(QList<QPointF>(m_points.cbegin() + qsizetype(index(r, 0)),
                                                      m_points.cbegin() + qsizetype(index(r, 0) + size_t(m_columns))))));
        painter.setPen(plotPen(QColor(232, 245, 255, 225), 1.0));
        drawPolylinesInBands(painter, rows);
    }
    if (m_rows >= 2) {
        QList<QPolygonF> columns;
        for (int c = 0; c < m_columns; ++c) {
            QPolygonF points;
            points.reserve(m_rows);
            for (int r = 0; r < m_rows; ++r)
                points.append(m_points[index(r, c)]);
            columns.append(line(points));
        }
        painter.setPen(plotPen(QColor(220, 239, 255, 205), 0.9));
        drawPolylinesInBands(painter, columns);
    }
    if (m_columns >= 2) {
        painter.setPen(plotPen(QColor(250, 253, 255, 245), 1.45));
        drawPolylinesInBands(painter, {line(QPolygonF(QList<QPointF>(m_points.cbegin(), m_points.cbegin() + m_columns)))});
    }
}
