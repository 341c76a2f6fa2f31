// Painting of the 2D view: header, plot with value scale, saved-map bands,
// value curve, frame, row grid, selection, active map, offset scale, footer
// and the overview strip under the plot.
#include "views/Hex2DView.h"

#include "firmware/ElementCodec.h"
#include "firmware/OffsetText.h"
#include "views/Truncation.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace {

// Paints the 2D byte view with QPainter. paintEvent clears the widget and draws the header, plot
// background, overview strip and fixed value scale, then draws the layers for the visible byte
// window [vs, ve) in this order: saved-map bands, the value curve, frame, row grid, selection,
// active-map frame, offset labels and footer, each later layer on top. Curve values are decoded
// from m_currentBytes and m_originalBytes through ElementCodec readers, and plotValueRangeOf
// supplies the vertical scale. Band coverage in the plot and the strip uses difference counters
// (+1 at the first column, -1 past the last) summed left to right. When a window holds too many
// elements per pixel, the curve is reduced to each column's lowest and highest value.
const QColor WidgetBackground(0x12, 0x14, 0x18);
const QColor EmptyText(0x96, 0x96, 0x96);
const QColor HeaderText(0xDC, 0xDC, 0xDC);
const QColor PlotBackground(0x0A, 0x12, 0x1C);
const QColor ValueLabels(0xB9, 0xC8, 0xD7);
const QColor BandValues(0x08, 0x4A, 0xC6);
const QColor BandAxes(0x08, 0x2A, 0x80);
const QColor CurveColour(0xDC, 0xDC, 0xDC);
const QColor Increased(0xFF, 0x00, 0x00);
const QColor Decreased(0x00, 0xFF, 0x00);
const QColor PlotFrame(0x5A, 0x5F, 0x69);
const QColor RowGrid(0x41, 0x69, 0x7D, 115);
const QColor SelectionFill(0x46, 0x82, 0xDC, 55);
const QColor SelectionOutline(0x64, 0xA0, 0xF0, 180);
const QColor CursorLine(0x5A, 0xC8, 0xFF);
const QColor ActiveMapFrame(0xDC, 0x23, 0x23);
const QColor OffsetLabels(0x87, 0x8C, 0x96);
const QColor FooterText(0x69, 0x6E, 0x78);

const QColor StripBackground(0x0C, 0x12, 0x1C);
const QColor StripBorder(0x46, 0x5F, 0x7D);
const QColor StripMapValues(0x0C, 0x52, 0xE1, 205);
const QColor StripMapAxes(0x0A, 0x36, 0xAA, 180);

QPen solidPen(const QColor& colour, int width = 1)
{
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Pixel range of the byte range [start, end] in a window [vs, ve) drawn over
// pw pixels: first pixel column (from the plot's left) and width; false when
// nothing of it is in view.
bool pixelRange(qint64 start, qint64 end, int vs, int ve, int pw, int* x0, int* width)
{
    // A negative start or an inverted range draws nothing.
    if (start < 0 || end < start)
        return false;
    const qint64 s = std::max<qint64>(vs, start);
    // end is inclusive, so end + 1 turns the range half-open before it is clipped to the window.
    const qint64 e = std::min<qint64>(end + 1, ve);
    if (s >= e)
        return false;
    // span is at least 1 to avoid dividing by zero. Example: window [100, 200), pw 500, range
    // [150, 159] gives s 150, e 160, a 250, b 300, width 50.
    const double span = std::max(ve - vs, 1);
    const int a = Truncation::toInt(double(s - vs) / span * pw);
    const int b = Truncation::toInt(double(e - vs) / span * pw);
    *x0 = a;
    *width = std::max(b - a, 1);
    return true;
}

// The columns [first, last) of `columns` that a band from startColumn to
// endColumn covers: the end lies at least one column past the start while the
// start is inside.
std::pair<int, int> bandSpan(double startColumn, double endColumn, int columns)
{
    // Start is truncated and end rounded up, both clamped to [0, columns]. Example: 2.4 to 2.6
    // gives [2, 3); 5.0 to 5.0 would be empty, so it is widened to [5, 6). A start equal to
    // columns stays empty.
    const int c0 = int(std::clamp(std::trunc(startColumn), 0.0, double(columns)));
    int c1 = int(std::clamp(std::ceil(endColumn), 0.0, double(columns)));
    if (c1 <= c0 && c0 < columns)
        c1 = c0 + 1;
    return {c0, c1};
}

// Counters of one kind of band over `columns` columns (+1 where a range
// starts, -1 one past its end).
void markRange(QVector<int>& counters, double startColumn, double endColumn, int columns)
{
    const auto [c0, c1] = bandSpan(startColumn, endColumn, columns);
    // c1 can equal columns, so counters must hold columns + 1 entries.
    counters[c0] += 1;
    counters[c1] -= 1;
}

} // namespace

