/*
 * A map window that shows a block of image values as a text table, a 2D chart page and a 3D
 * surface page. It converts between raw elements and scaled physical values and reports edits
 * through mapValueChanged, mapBlockChanged, mapNameChanged and mapDefinitionChanged. The window
 * keeps its own snapshot of the image bytes with the current and original raw values;
 * setDocumentBytes refreshes that snapshot, and every edit writes into it before signalling.
 * Organisations exist as an applied set (m_zFormat, m_xFormat, m_yFormat) and a read set used
 * while previewing: previews move the read set, applyProperties copies it into the applied set,
 * and revertFormatPreview resets it.
 */
#include "views/MapWindow.h"

#include "firmware/ElementCodec.h"
#include "firmware/OffsetText.h"
#include "prompts/PercentPrompt.h"
#include "prompts/Prompts.h"
#include "views/MapPlotCanvas.h"
#include "views/MapPropertiesDialog.h"
#include "views/MapTableModel.h"
#include "views/MapValues.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <climits>
#include <cstring>
#include <utility>

namespace {

// Style sheets for the table, the page buttons and the 3D view buttons, applied through
// QString::fromLatin1 in buildInterface.
const char* const tableStyle =
    "QTableView { gridline-color: #C7CDD3; background-color: #FAFBFC; color: #263238; "
    "selection-background-color: #2F80C9; selection-color: white;}"
    "QTableView::item { padding: 3px 6px;}"
    "QTableView::item:selected { background-color: #2F80C9; color: white;}"
    "QHeaderView::section:horizontal { background-color: #D8E1E8; color: #202830; font-weight: 600; "
    "padding: 5px; border: none; border-right: 1px solid #B5BEC6; border-bottom: 3px double #46515B;}"
    "QHeaderView::section:vertical { background-color: #D8E1E8; color: #202830; font-weight: 600; "
    "padding: 5px; border: none; border-bottom: 1px solid #B5BEC6; border-right: 3px double #46515B;}"
    "QTableCornerButton::section { background-color: #C9D4DD; border: none; border-right: 3px double #46515B; "
    "border-bottom: 3px double #46515B;}";

const char* const pageButtonStyle =
    "QPushButton { background: #F2F4F6; color: #3B4650; border: 1px solid #BFC7CE; border-radius: 2px; "
    "padding: 4px 14px;}"
    "QPushButton:hover { background: #E8EDF1;}"
    "QPushButton:checked { background: #DDEAF6; color: #185A91; border: 1px solid #6FA3CF; font-weight: 600;}";

const char* const viewButtonStyle =
    "QPushButton { background:#F2F4F6; color:#3B4650; border:1px solid #BFC7CE; border-radius:2px; "
    "font-weight:600; }"
    "QPushButton:hover { background:#DDEAF6; color:#185A91; border:1px solid #6FA3CF; }";

// The range of a value typed into "Modifica valore".
constexpr double EntryMinimum = -1000000;
constexpr double EntryMaximum = 1000000;

} // namespace

// Copies the given values, axes and image. A definition, when one is passed, replaces the scaling,
// decimals, axis sources and the three organisations; without one, those members keep their
// initial values.
MapWindow::MapWindow(int rows, int columns, const QList<quint16>& xAxisValues, const QList<quint16>& yAxisValues,
                     const QList<quint16>& currentValues, const QList<quint16>& originalValues,
                     const QByteArray& firmware, int mapOffset, int xAxisAddress, int yAxisAddress,
                     int headerAddress, QWidget* parent, const QString& name, const MapDefinition* definition)
    : QWidget(parent)
    , m_rows(rows)
    , m_columns(columns)
    , m_mapOffset(mapOffset)
    , m_xAxisAddress(xAxisAddress)
    , m_yAxisAddress(yAxisAddress)
    , m_headerAddress(headerAddress)
    , m_xAxisValues(xAxisValues)
    , m_yAxisValues(yAxisValues)
    , m_currentValues(currentValues)
    , m_originalValues(originalValues)
    , m_firmwareBytes(firmware)
{
    // The definition is copied into m_definition; the window changes that copy and sends it out
    // with mapDefinitionChanged.
    if (definition) {
        m_definition = *definition;
        m_hasDefinition = true;
        m_factor = definition->factor;
        m_offset = definition->offset;
        m_decimals = definition->decimals;
        m_xFactor = definition->xFactor;
        m_xOffset = definition->xOffsetFactor;
        m_xDecimals = definition->xDecimals;
        m_yFactor = definition->yFactor;
        m_yOffset = definition->yOffsetFactor;
        m_yDecimals = definition->yDecimals;
        m_xSource = definition->xAxisSource;
        m_ySource = definition->yAxisSource;
        m_zFormat = MapValues::valueOrganisation(definition->zElementSize, definition->littleEndian);
        m_xFormat = MapValues::axisOrganisation(definition->xElementSize, definition->xLittleEndian);
        m_yFormat = MapValues::axisOrganisation(definition->yElementSize, definition->yLittleEndian);
    }

    m_title = name.trimmed();
    if (m_title.isEmpty())
        m_title = untitledName(columns, rows);
    setWindowTitle(m_title);
    resize(900, 600);

    // buildInterface must run before the first read, because reloadValues and the label updates
    // write into the table model and canvases it creates.
    buildInterface();

    // m_originalFormat records which organisation the passed original values were read in, so
    // reloadValues can tell when to reread them from m_originalBytes.
    m_originalFormat = m_zFormat;
    // Values and axes read in the applied organisations.
    revertFormatPreview();

    // The filter turns Return and Enter on the table into the single-value edit prompt handled in
    // eventFilter.
    m_table->installEventFilter(this);
}

