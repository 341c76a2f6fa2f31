/*
 * Turns driver scan items into editor maps: whether an item loads, the definition it becomes, its
 * list label and the end-of-scan summary. Scan addresses are qint64 but editor offsets are int, so
 * addresses go through narrowedAddress first.
 */
#include "drivers/DriverMaps.h"

#include <climits>

namespace {

// An address the editor's int offsets can hold; -1 (none) otherwise.
int narrowedAddress(qint64 address)
{
    // Example: 0x80000000 (2147483648) exceeds INT_MAX and becomes -1, as does any negative
    // address.
    return address >= 0 && address <= INT_MAX ? int(address) : -1;
}

} // namespace

namespace DriverMaps {

bool loads(const DriverScanItem& item)
{
    // A foundZ beyond INT_MAX narrows to -1 and so keeps the item from loading.
    return item.recognised && item.autoLoad && !item.excluded && narrowedAddress(item.foundZ) >= 0
        && item.rows >= 1 && item.columns >= 1;
}

MapDefinition definition(const DriverScanItem& item)
{
    MapDefinition map;
    map.name = item.displayName;
    map.description = item.description;
    map.unit = item.unit;
    map.compuMethod = item.compuMethod;
    map.mapOffset = narrowedAddress(item.foundZ);
    map.rows = item.rows;
    map.columns = item.columns;
    map.zElementSize = item.zElementSize > 0 ? item.zElementSize : 1;
    map.xAxisOffset = narrowedAddress(item.foundX);
    map.yAxisOffset = narrowedAddress(item.foundY);
    // Source 0 is set even when an axis address was found; that address is still stored in the
    // offsets above.
    map.xAxisSource = 0;
    map.yAxisSource = 0;
    return map;
}

QString label(const DriverScanItem& item)
{
    if (!item.displayName.isEmpty())
        return item.displayName;
    if (!item.description.isEmpty())
        return item.description;
    // Example: foundZ 0x1a2b gives "Map 0x00001a2b", then toUpper makes "MAP 0X00001A2B".
    return QStringLiteral("Map 0x%1").arg(item.foundZ, 8, 16, QLatin1Char('0')).toUpper();
}

QString summary(const DriverScanResult& result, int loadedCount)
{
    return QStringLiteral("Scansione completata.\n\nMappe nel driver: %1\nMappe riconosciute: %2\nMappe caricate: "
                          "%3\nConfidence media: %4%")
        .arg(QString::number(result.entryCount), QString::number(result.recognisedCount),
             QString::number(loadedCount), QString::number(result.averageConfidence, 'f', 1));
}

} // namespace DriverMaps
