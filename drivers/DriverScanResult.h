#pragma once

#include "drivers/DriverScanItem.h"

#include <QList>

// Result of scanning one firmware image with one driver.
struct DriverScanResult
{
    QList<DriverScanItem> items; // one per entry, in driver order; empty for an empty image
    qint32 entryCount = 0;       // entries of the driver, also when items is empty
    qint32 recognisedCount = 0;
    double averageConfidence = 0.0; // of the recognised items; 0 when none
};
