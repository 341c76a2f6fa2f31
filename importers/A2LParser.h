#pragma once

#include "firmware/MapDefinition.h"

#include <QHash>
#include <QList>
#include <QString>

// Reader of ASAM MCD-2 MC (ASAP2) description files, offered to the user as
// "A2L / DAMOS". It is not a grammar of the whole language: a fixed sequence of
// case-insensitive regular-expression passes over the file's text builds three
// lookup tables (conversion methods, record layouts, axis-point objects) and
// turns every usable CHARACTERISTIC of kind VALUE, CURVE or MAP into a
// MapDefinition. Everything else in the file is ignored.
//
// The reader keeps no state between calls and shares nothing: the import runs
// it on a worker thread of the global pool with its own copy of the file name
// and gets the result back by value.
namespace A2LParser {

// Result of one parse, copied by value into the import job's future.
struct Result
{
    // One map per usable CHARACTERISTIC, in file order. Every map has a
    // mapOffset >= 0, and each byte range it describes (values: rows x columns
    // x max(zElementSize, 1) bytes from mapOffset; an axis read from the image:
    // its count x max(element size, 1) bytes from its offset; the header:
    // 2 x max(zElementSize, 1) bytes from headerOffset) ends at or below INT_MAX,
    // so callers may compute those ranges in int.
    QList<MapDefinition> maps;
    // Italian message when the parse failed (no map built); empty otherwise.
    QString error;
};

// One COMPU_METHOD block.
struct CompuMethod
{
    QString conversionType; // upper-cased, e.g. "RAT_FUNC"
    QString unit;
    QString format; // kept with the record; map building does not use it
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
    double e = 0.0;
    double f = 0.0;
    bool hasCoeffs = false;
};

// One RECORD_LAYOUT block: the entries the maps are built from.
struct RecordLayout
{
    int noAxisPtsXSize = 0;
    int noAxisPtsYSize = 0;
    int axisPtsXSize = 0;
    int axisPtsYSize = 0;
    int fncValuesSize = 0;
    int axisPtsXType = 1;
    int axisPtsYType = 1;
    int fncValuesType = 1;
    bool hasNoAxisPtsX = false;
    bool hasNoAxisPtsY = false;
    bool hasAxisPtsX = false;
    bool hasAxisPtsY = false;
    bool hasFncValues = false;
    QString fncIndexMode; // upper-cased, e.g. "COLUMN_DIR"
};

// One AXIS_PTS block (an axis shared by several characteristics).
struct AxisPts
{
    int address = -1; // image offset of the first axis point; -1 when unusable
    int maxAxisPoints = 0;
    int elementSize = 2;
    QString conversion;
};

// One AXIS_DESCR block inside a CHARACTERISTIC.
struct AxisDescr
{
    QString attribute; // upper-cased, e.g. "STD_AXIS"
    QString inputQuantity;
    QString conversion;
    int maxAxisPoints = 0;
    QString axisPtsRef; // the AXIS_PTS_REF written inside this block, if any
};

// Parses the file into result (reset first). True when at least one map was
// built; false with result.error set otherwise. Never throws.
bool parse(const QString& fileName, Result& result);

// Byte size of an ASAP2 data-type keyword (upper-cased before the test):
// UBYTE/SBYTE 1, UWORD/SWORD 2, ULONG/SLONG/FLOAT32_IEEE 4,
// A_UINT64/A_INT64/FLOAT64_IEEE 8, anything else 2.
int a2lDataTypeSize(const QString& keyword);

// Element size guessed from any text by what it contains (upper-cased):
// UBYTE or SBYTE 1, else ULONG, SLONG or FLOAT32 4, else 2.
int elementSizeFromText(const QString& text);

// The same three tests giving a data-type code: 0 (8 bit), 3 (32 bit), else 1.
int dataTypeFromText(const QString& text);

// The trimmed text as an unsigned 32-bit number, base by the C convention
// (0x hexadecimal, a leading 0 octal, otherwise decimal). On failure or when
// the value needs more than 32 bits, *ok (may be null) is false and 0 returned.
quint32 parseUnsigned(const QString& text, bool* ok);

// Looks the method up by name. Nothing happens when the name is empty or not
// in the table. Otherwise *unit receives the method's unit, and a RAT_FUNC
// method with COEFFS whose a, d and e are 0 and b is not (its linear case)
// sets *factor = f / b and *offset = -c / b, so that
// physical = raw x factor + offset.
void resolveCompuMethod(const QString& name, const QHash<QString, CompuMethod>& table, QString* unit,
                        double* factor, double* offset);

} // namespace A2LParser
