// The saved maps of each document: the map list, the maps tree and the
// highlights of both views kept in step when a map is added, opened, renamed,
// changed or removed; the tree's hover information, the maps filter and the
// characteristics sheet.
//
// Map items are the items below a document's "Mappe" that carry a valid
// MapIndexRole: the direct children, and the maps that the driver scan lists
// under its group and category items. Items without that role (the top item,
// "Mappe", group and category items) are never taken for maps.
#include "mainwindow/MainWindow.h"

#include "firmware/HexModel.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MapCharacteristicsDialog.h"
#include "mainwindow/MapFilter.h"
#include "mainwindow/MapFilterDialog.h"
#include "mainwindow/MapItemRoles.h"
#include "mainwindow/MapsJoin.h"
#include "network/ServiceText.h"
#include "prompts/Prompts.h"
#include "views/Hex2DView.h"
#include "views/MapWindow.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

// Index of the first map in list order with that Z address, -1 when none.
qsizetype firstMapAt(const DocumentState* record, int mapOffset)
{
    const auto& maps = record->maps;
    for (qsizetype i = 0; i < maps.size(); ++i) {
        if (maps.at(i).mapOffset == mapOffset)
            return i;
    }
    return -1;
}

// The map index an item carries, -1 when it carries none that is valid.
int validMapIndex(const QTreeWidgetItem* item, const DocumentState* record)
{
    const QVariant value = item->data(0, MapIndexRole);
    if (!value.isValid())
        return -1;
    bool ok = false;
    const int index = value.toInt(&ok);
    if (!ok || index < 0 || index >= record->maps.size())
        return -1;
    return index;
}

bool isBelow(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor)
{
    for (const QTreeWidgetItem* parent = item ? item->parent() : nullptr; parent; parent = parent->parent()) {
        if (parent == ancestor)
            return true;
    }
    return false;
}

// Every item below `root` (not `root` itself), parents before their children,
// in tree order. `visit` may change an item's data but not the tree's shape.
void forEachBelow(QTreeWidgetItem* root, const std::function<void(QTreeWidgetItem*)>& visit)
{
    if (!root)
        return;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* child = root->child(i);
        visit(child);
        if (child->childCount() > 0)
            forEachBelow(child, visit);
    }
}

// The item of the map at `index` of the list, wherever it is listed (a
// driver map sits below its group); null when none carries it.
QTreeWidgetItem* itemOfMap(const DocumentState* record, qsizetype index)
{
    QTreeWidgetItem* found = nullptr;
    if (index >= 0 && record->mapsItem) {
        forEachBelow(record->mapsItem, [&](QTreeWidgetItem* item) {
            if (!found && validMapIndex(item, record) == index)
                found = item;
        });
    }
    return found;
}

// The tree's model index of an item, column 0.
QModelIndex indexOfItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    QTreeWidgetItem* parent = item->parent();
    if (!parent)
        return tree->model()->index(tree->indexOfTopLevelItem(item), 0);
    return tree->model()->index(parent->indexOfChild(item), 0, indexOfItem(tree, parent));
}

// The item a model index of the tree names; null for an invalid index.
QTreeWidgetItem* itemOfIndex(QTreeWidget* tree, const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    const QModelIndex parent = index.parent();
    if (!parent.isValid())
        return tree->topLevelItem(index.row());
    QTreeWidgetItem* parentItem = itemOfIndex(tree, parent);
    return parentItem ? parentItem->child(index.row()) : nullptr;
}

} // namespace

bool MainWindow::listsMapAt(const DocumentState* record, int mapOffset)
{
    return firstMapAt(record, mapOffset) >= 0;
}

qsizetype MainWindow::changedMapIndex(const DocumentState* record, int mapOffset, const MapWindow* mapWindow) const
{
    if (!mapWindow)
        return firstMapAt(record, mapOffset);
    // The map the window is bound to, while it is listed; a window bound to
    // none (its map was not listed when it opened) changes nothing.
    const auto bound = boundMapWindows.constFind(mapWindow);
    if (bound == boundMapWindows.constEnd())
        return -1;
    const QTreeWidgetItem* item = itemOfIndex(mapsTree, bound->item);
    if (!item || !record->mapsItem || !isBelow(item, record->mapsItem))
        return -1;
    const int index = validMapIndex(item, record);
    return index >= 0 && record->maps.at(index).mapOffset == mapOffset ? index : -1;
}