MapWindow::~MapWindow() = default;

void MapWindow::setCurrentBytesProvider(std::function<QByteArray()> provider)
{
    // sendBlock asks the provider for the document's bytes; an empty result makes it fall back to
    // the snapshot.
    m_currentBytesProvider = std::move(provider);
}

void MapWindow::setDocumentBytes(const QByteArray& bytes)
{
    // The snapshot is replaced first, so both rereads below and any later edit use the new bytes.
    m_firmwareBytes = bytes;
    // Only what changed is rewritten: most edits of the image miss the map.
    if (m_mapOffset >= 0 && m_rows > 0 && m_columns > 0) {
        // A failed read, such as a map that now runs past the end of the bytes, leaves the shown
        // values as they were.
        QList<quint16> values;
        if (MapValues::readElements(m_firmwareBytes, m_mapOffset, qint64(m_rows) * m_columns, m_zReadFormat, &values)
            && values != m_currentValues)
            reloadValues();
    }
    // A numbered axis ("1,2,3,4...") is not taken from the image.
    for (const bool xAxis : {true, false}) {
        const int address = xAxis ? m_xAxisAddress : m_yAxisAddress;
        const int count = xAxis ? m_columns : m_rows;
        // Only axes with source 1, an address and cells are compared; updateAxisLabels then
        // rereads and relabels any axis whose values differ.
        if ((xAxis ? m_xSource : m_ySource) != 1 || address < 0 || count <= 0)
            continue;
        QList<quint16> values;
        if (MapValues::readElements(m_firmwareBytes, address, count, xAxis ? m_xReadFormat : m_yReadFormat, &values)
            && values != (xAxis ? m_xAxisValues : m_yAxisValues))
            updateAxisLabels(xAxis);
    }
}

void MapWindow::setOriginalBytes(const QByteArray& bytes)
{
    // Within this class, m_originalBytes is read only by reloadValues, when the read organisation
    // differs from the one the originals are in.
    m_originalBytes = bytes;
}

