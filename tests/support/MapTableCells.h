#pragma once

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QString>
#include <QTableView>
#include <QVariant>

// Cells of a map window's value table, reached through its model and its
// selection model as a user's view of the table sees them.
namespace MapTableCells {

inline QModelIndex cell(const QTableView* table, int row, int column)
{
    return table && table->model() ? table->model()->index(row, column) : QModelIndex();
}

// The cell's data in a role (its text for the display role); invalid outside the table.
inline QVariant data(const QTableView* table, int row, int column, int role = Qt::DisplayRole)
{
    const QModelIndex index = cell(table, row, column);
    return index.isValid() ? index.data(role) : QVariant();
}

// The cell's text, "<none>" outside the table.
inline QString text(const QTableView* table, int row, int column)
{
    const QModelIndex index = cell(table, row, column);
    return index.isValid() ? index.data().toString() : QStringLiteral("<none>");
}

inline QString headerText(const QTableView* table, Qt::Orientation orientation, int section)
{
    return table && table->model() ? table->model()->headerData(section, orientation).toString() : QString();
}

inline bool isSelected(const QTableView* table, int row, int column)
{
    const QModelIndex index = cell(table, row, column);
    return index.isValid() && table->selectionModel() && table->selectionModel()->isSelected(index);
}

// Adds the cell to the selection (or takes it out), as a Ctrl click does.
inline void setSelected(QTableView* table, int row, int column, bool selected = true)
{
    const QModelIndex index = cell(table, row, column);
    if (index.isValid() && table->selectionModel())
        table->selectionModel()->select(index, selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

} // namespace MapTableCells
