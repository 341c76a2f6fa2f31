/*
 * Serves a MapWindow's values as table cells without storing them. Each `data()` call maps the
 * cell through `cellIndex` into the window's current and original lists. Per-cell display states
 * are kept in `m_states`, which is allocated only when a cell first leaves `Refreshed`, with the
 * texts of `Written` cells in `m_writtenTexts`. `refresh` takes a heat range and values from the
 * window's display options and returns rewritten cells to `Refreshed`. `showPlainValues` and
 * `showAllPlainValues` switch cells to `Plain`, and `setData` makes a cell `Written`.
 */
#include "views/MapTableModel.h"

#include "views/MapValues.h"
#include "views/MapWindow.h"

#include <QBrush>

namespace {

// The foreground colours compare raw values: red for a value above its original, green for one
// below.
const QColor increasedText(Qt::red);
const QColor decreasedText(Qt::green);

} // namespace

// Negative sizes become 0, giving an empty table.
MapTableModel::MapTableModel(const MapWindow& window, int rows, int columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_window(window)
    , m_rows(qMax(rows, 0))
    , m_columns(qMax(columns, 0))
{
}

MapTableModel::~MapTableModel() = default;

int MapTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invalid root has rows or columns.
    return parent.isValid() ? 0 : m_rows;
}

int MapTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

MapTableModel::CellState MapTableModel::stateOf(int cell) const
{
    // Without a state vector, or for a cell beyond it, a cell counts as `Refreshed`.
    return size_t(cell) < m_states.size() ? CellState(m_states[size_t(cell)]) : Refreshed;
}

// Cells are keyed row * columns + column; this key differs from the window's storage index.
void MapTableModel::setState(int cell, CellState state)
{
    if (m_states.empty()) {
        if (state == Refreshed)
            return;
        // The vector is created on the first non-`Refreshed` state, with rows × columns entries;
        // setting `Refreshed` while it is empty does nothing.
        m_states.assign(size_t(m_rows) * size_t(m_columns), Refreshed);
    }
    m_states[size_t(cell)] = state;
    // Leaving `Written` drops the kept text, so `m_writtenTexts` holds only `Written` cells.
    if (state != Written)
        m_writtenTexts.remove(cell);
}

QString MapTableModel::valueText(quint16 raw) const
{
    return MapValues::numberText(m_window.rawToPhysical(raw), m_window.decimals());
}

QString MapTableModel::cellText(int row, int column) const
{
    // Example: in a 16-column table, row 2, column 3 is cell 35.
    const int cell = row * m_columns + column;
    const CellState state = stateOf(cell);
    // A written text is returned as typed, whatever the window holds.
    if (state == Written)
        return m_writtenTexts.value(cell);
    const qint64 index = m_window.cellIndex(row, column);
    const QList<quint16>& current = m_window.currentValues();
    // No storage index, or one past the current values, shows "-".
    if (index < 0 || index >= current.size())
        return QStringLiteral("-");
    if (state == Plain)
        return valueText(current.at(index));
    const QList<quint16>& original = m_window.originalValues();
    // In percent mode the change is computed from the current and original physical values;
    // without an original the cell falls through to the plain value.
    if (m_window.percentMode() && index < original.size())
        return MapValues::percentText(m_window.rawToPhysical(current.at(index)),
                                      m_window.rawToPhysical(original.at(index)));
    // With `showOriginal` the original is shown when it exists, else the current value.
    const QList<quint16>& shown = m_window.showOriginal() ? original : current;
    return valueText(index < shown.size() ? shown.at(index) : current.at(index));
}

QVariant MapTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellText(index.row(), index.column());
    case Qt::ForegroundRole: {
        // The text colour compares current and original raw values live, not the state of the last
        // refresh.
        const qint64 cellIndex = m_window.cellIndex(index.row(), index.column());
        const QList<quint16>& current = m_window.currentValues();
        const QList<quint16>& original = m_window.originalValues();
        if (cellIndex < 0 || cellIndex >= current.size() || cellIndex >= original.size())
            return QVariant();
        if (current.at(cellIndex) > original.at(cellIndex))
            return QBrush(increasedText);
        if (current.at(cellIndex) < original.at(cellIndex))
            return QBrush(decreasedText);
        return QVariant();
    }
    case Qt::BackgroundRole: {
        const qint64 cellIndex = m_window.cellIndex(index.row(), index.column());
        // Heat colours cover only the storage indexes the last refresh reached, using the values
        // of that refresh.
        if (cellIndex < 0 || cellIndex >= m_heatCount)
            return QVariant();
        if (const auto color = MapValues::heatColor(m_heatValues.at(cellIndex), m_smallest, m_largest))
            return QBrush(*color);
        return QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant MapTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QStringList& labels = orientation == Qt::Horizontal ? m_horizontalLabels : m_verticalLabels;
    // Labels are served for display and edit roles; other roles and sections past the list fall
    // back to the base class.
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && section >= 0 && section < labels.size())
        return labels.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags MapTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell is editable; edits arrive through `setData`.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool MapTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return false;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const QString text = value.toString();
    // Setting the text the cell already shows returns true and emits nothing.
    if (text == cellText(index.row(), index.column()))
        return true;
    const int cell = index.row() * m_columns + index.column();
    setState(cell, Written);
    m_writtenTexts.insert(cell, text);
    // `cellTextChanged` is emitted before `dataChanged`.
    emit cellTextChanged(index.row(), index.column());
    emit dataChanged(index, index);
    return true;
}