void MainWindow::bindMapWindow(const MapWindow* mapWindow, const QPersistentModelIndex& item)
{
    if (!mapWindow)
        return;
    const auto bound = boundMapWindows.find(mapWindow);
    if (bound != boundMapWindows.end()) {
        bound->item = item;
        return;
    }
    connect(mapWindow, &QObject::destroyed, this, [this, mapWindow] { boundMapWindows.remove(mapWindow); });
    // Its definition as it opens, with the axes' values it shows (read from
    // the image, or numbered): what its changes carry.
    MapDefinition opened = mapWindow->definition();
    opened.xAxis = mapWindow->xAxisValues();
    opened.yAxis = mapWindow->yAxisValues();
    boundMapWindows.insert(mapWindow, {item, opened});
}

void MainWindow::bindMapWindowAtItsAddress(const DocumentState* record, const MapWindow* mapWindow)
{
    if (mapWindow)
        bindMapWindow(mapWindow, listedMapItem(record, firstMapAt(record, mapWindow->mapOffset())));
}

QPersistentModelIndex MainWindow::listedMapItem(const DocumentState* record, qsizetype index) const
{
    QTreeWidgetItem* item = itemOfMap(record, index);
    return item ? QPersistentModelIndex(indexOfItem(mapsTree, item)) : QPersistentModelIndex();
}

void MainWindow::addSavedMap(DocumentState* record, const MapDefinition& definition)
{
    if (!record || !record->mapsItem)
        return;
    QTreeWidgetItem* mapsItem = record->mapsItem;
    for (int i = 0; i < mapsItem->childCount(); ++i) {
        const QVariant offset = mapsItem->child(i)->data(0, MapOffsetRole);
        if (offset.isValid() && offset.toInt() == definition.mapOffset)
            return; // already listed
    }

    // Its item also keeps the geometry it was made with.
    MapsJoin made;
    made.items.append({nullptr,
                       QString(),
                       {{MapRowsRole, definition.rows},
                        {MapColumnsRole, definition.columns},
                        {MapXAxisAddressRole, definition.xAxisOffset},
                        {MapYAxisAddressRole, definition.yAxisOffset}}});
    joinMaps(record, {definition}, made);
}

void MainWindow::openSavedMapAtOnce(DocumentState* record, Hex2DView* view, int mapOffset)
{
    const qsizetype index = firstMapAt(record, mapOffset);
    if (index < 0 || !view)
        return;
    view->openMapWindow(record->maps.at(index));
}

void MainWindow::openSavedMap(DocumentState* record, Hex2DView* view, int mapOffset)
{
    const qsizetype index = firstMapAt(record, mapOffset);
    if (index < 0 || !view)
        return;
    // On the next turn of the event loop, bound to the 2D view: a document
    // released meanwhile opens nothing. The window shows the map as it is
    // now, and is bound to it (to nothing when it has gone meanwhile).
    const MapDefinition copy = record->maps.at(index);
    const QPersistentModelIndex item = listedMapItem(record, index);
    QTimer::singleShot(0, view, [this, view, copy, item] { bindMapWindow(view->openMapWindow(copy), item); });
}

void MainWindow::takeTableByteOrder(const HexViewer* viewer, Hex2DView* view)
{
    if (viewer && viewer->model() && view)
        view->setLittleEndian(!viewer->model()->effectiveBigEndian());
}

void MainWindow::createMapFromTableSelection(const HexViewer* viewer, Hex2DView* view, int start, int end)
{
    if (!view)
        return;
    // Whatever order the 2D page was left in ("Auto" leaves it as it was), the
    // map holds the words the user selected as the table showed them.
    takeTableByteOrder(viewer, view);
    view->setSelection(start, end);
    view->createMapFromSelection();
}

