/*
 * Recognises the axis header stored just before a map's values by scanning back from the map start
 * in 2-byte steps. At each offset, detect tests the one-row curve layout and then layouts A and B.
 * A candidate needs counts that match rows and columns and a header ending exactly at mapStart;
 * isAxisRun then checks that each axis looks monotonic enough. axesFound turns the matching layout
 * into offsets.
 */
#include "views/AxisDetection.h"

#include "firmware/ElementCodec.h"

#include <algorithm>

namespace AxisDetection {

quint16 wordAt(const QByteArray& bytes, qint64 offset, bool littleEndian)
{
    return quint16(ElementCodec::read(bytes, offset, 2, littleEndian));
}

bool isAxisRun(const QByteArray& bytes, qint64 offset, qint64 count, bool littleEndian)
{
    // Checking the fit before reading means a garbage count taken from a candidate header cannot
    // send the loop past the end of the bytes.
    if (count <= 0 || !ElementCodec::runFits(bytes.size(), offset, count, 2))
        return false;
    if (count == 1)
        return true;
    qint64 rising = 0;
    qint64 falling = 0;
    qint64 flat = 0;
    quint16 previous = wordAt(bytes, offset, littleEndian);
    for (qint64 i = 1; i < count; ++i) {
        const quint16 value = wordAt(bytes, offset + 2 * i, littleEndian);
        if (value > previous)
            ++rising;
        else if (value < previous)
            ++falling;
        else
            ++flat;
        previous = value;
    }
    // A run whose steps are all level, such as zero padding, is not taken as an axis.
    if (flat == count - 1)
        return false;
    // Integer form of the three-quarters rule: count 5 gives 4 steps and needs 300. Rising 2,
    // falling 1, flat 1 gives (2 + 1) * 100 = 300, so it passes.
    return (std::max(rising, falling) + flat) * 100 >= (count - 1) * 75;
}

namespace {

// Layout A or B at p with the counts a (first) and b (second): they must be
// rows and columns in either order and the header must end exactly at S.
bool countsMatch(qint64 a, qint64 b, int rows, int columns)
{
    return (a == rows && b == columns) || (a == columns && b == rows);
}

Result axesFound(qint64 header, qint64 firstAxis, qint64 a, qint64 secondAxis, int rows)
{
    Result r;
    r.found = true;
    r.headerOffset = header;
    // When rows equals columns, either count matches; the first axis is then taken as the Y axis.
    if (a == rows) { // the first axis runs along the rows
        r.yOffset = firstAxis;
        r.xOffset = secondAxis;
    } else {
        r.xOffset = firstAxis;
        r.yOffset = secondAxis;
    }
    return r;
}

} // namespace

Result detect(const QByteArray& bytes, qint64 mapStart, int rows, int columns, bool littleEndian)
{
    Result none;
    const qint64 S = mapStart;
    if (rows < 1 || columns < 1 || S < 0 || (rows == 1 && columns == 1))
        return none;
    // The window is in words, so the floor lies 2 * window bytes back: for 10 x 12, max(88, 128) =
    // 128 words, which is S - 256 bytes, clamped to 0.
    const qint64 window = std::max<qint64>(qint64(rows) + columns + 66, 128);
    const qint64 floor = std::max<qint64>(S - 2 * window, 0);

    if (rows == 1) {
        // A curve: count, then the X values.
        for (qint64 p = S - 2; p >= floor; p -= 2) {
            if (wordAt(bytes, p, littleEndian) == columns && p + 2 + 2 * qint64(columns) == S
                && isAxisRun(bytes, p + 2, columns, littleEndian)) {
                Result r;
                r.found = true;
                r.headerOffset = p;
                r.xOffset = p + 2;
                return r;
            }
        }
    }

    for (qint64 p = S - 2; p >= floor; p -= 2) {
        // Layout A: both counts first.
        if (p + 3 < S) {
            const qint64 a = wordAt(bytes, p, littleEndian);
            const qint64 b = wordAt(bytes, p + 2, littleEndian);
            if (countsMatch(a, b, rows, columns) && p + 4 + 2 * a + 2 * b == S
                && isAxisRun(bytes, p + 4, a, littleEndian) && isAxisRun(bytes, p + 4 + 2 * a, b, littleEndian))
                return axesFound(p, p + 4, a, p + 4 + 2 * a, rows);
        }
        // Layout B: each count before its axis.
        const qint64 a = wordAt(bytes, p, littleEndian);
        // p + 3 + 2a < S keeps the second count word, at p + 2 + 2a, wholly before the map start.
        if ((a == rows || a == columns) && p + 3 + 2 * a < S) {
            const qint64 b = wordAt(bytes, p + 2 + 2 * a, littleEndian);
            // Example: rows 2, columns 3, S = 100. With a = 2 the second count sits at p + 6, and
            // p + 14 == 100 gives header 86.
            if (countsMatch(a, b, rows, columns) && p + 4 + 2 * a + 2 * b == S
                && isAxisRun(bytes, p + 2, a, littleEndian) && isAxisRun(bytes, p + 4 + 2 * a, b, littleEndian))
                return axesFound(p, p + 2, a, p + 4 + 2 * a, rows);
        }
    }
    return none;
}

QList<quint16> readWords(const QByteArray& bytes, qint64 offset, qint64 count, bool littleEndian)
{
    QList<quint16> words;
    if (count <= 0)
        return words;
    words.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        words.append(wordAt(bytes, offset + 2 * i, littleEndian));
    return words;
}

} // namespace AxisDetection
