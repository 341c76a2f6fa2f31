#pragma once

#include "drivers/BlockStatistics.h"

#include <QByteArray>

// Block computations shared by the parts of the driver scanner. They read
// the image in place and allocate nothing, as the window scans call them for
// every address.
namespace BlockMath {

// Statistics of `count` elements from `offset` (sizes in 64 bits): invalid
// when the block is not inside the image or its sizes are not positive; a
// block of elements that are not 1, 2 or 4 bytes reads as all zero.
BlockStatistics statistics(const QByteArray& firmware, qint64 offset, qint64 count, int elementSize,
                           bool littleEndian);

// +1 when the `count` elements from `offset` rise (never falling), -1 when
// they fall (never rising), 0 when neither or when the block is unreadable
// (DriverScanner::axisDirection).
int direction(const QByteArray& firmware, qint64 offset, int count, int elementSize, bool littleEndian);

// The axis of `count` elements from `start` running in `direction` goes on
// for at least two more elements, after it, before it or one on each side,
// with steps like its own (DriverScanner::axisRunsLonger).
bool runsLonger(const QByteArray& firmware, qint64 start, int count, int elementSize, bool littleEndian,
                int direction);

// Longest profile: at most this many evenly spread elements are sampled.
constexpr int MaxProfileLength = 128;

// The 16-level profile of the block (DriverScanner::extractProfile) written
// to `levels` (room for MaxProfileLength); returns its length, 0 when the
// block is unreadable.
int profileLevels(const QByteArray& firmware, qint64 offset, qint64 byteLength, int elementSize, bool littleEndian,
                  uchar* levels);

// Levels 0..15 of a list of values (DriverScanner::quantizeProfile).
void quantize(const double* values, qint64 count, uchar* levels);

// DriverScanner::profileSimilarity of a stored profile and `count` levels.
double similarity(const QByteArray& profile, const uchar* levels, qint64 count);

// Similarity of a stored profile with the block's profile.
double profileSimilarityAt(const QByteArray& profile, const QByteArray& firmware, qint64 offset, qint64 byteLength,
                           int elementSize, bool littleEndian);

// The same, for a block whose statistics (in the same byte order) are known.
double profileSimilarityAt(const QByteArray& profile, const QByteArray& firmware, qint64 offset, qint64 byteLength,
                           int elementSize, bool littleEndian, const BlockStatistics& stats);

// Similarity of a stored profile with the 16-level profile of the means of
// the rows (byRows) or of the columns of the values block at zStart, which
// must lie inside the image. Elements that are not 1, 2 or 4 bytes count as 0.
double meanProfileSimilarity(const QByteArray& profile, const QByteArray& firmware, qint64 zStart, int rows,
                             int columns, int elementSize, bool littleEndian, bool byRows);

} // namespace BlockMath
