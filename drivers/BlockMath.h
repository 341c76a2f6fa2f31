#pragma once

#include "drivers/BlockStatistics.h"

#include <QByteArray>

// Block computations shared by the parts of the driver scanner.
namespace BlockMath {

// Statistics of `count` elements from `offset` (sizes in 64 bits): invalid
// when the block is not inside the image or its sizes are not positive; a
// block of elements that are not 1, 2 or 4 bytes reads as all zero.
BlockStatistics statistics(const QByteArray& firmware, qint64 offset, qint64 count, int elementSize,
                           bool littleEndian);

// 16-level profile of the means of the rows (byRows) or of the columns of the
// values block at zStart, which must lie inside the image. Elements that are
// not 1, 2 or 4 bytes count as 0.
QByteArray meanProfile(const QByteArray& firmware, qint64 zStart, int rows, int columns, int elementSize,
                       bool littleEndian, bool byRows);

} // namespace BlockMath
