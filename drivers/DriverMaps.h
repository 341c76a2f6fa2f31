#pragma once

#include "drivers/DriverScanItem.h"
#include "drivers/DriverScanResult.h"
#include "firmware/MapDefinition.h"

#include <QString>

// How the items of a driver scan become maps of a document: which are loaded,
// the definition each becomes, the label it is listed with, and the summary
// shown when the scan is over. Plain functions of their arguments.
namespace DriverMaps {

// The source tag a driver map's tree item carries.
inline const QString SourceTag = QStringLiteral("DRIVER_MAP");

// Recognised, marked for loading and not excluded; and placed where a map of
// the editor can lie (an address and a geometry of at least one row and
// one column that the editor's offsets can hold).
bool loads(const DriverScanItem& item);

// The default definition with the item's names, unit, conversion, address,
// geometry and values element size (1 for a size below 1); the axis
// addresses found are kept, while the axes are numbered (source 0).
MapDefinition definition(const DriverScanItem& item);

// The display name; else the description; else "MAP 0X" and the address in
// at least 8 hexadecimal digits, all in capitals.
QString label(const DriverScanItem& item);

// "Scansione completata." with the driver's entries, those recognised, those
// loaded and the average confidence with one decimal.
QString summary(const DriverScanResult& result, int loadedCount);

} // namespace DriverMaps
