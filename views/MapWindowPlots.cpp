// The 2D chart and the 3D surface of a map window, their hit tests and the
// selection they write into the window's table.
#include "views/MapWindow.h"

#include "views/CellSelection.h"
#include "views/MapPlotCanvas.h"
#include "views/MapValues.h"
#include "views/PlotPen.h"
#include "views/PolylineThinning.h"
#include "views/SurfaceMesh.h"
#include "views/ValueRange.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QStackedWidget>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Every drawing first fills its rectangle with this colour, and onBackground blends translucent
// colours against it.
const QColor plotBackground(8, 92, 190);

// The solid colour a translucent colour leaves on the plot background.
QColor onBackground(const QColor& colour)
{
    // Standard "over" blending per channel, with the background taken as opaque. For example, red
    // 120 at alpha 70/255 (about 0.275) over red 8 gives 120*0.275 + 8*0.725 ≈ 38.7, which rounds
    // to 39. The returned colour is opaque.
    const double alpha = colour.alphaF();
    auto mix = [alpha](int over, int under) { return int(std::lround(over * alpha + under * (1.0 - alpha))); };
    return QColor(mix(colour.red(), plotBackground.red()), mix(colour.green(), plotBackground.green()),
                  mix(colour.blue(), plotBackground.blue()));
}

// The flat grid over a plot area: 11 lines across, 9 lines down, in a
// translucent pen. The grid lies on the plain background, so it is drawn in
// the solid colour the pen leaves there: the same picture but where two lines
// cross, and a solid colour paints faster than a translucent one.
void drawGrid(QPainter& painter, const QColor& colour, qreal penWidth, double left, double top, double width,
              double height)
{
    // All 20 lines go into one list so that they are stroked in a single drawLines call.
    QList<QLineF> lines;
    // Eleven vertical lines at tenths of the width, including both edges.
    for (int k = 0; k <= 10; ++k) {
        const double x = left + k * width / 10.0;
        lines.append(QLineF(QPointF(x, top), QPointF(x, top + height)));
    }
    // Nine horizontal lines at eighths of the height, including both edges.
    for (int k = 0; k <= 8; ++k) {
        const double y = top + k * height / 8.0;
        lines.append(QLineF(QPointF(left, y), QPointF(left + width, y)));
    }
    painter.setPen(plotPen(onBackground(colour), penWidth));
    painter.drawLines(lines);
}

// Clamping keeps points whose value lies outside the computed range on the plot's edge instead of
// outside it.
double clamp01(double value)
{
    return qBound(0.0, value, 1.0);
}

// Plot area of the 2D chart inside a paint rectangle.
struct ChartArea
{
    // The margins leave 62 px on the left for the value labels, 24 on the right, 28 on top and 52
    // below for the index labels and caption. For example, a 400x300 rect at the origin gives the
    // area 62,28 314x220.
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    explicit ChartArea(const QRect& rect)
        : left(rect.x() + 62)
        , top(rect.y() + 28)
        , width(rect.width() - 86)
        , height(rect.height() - 80)
    {
    }
    QRectF rect() const { return QRectF(left, top, width, height); }
};

// Curve point of the value with storage index `index` among `count`.
QPointF chartPoint(const ChartArea& area, qint64 index, qint64 count, double value, double minimum, double maximum)
{
    // X comes from the storage index, not the column, so every cell of the map spreads over the
    // full width: index 11 of 12 gives fx = 1, the right edge, and a single value sits at the left
    // edge. Y is inverted so the maximum lies at the top. For example, value 5 in 0..10 with top
    // 28 and height 220 gives y = 28 + 220 - 110 = 138.
    const double fx = count > 1 ? clamp01(double(index) / double(count - 1)) : 0.0;
    const double fy = clamp01((value - minimum) / (maximum - minimum));
    return QPointF(area.left + area.width * fx, area.top + area.height - area.height * fy);
}

// Range of the first `count` values (widened), false when there are none.
bool rangeOf(const std::vector<double>& values, size_t count, double& minimum, double& maximum)
{
    // Asking for more values than exist counts only those present. With none, the range falls back
    // to 0..1 and the caller learns through the false result.
    count = qMin(count, values.size());
    if (count == 0) {
        minimum = 0.0;
        maximum = 1.0;
        return false;
    }
    // Seeding from the first value rather than from fixed extremes makes a single value give an
    // equal minimum and maximum before widenValueRange is applied.
    minimum = maximum = values[0];
    for (size_t i = 1; i < count; ++i) {
        minimum = qMin(minimum, values[i]);
        maximum = qMax(maximum, values[i]);
    }
    widenValueRange(minimum, maximum);
    return true;
}

