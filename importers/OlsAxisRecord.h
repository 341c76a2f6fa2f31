#pragma once

#include <QString>
#include <QtGlobal>

// One axis block of a WinOLS project as read from the file: where the axis
// values lie in the embedded firmware, how wide and how scaled they are, and
// the names stored with them. A default value is the state before a read.
struct OlsAxisRecord
{
    bool found = false;
    quint32 address = 0;    // offset of the axis values in the firmware
    int elementSize = 2;    // bytes per axis value: 1, 2 or 4
    int typeCode = 0;       // type number of a typed block (1, 2 or 3); 0 for the untyped form
    QString name;           // the axis's own name
    QString unit;
    QString conversion;     // identifier of the axis's conversion (e.g. RATIONALFUNCTION_12)
    bool hasByteOrder = false; // a byte-order byte followed the block
    bool littleEndian = false; // that byte's value
    double factor = 1.0;    // physical = raw * factor + offset
    double offset = 0.0;
    qint64 endPos = 0;      // file position just after what was read
};

// How much a block tells about its axis: 8 for a conversion, 4 for a unit,
// 2 for a name, 1 for a type (0 to 15).
int recordScore(const OlsAxisRecord& record);

// Fills what `into` lacks from `from`: address, conversion, unit, name, type
// and the byte order. found, elementSize, factor, offset and endPos stay.
void mergeAxisRecords(OlsAxisRecord& into, const OlsAxisRecord& from);
