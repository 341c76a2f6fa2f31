/*
 * Holds the state behind the 2D byte plot: the current and original image with one modified bit
 * per byte, the zoom and centre that define the visible byte window, the saved-map highlight
 * regions, and the selection. The setters store state, drop the strip-tick cache where decoded
 * values change, and schedule a repaint. Only the navigation methods announce moves, through
 * emitViewMoved. The window is a centre fraction of the image plus a zoom, so visibleStart and
 * visibleEnd are derived from those two, and clampView follows changes to either. Edits arrive
 * through setCurrentData, which diffs in blocks and refreshes only the affected modified bits and
 * classifier ranges.
 */
#include "views/Hex2DView.h"

#include "firmware/ElementCodec.h"
#include "views/MapWindow.h"
#include "views/Truncation.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <QtAlgorithms>
#include <QtEndian>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// X zoom is the image length over the visible span: at 1 the whole image is in view, at 100000 a
// hundred-thousandth of it.
constexpr double MinXZoom = 1.0;
constexpr double MaxXZoom = 100000.0;
// The view clamp keeps the Y zoom within a wider bound than its setter.
constexpr double MinYZoom = 0.1;
constexpr double MaxYZoomClamp = 20.0;
constexpr double MaxYZoomSetter = 10.0;
// Bounds of the zoom factor, which setZoomXFactor multiplies by the fit zoom.
constexpr double MinZoomFactor = 0.25;
constexpr double MaxZoomFactor = 64.0;
// Bytes shown at fit zoom.
constexpr double FitBytes = 4096.0;
// Each wheel event multiplies or divides the X zoom by this, whatever the size of its delta.
constexpr double WheelFactor = 1.35;

// Plot margins, in widget pixels.
constexpr int PlotLeft = 65;
constexpr int PlotTop = 28;
constexpr int PlotWidthMargin = 77;  // widget width - plot width
constexpr int PlotHeightMargin = 98; // widget height - plot height

// Changes compared block by block; more changed blocks than this and the
// whole image is taken as changed.
constexpr qint64 DiffBlock = 512;
constexpr int MaxChangedRanges = 1024;

// Saturates a 64-bit value into the int range, for region ends that may exceed it.
int clampToInt(qint64 v)
{
    return int(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

// Bytes of `elementSize` x `count1` x `count2` elements (ints, element size
// at least 1), saturated far above any image; 0 when a count is not positive.
qint64 regionBytes(qint64 elementSize, qint64 count1, qint64 count2 = 1)
{
    if (count1 <= 0 || count2 <= 0)
        return 0;
    // Products above 2^40 are returned as 2^40. Testing against cap / count2 avoids computing a
    // product that could overflow.
    constexpr qint64 cap = qint64(1) << 40;
    const qint64 partial = elementSize * count1; // both below 2^31: fits in 64 bits
    if (partial > cap / count2)
        return cap;
    return partial * count2;
}

} // namespace

// Mouse tracking lets moves without a pressed button reach mouseMoveEvent. The blink timer starts
// at once and flips the cursor every 500 ms.
Hex2DView::Hex2DView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(250);
    setAutoFillBackground(false);
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &Hex2DView::showContextMenu);

    // The first repeat waits 350 ms; pageRepeatTick shortens the interval to 90 ms after that.
    m_pageRepeatTimer = new QTimer(this);
    m_pageRepeatTimer->setInterval(350);
    connect(m_pageRepeatTimer, &QTimer::timeout, this, &Hex2DView::pageRepeatTick);

    m_cursorBlinkTimer = new QTimer(this);
    m_cursorBlinkTimer->setInterval(500);
    connect(m_cursorBlinkTimer, &QTimer::timeout, this, &Hex2DView::toggleCursorBlink);
    m_cursorBlinkTimer->start();
}

Hex2DView::~Hex2DView() = default;

// ---------------------------------------------------------------------------
// Saved-map regions

