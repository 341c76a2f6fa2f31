#pragma once

#include <QItemSelectionModel>
#include <QTableView>

// The value table of a map window. A plain table view that also speaks in
// cells (row, column), the way the window, its plots and its edits address
// the map: the current cell, the table's size, and double clicks by cell.
class MapTableView : public QTableView
{
    Q_OBJECT

public:
    explicit MapTableView(QWidget* parent = nullptr);
    ~MapTableView() override;

    int rowCount() const;
    int columnCount() const;
    // Row and column of the current cell, -1 when there is none.
    int currentRow() const;
    int currentColumn() const;
    // Makes the cell current; the selection follows as a click would set it.
    void setCurrentCell(int row, int column);
    // Makes the cell current, changing the selection by `command`.
    void setCurrentCell(int row, int column, QItemSelectionModel::SelectionFlags command);

signals:
    void cellDoubleClicked(int row, int column);
};
