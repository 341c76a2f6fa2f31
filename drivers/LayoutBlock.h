#pragma once

#include <QtGlobal>

// One block (values or an axis) of a map laid out around a raw axis hit with
// the distances of the reference image.
struct LayoutBlock
{
    qint32 kind = 0;            // 0 values, 1 X axis, 2 Y axis
    qint64 relativeOffset = 0;  // from the values start in the reference image
    qint64 referenceBytes = 0;  // size with the entry's geometry
    qint64 newBytes = 0;        // size with the geometry of the hit
    qint64 address = -1;
};