Hex2DView::SavedMapRegion Hex2DView::regionFromDefinition(const MapDefinition& map, qint64 imageSize)
{
    // Without an image, ends are only kept within int. Otherwise they stop at the last byte,
    // itself capped at INT_MAX.
    const qint64 lastByte = imageSize > 0 ? std::min<qint64>(imageSize - 1, INT_MAX) : qint64(INT_MAX);
    // Inclusive end of `bytes` bytes from start. Example: start 100 and 32 bytes give 131. For 0
    // bytes the end is start - 1, so the range marks nothing.
    auto rangeEnd = [lastByte](qint64 start, qint64 bytes) {
        return clampToInt(std::min(start + bytes - 1, lastByte));
    };

    SavedMapRegion r;
    r.zStart = map.mapOffset;
    // Element sizes below 1 count as one byte.
    r.zEnd = rangeEnd(map.mapOffset, regionBytes(std::max(map.zElementSize, 1), map.rows, map.columns));
    // An axis gets a range only when its source is 1 and its offset is not negative; otherwise it
    // stays -1, -1.
    if (map.xAxisSource == 1 && map.xAxisOffset >= 0) {
        r.xStart = map.xAxisOffset;
        r.xEnd = rangeEnd(map.xAxisOffset, regionBytes(std::max(map.xElementSize, 1), map.columns));
    }
    if (map.yAxisSource == 1 && map.yAxisOffset >= 0) {
        r.yStart = map.yAxisOffset;
        r.yEnd = rangeEnd(map.yAxisOffset, regionBytes(std::max(map.yElementSize, 1), map.rows));
    }
    return r;
}

void Hex2DView::addOrReplaceSavedMap(const MapDefinition& map)
{
    // Found by its start, so that the maps of a large import join in linear time.
    const SavedMapRegion region = regionFromDefinition(map, m_currentBytes.size());
    const auto known = m_savedMapByStart.constFind(region.zStart);
    if (known != m_savedMapByStart.constEnd()) {
        // Replaced in place, so its list position and the index entry stay valid.
        m_savedMapRegions[known.value()] = region;
    } else {
        m_savedMapByStart.insert(region.zStart, m_savedMapRegions.size());
        m_savedMapRegions.append(region);
    }
    update();
}

void Hex2DView::removeSavedMap(int mapOffset)
{
    // Removing shifts the positions of later regions, so the index is rebuilt from the list after
    // any removal.
    if (m_savedMapRegions.removeIf([mapOffset](const SavedMapRegion& r) { return r.zStart == mapOffset; }) > 0) {
        m_savedMapByStart.clear();
        for (qsizetype i = 0; i < m_savedMapRegions.size(); ++i)
            m_savedMapByStart.insert(m_savedMapRegions.at(i).zStart, i);
    }
    if (m_activeSavedMapOffset == mapOffset)
        m_activeSavedMapOffset = -1;
    update();
}

void Hex2DView::setActiveSavedMap(int mapOffset)
{
    if (m_activeSavedMapOffset == mapOffset)
        return;
    m_activeSavedMapOffset = mapOffset;
    update();
}

// ---------------------------------------------------------------------------
// Data

void Hex2DView::setData(const QByteArray& bytes)
{
    if (bytes.size() > INT_MAX) {
        // Offsets are ints: an image this large cannot be shown.
        qWarning("Hex2DView: immagine troppo grande (%lld byte)", static_cast<long long>(bytes.size()));
        return;
    }
    m_currentBytes = bytes;
    m_originalBytes = bytes;
    // One bit per byte, rounded up. All bits are clear because current and original are the same
    // bytes here.
    m_modifiedBits = QByteArray((bytes.size() + 7) / 8, '\0');
    m_modifiedCount = 0;
    // The classifier and the tick cache depend on the bytes, so both are dropped.
    m_classifier.reset();
    invalidateTicks();

    const int n = byteCount();
    m_viewCenter = 0.5;
    m_xZoomFactor = 1.0;
    m_yZoom = 1.0;
    // Fit zoom shows about FitBytes bytes. A 65536-byte image gets 16, so 4096 bytes are visible;
    // images up to 4096 bytes get 1, the whole image.
    m_fitZoom = std::max(n * (1.0 / FitBytes), 1.0);
    m_xZoom = m_fitZoom;
    clampView();
    update();
}

