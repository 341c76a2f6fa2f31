/*
 * Builds the firmware hex viewer from a QTableView over a HexModel. It lays out the address, value
 * and text columns, and keeps the model's byte selection, the table's current cell and the cursor
 * offset in step. It reports the visible byte range and user requests through signals. Viewport
 * mouse presses and drags, Ctrl+arrow, K and Return on the table, and the painting of the vertical
 * scroll bar all pass through eventFilter. Format changes go through changeFormat, which keeps the
 * top row's byte in place. Range reports driven by scrolling are held back while a QuietScrolling
 * guard lives. Value commands decode the selection with ElementCodec, change each value and write
 * it back through the model.
 */
#include "hextable/HexViewer.h"

#include "firmware/ElementCodec.h"
#include "firmware/HexModel.h"
#include "firmware/OffsetText.h"
#include "hextable/HexDelegate.h"
#include "prompts/PercentPrompt.h"
#include "prompts/Prompts.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Address cells are sized to eight hex digits in the table's font, plus padding.
const QString AddressSample = QStringLiteral("00000000");
constexpr int DefaultValueWidth = 50;
constexpr int TextColumnWidth = 138;

// Keeps the viewer's scrolling from reporting visible ranges while it lasts.
class QuietScrolling
{
public:
    // A counter rather than a flag, so guards can nest: reports resume only when the outermost
    // guard ends.
    explicit QuietScrolling(int& counter)
        : m_counter(counter)
    {
        ++m_counter;
    }
    ~QuietScrolling() { --m_counter; }
    QuietScrolling(const QuietScrolling&) = delete;
    QuietScrolling& operator=(const QuietScrolling&) = delete;

private:
    int& m_counter;
};

} // namespace

HexViewer::HexViewer(QWidget* parent)
    : QWidget(parent)
{
    m_table = new QTableView(this);
    m_model = new HexModel(this);
    m_model->setBigEndian(false);
    m_table->setModel(m_model);

    connect(m_model, &HexModel::selectionChanged, this, [this] { m_table->viewport()->update(); });
    // Another number of values per row or another row origin lays the table
    // out again: the current cell stays the one that holds the same byte.
    connect(m_model, &HexModel::modelAboutToBeReset, this, [this] {
        const QModelIndex current = m_table->currentIndex();
        // The offset is clamped to 0, so a cell the model maps below the image restores to the
        // first byte; -1 records that no cell was current. Whether the cell was selected in the
        // table is kept too, for restoreCurrentCell.
        m_currentBeforeReset = current.isValid() ? std::max(m_model->offsetForIndex(current), 0) : -1;
        m_currentSelectedBeforeReset = m_table->selectionModel()->isSelected(current);
    });
    connect(m_model, &HexModel::modelReset, this, &HexViewer::restoreCurrentCell);
    // A typed edit reports only its own cell; the row's text column and the
    // scroll bar's strip show the same bytes.
    connect(m_model, &HexModel::dataModified, this, [this] {
        m_table->viewport()->update();
        m_table->verticalScrollBar()->update();
    });
    // Every scroll reports the new visible range unless a QuietScrolling guard is alive.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_quietScrolling == 0)
            onVisibleRangeChanged();
    });

    m_table->setItemDelegate(new HexDelegate(this));

    connect(m_table, &QTableView::clicked, this, &HexViewer::onCellClicked);
    connect(m_table, &QTableView::doubleClicked, this, &HexViewer::onCellDoubleClicked);

    m_table->verticalHeader()->setDefaultSectionSize(20);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(false);
    const QFontMetrics metrics(m_table->font());
    // The widths follow the table's font; updateColumnWidths then sizes the value columns for the
    // current format.
    header->resizeSection(0, metrics.horizontalAdvance(AddressSample) + 22);
    header->resizeSection(header->count() - 1, TextColumnWidth);
    updateColumnWidths();

    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);

    // Clicks go to both slots: onCellClicked ignores column 0 and onAddressClicked handles only
    // column 0, so each click acts once.
    connect(m_table, &QTableView::clicked, this, &HexViewer::onAddressClicked);

    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setAlternatingRowColors(false);

    // eventFilter tells these three sources apart by the watched object. Mouse tracking on the
    // scroll bar delivers moves with no button held, for the handle's hover colour.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
    m_table->verticalScrollBar()->installEventFilter(this);
    m_table->verticalScrollBar()->setMouseTracking(true);

    m_table->setFocusPolicy(Qt::StrongFocus);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QTableView::customContextMenuRequested, this, &HexViewer::showContextMenu);

    // Return is also handled in handleTableKey, which decides between inline editing and the fill
    // prompt.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
}

