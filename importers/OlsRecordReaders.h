#pragma once

#include "importers/OLSParser.h"
#include "importers/OlsAxisRecord.h"

#include <QByteArray>

// The record readers of Bosch WinOLS projects and the axis blocks that give a
// map its X and Y axes. Every reader gets the whole project file and the size S
// of the embedded firmware and appends what it finds to result.maps; a record
// that fails any test is skipped silently.
namespace OLSParser {

// Records behind the fixed header 02 00 00 00 03 00 00 00 02 00 00 00 0A 00 00 00.
void readAnchorRecords(const QByteArray& file, quint32 firmwareSize, Result& result);
// Records with the long field layout after their name ("Bosch extended object").
void readBoschExtendedRecords(const QByteArray& file, quint32 firmwareSize, Result& result);
// Records with a comment and typed axis blocks.
void readGenericRecords(const QByteArray& file, quint32 firmwareSize, Result& result);
// Records named after the nearest "DFC_" text before them (no axes).
void readDfcRecords(const QByteArray& file, quint32 firmwareSize, Result& result);
// Records named "DINH_FId." (no axes).
void readDinhRecords(const QByteArray& file, quint32 firmwareSize, Result& result);

// The scaling of a record, where a reader asks for it (and for every candidate
// of the wide scan): factor and offset finite, the factor 0 or of a magnitude
// from 1e-12 to 1e9, the offset's magnitude at most 1e12.
bool passesScalingChecks(double factor, double offset);

// The first axis block whose name starts in [start, end): a typed block (type
// 2 or 3, type 1 only with allowType1) or else an untyped one, with its address
// inside the firmware. `out` is reset first.
bool readAxisBlock(const QByteArray& file, qint64 start, qint64 end, quint32 firmwareSize, OlsAxisRecord& out,
                   bool allowType1);

// Repeats readAxisBlock from `cursor` up to `tries` times until a block is found
// whose `count` axis values do not overlap the map's data [mapStart, mapEnd) and,
// when requiredType is not 0, whose typeCode is requiredType. `cursor` is left
// after the last block read.
bool readAxisBlockOutside(const QByteArray& file, qint64& cursor, qint64 windowEnd, quint32 firmwareSize,
                          quint64 count, quint32 mapStart, quint32 mapEnd, int tries, bool allowType1,
                          int requiredType, OlsAxisRecord& out);

// Copy where an axis record's block lies and how it reads into one axis of a
// map; its byte order and data type stay as they are.
void fillAxisFromRecord(MapDefinition::AxisMembers axis, const OlsAxisRecord& record);

// Copy an axis record into the map's X or Y fields (values read from the image,
// low byte first).
void applyXAxisRecord(MapDefinition& map, const OlsAxisRecord& record);
void applyYAxisRecord(MapDefinition& map, const OlsAxisRecord& record);

} // namespace OLSParser