void Hex2DView::setCurrentData(const QByteArray& bytes)
{
    if (bytes.size() != m_currentBytes.size())
        return;
    const qint64 n = bytes.size();

    // The byte ranges that differ from the bytes shown so far, in blocks.
    QVector<QPair<qint64, qint64>> changed;
    bool whole = false;
    // Arrays with the same data pointer hold the same bytes, so no diff is taken.
    if (bytes.constData() != m_currentBytes.constData()) {
        const char* oldData = m_currentBytes.constData();
        const char* newData = bytes.constData();
        // The image is compared in blocks of DiffBlock bytes, and adjacent changed blocks merge.
        // Example: changes at bytes 10 and 600 of a 2048-byte image give one range [0, 1024).
        for (qint64 begin = 0; begin < n; begin += DiffBlock) {
            const qint64 end = std::min(begin + DiffBlock, n);
            if (std::memcmp(oldData + begin, newData + begin, size_t(end - begin)) == 0)
                continue;
            if (!changed.isEmpty() && changed.last().second == begin) {
                changed.last().second = end;
            } else {
                // A new range beyond MaxChangedRanges ends the diff; the whole image is then
                // remarked and the classifier rebuilt.
                if (changed.size() >= MaxChangedRanges) {
                    whole = true;
                    break;
                }
                changed.append({begin, end});
            }
        }
    }
    // Assigned before remarking, because remarkModified compares m_currentBytes with the original.
    m_currentBytes = bytes;

    if (whole) {
        remarkModified(0, n);
        m_classifier.reset();
        invalidateTicks();
    } else if (!changed.isEmpty()) {
        for (const auto& range : std::as_const(changed)) {
            remarkModified(range.first, range.second);
            m_classifier.bytesChanged(range.first, range.second);
        }
        invalidateTicks();
    }
    update();

    // Destroyed windows leave null pointers, which are dropped before the others get the new
    // bytes.
    m_mapWindows.removeAll(nullptr);
    for (const QPointer<MapWindow>& window : std::as_const(m_mapWindows))
        window->setDocumentBytes(m_currentBytes);
}

void Hex2DView::remarkModified(qint64 begin, qint64 end)
{
    // Clipped to both arrays, so a range past either end marks only the part they share.
    end = std::min({end, qint64(m_currentBytes.size()), qint64(m_originalBytes.size())});
    begin = std::max<qint64>(begin, 0);
    if (begin >= end)
        return;
    const auto* cur = reinterpret_cast<const uchar*>(m_currentBytes.constData());
    const auto* orig = reinterpret_cast<const uchar*>(m_originalBytes.constData());
    auto* bits = reinterpret_cast<uchar*>(m_modifiedBits.data());
    // setBits keeps m_modifiedCount equal to the set bits by adding the change in population count
    // of the byte it rewrites.
    auto setBits = [&](qint64 byte, uchar value) {
        const uchar old = bits[byte];
        if (old != value) {
            m_modifiedCount += int(qPopulationCount(value)) - int(qPopulationCount(old));
            bits[byte] = value;
        }
    };
    auto markOne = [&](qint64 i) {
        const uchar bit = uchar(1u << (i % 8));
        const uchar old = bits[i / 8];
        setBits(i / 8, cur[i] != orig[i] ? uchar(old | bit) : uchar(old & ~bit));
    };
    qint64 i = begin;
    // Offsets up to the next multiple of 8 are marked one at a time, so the word loop starts on a
    // whole byte of bits.
    for (; i < end && i % 8 != 0; ++i)
        markOne(i);
    // Eight offsets at a time: one byte of marks from one 64-bit comparison.
    constexpr quint64 lowBits = 0x0101010101010101ull;
    for (; i + 8 <= end; i += 8) {
        // The little-endian load puts offset i + k in byte k, matching bit k of bits byte i / 8.
        const quint64 x = qFromLittleEndian<quint64>(cur + i) ^ qFromLittleEndian<quint64>(orig + i);
        uchar marks = 0;
        if (x != 0) {
            // Bit 8k set when byte k differs, then gathered into bit k.
            quint64 differs = x | (x >> 4);
            differs |= differs >> 2;
            differs |= differs >> 1;
            differs &= lowBits;
            marks = uchar((differs * 0x0102040810204080ull) >> 56);
        }
        setBits(i / 8, marks);
    }
    for (; i < end; ++i)
        markOne(i);
}

