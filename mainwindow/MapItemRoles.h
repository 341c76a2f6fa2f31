#pragma once

#include <Qt>

// Data roles of the map items in the main window's maps tree (column 0). Items
// without MapOffsetRole and MapIndexRole (a document's top item, "Mappe",
// group items) are never taken for maps.
enum MapItemRole {
    // The map's Z address, its `mapOffset`.
    MapOffsetRole = Qt::UserRole,
    // Rows, columns and axis addresses: set on the maps made with "Crea mappa".
    MapRowsRole = Qt::UserRole + 1,
    MapColumnsRole = Qt::UserRole + 2,
    MapXAxisAddressRole = Qt::UserRole + 3,
    MapYAxisAddressRole = Qt::UserRole + 4,
    // Index of the map in its document's `DocumentState::maps`.
    MapIndexRole = Qt::UserRole + 10,
    // Set only on the maps the driver scan lists under "Driver Maps": the
    // source tag DriverMaps::SourceTag, the entry's raw category number and
    // the recognition confidence (double, 0..100).
    DriverMapSourceRole = Qt::UserRole + 20,
    DriverMapCategoryRole = Qt::UserRole + 21,
    DriverMapConfidenceRole = Qt::UserRole + 22,
};
