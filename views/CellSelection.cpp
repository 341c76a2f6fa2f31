/*
 * Converts between a per-cell flag mask and lists of cell rectangles. `rectangles` sweeps the mask
 * row by row and keeps open rectangles keyed by their exact column run. A run that does not recur
 * in the next row closes its rectangle. `fromSelection` marks each valid selection range, clipped
 * to the grid, in a zeroed mask.
 */
#include "views/CellSelection.h"

#include <QItemSelection>

#include <map>
#include <utility>

namespace CellSelection {

QList<QRect> rectangles(const Mask& mask, int rows, int columns)
{
    QList<QRect> result;
    // A mask shorter than rows x columns gives no rectangles, so nothing is read past its end.
    if (rows <= 0 || columns <= 0 || mask.size() < size_t(rows) * size_t(columns))
        return result;
    // Open rectangles keyed by their column run, with the row they started on.
    std::map<std::pair<int, int>, int> open;
    std::map<std::pair<int, int>, int> next;
    // The extra pass at r == rows finds no runs, so every rectangle still open is closed and
    // emitted.
    for (int r = 0; r <= rows; ++r) {
        next.clear();
        if (r < rows) {
            const unsigned char* row = mask.data() + size_t(r) * size_t(columns);
            int c = 0;
            while (c < columns) {
                if (!row[c]) {
                    ++c;
                    continue;
                }
                const int first = c;
                while (c < columns && row[c])
                    ++c;
                const std::pair<int, int> run(first, c - 1);
                const auto it = open.find(run);
                // A run identical to one open in the row above keeps that rectangle's top. Any
                // other run starts at row r. Example: columns 2 to 4 marked in rows 0 and 1 give
                // one rectangle from (2,0) to (4,1).
                next.emplace(run, it != open.end() ? it->second : r);
            }
        }
        for (const auto& [run, top] : open) {
            if (next.find(run) == next.end())
                result.append(QRect(QPoint(run.first, top), QPoint(run.second, r - 1)));
        }
        open.swap(next);
    }
    return result;
}

Mask fromSelection(const QItemSelection& selection, int rows, int columns)
{
    Mask mask;
    if (rows <= 0 || columns <= 0)
        return mask;
    mask.assign(size_t(rows) * size_t(columns), 0);
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid())
            continue;
        const int top = qMax(range.top(), 0);
        const int bottom = qMin(range.bottom(), rows - 1);
        const int left = qMax(range.left(), 0);
        const int right = qMin(range.right(), columns - 1);
        for (int r = top; r <= bottom; ++r) {
            unsigned char* row = mask.data() + size_t(r) * size_t(columns);
            for (int c = left; c <= right; ++c)
                row[c] = 1;
        }
    }
    return mask;
}

} // namespace CellSelection
