#pragma once

#include <QList>
#include <QRect>

#include <vector>

class QItemSelection;

// A set of table cells as a flag per cell (row * columns + column), and its
// conversions to and from the rectangles a table selection is made of. A band
// over a large map then stays a handful of selection ranges instead of one per
// cell, and painting asks the selection once instead of once per cell.
namespace CellSelection {

using Mask = std::vector<unsigned char>;

// The marked cells as few rectangles (x = column, y = row): runs of marked
// cells in a row, merged with the identical runs of the rows below.
QList<QRect> rectangles(const Mask& mask, int rows, int columns);

// The cells of a selection (clipped to rows x columns).
Mask fromSelection(const QItemSelection& selection, int rows, int columns);

} // namespace CellSelection