HexViewer::~HexViewer() = default;

void HexViewer::loadData(const QByteArray& bytes)
{
    m_model->loadData(bytes);
}

void HexViewer::setDarkColorMode(bool on)
{
    // HexDelegate reads this property at paint time, so the repaint below is enough to apply it.
    if (QAbstractItemDelegate* delegate = m_table->itemDelegate())
        delegate->setProperty("darkColorMode", on);
    m_table->viewport()->update();
}

// ---------------------------------------------------------------------------
// Visible range and positions

void HexViewer::emitViewRange()
{
    onVisibleRangeChanged();
}

void HexViewer::onVisibleRangeChanged()
{
    if (m_model->rowCount() == 0)
        return;
    // The probe points sit at the left edge of the viewport's top and bottom pixel rows.
    QModelIndex top = m_table->indexAt(QPoint(0, 0));
    QModelIndex bottom = m_table->indexAt(QPoint(0, m_table->viewport()->height() - 1));
    if (!top.isValid())
        return;
    // Column 0 holds no byte, so an address cell is swapped for its row's first value cell.
    if (top.column() == 0)
        top = m_model->index(top.row(), 1);
    if (bottom.isValid() && bottom.column() == 0)
        bottom = m_model->index(bottom.row(), 1);
    const int start = m_model->offsetForIndex(top);
    // When the bottom probe falls below the last row, the end is estimated as 16 bytes past the
    // start. Otherwise it is one value past the bottom row's first value, capped at the data size.
    // For example, top row 0x100 and bottom row 0x3F0 with 2-byte values give the range
    // 0x100..0x3F2.
    const qint64 last = bottom.isValid() ? m_model->offsetForIndex(bottom) : qint64(start) + 16;
    const int end = int(std::min<qint64>(m_model->currentData().size(), last + m_model->bytesPerValue()));
    emit viewOffsetChanged(start);
    emit viewRangeChanged(start, end);
}

int HexViewer::currentOffset() const
{
    const QModelIndex current = m_table->currentIndex();
    // Returns -1 when no cell is current.
    return current.isValid() ? m_model->offsetForIndex(current) : -1;
}

int HexViewer::topVisibleOffset() const
{
    if (m_model->rowCount() == 0)
        return 0;
    const QModelIndex top = m_table->indexAt(QPoint(0, 0));
    if (!top.isValid())
        return 0;
    // Returns the offset of the top row's first value cell, or 0 when the table is empty or
    // nothing is under the probe.
    return m_model->offsetForIndex(m_model->index(top.row(), 1));
}

