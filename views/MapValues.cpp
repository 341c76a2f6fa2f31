/*
 * Implements the value rules that need no widget. Organisation codes become byte widths and names,
 * and elements are read through ElementCodec. Raw and physical values convert through a factor and
 * an offset, and cell texts and heat colours are built from those numbers. composeBlock combines
 * these for multi-cell edits: it bounds the edited storage indexes, copies that span from the base
 * bytes and writes each edited raw value over it with writeElement, so one contiguous block can be
 * written at once.
 */
#include "views/MapValues.h"

#include "firmware/ElementCodec.h"

#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <limits>

namespace MapValues {

int elementWidth(int organisation)
{
    // Both 16-bit codes fall to the default, so every code, known or not, yields 1, 2 or 4.
    switch (organisation) {
    case Bits8: return 1;
    case Bits32: return 4;
    default: return 2;
    }
}

QStringList organisationNames()
{
    // The list order must match the Organisation codes, because organisationName picks its entry
    // by code as an index.
    return {QStringLiteral("8 Bit"), QStringLiteral("16 Bit (LoHi)"), QStringLiteral("16 Bit (HiLo)"),
            QStringLiteral("32 Bit")};
}

QString organisationName(int organisation)
{
    // QList::value takes the fallback for any index outside the list, so both -1 and 7 give "16
    // Bit (LoHi)".
    return organisationNames().value(organisation, organisationNames().at(Bits16LoHi));
}

int valueOrganisation(int elementSize, bool littleEndian)
{
    switch (elementSize) {
    case 1: return Bits8;
    case 2: return littleEndian ? Bits16LoHi : Bits16HiLo;
    case 4: return Bits32;
    default: return Bits16LoHi;
    }
}

bool hasValueOrganisation(int elementSize)
{
    return elementSize == 1 || elementSize == 2 || elementSize == 4;
}

int axisOrganisation(int elementSize, bool littleEndian)
{
    switch (elementSize) {
    case 1: return Bits8;
    case 2: return littleEndian ? Bits16LoHi : Bits16HiLo;
    default: return Bits16LoHi;
    }
}

// Every code except Bits16HiLo, Bits8 included, is decoded low byte first; for one byte the order
// makes no difference.
quint16 readElement(const QByteArray& bytes, qint64 position, int organisation)
{
    // The low half of a 32-bit word is its first two bytes, low byte first.
    return quint16(ElementCodec::read(bytes, position, elementWidth(organisation), organisation != Bits16HiLo));
}

bool readElements(const QByteArray& bytes, qint64 start, qint64 count, int organisation, QList<quint16>* values)
{
    const int width = elementWidth(organisation);
    // The whole run is checked once up front, so no element read below falls back to 0 for lying
    // outside the bytes; a null output pointer is refused the same way.
    if (!values || !ElementCodec::runFits(bytes.size(), start, count, width))
        return false;
    // Elements are collected locally and assigned only after the loop, so a failure can never
    // leave a half-filled list behind.
    QList<quint16> read;
    read.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        read.append(readElement(bytes, start + i * width, organisation));
    *values = read;
    return true;
}

QList<quint16> numberedAxis(int count)
{
    QList<quint16> values;
    // qMax keeps reserve away from a negative count; the loop then adds nothing and an empty list
    // is returned.
    values.reserve(qMax(count, 0));
    for (int i = 1; i <= count; ++i)
        values.append(quint16(i));
    return values;
}

qint64 cellIndex(int row, int column, int rows, int columns, bool columnMajor)
{
    // The products are taken in qint64 so that large maps cannot overflow int; for example, row 2,
    // column 3 in a 4 x 5 map gives 2*5+3 = 13 row-major and 3*4+2 = 14 column-major.
    return columnMajor ? qint64(column) * rows + row : qint64(row) * columns + column;
}

int editElementSize(bool hasDefinition, int zElementSize)
{
    if (!hasDefinition)
        return 2;
    return zElementSize > 0 ? zElementSize : 1;
}

quint16 maximumRaw(int elementSize)
{
    return elementSize == 1 ? 255 : 65535;
}

double rawToPhysical(quint16 raw, double factor, double offset, bool reciprocal)
{
    // For example, raw 200 with factor 0.5 and offset -10 gives 90, or 1/90 when reciprocal.
    const double value = raw * factor + offset;
    // A zero sum is returned as 0 instead of being inverted, so reciprocal scaling never yields
    // infinity.
    if (reciprocal && value != 0.0)
        return 1.0 / value;
    return value;
}

quint16 physicalToRaw(double physical, double factor, double offset, bool reciprocal, quint16 maximum)
{
    // Inverting first makes this the inverse of rawToPhysical: the reciprocal of the typed value
    // is the linear value before scaling.
    if (reciprocal && physical != 0.0)
        physical = 1.0 / physical;
    // Dividing by a zero factor would give infinity or NaN.
    if (factor == 0.0)
        return 0;
    // std::round rounds halves away from zero; for example, physical 90.25 with offset -10 and
    // factor 0.5 gives 200.5, which rounds to 201.
    const double rounded = std::round((physical - offset) / factor);
    // Negative results, zero and NaN return 0 before the cast, since converting a double outside
    // the quint16 range to an integer is undefined behaviour.
    if (!(rounded > 0.0)) // also NaN
        return 0;
    // The comparison is done in double, so 70000 against a maximum of 255 returns 255 before any
    // narrowing.
    if (rounded >= maximum)
        return maximum;
    return quint16(rounded);
}

QString numberText(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString percentText(double current, double original)
{
    // An original within 1e-9 of zero gives no usable base: a current value that is also near zero
    // counts as no change, and anything else as undefined.
    if (std::fabs(original) < 1e-9)
        return std::fabs(current) < 1e-9 ? QStringLiteral("0.0%") : QStringLiteral("--");
    // Dividing by the magnitude keeps the sign of the change even for a negative original; for
    // example, current -9 against original -10 gives 10.0%.
    double q = (current - original) / std::fabs(original) * 100.0;
    // Magnitudes below 5e-5 are set to exactly 0 so they print as 0.0%.
    if (std::fabs(q) < 5e-5)
        q = 0.0;
    return QString::number(q, 'f', 1) + QLatin1Char('%');
}

std::optional<QColor> heatColor(quint16 raw, quint16 smallest, quint16 largest)
{
    // The negated test also returns nothing when smallest equals largest, which would otherwise
    // divide by zero below.
    if (!(smallest < largest))
        return std::nullopt;
    // Signed ints keep a raw value below smallest negative, and the next test drops it; for
    // example, raw 150 in the range 100 to 300 gives t = 0.25.
    const double t = double(int(raw) - int(smallest)) / double(int(largest) - int(smallest));
    if (!(t > 0.08))
        return std::nullopt;
    // u rescales t from 0.08 to 1 onto 0 to 1, and the hue runs from 120 degrees at u = 0 down to
    // 0 at u = 1; for t = 0.25, u is about 0.185 and the hue about 98 degrees.
    const double u = (t - 0.08) / 0.92;
    const float hue = float((1.0 - u) * 120.0 / 360.0);
    // qBound holds a raw value above largest, where u exceeds 1 and the hue would go negative, at
    // red.
    return QColor::fromHsvF(qBound(0.0f, hue, 1.0f), 0.72f, 0.96f, 0.58f);
}

void writeElement(QByteArray& bytes, qint64 position, quint16 raw, int elementSize, bool littleEndian)
{
    // 32-bit elements (and elements of any other size) are read as 16 bits
    // low byte first: the low half of a little-endian word.
    if (elementSize == 1)
        ElementCodec::write(bytes, position, raw, 1, true);
    else
        ElementCodec::write(bytes, position, raw, 2, elementSize != 2 || littleEndian);
}

Block composeBlock(const QByteArray& base, qint64 mapOffset, int elementSize, bool littleEndian,
                   const QList<CellEdit>& edits)
{
    Block block;
    if (edits.isEmpty() || elementSize <= 0)
        return block;
    // lowest starts at the qint64 maximum and highest at -1, so a highest still below 0 after the
    // scan means no index was usable.
    qint64 lowest = std::numeric_limits<qint64>::max();
    qint64 highest = -1;
    for (const CellEdit& edit : edits) {
        if (edit.index < 0)
            continue;
        lowest = qMin(lowest, edit.index);
        highest = qMax(highest, edit.index);
    }
    if (highest < 0)
        return block;
    // For example, indexes 3 and 7 with 2-byte elements give (7-3+1)*2 = 10 bytes starting at
    // mapOffset + 6.
    const qint64 length = (highest - lowest + 1) * elementSize;
    block.start = mapOffset + lowest * elementSize;
    block.data = QByteArray(length, '\0');
    // Copy what the base holds of the range; the rest stays 0.
    const qint64 from = qMax<qint64>(block.start, 0);
    // from and to clip the span to the range 0 to base.size(), so a block that starts before 0 or
    // runs past the end copies only its overlap.
    const qint64 to = qMin<qint64>(block.start + length, base.size());
    if (from < to)
        memcpy(block.data.data() + (from - block.start), base.constData() + from, size_t(to - from));
    // Edits are written after the copy, so they override base bytes; when an index appears twice,
    // the later edit in the list wins.
    for (const CellEdit& edit : edits) {
        if (edit.index >= 0)
            writeElement(block.data, (edit.index - lowest) * elementSize, edit.raw, elementSize, littleEndian);
    }
    return block;
}

} // namespace MapValues
