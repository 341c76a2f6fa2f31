#pragma once

#include "importers/OLSParser.h"
#include "importers/OlsAxisRecord.h"

#include <QByteArray>
#include <QHash>

// The two late steps of the WinOLS reader: the axis completion of MD1 projects,
// which fills in names, units and conversions of map axes from the axis blocks
// stored ahead of the embedded firmware, and the wide record scan, the last
// resort for projects in which no other search found a map.
namespace OLSParser {

// Every axis block in the file before `end`, keyed by its address in the
// firmware; a later block at the same address completes or replaces the entry,
// the richer one (recordScore) winning.
QHash<quint32, OlsAxisRecord> buildAxisRecordTable(const QByteArray& file, qint64 end, quint32 firmwareSize);

// Completes conversion, unit, description and a readable name of every map
// axis whose address is in the table of the part before the firmware.
void completeMd1Axes(const QByteArray& file, qint64 firmwareStart, quint32 firmwareSize, Result& result);

// Empty, "Asse X", "Asse Y", "Axis X" or "Axis Y" in any letter case.
bool isGenericAxisName(const QString& name);

// Looks near every record header for dimensions followed by scaling and a data
// range, keeps the nearest plausible one and turns it into a map with axes.
// May set the result's byte order when it adds maps.
void wideRecordScan(const QByteArray& file, quint32 firmwareSize, Result& result);

} // namespace OLSParser
