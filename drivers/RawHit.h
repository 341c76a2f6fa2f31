#pragma once

#include <QtGlobal>

// A place where a raw axis value list matched the firmware.
struct RawHit
{
    qint64 offset = -1; // first axis element
    double score = 0.0; // 0..100
    qint32 role = 0;    // 0 matched as X axis, 1 as Y axis
    qint32 count = 0;   // axis elements
    qint32 elementSize = 1;
    bool littleEndian = true;
    bool givenAsX = true; // the list came from the X values
    bool valid = false;
};