// Called after the window's values or display options change.
void MapTableModel::refresh()
{
    const QList<quint16>& current = m_window.currentValues();
    const QList<quint16>& shown = m_window.showOriginal() ? m_window.originalValues() : current;
    // The cells rewritten: those with a value that the shown list reaches.
    const qint64 rewritten = qMin(current.size(), shown.size());

    // Without colour mode, or with nothing shown, the heat data stays empty, so no cell gets a
    // background.
    m_heatValues.clear();
    m_heatCount = 0;
    m_smallest = 0;
    m_largest = 0;
    if (m_window.colorMode() && !shown.isEmpty()) {
        // Example: shown values 5, 9, 2 give a heat range of 2 to 9.
        m_smallest = m_largest = shown.first();
        for (quint16 value : shown) {
            m_smallest = qMin(m_smallest, value);
            m_largest = qMax(m_largest, value);
        }
        m_heatValues = shown;
        m_heatCount = rewritten;
    }

    if (!m_states.empty()) {
        // When the refresh reaches as many values as there are cells, every state and written text
        // is dropped at once. Otherwise only cells whose storage index is below `rewritten` return
        // to `Refreshed`.
        if (rewritten >= qint64(m_states.size())) {
            m_states.clear();
            m_writtenTexts.clear();
        } else {
            for (int r = 0; r < m_rows; ++r) {
                for (int c = 0; c < m_columns; ++c) {
                    if (m_window.cellIndex(r, c) < rewritten)
                        setState(r * m_columns + c, Refreshed);
                }
            }
        }
    }
    // Every cell is announced because any of them may show a new text or colour.
    announceAll();
}

void MapTableModel::showPlainValues(const QModelIndexList& cells)
{
    // The sentinels give an empty rectangle, so no signal is emitted when no index is valid.
    int top = m_rows;
    int bottom = -1;
    int left = m_columns;
    int right = -1;
    for (const QModelIndex& index : cells) {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            continue;
        setState(index.row() * m_columns + index.column(), Plain);
        top = qMin(top, index.row());
        bottom = qMax(bottom, index.row());
        left = qMin(left, index.column());
        right = qMax(right, index.column());
    }
    // One signal covers the bounding rectangle: cells (1,2) and (3,0) announce rows 1–3, columns
    // 0–2.
    if (bottom >= 0)
        emit dataChanged(this->index(top, left), this->index(bottom, right));
}

void MapTableModel::showAllPlainValues()
{
    // Only cells with a current value become `Plain`.
    const qint64 count = m_window.currentValues().size();
    for (int r = 0; r < m_rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            if (m_window.cellIndex(r, c) < count)
                setState(r * m_columns + c, Plain);
        }
    }
    announceAll();
}

void MapTableModel::setHeaderLabels(Qt::Orientation orientation, const QStringList& labels)
{
    QStringList& stored = orientation == Qt::Horizontal ? m_horizontalLabels : m_verticalLabels;
    // Example: with 10 columns and 12 labels, the first 10 are stored and the rest are dropped.
    const int count = qMin(orientation == Qt::Horizontal ? m_columns : m_rows, int(labels.size()));
    for (int i = 0; i < count; ++i) {
        if (i < stored.size())
            stored[i] = labels.at(i);
        else
            stored.append(labels.at(i));
    }
    // Only the sections that were set are announced.
    if (count > 0)
        emit headerDataChanged(orientation, 0, count - 1);
}

void MapTableModel::announceAll()
{
    // An empty table announces nothing, since `index(0, 0)` would be invalid.
    if (m_rows > 0 && m_columns > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}