void MainWindow::openMapFromTree(DocumentState* record, Hex2DView* view, QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    // Every document is connected to the one tree: only the owner answers.
    if (!item || !record->mapsItem || !isBelow(item, record->mapsItem))
        return;
    const int index = validMapIndex(item, record);
    if (index < 0 || !view)
        return;
    const MapDefinition map = record->maps.at(index);
    view->centerOnOffset(map.mapOffset);
    takeTableByteOrder(record->hexViewer, view);
    // The window shows this item's map, whichever other maps share its address.
    bindMapWindow(view->openMapWindow(map), QPersistentModelIndex(indexOfItem(mapsTree, item)));
    // Imported dimensions may be anything: the length is taken only as far as
    // it can matter (the view clips the selection to the image anyway).
    const qint64 cells = qint64(std::max(map.rows, 0)) * std::max(map.columns, 0);
    const qint64 elementSize = std::max(map.zElementSize, 1);
    const qint64 room = qint64(INT_MAX) - map.mapOffset;
    const qint64 last = cells > room / elementSize ? qint64(INT_MAX)
                                                   : std::max<qint64>(qint64(map.mapOffset) + cells * elementSize - 1,
                                                                      INT_MIN);
    view->setSelection(map.mapOffset, int(last));
}

void MainWindow::renameSavedMap(DocumentState* record, int mapOffset, const QString& name,
                                const MapWindow* mapWindow)
{
    const qsizetype index =
        applyMapChange(record, mapOffset, mapWindow, [&name](MapDefinition& definition) { definition.name = name; });
    // A list entry without an item leaves the document unchanged.
    if (index >= 0 && itemOfMap(record, index))
        record->modified = true;
}

void MainWindow::updateSavedMap(DocumentState* record, const MapDefinition& definition,
                                const MapWindow* mapWindow)
{
    const qsizetype index = applyMapChange(record, definition.mapOffset, mapWindow,
                                           [&definition](MapDefinition& changed) { changed = definition; });
    if (index < 0)
        return;
    // Both pages highlight the map as it now is; a change that reached no
    // listed map leaves them as they are.
    const MapDefinition& stored = record->maps.at(index);
    if (record->hex2DView)
        record->hex2DView->addOrReplaceSavedMap(stored);
    if (record->hexViewer && record->hexViewer->model()) {
        HexModel* model = record->hexViewer->model();
        model->addSavedMap(HexModel::regionForMap(stored, model->currentData().size()));
    }
    record->modified = true;
}

qsizetype MainWindow::applyMapChange(DocumentState* record, int mapOffset, const MapWindow* mapWindow,
                                     const std::function<void(MapDefinition&)>& change)
{
    const qsizetype index = changedMapIndex(record, mapOffset, mapWindow);
    // A window's change is told from its definition as it last announced it,
    // which becomes the one it announces now, whether or not its map is still
    // listed; a change that names no window, from the map itself.
    const auto bound = mapWindow ? boundMapWindows.find(mapWindow) : boundMapWindows.end();
    const bool fromWindow = bound != boundMapWindows.end();
    if (!fromWindow && index < 0)
        return -1;
    const MapDefinition before = fromWindow ? bound->announced : record->maps.at(index);
    MapDefinition after = before;
    change(after);
    if (fromWindow)
        bound->announced = after;
    if (index < 0)
        return -1;
    // A window names a map that had no name with its title when its name box
    // is left as shown: only while the map still has none, never over a name
    // given meanwhile in another window.
    MapDefinition taken = after;
    if (fromWindow && before.name.trimmed().isEmpty()
        && after.name == MapWindow::untitledName(mapWindow->columns(), mapWindow->rows())
        && !record->maps.at(index).name.trimmed().isEmpty())
        taken.name = before.name;
    record->maps[index].takeEdits(before, taken);
    // A rename shows in the tree; any other change keeps the label the map
    // was listed with (a driver map without a name: its description or its
    // address).
    if (taken.name != before.name) {
        const QString& name = record->maps.at(index).name;
        if (QTreeWidgetItem* item = itemOfMap(record, index); item && item->text(0) != name)
            item->setText(0, name);
    }
    return index;
}

