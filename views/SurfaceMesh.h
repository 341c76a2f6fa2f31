#pragma once

#include <QPointF>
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
// painted faster with the same look. A patch that its outline covers all or
// nearly all of is filled in the colour the outline leaves over its fill,
// without antialiasing and without the outline, and a run of such patches
// of one colour along a row pair is filled as one polygon; the row and column
// lines drawn over it hide its border. Larger patches are filled and outlined
// as always, and the selection outline, wider than the lines, is drawn along
// the border of the selection.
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

    // Patches, then lines. Auto paints a dense mesh as dense.
    void paint(QPainter& painter, Detail detail = Detail::Auto) const;

    // Whether the patches cover so few device pixels on average that Auto
    // paints them as dense.
    bool isDense(const QPainter& painter) const;

private:
    size_t index(int row, int column) const { return size_t(row) * size_t(m_columns) + size_t(column); }
    size_t patchIndex(int row, int column) const { return size_t(row) * size_t(m_columns - 1) + size_t(column); }

    void paintPatches(QPainter& painter, bool dense) const;
    void paintSelectionBorders(QPainter& painter) const;
    void paintLines(QPainter& painter) const;

    int m_rows = 0;
    int m_columns = 0;
    std::vector<QPointF> m_points;
    std::vector<QRgb> m_fills;
    std::vector<Edge> m_edges;
};