// Inclusive on all four edges, so a point lying exactly on the band's border counts as inside.
bool insideArea(const QPointF& point, const QRectF& area)
{
    return point.x() >= area.left() && point.x() <= area.right() && point.y() >= area.top()
           && point.y() <= area.bottom();
}

// Compares the raw stored values: +1 when the cell went up against the original, -1 when it went
// down, 0 when unchanged.
int sign(quint16 current, quint16 original)
{
    return current > original ? 1 : (current < original ? -1 : 0);
}

} // namespace

// Everything the surface projection needs, gathered once per paint or hit test.
struct MapWindow::SurfaceFrame
{
    // Plot area in paint coordinates, filled in by surfaceFrame.
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    // One axis value per column (xs) and one per row (ys). project indexes these by column and
    // row, so each must hold at least m_columns and m_rows entries respectively.
    std::vector<double> xs;
    std::vector<double> ys;
    // The ranges normalise the x, y and height axes to 0..1 in project.
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1, zMin = 0, zMax = 1;
    std::vector<double> heights; // physical value per storage index (0 where none)
    // Quarter turns of the view; project reduces any value to 0..3.
    int rotation = 0;
    // Tilt steps, kept within -3..3 by tiltViewUp and tiltViewDown. Higher steps lift both depth
    // and height further up the screen.
    int tilt = 0;
    // Set from rangeOf's result; false when no heights were counted, and the hit tests then give
    // up.
    bool valid = false;

    QRectF area() const { return QRectF(left, top, width, height); }

    // Normalises the cell's axis values and height to 0..1, turns the u/v square by quarter turns,
    // then applies a fixed oblique projection. Depth v shifts points right and up, and height h
    // lifts them further up. At tilt 0, the corner u = 0, v = 0, h = 0 lands at 8% across and 80%
    // down the area. A storage index without a height is drawn at height 0.
    QPointF project(int row, int column, qint64 index) const
    {
        double u = clamp01((xs[size_t(column)] - xMin) / (xMax - xMin));
        double v = clamp01((ys[size_t(row)] - yMin) / (yMax - yMin));
        const double value = index >= 0 && size_t(index) < heights.size() ? heights[size_t(index)] : 0.0;
        const double h = clamp01((value - zMin) / (zMax - zMin));
        // The unrotated values are kept because each rotated pair reads both originals after u has
        // been overwritten.
        const double pu = u;
        const double pv = v;
        // The double modulo maps negative rotations into 0..3, so -1 becomes 3. Case 1, for
        // example, turns corner (u = 1, v = 0) into (0, 0).
        switch (((rotation % 4) + 4) % 4) {
        case 1: u = pv; v = 1.0 - pu; break;
        case 2: u = 1.0 - pu; v = 1.0 - pv; break;
        case 3: u = 1.0 - pv; v = pu; break;
        default: break;
        }
        const double sx = 0.08 + 0.68 * u + 0.2 * v;
        const double sy = 0.8 + 0.08 * u - (0.28 + 0.025 * tilt) * v - (0.48 + 0.035 * tilt) * h;
        return QPointF(left + sx * width, top + sy * height);
    }
};

// The result always has rows*columns entries. Cells beyond the end of values stay 0, and surplus
// values are ignored, so callers can index it by any storage index below that count.
std::vector<double> MapWindow::physicalValues(const QList<quint16>& values) const
{
    const qint64 count = m_rows > 0 && m_columns > 0 ? qint64(m_rows) * m_columns : 0;
    std::vector<double> result(size_t(count), 0.0);
    const qint64 available = qMin<qint64>(count, values.size());
    for (qint64 i = 0; i < available; ++i)
        result[size_t(i)] = rawToPhysical(values.at(i));
    return result;
}

// Without a table, a selection model or a positive size, this returns an all-zero mask of the
// right length; the length is 0 when either dimension is not positive. Masks are row-major, with
// m_columns entries per row.
CellSelection::Mask MapWindow::selectedCellMask() const
{
    if (!m_table || !m_table->selectionModel() || m_rows <= 0 || m_columns <= 0)
        return CellSelection::Mask(size_t(qMax(m_rows, 0)) * size_t(qMax(m_columns, 0)), 0);
    return CellSelection::fromSelection(m_table->selectionModel()->selection(), m_rows, m_columns);
}

// Each unit is added only when it is not blank after trimming. For example, xUnit "rpm", no yUnit
// and unit "%" give "X [rpm]   Z [%]". Without a definition the caption is just "X".
QString MapWindow::chartCaption() const
{
    QString caption = QStringLiteral("X");
    if (!m_hasDefinition)
        return caption;
    if (!m_definition.xUnit.trimmed().isEmpty())
        caption += QStringLiteral(" [") + m_definition.xUnit + QLatin1Char(']');
    if (!m_definition.yUnit.trimmed().isEmpty())
        caption += QStringLiteral("   Y [") + m_definition.yUnit + QLatin1Char(']');
    if (!m_definition.unit.trimmed().isEmpty())
        caption += QStringLiteral("   Z [") + m_definition.unit + QLatin1Char(']');
    return caption;
}

