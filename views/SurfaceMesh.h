#pragma once

#include <QPointF>
#include <QRectF>
#include <QRgb>

#include <vector>

class QPainter;

// What a map window's 3D surface draws over its background and flat grid: a
// patch between each four neighbouring grid points, then a line along every
// row, a line along every column and the front line along row 0. Patches are
// painted row pair by row pair from the last, column pair by column pair from
// the first, each filled (odd-even) and then outlined; later patches cover
// earlier ones.
//
// A dense mesh, whose patches cover a few device pixels each or less, is
// painted faster with the same look. Patches and their outlines are laid
// pixel by pixel, in painting order, into a layer that then goes over the
// canvas in one go: each pixel centre takes the colours that cover it (the
// outline's edges shaded over a pixel, the outlines of later neighbours over a
// shared border). The borders of fills lie under the row and column lines,
// which are then drawn antialiased as always, less the points that a tenth of
// a pixel would not show; the wider selection outline is stroked antialiased
// along the border of the selection.
class SurfaceMesh
{
public:
    // Outline of a patch: plain, a change up or down against the original
    // values, or selected.
    enum class Edge : unsigned char { Plain, Increase, Decrease, Selected };
    enum class Detail { Auto, EveryPatch, Dense };

    // A mesh of rows x columns grid points, all at (0, 0), every patch transparent.
    SurfaceMesh(int rows, int columns);

    void setPoint(int row, int column, const QPointF& point) { m_points[index(row, column)] = point; }
    // The patch with corners (row, column) and (row + 1, column + 1).
    void setPatch(int row, int column, QRgb fill, Edge edge);

    // Patches, then lines. `bounds` holds what may be painted (the canvas).
    // Auto paints a dense mesh as dense; Dense falls back to every patch when
    // the painter turns or shears.
    void paint(QPainter& painter, const QRectF& bounds, Detail detail = Detail::Auto) const;

    // Whether the patches cover so few device pixels on average that Auto
    // paints them as dense.
    bool isDense(const QPainter& painter) const;

private:
    size_t index(int row, int column) const { return size_t(row) * size_t(m_columns) + size_t(column); }
    size_t patchIndex(int row, int column) const { return size_t(row) * size_t(m_columns - 1) + size_t(column); }

    void paintEveryPatch(QPainter& painter) const;
    bool paintDensePatches(QPainter& painter, const QRectF& bounds) const;
    void paintSelectionBorders(QPainter& painter) const;
    void paintLines(QPainter& painter, bool dense) const;

    int m_rows = 0;
    int m_columns = 0;
    std::vector<QPointF> m_points;
    std::vector<QRgb> m_fills;
    std::vector<Edge> m_edges;
};
