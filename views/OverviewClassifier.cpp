/*
 * Colours the columns of an overview strip drawn over a byte buffer. Each column owns a
 * proportional slice of bytes. candidateColour gives a slice a hue from the mean and spread of its
 * sampled bytes, or NoColour when the slice is nearly flat. decide then drops a candidate when at
 * least 7 of the up to 9 columns around it are rough, meaning their decoded elements swing widely.
 * Roughness is computed only when needed and kept per column. classify does all of this from
 * scratch. colours keeps candidates, roughness and result between calls: bytesChanged queues
 * changed byte ranges, and the next colours call redoes only the columns near them.
 */
#include "views/OverviewClassifier.h"

#include "firmware/ElementCodec.h"

#include <QColor>

#include <algorithm>
#include <bitset>
#include <cmath>

namespace {

// Columns c - 4 .. c + 4 form the neighbourhood of column c.
constexpr int NeighbourReach = 4;
// Changed byte ranges kept before the cache simply starts afresh.
constexpr int MaxDirtyRanges = 256;


} // namespace

OverviewClassifier::ByteRange OverviewClassifier::columnBytes(int column, int columns, qint64 size)
{
    ByteRange r;
    if (size <= 0 || columns < 1)
        return r;
    const double n = double(size);
    qint64 b0 = qint64(double(column) / columns * n);
    b0 = std::clamp<qint64>(b0, 0, size - 1);
    qint64 b1 = qint64(double(column + 1) / columns * n);
    b1 = std::min(std::max(b1, b0 + 1), size);
    r.begin = b0;
    r.end = b1;
    return r;
}

// Samples every step-th byte of the slice. A slice qualifies only if its spread exceeds 12 and it
// has either more than 3 distinct sampled values or a spread above 32. q weights the mean at 35%
// and the spread at 65%, then a power of 0.72 lifts small values. The hue runs from 0.72 of the
// colour wheel at q = 0 down to 0 at q = 1, and saturation and brightness rise with the spread.
QRgb OverviewClassifier::candidateColour(const uchar* data, qint64 begin, qint64 end)
{
    const qint64 length = end - begin;
    if (length <= 0)
        return NoColour;
    // Long slices are sampled: every k-th byte, at most 24 of them.
    const qint64 step = length < 32 ? 1 : length / 16;
    int lowest = 255;
    int highest = 0;
    qint64 sum = 0;
    qint64 count = 0;
    std::bitset<256> seen;
    bool allZero = true;
    bool allFF = true;
    for (qint64 i = begin; i < end; i += step) {
        const int v = data[i];
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        sum += v;
        ++count;
        seen.set(size_t(v));
        allZero = allZero && v == 0x00;
        allFF = allFF && v == 0xFF;
    }
    const int spread = highest - lowest;
    const size_t distinct = seen.count();
    if (!(spread > 12 && (distinct > 3 || spread > 32) && !allZero && !allFF))
        return NoColour;

    const double mean = double(sum) / double(count);
    double q = mean / 255.0 * 0.35 + spread / 255.0 * 0.65;
    q = std::pow(std::clamp(q, 0.0, 1.0), 0.72);
    const double saturation = std::min(0.82 + 0.18 * spread / 255.0, 1.0);
    const double value = std::min(0.88 + 0.12 * spread / 255.0, 1.0);
    QRgb rgb = QColor::fromHsvF(float((1.0 - q) * 0.72), float(saturation), float(value), 1.0f).rgba();
    // An opaque colour is never NoColour, but keep the two apart whatever happens.
    return rgb == NoColour ? qRgba(0, 0, 0, 255) : rgb;
}

// Works on whole elements aligned to multiples of elementSize (at least 1) and needs at least 8 of
// them. The slice is split into eighths, and each eighth with two or more elements counts. An
// eighth is rough when its decoded range covers at least 58% of ElementCodec::maximum for that
// size. The slice is rough when more than 5 eighths count and at least three quarters of them,
// rounded up, are rough: 5 of 6, 6 of 7, or 6 of 8.
bool OverviewClassifier::isRough(const uchar* data, qint64 begin, qint64 end, int elementSize, bool littleEndian)
{
    const int e = std::max(elementSize, 1);
    const qint64 start = begin - begin % e;
    const qint64 length = (end - end % e) - start;
    if (length < 8LL * e)
        return false;
    const double scale = ElementCodec::maximum(e);
    int counted = 0;
    int rough = 0;
    for (int j = 0; j < 8; ++j) {
        const qint64 partBegin = start + qint64(j * 0.125 * double(length));
        const qint64 partEnd = start + qint64((j + 1) * 0.125 * double(length));
        // Elements aligned from offset 0 that lie whole inside the part.
        qint64 m = (partBegin + e - 1) / e * e;
        quint32 lo = 0xFFFFFFFFu;
        quint32 hi = 0;
        int elements = 0;
        for (; m + e <= partEnd; m += e) {
            const quint32 v = ElementCodec::decode(data + m, e, littleEndian);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            ++elements;
        }
        if (elements < 2)
            continue;
        ++counted;
        if (double(hi - lo) / scale >= 0.58)
            ++rough;
    }
    return counted > 5 && rough >= int(std::ceil(0.75 * counted));
}