void HexViewer::setCurrentCell(const QModelIndex& index)
{
    // ClearAndSelect leaves the table's own selection on this one cell only.
    m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void HexViewer::goToOffset(int offset)
{
    const QModelIndex index = m_model->indexForOffset(offset);
    if (!index.isValid())
        return;
    // The one cell that holds the byte: an offset between two cells (the
    // centre of the 2D page, a typed address) selects the value shown there.
    m_model->setSelection(offset, offset);
    setCurrentCell(index);
    m_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
    m_table->viewport()->update();
    // Focus goes to whichever stacked page is shown, so a jump made from another page keeps that
    // page usable.
    focusShownPage();
    emit viewOffsetChanged(offset);
}

void HexViewer::restoreCurrentCell()
{
    // The saved offset is consumed here, so a reset with no saved offset restores nothing. An
    // offset past the new data is clamped to the last byte.
    const int offset = std::exchange(m_currentBeforeReset, -1);
    const qsizetype size = m_model->currentData().size();
    if (offset < 0 || size == 0)
        return;
    const QModelIndex index = m_model->indexForOffset(int(std::min<qsizetype>(offset, size - 1)));
    if (!index.isValid())
        return;
    // The cell stays where the table shows it: no scrolling to it, and
    // selected in the table only when it was.
    const bool autoScroll = m_table->hasAutoScroll();
    m_table->setAutoScroll(false);
    m_table->selectionModel()->setCurrentIndex(
        index, m_currentSelectedBeforeReset ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
    m_table->setAutoScroll(autoScroll);
}

void HexViewer::setActiveSavedMap(int mapOffset)
{
    // A negative offset is passed to the model but scrolls nothing.
    m_model->setActiveMapOffset(mapOffset);
    if (mapOffset >= 0) {
        const QModelIndex index = m_model->indexForOffset(mapOffset);
        if (index.isValid()) {
            // Centring on the map is not reported as a range change.
            const QuietScrolling quiet(m_quietScrolling);
            m_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
        }
    }
    m_table->viewport()->update();
}

void HexViewer::setSelectionRange(int start, int end)
{
    // Negative or reversed ranges are refused. An unchanged range returns at once, with no cursor
    // move or repaint.
    if (start < 0 || start > end)
        return;
    if (start == m_model->selectionStart() && end == m_model->selectionEnd())
        return;
    const QModelIndex index = m_model->indexForOffset(start);
    if (!index.isValid())
        return;
    // The cursor moves to the start of the new range, which also sets where writeBytesAtCursor
    // writes.
    m_cursorOffset = start;
    m_model->setSelection(start, end);
    if (m_table->currentIndex() != index) {
        // Making the cell current must not scroll the table.
        const bool autoScroll = m_table->hasAutoScroll();
        m_table->setAutoScroll(false);
        setCurrentCell(index);
        m_table->setAutoScroll(autoScroll);
    }
    m_table->viewport()->update();
}

void HexViewer::centerOnSelection()
{
    const int start = m_model->selectionStart();
    const int end = m_model->selectionEnd();
    if (start < 0 || start > end)
        return;
    // Centres on the middle byte: the selection 100..140 centres on 120.
    const QModelIndex index = m_model->indexForOffset(start + (end - start) / 2);
    if (index.isValid())
        m_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
    m_table->viewport()->update();
}

void HexViewer::focusTable()
{
    m_table->setFocus(Qt::OtherFocusReason);
}

void HexViewer::focusShownPage()
{
    // Inside a QStackedWidget that shows another page, that page takes focus; in any other case
    // the table does.
    const auto* stack = qobject_cast<const QStackedWidget*>(parentWidget());
    QWidget* shown = stack ? stack->currentWidget() : nullptr;
    if (shown && shown != this)
        shown->setFocus(Qt::OtherFocusReason);
    else
        focusTable();
}

QByteArray HexViewer::selectedBytes() const
{
    const int start = m_model->selectionStart();
    const int end = m_model->selectionEnd();
    if (start < 0 || end < 0)
        return QByteArray();
    return m_model->bytesBetween(start, end);
}

int HexViewer::cursorOffset() const
{
    // Snaps the cursor to the start of the value cell that holds it. A negative answer from the
    // model leaves the raw cursor offset.
    const qint64 cell = m_model->cellStartOf(m_cursorOffset);
    return cell >= 0 ? int(cell) : m_cursorOffset;
}

bool HexViewer::writeBytesAtCursor(const QByteArray& bytes)
{
    if (!m_model->showsWrittenValues())
        return false;
    // Writes only when the model shows written values; otherwise returns false with nothing
    // changed.
    return m_model->applyEdit(cursorOffset(), bytes);
}

// ---------------------------------------------------------------------------
// Columns and formats

void HexViewer::setColumnsPerRow(int n, int keepOffset)
{
    // The count is clamped to at least 1, and an unchanged count returns without touching the
    // layout.
    n = std::max(n, 1);
    if (n == m_model->columnsPerRow())
        return;
    QHeaderView* header = m_table->horizontalHeader();
    const int oldCount = m_model->columnCount();
    const QFontMetrics metrics(m_table->font());
    // Current section widths are read back so user-resized widths carry over; zero widths fall
    // back to the defaults. oldCount > 2 means at least one value column existed to measure.
    int addressWidth = header->sectionSize(0);
    if (addressWidth <= 0)
        addressWidth = metrics.horizontalAdvance(AddressSample) + 22;
    int valueWidth = oldCount > 2 ? header->sectionSize(1) : DefaultValueWidth;
    if (valueWidth <= 0)
        valueWidth = DefaultValueWidth;
    int textWidth = header->sectionSize(oldCount - 1);
    if (textWidth <= 0)
        textWidth = TextColumnWidth;

    // Range reports and painting are held back across the model change, so the in-between layout
    // is neither shown nor reported. The row holding keepOffset is then scrolled to the top.
    const QuietScrolling quiet(m_quietScrolling);
    m_table->setUpdatesEnabled(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    m_model->setColumnsPerRow(n);
    const int count = m_model->columnCount();
    header->resizeSection(0, addressWidth);
    for (int c = 1; c <= count - 2; ++c)
        header->resizeSection(c, valueWidth);
    header->resizeSection(count - 1, textWidth);
    const QModelIndex keep = m_model->indexForOffset(keepOffset);
    if (keep.isValid())
        m_table->scrollTo(keep, QAbstractItemView::PositionAtTop);
    m_table->setUpdatesEnabled(true);
    m_table->viewport()->update();
}

void HexViewer::updateColumnWidths()
{
    // The widest text a value can show sets the value column width. Codes 0, 1 and 2 sample 1-, 2-
    // and 4-byte values. An unknown code leaves the sample empty, so the width falls back to 46.
    QString sample;
    const bool decimal = m_model->isDecimalMode();
    switch (m_model->dataWidth()) {
    case 0: sample = decimal ? QStringLiteral("255") : QStringLiteral("FF"); break;
    case 1: sample = decimal ? QStringLiteral("65535") : QStringLiteral("FFFF"); break;
    case 2:
        if (m_model->isFloat32())
            sample = QStringLiteral("-123456.78");
        else
            sample = decimal ? QStringLiteral("4294967295") : QStringLiteral("FFFFFFFF");
        break;
    default: break;
    }
    if (m_model->isPercentMode()) {
        // The widest change a value can show: from 1 to the largest value of its width.
        sample = QString::number((double(maximumValue()) - 1.0) * 100.0, 'f', 1) + QLatin1Char('%');
    }
    const QFontMetrics metrics(m_table->font());
    // Example: "FFFF" in hex gets its text width plus 18 pixels, never less than 46.
    const int valueWidth = std::max(metrics.horizontalAdvance(sample) + 18, 46);
    const int addressWidth = metrics.horizontalAdvance(AddressSample) + 22;
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    const int count = m_model->columnCount();
    header->resizeSection(0, addressWidth);
    for (int c = 1; c <= count - 2; ++c)
        header->resizeSection(c, valueWidth);
    header->resizeSection(count - 1, TextColumnWidth);
}

void HexViewer::changeFormat(const std::function<void()>& change)
{
    // The top visible byte is remembered before the change and scrolled back to the top after,
    // since a format change can change how many bytes a row holds and how wide the columns are.
    const int top = topVisibleOffset();
    const QuietScrolling quiet(m_quietScrolling);
    m_table->setUpdatesEnabled(false);
    change();
    updateColumnWidths();
    if (top >= 0) {
        const QModelIndex index = m_model->indexForOffset(top);
        if (index.isValid())
            m_table->scrollTo(index, QAbstractItemView::PositionAtTop);
    }
    m_table->setUpdatesEnabled(true);
    m_table->viewport()->update();
}

void HexViewer::setDecimalMode(bool on)
{
    changeFormat([this, on] { m_model->setDecimalMode(on); });
}

void HexViewer::setDataWidth(int code)
{
    changeFormat([this, code] { m_model->setDataWidth(code); });
}

void HexViewer::setFloatMode(bool on)
{
    changeFormat([this, on] {
        // Turning float mode on forces 4-byte values first; turning it off leaves the width as it
        // is.
        if (on)
            m_model->setDataWidth(2);
        m_model->setFloat32(on);
    });
}

void HexViewer::setPercentMode(bool on)
{
    // An unchanged mode returns without a relayout.
    if (m_model->isPercentMode() == on)
        return;
    changeFormat([this, on] { m_model->setPercentMode(on); });
}

// ---------------------------------------------------------------------------
// Mouse and keys

void HexViewer::onCellClicked(const QModelIndex& index)
{
    if (!index.isValid() || index.column() <= 0)
        return;
    const int size = m_model->bytesPerValue();
    const int offset = m_model->offsetForIndex(index);
    // Clicking a value cell makes the saved map under it active, or -1 when there is none, and
    // tells listeners.
    const int map = m_model->savedMapAt(offset, size);
    m_model->setActiveMapOffset(map);
    emit activeSavedMapChanged(map);
    m_table->viewport()->update();
    // The selection is inclusive and covers exactly that value's bytes: a 2-byte value at 0x40
    // selects 0x40..0x41.
    m_model->setSelection(offset, offset + size - 1);
    m_cursorOffset = offset;
    m_table->setCurrentIndex(index);
    emit viewOffsetChanged(offset);
}

void HexViewer::onAddressClicked(const QModelIndex& index)
{
    if (!index.isValid() || index.column() != 0)
        return;
    const int count = m_model->columnCount();
    // With no value columns there is nothing to select.
    if (count - 2 <= 0)
        return;
    const QModelIndex first = m_model->index(index.row(), 1);
    const QModelIndex last = m_model->index(index.row(), count - 2);
    const int s = m_model->offsetForIndex(first);
    const int e = m_model->offsetForIndex(last);
    if (s < 0 || s > e)
        return;
    // The row selection ends at the last byte of the row's last value, clamped to the last byte of
    // the data. For example, 16 two-byte values from 0x100 give 0x100..0x11F.
    const qint64 end = std::min<qint64>(m_model->currentData().size() - 1, qint64(e) + m_model->bytesPerValue() - 1);
    m_model->setSelection(s, int(end));
    QItemSelectionModel* selection = m_table->selectionModel();
    selection->select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
    // The table shows the whole row as selected while the current cell moves to its first value
    // without changing that selection.
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    m_table->viewport()->update();
}

void HexViewer::onCellDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const int count = m_model->columnCount();
    // A double click on an address prompts for a jump; on a value cell inside a saved map it asks
    // for that map to be opened.
    if (index.column() == 0) {
        promptForAddress(index);
        return;
    }
    if (index.column() >= 1 && index.column() <= count - 2) {
        const int map = m_model->savedMapAt(m_model->offsetForIndex(index), m_model->bytesPerValue());
        if (map >= 0)
            emit openSavedMapRequested(map);
    }
}

void HexViewer::promptForAddress(const QModelIndex& index)
{
    const QString title = QStringLiteral("Vai all'indirizzo");
    bool ok = false;
    // The prompt starts with the clicked address cell's text.
    const QString text = Prompts::getText(this, title, QStringLiteral("Indirizzo:"), index.data().toString(), &ok);
    if (!ok || text.trimmed().isEmpty())
        return;
    // Read as an int: a number past the int range is no address at all, one
    // within it (a negative one too) may lie outside the image.
    int offset = 0;
    if (!OffsetText::parseHex(text, &offset)) {
        Prompts::warning(this, title, QStringLiteral("Indirizzo non valido."));
        return;
    }
    if (!m_model->indexForOffset(offset).isValid()) {
        Prompts::warning(this, title, QStringLiteral("L'indirizzo è fuori dal firmware."));
        return;
    }
    goToOffset(offset);
}

bool HexViewer::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll bar's painting is replaced entirely (the event is consumed). Moves, entering and
    // leaving only track hover for the handle's colour and still pass on, so scrolling works as
    // usual.
    if (watched == m_table->verticalScrollBar()) {
        auto* bar = m_table->verticalScrollBar();
        switch (event->type()) {
        case QEvent::Paint:
            paintScrollBar(bar);
            return true;
        case QEvent::MouseMove:
            m_scrollBarPointer = static_cast<QMouseEvent*>(event)->position().toPoint();
            m_scrollBarHovered = true;
            bar->update();
            break;
        case QEvent::Enter:
            m_scrollBarHovered = true;
            bar->update();
            break;
        case QEvent::Leave:
            m_scrollBarHovered = false;
            bar->update();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_table->viewport())
        return handleViewportMouse(event) || QWidget::eventFilter(watched, event);
    if (watched == m_table && event->type() == QEvent::KeyPress)
        return handleTableKey(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

bool HexViewer::handleViewportMouse(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Only the left button starts a drag. A press on the address column sets no anchor, so the
        // drag that follows selects nothing.
        m_dragging = true;
        const QModelIndex index = m_table->indexAt(mouse->position().toPoint());
        if (index.isValid() && index.column() > 0) {
            const int offset = m_model->offsetForIndex(index);
            m_cursorOffset = offset;
            m_dragAnchor = offset;
            // A press selects one whole value, and the anchor is kept for a block selection while
            // the pointer moves.
            m_model->setSelection(offset, offset + m_model->bytesPerValue() - 1);
            emit viewOffsetChanged(offset);
        }
        return false;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_table->indexAt(mouse->position().toPoint());
        if (index.isValid() && index.column() > 0 && m_dragAnchor >= 0)
            m_model->setBlockSelection(m_dragAnchor, m_model->offsetForIndex(index));
        return false;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        // Releasing ends the drag and drops the anchor, so later moves select nothing.
        m_dragAnchor = -1;
        return false;
    default:
        return false;
    }
}

bool HexViewer::handleTableKey(QKeyEvent* event)
{
    const int key = event->key();
    if (event->modifiers() & Qt::ControlModifier) {
        // The model rounds the row origin down to whole values: a step of one
        // value (at least two bytes) always moves the rows.
        const int step = std::max(2, m_model->bytesPerValue());
        if (key == Qt::Key_Left) {
            emit rowOriginChangeRequested(-step);
            return true;
        }
        if (key == Qt::Key_Right) {
            emit rowOriginChangeRequested(step);
            return true;
        }
    }
    const int start = m_model->selectionStart();
    const int end = m_model->selectionEnd();
    if (key == Qt::Key_K) {
        // K asks for a map only when the selection spans more than one byte; the key is consumed
        // either way.
        if (start >= 0 && start < end)
            emit createMapRequested(start, end);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The inline editor's own Return comes up to the table: it only closes the editor.
        const auto editors = m_table->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (const QWidget* editor : editors) {
            if (editor->isVisible())
                return false;
        }
        const QModelIndex current = m_table->currentIndex();
        if (!current.isValid())
            return true;
        // A selection no longer than one value edits the current cell inline; a larger one prompts
        // for a value that fills it. For example, with 2-byte values the selection 0x40..0x41
        // gives 1 < 2, an inline edit.
        if (qint64(end) - start < m_model->bytesPerValue()) {
            // Cells that cannot be edited (address, text, original or percent
            // display) open nothing.
            if (m_model->flags(current) & Qt::ItemIsEditable)
                m_table->edit(current);
        } else
            editSelectionValue();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Scroll bar

void HexViewer::paintScrollBar(QScrollBar* bar)
{
    // The slider option is built from the bar's own state, so the style returns the same
    // sub-control rectangles the bar uses.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    option.state &= ~QStyle::State_Horizontal;

    QPainter painter(bar);
    painter.fillRect(bar->rect(), Qt::white);
    QStyle* style = bar->style();

    const QRect up = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar);
    const QRect down = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
    QStyleOption arrow;
    arrow.initFrom(bar);
    painter.fillRect(up, Qt::white);
    arrow.rect = up;
    style->drawPrimitive(QStyle::PE_IndicatorArrowUp, &arrow, &painter, bar);
    painter.fillRect(down, Qt::white);
    arrow.rect = down;
    style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, bar);

    const QRect groove = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
    // The byte strip is inset 2 pixels from each side of the groove and is drawn only when there
    // is data.
    const QRect track = groove.adjusted(2, 0, -2, 0);
    if (!track.isEmpty() && !m_model->currentData().isEmpty())
        paintByteStrip(painter, track);

    const QRect slider = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    const int mid = (slider.top() + slider.bottom()) / 2;
    // The handle is an 8-pixel-tall rounded bar at the middle of the slider rectangle, not the
    // full slider.
    const QRect handle(QPoint(slider.left() + 2, mid - 4), QPoint(slider.right() - 2, mid + 3));
    // The handle is highlighted only while the pointer is over it.
    const bool hot = m_scrollBarHovered && handle.contains(m_scrollBarPointer);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hot ? QColor(0xDC, 0x2D, 0x2D) : QColor(0x91, 0x91, 0x91));
    painter.drawRoundedRect(handle, 2, 2, Qt::AbsoluteSize);
}

// One colour per pixel row of the track: how varied the bytes it stands for
// are. Long stretches are sampled (16 to 24 bytes a row), so multi-megabyte
// images paint as fast as small ones.
void HexViewer::paintByteStrip(QPainter& painter, const QRect& track) const
{
    painter.fillRect(track, QColor(0xF0, 0xF0, 0xF0));
    const QByteArray& bytes = m_model->currentData();
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qint64 n = bytes.size();
    const int h = std::max(track.height(), 1);
    for (int y = 0; y < h; ++y) {
        // Pixel row y stands for bytes [n·y/h, n·(y+1)/h), with at least one byte. For example, n
        // = 65536 and h = 512 give 128 bytes, sampled every 8th, so 16 samples.
        const qint64 first = std::clamp<qint64>(qint64(double(y) / h * double(n)), 0, n - 1);
        qint64 end = qint64(double(y + 1) / h * double(n));
        end = std::min(std::max(end, first + 1), n);
        const qint64 count = end - first;
        const qint64 step = count > 31 ? count / 16 : 1;
        int minimum = 255;
        int maximum = 0;
        qint64 sum = 0;
        qint64 samples = 0;
        for (qint64 i = first; i < end; i += step) {
            const int b = data[i];
            minimum = std::min(minimum, b);
            maximum = std::max(maximum, b);
            sum += b;
            ++samples;
        }
        // Rows whose samples are all 0x00 or all 0xFF keep the background fill.
        if (samples == 0 || maximum == 0 || minimum == 255)
            continue;
        const double a = (double(sum) / double(samples)) / 255.0;
        const double r = (maximum - minimum) / 255.0;
        // v mixes the mean (35%) with the spread (65%). Raising it to the power 0.72 lifts low
        // values, and hue runs from 0.72 at v = 0 down to 0 at v = 1. For example, mean 128 and
        // spread 255 give v ≈ 0.826, t ≈ 0.871 and hue ≈ 0.093.
        const double v = std::clamp(0.35 * a + 0.65 * r, 0.0, 1.0);
        const double t = std::pow(v, 0.72);
        const double hue = 0.72 * (1.0 - t);
        // Saturation and brightness grow with the spread, staying within [0.82, 1] and [0.88, 1].
        const double saturation = std::clamp(0.82 + 0.18 * r, 0.82, 1.0);
        const double value = std::clamp(0.88 + 0.12 * r, 0.88, 1.0);
        painter.fillRect(QRect(track.left(), track.top() + y, track.width(), 1),
                         QColor::fromHsvF(float(hue), float(saturation), float(value), 1.0f));
    }
}

// ---------------------------------------------------------------------------
// Value commands

quint32 HexViewer::maximumValue() const
{
    // The largest value the current byte count can hold, as ElementCodec gives it; it bounds
    // increments, percent changes and typed fills.
    return ElementCodec::maximum(m_model->bytesPerValue());
}

void HexViewer::walkSelection(const std::function<quint32(quint32)>& change)
{
    const int start = m_model->selectionStart();
    const int end = m_model->selectionEnd();
    if (start < 0 || start > end || !m_model->showsWrittenValues())
        return;
    // Nothing changes unless the selection is valid and the model shows written values.
    QByteArray buffer = m_model->bytesBetween(start, end);
    if (buffer.isEmpty())
        return;
    const int size = m_model->bytesPerValue();
    const bool bigEndian = m_model->effectiveBigEndian();
    // The values that lie wholly in the image; a last value that lacks bytes
    // stays as it is.
    const qint64 inImage = buffer.size();
    buffer.resize(qint64(end) - start + 1, '\0');
    auto* p = reinterpret_cast<uchar*>(buffer.data());
    // Each whole value is decoded in the model's byte order, changed and re-encoded in place. For
    // example, 5 selected bytes of 2-byte values change two values and leave the fifth byte as it
    // was.
    for (qint64 i = 0; i + size <= inImage; i += size)
        ElementCodec::encode(p + i, change(ElementCodec::decode(p + i, size, !bigEndian)), size, !bigEndian);
    m_model->writeSelection(buffer);
}

void HexViewer::restoreOriginalValues()
{
    QByteArray original = m_model->originalSelectionBytes();
    if (original.isEmpty())
        return;
    // The selection's length whole: past the original bytes the current ones
    // stay, and the part past the image (a last value that lacks bytes) is
    // left alone by the write.
    const int start = m_model->selectionStart();
    const int end = m_model->selectionEnd();
    // For example, a 10-byte selection with 8 original bytes takes the current bytes for the last
    // 2, then zero-pads anything still short.
    if (original.size() < qint64(end) - start + 1) {
        original += m_model->bytesBetween(int(start + original.size()), end);
        original.resize(qint64(end) - start + 1, '\0');
    }
    m_model->writeSelection(original);
}

void HexViewer::incrementSelection()
{
    const quint32 maximum = maximumValue();
    // Increments stop at the maximum and decrements stop at 0, so values never wrap.
    walkSelection([maximum](quint32 v) { return v < maximum ? v + 1 : v; });
}

void HexViewer::decrementSelection()
{
    walkSelection([](quint32 v) { return v > 0 ? v - 1 : v; });
}

void HexViewer::modifyAbsolute()
{
    if (!m_model->showsWrittenValues())
        return;
    // The limit follows the data width code: 65535 for code 1, the int maximum for code 2 (the
    // prompt takes an int), and 255 otherwise.
    const int maximum = m_model->dataWidth() == 1 ? 65535 : m_model->dataWidth() == 2 ? 2147483647 : 255;
    bool ok = false;
    const int value = Prompts::getInt(this, QStringLiteral("Modifica assoluta"), QStringLiteral("Nuovo valore:"), 0, 0,
                                      maximum, 1, &ok);
    if (ok)
        m_model->fillSelection(uint(value));
}

void HexViewer::modifyPercent()
{
    if (!m_model->showsWrittenValues())
        return;
    double percent = 0.0;
    if (!PercentPrompt::ask(this, &percent))
        return;
    // For example, +10% gives the factor 1.1: 200 becomes 220, and a 1-byte 250 becomes 275, held
    // at 255.
    const double factor = 1.0 + percent / 100.0;
    const double maximum = maximumValue();
    walkSelection([factor, maximum](quint32 v) {
        // Rounded half away from zero, then held within the value's range
        // before it is turned back into an integer (no wrap at the top).
        const double scaled = std::round(double(v) * factor);
        if (!(scaled > 0.0))
            return quint32(0);
        if (scaled >= maximum)
            return quint32(maximum);
        return quint32(scaled);
    });
}

void HexViewer::editSelectionValue()
{
    if (!m_model->showsWrittenValues())
        return;
    bool ok = false;
    const QString text = Prompts::getText(this, QStringLiteral("Modifica selezione"), QStringLiteral("Nuovo valore:"),
                                          QString(), &ok, QLineEdit::Normal);
    if (!ok || text.isEmpty())
        return;
    bool parsed = false;
    // The text is read in the table's base, hex unless decimal mode is on. Text that does not
    // parse changes nothing, and a value above the maximum is held at it: "FFFFF" with 2-byte
    // values fills 65535.
    quint32 value = text.toUInt(&parsed, m_model->isDecimalMode() ? 10 : 16);
    if (!parsed)
        return;
    value = std::min(value, maximumValue());
    m_model->fillSelection(value);
}

void HexViewer::showContextMenu(const QPoint& pos)
{
    if (!m_model)
        return;
    const QModelIndex index = m_table->indexAt(pos);
    int map = -1;
    // Only value cells can name a saved map for deletion.
    if (index.isValid() && index.column() >= 1 && index.column() <= m_model->columnCount() - 2)
        map = m_model->savedMapAt(m_model->offsetForIndex(index), m_model->bytesPerValue());
    const int start = m_model->selectionStart();
    const int end = m_model->selectionEnd();
    // The menu opens when there is a valid selection or the pointer is over a saved map.
    if (!(start >= 0 && start <= end) && map < 0)
        return;

    QMenu menu(this);
    QAction* absolute = menu.addAction(QStringLiteral("Modifica assoluta..."));
    QAction* percent = menu.addAction(QStringLiteral("Modifica in percentuale..."));
    menu.addSeparator();
    QAction* plusOne = menu.addAction(QStringLiteral("+1"));
    QAction* minusOne = menu.addAction(QStringLiteral("-1"));
    menu.addSeparator();
    QAction* original = menu.addAction(QStringLiteral("Valore originale"));
    menu.addSeparator();
    QAction* deleteMap = menu.addAction(QStringLiteral("Elimina mappa"));
    deleteMap->setEnabled(map >= 0);
    // The four value edits are enabled only while the model shows written values; restoring
    // originals stays enabled.
    for (QAction* edit : {absolute, percent, plusOne, minusOne})
        edit->setEnabled(m_model->showsWrittenValues());

    QAction* chosen = Prompts::execMenu(&menu, m_table->viewport()->mapToGlobal(pos));
    // A disabled entry that comes back as the chosen one does nothing.
    if (!chosen || !chosen->isEnabled())
        return;
    if (chosen == absolute)
        modifyAbsolute();
    else if (chosen == percent)
        modifyPercent();
    else if (chosen == plusOne)
        incrementSelection();
    else if (chosen == minusOne)
        decrementSelection();
    else if (chosen == original)
        restoreOriginalValues();
    else if (chosen == deleteMap)
        emit deleteMapRequested(map);
}