// Everything is read from the window here, and the returned function only paints the gathered
// geometry. With no values, no cells, or a plot area of 20 px or less in either direction, the
// result just fills the background.
PlotDrawing MapWindow::chartDrawing(const QRect& rect) const
{
    const QList<quint16>& shown = displayedValues();
    const ChartArea area(rect);
    if (shown.isEmpty() || m_rows < 1 || m_columns < 1 || area.width <= 20 || area.height <= 20)
        return [rect](QPainter& painter) { painter.fillRect(rect, plotBackground); };
    // Number of storage indices. The x axis runs from index 0 to n - 1, as the bottom labels show.
    const qint64 n = qint64(m_rows) * m_columns;

    // Everything the picture needs, taken from the window here.
    struct Change
    {
        QLineF original;
        QLineF current;
        bool increase = false;
    };
    struct Chart
    {
        QList<QPolygonF> curves;     // one per row, in column order
        std::vector<Change> changes; // against the original values
        bool selectable = false;
        QList<QPolygonF> selection; // chains of neighbouring selected cells
        double minimum = 0;
        double maximum = 1;
        QString caption;
    };
    // The returned lambda holds the Chart through a shared pointer, so copies of the drawing share
    // one set of polygons.
    auto chart = std::make_shared<Chart>();

    const std::vector<double> shownValues = physicalValues(shown);
    // One range, taken from the displayed values, scales the curves, the change lines and the
    // selection alike. Values outside it are clamped to the frame.
    rangeOf(shownValues, size_t(n), chart->minimum, chart->maximum);
    const double minimum = chart->minimum;
    const double maximum = chart->maximum;

    // One curve per row, in column order; rows are never joined.
    for (int r = 0; r < m_rows; ++r) {
        // A cell whose storage index lies beyond the displayed values adds no point, and a curve
        // with fewer than two points is dropped because it has nothing to stroke.
        QPolygonF curve;
        curve.reserve(m_columns);
        for (int c = 0; c < m_columns; ++c) {
            const qint64 index = cellIndex(r, c);
            if (index < shown.size())
                curve.append(chartPoint(area, index, n, shownValues[size_t(index)], minimum, maximum));
        }
        if (curve.size() >= 2)
            chart->curves.append(curve);
    }

    // Changes against the original values, and the selection, both on the current values.
    const std::vector<double> currentValues =
        &shown == &m_currentValues ? shownValues : physicalValues(m_currentValues);
    const std::vector<double> originalValues =
        &shown == &m_originalValues ? shownValues : physicalValues(m_originalValues);
    // Only storage indices held by both the current and the original list can be compared.
    const qint64 comparable = qMin<qint64>(m_currentValues.size(), m_originalValues.size());
    for (int r = 0; r < m_rows; ++r) {
        // Each pair of neighbouring cells in a row is one segment, so c starts at 1.
        for (int c = 1; c < m_columns; ++c) {
            const qint64 a = cellIndex(r, c - 1);
            const qint64 b = cellIndex(r, c);
            if (a >= comparable || b >= comparable)
                continue;
            const int directionA = sign(m_currentValues.at(a), m_originalValues.at(a));
            const int directionB = sign(m_currentValues.at(b), m_originalValues.at(b));
            if (directionA == 0 && directionB == 0)
                continue;
            // The right-hand cell's direction colours the segment unless that cell is unchanged.
            // For example, left up and right down gives a decrease.
            const int direction = directionB != 0 ? directionB : directionA;
            // The original segment and the current segment are kept together, so the painter can
            // draw the old line under the new one.
            chart->changes.push_back({QLineF(chartPoint(area, a, n, originalValues[size_t(a)], minimum, maximum),
                                             chartPoint(area, b, n, originalValues[size_t(b)], minimum, maximum)),
                                      QLineF(chartPoint(area, a, n, currentValues[size_t(a)], minimum, maximum),
                                             chartPoint(area, b, n, currentValues[size_t(b)], minimum, maximum)),
                                      direction > 0});
        }
    }

    // Without a table there is no selection, and selectable stays false, so nothing is
    // highlighted.
    if (m_table) {
        // The selection is asked for once; a cell lookup per segment stays constant time.
        // Neighbouring marks of a row form a chain.
        chart->selectable = true;
        const CellSelection::Mask selected = selectedCellMask();
        QPolygonF chain;
        // Stores the open chain, if any, and starts a new one. It is called wherever a run of
        // marked segments breaks.
        const auto endChain = [&] {
            if (!chain.isEmpty())
                chart->selection.append(chain);
            chain.clear();
        };
        for (int r = 0; r < m_rows; ++r) {
            // Start of row r in the row-major mask.
            const unsigned char* row = selected.data() + size_t(r) * size_t(m_columns);
            for (int c = 1; c < m_columns; ++c) {
                const qint64 a = cellIndex(r, c - 1);
                const qint64 b = cellIndex(r, c);
                // A segment is marked when either of its cells is selected. For example, in a
                // six-column row with only columns 2 and 3 selected, segments 1-2, 2-3 and 3-4
                // form one chain through points 1 to 4. A segment reaching past the current values
                // also breaks the chain.
                if ((!row[c - 1] && !row[c]) || a >= m_currentValues.size() || b >= m_currentValues.size()) {
                    endChain();
                    continue;
                }
                // A new chain starts with its left point, and each later segment adds only its
                // right point.
                if (chain.isEmpty())
                    chain.append(chartPoint(area, a, n, currentValues[size_t(a)], minimum, maximum));
                chain.append(chartPoint(area, b, n, currentValues[size_t(b)], minimum, maximum));
            }
            // Chains are closed at the end of each row, so a highlight never joins the last cell
            // of one row to the first cell of the next.
            endChain();
        }
    }
    chart->caption = chartCaption();

    // Copied so the lambda reads no window state when it runs.
    const int decimals = m_decimals;
    return [rect, area, n, decimals, chart](QPainter& painter) {
        painter.fillRect(rect, plotBackground);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Device pixels per unit across, for thinning dense lines (2 on a doubled-density screen).
        const double pixelsPerUnit =
            qMax(std::hypot(painter.deviceTransform().m11(), painter.deviceTransform().m12()), 1e-6);
        // Neighbouring points closer than a device pixel are thinned out, each
        // chain to its run of segments, stroked far faster than a long polyline with joins.
        const auto segmentsOf = [pixelsPerUnit](const QList<QPolygonF>& chains) {
            QList<QLineF> segments;
            for (const QPolygonF& chain : chains) {
                const QPolygonF thinned = thinPolyline(chain, pixelsPerUnit);
                for (qsizetype i = 1; i < thinned.size(); ++i)
                    segments.append(QLineF(thinned.at(i - 1), thinned.at(i)));
            }
            return segments;
        };

        // The grid sits under everything else; onBackground turns this translucent colour into the
        // solid colour it leaves on the background.
        drawGrid(painter, QColor(120, 188, 238, 70), 0.8, area.left, area.top, area.width, area.height);

        // All rows in one call, in row order.
        painter.setPen(plotPen(QColor(244, 249, 255, 235), 1.05));
        painter.drawLines(segmentsOf(chart->curves));

        const QPen originalPen = plotPen(QColor(244, 249, 255, 235), 1.15);
        const QPen increasePen = plotPen(QColor(232, 72, 72), 1.75);
        const QPen decreasePen = plotPen(QColor(55, 185, 105), 1.75);
        // For each changed segment, the original line is drawn first and the current line on top
        // of it: red for an increase, green for a decrease.
        for (const Change& change : chart->changes) {
            painter.setPen(originalPen);
            painter.drawLine(change.original);
            painter.setPen(change.increase ? increasePen : decreasePen);
            painter.drawLine(change.current);
        }

        // The selection is stroked after the changes, so it stays visible over them.
        if (chart->selectable) {
            painter.setPen(plotPen(QColor(255, 191, 71), 2.15));
            painter.drawLines(segmentsOf(chart->selection));
        }

        // No brush, so the frame is outlined without covering the curves.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(plotPen(QColor(228, 243, 255), 1.0));
        painter.drawRect(area.rect());

        // The value axis is labelled with the range's maximum at the top and minimum at the
        // bottom. The index axis is labelled 0 and n - 1 under the area, with the caption below
        // them.
        painter.setPen(QColor(240, 248, 255));
        painter.drawText(QRectF(6, area.top - 8, 50, 20), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(chart->maximum, 'f', decimals));
        painter.drawText(QRectF(6, area.top + area.height - 10, 50, 20), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(chart->minimum, 'f', decimals));
        painter.drawText(QRectF(area.left, area.top + area.height + 3, 130, 22), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("0"));
        painter.drawText(QRectF(area.left + area.width - 130, area.top + area.height + 3, 130, 22),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(n - 1));
        painter.drawText(QRectF(area.left, area.top + area.height + 25, area.width, 22), Qt::AlignCenter,
                         chart->caption);
        painter.restore();
    };
}