void MainWindow::removeSavedMap(DocumentState* record, Hex2DView* view, HexViewer* viewer, int mapOffset)
{
    const qsizetype removed = firstMapAt(record, mapOffset);
    if (removed >= 0)
        removeListedMap(record, view, viewer, removed, nullptr);
}

void MainWindow::removeListedMap(DocumentState* record, Hex2DView* view, HexViewer* viewer, qsizetype removed,
                                 QTreeWidgetItem* item)
{
    if (removed < 0 || removed >= record->maps.size())
        return;
    const int mapOffset = record->maps.at(removed).mapOffset;
    if (QTreeWidgetItem* mapsItem = record->mapsItem) {
        // The item chosen or else the item of the removed entry itself,
        // wherever it is listed (a driver map sits below its group); without
        // one, the last direct child with the address.
        QTreeWidgetItem* victim = item && isBelow(item, mapsItem) ? item : nullptr;
        if (!victim) {
            QTreeWidgetItem* own = itemOfMap(record, removed);
            const QVariant offset = own ? own->data(0, MapOffsetRole) : QVariant();
            if (offset.isValid() && offset.toInt() == mapOffset)
                victim = own;
        }
        for (int i = mapsItem->childCount() - 1; !victim && i >= 0; --i) {
            const QVariant offset = mapsItem->child(i)->data(0, MapOffsetRole);
            if (offset.isValid() && offset.toInt() == mapOffset)
                victim = mapsItem->child(i);
        }
        if (victim)
            delete victim->parent()->takeChild(victim->parent()->indexOfChild(victim));
    }
    record->maps.removeAt(removed);
    // Every map item listed after the removed entry moves one place up.
    forEachBelow(record->mapsItem, [removed](QTreeWidgetItem* item) {
        const QVariant value = item->data(0, MapIndexRole);
        if (value.isValid() && value.toInt() > removed)
            item->setData(0, MapIndexRole, value.toInt() - 1);
    });
    // The highlight at the address goes with the last map that starts there.
    if (firstMapAt(record, mapOffset) < 0) {
        if (view)
            view->removeSavedMap(mapOffset);
        if (viewer && viewer->model())
            viewer->model()->removeSavedMap(mapOffset);
    }
    // Removing a map is a change to keep, like adding one.
    record->modified = true;
}

void MainWindow::showMapsTreeContextMenu(DocumentState* record, Hex2DView* view, HexViewer* viewer,
                                         const QPoint& pos)
{
    QTreeWidgetItem* item = mapsTree->itemAt(pos);
    if (!item || !record->mapsItem)
        return;
    // The items listed directly under "Mappe", and the maps deeper down.
    const bool mapItem = isBelow(item, record->mapsItem) && validMapIndex(item, record) >= 0;
    if (item->parent() != record->mapsItem && !mapItem)
        return;
    QMenu menu(mapsTree);
    QAction* removeAction = menu.addAction(QStringLiteral("Elimina mappa"));
    // The document may be closed while the menu is open: its views tell; the
    // item may go meanwhile (an import, another menu): it is looked up again.
    const QPersistentModelIndex clicked(indexOfItem(mapsTree, item));
    const QPointer<Hex2DView> viewAlive(view);
    const QPointer<HexViewer> viewerAlive(viewer);
    QAction* chosen = Prompts::execMenu(&menu, mapsTree->viewport()->mapToGlobal(pos));
    QTreeWidgetItem* still = itemOfIndex(mapsTree, clicked);
    if (chosen != removeAction || !still || !viewAlive || !viewerAlive || !record->mapsItem
        || !isBelow(still, record->mapsItem))
        return;
    // The map of the item chosen, whichever other maps share its address; an
    // item under "Mappe" without a listed map names only an address.
    const int index = validMapIndex(still, record);
    if (index >= 0) {
        removeListedMap(record, view, viewer, index, still);
        return;
    }
    const QVariant offset = still->data(0, MapOffsetRole);
    if (offset.isValid())
        removeSavedMap(record, view, viewer, offset.toInt());
}

