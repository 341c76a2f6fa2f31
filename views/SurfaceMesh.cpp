#include "views/SurfaceMesh.h"

#include "views/PlotPen.h"

#include <QLineF>
#include <QList>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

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

// Area of the quadrilateral a-b-c-d, positive when it turns from x towards y.
double signedQuadArea(const QPointF& a, const QPointF& b, const QPointF& c, const QPointF& d)
{
    return ((a.x() * b.y() - b.x() * a.y()) + (b.x() * c.y() - c.x() * b.y()) + (c.x() * d.y() - d.x() * c.y())
            + (d.x() * a.y() - a.x() * d.y()))
           / 2.0;
}

// `over` laid over `under`, both plain (not premultiplied) ARGB.
QRgb sourceOver(QRgb under, QRgb over)
{
    const double top = qAlpha(over) / 255.0;
    const double below = qAlpha(under) / 255.0 * (1.0 - top);
    const double alpha = top + below;
    if (alpha <= 0.0)
        return 0;
    auto channel = [&](int a, int b) { return int(std::lround((a * top + b * below) / alpha)); };
    return qRgba(channel(qRed(over), qRed(under)), channel(qGreen(over), qGreen(under)),
                 channel(qBlue(over), qBlue(under)), int(std::lround(alpha * 255.0)));
}

// A patch on screen: its corners in painting order, and which way it turns
// (+1 or -1 when convex, 0 when not convex or flat).
struct Quad
{
    QPointF corners[4];
    int turn = 0;

    // Whether an outline `penWidth` wide along its border covers all or
    // nearly all of the patch: twice its area over its perimeter, which for a
    // long thin patch is its height, is at most the pen width.
    bool coveredByOutline(double penWidth) const
    {
        if (turn == 0)
            return false;
        double perimeter = 0;
        for (int k = 0; k < 4; ++k) {
            const QPointF d = corners[(k + 1) % 4] - corners[k];
            perimeter += std::sqrt(d.x() * d.x() + d.y() * d.y());
        }
        const double area = std::abs(signedQuadArea(corners[0], corners[1], corners[2], corners[3]));
        return 2.0 * area <= penWidth * perimeter;
    }
};

// Which way a quadrilateral turns: +1 or -1 when convex, 0 when not convex or flat.
int turnOf(const QPointF (&corners)[4])
{
    int turn = 0;
    for (int k = 0; k < 4; ++k) {
        const QPointF d = corners[(k + 1) % 4] - corners[k];
        const QPointF next = corners[(k + 2) % 4] - corners[(k + 1) % 4];
        const double cross = d.x() * next.y() - d.y() * next.x();
        const int sign = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
        if (sign == 0 || (turn != 0 && sign != turn))
            return 0;
        turn = sign;
    }
    return turn;
}

// The painter's pen, brush and antialiasing for the patches, changed only
// when a patch needs others; the painter's antialiasing comes back at the end.
class PatchPainter
{
public:
    PatchPainter(QPainter& painter, const QPen (&pens)[4])
        : m_painter(painter)
        , m_pens(pens)
        , m_antialiased(painter.testRenderHint(QPainter::Antialiasing))
    {
    }

    ~PatchPainter()
    {
        m_painter.setRenderHint(QPainter::Antialiasing, m_antialiased);
        m_painter.setBrush(Qt::NoBrush);
    }

    PatchPainter(const PatchPainter&) = delete;
    PatchPainter& operator=(const PatchPainter&) = delete;

    // Filled, then outlined with the edge's pen, antialiased as the painter was.
    void outlined(QRgb fill, SurfaceMesh::Edge edge)
    {
        const int mode = 1 + int(edge);
        if (m_mode != mode) {
            m_painter.setRenderHint(QPainter::Antialiasing, m_antialiased);
            m_painter.setPen(m_pens[int(edge)]);
            m_mode = mode;
        }
        setBrush(fill);
    }

    // Filled only, without antialiasing.
    void filled(QRgb fill)
    {
        if (m_mode != 0) {
            m_painter.setRenderHint(QPainter::Antialiasing, false);
            m_painter.setPen(Qt::NoPen);
            m_mode = 0;
        }
        setBrush(fill);
    }

private:
    void setBrush(QRgb fill)
    {
        if (!m_hasBrush || fill != m_brush) {
            m_painter.setBrush(QColor::fromRgba(fill));
            m_brush = fill;
            m_hasBrush = true;
        }
    }

    QPainter& m_painter;
    const QPen (&m_pens)[4];
    bool m_antialiased = true;
    int m_mode = -1; // 0 filled, 1 + edge outlined
    QRgb m_brush = 0;
    bool m_hasBrush = false;
};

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
            area += std::abs(signedQuadArea(m_points[index(r, c)], m_points[index(r, c + 1)],
                                            m_points[index(r + 1, c + 1)], m_points[index(r + 1, c)]));
        }
    }
    return std::isfinite(area) && area * scale < DensePatchArea * double(m_fills.size());
}

