#include "mainwindow/MapsJoin.h"

#include "firmware/Firmware.h"
#include "firmware/HexModel.h"
#include "firmware/MapDefinition.h"
#include "hextable/HexViewer.h"
#include "mainwindow/DocumentState.h"
#include "mainwindow/MapItemRoles.h"
#include "views/Hex2DView.h"

#include <QTreeWidgetItem>

void joinMaps(DocumentState* record, const QList<MapDefinition>& maps, const MapsJoin& how)
{
    if (!record)
        return;
    QTreeWidgetItem* mapsItem = record->mapsItem;
    if (how.replace) {
        record->maps.clear();
        if (mapsItem)
            qDeleteAll(mapsItem->takeChildren());
    }

    HexModel* model = record->hexViewer ? record->hexViewer->model() : nullptr;
    // The image's own size: a new document's maps join before its hex table
    // holds the bytes (so that no view redraws per map), and edits never
    // change the size.
    const qint64 imageSize = record->firmware ? qint64(record->firmware->size())
                                              : (model ? qint64(model->currentData().size()) : 0);
    // A document without maps shares the caller's list.
    const qsizetype first = record->maps.size();
    if (first == 0)
        record->maps = maps;
    else
        record->maps.append(maps);

    static const MapsJoin::Item plain;
    QList<QTreeWidgetItem*> plainItems;
    for (qsizetype i = 0; i < maps.size(); ++i) {
        const MapDefinition& map = maps.at(i);
        if (model) {
            model->addSavedMap(how.regions == MapsJoin::RegionRule::MapPack
                                   ? HexModel::regionForMapPack(map, imageSize)
                                   : HexModel::regionForMap(map, imageSize));
        }
        if (record->hex2DView)
            record->hex2DView->addOrReplaceSavedMap(map);

        const MapsJoin::Item& look = i < how.items.size() ? how.items.at(i) : plain;
        if (!look.parent && !mapsItem)
            continue;
        auto* item = new QTreeWidgetItem(QStringList{look.text.isEmpty() ? map.name : look.text});
        for (const auto& [role, value] : look.roles)
            item->setData(0, role, value);
        // The look's roles first: setData keeps a value held that compares
        // equal, whatever its type, so the plain offset and index go only
        // where the look gave none.
        if (!item->data(0, MapOffsetRole).isValid())
            item->setData(0, MapOffsetRole, map.mapOffset);
        if (!item->data(0, MapIndexRole).isValid())
            item->setData(0, MapIndexRole, int(first + i));
        if (look.parent)
            look.parent->addChild(item);
        else
            plainItems.append(item);
    }
    if (mapsItem) {
        mapsItem->addChildren(plainItems);
        mapsItem->setExpanded(true);
    }
    if (how.modifies)
        record->modified = true;
}
