#pragma once

#include "drivers/DriverScanItem.h"

// A category proposed for a recognised map from the words of its texts.
struct CategorySuggestion
{
    DriverScanItem item;       // copy of the item, its own category unchanged
    int suggestedCategory = 0; // 1..19
    double priority = 0.0;     // keyword score plus a confidence bonus
};
