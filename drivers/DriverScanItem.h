#pragma once

#include <QString>

struct DriverEntry;

// What the scan found for one driver entry.
struct DriverScanItem
{
    // The item of `entry` before anything is found: the copies below and the
    // entry's geometry.
    static DriverScanItem forEntry(const DriverEntry& entry);

    // Copies of the entry's texts, category, flags and reference addresses.
    QString identifier;
    QString description;
    QString unit;
    QString compuMethod;
    QString displayName;
    qint32 category = -1;
    bool autoLoad = false;
    bool excluded = false;
    qint64 referenceZ = -1;
    qint64 referenceX = -1;
    qint64 referenceY = -1;
    // Addresses found in this firmware; -1 when none.
    qint64 foundZ = -1;
    qint64 foundX = -1;
    qint64 foundY = -1;
    // The entry's geometry, or the recognised one.
    qint32 rows = 0;
    qint32 columns = 0;
    qint32 zElementSize = 1;
    qint32 xElementSize = 1;
    qint32 yElementSize = 1;
    double confidence = 0.0; // 0..100
    bool zFound = false;
    bool xFound = false;
    bool yFound = false;
    bool recognised = false;
    QString status; // texts of the recognition paths tried, joined by " | "
};