// Rebuilds the chart geometry for hit testing in canvas coordinates, always from the current
// values. Points are stored per cell in row-major order, and present marks cells that have a
// value. The range counts only the first min(n, value count) values.
MapWindow::HitPoints MapWindow::chartHitPoints() const
{
    HitPoints hits;
    if (!hasValuesToHit(m_chartCanvas))
        return hits;
    const ChartArea area(QRect(QPoint(0, 0), m_chartCanvas->size()));
    const qint64 n = qint64(m_rows) * m_columns;
    const std::vector<double> values = physicalValues(m_currentValues);
    double minimum = 0;
    double maximum = 1;
    if (!rangeOf(values, size_t(qMin<qint64>(n, m_currentValues.size())), minimum, maximum))
        return hits;
    hits.area = area.rect();
    // Every cell gets a slot; cells without a value keep a default point and present = false.
    hits.points.resize(size_t(n));
    hits.present.assign(size_t(n), false);
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const qint64 index = cellIndex(r, c);
            if (index >= m_currentValues.size())
                continue;
            const size_t cell = size_t(r) * size_t(m_columns) + size_t(c);
            hits.points[cell] = chartPoint(area, index, n, values[size_t(index)], minimum, maximum);
            hits.present[cell] = true;
        }
    }
    return hits;
}