void SurfaceMesh::paint(QPainter& painter, Detail detail) const
{
    const bool dense = detail == Detail::Dense || (detail == Detail::Auto && isDense(painter));
    if (!m_fills.empty()) {
        paintPatches(painter, dense);
        if (dense)
            paintSelectionBorders(painter);
    }
    paintLines(painter);
}

void SurfaceMesh::paintPatches(QPainter& painter, bool dense) const
{
    const QPen pens[4] = {edgePen(Edge::Plain), edgePen(Edge::Increase), edgePen(Edge::Decrease),
                          edgePen(Edge::Selected)};
    PatchPainter patches(painter, pens);
    auto quadAt = [&](int r0, int c0) {
        Quad quad;
        quad.corners[0] = m_points[index(r0, c0)];
        quad.corners[1] = m_points[index(r0, c0 + 1)];
        quad.corners[2] = m_points[index(r0 + 1, c0 + 1)];
        quad.corners[3] = m_points[index(r0 + 1, c0)];
        quad.turn = dense ? turnOf(quad.corners) : 0;
        return quad;
    };
    // Whether a patch's outline covers it, and then the colour the outline
    // leaves over the fill (the same for long runs of patches).
    QRgb lastFill = 0;
    int lastEdge = -1;
    QRgb lastColour = 0;
    auto covered = [&](const Quad& quad, size_t patch, QRgb& colour) {
        const int edge = int(m_edges[patch]);
        if (!quad.coveredByOutline(pens[edge].widthF()))
            return false;
        if (edge != lastEdge || m_fills[patch] != lastFill) {
            lastEdge = edge;
            lastFill = m_fills[patch];
            lastColour = sourceOver(lastFill, pens[edge].color().rgba());
        }
        colour = lastColour;
        return true;
    };
    QPolygonF strip;
    for (int r0 = m_rows - 2; r0 >= 0; --r0) {
        int c0 = 0;
        Quad quad = quadAt(r0, c0);
        while (c0 + 1 < m_columns) {
            const size_t patch = patchIndex(r0, c0);
            QRgb colour = 0;
            if (!dense || !covered(quad, patch, colour)) {
                patches.outlined(m_fills[patch], m_edges[patch]);
                painter.drawPolygon(quad.corners, 4, Qt::OddEvenFill);
                if (++c0 + 1 < m_columns)
                    quad = quadAt(r0, c0);
                continue;
            }
            // The run of covered patches of this colour that turn the same
            // way: one polygon along the top of the row pair and back along
            // its bottom, whose winding counts each patch once.
            const int turn = quad.turn;
            int end = c0 + 1;
            for (; end + 1 < m_columns; ++end) {
                quad = quadAt(r0, end);
                QRgb next = 0;
                if (quad.turn != turn || !covered(quad, patchIndex(r0, end), next) || next != colour)
                    break;
            }
            strip.clear();
            for (int c = c0; c <= end; ++c)
                strip.append(m_points[index(r0, c)]);
            for (int c = end; c >= c0; --c)
                strip.append(m_points[index(r0 + 1, c)]);
            patches.filled(colour);
            painter.drawPolygon(strip, Qt::WindingFill);
            c0 = end;
        }
    }
}

void SurfaceMesh::paintSelectionBorders(QPainter& painter) const
{
    // The selection outline is wider than the row and column lines: along the
    // border of a selection it shows beside them, as when every patch is
    // outlined. Each border segment once.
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
    painter.setBrush(Qt::NoBrush);
    painter.setPen(edgePen(Edge::Selected));
    painter.drawLines(segments);
}

void SurfaceMesh::paintLines(QPainter& painter) const
{
    painter.setBrush(Qt::NoBrush);
    if (m_columns >= 2) {
        painter.setPen(plotPen(QColor(232, 245, 255, 225), 1.0));
        for (int r = 0; r < m_rows; ++r)
            painter.drawPolyline(m_points.data() + index(r, 0), m_columns);
    }
    if (m_rows >= 2) {
        painter.setPen(plotPen(QColor(220, 239, 255, 205), 0.9));
        QPolygonF column(m_rows);
        for (int c = 0; c < m_columns; ++c) {
            for (int r = 0; r < m_rows; ++r)
                column[r] = m_points[index(r, c)];
            painter.drawPolyline(column);
        }
    }
    if (m_columns >= 2) {
        painter.setPen(plotPen(QColor(250, 253, 255, 245), 1.45));
        painter.drawPolyline(m_points.data(), m_columns);
    }
}