bool Hex2DView::isModified(int offset) const
{
    return offset >= 0 && offset < m_currentBytes.size() && qint64(offset) / 8 < m_modifiedBits.size()
           && (uchar(m_modifiedBits.at(offset / 8)) >> (offset % 8) & 1u) != 0;
}

void Hex2DView::setLittleEndian(bool littleEndian)
{
    if (m_littleEndian == littleEndian)
        return;
    m_littleEndian = littleEndian;
    invalidateTicks();
    update();
}

void Hex2DView::setElementSize(int size)
{
    if (size != 1 && size != 2 && size != 4)
        return;
    if (m_elementSize == size)
        return;
    m_elementSize = size;
    invalidateTicks();
    update();
}

void Hex2DView::setFloatValues(bool on)
{
    if (m_floatValues == on)
        return;
    m_floatValues = on;
    // Float values need 4-byte elements, so switching float on also sets the size; switching it
    // off leaves 4.
    if (on && m_elementSize != 4) {
        m_elementSize = 4;
        invalidateTicks();
    }
    update();
}

void Hex2DView::setRowWidth(int columns)
{
    const int width = std::max(columns, 1);
    if (m_rowWidth == width)
        return;
    m_rowWidth = width;
    update();
}

void Hex2DView::setRowOrigin(int offset)
{
    if (m_rowOrigin == offset)
        return;
    m_rowOrigin = offset;
    update();
}

// Callers here pass only offsets whose whole element lies inside the array.
quint32 Hex2DView::decodeAt(const QByteArray& bytes, qint64 offset) const
{
    return ElementCodec::decode(reinterpret_cast<const uchar*>(bytes.constData()) + offset, m_elementSize,
                                m_littleEndian);
}

QList<quint32> Hex2DView::samples() const
{
    const int es = std::max(m_elementSize, 1);
    // A trailing partial element is left out: 10 bytes of 4-byte elements give 2 samples.
    const qint64 count = m_currentBytes.size() / es;
    QList<quint32> values;
    values.reserve(count);
    for (qint64 k = 0; k < count; ++k)
        values.append(decodeAt(m_currentBytes, k * es));
    return values;
}

void Hex2DView::invalidateTicks()
{
    // A width of -1 is never a cached strip width here, so the next stripTicks call recomputes.
    m_stripTicksWidth = -1;
}

namespace {

// The highest offset at or below `pos` whose bit is set in `bits` (bit i in
// byte i / 8, bit i % 8), -1 when none. Empty stretches are skipped eight
// bytes at a time.
qint64 lastSetBitAtOrBelow(const uchar* bits, qint64 pos)
{
    if (pos < 0)
        return -1;
    qint64 byte = pos / 8;
    // Bits above pos % 8 are masked off. For pos 10 the mask is (2 << 2) - 1 = 7, keeping bits 0
    // to 2 of byte 1.
    auto current = uchar(bits[byte] & uchar((2u << (pos % 8)) - 1u));
    for (;;) {
        if (current)
            return byte * 8 + (7 - qCountLeadingZeroBits(quint8(current)));
        // While at least eight bytes lie below, the eight just under `byte` are read as one word
        // and skipped whole when all zero.
        while (byte >= 8) {
            quint64 chunk;
            std::memcpy(&chunk, bits + byte - 8, sizeof chunk);
            if (chunk != 0)
                break;
            byte -= 8;
        }
        if (byte == 0)
            return -1;
        --byte;
        current = bits[byte];
    }
}

} // namespace