// Brute-force search over every cell using squared distances. Because the comparison is strict,
// ties keep the first cell in row-major order. A position outside the plot area, or empty hits,
// return the default NearestCell, which callers treat as no cell when row is negative. With
// withValueOnly false, cells without a value compete too.
MapWindow::NearestCell MapWindow::nearestCell(const HitPoints& hits, const QPoint& position,
                                              bool withValueOnly) const
{
    NearestCell nearest;
    if (hits.points.empty() || !hits.area.contains(QPointF(position)))
        return nearest;
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const size_t cell = size_t(r) * size_t(m_columns) + size_t(c);
            if (withValueOnly && !hits.present[cell])
                continue;
            const double dx = hits.points[cell].x() - position.x();
            const double dy = hits.points[cell].y() - position.y();
            const double distance = dx * dx + dy * dy;
            if (distance < nearest.distance) {
                nearest.distance = distance;
                nearest.row = r;
                nearest.column = c;
            }
        }
    }
    return nearest;
}

void MapWindow::onChartClicked(const QPoint& position, Qt::KeyboardModifiers modifiers)
{
    const NearestCell nearest = nearestCell(chartHitPoints(), position, true);
    // 676 is 26 squared, so a click selects only a point within 26 px.
    if (nearest.row >= 0 && nearest.distance <= 676.0)
        selectCell(nearest.row, nearest.column, modifiers);
}

void MapWindow::onChartRectSelected(const QRect& band, Qt::KeyboardModifiers modifiers)
{
    if (!m_table)
        return;
    selectCellsInBand(chartHitPoints(), band, modifiers);
}

// The band may be dragged in any direction; normalising it and intersecting it with the plot area
// makes its edges comparable. A band narrower or shorter than 2 px selects nothing. The last
// marked cell in row-major order becomes the current cell.
void MapWindow::selectCellsInBand(const HitPoints& hits, const QRect& band, Qt::KeyboardModifiers modifiers)
{
    if (hits.points.empty())
        return;
    const QRectF inside = QRectF(band.normalized()) & hits.area;
    if (inside.width() < 2 || inside.height() < 2)
        return;
    CellSelection::Mask cells(hits.points.size(), 0);
    int lastRow = -1;
    int lastColumn = -1;
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const size_t cell = size_t(r) * size_t(m_columns) + size_t(c);
            if (hits.present[cell] && insideArea(hits.points[cell], inside)) {
                cells[cell] = 1;
                lastRow = r;
                lastColumn = c;
            }
        }
    }
    if (lastRow >= 0)
        selectCells(cells, lastRow, lastColumn, modifiers);
}

// Needs a table; both callers check it. The mask is turned into rectangles of cells. Without Shift
// or Control the rectangles replace the selection; with either, they are added to it.
void MapWindow::selectCells(const CellSelection::Mask& cells, int lastRow, int lastColumn,
                            Qt::KeyboardModifiers modifiers)
{
    QItemSelectionModel* selectionModel = m_table->selectionModel();
    if (!selectionModel)
        return;
    const QAbstractItemModel* model = m_table->model();
    // Whole rectangles rather than one range per cell: the selection model
    // compares ranges pairwise, and painting walks them.
    QItemSelection selection;
    for (const QRect& cellsRect : CellSelection::rectangles(cells, m_rows, m_columns)) {
        selection.append(QItemSelectionRange(model->index(cellsRect.top(), cellsRect.left()),
                                             model->index(cellsRect.bottom(), cellsRect.right())));
    }
    if (selection.isEmpty())
        return;
    if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)))
        selectionModel->clearSelection();
    selectionModel->select(selection, QItemSelectionModel::Select);
    // NoUpdate moves the current cell without changing the selection just made.
    m_table->setCurrentCell(lastRow, lastColumn, QItemSelectionModel::NoUpdate);
    // The plots draw the selection, so they are repainted after every change.
    repaintPlots();
}

