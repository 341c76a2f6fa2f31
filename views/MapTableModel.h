#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>

#include <vector>

class MapWindow;

// The cells of a map window's value table, made from the window's values when
// the view asks for them (a 256 x 256 map holds no item per cell).
//
// A cell shows what the table was last refreshed to show (the value, the
// original value, or the change in percent, with the heat colour of the
// refresh), until an edit shows it as its plain value; a text set on a cell
// stays as written. Every cell's text colour marks its current value against
// the original: red above, green below. Cells without a value show "-".
class MapTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    MapTableModel(const MapWindow& window, int rows, int columns, QObject* parent = nullptr);
    ~MapTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A new text of a cell (display or edit role): kept as written, then
    // announced with cellTextChanged; setting the text it shows changes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Every cell with a value shows what the window's display options ask for
    // now, the heat colours taken from the values shown now.
    void refresh();
    // The cells show their current value plainly (after an edit of them).
    void showPlainValues(const QModelIndexList& cells);
    // Every cell with a value shows its current value plainly (after a change of scaling).
    void showAllPlainValues();
    // Header labels from the first section; sections past the list keep theirs.
    void setHeaderLabels(Qt::Orientation orientation, const QStringList& labels);

signals:
    void cellTextChanged(int row, int column);

private:
    enum CellState : unsigned char { Refreshed = 0, Plain = 1, Written = 2 };

    CellState stateOf(int cell) const;
    void setState(int cell, CellState state);
    QString cellText(int row, int column) const;
    QString valueText(quint16 raw) const;
    void announceAll();

    const MapWindow& m_window;
    int m_rows = 0;
    int m_columns = 0;
    // Per cell (row * columns + column); empty while every cell shows its refresh.
    std::vector<unsigned char> m_states;
    QHash<int, QString> m_writtenTexts;
    QStringList m_horizontalLabels;
    QStringList m_verticalLabels;
    // Heat colours of the last refresh: the values then shown and their range,
    // for the storage indexes below m_heatCount.
    QList<quint16> m_heatValues;
    qint64 m_heatCount = 0;
    quint16 m_smallest = 0;
    quint16 m_largest = 0;
};