void MapWindow::buildInterface()
{
    auto* layout = new QVBoxLayout(this);

    // Negative counts become 0 for the model and labels, while m_rows and m_columns keep their
    // values, so hasCell then rejects every cell.
    const int tableRows = qMax(m_rows, 0);
    const int tableColumns = qMax(m_columns, 0);
    // The cells are made from the values when they are shown: no item per cell.
    m_tableModel = new MapTableModel(*this, tableRows, tableColumns, this);
    m_table = new MapTableView(this);
    m_table->setModel(m_tableModel);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { repaintPlots(); });

    // The first labels are the unscaled axis numbers, with "-" past the end of a short list; the
    // constructor's revertFormatPreview replaces them wherever an axis is numbered or can be read.
    QStringList xLabels;
    for (int i = 0; i < tableColumns; ++i)
        xLabels.append(i < m_xAxisValues.size() ? QString::number(m_xAxisValues.at(i)) : QStringLiteral("-"));
    setAxisLabels(true, xLabels);
    QStringList yLabels;
    for (int i = 0; i < tableRows; ++i)
        yLabels.append(i < m_yAxisValues.size() ? QString::number(m_yAxisValues.at(i)) : QStringLiteral("-"));
    setAxisLabels(false, yLabels);

    connect(m_tableModel, &MapTableModel::cellTextChanged, this, &MapWindow::onCellTextChanged);

    QHeaderView* horizontal = m_table->horizontalHeader();
    QHeaderView* vertical = m_table->verticalHeader();
    horizontal->setSectionResizeMode(QHeaderView::Interactive);
    vertical->setSectionResizeMode(QHeaderView::Interactive);
    horizontal->setDefaultSectionSize(72);
    horizontal->setMinimumSectionSize(55);
    vertical->setDefaultSectionSize(32);
    vertical->setMinimumSectionSize(28);
    // With a fixed thickness, MapHeaderView returns that thickness as its size hint instead of
    // measuring the labels.
    horizontal->setFixedHeight(34);
    vertical->setFixedWidth(72);
    m_table->setTextElideMode(Qt::ElideNone);
    m_table->setShowGrid(true);
    m_table->setGridStyle(Qt::SolidLine);
    m_table->setAlternatingRowColors(false);
    m_table->setStyleSheet(QString::fromLatin1(tableStyle));

    m_pages = new QStackedWidget(this);
    m_pages->setContentsMargins(0, 0, 0, 0);
    // Each canvas receives a drawing callback plus click and rubber-band callbacks that capture
    // this; the canvases are children of m_pages and are deleted with the window.
    m_chartCanvas = new MapPlotCanvas(
        m_pages, [this](const QRect& rect) { return chartDrawing(rect); },
        [this](const QPoint& position, Qt::KeyboardModifiers modifiers) { onChartClicked(position, modifiers); },
        [this](const QRect& band, Qt::KeyboardModifiers modifiers) { onChartRectSelected(band, modifiers); });
    m_surfaceCanvas = new MapPlotCanvas(
        m_pages, [this](const QRect& rect) { return surfaceDrawing(rect); },
        [this](const QPoint& position, Qt::KeyboardModifiers modifiers) { onSurfaceClicked(position, modifiers); },
        [this](const QRect& band, Qt::KeyboardModifiers modifiers) { onSurfaceRectSelected(band, modifiers); });
    // Stack indexes 0, 1 and 2 are the table, chart and surface, and the button ids below match
    // them, so idClicked can pass its id straight to setCurrentIndex.
    m_pages->addWidget(m_table);
    m_pages->addWidget(m_chartCanvas);
    m_pages->addWidget(m_surfaceCanvas);
    m_pages->setCurrentIndex(0);
    layout->addWidget(m_pages, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(6);
    m_pageButtons = new QButtonGroup(this);
    m_pageButtons->setExclusive(true);
    const QStringList pageNames = {QStringLiteral("Text"), QStringLiteral("2D"), QStringLiteral("3D")};
    for (int id = 0; id < pageNames.size(); ++id) {
        auto* button = new QPushButton(pageNames.at(id), this);
        button->setCheckable(true);
        button->setMinimumWidth(96);
        button->setFixedHeight(30);
        button->setStyleSheet(QString::fromLatin1(pageButtonStyle));
        m_pageButtons->addButton(button, id);
        buttons->addWidget(button);
        if (id == 0)
            button->setChecked(true);
        if (id == 2)
            m_surfaceButton = button;
    }
    connect(m_pageButtons, &QButtonGroup::idClicked, this, [this](int id) {
        m_pages->setCurrentIndex(id);
        repaintPlots();
    });

    const struct
    {
        QString text;
        void (MapWindow::*slot)();
    } viewControls[] = {
        {QStringLiteral("◀"), &MapWindow::rotateViewLeft}, {QStringLiteral("▶"), &MapWindow::rotateViewRight},
        {QStringLiteral("▲"), &MapWindow::tiltViewUp},     {QStringLiteral("▼"), &MapWindow::tiltViewDown},
        {QStringLiteral("R"), &MapWindow::resetView},
    };
    for (const auto& control : viewControls) {
        auto* button = new QPushButton(control.text, this);
        button->setFixedSize(34, 30);
        button->setToolTip(QStringLiteral("Vista 3D"));
        button->setStyleSheet(QString::fromLatin1(viewButtonStyle));
        connect(button, &QPushButton::clicked, this, control.slot);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(m_table, &QWidget::customContextMenuRequested, this, &MapWindow::showTableContextMenu);
    connect(m_table, &MapTableView::cellDoubleClicked, this, [this] { showPropertiesDialog(); });
    horizontal->setSectionsClickable(true);
    vertical->setSectionsClickable(true);
    // A header double click records the properties tab to open (1 for the horizontal header, 2 for
    // the vertical) and then emits the table's cell signal for cell 0,0, so the same handler opens
    // the dialog; showPropertiesDialog takes the tab and resets it to 0.
    connect(horizontal, &QHeaderView::sectionDoubleClicked, this, [this] {
        m_pendingPropertiesTab = 1;
        emit m_table->cellDoubleClicked(0, 0);
    });
    connect(vertical, &QHeaderView::sectionDoubleClicked, this, [this] {
        m_pendingPropertiesTab = 2;
        emit m_table->cellDoubleClicked(0, 0);
    });
}

qint64 MapWindow::cellIndex(int row, int column) const
{
    // Column-major order applies only when a definition asks for it; a window without a definition
    // is always row-major.
    return MapValues::cellIndex(row, column, m_rows, m_columns, m_hasDefinition && m_definition.zColumnMajor);
}

int MapWindow::editElementSize() const
{
    // Without a definition, the width follows the applied organisation, so a window switched to 8
    // Bit edits single bytes.
    if (!m_hasDefinition)
        return MapValues::elementWidth(m_zFormat);
    // With a definition, its own element size is used even while the table reads another
    // organisation; editRefused blocks every size other than 1, 2 and 4.
    return MapValues::editElementSize(true, m_definition.zElementSize);
}

bool MapWindow::editLittleEndian() const
{
    if (!m_hasDefinition)
        return m_zFormat != MapValues::Bits16HiLo;
    return m_definition.littleEndian;
}

QByteArray MapWindow::encodeElement(quint16 raw) const
{
    const int size = editElementSize();
    // A one-byte buffer for size 1 and two bytes otherwise, because writeElement puts only the low
    // 16 bits, so a 4-byte element encodes as its low half.
    QByteArray bytes(size == 1 ? 1 : 2, '\0');
    MapValues::writeElement(bytes, 0, raw, size, editLittleEndian());
    return bytes;
}

bool MapWindow::valuesEditable() const
{
    // Without a definition, every organisation has a width of 1, 2 or 4 and can be edited.
    return !m_hasDefinition || MapValues::hasValueOrganisation(m_definition.zElementSize);
}

bool MapWindow::editRefused(const QString& title)
{
    if (valuesEditable())
        return false;
    Prompts::warning(this, title,
                     QStringLiteral("I valori di questa mappa sono elementi di %1 byte, che la tabella non mostra "
                                    "come sono nell'immagine: non si possono modificare.")
                         .arg(m_definition.zElementSize));
    return true;
}

qint64 MapWindow::elementOffset(qint64 index) const
{
    // For example, a map at offset 4096 with 2-byte elements puts index 13 at 4096 + 26 = 4122.
    return qint64(m_mapOffset) + index * editElementSize();
}

double MapWindow::rawToPhysical(quint16 raw) const
{
    return MapValues::rawToPhysical(raw, m_factor, m_offset, m_reciprocal);
}

quint16 MapWindow::physicalToRaw(double physical) const
{
    // The ceiling follows the written element size, so a one-byte map saturates at 255 instead of
    // wrapping.
    return MapValues::physicalToRaw(physical, m_factor, m_offset, m_reciprocal,
                                    MapValues::maximumRaw(editElementSize()));
}

bool MapWindow::hasCell(int row, int column) const
{
    return row >= 0 && row < m_rows && column >= 0 && column < m_columns;
}

const QList<quint16>& MapWindow::displayedValues() const
{
    return m_showOriginalValues ? m_originalValues : m_currentValues;
}

void MapWindow::refreshTable()
{
    // Calls made before buildInterface has created the model do nothing.
    if (!m_tableModel)
        return;
    m_tableModel->refresh();
    repaintPlots();
}

void MapWindow::showPlainValues()
{
    if (m_tableModel)
        m_tableModel->showAllPlainValues();
}

void MapWindow::reloadValues()
{
    // A window with no offset or no cells has nothing to read, and the shown values stay as they
    // are.
    if (m_mapOffset < 0 || m_rows <= 0 || m_columns <= 0)
        return;
    QList<quint16> values;
    const qint64 count = qint64(m_rows) * m_columns;
    // A read that runs past the bytes returns early without touching m_currentValues or the table.
    if (!MapValues::readElements(m_firmwareBytes, m_mapOffset, count, m_zReadFormat, &values))
        return;
    m_currentValues = values;
    // Original values read in another organisation would be written back by
    // "Valore originale" as if they were values of this one.
    if (m_zReadFormat != m_originalFormat && !m_originalBytes.isEmpty()) {
        // The originals are replaced only when the read succeeds; otherwise they stay in their
        // earlier organisation and m_originalFormat keeps recording that organisation.
        QList<quint16> originals;
        if (MapValues::readElements(m_originalBytes, m_mapOffset, count, m_zReadFormat, &originals)) {
            m_originalValues = originals;
            m_originalFormat = m_zReadFormat;
        }
    }
    refreshTable();
}

void MapWindow::updateXAxisLabels()
{
    updateAxisLabels(true);
}

void MapWindow::updateYAxisLabels()
{
    updateAxisLabels(false);
}

void MapWindow::updateAxisLabels(bool xAxis)
{
    const int address = xAxis ? m_xAxisAddress : m_yAxisAddress;
    const int count = xAxis ? m_columns : m_rows;
    // Source 0 ignores the address completely, and any other source is treated as read from the
    // image.
    if ((xAxis ? m_xSource : m_ySource) == 0) {
        // A numbered axis is labelled by position, whatever address it keeps.
        QList<quint16>& numbers = xAxis ? m_xAxisValues : m_yAxisValues;
        numbers = MapValues::numberedAxis(count);
        QStringList labels;
        for (const quint16 number : std::as_const(numbers))
            labels.append(QString::number(number));
        setAxisLabels(xAxis, labels);
        repaintPlots();
        return;
    }
    // An image axis without an address, or with no cells, keeps its old values and labels.
    if (address < 0 || count <= 0)
        return;
    QList<quint16> values;
    // A run past the end of the image likewise leaves the axis unchanged.
    if (!MapValues::readElements(m_firmwareBytes, address, count, xAxis ? m_xReadFormat : m_yReadFormat, &values))
        return;
    (xAxis ? m_xAxisValues : m_yAxisValues) = values;
    const double factor = xAxis ? m_xFactor : m_yFactor;
    const double offset = xAxis ? m_xOffset : m_yOffset;
    const int decimals = xAxis ? m_xDecimals : m_yDecimals;
    QStringList labels;
    for (int i = 0; i < count; ++i) {
        // Axis labels use only the linear factor and offset, never the reciprocal; for example,
        // raw 40 with factor 25, offset 0 and 0 decimals shows "1000".
        labels.append(i < values.size() ? MapValues::numberText(values.at(i) * factor + offset, decimals)
                                        : QStringLiteral("-"));
    }
    setAxisLabels(xAxis, labels);
    repaintPlots();
}

void MapWindow::setAxisLabels(bool xAxis, const QStringList& labels)
{
    if (m_tableModel)
        m_tableModel->setHeaderLabels(xAxis ? Qt::Horizontal : Qt::Vertical, labels);
}

void MapWindow::repaintPlots()
{
    if (m_chartCanvas)
        m_chartCanvas->update();
    if (m_surfaceCanvas)
        m_surfaceCanvas->update();
}

void MapWindow::onCellTextChanged(int row, int column)
{
    // Typed cell text only changes m_currentValues and the plots; nothing is written to the
    // snapshot or signalled here.
    if (!hasCell(row, column))
        return;
    const qint64 index = cellIndex(row, column);
    if (index >= m_currentValues.size())
        return;
    bool ok = false;
    // Text that does not parse as a number, such as "--", is ignored.
    const double value = m_tableModel->index(row, column).data().toString().toDouble(&ok);
    if (!ok)
        return;
    m_currentValues[index] = physicalToRaw(value);
    repaintPlots();
}

bool MapWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on the table are handled here; every other event goes to the base filter.
    if (watched != m_table || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QWidget::eventFilter(watched, event);

    const QModelIndex cell = m_table->currentIndex();
    // Return and Enter are consumed even when no edit follows, so the table never handles them
    // itself.
    if (!cell.isValid() || !hasCell(cell.row(), cell.column()))
        return true;
    const qint64 index = cellIndex(cell.row(), cell.column());
    // For a refused map, the warning is shown and the key is still consumed.
    if (index >= m_currentValues.size() || editRefused(QStringLiteral("Modifica valore")))
        return true;
    bool ok = false;
    const double shown = rawToPhysical(m_currentValues.at(index));
    // The prompt starts at the current physical value and accepts -1000000 to 1000000 with the
    // map's decimals.
    const double entry = Prompts::getDouble(this, QStringLiteral("Modifica valore"), QStringLiteral("Nuovo valore:"),
                                            shown, EntryMinimum, EntryMaximum, m_decimals, &ok);
    // m_currentValues can be replaced while the modal prompt runs, so the index is checked again.
    if (!ok || index >= m_currentValues.size())
        return true;
    // The box shows the value rounded to the map's decimals: left so, or typed
    // back to it, it keeps the raw value the cell holds, and nothing is written.
    if (Prompts::shownDouble(entry, EntryMinimum, EntryMaximum, m_decimals)
        == Prompts::shownDouble(shown, EntryMinimum, EntryMaximum, m_decimals))
        return true;
    // The raw value of the entry itself is kept and sent; the cell only shows it rounded.
    const quint16 raw = physicalToRaw(entry);
    m_currentValues[index] = raw;
    repaintPlots();
    sendValue(index, raw);
    m_tableModel->showPlainValues({cell});
    return true;
}

void MapWindow::storeInSnapshot(qint64 index, quint16 raw)
{
    // The snapshot is written with the edit size and byte order, which may differ from the
    // organisation the table reads.
    MapValues::writeElement(m_firmwareBytes, elementOffset(index), raw, editElementSize(), editLittleEndian());
}

void MapWindow::sendValue(qint64 index, quint16 raw)
{
    // The snapshot is updated before the range check, so an offset too large for int still changes
    // the local bytes but emits nothing.
    storeInSnapshot(index, raw);
    const qint64 offset = elementOffset(index);
    // The signal carries an int offset, so a negative offset or one beyond INT_MAX is not sent.
    if (offset < 0 || offset > INT_MAX)
        return;
    emit mapValueChanged(int(offset), raw);
}

void MapWindow::sendBlock(const QList<qint64>& indexes)
{
    QList<MapValues::CellEdit> edits;
    edits.reserve(indexes.size());
    // Indexes outside the current values are dropped, and the rest are paired with their new raw
    // values.
    for (qint64 index : indexes) {
        if (index >= 0 && index < m_currentValues.size())
            edits.append({index, m_currentValues.at(index)});
    }
    if (edits.isEmpty())
        return;
    // Cells between the edited ones keep what the document holds now, not what
    // this window saw when it opened.
    QByteArray base = m_currentBytesProvider ? m_currentBytesProvider() : QByteArray();
    if (base.isEmpty()) // no provider, or its document is gone
        base = m_firmwareBytes;
    const MapValues::Block block =
        MapValues::composeBlock(base, m_mapOffset, editElementSize(), editLittleEndian(), edits);
    // composeBlock returns start -1 and empty data when no index is usable.
    if (block.start < 0 || block.data.isEmpty())
        return;
    // The snapshot follows the document in the written range.
    const qint64 end = qMin<qint64>(block.start + block.data.size(), m_firmwareBytes.size());
    // Only the part of the block inside the snapshot is copied; for example, a 10-byte block at
    // 996 in a 1000-byte snapshot copies 4 bytes.
    if (block.start < end)
        memcpy(m_firmwareBytes.data() + block.start, block.data.constData(), size_t(end - block.start));
    // A block whose start does not fit the signal's int is still applied locally but not sent.
    if (block.start > INT_MAX)
        return;
    emit mapBlockChanged(int(block.start), block.data);
}

void MapWindow::editSelectedCells(const std::function<quint16(quint16)>& newRaw)
{
    // Each selected cell inside the map gets newRaw applied to its current raw value, and all
    // edited indexes are then sent as one block instead of one signal per cell.
    const QModelIndexList selected = m_table->selectionModel()->selectedIndexes();
    QList<qint64> edited;
    QModelIndexList editedCells;
    for (const QModelIndex& cell : selected) {
        if (!hasCell(cell.row(), cell.column()))
            continue;
        const qint64 index = cellIndex(cell.row(), cell.column());
        if (index >= m_currentValues.size())
            continue;
        m_currentValues[index] = newRaw(m_currentValues.at(index));
        edited.append(index);
        editedCells.append(cell);
    }
    if (edited.isEmpty())
        return;
    m_tableModel->showPlainValues(editedCells);
    repaintPlots();
    sendBlock(edited);
}

void MapWindow::restoreSelectedCells()
{
    const QModelIndexList selected = m_table->selectionModel()->selectedIndexes();
    // Unlike editSelectedCells, each restored cell is sent on its own through sendValue, and the
    // table is refreshed once at the end.
    for (const QModelIndex& cell : selected) {
        if (!hasCell(cell.row(), cell.column()))
            continue;
        const qint64 index = cellIndex(cell.row(), cell.column());
        // Both lists must hold the index, so originals shorter than the map leave the remaining
        // cells as they are.
        if (index >= m_currentValues.size() || index >= m_originalValues.size())
            continue;
        const quint16 original = m_originalValues.at(index);
        m_currentValues[index] = original;
        sendValue(index, original);
    }
    refreshTable();
}

void MapWindow::showTableContextMenu(const QPoint& position)
{
    // The menu opens only over a non-empty selection, because its actions work on the selected
    // cells.
    if (!m_table || !m_table->selectionModel()->hasSelection())
        return;
    QMenu menu(this);
    QAction* absolute = menu.addAction(QStringLiteral("Modifica assoluta..."));
    QAction* percent = menu.addAction(QStringLiteral("Modifica in percentuale..."));
    menu.addSeparator();
    menu.addAction(QStringLiteral("+1"));
    menu.addAction(QStringLiteral("-1"));
    menu.addSeparator();
    QAction* original = menu.addAction(QStringLiteral("Valore originale"));
    QAction* chosen = Prompts::execMenu(&menu, m_table->viewport()->mapToGlobal(position));
    if (!chosen)
        return;

    if (chosen == absolute) {
        if (editRefused(QStringLiteral("Modifica assoluta")))
            return;
        bool ok = false;
        // The prompt takes raw values from 0 to 65535, and the result is clamped to the edit
        // size's maximum; for example, 300 on a one-byte map becomes 255.
        const int value = Prompts::getInt(this, QStringLiteral("Modifica assoluta"), QStringLiteral("Nuovo valore:"),
                                          0, 0, 65535, 1, &ok);
        if (!ok)
            return;
        const quint16 raw = quint16(qBound(0, value, int(MapValues::maximumRaw(editElementSize()))));
        editSelectedCells([raw](quint16) { return raw; });
    } else if (chosen == percent) {
        if (editRefused(QStringLiteral("Modifica in percentuale")))
            return;
        double percentage = 0.0;
        if (!PercentPrompt::ask(this, &percentage))
            return;
        // Each cell is scaled in physical units and converted back, so rounding and saturation
        // apply per cell; for example, +10 % on a physical 90 gives 99 before conversion.
        editSelectedCells([this, percentage](quint16 current) {
            return physicalToRaw(rawToPhysical(current) * (1.0 + percentage / 100.0));
        });
    } else if (chosen == original) {
        if (editRefused(QStringLiteral("Valore originale")))
            return;
        restoreSelectedCells();
    }
}

void MapWindow::showPropertiesDialog()
{
    // std::exchange passes on the tab a header double click set and resets it to 0, so a later
    // cell double click opens tab 0.
    runPropertiesDialog(std::exchange(m_pendingPropertiesTab, 0));
}

void MapWindow::runPropertiesDialog(int tab)
{
    MapPropertiesDialog dialog(this, tab);
    // OK applies; Cancel, Escape and the close button put the previews back.
    if (Prompts::execDialog(&dialog) != QDialog::Accepted)
        dialog.revertPreviews();
}

MapWindow::Properties MapWindow::properties() const
{
    // Without a definition, the description, the unit and each axis's name and unit are left as
    // default-constructed Properties leaves them.
    Properties p;
    p.title = m_title;
    p.factor = m_factor;
    p.offset = m_offset;
    p.reciprocal = m_reciprocal;
    p.decimals = m_decimals;
    p.x = {m_xSource, m_xAxisAddress, m_xFactor, m_xOffset, m_xDecimals, {}, {}};
    p.y = {m_ySource, m_yAxisAddress, m_yFactor, m_yOffset, m_yDecimals, {}, {}};
    if (m_hasDefinition) {
        p.description = m_definition.description;
        p.unit = m_definition.unit;
        p.x.name = m_definition.xAxisName;
        p.x.unit = m_definition.xUnit;
        p.y.name = m_definition.yAxisName;
        p.y.unit = m_definition.yUnit;
    }
    return p;
}

void MapWindow::startFormatPreview()
{
    // Previewing starts from the applied organisations; the value code is clamped into the known
    // codes 0 to 3, while the axis codes are taken as they are.
    m_xReadFormat = m_xFormat;
    m_yReadFormat = m_yFormat;
    m_zReadFormat = qBound(int(MapValues::Bits8), m_zFormat, int(MapValues::Bits32));
}

// The applied organisation is always accepted, as is any window that reads no values. Otherwise
// all rows times columns elements must fit the snapshot at the new width; for example, 16 x 16
// cells of 4 bytes at offset 1000 need 2024 bytes.
QString MapWindow::valuesPlacementProblem(int organisation) const
{
    // A window without a map offset or cells reads no values.
    if (organisation == m_zFormat || m_mapOffset < 0 || m_rows <= 0 || m_columns <= 0
        || ElementCodec::runFits(m_firmwareBytes.size(), m_mapOffset, qint64(m_rows) * m_columns,
                                 MapValues::elementWidth(organisation)))
        return QString();
    return QStringLiteral("Con l'organizzazione dati \"%1\" la mappa non rientra nel firmware: i suoi valori "
                          "andrebbero oltre la fine dell'immagine.")
        .arg(MapValues::organisationName(organisation));
}

QString MapWindow::axisPlacementProblem(bool xAxis, int source, int address, int organisation) const
{
    // A numbered axis, or one without address, reads nothing from the image.
    if (source == 0 || address < 0 || (xAxis ? m_columns : m_rows) <= 0)
        return QString();
    // An unchanged address with an unchanged organisation is accepted even when it no longer fits,
    // so an axis left as it stands is never refused.
    if (address == (xAxis ? m_xAxisAddress : m_yAxisAddress) && organisation == (xAxis ? m_xFormat : m_yFormat))
        return QString();
    if (ElementCodec::runFits(m_firmwareBytes.size(), address, xAxis ? m_columns : m_rows,
                              MapValues::elementWidth(organisation)))
        return QString();
    return QStringLiteral("Con l'organizzazione dati \"%1\" l'asse %2 all'indirizzo 0x%3 non rientra nel firmware: "
                          "andrebbe oltre la fine dell'immagine.")
        .arg(MapValues::organisationName(organisation), xAxis ? QStringLiteral("X") : QStringLiteral("Y"),
             OffsetText::hex8(address));
}

bool MapWindow::previewValueFormat(int organisation, QString* refusal)
{
    // A refused organisation leaves m_zReadFormat and the table unchanged, while an accepted one
    // rereads the values at once as a preview.
    const QString problem = valuesPlacementProblem(organisation);
    if (!problem.isEmpty()) {
        if (refusal)
            *refusal = problem;
        return false;
    }
    m_zReadFormat = organisation;
    reloadValues();
    return true;
}

bool MapWindow::previewAxisFormat(bool xAxis, int organisation, QString* refusal)
{
    const QString problem = axisPlacementProblem(xAxis, xAxis ? m_xSource : m_ySource,
                                                 xAxis ? m_xAxisAddress : m_yAxisAddress, organisation);
    if (!problem.isEmpty()) {
        if (refusal)
            *refusal = problem;
        return false;
    }
    (xAxis ? m_xReadFormat : m_yReadFormat) = organisation;
    updateAxisLabels(xAxis);
    return true;
}

void MapWindow::revertFormatPreview()
{
    // Resetting the read formats and rereading undoes any preview; reloadValues also rereads the
    // originals when they were read in another organisation.
    m_zReadFormat = m_zFormat;
    m_xReadFormat = m_xFormat;
    m_yReadFormat = m_yFormat;
    reloadValues();
    updateXAxisLabels();
    updateYAxisLabels();
}

void MapWindow::setAxisSource(bool xAxis, int source)
{
    // Any nonzero source is stored as 1, so only 0 and 1 are ever kept.
    const int code = source == 0 ? 0 : 1;
    (xAxis ? m_xSource : m_ySource) = code;
    // Numbered 1, 2, 3 ..., or read from the image where it fits there.
    updateAxisLabels(xAxis);
    // Without a definition, only the window's own state changes and no signal is sent.
    if (!m_hasDefinition)
        return;
    (xAxis ? m_definition.xAxisSource : m_definition.yAxisSource) = code;
    (xAxis ? m_definition.xAxis : m_definition.yAxis) = xAxis ? m_xAxisValues : m_yAxisValues;
    // The definition carries the axis values just read or numbered by updateAxisLabels.
    emit mapDefinitionChanged(m_definition);
}

// setAxisAddress writes a new address into the field held here, through data().
void MapWindow::setAxisAddressField(bool xAxis, QLineEdit* field)
{
    (xAxis ? m_xAddressEdit : m_yAddressEdit) = field;
}

bool MapWindow::applyProperties(const Properties& p, QString* refusal)
{
    // Nothing changes when the chosen organisations or axis addresses would
    // put the map past the end of the image.
    const auto typedAddress = [](const AxisProperties& axis, int current) {
        // A typed address counts only for an axis read from the image and only when it is not
        // negative, so a numbered axis keeps its current address whatever was typed.
        return axis.source == 1 && axis.address >= 0 ? axis.address : current;
    };
    // All three placements are checked against the read formats the preview left, before anything
    // is assigned, so a refusal leaves the window exactly as it was.
    QString problem = valuesPlacementProblem(m_zReadFormat);
    if (problem.isEmpty())
        problem = axisPlacementProblem(true, p.x.source, typedAddress(p.x, m_xAxisAddress), m_xReadFormat);
    if (problem.isEmpty())
        problem = axisPlacementProblem(false, p.y.source, typedAddress(p.y, m_yAxisAddress), m_yReadFormat);
    if (!problem.isEmpty()) {
        if (refusal)
            *refusal = problem;
        return false;
    }

    // A name box left as shown (the name trimmed, or the title of a map
    // without one) renames nothing: the map keeps its own name as it is, and
    // only a map without one takes the title. An emptied box keeps both.
    QString name = m_hasDefinition ? m_definition.name : QString();
    if (!p.title.isEmpty() && p.title != m_title) {
        m_title = p.title;
        setWindowTitle(p.title);
        name = p.title;
    } else if (name.trimmed().isEmpty()) {
        name = m_title;
    }
    // mapNameChanged is emitted whenever the box is not empty, even when the name did not change.
    if (!p.title.isEmpty())
        emit mapNameChanged(m_mapOffset, name);

    // The organisation the list showed, left so, stays the map's own: an
    // imported word keeps its data type whatever its byte order, and
    // elements of other sizes (a double) keep theirs.
    const bool organisationChosen = m_zReadFormat != m_zFormat;
    // The previewed read formats become the applied ones, so a later revertFormatPreview keeps
    // them.
    m_zFormat = m_zReadFormat;
    m_xFormat = m_xReadFormat;
    m_yFormat = m_yReadFormat;
    m_xSource = p.x.source;
    m_ySource = p.y.source;
    m_factor = p.factor;
    m_offset = p.offset;
    m_reciprocal = p.reciprocal;
    m_decimals = p.decimals;
    m_xFactor = p.x.factor;
    m_xOffset = p.x.offset;
    m_xDecimals = p.x.decimals;
    m_yFactor = p.y.factor;
    m_yOffset = p.y.offset;
    m_yDecimals = p.y.decimals;

    // The addresses are set before the label updates, so the axes are reread at their new places.
    m_xAxisAddress = typedAddress(p.x, m_xAxisAddress);
    m_yAxisAddress = typedAddress(p.y, m_yAxisAddress);
    // Read from the image at the address, or numbered.
    updateXAxisLabels();
    updateYAxisLabels();

    if (m_hasDefinition) {
        MapDefinition& d = m_definition;
        // Only an organisation changed in the dialog rewrites the data type and element size; the
        // byte order changes only for a 2-byte result and is left alone for Bits8 and Bits32.
        if (organisationChosen) {
            d.dataType = m_zFormat;
            if (m_zFormat >= MapValues::Bits8 && m_zFormat <= MapValues::Bits32) {
                d.zElementSize = MapValues::elementWidth(m_zFormat);
                if (d.zElementSize == 2)
                    d.littleEndian = m_zFormat != MapValues::Bits16HiLo;
            }
        }
        d.factor = m_factor;
        d.offset = m_offset;
        d.decimals = m_decimals;
        // An axis as the window now holds it, with the name and unit typed.
        const auto storeAxis = [](MapDefinition::AxisMembers axis, const AxisProperties& typed, int source,
                                  int address, const QList<quint16>& values) {
            axis.name = typed.name;
            axis.unit = typed.unit;
            axis.decimals = typed.decimals;
            axis.factor = typed.factor;
            axis.offsetFactor = typed.offset;
            axis.offset = address;
            axis.source = source;
            axis.values = values;
        };
        storeAxis(d.xAxisMembers(), p.x, m_xSource, m_xAxisAddress, m_xAxisValues);
        storeAxis(d.yAxisMembers(), p.y, m_ySource, m_yAxisAddress, m_yAxisValues);
        d.name = name;
        d.description = p.description;
        d.unit = p.unit;
        emit mapDefinitionChanged(d);
    }

    // The plain values under the new scaling; percentages and originals show
    // again at the next refresh.
    showPlainValues();
    return true;
}

QString MapWindow::untitledName(int columns, int rows)
{
    // Columns come first: 16 columns and 8 rows give "Mappa 16 x 8".
    return QStringLiteral("Mappa %1 x %2").arg(columns).arg(rows);
}

void MapWindow::setXAxisAddress(int address)
{
    setAxisAddress(true, address);
}

void MapWindow::setYAxisAddress(int address)
{
    setAxisAddress(false, address);
}

void MapWindow::setAxisAddress(bool xAxis, int address)
{
    // A negative address is ignored, leaving the source, the field and the labels as they were.
    if (address < 0)
        return;
    (xAxis ? m_xAxisAddress : m_yAxisAddress) = address;
    // When a field is held, it shows the new address in hex.
    if (QLineEdit* edit = xAxis ? m_xAddressEdit.data() : m_yAddressEdit.data())
        edit->setText(OffsetText::hex8(address));
    // The axis is taken from the image now.
    (xAxis ? m_xSource : m_ySource) = 1;
    updateAxisLabels(xAxis);
    if (!m_hasDefinition)
        return;
    MapDefinition::AxisMembers axis = xAxis ? m_definition.xAxisMembers() : m_definition.yAxisMembers();
    axis.source = 1;
    axis.offset = address;
    axis.values = xAxis ? m_xAxisValues : m_yAxisValues;
    emit mapDefinitionChanged(m_definition);
}

void MapWindow::setShowOriginal(bool on)
{
    // Each display toggle returns early when the state is unchanged, so repeated calls do not
    // refresh the table.
    if (m_showOriginalValues == on)
        return;
    m_showOriginalValues = on;
    refreshTable();
}

void MapWindow::setPercentMode(bool on)
{
    if (m_percentDisplay == on)
        return;
    m_percentDisplay = on;
    refreshTable();
}

void MapWindow::setColorMode(bool on)
{
    if (m_colorDisplay == on)
        return;
    m_colorDisplay = on;
    refreshTable();
}
