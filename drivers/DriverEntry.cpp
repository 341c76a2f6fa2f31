/*
 * Defines equality of driver entries as equality of every field: the members are tied, by
 * reference, into two tuples, and the tuples are compared element by element.
 */
#include "drivers/DriverEntry.h"

#include <tuple>

namespace {

// Ties the fields in declaration order, from the texts up to hasV5Data. A member left out of both
// tuples is ignored by ==, so each new field of DriverEntry has to be added here or in
// laterFields.
auto fields(const DriverEntry& e)
{
    return std::tie(e.identifier, e.description, e.unit, e.compuMethod, e.displayName, e.category, e.autoLoad,
                    e.excluded, e.note, e.referenceZ, e.referenceX, e.referenceY, e.xOffsetFromZ, e.yOffsetFromZ,
                    e.hasXAxis, e.hasYAxis, e.rows, e.columns, e.zElementSize, e.xElementSize, e.yElementSize,
                    e.byteOrder, e.zFactor, e.zOffset, e.xFactor, e.xOffset, e.yFactor, e.yOffset,
                    e.zHeadSignature, e.zTailSignature, e.xSignature, e.ySignature, e.anchorSignature1,
                    e.anchorSignature2, e.anchorSignature1Delta, e.anchorSignature2Delta, e.useAnchorSignature1,
                    e.useAnchorSignature2, e.zFingerprint, e.xFingerprint, e.yFingerprint,
                    e.anchorSignature1ExpectedHits, e.anchorSignature2ExpectedHits, e.anchors, e.rowProfile,
                    e.columnProfile, e.zMin, e.zMax, e.zMean, e.zZeroRatio, e.xMin, e.xMax, e.yMin, e.yMax,
                    e.xDirection, e.yDirection, e.hasV5Data);
}

// Ties the manual recognition profile, the raw axis values, the absolute addresses, the overrides
// and the trailing carried fields.
auto laterFields(const DriverEntry& e)
{
    return std::tie(e.manualProfileEnabled, e.manualClass, e.manualCheckX, e.manualCheckY,
                    e.manualWideWindowMinVotes, e.manualScanWindow, e.manualAxisWindow,
                    e.manualZFingerprintThreshold, e.manualRowProfileThreshold, e.manualColumnProfileThreshold,
                    e.manualAxisThreshold, e.manualConfidenceThreshold, e.manualZRangeEnabled, e.manualZMin,
                    e.manualZMax, e.manualXRangeEnabled, e.manualXMin, e.manualXMax, e.manualYRangeEnabled,
                    e.manualYMin, e.manualYMax, e.manualRangeTolerance, e.rawXEnabled, e.rawXValues, e.rawXFactor,
                    e.rawXOffset, e.rawXTolerance, e.rawYEnabled, e.rawYValues, e.rawYFactor, e.rawYOffset,
                    e.rawYTolerance, e.manualAbsolute, e.manualZ, e.manualX, e.manualY, e.rowsOverride,
                    e.columnsOverride, e.reservedValue, e.signaturesValid);
}

} // namespace

bool DriverEntry::operator==(const DriverEntry& other) const
{
    // The second tuple is compared only when the first one is equal. Doubles compare with ==, so
    // an entry that holds a NaN in any field is not equal even to itself.
    return fields(*this) == fields(other) && laterFields(*this) == laterFields(other);
}