// Shift with a valid current cell selects the rectangle spanned by the current and the clicked
// cell. For example, current (2,5) and click (4,1) give rows 2..4 and columns 1..5. Adding Control
// keeps the rest of the selection. Control alone toggles the clicked cell, and a plain click
// selects only that cell.
void MapWindow::selectCell(int row, int column, Qt::KeyboardModifiers modifiers)
{
    if (!m_table || !hasCell(row, column) || !m_table->selectionModel())
        return;
    QItemSelectionModel* selectionModel = m_table->selectionModel();
    const QAbstractItemModel* model = m_table->model();
    const QModelIndex current = m_table->currentIndex();
    if ((modifiers & Qt::ShiftModifier) && current.isValid()) {
        const int currentRow = current.row();
        const int currentColumn = current.column();
        const QItemSelection rectangle(model->index(qMin(row, currentRow), qMin(column, currentColumn)),
                                       model->index(qMax(row, currentRow), qMax(column, currentColumn)));
        if (!(modifiers & Qt::ControlModifier))
            selectionModel->clearSelection();
        selectionModel->select(rectangle, QItemSelectionModel::Select);
    } else if (modifiers & Qt::ControlModifier) {
        selectionModel->select(model->index(row, column), QItemSelectionModel::Toggle);
    } else {
        selectionModel->select(model->index(row, column), QItemSelectionModel::ClearAndSelect);
    }
    m_table->setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
    repaintPlots();
}

// Margins of 42 left, 34 right, 28 top and 42 bottom. Each axis uses the scaled axis value where
// one exists and the plain index otherwise. Painting (hitTest false) uses the displayed values and
// counts all n cells, so missing cells add 0 to the height range. The hit test uses the current
// values and counts only cells that have one. For example, with 7 of 9 values present, all at
// least 100, the painted range reaches down to 0 while the hit-test range starts at 100.
MapWindow::SurfaceFrame MapWindow::surfaceFrame(const QRect& rect, bool hitTest) const
{
    SurfaceFrame frame;
    frame.left = rect.x() + 42;
    frame.top = rect.y() + 28;
    frame.width = rect.width() - 76;
    frame.height = rect.height() - 70;
    frame.rotation = m_viewRotation;
    frame.tilt = m_viewTilt;
    // With no cells, frame stays invalid and its axis vectors stay empty.
    if (m_rows < 1 || m_columns < 1)
        return frame;

    QList<double> xs;
    xs.reserve(m_columns);
    for (int c = 0; c < m_columns; ++c)
        xs.append(c < m_xAxisValues.size() ? m_xAxisValues.at(c) * m_xFactor + m_xOffset : double(c));
    QList<double> ys;
    ys.reserve(m_rows);
    for (int r = 0; r < m_rows; ++r)
        ys.append(r < m_yAxisValues.size() ? m_yAxisValues.at(r) * m_yFactor + m_yOffset : double(r));
    valueRange(xs, frame.xMin, frame.xMax);
    valueRange(ys, frame.yMin, frame.yMax);
    frame.xs.assign(xs.cbegin(), xs.cend());
    frame.ys.assign(ys.cbegin(), ys.cend());

    const qint64 n = qint64(m_rows) * m_columns;
    const QList<quint16>& values = hitTest ? m_currentValues : displayedValues();
    frame.heights = physicalValues(values);
    // Painting counts every cell (0 where none); the hit tests only cells with a value.
    const size_t counted = hitTest ? size_t(qMin<qint64>(n, values.size())) : size_t(n);
    frame.valid = rangeOf(frame.heights, counted, frame.zMin, frame.zMax);
    return frame;
}

// Builds a whole frame for a single point, using the painting range, so the point matches the
// drawn surface.
QPointF MapWindow::projectPoint(int row, int column) const
{
    if (!m_surfaceCanvas || !hasCell(row, column))
        return QPointF();
    const SurfaceFrame frame = surfaceFrame(QRect(QPoint(0, 0), m_surfaceCanvas->size()), false);
    return frame.project(row, column, cellIndex(row, column));
}

// The same projection, but on the hit-test range from current values, matching surfaceHitPoints.
QPointF MapWindow::projectPointForHitTest(int row, int column) const
{
    if (!m_surfaceCanvas || !hasCell(row, column))
        return QPointF();
    const SurfaceFrame frame = surfaceFrame(QRect(QPoint(0, 0), m_surfaceCanvas->size()), true);
    return frame.project(row, column, cellIndex(row, column));
}

