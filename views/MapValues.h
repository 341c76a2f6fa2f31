#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Value rules of a map window that need no widget: data organisations and the
// reading and writing of elements, cell order, raw <-> physical conversion,
// the texts and heat colours of the cells, and the composition of block edits.
namespace MapValues {

// Data organisation codes of map values and axes ("Organizzazione dati").
enum Organisation {
    Bits8 = 0,      // "8 Bit": one byte
    Bits16LoHi = 1, // "16 Bit (LoHi)": low byte first
    Bits16HiLo = 2, // "16 Bit (HiLo)": high byte first
    Bits32 = 3,     // "32 Bit": low 16 bits of a little-endian 32-bit word
};

// Bytes per element of an organisation (1, 2, 2, 4); an unknown code counts as "16 Bit (LoHi)".
int elementWidth(int organisation);

// The names of the organisations in code order, as the "Organizzazione dati" lists show them.
QStringList organisationNames();
// The name of one organisation; an unknown code has that of "16 Bit (LoHi)".
QString organisationName(int organisation);

// Organisation of a map's values from its element size and byte order:
// 1 -> 8 bit, 2 -> 16 bit in that order, 4 -> 32 bit, anything else 16 bit low byte first.
int valueOrganisation(int elementSize, bool littleEndian);
// The same for an axis, which knows no 32-bit form: 4 and every other size give 16 bit low byte first.
int axisOrganisation(int elementSize, bool littleEndian);

// Whether a map's values of that element size have an organisation of their
// own (1, 2 and 4 bytes). Values of any other size (0, 3, 8 ...) are shown as
// the 16-bit words at the start of the map, which are not the elements an edit
// of that size would write.
bool hasValueOrganisation(int elementSize);

// Raw 16-bit value of the element at `position`; 0 when the element does not lie wholly inside `bytes`.
quint16 readElement(const QByteArray& bytes, qint64 position, int organisation);

// Reads `count` elements from `start`; false (and `values` untouched) when they do not all fit.
bool readElements(const QByteArray& bytes, qint64 start, qint64 count, int organisation, QList<quint16>* values);

// The values of an axis numbered by position: 1, 2, 3 ... up to `count`.
QList<quint16> numberedAxis(int count);

// Storage index of the cell in (row, column): row-major r * columns + c, column-major c * rows + r.
qint64 cellIndex(int row, int column, int rows, int columns, bool columnMajor);

// Element size used when writing a map's values: the definition's element size
// (1 when not positive) when the window has a definition, 2 otherwise.
int editElementSize(bool hasDefinition, int zElementSize);

// Largest raw value an element of that size can hold: 255 for one byte, 65535 otherwise.
quint16 maximumRaw(int elementSize);

// Physical value: raw * factor + offset, or its reciprocal (0 stays 0).
double rawToPhysical(quint16 raw, double factor, double offset, bool reciprocal);
// Raw value of a physical value: the reciprocal first when asked (0 stays 0), then
// (p - offset) / factor rounded half away from zero and saturated to 0 ... maximum;
// factor 0 gives 0.
quint16 physicalToRaw(double physical, double factor, double offset, bool reciprocal,
                      quint16 maximum = 65535);

// Fixed notation with exactly `decimals` decimals.
QString numberText(double value, int decimals);

// Change of a current physical value against the original one in percent:
// "12.5%", "-3.0%"; "0.0%" / "--" against an original of 0.
QString percentText(double current, double original);

// Heat colour of a raw value inside the shown range smallest ... largest: none
// when the range is empty or the value lies in its lowest 8 %, else green turning
// through yellow to red at the largest value.
std::optional<QColor> heatColor(quint16 raw, quint16 smallest, quint16 largest);

// Writes the raw value of one element at `position` the way it is read:
// one byte (the low byte) for size 1; two bytes in the given byte order for
// size 2; for size 4 (and any other size) the low 16 bits little-endian in the
// element's first two bytes, keeping the rest (the upper half of a 32-bit word).
// Nothing is written when those bytes do not lie wholly inside `bytes`.
void writeElement(QByteArray& bytes, qint64 position, quint16 raw, int elementSize, bool littleEndian);

// One edited cell: its storage index and its new raw value.
struct CellEdit
{
    qint64 index = 0;
    quint16 raw = 0;
};

// A block of bytes to write at `start`.
struct Block
{
    qint64 start = -1;
    QByteArray data;
};

// The block of a multi-cell edit: the whole elements from the lowest to the
// highest edited index, taken from `base` (the document's current bytes; 0 where
// `base` has none) with only the edited elements written into it. An empty
// block (start -1) when there is no edit.
Block composeBlock(const QByteArray& base, qint64 mapOffset, int elementSize, bool littleEndian,
                   const QList<CellEdit>& edits);

} // namespace MapValues