void Hex2DView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int w = width();
    const int h = height();
    painter.fillRect(QRect(0, 0, w, h), WidgetBackground);

    // With no bytes only the centred message is drawn over the background.
    const int n = byteCount();
    if (n == 0) {
        painter.setPen(solidPen(EmptyText));
        painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QStringLiteral("Nessun firmware caricato"));
        return;
    }
    const QRect plot = plotRect();
    const int pw = plot.width();
    const int ph = plot.height();
    // Plots under 11 pixels in either direction get only the background.
    if (pw < 11 || ph < 11)
        return;

    QFont headerFont = painter.font();
    headerFont.setWeight(QFont::Bold);
    headerFont.setPointSize(9);
    QFont textFont = painter.font();
    textFont.setWeight(QFont::Normal);
    textFont.setPointSize(8);

    // Header.
    painter.setPen(solidPen(HeaderText));
    painter.setFont(headerFont);
    // One decimal below 10x and none from 10x up: 2.5 gives "2.5", 12.0 gives "12".
    const QString zoomText = QString::number(m_xZoom, 'f', m_xZoom < 10.0 ? 1 : 0);
    const QString header = QStringLiteral("2D • %1 bytes • X %2x • Y %3%")
                               .arg(QString::number(n), zoomText, QString::number(Truncation::toInt(m_yZoom * 100.0)));
    painter.drawText(QRect(plot.left(), 5, pw, 20), Qt::AlignLeft | Qt::AlignVCenter, header);

    painter.fillRect(plot, PlotBackground);
    paintOverview(painter);

    // Value scale: FF at the top to 00 at the bottom, whatever the element format.
    painter.setFont(textFont);
    painter.setPen(solidPen(ValueLabels));
    // Nine labels at eighths of the plot height, i = 0 giving FF at the top and i = 8 giving 00 at
    // the bottom, as two-digit uppercase hex. They do not follow the curve's value range.
    for (int i = 0; i <= 8; ++i) {
        const int y = plot.top() + Truncation::toInt(ph * i * 0.125);
        const int v = 255 - Truncation::toInt(i * 0.125 * 255);
        painter.drawText(QRect(5, y - 8, 55, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper());
    }

    const int vs = visibleStart();
    const int ve = visibleEnd();
    // An empty window stops after the header, strip and scale.
    if (ve - vs <= 0)
        return;

    paintBands(painter, plot, vs, ve);
    // A false return means the window holds no whole element, and frame, grid, selection, offsets
    // and footer are then skipped too.
    if (!paintCurve(painter, plot, vs, ve))
        return;

    painter.setPen(solidPen(PlotFrame));
    painter.setBrush(Qt::NoBrush);
    // Shrinking by one keeps the one-pixel frame inside plot.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    paintRowGrid(painter, plot, vs, ve);
    paintSelection(painter, plot, vs, ve);
    paintActiveMap(painter, plot, vs, ve);

    // Offset scale.
    const qint64 span = ve - vs;
    painter.setPen(solidPen(OffsetLabels));
    // Eleven labels at tenths of the width. Example: vs 0, span 4096, i = 5 gives offset 2048 at
    // the plot's middle.
    for (int i = 0; i <= 10; ++i) {
        const int x = plot.left() + Truncation::toInt(pw * i / 10.0);
        const qint64 offset = vs + qint64(i / 10.0 * double(span));
        painter.drawText(QRect(x - 35, plot.bottom() + 4, 70, 18), Qt::AlignCenter, OffsetText::hex8(offset));
    }

    // Footer.
    painter.setPen(solidPen(FooterText));
    // The footer sits a fixed 50 pixels above the widget's bottom, and ve is the exclusive end.
    painter.drawText(QRect(plot.left(), h - 50, pw, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Offset 0x%1 - 0x%2").arg(OffsetText::hex8(vs), OffsetText::hex8(ve)).toUpper());
}

// The elements are read straight from the current bytes.
std::pair<double, double> Hex2DView::viewValueRange(int vs, int ve) const
{
    // es is at least 1 so the modulo never divides by zero.
    const int es = std::max(m_elementSize, 1);
    // Both ends are rounded down to an element boundary. Example: es 4, vs 10, ve 30 gives a 8, b
    // 28, that is elements 2 to 6.
    const qint64 a = vs - vs % es;
    const qint64 b = ve - ve % es;
    std::pair<double, double> range;
    ElementCodec::withReader(reinterpret_cast<const uchar*>(m_currentBytes.constData()), es, m_littleEndian,
                             [&](auto reader) {
                                 // The range is read over element indices, with the count of whole
                                 // elements in m_currentBytes as the upper bound.
                                 range = plotValueRangeOf(reader, a / es, b / es, m_currentBytes.size() / es, es,
                                                          m_floatValues);
                             });
    return range;
}

QVector<Hex2DView::CurvePoint> Hex2DView::viewDecimatedPoints(int vs, int ve, int columns) const
{
    const int es = std::max(m_elementSize, 1);
    const qint64 a = vs - vs % es;
    const qint64 b = ve - ve % es;
    const qint64 count = (b - a) / es;
    QVector<CurvePoint> points;
    // A window without a whole element gives no points.
    if (a >= b || count <= 0)
        return points;
    const qint64 first = a / es;
    ElementCodec::withReader(reinterpret_cast<const uchar*>(m_currentBytes.constData()), es, m_littleEndian,
                             [&](auto reader) {
                                 // The reader is indexed by absolute element, and the adapter
                                 // shifts by first so decimatedPointsOf counts k from 0.
                                 points = decimatedPointsOf([reader, first](qint64 k) { return reader(first + k); },
                                                            a, count, es, vs, ve, columns, m_floatValues && es == 4);
                             });
    return points;
}

void Hex2DView::paintBands(QPainter& painter, const QRect& plot, int vs, int ve)
{
    const int pw = plot.width();
    if (m_savedMapRegions.isEmpty() || pw <= 0)
        return;
    // One counter per column plus a slot for runs that end at pw.
    QVector<int> values(pw + 1, 0);
    QVector<int> axes(pw + 1, 0);
    for (const SavedMapRegion& r : std::as_const(m_savedMapRegions)) {
        // The z range marks value bands, and the x and y ranges mark axis bands.
        markColumns(values, r.zStart, r.zEnd, vs, ve, pw);
        markColumns(axes, r.xStart, r.xEnd, vs, ve, pw);
        markColumns(axes, r.yStart, r.yEnd, vs, ve, pw);
    }
    int valueSum = 0;
    int axisSum = 0;
    int runKind = 0;
    int runStart = 0;
    auto flush = [&](int endColumn) {
        if (runKind != 0 && endColumn > runStart)
            painter.fillRect(QRect(plot.left() + runStart, plot.top(), endColumn - runStart, plot.height()),
                             runKind == 1 ? BandValues : BandAxes);
    };
    for (int c = 0; c < pw; ++c) {
        valueSum += values[c];
        axisSum += axes[c];
        // A value band wins where both kinds cover a column.
        const int kind = valueSum > 0 ? 1 : (axisSum > 0 ? 2 : 0);
        // Columns of the same kind are merged into one fillRect per run.
        if (kind != runKind) {
            flush(c);
            runKind = kind;
            runStart = c;
        }
    }
    // Closes the run that reaches the right edge.
    flush(pw);
}

void Hex2DView::markColumns(QVector<int>& counters, int start, int end, int vs, int ve, int pw) const
{
    int first = 0;
    int last = 0;
    if (!bandColumns(start, end, vs, ve, pw, &first, &last))
        return;
    counters[first] += 1;
    counters[last] -= 1;
}

bool Hex2DView::bandColumns(int start, int end, int vs, int ve, int pw, int* first, int* last) const
{
    if (start < 0 || end < start || pw <= 0)
        return false;
    const qint64 s = std::max<qint64>(vs, start);
    // qint64 keeps end + 1 from overflowing int.
    const qint64 e = std::min<qint64>(qint64(end) + 1, ve);
    if (s >= e)
        return false;
    const double span = std::max(ve - vs, 1);
    // Fractional column positions go to bandSpan. Example: window [0, 1000), pw 100, range [5, 5]
    // gives 0.5 to 0.6, so column [0, 1).
    const auto [c0, c1] = bandSpan(double(s - vs) / span * pw, double(e - vs) / span * pw, pw);
    *first = c0;
    *last = c1;
    // False when the span is empty, which happens when c0 equals pw.
    return c0 < c1;
}

bool Hex2DView::paintCurve(QPainter& painter, const QRect& plot, int vs, int ve)
{
    const int pw = plot.width();
    const int ph = plot.height();
    const int es = std::max(m_elementSize, 1);
    const qint64 a = vs - vs % es;
    const qint64 b = ve - ve % es;
    const qint64 count = (b - a) / es;
    // A false return tells paintEvent to stop before the frame and later layers.
    if (a >= b || count == 0)
        return false;
    const bool floatMode = m_floatValues && es == 4;

    // valueRange holds (lowest value, range), not (low, high).
    const std::pair<double, double> valueRange = viewValueRange(vs, ve);
    const double lo = valueRange.first;
    const double range = valueRange.second;

    const double span = std::max(ve - vs, 1);
    const int left = plot.left();
    const int bottom = plot.bottom();
    // At zoom 1 the full value range fills half the plot height. yAt clamps the fraction to [0,
    // 1], so larger values stick to the top edge. Example: byte mode, lo 0, range 255, m_yZoom 2:
    // 255 maps to the top, 0 to the bottom.
    const double yScale = m_yZoom * 0.5;
    auto xAt = [&](qint64 i) { return left + Truncation::toInt(double(i - vs) / span * pw); };
    auto yAt = [&](double v) {
        const double c = std::clamp((v - lo) / range * yScale, 0.0, 1.0);
        return bottom - Truncation::toInt(ph * c);
    };

    const QPen curvePen = solidPen(CurveColour);
    // Too many elements for the width, for example more than 2000 at pw 500, switches to the
    // decimated curve. It draws current values only, with no change colours.
    if (count > std::max<qint64>(4LL * pw, 100)) {
        QPolygon line;
        const QVector<CurvePoint> points = viewDecimatedPoints(vs, ve, pw);
        line.reserve(int(points.size()));
        for (const CurvePoint& point : points)
            line << QPoint(xAt(point.offset), yAt(point.value));
        if (line.size() >= 2) {
            painter.setPen(curvePen);
            painter.drawPolyline(line);
        }
        return true;
    }

    // Detailed: the original values in grey, one polyline per row, and the
    // changed stretches through the current values in red (raised) and green
    // (lowered).
    QPolygon line;
    // Reservation is capped at 2^20 points.
    line.reserve(int(std::min<qint64>(count, 1 << 20)));
    QVector<QLine> raised;
    QVector<QLine> lowered;
    // rowBytes is the length of one row in bytes. Rows are split only when m_rowWidth exceeds 1.
    const qint64 rowBytes = qint64(es) * m_rowWidth;
    const bool rowBreaks = m_rowWidth > 1;
    const qint64 originalSize = m_originalBytes.size();
    painter.setPen(curvePen);
    auto flushLine = [&]() {
        if (line.size() >= 2)
            painter.drawPolyline(line);
        line.clear();
    };

    bool firstOfRow = true;
    int previousState = 0;
    QPoint previous;
    for (qint64 i = a; i < b; i += es) {
        // Each row of rowBytes bytes counted from the row origin is its own
        // polyline and its own chain of change segments.
        if (rowBreaks && (i - m_rowOrigin) % rowBytes == 0) {
            flushLine();
            firstOfRow = true;
        }
        const quint32 cur = decodeAt(m_currentBytes, i);
        // Bytes past the end of the original image fall back to the current value, so they count
        // as unchanged.
        const quint32 orig = (i >= 0 && i + es <= originalSize) ? decodeAt(m_originalBytes, i) : cur;
        const int x = xAt(i);
        int yOrig;
        int yCur;
        int state = 0;
        if (floatMode) {
            const float fc = ElementCodec::floatFromBits(cur);
            const float fo = ElementCodec::floatFromBits(orig);
            const bool validCur = std::isfinite(fc);
            const bool validOrig = std::isfinite(fo);
            // Non-finite floats are drawn at the bottom and never coloured.
            yOrig = validOrig ? yAt(fo) : bottom;
            yCur = validCur ? yAt(fc) : bottom;
            if (validCur && validOrig)
                state = fo < fc ? 1 : (fc < fo ? -1 : 0);
        } else {
            yOrig = yAt(orig);
            yCur = yAt(cur);
            state = orig < cur ? 1 : (cur < orig ? -1 : 0);
        }
        line << QPoint(x, yOrig);
        const QPoint point(x, yCur);
        // Each segment joins the previous current point to this one, coloured by this element's
        // state or else the previous one's. Example: unchanged, raised, unchanged gives two red
        // segments.
        if (!firstOfRow) {
            const int colour = state != 0 ? state : previousState;
            if (colour > 0)
                raised.append(QLine(previous, point));
            else if (colour < 0)
                lowered.append(QLine(previous, point));
        }
        firstOfRow = false;
        previousState = state;
        previous = point;
    }
    // Flushes the last row.
    flushLine();
    // Change segments are drawn after the grey polylines, two pixels wide, so they lie on top.
    if (!raised.isEmpty()) {
        painter.setPen(solidPen(Increased, 2));
        painter.drawLines(raised);
    }
    if (!lowered.isEmpty()) {
        painter.setPen(solidPen(Decreased, 2));
        painter.drawLines(lowered);
    }
    return true;
}

// Same decimation over a raw sample array, indexed from 0 at firstOffset.
QVector<Hex2DView::CurvePoint> Hex2DView::decimatedPoints(const quint32* samples, qint64 firstOffset,
                                                          qint64 count, int elementSize, int vs, int ve,
                                                          int columns, bool floatValues)
{
    return decimatedPointsOf([samples](qint64 k) { return samples[k]; }, firstOffset, count, elementSize, vs, ve,
                             columns, floatValues);
}

template <typename ValueAt>
QVector<Hex2DView::CurvePoint> Hex2DView::decimatedPointsOf(const ValueAt& value, qint64 firstOffset, qint64 count,
                                                            int elementSize, int vs, int ve, int columns,
                                                            bool floatValues)
{
    // The lowest and highest value of each pixel column, the first offset
    // winning among equal values. The column of an element never decreases
    // along the image, so each column's elements form one run; its end is
    // found from the column formula itself and the run is scanned without
    // any per-element division.
    const qint64 a = firstOffset;
    const int es = std::max(elementSize, 1);
    const int cols = std::max(columns, 1);
    const double span = std::max(ve - vs, 1);
    const bool floatMode = floatValues && es == 4;
    // Column of element k from its byte offset, clamped to [0, cols - 1].
    auto columnOf = [&](qint64 k) {
        return std::clamp(Truncation::toInt(double(a + k * es - vs) / span * cols), 0, cols - 1);
    };
    // runEnd estimates the end from the column's right boundary, then steps the estimate with
    // columnOf so rounding cannot put an element in the wrong run. Example: vs 0, span 1000, cols
    // 100, es 4, a 0, column 3: boundary 40 gives end 10.
    auto runEnd = [&](qint64 k, int column) {
        if (column >= cols - 1)
            return count;
        const double boundary = double(vs) + double(column + 1) * span / cols;
        qint64 end = qint64(std::clamp(std::ceil((boundary - double(a)) / es), 0.0, double(count)));
        // At least one element per run, so the outer loop always advances.
        end = std::clamp<qint64>(end, k + 1, count);
        while (end > k + 1 && columnOf(end - 1) > column)
            --end;
        while (end < count && columnOf(end) <= column)
            ++end;
        return end;
    };
    QVector<CurvePoint> points;
    points.reserve(2 * cols);
    // Low and high are emitted in offset order so the polyline runs left to right, as one point
    // when they are the same element.
    auto addColumn = [&](qint64 lowK, double low, qint64 highK, double high) {
        const bool lowFirst = lowK <= highK;
        points.append({a + (lowFirst ? lowK : highK) * es, lowFirst ? low : high});
        if (lowK != highK)
            points.append({a + (lowFirst ? highK : lowK) * es, lowFirst ? high : low});
    };
    for (qint64 k = 0; k < count;) {
        const int column = columnOf(k);
        const qint64 end = runEnd(k, column);
        if (floatMode) {
            // Non-finite floats are skipped. A column with no finite value adds no points, and the
            // line bridges it.
            qint64 lowK = -1;
            qint64 highK = -1;
            float low = 0.0f;
            float high = 0.0f;
            for (qint64 j = k; j < end; ++j) {
                const float f = ElementCodec::floatFromBits(value(j));
                if (!std::isfinite(f))
                    continue;
                if (lowK < 0 || f < low) {
                    low = f;
                    lowK = j;
                }
                if (highK < 0 || f > high) {
                    high = f;
                    highK = j;
                }
            }
            if (lowK >= 0)
                addColumn(lowK, low, highK, high);
        } else {
            // Integer mode compares the raw decoded values as unsigned numbers, and strict
            // comparisons keep the first offset among equals.
            quint32 low = value(k);
            quint32 high = low;
            qint64 lowK = k;
            qint64 highK = k;
            for (qint64 j = k + 1; j < end; ++j) {
                const quint32 v = value(j);
                if (v < low) {
                    low = v;
                    lowK = j;
                }
                if (v > high) {
                    high = v;
                    highK = j;
                }
            }
            addColumn(lowK, low, highK, high);
        }
        k = end;
    }
    return points;
}

std::pair<double, double> Hex2DView::plotValueRange(const QList<quint32>& samples, qint64 firstElement,
                                                   qint64 endElement, int elementSize, bool floatValues)
{
    const quint32* values = samples.constData();
    return plotValueRangeOf([values](qint64 k) { return values[k]; }, firstElement, endElement, samples.size(),
                            elementSize, floatValues);
}

template <typename ValueAt>
std::pair<double, double> Hex2DView::plotValueRangeOf(const ValueAt& value, qint64 firstElement, qint64 endElement,
                                                     qint64 elementCount, int elementSize, bool floatValues)
{
    const int es = std::max(elementSize, 1);
    // Integer modes use a fixed full-scale range independent of the data: 255, 65535, or
    // 4294967295 for any other size.
    if (!(floatValues && es == 4))
        return {0.0, es == 1 ? 255.0 : (es == 2 ? 65535.0 : 4294967295.0)};
    // Indices are clamped to the available elements.
    firstElement = std::max<qint64>(firstElement, 0);
    endElement = std::min<qint64>(endElement, elementCount);
    double low = DBL_MAX;
    double high = -DBL_MAX;
    bool any = false;
    for (qint64 k = firstElement; k < endElement; ++k) {
        const float f = ElementCodec::floatFromBits(value(k));
        if (!std::isfinite(f))
            continue;
        low = std::min(low, double(f));
        high = std::max(high, double(f));
        any = true;
    }
    if (!any)
        return {0.0, 1.0};
    double range = high - low;
    // A flat stretch gets a range of about one. Example: low 5 gives (6 - 5) = 1.
    if (std::fabs(range) < 2.220446049250313e-16)
        range = (low + 1.0) - low;
    // Above 2^53 adding one changes nothing: a flat stretch of huge values
    // (0x7F fill read as floats) would otherwise give 0 / 0.
    if (!(range > 0.0))
        range = 1.0;
    return {low, range};
}

void Hex2DView::paintRowGrid(QPainter& painter, const QRect& plot, int vs, int ve)
{
    if (m_rowWidth <= 1 || vs >= ve)
        return;
    const int pw = plot.width();
    const qint64 span = ve - vs;
    // step is twice m_rowWidth offsets.
    const qint64 step = 2 * qint64(m_rowWidth);
    const double pixelsPerRow = double(pw) / double(span) * double(step);
    qint64 k = 1;
    // k doubles until lines are at least 5 pixels apart, with the cap bounding the loop. Example:
    // pw 800, span 100000, rowWidth 16 gives step 32 and k 32, so lineStep 1024.
    while (k * pixelsPerRow < 5.0 && k < (qint64(1) << 40))
        k *= 2;
    const qint64 lineStep = k * step;

    painter.save();
    // The clip keeps rounded lines inside the plot.
    painter.setClipRect(plot);
    painter.setPen(solidPen(RowGrid));
    // The first line: the smallest rowOrigin + j * step (any integer j) not below vs.
    const qint64 distance = qint64(vs) - m_rowOrigin;
    // Rounds up for non-negative distances; integer division truncates toward zero, which rounds
    // up for negative ones too.
    const qint64 j = distance >= 0 ? (distance + step - 1) / step : distance / step;
    QVector<QLine> lines;
    for (qint64 offset = m_rowOrigin + j * step; offset <= ve; offset += lineStep) {
        const int x = plot.left() + Truncation::toInt(double(pw) * double(offset - vs) / double(span));
        lines.append(QLine(x, plot.top(), x, plot.bottom()));
    }
    const double gap = 6.0 * m_yZoom;
    // Horizontal lines are drawn only when they are at least 4 pixels apart, that is m_yZoom of at
    // least 2/3, stepping up from the bottom.
    if (gap >= 4.0) {
        for (double y = plot.bottom(); y >= plot.top(); y -= gap) {
            const int yy = Truncation::toInt(y);
            lines.append(QLine(plot.left(), yy, plot.right(), yy));
        }
    }
    painter.drawLines(lines);
    painter.restore();
}

void Hex2DView::paintSelection(QPainter& painter, const QRect& plot, int vs, int ve)
{
    // A negative start means there is no selection.
    if (m_selectionStart < 0 || m_selectionStart > m_selectionEnd)
        return;
    int x0 = 0;
    int width = 0;
    if (!pixelRange(m_selectionStart, m_selectionEnd, vs, ve, plot.width(), &x0, &width))
        return;
    const int x = plot.left() + x0;
    const int es = std::max(m_elementSize, 1);
    // A selection shorter than one element shows as a cursor line, only while focused and in the
    // blink's on phase. Example: es 2, start 10, end 11.
    if (qint64(m_selectionEnd) - m_selectionStart < es) {
        if (hasFocus() && m_cursorBlinkOn) {
            painter.setPen(solidPen(CursorLine));
            painter.drawLine(x, plot.top(), x, plot.bottom());
        }
        return;
    }
    painter.fillRect(QRect(x, plot.top(), width, plot.height()), SelectionFill);
    painter.setPen(solidPen(SelectionOutline));
    painter.setBrush(Qt::NoBrush);
    // The outline is one pixel smaller so it stays inside the fill.
    painter.drawRect(QRect(x, plot.top(), width - 1, plot.height() - 1));
}

void Hex2DView::paintActiveMap(QPainter& painter, const QRect& plot, int vs, int ve)
{
    if (m_activeSavedMapOffset < 0)
        return;
    for (const SavedMapRegion& r : std::as_const(m_savedMapRegions)) {
        // The active map is matched by its z start, and only the first match is framed.
        if (r.zStart != m_activeSavedMapOffset)
            continue;
        QPen pen = solidPen(ActiveMapFrame, 3);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        frameRangeInPlot(painter, plot, r.zStart, r.zEnd, vs, ve);
        frameRangeInPlot(painter, plot, r.xStart, r.xEnd, vs, ve);
        frameRangeInPlot(painter, plot, r.yStart, r.yEnd, vs, ve);
        return;
    }
}

void Hex2DView::frameRangeInPlot(QPainter& painter, const QRect& plot, int start, int end, int vs, int ve) const
{
    int x0 = 0;
    int width = 0;
    if (!pixelRange(start, end, vs, ve, plot.width(), &x0, &width))
        return;
    // The frame is inset from the range's pixels. min and abs handle ranges narrower than four
    // pixels, where x2 falls left of x1.
    const int x1 = plot.left() + x0 + 1;
    const int x2 = plot.left() + x0 + width - 3;
    const int y1 = plot.top() + 1;
    const int y2 = plot.bottom() - 2;
    painter.drawRect(std::min(x1, x2), y1, std::abs(x2 - x1), y2 - y1);
}

void Hex2DView::paintOverview(QPainter& painter)
{
    const qint64 n = m_currentBytes.size();
    if (n == 0)
        return;
    const QRect strip = overviewRect();
    const int sw = strip.width();
    painter.fillRect(strip, StripBackground);
    painter.setPen(solidPen(StripBorder));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(strip.adjusted(0, 0, -1, -1));

    // Structure columns, cached per data change, element format and width.
    const int cols = std::max(sw - 2, 1);
    const int columnsLeft = strip.left() + 1;
    const int columnsTop = strip.top() + 2;
    constexpr int columnsHeight = 20;
    const QVector<QRgb>& colours = m_classifier.colours(m_currentBytes, cols, std::max(m_elementSize, 1),
                                                         m_littleEndian);
    // Runs of equal colour are filled as one rectangle, and NoColour leaves the background.
    for (int c = 0; c < cols;) {
        const QRgb colour = colours[c];
        int run = 1;
        while (c + run < cols && colours[c + run] == colour)
            ++run;
        if (colour != OverviewClassifier::NoColour)
            painter.fillRect(QRect(columnsLeft + c, columnsTop, run, columnsHeight), QColor::fromRgba(colour));
        c += run;
    }

    // Saved-map marks.
    if (!m_savedMapRegions.isEmpty()) {
        QVector<int> values(cols + 1, 0);
        QVector<int> axes(cols + 1, 0);
        const double size = double(n);
        // Byte positions map to strip columns proportionally, with ends clipped at n. Example: n
        // 65536, cols 256, range 512 to 767 gives 2.0 to 3.0, column [2, 3).
        auto mark = [&](QVector<int>& counters, qint64 start, qint64 end) {
            if (start < 0 || start > end || start > n)
                return;
            const qint64 e = std::min(end + 1, n);
            markRange(counters, double(start) / size * cols, double(e) / size * cols, cols);
        };
        for (const SavedMapRegion& r : std::as_const(m_savedMapRegions)) {
            mark(values, r.zStart, r.zEnd);
            mark(axes, r.xStart, r.xEnd);
            mark(axes, r.yStart, r.yEnd);
        }
        int valueSum = 0;
        int axisSum = 0;
        // Value marks cover axis marks, filled one column at a time.
        for (int c = 0; c < cols; ++c) {
            valueSum += values[c];
            axisSum += axes[c];
            if (valueSum > 0)
                painter.fillRect(QRect(columnsLeft + c, columnsTop, 1, columnsHeight), StripMapValues);
            else if (axisSum > 0)
                painter.fillRect(QRect(columnsLeft + c, columnsTop, 1, columnsHeight), StripMapAxes);
        }
    }

    // The window shown in the plot.
    int a = 0;
    int b = 0;
    // The window box is at least 2 pixels wide and reaches one pixel left of a.
    overviewWindowSpan(&a, &b);
    const int x = strip.left() + a;
    const int ww = std::max(b - a, 2);
    const QRect box(QPoint(x - 1, strip.top()), QPoint(x + ww, strip.bottom()));
    painter.fillRect(box, Qt::white);
    painter.setPen(solidPen(Qt::white));
    painter.drawRect(box.adjusted(0, 0, -1, -1));

    // Ticks of the elements that differ from the original image.
    if (m_modifiedCount > 0 && !m_originalBytes.isEmpty()) {
        const QVector<StripTick>& ticks = stripTicks(sw);
        QVector<QLine> lines;
        bool up = true;
        auto flush = [&]() {
            if (lines.isEmpty())
                return;
            painter.setPen(solidPen(up ? Increased : Decreased, 2));
            painter.drawLines(lines);
            lines.clear();
        };
        for (const StripTick& t : ticks) {
            if (t.up != up) {
                flush();
                up = t.up;
            }
            const int tx = strip.left() + t.x;
            lines.append(QLine(tx, strip.bottom() - 1, tx, strip.bottom() - 7));
        }
        flush();
    }
}
