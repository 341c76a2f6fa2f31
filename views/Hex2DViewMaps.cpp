#include "views/Hex2DView.h"

#include "firmware/ElementCodec.h"
#include "firmware/OffsetText.h"
#include "prompts/Prompts.h"
#include "views/AxisDetection.h"
#include "views/MapValues.h"
#include "views/MapWindow.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <algorithm>

namespace {

// Rows and columns a map window accepts (the properties dialog's own limit).
constexpr int MaxMapDimension = 1024;

} // namespace

void Hex2DView::createMapFromSelection()
{
    const qint64 n = m_currentBytes.size();
    if (m_selectionStart < 0 || m_selectionEnd <= m_selectionStart || n == 0) {
        Prompts::information(this, QStringLiteral("Crea mappa"), QStringLiteral("Prima seleziona una zona valida nel 2D."));
        return;
    }
    const qint64 start = std::min<qint64>(m_selectionStart, n - 1);
    const qint64 end = std::min<qint64>(std::max<qint64>(m_selectionEnd, start), n - 1);
    const qint64 byteCount = end - start + 1;
    if (byteCount % 2 != 0) {
        Prompts::information(this, QStringLiteral("Crea mappa"),
                             QStringLiteral("La selezione non contiene un numero intero di WORD 16-bit."));
        return;
    }
    const qint64 words = byteCount / 2;
    int rows = 1;
    int columns = 1;
    if (words > 1) {
        if (m_rowWidth < 1 || words % m_rowWidth != 0) {
            Prompts::information(this, QStringLiteral("Crea mappa"),
                                 QStringLiteral("La selezione non contiene un numero intero di righe."));
            return;
        }
        columns = m_rowWidth;
        rows = int(words / m_rowWidth);
    }
    // A map window holds at most MaxMapDimension rows and columns, and a saved
    // map beyond that is never opened again: a larger selection (a whole image
    // selected, then K) would only build a table of millions of cells.
    if (rows > MaxMapDimension || columns > MaxMapDimension) {
        Prompts::information(this, QStringLiteral("Crea mappa"),
                             QStringLiteral("La selezione darebbe una mappa di %1 righe e %2 colonne: il massimo è "
                                            "%3 per lato.")
                                 .arg(rows)
                                 .arg(columns)
                                 .arg(MaxMapDimension));
        return;
    }
    // One map at one start: a map listed there already stays as it is, in
    // every view and in the document, and this one is not made. A band alone
    // (an import keeps those of the maps it replaced) is no listed map.
    if (m_listsMapAt && m_listsMapAt(int(start))) {
        Prompts::information(this, QStringLiteral("Crea mappa"),
                             QStringLiteral("All'indirizzo 0x%1 c'è già una mappa.\n\n"
                                            "Per crearne un'altra in quel punto elimina prima quella esistente.")
                                 .arg(OffsetText::hex8(start)));
        return;
    }

    const bool le = m_littleEndian;
    const qint64 count = qint64(rows) * columns;
    const QList<quint16> current = AxisDetection::readWords(m_currentBytes, start, count, le);
    const QList<quint16> original = AxisDetection::readWords(m_originalBytes, start, count, le);

    QList<quint16> xAxis;
    for (int c = 0; c < columns; ++c)
        xAxis.append(quint16(c));
    QList<quint16> yAxis;
    for (int r = 0; r < rows; ++r)
        yAxis.append(quint16(r));
    int xOffset = -1;
    int yOffset = -1;
    int headerOffset = -1;
    const AxisDetection::Result axes = AxisDetection::detect(m_currentBytes, start, rows, columns, le);
    if (axes.found) {
        headerOffset = int(axes.headerOffset);
        xOffset = int(axes.xOffset);
        yOffset = int(axes.yOffset);
        xAxis = AxisDetection::readWords(m_currentBytes, axes.xOffset, columns, le);
        yAxis = axes.yOffset >= 0 ? AxisDetection::readWords(m_currentBytes, axes.yOffset, rows, le)
                                  : QList<quint16>{0};
    }

    MapDefinition definition;
    definition.name = MapWindow::untitledName(columns, rows);
    definition.rows = rows;
    definition.columns = columns;
    definition.mapOffset = int(start);
    definition.xAxisOffset = xOffset;
    definition.yAxisOffset = yOffset;
    definition.headerOffset = headerOffset;
    definition.xAxis = xAxis;
    definition.yAxis = yAxis;
    definition.littleEndian = le;
    definition.xLittleEndian = le;
    definition.yLittleEndian = le;
    definition.dataType = le ? 1 : 2;
    definition.xDataType = definition.dataType;
    definition.yDataType = definition.dataType;

    // The new map's highlight (element size 2, axes in the image).
    addOrReplaceSavedMap(definition);
    emit mapDefinitionCreated(definition);

    auto* window = new MapWindow(rows, columns, xAxis, yAxis, current, original, m_currentBytes, int(start), xOffset,
                                 yOffset, headerOffset, nullptr, definition.name, &definition);
    placeMapWindow(window);
}

void Hex2DView::setMapList(std::function<bool(int mapOffset)> listsMapAt)
{
    m_listsMapAt = std::move(listsMapAt);
}