// Like chartDrawing, this precomputes every screen point and patch colour into a SurfaceMesh and
// returns a function that only paints. An area of 40 px or less in either direction gives just the
// background.
PlotDrawing MapWindow::surfaceDrawing(const QRect& rect) const
{
    const QList<quint16>& shown = displayedValues();
    const SurfaceFrame frame = surfaceFrame(rect, false);
    if (shown.isEmpty() || m_rows < 1 || m_columns < 1 || frame.width <= 40 || frame.height <= 40)
        return [rect](QPainter& painter) { painter.fillRect(rect, plotBackground); };

    // Screen points of the grid, and the colours of each patch.
    auto shared = std::make_shared<SurfaceMesh>(m_rows, m_columns);
    SurfaceMesh& mesh = *shared;
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c)
            mesh.setPoint(r, c, frame.project(r, c, cellIndex(r, c)));
    }

    // Patches need two rows and two columns; a single row or column has points but no patches.
    if (m_rows > 1 && m_columns > 1) {
        const size_t columns = size_t(m_columns);
        const CellSelection::Mask selected =
            m_table ? selectedCellMask() : CellSelection::Mask(size_t(m_rows) * columns, 0);
        // Per cell: its height above the range's floor and its change against the original.
        std::vector<double> lift(selected.size());
        std::vector<signed char> direction(selected.size());
        for (int r = 0; r < m_rows; ++r) {
            for (int c = 0; c < m_columns; ++c) {
                const qint64 index = cellIndex(r, c);
                const size_t cell = size_t(r) * columns + size_t(c);
                lift[cell] = frame.heights[size_t(index)] - frame.zMin;
                direction[cell] = index < m_currentValues.size() && index < m_originalValues.size()
                                      ? static_cast<signed char>(sign(m_currentValues.at(index), m_originalValues.at(index)))
                                      : 0;
            }
        }
        // A patch's colour step is its mean lift as a share of the range, times 70. The four lifts
        // are summed rather than averaged, hence the factor 4.
        const double span = 4.0 * (frame.zMax - frame.zMin);
        // The fills a patch can take: height steps k = 0 ... 70 and the two change
        // colours, each lightened for a selected patch.
        auto lightened = [](QRgb fill) {
            return qRgba(qMin(qRed(fill) + 28, 255), qMin(qGreen(fill) + 18, 255), qMax(qBlue(fill) - 20, 0), 232);
        };
        std::vector<QRgb> heightFills;
        // 71 height colours, lightening with k. Blue stops rising at k = 30 so it stays within
        // 255. For example, k = 53 gives (145, 207, 255).
        for (int k = 0; k <= 70; ++k)
            heightFills.push_back(qRgba(92 + k, 154 + k, 225 + qMin(k, 30), 228));
        const QRgb increaseFill = qRgba(210, 72, 72, 210);
        const QRgb decreaseFill = qRgba(58, 164, 100, 205);
        // Corner indices of the patch between rows r0 and r0 + 1: a is top-left, b top-right, e
        // below a, and d below b.
        for (int r0 = m_rows - 2; r0 >= 0; --r0) {
            for (int c0 = 0; c0 + 1 < m_columns; ++c0) {
                const size_t a = size_t(r0) * columns + size_t(c0);
                const size_t b = a + 1;
                const size_t e = a + columns;
                const size_t d = e + 1;
                // A patch is selected when any corner is. Its change is the sum of the corner
                // signs, so mixed corners can cancel: +1, +1, -1, 0 gives an increase, while +1,
                // -1, 0, 0 falls back to the height colour.
                const bool isSelected = selected[a] || selected[b] || selected[d] || selected[e];
                const int change = direction[a] + direction[b] + direction[d] + direction[e];
                QRgb fill = 0;
                SurfaceMesh::Edge edge = SurfaceMesh::Edge::Plain;
                if (change > 0) {
                    fill = increaseFill;
                    edge = SurfaceMesh::Edge::Increase;
                } else if (change < 0) {
                    fill = decreaseFill;
                    edge = SurfaceMesh::Edge::Decrease;
                } else {
                    // For example, in a range 0..100 with lifts 50, 50, 100 and 100, the step is
                    // 300/400*70 = 52.5, which rounds to 53. Negative steps use colour 0, and
                    // steps above 70 use colour 70.
                    const double scaled = std::round((lift[a] + lift[b] + lift[d] + lift[e]) / span * 70.0);
                    fill = heightFills[size_t(scaled > 0.0 ? int(qMin(scaled, 70.0)) : 0)];
                }
                // Selection keeps the patch's hue, lightened, and its edge style wins over the
                // change edges.
                if (isSelected) {
                    fill = lightened(fill);
                    edge = SurfaceMesh::Edge::Selected;
                }
                mesh.setPatch(r0, c0, fill, edge);
            }
        }
    }

    // A blank title falls back to "3D".
    const QString title = m_title.trimmed();
    const QString caption = title.isEmpty() ? QStringLiteral("3D") : title;
    const QRectF grid = frame.area();
    return [rect, grid, shared, caption](QPainter& painter) {
        painter.fillRect(rect, plotBackground);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        drawGrid(painter, QColor(105, 174, 230, 55), 0.8, grid.left(), grid.top(), grid.width(), grid.height());
        shared->paint(painter);
        painter.setPen(QColor(242, 249, 255));
        painter.drawText(QRectF(grid.left(), 2, grid.width(), 24), Qt::AlignCenter, caption);
        painter.restore();
    };
}

