#include "views/BandedStrokes.h"

#include <QPainter>

#include <cmath>
#include <vector>

namespace {

// Device pixel rows per band: a thin stroke gives a few spans per row, so a
// band stays below the batch size that the raster engine splits over threads.
constexpr double BandHeight = 16.0;
// At a device scale above 1 the raster engine strokes the lines of one
// drawLines call in groups of this many, each group as one outline (an overlap
// within a group is covered once); the bands keep the groups.
constexpr qsizetype LinesPerOutline = 16;
// More bands than this means coordinates far outside any canvas: no banding.
constexpr qint64 MaxBands = 4096;

// Bands of device rows over the strokes, and how far the strokes of the
// painter's pen reach beyond their points (device pixels).
struct BandLayout
{
    QTransform device;
    QTransform inverse;
    double reach = 0;
    qint64 firstBand = 0;
    qint64 bandCount = 0;
    double left = 0;
    double right = 0;

    // The band of device row `y`.
    qint64 band(double y) const { return qint64(std::floor(y / BandHeight)) - firstBand; }

    // The band in the painter's coordinates.
    QRectF bandRect(qint64 index) const
    {
        const double top = double(firstBand + index) * BandHeight;
        return inverse.mapRect(QRectF(left, top, right - left, BandHeight));
    }
};

// The band layout for strokes through device points with the given x and y
// bounds, or false when the strokes are better drawn in one go.
bool layoutBands(const QPainter& painter, double minX, double maxX, double minY, double maxY, BandLayout& layout)
{
    const QPen pen = painter.pen();
    if (pen.style() == Qt::NoPen)
        return false;
    layout.device = painter.deviceTransform();
    bool invertible = false;
    layout.inverse = layout.device.inverted(&invertible);
    if (layout.device.type() > QTransform::TxScale || !invertible)
        return false;
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY))
        return false;
    const double scale = qMax(std::abs(layout.device.m11()), std::abs(layout.device.m22()));
    const double width = pen.widthF() <= 0 ? 1.0 : (pen.isCosmetic() ? pen.widthF() : pen.widthF() * scale);
    // Half the width along and across for square caps and joins, plus a pixel of antialiasing.
    layout.reach = width * M_SQRT1_2 + 2.0;
    const double top = std::floor((minY - layout.reach) / BandHeight);
    const double bottom = std::floor((maxY + layout.reach) / BandHeight);
    if (bottom - top + 1 > double(MaxBands) || bottom <= top)
        return false;
    layout.firstBand = qint64(top);
    layout.bandCount = qint64(bottom - top) + 1;
    layout.left = std::floor(minX - layout.reach) - 1.0;
    layout.right = std::ceil(maxX + layout.reach) + 1.0;
    return true;
}

// Bucket offsets: entries of band b are [start[b], start[b + 1]).
std::vector<qsizetype> bucketStarts(const std::vector<qsizetype>& counts)
{
    std::vector<qsizetype> start(counts.size() + 1, 0);
    for (size_t b = 0; b < counts.size(); ++b)
        start[b + 1] = start[b] + counts[b];
    return start;
}

template<typename Draw>
void forEachBand(QPainter& painter, const BandLayout& layout, const std::vector<qsizetype>& start, Draw draw)
{
    for (qint64 b = 0; b < layout.bandCount; ++b) {
        if (start[size_t(b)] == start[size_t(b) + 1])
            continue;
        painter.save();
        painter.setClipRect(layout.bandRect(b), Qt::IntersectClip);
        draw(start[size_t(b)], start[size_t(b) + 1]);
        painter.restore();
    }
}

} // namespace

void drawLinesInBands(QPainter& painter, const QList<QLineF>& lines)
{
    if (lines.isEmpty())
        return;
    const QTransform device = painter.deviceTransform();
    std::vector<QLineF> mapped(size_t(lines.size()));
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QLineF line = device.map(lines.at(i));
        mapped[size_t(i)] = line;
        minX = qMin(minX, qMin(line.x1(), line.x2()));
        maxX = qMax(maxX, qMax(line.x1(), line.x2()));
        minY = qMin(minY, qMin(line.y1(), line.y2()));
        maxY = qMax(maxY, qMax(line.y1(), line.y2()));
    }
    BandLayout layout;
    if (!layoutBands(painter, minX, maxX, minY, maxY, layout)) {
        painter.drawLines(lines);
        return;
    }
    std::vector<qsizetype> counts(size_t(layout.bandCount), 0);
    auto bandsOf = [&](const QLineF& line, qint64& first, qint64& last) {
        first = layout.band(qMin(line.y1(), line.y2()) - layout.reach);
        last = layout.band(qMax(line.y1(), line.y2()) + layout.reach);
    };
    for (const QLineF& line : mapped) {
        qint64 first = 0, last = 0;
        bandsOf(line, first, last);
        for (qint64 b = first; b <= last; ++b)
            ++counts[size_t(b)];
    }
    std::vector<qsizetype> start = bucketStarts(counts);
    QList<QLineF> ordered(start.back());
    std::vector<qsizetype> group(size_t(start.back()));
    std::vector<qsizetype> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < mapped.size(); ++i) {
        qint64 first = 0, last = 0;
        bandsOf(mapped[i], first, last);
        for (qint64 b = first; b <= last; ++b) {
            const qsizetype at = next[size_t(b)]++;
            ordered[at] = lines.at(qsizetype(i));
            group[size_t(at)] = qsizetype(i) / LinesPerOutline;
        }
    }
    // The lines of one outline group stay in one call.
    forEachBand(painter, layout, start, [&](qsizetype from, qsizetype to) {
        while (from < to) {
            qsizetype end = from + 1;
            while (end < to && group[size_t(end)] == group[size_t(from)])
                ++end;
            painter.drawLines(ordered.constData() + from, int(end - from));
            from = end;
        }
    });
}