void MainWindow::showMapCharacteristics(DocumentState* record, int mapOffset)
{
    const qsizetype index = firstMapAt(record, mapOffset);
    if (index < 0) {
        Prompts::warning(this, QStringLiteral("Caratteristiche"), QStringLiteral("Definizione mappa non trovata."));
        return;
    }
    MapCharacteristicsDialog dialog(record->maps.at(index), this);
    Prompts::execDialog(&dialog);
}

void MainWindow::showMapFilterDialog()
{
    DocumentState* record = activeDocument();
    if (!record || !record->mapsItem) {
        Prompts::information(this, QStringLiteral("Filtro mappe"),
                             QStringLiteral("Apri prima un firmware con mappe A2L / DAMOS."));
        return;
    }
    if (record->maps.isEmpty()) {
        Prompts::information(this, QStringLiteral("Filtro mappe"),
                             QStringLiteral("Non sono presenti mappe da filtrare."));
        return;
    }

    auto* dialog = new MapFilterDialog(this);
    // The handlers reach the record: the document's release ends them, and
    // the dialog goes with the document's views.
    QList<QMetaObject::Connection>& connections = documentLinks[record].connections;
    const auto apply = [this, record, dialog] { applyMapFilter(record, dialog->filter()); };
    for (QLineEdit* field :
         {dialog->nameField(), dialog->descriptionField(), dialog->unitField(), dialog->compuMethodField()})
        connections << connect(field, &QLineEdit::textChanged, dialog, apply);
    connections << connect(dialog, &QDialog::finished, this, [this, record] { applyMapFilter(record, MapFilter()); });
    if (record->hex2DView)
        connect(record->hex2DView, &QObject::destroyed, dialog, &QObject::deleteLater);

    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MainWindow::applyMapFilter(DocumentState* record, const MapFilter& filter)
{
    if (!record || !record->mapsItem)
        return;
    const bool showAll = filter.isEmpty();
    forEachBelow(record->mapsItem, [&](QTreeWidgetItem* item) {
        const int index = validMapIndex(item, record);
        const bool hide = !showAll && index >= 0 && !filter.matches(record->maps.at(index));
        // Only real changes reach the tree: thousands of maps stay quick.
        if (item->isHidden() != hide)
            item->setHidden(hide);
    });
}

void MainWindow::showMapHoverInfo(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    DocumentState* record = activeDocument();
    if (!item || !record || !record->mapsItem || !isBelow(item, record->mapsItem))
        return;
    const int index = validMapIndex(item, record);
    if (index < 0)
        return;
    const MapDefinition& map = record->maps.at(index);
    // The texts come from the files the maps were read from (a description,
    // a driver, a map pack): each is shown on one line of at most a third of
    // the screen's width, so that the window lays out at once and shows them
    // whole on any screen.
    const QScreen* screen = hoverLabel->screen();
    const int widest = (screen ? screen->availableGeometry().width() : 1024) / 3;
    const QFontMetrics metrics(hoverLabel->font());
    const auto shown = [&metrics, widest](const QString& text) {
        return metrics.elidedText(ServiceText::entry(text), Qt::ElideRight, widest).toHtmlEscaped();
    };
    hoverLabel->setText(
        QStringLiteral("<b>Indirizzo Z:</b> 0x%1<br><b>Nome:</b> %2<br><b>Descrizione:</b> %3<br><b>Unità:</b> "
                       "%4<br><b>COMPU_METHOD:</b> %5")
            .arg(QString::number(uint(map.mapOffset), 16).rightJustified(8, QLatin1Char('0')),
                 shown(map.name), shown(map.description), shown(map.unit), shown(map.compuMethod)));
    hoverLabel->adjustSize();
    hoverLabel->move(QCursor::pos() + QPoint(15, 15));
    hoverLabel->show();
    hoverLabel->raise();
    hoveredMapItem = indexOfItem(mapsTree, item);
}

void MainWindow::hideHoverOfUnlistedMap()
{
    if (hoverLabel && !hoveredMapItem.isValid())
        hoverLabel->hide();
}
