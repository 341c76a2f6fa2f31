#pragma once

#include "firmware/MapDefinition.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

// Reader of ASAM MCD-2 MC (ASAP2) description files, offered to the user as
// "A2L / DAMOS". It is not a grammar of the whole language: one pass over the
// file's bytes splits them into words and quoted strings (comments skipped),
// follows the /begin ... /end blocks it knows (MOD_COMMON, COMPU_METHOD,
// RECORD_LAYOUT, AXIS_PTS, CHARACTERISTIC and the AXIS_DESCR inside a
// characteristic) and keeps their fields. Three lookup tables (conversion
// methods, record layouts, axis-point objects) are built from them, then every
// usable CHARACTERISTIC of kind VALUE, CURVE or MAP becomes a MapDefinition.
// Everything else in the file is ignored. Keywords match in any letter case;
// names match exactly. A string without its closing quote ends on its line
// and is counted in the result; the blocks after it are read.
//
// Left out: characteristics whose values alternate with their axis points
// (FNC_VALUES index mode ALTERNATE_WITH_X, ALTERNATE_WITH_Y or
// ALTERNATE_CURVES), which a MapDefinition cannot describe; they are counted in
// the result. Conversions other than the linear case of RAT_FUNC and FORM
// formulas linear in their variable keep factor 1 and offset 0.
//
// The reader keeps no state between calls and shares nothing: the import runs
// it on a worker thread of the global pool with its own copy of the file name
// and gets the result back by value. Everything a parse builds besides its
// result is freed when it returns.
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
    // CURVE and MAP characteristics left out because their values alternate
    // with their axis points (interleaved record layouts).
    int interleavedLeftOut = 0;
    // Strings whose closing quote is missing. Each ended on its own line (see
    // A2LScanner) and the blocks after it were read, but the block holding it
    // may be missing or carry a wrong text. Their number, and the lines
    // (counted from 1) where the first ten of them open.
    int unclosedStrings = 0;
    QList<int> unclosedStringLines;
};

// One COMPU_METHOD block.
struct CompuMethod
{
    QString conversionType; // upper-cased, e.g. "RAT_FUNC"
    QString unit;
    QString format; // kept with the record; map building does not use it
    QString formula; // FORM: the FORMULA text; empty when there is none
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
    double e = 0.0;
    double f = 0.0;
    bool hasCoeffs = false;
};

// One RECORD_LAYOUT block: the entries the maps are built from. Each
// alignment is the byte boundary its part starts on when it is not the first
// part of a record: the layout's ALIGNMENT_* rule for the entry's data type,
// else the one of MOD_COMMON, else the type's own size.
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
    int noAxisPtsXAlignment = 1;
    int noAxisPtsYAlignment = 1;
    int axisPtsXAlignment = 1;
    int axisPtsYAlignment = 1;
    int fncValuesAlignment = 1;
};

// One AXIS_PTS block (an axis shared by several characteristics).
struct AxisPts
{
    int address = -1; // image offset of the first axis point; -1 when unusable
    int maxAxisPoints = 0;
    int elementSize = 2;
    int dataType = 1; // data-type code of the element size
    QString conversion;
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
// in the table. Otherwise *unit receives the method's unit, and the method's
// linear scaling, when it has one, sets *factor and *offset so that
// physical = raw x factor + offset:
// - a RAT_FUNC method with COEFFS whose a, d and e are 0 and b is not: factor
//   f / b, offset -c / b;
// - a FORM method whose formula is linear in its variable (see linearFormula).
// Any other method leaves factor and offset as they were.
void resolveCompuMethod(const QString& name, const QHash<QString, CompuMethod>& table, QString* unit,
                        double* factor, double* offset);

// Factor and offset of a conversion formula that is linear in its variable
// (X1, as the standard writes it, or X; any letter case), so that
// formula(x) = x x factor + offset. The formula may hold numbers, the variable,
// + - * /, unary signs and parentheses; anything else (functions, powers, other
// variables) makes it unusable. It is evaluated at three points, with its
// slope, and taken as linear when every point lies on one line with a finite,
// non-zero slope. False, leaving *factor and *offset alone, otherwise.
bool linearFormula(QStringView formula, double* factor, double* offset);

} // namespace A2LParser
