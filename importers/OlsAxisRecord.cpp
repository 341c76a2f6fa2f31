/*
 * Ranks axis blocks by the text and type they carry, and merges two blocks so that only the fields
 * the target lacks take the source's values.
 */
#include "importers/OlsAxisRecord.h"

namespace {

bool hasText(const QString& text)
{
    return !text.trimmed().isEmpty();
}

} // namespace

// Whitespace-only text counts as missing; e.g. a conversion and unit with no name or type score 8
// + 4 = 12.
int recordScore(const OlsAxisRecord& record)
{
    int score = 0;
    if (hasText(record.conversion))
        score += 8;
    if (hasText(record.unit))
        score += 4;
    if (hasText(record.name))
        score += 2;
    if (record.typeCode != 0)
        score += 1;
    return score;
}

void mergeAxisRecords(OlsAxisRecord& into, const OlsAxisRecord& from)
{
    if (into.address == 0)
        into.address = from.address;
    if (!hasText(into.conversion) && hasText(from.conversion))
        into.conversion = from.conversion;
    if (!hasText(into.unit) && hasText(from.unit))
        into.unit = from.unit;
    if (!hasText(into.name) && hasText(from.name))
        into.name = from.name;
    if (into.typeCode == 0 && from.typeCode != 0)
        into.typeCode = from.typeCode;
    // A byte order already read is kept even when its littleEndian is false.
    if (!into.hasByteOrder && from.hasByteOrder) {
        into.hasByteOrder = true;
        into.littleEndian = from.littleEndian;
    }
}
