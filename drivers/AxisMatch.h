#pragma once

#include <QtGlobal>

// The best start found for an axis near its expected start.
struct AxisMatch
{
    qint64 offset = -1; // -1 when none qualified
    double score = 0.0; // final score 0..100
    qint64 candidateOffset = -1;
    double baseScore = 0.0; // before the distance term
    double fingerprintScore = 0.0;
    double rangeScore = 0.0;
    qint64 distance = 0; // bytes from the expected start
    qint32 direction = 0;
    bool plausible = false; // physical-range score of at least 50
};