// Roughness is computed only for columns near a coloured candidate, and is stored in rough so
// neighbouring columns and later calls reuse it. existing counts columns inside the window, so
// near the ends it is below 9. Columns 0 and 1 see only 5 and 6, and they and the last two columns
// always keep their colour.
void OverviewClassifier::decide(const uchar* data, qint64 size, int columns, int elementSize, bool littleEndian,
                                const QVector<QRgb>& candidates, QVector<quint8>& rough, QVector<QRgb>& result)
{
    result.resize(columns);
    for (int c = 0; c < columns; ++c) {
        const QRgb colour = candidates[c];
        if (colour == NoColour) {
            result[c] = NoColour;
            continue;
        }
        int existing = 0;
        int roughCount = 0;
        const int first = std::max(c - NeighbourReach, 0);
        const int last = std::min(c + NeighbourReach, columns - 1);
        for (int k = first; k <= last; ++k) {
            ++existing;
            if (rough[k] == RoughUnknown) {
                const ByteRange r = columnBytes(k, columns, size);
                rough[k] = isRough(data, r.begin, r.end, elementSize, littleEndian) ? RoughYes : RoughNo;
            }
            if (rough[k] == RoughYes)
                ++roughCount;
        }
        result[c] = (existing >= 7 && roughCount >= 7) ? NoColour : colour;
    }
}

QVector<QRgb> OverviewClassifier::classify(const QByteArray& bytes, int columns, int elementSize, bool littleEndian)
{
    QVector<QRgb> result;
    const qint64 size = bytes.size();
    if (size == 0 || columns < 1)
        return QVector<QRgb>(std::max(columns, 0), NoColour);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    QVector<QRgb> candidates(columns);
    for (int c = 0; c < columns; ++c) {
        const ByteRange r = columnBytes(c, columns, size);
        candidates[c] = candidateColour(data, r.begin, r.end);
    }
    QVector<quint8> rough(columns, RoughUnknown);
    decide(data, size, columns, elementSize, littleEndian, candidates, rough, result);
    return result;
}

void OverviewClassifier::reset()
{
    m_valid = false;
    m_resultValid = false;
    m_dirty.clear();
}

// Nothing is queued before a cache exists or for an empty range. Past 256 queued ranges, the cache
// is dropped and the next colours call rebuilds every column.
void OverviewClassifier::bytesChanged(qint64 begin, qint64 end)
{
    if (!m_valid || begin >= end)
        return;
    if (m_dirty.size() >= MaxDirtyRanges) {
        reset();
        return;
    }
    m_dirty.append({begin, end});
    m_resultValid = false;
}

// A new size or column count rebuilds the cache. A new element size or byte order clears only
// roughness, since candidates depend on the bytes alone.
const QVector<QRgb>& OverviewClassifier::colours(const QByteArray& bytes, int columns, int elementSize,
                                                  bool littleEndian)
{
    const qint64 size = bytes.size();
    if (size == 0 || columns < 1) {
        m_result = QVector<QRgb>(std::max(columns, 0), NoColour);
        reset();
        return m_result;
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const double n = double(size);

    if (!m_valid || m_size != size || m_columns != columns) {
        m_candidates.resize(columns);
        for (int c = 0; c < columns; ++c) {
            const ByteRange r = columnBytes(c, columns, size);
            m_candidates[c] = candidateColour(data, r.begin, r.end);
        }
        m_rough = QVector<quint8>(columns, RoughUnknown);
        m_dirty.clear();
        m_size = size;
        m_columns = columns;
        m_elementSize = elementSize;
        m_littleEndian = littleEndian;
        m_valid = true;
        m_resultValid = false;
    }
    if (m_elementSize != elementSize || m_littleEndian != littleEndian) {
        m_rough.fill(RoughUnknown);
        m_elementSize = elementSize;
        m_littleEndian = littleEndian;
        m_resultValid = false;
    }
    // For example, with 1000 bytes, 100 columns and bytes 250..260 changed, columns 23..28 are
    // recomputed and their roughness is cleared.
    for (const auto& range : std::as_const(m_dirty)) {
        // A byte i lies only in columns c with i * columns / n - 1 < c < (i + 1) * columns / n;
        // two columns of margin on each side absorb the rounding.
        const int first = int(std::clamp<qint64>(qint64(std::floor(double(range.first) * columns / n)) - 2, 0,
                                                 columns - 1));
        const int last = int(std::clamp<qint64>(qint64(std::ceil(double(range.second) * columns / n)) + 2, 0,
                                                columns - 1));
        for (int c = first; c <= last; ++c) {
            const ByteRange r = columnBytes(c, columns, size);
            m_candidates[c] = candidateColour(data, r.begin, r.end);
            m_rough[c] = RoughUnknown;
        }
    }
    m_dirty.clear();
    // The result is recomputed only when a rebuild, a decoding change or a changed range has
    // cleared it.
    if (!m_resultValid) {
        decide(data, size, columns, elementSize, littleEndian, m_candidates, m_rough, m_result);
        m_resultValid = true;
    }
    return m_result;
}
