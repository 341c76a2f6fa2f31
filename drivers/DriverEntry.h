#pragma once

#include "drivers/DriverAnchor.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One map-recognition entry of a driver: the map as it was found in a
// reference image (texts, geometry, position, byte signatures, value
// fingerprints and statistics), optional absolute addresses and axis value
// lists. Z, X and Y stand for the values block and its two axes; raw values
// are element values as stored, physical values raw x factor + offset.
// The defaults are those a reader gives to fields an older file lacks.
struct DriverEntry
{
    QString identifier;  // technical name
    QString description;
    QString unit;
    QString compuMethod;
    QString displayName; // name shown to the user
    qint32 category = -1; // map category id 0..19; other values read as "Unknown"
    bool autoLoad = false; // a recognised map is added to the document
    bool excluded = false; // a recognised map is never added
    QString note;

    qint64 referenceZ = -1; // addresses in the reference image, -1 = none
    qint64 referenceX = -1;
    qint64 referenceY = -1;
    qint64 xOffsetFromZ = 0; // axis start minus values start, in bytes
    qint64 yOffsetFromZ = 0;
    bool hasXAxis = false;
    bool hasYAxis = false;
    qint32 rows = 0;
    qint32 columns = 0; // rows x columns elements, row after row
    qint32 zElementSize = 0;
    qint32 xElementSize = 0;
    qint32 yElementSize = 0;
    qint32 byteOrder = 1; // 2 = high byte first, anything else low byte first
    double zFactor = 1.0;
    double zOffset = 0.0;
    double xFactor = 1.0;
    double xOffset = 0.0;
    double yFactor = 1.0;
    double yOffset = 0.0;

    QByteArray zHeadSignature; // reference bytes at the start of the values
    QByteArray zTailSignature; // reference bytes at the end of the values
    QByteArray xSignature;
    QByteArray ySignature;
    QByteArray anchorSignature1;
    QByteArray anchorSignature2;
    qint64 anchorSignature1Delta = 0; // values start minus pattern position
    qint64 anchorSignature2Delta = 0;
    bool useAnchorSignature1 = false;
    bool useAnchorSignature2 = false;
    QByteArray zFingerprint; // 16-level value profiles, one byte 0..15 per sample
    QByteArray xFingerprint;
    QByteArray yFingerprint;
    qint32 anchorSignature1ExpectedHits = 0;
    qint32 anchorSignature2ExpectedHits = 0;
    QList<DriverAnchor> anchors;
    QByteArray rowProfile;    // profile of the row means
    QByteArray columnProfile; // profile of the column means
    double zMin = 0.0; // raw statistics of the reference blocks
    double zMax = 0.0;
    double zMean = 0.0;
    double zZeroRatio = 0.0;
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
    qint32 xDirection = 0; // +1 rising, -1 falling, 0 neither
    qint32 yDirection = 0;
    bool hasV5Data = false; // fingerprints, profiles and statistics are filled

    // Manual recognition profile: read, kept and written back; recognition
    // works on a copy in which it is switched off.
    bool manualProfileEnabled = false;
    qint32 manualClass = 0;
    bool manualCheckX = false;
    bool manualCheckY = false;
    qint32 manualWideWindowMinVotes = -1;
    qint64 manualScanWindow = -1;
    qint64 manualAxisWindow = -1;
    double manualZFingerprintThreshold = -1.0;
    double manualRowProfileThreshold = -1.0;
    double manualColumnProfileThreshold = -1.0;
    double manualAxisThreshold = -1.0;
    double manualConfidenceThreshold = -1.0;
    bool manualZRangeEnabled = false;
    double manualZMin = 0.0;
    double manualZMax = 0.0;
    bool manualXRangeEnabled = false;
    double manualXMin = 0.0;
    double manualXMax = 0.0;
    bool manualYRangeEnabled = false;
    double manualYMin = 0.0;
    double manualYMax = 0.0;
    double manualRangeTolerance = 25.0; // percent

    // Axes given by their raw values.
    bool rawXEnabled = false;
    QList<double> rawXValues;
    double rawXFactor = 1.0; // carried
    double rawXOffset = 0.0; // carried
    double rawXTolerance = 5.0; // percent
    bool rawYEnabled = false;
    QList<double> rawYValues;
    double rawYFactor = 1.0;
    double rawYOffset = 0.0;
    double rawYTolerance = 5.0;

    // Absolute addresses in the scanned image.
    bool manualAbsolute = false;
    qint64 manualZ = -1;
    qint64 manualX = -1;
    qint64 manualY = -1;
    qint32 rowsOverride = 0;    // used by the absolute addresses when at least 1
    qint32 columnsOverride = 0;

    double reservedValue = 0.0; // carried
    bool signaturesValid = false; // the signature fields may be used at all

    bool operator==(const DriverEntry& other) const;
    bool operator!=(const DriverEntry& other) const { return !(*this == other); }
};