MapWindow* Hex2DView::openMapWindow(const MapDefinition& definition)
{
    if (definition.mapOffset < 0 || definition.rows < 1 || definition.columns < 1)
        return nullptr;
    const QString name = definition.name.trimmed().isEmpty()
                             ? MapWindow::untitledName(definition.columns, definition.rows)
                             : definition.name.trimmed();
    if (definition.rows > MaxMapDimension || definition.columns > MaxMapDimension) {
        Prompts::warning(this, QStringLiteral("Apri mappa"),
                         QStringLiteral("La mappa \"%1\" ha %2 righe e %3 colonne: il massimo è %4 per lato.")
                             .arg(name)
                             .arg(definition.rows)
                             .arg(definition.columns)
                             .arg(MaxMapDimension));
        return nullptr;
    }
    const int elementSize = std::max(definition.zElementSize, 1);
    const qint64 count = qint64(definition.rows) * definition.columns;
    if (!ElementCodec::runFits(m_currentBytes.size(), definition.mapOffset, count, elementSize)) {
        Prompts::warning(this, QStringLiteral("Apri mappa"),
                         QStringLiteral("La mappa \"%1\" non rientra nel firmware: i suoi valori vanno oltre la fine "
                                        "dell'immagine.")
                             .arg(name));
        return nullptr;
    }

    // The originals in the same organisation as the values, which the window
    // reads by the map's element size and byte order: compared and written
    // back as values, originals read otherwise would corrupt the image.
    const int organisation = MapValues::valueOrganisation(definition.zElementSize, definition.littleEndian);
    const int width = MapValues::elementWidth(organisation);
    QList<quint16> current;
    QList<quint16> original;
    current.reserve(count);
    original.reserve(count);
    for (qint64 k = 0; k < count; ++k) {
        const qint64 position = definition.mapOffset + k * width;
        current.append(MapValues::readElement(m_currentBytes, position, organisation));
        original.append(MapValues::readElement(m_originalBytes, position, organisation));
    }

    auto* window = new MapWindow(definition.rows, definition.columns, definition.xAxis, definition.yAxis, current,
                                 original, m_currentBytes, definition.mapOffset, definition.xAxisOffset,
                                 definition.yAxisOffset, definition.headerOffset, nullptr, definition.name,
                                 &definition);
    placeMapWindow(window);
    return window;
}

void Hex2DView::connectMapWindow(MapWindow* window)
{
    // Block edits compose the cells between the edited ones from the
    // document's bytes as they are now; a window that outlives its view falls
    // back to its own snapshot.
    QPointer<Hex2DView> view(this);
    window->setCurrentBytesProvider([view]() -> QByteArray { return view ? view->currentBytes() : QByteArray(); });
    window->setOriginalBytes(m_originalBytes);
    m_mapWindows.append(window);

    // Single values are encoded the way the window reads and writes its
    // elements now: its current definition (organisation, element size,
    // byte order), so a change made in its properties dialog holds at once.
    connect(window, &MapWindow::mapValueChanged, this, [this, window](int offset, ushort raw) {
        if (offset < 0)
            return;
        const QByteArray bytes = window->encodeElement(raw);
        if (!bytes.isEmpty())
            emit dataEditRequested(offset, bytes);
    });
    connect(window, &MapWindow::mapBlockChanged, this, [this](int start, const QByteArray& bytes) {
        if (start >= 0 && !bytes.isEmpty())
            emit dataEditRequested(start, bytes);
    });
    connect(window, &MapWindow::mapNameChanged, this,
            [this, window](int mapOffset, const QString& name) { emit mapNameChanged(mapOffset, name, window); });
    connect(window, &MapWindow::mapDefinitionChanged, this, [this, window](const MapDefinition& definition) {
        emit mapDefinitionChanged(definition, window);
    });
    connect(window, &MapWindow::xAxisCursorRequested, this, [this, window] { emit xAxisHexCursorRequested(window); });
    connect(window, &MapWindow::yAxisCursorRequested, this, [this, window] { emit yAxisHexCursorRequested(window); });
}

void Hex2DView::placeMapWindow(MapWindow* window)
{
    window->setColorMode(qApp->property("ecuColorMode").toBool());
    window->setPercentMode(qApp->property("ecuPercentMode").toBool());
    connectMapWindow(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    emit mapWindowOpened(window);

    QMdiArea* area = nullptr;
    for (QWidget* w = this; w && !area; w = w->parentWidget())
        area = qobject_cast<QMdiArea*>(w);
    if (!area) {
        window->show();
        return;
    }
    const bool maximised = area->activeSubWindow() && area->activeSubWindow()->isMaximized();
    window->setProperty("sourceHex2DViewPtr", qulonglong(quintptr(this)));
    QMdiSubWindow* sub = area->addSubWindow(window);
    sub->setWindowTitle(window->windowTitle());
    sub->setAttribute(Qt::WA_DeleteOnClose);
    if (maximised)
        sub->showMaximized();
    else
        sub->show();
    area->setActiveSubWindow(sub);
    sub->raise();
    window->setFocus();
}