void MapWindow::paintChart(QPainter& painter, const QRect& rect) const
{
    chartDrawing(rect)(painter);
}

void MapWindow::paintSurface(QPainter& painter, const QRect& rect) const
{
    surfaceDrawing(rect)(painter);
}

// True only for an existing canvas, a non-empty map and at least one current value.
bool MapWindow::hasValuesToHit(const QWidget* canvas) const
{
    return canvas && m_rows >= 1 && m_columns >= 1 && !m_currentValues.isEmpty();
}

// Projects every cell, including those without a value, since patch corners need them. present
// marks cells whose storage index holds a current value. An invalid frame gives empty hits.
MapWindow::HitPoints MapWindow::surfaceHitPoints() const
{
    HitPoints hits;
    if (!hasValuesToHit(m_surfaceCanvas))
        return hits;
    const SurfaceFrame frame = surfaceFrame(QRect(QPoint(0, 0), m_surfaceCanvas->size()), true);
    if (!frame.valid)
        return hits;
    hits.area = frame.area();
    const size_t cells = size_t(m_rows) * size_t(m_columns);
    hits.points.resize(cells);
    hits.present.assign(cells, false);
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const qint64 index = cellIndex(r, c);
            const size_t cell = size_t(r) * size_t(m_columns) + size_t(c);
            hits.points[cell] = frame.project(r, c, index);
            hits.present[cell] = index < m_currentValues.size();
        }
    }
    return hits;
}

void MapWindow::onSurfaceClicked(const QPoint& position, Qt::KeyboardModifiers modifiers)
{
    const HitPoints hits = surfaceHitPoints();
    // Cells without a value compete too, because their corners bound the patches.
    const NearestCell nearest = nearestCell(hits, position, false);
    if (nearest.row < 0)
        return;
    // A click on a patch picks the nearest point; elsewhere only a point near enough.
    if (m_rows > 1 && m_columns > 1) {
        const std::vector<QPointF>& points = hits.points;
        const size_t columns = size_t(m_columns);
        const QPointF click(position);
        for (int r0 = m_rows - 2; r0 >= 0; --r0) {
            for (int c0 = 0; c0 + 1 < m_columns; ++c0) {
                const size_t a = size_t(r0) * columns + size_t(c0);
                const size_t e = a + columns;
                const QPolygonF patch({points[a], points[a + 1], points[e + 1], points[e]});
                if (patch.containsPoint(click, Qt::OddEvenFill)) {
                    selectCell(nearest.row, nearest.column, modifiers);
                    return;
                }
            }
        }
    }
    // Elsewhere, 1764 is 42 squared, so the nearest cell must lie within 42 px.
    if (nearest.distance <= 1764.0)
        selectCell(nearest.row, nearest.column, modifiers);
}

void MapWindow::onSurfaceRectSelected(const QRect& band, Qt::KeyboardModifiers modifiers)
{
    if (!m_table)
        return;
    selectCellsInBand(surfaceHitPoints(), band, modifiers);
}

// Brings the stack to page index 2, checks the surface button and repaints, so each view change
// below is shown at once.
void MapWindow::showSurfacePage()
{
    if (m_pages)
        m_pages->setCurrentIndex(2);
    if (m_surfaceButton)
        m_surfaceButton->setChecked(true);
    repaintPlots();
}

void MapWindow::rotateViewLeft()
{
    // Adding 3 modulo 4 steps back one quarter turn without going negative: 0 becomes 3.
    m_viewRotation = (m_viewRotation + 3) % 4;
    showSurfacePage();
}

void MapWindow::rotateViewRight()
{
    m_viewRotation = (m_viewRotation + 1) % 4;
    showSurfacePage();
}

void MapWindow::tiltViewUp()
{
    // Tilt is limited to -3..3; further presses leave it unchanged.
    m_viewTilt = qMin(m_viewTilt + 1, 3);
    showSurfacePage();
}

void MapWindow::tiltViewDown()
{
    m_viewTilt = qMax(m_viewTilt - 1, -3);
    showSurfacePage();
}

void MapWindow::resetView()
{
    m_viewRotation = 0;
    m_viewTilt = 0;
    showSurfacePage();
}