// One tick per pixel column of the strip: where several changed elements
// fall on one column, the last of them in offset order shows. They are found
// walking the modified bits backwards, taking the first qualifying element
// of each column and jumping over the rest of that column, so the work
// follows the strip's width and the bit array's words, not the number of
// changed bytes (two unrelated images differ almost everywhere).
const QVector<Hex2DView::StripTick>& Hex2DView::stripTicks(int stripWidth)
{
    // Cached per strip width; invalidateTicks forces a rebuild when the bytes or the decoding
    // change.
    if (m_stripTicksWidth == stripWidth)
        return m_stripTicks;
    m_stripTicks.clear();
    m_stripTicksWidth = stripWidth;
    if (m_modifiedCount == 0 || m_originalBytes.isEmpty() || m_currentBytes.isEmpty())
        return m_stripTicks;

    const qint64 es = std::max(m_elementSize, 1);
    const qint64 limit = std::min(m_currentBytes.size(), m_originalBytes.size());
    const double n = double(m_currentBytes.size());
    // Column proportional to the offset's place in the image: offset 3000 of 6000 bytes on a
    // 200-column strip is column 100.
    const auto columnOf = [stripWidth, n](qint64 offset) {
        return Truncation::toInt64(stripWidth * double(offset) / n);
    };
    const auto* bits = reinterpret_cast<const uchar*>(m_modifiedBits.constData());

    QVector<StripTick> fromRight;
    qint64 pos = qint64(m_currentBytes.size()) - 1;
    while ((pos = lastSetBitAtOrBelow(bits, pos)) >= 0) {
        // A set bit is rounded down to its element. Elements reaching past the shorter array, or
        // with equal decoded values, give no tick, and the walk moves below them.
        const qint64 element = pos - pos % es;
        if (element + es <= limit) {
            const quint32 current = decodeAt(m_currentBytes, element);
            const quint32 original = decodeAt(m_originalBytes, element);
            if (current != original) {
                const qint64 x = columnOf(element);
                // `up` is true when the value rose.
                fromRight.append({int(x), current > original});
                // The first element of this column: everything from there up
                // to this element is hidden under its tick.
                qint64 low = 0;
                qint64 high = element / es;
                while (low < high) {
                    const qint64 mid = low + (high - low) / 2;
                    if (columnOf(mid * es) >= x)
                        high = mid;
                    else
                        low = mid + 1;
                }
                // The walk resumes just below that first element, in an earlier column.
                pos = low * es - 1;
                continue;
            }
        }
        pos = element - 1;
    }
    m_stripTicks.reserve(fromRight.size());
    // Ticks were found right to left; reversing them leaves the cache in column order.
    for (auto it = fromRight.crbegin(); it != fromRight.crend(); ++it)
        m_stripTicks.append(*it);
    return m_stripTicks;
}

// ---------------------------------------------------------------------------
// View model

int Hex2DView::visibleStart() const
{
    const int n = byteCount();
    if (n == 0)
        return 0;
    // Half the visible span as a fraction of the image. At zoom 4 it is 0.125, so centre 0.5 on
    // 1000 bytes gives the window [375, 625).
    const double h = 0.5 / m_xZoom;
    const qint64 v = Truncation::toInt64((m_viewCenter - h) * n);
    // Start is kept in [0, n-1] and end in [1, n], so the window holds at least one byte while
    // bytes exist.
    return int(std::min<qint64>(std::max<qint64>(v, 0), n - 1));
}

int Hex2DView::visibleEnd() const
{
    const int n = byteCount();
    if (n == 0)
        return 0;
    const double h = 0.5 / m_xZoom;
    const qint64 v = Truncation::toInt64((m_viewCenter + h) * n);
    return int(std::min<qint64>(std::max<qint64>(v, 1), n));
}

void Hex2DView::clampView()
{
    if (byteCount() == 0) {
        m_xZoom = 1.0;
        m_fitZoom = 1.0;
        m_xZoomFactor = 1.0;
        m_yZoom = 1.0;
        m_viewCenter = 0.5;
        return;
    }
    m_xZoom = std::clamp(m_xZoom, MinXZoom, MaxXZoom);
    m_yZoom = std::clamp(m_yZoom, MinYZoom, MaxYZoomClamp);
    const double h = 0.5 / m_xZoom;
    // The centre stays at least h from both ends, so the window never runs past the image.
    m_viewCenter = std::max(h, std::min(m_viewCenter, 1.0 - h));
}

