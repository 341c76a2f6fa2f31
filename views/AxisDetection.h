#pragma once

#include <QByteArray>
#include <QList>

// Finds the counted axes that an ECU stores just before a map's values: a
// 16-bit point count followed by that many 16-bit axis values. Plain functions
// on bytes, used by "Crea mappa" of the 2D view.
//
// Layouts recognised, each ending exactly at the first map value:
//   A  count a, count b, a values, b values
//   B  count a, a values, count b, b values
//   C  (curves, one row) count c = columns, c X values
// {a, b} must be {rows, columns}: when a = rows the first axis is the Y (row)
// axis, otherwise the X (column) axis. The header is the offset of the first count.
namespace AxisDetection {

// The 16-bit word at byte `offset` in the given byte order; 0 when the word
// does not lie wholly inside `bytes`.
quint16 wordAt(const QByteArray& bytes, qint64 offset, bool littleEndian);

// Whether `count` words from `offset` look like an axis: they fit in the
// bytes, are not all equal, and at least three quarters of the steps between
// neighbours go one way or stay level. A single word always counts.
bool isAxisRun(const QByteArray& bytes, qint64 offset, qint64 count, bool littleEndian);

struct Result
{
    bool found = false;
    qint64 headerOffset = -1;
    qint64 xOffset = -1; // first X value, -1 when the X axis was not found
    qint64 yOffset = -1; // first Y value, -1 when there is no Y axis in the header
};

// Looks for the axis header of a map of rows x columns words starting at
// `mapStart`, searching back at most max(rows + columns + 66, 128) words
// (never before byte 0).
Result detect(const QByteArray& bytes, qint64 mapStart, int rows, int columns, bool littleEndian);

// `count` words read from `offset` (0 for words outside the bytes).
QList<quint16> readWords(const QByteArray& bytes, qint64 offset, qint64 count, bool littleEndian);

} // namespace AxisDetection
