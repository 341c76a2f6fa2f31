/*
 * Builds the scan item for one driver entry before recognition. It copies the entry's texts,
 * flags, reference addresses and geometry, and leaves found addresses at -1, confidence at 0 and
 * recognised false until the scan accepts a candidate.
 */
#include "drivers/DriverScanItem.h"

#include "drivers/DriverEntry.h"

DriverScanItem DriverScanItem::forEntry(const DriverEntry& entry)
{
    DriverScanItem item;
    item.identifier = entry.identifier;
    item.description = entry.description;
    item.unit = entry.unit;
    item.compuMethod = entry.compuMethod;
    item.displayName = entry.displayName;
    item.category = entry.category;
    item.autoLoad = entry.autoLoad;
    item.excluded = entry.excluded;
    item.referenceZ = entry.referenceZ;
    item.referenceX = entry.referenceX;
    item.referenceY = entry.referenceY;
    item.rows = entry.rows;
    item.columns = entry.columns;
    item.zElementSize = entry.zElementSize;
    item.xElementSize = entry.xElementSize;
    item.yElementSize = entry.yElementSize;
    return item;
}
