#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QTreeWidgetItem;
struct DocumentState;
struct MapDefinition;

// How maps join a document. Every road that gives a document maps (the A2L
// and map-pack imports, a new document, "Crea mappa", the driver scan) hands
// them to joinMaps with what sets it apart from the others; joinMaps appends
// them to the document's map list, gives each an item in the maps tree and
// highlights it in the hex table and the 2D page.
struct MapsJoin
{
    // How the hex table measures the highlighted ranges of the maps.
    enum class RegionRule {
        // Element sizes below 1 count as 1; the header range is included.
        Description,
        // Element sizes below 1 count as 2 (axes: as the values); no header range.
        MapPack,
    };

    // How one map's tree item differs from the plain one: the map's name,
    // directly under the document's "Mappe" item, carrying the map's offset
    // (MapOffsetRole) and its index in the document's list (MapIndexRole).
    struct Item
    {
        // The item it is listed under; "Mappe" when null.
        QTreeWidgetItem* parent = nullptr;
        // The text it shows; the map's name when empty.
        QString text;
        // Further data; a role given here takes the place of the plain one
        // (the driver scan keeps its 64-bit address as the offset).
        QList<QPair<int, QVariant>> roles;
    };

    RegionRule regions = RegionRule::Description;
    // The maps take the place of the document's maps: the list and every item
    // under "Mappe" are made anew. The ranges both views held for earlier
    // maps stay highlighted unless a new map starts at the same offset.
    bool replace = false;
    // New maps are work to keep: the document becomes modified and asks
    // before it is closed.
    bool modifies = true;
    // One per map, in the maps' order; empty when every item is plain.
    QList<Item> items;
};

// Adds `maps` to `record` in their order as `how` says, then expands the
// document's "Mappe" item. The plain items are made first and added in one
// batch, so thousands of maps cost one update of the tree; without a "Mappe"
// item the plain items are left out. A map's ranges are clipped to the image.
void joinMaps(DocumentState* record, const QList<MapDefinition>& maps, const MapsJoin& how = MapsJoin());