void Hex2DView::emitViewMoved(int offset)
{
    emit viewRangeChanged(visibleStart(), visibleEnd());
    emit viewOffsetChanged(offset);
}

void Hex2DView::centerOnRange(int start, int end)
{
    const int n = byteCount();
    if (n == 0)
        return;
    clampView();
    // The range is clipped to the image with at least one byte, and the view centres on its
    // midpoint.
    const qint64 s = std::min<qint64>(std::max(start, 0), n - 1);
    const qint64 e = std::min<qint64>(std::max<qint64>(s + 1, end), n);
    const double h = 0.5 / m_xZoom;
    m_viewCenter = std::max(h, std::min((double(s) + double(e - s) * 0.5) / n, 1.0 - h));
    update();
}

void Hex2DView::centerOnOffset(int offset)
{
    const int n = byteCount();
    if (n == 0)
        return;
    clampView();
    const double h = 0.5 / m_xZoom;
    m_viewCenter = std::max(h, std::min(double(std::min(std::max(offset, 0), n - 1)) / n, 1.0 - h));
    update();
}

void Hex2DView::setZoomX(double zoom)
{
    m_xZoom = std::clamp(zoom, MinXZoom, MaxXZoom);
    clampView();
    update();
}

void Hex2DView::setZoomXFactor(double factor)
{
    m_xZoomFactor = std::clamp(factor, MinZoomFactor, MaxZoomFactor);
    // The factor is relative to the fit zoom: on a 65536-byte image (fit 16), factor 2 gives zoom
    // 32.
    m_xZoom = std::clamp(m_xZoomFactor * m_fitZoom, MinXZoom, MaxXZoom);
    clampView();
    update();
}

void Hex2DView::setZoomY(double zoom)
{
    m_yZoom = std::clamp(zoom, MinYZoom, MaxYZoomSetter);
    clampView();
    update();
}

void Hex2DView::goToStart()
{
    if (byteCount() == 0)
        return;
    // The centre that puts the window's start at byte 0.
    m_viewCenter = 0.5 / m_xZoom;
    clampView();
    update();
    emitViewMoved(visibleStart());
}

void Hex2DView::goToEnd()
{
    if (byteCount() == 0)
        return;
    // The centre that puts the window's end at the last byte.
    m_viewCenter = 1.0 - 0.5 / m_xZoom;
    clampView();
    update();
    emitViewMoved(visibleEnd() - 1);
}

void Hex2DView::scrollBackStep()
{
    // Moves by 1.2% of the visible span and announces nothing.
    m_viewCenter = std::clamp(m_viewCenter - 0.012 / m_xZoom, 0.0, 1.0);
    update();
}

void Hex2DView::scrollForwardStep()
{
    m_viewCenter = std::clamp(m_viewCenter + 0.012 / m_xZoom, 0.0, 1.0);
    update();
}

void Hex2DView::pageBack()
{
    const int n = byteCount();
    if (n == 0)
        return;
    // Pages by 5% of the visible bytes: with 4000 of 100000 bytes visible, the centre moves 0.002.
    m_viewCenter -= 0.05 * (visibleEnd() - visibleStart()) / n;
    clampView();
    update();
    emitViewMoved(int(Truncation::toInt64(n * m_viewCenter)));
}

void Hex2DView::pageForward()
{
    const int n = byteCount();
    if (n == 0)
        return;
    m_viewCenter += 0.05 * (visibleEnd() - visibleStart()) / n;
    clampView();
    update();
    emitViewMoved(int(Truncation::toInt64(n * m_viewCenter)));
}

void Hex2DView::centerAtPixel(int x)
{
    const int pw = width() - PlotWidthMargin;
    if (pw < 2)
        m_viewCenter = std::clamp(double(x - PlotLeft), 0.0, 1.0);
    else
        m_viewCenter = std::clamp(double(x - PlotLeft) / pw, 0.0, 1.0);
    clampView();
    update();
    emitViewMoved(int(Truncation::toInt64(byteCount() * m_viewCenter)));
}

