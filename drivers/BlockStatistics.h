#pragma once

// Raw statistics of a block of elements.
struct BlockStatistics
{
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    double zeroRatio = 0.0; // share of zero elements, 0..1
    bool valid = false;     // false when the block is outside the image or its sizes are not positive
};