int Hex2DView::offsetAtPixel(int x) const
{
    const int n = byteCount();
    const int pw = width() - PlotWidthMargin;
    if (n == 0 || pw < 1)
        return -1;
    // x is kept between the plot's left edge and 12 pixels short of the widget's right edge, then
    // made relative to the plot.
    const int px = std::clamp(x, PlotLeft, width() - 12) - PlotLeft;
    const int vs = visibleStart();
    qint64 o = Truncation::toInt64(double(visibleEnd() - vs) * px / pw) + vs;
    // Clearing the low bit rounds down to an even offset, and the upper clamp at n - 2 leaves room
    // for a whole 16-bit word.
    o &= ~qint64(1);
    return int(std::min<qint64>(std::max<qint64>(o, 0), n - 2));
}

QRect Hex2DView::plotRect() const
{
    return QRect(PlotLeft, PlotTop, width() - PlotWidthMargin, height() - PlotHeightMargin);
}

QRect Hex2DView::overviewRect() const
{
    // A 24-pixel strip 30 pixels above the widget's bottom, at least one pixel wide.
    return QRect(PlotLeft, height() - 30, std::max(width() - PlotWidthMargin, 1), 24);
}

void Hex2DView::pageRepeatTick()
{
    // While the page step runs, setSelection refuses the echoed selection; the rollback restores
    // the flag on return.
    const QScopedValueRollback<bool> strip(m_stripMoving, true);
    if (m_pageRepeatTimer->interval() != 90)
        m_pageRepeatTimer->setInterval(90);
    if (m_pageRepeatDirection < 0)
        pageBack();
    else if (m_pageRepeatDirection > 0)
        pageForward();
}

void Hex2DView::toggleCursorBlink()
{
    m_cursorBlinkOn = !m_cursorBlinkOn;
    update();
}

void Hex2DView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const int n = byteCount();
    const int delta = event->angleDelta().y();
    if (n == 0 || delta == 0)
        return;
    const double f = delta > 0 ? WheelFactor : 1.0 / WheelFactor;
    const double p = event->position().x() / std::max(width(), 1);
    // anchor is the image fraction under the mouse, and the new centre keeps it under the same x.
    // Example: centre 0.5, zoom 2, p 0.25 give anchor 0.375; with the zoom at 4 the centre becomes
    // 0.375 - 0.0625 + 0.125 = 0.4375.
    const double anchor = (m_viewCenter - 0.5 / m_xZoom) + p / m_xZoom;
    m_xZoom = std::clamp(m_xZoom * f, MinXZoom, MaxXZoom);
    m_viewCenter = anchor - p / m_xZoom + 0.5 / m_xZoom;
    clampView();
    emitViewMoved(int(Truncation::toInt64(n * m_viewCenter)));
    update();
}

// ---------------------------------------------------------------------------
// Selection

void Hex2DView::setSelection(int start, int end)
{
    const int n = byteCount();
    if (n == 0 || m_stripMoving)
        return;
    m_selectionStart = std::min(std::max(start, 0), n - 1);
    // The end is kept at or after the start, and both stay inside the image.
    m_selectionEnd = std::min(std::max(m_selectionStart, end), n - 1);
    // A selection of one value shows only as the blinking cursor: the blink
    // runs again when a press on the strip or on a map band had stopped it.
    if (!m_cursorBlinkTimer->isActive()) {
        m_cursorBlinkOn = true;
        m_cursorBlinkTimer->start();
    }
    update();
}

void Hex2DView::storeSelection(int start, int end)
{
    const int n = byteCount();
    if (start < 0 || n == 0) {
        m_selectionStart = -1;
        m_selectionEnd = -1;
        return;
    }
    // Only the upper ends are clipped here; a start that is not negative is kept as given.
    m_selectionStart = std::min(start, n - 1);
    m_selectionEnd = std::min(std::max(m_selectionStart, end), n - 1);
}

int Hex2DView::cursorOffset() const
{
    if (m_anchorOffset >= 0)
        return m_anchorOffset;
    if (m_selectionStart >= 0)
        return m_selectionStart;
    return -1;
}
